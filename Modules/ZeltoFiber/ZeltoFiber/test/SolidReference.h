#pragma once
// The solids of the selection objects from their own equations, written down here apart from the
// library's code: how far a point lies out of an object and whether a segment meets it, as the
// outside truth the region tests and the cutter are checked against.

#include <mitkBoundingObject.h>
#include <mitkCone.h>
#include <mitkCuboid.h>
#include <mitkCylinder.h>
#include <mitkEllipsoid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>

namespace ZeltoFiberTest
{
  // How far a point of the object's own coordinates lies out, as a factor of the object's size: at
  // most 1 inside. A cuboid is the cube [-1, 1]^3, an ellipsoid the unit ball, a cylinder the unit
  // disc times [-1, 1] along z, a cone of base radius 1 at z = -1 with its apex at z = 1. Each
  // solid is convex and holds the origin inside: the gauge is convex along any line.
  inline double Gauge(const mitk::BoundingObject *object, const std::array<double, 3> &u)
  {
    const double round = std::hypot(u[0], u[1]);
    if (dynamic_cast<const mitk::Cuboid *>(object))
      return std::max({std::abs(u[0]), std::abs(u[1]), std::abs(u[2])});
    if (dynamic_cast<const mitk::Ellipsoid *>(object))
      return std::hypot(round, u[2]);
    if (dynamic_cast<const mitk::Cylinder *>(object))
      return std::max(round, std::abs(u[2]));
    if (dynamic_cast<const mitk::Cone *>(object))
      return std::max(std::abs(u[2]), 2.0 * round + u[2]);
    return std::numeric_limits<double>::quiet_NaN();
  }

  // The object's coordinates of a world point, from its placement (centre, axes times
  // half-extents), by Cramer's rule.
  inline std::array<double, 3> UnitOf(const mitk::BoundingObject *object, const std::array<double, 3> &x)
  {
    const auto &transform = *object->GetGeometry(0)->GetIndexToWorldTransform();
    const auto &m = transform.GetMatrix();
    using Vec = std::array<double, 3>;
    const Vec d = {x[0] - transform.GetOffset()[0], x[1] - transform.GetOffset()[1], x[2] - transform.GetOffset()[2]};
    auto det = [](const Vec &c0, const Vec &c1, const Vec &c2)
    {
      return c0[0] * (c1[1] * c2[2] - c1[2] * c2[1]) - c1[0] * (c0[1] * c2[2] - c0[2] * c2[1]) +
             c2[0] * (c0[1] * c1[2] - c0[2] * c1[1]);
    };
    const Vec c0 = {m[0][0], m[1][0], m[2][0]};
    const Vec c1 = {m[0][1], m[1][1], m[2][1]};
    const Vec c2 = {m[0][2], m[1][2], m[2][2]};
    const double whole = det(c0, c1, c2);
    return {det(d, c1, c2) / whole, det(c0, d, c2) / whole, det(c0, c1, d) / whole};
  }

  // The world point of a point of the object's coordinates.
  inline std::array<double, 3> WorldOf(const mitk::BoundingObject *object, const std::array<double, 3> &u)
  {
    const auto &transform = *object->GetGeometry(0)->GetIndexToWorldTransform();
    std::array<double, 3> x;
    for (unsigned int r = 0; r < 3; ++r)
      x[r] = transform.GetOffset()[r] + transform.GetMatrix()[r][0] * u[0] + transform.GetMatrix()[r][1] * u[1] +
             transform.GetMatrix()[r][2] * u[2];
    return x;
  }

  // The least value on [0, 1] of a convex function, closed in on by thirds far below any distance
  // a case relies on.
  inline double LeastOfConvex(const std::function<double(double)> &f)
  {
    double low = 0.0;
    double high = 1.0;
    for (int i = 0; i < 100; ++i)
    {
      const double m1 = low + (high - low) / 3.0;
      const double m2 = high - (high - low) / 3.0;
      if (f(m1) <= f(m2))
        high = m2;
      else
        low = m1;
    }
    return std::min({f(0.0), f(1.0), f(0.5 * (low + high))});
  }

  // The least gauge along the world segment from a to b (the gauge is convex along it).
  inline double LeastGauge(const mitk::BoundingObject *object, const std::array<double, 3> &a,
                           const std::array<double, 3> &b)
  {
    const std::array<double, 3> ua = UnitOf(object, a);
    const std::array<double, 3> ub = UnitOf(object, b);
    return LeastOfConvex(
      [&](double t)
      { return Gauge(object, {ua[0] + t * (ub[0] - ua[0]), ua[1] + t * (ub[1] - ua[1]), ua[2] + t * (ub[2] - ua[2])}); });
  }

  // The part of the world segment from a to b within the object's solid, as the parameters t0 <=
  // t1 of its ends along the segment (0 at a, 1 at b): halving from the segment's point of least
  // gauge towards each end. False when the segment misses the solid.
  inline bool ChordReference(const mitk::BoundingObject *object, const std::array<double, 3> &a,
                             const std::array<double, 3> &b, double &t0, double &t1)
  {
    const std::array<double, 3> ua = UnitOf(object, a);
    const std::array<double, 3> ub = UnitOf(object, b);
    const auto gauge = [&](double t)
    { return Gauge(object, {ua[0] + t * (ub[0] - ua[0]), ua[1] + t * (ub[1] - ua[1]), ua[2] + t * (ub[2] - ua[2])}); };
    double low = 0.0;
    double high = 1.0;
    for (int i = 0; i < 200; ++i)
    {
      const double m1 = low + (high - low) / 3.0;
      const double m2 = high - (high - low) / 3.0;
      if (gauge(m1) <= gauge(m2))
        high = m2;
      else
        low = m1;
    }
    double least = 0.5 * (low + high);
    for (const double end : {0.0, 1.0})
      if (gauge(end) < gauge(least))
        least = end;
    if (gauge(least) > 1.0)
      return false;
    const auto boundary = [&](double outside)
    {
      if (gauge(outside) <= 1.0)
        return outside;
      double in = least;
      for (int i = 0; i < 200; ++i)
      {
        const double t = 0.5 * (in + outside);
        (gauge(t) <= 1.0 ? in : outside) = t;
      }
      return in;
    };
    t0 = boundary(0.0);
    t1 = boundary(1.0);
    return true;
  }

  // Whether the world segment from a to b meets the object's solid.
  inline bool MeetsReference(const mitk::BoundingObject *object, const std::array<double, 3> &a,
                             const std::array<double, 3> &b)
  {
    return LeastGauge(object, a, b) <= 1.0;
  }
} // namespace ZeltoFiberTest
