// Planes through a reference geometry per view direction, and the slice navigation controller's
// current plane and its update time.

#include <gtest/gtest.h>

#include "mitkPlaneGeometry.h"
#include "mitkSliceNavigationController.h"
#include "mitkTestSupport.h"

#include <cmath>

namespace
{
  using mitk::test::P;
  using mitk::test::V;

  // A 10 x 20 x 30 voxel image geometry, spacing (1, 2, 3), first voxel centre at (5, 6, 7).
  mitk::BaseGeometry::Pointer ImageGeometry()
  {
    auto geometry = mitk::Geometry3D::New();
    // With the image-geometry flag the origin is the centre of voxel 0, so the world box starts
    // half a spacing before it: x 5 - 0.5 * 1 = 4.5, z 7 - 0.5 * 3 = 5.5.
    geometry->SetImageGeometry(true);
    mitk::BoundsArrayType bounds;
    bounds[0] = 0;
    bounds[1] = 10;
    bounds[2] = 0;
    bounds[3] = 20;
    bounds[4] = 0;
    bounds[5] = 30;
    // Bounds are in index units; the world extent on each axis is bounds times spacing: 10 * 1 =
    // 10, 20 * 2 = 40, 30 * 3 = 90 mm.
    geometry->SetBounds(bounds);
    geometry->SetSpacing(V(1, 2, 3));
    geometry->SetOrigin(P(5, 6, 7));
    // The returned smart pointer takes its own reference, so the geometry outlives the local
    // pointer.
    return geometry.GetPointer();
  }

  // Compares the three components one by one with an absolute tolerance of 1e-9, naming the
  // component that fails; ExpectPoint below does the same for points.
  void ExpectVector(const mitk::Vector3D &actual, const mitk::Vector3D &expected)
  {
    for (unsigned int i = 0; i < 3; ++i)
      EXPECT_NEAR(actual[i], expected[i], 1e-9) << "component " << i;
  }

  void ExpectPoint(const mitk::Point3D &actual, const mitk::Point3D &expected)
  {
    for (unsigned int i = 0; i < 3; ++i)
      EXPECT_NEAR(actual[i], expected[i], 1e-9) << "component " << i;
  }

  // What one view direction should give for the ImageGeometry reference when the plane is put on
  // slice 2.
  struct PlaneCase
  {
    mitk::AnatomicalPlane orientation;
    // Number of slices along the normal, which is the image's voxel count on that axis.
    unsigned int slices;
    mitk::Vector3D normal;
    mitk::Point3D originOfSlice2; // corner of the plane through slice 2
    double width, height;         // in-plane extent in mm
  };
} // namespace

TEST(PlaneGeometry, StandardPlanesPerViewDirection)
{
  const auto reference = ImageGeometry();
  // Box edges: x 4.5..14.5, y 5..45, z 5.5..95.5.
  const PlaneCase cases[] = {
    {mitk::AnatomicalPlane::Axial, 30, V(0, 0, 1), P(4.5, 5, 7 + 2 * 3), 10, 40},
    {mitk::AnatomicalPlane::Sagittal, 10, V(1, 0, 0), P(5 + 2, 5, 5.5), 40, 90},
    {mitk::AnatomicalPlane::Coronal, 20, V(0, 1, 0), P(4.5, 6 + 2 * 2, 5.5), 10, 90},
  };
  // In each case the in-plane corner sits on the box edges and the normal coordinate on the centre
  // of voxel 2, e.g. axial z = 7 + 2 * 3 = 13; width and height are the extents of the two
  // in-plane axes, e.g. sagittal y 20 * 2 = 40 by z 30 * 3 = 90.
  for (const auto &c : cases)
  {
    // Tags each failure with the enum's integer value so the failing case can be told apart.
    SCOPED_TRACE(static_cast<int>(c.orientation));
    // Axial counts the 30 z voxels, sagittal the 10 x voxels, coronal the 20 y voxels.
    EXPECT_EQ(mitk::PlaneGeometry::CountSlices(reference, c.orientation), c.slices);
    auto plane = mitk::PlaneGeometry::New();
    plane->InitializeStandardPlane(reference, c.orientation, 2);
    ExpectVector(plane->GetNormal(), c.normal);
    ExpectPoint(plane->GetOrigin(), c.originOfSlice2);
    EXPECT_NEAR(plane->GetExtentInMM(0), c.width, 1e-9);
    EXPECT_NEAR(plane->GetExtentInMM(1), c.height, 1e-9);

    // The voxel centres of slice 2 lie on the plane, those of slice 3 one spacing away.
    mitk::Point3D onSlice, nextSlice;
    // Maps the orientation to the index axis its normal follows; this holds only because this
    // reference's index axes run along the world axes.
    const unsigned int axis = c.orientation == mitk::AnatomicalPlane::Axial ? 2
                              : c.orientation == mitk::AnatomicalPlane::Sagittal ? 0
                                                                                  : 1;
    // A voxel centre inside the image with only the sliced axis changed; axial: index (1, 1, 2) is
    // world (6, 8, 13), on the plane z = 13, and (1, 1, 3) is (6, 8, 16).
    mitk::Point3D index = P(1, 1, 1);
    index[axis] = 2;
    reference->IndexToWorld(index, onSlice);
    index[axis] = 3;
    reference->IndexToWorld(index, nextSlice);
    EXPECT_NEAR(plane->DistanceFromPlane(onSlice), 0.0, 1e-9);
    // Positive because the next slice lies along the normal: axial 16 - 13 = +3, one z spacing.
    EXPECT_NEAR(plane->SignedDistanceFromPlane(nextSlice), reference->GetSpacing()[axis], 1e-9);
    EXPECT_NEAR(plane->DistanceFromPlane(nextSlice), reference->GetSpacing()[axis], 1e-9);
    // Projection moves the point back along the normal by one spacing: axial (6, 8, 16) becomes
    // (6, 8, 13).
    ExpectPoint(plane->Project(nextSlice), nextSlice - c.normal * reference->GetSpacing()[axis]);
  }
}

TEST(PlaneGeometry, PermutedAxesStillGiveTheWorldOrientedPlanes)
{
  // Index axes: 0 along world z, 1 along world x, 2 along -y.
  auto reference = mitk::Geometry3D::New();
  auto transform = mitk::AffineTransform3D::New();
  mitk::AffineTransform3D::MatrixType m;
  m.Fill(0.0);
  // Each matrix column is the world direction of one index axis: m[2][0] makes column 0 world z,
  // m[0][1] column 1 world x, and m[1][2] = -1 column 2 world -y.
  m[2][0] = 1.0;
  m[0][1] = 1.0;
  m[1][2] = -1.0;
  transform->SetMatrix(m);
  reference->SetIndexToWorldTransform(transform);

  auto axial = mitk::PlaneGeometry::New();
  axial->InitializeStandardPlane(reference, mitk::AnatomicalPlane::Axial, 0);
  // The axial plane takes the index axis lying along world z, here axis 0, not index axis 2.
  ExpectVector(axial->GetNormal(), V(0, 0, 1));
  auto coronal = mitk::PlaneGeometry::New();
  coronal->InitializeStandardPlane(reference, mitk::AnatomicalPlane::Coronal, 0);
  ExpectVector(coronal->GetNormal(), V(0, -1, 0)); // follows the index axis' direction
}

TEST(SliceNavigationController, CentreSliceClampingAndPointSelection)
{
  auto controller = mitk::SliceNavigationController::New();
  // Before any input there is no plane and no slice to count.
  EXPECT_EQ(controller->GetCurrentPlaneGeometry(), nullptr);
  EXPECT_EQ(controller->GetSliceCount(), 0u);

  const auto reference = ImageGeometry();
  controller->SetInputWorldGeometry3D(reference);
  // The default direction is axial, so 30 z slices, starting on the middle one, 30 / 2 = 15.
  EXPECT_EQ(controller->GetSliceCount(), 30u);
  EXPECT_EQ(controller->GetSlicePosition(), 15u);
  ASSERT_NE(controller->GetCurrentPlaneGeometry(), nullptr);
  // Slice 15's voxel centre: 7 + 15 * 3 = 52.
  EXPECT_NEAR(controller->GetCurrentPlaneGeometry()->GetOrigin()[2], 7 + 15 * 3, 1e-9);

  // A position past the end is clamped to the last slice, 30 - 1 = 29.
  controller->SetSlicePosition(100);
  EXPECT_EQ(controller->GetSlicePosition(), 29u);

  // z = 7 + 12 + 1 = 20 lies 1 mm above slice 4's centre at 19, under half a spacing (1.5), so
  // slice 4 is chosen; x and y lie outside the image and play no part.
  controller->SelectSliceByPoint(P(0, 0, 7 + 4 * 3 + 1.0));
  EXPECT_EQ(controller->GetSlicePosition(), 4u);

  // Changing the direction rebuilds the slicing: 10 x slices, recentred on 10 / 2 = 5 rather than
  // keeping slice 4.
  controller->SetDefaultViewDirection(mitk::SliceNavigationController::Sagittal);
  EXPECT_EQ(controller->GetDefaultViewDirection(), 1);
  EXPECT_EQ(controller->GetSliceCount(), 10u);
  EXPECT_EQ(controller->GetSlicePosition(), 5u);
  ExpectVector(controller->GetCurrentPlaneGeometry()->GetNormal(), V(1, 0, 0));

  // Taking the input away leaves the controller with no plane again.
  controller->SetInputWorldGeometry3D(nullptr);
  EXPECT_EQ(controller->GetCurrentPlaneGeometry(), nullptr);
}

TEST(SliceNavigationController, UpdateTimeMovesExactlyWhenThePlaneChanges)
{
  auto controller = mitk::SliceNavigationController::New();
  auto reference = ImageGeometry();
  controller->SetInputWorldGeometry3D(reference);

  // The time stamp of the current plane; each later check compares against the last value read.
  auto time = controller->GetCurrentGeometryUpdateTime();
  EXPECT_EQ(controller->GetCurrentGeometryUpdateTime(), time) << "reading must not move it";
  const mitk::PlaneGeometry *before = controller->GetCurrentPlaneGeometry();
  EXPECT_EQ(controller->GetCurrentPlaneGeometry(), before);

  // Setting the slice already shown must not count as a change.
  controller->SetSlicePosition(controller->GetSlicePosition());
  EXPECT_EQ(controller->GetCurrentGeometryUpdateTime(), time) << "same slice";

  controller->SetSlicePosition(3);
  EXPECT_GT(controller->GetCurrentGeometryUpdateTime(), time);
  time = controller->GetCurrentGeometryUpdateTime();

  // Moving the reference geometry moves the plane with it.
  reference->Translate(V(0, 0, 10));
  // No call on the controller in between: it follows the reference's change by itself; slice 3's
  // centre is now (7 + 10) + 3 * 3 = 26.
  EXPECT_GT(controller->GetCurrentGeometryUpdateTime(), time);
  EXPECT_NEAR(controller->GetCurrentPlaneGeometry()->GetOrigin()[2], 17 + 3 * 3, 1e-9);
  time = controller->GetCurrentGeometryUpdateTime();

  controller->SetDefaultViewDirection(mitk::SliceNavigationController::Coronal);
  EXPECT_GT(controller->GetCurrentGeometryUpdateTime(), time);
  time = controller->GetCurrentGeometryUpdateTime();

  // A new geometry object with the same values as the old still counts as a change.
  controller->SetInputWorldGeometry3D(ImageGeometry());
  EXPECT_GT(controller->GetCurrentGeometryUpdateTime(), time);
}
