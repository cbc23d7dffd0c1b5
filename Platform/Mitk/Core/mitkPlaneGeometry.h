#pragma once
// A plane in world space. Its index-to-world transform maps the first two index axes onto the
// plane's in-plane axes (one index unit per pixel, or per unit of length for planes not cut from
// an image) and the third onto the slice thickness; the normal is the direction of the third
// column. The origin is a corner of the plane.

#include "mitkBaseGeometry.h"

namespace mitk
{
  // The three standard slice orientations.
  enum class AnatomicalPlane
  {
    Axial = 0,
    Sagittal = 1,
    Coronal = 2
  };

  class PlaneGeometry : public BaseGeometry
  {
  public:
    mitkClassMacro(PlaneGeometry, BaseGeometry);
    itkFactorylessNewMacro(Self);
    mitkCloneMacro(Self);

    // The slice `slice` (0 is the lowest) of the given orientation through a reference geometry.
    // Each world axis is matched to the index axis of the reference whose column points most along
    // it (the identity for oblique matrices with no clear match); axial planes are normal to
    // world z, sagittal to x and coronal to y. The plane covers the reference's box; it lies at
    // the centre of the slice along the normal, which for image geometries is the voxel centre.
    void InitializeStandardPlane(const BaseGeometry *reference, AnatomicalPlane orientation, ScalarType slice = 0);

    // How many slices of the orientation the reference geometry has: its extent along the
    // normal's index axis, rounded, and at least 1.
    static unsigned int CountSlices(const BaseGeometry *reference, AnatomicalPlane orientation);

    // Unit normal (the direction of the third column of the transform); zero for a degenerate plane.
    Vector3D GetNormal() const;

    // Distance of a world point from the plane, positive on the normal's side.
    ScalarType SignedDistanceFromPlane(const Point3D &point) const;
    ScalarType DistanceFromPlane(const Point3D &point) const;
    // Orthogonal projection of a world point onto the plane.
    Point3D Project(const Point3D &point) const;

  protected:
    PlaneGeometry();
    PlaneGeometry(const PlaneGeometry &other) = default;
    ~PlaneGeometry() override = default;
  };
} // namespace mitk
