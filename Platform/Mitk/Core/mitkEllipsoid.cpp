#include "mitkEllipsoid.h"

#include <vtkMath.h>
#include <vtkPolyData.h>
#include <vtkSphereSource.h>

namespace mitk
{
  bool Ellipsoid::IsInside(const Point3D &world) const
  {
    const Point3D p = WorldToUnit(world);
    return p[0] * p[0] + p[1] * p[1] + p[2] * p[2] <= 1.0;
  }

  ScalarType Ellipsoid::GetVolume()
  {
    const Vector3D r = GetRadii();
    return 4.0 / 3.0 * vtkMath::Pi() * r[0] * r[1] * r[2];
  }

  vtkSmartPointer<vtkPolyData> Ellipsoid::CreateUnitShape() const
  {
    auto source = vtkSmartPointer<vtkSphereSource>::New();
    source->SetCenter(0.0, 0.0, 0.0);
    source->SetRadius(1.0);
    // 32 meridians hit the x and y axes, 33 parallels (poles included) hit the equator, so the
    // mesh reaches the bounds exactly
    source->SetThetaResolution(32);
    source->SetPhiResolution(33);
    source->Update();
    return source->GetOutput();
  }
} // namespace mitk
