#pragma once
// Writes a node group to a .dng file. The group holds nothing of its own (the node's properties
// travel in the scene file): the file is a fixed 63-character placeholder, so it is never empty.

#include <mitkAbstractFileWriter.h>

namespace Zelto
{
  namespace IO
  {
    class DataNodeGroupWriter : public mitk::AbstractFileWriter
    {
    public:
      // The placeholder, without line end.
      static const char *Placeholder();

      // Registers itself as a writer service of the module "ZeltoIO".
      DataNodeGroupWriter();
      // Copies the settings; registers nothing.
      DataNodeGroupWriter(const DataNodeGroupWriter &other);
      ~DataNodeGroupWriter() override;

      DataNodeGroupWriter *Clone() const override;

      // Throws mitk::Exception "Stream not good." when the output cannot be opened, and when the
      // placeholder could not be written.
      void Write() override;
    };
  } // namespace IO
} // namespace Zelto
