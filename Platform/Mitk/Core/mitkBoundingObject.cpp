/*
 * Keeps a bounding object's placement in its per-step geometries. FitGeometry writes a
 * scale-and-offset transform over the fixed unit bounds. GetVtkPolyData carries the subclass's
 * unit shape into the world and caches the result per step, and the helpers map world points back
 * to step 0's unit box.
 */
#include "mitkBoundingObject.h"

#include <vtkLinearTransform.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

namespace mitk
{
  namespace
  {
    BoundsArrayType UnitBounds()
    {
      BoundsArrayType bounds;
      for (unsigned int i = 0; i < 6; ++i)
        bounds[i] = (i % 2 == 0) ? -1.0 : 1.0;
      return bounds;
    }
  } // namespace

  BoundingObject::BoundingObject()
  {
    // Every existing time step gets the unit bounds as a non-image geometry.
    for (TimeStepType t = 0; t < GetTimeSteps(); ++t)
    {
      GetGeometry(t)->SetImageGeometry(false);
      GetGeometry(t)->SetBounds(UnitBounds());
    }
  }

  // The shape cache is not copied, so the copy builds its own poly data on first request.
  BoundingObject::BoundingObject(const BoundingObject &other) : Surface(other), m_Positive(other.m_Positive) {}

  BoundingObject::~BoundingObject() = default;

  void BoundingObject::SetPositive(bool positive)
  {
    if (m_Positive == positive)
      return;
    m_Positive = positive;
    Modified();
  }

  void BoundingObject::FitGeometry(BaseGeometry *geometry)
  {
    if (!geometry)
      return;
    const BoundsArrayType world = geometry->GetBoundsInWorld();
    AffineTransform3D::MatrixType matrix;
    matrix.Fill(0.0);
    AffineTransform3D::OutputVectorType offset;
    for (unsigned int i = 0; i < 3; ++i)
    {
      // Example: world x bounds [0, 10] give scale 5 and offset 5, so unit -1 lands on 0 and +1
      // lands on 10.
      matrix[i][i] = (world[2 * i + 1] - world[2 * i]) / 2.0;
      offset[i] = (world[2 * i + 1] + world[2 * i]) / 2.0;
    }
    auto transform = AffineTransform3D::New();
    transform->SetMatrix(matrix);
    transform->SetOffset(offset);
    for (TimeStepType t = 0; t < GetTimeSteps(); ++t)
    {
      BaseGeometry *own = GetGeometry(t);
      if (!own)
        continue;
      own->SetIndexToWorldTransform(transform);
      own->SetImageGeometry(false);
      own->SetBounds(UnitBounds());
    }
    Modified();
  }

  vtkPolyData *BoundingObject::GetVtkPolyData(unsigned int t) const
  {
    const BaseGeometry *geometry = GetGeometry(t);
    if (!geometry)
      return nullptr;
    // The cache grows to cover step t; earlier steps keep their entries.
    if (m_Shapes.size() <= t)
      m_Shapes.resize(t + 1);
    ShapeCache &shape = m_Shapes[t];
    // The cached shape is reused only when it was built from this same geometry object and that
    // geometry has not been modified since the build.
    if (shape.polydata && shape.geometry == geometry && geometry->GetMTime() <= shape.buildTime)
      return shape.polydata;

    auto transform = vtkSmartPointer<vtkTransform>::New();
    transform->SetMatrix(geometry->GetVtkTransform()->GetMatrix());
    auto filter = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
    filter->SetInputData(CreateUnitShape());
    filter->SetTransform(transform);
    filter->Update();
    // the same object every time, so whoever holds it sees the change
    if (!shape.polydata)
      shape.polydata = vtkSmartPointer<vtkPolyData>::New();
    shape.polydata->ShallowCopy(filter->GetOutput());
    shape.geometry = geometry;
    // A fresh time stamp is later than the geometry's modification time at build, so any later
    // change to the geometry makes the cache stale.
    itk::TimeStamp built;
    built.Modified();
    shape.buildTime = built.GetMTime();
    return shape.polydata;
  }

  Point3D BoundingObject::WorldToUnit(const Point3D &world) const
  {
    Point3D p;
    // Requires a geometry at step 0.
    GetGeometry(0)->WorldToIndex(world, p);
    return p;
  }

  Vector3D BoundingObject::GetRadii() const { return GetGeometry(0)->GetSpacing(); }
} // namespace mitk
