/*
 * Builds planes in world space and answers questions about them. InitializeStandardPlane matches
 * the reference geometry's index axes to world axes and picks the two in-plane axes and the normal
 * axis for the orientation. It then copies those three matrix columns into the plane's transform
 * and uses the box corner of the chosen slice as the offset. CountSlices uses the same matching to
 * count slices along the normal. The distance and projection methods all rest on the origin and
 * the unit normal taken from the third column.
 */
#include "mitkPlaneGeometry.h"

#include <array>
#include <cmath>

namespace mitk
{
  namespace
  {
    // For each world axis, the index axis of the geometry whose column points most along it.
    std::array<unsigned int, 3> IndexAxisPerWorldAxis(const BaseGeometry *geometry)
    {
      std::array<unsigned int, 3> axis{{0, 1, 2}};
      std::array<bool, 3> taken{{false, false, false}};
      for (unsigned int i = 0; i < 3; ++i)
      {
        const Vector3D column = geometry->GetMatrixColumn(i);
        // Ties keep the lower world axis, because only a strictly larger magnitude moves the
        // choice.
        unsigned int dominant = 0;
        for (unsigned int w = 1; w < 3; ++w)
          if (std::abs(column[w]) > std::abs(column[dominant]))
            dominant = w;
        // If two index columns lean mostly on the same world axis, there is no one-to-one match,
        // so the identity is used. Example: columns (0,0,1), (1,0,0) and (0,1,0) give {1, 2, 0},
        // so world x is index axis 1.
        if (taken[dominant])
          return {{0, 1, 2}};
        taken[dominant] = true;
        axis[dominant] = i;
      }
      return axis;
    }

    // In-plane index axes (u, v) and normal index axis n of the reference for an orientation.
    struct PlaneAxes
    {
      unsigned int u, v, n;
    };

    PlaneAxes AxesFor(const BaseGeometry *reference, AnatomicalPlane orientation)
    {
      const auto axis = IndexAxisPerWorldAxis(reference);
      switch (orientation)
      {
        case AnatomicalPlane::Sagittal:
          // Sagittal planes are normal to world x, so u and v are the index axes along world y and
          // z.
          return {axis[1], axis[2], axis[0]};
        case AnatomicalPlane::Coronal:
          return {axis[0], axis[2], axis[1]};
        case AnatomicalPlane::Axial:
        default:
          return {axis[0], axis[1], axis[2]};
      }
    }

    // Lower bound of an index axis where the box starts (half a voxel below the first centre for
    // image geometries).
    ScalarType LowerEdge(const BaseGeometry *geometry, unsigned int axis)
    {
      // Example: image bounds starting at 0 give -0.5, the outer face of the first voxel; a
      // non-image box starting at 0 gives 0.
      return geometry->GetBounds()[2 * axis] - (geometry->GetImageGeometry() ? 0.5 : 0.0);
    }
  } // namespace

  PlaneGeometry::PlaneGeometry()
  {
    BoundsArrayType bounds;
    bounds[0] = 0.0;
    bounds[1] = 1.0;
    bounds[2] = 0.0;
    bounds[3] = 1.0;
    bounds[4] = -0.5;
    bounds[5] = 0.5;
    SetBounds(bounds);
  }

  unsigned int PlaneGeometry::CountSlices(const BaseGeometry *reference, AnatomicalPlane orientation)
  {
    if (!reference)
      return 0;
    const auto axes = AxesFor(reference, orientation);
    const long slices = std::lround(reference->GetExtent(axes.n));
    // Example: an extent of 3.6 gives 4 slices, while 0.2 rounds to 0 and is raised to 1.
    return slices < 1 ? 1u : static_cast<unsigned int>(slices);
  }

  void PlaneGeometry::InitializeStandardPlane(const BaseGeometry *reference, AnatomicalPlane orientation,
                                              ScalarType slice)
  {
    if (!reference)
      return;
    const auto axes = AxesFor(reference, orientation);

    Point3D cornerIndex;
    cornerIndex[axes.u] = LowerEdge(reference, axes.u);
    cornerIndex[axes.v] = LowerEdge(reference, axes.v);
    // The + 0.5 moves from the slice's lower face to its middle. For an image whose bounds start
    // at 0 the lower edge is -0.5, so slice 2 lands on index 2, the voxel centre. The slice is not
    // clamped to CountSlices.
    cornerIndex[axes.n] = LowerEdge(reference, axes.n) + slice + 0.5;
    Point3D origin;
    reference->IndexToWorld(cornerIndex, origin);

    AffineTransform3D::MatrixType matrix;
    const unsigned int columns[3] = {axes.u, axes.v, axes.n};
    for (unsigned int c = 0; c < 3; ++c)
    {
      // The reference columns are copied unscaled, so one plane index unit equals one reference
      // index unit along each axis.
      const Vector3D column = reference->GetMatrixColumn(columns[c]);
      for (unsigned int r = 0; r < 3; ++r)
        matrix[r][c] = column[r];
    }
    auto transform = AffineTransform3D::New();
    transform->SetMatrix(matrix);
    AffineTransform3D::OutputVectorType offset;
    FillVector3D(offset, origin[0], origin[1], origin[2]);
    // Index (0,0,0) of the plane maps to the offset, so the box corner becomes the plane's origin.
    transform->SetOffset(offset);

    BoundsArrayType bounds;
    bounds[0] = 0.0;
    bounds[1] = reference->GetExtent(axes.u);
    bounds[2] = 0.0;
    bounds[3] = reference->GetExtent(axes.v);
    // The thickness slab spans half an index unit on each side of the plane along the normal.
    bounds[4] = -0.5;
    bounds[5] = 0.5;

    // The bounds run from the box edge to the extent rather than between voxel centres, so the
    // plane is not marked as an image geometry.
    SetImageGeometry(false);
    SetBounds(bounds);
    SetIndexToWorldTransform(transform);
  }

  Vector3D PlaneGeometry::GetNormal() const
  {
    Vector3D normal = GetMatrixColumn(2);
    const ScalarType length = normal.GetNorm();
    // A zero column is returned unchanged rather than divided by zero.
    if (length > 0.0)
      normal /= length;
    return normal;
  }

  ScalarType PlaneGeometry::SignedDistanceFromPlane(const Point3D &point) const
  {
    // This is the dot product with the unit normal. Example: normal (0,0,1), origin at z 2 and a
    // point at z 5 give 3.
    return (point - GetOrigin()) * GetNormal();
  }

  ScalarType PlaneGeometry::DistanceFromPlane(const Point3D &point) const
  {
    return std::abs(SignedDistanceFromPlane(point));
  }

  Point3D PlaneGeometry::Project(const Point3D &point) const
  {
    // Continuing the example, the point moves 3 units against the normal and lands at z 2.
    return point - GetNormal() * SignedDistanceFromPlane(point);
  }
} // namespace mitk
