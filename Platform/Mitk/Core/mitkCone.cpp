/*
 * Tests world points against a cone, gives its volume and builds its capped unit mesh, using the
 * inherited WorldToUnit and GetRadii.
 */
#include "mitkCone.h"

#include <vtkConeSource.h>
#include <vtkMath.h>
#include <vtkPolyData.h>

#include <cmath>

namespace mitk
{
  bool Cone::IsInside(const Point3D &world) const
  {
    const Point3D p = WorldToUnit(world);
    // the radius shrinks linearly from 1 at the base (z = -1) to 0 at the apex (z = +1)
    return std::abs(p[2]) <= 1.0 && std::sqrt(p[0] * p[0] + p[1] * p[1]) <= (1.0 - p[2]) / 2.0;
  }

  ScalarType Cone::GetVolume()
  {
    const Vector3D r = GetRadii();
    // A cone holds a third of its enclosing cylinder, whose height is 2 r[2], so radii (1, 1, 1)
    // give 2π/3 ≈ 2.09.
    return 2.0 / 3.0 * vtkMath::Pi() * r[0] * r[1] * r[2];
  }

  vtkSmartPointer<vtkPolyData> Cone::CreateUnitShape() const
  {
    auto source = vtkSmartPointer<vtkConeSource>::New();
    source->SetCenter(0.0, 0.0, 0.0);
    source->SetDirection(0.0, 0.0, 1.0);
    source->SetHeight(2.0);
    source->SetRadius(1.0);
    source->SetResolution(32);
    source->CappingOn();
    source->Update();
    return source->GetOutput();
  }
} // namespace mitk
