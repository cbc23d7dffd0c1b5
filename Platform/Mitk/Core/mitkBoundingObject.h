#pragma once
// A selection object: a simple solid placed in the world that tells which points lie in it.
//
// Convention shared by every shape: the geometry of time step 0 has the bounds [-1, 1] on every
// axis in index coordinates (not an image geometry), and the shape is defined on that unit box
// (the unit cube, the unit sphere, ...). The index-to-world transform places the unit shape in
// the world:
//  - the origin is the centre of the object,
//  - the spacing is the half-extent (the radius) along each of the object's own axes,
//  - the directions of the matrix columns are the object's axes (its orientation).
// The geometry is the truth: the poly data is the unit shape carried into the world by the
// geometry's transform and is rebuilt whenever the geometry changes, and IsInside() tests the
// point in index coordinates. Unlike a plain Surface, setting poly data does not touch the
// geometry.

#include "mitkSurface.h"

namespace mitk
{
  class BoundingObject : public Surface
  {
  public:
    mitkClassMacro(BoundingObject, Surface);

    // Whether a world point lies in the solid, its boundary included.
    virtual bool IsInside(const Point3D &world) const = 0;
    // In cubic millimetres.
    virtual ScalarType GetVolume() = 0;

    // Whether the object selects what is inside it (true, the default) or what is outside.
    bool GetPositive() const { return m_Positive; }
    void SetPositive(bool positive);
    void PositiveOn() { SetPositive(true); }
    void PositiveOff() { SetPositive(false); }

    // Places the object axis-aligned so that it exactly encloses the world box of the given
    // geometry (its centre, half its extent along each world axis). Does nothing for null.
    virtual void FitGeometry(BaseGeometry *geometry);

    // The unit shape transformed by the geometry of step t; rebuilt when that geometry changed
    // since the last call. Null for a step that does not exist.
    vtkPolyData *GetVtkPolyData(unsigned int t = 0) const override;
    // The geometry is not derived from the poly data: keeps the unit bounds and the placement.
    void CalculateBoundingBox() override {}

  protected:
    BoundingObject();
    BoundingObject(const BoundingObject &other);
    ~BoundingObject() override;

    // The shape on the unit box [-1, 1]^3, in index coordinates.
    virtual vtkSmartPointer<vtkPolyData> CreateUnitShape() const = 0;
    // The world point in the object's index coordinates (time step 0).
    Point3D WorldToUnit(const Point3D &world) const;
    // The half-extents along the object's axes (time step 0).
    Vector3D GetRadii() const;

  private:
    struct ShapeCache
    {
      vtkSmartPointer<vtkPolyData> polydata;
      const BaseGeometry *geometry = nullptr;
      itk::ModifiedTimeType buildTime = 0;
    };
    mutable std::vector<ShapeCache> m_Shapes;
    bool m_Positive = true;
  };
} // namespace mitk
