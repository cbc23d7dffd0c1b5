#pragma once
// A cylinder along the object's z axis: radius 1 and z in [-1, 1] in the object's coordinates,
// so the spacing in x and y gives the (elliptic) radii and the spacing in z half the height.
// See mitkBoundingObject.h for how the geometry places the shape.

#include "mitkBoundingObject.h"

namespace mitk
{
  class Cylinder : public BoundingObject
  {
  public:
    mitkClassMacro(Cylinder, BoundingObject);
    itkFactorylessNewMacro(Self);
    mitkCloneMacro(Self);

    bool IsInside(const Point3D &world) const override;
    ScalarType GetVolume() override;

  protected:
    Cylinder() = default;
    Cylinder(const Cylinder &other) = default;
    ~Cylinder() override = default;

    vtkSmartPointer<vtkPolyData> CreateUnitShape() const override;
  };
} // namespace mitk
