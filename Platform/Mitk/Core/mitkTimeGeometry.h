#pragma once
// One geometry per time step.
//
// A step's geometry is made when it is first asked for, as a copy of the geometry its run of steps
// started from (Initialize, Expand): an image of a million time steps costs eight bytes per step
// until its steps' geometries are used, not a geometry each.

#include "mitkBaseGeometry.h"

#include <functional>
#include <mutex>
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
    // Null for a step out of range. Safe to call from several threads at once.
    BaseGeometry *GetGeometryForTimeStep(TimeStepType step) const;
    void SetTimeStepGeometry(BaseGeometry *geometry, TimeStepType step);
    // Grows to `size` steps, each new step a clone of the last geometry.
    void Expand(TimeStepType size);
    // Applies a change to the geometry of every step, without making those not made yet.
    void ChangeEveryStep(const std::function<void(BaseGeometry &)> &change);
    // World bounds over every step.
    BoundsArrayType GetBoundsInWorld() const;

    itk::ModifiedTimeType GetMTime() const override;

  protected:
    TimeGeometry() = default;
    ~TimeGeometry() override = default;

  private:
    // Steps from `first` on (to the next run) start as copies of `geometry`.
    struct Run
    {
      TimeStepType first;
      BaseGeometry::Pointer geometry;
    };
    const Run &RunOf(TimeStepType step) const;

    std::vector<Run> m_Runs;
    // Null for a step whose geometry was not asked for yet.
    mutable std::vector<BaseGeometry::Pointer> m_Geometries;
    mutable std::mutex m_Making;
  };

  using ProportionalTimeGeometry = TimeGeometry;
} // namespace mitk
