#include "SelectionSolid.h"

#include "SOFiltering.h"

#include <mitkBoundingObject.h>
#include <mitkCone.h>
#include <mitkCuboid.h>
#include <mitkCylinder.h>
#include <mitkEllipsoid.h>

#include <vtkAbstractCellLocator.h>
#include <vtkObjectFactory.h>
#include <vtkOBBTree.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <utility>

namespace Zelto
{
  namespace Fiber
  {
    namespace
    {
      double Square(double v) { return v * v; }

      // Narrows [t0, t1] to the parameters where a + t d lies within [-1, 1]; false when none is
      // left. The signs of -1 - a and 1 - a are exact: a point within the slab keeps its t.
      bool ClipToSlab(double a, double d, double &t0, double &t1)
      {
        if (d == 0.0)
          return std::abs(a) <= 1.0;
        double enter = (-1.0 - a) / d;
        double leave = (1.0 - a) / d;
        if (enter > leave)
          std::swap(enter, leave);
        t0 = std::max(t0, enter);
        t1 = std::min(t1, leave);
        return t0 <= t1;
      }

      // The t in [t0, t1] where the first `axes` coordinates of a + t d are least in length.
      double Nearest(const double a[3], const double d[3], int axes, double t0, double t1)
      {
        double dd = 0.0;
        double ad = 0.0;
        for (int axis = 0; axis < axes; ++axis)
        {
          dd += d[axis] * d[axis];
          ad += a[axis] * d[axis];
        }
        return dd > 0.0 ? std::clamp(-ad / dd, t0, t1) : t0;
      }

      // The t in [t0, t1] where 2 r + z is least along a + t d, r the distance from the z axis: the
      // value is convex along the line, so it is least where its derivative vanishes, or at the
      // nearer end. Along the line r^2 = A s^2 + h^2, s = t - tm; the derivative 2 A s / r + dz
      // vanishes where s^2 = dz^2 h^2 / (A (4 A - dz^2)), s against dz, and nowhere when
      // 4 A <= dz^2 (the value then only grows or only falls).
      double LeastSlant(const double a[3], const double d[3], double t0, double t1)
      {
        const double A = d[0] * d[0] + d[1] * d[1];
        const double room = 4.0 * A - d[2] * d[2];
        if (A > 0.0 && room > 0.0)
        {
          const double tm = -(a[0] * d[0] + a[1] * d[1]) / A;
          const double h2 = Square(a[0] + tm * d[0]) + Square(a[1] + tm * d[1]);
          const double t = tm - std::copysign(std::abs(d[2]) * std::sqrt(h2 / (A * room)), d[2]);
          if (t0 < t && t < t1)
            return t;
        }
        auto slant = [&](double t) { return 2.0 * std::hypot(a[0] + t * d[0], a[1] + t * d[1]) + a[2] + t * d[2]; };
        return slant(t0) <= slant(t1) ? t0 : t1;
      }

      // The middle of the part of [t0, t1] where the convex `excess` is at most 0, given the t
      // where it is least there; that t when it is above 0 (no part). The part's ends are found by
      // halving: only a segment that meets the solid comes this far. The middle lies inside the
      // solid by as much as the segment allows, never on a bound of [t0, t1] unless the part is
      // that one point.
      template <class Excess> double MiddleOfPart(Excess &&excess, double t0, double t1, double least)
      {
        if (excess(least) > 0.0)
          return least;
        auto end = [&](double outside, double inside)
        {
          if (excess(outside) <= 0.0)
            return outside;
          for (int step = 0; step < 60; ++step)
          {
            const double t = 0.5 * (outside + inside);
            (excess(t) <= 0.0 ? inside : outside) = t;
          }
          return inside;
        };
        return 0.5 * (end(t0, least) + end(t1, least));
      }
    } // namespace

    void WorldToIndexMatrix(const mitk::BaseGeometry *geometry, double inverse[3][3])
    {
      // the columns are the images of the world's axes
      for (unsigned int c = 0; c < 3; ++c)
      {
        mitk::Vector3D axis;
        axis.Fill(0.0);
        axis[c] = 1.0;
        mitk::Vector3D column;
        geometry->WorldToIndex(axis, column);
        for (unsigned int r = 0; r < 3; ++r)
          inverse[r][c] = column[r];
      }
    }

    SelectionSolid::SelectionSolid(const mitk::BoundingObject *object)
    {
      const mitk::BaseGeometry *geometry = object ? object->GetGeometry(0) : nullptr;
      if (!geometry)
        return;
      const auto &m = geometry->GetIndexToWorldTransform()->GetMatrix();
      const auto &offset = geometry->GetIndexToWorldTransform()->GetOffset();
      double extent[3];
      for (int c = 0; c < 3; ++c)
      {
        extent[c] = std::hypot(m[0][c], m[1][c], m[2][c]);
        if (!(extent[c] > 0.0) || !std::isfinite(extent[c]))
          return;
      }
      // axes that are nearly dependent span no volume either: judged on the axes of unit length
      const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
      if (!(std::abs(det) / (extent[0] * extent[1] * extent[2]) > 1e-12) || !std::isfinite(det))
        return;
      // the object's own world-to-object map, so that a point gets the same object coordinates
      // here as in the object's inside test
      WorldToIndexMatrix(geometry, m_Inverse);
      for (int i = 0; i < 3; ++i)
      {
        m_Offset[i] = offset[i];
        if (!std::isfinite(m_Offset[i]))
          return;
        for (int j = 0; j < 3; ++j)
        {
          m_Matrix[i][j] = m[i][j];
          if (!std::isfinite(m_Inverse[i][j]))
            return;
        }
      }
      m_HasVolume = true;
      const std::type_info &type = typeid(*object);
      if (type == typeid(mitk::Cuboid))
        m_Shape = Shape::Cuboid;
      else if (type == typeid(mitk::Ellipsoid))
        m_Shape = Shape::Ellipsoid;
      else if (type == typeid(mitk::Cylinder))
        m_Shape = Shape::Cylinder;
      else if (type == typeid(mitk::Cone))
        m_Shape = Shape::Cone;
    }

    bool SelectionSolid::Contains(const double u[3]) const
    {
      switch (m_Shape)
      {
        case Shape::Cuboid:
          return std::abs(u[0]) <= 1.0 && std::abs(u[1]) <= 1.0 && std::abs(u[2]) <= 1.0;
        case Shape::Ellipsoid:
          return u[0] * u[0] + u[1] * u[1] + u[2] * u[2] <= 1.0;
        case Shape::Cylinder:
          return u[0] * u[0] + u[1] * u[1] <= 1.0 && std::abs(u[2]) <= 1.0;
        case Shape::Cone:
          return std::abs(u[2]) <= 1.0 && std::sqrt(u[0] * u[0] + u[1] * u[1]) <= (1.0 - u[2]) / 2.0;
        default:
          return false;
      }
    }

    double SelectionSolid::Deepest(const double a[3], const double b[3]) const
    {
      const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      double t0 = 0.0;
      double t1 = 1.0;
      switch (m_Shape)
      {
        case Shape::Cuboid:
          // the middle of the part within the three slabs
          for (int axis = 0; axis < 3; ++axis)
            if (!ClipToSlab(a[axis], d[axis], t0, t1))
              return 0.0;
          return 0.5 * (t0 + t1);
        case Shape::Ellipsoid:
          return Nearest(a, d, 3, 0.0, 1.0);
        case Shape::Cylinder:
          // the middle of the part within the slab and within the unit distance of the axis
          if (!ClipToSlab(a[2], d[2], t0, t1))
            return 0.0;
          return MiddleOfPart([&](double t) { return Square(a[0] + t * d[0]) + Square(a[1] + t * d[1]) - 1.0; }, t0,
                              t1, Nearest(a, d, 2, t0, t1));
        case Shape::Cone:
          // inside: |z| <= 1 and 2 r + z <= 1; the middle of the part within the slab where the
          // second holds
          if (!ClipToSlab(a[2], d[2], t0, t1))
            return 0.0;
          return MiddleOfPart(
            [&](double t) { return 2.0 * std::hypot(a[0] + t * d[0], a[1] + t * d[1]) + a[2] + t * d[2] - 1.0; }, t0,
            t1, LeastSlant(a, d, t0, t1));
        default:
          return 0.0;
      }
    }

    void SelectionSolid::WorldBounds(double bounds[6]) const
    {
      for (int i = 0; i < 3; ++i)
      {
        // the largest and the least of v . u over the solid, v the matrix's row i
        const double *v = m_Matrix[i];
        const double round = std::hypot(v[0], v[1]);
        double high = 0.0;
        double low = 0.0;
        switch (m_Shape)
        {
          case Shape::Cuboid:
            high = std::abs(v[0]) + std::abs(v[1]) + std::abs(v[2]);
            low = -high;
            break;
          case Shape::Ellipsoid:
            high = std::hypot(round, v[2]);
            low = -high;
            break;
          case Shape::Cylinder:
            high = round + std::abs(v[2]);
            low = -high;
            break;
          case Shape::Cone:
            // the apex (0, 0, 1) or a point of the base's rim at z = -1
            high = std::max(v[2], round - v[2]);
            low = std::min(v[2], -round - v[2]);
            break;
          default:
            break;
        }
        const double hair = 1e-9 * (std::abs(m_Offset[i]) + std::max(high, -low)) + 1e-12;
        bounds[2 * i] = m_Offset[i] + low - hair;
        bounds[2 * i + 1] = m_Offset[i] + high + hair;
      }
    }

    namespace
    {
      // Answers line queries from a selection object's solid rather than from facets:
      // IntersectWithLine reports a segment that meets the solid, with the point of it that lies
      // deepest inside. The same answer on every call and from any thread (VTK's test of a line
      // against a polygon facet draws from VTK's shared random sequence). Nothing else is answered.
      class SelectionSolidLocator : public vtkAbstractCellLocator
      {
      public:
        vtkTypeMacro(SelectionSolidLocator, vtkAbstractCellLocator)
        static SelectionSolidLocator *New();

        // The object must be a known shape that holds a volume (SelectionSolid::Known()); it is
        // read here and not kept.
        void SetObject(const mitk::BoundingObject *object)
        {
          m_Solid = SelectionSolid(object);
          Modified();
        }

        using vtkAbstractCellLocator::IntersectWithLine;
        int IntersectWithLine(const double p1[3], const double p2[3], double tol, double &t, double x[3],
                              double pcoords[3], int &subId, vtkIdType &cellId, vtkGenericCell *cell) override;

        void BuildLocator() override {}
        void FreeSearchStructure() override {}
        void GenerateRepresentation(int, vtkPolyData *) override {}

        SelectionSolidLocator(const SelectionSolidLocator &) = delete;
        void operator=(const SelectionSolidLocator &) = delete;

      protected:
        SelectionSolidLocator() = default;
        ~SelectionSolidLocator() override = default;

      private:
        SelectionSolid m_Solid{nullptr};
      };

      vtkStandardNewMacro(SelectionSolidLocator);
    } // namespace

    int SelectionSolidLocator::IntersectWithLine(const double p1[3], const double p2[3], double, double &t,
                                                 double x[3], double pcoords[3], int &subId, vtkIdType &cellId,
                                                 vtkGenericCell *)
    {
      if (!m_Solid.Known())
        return 0;
      double a[3];
      double b[3];
      m_Solid.ToUnit(p1, a);
      m_Solid.ToUnit(p2, b);
      const double deepest = m_Solid.Deepest(a, b);
      const double u[3] = {a[0] + deepest * (b[0] - a[0]), a[1] + deepest * (b[1] - a[1]),
                           a[2] + deepest * (b[2] - a[2])};
      if (!m_Solid.Contains(u))
        return 0;
      t = deepest;
      for (int k = 0; k < 3; ++k)
      {
        x[k] = p1[k] + deepest * (p2[k] - p1[k]);
        pcoords[k] = 0.0;
      }
      subId = 0;
      cellId = 0;
      return 1;
    }

    vtkSmartPointer<vtkAbstractCellLocator> NewSegmentLocator(const mitk::BoundingObject *object)
    {
      const SelectionSolid solid(object);
      if (!solid.HasVolume())
        return nullptr;
      if (solid.Known())
      {
        auto locator = vtkSmartPointer<SelectionSolidLocator>::New();
        locator->SetObject(object);
        return locator;
      }
      vtkSmartPointer<vtkPolyData> surface = CorrectSelectionBoxPolyData(object);
      if (surface->GetNumberOfCells() == 0)
        return nullptr;
      auto tree = vtkSmartPointer<vtkOBBTree>::New();
      tree->SetDataSet(Triangulated(surface));
      tree->BuildLocator();
      return tree;
    }
  } // namespace Fiber
} // namespace Zelto
