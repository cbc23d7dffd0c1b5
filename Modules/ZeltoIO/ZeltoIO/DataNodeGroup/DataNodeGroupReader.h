#pragma once
// Reads a .dng file: whatever it holds, the result is one new, empty node group.

#include <mitkAbstractFileReader.h>

namespace Zelto
{
  namespace IO
  {
    class DataNodeGroupReader : public mitk::AbstractFileReader
    {
    public:
      // Registers itself as a reader service of the module "ZeltoIO".
      DataNodeGroupReader();
      // Copies the settings; registers nothing.
      DataNodeGroupReader(const DataNodeGroupReader &other);
      ~DataNodeGroupReader() override;

      DataNodeGroupReader *Clone() const override;

    protected:
      std::vector<itk::SmartPointer<mitk::BaseData>> DoRead() override;
    };
  } // namespace IO
} // namespace Zelto
