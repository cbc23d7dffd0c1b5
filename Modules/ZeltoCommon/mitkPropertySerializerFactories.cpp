// Object factories for the XML serializers of this library's property types, registered while
// the library is loaded, so that the scene writer and reader find them under
// "<property class>Serializer" without any call from elsewhere.

#include "mitkInt64Property.h"
#include "mitkMatrix3DProperty.h"
#include "mitkMatrix3DPropertySerializer.h"
#include "mitkUInt64Property.h"

#include <mitkGenericPropertySerializer.h>

#include <itkObjectFactoryBase.h>
#include <itkVersion.h>

// A factory with the one override "<SerializerName>" made by TSerializer::New().
#define mitkDefinePropertySerializerFactory(SerializerName, TSerializer)                              \
  class SerializerName##Factory : public itk::ObjectFactoryBase                                       \
  {                                                                                                   \
  public:                                                                                             \
    mitkClassMacro(SerializerName##Factory, itk::ObjectFactoryBase);                                  \
    itkFactorylessNewMacro(Self);                                                                     \
                                                                                                      \
    const char *GetITKSourceVersion() const override { return ITK_SOURCE_VERSION; }                   \
    const char *GetDescription() const override { return "Generated factory for " #SerializerName; } \
                                                                                                      \
  protected:                                                                                          \
    SerializerName##Factory()                                                                         \
    {                                                                                                 \
      this->RegisterOverride(#SerializerName, #SerializerName, "Generated factory for " #SerializerName, \
                             true, itk::CreateObjectFunction<TSerializer>::New());                    \
    }                                                                                                 \
  };

namespace mitk
{
  using Int64PropertySerializer = GenericPropertySerializer<Int64Property>;
  using UInt64PropertySerializer = GenericPropertySerializer<UInt64Property>;

  mitkDefinePropertySerializerFactory(Int64PropertySerializer, Int64PropertySerializer)
  mitkDefinePropertySerializerFactory(UInt64PropertySerializer, UInt64PropertySerializer)
  mitkDefinePropertySerializerFactory(Matrix3DPropertySerializer, Matrix3DPropertySerializer)

  namespace
  {
    // Registers a factory when the library is loaded and unregisters it when it is unloaded.
    template <class TFactory>
    class FactoryRegistration
    {
    public:
      FactoryRegistration() : m_Factory(TFactory::New())
      {
        itk::ObjectFactoryBase::RegisterFactory(m_Factory, itk::ObjectFactoryEnums::InsertionPosition::INSERT_AT_BACK);
      }
      ~FactoryRegistration() { itk::ObjectFactoryBase::UnRegisterFactory(m_Factory); }
      FactoryRegistration(const FactoryRegistration &) = delete;
      FactoryRegistration &operator=(const FactoryRegistration &) = delete;

    private:
      typename TFactory::Pointer m_Factory;
    };

    const FactoryRegistration<Int64PropertySerializerFactory> int64PropertySerializerRegistration;
    const FactoryRegistration<UInt64PropertySerializerFactory> uint64PropertySerializerRegistration;
    const FactoryRegistration<Matrix3DPropertySerializerFactory> matrix3DPropertySerializerRegistration;
  } // namespace
} // namespace mitk
