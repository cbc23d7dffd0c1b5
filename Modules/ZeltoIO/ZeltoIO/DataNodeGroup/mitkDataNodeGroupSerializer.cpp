#include "mitkDataNodeGroupSerializer.h"

#include "ZeltoIOSerializerBase.h"

#include <DataNodeGroup.h>
#include <mitkLog.h>
#include <mitkSerializerFactory.h>

namespace mitk
{
  std::string DataNodeGroupSerializer::Serialize()
  {
    const auto *group = dynamic_cast<const Zelto::Common::DataNodeGroup *>(GetData());
    if (!group)
    {
      MITK_ERROR("ZeltoIO") << " Object at " << static_cast<const void *>(GetData())
                            << " is not an DataNodeGroup. Cannot serialize as DataNodeGroup.";
      return {};
    }
    return ZeltoIOSerializer::Save(group, GetWorkingDirectory(), GetFilenameHint(), ".dng");
  }

  BaseData::Pointer DataNodeGroupSerializer::Deserialize(const std::string &fileName)
  {
    return ZeltoIOSerializer::Load(GetWorkingDirectory(), fileName);
  }

  mitkDefineSerializerFactory(DataNodeGroupSerializer, DataNodeGroupSerializer)

  namespace
  {
    const SerializerFactoryRegistration<DataNodeGroupSerializerFactory> dataNodeGroupSerializerRegistration;
  } // namespace
} // namespace mitk
