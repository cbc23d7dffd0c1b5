/*
 * Tests world points against a cylinder of radius 1 and z in [-1, 1] in unit space, gives its
 * volume and builds its capped mesh.
 */
#include "mitkCylinder.h"

#include <vtkCylinderSource.h>
#include <vtkMath.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include <cmath>

namespace mitk
{
  bool Cylinder::IsInside(const Point3D &world) const
  {
    const Point3D p = WorldToUnit(world);
    return p[0] * p[0] + p[1] * p[1] <= 1.0 && std::abs(p[2]) <= 1.0;
  }

  ScalarType Cylinder::GetVolume()
  {
    const Vector3D r = GetRadii();
    // The elliptic base π r[0] r[1] times the height 2 r[2]: radii (1, 1, 1) give 2π ≈ 6.28.
    return 2.0 * vtkMath::Pi() * r[0] * r[1] * r[2];
  }

  vtkSmartPointer<vtkPolyData> Cylinder::CreateUnitShape() const
  {
    auto source = vtkSmartPointer<vtkCylinderSource>::New();
    source->SetCenter(0.0, 0.0, 0.0);
    source->SetRadius(1.0);
    source->SetHeight(2.0);
    source->SetResolution(32);
    source->CappingOn();
    // the source's axis is y: turn it onto z
    auto rotation = vtkSmartPointer<vtkTransform>::New();
    // Turning 90 degrees about x sends (x, y, z) to (x, -z, y), so the source's top at y = 1 lands
    // on z = 1.
    rotation->RotateX(90.0);
    auto filter = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
    filter->SetInputConnection(source->GetOutputPort());
    filter->SetTransform(rotation);
    filter->Update();
    return filter->GetOutput();
  }
} // namespace mitk
