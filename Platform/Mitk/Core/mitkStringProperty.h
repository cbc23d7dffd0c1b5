/*
 * Declares a BaseProperty holding one std::string, compared by content. The C-string setter ends
 * in the std::string one, so both share the change check. Clone() and the copy constructor copy
 * the text.
 */
#pragma once

#include "mitkBaseProperty.h"

#include <string>

namespace mitk
{
  class StringProperty : public BaseProperty
  {
  public:
    mitkClassMacro(StringProperty, BaseProperty);
    mitkCloneMacro(Self);
    itkFactorylessNewMacro(Self);
    mitkNewMacro1Param(StringProperty, const char *);
    mitkNewMacro1Param(StringProperty, const std::string &);

    using ValueType = std::string;
    static constexpr const char *PATH = "path";

    // The pointer stays valid only until the value changes or the property is destroyed.
    const char *GetValue() const { return m_Value.c_str(); }
    void SetValue(const char *value);
    void SetValue(const std::string &value);
    std::string GetValueAsString() const override { return m_Value; }
    bool ToJSON(nlohmann::json &j) const override;
    bool FromJSON(const nlohmann::json &j) override;

    using BaseProperty::operator=;
    Self &operator=(const Self &other)
    {
      BaseProperty::operator=(other);
      return *this;
    }

  protected:
    StringProperty() = default;
    // A null C string gives the empty value, as SetValue does.
    explicit StringProperty(const char *value) : m_Value(value ? value : "") {}
    explicit StringProperty(const std::string &value) : m_Value(value) {}
    StringProperty(const StringProperty &other) : BaseProperty(other), m_Value(other.m_Value) {}

    bool IsEqual(const BaseProperty &property) const override;
    bool Assign(const BaseProperty &property) override;

  private:
    std::string m_Value;
  };
} // namespace mitk
