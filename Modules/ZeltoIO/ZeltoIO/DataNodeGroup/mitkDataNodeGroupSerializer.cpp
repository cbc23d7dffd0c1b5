/*
 * Serializes node groups for the scene writer. Serialize checks that the data is a
 * Zelto::Common::DataNodeGroup and saves it through ZeltoIOSerializer::Save as a ".dng" file.
 * Deserialize loads it back through ZeltoIOSerializer::LoadAs. Each of them passes the error text
 * to SetErrorMessage. A static registration object makes the factory known while the library is
 * loaded.
 */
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
    // Any other data is only logged; the empty name returned tells the caller that nothing was
    // written.
    if (!group)
    {
      MITK_ERROR("ZeltoIO") << " Object at " << static_cast<const void *>(GetData())
                            << " is not an DataNodeGroup. Cannot serialize as DataNodeGroup.";
      return {};
    }
    std::string error;
    const std::string file = ZeltoIOSerializer::Save(group, GetWorkingDirectory(), GetFilenameHint(), ".dng", error);
    SetErrorMessage(error);
    return file;
  }

  BaseData::Pointer DataNodeGroupSerializer::Deserialize(const std::string &fileName)
  {
    std::string error;
    BaseData::Pointer data =
      ZeltoIOSerializer::LoadAs<Zelto::Common::DataNodeGroup>(GetWorkingDirectory(), fileName, "DataNodeGroup", error);
    SetErrorMessage(error);
    return data;
  }

  mitkDefineSerializerFactory(DataNodeGroupSerializer, DataNodeGroupSerializer)

  namespace
  {
    const SerializerFactoryRegistration<DataNodeGroupSerializerFactory> dataNodeGroupSerializerRegistration;
  } // namespace
} // namespace mitk
