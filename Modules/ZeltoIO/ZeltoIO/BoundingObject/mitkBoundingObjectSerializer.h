#pragma once
// Scene serializer of selection objects: saves the object as a .bdo file through the registered
// writers and reads it back through the readers. Found by the scene writer under
// "CuboidSerializer", "EllipsoidSerializer", "ConeSerializer" and "CylinderSerializer" (object
// factories registered while the library is loaded).

#include <mitkBaseDataSerializer.h>

namespace mitk
{
  class BoundingObjectSerializer : public BaseDataSerializer
  {
  public:
    mitkClassMacro(BoundingObjectSerializer, BaseDataSerializer);
    itkFactorylessNewMacro(Self);

    // The name of the file written in the working directory; empty, with an error logged, when
    // the data is no selection object or nothing was written.
    std::string Serialize() override;
    BaseData::Pointer Deserialize(const std::string &fileName) override;

  protected:
    BoundingObjectSerializer() = default;
    ~BoundingObjectSerializer() override = default;
  };
} // namespace mitk
