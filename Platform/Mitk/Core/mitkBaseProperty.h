#pragma once
// Base of every node property. A property is an itk::Object: observers see its modifications.

#include "mitkCommon.h"

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace mitk
{
  class BaseProperty : public itk::Object
  {
  public:
    mitkClassMacroItkParent(BaseProperty, itk::Object);

    Pointer Clone() const;

    // Equal when of the same class and holding an equal value.
    bool operator==(const BaseProperty &property) const;
    bool operator!=(const BaseProperty &property) const { return !(*this == property); }

    // Takes over the value of a property of the same class. Returns false, and changes nothing,
    // for a property of another class. An equal value changes nothing and fires no event.
    bool AssignProperty(const BaseProperty &property);
    BaseProperty &operator=(const BaseProperty &property);

    virtual std::string GetValueAsString() const;

    // JSON form of the value; false where the property has none or the JSON does not fit.
    virtual bool ToJSON(nlohmann::json &j) const;
    virtual bool FromJSON(const nlohmann::json &j);

    static constexpr const char *VALUE_CANNOT_BE_CONVERTED_TO_STRING = "n/a";

  protected:
    BaseProperty() = default;
    BaseProperty(const BaseProperty &other);
    ~BaseProperty() override = default;

    // Both receive a property of the same dynamic class.
    virtual bool IsEqual(const BaseProperty &property) const = 0;
    virtual bool Assign(const BaseProperty &property) = 0;
  };
} // namespace mitk
