/*
 * Tests the glyph grids used for fibre tracking. A peak grid (Maxima) reads a 4-D float image
 * whose fourth axis holds x, y, z of each peak. It turns each triplet into a world vector or a
 * no-peak marker, answers ValidOffset, CandidateCount, PickDirection and AdvecIntegrate, and
 * builds a glyph bundle. A mask grid (TrackingMask) reads a 3-D scalar image and compares each
 * voxel with a threshold it refers to. Both read through a Glyph with a loader, and non-float
 * images are first rescaled onto 0..1 by RescaleToFloat. Values are stored voxel by voxel, x
 * fastest, with vectorsPerVoxel slots each, and a failed read throws and keeps the old values.
 */
#include "Glyph.h"
#include "Maxima.h"
#include "RescaleToFloat.h"
#include "TrackingMask.h"

#include "Phantom.h"
#include "mitkTestSupport.h"

#include <mitkAccessByItkException.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkITKImageImport.h>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <vector>

using Zelto::Fiber::Glyph;
using Zelto::Fiber::IsPeak;
using Zelto::Fiber::Maxima;
using Zelto::Fiber::NoPeak;
using Zelto::Fiber::RawMemoryLoader;
using Zelto::Fiber::TrackingMask;
using Zelto::Fiber::VectorLoader;

namespace
{
  using PeakItkImage = itk::Image<float, 4>;
  using PeakGlyph = Glyph<float, 4, VectorLoader<float, 4>, mitk::Vector3D>;
  using MaskGlyph = Glyph<float, 3, RawMemoryLoader<float, 3>, float>;

  // This NaN is placed in single components of a triplet to see which component the loader tests
  // for NaN.
  constexpr float FloatNaN = std::numeric_limits<float>::quiet_NaN();

  using mitk::test::V;

  // The comparison is done component by component so that a failure names the component and the
  // whole vector.
  void ExpectNear(const mitk::Vector3D &actual, const mitk::Vector3D &expected, double tolerance = 1e-6)
  {
    for (unsigned int i = 0; i < 3; ++i)
      EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i << " of " << actual;
  }

  // A 4-D float image of sx x sy x sz voxels and 3 x peaks volumes, zero (no peak) everywhere.
  struct PeakImageBuilder
  {
    PeakItkImage::Pointer image = PeakItkImage::New();

    PeakImageBuilder(unsigned int sx, unsigned int sy, unsigned int sz, unsigned int volumes)
    {
      // Here volumes is 3 times the number of peaks per voxel. Allocate(true) zeroes every entry,
      // and a zero triplet reads as no peak.
      PeakItkImage::SizeType size = {{sx, sy, sz, volumes}};
      image->SetRegions(size);
      image->Allocate(true);
    }

    // Peak k of voxel (x, y, z); the fourth axis holds x, y, z of peak k at volumes 3k .. 3k + 2.
    PeakImageBuilder &Set(unsigned int x, unsigned int y, unsigned int z, unsigned int k, float a, float b, float c)
    {
      const float value[3] = {a, b, c};
      for (unsigned int i = 0; i < 3; ++i)
      {
        // The fourth-axis index is 3k + i. For example, peak k = 1 writes its components to
        // volumes 3, 4 and 5.
        PeakItkImage::IndexType index = {{x, y, z, 3 * k + i}};
        image->SetPixel(index, value[i]);
      }
      return *this;
    }

    PeakImageBuilder &Geometry(const std::array<double, 3> &spacing, const std::array<double, 9> &direction,
                               const std::array<double, 3> &origin = {0, 0, 0})
    {
      PeakItkImage::SpacingType s;
      PeakItkImage::PointType o;
      PeakItkImage::DirectionType d;
      // The 4x4 direction starts as the identity so the fourth axis keeps a unit direction. Only
      // the upper 3x3 block is taken from `direction`, row by row.
      d.SetIdentity();
      for (unsigned int i = 0; i < 3; ++i)
      {
        s[i] = spacing[i];
        o[i] = origin[i];
        for (unsigned int j = 0; j < 3; ++j)
          d[i][j] = direction[3 * i + j];
      }
      // The fourth axis is not spatial, so it gets spacing 1 and origin 0. Only the first three
      // axes carry the test geometry.
      s[3] = 1.0;
      o[3] = 0.0;
      image->SetSpacing(s);
      image->SetOrigin(o);
      image->SetDirection(d);
      return *this;
    }

    mitk::Image::Pointer Mitk() const { return mitk::ImportItkImage(image); }
  };

  constexpr std::array<double, 9> Identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

  // A scalar image of the given size whose buffer holds `values` (x fastest), the rest zero.
  template <typename T, unsigned int N>
  mitk::Image::Pointer ScalarImage(const std::array<unsigned int, N> &extent, const std::vector<T> &values)
  {
    using ImageType = itk::Image<T, N>;
    auto image = ImageType::New();
    typename ImageType::SizeType size;
    for (unsigned int i = 0; i < N; ++i)
      size[i] = extent[i];
    image->SetRegions(size);
    image->Allocate(true);
    // Only values.size() entries are copied and Allocate(true) left the rest zero. So {1.0f} sets
    // one voxel of an image.
    std::copy(values.begin(), values.end(), image->GetBufferPointer());
    return mitk::ImportItkImage(image);
  }

  // A 1 x 1 x 1 x 3 image of colour pixels.
  mitk::Image::Pointer RgbImage()
  {
    using RgbImageType = itk::Image<itk::RGBPixel<unsigned char>, 4>;
    auto image = RgbImageType::New();
    RgbImageType::SizeType size = {{1, 1, 1, 3}};
    image->SetRegions(size);
    image->Allocate(true);
    return mitk::ImportItkImage(image);
  }

  // A peak grid of one voxel per entry of `peaks` (along x), filled without an image.
  Maxima GridOf(const std::vector<std::vector<mitk::Vector3D>> &peaks, unsigned int vectorsPerVoxel)
  {
    Maxima grid;
    // No image or geometry is bound, so the grid holds exactly these vectors, with no rescaling.
    grid.vectorsPerVoxel = vectorsPerVoxel;
    grid.dimX = static_cast<std::uint32_t>(peaks.size());
    grid.dimY = grid.dimZ = 1;
    for (const auto &voxel : peaks)
    {
      // Missing slots are filled with NoPeak and extra vectors are dropped. For example, with
      // vectorsPerVoxel 3 a voxel {a} becomes a, marker, marker.
      for (unsigned int k = 0; k < vectorsPerVoxel; ++k)
        grid.values.push_back(k < voxel.size() ? voxel[k] : NoPeak());
    }
    return grid;
  }

  // The two points of every segment of a bundle.
  std::vector<std::array<mitk::Vector3D, 2>> Segments(const mitk::FiberBundle *bundle)
  {
    std::vector<std::array<mitk::Vector3D, 2>> segments;
    vtkPolyData *polyData = bundle->GetFiberPolyData();
    for (vtkIdType c = 0; c < polyData->GetNumberOfCells(); ++c)
    {
      vtkIdType n;
      const vtkIdType *pts;
      // Each line cell is expected to have exactly two points. The loop still reads only the first
      // two if the check fails.
      polyData->GetLines()->GetCellAtId(c, n, pts);
      EXPECT_EQ(n, 2);
      double a[3], b[3];
      polyData->GetPoint(pts[0], a);
      polyData->GetPoint(pts[1], b);
      segments.push_back({V(a[0], a[1], a[2]), V(b[0], b[1], b[2])});
    }
    return segments;
  }
} // namespace

// --- the vector loader ----------------------------------------------------------------------------

TEST(GlyphVectorLoader, TripletsBecomePeaksOrTheMarker)
{
  struct Case
  {
    float a, b, c;
    bool peak;
  };
  // Each case is one voxel with one peak slot. A rejected triplet must come back as infinity in
  // all three components.
  const std::vector<Case> cases = {
    {0.004f, 0.003f, 0.002f, false}, // sum below 0.01
    {0.01f, 0.0f, 0.0f, false},      // the single-precision 0.01 lies below the double 0.01
    {-0.005f, 0.003f, -0.003f, true}, // absolute values sum above 0.01
    {0.0f, 0.0f, 0.0f, false},
    {FloatNaN, 1.0f, 0.0f, false},
    {1.0f, FloatNaN, 0.0f, true}, // only x is tested for NaN
    {0.25f, -0.5f, 2.0f, true},
  };
  PeakImageBuilder builder(static_cast<unsigned int>(cases.size()), 1, 1, 3);
  for (unsigned int i = 0; i < cases.size(); ++i)
    builder.Set(i, 0, 0, 0, cases[i].a, cases[i].b, cases[i].c);

  VectorLoader<float, 4> loader; // no geometry: stored as read
  // Load takes the image and the number of vectors to return, here one per voxel.
  const auto peaks = loader.Load(builder.image, static_cast<unsigned int>(cases.size()));
  ASSERT_EQ(peaks.size(), cases.size());
  for (unsigned int i = 0; i < cases.size(); ++i)
  {
    SCOPED_TRACE(i);
    EXPECT_EQ(IsPeak(peaks[i]), cases[i].peak);
    if (!cases[i].peak)
    {
      for (unsigned int j = 0; j < 3; ++j)
        EXPECT_EQ(peaks[i][j], std::numeric_limits<double>::infinity());
      continue;
    }
    // A peak is stored as its float components widened to double, with no other change.
    EXPECT_EQ(peaks[i][0], static_cast<double>(cases[i].a));
    if (std::isnan(cases[i].b))
      EXPECT_TRUE(std::isnan(peaks[i][1]));
    else
      EXPECT_EQ(peaks[i][1], static_cast<double>(cases[i].b));
    EXPECT_EQ(peaks[i][2], static_cast<double>(cases[i].c));
  }
}

TEST(GlyphVectorLoader, StoresVoxelOrderThenPeakOrder)
{
  // 2 x 2 x 2 voxels, two peaks each; peak k of voxel v is (v, k + 1, 1)
  PeakImageBuilder builder(2, 2, 2, 6);
  for (unsigned int z = 0; z < 2; ++z)
    for (unsigned int y = 0; y < 2; ++y)
      for (unsigned int x = 0; x < 2; ++x)
        for (unsigned int k = 0; k < 2; ++k)
          builder.Set(x, y, z, k, static_cast<float>((z * 2 + y) * 2 + x), k + 1.0f, 1.0f);
  // 16 vectors: 8 voxels times 2 peaks.
  const auto peaks = VectorLoader<float, 4>().Load(builder.image, 16);
  ASSERT_EQ(peaks.size(), 16u);
  for (unsigned int v = 0; v < 8; ++v)
    for (unsigned int k = 0; k < 2; ++k)
      ExpectNear(peaks[v * 2 + k], V(v, k + 1.0, 1.0), 0.0);
}

TEST(GlyphVectorLoader, LengthsAreScaledByTheirShareOfTheLongestWorldLength)
{
  const double s = std::sqrt(0.5);
  struct Case
  {
    const char *name;
    std::array<double, 3> spacing;
    std::array<double, 9> direction;
    std::vector<mitk::Vector3D> raw;      // one peak per voxel along x
    std::vector<mitk::Vector3D> expected; // world vector v scaled by |v| / longest |v|
  };
  // Case one: lengths 2 and 1 with a longest of 2, so (0, 1, 0) is scaled by 1 / 2 to (0, 0.5, 0).
  // Case two: world (0, 2, 0) is scaled by 2 / 3 to (0, 4/3, 0), and (0, 0, 1) by 1 / 3.
  const std::vector<Case> cases = {
    {"unit spacing: lengths 2 and 1 end as 2 and 0.5",
     {1, 1, 1},
     Identity,
     {V(2, 0, 0), V(0, 1, 0)},
     {V(2, 0, 0), V(0, 0.5, 0)}},
    {"anisotropic spacing, rotated 90 degrees about z",
     // index x -> world y, index y -> world -x
     {2, 1, 0.5},
     {0, -1, 0, 1, 0, 0, 0, 0, 1},
     // world: (0, 2, 0) length 2; (-3, 0, 0) length 3 (longest); (0, 0, 1) length 1
     {V(1, 0, 0), V(0, 3, 0), V(0, 0, 2)},
     {V(0, 4.0 / 3.0, 0), V(-3, 0, 0), V(0, 0, 1.0 / 3.0)}},
    {"oblique orientation",
     {1, 2, 1},
     {s, -s, 0, s, s, 0, 0, 0, 1},
     // world: (s, s, 0) length 1; (-2s, 2s, 0) length 2 (longest)
     {V(1, 0, 0), V(0, 1, 0)},
     {V(0.5 * s, 0.5 * s, 0), V(-2 * s, 2 * s, 0)}},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    PeakImageBuilder builder(static_cast<unsigned int>(c.raw.size()), 1, 1, 3);
    // The origin is not the default, yet the expected vectors ignore it, because peaks are
    // directions and not positions.
    builder.Geometry(c.spacing, c.direction, {10, -20, 30});
    for (unsigned int i = 0; i < c.raw.size(); ++i)
      builder.Set(i, 0, 0, 0, c.raw[i][0], c.raw[i][1], c.raw[i][2]);

    // through the peak grid, which takes the geometry of the image
    Maxima grid;
    // SetImage binds the image, gives its geometry to the loader and reads, so values hold world
    // vectors.
    grid.SetImage(builder.Mitk());
    ASSERT_EQ(grid.values.size(), c.expected.size());
    for (unsigned int i = 0; i < c.expected.size(); ++i)
      ExpectNear(grid.values[i], c.expected[i], 1e-6);
  }
}

TEST(GlyphVectorLoader, MarkersStayMarkersWhenLengthsAreRescaled)
{
  PeakImageBuilder builder(2, 1, 1, 6);
  // Six volumes give two peaks per voxel. Voxel 0 has (2, 0, 0) in slot 0, and voxel 1 has (0, 1,
  // 0) in slot 1.
  builder.Set(0, 0, 0, 0, 2, 0, 0).Set(1, 0, 0, 1, 0, 1, 0); // voxel 1, slot 0 empty
  Maxima grid;
  grid.SetImage(builder.Mitk());
  ASSERT_EQ(grid.values.size(), 4u);
  EXPECT_TRUE(IsPeak(grid.values[0]));
  EXPECT_FALSE(IsPeak(grid.values[1]));
  EXPECT_FALSE(IsPeak(grid.values[2]));
  // The marker keeps its infinite components instead of being scaled like a peak.
  EXPECT_EQ(grid.values[2][0], std::numeric_limits<double>::infinity());
  // The longest length is 2, so (0, 1, 0) is scaled by 1 / 2.
  ExpectNear(grid.values[3], V(0, 0.5, 0));
}

// --- reading, per pixel type -----------------------------------------------------------------------

template <typename T>
class GlyphRead : public ::testing::Test
{
};
using ScalarTypes = ::testing::Types<int, unsigned int, short, unsigned short, char, unsigned char, double, float>;
TYPED_TEST_SUITE(GlyphRead, ScalarTypes);

// Float images are read as they are; every other type is rescaled linearly onto 0..1.
TYPED_TEST(GlyphRead, BothLoadersReadEveryScalarType)
{
  using T = TypeParam;
  constexpr bool isFloat = std::is_same_v<T, float>;
  // The char types cannot hold 1000, so 100 is used as the largest value for them.
  const T top = std::numeric_limits<T>::max() >= 1000 ? T(1000) : T(100);
  // Non-float values are rescaled from min..max onto 0..1. With 0 and top both present, each value
  // becomes value / top: top / 4 becomes 0.25.
  const double scale = isFloat ? 1.0 : static_cast<double>(top);

  // mask grid: values 0, top / 4, top / 2, top over 2 x 2 x 1 voxels
  {
    const std::vector<T> values = {T(0), T(top / 4), T(top / 2), top};
    MaskGlyph mask;
    mask.image = ScalarImage<T, 3>({2, 2, 1}, values);
    mask.vectorsPerVoxel = 1;
    mask.dimX = 2;
    mask.dimY = 2;
    mask.dimZ = 1;
    mask.Read();
    ASSERT_EQ(mask.values.size(), 4u);
    for (unsigned int i = 0; i < 4; ++i)
      EXPECT_NEAR(mask.values[i], static_cast<double>(values[i]) / scale, 1e-6) << i;
  }

  // peak grid without geometry: voxel 0 holds (top, 0, 0), voxel 1 (0, top / 2, 0) (volume-major)
  {
    // x runs fastest, then the fourth axis. Entries 0 and 1 are volume 0, the x components of
    // voxels 0 and 1; entries 2 and 3 are volume 1, and entries 4 and 5 are volume 2.
    const std::vector<T> values = {top, T(0), T(0), T(top / 2), T(0), T(0)};
    // No geometry is given to this loader, so no world transform or length rescaling applies.
    PeakGlyph peaks;
    peaks.image = ScalarImage<T, 4>({2, 1, 1, 3}, values);
    peaks.vectorsPerVoxel = 1;
    peaks.dimX = 2;
    peaks.dimY = 1;
    peaks.dimZ = 1;
    peaks.Read();
    ASSERT_EQ(peaks.values.size(), 2u);
    ExpectNear(peaks.values[0], V(top / scale, 0, 0));
    ExpectNear(peaks.values[1], V(0, (top / 2) / scale, 0));
  }
}

TEST(GlyphRead, ReadingReplacesTheValues)
{
  MaskGlyph mask;
  // Five old values meet a three-voxel image. Read must leave exactly three values, not overwrite
  // only a prefix.
  mask.values = {7.0f, 8.0f, 9.0f, 10.0f, 11.0f};
  mask.image = ScalarImage<float, 3>({3, 1, 1}, {1.0f, 2.0f, 3.0f});
  mask.vectorsPerVoxel = 1;
  mask.dimX = 3;
  mask.dimY = mask.dimZ = 1;
  mask.Read();
  EXPECT_EQ(mask.values, (std::vector<float>{1.0f, 2.0f, 3.0f}));
}

// A failed read throws and keeps the old values.
TEST(GlyphRead, FailuresKeepTheValues)
{
  struct Case
  {
    const char *name;
    mitk::Image::Pointer image;
    std::uint32_t vectorsPerVoxel, dimX, dimY, dimZ;
    bool accessError; // the image cannot be taken as a float image of the grid's dimension
  };

  // The cases with accessError false get past the image access and then fail a size check. For
  // example, 4 volumes are not whole triplets, and dimX 3 asks for 3 voxels from a 2-voxel buffer.
  const std::vector<Case> peakCases = {
    {"no image", nullptr, 1, 1, 1, 1, true},
    {"3-D image", ScalarImage<float, 3>({2, 2, 2}, {1.0f}), 1, 2, 2, 2, true},
    {"fourth axis not a multiple of 3", ScalarImage<float, 4>({2, 1, 1, 4}, {1.0f, 1.0f}), 1, 2, 1, 1, false},
    {"fewer values than the sizes say", ScalarImage<float, 4>({2, 1, 1, 3}, {1.0f, 1.0f}), 1, 3, 1, 1, false},
    {"fewer peaks per voxel than said", ScalarImage<float, 4>({2, 1, 1, 3}, {1.0f, 1.0f}), 2, 2, 1, 1, false},
    {"colour pixels", RgbImage(), 1, 1, 1, 1, true},
  };
  for (const auto &c : peakCases)
  {
    SCOPED_TRACE(c.name);
    PeakGlyph peaks;
    // A peak and a marker serve as old values, and both must survive every failed read.
    peaks.values = {V(1, 2, 3), NoPeak()};
    peaks.image = c.image;
    peaks.vectorsPerVoxel = c.vectorsPerVoxel;
    peaks.dimX = c.dimX;
    peaks.dimY = c.dimY;
    peaks.dimZ = c.dimZ;
    if (c.accessError)
      EXPECT_THROW(peaks.Read(), mitk::AccessByItkException);
    else
      EXPECT_THROW(peaks.Read(), mitk::Exception);
    ASSERT_EQ(peaks.values.size(), 2u);
    ExpectNear(peaks.values[0], V(1, 2, 3), 0.0);
    EXPECT_FALSE(IsPeak(peaks.values[1]));
  }

  const std::vector<Case> maskCases = {
    {"no image", nullptr, 1, 1, 1, 1, true},
    {"4-D image", ScalarImage<float, 4>({2, 1, 1, 3}, {1.0f}), 1, 2, 1, 1, true},
    {"more values than the buffer holds", ScalarImage<float, 3>({2, 2, 2}, {1.0f}), 1, 3, 2, 2, false},
    {"more values than the rescaled buffer holds", ScalarImage<short, 3>({2, 2, 2}, {1}), 2, 2, 2, 2, false},
  };
  for (const auto &c : maskCases)
  {
    SCOPED_TRACE(c.name);
    MaskGlyph mask;
    mask.values = {0.25f, 0.5f};
    mask.image = c.image;
    mask.vectorsPerVoxel = c.vectorsPerVoxel;
    mask.dimX = c.dimX;
    mask.dimY = c.dimY;
    mask.dimZ = c.dimZ;
    if (c.accessError)
      EXPECT_THROW(mask.Read(), mitk::AccessByItkException);
    else
      EXPECT_THROW(mask.Read(), mitk::Exception);
    EXPECT_EQ(mask.values, (std::vector<float>{0.25f, 0.5f}));
  }
}

// --- rescaling --------------------------------------------------------------------------------------

TEST(RescaleToFloat, MapsTheValueRangeOntoZeroToOneOnTheSameGrid)
{
  using ShortImage = itk::Image<short, 3>;
  auto input = ShortImage::New();
  ShortImage::SizeType size = {{4, 1, 1}};
  input->SetRegions(size);
  input->Allocate();
  ShortImage::SpacingType spacing;
  spacing[0] = 2.0;
  spacing[1] = 3.0;
  spacing[2] = 0.5;
  input->SetSpacing(spacing);
  ShortImage::PointType origin;
  origin[0] = -5.0;
  origin[1] = 7.0;
  origin[2] = 1.0;
  input->SetOrigin(origin);
  // The range -200..600 is 800 wide, so 0 maps to 200 / 800 = 0.25 and 200 maps to 400 / 800 =
  // 0.5.
  const short values[4] = {-200, 0, 200, 600};
  std::copy(values, values + 4, input->GetBufferPointer());

  itk::Image<float, 3>::Pointer output;
  // The result is written into `output`, passed by reference. Size, spacing and origin must carry
  // over from the input.
  Zelto::Common::RescaleToFloat(input.GetPointer(), output);
  ASSERT_TRUE(output.IsNotNull());
  EXPECT_EQ(output->GetLargestPossibleRegion().GetSize(), size);
  EXPECT_EQ(output->GetSpacing(), spacing);
  EXPECT_EQ(output->GetOrigin(), origin);
  const float *out = output->GetBufferPointer();
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[1], 0.25f);
  EXPECT_FLOAT_EQ(out[2], 0.5f);
  EXPECT_FLOAT_EQ(out[3], 1.0f);
}

// --- the peak grid ----------------------------------------------------------------------------------

TEST(MaximaSetImage, BindsTheImageAndReadsItsPeaks)
{
  PeakImageBuilder builder(3, 2, 2, 9);
  // Nine volumes give 3 peaks per voxel. Voxel (2, 1, 1) gets (1, 0, 0) in slot 0 and (0, 0, 1) in
  // slot 2, and voxel (0, 0, 0) gets (0, 1, 0) in slot 1.
  builder.Set(2, 1, 1, 0, 1, 0, 0).Set(2, 1, 1, 2, 0, 0, 1).Set(0, 0, 0, 1, 0, 1, 0);
  const auto image = builder.Mitk();

  Maxima grid;
  // A new grid has no geometry, image, sizes, values or bundle.
  EXPECT_EQ(grid.loader.geometry, nullptr);
  EXPECT_TRUE(grid.image.IsNull());
  EXPECT_EQ(grid.vectorsPerVoxel, 0u);
  EXPECT_EQ(grid.dimX + grid.dimY + grid.dimZ, 0u);
  EXPECT_TRUE(grid.values.empty());
  EXPECT_TRUE(grid.peaksBundle.IsNull());

  grid.SetImage(image);
  EXPECT_EQ(grid.image.GetPointer(), image.GetPointer());
  EXPECT_EQ(grid.loader.geometry, image->GetGeometry(0));
  EXPECT_EQ(grid.vectorsPerVoxel, 3u);
  EXPECT_EQ(grid.dimX, 3u);
  EXPECT_EQ(grid.dimY, 2u);
  EXPECT_EQ(grid.dimZ, 2u);
  ASSERT_EQ(grid.values.size(), 3u * 3 * 2 * 2);
  // offset of voxel (x, y, z), slot k: ((z * dimY + y) * dimX + x) * vectorsPerVoxel + k
  const unsigned long last = ((1 * 2 + 1) * 3 + 2) * 3;
  ExpectNear(grid.values[last + 0], V(1, 0, 0));
  EXPECT_FALSE(IsPeak(grid.values[last + 1]));
  ExpectNear(grid.values[last + 2], V(0, 0, 1));
  EXPECT_FALSE(IsPeak(grid.values[0]));
  // Every peak has length 1 at unit spacing, so the longest-length scaling leaves them unchanged.
  ExpectNear(grid.values[1], V(0, 1, 0));
}

TEST(MaximaSetImage, NullKeepsEverythingButTheBundle)
{
  PeakImageBuilder builder(1, 1, 1, 3);
  builder.Set(0, 0, 0, 0, 1, 0, 0);
  const auto image = builder.Mitk();
  Maxima grid;
  grid.SetImage(image);
  grid.ToFiberBundle();
  ASSERT_TRUE(grid.peaksBundle.IsNotNull());

  // A null image only drops the bundle. The image, sizes and values stay as they were.
  grid.SetImage(nullptr);
  EXPECT_TRUE(grid.peaksBundle.IsNull());
  EXPECT_EQ(grid.image.GetPointer(), image.GetPointer());
  EXPECT_EQ(grid.vectorsPerVoxel, 1u);
  ASSERT_EQ(grid.values.size(), 1u);
  ExpectNear(grid.values[0], V(1, 0, 0));
}

TEST(MaximaSetImage, FailedReadKeepsTheOldValuesWithTheNewImage)
{
  PeakImageBuilder builder(1, 1, 1, 3);
  builder.Set(0, 0, 0, 0, 1, 0, 0);
  Maxima grid;
  grid.SetImage(builder.Mitk());

  struct Case
  {
    const char *name;
    mitk::Image::Pointer image;
    std::uint32_t vectorsPerVoxel, dimX;
  };
  // A 3-D image still sets vectorsPerVoxel 1 and dimX 4 before the read throws. For 4 volumes, 4 /
  // 3 rounds down to 1 peak per voxel and the triplet check fails.
  const std::vector<Case> cases = {
    // a 3-D image: one peak per voxel, then the read fails
    {"3-D image", ScalarImage<float, 3>({4, 2, 2}, {1.0f}), 1, 4},
    {"4 volumes", ScalarImage<float, 4>({5, 1, 1, 4}, {1.0f}), 1, 5},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    // The image and its sizes are replaced before the read, so the grid ends with new sizes around
    // one old value.
    EXPECT_ANY_THROW(grid.SetImage(c.image));
    EXPECT_EQ(grid.image.GetPointer(), c.image.GetPointer());
    EXPECT_EQ(grid.vectorsPerVoxel, c.vectorsPerVoxel);
    EXPECT_EQ(grid.dimX, c.dimX);
    ASSERT_EQ(grid.values.size(), 1u);
    ExpectNear(grid.values[0], V(1, 0, 0));
  }
  // the sizes of the new image do not match the old values: drawing stays within them
  EXPECT_EQ(Segments(grid.ToFiberBundle()).size(), 1u);
}

TEST(MaximaValidOffset, AnswersForSlotZero)
{
  struct Case
  {
    const char *name;
    unsigned long offset;
    bool valid;
  };
  // voxel 0: peak; voxel 1: marker then a peak; voxel 2: peak
  const Maxima grid = GridOf({{V(1, 0, 0)}, {NoPeak(), V(0, 1, 0)}, {V(0, 0, 1)}}, 2);
  const std::vector<Case> cases = {
    {"valid first slot", 0, true},
    {"marker in the first slot, a peak behind it", 2, false},
    {"a later slot holding a peak", 3, true},
    {"last voxel", 4, true},
    {"past the end", 6, false},
    {"far past the end", 1000000, false},
  };
  // ValidOffset is true only when the offset lies inside values and its slot holds a peak.
  for (const auto &c : cases)
    EXPECT_EQ(grid.ValidOffset(c.offset), c.valid) << c.name;

  // An empty grid has no slot at offset 0.
  EXPECT_FALSE(Maxima().ValidOffset(0)) << "empty grid";
}

TEST(MaximaPickDirection, ChoosesAmongTheCandidatesByLength)
{
  // The fixed seed keeps the draw counts the same from run to run.
  std::srand(12345);
  struct Case
  {
    const char *name;
    std::vector<mitk::Vector3D> peaks;
    unsigned int vectorsPerVoxel;
    std::vector<double> shares; // expected share of each slot
  };
  // For "by length", lengths 1 and 3 give shares 1 / 4 and 3 / 4. For five peaks only the first
  // three count, and lengths 1, 1 and 2 give 0.25, 0.25 and 0.5.
  const std::vector<Case> cases = {
    {"a single peak is always returned", {V(0, -2, 0)}, 1, {1.0}},
    {"a single peak before a marker", {V(0, -2, 0), NoPeak(), V(5, 0, 0)}, 3, {1.0, 0.0, 0.0}},
    {"by length", {V(1, 0, 0), V(0, 3, 0)}, 2, {0.25, 0.75}},
    {"only the first three of five peaks",
     {V(1, 0, 0), V(0, 1, 0), V(0, 0, 2), V(100, 0, 0), V(0, 100, 0)},
     5,
     {0.25, 0.25, 0.5, 0.0, 0.0}},
    {"no more than vectorsPerVoxel", {V(1, 0, 0), V(0, 1, 0)}, 1, {1.0}},
  };
  const int draws = 20000;
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    const Maxima grid = GridOf({c.peaks}, c.vectorsPerVoxel);
    std::vector<int> counts(c.vectorsPerVoxel, 0);
    for (int i = 0; i < draws; ++i)
    {
      const mitk::Vector3D picked = grid.PickDirection(0);
      bool found = false;
      for (unsigned int k = 0; k < c.vectorsPerVoxel && !found; ++k)
      {
        // Exact equality: PickDirection must return a stored vector as it is, not a scaled or
        // normalised copy.
        if (picked == grid.values[k])
        {
          ++counts[k];
          found = true;
        }
      }
      ASSERT_TRUE(found) << "returned " << picked << ", not a stored peak";
    }
    for (unsigned int k = 0; k < c.vectorsPerVoxel; ++k)
    {
      // A share of 0 or 1 must be met exactly. Other shares need only fall within 0.02 over the
      // 20000 draws.
      if (c.shares[k] == 0.0 || c.shares[k] == 1.0)
        EXPECT_EQ(counts[k], static_cast<int>(c.shares[k] * draws)) << "slot " << k;
      else
        EXPECT_NEAR(counts[k] / double(draws), c.shares[k], 0.02) << "slot " << k;
    }
  }
}

TEST(MaximaAdvecIntegrate, BlendsTheClosestPeakIntoThePreviousDirection)
{
  const double s = std::sqrt(0.5);
  struct Case
  {
    const char *name;
    std::vector<mitk::Vector3D> peaks;
    unsigned int vectorsPerVoxel;
    mitk::Vector3D previous;
    double mask, puncture;
    mitk::Vector3D expected;
  };
  // For mask 1 with one peak, (-3, 0, 0) normalises to (-1, 0, 0), which has a negative cosine
  // with (s, s, 0), so it is flipped to (1, 0, 0). For mask 0.5, (1, 0, 0) and (0, 1, 0) average
  // to (0.5, 0.5, 0), which normalises to (s, s, 0). The marker case ignores (0, 1, 0) in slot 2
  // even though it equals the previous direction. In the tie, both peaks have cosine s with (1, 0,
  // 0).
  const std::vector<Case> cases = {
    {"mask 1: the single peak, normalised and turned towards the previous direction",
     {V(-3, 0, 0)}, 1, V(s, s, 0), 1.0, 0.0, V(1, 0, 0)},
    {"mask 0 and puncture 0: the previous direction", {V(0, 0, 2)}, 1, V(s, s, 0), 0.0, 0.0, V(s, s, 0)},
    {"mask 0 and puncture 1: the peak", {V(0, 0, 2)}, 1, V(s, 0, s), 0.0, 1.0, V(0, 0, 1)},
    {"mask 0.5: halfway, normalised", {V(0, 4, 0)}, 1, V(1, 0, 0), 0.5, 0.0, V(s, s, 0)},
    {"mask 0 and puncture 0.5: halfway through the puncture weight",
     {V(0, 4, 0)}, 1, V(1, 0, 0), 0.0, 0.5, V(s, s, 0)},
    {"the closest of three peaks",
     {V(1, 0, 0), V(0, -2, 0), V(0, 0, 1)}, 3, Maxima::Normalized(V(0.1, 0.995, 0)), 1.0, 0.0, V(0, 1, 0)},
    {"a closer fourth peak takes no part",
     {V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), V(0.5, 1, 0.6), V(0.5, 1, 0.6)},
     5, Maxima::Normalized(V(0.5, 1, 0.6)), 1.0, 0.0, V(0, 1, 0)},
    {"no peak behind a marker",
     {V(1, 0, 0), NoPeak(), V(0, 1, 0)}, 3, V(0, 1, 0), 1.0, 0.0, V(1, 0, 0)},
    {"a tie keeps the earlier peak", {V(s, s, 0), V(s, -s, 0)}, 2, V(1, 0, 0), 1.0, 0.0, V(s, s, 0)},
    {"no candidate and mask 1: the zero vector", {NoPeak()}, 1, V(1, 0, 0), 1.0, 0.0, V(0, 0, 0)},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    const Maxima grid = GridOf({c.peaks}, c.vectorsPerVoxel);
    const double puncture = c.puncture;
    const mitk::Vector3D next = grid.AdvecIntegrate(c.previous, 0, c.mask, puncture);
    ExpectNear(next, c.expected, 1e-12);
  }
}

// Rounding can make the cosine of a peak and the same direction exceed 1; the peak must still win.
TEST(MaximaAdvecIntegrate, ACosineRoundedPastOneStillChoosesThePeak)
{
  // a stored peak whose normalised form has a rounded cosine above 1 with itself
  mitk::Vector3D peak, unit;
  bool haveCase = false;
  // Directions are tried until one's normalised form has a dot product with itself above 1 in
  // double rounding. The test fails if none is found.
  for (int i = 1; i < 100000 && !haveCase; ++i)
  {
    peak = V(1.0, i * 0.001, 0.3 + i * 0.0007);
    unit = Maxima::Normalized(peak);
    haveCase = unit * unit > 1.0;
  }
  ASSERT_TRUE(haveCase) << "no direction whose rounded cosine with itself exceeds 1";

  const Maxima grid = GridOf({{peak}}, 1);
  const double puncture = 0.0;
  // The previous direction equals the normalised peak and the mask is 1, so the result must be
  // that direction, free of NaN.
  const mitk::Vector3D next = grid.AdvecIntegrate(unit, 0, 1.0, puncture);
  for (unsigned int i = 0; i < 3; ++i)
    EXPECT_FALSE(std::isnan(next[i]));
  ExpectNear(next, unit, 1e-12);
}

TEST(MaximaToFiberBundle, OneSegmentPerPeakUpToTheFirstMarker)
{
  // spacing (2, 1, 0.5), origin (10, 20, 30), identity orientation; 2 x 1 x 2 voxels, 2 peaks
  PeakImageBuilder builder(2, 1, 2, 6);
  builder.Geometry({2, 1, 0.5}, Identity, {10, 20, 30});
  builder.Set(0, 0, 0, 0, 3, 0, 0).Set(0, 0, 0, 1, 0, 0.5, 0.5);
  builder.Set(1, 0, 0, 1, 1, 0, 0); // slot 0 empty: the voxel draws nothing
  builder.Set(1, 0, 1, 0, 0, 0, -1);
  Maxima grid;
  grid.SetImage(builder.Mitk());

  // Three segments: two from voxel (0, 0, 0), none from voxel (1, 0, 0) with its empty slot 0, and
  // one from voxel (1, 0, 1).
  const auto segments = Segments(grid.ToFiberBundle());
  ASSERT_EQ(segments.size(), 3u);
  const double r = 1.0 / std::sqrt(5.0);
  struct Expected
  {
    mitk::Vector3D centre, d;
  };
  // d: the normalised world peak times 0.495 x spacing on each axis
  const std::vector<Expected> expected = {
    {V(10, 20, 30), V(0.99, 0, 0)},
    {V(10, 20, 30), V(0, 0.495 * 2 * r, 0.2475 * r)}, // world peak (0, 0.5, 0.25)
    {V(12, 20, 30.5), V(0, 0, -0.2475)},
  };
  for (unsigned int i = 0; i < expected.size(); ++i)
  {
    SCOPED_TRACE(i);
    // Each segment runs from centre - d to centre + d.
    ExpectNear(segments[i][0], expected[i].centre - expected[i].d, 1e-5);
    ExpectNear(segments[i][1], expected[i].centre + expected[i].d, 1e-5);
  }
}

TEST(MaximaToFiberBundle, FiveSegmentsPerVoxelButThreeTrackingCandidates)
{
  PeakImageBuilder builder(2, 2, 1, 15);
  for (unsigned int y = 0; y < 2; ++y)
    for (unsigned int x = 0; x < 2; ++x)
      for (unsigned int k = 0; k < 5; ++k)
        builder.Set(x, y, 0, k, 1.0f + k, 0.5f * k, 1.0f);
  Maxima grid;
  grid.SetImage(builder.Mitk());
  EXPECT_EQ(grid.vectorsPerVoxel, 5u);
  // The glyphs draw all 5 slots of each of the 4 voxels, while CandidateCount stops tracking at 3.
  EXPECT_EQ(Segments(grid.ToFiberBundle()).size(), 4u * 5);
  for (unsigned long voxel = 0; voxel < 4; ++voxel)
  {
    EXPECT_TRUE(grid.ValidOffset(voxel * 5));
    EXPECT_EQ(grid.CandidateCount(voxel * 5), 3u);
  }
}

TEST(MaximaToFiberBundle, BuiltOnceUntilTheNextImage)
{
  PeakImageBuilder builder(1, 1, 1, 3);
  builder.Set(0, 0, 0, 0, 1, 0, 0);
  const auto image = builder.Mitk();
  Maxima grid;
  // With no image bound, ToFiberBundle throws.
  EXPECT_THROW(grid.ToFiberBundle(), mitk::Exception) << "no image bound";

  grid.SetImage(image);
  const mitk::FiberBundle::Pointer first = grid.ToFiberBundle();
  ASSERT_TRUE(first.IsNotNull());
  EXPECT_TRUE(dynamic_cast<mitk::FilteredFiberBundle *>(first.GetPointer()));
  EXPECT_EQ(grid.peaksBundle.GetPointer(), first.GetPointer());
  // A second call returns the cached bundle rather than building a new one.
  EXPECT_EQ(grid.ToFiberBundle().GetPointer(), first.GetPointer());

  // a read on its own keeps the bundle
  builder.Set(0, 0, 0, 0, 0, 1, 0);
  // The builder's image shares its buffer with `image`, so Read sees the new triplet (0, 1, 0).
  grid.Read();
  ExpectNear(grid.values[0], V(0, 1, 0));
  EXPECT_EQ(grid.ToFiberBundle().GetPointer(), first.GetPointer());

  // SetImage drops the cache even for the same image, so the next call builds a new bundle from
  // the current values.
  grid.SetImage(image);
  const mitk::FiberBundle::Pointer second = grid.ToFiberBundle();
  ASSERT_TRUE(second.IsNotNull());
  EXPECT_NE(second.GetPointer(), first.GetPointer());
  const auto segments = Segments(second);
  ASSERT_EQ(segments.size(), 1u);
  // At unit spacing, the unit peak (0, 1, 0) reaches 0.495 to each side, giving a length of 0.99.
  ExpectNear(segments[0][1] - segments[0][0], V(0, 0.99, 0), 1e-6);
}

// The phantom's peak image: two peaks per voxel along the bundles, on 2 mm voxels.
TEST(MaximaPhantom, ReadsThePhantomsPeaks)
{
  Zelto::Phantom::Options options;
  options.streamlines = 10;
  options.pointsPerStreamline = 10;
  const auto data = Zelto::Phantom::Generate(options);
  Maxima grid;
  grid.SetImage(data.peaks);
  const auto *size = Zelto::Phantom::ImageSize;
  ASSERT_EQ(grid.vectorsPerVoxel, 2u);
  ASSERT_EQ(grid.values.size(), 2u * size[0] * size[1] * size[2]);

  // Every stored peak is the world direction of the triplet in the image; all triplets are unit
  // vectors, so every peak keeps the longest length, 2 mm.
  auto itkPeaks = dynamic_cast<PeakItkImage *>(data.peaks->GetItkImage());
  ASSERT_NE(itkPeaks, nullptr);
  const float *buffer = itkPeaks->GetBufferPointer();
  const std::size_t volume = std::size_t(size[0]) * size[1] * size[2];
  std::size_t peaks = 0, drawn = 0;
  for (std::size_t voxel = 0; voxel < volume; ++voxel)
  {
    bool open = true; // no marker yet in this voxel
    for (unsigned int k = 0; k < 2; ++k)
    {
      const mitk::Vector3D stored = grid.values[voxel * 2 + k];
      // The voxel index runs within one volume of `volume` entries, and volume 3k + i holds
      // component i of peak k.
      const mitk::Vector3D raw =
        V(buffer[(3 * k) * volume + voxel], buffer[(3 * k + 1) * volume + voxel], buffer[(3 * k + 2) * volume + voxel]);
      // The test treats a triplet with a norm under 0.005 as empty and expects a marker there.
      if (raw.GetNorm() < 0.005)
      {
        ASSERT_FALSE(IsPeak(stored)) << "voxel " << voxel;
        open = false;
        continue;
      }
      ASSERT_TRUE(IsPeak(stored)) << "voxel " << voxel;
      ++peaks;
      // Only peaks before a voxel's first marker are drawn, so drawn counts just those.
      drawn += open;
      ASSERT_NEAR(stored.GetNorm(), 2.0, 1e-5);
      ExpectNear(Maxima::Normalized(stored), Maxima::Normalized(raw), 1e-6);
    }
  }
  ASSERT_GT(peaks, 1000u);
  EXPECT_EQ(Segments(grid.ToFiberBundle()).size(), drawn);
}

// --- the mask grid ---------------------------------------------------------------------------------

TEST(TrackingMask, WithinMapThresholdIsStrictAndFollowsTheThreshold)
{
  // TrackingMask keeps a reference to the threshold, so it takes only an lvalue, and a float
  // temporary is rejected at compile time.
  static_assert(std::is_constructible_v<TrackingMask, const float &>);
  static_assert(!std::is_constructible_v<TrackingMask, float>, "a temporary threshold would dangle");

  float threshold = 0.5f;
  TrackingMask mask(threshold);
  // The matching address shows that the mask refers to this variable rather than holding a copy.
  EXPECT_EQ(&mask.threshold, &threshold);
  EXPECT_TRUE(mask.image.IsNull());
  EXPECT_TRUE(mask.values.empty());
  EXPECT_FALSE(mask.WithinMapThreshold(0)) << "empty grid";

  // The values are set directly, so no image is needed for the threshold check.
  mask.values = {0.25f, 0.5f, 0.5000001f, 1.0f};
  struct Case
  {
    const char *name;
    unsigned long offset;
    bool within;
  };
  const std::vector<Case> cases = {
    {"below", 0, false},
    {"equal to the threshold", 1, false},
    {"just above", 2, true},
    {"above", 3, true},
    {"past the end", 4, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(mask.WithinMapThreshold(c.offset), c.within) << c.name;

  threshold = 0.1f; // read at the next query
  EXPECT_TRUE(mask.WithinMapThreshold(0));
  threshold = 1.0f;
  // 1.0 is not strictly above 1.0, so the voxel is out.
  EXPECT_FALSE(mask.WithinMapThreshold(3));
}

TEST(TrackingMask, ReadsFloatValuesAsTheyAreAndOtherTypesRescaled)
{
  struct Case
  {
    const char *name;
    mitk::Image::Pointer image;
    std::vector<float> expected;
  };
  // A float image keeps raw values such as 1000. Short values 0..1000 become value / 1000.
  const std::vector<Case> cases = {
    {"float 0..1000", ScalarImage<float, 3>({2, 2, 1}, {0.0f, 250.0f, 500.0f, 1000.0f}),
     {0.0f, 250.0f, 500.0f, 1000.0f}},
    {"short 0..1000", ScalarImage<short, 3>({2, 2, 1}, {0, 250, 500, 1000}), {0.0f, 0.25f, 0.5f, 1.0f}},
  };
  // Read does not use the threshold, but the constructor needs an lvalue to refer to.
  const float threshold = 0.3f;
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    TrackingMask mask(threshold);
    mask.image = c.image;
    mask.vectorsPerVoxel = 1;
    mask.dimX = 2;
    mask.dimY = 2;
    mask.dimZ = 1;
    mask.Read();
    ASSERT_EQ(mask.values.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_FLOAT_EQ(mask.values[i], c.expected[i]);
  }
}

TEST(TrackingMask, RawLoadNeverReadsPastTheBuffer)
{
  auto image = itk::Image<float, 3>::New();
  itk::Image<float, 3>::SizeType size = {{2, 2, 2}};
  image->SetRegions(size);
  image->Allocate(true);
  image->GetBufferPointer()[7] = 5.0f;
  RawMemoryLoader<float, 3> loader;
  // A count of 8 reads the whole buffer, and entry 7 is its last float.
  EXPECT_EQ(loader.Load(image, 8).size(), 8u);
  EXPECT_EQ(loader.Load(image, 8)[7], 5.0f);
  EXPECT_EQ(loader.Load(image, 3).size(), 3u);
  // A count of 9 would pass the end of the 8-float buffer, so Load throws.
  EXPECT_THROW(loader.Load(image, 9), mitk::Exception);
}

TEST(RescaleToFloat, AnImageOfOneValueIsWholeUnlessThatValueIsZero)
{
  using ShortImage = itk::Image<short, 3>;
  // One value gives no range, and the test expects 1 for a non-zero value and 0 for zero, in every
  // voxel.
  for (const short value : {short(1), short(-3), short(600), short(0)})
  {
    auto input = ShortImage::New();
    input->SetRegions(ShortImage::SizeType{{3, 2, 1}});
    input->Allocate();
    input->FillBuffer(value);
    itk::Image<float, 3>::Pointer output;
    Zelto::Common::RescaleToFloat(input.GetPointer(), output);
    ASSERT_TRUE(output.IsNotNull());
    const float *out = output->GetBufferPointer();
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(out[i], value != 0 ? 1.0f : 0.0f) << value << " at " << i;
  }
}
