#pragma once
// XML form of a generic property: <Generic value="..."/> with the value's decimal text.

#include "mitkBasePropertySerializer.h"

#include <boost/lexical_cast.hpp>
#include <tinyxml2.h>

#include <cctype>
#include <string>
#include <type_traits>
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
      element->SetAttribute("value", boost::lexical_cast<std::string>(property->GetValue()).c_str());
      return element;
    }

    // Text that is not a value of the type, or lies outside its range, throws
    // boost::bad_lexical_cast.
    BaseProperty::Pointer Deserialize(const tinyxml2::XMLElement *element) override
    {
      if (!element)
        return nullptr;
      const char *text = element->Attribute("value");
      if (!text)
        return nullptr;
      if constexpr (std::is_unsigned_v<ValueType>)
      {
        // lexical_cast reads "-1" as the largest value of an unsigned type instead of refusing it.
        const char *c = text;
        while (*c && std::isspace(static_cast<unsigned char>(*c)))
          ++c;
        if (*c == '-')
          throw boost::bad_lexical_cast(typeid(std::string), typeid(ValueType));
      }
      return TProperty::New(boost::lexical_cast<ValueType>(text)).GetPointer();
    }

  protected:
    GenericPropertySerializer() = default;
    ~GenericPropertySerializer() override = default;
  };
} // namespace mitk
