/*
 * Tests two conversions between meshes and voxel grids: rasterising a closed surface onto a
 * reference image with mitk::SurfaceToImageFilter, and extracting an iso-surface from a mask with
 * mitk::ManualSegmentationToSurfaceFilter. Every image comes from MakeImage, whose grid is
 * rotated, anisotropic and away from the origin, so a filter that ignored direction, spacing or
 * origin would put voxels or points in the wrong place. Results are checked in the reference
 * grid's index coordinates: through IndexToWorld for the rasterised voxels and through IndexBounds
 * for the extracted points. Each filter is also shown refusing inputs and settings by throwing
 * mitk::Exception from Update.
 */
#include "mitkException.h"
#include "mitkImage.h"
#include "mitkManualSegmentationToSurfaceFilter.h"
#include "mitkSurface.h"
#include "mitkSurfaceToImageFilter.h"
#include "mitkTestSupport.h"

#include <itkImage.h>

#include <vtkPolyData.h>
#include <vtkSphereSource.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using mitk::test::P;

namespace
{
  using MaskImage = itk::Image<unsigned char, 3>;

  // An oblique grid: rotated by 30 degrees about z, anisotropic spacing, away from the origin.
  mitk::Image::Pointer MakeImage(itk::Size<3> size, std::function<unsigned char(int, int, int)> value,
                                 std::array<double, 3> spacing = {1.0, 2.0, 1.5})
  {
    // The mask type holds unsigned char, so whatever value returns is stored as a byte; Box
    // returns only 0 or 1.
    auto image = MaskImage::New();
    image->SetRegions(size);
    image->Allocate();
    MaskImage::SpacingType s;
    for (int i = 0; i < 3; ++i)
      s[i] = spacing[i];
    image->SetSpacing(s);
    MaskImage::PointType origin;
    origin[0] = -12.0;
    origin[1] = 7.5;
    origin[2] = 3.0;
    image->SetOrigin(origin);
    // The upper-left 2x2 block of the direction becomes a rotation by pi/6 about z, and the third
    // axis stays as in the identity.
    const double a = M_PI / 6;
    MaskImage::DirectionType direction;
    direction.SetIdentity();
    direction[0][0] = std::cos(a);
    direction[0][1] = -std::sin(a);
    direction[1][0] = std::sin(a);
    direction[1][1] = std::cos(a);
    image->SetDirection(direction);
    // Each voxel is set by calling value with its own index, with x varying fastest.
    for (int z = 0; z < int(size[2]); ++z)
      for (int y = 0; y < int(size[1]); ++y)
        for (int x = 0; x < int(size[0]); ++x)
          image->SetPixel({{x, y, z}}, value(x, y, z));
    auto result = mitk::Image::New();
    // The mitk::Image takes its origin, spacing and direction from the ITK image, so the oblique
    // grid carries over.
    result->InitializeByItkImage(image);
    return result;
  }

  // A closed triangulated sphere; 64 steps in both theta and phi keep its facets close to the
  // given radius.
  mitk::Surface::Pointer Sphere(const mitk::Point3D &centre, double radius)
  {
    auto source = vtkSmartPointer<vtkSphereSource>::New();
    source->SetCenter(centre[0], centre[1], centre[2]);
    source->SetRadius(radius);
    source->SetThetaResolution(64);
    source->SetPhiResolution(64);
    source->Update();
    auto surface = mitk::Surface::New();
    surface->SetVtkPolyData(source->GetOutput());
    return surface;
  }

  // The smallest and largest index coordinates of the surface's points in the image's grid.
  std::array<double, 6> IndexBounds(const mitk::Surface *surface, const mitk::Image *image)
  {
    // The bounds start at plus and minus 1e300 so the first point replaces every one of them; a
    // surface without points would return these values unchanged.
    std::array<double, 6> bounds{1e300, -1e300, 1e300, -1e300, 1e300, -1e300};
    vtkPolyData *polyData = surface->GetVtkPolyData(0);
    for (vtkIdType i = 0; i < polyData->GetNumberOfPoints(); ++i)
    {
      double w[3];
      polyData->GetPoint(i, w);
      mitk::Point3D index;
      // Index coordinates are continuous, so a point between voxel centres gives a fractional
      // index.
      image->GetGeometry(0)->WorldToIndex(P(w[0], w[1], w[2]), index);
      for (int a = 0; a < 3; ++a)
      {
        bounds[2 * a] = std::min(bounds[2 * a], index[a]);
        bounds[2 * a + 1] = std::max(bounds[2 * a + 1], index[a]);
      }
    }
    return bounds;
  }

  // Voxels with x in 2..5, y in 3..6 and z in 1..4 hold 1 and all others 0: a 4x4x4 block.
  unsigned char Box(int x, int y, int z) { return x >= 2 && x <= 5 && y >= 3 && y <= 6 && z >= 1 && z <= 4; }
} // namespace

TEST(SurfaceToImageFilterTest, MarksTheVoxelsInsideTheSurfaceOnTheReferenceGrid)
{
  // A 20x12x16 grid whose voxels all hold 7; the output is still checked as only 0 or 1, so only
  // the grid's geometry may be taken from it.
  auto reference = MakeImage({{20, 12, 16}}, [](int, int, int) { return 7; });
  mitk::Point3D centre;
  // The centre lies at a fractional index, so the sphere is not aligned with voxel centres.
  reference->GetGeometry(0)->IndexToWorld(P(9.3, 5.6, 7.2), centre);
  const double radius = 6.5;

  auto filter = mitk::SurfaceToImageFilter::New();
  filter->SetBackgroundValue(0);
  filter->SetMakeOutputBinary(true);
  filter->SetImage(reference);
  filter->SetInput(Sphere(centre, radius));
  filter->SetTolerance(0.1);
  filter->Update();
  mitk::Image *output = filter->GetOutput();

  ASSERT_NE(output, nullptr);
  // Binary output is expected as unsigned char, whatever the reference image holds.
  EXPECT_EQ(output->GetPixelType().GetTypeAsString(), "scalar (unsigned_char)");
  ASSERT_EQ(output->GetDimension(), 3u);
  for (int a = 0; a < 3; ++a)
    EXPECT_EQ(output->GetDimension(a), reference->GetDimension(a));
  const mitk::BaseGeometry *geometry = output->GetGeometry(0);
  // Two opposite corners and an inner index: matching world positions at all three show that
  // origin, spacing and direction agree.
  for (const auto &index : {P(0, 0, 0), P(19, 11, 15), P(3, 8, 1)})
  {
    mitk::Point3D expected, actual;
    reference->GetGeometry(0)->IndexToWorld(index, expected);
    geometry->IndexToWorld(index, actual);
    EXPECT_LT(expected.EuclideanDistanceTo(actual), 1e-9);
  }

  // away from the tessellated boundary every voxel is decided by its centre
  const auto *voxels = static_cast<const unsigned char *>(output->GetData());
  int inside = 0, outside = 0;
  for (int z = 0; z < 16; ++z)
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 20; ++x)
      {
        mitk::Point3D world;
        geometry->IndexToWorld(P(x, y, z), world);
        const double distance = world.EuclideanDistanceTo(centre);
        // Voxels are stored with x fastest, then y, then z: x + 20 * (y + 12 * z) for this
        // 20x12x16 grid.
        const unsigned char value = voxels[x + 20 * (y + 12 * z)];
        // A band of 0.3 on each side of the radius is left open for the flat facets and the
        // filter's tolerance; voxels in that band need only hold 0 or 1.
        if (distance < radius - 0.3)
        {
          EXPECT_EQ(value, 1) << x << " " << y << " " << z;
          ++inside;
        }
        else if (distance > radius + 0.3)
        {
          EXPECT_EQ(value, 0) << x << " " << y << " " << z;
          ++outside;
        }
        else
          EXPECT_LE(value, 1);
      }
  // More than 100 voxels in each class shows the checks above did not pass on an almost empty set.
  EXPECT_GT(inside, 100);
  EXPECT_GT(outside, 100);
}

TEST(SurfaceToImageFilterTest, EmptySurfaceAndRefusedSettings)
{
  // 4 x 3 x 2 = 24 voxels, all counted below.
  auto reference = MakeImage({{4, 3, 2}}, [](int, int, int) { return 7; });
  auto filter = mitk::SurfaceToImageFilter::New();
  filter->SetImage(reference);
  // A surface with no poly data yields an all-background image rather than an error.
  filter->SetInput(mitk::Surface::New());
  filter->Update();
  ASSERT_NE(filter->GetOutput(), nullptr);
  const auto *voxels = static_cast<const unsigned char *>(filter->GetOutput()->GetData());
  EXPECT_EQ(std::count(voxels, voxels + 24, 0), 24);

  // Each refused setting is applied alone and then undone, so each exception has one cause:
  // non-binary output, then no input surface, then no reference image.
  filter->SetMakeOutputBinary(false);
  EXPECT_THROW(filter->Update(), mitk::Exception);
  filter->SetMakeOutputBinary(true);
  filter->SetInput(nullptr);
  EXPECT_THROW(filter->Update(), mitk::Exception);
  filter->SetInput(mitk::Surface::New());
  filter->SetImage(nullptr);
  EXPECT_THROW(filter->Update(), mitk::Exception);
}

TEST(ManualSegmentationToSurfaceFilterTest, SurfaceAtTheThresholdInWorldCoordinates)
{
  // The Box mask on the oblique grid: a 4x4x4 block of ones.
  auto mask = MakeImage({{10, 10, 8}}, Box);
  auto filter = mitk::ManualSegmentationToSurfaceFilter::New();
  filter->SetInput(mask);
  filter->SetThreshold(0.1);
  filter->UpdateLargestPossibleRegion();
  mitk::Surface *surface = filter->GetOutput();
  ASSERT_NE(surface, nullptr);
  const vtkIdType coarsePoints = surface->GetVtkPolyData(0)->GetNumberOfPoints();
  ASSERT_GT(coarsePoints, 0);
  // The output is expected to hold only polygons: no vertices and no lines.
  EXPECT_EQ(surface->GetVtkPolyData(0)->GetNumberOfVerts(), 0);
  EXPECT_EQ(surface->GetVtkPolyData(0)->GetNumberOfLines(), 0);

  // values rise linearly from 0 to 1 between a voxel outside and its neighbour inside, so 0.1 is
  // reached a tenth of a voxel out from the outside one
  const std::array<double, 6> expected{1.1, 5.9, 2.1, 6.9, 0.1, 4.9};
  // Bounds are compared in the mask's index space, where rotation and spacing drop out: on x,
  // voxel 1 holds 0 and voxel 2 holds 1, so the surface lies at 1.1; voxel 5 holds 1 and voxel 6
  // holds 0, so it lies at 5.9.
  auto bounds = IndexBounds(surface, mask);
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(bounds[i], expected[i], 1e-4) << i;

  // resampled to half the spacing in millimetres: the same place, more points
  const mitk::Vector3D spacing = mask->GetGeometry(0)->GetSpacing();
  // With the default spacing of 1.0, 2.0 and 1.5 this resamples to 0.5, 1.0 and 0.75 per axis.
  filter->SetInterpolation(spacing[0] / 2, spacing[1] / 2, spacing[2] / 2);
  filter->Update();
  EXPECT_GT(filter->GetOutput()->GetVtkPolyData(0)->GetNumberOfPoints(), coarsePoints);
  bounds = IndexBounds(filter->GetOutput(), mask);
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(bounds[i], expected[i], 1e-4) << i;

  // an empty mask has an empty surface
  filter->SetInput(MakeImage({{4, 4, 4}}, [](int, int, int) { return 0; }));
  filter->Update();
  // No voxel of an all-zero mask reaches 0.1, so the surface has no points.
  EXPECT_EQ(filter->GetOutput()->GetVtkPolyData(0)->GetNumberOfPoints(), 0);
}

TEST(ManualSegmentationToSurfaceFilterTest, RefusesWhatItDoesNotSupport)
{
  using Filter = mitk::ManualSegmentationToSurfaceFilter;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each case pairs a name with a change that the filter must refuse once applied.
  const std::vector<std::pair<const char *, std::function<void(Filter &)>>> cases{
    {"Gaussian smoothing", [](Filter &f) { f.SetUseGaussianImageSmooth(true); }},
    {"median filter", [](Filter &f) { f.SetMedianFilter3D(true); }},
    {"surface smoothing", [](Filter &f) { f.SetSmooth(true); }},
    {"DecimatePro", [](Filter &f) { f.SetDecimate(Filter::DecimatePro); }},
    {"quadric decimation", [](Filter &f) { f.SetDecimate(Filter::QuadricDecimation); }},
    {"zero spacing", [](Filter &f) { f.SetInterpolation(1, 0, 1); }},
    {"negative spacing", [](Filter &f) { f.SetInterpolation(1, 1, -1); }},
    {"NaN spacing", [=](Filter &f) { f.SetInterpolation(nan, 1, 1); }},
    {"no input", [](Filter &f) { f.SetInput(nullptr); }},
    {"a 4D input", [](Filter &f)
     {
       // A 3x3x3x2 image of four dimensions.
       const unsigned int sizes[4] = {3, 3, 3, 2};
       auto image = mitk::Image::New();
       image->Initialize(mitk::MakeScalarPixelType<unsigned char>(), 4, sizes);
       f.SetInput(image);
     }},
  };
  // A single voxel of ones at (3, 3, 3) in a 6x6x6 grid, enough to give a non-empty surface with
  // the base settings.
  auto mask = MakeImage({{6, 6, 6}}, [](int x, int y, int z) { return x == 3 && y == 3 && z == 3; });
  for (const auto &[name, change] : cases)
  {
    // A fresh filter for each case, so no change carries over to the next.
    auto filter = Filter::New();
    filter->SetInput(mask);
    filter->SetThreshold(0.1);
    filter->Update(); // the settings before the change work
    change(*filter);
    // The case's name in the message shows which change was not refused.
    EXPECT_THROW(filter->Update(), mitk::Exception) << name;
  }
}
