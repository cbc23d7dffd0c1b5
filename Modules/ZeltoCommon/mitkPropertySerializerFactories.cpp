// Object factories for the XML serializers of this library's property types, registered while
// the library is loaded, so that the scene writer and reader find them under
// "<property class>Serializer" without any call from elsewhere.

#include "mitkInt64Property.h"
#include "mitkMatrix3DProperty.h"
#include "mitkMatrix3DPropertySerializer.h"
#include "mitkUInt64Property.h"

#include <mitkGenericPropertySerializer.h>
#include <mitkSerializerFactory.h>

namespace mitk
{
  using Int64PropertySerializer = GenericPropertySerializer<Int64Property>;
  using UInt64PropertySerializer = GenericPropertySerializer<UInt64Property>;

  mitkDefineSerializerFactory(Int64PropertySerializer, Int64PropertySerializer)
  mitkDefineSerializerFactory(UInt64PropertySerializer, UInt64PropertySerializer)
  mitkDefineSerializerFactory(Matrix3DPropertySerializer, Matrix3DPropertySerializer)

  namespace
  {
    const SerializerFactoryRegistration<Int64PropertySerializerFactory> int64PropertySerializerRegistration;
    const SerializerFactoryRegistration<UInt64PropertySerializerFactory> uint64PropertySerializerRegistration;
    const SerializerFactoryRegistration<Matrix3DPropertySerializerFactory> matrix3DPropertySerializerRegistration;
  } // namespace
} // namespace mitk
