/*
 * Tests the four bounding-object shapes (cuboid, ellipsoid, cylinder, cone) against worked
 * positions and numbers. Make builds a shape and Place sets its index-to-world transform; the
 * tests then query containment, volume, bounds and the generated VTK surface. Every shape is a
 * unit shape spanning −1 to 1 in object coordinates, so Place's matrix columns act as the radii
 * and its offset as the centre. Further tests check that the poly data is rebuilt only after a
 * geometry change and that setting foreign poly data leaves the geometry unchanged. They also
 * cover fitting to an image geometry, cloning, the positive flag and the type predicates.
 */
#include "mitkTestSupport.h"
#include <gtest/gtest.h>

#include "mitkCone.h"
#include "mitkCuboid.h"
#include "mitkCylinder.h"
#include "mitkDataNode.h"
#include "mitkEllipsoid.h"
#include "mitkNodePredicateDataType.h"

#include <vtkMath.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
  using mitk::test::P;
  using mitk::test::V;

  // Selects which concrete bounding object Make builds and Name reports; the loops run over
  // AllShapes, which holds each value once.
  enum class Shape
  {
    Cuboid,
    Ellipsoid,
    Cylinder,
    Cone
  };
  const Shape AllShapes[] = {Shape::Cuboid, Shape::Ellipsoid, Shape::Cylinder, Shape::Cone};

  // Gives the class name that ClassNamesAndPredicates and CloneIsIndependent compare with
  // GetNameOfClass; the empty string is reached only for a value outside the enum.
  const char *Name(Shape shape)
  {
    switch (shape)
    {
      case Shape::Cuboid:
        return "Cuboid";
      case Shape::Ellipsoid:
        return "Ellipsoid";
      case Shape::Cylinder:
        return "Cylinder";
      case Shape::Cone:
        return "Cone";
    }
    return "";
  }

  // Builds a fresh object of the chosen class with its default geometry, upcast to the
  // BoundingObject pointer the tests share; nullptr is returned only for a value outside the enum.
  mitk::BoundingObject::Pointer Make(Shape shape)
  {
    switch (shape)
    {
      case Shape::Cuboid:
        return mitk::Cuboid::New().GetPointer();
      case Shape::Ellipsoid:
        return mitk::Ellipsoid::New().GetPointer();
      case Shape::Cylinder:
        return mitk::Cylinder::New().GetPointer();
      case Shape::Cone:
        return mitk::Cone::New().GetPointer();
    }
    return nullptr;
  }

  // Sets the object's index-to-world transform from its three axes (matrix columns) and centre.
  void Place(mitk::BoundingObject *object, const mitk::Vector3D &ax, const mitk::Vector3D &ay, const mitk::Vector3D &az,
             const mitk::Point3D &centre)
  {
    // Column c of the matrix is where the object's c axis goes, so the unit radius along x becomes
    // the length of ax; Scaled, for example, gives radii 2, 3 and 4. The offset carries the
    // object's origin, the shape's centre, onto centre.
    auto transform = mitk::AffineTransform3D::New();
    mitk::AffineTransform3D::MatrixType m;
    mitk::AffineTransform3D::OutputVectorType offset;
    for (unsigned int r = 0; r < 3; ++r)
    {
      m[r][0] = ax[r];
      m[r][1] = ay[r];
      m[r][2] = az[r];
      offset[r] = centre[r];
    }
    transform->SetMatrix(m);
    transform->SetOffset(offset);
    object->GetGeometry()->SetIndexToWorldTransform(transform);
  }

  enum class Placement
  {
    Unit,       // the default: identity, the unit shape itself
    Scaled,     // axis-aligned, radii (2, 3, 4), centre (10, 20, 30)
    Rotated,    // radii (2, 3, 4) along world x, +z and -y (axis of cylinder and cone: -y), centre (1, 2, 3)
    Turned45    // unit radii, turned 45 degrees about z
  };

  void Place(mitk::BoundingObject *object, Placement placement)
  {
    // h is both the cosine and the sine of 45 degrees, so the Turned45 columns stay of unit
    // length.
    const double h = std::sqrt(0.5);
    switch (placement)
    {
      case Placement::Unit:
        // Leaves the transform as it is: the identity on a fresh object, but any earlier placement
        // on an object that was already placed.
        break;
      case Placement::Scaled:
        Place(object, V(2, 0, 0), V(0, 3, 0), V(0, 0, 4), P(10, 20, 30));
        break;
      case Placement::Rotated:
        // Maps the object's y onto world +z with length 3 and its z onto world −y with length 4;
        // the determinant is 2·(0·0 − 3·(−4)) = 24, as for Scaled. The cone's apex at object z =
        // +1 lands at world y = 2 − 4 = −2.
        Place(object, V(2, 0, 0), V(0, 0, 3), V(0, -4, 0), P(1, 2, 3));
        break;
      case Placement::Turned45:
        // For the cuboid, world (1.3, 0, 0) has object coordinates (0.92, −0.92), which is inside,
        // while (0.9, 0.9, 0) has object x 0.9·2h ≈ 1.27, which is outside.
        Place(object, V(h, h, 0), V(-h, h, 0), V(0, 0, 1), P(0, 0, 0));
        break;
    }
  }

  // One row of the containment table; what labels the row in a failure message.
  struct InsideCase
  {
    Shape shape;
    Placement placement;
    mitk::Point3D point;
    bool inside;
    const char *what;
  };
} // namespace

TEST(BoundingObjectTest, IsInsideFollowsTheShapeAndItsPlacement)
{
  using S = Shape;
  using L = Placement;
  // The answers follow from the unit shapes. The ellipsoid holds x²+y²+z² ≤ 1 (0.7, 0.7 gives
  // 0.98; 0.72, 0.72 gives 1.037), and the cylinder holds x²+y² ≤ 1 with |z| ≤ 1. The cone's
  // radius is (1 − z)/2, which is 0.5 at z = 0 and 0.225 at z = 0.55. Scaled and rotated rows
  // first divide each offset by its radius; (11.5, 22.5) gives 0.75² + 0.833² ≈ 1.26, which is
  // outside.
  const std::vector<InsideCase> cases = {
    // the unit shapes
    {S::Cuboid, L::Unit, P(0, 0, 0), true, "centre"},
    {S::Cuboid, L::Unit, P(0.99, 0, 0), true, "just inside +x face"},
    {S::Cuboid, L::Unit, P(1.01, 0, 0), false, "just outside +x face"},
    {S::Cuboid, L::Unit, P(0, -0.99, 0), true, "just inside -y face"},
    {S::Cuboid, L::Unit, P(0, 0, -1.01), false, "just outside -z face"},
    {S::Cuboid, L::Unit, P(0.99, 0.99, 0.99), true, "near a corner"},
    {S::Cuboid, L::Unit, P(1, 1, 1), true, "the corner itself"},
    {S::Ellipsoid, L::Unit, P(0, 0, 0), true, "centre"},
    {S::Ellipsoid, L::Unit, P(0, 0, 0.99), true, "just inside the pole"},
    {S::Ellipsoid, L::Unit, P(0, 0, 1.01), false, "just outside the pole"},
    {S::Ellipsoid, L::Unit, P(0.7, 0.7, 0), true, "inside on the diagonal"},
    {S::Ellipsoid, L::Unit, P(0.72, 0.72, 0), false, "outside on the diagonal"},
    {S::Ellipsoid, L::Unit, P(0.9, 0.9, 0.9), false, "inside the box, outside the sphere"},
    {S::Cylinder, L::Unit, P(0, 0, 0), true, "centre"},
    {S::Cylinder, L::Unit, P(0.7, 0.7, 0.99), true, "inside near the top cap rim"},
    {S::Cylinder, L::Unit, P(0.72, 0.72, 0), false, "outside the curved side"},
    {S::Cylinder, L::Unit, P(0, 0, 1.01), false, "above the top cap"},
    {S::Cylinder, L::Unit, P(0, 0, -1.01), false, "below the bottom cap"},
    {S::Cylinder, L::Unit, P(0, 0.99, -0.99), true, "axis is z: far along z still inside"},
    {S::Cylinder, L::Unit, P(0, 1.01, 0), false, "just outside along y"},
    {S::Cone, L::Unit, P(0, 0, 0), true, "centre"},
    {S::Cone, L::Unit, P(0, 0, 0.99), true, "just below the apex"},
    {S::Cone, L::Unit, P(0, 0, 1.01), false, "just above the apex"},
    {S::Cone, L::Unit, P(0, 0, -0.99), true, "just above the base centre"},
    {S::Cone, L::Unit, P(0, 0, -1.01), false, "just below the base"},
    {S::Cone, L::Unit, P(0.97, 0, -0.99), true, "near the base rim"},
    {S::Cone, L::Unit, P(0, 0.97, -0.9), false, "outside the slanted side near the base"},
    {S::Cone, L::Unit, P(0.49, 0, 0), true, "inside the side at mid-height"},
    {S::Cone, L::Unit, P(0.51, 0, 0), false, "outside the side at mid-height"},
    {S::Cone, L::Unit, P(0, 0.2, 0.55), true, "inside near the apex"},
    {S::Cone, L::Unit, P(0, 0.25, 0.55), false, "outside near the apex"},
    // axis-aligned, radii (2, 3, 4) around (10, 20, 30)
    {S::Cuboid, L::Scaled, P(11.9, 20, 30), true, "inside +x face"},
    {S::Cuboid, L::Scaled, P(12.1, 20, 30), false, "outside +x face"},
    {S::Cuboid, L::Scaled, P(10, 17.1, 30), true, "inside -y face"},
    {S::Cuboid, L::Scaled, P(10, 20, 34.1), false, "outside +z face"},
    {S::Cuboid, L::Scaled, P(11.9, 22.9, 33.9), true, "near a corner"},
    {S::Cuboid, L::Scaled, P(0, 0, 0), false, "the world origin"},
    {S::Ellipsoid, L::Scaled, P(11.9, 20, 30), true, "inside along x"},
    {S::Ellipsoid, L::Scaled, P(10, 20, 26.1), true, "inside along -z"},
    {S::Ellipsoid, L::Scaled, P(10, 23.1, 30), false, "outside along y"},
    {S::Ellipsoid, L::Scaled, P(11.9, 22.9, 33.9), false, "near the box corner"},
    {S::Cylinder, L::Scaled, P(10, 20, 33.9), true, "inside the top cap"},
    {S::Cylinder, L::Scaled, P(10, 20, 34.1), false, "above the top cap"},
    {S::Cylinder, L::Scaled, P(11.9, 20, 26.1), true, "inside near the bottom rim"},
    {S::Cylinder, L::Scaled, P(11.5, 22.5, 30), false, "outside the elliptic side"},
    {S::Cone, L::Scaled, P(10, 20, 33.9), true, "just below the apex"},
    {S::Cone, L::Scaled, P(10, 20, 34.1), false, "above the apex"},
    {S::Cone, L::Scaled, P(10, 20, 25.9), false, "below the base"},
    {S::Cone, L::Scaled, P(11.9, 20, 26.1), true, "near the base rim"},
    {S::Cone, L::Scaled, P(10.9, 20, 30), true, "inside the side at mid-height"},
    {S::Cone, L::Scaled, P(11.9, 20, 30), false, "outside the side at mid-height"},
    // radii (2, 3, 4) along world x, +z, -y, centre (1, 2, 3): the axis of cylinder and cone is -y
    {S::Cuboid, L::Rotated, P(1, 2, 5.9), true, "inside along the object's y (world z)"},
    {S::Cuboid, L::Rotated, P(1, 5.9, 3), true, "inside along the object's z (world y)"},
    {S::Cuboid, L::Rotated, P(1, 2, 6.1), false, "outside along world z"},
    {S::Cuboid, L::Rotated, P(1, 6.1, 3), false, "outside along world y"},
    {S::Ellipsoid, L::Rotated, P(1, 2, 5.9), true, "inside along world z"},
    {S::Ellipsoid, L::Rotated, P(1, -1.9, 3), true, "inside along world -y"},
    {S::Ellipsoid, L::Rotated, P(2.5, 2, 5), false, "outside off-axis"},
    {S::Cylinder, L::Rotated, P(1, -1.9, 3), true, "inside the cap on world -y"},
    {S::Cylinder, L::Rotated, P(1, 6.1, 3), false, "beyond the cap on world +y"},
    {S::Cylinder, L::Rotated, P(1, 2, 5.9), true, "inside the side along world z"},
    {S::Cylinder, L::Rotated, P(2.5, 2, 5), false, "outside the side"},
    {S::Cone, L::Rotated, P(1, -1.9, 3), true, "just inside the apex on world -y"},
    {S::Cone, L::Rotated, P(1, -2.1, 3), false, "beyond the apex"},
    {S::Cone, L::Rotated, P(1, 5.9, 3), true, "just inside the base on world +y"},
    {S::Cone, L::Rotated, P(1, 6.1, 3), false, "behind the base"},
    {S::Cone, L::Rotated, P(2.9, 5.9, 3), true, "near the base rim"},
    {S::Cone, L::Rotated, P(1, 2, 5.9), false, "inside the cylinder, outside the cone"},
    // turned 45 degrees about z
    {S::Cuboid, L::Turned45, P(1.3, 0, 0), true, "a turned corner reaches beyond x = 1"},
    {S::Cuboid, L::Turned45, P(0.9, 0.9, 0), false, "an axis-aligned corner is cut off"},
    {S::Cylinder, L::Turned45, P(0.7, 0.7, 0.99), true, "round about its axis"},
  };

  // Each case gets a fresh object, because Place with Unit would keep an earlier placement; the
  // cast placement prints as its enum index, Unit 0 to Turned45 3.
  for (const auto &c : cases)
  {
    auto object = Make(c.shape);
    Place(object, c.placement);
    EXPECT_EQ(object->IsInside(c.point), c.inside)
      << Name(c.shape) << " placement " << static_cast<int>(c.placement) << ": " << c.what << " (" << c.point << ")";
  }
}

TEST(BoundingObjectTest, VolumeFromTheRadii)
{
  const double pi = vtkMath::Pi();
  // The scaled volume is the unit volume (box side 2; cylinder and cone of radius 1 and height 2)
  // times 24, the determinant of both Scaled and Rotated; for the cone, 2π/3·24 = 16π.
  const struct
  {
    Shape shape;
    double unit;   // radii (1, 1, 1)
    double scaled; // radii (2, 3, 4)
  } cases[] = {{Shape::Cuboid, 8.0, 192.0},
               {Shape::Ellipsoid, 4.0 / 3.0 * pi, 32.0 * pi},
               {Shape::Cylinder, 2.0 * pi, 48.0 * pi},
               {Shape::Cone, 2.0 / 3.0 * pi, 16.0 * pi}};
  for (const auto &c : cases)
  {
    auto object = Make(c.shape);
    EXPECT_NEAR(object->GetVolume(), c.unit, 1e-9) << Name(c.shape);
    Place(object, Placement::Scaled);
    EXPECT_NEAR(object->GetVolume(), c.scaled, 1e-9) << Name(c.shape);
    // Rotated replaces Scaled; its matrix is not diagonal but has the same determinant, so the
    // volume must not change.
    Place(object, Placement::Rotated);
    EXPECT_NEAR(object->GetVolume(), c.scaled, 1e-9) << Name(c.shape) << " turned";
  }
}

TEST(BoundingObjectTest, GeometryIsTheUnitBox)
{
  for (Shape shape : AllShapes)
  {
    auto object = Make(shape);
    const mitk::BaseGeometry *geometry = object->GetGeometry();
    // Not an image geometry, so the bounds are the box's corners and are not widened by half a
    // voxel as in FitGeometryEnclosesTheWorldBox.
    EXPECT_FALSE(geometry->GetImageGeometry());
    // Even indices hold minima and odd indices maxima, in x, y, z order.
    for (unsigned int i = 0; i < 6; ++i)
      EXPECT_DOUBLE_EQ(geometry->GetBounds()[i], i % 2 == 0 ? -1.0 : 1.0) << Name(shape);

    // the centre is the origin, the world box spans the radii
    Place(object, Placement::Scaled);
    const mitk::Point3D centre = object->GetGeometry()->GetCenter();
    EXPECT_NEAR(centre.EuclideanDistanceTo(P(10, 20, 30)), 0.0, 1e-12) << Name(shape);
    const mitk::BoundsArrayType world = object->GetGeometry()->GetBoundsInWorld();
    // The centre (10, 20, 30) plus and minus the radii (2, 3, 4).
    const double expected[6] = {8, 12, 17, 23, 26, 34};
    for (unsigned int i = 0; i < 6; ++i)
      EXPECT_NEAR(world[i], expected[i], 1e-12) << Name(shape) << " bound " << i;
  }
}

TEST(BoundingObjectTest, PolyDataPointsLieOnTheBoundary)
{
  for (Shape shape : AllShapes)
  {
    for (Placement placement : {Placement::Unit, Placement::Scaled, Placement::Rotated, Placement::Turned45})
    {
      auto object = Make(shape);
      Place(object, placement);
      vtkPolyData *polydata = object->GetVtkPolyData();
      ASSERT_NE(polydata, nullptr) << Name(shape);
      ASSERT_GT(polydata->GetNumberOfPoints(), 7) << Name(shape);
      EXPECT_GT(polydata->GetNumberOfPolys(), 0) << Name(shape);
      // Place puts the shape's centre at the transform offset, so the geometry's origin is the
      // centre for every placement here.
      const mitk::Point3D centre = object->GetGeometry()->GetOrigin();

      // Reporting stops after three bad points per shape and placement, so a surface that is wrong
      // everywhere does not flood the output.
      int failures = 0;
      for (vtkIdType id = 0; id < polydata->GetNumberOfPoints() && failures < 3; ++id)
      {
        const mitk::Point3D p = P(polydata->GetPoint(id)[0], polydata->GetPoint(id)[1], polydata->GetPoint(id)[2]);
        const mitk::Vector3D towardsPoint = p - centre;
        // Each shape is convex around its centre, so a surface point scaled by 0.999 lies inside
        // and the same point scaled by 1.001 lies outside.
        const mitk::Point3D in = centre + towardsPoint * (1.0 - 1e-3);
        const mitk::Point3D out = centre + towardsPoint * (1.0 + 1e-3);
        if (!object->IsInside(in) || object->IsInside(out))
        {
          ++failures;
          ADD_FAILURE() << Name(shape) << " placement " << static_cast<int>(placement) << ": point " << id << " (" << p
                        << ") is not on the boundary";
        }
      }
    }
  }
}

TEST(BoundingObjectTest, PolyDataBoundsAreTheWorldBoundsOfTheGeometry)
{
  for (Shape shape : AllShapes)
  {
    // Turned45 is left out: after a 45 degree turn the world box encloses the rounded shapes
    // loosely (ellipsoid x reaches 1, the box √2), so their points would not reach it.
    for (Placement placement : {Placement::Unit, Placement::Scaled, Placement::Rotated})
    {
      auto object = Make(shape);
      Place(object, placement);
      double b[6];
      object->GetVtkPolyData()->GetBounds(b);
      const mitk::BoundsArrayType world = object->GetGeometry()->GetBoundsInWorld();
      for (unsigned int i = 0; i < 6; ++i)
        EXPECT_NEAR(b[i], world[i], 1e-6) << Name(shape) << " placement " << static_cast<int>(placement) << " bound "
                                          << i;
    }
  }
}

TEST(BoundingObjectTest, PolyDataFollowsTheGeometry)
{
  for (Shape shape : AllShapes)
  {
    auto object = Make(shape);
    Place(object, Placement::Scaled);
    vtkSmartPointer<vtkPolyData> polydata = object->GetVtkPolyData();
    ASSERT_NE(polydata, nullptr);
    // The modification time marks the last build; asking again must return the same object without
    // touching it.
    const auto builtAt = polydata->GetMTime();
    EXPECT_EQ(object->GetVtkPolyData(), polydata.GetPointer()) << Name(shape) << ": asked again";
    EXPECT_EQ(polydata->GetMTime(), builtAt) << Name(shape) << ": not rebuilt without a change";

    // moving the geometry moves the poly data, in the same object
    object->GetGeometry()->Translate(V(5, -1, 0));
    EXPECT_EQ(object->GetVtkPolyData(), polydata.GetPointer()) << Name(shape);
    EXPECT_GT(polydata->GetMTime(), builtAt) << Name(shape);
    double b[6];
    polydata->GetBounds(b);
    // The Scaled bounds (8, 12, 17, 23, 26, 34) moved by (5, −1, 0).
    const double moved[6] = {13, 17, 16, 22, 26, 34};
    for (unsigned int i = 0; i < 6; ++i)
      EXPECT_NEAR(b[i], moved[i], 1e-6) << Name(shape) << " bound " << i;

    // a new geometry object counts as a change too, even one made before the last build
    auto replacement = mitk::Geometry3D::New();
    // replacement is created before the translate and rebuild below, so its own modification time
    // is older than the last build; the object must still rebuild once it receives it.
    mitk::BoundsArrayType unit;
    for (unsigned int i = 0; i < 6; ++i)
      unit[i] = i % 2 == 0 ? -1.0 : 1.0;
    replacement->SetBounds(unit);
    object->GetGeometry()->Translate(V(1, 0, 0));
    object->GetVtkPolyData();
    // The unit identity geometry should bring the poly data back to bounds of −1 to 1.
    object->SetGeometry(replacement);
    object->GetVtkPolyData()->GetBounds(b);
    for (unsigned int i = 0; i < 6; ++i)
      EXPECT_NEAR(b[i], unit[i], 1e-6) << Name(shape) << " after SetGeometry, bound " << i;
  }
}

TEST(BoundingObjectTest, SettingPolyDataLeavesTheGeometryAlone)
{
  auto cuboid = mitk::Cuboid::New();
  Place(cuboid, Placement::Scaled);
  auto other = vtkSmartPointer<vtkPolyData>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->InsertNextPoint(100, 100, 100);
  points->InsertNextPoint(200, 200, 200);
  other->SetPoints(points);
  // The points at 100 and 200 must neither change the geometry nor survive the next
  // GetVtkPolyData, which regenerates the surface from the Scaled geometry (bounds 8 to 34).
  cuboid->SetVtkPolyData(other);

  const mitk::BaseGeometry *geometry = cuboid->GetGeometry();
  EXPECT_DOUBLE_EQ(geometry->GetBounds()[0], -1.0);
  EXPECT_DOUBLE_EQ(geometry->GetBounds()[5], 1.0);
  EXPECT_NEAR(geometry->GetOrigin().EuclideanDistanceTo(P(10, 20, 30)), 0.0, 1e-12);
  EXPECT_TRUE(cuboid->IsInside(P(11.9, 20, 30)));
  double b[6];
  cuboid->GetVtkPolyData()->GetBounds(b);
  EXPECT_NEAR(b[0], 8.0, 1e-6) << "the shape still follows the geometry";
  EXPECT_NEAR(b[5], 34.0, 1e-6);
}

TEST(BoundingObjectTest, FitGeometryEnclosesTheWorldBox)
{
  // an image geometry: 10 x 20 x 30 voxels of 2 x 1 x 0.5 mm, first voxel centre at (10, 0, -5)
  auto image = mitk::Geometry3D::New();
  // As an image geometry, each world extent runs from index −0.5 to bound − 0.5. For x that is 10
  // + 2·(−0.5) = 9 to 10 + 2·9.5 = 29; for z it is −5 + 0.5·(−0.5) = −5.25 to −5 + 0.5·29.5 =
  // 9.75.
  mitk::BoundsArrayType bounds;
  const double b[6] = {0, 10, 0, 20, 0, 30};
  for (unsigned int i = 0; i < 6; ++i)
    bounds[i] = b[i];
  image->SetBounds(bounds);
  image->SetImageGeometry(true);
  image->SetSpacing(V(2, 1, 0.5));
  image->SetOrigin(P(10, 0, -5));
  // its box reaches half a voxel beyond the outer centres
  const double box[6] = {9, 29, -0.5, 19.5, -5.25, 9.75};

  for (Shape shape : AllShapes)
  {
    auto object = Make(shape);
    // Starting from Rotated means the fit must drop the rotation as well as set the size, which
    // the axis-aligned check below confirms.
    Place(object, Placement::Rotated);
    const auto before = object->GetMTime();
    object->FitGeometry(image);
    EXPECT_GT(object->GetMTime(), before);

    const mitk::BaseGeometry *geometry = object->GetGeometry();
    const mitk::BoundsArrayType world = geometry->GetBoundsInWorld();
    for (unsigned int i = 0; i < 6; ++i)
      EXPECT_NEAR(world[i], box[i], 1e-9) << Name(shape) << " bound " << i;
    // The fitted centre is the box centre (19, 9.5, 2.25), and the spacing is its half extents
    // (10, 10, 7.5), so the bounds stay at −1 to 1.
    EXPECT_NEAR(geometry->GetOrigin().EuclideanDistanceTo(P(19, 9.5, 2.25)), 0.0, 1e-9) << Name(shape);
    const mitk::Vector3D spacing = geometry->GetSpacing();
    EXPECT_NEAR(spacing[0], 10.0, 1e-9);
    EXPECT_NEAR(spacing[1], 10.0, 1e-9);
    EXPECT_NEAR(spacing[2], 7.5, 1e-9);
    for (unsigned int c = 0; c < 3; ++c)
    {
      for (unsigned int r = 0; r < 3; ++r)
      {
        if (r != c)
        {
          EXPECT_DOUBLE_EQ(geometry->GetMatrixColumn(c)[r], 0.0) << Name(shape) << ": axis-aligned";
        }
      }
    }
    EXPECT_DOUBLE_EQ(geometry->GetBounds()[0], -1.0);
    EXPECT_DOUBLE_EQ(geometry->GetBounds()[1], 1.0);
    EXPECT_TRUE(object->IsInside(P(19, 9.5, 2.25))) << Name(shape);
    EXPECT_FALSE(object->IsInside(P(29.1, 9.5, 2.25))) << Name(shape);
  }

  auto cuboid = mitk::Cuboid::New();
  cuboid->FitGeometry(image);
  // The fitted cuboid fills the whole box, 20 × 20 × 15.
  EXPECT_TRUE(cuboid->IsInside(P(28.9, 19.4, 9.7))) << "the fitted cuboid is the box";
  EXPECT_NEAR(cuboid->GetVolume(), 20.0 * 20.0 * 15.0, 1e-9);
  // A null geometry is accepted and leaves the last fit in place.
  cuboid->FitGeometry(nullptr);
  EXPECT_NEAR(cuboid->GetVolume(), 20.0 * 20.0 * 15.0, 1e-9) << "null leaves it where it was";
}

TEST(BoundingObjectTest, PositiveFlag)
{
  auto ellipsoid = mitk::Ellipsoid::New();
  EXPECT_TRUE(ellipsoid->GetPositive());
  // Turning the flag off must raise the modification time.
  const auto before = ellipsoid->GetMTime();
  ellipsoid->PositiveOff();
  EXPECT_FALSE(ellipsoid->GetPositive());
  EXPECT_GT(ellipsoid->GetMTime(), before);
  ellipsoid->SetPositive(true);
  EXPECT_TRUE(ellipsoid->GetPositive());
  ellipsoid->SetPositive(false);
  // PositiveOn is checked separately, switching from false back to true.
  ellipsoid->PositiveOn();
  EXPECT_TRUE(ellipsoid->GetPositive());
}

TEST(BoundingObjectTest, CloneIsIndependent)
{
  for (Shape shape : AllShapes)
  {
    auto object = Make(shape);
    Place(object, Placement::Rotated);
    object->PositiveOff();
    // The original has built its poly data before cloning; the copy must still own a separate
    // surface.
    object->GetVtkPolyData();

    mitk::BoundingObject::Pointer copy;
    // Clone is called on the concrete class; the cast matches because Make built the type that
    // shape names.
    switch (shape)
    {
      case Shape::Cuboid:
        copy = dynamic_cast<mitk::Cuboid *>(object.GetPointer())->Clone().GetPointer();
        break;
      case Shape::Ellipsoid:
        copy = dynamic_cast<mitk::Ellipsoid *>(object.GetPointer())->Clone().GetPointer();
        break;
      case Shape::Cylinder:
        copy = dynamic_cast<mitk::Cylinder *>(object.GetPointer())->Clone().GetPointer();
        break;
      case Shape::Cone:
        copy = dynamic_cast<mitk::Cone *>(object.GetPointer())->Clone().GetPointer();
        break;
    }
    ASSERT_TRUE(copy.IsNotNull());
    EXPECT_STREQ(copy->GetNameOfClass(), Name(shape));
    EXPECT_FALSE(copy->GetPositive());
    EXPECT_NE(copy->GetGeometry(), object->GetGeometry());
    EXPECT_NE(copy->GetVtkPolyData(), object->GetVtkPolyData());
    // (1, 5.9, 3) lies 3.9 along world +y from the centre, which is object z = −0.975 under
    // Rotated, inside every shape (just inside the cone's base).
    EXPECT_TRUE(copy->IsInside(P(1, 5.9, 3))) << Name(shape) << ": placed like the original";

    // moving the copy leaves the original
    copy->GetGeometry()->Translate(V(100, 0, 0));
    EXPECT_FALSE(copy->IsInside(P(1, 5.9, 3)));
    EXPECT_TRUE(object->IsInside(P(1, 5.9, 3)));
    double b[6];
    object->GetVtkPolyData()->GetBounds(b);
    // The original spans world x from −1 to 3; the copy, moved by 100, spans 99 to 103.
    EXPECT_LT(b[1], 10.0) << Name(shape);
    copy->GetVtkPolyData()->GetBounds(b);
    EXPECT_GT(b[0], 90.0) << Name(shape);
  }
}

TEST(BoundingObjectTest, ClassNamesAndPredicates)
{
  EXPECT_STREQ(mitk::BoundingObject::GetStaticNameOfClass(), "BoundingObject");
  for (Shape shape : AllShapes)
  {
    auto object = Make(shape);
    EXPECT_STREQ(object->GetNameOfClass(), Name(shape));
  }

  auto node = mitk::DataNode::New();
  node->SetData(mitk::Cuboid::New());
  auto other = mitk::DataNode::New();
  other->SetData(mitk::Ellipsoid::New());

  auto isCuboid = mitk::NodePredicateDataType::New("Cuboid");
  EXPECT_TRUE(isCuboid->CheckNode(node));
  EXPECT_FALSE(isCuboid->CheckNode(other));
  // The string predicate compares the exact class name, so a Cuboid is not matched as "Surface",
  // while the templated Surface predicate below accepts the Ellipsoid by its type.
  EXPECT_FALSE(mitk::NodePredicateDataType::New("Surface")->CheckNode(node)) << "the exact class name";

  auto isBoundingObject = mitk::TNodePredicateDataType<mitk::BoundingObject>::New();
  auto isSurface = mitk::TNodePredicateDataType<mitk::Surface>::New();
  EXPECT_TRUE(isBoundingObject->CheckNode(node));
  EXPECT_TRUE(isBoundingObject->CheckNode(other));
  EXPECT_TRUE(isSurface->CheckNode(other));
}
