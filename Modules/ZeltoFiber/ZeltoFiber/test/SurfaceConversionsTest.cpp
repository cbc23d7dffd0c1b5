#include "SurfaceConversions.h"

#include <itkImage.h>

#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
  using MaskImage = itk::Image<unsigned char, 3>;

  // An n x n x n grid of the given spacing, tilted about z, set where `inside(x, y, z)`.
  mitk::Image::Pointer MakeImage(unsigned int n, double spacing, bool (*inside)(int, int, int))
  {
    auto image = MaskImage::New();
    image->SetRegions(MaskImage::SizeType{{n, n, n}});
    image->Allocate();
    image->SetSpacing(spacing);
    MaskImage::PointType origin;
    origin[0] = 4.0;
    origin[1] = -3.0;
    origin[2] = 10.0;
    image->SetOrigin(origin);
    MaskImage::DirectionType direction;
    direction.SetIdentity();
    direction[0][0] = direction[1][1] = std::cos(0.4);
    direction[0][1] = -std::sin(0.4);
    direction[1][0] = std::sin(0.4);
    image->SetDirection(direction);
    for (int z = 0; z < int(n); ++z)
      for (int y = 0; y < int(n); ++y)
        for (int x = 0; x < int(n); ++x)
          image->SetPixel({{x, y, z}}, inside(x, y, z) ? 1 : 0);
    auto result = mitk::Image::New();
    result->InitializeByItkImage(image);
    return result;
  }

  bool Cube(int x, int y, int z) { return x >= 2 && x <= 5 && y >= 2 && y <= 5 && z >= 2 && z <= 5; }
  bool Nothing(int, int, int) { return false; }
} // namespace

TEST(SurfaceConversionsTest, MaskToSurfaceToImageOnAFinerReference)
{
  // the reference has half the mask's spacing on the same tilted grid: reference voxel r lies at
  // mask voxel r / 2
  auto mask = MakeImage(8, 2.0, Cube);
  auto reference = MakeImage(16, 1.0, Nothing);

  auto surface = Zelto::Surface::ImageToSurface(reference, mask);
  ASSERT_TRUE(surface.IsNotNull());
  vtkPolyData *polyData = surface->GetVtkPolyData(0);
  ASSERT_GT(polyData->GetNumberOfPolys(), 0);
  EXPECT_EQ(polyData->GetNumberOfVerts() + polyData->GetNumberOfLines(), 0);

  // the surface lies a tenth of a mask voxel outside the centres of the outer mask voxels, that
  // is at reference index 2.2 and 11.8 along each axis
  auto image = Zelto::Surface::SurfaceToImage(reference, surface);
  ASSERT_TRUE(image.IsNotNull());
  ASSERT_EQ(image->GetDimension(0), 16u);
  const auto *voxels = static_cast<const unsigned char *>(image->GetData());
  for (int z = 0; z < 16; ++z)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
      {
        const bool inside = x >= 3 && x <= 11 && y >= 3 && y <= 11 && z >= 3 && z <= 11;
        ASSERT_EQ(voxels[x + 16 * (y + 16 * z)], inside ? 1 : 0) << x << " " << y << " " << z;
      }

  // without a reference the mask's own spacing is used: a coarser surface in the same place
  auto own = Zelto::Surface::ImageToSurface(nullptr, mask);
  ASSERT_TRUE(own.IsNotNull());
  EXPECT_GT(own->GetVtkPolyData(0)->GetNumberOfPoints(), 0);
  EXPECT_LT(own->GetVtkPolyData(0)->GetNumberOfPoints(), polyData->GetNumberOfPoints());
  double fine[6], coarse[6];
  polyData->GetBounds(fine);
  own->GetVtkPolyData(0)->GetBounds(coarse);
  // z is not tilted: mask index 1.1 and 5.9, 2 mm apart from the origin's 10
  EXPECT_NEAR(coarse[4], 12.2, 1e-4);
  EXPECT_NEAR(coarse[5], 21.8, 1e-4);
  EXPECT_NEAR(fine[4], 12.2, 1e-4);
  EXPECT_NEAR(fine[5], 21.8, 1e-4);

  EXPECT_TRUE(Zelto::Surface::ImageToSurface(reference, nullptr).IsNull());
  EXPECT_TRUE(Zelto::Surface::SurfaceToImage(nullptr, surface).IsNull());
  EXPECT_TRUE(Zelto::Surface::SurfaceToImage(reference, nullptr).IsNull());
}
