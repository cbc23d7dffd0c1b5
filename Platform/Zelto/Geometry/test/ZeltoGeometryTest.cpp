/*
 * Tests the geometry helpers. The box of a rotated, shifted geometry must span its turned corners,
 * and each time step of a small 4D image must come back as a 3D copy with the right voxels and
 * spatial geometry. The function must also hand back a 3D image as it is and refuse missing steps.
 */
#include "ZeltoGeometry.h"

#include "mitkException.h"
#include "mitkGeometry3D.h"
#include "mitkITKImageImport.h"

#include <gtest/gtest.h>

#include <itkImage.h>

namespace
{
  using Image4D = itk::Image<short, 4>;

  // 3 x 4 x 5 voxels, 3 volumes; voxel (x, y, z) of volume t holds 1000 t + 100 z + 10 y + x.
  mitk::Image::Pointer MakeImage4D()
  {
    // x runs fastest in memory, so the flat index of voxel (x, y, z) is x + 3 y + 12 z.
    auto image = Image4D::New();
    // Size order is x, y, z, t, which gives three volumes of 60 voxels.
    Image4D::SizeType size = {{3, 4, 5, 3}};
    image->SetRegions(Image4D::RegionType(size));
    Image4D::SpacingType spacing;
    spacing[0] = 2.0, spacing[1] = 1.5, spacing[2] = 3.0, spacing[3] = 1.0;
    image->SetSpacing(spacing);
    Image4D::PointType origin;
    origin[0] = -10.0, origin[1] = 5.0, origin[2] = 7.0, origin[3] = 0.0;
    image->SetOrigin(origin);
    image->Allocate();
    // Values encode their position. For example, voxel (1, 2, 3) of volume 2 holds 2000 + 300 + 20
    // + 1 = 2321.
    for (itk::IndexValueType t = 0; t < 3; ++t)
      for (itk::IndexValueType z = 0; z < 5; ++z)
        for (itk::IndexValueType y = 0; y < 4; ++y)
          for (itk::IndexValueType x = 0; x < 3; ++x)
            image->SetPixel({{x, y, z, t}}, static_cast<short>(1000 * t + 100 * z + 10 * y + x));
    return mitk::ImportItkImage(image);
  }
} // namespace

TEST(ZeltoGeometryBoundingBox, SpansTheCornersOfARotatedBox)
{
  auto geometry = mitk::Geometry3D::New();
  const double bounds[6] = {0.0, 2.0, 0.0, 1.0, 0.0, 1.0};
  geometry->SetFloatBounds(bounds);
  // a quarter turn about z, then a shift
  auto transform = mitk::AffineTransform3D::New();
  mitk::AffineTransform3D::MatrixType matrix;
  matrix.Fill(0.0);
  // This matrix maps (x, y, z) to (-y, x, z).
  matrix(0, 1) = -1.0, matrix(1, 0) = 1.0, matrix(2, 2) = 1.0;
  transform->SetMatrix(matrix);
  mitk::AffineTransform3D::OutputVectorType offset;
  offset[0] = 10.0, offset[1] = 20.0, offset[2] = 30.0;
  transform->SetOffset(offset);
  geometry->SetIndexToWorldTransform(transform);

  const std::array<double, 6> box = Zelto::Geometry::GetBoundingBox(geometry);
  // Worked out: x in [0, 2] and y in [0, 1] give world x = 10 - y in [9, 10] and world y = 20 + x
  // in [20, 22]. World z is 30 + z in [30, 31].
  const std::array<double, 6> expected = {9.0, 10.0, 20.0, 22.0, 30.0, 31.0};
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(box[i], expected[i], 1e-12) << i;
}

TEST(ZeltoGeometryImageForSelectedTime, CopiesOneVolumeWithTheSpatialGeometry)
{
  mitk::Image::Pointer image = MakeImage4D();
  for (unsigned int t = 0; t < 3; ++t)
  {
    mitk::Image::Pointer volume = Zelto::Geometry::GetImageForSelectedTime(image, t);
    ASSERT_EQ(volume->GetDimension(), 3u);
    EXPECT_EQ(volume->GetDimension(0), 3u);
    EXPECT_EQ(volume->GetDimension(1), 4u);
    EXPECT_EQ(volume->GetDimension(2), 5u);
    EXPECT_EQ(volume->GetPixelType(), image->GetPixelType());
    // The volume is read as a flat short array, matching the pixel type of the 4D source.
    const short *values = static_cast<const short *>(volume->GetData());
    // voxel (2, 3, 4) is the last of the volume
    EXPECT_EQ(values[0], 1000 * static_cast<int>(t));
    // Index 59 is the last voxel: 400 + 30 + 2 = 432 above the step's base.
    EXPECT_EQ(values[3 * 4 * 5 - 1], 1000 * static_cast<int>(t) + 432);
    mitk::Point3D world;
    // Index (1, 1, 1) maps to origin plus spacing: (-10 + 2, 5 + 1.5, 7 + 3) = (-8, 6.5, 10).
    volume->GetGeometry()->IndexToWorld(mitk::Point3D(mitk::Point3D::ValueType(1)), world);
    EXPECT_NEAR(world[0], -8.0, 1e-9);
    EXPECT_NEAR(world[1], 6.5, 1e-9);
    EXPECT_NEAR(world[2], 10.0, 1e-9);
  }
}

TEST(ZeltoGeometryImageForSelectedTime, KeepsA3DImageAndRefusesWhatHasNoSuchStep)
{
  mitk::Image::Pointer image = MakeImage4D();
  mitk::Image::Pointer volume = Zelto::Geometry::GetImageForSelectedTime(image, 1);
  // A 3D image comes back as the very same object.
  EXPECT_EQ(Zelto::Geometry::GetImageForSelectedTime(volume, 0).GetPointer(), volume.GetPointer());
  // A 3D image has only step 0, so step 1 throws. The 4D image has steps 0 to 2, so step 3 throws
  // as well.
  EXPECT_THROW(Zelto::Geometry::GetImageForSelectedTime(volume, 1), mitk::Exception);
  EXPECT_THROW(Zelto::Geometry::GetImageForSelectedTime(image, 3), mitk::Exception);
  EXPECT_THROW(Zelto::Geometry::GetImageForSelectedTime(nullptr, 0), mitk::Exception);
}
