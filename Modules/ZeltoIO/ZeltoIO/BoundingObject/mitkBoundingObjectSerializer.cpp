/*
 * Serializes selection objects for the scene writer. Serialize checks that the data is an
 * mitk::BoundingObject and hands it to ZeltoIOSerializer::Save with the extension ".bdo".
 * Deserialize hands the file name to ZeltoIOSerializer::LoadAs. Both pass the error text they get
 * on through SetErrorMessage. Four factory names are defined over the one class and registered by
 * static objects while the library is loaded, so the scene writer finds the same serializer under
 * each of those names.
 */
#include "mitkBoundingObjectSerializer.h"

#include "ZeltoIOSerializerBase.h"

#include <mitkBoundingObject.h>
#include <mitkLog.h>
#include <mitkSerializerFactory.h>

namespace mitk
{
  std::string BoundingObjectSerializer::Serialize()
  {
    const auto *object = dynamic_cast<const BoundingObject *>(GetData());
    // Data of any other type is only logged and yields an empty file name; no error message is set
    // on this path.
    if (!object)
    {
      MITK_ERROR("ZeltoIO") << " Object at " << static_cast<const void *>(GetData())
                            << " is not an mitk::BoundingObject. Cannot serialize as BoundingObject.";
      return {};
    }
    std::string error;
    const std::string file = ZeltoIOSerializer::Save(object, GetWorkingDirectory(), GetFilenameHint(), ".bdo", error);
    SetErrorMessage(error);
    return file;
  }

  BaseData::Pointer BoundingObjectSerializer::Deserialize(const std::string &fileName)
  {
    std::string error;
    BaseData::Pointer data =
      ZeltoIOSerializer::LoadAs<BoundingObject>(GetWorkingDirectory(), fileName, "BoundingObject", error);
    SetErrorMessage(error);
    return data;
  }

  // The four kinds of the selection-object factory, all served by the one class.
  mitkDefineSerializerFactory(CuboidSerializer, BoundingObjectSerializer)
  mitkDefineSerializerFactory(EllipsoidSerializer, BoundingObjectSerializer)
  mitkDefineSerializerFactory(ConeSerializer, BoundingObjectSerializer)
  mitkDefineSerializerFactory(CylinderSerializer, BoundingObjectSerializer)

  namespace
  {
    const SerializerFactoryRegistration<CuboidSerializerFactory> cuboidSerializerRegistration;
    const SerializerFactoryRegistration<EllipsoidSerializerFactory> ellipsoidSerializerRegistration;
    const SerializerFactoryRegistration<ConeSerializerFactory> coneSerializerRegistration;
    const SerializerFactoryRegistration<CylinderSerializerFactory> cylinderSerializerRegistration;
  } // namespace
} // namespace mitk
