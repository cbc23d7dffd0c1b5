#pragma once
// Scene serializer of node groups: saves the group as a .dng file through the registered writers
// and reads it back through the readers. Found by the scene writer under
// "DataNodeGroupSerializer" (an object factory registered while the library is loaded).

#include <mitkBaseDataSerializer.h>

namespace mitk
{
  class DataNodeGroupSerializer : public BaseDataSerializer
  {
  public:
    mitkClassMacro(DataNodeGroupSerializer, BaseDataSerializer);
    itkFactorylessNewMacro(Self);

    // The name of the file written in the working directory; empty, with an error logged, when
    // the data is no node group or nothing was written.
    std::string Serialize() override;
    BaseData::Pointer Deserialize(const std::string &fileName) override;

  protected:
    DataNodeGroupSerializer() = default;
    ~DataNodeGroupSerializer() override = default;
  };
} // namespace mitk
