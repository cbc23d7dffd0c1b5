#pragma once
// XML form of a generic property: <Generic value="..."/> with the value's decimal text in the "C"
// form (mitkNumberText.h), whatever the locale.

#include "mitkBasePropertySerializer.h"
#include "mitkNumberText.h"

#include <boost/lexical_cast.hpp>
#include <tinyxml2.h>

#include <string>
#include <typeinfo>

namespace mitk
{
  template <class TProperty>
  class GenericPropertySerializer : public BasePropertySerializer
  {
  public:
    mitkClassMacro(GenericPropertySerializer, BasePropertySerializer);
    itkNewMacro(Self)

    using PropertyType = TProperty;
    using ValueType = typename TProperty::ValueType;

    tinyxml2::XMLElement *Serialize(tinyxml2::XMLDocument &doc) override
    {
      const auto *property = dynamic_cast<const TProperty *>(this->GetProperty());
      if (!property)
        return nullptr;
      tinyxml2::XMLElement *element = doc.NewElement("Generic");
      element->SetAttribute("value", NumberToText(property->GetValue()).c_str());
      return element;
    }

    // Text that is not a value of the type, or lies outside its range, throws
    // boost::bad_lexical_cast (std::bad_cast).
    BaseProperty::Pointer Deserialize(const tinyxml2::XMLElement *element) override
    {
      if (!element)
        return nullptr;
      const char *text = element->Attribute("value");
      if (!text)
        return nullptr;
      ValueType value{};
      if (!TextToNumber(text, value))
        throw boost::bad_lexical_cast(typeid(std::string), typeid(ValueType));
      return TProperty::New(value).GetPointer();
    }

  protected:
    GenericPropertySerializer() = default;
    ~GenericPropertySerializer() override = default;
  };
} // namespace mitk
