// The real-time tracker on small hand-made grids (spacing 1, origin 0, so world coordinates are
// voxel indices and every expectation is exact), and on the phantom's bundles.

#include <Maxima.h>
#include <MaximaData.h>
#include <NonNullVoxels.h>
#include <Phantom.h>
#include <RTT.h>
#include <TrackingMask.h>

#include <mitkAccessByItkException.h>
#include <mitkCuboid.h>
#include <mitkDataNode.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkITKImageImport.h>
#include <mitkImageAccessByItk.h>

#include <itkImage.h>
#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include "FiberTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
  using Zelto::Fiber::MaximaData;
  using Zelto::Fiber::RTT;
  using Vec = std::array<double, 3>;
  using Streamline = std::vector<Vec>;
  using ZeltoFiberTest::MakeCuboid;

  constexpr double Tol = 1e-5; // output points are single precision

  mitk::Point3D P(double x, double y, double z)
  {
    mitk::Point3D p;
    mitk::FillVector3D(p, x, y, z);
    return p;
  }

  // A peak image of nx x ny x nz voxels of 1 mm at the origin, `peaks` peaks per voxel given by
  // `at` (missing peaks stay zero, which reads as no peak).
  mitk::Image::Pointer MakePeaks(unsigned int nx, unsigned int ny, unsigned int nz, unsigned int peaks,
                                 const std::function<std::vector<Vec>(int, int, int)> &at)
  {
    using ImageType = itk::Image<float, 4>;
    ImageType::SizeType size = {{nx, ny, nz, 3 * peaks}};
    auto image = ImageType::New();
    image->SetRegions(size);
    image->Allocate(true);
    for (unsigned int z = 0; z < nz; ++z)
      for (unsigned int y = 0; y < ny; ++y)
        for (unsigned int x = 0; x < nx; ++x)
        {
          const auto list = at(x, y, z);
          for (unsigned int k = 0; k < list.size() && k < peaks; ++k)
            for (unsigned int i = 0; i < 3; ++i)
              image->SetPixel({{x, y, z, 3 * k + i}}, static_cast<float>(list[k][i]));
        }
    return mitk::ImportItkImage(image);
  }

  mitk::Image::Pointer UniformPeaks(unsigned int nx, unsigned int ny, unsigned int nz, const Vec &peak)
  {
    return MakePeaks(nx, ny, nz, 1, [&](int, int, int) { return std::vector<Vec>{peak}; });
  }

  // A 3D image of nx x ny x nz voxels with the given spacing and origin.
  template <typename T>
  mitk::Image::Pointer MakeImage(unsigned int nx, unsigned int ny, unsigned int nz,
                                 const std::function<double(int, int, int)> &at, const Vec &spacing = {1, 1, 1},
                                 const Vec &origin = {0, 0, 0})
  {
    using ImageType = itk::Image<T, 3>;
    typename ImageType::SizeType size = {{nx, ny, nz}};
    auto image = ImageType::New();
    image->SetRegions(size);
    image->SetSpacing(spacing.data());
    image->SetOrigin(origin.data());
    image->Allocate(true);
    for (unsigned int z = 0; z < nz; ++z)
      for (unsigned int y = 0; y < ny; ++y)
        for (unsigned int x = 0; x < nx; ++x)
          image->SetPixel({{x, y, z}}, static_cast<T>(at(x, y, z)));
    return mitk::ImportItkImage(image);
  }

  double Distance(const Vec &a, const Vec &b)
  {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
  }

  bool Contains(const Streamline &line, const Vec &p)
  {
    for (const auto &q : line)
      if (Distance(p, q) < Tol)
        return true;
    return false;
  }

  std::vector<double> Xs(const Streamline &line)
  {
    std::vector<double> xs;
    for (const auto &p : line)
      xs.push_back(p[0]);
    return xs;
  }

  std::vector<double> Range(double first, double last, double step)
  {
    std::vector<double> values;
    for (double v = first; step > 0 ? v <= last + 1e-9 : v >= last - 1e-9; v += step)
      values.push_back(v);
    return values;
  }

  void ExpectNear(const std::vector<double> &actual, const std::vector<double> &expected)
  {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
      EXPECT_NEAR(actual[i], expected[i], Tol) << "at " << i;
  }

  class RTTTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // the tracking view's defaults
      RTT::parameters = {0.1f, 50.0, 1.0, 0.2, 0.0, 200.0, 10};
      output = mitk::FilteredFiberBundle::New(true);
      rtt.SetRTTFibers(output);
      rtt.Init(1); // point limits for seeds placed one by one
      std::srand(1);
    }

    void TearDown() override
    {
      MaximaData::Instance().Remove(peakNode);
      auto &mask = RTT::trackingMask;
      mask.image = nullptr;
      mask.values.clear();
      mask.vectorsPerVoxel = mask.dimX = mask.dimY = mask.dimZ = 0;
    }

    void UsePeaks(mitk::Image *image)
    {
      peakNode->SetData(image);
      MaximaData::Instance().Add(peakNode);
      rtt.maxima = &MaximaData::Instance().Get(peakNode);
    }

    // Fills the tracking mask the way the tracking view does.
    void UseMask(mitk::Image *image)
    {
      auto &mask = RTT::trackingMask;
      mask.image = image;
      mask.vectorsPerVoxel = 1;
      mask.dimX = image->GetDimension(0);
      mask.dimY = image->GetDimension(1);
      mask.dimZ = image->GetDimension(2);
      mask.Read();
      rtt.SetTrackingMaskGeometry(image->GetGeometry(0));
    }

    // Peaks along `peak` everywhere and a float mask of `maskValue`, n x 1 x 1 or n x n x n.
    void UseUniform(unsigned int nx, unsigned int ny, unsigned int nz, const Vec &peak, float maskValue = 1.0f)
    {
      UsePeaks(UniformPeaks(nx, ny, nz, peak));
      UseMask(MakeImage<float>(nx, ny, nz, [&](int, int, int) { return maskValue; }));
    }

    std::vector<Streamline> Streamlines() const
    {
      std::vector<Streamline> result;
      vtkPolyData *polyData = output->GetFiberPolyData();
      vtkCellArray *cells = polyData->GetLines();
      vtkNew<vtkIdList> ids;
      for (vtkIdType c = 0; c < cells->GetNumberOfCells(); ++c)
      {
        cells->GetCellAtId(c, ids);
        Streamline line;
        for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k)
        {
          double p[3];
          polyData->GetPoints()->GetPoint(ids->GetId(k), p);
          line.push_back({p[0], p[1], p[2]});
        }
        result.push_back(line);
      }
      return result;
    }

    vtkIdType NumberOfPoints() const { return output->GetFiberPolyData()->GetPoints()->GetNumberOfPoints(); }

    mitk::DataNode::Pointer peakNode = mitk::DataNode::New();
    mitk::FilteredFiberBundle::Pointer output;
    RTT rtt;
  };

  // ---------------------------------------------------------------------------------------------
  // Non-null voxels of a mask, for every pixel type the access covers.

  template <typename T>
  class NonNullVoxelsTest : public ::testing::Test
  {
  };
  using PixelTypes = ::testing::Types<int, unsigned int, short, unsigned short, char, unsigned char, double, float>;
  TYPED_TEST_SUITE(NonNullVoxelsTest, PixelTypes);

  // Values at some voxels of a 5 x 4 x 3 grid, zero elsewhere; each has its own (y, z) so that a
  // seed can be recognised by its streamline.
  struct MarkedVoxel
  {
    int x, y, z;
    double value;
  };
  const std::vector<MarkedVoxel> &MarkedVoxels()
  {
    static const std::vector<MarkedVoxel> voxels{
      {2, 0, 0, 5}, {3, 1, 0, -3}, {1, 2, 0, 7}, {4, 3, 0, -1}, {0, 0, 1, 100}, {2, 1, 1, 1}, {3, 2, 2, -100},
    };
    return voxels;
  }

  template <typename T>
  double MarkedValue(int x, int y, int z)
  {
    for (const auto &v : MarkedVoxels())
      if (v.x == x && v.y == y && v.z == z)
        return v.value;
    if constexpr (std::is_floating_point_v<T>)
      if (x == 4 && y == 3 && z == 2)
        return std::numeric_limits<double>::quiet_NaN();
    return 0;
  }

  // Whether a marked value selects its voxel: greater than 0 for signed types, any value but 0
  // for unsigned ones (the negative values wrap around).
  template <typename T>
  bool Selected(double value)
  {
    return std::is_unsigned_v<T> ? value != 0 : value > 0;
  }

  template <typename T>
  std::vector<Vec> ExpectedIndices()
  {
    std::vector<Vec> indices;
    for (int z = 0; z < 3; ++z)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
          if (Selected<T>(MarkedValue<T>(x, y, z)))
            indices.push_back({double(x), double(y), double(z)});
    return indices;
  }

  TYPED_TEST(NonNullVoxelsTest, CountsAndPlacesSelectedVoxels)
  {
    using ImageType = itk::Image<TypeParam, 3>;
    const Vec spacing{2, 3, 4}, origin{10, -20, 30};
    auto image = MakeImage<TypeParam>(5, 4, 3, MarkedValue<TypeParam>, spacing, origin);
    const auto expected = ExpectedIndices<TypeParam>();

    auto *itkImage = dynamic_cast<ImageType *>(image->GetItkImage());
    ASSERT_NE(itkImage, nullptr);
    unsigned int count = 4; // added to, not reset
    Zelto::Geometry::GetNbNonNullVoxels<TypeParam, 3>(itkImage, count);
    EXPECT_EQ(count, 4 + expected.size());

    std::vector<mitk::Point3D> points(1, P(-1, -1, -1)); // appended to
    Zelto::Geometry::GetNonNullPoints<TypeParam, 3>(itkImage, image->GetGeometry(0), points);
    ASSERT_EQ(points.size(), 1 + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
      for (int a = 0; a < 3; ++a)
        EXPECT_DOUBLE_EQ(points[i + 1][a], origin[a] + spacing[a] * expected[i][a]) << "point " << i;
  }

  // ---------------------------------------------------------------------------------------------
  // Limits of a kept streamline.

  struct InitCase
  {
    double minLength, maxLength, step;
    std::uint32_t minPts, maxPts;
  };

  TEST_F(RTTTest, InitDerivesPointLimitsFromLengthsAndStep)
  {
    const InitCase cases[] = {
      {0.0, 200.0, 1.0, 3, 202},   // the view's defaults
      {10.0, 200.0, 0.5, 22, 402}, // 10 mm at 0.5 mm: 20 steps, 22 points
      {1.9, 2.9, 1.0, 3, 4},       // integer parts; the minimum is raised to 3
      {0.25, 10.0, 0.25, 3, 42},
      {5.0, 3.0, 1.0, 7, 5}, // a minimum above the maximum keeps nothing
    };
    for (const auto &c : cases)
    {
      RTT::parameters.minFiberLength = c.minLength;
      RTT::parameters.maxFiberLength = c.maxLength;
      RTT::parameters.stepLength = c.step;
      rtt.Init(17);
      EXPECT_EQ(rtt.minPts, c.minPts) << c.minLength << " mm at " << c.step;
      EXPECT_EQ(rtt.maxPts, c.maxPts) << c.maxLength << " mm at " << c.step;
      EXPECT_EQ(rtt.seedCount, 17u);
    }
  }

  TEST_F(RTTTest, InitEmptiesTheOutputButNotTheBuffers)
  {
    UseUniform(10, 10, 10, {1, 0, 0});
    rtt.Seed(P(5, 5, 5));
    ASSERT_EQ(Streamlines().size(), 1u);
    const std::size_t capacity = rtt.streamlinePoints.capacity();
    rtt.Init(1);
    EXPECT_EQ(NumberOfPoints(), 0);
    EXPECT_EQ(rtt.lines->GetNumberOfCells(), 0);
    EXPECT_EQ(rtt.colors->GetNumberOfTuples(), 0);
    EXPECT_EQ(rtt.streamlinePoints.capacity(), capacity);
    rtt.Seed(P(5, 5, 5));
    EXPECT_EQ(Streamlines().size(), 1u); // the arrays take streamlines again after a reset
  }

  // The view recomputes the statistics after each seeding and the bundle may restore its
  // invariants: the tracker's output already satisfies them, so the arrays it writes stay the
  // bundle's own.
  TEST_F(RTTTest, OutputIsAWellFormedBundle)
  {
    UseUniform(10, 10, 10, {1, 0, 0});
    RTT::parameters.seedsPerAxis = 2;
    rtt.SeedFromSelectionObject(MakeCuboid({5, 5, 5}, {2, 2, 2}));
    output->CalculateStatsUsingVisibility();
    ASSERT_EQ(output->GetNumFibers(), 8);
    for (vtkIdType id = 0; id < 8; ++id)
      EXPECT_FLOAT_EQ(output->GetFiberLength(id), 7.0f) << "x from 1 to 8";
    output->UpdateFiberGeometry();
    vtkPolyData *polyData = output->GetFiberPolyData();
    EXPECT_EQ(rtt.points, polyData->GetPoints());
    EXPECT_EQ(rtt.lines, polyData->GetLines());
    EXPECT_EQ(rtt.colors, output->GetFiberColors().GetPointer());
    EXPECT_EQ(output->GetNumFibers(), 8);
  }

  // ---------------------------------------------------------------------------------------------
  // Seeding in a selection object: peaks along x, so each seed gives a straight streamline along x
  // through the seed, at the seed's y and z.

  struct GridCase
  {
    std::uint32_t seedsPerAxis;
    std::size_t streamlines;
  };

  TEST_F(RTTTest, SelectionObjectSeedsOnAGridOfTheBox)
  {
    UseUniform(10, 10, 10, {1, 0, 0});
    // box x 2.25..6.5, y 3..7, z 2..5: every grid coordinate is exact in single precision
    auto cuboid = MakeCuboid({4.375, 5, 3.5}, {2.125, 2, 1.5});
    const GridCase cases[] = {{0, 0}, {1, 1}, {2, 8}, {10, 1000}};
    for (const auto &c : cases)
    {
      RTT::parameters.seedsPerAxis = c.seedsPerAxis;
      rtt.Seed(P(5, 9, 9)); // a streamline the seeding must replace
      rtt.SeedFromSelectionObject(cuboid);
      EXPECT_EQ(rtt.seedCount, c.seedsPerAxis * c.seedsPerAxis * c.seedsPerAxis);
      const auto lines = Streamlines();
      ASSERT_EQ(lines.size(), c.streamlines) << c.seedsPerAxis << " seeds per axis";
      if (c.seedsPerAxis == 1)
      {
        EXPECT_TRUE(Contains(lines[0], {4.375, 5, 3.5})) << "the single seed is the centre";
      }
      if (c.seedsPerAxis < 2)
        continue;
      const unsigned int n = c.seedsPerAxis;
      std::size_t s = 0;
      for (unsigned int i = 0; i < n; ++i)
        for (unsigned int j = 0; j < n; ++j)
          for (unsigned int k = 0; k < n; ++k, ++s)
          {
            const Vec seed{2.25 + i * 4.25 / (n - 1), 3.0 + j * 4.0 / (n - 1), 2.0 + k * 3.0 / (n - 1)};
            EXPECT_TRUE(Contains(lines[s], seed)) << "streamline " << s << " from seed " << seed[0] << ", "
                                                 << seed[1] << ", " << seed[2];
          }
    }
  }

  TEST_F(RTTTest, SeedsOnTheFacesOfTheBoxAreKept)
  {
    UseUniform(10, 10, 10, {1, 0, 0});
    // Box coordinates that single precision cannot hold: rounded grid points on the faces fall
    // just outside the box, yet every one of them seeds.
    const Vec centres[] = {{4.3, 4.7, 4.1}, {3.9, 5.3, 4.9}, {4.65, 4.15, 5.05}};
    for (const Vec &centre : centres)
    {
      auto cuboid = MakeCuboid(centre, {1.7, 2.3, 1.9});
      for (unsigned int n : {2u, 10u})
      {
        RTT::parameters.seedsPerAxis = n;
        rtt.SeedFromSelectionObject(cuboid);
        EXPECT_EQ(Streamlines().size(), n * n * n) << n << " seeds per axis, centre " << centre[0];
      }
    }
  }

  // A cuboid turned by `degrees` about the z axis around its centre.
  mitk::Cuboid::Pointer MakeTurnedCuboid(const Vec &centre, const Vec &radii, double degrees)
  {
    auto cuboid = MakeCuboid(centre, radii);
    const double a = degrees * 3.14159265358979323846 / 180.0;
    auto transform = mitk::AffineTransform3D::New();
    mitk::AffineTransform3D::MatrixType m;
    m.Fill(0.0);
    m(0, 0) = std::cos(a) * radii[0];
    m(1, 0) = std::sin(a) * radii[0];
    m(0, 1) = -std::sin(a) * radii[1];
    m(1, 1) = std::cos(a) * radii[1];
    m(2, 2) = radii[2];
    transform->SetMatrix(m);
    mitk::AffineTransform3D::OutputVectorType offset;
    for (unsigned int i = 0; i < 3; ++i)
      offset[i] = centre[i];
    transform->SetOffset(offset);
    cuboid->GetGeometry(0)->SetIndexToWorldTransform(transform);
    return cuboid;
  }

  TEST_F(RTTTest, SelectionObjectSeedsWhenItsBoxMeetsTheMask)
  {
    // the mask spans -0.5 .. 9.5 on each axis
    UseUniform(10, 10, 10, {1, 0, 0});
    struct Case
    {
      const char *what;
      mitk::Cuboid::Pointer cuboid;
      bool seeds;
    };
    const Case cases[] = {
      {"outside the mask", MakeCuboid({20, 5, 5}, {1, 1, 1}), false},
      {"one corner inside", MakeCuboid({10, 10, 10}, {1, 1, 1}), true},
      {"enclosing the whole mask", MakeCuboid({4.5, 4.5, 4.5}, {8, 8, 8}), true},
      {"a bar through the mask, corners outside", MakeCuboid({4.5, 4.5, 4.5}, {20, 1, 1}), true},
      {"turned, through the mask, corners outside", MakeTurnedCuboid({4.5, 4.5, 4.5}, {20, 1, 1}, 45.0), true},
      // its world bounds overlap the mask's, the box itself passes beside the corner
      {"turned, beside a corner of the mask", MakeTurnedCuboid({-3, -3, 4.5}, {6, 0.5, 1}, -45.0), false},
    };
    for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      RTT::parameters.seedsPerAxis = 2;
      rtt.SeedFromSelectionObject(MakeCuboid({5, 5, 5}, {1, 1, 1}));
      const auto before = Streamlines();
      ASSERT_EQ(before.size(), 8u);

      // enough seeds that some fall in the mask when the box meets it
      RTT::parameters.seedsPerAxis = 21;
      rtt.SeedFromSelectionObject(c.cuboid);
      if (c.seeds)
      {
        EXPECT_EQ(rtt.seedCount, 21u * 21u * 21u);
        EXPECT_FALSE(Streamlines().empty());
        EXPECT_NE(Streamlines(), before);
      }
      else
      {
        EXPECT_EQ(rtt.seedCount, 8u);
        EXPECT_EQ(Streamlines(), before);
      }
    }
  }

  TEST_F(RTTTest, BoxIsInAnatWithoutGeometryOrWithANonFiniteBox)
  {
    UseUniform(10, 10, 10, {1, 0, 0});
    auto inside = MakeCuboid({5, 5, 5}, {1, 1, 1});
    EXPECT_TRUE(rtt.BoxIsInAnat(inside->GetGeometry(0)));
    EXPECT_FALSE(rtt.BoxIsInAnat(nullptr));
    auto broken = MakeCuboid({std::numeric_limits<double>::quiet_NaN(), 5, 5}, {1, 1, 1});
    EXPECT_FALSE(rtt.BoxIsInAnat(broken->GetGeometry(0)));
    rtt.SetTrackingMaskGeometry(nullptr);
    EXPECT_FALSE(rtt.BoxIsInAnat(inside->GetGeometry(0)));
  }

  // ---------------------------------------------------------------------------------------------
  // Seeding from a mask image of any pixel type.

  template <typename T>
  class RTTMaskSeedTest : public RTTTest
  {
  };
  TYPED_TEST_SUITE(RTTMaskSeedTest, PixelTypes);

  TYPED_TEST(RTTMaskSeedTest, SeedsAtTheSelectedVoxelsInVoxelOrder)
  {
    this->UseUniform(5, 4, 3, {1, 0, 0});
    RTT::parameters.minFiberLength = 0;
    auto seeds = MakeImage<TypeParam>(5, 4, 3, MarkedValue<TypeParam>);
    this->rtt.SeedFromMask(seeds);
    const auto expected = ExpectedIndices<TypeParam>();
    EXPECT_EQ(this->rtt.seedCount, expected.size());
    const auto lines = this->Streamlines();
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
      EXPECT_TRUE(Contains(lines[i], expected[i])) << "streamline " << i;
      EXPECT_EQ(lines[i].front()[1], expected[i][1]);
      EXPECT_EQ(lines[i].front()[2], expected[i][2]);
    }
  }

  TEST_F(RTTTest, MaskOfAnotherDimensionThrowsAndKeepsTheOutput)
  {
    UseUniform(10, 10, 10, {1, 0, 0});
    rtt.Seed(P(5, 5, 5));
    const auto before = Streamlines();
    ASSERT_EQ(before.size(), 1u);
    using Image2D = itk::Image<unsigned char, 2>;
    auto flat = Image2D::New();
    flat->SetRegions(Image2D::SizeType{{10, 10}});
    flat->Allocate(true);
    flat->FillBuffer(1);
    EXPECT_THROW(rtt.SeedFromMask(mitk::ImportItkImage(flat)), mitk::AccessByItkException);
    EXPECT_THROW(rtt.SeedFromMask(UniformPeaks(10, 10, 10, {1, 0, 0})), mitk::AccessByItkException);
    EXPECT_EQ(Streamlines(), before);
  }

  // ---------------------------------------------------------------------------------------------
  // Where a run stops. Seeds at integer points of a 10-voxel axis, steps of 1 mm along x.

  TEST_F(RTTTest, StopsAtTheImageBorder)
  {
    UseUniform(10, 10, 10, {1, 0, 0});
    rtt.Seed(P(5, 5, 5));
    // a point is kept when the step from it ends inside: voxel 0 and 9 are only reached as ends
    auto lines = Streamlines();
    ASSERT_EQ(lines.size(), 1u);
    ExpectNear(Xs(lines[0]), Range(1, 8, 1));

    // half steps reach the outer half of voxel 0 (floor(-0.5 + 0.5) = 0), not that of voxel 9
    RTT::parameters.stepLength = 0.5;
    RTT::parameters.seedsPerAxis = 1;
    rtt.SeedFromSelectionObject(MakeCuboid({5, 5, 5}, {0.5, 0.5, 0.5}));
    lines = Streamlines();
    ASSERT_EQ(lines.size(), 1u);
    ExpectNear(Xs(lines[0]), Range(0, 8.5, 0.5));
  }

  TEST_F(RTTTest, StopsWhereTheMaskIsNotAboveTheThreshold)
  {
    UsePeaks(UniformPeaks(10, 10, 10, {1, 0, 0}));
    // 1 up to x = 6, then exactly the threshold 0.1
    UseMask(MakeImage<float>(10, 10, 10, [](int x, int, int) { return x <= 6 ? 1.0 : 0.1f; }));
    rtt.Seed(P(3, 5, 5));
    auto lines = Streamlines();
    ASSERT_EQ(lines.size(), 1u);
    ExpectNear(Xs(lines[0]), Range(1, 5, 1));

    rtt.Init(1);
    rtt.Seed(P(7, 5, 5)); // a seed on a value equal to the threshold
    EXPECT_TRUE(Streamlines().empty());

    // the mask grid reads the threshold through its reference: a lower one lets it through
    RTT::parameters.minTrackingMask = 0.05f;
    rtt.Seed(P(3, 5, 5));
    lines = Streamlines();
    ASSERT_EQ(lines.size(), 1u);
    ExpectNear(Xs(lines[0]), Range(1, 8, 1));
  }

  // A mask of another pixel type is read as 0 to 1 over its range; one of a single value has no
  // range: a value other than 0 holds everything, 0 nothing.
  TEST_F(RTTTest, TracksInsideAnUnsignedCharMaskOfAnyContent)
  {
    struct Case
    {
      const char *what;
      std::function<double(int, int, int)> value;
      bool tracked;
    };
    const Case cases[] = {
      {"1 everywhere", [](int, int, int) { return 1.0; }, true},
      {"255 everywhere", [](int, int, int) { return 255.0; }, true},
      {"0 and 1", [](int x, int, int) { return x < 9 ? 1.0 : 0.0; }, true},
      {"0 everywhere", [](int, int, int) { return 0.0; }, false},
    };
    UsePeaks(UniformPeaks(10, 10, 10, {1, 0, 0}));
    for (const Case &c : cases)
    {
      UseMask(MakeImage<unsigned char>(10, 10, 10, c.value));
      rtt.Init(1);
      rtt.Seed(P(3, 5, 5));
      EXPECT_EQ(Streamlines().size(), c.tracked ? 1u : 0u) << c.what;
    }
  }

  struct AngleCase
  {
    double turn;      // degrees, at x = 5
    double threshold; // degrees
    bool turns;       // whether the streamline follows the turn
  };

  TEST_F(RTTTest, StopsAtTheAngleLimit)
  {
    const AngleCase cases[] = {{45, 50, true}, {60, 50, false}, {60, 70, true}, {30, 20, false}};
    for (const auto &c : cases)
    {
      const double a = c.turn * M_PI / 180.0;
      UsePeaks(MakePeaks(10, 10, 10, 1, [&](int x, int, int) {
        return std::vector<Vec>{x < 5 ? Vec{1, 0, 0} : Vec{std::cos(a), std::sin(a), 0}};
      }));
      UseMask(MakeImage<float>(10, 10, 10, [](int, int, int) { return 1.0; }));
      RTT::parameters.curvatureThreshold = c.threshold;
      rtt.Init(1);
      rtt.Seed(P(2, 2, 5));
      const auto lines = Streamlines();
      ASSERT_EQ(lines.size(), 1u);
      if (c.turns)
      {
        // x = 4 is kept (its step ends at x = 5, where the peak turns) and the step from x = 5
        // follows the turn
        ASSERT_GT(lines[0].size(), 5u) << c.turn << " degrees";
        EXPECT_NEAR(lines[0][3][0], 4, Tol);
        EXPECT_NEAR(lines[0][4][0], 5, Tol);
        EXPECT_NEAR(lines[0][5][0], 5 + std::cos(a), Tol);
        EXPECT_NEAR(lines[0][5][1], 2 + std::sin(a), Tol);
      }
      else
        ExpectNear(Xs(lines[0]), Range(1, 3, 1)); // the step from 4 to 5 would turn too far
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Point limits: an n x 1 x 1 line of voxels seeded in its middle buffers n - 1 points (n - 2 in
  // the output, the seed counted once).

  struct LengthCase
  {
    unsigned int voxels;
    std::size_t outputPoints; // 0: dropped
  };

  TEST_F(RTTTest, DropsStreamlinesOutsideThePointLimits)
  {
    const LengthCase cases[] = {
      {3, 0},     // 2 points buffered, below the minimum of 3
      {4, 2},     // 3 points
      {203, 201}, // 202 points: the maximum for 200 mm at 1 mm
      {204, 0},   // 203 points: dropped whole, not cut
      {400, 0},
    };
    for (const auto &c : cases)
    {
      UseUniform(c.voxels, 1, 1, {1, 0, 0});
      rtt.Init(1);
      rtt.Seed(P(std::floor(c.voxels / 2.0), 0, 0));
      const auto lines = Streamlines();
      if (c.outputPoints == 0)
      {
        EXPECT_TRUE(lines.empty()) << c.voxels << " voxels";
        continue;
      }
      ASSERT_EQ(lines.size(), 1u) << c.voxels << " voxels";
      ExpectNear(Xs(lines[0]), Range(1, c.outputPoints, 1));
    }
  }

  TEST_F(RTTTest, OutputOrderWhenOnlyOneRunProducesPoints)
  {
    UseUniform(10, 10, 10, {1, 0, 0});
    // at x = 0 the first backward step leaves the image: the forward run from the seed
    rtt.Seed(P(0, 5, 5));
    // at x = 9 the first forward step leaves it: the backward run, starting at the seed
    rtt.Seed(P(9, 5, 5));
    const auto lines = Streamlines();
    ASSERT_EQ(lines.size(), 2u);
    ExpectNear(Xs(lines[0]), Range(0, 8, 1));
    ExpectNear(Xs(lines[1]), Range(9, 1, -1));
  }

  // ---------------------------------------------------------------------------------------------
  // Colours: the absolute direction of the step starting at each point.

  struct ColourCase
  {
    Vec peak;
    std::array<unsigned char, 4> rgba;
  };

  TEST_F(RTTTest, ColoursFollowTheStepDirection)
  {
    const double d = std::sqrt(0.5);
    const ColourCase cases[] = {
      {{1, 0, 0}, {255, 0, 0, 255}},
      {{0, -1, 0}, {0, 255, 0, 255}},
      {{d, d, 0}, {180, 180, 0, 255}},
      {{0, 0, 1}, {0, 0, 255, 255}},
    };
    for (const auto &c : cases)
    {
      UseUniform(10, 10, 10, c.peak);
      rtt.Init(1);
      rtt.Seed(P(5, 5, 5));
      ASSERT_EQ(Streamlines().size(), 1u);
      ASSERT_EQ(rtt.colors->GetNumberOfTuples(), NumberOfPoints());
      ASSERT_EQ(rtt.colors->GetNumberOfComponents(), 4);
      for (vtkIdType p = 0; p < NumberOfPoints(); ++p)
        for (int i = 0; i < 4; ++i)
          EXPECT_EQ(rtt.colors->GetValue(4 * p + i), c.rgba[i]) << "point " << p << " of " << c.peak[0] << ", "
                                                               << c.peak[1] << ", " << c.peak[2];
    }
  }

  // ---------------------------------------------------------------------------------------------
  // The mask value weighs the peak against the previous direction, without clamping: at 2 the new
  // direction is 2 p - (g p + (1 - g) previous), normalised.

  TEST_F(RTTTest, FloatMaskValuesAboveOneExtrapolateThePeak)
  {
    const double a = 30.0 * M_PI / 180.0;
    const Vec p{std::cos(a), std::sin(a), 0};
    UsePeaks(MakePeaks(10, 10, 10, 1, [&](int x, int, int) { return std::vector<Vec>{x < 3 ? Vec{1, 0, 0} : p}; }));
    UseMask(MakeImage<float>(10, 10, 10, [](int, int, int) { return 2.0; }));
    RTT::parameters.puncture = 0.5;
    rtt.Seed(P(2, 2, 5));
    const auto lines = Streamlines();
    ASSERT_EQ(lines.size(), 1u);
    // backward: 2, 1 (reversed 1, 2); forward: 2 to 3 along x, then along the blend
    ASSERT_GT(lines[0].size(), 3u);
    EXPECT_NEAR(lines[0][2][0], 3, Tol);
    Vec blend{2 * p[0] - (0.5 * p[0] + 0.5), 2 * p[1] - 0.5 * p[1], 0};
    const double n = std::hypot(blend[0], blend[1]);
    EXPECT_NEAR(lines[0][3][0], 3 + blend[0] / n, Tol);
    EXPECT_NEAR(lines[0][3][1], 2 + blend[1] / n, Tol);
    EXPECT_NEAR(lines[0][3][2], 5, Tol);
  }

  // ---------------------------------------------------------------------------------------------
  // Guarded cases.

  TEST_F(RTTTest, StepLengthThatIsNotPositiveSeedsNothing)
  {
    UseUniform(10, 10, 10, {1, 0, 0});
    RTT::parameters.seedsPerAxis = 2;
    const auto cuboid = MakeCuboid({5, 5, 5}, {2, 2, 2});
    const double steps[] = {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
    for (const double step : steps)
    {
      RTT::parameters.stepLength = 1.0;
      rtt.SeedFromSelectionObject(cuboid);
      ASSERT_EQ(Streamlines().size(), 8u);
      RTT::parameters.stepLength = step;
      rtt.SeedFromSelectionObject(cuboid);
      EXPECT_TRUE(Streamlines().empty()) << "step " << step;
      EXPECT_EQ(rtt.seedCount, 8u);
      rtt.SeedFromMask(MakeImage<unsigned char>(10, 10, 10, [](int, int, int) { return 1; }));
      EXPECT_TRUE(Streamlines().empty()) << "step " << step;
      rtt.Seed(P(5, 5, 5));
      EXPECT_TRUE(Streamlines().empty()) << "step " << step;
    }
  }

  // Along the diagonal the normalised peak and the previous direction are the same unit vector,
  // yet their dot product rounds to 1 + 2^-52: the turn between them is 0, not "no number".
  TEST_F(RTTTest, RoundingAboveOneIsNoTurn)
  {
    UseUniform(10, 10, 10, {1, 1, 1});
    rtt.Seed(P(2, 2, 2));
    const auto lines = Streamlines();
    ASSERT_EQ(lines.size(), 1u);
    // 4 steps back to 2 - 4/sqrt(3) > -0.5, 12 forward to 2 + 12/sqrt(3) < 9.5, the last ends kept out
    ASSERT_EQ(lines[0].size(), 15u);
    const double s = 1.0 / std::sqrt(3.0);
    for (std::size_t k = 0; k < lines[0].size(); ++k)
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(lines[0][k][i], 2 + (double(k) - 3) * s, Tol);
    for (vtkIdType p = 0; p < NumberOfPoints(); ++p)
      EXPECT_EQ(rtt.colors->GetValue(4 * p), 147);
  }

  TEST_F(RTTTest, SeedingWithoutARegisteredPeakGridEmptiesTheOutput)
  {
    UseUniform(10, 10, 10, {1, 0, 0});
    RTT::parameters.seedsPerAxis = 2;
    const auto cuboid = MakeCuboid({5, 5, 5}, {2, 2, 2});
    auto seeds = MakeImage<unsigned char>(10, 10, 10, [](int x, int, int) { return x == 5; });
    auto seedBoth = [&] {
      rtt.SeedFromSelectionObject(cuboid);
      const auto fromObject = Streamlines().size();
      rtt.SeedFromMask(seeds);
      return std::make_pair(fromObject, Streamlines().size());
    };
    ASSERT_EQ(seedBoth(), std::make_pair(std::size_t(8), std::size_t(100)));

    // removed from the registry: the tracker must not read the freed entry
    MaximaData::Instance().Remove(peakNode);
    EXPECT_EQ(seedBoth(), std::make_pair(std::size_t(0), std::size_t(0)));
    rtt.Seed(P(5, 5, 5));
    EXPECT_TRUE(Streamlines().empty());

    // a grid of the same image that is not the registry's entry
    Zelto::Fiber::Maxima copy;
    copy.SetImage(UniformPeaks(10, 10, 10, {1, 0, 0}));
    rtt.maxima = &copy;
    EXPECT_EQ(seedBoth(), std::make_pair(std::size_t(0), std::size_t(0)));

    rtt.maxima = nullptr;
    EXPECT_EQ(seedBoth(), std::make_pair(std::size_t(0), std::size_t(0)));

    // registered again: tracking resumes
    UsePeaks(UniformPeaks(10, 10, 10, {1, 0, 0}));
    EXPECT_EQ(seedBoth(), std::make_pair(std::size_t(8), std::size_t(100)));
  }

  TEST_F(RTTTest, SeedingWithoutMaskOrOutputDoesNothing)
  {
    UseUniform(10, 10, 10, {1, 0, 0});
    RTT::parameters.seedsPerAxis = 2;
    const auto cuboid = MakeCuboid({5, 5, 5}, {2, 2, 2});
    auto seeds = MakeImage<unsigned char>(10, 10, 10, [](int x, int, int) { return x == 5; });

    // an empty tracking mask
    RTT::trackingMask.values.clear();
    rtt.SeedFromSelectionObject(cuboid);
    EXPECT_TRUE(Streamlines().empty());
    EXPECT_EQ(rtt.seedCount, 8u);
    UseMask(MakeImage<float>(10, 10, 10, [](int, int, int) { return 1.0; }));
    rtt.SeedFromSelectionObject(cuboid);
    ASSERT_EQ(Streamlines().size(), 8u);

    // no tracking-mask geometry: a selection object is not in the anatomy, a mask seeds nothing
    rtt.SetTrackingMaskGeometry(nullptr);
    rtt.SeedFromSelectionObject(cuboid);
    EXPECT_EQ(Streamlines().size(), 8u);
    rtt.SeedFromMask(seeds);
    EXPECT_TRUE(Streamlines().empty());
    rtt.SetTrackingMaskGeometry(RTT::trackingMask.image->GetGeometry(0));

    // no output bundle
    rtt.SetRTTFibers(nullptr);
    EXPECT_NO_THROW(rtt.SeedFromSelectionObject(cuboid));
    EXPECT_NO_THROW(rtt.SeedFromMask(seeds));
    EXPECT_NO_THROW(rtt.Seed(P(5, 5, 5)));
    EXPECT_TRUE(Streamlines().empty()); // Init of the mask seeding emptied it before it was unset
  }

  // ---------------------------------------------------------------------------------------------
  // The phantom: a cuboid placed on a bundle's centre curve recovers the bundle.
  //
  // The phantom's peak in a voxel is the tangent of the centre curve at the point nearest to the
  // voxel centre, so an exact integral curve keeps its distance to the centre curve all along (the
  // curves parallel to it). The tracker samples that field at the nearest voxel centre (up to
  // sqrt(3) mm away) and moves in straight 1 mm steps, so a streamline drifts across the bundle by
  // less than one voxel: its distance to the centre curve varies by at most 2 mm over the bundle's
  // length. Near the ends (the caps where the nearest curve point is an end point) the distance
  // to the curve grows as the streamline runs past the end: only points whose nearest curve point
  // lies within the curve's inner 96% are compared. Each streamline must also run along the whole
  // bundle: from its first 5% to its last 5%.

  struct Curve
  {
    std::vector<Vec> points;
    explicit Curve(const Zelto::Phantom::BundleShape &shape)
    {
      for (int i = 0; i <= 2000; ++i)
      {
        Vec p, t;
        Zelto::Phantom::CentreAt(shape, i / 2000.0, p.data(), t.data());
        points.push_back(p);
      }
    }
    // Distance to the curve and the curve parameter of the nearest sample.
    std::pair<double, double> Nearest(const Vec &q) const
    {
      double best = 1e300, t = 0;
      for (std::size_t i = 0; i < points.size(); ++i)
      {
        const double d = Distance(q, points[i]);
        if (d < best)
        {
          best = d;
          t = i / double(points.size() - 1);
        }
      }
      return {best, t};
    }
  };

  TEST_F(RTTTest, FollowsThePhantomBundlesFromACuboidOnTheirCentre)
  {
    Zelto::Phantom::Options options;
    options.streamlines = 4;
    const auto phantom = Zelto::Phantom::Generate(options);
    UsePeaks(phantom.peaks);
    UseMask(phantom.mask);
    RTT::parameters.seedsPerAxis = 5;
    for (const char *name : {"straight", "arc", "bend"})
    {
      const Zelto::Phantom::BundleShape *shape = nullptr;
      for (const auto &b : Zelto::Phantom::Bundles())
        if (b.name == name)
          shape = &b;
      ASSERT_NE(shape, nullptr);
      const Curve curve(*shape);
      Vec centre, tangent;
      Zelto::Phantom::CentreAt(*shape, 0.5, centre.data(), tangent.data());
      rtt.SeedFromSelectionObject(MakeCuboid(centre, {2, 2, 2}));

      const auto lines = Streamlines();
      // of 125 seeds; a few where another bundle's peak is picked first may stop or turn off
      EXPECT_GE(lines.size(), 120u) << name;
      std::size_t along = 0;
      for (const auto &line : lines)
      {
        double low = 1e300, high = 0, first = 1, last = 0;
        for (const auto &p : line)
        {
          const auto [distance, t] = curve.Nearest(p);
          first = std::min(first, t);
          last = std::max(last, t);
          if (t < 0.02 || t > 0.98)
            continue;
          low = std::min(low, distance);
          high = std::max(high, distance);
        }
        if (first > 0.05 || last < 0.95)
          continue;
        ++along;
        EXPECT_LE(high - low, Zelto::Phantom::VoxelSize) << name;
        EXPECT_LE(high, 2 * std::sqrt(3.0) + Zelto::Phantom::VoxelSize) << name;
      }
      EXPECT_GE(along, 120u) << name << ": streamlines running the bundle's whole length";
    }
  }
} // namespace
