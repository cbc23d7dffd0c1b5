#pragma once
// Polygonal data, one vtkPolyData per time step. The geometry of each step is derived from its
// poly data: an identity transform and the poly data's bounds, so world coordinates are the
// poly data's own coordinates.

#include "mitkBaseData.h"

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <vector>

class vtkPolyData;

namespace mitk
{
  class Surface : public BaseData
  {
  public:
    mitkClassMacro(Surface, BaseData);
    itkFactorylessNewMacro(Self);
    // Deep copy: the poly data of every step is copied too.
    mitkCloneMacro(Self);

    // Null when the step has no poly data or does not exist.
    virtual vtkPolyData *GetVtkPolyData(unsigned int t = 0) const;
    // Takes the poly data itself (not a copy), adding time steps as needed, and recomputes the
    // geometry.
    virtual void SetVtkPolyData(vtkPolyData *polydata, unsigned int t = 0);
    // Identity transform and poly data bounds for the geometry of every step; a step without
    // points gets empty bounds at the origin.
    virtual void CalculateBoundingBox();

    // True when no time step has a point.
    bool IsEmpty() const override;
    bool IsEmptyTimeStep(unsigned int t) const;
    void Expand(TimeStepType steps) override;

    // Covers the geometry and the poly data of every step (a change made to the poly data
    // directly counts from the first call that sees it).
    itk::ModifiedTimeType GetMTime() const override;

  protected:
    Surface();
    Surface(const Surface &other);
    ~Surface() override;

  private:
    std::vector<vtkSmartPointer<vtkPolyData>> m_PolyDatas;
    // The poly data MTimes last seen (VTK's clock), and when a change to them was noticed
    // (ITK's clock, so it compares with everything else).
    mutable std::vector<vtkMTimeType> m_SeenPolyDataMTimes;
    mutable itk::TimeStamp m_PolyDataChangeTime;
  };
} // namespace mitk
