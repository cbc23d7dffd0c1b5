/*
 * Keeps properties by key in an ordered map of smart pointers. SetProperty first tries to assign a
 * new value into the stored object and swaps the object only when that fails; ReplaceProperty and
 * ConcatenatePropertyList always swap. The typed getters wrap lookups in a cast, and the typed
 * setters create a new property. Because an in-place assignment changes only the stored property,
 * GetMTime folds in every property's own time.
 */
#include "mitkPropertyList.h"

#include "mitkProperties.h"
#include "mitkStringProperty.h"

#include <algorithm>

namespace mitk
{
  PropertyList::Pointer PropertyList::Clone() const
  {
    Pointer copy = PropertyList::New();
    // Each property is cloned, so changing the copy's values never touches this list's objects.
    for (const auto &entry : m_Properties)
      copy->m_Properties[entry.first] = entry.second->Clone();
    return copy;
  }

  BaseProperty *PropertyList::GetProperty(const std::string &key) const
  {
    auto it = m_Properties.find(key);
    return it == m_Properties.end() ? nullptr : it->second.GetPointer();
  }

  void PropertyList::SetProperty(const std::string &key, BaseProperty *property)
  {
    // An empty key or a null property returns at once and fires no modification.
    if (key.empty() || property == nullptr)
      return;
    auto it = m_Properties.find(key);
    if (it != m_Properties.end())
    {
      if (it->second.GetPointer() == property)
        return;
      // If the stored property accepts the value, it changes in place and the list itself is not
      // marked modified; GetMTime still reports the change through the property's own time.
      if (it->second->AssignProperty(*property))
        return;
      // The assignment was refused, so the new object takes the key and the list drops its
      // reference to the old one.
      it->second = property;
    }
    else
    {
      m_Properties.emplace(key, property);
    }
    Modified();
  }

  void PropertyList::ReplaceProperty(const std::string &key, BaseProperty *property)
  {
    if (key.empty() || property == nullptr)
      return;
    // operator[] inserts an empty slot for a new key, and that slot then takes the property.
    auto &slot = m_Properties[key];
    if (slot.GetPointer() == property)
      return;
    slot = property;
    Modified();
  }

  bool PropertyList::DeleteProperty(const std::string &key)
  {
    auto it = m_Properties.find(key);
    if (it == m_Properties.end())
      return false;
    m_Properties.erase(it);
    Modified();
    return true;
  }

  void PropertyList::ConcatenatePropertyList(const PropertyList *list, bool replace)
  {
    if (!list)
      return;
    for (const auto &entry : *list->GetMap())
    {
      // ReplaceProperty with a clone means a class mismatch never blocks the copy, and the two
      // lists share no objects.
      if (replace || GetProperty(entry.first) == nullptr)
        ReplaceProperty(entry.first, entry.second->Clone());
    }
  }

  std::vector<std::string> PropertyList::GetPropertyKeys() const
  {
    std::vector<std::string> keys;
    keys.reserve(m_Properties.size());
    for (const auto &entry : m_Properties)
      keys.push_back(entry.first);
    return keys;
  }

  void PropertyList::Clear()
  {
    if (m_Properties.empty())
      return;
    m_Properties.clear();
    Modified();
  }

  bool PropertyList::GetBoolProperty(const char *key, bool &value) const { return GetPropertyValue<bool>(key, value); }
  bool PropertyList::GetIntProperty(const char *key, int &value) const { return GetPropertyValue<int>(key, value); }
  bool PropertyList::GetFloatProperty(const char *key, float &value) const { return GetPropertyValue<float>(key, value); }
  bool PropertyList::GetDoubleProperty(const char *key, double &value) const
  {
    return GetPropertyValue<double>(key, value);
  }

  bool PropertyList::GetStringProperty(const char *key, std::string &value) const
  {
    // A property of another class under the key gives false and leaves value as it was.
    auto *property = dynamic_cast<StringProperty *>(GetProperty(key));
    if (!property)
      return false;
    value = property->GetValue();
    return true;
  }

  void PropertyList::SetBoolProperty(const char *key, bool value) { SetProperty(key, BoolProperty::New(value)); }
  void PropertyList::SetIntProperty(const char *key, int value) { SetProperty(key, IntProperty::New(value)); }
  void PropertyList::SetFloatProperty(const char *key, float value) { SetProperty(key, FloatProperty::New(value)); }
  void PropertyList::SetDoubleProperty(const char *key, double value) { SetProperty(key, DoubleProperty::New(value)); }
  void PropertyList::SetStringProperty(const char *key, const char *value)
  {
    SetProperty(key, StringProperty::New(value));
  }

  itk::ModifiedTimeType PropertyList::GetMTime() const
  {
    // Example: a list time of 10 and a property assigned at 15 give 15.
    itk::ModifiedTimeType time = Superclass::GetMTime();
    for (const auto &entry : m_Properties)
      time = std::max(time, entry.second->GetMTime());
    return time;
  }
} // namespace mitk
