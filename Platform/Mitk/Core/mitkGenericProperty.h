/*
 * Holds one value of any type T as a property. SetValue stores a new value and calls Modified only
 * when it differs by T's operator==, and GetValueAsString prints the value with T's operator<<.
 * The IsEqual and Assign overrides compare and copy two properties of the same T. The two macros
 * at the end create a named subclass for a concrete type: one goes in a header and one in a source
 * file, and they add JSON conversion. Before a JSON value is read, JsonFitsValueType checks that
 * it fits T exactly, so a number of the wrong kind or out of range is refused rather than
 * narrowed.
 */
#pragma once
// A property holding one value of type T, compared with == and printed with <<.

#include "mitkBaseProperty.h"

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>

namespace mitk
{
  namespace detail
  {
    // Whether a JSON value is of the JSON type of T, with a value T holds exactly: a boolean for
    // bool, an integer in range for the other integral types, any number for floating point.
    // Other types are left to their own JSON conversion.
    template <typename T, typename Json>
    bool JsonFitsValueType(const Json &j)
    {
      // bool is tested first because std::is_integral_v is also true for bool; without this branch
      // a JSON 0 or 1 would be accepted for a bool.
      if constexpr (std::is_same_v<T, bool>)
        return j.is_boolean();
      else if constexpr (std::is_integral_v<T>)
      {
        // Both bounds are widened to 64 bits so that any JSON integer can be compared with them;
        // for T = unsigned char, max is 255 and min is 0, so JSON 300 and -1 are both refused.
        constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
        constexpr auto min = static_cast<std::int64_t>(std::numeric_limits<T>::min());
        // The unsigned test comes first because nlohmann also reports an unsigned number as an
        // integer; values above the int64 range can only arrive this way.
        if (j.is_number_unsigned())
          return j.template get<std::uint64_t>() <= max;
        if (j.is_number_integer())
        {
          const auto value = j.template get<std::int64_t>();
          // A negative value is checked only against min and a non-negative one only against max;
          // for T = short, -40000 fails because min is -32768.
          return value < 0 ? value >= min : static_cast<std::uint64_t>(value) <= max;
        }
        // A floating-point JSON number is refused for an integral T, even 3.0, rather than
        // truncated.
        return false;
      }
      else if constexpr (std::is_floating_point_v<T>)
        return j.is_number();
      else
        return true;
    }
  } // namespace detail

  template <typename T>
  class GenericProperty : public BaseProperty
  {
  public:
    mitkClassMacro(GenericProperty, BaseProperty);
    mitkCloneMacro(Self);
    itkFactorylessNewMacro(Self);
    mitkNewMacro1Param(GenericProperty, T);

    using ValueType = T;

    // The test is written as !(==) so T needs no operator!=; an equal value leaves the modified
    // time and observers untouched.
    virtual void SetValue(T value)
    {
      if (!(m_Value == value))
      {
        m_Value = value;
        this->Modified();
      }
    }
    virtual T GetValue() const { return m_Value; }

    // Same as BaseProperty::AssignProperty: an equal value fires no event.
    using BaseProperty::operator=;
    // Declared so that the implicit memberwise copy, which would overwrite m_Value directly, is
    // not used; changing the value is left to the base assignment.
    GenericProperty &operator=(const GenericProperty &other)
    {
      BaseProperty::operator=(other);
      return *this;
    }

    // A bool prints as 1 or 0, since no boolalpha flag is set on the stream.
    std::string GetValueAsString() const override
    {
      std::ostringstream out;
      out << m_Value;
      return out.str();
    }

  protected:
    // m_Value() value-initializes, so an arithmetic T starts at zero and a bool at false.
    GenericProperty() : m_Value() {}
    explicit GenericProperty(T value) : m_Value(value) {}
    GenericProperty(const GenericProperty &other) : BaseProperty(other), m_Value(other.m_Value) {}

    // other must be a property of this same class, because the static_cast does not check it.
    bool IsEqual(const BaseProperty &other) const override
    {
      return m_Value == static_cast<const Self &>(other).m_Value;
    }
    // Copies without comparing first and always reports success.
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
    PropertyName &operator=(const PropertyName &other)                       \
    {                                                                        \
      mitk::BaseProperty::operator=(other);                                  \
      return *this;                                                          \
    }                                                                        \
                                                                             \
  protected:                                                                 \
    PropertyName();                                                          \
    PropertyName(const PropertyName &);                                      \
    explicit PropertyName(Type x);                                           \
  };

// The default constructor starts from DefaultValue instead of T's zero. FromJSON refuses a value
// that JsonFitsValueType rejects before get is called, so 3.7 is never truncated into an int
// property. Any nlohmann exception from the conversion becomes false.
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
    if (!mitk::detail::JsonFitsValueType<Type>(j))                           \
      return false;                                                          \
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
