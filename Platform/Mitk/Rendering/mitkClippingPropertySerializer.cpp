// The scene file form of ClippingProperty, found by the scene reader and writer through the ITK
// object factory under "ClippingPropertySerializer":
//   <clipping enabled="true"><origin x=".." y=".." z=".."/><normal x=".." y=".." z=".."/></clipping>

#include "mitkBasePropertySerializer.h"
#include "mitkClippingProperty.h"
#include "mitkNumberText.h"

#include <itkObjectFactoryBase.h>
#include <itkVersion.h>
#include <tinyxml2.h>

namespace mitk
{
  namespace
  {
    // Writes and reads the clipping element shown above. The object factory makes it when asked
    // for its class name.
    class ClippingPropertySerializer : public BasePropertySerializer
    {
    public:
      mitkClassMacro(ClippingPropertySerializer, BasePropertySerializer);
      itkNewMacro(Self)

      tinyxml2::XMLElement *Serialize(tinyxml2::XMLDocument &doc) override
      {
        // A property of any other type gives no element.
        const auto *property = dynamic_cast<const ClippingProperty *>(GetProperty());
        if (!property)
          return nullptr;
        tinyxml2::XMLElement *element = doc.NewElement("clipping");
        element->SetAttribute("enabled", property->GetClippingEnabled());
        // Coordinates are written with NumberToText and read back in ReadTriple with TextToNumber.
        element->InsertEndChild(Triple(doc, "origin", property->GetOrigin().GetDataPointer()));
        element->InsertEndChild(Triple(doc, "normal", property->GetNormal().GetDataPointer()));
        return element;
      }

      BaseProperty::Pointer Deserialize(const tinyxml2::XMLElement *element) override
      {
        bool enabled = false;
        Point3D origin;
        Vector3D normal;
        // Any missing or unreadable part rejects the whole element with null before a property is
        // made. That covers the enabled flag, either child element, and each of x, y and z.
        if (!element || element->QueryBoolAttribute("enabled", &enabled) != tinyxml2::XML_SUCCESS ||
            !ReadTriple(element->FirstChildElement("origin"), origin.GetDataPointer()) ||
            !ReadTriple(element->FirstChildElement("normal"), normal.GetDataPointer()))
          return nullptr;
        // New with a plane turns clipping on, so the read flag is set afterwards to keep a stored
        // "off".
        auto property = ClippingProperty::New(origin, normal);
        property->SetClippingEnabled(enabled);
        return property.GetPointer();
      }

    protected:
      ClippingPropertySerializer() = default;

    private:
      static tinyxml2::XMLElement *Triple(tinyxml2::XMLDocument &doc, const char *name, const double *values)
      {
        tinyxml2::XMLElement *element = doc.NewElement(name);
        element->SetAttribute("x", NumberToText(values[0]).c_str());
        element->SetAttribute("y", NumberToText(values[1]).c_str());
        element->SetAttribute("z", NumberToText(values[2]).c_str());
        return element;
      }

      static bool ReadTriple(const tinyxml2::XMLElement *element, double *values)
      {
        // Short-circuits: a missing element or the first unreadable coordinate stops the reading
        // and returns false.
        return element && TextToNumber(element->Attribute("x"), values[0]) &&
               TextToNumber(element->Attribute("y"), values[1]) && TextToNumber(element->Attribute("z"), values[2]);
      }
    };

    class RenderingPropertySerializerFactory : public itk::ObjectFactoryBase
    {
    public:
      mitkClassMacro(RenderingPropertySerializerFactory, itk::ObjectFactoryBase);
      itkFactorylessNewMacro(Self);

      const char *GetITKSourceVersion() const override { return ITK_SOURCE_VERSION; }
      const char *GetDescription() const override { return "Serializers of the rendering node properties"; }

    protected:
      RenderingPropertySerializerFactory()
      {
        // Maps the class name to itself, enabled, so asking the factory for
        // "ClippingPropertySerializer" yields this serializer.
        RegisterOverride("ClippingPropertySerializer", "ClippingPropertySerializer", "ClippingPropertySerializer",
                         true, itk::CreateObjectFunction<ClippingPropertySerializer>::New());
      }
    };

    // Registers the factory while this library is loaded.
    struct RenderingPropertySerializerRegistration
    {
      RenderingPropertySerializerRegistration() : factory(RenderingPropertySerializerFactory::New())
      {
        // Placed after the factories already registered.
        itk::ObjectFactoryBase::RegisterFactory(factory, itk::ObjectFactoryEnums::InsertionPosition::INSERT_AT_BACK);
      }
      // Unregistering at destruction keeps the factory list from holding this factory once its
      // registration object is gone.
      ~RenderingPropertySerializerRegistration() { itk::ObjectFactoryBase::UnRegisterFactory(factory); }
      RenderingPropertySerializerRegistration(const RenderingPropertySerializerRegistration &) = delete;
      RenderingPropertySerializerRegistration &operator=(const RenderingPropertySerializerRegistration &) = delete;

      RenderingPropertySerializerFactory::Pointer factory;
    };

    // A namespace-scope object, so its construction registers the factory and its destruction
    // unregisters it.
    const RenderingPropertySerializerRegistration renderingPropertySerializerRegistration;
  } // namespace
} // namespace mitk
