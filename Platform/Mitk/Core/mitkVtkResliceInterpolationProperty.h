#pragma once
// How an image is resampled when it is cut by a plane: nearest neighbour, linear or cubic. The
// value ids are VTK's reslice interpolation modes (VTK_RESLICE_NEAREST 0, VTK_RESLICE_LINEAR 1,
// VTK_RESLICE_CUBIC 2); their names are "Nearest", "Linear" and "Cubic". A new property holds
// nearest neighbour.

#include "mitkBaseProperty.h"

#include <string>

namespace mitk
{
  class VtkResliceInterpolationProperty : public BaseProperty
  {
  public:
    mitkClassMacro(VtkResliceInterpolationProperty, BaseProperty);
    mitkCloneMacro(Self);
    itkFactorylessNewMacro(Self);
    // An unknown id or name gives nearest neighbour.
    mitkNewMacro1Param(VtkResliceInterpolationProperty, int);
    mitkNewMacro1Param(VtkResliceInterpolationProperty, const std::string &);

    using IdType = int;
    static constexpr IdType Nearest = 0;
    static constexpr IdType Linear = 1;
    static constexpr IdType Cubic = 2;

    // The VTK reslice mode.
    IdType GetValueAsId() const { return m_Value; }
    IdType GetInterpolation() const { return m_Value; }
    // False, and nothing changed, for an id or name that is not one of the three.
    bool SetValue(IdType id);
    bool SetValue(const std::string &name);
    void SetInterpolationToNearest() { SetValue(Nearest); }
    void SetInterpolationToLinear() { SetValue(Linear); }
    void SetInterpolationToCubic() { SetValue(Cubic); }

    static bool IsValidEnumerationValue(IdType id);
    static bool IsValidEnumerationValue(const std::string &name);

    // The name.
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
    VtkResliceInterpolationProperty() = default;
    explicit VtkResliceInterpolationProperty(int id);
    explicit VtkResliceInterpolationProperty(const std::string &name);
    VtkResliceInterpolationProperty(const VtkResliceInterpolationProperty &other)
      : BaseProperty(other), m_Value(other.m_Value)
    {
    }

    bool IsEqual(const BaseProperty &property) const override;
    bool Assign(const BaseProperty &property) override;

  private:
    IdType m_Value = Nearest;
  };
} // namespace mitk
