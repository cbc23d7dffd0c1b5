/*
 * Implements the clipping plane property. Each setter stores the value and sends Modified only
 * when the new value differs. Comparison, assignment, the string form and the JSON form all cover
 * the same three values. FromJSON checks the whole object before touching anything, so a malformed
 * value leaves the property unchanged. A valid value goes through the setters, so Modified fires
 * only for values that actually change.
 */
#include "mitkClippingProperty.h"

#include <nlohmann/json.hpp>
#include <sstream>

namespace mitk
{
  ClippingProperty::ClippingProperty()
  {
    // Zeroes the plane here, while the enabled flag is already off from its member initializer.
    m_Origin.Fill(0.0);
    m_Normal.Fill(0.0);
  }

  // Giving a plane on construction turns clipping on.
  ClippingProperty::ClippingProperty(const Point3D &origin, const Vector3D &normal)
    : m_ClippingEnabled(true), m_Origin(origin), m_Normal(normal)
  {
  }

  ClippingProperty::ClippingProperty(const ClippingProperty &other)
    : BaseProperty(other),
      m_ClippingEnabled(other.m_ClippingEnabled),
      m_Origin(other.m_Origin),
      m_Normal(other.m_Normal)
  {
  }

  void ClippingProperty::SetClippingEnabled(bool enabled)
  {
    if (enabled != m_ClippingEnabled)
    {
      m_ClippingEnabled = enabled;
      Modified();
    }
  }

  void ClippingProperty::SetOrigin(const Point3D &origin)
  {
    if (origin != m_Origin)
    {
      m_Origin = origin;
      Modified();
    }
  }

  void ClippingProperty::SetNormal(const Vector3D &normal)
  {
    if (normal != m_Normal)
    {
      m_Normal = normal;
      Modified();
    }
  }

  std::string ClippingProperty::GetValueAsString() const
  {
    std::ostringstream out;
    // For an enabled plane through (1,2,3) with normal (0,0,1), this gives "on origin 1 2 3 normal
    // 0 0 1".
    out << (m_ClippingEnabled ? "on" : "off") << " origin " << m_Origin[0] << " " << m_Origin[1] << " " << m_Origin[2]
        << " normal " << m_Normal[0] << " " << m_Normal[1] << " " << m_Normal[2];
    return out.str();
  }

  bool ClippingProperty::IsEqual(const BaseProperty &property) const
  {
    // The argument must be a ClippingProperty, because the static cast does not check its type.
    const auto &other = static_cast<const Self &>(property);
    return m_ClippingEnabled == other.m_ClippingEnabled && m_Origin == other.m_Origin && m_Normal == other.m_Normal;
  }

  bool ClippingProperty::Assign(const BaseProperty &property)
  {
    const auto &other = static_cast<const Self &>(property);
    // Copies the fields directly, bypassing the setters, so no Modified is sent here; it always
    // reports success.
    m_ClippingEnabled = other.m_ClippingEnabled;
    m_Origin = other.m_Origin;
    m_Normal = other.m_Normal;
    return true;
  }

  bool ClippingProperty::ToJSON(nlohmann::json &j) const
  {
    // Writes {"enabled": bool, "origin": [x,y,z], "normal": [x,y,z]}, the shape that FromJSON
    // requires.
    j = nlohmann::json{{"enabled", m_ClippingEnabled},
                       {"origin", {m_Origin[0], m_Origin[1], m_Origin[2]}},
                       {"normal", {m_Normal[0], m_Normal[1], m_Normal[2]}}};
    return true;
  }

  bool ClippingProperty::FromJSON(const nlohmann::json &j)
  {
    // Accepts exactly three numbers; integers pass too, because is_number covers them.
    auto isTriple = [](const nlohmann::json &a) {
      return a.is_array() && a.size() == 3 && a[0].is_number() && a[1].is_number() && a[2].is_number();
    };
    if (!j.is_object() || !j.contains("enabled") || !j["enabled"].is_boolean() || !j.contains("origin") ||
        !isTriple(j["origin"]) || !j.contains("normal") || !isTriple(j["normal"]))
      return false;
    Point3D origin;
    Vector3D normal;
    for (unsigned int i = 0; i < 3; ++i)
    {
      origin[i] = j["origin"][i].get<double>();
      normal[i] = j["normal"][i].get<double>();
    }
    SetClippingEnabled(j["enabled"].get<bool>());
    SetOrigin(origin);
    SetNormal(normal);
    return true;
  }
} // namespace mitk
