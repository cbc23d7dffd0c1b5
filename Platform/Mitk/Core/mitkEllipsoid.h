#pragma once
// The unit sphere in the object's coordinates: an ellipsoid with the spacing as its radii.
// See mitkBoundingObject.h for how the geometry places the shape.

#include "mitkBoundingObject.h"

namespace mitk
{
  class Ellipsoid : public BoundingObject
  {
  public:
    mitkClassMacro(Ellipsoid, BoundingObject);
    itkFactorylessNewMacro(Self);
    mitkCloneMacro(Self);

    bool IsInside(const Point3D &world) const override;
    ScalarType GetVolume() override;

  protected:
    Ellipsoid() = default;
    Ellipsoid(const Ellipsoid &other) = default;
    ~Ellipsoid() override = default;

    vtkSmartPointer<vtkPolyData> CreateUnitShape() const override;
  };
} // namespace mitk
