// The solids of the selection objects: the inside test, whether a segment meets the solid and the
// world bounds, against the solids' own equations written down in the test (SolidReference.h).

#include <SelectionSolid.h>

#include <mitkCone.h>
#include <mitkCuboid.h>
#include <mitkCylinder.h>
#include <mitkEllipsoid.h>

#include <vtkMath.h>

#include "FiberTestSupport.h"
#include "SolidReference.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
  using Zelto::Fiber::SelectionSolid;
  using Vec = std::array<double, 3>;

  struct SolidCase
  {
    mitk::BoundingObject::Pointer object;
    const char *placement;
  };

  // Every shape upright, turned and tilted, with unequal half-extents.
  std::vector<SolidCase> SolidCases()
  {
    std::vector<SolidCase> cases;
    const Vec centre = {3.0, -2.0, 7.5};
    const Vec radii = {4.0, 2.5, 6.0};
    for (int turned = 0; turned < 2; ++turned)
    {
      const double degrees = turned ? 35.0 : 0.0;
      const double tilt = turned ? 65.0 : 0.0;
      const char *placement = turned ? "turned" : "upright";
      cases.push_back({ZeltoFiberTest::Make<mitk::Cuboid>(centre, radii, degrees, tilt).GetPointer(), placement});
      cases.push_back({ZeltoFiberTest::Make<mitk::Ellipsoid>(centre, radii, degrees, tilt).GetPointer(), placement});
      cases.push_back({ZeltoFiberTest::Make<mitk::Cylinder>(centre, radii, degrees, tilt).GetPointer(), placement});
      cases.push_back({ZeltoFiberTest::Make<mitk::Cone>(centre, radii, degrees, tilt).GetPointer(), placement});
    }
    return cases;
  }

  // A point of the object's coordinates at the given gauge, in a random direction.
  Vec AtGauge(const mitk::BoundingObject *object, double gauge, std::mt19937 &random)
  {
    std::normal_distribution<double> normal;
    Vec u = {normal(random), normal(random), normal(random)};
    const double scale = gauge / ZeltoFiberTest::Gauge(object, u);
    for (double &c : u)
      c *= scale;
    return u;
  }

  Vec ToUnit(const SelectionSolid &solid, const Vec &x)
  {
    Vec u;
    solid.ToUnit(x.data(), u.data());
    return u;
  }
} // namespace

// Points about the surface are inside exactly when the object's own test says so.
TEST(SelectionSolid, HoldsThePointsTheObjectHolds)
{
  std::mt19937 random(7);
  std::uniform_real_distribution<double> near(0.97, 1.03);
  for (const SolidCase &c : SolidCases())
  {
    SCOPED_TRACE(::testing::Message() << c.object->GetNameOfClass() << " " << c.placement);
    const SelectionSolid solid(c.object);
    ASSERT_TRUE(solid.Known());
    int inside = 0;
    for (int i = 0; i < 4000; ++i)
    {
      const Vec x = ZeltoFiberTest::WorldOf(c.object, AtGauge(c.object, near(random), random));
      mitk::Point3D p(x.data());
      const bool holds = solid.Contains(ToUnit(solid, x).data());
      EXPECT_EQ(holds, c.object->IsInside(p)) << x[0] << " " << x[1] << " " << x[2];
      inside += holds;
    }
    EXPECT_GT(inside, 1000);
    EXPECT_LT(inside, 3000);
  }
}

// Short segments about the surface, both ends outside, many of them clipping an edge, a corner or
// a rim: the solid says the segment meets it exactly when the least gauge along it is at most 1
// (a hair either way left open), and its deepest point then lies inside.
TEST(SelectionSolid, TellsTheSegmentsThatMeetTheSolid)
{
  std::mt19937 random(11);
  std::uniform_real_distribution<double> near(0.98, 1.02);
  std::normal_distribution<double> normal;
  for (const SolidCase &c : SolidCases())
  {
    SCOPED_TRACE(::testing::Message() << c.object->GetNameOfClass() << " " << c.placement);
    const SelectionSolid solid(c.object);
    int meeting = 0;
    int missing = 0;
    for (int i = 0; i < 6000; ++i)
    {
      // through a point near the surface, both ends outside
      const Vec m = AtGauge(c.object, near(random), random);
      const double length = i % 2 ? 0.3 : 0.05;
      const Vec w = {length * normal(random), length * normal(random), length * normal(random)};
      const Vec ua = {m[0] - w[0], m[1] - w[1], m[2] - w[2]};
      const Vec ub = {m[0] + w[0], m[1] + w[1], m[2] + w[2]};
      if (ZeltoFiberTest::Gauge(c.object, ua) <= 1.0 || ZeltoFiberTest::Gauge(c.object, ub) <= 1.0)
        continue;
      const Vec a = ZeltoFiberTest::WorldOf(c.object, ua);
      const Vec b = ZeltoFiberTest::WorldOf(c.object, ub);
      const double least = ZeltoFiberTest::LeastGauge(c.object, a, b);
      if (std::abs(least - 1.0) < 1e-9)
        continue;
      const Vec sa = ToUnit(solid, a);
      const Vec sb = ToUnit(solid, b);
      const bool meets = solid.Meets(sa.data(), sb.data());
      EXPECT_EQ(meets, least <= 1.0) << "least gauge " << least;
      if (meets)
      {
        const double t = solid.Deepest(sa.data(), sb.data());
        const Vec x = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
        EXPECT_TRUE(c.object->IsInside(mitk::Point3D(x.data())));
      }
      (meets ? meeting : missing) += 1;
    }
    // (the fixture gives both kinds)
    EXPECT_GT(meeting, 100);
    EXPECT_GT(missing, 100);
  }
}

// Segments along the axis (through both ends of a cylinder or a cone, ending on a cap or a base,
// clear of the apex) and segments of no length: they meet the solid where the least gauge along
// them is at most 1.
TEST(SelectionSolid, TellsSegmentsAlongTheAxisAndSegmentsOfNoLength)
{
  const std::array<Vec, 2> segments[] = {
    {Vec{0.1, -0.2, -3.0}, Vec{0.1, -0.2, 3.0}}, {Vec{0.1, -0.2, 3.0}, Vec{0.1, -0.2, -3.0}},
    {Vec{0.2, 0.1, -1.0}, Vec{0.2, 0.1, -4.0}},  {Vec{0.0, 0.0, 1.5}, Vec{0.0, 0.0, 9.0}},
    {Vec{0.1, 0.1, 0.1}, Vec{0.1, 0.1, 0.1}},    {Vec{2.0, 0.1, 0.1}, Vec{2.0, 0.1, 0.1}},
  };
  for (const SolidCase &c : SolidCases())
  {
    SCOPED_TRACE(::testing::Message() << c.object->GetNameOfClass() << " " << c.placement);
    const SelectionSolid solid(c.object);
    for (const auto &s : segments)
    {
      const double least =
        ZeltoFiberTest::LeastGauge(c.object, ZeltoFiberTest::WorldOf(c.object, s[0]), ZeltoFiberTest::WorldOf(c.object, s[1]));
      EXPECT_EQ(solid.Meets(s[0].data(), s[1].data()), least <= 1.0) << s[0][0] << " " << s[0][1] << " " << s[0][2]
                                                                      << " to " << s[1][2];
    }
  }
}

// The world bounds hold the solid and are no wider than it: a box's corners, an ellipsoid's
// surface, a cylinder's rims, a cone's rim and apex reach them.
TEST(SelectionSolid, BoundsTheSolidInTheWorld)
{
  for (const SolidCase &c : SolidCases())
  {
    SCOPED_TRACE(::testing::Message() << c.object->GetNameOfClass() << " " << c.placement);
    const SelectionSolid solid(c.object);
    double bounds[6];
    solid.WorldBounds(bounds);
    // where the largest and least world coordinates lie: on these points of the object's surface
    std::vector<Vec> extremes;
    const int steps = 3600;
    for (int i = 0; i < steps; ++i)
    {
      const double angle = 2.0 * vtkMath::Pi() * i / steps;
      const double cosine = std::cos(angle);
      const double sine = std::sin(angle);
      if (dynamic_cast<mitk::Cuboid *>(c.object.GetPointer()))
      {
        if (i < 8)
          extremes.push_back({i & 1 ? 1.0 : -1.0, i & 2 ? 1.0 : -1.0, i & 4 ? 1.0 : -1.0});
      }
      else if (dynamic_cast<mitk::Ellipsoid *>(c.object.GetPointer()))
      {
        // every third meridian, each at as fine steps
        if (i % 3 == 0)
          for (int j = 0; j <= 600; ++j)
          {
            const double polar = vtkMath::Pi() * j / 600;
            extremes.push_back({std::sin(polar) * cosine, std::sin(polar) * sine, std::cos(polar)});
          }
      }
      else
      {
        extremes.push_back({cosine, sine, -1.0});
        extremes.push_back(dynamic_cast<mitk::Cone *>(c.object.GetPointer()) ? Vec{0.0, 0.0, 1.0}
                                                                               : Vec{cosine, sine, 1.0});
      }
    }
    double reached[6] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const Vec &u : extremes)
    {
      const Vec x = ZeltoFiberTest::WorldOf(c.object, u);
      for (int a = 0; a < 3; ++a)
      {
        reached[2 * a] = std::min(reached[2 * a], x[a]);
        reached[2 * a + 1] = std::max(reached[2 * a + 1], x[a]);
      }
    }
    for (int a = 0; a < 3; ++a)
    {
      EXPECT_LE(bounds[2 * a], reached[2 * a]);
      EXPECT_GE(bounds[2 * a + 1], reached[2 * a + 1]);
      EXPECT_NEAR(bounds[2 * a], reached[2 * a], 1e-4);
      EXPECT_NEAR(bounds[2 * a + 1], reached[2 * a + 1], 1e-4);
    }
  }
}

// An object spans a volume only with every half-extent above 0 and finite, axes that are not
// dependent and a finite centre; a tiny but sound one does.
TEST(SelectionSolid, AFlatObjectHoldsNoVolume)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case
  {
    Vec radii;
    Vec centre;
    bool volume;
  };
  const Case cases[] = {
    {{10.0, 10.0, 10.0}, {0.0, 0.0, 0.0}, true},   {{1e-6, 10.0, 10.0}, {0.0, 0.0, 0.0}, true},
    {{0.0, 10.0, 10.0}, {0.0, 0.0, 0.0}, false},   {{10.0, 10.0, 0.0}, {0.0, 0.0, 0.0}, false},
    {{10.0, nan, 10.0}, {0.0, 0.0, 0.0}, false},   {{10.0, inf, 10.0}, {0.0, 0.0, 0.0}, false},
    {{10.0, 10.0, 10.0}, {0.0, nan, 0.0}, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(::testing::Message() << c.radii[0] << " " << c.radii[1] << " " << c.radii[2] << " at " << c.centre[1]);
    auto object = ZeltoFiberTest::Make<mitk::Cylinder>(c.centre, c.radii, 45.0, 30.0);
    EXPECT_EQ(SelectionSolid(object).HasVolume(), c.volume);
    EXPECT_EQ(SelectionSolid(object).Known(), c.volume);
  }
  // two axes along one line
  auto object = mitk::Cuboid::New();
  auto transform = mitk::AffineTransform3D::New();
  mitk::AffineTransform3D::MatrixType m;
  m.Fill(0.0);
  m[0][0] = 2.0;
  m[0][1] = 3.0;
  m[2][2] = 1.0;
  transform->SetMatrix(m);
  object->GetGeometry(0)->SetIndexToWorldTransform(transform);
  EXPECT_FALSE(SelectionSolid(object).HasVolume());
  EXPECT_FALSE(SelectionSolid(nullptr).HasVolume());
}
