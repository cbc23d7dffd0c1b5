// Geometry: index/world conversion, bounds, corners, the half-voxel shift of image geometries,
// time geometries, and the modification time of data covering its geometry.

#include "mitkTestSupport.h"
#include <gtest/gtest.h>

#include "mitkBaseData.h"
#include "mitkBaseGeometry.h"
#include "mitkTimeGeometry.h"

#include <thread>
#include <vector>

#include <vtkLinearTransform.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>

namespace
{
  using mitk::test::TestData;
  using mitk::test::P;
  using mitk::test::V;

  // Compares per coordinate with an absolute tolerance and reports which coordinate failed.
  void ExpectNear(const mitk::Point3D &actual, const mitk::Point3D &expected, double tolerance = 1e-9)
  {
    for (unsigned int i = 0; i < 3; ++i)
      EXPECT_NEAR(actual[i], expected[i], tolerance) << "coordinate " << i;
  }

  void ExpectNear(const mitk::Vector3D &actual, const mitk::Vector3D &expected, double tolerance = 1e-9)
  {
    for (unsigned int i = 0; i < 3; ++i)
      EXPECT_NEAR(actual[i], expected[i], tolerance) << "coordinate " << i;
  }

  // Gives the geometry a new affine transform built from the matrix and the offset, in place of
  // its current transform.
  void SetTransform(mitk::BaseGeometry &geometry, const mitk::AffineTransform3D::MatrixType &matrix,
                    const mitk::Vector3D &offset)
  {
    auto transform = mitk::AffineTransform3D::New();
    transform->SetMatrix(matrix);
    transform->SetOffset(offset);
    geometry.SetIndexToWorldTransform(transform);
  }

  // A quarter turn about z with spacing (2, 0.5, 4) and origin (10, 20, 30); every entry of the
  // matrix and of its inverse is a power of two, so edges can be tested exactly:
  //   world = (10 - 0.5 y, 20 + 2 x, 30 + 4 z)
  // Bounds [0, 4] x [0, 2] x [0, 3].
  mitk::Geometry3D::Pointer MakeExactGeometry(bool imageGeometry)
  {
    auto geometry = mitk::Geometry3D::New();
    mitk::AffineTransform3D::MatrixType m;
    m.Fill(0.0);
    // Index y maps to world x with factor -0.5, index x to world y with factor 2, and index z to
    // world z with factor 4. The column norms, and so the spacings, are 2, 0.5 and 4.
    m[0][1] = -0.5;
    m[1][0] = 2.0;
    m[2][2] = 4.0;
    SetTransform(*geometry, m, V(10.0, 20.0, 30.0));
    mitk::BoundsArrayType bounds;
    const double b[6] = {0.0, 4.0, 0.0, 2.0, 0.0, 3.0};
    for (unsigned int i = 0; i < 6; ++i)
      bounds[i] = b[i];
    geometry->SetBounds(bounds);
    // As the tests below show, the image flag puts the box half a voxel lower on every axis.
    geometry->SetImageGeometry(imageGeometry);
    return geometry;
  }

  // The same mapping written out by hand, used to check the geometry. Example: index (1, 2, 3) ->
  // (10 - 1, 20 + 2, 30 + 12) = (9, 22, 42).
  mitk::Point3D ExactWorld(const mitk::Point3D &index)
  {
    return P(10.0 - 0.5 * index[1], 20.0 + 2.0 * index[0], 30.0 + 4.0 * index[2]);
  }

  // A rotation about an oblique axis, unequal spacings, a shear and a translation.
  struct ObliqueTransform
  {
    mitk::AffineTransform3D::MatrixType matrix;
    mitk::Vector3D offset;

    // Rodrigues' rotation about the unit axis (1, 2, 3) / sqrt(14) by 0.7 radians, then multiplied
    // by the shear and by diag(spacing). Scaling column k by spacing[k] gives matrix = R * Shear *
    // diag(0.8, 1.5, 2.5).
    ObliqueTransform()
    {
      const double axis[3] = {1.0 / std::sqrt(14.0), 2.0 / std::sqrt(14.0), 3.0 / std::sqrt(14.0)};
      const double angle = 0.7;
      const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
      const double x = axis[0], y = axis[1], z = axis[2];
      const double rotation[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                                     {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                                     {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
      const double spacing[3] = {0.8, 1.5, 2.5};
      const double shear[3][3] = {{1.0, 0.2, 0.0}, {0.0, 1.0, -0.1}, {0.0, 0.0, 1.0}};
      for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
        {
          double sum = 0.0;
          for (int j = 0; j < 3; ++j)
            sum += rotation[r][j] * shear[j][k];
          matrix[r][k] = sum * spacing[k];
        }
      offset = V(-12.5, 40.0, 3.25);
    }

    // Computes matrix * index + offset directly, independent of the geometry's own conversion.
    mitk::Point3D Apply(const mitk::Point3D &index) const
    {
      mitk::Point3D world;
      for (int r = 0; r < 3; ++r)
        world[r] = matrix[r][0] * index[0] + matrix[r][1] * index[1] + matrix[r][2] * index[2] + offset[r];
      return world;
    }
  };

  TEST(GeometryTest, IndexWorldRoundTripsWithAnObliqueTransform)
  {
    const ObliqueTransform oblique;
    auto geometry = mitk::Geometry3D::New();
    SetTransform(*geometry, oblique.matrix, oblique.offset);

    // The indices are negative, fractional and large, so sign, precision and scale are all
    // exercised.
    const mitk::Point3D indices[] = {P(0, 0, 0), P(1, 2, 3), P(-4.5, 0.25, 100.0), P(1e3, -1e3, 7.0)};
    for (const auto &index : indices)
    {
      SCOPED_TRACE(::testing::Message() << index);
      mitk::Point3D world;
      geometry->IndexToWorld(index, world);
      ExpectNear(world, oblique.Apply(index));

      mitk::Point3D back;
      geometry->WorldToIndex(world, back);
      // The tolerance grows with the index size. For (1e3, -1e3, 7) the norm is about 1414.2, so
      // the allowed error is about 1.4e-6.
      ExpectNear(back, index, 1e-9 * (1.0 + index.GetVectorFromOrigin().GetNorm()));

      // vectors are not translated
      mitk::Vector3D vector = index.GetVectorFromOrigin();
      mitk::Vector3D worldVector;
      geometry->IndexToWorld(vector, worldVector);
      // The expected world vector is the difference of two mapped points, so the offset cancels.
      ExpectNear(worldVector, oblique.Apply(index) - oblique.Apply(P(0, 0, 0)), 1e-9 * (1.0 + vector.GetNorm()));
      mitk::Vector3D indexVector;
      geometry->WorldToIndex(worldVector, indexVector);
      ExpectNear(indexVector, vector, 1e-9 * (1.0 + vector.GetNorm()));
    }

    // Index zero maps to the offset, so the origin equals it.
    ExpectNear(geometry->GetOrigin(), P(-12.5, 40.0, 3.25));
    for (unsigned int i = 0; i < 3; ++i)
    {
      // Column i of the matrix, taken as the image of a unit index step. Its length is the
      // spacing, which includes the shear: spacing[1] = 1.5 * sqrt(1.04), about 1.53, not 1.5.
      const mitk::Vector3D column = oblique.Apply(P(i == 0, i == 1, i == 2)) - oblique.Apply(P(0, 0, 0));
      EXPECT_NEAR(geometry->GetSpacing()[i], column.GetNorm(), 1e-12);
    }
  }

  TEST(GeometryTest, VtkTransformMatchesTheItkTransform)
  {
    const ObliqueTransform oblique;
    vtkNew<vtkMatrix4x4> matrix;
    // The 3x3 part and the offset go into the first three rows; the bottom row keeps the identity
    // values of a new vtkMatrix4x4.
    for (int r = 0; r < 3; ++r)
    {
      for (int c = 0; c < 3; ++c)
        matrix->SetElement(r, c, oblique.matrix[r][c]);
      matrix->SetElement(r, 3, oblique.offset[r]);
    }
    auto geometry = mitk::Geometry3D::New();
    const auto mtime = geometry->GetMTime();
    geometry->SetIndexToWorldTransformByVtkMatrix(matrix);
    // Setting the transform from a VTK matrix must count as a modification.
    EXPECT_GT(geometry->GetMTime(), mtime);

    const mitk::Point3D index = P(3.0, -2.0, 5.5);
    mitk::Point3D world;
    geometry->IndexToWorld(index, world);
    ExpectNear(world, oblique.Apply(index));

    double in[3] = {index[0], index[1], index[2]};
    double out[3];
    // The VTK view of the transform must map points the same way as IndexToWorld.
    geometry->GetVtkTransform()->TransformPoint(in, out);
    ExpectNear(P(out[0], out[1], out[2]), world);
  }

  TEST(GeometryTest, WorldToItkIndexRoundsToTheNearestVoxel)
  {
    auto geometry = MakeExactGeometry(true);
    struct Case
    {
      mitk::Point3D index;
      itk::Index<3> expected;
    };
    // Continuous indices are rounded to the nearest voxel. The expected values round halves
    // upwards: 1.5 -> 2 and -0.5 -> 0, while -0.51 -> -1 and 2.49 -> 2.
    const Case cases[] = {
      {P(0.0, 0.0, 0.0), {{0, 0, 0}}},
      {P(1.5, -0.5, 2.49), {{2, 0, 2}}},
      {P(3.49, 1.51, -0.51), {{3, 2, -1}}},
    };
    for (const auto &c : cases)
    {
      SCOPED_TRACE(::testing::Message() << c.index);
      itk::Index<3> index;
      geometry->WorldToIndex(ExactWorld(c.index), index);
      EXPECT_EQ(index, c.expected);

      mitk::Point3D world;
      // An integer index maps to the world position of that voxel's centre.
      geometry->IndexToWorld(c.expected, world);
      ExpectNear(world, ExactWorld(P(c.expected[0], c.expected[1], c.expected[2])));
    }
    // Bounds [0, 4] on x hold voxels 0 to 3, so x = 4 lies outside.
    EXPECT_TRUE(geometry->IsIndexInside(itk::Index<3>{{3, 1, 2}}));
    EXPECT_FALSE(geometry->IsIndexInside(itk::Index<3>{{4, 1, 2}}));
  }

  TEST(GeometryTest, IsInsideIncludesTheEdges)
  {
    const double d = 1e-9;
    struct Case
    {
      mitk::Point3D index;
      bool insidePlain;
      bool insideImage; // the box starts half a voxel before the first voxel centre
    };
    // The plain box is [0, 4] x [0, 2] x [0, 3], and the image box is [-0.5, 3.5] x [-0.5, 1.5] x
    // [-0.5, 2.5]. Points exactly on an edge count as inside, and d = 1e-9 steps just past an
    // edge.
    const Case cases[] = {
      {P(0.0, 0.0, 0.0), true, true},
      {P(2.0, 1.0, 1.5), true, true},
      {P(4.0, 2.0, 3.0), true, false},
      {P(3.5, 1.5, 2.5), true, true},
      {P(3.5 + d, 1.0, 1.0), true, false},
      {P(4.0 + d, 1.0, 1.0), false, false},
      {P(-0.5, -0.5, -0.5), false, true},
      {P(-d, 1.0, 1.0), false, true},
      {P(1.0, -0.5 - d, 1.0), false, false},
      {P(1.0, 1.0, 3.0 + d), false, false},
      {P(1.0, 1.0, -0.5 - d), false, false},
    };
    for (bool image : {false, true})
    {
      auto geometry = MakeExactGeometry(image);
      for (const auto &c : cases)
      {
        SCOPED_TRACE(::testing::Message() << (image ? "image " : "plain ") << c.index);
        const bool expected = image ? c.insideImage : c.insidePlain;
        EXPECT_EQ(geometry->IsIndexInside(c.index), expected);
        // The same cases checked in world coordinates; the mapping's factors are powers of two, so
        // edge points map back onto the edges.
        EXPECT_EQ(geometry->IsInside(ExactWorld(c.index)), expected);
      }
    }
  }

  TEST(GeometryTest, CornersCentreAndWorldBounds)
  {
    for (bool image : {false, true})
    {
      SCOPED_TRACE(image ? "image" : "plain");
      auto geometry = MakeExactGeometry(image);
      // Image geometries move every corner and the centre by half a voxel down along each index
      // axis.
      const double shift = image ? -0.5 : 0.0;
      const double lower[3] = {0.0 + shift, 0.0 + shift, 0.0 + shift};
      const double upper[3] = {4.0 + shift, 2.0 + shift, 3.0 + shift};
      for (int id = 0; id < 8; ++id)
      {
        SCOPED_TRACE(id);
        // Bit 2 of the id selects the upper x bound, bit 1 upper y, bit 0 upper z. Example: id 5
        // is upper x, lower y, upper z.
        const bool xUpper = (id & 4) != 0, yUpper = (id & 2) != 0, zUpper = (id & 1) != 0;
        const mitk::Point3D expected = ExactWorld(
          P(xUpper ? upper[0] : lower[0], yUpper ? upper[1] : lower[1], zUpper ? upper[2] : lower[2]));
        EXPECT_EQ(geometry->GetCornerPoint(id), expected);
        // In the three-flag form true selects the lower bound, so each flag is the negation of the
        // matching id bit.
        EXPECT_EQ(geometry->GetCornerPoint(!xUpper, !yUpper, !zUpper), expected);
      }
      EXPECT_EQ(geometry->GetCenter(), ExactWorld(P(2.0 + shift, 1.0 + shift, 1.5 + shift)));
      // The extents in mm are 4 * 2 = 8, 2 * 0.5 = 1 and 3 * 4 = 12, so the diagonal is sqrt(64 +
      // 1 + 144) whether or not the box is shifted.
      EXPECT_DOUBLE_EQ(geometry->GetDiagonalLength(), std::sqrt(1.0 + 64.0 + 144.0));

      const mitk::BoundsArrayType world = geometry->GetBoundsInWorld();
      // world x falls with index y; world y and z grow with index x and z
      EXPECT_DOUBLE_EQ(world[0], 10.0 - 0.5 * upper[1]);
      EXPECT_DOUBLE_EQ(world[1], 10.0 - 0.5 * lower[1]);
      EXPECT_DOUBLE_EQ(world[2], 20.0 + 2.0 * lower[0]);
      EXPECT_DOUBLE_EQ(world[3], 20.0 + 2.0 * upper[0]);
      EXPECT_DOUBLE_EQ(world[4], 30.0 + 4.0 * lower[2]);
      EXPECT_DOUBLE_EQ(world[5], 30.0 + 4.0 * upper[2]);

      // Extents are bound differences and do not depend on the image shift. In mm they multiply by
      // the spacing: 4 * 2, 2 * 0.5 and 3 * 4.
      EXPECT_DOUBLE_EQ(geometry->GetExtent(0), 4.0);
      EXPECT_DOUBLE_EQ(geometry->GetExtentInMM(0), 8.0);
      EXPECT_DOUBLE_EQ(geometry->GetExtentInMM(1), 1.0);
      EXPECT_DOUBLE_EQ(geometry->GetExtentInMM(2), 12.0);
      // An axis vector is the matrix column times the extent: (0, 2, 0) * 4 for x, and (-0.5, 0,
      // 0) * 2 for y.
      EXPECT_EQ(geometry->GetAxisVector(0), V(0.0, 8.0, 0.0));
      EXPECT_EQ(geometry->GetAxisVector(1), V(-1.0, 0.0, 0.0));
    }
  }

  TEST(GeometryTest, SetSpacingKeepsDirectionsAndOrigin)
  {
    const ObliqueTransform oblique;
    auto geometry = mitk::Geometry3D::New();
    SetTransform(*geometry, oblique.matrix, oblique.offset);
    std::array<mitk::Vector3D, 3> directions;
    for (unsigned int i = 0; i < 3; ++i)
      directions[i] = geometry->GetMatrixColumn(i) / geometry->GetMatrixColumn(i).GetNorm();
    const mitk::Point3D origin = geometry->GetOrigin();

    const auto mtime = geometry->GetMTime();
    geometry->SetSpacing(V(1.0, 2.0, 0.25));
    EXPECT_GT(geometry->GetMTime(), mtime);
    ExpectNear(geometry->GetSpacing(), V(1.0, 2.0, 0.25), 1e-12);
    // The origin must stay exactly the same, not merely close.
    EXPECT_EQ(geometry->GetOrigin(), origin);
    for (unsigned int i = 0; i < 3; ++i)
    {
      SCOPED_TRACE(i);
      ExpectNear(geometry->GetMatrixColumn(i), directions[i] * geometry->GetSpacing()[i], 1e-12);
    }

    // a degenerate axis gets the unit direction of its index axis
    auto flat = mitk::Geometry3D::New();
    mitk::AffineTransform3D::MatrixType m;
    m.SetIdentity();
    // A zero third column gives the geometry a degenerate z axis.
    m[2][2] = 0.0;
    SetTransform(*flat, m, V(0.0, 0.0, 0.0));
    flat->SetSpacing(V(2.0, 3.0, 5.0));
    // The first column keeps its direction and takes the new spacing 2.
    EXPECT_EQ(flat->GetMatrixColumn(0), V(2.0, 0.0, 0.0));
    EXPECT_EQ(flat->GetMatrixColumn(2), V(0.0, 0.0, 5.0));
  }

  TEST(GeometryTest, CloneIsIndependent)
  {
    auto geometry = MakeExactGeometry(true);
    mitk::Geometry3D::Pointer clone = geometry->Clone();
    ASSERT_TRUE(clone.IsNotNull());
    // The clone has its own transform object, so the changes below cannot reach the original.
    EXPECT_NE(clone->GetIndexToWorldTransform(), geometry->GetIndexToWorldTransform());
    EXPECT_EQ(clone->GetCornerPoint(7), geometry->GetCornerPoint(7));
    EXPECT_TRUE(clone->GetImageGeometry());

    clone->Translate(V(1.0, 0.0, 0.0));
    // Scales the clone's transform in place, bypassing the geometry's setters.
    clone->GetIndexToWorldTransform()->Scale(2.0);
    EXPECT_EQ(geometry->GetOrigin(), P(10.0, 20.0, 30.0));
    // Corner 7 of the image geometry is the upper corner, index (3.5, 1.5, 2.5), and it is
    // unchanged in the original.
    EXPECT_EQ(geometry->GetCornerPoint(7), ExactWorld(P(3.5, 1.5, 2.5)));
  }

  TEST(GeometryTest, DataMTimeCoversItsGeometry)
  {
    // each way of moving or reshaping the data's placement must make the data newer
    const std::pair<const char *, std::function<void(TestData &)>> moves[] = {
      {"origin", [](TestData &d) { d.GetGeometry()->SetOrigin(P(1.0, 2.0, 3.0)); }},
      {"translate", [](TestData &d) { d.GetGeometry()->Translate(V(0.0, 0.0, -1.0)); }},
      {"spacing", [](TestData &d) { d.GetGeometry()->SetSpacing(V(1.0, 1.0, 2.0)); }},
      {"bounds", [](TestData &d) {
         mitk::BoundsArrayType b = d.GetGeometry()->GetBounds();
         b[1] += 1.0;
         d.GetGeometry()->SetBounds(b);
       }},
      {"image geometry", [](TestData &d) { d.GetGeometry()->SetImageGeometry(true); }},
      {"itk transform itself", [](TestData &d) {
         auto offset = d.GetGeometry()->GetIndexToWorldTransform()->GetOffset();
         offset[0] += 5.0;
         // Changes the ITK transform directly, without going through a geometry setter.
         d.GetGeometry()->GetIndexToWorldTransform()->SetOffset(offset);
       }},
      {"later time step", [](TestData &d) { d.GetGeometry(2)->Translate(V(1.0, 0.0, 0.0)); }},
      {"data origin", [](TestData &d) { d.SetOrigin(P(-1.0, 0.0, 0.0)); }},
      {"new geometry", [](TestData &d) { d.SetGeometry(mitk::Geometry3D::New()); }},
    };
    for (const auto &move : moves)
    {
      SCOPED_TRACE(move.first);
      auto data = TestData::New();
      // Three steps, so the move on step 2 has a geometry to act on.
      data->Expand(3);
      const auto mtime = data->GetMTime();
      move.second(*data);
      EXPECT_GT(data->GetMTime(), mtime);
    }
  }

  TEST(GeometryTest, DataGeometryOwnership)
  {
    auto data = TestData::New();
    // New data has one time step; asking for a step past it gives null.
    EXPECT_EQ(data->GetTimeSteps(), 1u);
    ASSERT_NE(data->GetGeometry(), nullptr);
    EXPECT_EQ(data->GetGeometry(1), nullptr);

    auto geometry = MakeExactGeometry(false);
    data->SetGeometry(geometry);
    // SetGeometry keeps the very geometry object passed.
    EXPECT_EQ(data->GetGeometry(), geometry.GetPointer());

    // SetClonedGeometry stores a copy: a different object with the same corners.
    data->SetClonedGeometry(geometry);
    EXPECT_NE(data->GetGeometry(), geometry.GetPointer());
    EXPECT_EQ(data->GetGeometry()->GetCornerPoint(7), geometry->GetCornerPoint(7));

    // every step keeps the placement given
    data->Expand(3);
    // With three steps, each of them takes the placement given here.
    data->SetGeometry(geometry);
    EXPECT_EQ(data->GetTimeSteps(), 3u);
    for (mitk::TimeStepType t = 0; t < 3; ++t)
      EXPECT_EQ(data->GetGeometry(t)->GetOrigin(), geometry->GetOrigin()) << t;

    // a clone of the data owns its geometry
    TestData::Pointer clone = data->Clone();
    // Moving a step of the clone leaves the original's step where it was.
    clone->GetGeometry(1)->Translate(V(1.0, 1.0, 1.0));
    EXPECT_EQ(data->GetGeometry(1)->GetOrigin(), geometry->GetOrigin());
  }

  TEST(TimeGeometryTest, CloneIsDeep)
  {
    auto timeGeometry = mitk::TimeGeometry::New();
    auto geometry = MakeExactGeometry(true);
    // Initialize gives each step its own copy: step 0 is not the geometry passed in, and steps 0
    // and 1 are different objects.
    timeGeometry->Initialize(geometry, 3);
    ASSERT_EQ(timeGeometry->CountTimeSteps(), 3u);
    EXPECT_NE(timeGeometry->GetGeometryForTimeStep(0), geometry.GetPointer());
    EXPECT_NE(timeGeometry->GetGeometryForTimeStep(0), timeGeometry->GetGeometryForTimeStep(1));

    mitk::TimeGeometry::Pointer clone = timeGeometry->Clone();
    ASSERT_EQ(clone->CountTimeSteps(), 3u);
    for (mitk::TimeStepType t = 0; t < 3; ++t)
    {
      SCOPED_TRACE(t);
      EXPECT_NE(clone->GetGeometryForTimeStep(t), timeGeometry->GetGeometryForTimeStep(t));
      EXPECT_EQ(clone->GetGeometryForTimeStep(t)->GetCornerPoint(5), geometry->GetCornerPoint(5));
      EXPECT_TRUE(clone->GetGeometryForTimeStep(t)->GetImageGeometry());
    }
    clone->GetGeometryForTimeStep(1)->Translate(V(0.0, 5.0, 0.0));
    // Growing the clone does not change how many steps the original has.
    clone->Expand(5);
    EXPECT_EQ(timeGeometry->GetGeometryForTimeStep(1)->GetOrigin(), geometry->GetOrigin());
    EXPECT_EQ(timeGeometry->CountTimeSteps(), 3u);
  }

  TEST(TimeGeometryTest, ExpandCopiesTheLastStep)
  {
    auto timeGeometry = mitk::TimeGeometry::New();
    timeGeometry->Initialize(mitk::Geometry3D::New(), 2);
    // Step 1 gets an origin of its own, so the new steps show which step they were copied from.
    timeGeometry->GetGeometryForTimeStep(1)->SetOrigin(P(1.0, 2.0, 3.0));

    const auto mtime = timeGeometry->GetMTime();
    // The new steps 2 and 3 copy the last step, step 1, and each is its own object.
    timeGeometry->Expand(4);
    EXPECT_GT(timeGeometry->GetMTime(), mtime);
    ASSERT_EQ(timeGeometry->CountTimeSteps(), 4u);
    EXPECT_EQ(timeGeometry->GetGeometryForTimeStep(0)->GetOrigin(), P(0.0, 0.0, 0.0));
    for (mitk::TimeStepType t = 2; t < 4; ++t)
    {
      SCOPED_TRACE(t);
      EXPECT_EQ(timeGeometry->GetGeometryForTimeStep(t)->GetOrigin(), P(1.0, 2.0, 3.0));
      EXPECT_NE(timeGeometry->GetGeometryForTimeStep(t), timeGeometry->GetGeometryForTimeStep(1));
    }
    EXPECT_NE(timeGeometry->GetGeometryForTimeStep(2), timeGeometry->GetGeometryForTimeStep(3));

    // never shrinks
    timeGeometry->Expand(1);
    EXPECT_EQ(timeGeometry->CountTimeSteps(), 4u);
    EXPECT_TRUE(timeGeometry->IsValidTimeStep(3));
    EXPECT_FALSE(timeGeometry->IsValidTimeStep(4));
    // A step at or past the count gives null.
    EXPECT_EQ(timeGeometry->GetGeometryForTimeStep(4), nullptr);

    // an empty time geometry grows from a default geometry
    auto empty = mitk::TimeGeometry::New();
    EXPECT_EQ(empty->CountTimeSteps(), 0u);
    empty->Expand(2);
    ASSERT_EQ(empty->CountTimeSteps(), 2u);
    EXPECT_NE(empty->GetGeometryForTimeStep(1), nullptr);
  }

  TEST(TimeGeometryTest, BoundsInWorldSpanEveryStep)
  {
    auto timeGeometry = mitk::TimeGeometry::New();
    timeGeometry->Initialize(mitk::Geometry3D::New(), 2); // unit boxes at the origin
    // Step 1's box becomes [2, 3] x [-3, -2] x [0.5, 1.5]. The union with the unit box of step 0
    // is x [0, 3], y [-3, 1], z [0, 1.5].
    timeGeometry->GetGeometryForTimeStep(1)->Translate(V(2.0, -3.0, 0.5));
    const mitk::BoundsArrayType bounds = timeGeometry->GetBoundsInWorld();
    const double expected[6] = {0.0, 3.0, -3.0, 1.0, 0.0, 1.5};
    for (unsigned int i = 0; i < 6; ++i)
      EXPECT_DOUBLE_EQ(bounds[i], expected[i]) << i;

    // a step set past the end fills the gap
    timeGeometry->SetTimeStepGeometry(MakeExactGeometry(false), 4);
    // Setting step 4 on two steps grows the count to five.
    EXPECT_EQ(timeGeometry->CountTimeSteps(), 5u);
    // The gap steps are filled with copies of the last step that existed before, step 1 at (2, -3,
    // 0.5).
    EXPECT_EQ(timeGeometry->GetGeometryForTimeStep(3)->GetOrigin(), P(2.0, -3.0, 0.5));
  }
  TEST(TimeGeometryTest, StepsAreMadeWhenAskedForAndChangesReachThemAll)
  {
    // A million steps, as a small file of a 4D image with one voxel per volume can ask for.
    const mitk::TimeStepType steps = 1000000;
    auto timeGeometry = mitk::TimeGeometry::New();
    auto geometry = MakeExactGeometry(true);
    timeGeometry->Initialize(geometry, steps);
    ASSERT_EQ(timeGeometry->CountTimeSteps(), steps);

    // Several threads asking for the same steps get the same objects.
    std::vector<std::vector<mitk::BaseGeometry *>> seen(4);
    std::vector<std::thread> threads;
    for (auto &list : seen)
      threads.emplace_back([&list, &timeGeometry] {
        for (mitk::TimeStepType t : {0u, 7u, 999999u, 7u})
          list.push_back(timeGeometry->GetGeometryForTimeStep(t));
      });
    for (auto &thread : threads)
      thread.join();
    for (const auto &list : seen)
      EXPECT_EQ(list, seen[0]);
    // Different steps are different objects, while asking for step 7 twice gives the same object.
    EXPECT_NE(seen[0][0], seen[0][1]);
    EXPECT_EQ(seen[0][1], seen[0][3]);
    // The last step, fetched on demand, has the placement of the geometry used to initialize.
    EXPECT_EQ(seen[0][2]->GetCornerPoint(5), geometry->GetCornerPoint(5));

    // A made step moved apart: bounds and modification time see it; the steps not made yet
    // still count with the first geometry.
    const auto before = timeGeometry->GetMTime();
    // Moves step 7 by 100 along world x.
    seen[0][1]->Translate(V(100.0, 0.0, 0.0));
    EXPECT_GT(timeGeometry->GetMTime(), before);
    const mitk::BoundsArrayType first = geometry->GetBoundsInWorld();
    const mitk::BoundsArrayType all = timeGeometry->GetBoundsInWorld();
    EXPECT_DOUBLE_EQ(all[0], first[0]);
    // The lower x bound still comes from the unmoved steps, while the upper one is pushed 100
    // further by step 7.
    EXPECT_DOUBLE_EQ(all[1], first[1] + 100.0);

    // A change of every step reaches made and not yet made ones alike.
    timeGeometry->ChangeEveryStep([](mitk::BaseGeometry &g) { g.SetOrigin(P(-5.0, 6.0, 7.0)); });
    for (mitk::TimeStepType t : {0u, 7u, 500000u, 999999u})
      EXPECT_EQ(timeGeometry->GetGeometryForTimeStep(t)->GetOrigin(), P(-5.0, 6.0, 7.0)) << t;

    // A clone makes only what was made.
    mitk::TimeGeometry::Pointer clone = timeGeometry->Clone();
    ASSERT_EQ(clone->CountTimeSteps(), steps);
    // Step 123456 was never fetched from the original, yet the clone's copy shows the origin set
    // through ChangeEveryStep.
    EXPECT_EQ(clone->GetGeometryForTimeStep(123456)->GetOrigin(), P(-5.0, 6.0, 7.0));
    // The clone's step 7 is its own object, not the original's.
    EXPECT_NE(clone->GetGeometryForTimeStep(7), timeGeometry->GetGeometryForTimeStep(7));
  }

} // namespace
