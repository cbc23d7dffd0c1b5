/*
 * Declares a node property that holds one Color. It is created through New with no arguments, a
 * float array, a Color or three channels, and it is compared and copied through the BaseProperty
 * machinery.
 */
#pragma once

#include "mitkBaseProperty.h"
#include "mitkTypes.h"

namespace mitk
{
  class ColorProperty : public BaseProperty
  {
  public:
    mitkClassMacro(ColorProperty, BaseProperty);
    // Clone goes through the copy constructor, which copies the colour.
    mitkCloneMacro(Self);
    itkFactorylessNewMacro(Self);
    mitkNewMacro1Param(ColorProperty, const float *);
    mitkNewMacro1Param(ColorProperty, const Color &);
    mitkNewMacro3Param(ColorProperty, float, float, float);

    using ValueType = Color;

    const Color &GetColor() const { return m_Color; }
    const Color &GetValue() const { return m_Color; }
    void SetColor(const Color &color);
    void SetColor(float red, float green, float blue);
    void SetValue(const Color &color) { SetColor(color); }
    std::string GetValueAsString() const override;
    bool ToJSON(nlohmann::json &j) const override;
    bool FromJSON(const nlohmann::json &j) override;

    using BaseProperty::operator=;
    // Copy assignment forwards to BaseProperty, so it changes the colour only through
    // AssignProperty and fires Modified only on a change.
    Self &operator=(const Self &other)
    {
      BaseProperty::operator=(other);
      return *this;
    }

  protected:
    ColorProperty();
    explicit ColorProperty(const float *color);
    explicit ColorProperty(const Color &color);
    ColorProperty(float red, float green, float blue);
    ColorProperty(const ColorProperty &other);

    bool IsEqual(const BaseProperty &property) const override;
    bool Assign(const BaseProperty &property) override;

  private:
    Color m_Color;
  };
} // namespace mitk
