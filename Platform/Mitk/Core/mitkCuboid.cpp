/*
 * Tests world points against the box [-1, 1]^3 in unit space, gives its volume and builds its
 * mesh.
 */
#include "mitkCuboid.h"

#include <vtkCubeSource.h>
#include <vtkPolyData.h>

#include <cmath>

namespace mitk
{
  bool Cuboid::IsInside(const Point3D &world) const
  {
    const Point3D p = WorldToUnit(world);
    return std::abs(p[0]) <= 1.0 && std::abs(p[1]) <= 1.0 && std::abs(p[2]) <= 1.0;
  }

  ScalarType Cuboid::GetVolume()
  {
    const Vector3D r = GetRadii();
    // The half-edges multiply to an eighth of the volume: radii (1, 2, 3) give 8 · 6 = 48.
    return 8.0 * r[0] * r[1] * r[2];
  }

  vtkSmartPointer<vtkPolyData> Cuboid::CreateUnitShape() const
  {
    auto source = vtkSmartPointer<vtkCubeSource>::New();
    source->SetBounds(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0);
    source->Update();
    return source->GetOutput();
  }
} // namespace mitk
