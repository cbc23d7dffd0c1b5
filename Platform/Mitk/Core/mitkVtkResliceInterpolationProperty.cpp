/*
 * Ties the three interpolation ids to VTK's reslice constants at compile time and maps them to
 * their names through one table. The constructors and setters look ids and names up in that table,
 * so an unknown one leaves the value as it was. JSON holds the name.
 */
#include "mitkVtkResliceInterpolationProperty.h"

#include <nlohmann/json.hpp>
#include <vtkImageReslice.h>

#include <array>
#include <utility>

namespace mitk
{
  static_assert(VtkResliceInterpolationProperty::Nearest == VTK_RESLICE_NEAREST);
  static_assert(VtkResliceInterpolationProperty::Linear == VTK_RESLICE_LINEAR);
  static_assert(VtkResliceInterpolationProperty::Cubic == VTK_RESLICE_CUBIC);

  namespace
  {
    // A function-local static table, built on first use.
    const std::array<std::pair<int, const char *>, 3> &Names()
    {
      static const std::array<std::pair<int, const char *>, 3> names = {
        {{VtkResliceInterpolationProperty::Nearest, "Nearest"},
         {VtkResliceInterpolationProperty::Linear, "Linear"},
         {VtkResliceInterpolationProperty::Cubic, "Cubic"}}};
      return names;
    }

    const char *NameOf(int id)
    {
      for (const auto &entry : Names())
        if (entry.first == id)
          return entry.second;
      return nullptr;
    }

    bool IdOf(const std::string &name, int &id)
    {
      for (const auto &entry : Names())
        if (name == entry.second)
        {
          id = entry.first;
          return true;
        }
      return false;
    }
  } // namespace

  VtkResliceInterpolationProperty::VtkResliceInterpolationProperty(int id)
  {
    if (IsValidEnumerationValue(id))
      m_Value = id;
  }

  // IdOf writes only on a match, so an unknown name leaves the default, Nearest.
  VtkResliceInterpolationProperty::VtkResliceInterpolationProperty(const std::string &name) { IdOf(name, m_Value); }

  bool VtkResliceInterpolationProperty::IsValidEnumerationValue(IdType id) { return NameOf(id) != nullptr; }

  bool VtkResliceInterpolationProperty::IsValidEnumerationValue(const std::string &name)
  {
    int id = 0;
    return IdOf(name, id);
  }

  bool VtkResliceInterpolationProperty::SetValue(IdType id)
  {
    if (!IsValidEnumerationValue(id))
      return false;
    // Modified is called only on an actual change, so setting the same id leaves the modification
    // time alone.
    if (id != m_Value)
    {
      m_Value = id;
      Modified();
    }
    return true;
  }

  bool VtkResliceInterpolationProperty::SetValue(const std::string &name)
  {
    int id = 0;
    // An unknown name stops the chain, so the call returns false with nothing changed.
    return IdOf(name, id) && SetValue(id);
  }

  std::string VtkResliceInterpolationProperty::GetValueAsString() const { return NameOf(m_Value); }

  bool VtkResliceInterpolationProperty::ToJSON(nlohmann::json &j) const
  {
    j = GetValueAsString();
    return true;
  }

  bool VtkResliceInterpolationProperty::FromJSON(const nlohmann::json &j)
  {
    // A JSON value that is not a string, or a name that is not known, gives false and keeps the
    // value.
    return j.is_string() && SetValue(j.get<std::string>());
  }

  bool VtkResliceInterpolationProperty::IsEqual(const BaseProperty &property) const
  {
    // Compares only the interpolation id.
    return m_Value == static_cast<const Self &>(property).m_Value;
  }

  bool VtkResliceInterpolationProperty::Assign(const BaseProperty &property)
  {
    // Copies the id without Modified.
    m_Value = static_cast<const Self &>(property).m_Value;
    return true;
  }
} // namespace mitk
