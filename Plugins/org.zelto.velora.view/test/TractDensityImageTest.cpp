// The tract density filter and the density and binary images of tractograms: small hand-computed
// grids, the rounding of points to voxels, the grid of the bundle's bounds, 8-bit sums, points
// outside the grid, trilinear splatting, the same image on one thread and on all, and DIPY's
// density map of the phantom.

#include "TractDensityImage.h"
#include "itkTractDensityImageFilter.h"

#include <LargeArrays.h>
#include <Phantom.h>

#include <mitkFilteredFiberBundle.h>
#include <mitkImage.h>
#include <mitkLog.h>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
  using Point = std::array<float, 3>;
  using Streamline = std::vector<Point>;
  using FloatImage = itk::Image<float, 3>;
  using ByteImage = itk::Image<unsigned char, 3>;
  using Voxel = std::array<long, 3>;
  // Voxel -> value, for the voxels that are not 0.
  using Values = std::map<Voxel, double>;

  mitk::FilteredFiberBundle::Pointer MakeBundle(const std::vector<Streamline> &streamlines)
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (const Streamline &streamline : streamlines)
    {
      lines->InsertNextCell(static_cast<int>(streamline.size()));
      for (const Point &p : streamline)
        lines->InsertCellPoint(points->InsertNextPoint(p[0], p[1], p[2]));
    }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    return mitk::FilteredFiberBundle::New(polyData.GetPointer());
  }

  // A grid of the given size, spacing 1, origin 0 and identity direction, without a buffer.
  template <class TImage>
  typename TImage::Pointer Reference(unsigned long size = 4, double spacing = 1.0)
  {
    auto image = TImage::New();
    typename TImage::SizeType sizes;
    sizes.Fill(size);
    typename TImage::RegionType region(sizes);
    image->SetRegions(region);
    typename TImage::SpacingType spacings;
    spacings.Fill(spacing);
    image->SetSpacing(spacings);
    return image;
  }

  template <class TImage>
  Values NonZero(const TImage *image)
  {
    Values values;
    const auto &region = image->GetLargestPossibleRegion();
    const auto size = region.GetSize();
    const auto *buffer = image->GetBufferPointer();
    for (unsigned long z = 0; z < size[2]; ++z)
      for (unsigned long y = 0; y < size[1]; ++y)
        for (unsigned long x = 0; x < size[0]; ++x)
        {
          const double v = buffer[x + size[0] * (y + size[1] * z)];
          if (v != 0.0)
            values[{static_cast<long>(x), static_cast<long>(y), static_cast<long>(z)}] = v;
        }
    return values;
  }

  // The filter's messages while it lives.
  class LogRecorder
  {
  public:
    LogRecorder()
    {
      m_Previous = mitk::SetLogSink([this](const mitk::LogMessage &message) { messages.push_back(message); });
    }
    ~LogRecorder() { mitk::SetLogSink(m_Previous); }
    LogRecorder(const LogRecorder &) = delete;
    LogRecorder &operator=(const LogRecorder &) = delete;

    std::vector<std::string> Warnings() const
    {
      std::vector<std::string> texts;
      for (const auto &message : messages)
        if (message.level == mitk::LogLevel::Warn)
          texts.push_back(message.text);
      return texts;
    }
    bool Has(const std::string &text) const
    {
      for (const auto &message : messages)
        if (message.text == text)
          return true;
      return false;
    }
    std::vector<mitk::LogMessage> messages;

  private:
    mitk::LogSink m_Previous;
  };

  struct Options
  {
    bool resample = true;
    bool binary = false;
    bool absolute = true;
    bool trilinear = false;
    bool invert = false;
    float factor = 1.0f;
    bool useReference = true;
  };

  template <class TImage>
  typename itk::TractDensityImageFilter<TImage>::Pointer Rasterise(mitk::FiberBundle *bundle, const Options &options,
                                                             typename TImage::Pointer reference = nullptr)
  {
    auto filter = itk::TractDensityImageFilter<TImage>::New();
    filter->SetFiberBundle(bundle);
    filter->SetDoFiberResampling(options.resample);
    filter->SetBinaryOutput(options.binary);
    filter->SetOutputAbsoluteValues(options.absolute);
    filter->SetUseTrilinearInterpolation(options.trilinear);
    filter->SetInvertImage(options.invert);
    filter->SetUpsamplingFactor(options.factor);
    if (options.useReference)
    {
      filter->SetInputImage(reference ? reference : Reference<TImage>());
      filter->SetUseImageGeometry(true);
    }
    filter->Update();
    return filter;
  }

  // Two streamlines along the voxel rows y = 1, z = 2 and x = 1, z = 0 of a 4 x 4 x 4 grid of 1 mm,
  // 0.03 mm inside the first voxel and 0.07 mm short of the last one's far half, and one short
  // streamline inside voxel (3, 3, 3).
  std::vector<Streamline> SmallCase()
  {
    return {{{0.03f, 1.0f, 2.0f}, {2.93f, 1.0f, 2.0f}},
            {{1.0f, 0.03f, 0.0f}, {1.0f, 2.93f, 0.0f}},
            {{3.0f, 3.0f, 3.0f}, {3.0f, 3.0f, 3.2f}}};
  }
} // namespace

// Counts and binary maps of the small case worked out by hand. Resampled at steps of at most a tenth
// of a voxel, a streamline of 2.9 mm (2.9000001 in single precision) is cut into 30 steps of
// 0.0967 mm: 31 points, 5, 11, 10 and 5 in the voxels it crosses; on the grid refined twice, 59
// steps of 0.0492 mm: 5, 10, 10, 10, 11, 10 and 4. The streamline of 0.2 mm leaves 4 points (6 on
// the finer grid). Unresampled, only the streamlines' own points count.
TEST(TractDensityImageFilterTest, SmallCaseCountsAndBinaryMaps)
{
  struct Case
  {
    const char *name;
    bool resample;
    float factor;
    Values counts;
  };
  const std::vector<Case> cases = {
    {"resampled",
     true,
     1.0f,
     {{{0, 1, 2}, 5}, {{1, 1, 2}, 11}, {{2, 1, 2}, 10}, {{3, 1, 2}, 5},
      {{1, 0, 0}, 5}, {{1, 1, 0}, 11}, {{1, 2, 0}, 10}, {{1, 3, 0}, 5},
      {{3, 3, 3}, 4}}},
    {"own points",
     false,
     1.0f,
     {{{0, 1, 2}, 1}, {{3, 1, 2}, 1}, {{1, 0, 0}, 1}, {{1, 3, 0}, 1}, {{3, 3, 3}, 2}}},
    {"own points, refined twice",
     false,
     2.0f,
     {{{0, 2, 4}, 1}, {{6, 2, 4}, 1}, {{2, 0, 0}, 1}, {{2, 6, 0}, 1}, {{6, 6, 6}, 2}}},
    {"resampled, refined twice",
     true,
     2.0f,
     {{{0, 2, 4}, 5}, {{1, 2, 4}, 10}, {{2, 2, 4}, 10}, {{3, 2, 4}, 10}, {{4, 2, 4}, 11}, {{5, 2, 4}, 10},
      {{6, 2, 4}, 4},
      {{2, 0, 0}, 5}, {{2, 1, 0}, 10}, {{2, 2, 0}, 10}, {{2, 3, 0}, 10}, {{2, 4, 0}, 11}, {{2, 5, 0}, 10},
      {{2, 6, 0}, 4},
      {{6, 6, 6}, 6}}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    auto bundle = MakeBundle(SmallCase());
    const auto pointsBefore = bundle->GetNumberOfPoints();
    Options options;
    options.resample = c.resample;
    options.factor = c.factor;
    auto density = Rasterise<FloatImage>(bundle, options);
    EXPECT_EQ(NonZero(density->GetOutput()), c.counts);
    EXPECT_EQ(density->GetNumCoveredVoxels(), c.counts.size());
    double largest = 0.0;
    Values ones;
    for (const auto &[voxel, count] : c.counts)
    {
      largest = std::max(largest, count);
      ones[voxel] = 1.0;
    }
    EXPECT_EQ(density->GetMaxDensity(), largest);
    const auto size = density->GetOutput()->GetLargestPossibleRegion().GetSize();
    EXPECT_EQ(size[0], 4 * c.factor);
    EXPECT_DOUBLE_EQ(density->GetOutput()->GetSpacing()[0], 1.0 / c.factor);

    options.binary = true;
    auto binary = Rasterise<ByteImage>(bundle, options);
    EXPECT_EQ(NonZero(binary->GetOutput()), ones);
    EXPECT_EQ(binary->GetNumCoveredVoxels(), c.counts.size());
    // the caller's bundle keeps its points: the filter resampled a copy
    EXPECT_EQ(bundle->GetNumberOfPoints(), pointsBefore);
  }
}

// Normalised by the maximum without absolute values (largest voxel 1); inverted binary maps mark
// the voxels no streamline reaches; without a copy the caller's bundle is resampled in place.
TEST(TractDensityImageFilterTest, NormalisationInversionAndInPlaceResampling)
{
  auto bundle = MakeBundle(SmallCase());
  Options options;
  options.absolute = false;
  const Values normalised = NonZero(Rasterise<FloatImage>(bundle, options)->GetOutput());
  EXPECT_EQ(normalised.at({1, 1, 2}), 1.0);
  EXPECT_EQ(normalised.at({0, 1, 2}), static_cast<double>(5.0f / 11.0f));
  EXPECT_EQ(normalised.at({3, 3, 3}), static_cast<double>(4.0f / 11.0f));

  options.binary = true;
  options.invert = true;
  const Values inverted = NonZero(Rasterise<ByteImage>(bundle, options)->GetOutput());
  EXPECT_EQ(inverted.size(), 64u - 9u);
  EXPECT_EQ(inverted.count({1, 1, 2}), 0u);
  EXPECT_EQ(inverted.count({0, 0, 0}), 1u);

  auto filter = itk::TractDensityImageFilter<FloatImage>::New();
  filter->SetFiberBundle(bundle.GetPointer());
  filter->SetWorkOnFiberCopy(false);
  filter->SetInputImage(Reference<FloatImage>());
  filter->SetUseImageGeometry(true);
  filter->Update();
  EXPECT_EQ(bundle->GetNumberOfPoints(), 31u + 31u + 4u);
}

// The nearest voxel of a point is its continuous index rounded half up (floor of x + 0.5),
// exactly, also just below one half; points whose voxel is off the grid, or whose coordinates are
// not finite or huge, are skipped.
TEST(TractDensityImageFilterTest, PointsRoundHalfUpToTheirVoxel)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case
  {
    float x;
    long voxel; // -1: skipped
  };
  const std::vector<Case> cases = {
    {0.0f, 0},        {0.5f, 1},           {std::nextafter(0.5f, 0.0f), 0}, {1.5f, 2},
    {2.4999998f, 2},  {-0.5f, 0},          {std::nextafter(-0.5f, -1.0f), -1},
    {3.4999998f, 3},  {3.5f, -1},          {nan, -1},
    {1e30f, -1},      {-1e30f, -1},        {std::numeric_limits<float>::infinity(), -1},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << "x = " << c.x);
    auto bundle = MakeBundle({{{c.x, 1.0f, 1.0f}, {c.x, 1.0f, 1.0f}}});
    Options options;
    options.resample = false;
    LogRecorder log;
    auto filter = Rasterise<FloatImage>(bundle, options);
    const Values values = NonZero(filter->GetOutput());
    if (c.voxel < 0)
    {
      EXPECT_TRUE(values.empty());
      ASSERT_EQ(log.Warnings().size(), 1u);
    }
    else
    {
      EXPECT_EQ(values, (Values{{{c.voxel, 1, 1}, 2.0}}));
      EXPECT_TRUE(log.Warnings().empty());
    }
  }
}

// Points outside the grid are skipped with one warning that tells how many.
TEST(TractDensityImageFilterTest, OneWarningForAllPointsOutside)
{
  auto bundle = MakeBundle({{{-5.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {9.0f, 1.0f, 1.0f}},
                            {{1.0f, 20.0f, 1.0f}, {1.0f, 2.0f, 1.0f}}});
  Options options;
  options.resample = false;
  LogRecorder log;
  auto filter = Rasterise<FloatImage>(bundle, options);
  EXPECT_EQ(NonZero(filter->GetOutput()), (Values{{{1, 1, 1}, 1.0}, {{1, 2, 1}, 1.0}}));
  const auto warnings = log.Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("outside of output image"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find(" 3 points"), std::string::npos) << warnings[0];
}

// Without a reference the grid is the bundle's bounding box: origin at the lower bounds plus half
// a voxel, sizes rounded up; an axis without extent (an empty or flat bundle) keeps one voxel.
TEST(TractDensityImageFilterTest, GridOfTheBundleBounds)
{
  struct Case
  {
    const char *name;
    std::vector<Streamline> streamlines;
    std::array<unsigned long, 3> size;
    std::array<double, 3> origin;
    Values counts;
    std::size_t outside;
  };
  const std::vector<Case> cases = {
    {"bounds of a diagonal streamline",
     {{{-10.2f, 0.0f, 1.0f}, {0.0f, 5.0f, 4.5f}}},
     {11, 5, 4},
     {-9.7, 0.5, 1.5},
     {{{0, 0, 0}, 1}},
     1},
    {"small case",
     SmallCase(),
     {3, 3, 4},
     {0.53, 0.53, 0.5},
     {{{0, 0, 2}, 1}, {{2, 0, 2}, 1}, {{0, 0, 0}, 1}, {{0, 2, 0}, 1}, {{2, 2, 3}, 2}},
     0},
    {"flat along y and z", {{{0.0f, 1.0f, 2.0f}, {2.0f, 1.0f, 2.0f}}}, {2, 1, 1}, {0.5, 1.5, 2.5}, {{{0, 0, 0}, 1}}, 1},
    {"empty", {}, {1, 1, 1}, {0.5, 0.5, 0.5}, {}, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    auto bundle = MakeBundle(c.streamlines);
    Options options;
    options.resample = false;
    options.useReference = false;
    LogRecorder log;
    auto filter = Rasterise<FloatImage>(bundle, options);
    const FloatImage *output = filter->GetOutput();
    for (unsigned int i = 0; i < 3; ++i)
    {
      EXPECT_EQ(output->GetLargestPossibleRegion().GetSize()[i], c.size[i]) << i;
      EXPECT_NEAR(output->GetOrigin()[i], c.origin[i], 1e-6) << i;
      EXPECT_EQ(output->GetLargestPossibleRegion().GetIndex()[i], 0);
    }
    EXPECT_EQ(NonZero(output), c.counts);
    EXPECT_EQ(log.Warnings().size(), c.outside);
    EXPECT_TRUE(log.Has("TractDensityImageFilter: using fiber bundle geometry"));
  }
}

// The reference's grid refined by the factor: sizes times the factor, spacing divided, the same
// origin, direction and start; a factor that is not positive is refused.
TEST(TractDensityImageFilterTest, UpsamplingFactor)
{
  auto reference = Reference<FloatImage>(1, 1.0);
  FloatImage::SizeType size = {{91, 109, 91}};
  FloatImage::IndexType start = {{2, -3, 5}};
  reference->SetRegions(FloatImage::RegionType(start, size));
  FloatImage::PointType origin;
  origin[0] = -90.0;
  origin[1] = 126.0;
  origin[2] = -72.0;
  reference->SetOrigin(origin);
  FloatImage::DirectionType direction;
  direction.Fill(0.0);
  direction[0][1] = 1.0;
  direction[1][0] = -1.0;
  direction[2][2] = 1.0;
  reference->SetDirection(direction);

  auto bundle = MakeBundle({});
  Options options;
  options.factor = 2.0f;
  auto filter = Rasterise<FloatImage>(bundle, options, reference);
  const FloatImage *output = filter->GetOutput();
  for (unsigned int i = 0; i < 3; ++i)
  {
    EXPECT_EQ(output->GetLargestPossibleRegion().GetSize()[i], 2 * size[i]);
    EXPECT_EQ(output->GetLargestPossibleRegion().GetIndex()[i], start[i]);
    EXPECT_EQ(output->GetSpacing()[i], 0.5);
    EXPECT_EQ(output->GetOrigin()[i], origin[i]);
  }
  EXPECT_EQ(output->GetDirection(), direction);

  for (const float factor : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
  {
    SCOPED_TRACE(factor);
    options.factor = factor;
    EXPECT_THROW(Rasterise<FloatImage>(bundle, options, reference), itk::ExceptionObject);
  }
}

// 8-bit density sums stop at 255 instead of wrapping; the covered-voxel count is 64 bits wide.
TEST(TractDensityImageFilterTest, EightBitSumsSaturate)
{
  static_assert(std::is_same_v<decltype(itk::TractDensityImageFilter<ByteImage>::New()->GetNumCoveredVoxels()),
                               std::uint64_t>);
  struct Case
  {
    int points;
    double value;
  };
  for (const Case c : {Case{255, 255.0}, Case{256, 255.0}, Case{300, 255.0}, Case{254, 254.0}})
  {
    SCOPED_TRACE(c.points);
    Streamline many(static_cast<std::size_t>(c.points), Point{1.0f, 2.0f, 2.0f});
    Options options;
    options.resample = false;
    auto bundle = MakeBundle({many});
    auto filter = Rasterise<ByteImage>(bundle, options);
    EXPECT_EQ(NonZero(filter->GetOutput()), (Values{{{1, 2, 2}, c.value}}));
    EXPECT_EQ(filter->GetMaxDensity(), c.value);

    options.trilinear = true;
    filter = Rasterise<ByteImage>(bundle, options);
    EXPECT_EQ(NonZero(filter->GetOutput()), (Values{{{1, 2, 2}, c.value}}));
  }
}

// Trilinear splatting: a point on a voxel centre gives that voxel 1 and its block neighbours 0 (all
// eight counted as covered); weights of a point in between sum to 1; a block leaving the grid adds
// nothing and logs nothing.
TEST(TractDensityImageFilterTest, TrilinearSplatting)
{
  Options options;
  options.resample = false;
  options.trilinear = true;

  auto filter = Rasterise<FloatImage>(MakeBundle({{{1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}}}), options);
  EXPECT_EQ(NonZero(filter->GetOutput()), (Values{{{1, 1, 1}, 2.0}}));
  EXPECT_EQ(filter->GetNumCoveredVoxels(), 8u + 7u);

  filter = Rasterise<FloatImage>(MakeBundle({{{1.25f, 1.5f, 1.75f}, {1.25f, 1.5f, 1.75f}}}), options);
  const Values values = NonZero(filter->GetOutput());
  double sum = 0.0;
  for (const auto &entry : values)
    sum += entry.second;
  EXPECT_NEAR(sum, 2.0, 1e-6);
  EXPECT_NEAR(values.at({1, 1, 1}), 2 * 0.75 * 0.5 * 0.25, 1e-6);
  EXPECT_NEAR(values.at({2, 2, 2}), 2 * 0.25 * 0.5 * 0.75, 1e-6);

  for (const float x : {-0.25f, 3.25f})
  {
    LogRecorder log;
    filter = Rasterise<FloatImage>(MakeBundle({{{x, 1.0f, 1.0f}, {x, 1.0f, 1.0f}}}), options);
    EXPECT_TRUE(NonZero(filter->GetOutput()).empty());
    EXPECT_TRUE(log.Warnings().empty());
  }
}

// A streamline of one point (held by the bundle as two identical points and marked) adds 1 to
// its voxel, resampled or not, splatted to the nearest voxel or trilinearly; an unmarked streamline
// of two identical points adds 2.
TEST(TractDensityImageFilterTest, AOnePointStreamlineCountsOnce)
{
  struct Case
  {
    const char *name;
    bool resample;
    bool trilinear;
  };
  const Case cases[] = {
    {"nearest, own points", false, false},
    {"nearest, resampled", true, false},
    {"trilinear, own points", false, true},
    {"trilinear, resampled", true, true},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    auto bundle = MakeBundle({{{1.0f, 1.0f, 1.0f}}, {{2.0f, 2.0f, 2.0f}, {2.0f, 2.0f, 2.0f}}});
    ASSERT_EQ(bundle->GetSinglePointFibers(), (std::vector<vtkIdType>{0}));
    Options options;
    options.resample = c.resample;
    options.trilinear = c.trilinear;
    auto filter = Rasterise<FloatImage>(bundle, options);
    EXPECT_EQ(NonZero(filter->GetOutput()), (Values{{{1, 1, 1}, 1.0}, {{2, 2, 2}, 2.0}}));
    EXPECT_EQ(filter->GetMaxDensity(), 2.0f);
  }
}

// Split by streamline over every core, the image and the counts are those of one thread.
TEST(TractDensityImageFilterTest, SameImageOnOneThreadAndOnAll)
{
  Zelto::Phantom::Options phantomOptions;
  phantomOptions.streamlines = 3000;
  const auto phantom = Zelto::Phantom::Generate(phantomOptions);
  auto bundle = mitk::FilteredFiberBundle::New(phantom.tracts.GetPointer());
  const auto *anatomy = static_cast<const itk::Image<short, 3> *>(phantom.anatomy->GetItkImage());
  auto reference = FloatImage::New();
  reference->CopyInformation(anatomy);
  reference->SetRegions(anatomy->GetLargestPossibleRegion());

  for (const bool binary : {false, true})
  {
    SCOPED_TRACE(binary);
    std::vector<std::vector<float>> images;
    std::vector<std::uint64_t> covered;
    for (const int threads : {1, 0})
    {
      Zelto::Tractogram::SetThreadLimit(threads);
      Options options;
      options.binary = binary;
      options.factor = 1.5f;
      auto filter = Rasterise<FloatImage>(bundle, options, reference);
      const FloatImage *output = filter->GetOutput();
      images.emplace_back(output->GetBufferPointer(),
                          output->GetBufferPointer() + output->GetLargestPossibleRegion().GetNumberOfPixels());
      covered.push_back(filter->GetNumCoveredVoxels());
    }
    Zelto::Tractogram::SetThreadLimit(0);
    EXPECT_GT(covered[0], 1000u);
    EXPECT_EQ(covered[0], covered[1]);
    EXPECT_TRUE(images[0] == images[1]);
  }
}

// The private copy is resampled block by block of streamlines while splatting; the image is that
// of the whole bundle resampled first (here the caller's own copy, resampled in place), also for a
// streamline of one point, one whose points are all the same and one with a point that is not
// finite.
TEST(TractDensityImageFilterTest, BlockResamplingMatchesWholeResampling)
{
  Zelto::Phantom::Options phantomOptions;
  phantomOptions.streamlines = 1500;
  const auto phantom = Zelto::Phantom::Generate(phantomOptions);
  auto polyData = vtkSmartPointer<vtkPolyData>::New();
  polyData->DeepCopy(phantom.tracts);
  const vtkIdType single = polyData->GetPoints()->InsertNextPoint(0.0, 0.0, 0.0);
  polyData->GetLines()->InsertNextCell(1, &single);
  const vtkIdType same[3] = {single, single, single};
  polyData->GetLines()->InsertNextCell(3, same);
  const vtkIdType notFinite[2] = {polyData->GetPoints()->InsertNextPoint(std::nan(""), 1.0, 1.0), single};
  polyData->GetLines()->InsertNextCell(2, notFinite);
  auto bundle = mitk::FilteredFiberBundle::New(polyData.GetPointer());
  const auto *anatomy = static_cast<const itk::Image<short, 3> *>(phantom.anatomy->GetItkImage());
  auto reference = FloatImage::New();
  reference->CopyInformation(anatomy);
  reference->SetRegions(anatomy->GetLargestPossibleRegion());

  Options options;
  auto blocks = Rasterise<FloatImage>(bundle, options, reference);
  auto whole = itk::TractDensityImageFilter<FloatImage>::New();
  mitk::FiberBundle::Pointer copy = bundle->GetDeepCopy();
  whole->SetFiberBundle(copy);
  whole->SetWorkOnFiberCopy(false);
  whole->SetOutputAbsoluteValues(true);
  whole->SetInputImage(reference);
  whole->SetUseImageGeometry(true);
  whole->Update();
  EXPECT_GT(copy->GetNumberOfPoints(), 10 * bundle->GetNumberOfPoints());
  const auto voxels = reference->GetLargestPossibleRegion().GetNumberOfPixels();
  const std::vector<float> fromBlocks(blocks->GetOutput()->GetBufferPointer(),
                                      blocks->GetOutput()->GetBufferPointer() + voxels);
  const std::vector<float> fromWhole(whole->GetOutput()->GetBufferPointer(),
                                     whole->GetOutput()->GetBufferPointer() + voxels);
  EXPECT_TRUE(fromBlocks == fromWhole);
  EXPECT_EQ(blocks->GetNumCoveredVoxels(), whole->GetNumCoveredVoxels());
  EXPECT_EQ(blocks->GetMaxDensity(), whole->GetMaxDensity());
}

// The images the actions make: the anatomy's grid with its direction free of the voxel size, point
// counts of the resampled streamlines; null for a null bundle, without a word.
TEST(GetTractDensityImageTest, AnatomyGridAndConsoleLine)
{
  auto anatomy = mitk::Image::New();
  const unsigned int dimensions[3] = {4, 4, 4};
  anatomy->Initialize(mitk::MakeScalarPixelType<short>(), 3, dimensions);
  mitk::Vector3D spacing;
  spacing.Fill(2.0);
  anatomy->GetGeometry()->SetSpacing(spacing);
  mitk::Point3D origin;
  mitk::FillVector3D(origin, -1.0, 0.0, 1.0);
  anatomy->GetGeometry()->SetOrigin(origin);
  auto node = mitk::DataNode::New();
  node->SetData(anatomy);

  // a streamline along x at the centre row y = 2, z = 5 (voxel row 1, 2)
  auto bundle = MakeBundle({{{-1.05f, 2.0f, 5.0f}, {4.95f, 2.0f, 5.0f}}});
  testing::internal::CaptureStdout();
  auto density = Zelto::Fiber::GetTractDensityImage<float>(bundle, node, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Fibers::GetTractDensityImage: fibers=1, points=2\n");
  ASSERT_TRUE(density);
  for (unsigned int i = 0; i < 3; ++i)
  {
    EXPECT_EQ(density->GetLargestPossibleRegion().GetSize()[i], 4u);
    EXPECT_EQ(density->GetSpacing()[i], 2.0);
    EXPECT_EQ(density->GetOrigin()[i], origin[i]);
  }
  FloatImage::DirectionType identity;
  identity.SetIdentity();
  EXPECT_EQ(density->GetDirection(), identity);
  // 6 mm at 0.2 mm: 31 points, over x = -1.05 .. 4.95 in voxels of 2 mm centred at -1, 1, 3, 5
  EXPECT_EQ(NonZero(density.GetPointer()),
            (Values{{{0, 1, 2}, 6}, {{1, 1, 2}, 10}, {{2, 1, 2}, 10}, {{3, 1, 2}, 5}}));

  auto binary = Zelto::Fiber::GetTractDensityImage<unsigned char>(bundle, node, true);
  ASSERT_TRUE(binary);
  EXPECT_EQ(NonZero(binary.GetPointer()),
            (Values{{{0, 1, 2}, 1}, {{1, 1, 2}, 1}, {{2, 1, 2}, 1}, {{3, 1, 2}, 1}}));
  EXPECT_EQ(bundle->GetNumberOfPoints(), 2u);

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Zelto::Fiber::GetTractDensityImage<float>(nullptr, node, false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // without an anatomy, the bundle's box
  LogRecorder log;
  EXPECT_TRUE(Zelto::Fiber::GetTractDensityImage<float>(bundle, nullptr, false));
  EXPECT_TRUE(log.Has("TractDensityImageFilter: using fiber bundle geometry"));
}

namespace
{
  // Runs DIPY's density_map on points written by the test; prints the voxel counts, x fastest.
  const char *DipyDensityScript = R"PY(
import sys
import numpy as np
from dipy.tracking.utils import density_map
folder, mode = sys.argv[1], sys.argv[2]
size = [int(v) for v in open(folder + "/size.txt").read().split()]
affine = np.loadtxt(folder + "/affine.txt")
points = np.fromfile(folder + "/points.raw", dtype=np.float32).reshape(-1, 3)
counts = np.fromfile(folder + "/counts.raw", dtype=np.int64)
ends = np.cumsum(counts)
if mode == "streamlines":
    streamlines = [points[e - c:e] for e, c in zip(ends, counts)]
else:
    streamlines = [points[i:i + 1] for i in range(len(points))]
density = density_map(streamlines, affine, size)
np.asarray(density, dtype=np.int32).transpose(2, 1, 0).tofile(folder + "/density.raw")
)PY";

  bool PythonHasDipy()
  {
    return std::system("/usr/bin/python3 -c 'import dipy.tracking.utils' > /dev/null 2>&1") == 0;
  }
} // namespace

// On the phantom's own points: the binary map is DIPY's density map above 0, and the point counts
// are DIPY's counts of the points taken one by one. DIPY counts streamlines per voxel, not points,
// so its map of whole streamlines is at most ours.
TEST(GetTractDensityImageTest, AgreesWithDipyDensityMap)
{
  if (!PythonHasDipy())
    GTEST_SKIP() << "python3-dipy is not installed";
  Zelto::Phantom::Options phantomOptions;
  phantomOptions.streamlines = 2000;
  const auto phantom = Zelto::Phantom::Generate(phantomOptions);
  auto bundle = mitk::FilteredFiberBundle::New(phantom.tracts.GetPointer());
  const auto *anatomy = static_cast<const itk::Image<short, 3> *>(phantom.anatomy->GetItkImage());

  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string dir = folder.path().toStdString();
  const auto size = anatomy->GetLargestPossibleRegion().GetSize();
  {
    std::ofstream(dir + "/size.txt") << size[0] << " " << size[1] << " " << size[2] << "\n";
    std::ofstream affine(dir + "/affine.txt");
    affine.precision(17);
    for (unsigned int r = 0; r < 3; ++r)
    {
      for (unsigned int c = 0; c < 3; ++c)
        affine << anatomy->GetDirection()[r][c] * anatomy->GetSpacing()[c] << " ";
      affine << anatomy->GetOrigin()[r] << "\n";
    }
    affine << "0 0 0 1\n";
    vtkPolyData *polyData = bundle->GetFiberPolyData();
    std::vector<float> points;
    std::vector<std::int64_t> counts;
    for (vtkIdType i = 0; i < polyData->GetNumberOfCells(); ++i)
    {
      vtkIdType count = 0;
      const vtkIdType *ids = nullptr;
      polyData->GetCellPoints(i, count, ids);
      counts.push_back(count);
      for (vtkIdType k = 0; k < count; ++k)
      {
        double p[3];
        polyData->GetPoint(ids[k], p);
        points.insert(points.end(), {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
      }
    }
    std::ofstream(dir + "/points.raw", std::ios::binary)
      .write(reinterpret_cast<const char *>(points.data()), static_cast<std::streamsize>(points.size() * sizeof(float)));
    std::ofstream(dir + "/counts.raw", std::ios::binary)
      .write(reinterpret_cast<const char *>(counts.data()),
             static_cast<std::streamsize>(counts.size() * sizeof(std::int64_t)));
    std::ofstream(dir + "/density.py") << DipyDensityScript;
  }
  const auto dipy = [&](const char *mode)
  {
    const std::string command = "/usr/bin/python3 " + dir + "/density.py " + dir + " " + mode;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::int32_t> values(size[0] * size[1] * size[2]);
    std::ifstream(dir + "/density.raw", std::ios::binary)
      .read(reinterpret_cast<char *>(values.data()), static_cast<std::streamsize>(values.size() * 4));
    return values;
  };
  const std::vector<std::int32_t> perStreamline = dipy("streamlines");
  const std::vector<std::int32_t> perPoint = dipy("points");

  auto reference = FloatImage::New();
  reference->CopyInformation(anatomy);
  reference->SetRegions(anatomy->GetLargestPossibleRegion());
  Options options;
  options.resample = false;
  auto counts = Rasterise<FloatImage>(bundle, options, reference);
  options.binary = true;
  auto byteReference = ByteImage::New();
  byteReference->CopyInformation(anatomy);
  byteReference->SetRegions(anatomy->GetLargestPossibleRegion());
  auto binary = Rasterise<ByteImage>(bundle, options, byteReference);
  const float *ours = counts->GetOutput()->GetBufferPointer();
  const unsigned char *mask = binary->GetOutput()->GetBufferPointer();
  std::size_t reached = 0, differentCounts = 0, differentMask = 0, above = 0;
  for (std::size_t v = 0; v < perPoint.size(); ++v)
  {
    reached += perPoint[v] > 0;
    differentCounts += static_cast<std::int32_t>(ours[v]) != perPoint[v];
    differentMask += (mask[v] != 0) != (perStreamline[v] > 0);
    above += perStreamline[v] > static_cast<std::int32_t>(ours[v]);
  }
  EXPECT_GT(reached, 1000u);
  EXPECT_EQ(differentCounts, 0u);
  EXPECT_EQ(differentMask, 0u);
  EXPECT_EQ(above, 0u);
}
