/*
 * Saves and loads selection objects as ".bdo" files for a scene. Serialize hands the held data to
 * ZeltoIOSerializer::Save in the working directory, but only if it is a BoundingObject.
 * Deserialize loads a file by name from that same directory. One class serves four factory kinds.
 * The four registration objects in the anonymous namespace are built at static initialization, so
 * every kind is registered before any code of this module runs.
 */
#include "mitkBoundingObjectSerializer.h"

#include "ZeltoIOSerializerBase.h"
#include "ZeltoIOSerializerFactory.h"

#include <mitkBoundingObject.h>
#include <mitkLog.h>

namespace mitk
{
  std::string BoundingObjectSerializer::Serialize()
  {
    // GetData is the data given to the serializer. A dynamic_cast yields null for any other type,
    // which is the only refusal this method makes.
    const auto *object = dynamic_cast<const BoundingObject *>(GetData());
    if (!object)
    {
      MITK_ERROR("ZeltoIO") << " Object at " << static_cast<const void *>(GetData())
                            << " is not an mitk::BoundingObject. Cannot serialize as BoundingObject.";
      // An empty name tells the caller that nothing was written; the error above is the only trace
      // of why.
      return {};
    }
    return ZeltoIOSerializer::Save(object, GetWorkingDirectory(), GetFilenameHint(), ".bdo");
  }

  BaseData::Pointer BoundingObjectSerializer::Deserialize(const std::string &fileName)
  {
    // The file name is taken relative to the same working directory that Serialize writes into.
    return ZeltoIOSerializer::Load(GetWorkingDirectory(), fileName);
  }

  // The four kinds of the selection-object factory, all served by the one class.
  zeltoIODefineSerializerFactory(CuboidSerializer, BoundingObjectSerializer)
  zeltoIODefineSerializerFactory(EllipsoidSerializer, BoundingObjectSerializer)
  zeltoIODefineSerializerFactory(ConeSerializer, BoundingObjectSerializer)
  zeltoIODefineSerializerFactory(CylinderSerializer, BoundingObjectSerializer)

  namespace
  {
    const ZeltoIOFactoryRegistration<CuboidSerializerFactory> cuboidSerializerRegistration;
    const ZeltoIOFactoryRegistration<EllipsoidSerializerFactory> ellipsoidSerializerRegistration;
    const ZeltoIOFactoryRegistration<ConeSerializerFactory> coneSerializerRegistration;
    const ZeltoIOFactoryRegistration<CylinderSerializerFactory> cylinderSerializerRegistration;
  } // namespace
} // namespace mitk
