/*
 * Defines the XML serializers of the core property classes and registers them with the ITK object
 * factory, under their lookup names, when the library loads. A caller gives a serializer its
 * property with SetProperty, and Serialize then builds a detached element from it. Deserialize
 * needs no property and builds a new one from an element. Each serializer checks the property's
 * class by dynamic_cast and every attribute by parsing or a validity test, and answers null rather
 * than a partial result.
 */
#include "mitkBasePropertySerializer.h"

#include "mitkColorProperty.h"
#include "mitkGenericPropertySerializer.h"
#include "mitkLevelWindowProperty.h"
#include "mitkLookupTableProperty.h"
#include "mitkNumberText.h"
#include "mitkProperties.h"
#include "mitkStringProperty.h"
#include "mitkVtkResliceInterpolationProperty.h"

#include <itkObjectFactoryBase.h>
#include <itkVersion.h>
#include <tinyxml2.h>
#include <vtkLookupTable.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace mitk
{
  BasePropertySerializer::BasePropertySerializer() = default;
  BasePropertySerializer::~BasePropertySerializer() = default;

  void BasePropertySerializer::SetProperty(const BaseProperty *property)
  {
    // Setting the same pointer again changes nothing and fires no Modified.
    if (m_Property.GetPointer() == property)
      return;
    m_Property = property;
    Modified();
  }

  // The base writes and reads nothing, so a serializer that does not override these always answers
  // null.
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
      // A property of another class, or none at all, gives null rather than a wrong element.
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
      // Without a value attribute there is nothing to read, so the result is null.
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
      // All three channels must parse, checked in the order r, g, b. The first failure stops the
      // rest and gives null, so no half-read colour is made.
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
      // The name comes from GetValueAsString, so it is the same text that Deserialize checks with
      // IsValidEnumerationValue.
      element->SetAttribute("value", property->GetValueAsString().c_str());
      return element;
    }

    // Null for a name that is none of the interpolations.
    BaseProperty::Pointer Deserialize(const tinyxml2::XMLElement *element) override
    {
      const char *name = element ? element->Attribute("value") : nullptr;
      // The name is checked before New, so an unknown name never reaches the property's
      // constructor.
      if (!name || !VtkResliceInterpolationProperty::IsValidEnumerationValue(std::string(name)))
        return nullptr;
      return VtkResliceInterpolationProperty::New(std::string(name)).GetPointer();
    }

  protected:
    VtkResliceInterpolationPropertySerializer() = default;
  };

  namespace
  {
    // A finite number from an attribute.
    bool FiniteAttribute(const tinyxml2::XMLElement *element, const char *name, double &value)
    {
      // Passes only when TextToNumber accepts the attribute's text and the result is finite, so
      // NaN and infinities written as text are refused as well.
      return TextToNumber(element->Attribute(name), value) && std::isfinite(value);
    }
  } // namespace

  // <LevelWindow lower=".." upper=".." rangeMin=".." rangeMax=".." defaultLower=".." defaultUpper=".."
  //  floating="0|1" fixed="0|1"/>: the window's bounds, its range and its default bounds
  class LevelWindowPropertySerializer : public BasePropertySerializer
  {
  public:
    mitkClassMacro(LevelWindowPropertySerializer, BasePropertySerializer);
    itkNewMacro(Self)

    tinyxml2::XMLElement *Serialize(tinyxml2::XMLDocument &doc) override
    {
      const auto *property = dynamic_cast<const LevelWindowProperty *>(GetProperty());
      if (!property)
        return nullptr;
      const LevelWindow &levelWindow = property->GetLevelWindow();
      tinyxml2::XMLElement *element = doc.NewElement("LevelWindow");
      element->SetAttribute("lower", NumberToText(levelWindow.GetLowerWindowBound()).c_str());
      element->SetAttribute("upper", NumberToText(levelWindow.GetUpperWindowBound()).c_str());
      element->SetAttribute("rangeMin", NumberToText(levelWindow.GetRangeMin()).c_str());
      element->SetAttribute("rangeMax", NumberToText(levelWindow.GetRangeMax()).c_str());
      element->SetAttribute("defaultLower", NumberToText(levelWindow.GetDefaultLowerBound()).c_str());
      element->SetAttribute("defaultUpper", NumberToText(levelWindow.GetDefaultUpperBound()).c_str());
      element->SetAttribute("floating", NumberToText(levelWindow.IsFloatingValues()).c_str());
      element->SetAttribute("fixed", NumberToText(levelWindow.IsFixed()).c_str());
      return element;
    }

    // Null unless every number is finite, the bounds in order and the flags 0 or 1.
    BaseProperty::Pointer Deserialize(const tinyxml2::XMLElement *element) override
    {
      if (!element)
        return nullptr;
      double lower, upper, rangeMin, rangeMax, defaultLower, defaultUpper;
      bool floating = false, fixed = false;
      if (!FiniteAttribute(element, "lower", lower) || !FiniteAttribute(element, "upper", upper) ||
          !FiniteAttribute(element, "rangeMin", rangeMin) || !FiniteAttribute(element, "rangeMax", rangeMax) ||
          !FiniteAttribute(element, "defaultLower", defaultLower) ||
          !FiniteAttribute(element, "defaultUpper", defaultUpper) ||
          !TextToNumber(element->Attribute("floating"), floating) || !TextToNumber(element->Attribute("fixed"), fixed))
        return nullptr;
      // The range must be strictly ordered, while both pairs of bounds may be equal. For example,
      // rangeMin=0 rangeMax=0 is refused, but lower=upper=40 passes.
      if (!(rangeMin < rangeMax && lower <= upper && defaultLower <= defaultUpper))
        return nullptr;
      // The window as written, also when a fixed window lies outside its range.
      LevelWindow levelWindow;
      levelWindow.SetWindowBounds(lower, upper);
      // Fixed is raised only while the range is set, then replaced by the written flag, so the
      // flag stored is the one from the element.
      levelWindow.SetFixed(true);
      levelWindow.SetRangeMinMax(rangeMin, rangeMax);
      levelWindow.SetFixed(fixed);
      levelWindow.SetDefaultBoundaries(defaultLower, defaultUpper);
      levelWindow.SetFloatingValues(floating);
      return LevelWindowProperty::New(levelWindow).GetPointer();
    }

  protected:
    LevelWindowPropertySerializer() = default;
  };

  // <LookupTable rangeMin=".." rangeMax=".." values="n" rgba="r g b a r g b a ..."/>: the table's
  // range and its n colours, components from 0 to 1
  class LookupTablePropertySerializer : public BasePropertySerializer
  {
  public:
    mitkClassMacro(LookupTablePropertySerializer, BasePropertySerializer);
    itkNewMacro(Self)

    tinyxml2::XMLElement *Serialize(tinyxml2::XMLDocument &doc) override
    {
      const auto *property = dynamic_cast<const LookupTableProperty *>(GetProperty());
      // A property of another class, a property without a lookup table, or a lookup table without
      // a vtk table all give null.
      vtkLookupTable *table =
        property && property->GetLookupTable() ? property->GetLookupTable()->GetVtkLookupTable() : nullptr;
      if (!table)
        return nullptr;
      // Colours are written in table order, four bytes each, using the precomputed text for each
      // byte value, so no number is formatted per component.
      const vtkIdType count = table->GetNumberOfTableValues();
      const std::vector<std::string> &texts = ComponentTexts();
      std::string rgba;
      // This is only a capacity hint; the string grows if the components need more.
      rgba.reserve(static_cast<std::size_t>(count) * 12);
      for (vtkIdType i = 0; i < count; ++i)
      {
        const unsigned char *colour = table->GetPointer(i);
        for (int c = 0; c < 4; ++c)
          (rgba += rgba.empty() ? "" : " ") += texts[colour[c]];
      }
      tinyxml2::XMLElement *element = doc.NewElement("LookupTable");
      element->SetAttribute("rangeMin", NumberToText(table->GetTableRange()[0]).c_str());
      element->SetAttribute("rangeMax", NumberToText(table->GetTableRange()[1]).c_str());
      // The count is written explicitly so the reader can check the number of words in rgba
      // against it.
      element->SetAttribute("values", NumberToText(static_cast<long long>(count)).c_str());
      element->SetAttribute("rgba", rgba.c_str());
      return element;
    }

    // Null unless the range is finite and ordered and there are `values` colours (at least one)
    // of four components from 0 to 1.
    BaseProperty::Pointer Deserialize(const tinyxml2::XMLElement *element) override
    {
      if (!element)
        return nullptr;
      double range[2];
      unsigned int count = 0;
      const char *rgba = element->Attribute("rgba");
      // rangeMin may equal rangeMax. Before any word is read, values must parse as an unsigned
      // count above zero and rgba must be present.
      if (!FiniteAttribute(element, "rangeMin", range[0]) || !FiniteAttribute(element, "rangeMax", range[1]) ||
          range[0] > range[1] || !TextToNumber(element->Attribute("values"), count) || count == 0 || !rgba)
        return nullptr;
      std::vector<double> components;
      std::istringstream words{std::string(rgba)};
      for (std::string word; words >> word;)
      {
        double component = 0.0;
        // The size check comes before push_back, so a surplus word is refused as soon as it
        // appears: with values="1", the fifth word returns null.
        if (components.size() == 4 * std::size_t(count) || !TextToNumber(word.c_str(), component) ||
            !(component >= 0.0 && component <= 1.0))
          return nullptr;
        components.push_back(component);
      }
      // Too few words, such as seven for two colours, end here.
      if (components.size() != 4 * std::size_t(count))
        return nullptr;
      auto table = vtkSmartPointer<vtkLookupTable>::New();
      // The table is sized before SetTableValue fills it. Entry i takes components 4i to 4i+3 as
      // red, green, blue and alpha.
      table->SetNumberOfTableValues(count);
      for (unsigned int i = 0; i < count; ++i)
        table->SetTableValue(i, &components[4 * std::size_t(i)]);
      table->SetTableRange(range);
      auto lookupTable = LookupTable::New();
      lookupTable->SetVtkLookupTable(table);
      return LookupTableProperty::New(lookupTable).GetPointer();
    }

  protected:
    LookupTablePropertySerializer() = default;

  private:
    // A table keeps each component as a byte b (read as b / 255): the shortest text that a table
    // given it keeps as the same byte, "0", "1" or a point and up to three decimals (".5",
    // ".298"), for each byte. No text reads to a byte in fewer characters, so a table is written
    // no longer than any text it was read from.
    static const std::vector<std::string> &ComponentTexts()
    {
      static const std::vector<std::string> texts = []
      {
        // A one-entry scratch table shows which byte the table itself stores for a given double,
        // so the texts follow the table's own rounding.
        auto scratch = vtkSmartPointer<vtkLookupTable>::New();
        scratch->SetNumberOfTableValues(1);
        const auto keptAs = [&](double value)
        {
          const double rgba[4] = {value, value, value, value};
          scratch->SetTableValue(0, rgba);
          // All four components get the same value, and only the red byte is read back.
          return scratch->GetPointer(0)[0];
        };
        std::vector<std::string> result(256);
        for (int byte = 0; byte < 256; ++byte)
        {
          // The whole numbers are tried first, so 0 and 1 win over any fraction that gives the
          // same byte.
          for (const char *whole : {"0", "1"})
            if (result[byte].empty() && keptAs(std::strtod(whole, nullptr)) == byte)
              result[byte] = whole;
          // Then fractions n/10, n/100 and n/1000 are tried in rising n. The loops stop at the
          // first hit, so fewer decimals win and, among those, the smallest numerator.
          for (int digits = 1, scale = 10; digits <= 3 && result[byte].empty(); ++digits, scale *= 10)
            for (int n = 1; n < scale && result[byte].empty(); ++n)
              if (keptAs(double(n) / scale) == byte)
              {
                std::string text = std::to_string(n);
                // The numerator is padded to the current number of decimals: n=5 gives ".005" with
                // three digits and ".5" with one.
                text = "." + std::string(static_cast<std::size_t>(digits) - text.size(), '0') + text;
                double value = 0.0;
                // The text is read back through TextToNumber, as Deserialize reads it, and is kept
                // only if that reading also gives the same byte.
                if (TextToNumber(text.c_str(), value) && keptAs(value) == byte)
                  result[byte] = text;
              }
          // A byte that no text of up to three decimals reaches falls back to NumberToText of byte
          // / 255.
          if (result[byte].empty())
            result[byte] = NumberToText(byte / 255.0);
        }
        return result;
      }();
      return texts;
    }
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
      // Each entry maps the name a caller asks the factory for to the serializer class that
      // answers it; the names follow the XPropertySerializer pattern.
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
        Add<LevelWindowPropertySerializer>("LevelWindowPropertySerializer");
        Add<LookupTablePropertySerializer>("LookupTablePropertySerializer");
      }

    private:
      template <class TSerializer>
      void Add(const char *name)
      {
        // The name serves as the class to override, the override name and the description, and the
        // override is enabled from the start.
        RegisterOverride(name, name, name, true, itk::CreateObjectFunction<TSerializer>::New());
      }
    };

    // Registers the factory while this library is loaded.
    struct CorePropertySerializerRegistration
    {
      CorePropertySerializerRegistration() : factory(CorePropertySerializerFactory::New())
      {
        // Inserted at the back, so factories registered earlier are asked first for the same name.
        itk::ObjectFactoryBase::RegisterFactory(factory, itk::ObjectFactoryEnums::InsertionPosition::INSERT_AT_BACK);
      }
      // Unregistering on unload keeps the factory list from holding creators whose code is gone.
      ~CorePropertySerializerRegistration() { itk::ObjectFactoryBase::UnRegisterFactory(factory); }
      // Copies are deleted because each copy would unregister the same factory again on
      // destruction.
      CorePropertySerializerRegistration(const CorePropertySerializerRegistration &) = delete;
      CorePropertySerializerRegistration &operator=(const CorePropertySerializerRegistration &) = delete;

      CorePropertySerializerFactory::Pointer factory;
    };

    // This namespace-scope object is built while the library's static objects are initialised,
    // which registers the factory without any call from outside.
    const CorePropertySerializerRegistration registration;
  } // namespace
} // namespace mitk
