#include "mitkBasePropertySerializer.h"

#include "mitkColorProperty.h"
#include "mitkGenericPropertySerializer.h"
#include "mitkNumberText.h"
#include "mitkProperties.h"
#include "mitkStringProperty.h"
#include "mitkVtkResliceInterpolationProperty.h"

#include <itkObjectFactoryBase.h>
#include <itkVersion.h>
#include <tinyxml2.h>

namespace mitk
{
  BasePropertySerializer::BasePropertySerializer() = default;
  BasePropertySerializer::~BasePropertySerializer() = default;

  void BasePropertySerializer::SetProperty(const BaseProperty *property)
  {
    if (m_Property.GetPointer() == property)
      return;
    m_Property = property;
    Modified();
  }

  tinyxml2::XMLElement *BasePropertySerializer::Serialize(tinyxml2::XMLDocument &) { return nullptr; }

  BaseProperty::Pointer BasePropertySerializer::Deserialize(const tinyxml2::XMLElement *) { return nullptr; }

  // <String value="..."/>
  class StringPropertySerializer : public BasePropertySerializer
  {
  public:
    mitkClassMacro(StringPropertySerializer, BasePropertySerializer);
    itkNewMacro(Self)

    tinyxml2::XMLElement *Serialize(tinyxml2::XMLDocument &doc) override
    {
      const auto *property = dynamic_cast<const StringProperty *>(GetProperty());
      if (!property)
        return nullptr;
      tinyxml2::XMLElement *element = doc.NewElement("String");
      element->SetAttribute("value", property->GetValue());
      return element;
    }

    BaseProperty::Pointer Deserialize(const tinyxml2::XMLElement *element) override
    {
      if (!element)
        return nullptr;
      const char *text = element->Attribute("value");
      if (!text)
        return nullptr;
      return StringProperty::New(text).GetPointer();
    }

  protected:
    StringPropertySerializer() = default;
  };

  // <color r="..." g="..." b="..."/>
  class ColorPropertySerializer : public BasePropertySerializer
  {
  public:
    mitkClassMacro(ColorPropertySerializer, BasePropertySerializer);
    itkNewMacro(Self)

    tinyxml2::XMLElement *Serialize(tinyxml2::XMLDocument &doc) override
    {
      const auto *property = dynamic_cast<const ColorProperty *>(GetProperty());
      if (!property)
        return nullptr;
      const Color &color = property->GetColor();
      tinyxml2::XMLElement *element = doc.NewElement("color");
      element->SetAttribute("r", NumberToText(color[0]).c_str());
      element->SetAttribute("g", NumberToText(color[1]).c_str());
      element->SetAttribute("b", NumberToText(color[2]).c_str());
      return element;
    }

    BaseProperty::Pointer Deserialize(const tinyxml2::XMLElement *element) override
    {
      if (!element)
        return nullptr;
      float rgb[3];
      if (!TextToNumber(element->Attribute("r"), rgb[0]) || !TextToNumber(element->Attribute("g"), rgb[1]) ||
          !TextToNumber(element->Attribute("b"), rgb[2]))
        return nullptr;
      return ColorProperty::New(rgb).GetPointer();
    }

  protected:
    ColorPropertySerializer() = default;
  };

  // <enum value="Nearest"/>: the interpolation's name
  class VtkResliceInterpolationPropertySerializer : public BasePropertySerializer
  {
  public:
    mitkClassMacro(VtkResliceInterpolationPropertySerializer, BasePropertySerializer);
    itkNewMacro(Self)

    tinyxml2::XMLElement *Serialize(tinyxml2::XMLDocument &doc) override
    {
      const auto *property = dynamic_cast<const VtkResliceInterpolationProperty *>(GetProperty());
      if (!property)
        return nullptr;
      tinyxml2::XMLElement *element = doc.NewElement("enum");
      element->SetAttribute("value", property->GetValueAsString().c_str());
      return element;
    }

    // Null for a name that is none of the interpolations.
    BaseProperty::Pointer Deserialize(const tinyxml2::XMLElement *element) override
    {
      const char *name = element ? element->Attribute("value") : nullptr;
      if (!name || !VtkResliceInterpolationProperty::IsValidEnumerationValue(std::string(name)))
        return nullptr;
      return VtkResliceInterpolationProperty::New(std::string(name)).GetPointer();
    }

  protected:
    VtkResliceInterpolationPropertySerializer() = default;
  };

  namespace
  {
    // Serializers of the framework's own property classes, under "<property class>Serializer".
    class CorePropertySerializerFactory : public itk::ObjectFactoryBase
    {
    public:
      mitkClassMacro(CorePropertySerializerFactory, itk::ObjectFactoryBase);
      itkFactorylessNewMacro(Self);

      const char *GetITKSourceVersion() const override { return ITK_SOURCE_VERSION; }
      const char *GetDescription() const override { return "Serializers of the core node properties"; }

    protected:
      CorePropertySerializerFactory()
      {
        Add<GenericPropertySerializer<BoolProperty>>("BoolPropertySerializer");
        Add<GenericPropertySerializer<IntProperty>>("IntPropertySerializer");
        Add<GenericPropertySerializer<UIntProperty>>("UIntPropertySerializer");
        Add<GenericPropertySerializer<FloatProperty>>("FloatPropertySerializer");
        Add<GenericPropertySerializer<DoubleProperty>>("DoublePropertySerializer");
        Add<StringPropertySerializer>("StringPropertySerializer");
        Add<ColorPropertySerializer>("ColorPropertySerializer");
        Add<VtkResliceInterpolationPropertySerializer>("VtkResliceInterpolationPropertySerializer");
      }

    private:
      template <class TSerializer>
      void Add(const char *name)
      {
        RegisterOverride(name, name, name, true, itk::CreateObjectFunction<TSerializer>::New());
      }
    };

    // Registers the factory while this library is loaded.
    struct CorePropertySerializerRegistration
    {
      CorePropertySerializerRegistration() : factory(CorePropertySerializerFactory::New())
      {
        itk::ObjectFactoryBase::RegisterFactory(factory, itk::ObjectFactoryEnums::InsertionPosition::INSERT_AT_BACK);
      }
      ~CorePropertySerializerRegistration() { itk::ObjectFactoryBase::UnRegisterFactory(factory); }
      CorePropertySerializerRegistration(const CorePropertySerializerRegistration &) = delete;
      CorePropertySerializerRegistration &operator=(const CorePropertySerializerRegistration &) = delete;

      CorePropertySerializerFactory::Pointer factory;
    };

    const CorePropertySerializerRegistration registration;
  } // namespace
} // namespace mitk
