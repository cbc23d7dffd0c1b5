/*
 * Builds, through a macro, an ITK object factory whose single override maps the class name given
 * to the macro to new instances of the serializer type. The registration template registers such a
 * factory on construction and unregisters the same factory on destruction. Tying registration to
 * an object's lifetime means the factory is in ITK's list exactly as long as that object lives.
 */
#pragma once
// An object factory with the one override "<SerializerName>" made by TSerializer::New(), and the
// object that registers it while the library is loaded and unregisters it when it is unloaded.

#include <mitkCommon.h>

#include <itkObjectFactoryBase.h>
#include <itkVersion.h>

// The override name and the class name are both the stringized SerializerName. Asking ITK's
// factory mechanism for an object of that name therefore gets one made by TSerializer::New().
#define zeltoIODefineSerializerFactory(SerializerName, TSerializer)                                   \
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
  class ZeltoIOFactoryRegistration
  {
  public:
    ZeltoIOFactoryRegistration() : m_Factory(TFactory::New())
    {
      // Appends this factory after those already registered with ITK.
      itk::ObjectFactoryBase::RegisterFactory(m_Factory, itk::ObjectFactoryEnums::InsertionPosition::INSERT_AT_BACK);
    }
    ~ZeltoIOFactoryRegistration() { itk::ObjectFactoryBase::UnRegisterFactory(m_Factory); }
    // Copying is deleted, so exactly one object unregisters the factory it registered.
    ZeltoIOFactoryRegistration(const ZeltoIOFactoryRegistration &) = delete;
    ZeltoIOFactoryRegistration &operator=(const ZeltoIOFactoryRegistration &) = delete;

  private:
    // Keeps the registered factory alive and hands the same pointer to UnRegisterFactory.
    typename TFactory::Pointer m_Factory;
  };
} // namespace mitk
