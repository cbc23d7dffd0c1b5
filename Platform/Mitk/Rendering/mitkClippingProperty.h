#pragma once
// A clipping plane given by a point on it and its normal, and whether clipping is on.

#include "mitkBaseProperty.h"
#include "mitkTypes.h"

namespace mitk
{
  class ClippingProperty : public BaseProperty
  {
  public:
    mitkClassMacro(ClippingProperty, BaseProperty);
    mitkCloneMacro(Self);
    itkFactorylessNewMacro(Self);
    // Clipping on, with that plane.
    mitkNewMacro2Param(ClippingProperty, const Point3D &, const Vector3D &);

    bool GetClippingEnabled() const { return m_ClippingEnabled; }
    void SetClippingEnabled(bool enabled);

    const Point3D &GetOrigin() const { return m_Origin; }
    void SetOrigin(const Point3D &origin);

    const Vector3D &GetNormal() const { return m_Normal; }
    void SetNormal(const Vector3D &normal);

    std::string GetValueAsString() const override;
    bool ToJSON(nlohmann::json &j) const override;
    bool FromJSON(const nlohmann::json &j) override;

    using BaseProperty::operator=;
    Self &operator=(const Self &other)
    {
      BaseProperty::operator=(other);
      return *this;
    }

  protected:
    // Clipping off; origin and normal zero.
    ClippingProperty();
    ClippingProperty(const Point3D &origin, const Vector3D &normal);
    ClippingProperty(const ClippingProperty &other);

    bool IsEqual(const BaseProperty &property) const override;
    bool Assign(const BaseProperty &property) override;

  private:
    bool m_ClippingEnabled = false;
    Point3D m_Origin;
    Vector3D m_Normal;
  };
} // namespace mitk
