#pragma once
// An object factory with the one override "<SerializerName>" made by TSerializer::New(), and the
// object that registers a factory while its library is loaded and unregisters it when the library
// is unloaded. A library defines the factories of its serializers in a source file and holds one
// registration object per factory there, so that the scene writer and reader find the serializers
// without any call from elsewhere.

#include "mitkCommon.h"

#include <itkObjectFactoryBase.h>
#include <itkVersion.h>

#define mitkDefineSerializerFactory(SerializerName, TSerializer)                                      \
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
  template <class TFactory>
  class SerializerFactoryRegistration
  {
  public:
    SerializerFactoryRegistration() : m_Factory(TFactory::New())
    {
      itk::ObjectFactoryBase::RegisterFactory(m_Factory, itk::ObjectFactoryEnums::InsertionPosition::INSERT_AT_BACK);
    }
    ~SerializerFactoryRegistration() { itk::ObjectFactoryBase::UnRegisterFactory(m_Factory); }
    SerializerFactoryRegistration(const SerializerFactoryRegistration &) = delete;
    SerializerFactoryRegistration &operator=(const SerializerFactoryRegistration &) = delete;

  private:
    typename TFactory::Pointer m_Factory;
  };
} // namespace mitk
