#pragma once
// A property holding one value of type T, compared with == and printed with <<.

#include "mitkBaseProperty.h"

#include <sstream>
#include <string>

namespace mitk
{
  template <typename T>
  class GenericProperty : public BaseProperty
  {
  public:
    mitkClassMacro(GenericProperty, BaseProperty);
    mitkCloneMacro(Self);
    itkFactorylessNewMacro(Self);
    mitkNewMacro1Param(GenericProperty, T);

    using ValueType = T;

    virtual void SetValue(T value)
    {
      if (!(m_Value == value))
      {
        m_Value = value;
        this->Modified();
      }
    }
    virtual T GetValue() const { return m_Value; }

    std::string GetValueAsString() const override
    {
      std::ostringstream out;
      out << m_Value;
      return out.str();
    }

  protected:
    GenericProperty() : m_Value() {}
    explicit GenericProperty(T value) : m_Value(value) {}
    GenericProperty(const GenericProperty &other) : BaseProperty(other), m_Value(other.m_Value) {}

    bool IsEqual(const BaseProperty &other) const override
    {
      return m_Value == static_cast<const Self &>(other).m_Value;
    }
    bool Assign(const BaseProperty &other) override
    {
      m_Value = static_cast<const Self &>(other).m_Value;
      return true;
    }

    T m_Value;
  };
} // namespace mitk

// Declares a named subclass of GenericProperty<Type>, with JSON conversion defined by
// mitkDefineGenericProperty in a source file.
#define mitkDeclareGenericProperty(PropertyName, Type, Export)               \
  class Export PropertyName : public mitk::GenericProperty<Type>             \
  {                                                                          \
  public:                                                                    \
    mitkClassMacro(PropertyName, mitk::GenericProperty<Type>);               \
    mitkCloneMacro(Self);                                                    \
    itkFactorylessNewMacro(Self);                                            \
    mitkNewMacro1Param(PropertyName, Type);                                  \
    bool ToJSON(nlohmann::json &j) const override;                           \
    bool FromJSON(const nlohmann::json &j) override;                         \
    using mitk::GenericProperty<Type>::operator=;                            \
                                                                             \
  protected:                                                                 \
    PropertyName();                                                          \
    PropertyName(const PropertyName &);                                      \
    explicit PropertyName(Type x);                                           \
  };

#define mitkDefineGenericProperty(PropertyName, Type, DefaultValue)          \
  PropertyName::PropertyName() : Superclass(DefaultValue) {}                 \
  PropertyName::PropertyName(const PropertyName &other) : Superclass(other) {} \
  PropertyName::PropertyName(Type x) : Superclass(x) {}                      \
  bool PropertyName::ToJSON(nlohmann::json &j) const                         \
  {                                                                          \
    j = this->GetValue();                                                    \
    return true;                                                             \
  }                                                                          \
  bool PropertyName::FromJSON(const nlohmann::json &j)                       \
  {                                                                          \
    try                                                                      \
    {                                                                        \
      this->SetValue(j.get<Type>());                                         \
      return true;                                                           \
    }                                                                        \
    catch (const nlohmann::json::exception &)                                \
    {                                                                        \
      return false;                                                          \
    }                                                                        \
  }
