#pragma once
// A cone along the object's z axis: in the object's coordinates its base, of radius 1, lies at
// z = -1 and its apex at z = +1. The spacing in x and y gives the base radii, in z half the height.
// See mitkBoundingObject.h for how the geometry places the shape.

#include "mitkBoundingObject.h"

namespace mitk
{
  class Cone : public BoundingObject
  {
  public:
    mitkClassMacro(Cone, BoundingObject);
    itkFactorylessNewMacro(Self);
    mitkCloneMacro(Self);

    bool IsInside(const Point3D &world) const override;
    ScalarType GetVolume() override;

  protected:
    Cone() = default;
    Cone(const Cone &other) = default;
    ~Cone() override = default;

    vtkSmartPointer<vtkPolyData> CreateUnitShape() const override;
  };
} // namespace mitk
