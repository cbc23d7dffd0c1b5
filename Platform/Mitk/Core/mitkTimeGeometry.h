#pragma once
// One geometry per time step.

#include "mitkBaseGeometry.h"

#include <vector>

namespace mitk
{
  class TimeGeometry : public itk::Object
  {
  public:
    mitkClassMacroItkParent(TimeGeometry, itk::Object);
    itkFactorylessNewMacro(Self);

    // Deep copy: every step's geometry is cloned.
    Pointer Clone() const;

    // Gives every one of `steps` time steps a clone of the geometry.
    void Initialize(const BaseGeometry *geometry, TimeStepType steps);
    TimeStepType CountTimeSteps() const { return static_cast<TimeStepType>(m_Geometries.size()); }
    bool IsValidTimeStep(TimeStepType step) const { return step < m_Geometries.size(); }
    // Null for a step out of range.
    BaseGeometry *GetGeometryForTimeStep(TimeStepType step) const;
    void SetTimeStepGeometry(BaseGeometry *geometry, TimeStepType step);
    // Grows to `size` steps, each new step a clone of the last geometry.
    void Expand(TimeStepType size);
    // World bounds over every step.
    BoundsArrayType GetBoundsInWorld() const;

    itk::ModifiedTimeType GetMTime() const override;

  protected:
    TimeGeometry() = default;
    ~TimeGeometry() override = default;

  private:
    std::vector<BaseGeometry::Pointer> m_Geometries;
  };

  using ProportionalTimeGeometry = TimeGeometry;
} // namespace mitk
