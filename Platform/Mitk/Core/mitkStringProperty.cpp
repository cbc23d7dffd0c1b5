/*
 * Implements the string value of StringProperty and its JSON form, which is a bare JSON string.
 */
#include "mitkStringProperty.h"

#include <nlohmann/json.hpp>

namespace mitk
{
  // A null C string is stored as the empty string.
  void StringProperty::SetValue(const char *value) { SetValue(std::string(value ? value : "")); }

  void StringProperty::SetValue(const std::string &value)
  {
    if (value != m_Value)
    {
      m_Value = value;
      Modified();
    }
  }

  bool StringProperty::IsEqual(const BaseProperty &property) const
  {
    return m_Value == static_cast<const Self &>(property).m_Value;
  }

  bool StringProperty::Assign(const BaseProperty &property)
  {
    m_Value = static_cast<const Self &>(property).m_Value;
    return true;
  }

  bool StringProperty::ToJSON(nlohmann::json &j) const
  {
    j = m_Value;
    return true;
  }

  bool StringProperty::FromJSON(const nlohmann::json &j)
  {
    // Anything but a JSON string, a number or null included, is refused and the current value
    // kept.
    if (!j.is_string())
      return false;
    SetValue(j.get<std::string>());
    return true;
  }
} // namespace mitk
