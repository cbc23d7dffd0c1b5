/*
 * Implements the shared equality and assignment of node properties. Both short-circuit on self,
 * reject a different dynamic class through typeid, and only then call the subclass's IsEqual or
 * Assign.
 */
#include "mitkBaseProperty.h"

#include <typeinfo>

namespace mitk
{
  BaseProperty::BaseProperty(const BaseProperty &) : itk::Object() {}

  BaseProperty::Pointer BaseProperty::Clone() const
  {
    return dynamic_cast<BaseProperty *>(this->InternalClone().GetPointer());
  }

  bool BaseProperty::operator==(const BaseProperty &property) const
  {
    if (this == &property)
      return true;
    if (typeid(*this) != typeid(property))
      return false;
    return IsEqual(property);
  }

  bool BaseProperty::AssignProperty(const BaseProperty &property)
  {
    if (this == &property)
      return true;
    if (typeid(*this) != typeid(property))
      return false;
    // Checking IsEqual first keeps an equal value from firing Modified.
    if (!IsEqual(property))
    {
      if (!Assign(property))
        return false;
      Modified();
    }
    return true;
  }

  BaseProperty &BaseProperty::operator=(const BaseProperty &property)
  {
    // The result is dropped, so assigning a property of another class leaves this one unchanged.
    AssignProperty(property);
    return *this;
  }

  std::string BaseProperty::GetValueAsString() const { return VALUE_CANNOT_BE_CONVERTED_TO_STRING; }

  bool BaseProperty::ToJSON(nlohmann::json &) const { return false; }

  bool BaseProperty::FromJSON(const nlohmann::json &) { return false; }
} // namespace mitk
