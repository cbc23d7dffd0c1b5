/*
 * Implements a three-channel colour property whose setters fire Modified only on an actual change.
 * It has a plain text form and a JSON form as an array of three numbers.
 */
#include "mitkColorProperty.h"

#include <nlohmann/json.hpp>
#include <sstream>

namespace mitk
{
  ColorProperty::ColorProperty() { m_Color.Set(0.0f, 0.0f, 0.0f); }
  ColorProperty::ColorProperty(const float *color) { m_Color.Set(color[0], color[1], color[2]); }
  ColorProperty::ColorProperty(const Color &color) : m_Color(color) {}
  ColorProperty::ColorProperty(float red, float green, float blue) { m_Color.Set(red, green, blue); }
  ColorProperty::ColorProperty(const ColorProperty &other) : BaseProperty(other), m_Color(other.m_Color) {}

  void ColorProperty::SetColor(const Color &color)
  {
    if (m_Color != color)
    {
      m_Color = color;
      Modified();
    }
  }

  void ColorProperty::SetColor(float red, float green, float blue) { SetColor(MakeColor(red, green, blue)); }

  std::string ColorProperty::GetValueAsString() const
  {
    std::ostringstream out;
    out << m_Color[0] << " " << m_Color[1] << " " << m_Color[2];
    return out.str();
  }

  bool ColorProperty::IsEqual(const BaseProperty &property) const
  {
    // The static_cast relies on BaseProperty calling IsEqual and Assign only after typeid matched.
    return m_Color == static_cast<const Self &>(property).m_Color;
  }

  bool ColorProperty::Assign(const BaseProperty &property)
  {
    // Assign does not call Modified itself; AssignProperty does after it returns true.
    m_Color = static_cast<const Self &>(property).m_Color;
    return true;
  }

  bool ColorProperty::ToJSON(nlohmann::json &j) const
  {
    j = nlohmann::json::array({m_Color[0], m_Color[1], m_Color[2]});
    return true;
  }

  bool ColorProperty::FromJSON(const nlohmann::json &j)
  {
    // Anything other than an array of exactly three numbers is refused and leaves the colour
    // unchanged.
    if (!j.is_array() || j.size() != 3 || !j[0].is_number() || !j[1].is_number() || !j[2].is_number())
      return false;
    // Goes through SetColor, so an equal colour fires no Modified.
    SetColor(j[0].get<float>(), j[1].get<float>(), j[2].get<float>());
    return true;
  }
} // namespace mitk
