#pragma once
// The box [-1, 1]^3 in the object's coordinates: a cuboid with half-edges given by the spacing.
// See mitkBoundingObject.h for how the geometry places the shape.

#include "mitkBoundingObject.h"

namespace mitk
{
  class Cuboid : public BoundingObject
  {
  public:
    mitkClassMacro(Cuboid, BoundingObject);
    itkFactorylessNewMacro(Self);
    mitkCloneMacro(Self);

    bool IsInside(const Point3D &world) const override;
    ScalarType GetVolume() override;

  protected:
    Cuboid() = default;
    Cuboid(const Cuboid &other) = default;
    ~Cuboid() override = default;

    vtkSmartPointer<vtkPolyData> CreateUnitShape() const override;
  };
} // namespace mitk
