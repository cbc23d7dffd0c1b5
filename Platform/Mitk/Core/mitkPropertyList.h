#pragma once
// A map from keys to properties. Setting a property of the class already stored under a key
// assigns the value into the stored object, so whoever observes that object keeps seeing it.

#include "mitkBaseProperty.h"
#include "mitkGenericProperty.h"

#include <map>
#include <string>

namespace mitk
{
  class PropertyList : public itk::Object
  {
  public:
    mitkClassMacroItkParent(PropertyList, itk::Object);
    itkFactorylessNewMacro(Self);

    using PropertyMap = std::map<std::string, BaseProperty::Pointer>;

    // Deep copy: every property is cloned.
    Pointer Clone() const;

    BaseProperty *GetProperty(const std::string &key) const;

    // A null property or an empty key changes nothing. A property of the stored class is
    // assigned into the stored object (an equal value fires no event); otherwise it replaces it.
    void SetProperty(const std::string &key, BaseProperty *property);
    // Always stores this very object under the key.
    void ReplaceProperty(const std::string &key, BaseProperty *property);
    // Removes the key; false when there was none.
    bool DeleteProperty(const std::string &key);
    // Copies the other list's properties in (cloned); existing keys are kept unless replace.
    void ConcatenatePropertyList(const PropertyList *list, bool replace = false);

    const PropertyMap *GetMap() const { return &m_Properties; }
    std::vector<std::string> GetPropertyKeys() const;
    bool IsEmpty() const { return m_Properties.empty(); }
    void Clear();

    template <typename T>
    bool GetPropertyValue(const char *key, T &value) const
    {
      auto *property = dynamic_cast<GenericProperty<T> *>(GetProperty(key));
      if (!property)
        return false;
      value = property->GetValue();
      return true;
    }

    bool GetBoolProperty(const char *key, bool &value) const;
    bool GetIntProperty(const char *key, int &value) const;
    bool GetFloatProperty(const char *key, float &value) const;
    bool GetDoubleProperty(const char *key, double &value) const;
    bool GetStringProperty(const char *key, std::string &value) const;

    void SetBoolProperty(const char *key, bool value);
    void SetIntProperty(const char *key, int value);
    void SetFloatProperty(const char *key, float value);
    void SetDoubleProperty(const char *key, double value);
    void SetStringProperty(const char *key, const char *value);

    // Covers the modifications of the stored properties.
    itk::ModifiedTimeType GetMTime() const override;

  protected:
    PropertyList() = default;
    ~PropertyList() override = default;

  private:
    PropertyMap m_Properties;
  };
} // namespace mitk
