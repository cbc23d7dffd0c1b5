/*
 * Reads node group files. The default constructor registers the reader as a service with the
 * ZeltoIO module context, while copies made by Clone register nothing. Reading never opens the
 * file: DoRead returns one new DataNodeGroup whatever the file holds.
 */
#include "DataNodeGroupReader.h"

#include "ZeltoIOMimeTypes.h"

#include <DataNodeGroup.h>

#include <usModule.h>

namespace Zelto
{
  namespace IO
  {
    DataNodeGroupReader::DataNodeGroupReader()
      : AbstractFileReader(GetDataNodeGroupMimeType(), GetDataNodeGroupDescription())
    {
      RegisterService(us::ModuleRegistry::GetModule("ZeltoIO")->GetModuleContext());
    }

    DataNodeGroupReader::DataNodeGroupReader(const DataNodeGroupReader &other) : AbstractFileReader(other) {}

    DataNodeGroupReader::~DataNodeGroupReader() = default;

    DataNodeGroupReader *DataNodeGroupReader::Clone() const { return new DataNodeGroupReader(*this); }

    std::vector<itk::SmartPointer<mitk::BaseData>> DataNodeGroupReader::DoRead()
    {
      return {Common::DataNodeGroup::New().GetPointer()};
    }
  } // namespace IO
} // namespace Zelto
