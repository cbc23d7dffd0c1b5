#pragma once
// The solid of a selection object in the object's own coordinates, where a cuboid is the cube
// [-1, 1]^3, an ellipsoid the unit ball, a cylinder the unit disc times [-1, 1] along z and a cone
// the solid of base radius 1 at z = -1 and apex at z = 1 (mitkBoundingObject.h), and the exact
// tests of points and segments against it that the region tests and the cutter share. A point is
// inside by the object's own equation, boundary included; a segment meets the solid when one of
// its points is inside by that equation. The object's surface mesh only approximates the solid (a
// cylinder's rims are polygons, an ellipsoid's surface is made of flat facets): nothing here reads
// it.
//
// SOFiltering.h's NewSegmentLocator gives these tests the form of a VTK cell locator.

namespace mitk
{
  class BaseGeometry;
  class BoundingObject;
} // namespace mitk

namespace Zelto
{
  namespace Fiber
  {
    // The world-to-index map of a geometry as a matrix (index = inverse (world - origin)): the
    // geometry's own conversion of the world's axes, so that a point gets the same index
    // coordinates through it as through the geometry.
    void WorldToIndexMatrix(const mitk::BaseGeometry *geometry, double inverse[3][3]);

    class SelectionSolid
    {
    public:
      enum class Shape
      {
        Cuboid,
        Ellipsoid,
        Cylinder,
        Cone,
        Other
      };

      // A null object holds no volume.
      explicit SelectionSolid(const mitk::BoundingObject *object);

      // Whether the object's placement spans a volume: every half-extent (the length of each axis
      // of its index-to-world matrix) positive and finite, the axes independent and the centre
      // finite. A flat object (a half-extent of 0) holds no volume; its world-to-object map does
      // not exist, and its inside test would hold everywhere.
      bool HasVolume() const { return m_HasVolume; }
      // Whether the tests below apply: a cuboid, ellipsoid, cylinder or cone that holds a volume.
      bool Known() const { return m_Shape != Shape::Other; }
      Shape GetShape() const { return m_Shape; }

      // The object's coordinates of a world point (when HasVolume()): u = Inverse (x - Offset).
      void ToUnit(const double x[3], double u[3]) const
      {
        const double d[3] = {x[0] - m_Offset[0], x[1] - m_Offset[1], x[2] - m_Offset[2]};
        for (int r = 0; r < 3; ++r)
          u[r] = m_Inverse[r][0] * d[0] + m_Inverse[r][1] * d[1] + m_Inverse[r][2] * d[2];
      }
      double Inverse(int row, int column) const { return m_Inverse[row][column]; }
      double Offset(int axis) const { return m_Offset[axis]; }

      // Whether the point of the object's coordinates lies in the solid, boundary included: the
      // object's own equation (Known() only).
      bool Contains(const double u[3]) const;
      // The parameter t in [0, 1] of a point a + t (b - a) of the segment from a to b (object
      // coordinates) well inside the solid: the middle of the segment's part within it (for an
      // ellipsoid, the segment's point nearest the centre). A point of the segment in the solid
      // whenever the segment meets it, by as much as the segment allows (Known() only).
      double Deepest(const double a[3], const double b[3]) const;
      // Whether the segment from a to b (object coordinates) meets the solid (Known() only).
      bool Meets(const double a[3], const double b[3]) const
      {
        const double t = Deepest(a, b);
        const double x[3] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
        return Contains(x);
      }
      // The world bounds of the solid (xmin, xmax, ymin, ...), a hair wider than exact (Known()
      // only).
      void WorldBounds(double bounds[6]) const;

    private:
      Shape m_Shape = Shape::Other;
      bool m_HasVolume = false;
      // the world-to-object map and the object-to-world matrix
      double m_Inverse[3][3] = {};
      double m_Matrix[3][3] = {};
      double m_Offset[3] = {};
    };
  } // namespace Fiber
} // namespace Zelto
