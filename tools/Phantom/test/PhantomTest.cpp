/*
 * Tests the synthetic phantom from Zelto::Phantom::Generate. The streamline test checks that each
 * point lies near the centre line of its bundle, which Bundles() and CentreAt() give. The image
 * test checks that anatomy, mask and peaks share one ImageSize grid and samples a single voxel
 * inside the straight bundle. The seed test checks that generation repeats for the same seed and
 * changes with another.
 */
#include "Phantom.h"

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <vtkMath.h>

#include <gtest/gtest.h>

#include <cmath>

TEST(PhantomTest, StreamlinesFollowTheirBundlesInsideTheBrain)
{
  Zelto::Phantom::Options options;
  options.streamlines = 400;
  options.pointsPerStreamline = 30;
  const auto data = Zelto::Phantom::Generate(options);

  ASSERT_EQ(data.tracts->GetNumberOfCells(), 400);
  ASSERT_EQ(data.tracts->GetNumberOfPoints(), 400 * 30);
  EXPECT_EQ(data.tracts->GetPoints()->GetDataType(), VTK_FLOAT);

  const auto &bundles = Zelto::Phantom::Bundles();
  for (vtkIdType s = 0; s < data.tracts->GetNumberOfCells(); ++s)
  {
    // Streamlines are assigned to bundles in turn, so streamline s is checked against bundle s
    // modulo the bundle count.
    const auto &bundle = bundles[static_cast<size_t>(s) % bundles.size()];
    vtkIdType n;
    const vtkIdType *pts;
    data.tracts->GetLines()->GetCellAtId(s, n, pts);
    ASSERT_EQ(n, 30);
    for (vtkIdType j = 0; j < n; ++j)
    {
      double centre[3], tangent[3];
      // Dividing by 29 spreads the 30 points evenly over the parameter range 0 to 1, with point 0
      // at 0 and point 29 at 1.
      Zelto::Phantom::CentreAt(bundle, j / 29.0, centre, tangent);
      const double *p = data.tracts->GetPoint(pts[j]);
      const double d = std::sqrt(vtkMath::Distance2BetweenPoints(p, centre));
      EXPECT_LE(d, bundle.radius + 1.0) << "streamline " << s << " point " << j;
    }
  }
}

TEST(PhantomTest, ImagesShareOneGridAndPeaksFollowTheBundles)
{
  Zelto::Phantom::Options options;
  options.streamlines = 8;
  const auto data = Zelto::Phantom::Generate(options);
  ASSERT_EQ(data.anatomy->GetDimension(), 3u);
  ASSERT_EQ(data.peaks->GetDimension(), 4u);
  EXPECT_EQ(data.peaks->GetDimension(3), 6u);
  for (unsigned int i = 0; i < 3; ++i)
  {
    EXPECT_EQ(data.anatomy->GetDimension(i), Zelto::Phantom::ImageSize[i]);
    EXPECT_EQ(data.mask->GetDimension(i), Zelto::Phantom::ImageSize[i]);
    EXPECT_EQ(data.peaks->GetDimension(i), Zelto::Phantom::ImageSize[i]);
  }
  EXPECT_EQ(data.anatomy->GetPixelType().GetComponentTypeAsString(), "short");
  EXPECT_EQ(data.mask->GetPixelType().GetComponentTypeAsString(), "unsigned_char");
  EXPECT_EQ(data.peaks->GetPixelType().GetComponentTypeAsString(), "float");

  // at the centre of the straight bundle the first peak points along z and the anatomy is bright
  const auto &straight = Zelto::Phantom::Bundles()[1];
  double centre[3], tangent[3];
  Zelto::Phantom::CentreAt(straight, 0.5, centre, tangent);
  mitk::Point3D world;
  mitk::FillVector3D(world, centre[0], centre[1], centre[2]);
  itk::Index<3> index;
  data.anatomy->GetGeometry()->WorldToIndex(world, index);
  const size_t volume = 80ul * 96 * 72;
  // Flat index with x varying fastest on an 80 by 96 by 72 grid; for example, index (1,2,3) gives
  // 1 + 80 * (2 + 96 * 3) = 23201.
  const size_t voxel = static_cast<size_t>(index[0] + 80 * (index[1] + 96 * index[2]));
  EXPECT_EQ(static_cast<short *>(data.anatomy->GetData())[voxel], 200);
  EXPECT_EQ(static_cast<unsigned char *>(data.mask->GetData())[voxel], 1);
  const float *peaks = static_cast<float *>(data.peaks->GetData());
  // Peak components are stored one whole volume after another, so component 2 starts at 2 *
  // volume; only its magnitude is checked, not its sign.
  EXPECT_NEAR(std::abs(peaks[2 * volume + voxel]), 1.0, 1e-3);

  // outside the brain: nothing
  EXPECT_EQ(static_cast<unsigned char *>(data.mask->GetData())[0], 0);
  EXPECT_EQ(static_cast<short *>(data.anatomy->GetData())[0], 0);
}

TEST(PhantomTest, TheSeedDecides)
{
  Zelto::Phantom::Options options;
  options.streamlines = 20;
  const auto a = Zelto::Phantom::Generate(options);
  const auto b = Zelto::Phantom::Generate(options);
  options.seed = 2;
  const auto c = Zelto::Phantom::Generate(options);
  // Only the x coordinate of point 5 is compared between runs.
  EXPECT_EQ(a.tracts->GetPoint(5)[0], b.tracts->GetPoint(5)[0]);
  EXPECT_NE(a.tracts->GetPoint(5)[0], c.tracts->GetPoint(5)[0]);
}
