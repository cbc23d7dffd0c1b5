/*
 * Unit tests for mitk::FiberBundle and mitk::FilteredFiberBundle. They cover construction from VTK
 * poly data or raw arrays, length statistics over all or only the visible streamlines, and the
 * colour codings. They also cover export, resampling, mirroring, shuffling, deep copies, update
 * stamps and change events. The helpers in the anonymous namespaces build float poly data with
 * contiguous streamlines, read one streamline or one point's RGBA back, and make a small float
 * anatomy image. Most cases compare against values worked out by hand from the coordinates.
 */
#include "ZeltoFiberProperties.h"
#include "mitkFilteredFiberBundle.h"

#include <mitkDataNode.h>
#include <mitkException.h>
#include <mitkImage.h>
#include <mitkLevelWindow.h>
#include <mitkPixelType.h>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkIntArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace
{
  using Point = std::array<float, 3>;
  using FloatStreamline = std::vector<Point>;
  using Rgba = std::array<int, 4>;

  // Contiguous streamlines, float points.
  vtkSmartPointer<vtkPolyData> MakePolyData(const std::vector<FloatStreamline> &streamlines)
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    // Float points match what the bundle holds, so coordinates read back compare exactly with the
    // inputs.
    points->SetDataTypeToFloat();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (const FloatStreamline &streamline : streamlines)
    {
      // Each cell's size goes in first, then one new point id per point, so every streamline's
      // points are consecutive and in order.
      lines->InsertNextCell(static_cast<int>(streamline.size()));
      for (const Point &p : streamline)
        lines->InsertCellPoint(points->InsertNextPoint(p.data()));
    }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    return polyData;
  }

  FloatStreamline GetStreamline(const mitk::FiberBundle *bundle, vtkIdType id)
  {
    vtkPolyData *polyData = bundle->GetFiberPolyData();
    auto ids = vtkSmartPointer<vtkIdList>::New();
    polyData->GetCellPoints(id, ids);
    FloatStreamline streamline;
    for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k)
    {
      double p[3];
      polyData->GetPoint(ids->GetId(k), p);
      // Points come back as doubles and are narrowed again; because the bundle stores float
      // points, the narrowing returns the stored values exactly.
      streamline.push_back({static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
    }
    return streamline;
  }

  Rgba ColorOfPoint(const mitk::FiberBundle *bundle, vtkIdType pointId)
  {
    // The colour array has four components per point, so point i starts at value 4 * i. The id
    // must lie inside the array.
    const unsigned char *c = bundle->GetFiberColors()->GetPointer(4 * pointId);
    return {c[0], c[1], c[2], c[3]};
  }

  // Colour of point k of streamline id.
  Rgba ColorOf(const mitk::FiberBundle *bundle, vtkIdType id, vtkIdType k)
  {
    auto ids = vtkSmartPointer<vtkIdList>::New();
    // The cell's k-th point id is looked up rather than first id plus k, so this works for any
    // point layout.
    bundle->GetFiberPolyData()->GetCellPoints(id, ids);
    return ColorOfPoint(bundle, ids->GetId(k));
  }

  double Distance(const Point &a, const Point &b)
  {
    return std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) + std::pow(a[2] - b[2], 2));
  }

  // Lengths 7, 0, 10 and 2.
  std::vector<FloatStreamline> FourStreamlines()
  {
    // The lengths arise as 3 + 4 = 7 around the corner, 0 for two equal points, 10 along z and 1 +
    // 1 = 2. That makes 3 + 2 + 2 + 3 = 10 points.
    return {{{0, 0, 0}, {3, 0, 0}, {3, 4, 0}},
            {{5, 5, 5}, {5, 5, 5}},
            {{0, 0, 0}, {0, 0, 10}},
            {{1, 1, 1}, {1, 2, 1}, {1, 3, 1}}};
  }

  mitk::FilteredFiberBundle::Pointer MakeBundle(const std::vector<FloatStreamline> &streamlines)
  {
    // The bundle keeps the poly data built here as its own.
    return mitk::FilteredFiberBundle::New(MakePolyData(streamlines).GetPointer());
  }
} // namespace

TEST(FiberBundleTest, LengthsAndTheLongestStreamlineAreKnownAtConstruction)
{
  auto bundle = MakeBundle(FourStreamlines());
  ASSERT_EQ(bundle->GetNumFibers(), 4);
  EXPECT_EQ(bundle->GetNumberOfPoints(), 10u);
  const std::vector<float> expected = {7.0f, 0.0f, 10.0f, 2.0f};
  EXPECT_EQ(bundle->GetFiberLengths(), expected);
  EXPECT_FLOAT_EQ(bundle->GetFiberLength(2), 10.0f);
  // Id 4 names no streamline and gives 0 instead of an error.
  EXPECT_FLOAT_EQ(bundle->GetFiberLength(4), 0.0f);
  EXPECT_FLOAT_EQ(bundle->GetMaxFiberLengthAll(), 10.0f);
  // statistics of every streamline until the visible set is asked for
  EXPECT_FLOAT_EQ(bundle->GetMaxFiberLength(), 10.0f);
  EXPECT_FLOAT_EQ(bundle->GetMinFiberLength(), 0.0f);
  // Mean (7 + 0 + 10 + 2) / 4 = 19 / 4 = 4.75.
  EXPECT_FLOAT_EQ(bundle->GetMeanFiberLength(), 4.75f);
  EXPECT_TRUE(bundle->GetVisibleFibers().isEmpty());
  EXPECT_FALSE(bundle->GetDrawAll());
  EXPECT_STREQ(bundle->GetNameOfClass(), "FilteredFiberBundle");

  // the geometry is the identity with the points' bounds
  const mitk::BoundsArrayType bounds = bundle->GetGeometry()->GetBounds();
  // The bounds come from the points: x 0 to 5, y 0 to 5 (from (5, 5, 5)), z 0 to 10.
  const double expectedBounds[6] = {0, 5, 0, 5, 0, 10};
  for (int i = 0; i < 6; ++i)
    EXPECT_DOUBLE_EQ(bounds[i], expectedBounds[i]);
  EXPECT_DOUBLE_EQ(bundle->GetGeometry()->GetSpacing()[0], 1.0);
}

TEST(FiberBundleTest, StatisticsCoverTheVisibleStreamlines)
{
  struct Case
  {
    QSet<long long> visible;
    float min, max, mean, median, stdev;
  };
  // The standard deviation is taken over the population. For {0, 1, 3} the lengths 7, 0, 2 have
  // mean 3 and squared deviations 16 + 9 + 1 = 26, so the result is sqrt(26 / 3). For all four,
  // the mean 4.75 gives 5.0625 + 22.5625 + 27.5625 + 7.5625 = 62.75, and 62.75 / 4 = 15.6875. With
  // an even count the median is the mean of the middle two, (2 + 7) / 2 = 4.5, and an empty set
  // gives zeros.
  const Case cases[] = {
    {{}, 0, 0, 0, 0, 0},
    {{2}, 10, 10, 10, 10, 0},
    {{0, 2}, 7, 10, 8.5f, 8.5f, 1.5f},
    {{0, 1, 3}, 0, 7, 3, 2, std::sqrt(26.0f / 3.0f)},
    {{0, 1, 2, 3}, 0, 10, 4.75f, 4.5f, std::sqrt(15.6875f)},
    // ids naming no streamline are ignored
    {{3, 17, -1}, 2, 2, 2, 2, 0},
  };
  auto bundle = MakeBundle(FourStreamlines());
  for (const Case &c : cases)
  {
    bundle->SetVisibleFibers(c.visible);
    // The statistics getters below reflect the set only after this recomputation.
    bundle->CalculateStatsUsingVisibility();
    EXPECT_FLOAT_EQ(bundle->GetMinFiberLength(), c.min);
    EXPECT_FLOAT_EQ(bundle->GetMaxFiberLength(), c.max);
    EXPECT_FLOAT_EQ(bundle->GetMeanFiberLength(), c.mean);
    EXPECT_FLOAT_EQ(bundle->GetMedianFiberLength(), c.median);
    EXPECT_NEAR(bundle->GetLengthStDev(), c.stdev, 1e-5);
    // the longest streamline of the whole bundle stays known
    EXPECT_FLOAT_EQ(bundle->GetMaxFiberLengthAll(), 10.0f);
  }
  // the set is writable in place
  bundle->GetVisibleFibers() = {0};
  bundle->CalculateStatsUsingVisibility();
  EXPECT_FLOAT_EQ(bundle->GetMeanFiberLength(), 7.0f);
}

TEST(FiberBundleTest, AnEmptyBundleForATrackerIsDrawnWholeAndCountsWhatWasAppended)
{
  // New(true) makes an empty bundle that draws every streamline. It already holds float points, a
  // line array and a colour array, ready to be filled.
  auto bundle = mitk::FilteredFiberBundle::New(true);
  EXPECT_TRUE(bundle->GetDrawAll());
  EXPECT_EQ(bundle->GetNumFibers(), 0);
  EXPECT_EQ(bundle->GetNumberOfPoints(), 0u);
  EXPECT_TRUE(bundle->IsEmpty());
  vtkPolyData *polyData = bundle->GetFiberPolyData();
  ASSERT_NE(polyData->GetPoints(), nullptr);
  ASSERT_NE(polyData->GetLines(), nullptr);
  EXPECT_EQ(polyData->GetPoints()->GetDataType(), VTK_FLOAT);
  // The colour array sits in the point data under FIBER_COLORS, so colours a writer inserts into
  // it belong to the bundle.
  EXPECT_EQ(polyData->GetPointData()->GetArray("FIBER_COLORS"), bundle->GetFiberColors().GetPointer());

  // a tracker writes straight into the arrays
  vtkPoints *points = polyData->GetPoints();
  vtkCellArray *lines = polyData->GetLines();
  vtkUnsignedCharArray *colors = bundle->GetFiberColors();
  lines->InsertNextCell(3);
  for (int k = 0; k < 3; ++k)
  {
    lines->InsertCellPoint(points->InsertNextPoint(0.0, 0.0, 2.0 * k));
    const unsigned char blue[4] = {0, 0, 255, 255};
    colors->InsertNextTypedTuple(blue);
  }
  // The line was written into the cell array directly, so BuildCells rebuilds the poly data's
  // cells before the bundle is queried.
  polyData->BuildCells();
  EXPECT_EQ(bundle->GetNumFibers(), 1);
  EXPECT_EQ(bundle->GetNumberOfPoints(), 3u);
  bundle->CalculateStatsUsingVisibility();
  // Three points 2 apart along z make one streamline 4 long; after the recomputation the mean, the
  // longest length and its own length all give 4.
  EXPECT_FLOAT_EQ(bundle->GetMeanFiberLength(), 4.0f);
  EXPECT_FLOAT_EQ(bundle->GetMaxFiberLengthAll(), 4.0f);
  EXPECT_FLOAT_EQ(bundle->GetFiberLength(0), 4.0f);
}

TEST(FiberBundleTest, LocalDirectionColoursFollowEachPointsSegments)
{
  // a right angle: the corner takes the direction from its neighbours
  auto bundle = MakeBundle({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 0}, {0, 0, -2}}, {{4, 4, 4}, {4, 4, 4}}});
  EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION);
  auto colors = bundle->GetFiberColors();
  ASSERT_EQ(colors->GetNumberOfComponents(), 4);
  ASSERT_EQ(colors->GetNumberOfTuples(), 7);
  EXPECT_STREQ(colors->GetName(), "FIBER_COLORS");
  // An end point takes its one segment: +x gives pure red, and the last point's +y gives pure
  // green.
  EXPECT_EQ(ColorOf(bundle, 0, 0), (Rgba{255, 0, 0, 255}));
  // The corner takes the direction between its neighbours, (1, 1, 0) / sqrt 2; 0.707 * 255 rounds
  // to 180 in red and green.
  EXPECT_EQ(ColorOf(bundle, 0, 1), (Rgba{180, 180, 0, 255}));
  EXPECT_EQ(ColorOf(bundle, 0, 2), (Rgba{0, 255, 0, 255}));
  // Direction -z gives full blue, since the absolute value of each component is used.
  EXPECT_EQ(ColorOf(bundle, 1, 0), (Rgba{0, 0, 255, 255}));
  // a streamline without length has no direction
  EXPECT_EQ(ColorOf(bundle, 2, 1), (Rgba{255, 255, 255, 255}));
}

TEST(FiberBundleTest, ColourCodesRecolourAndAreRecorded)
{
  auto bundle = MakeBundle({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 0}, {0, 0, 3}}});
  auto node = mitk::DataNode::New();
  node->SetData(bundle);
  node->SetColor(0.2f, 0.4f, 1.0f);

  // End-point coding colours every point by the direction from the first to the last point: (1, 1,
  // 0) gives 180, 180, 0 at all three points.
  bundle->ApplyColorCoding(node, nullptr, mitk::FilteredFiberBundle::COLOR_END_POINTS);
  EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_END_POINTS);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(ColorOf(bundle, 0, k), (Rgba{180, 180, 0, 255}));
  EXPECT_EQ(ColorOf(bundle, 1, 1), (Rgba{0, 0, 255, 255}));

  // Uniform coding takes the node's colour: 0.2, 0.4 and 1.0 times 255 are 51, 102 and 255, on all
  // 3 + 2 points.
  bundle->ApplyColorCoding(node, nullptr, mitk::FilteredFiberBundle::COLOR_UNIFORM);
  EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_UNIFORM);
  for (vtkIdType i = 0; i < 5; ++i)
    EXPECT_EQ(ColorOfPoint(bundle, i), (Rgba{51, 102, 255, 255}));

  bundle->ApplyColorCoding(node, nullptr, mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION);
  EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION);
  EXPECT_EQ(ColorOf(bundle, 0, 0), (Rgba{255, 0, 0, 255}));

  // a code that makes no colours is only recorded
  bundle->ApplyColorCoding(node, nullptr, mitk::FilteredFiberBundle::COLOR_CUSTOM);
  EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_CUSTOM);
  // The previous local-direction colours are still in place.
  EXPECT_EQ(ColorOf(bundle, 0, 0), (Rgba{255, 0, 0, 255}));

  // from the anatomy without an anatomy: the local direction
  bundle->ApplyColorCoding(node, nullptr, mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY);
  EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY);
  // Streamline 1 along +z gets the local-direction blue.
  EXPECT_EQ(ColorOf(bundle, 1, 0), (Rgba{0, 0, 255, 255}));
}

namespace
{
  // 4 x 2 x 2 float voxels of 2 mm from (10, 0, 0); the value is 10 times the x index.
  mitk::DataNode::Pointer MakeAnatomy()
  {
    const unsigned int size[3] = {4, 2, 2};
    auto image = mitk::Image::New();
    // A 3-D float image of 4 x 2 x 2 voxels; its buffer is filled below.
    image->Initialize(mitk::MakeScalarPixelType<float>(), 3, size);
    auto *voxels = static_cast<float *>(image->GetData());
    for (unsigned int z = 0; z < 2; ++z)
      for (unsigned int y = 0; y < 2; ++y)
        for (unsigned int x = 0; x < 4; ++x)
          voxels[x + 4 * (y + 2 * z)] = 10.0f * x;
    // The buffer was written through a raw pointer, so Modified tells the image its data changed.
    image->Modified();
    mitk::Vector3D spacing;
    mitk::FillVector3D(spacing, 2.0, 2.0, 2.0);
    image->GetGeometry()->SetSpacing(spacing);
    mitk::Point3D origin;
    mitk::FillVector3D(origin, 10.0, 0.0, 0.0);
    // Voxel centres lie at origin + 2 * index, so x = 10, 12, 14, 16 carry the values 0, 10, 20,
    // 30.
    image->GetGeometry()->SetOrigin(origin);
    auto node = mitk::DataNode::New();
    node->SetData(image);
    return node;
  }
} // namespace

TEST(FiberBundleTest, AnatomyColoursAreGreyValuesThroughTheLevelWindow)
{
  // voxel centres at x = 10, 12, 14, 16; the last point lies outside the image
  auto bundle = MakeBundle({{{10, 0, 0}, {12.4f, 0, 0}, {13.6f, 2, 2}, {16, 2, 0}, {30, 0, 0}}});
  auto anatomy = MakeAnatomy();

  struct Case
  {
    double lower, upper;
    std::array<int, 5> grey;
  };
  // Grey is (value - lower) / (upper - lower) * 255, clamped to 0..255 and rounded. In the window
  // 0..30, 10 gives 85 and 20 gives 170. In 5..15, 10 gives 127.5, which rounds to 128. The point
  // outside the image stays 0 in every window.
  const Case cases[] = {
    {0, 30, {0, 85, 170, 255, 0}},
    {10, 20, {0, 0, 255, 255, 0}},
    {5, 15, {0, 128, 255, 255, 0}},
  };
  for (const Case &c : cases)
  {
    mitk::LevelWindow levelWindow;
    levelWindow.SetWindowBounds(c.lower, c.upper);
    anatomy->SetLevelWindow(levelWindow);
    // Each call recomputes the colours from the anatomy's current level window.
    bundle->ApplyColorCoding(anatomy, anatomy, mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY);
    EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY);
    for (int k = 0; k < 5; ++k)
    {
      const int g = c.grey[static_cast<std::size_t>(k)];
      EXPECT_EQ(ColorOf(bundle, 0, k), (Rgba{g, g, g, 255})) << "window " << c.lower << ".." << c.upper << ", point " << k;
    }
  }

  // the level window moves: UpdateColorCoding follows it
  mitk::LevelWindow levelWindow;
  levelWindow.SetWindowBounds(0, 30);
  anatomy->SetLevelWindow(levelWindow);
  const auto before = bundle->GetFiberColors()->GetMTime();
  // The coding is still from the anatomy, so UpdateColorCoding reads the new window again: the
  // colour array's MTime moves and point 1 returns to 85.
  bundle->UpdateColorCoding(anatomy);
  EXPECT_GT(bundle->GetFiberColors()->GetMTime(), before);
  EXPECT_EQ(ColorOf(bundle, 0, 1), (Rgba{85, 85, 85, 255}));

  // with another coding UpdateColorCoding leaves the colours alone
  bundle->ApplyColorCoding(nullptr, nullptr, mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION);
  levelWindow.SetWindowBounds(10, 20);
  anatomy->SetLevelWindow(levelWindow);
  // The coding is local direction, so neither the coding nor the colours change, and point 0 keeps
  // its red.
  bundle->UpdateColorCoding(anatomy);
  EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION);
  EXPECT_EQ(ColorOf(bundle, 0, 0), (Rgba{255, 0, 0, 255}));
}

TEST(FiberBundleTest, ColoursByOneValuePerStreamline)
{
  auto bundle = MakeBundle({{{0, 0, 0}, {1, 0, 0}},
                            {{0, 1, 0}, {1, 1, 0}},
                            {{0, 2, 0}, {1, 2, 0}},
                            {{0, 3, 0}, {1, 3, 0}},
                            {{0, 4, 0}, {0, 5, 0}}});
  auto values = vtkSmartPointer<vtkFloatArray>::New();
  // Four values for five streamlines, so the fifth has none. The finite values span 0 to 4: 4 maps
  // to the red end, 2 to green in the middle and 0 to blue.
  for (const float v : {4.0f, 2.0f, 0.0f, std::nanf("")})
    values->InsertNextValue(v);
  // Colouring by an array records COLOR_CUSTOM, and every point of a streamline takes its
  // streamline's colour.
  bundle->ColorFibersByArray(values);
  EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_CUSTOM);
  EXPECT_EQ(ColorOf(bundle, 0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(ColorOf(bundle, 0, 1), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(ColorOf(bundle, 1, 0), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(ColorOf(bundle, 2, 1), (Rgba{0, 0, 255, 255}));
  // NaN and a missing value are grey
  EXPECT_EQ(ColorOf(bundle, 3, 0), (Rgba{128, 128, 128, 255}));
  EXPECT_EQ(ColorOf(bundle, 4, 0), (Rgba{128, 128, 128, 255}));

  // one value for all: the low end of the map
  auto same = vtkSmartPointer<vtkFloatArray>::New();
  for (int i = 0; i < 5; ++i)
    same->InsertNextValue(3.0f);
  // When all values are equal the range is empty, and each streamline gets the blue low end.
  bundle->ColorFibersByArray(same);
  EXPECT_EQ(ColorOf(bundle, 4, 0), (Rgba{0, 0, 255, 255}));

  // the finite values span the map; infinities take its ends
  auto unbounded = vtkSmartPointer<vtkFloatArray>::New();
  const float inf = std::numeric_limits<float>::infinity();
  // The finite values 1, 0 and 2 set the range 0..2, so 1 is green, 0 blue and 2 red; +inf takes
  // red and -inf blue.
  for (const float v : {inf, 1.0f, 0.0f, -inf, 2.0f})
    unbounded->InsertNextValue(v);
  bundle->ColorFibersByArray(unbounded);
  const Rgba expected[5] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}, {255, 0, 0, 255}};
  for (vtkIdType id = 0; id < 5; ++id)
    EXPECT_EQ(ColorOf(bundle, id, 1), expected[id]) << "streamline " << id;
}

TEST(FiberBundleTest, PointsThatAreNotFiniteStayOutOfLengthsBoundsColoursAndResampling)
{
  // Files may hold such coordinates; the bundle keeps them as they are.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float huge = 3e38f;
  auto bundle = MakeBundle({{{0, 0, 0}, {3, 0, 0}, {nan, 1, 1}, {3, 4, 0}},
                            {{inf, 0, 0}, {-inf, 2, 2}},
                            {{1, 1, 1}, {1, 1, 5}},
                            {{-huge, 0, 0}, {huge, 0, 0}}});
  ASSERT_EQ(bundle->GetNumFibers(), 4);

  // a segment with an end that is not finite adds nothing; a length beyond float stays finite
  const std::vector<float> lengths = {3.0f, 0.0f, 4.0f, std::numeric_limits<float>::max()};
  // Streamline 0 keeps only its first segment, 3, because both segments touching the NaN point add
  // nothing. Streamline 1 has no finite point. Streamline 3 spans 6e38, which is beyond float, so
  // its length is clamped to the float maximum.
  EXPECT_EQ(bundle->GetFiberLengths(), lengths);
  EXPECT_EQ(bundle->GetMaxFiberLengthAll(), std::numeric_limits<float>::max());
  // Leaving out the huge streamline, the statistics cover 3, 0 and 4: mean 7 / 3, median 3.
  bundle->SetVisibleFibers({0, 1, 2});
  bundle->CalculateStatsUsingVisibility();
  EXPECT_FLOAT_EQ(bundle->GetMinFiberLength(), 0.0f);
  EXPECT_FLOAT_EQ(bundle->GetMaxFiberLength(), 4.0f);
  EXPECT_FLOAT_EQ(bundle->GetMeanFiberLength(), 7.0f / 3.0f);
  EXPECT_FLOAT_EQ(bundle->GetMedianFiberLength(), 3.0f);

  // the geometry covers the finite points
  const mitk::BoundsArrayType bounds = bundle->GetGeometry()->GetBounds();
  // x comes from the two huge ends, y up to 4 from (3, 4, 0) and z up to 5 from (1, 1, 5); the
  // infinite and NaN points add nothing.
  const double expectedBounds[6] = {-huge, huge, 0, 4, 0, 5};
  for (int i = 0; i < 6; ++i)
    EXPECT_DOUBLE_EQ(bounds[i], expectedBounds[i]) << i;

  // directions that are not finite are white, like those without length
  const Rgba white{255, 255, 255, 255};
  // Only streamline 0's first point, whose segment runs +x, has a finite direction; the points
  // next to the NaN point are white.
  EXPECT_EQ(ColorOf(bundle, 0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(ColorOf(bundle, 0, 1), white);
  EXPECT_EQ(ColorOf(bundle, 0, 3), white);
  EXPECT_EQ(ColorOf(bundle, 1, 0), white);
  EXPECT_EQ(ColorOf(bundle, 3, 0), white); // a step beyond the float range
  bundle->ApplyColorCoding(nullptr, nullptr, mitk::FilteredFiberBundle::COLOR_END_POINTS);
  // End-point coding uses (0, 0, 0) to (3, 4, 0), direction (0.6, 0.8, 0), which gives 153, 204,
  // 0, even at the NaN point.
  EXPECT_EQ(ColorOf(bundle, 0, 2), (Rgba{153, 204, 0, 255}));
  EXPECT_EQ(ColorOf(bundle, 1, 1), white);
  // From -huge to +huge the end-point direction is a finite +x, hence red, although the local step
  // was not finite.
  EXPECT_EQ(ColorOf(bundle, 3, 1), (Rgba{255, 0, 0, 255}));

  // an anatomy has no voxel for them: black
  auto anatomy = MakeAnatomy();
  mitk::LevelWindow levelWindow;
  levelWindow.SetWindowBounds(0, 30);
  anatomy->SetLevelWindow(levelWindow);
  // Only the first point lies on a voxel: x = 12, value 10, grey 85 in the 0..30 window. NaN,
  // infinite and far coordinates all give black.
  auto sampled = MakeBundle({{{12, 0, 0}, {nan, 0, 0}, {inf, 0, 0}, {12, 1e30f, 0}, {-inf, nan, 0}}});
  sampled->ApplyColorCoding(anatomy, anatomy, mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY);
  EXPECT_EQ(ColorOf(sampled, 0, 0), (Rgba{85, 85, 85, 255}));
  for (vtkIdType k = 1; k < 5; ++k)
    EXPECT_EQ(ColorOf(sampled, 0, k), (Rgba{0, 0, 0, 255})) << "point " << k;

  // copies compare equal, NaN matching NaN; a number in its place is a difference
  auto copy = bundle->GetDeepCopy();
  // The copy keeps the NaN, and Equals counts NaN against NaN as equal, even at tolerance 0.
  EXPECT_TRUE(copy->Equals(bundle, 0.0));
  auto changed = MakeBundle({{{0, 0, 0}, {3, 0, 0}, {0, 1, 1}, {3, 4, 0}},
                             {{inf, 0, 0}, {-inf, 2, 2}},
                             {{1, 1, 1}, {1, 1, 5}},
                             {{-huge, 0, 0}, {huge, 0, 0}}});
  // A number in place of the NaN makes the bundles unequal even at tolerance 10, in both
  // directions.
  EXPECT_FALSE(changed->Equals(bundle, 10.0));
  EXPECT_FALSE(bundle->Equals(changed, 10.0));

  // resampling leaves a streamline with such points as it is and refuses more points than an
  // array can hold
  auto resampled = MakeBundle({{{0, 0, 0}, {3, 0, 0}, {nan, 1, 1}, {3, 4, 0}}, {{1, 1, 1}, {1, 1, 5}}});
  const FloatStreamline before = GetStreamline(resampled, 0);
  // Streamline 0 holds a NaN, so resampling leaves its points as they were. memcmp is used because
  // NaN never compares equal with ==.
  resampled->ResampleLinear(0.5);
  const FloatStreamline after = GetStreamline(resampled, 0);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(std::memcmp(after.data(), before.data(), sizeof(Point) * before.size()), 0);
  // Streamline 1 is 4 long: 8 steps of 0.5, 9 points.
  EXPECT_EQ(GetStreamline(resampled, 1).size(), 9u);
  resampled->ResampleSpline(0.5f);
  EXPECT_EQ(GetStreamline(resampled, 0).size(), before.size());
  // 4 / 1e-300 steps would need more points than an array holds, so the call throws and leaves
  // streamline 1 at 9 points.
  EXPECT_THROW(resampled->ResampleLinear(1e-300), mitk::Exception);
  EXPECT_EQ(GetStreamline(resampled, 1).size(), 9u);

  // mirroring across the bundle's own centre uses the finite points
  auto mirrored = MakeBundle({{{0, 0, 0}, {nan, 0, 0}, {4, 0, 0}}});
  // A null geometry mirrors about the centre of the finite points: x runs from 0 to 4, so the
  // centre is 2, 0 and 4 swap, and the NaN stays.
  mirrored->MirrorFibers(nullptr, 0);
  const FloatStreamline flipped = GetStreamline(mirrored, 0);
  EXPECT_EQ(flipped[0], (Point{4, 0, 0}));
  EXPECT_TRUE(std::isnan(flipped[1][0]));
  EXPECT_EQ(flipped[2], (Point{0, 0, 0}));
}

TEST(FiberBundleTest, GivenColoursAreKeptAndRecordedAsCustom)
{
  auto polyData = MakePolyData({{{0, 0, 0}, {1, 0, 0}}});
  // GetNewColorArray(2) makes room for two tuples but holds none, so the two inserts fill it.
  auto colors = mitk::FiberBundle::GetNewColorArray(2);
  const unsigned char orange[4] = {255, 128, 0, 255};
  colors->InsertNextTypedTuple(orange);
  colors->InsertNextTypedTuple(orange);

  // A bundle built from lines, points and colours keeps this very colour array and records
  // COLOR_CUSTOM.
  auto fromArrays = mitk::FilteredFiberBundle::New(polyData->GetLines(), polyData->GetPoints(), colors);
  EXPECT_EQ(fromArrays->GetColoring(), mitk::FilteredFiberBundle::COLOR_CUSTOM);
  EXPECT_EQ(fromArrays->GetFiberColors().GetPointer(), colors.GetPointer());
  EXPECT_EQ(ColorOf(fromArrays, 0, 1), (Rgba{255, 128, 0, 255}));

  // no colours given: its own, by local direction
  auto own = mitk::FilteredFiberBundle::New(polyData->GetLines(), polyData->GetPoints(), nullptr);
  EXPECT_EQ(own->GetColoring(), mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION);
  EXPECT_EQ(ColorOf(own, 0, 1), (Rgba{255, 0, 0, 255}));

  // SetColorArray puts the array into the point data under FIBER_COLORS and records COLOR_CUSTOM.
  // Null returns the bundle to computed local-direction colours.
  own->SetColorArray(colors);
  EXPECT_EQ(own->GetColoring(), mitk::FilteredFiberBundle::COLOR_CUSTOM);
  EXPECT_EQ(own->GetFiberPolyData()->GetPointData()->GetArray("FIBER_COLORS"), colors.GetPointer());
  own->SetColorArray(nullptr);
  EXPECT_EQ(own->GetColoring(), mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION);
  EXPECT_EQ(ColorOf(own, 0, 0), (Rgba{255, 0, 0, 255}));

  auto threeComponents = vtkSmartPointer<vtkUnsignedCharArray>::New();
  threeComponents->SetNumberOfComponents(3);
  // Only four-component arrays are accepted; three components throw.
  EXPECT_THROW(own->SetColorArray(threeComponents), mitk::Exception);
}

TEST(FiberBundleTest, NewColourArraysAreEmptyWithRoom)
{
  auto colors = mitk::FiberBundle::GetNewColorArray(10);
  EXPECT_STREQ(colors->GetName(), "FIBER_COLORS");
  EXPECT_EQ(colors->GetNumberOfComponents(), 4);
  EXPECT_EQ(colors->GetNumberOfTuples(), 0);
  // GetSize counts allocated values: 10 tuples of 4 components.
  EXPECT_GE(colors->GetSize(), 40);
  EXPECT_EQ(mitk::FiberBundle::GetNewColorArray(0)->GetNumberOfTuples(), 0);
}

TEST(FiberBundleTest, ExportAppendsStreamlinesAndColours)
{
  auto bundle = MakeBundle({{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{5, 5, 5}, {5, 6, 5}}});
  auto node = mitk::DataNode::New();
  node->SetColor(1.0f, 0.0f, 0.0f);
  bundle->ApplyColorCoding(node, nullptr, mitk::FilteredFiberBundle::COLOR_UNIFORM);

  // one streamline already there
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  auto colors = mitk::FiberBundle::GetNewColorArray(7);
  lines->InsertNextCell(2);
  lines->InsertCellPoint(points->InsertNextPoint(9, 9, 9));
  lines->InsertCellPoint(points->InsertNextPoint(9, 9, 8));
  const unsigned char green[4] = {0, 255, 0, 255};
  colors->InsertNextTypedTuple(green);
  colors->InsertNextTypedTuple(green);

  // 1 + 2 cells, and 2 + 3 + 2 = 7 points and colours.
  bundle->ExportDataTo(lines, points, colors);
  EXPECT_EQ(lines->GetNumberOfCells(), 3);
  EXPECT_EQ(points->GetNumberOfPoints(), 7);
  EXPECT_EQ(colors->GetNumberOfTuples(), 7);

  auto merged = mitk::FilteredFiberBundle::New(lines, points, colors);
  ASSERT_EQ(merged->GetNumFibers(), 3);
  EXPECT_EQ(GetStreamline(merged, 0), (FloatStreamline{{9, 9, 9}, {9, 9, 8}}));
  EXPECT_EQ(GetStreamline(merged, 1), (FloatStreamline{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
  EXPECT_EQ(GetStreamline(merged, 2), (FloatStreamline{{5, 5, 5}, {5, 6, 5}}));
  // The green of the existing streamline stays, and the exported streamlines carry the bundle's
  // uniform red.
  EXPECT_EQ(ColorOf(merged, 0, 1), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(ColorOf(merged, 1, 2), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(ColorOf(merged, 2, 0), (Rgba{255, 0, 0, 255}));

  // without a colour array only the streamlines go
  auto morePoints = vtkSmartPointer<vtkPoints>::New();
  auto moreLines = vtkSmartPointer<vtkCellArray>::New();
  // Without a colour array, exporting twice appends the bundle twice: 4 cells and 10 points, with
  // the second copy of streamline 1 as streamline 3.
  bundle->ExportDataTo(moreLines, morePoints, nullptr);
  bundle->ExportDataTo(moreLines, morePoints, nullptr);
  EXPECT_EQ(moreLines->GetNumberOfCells(), 4);
  EXPECT_EQ(morePoints->GetNumberOfPoints(), 10);
  auto twice = mitk::FiberBundle::New(moreLines, morePoints, nullptr);
  EXPECT_EQ(GetStreamline(twice, 3), (FloatStreamline{{5, 5, 5}, {5, 6, 5}}));
}

TEST(FiberBundleTest, PolyDataOutOfOrderIsMadeContiguous)
{
  // points scattered and shared, a vertex cell first, a line of one point, double coordinates,
  // a line without points
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  const double coordinates[6][3] = {{9, 9, 9}, {2, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 5, 0}, {0, 6, 0}};
  for (const auto &p : coordinates)
    points->InsertNextPoint(p);
  auto verts = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType vertex[1] = {0};
  // A vertex cell, which the bundle removes; its cell value -1 comes first in the cell data and
  // goes with it.
  verts->InsertNextCell(1, vertex);
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType first[3] = {2, 3, 1};
  const vtkIdType lonely[1] = {0};
  const vtkIdType second[3] = {5, 4, 3};
  lines->InsertNextCell(3, first);
  lines->InsertNextCell(1, lonely);
  lines->InsertNextCell(3, second);
  // An empty line, which is dropped as well, taking the last weight, 9.
  lines->InsertNextCell(0);
  auto polyData = vtkSmartPointer<vtkPolyData>::New();
  polyData->SetPoints(points);
  polyData->SetVerts(verts);
  polyData->SetLines(lines);
  // one value per cell, the vertex's first
  auto weights = vtkSmartPointer<vtkFloatArray>::New();
  weights->SetName("weights");
  for (const float w : {-1.0f, 0.5f, 0.75f, 0.25f, 9.0f})
    weights->InsertNextValue(w);
  polyData->GetCellData()->AddArray(weights);
  // a value per point: its id
  auto pointIds = vtkSmartPointer<vtkIntArray>::New();
  pointIds->SetName("point id");
  for (int i = 0; i < 6; ++i)
    pointIds->InsertNextValue(i);
  polyData->GetPointData()->AddArray(pointIds);

  // The bundle works on this poly data in place. It converts the points to float and drops the
  // verts. It then rewrites the lines so each streamline owns consecutive points, 3 + 2 + 3 = 8,
  // even where two lines shared point 3.
  auto bundle = mitk::FilteredFiberBundle::New(polyData.GetPointer());
  vtkPolyData *normalized = bundle->GetFiberPolyData();
  EXPECT_EQ(normalized, polyData.GetPointer());
  EXPECT_EQ(normalized->GetNumberOfVerts(), 0);
  EXPECT_EQ(normalized->GetPoints()->GetDataType(), VTK_FLOAT);
  ASSERT_EQ(bundle->GetNumFibers(), 3);
  EXPECT_EQ(bundle->GetNumberOfPoints(), 8u);
  EXPECT_EQ(GetStreamline(bundle, 0), (FloatStreamline{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
  // the line of one point is held as two identical points
  EXPECT_EQ(GetStreamline(bundle, 1), (FloatStreamline{{9, 9, 9}, {9, 9, 9}}));
  EXPECT_EQ(bundle->GetSinglePointFibers(), (std::vector<vtkIdType>{1}));
  // The cell 5, 4, 3 is (0, 6, 0), (0, 5, 0), (1, 0, 0), now as new consecutive points.
  EXPECT_EQ(GetStreamline(bundle, 2), (FloatStreamline{{0, 6, 0}, {0, 5, 0}, {1, 0, 0}}));
  for (vtkIdType id = 0; id < 3; ++id)
  {
    auto ids = vtkSmartPointer<vtkIdList>::New();
    normalized->GetCellPoints(id, ids);
    // Contiguity: point k of each streamline has id first + k.
    for (vtkIdType k = 1; k < ids->GetNumberOfIds(); ++k)
      EXPECT_EQ(ids->GetId(k), ids->GetId(0) + k);
  }
  EXPECT_FLOAT_EQ(bundle->GetFiberLength(1), 0.0f);
  // 1 from (0, 6, 0) to (0, 5, 0), plus sqrt(1 + 25) = sqrt(26) on to (1, 0, 0).
  EXPECT_FLOAT_EQ(bundle->GetFiberLength(2), 1.0f + static_cast<float>(std::sqrt(26.0)));

  auto *cellWeights = vtkFloatArray::SafeDownCast(normalized->GetCellData()->GetArray("weights"));
  ASSERT_NE(cellWeights, nullptr);
  ASSERT_EQ(cellWeights->GetNumberOfTuples(), 3);
  EXPECT_FLOAT_EQ(cellWeights->GetValue(0), 0.5f);
  EXPECT_FLOAT_EQ(cellWeights->GetValue(1), 0.75f);
  EXPECT_FLOAT_EQ(cellWeights->GetValue(2), 0.25f);
  auto *movedIds = vtkIntArray::SafeDownCast(normalized->GetPointData()->GetArray("point id"));
  ASSERT_NE(movedIds, nullptr);
  // Point data follows each new point from its old id: the shared point 3 appears twice, and so
  // does the single point 0.
  const int expectedIds[8] = {2, 3, 1, 0, 0, 5, 4, 3};
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(movedIds->GetValue(i), expectedIds[i]);
  EXPECT_EQ(bundle->GetFiberColors()->GetNumberOfTuples(), 8);
}

namespace
{
  // Streamlines of 2, 1, 3 and 1 points, with their index as cell data "id".
  vtkSmartPointer<vtkPolyData> WithSinglePoints()
  {
    auto polyData = MakePolyData({{{0, 0, 0}, {1, 0, 0}}, {{5, 5, 5}}, {{0, 1, 0}, {0, 2, 0}, {0, 3, 0}}, {{7, 7, 7}}});
    auto ids = vtkSmartPointer<vtkIntArray>::New();
    ids->SetName("id");
    for (int i = 0; i < 4; ++i)
      ids->InsertNextValue(i);
    polyData->GetCellData()->AddArray(ids);
    return polyData;
  }

  // Number of point ids in each cell, in cell order.
  std::vector<vtkIdType> CellSizes(vtkCellArray *lines)
  {
    std::vector<vtkIdType> sizes;
    for (vtkIdType c = 0; c < lines->GetNumberOfCells(); ++c)
      sizes.push_back(lines->GetCellSize(c));
    return sizes;
  }
} // namespace

TEST(FiberBundleTest, ASinglePointStreamlineIsHeldAsTwoIdenticalPointsAndHandedOutAsOne)
{
  auto bundle = mitk::FilteredFiberBundle::New(WithSinglePoints().GetPointer());
  // every streamline keeps its place, so values per streamline still line up
  ASSERT_EQ(bundle->GetNumFibers(), 4);
  // Single-point streamlines are listed by id in ascending order.
  EXPECT_EQ(bundle->GetSinglePointFibers(), (std::vector<vtkIdType>{1, 3}));
  EXPECT_TRUE(bundle->IsSinglePointFiber(3));
  EXPECT_FALSE(bundle->IsSinglePointFiber(2));
  EXPECT_EQ(GetStreamline(bundle, 1), (FloatStreamline{{5, 5, 5}, {5, 5, 5}}));
  EXPECT_EQ(GetStreamline(bundle, 2), (FloatStreamline{{0, 1, 0}, {0, 2, 0}, {0, 3, 0}}));
  auto *ids = vtkIntArray::SafeDownCast(bundle->GetFiberPolyData()->GetCellData()->GetArray("id"));
  ASSERT_NE(ids, nullptr);
  for (vtkIdType i = 0; i < 4; ++i)
    EXPECT_EQ(ids->GetValue(i), i);
  // VTK can build its cells
  EXPECT_EQ(bundle->GetFiberPolyData()->GetCellType(1), VTK_LINE);
  // The two single points have length 0, so the mean is (1 + 0 + 2 + 0) / 4 = 0.75.
  EXPECT_EQ(bundle->GetFiberLengths(), (std::vector<float>{1.0f, 0.0f, 2.0f, 0.0f}));
  EXPECT_FLOAT_EQ(bundle->GetMeanFiberLength(), 0.75f);
  // The second copy of a single point has no direction, so it is white.
  EXPECT_EQ(ColorOf(bundle, 1, 1), (Rgba{255, 255, 255, 255}));

  // handed out as one point, colours included; a bundle of the arrays holds it as before
  auto node = mitk::DataNode::New();
  node->SetColor(1.0f, 0.0f, 0.0f);
  bundle->ApplyColorCoding(node, nullptr, mitk::FilteredFiberBundle::COLOR_UNIFORM);
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToFloat();
  auto colors = mitk::FiberBundle::GetNewColorArray(7);
  // The export writes each single point once: cell sizes 2, 1, 3, 1 and 2 + 1 + 3 + 1 = 7 points
  // and colours.
  bundle->ExportDataTo(lines, points, colors);
  EXPECT_EQ(CellSizes(lines), (std::vector<vtkIdType>{2, 1, 3, 1}));
  EXPECT_EQ(points->GetNumberOfPoints(), 7);
  EXPECT_EQ(colors->GetNumberOfTuples(), 7);
  // Building from the exported arrays doubles the single points again, giving 9 colour tuples and
  // a bundle equal to the original.
  auto again = mitk::FilteredFiberBundle::New(lines, points, colors);
  EXPECT_EQ(again->GetSinglePointFibers(), (std::vector<vtkIdType>{1, 3}));
  EXPECT_TRUE(again->Equals(bundle, 0.0));
  EXPECT_EQ(again->GetFiberColors()->GetNumberOfTuples(), 9);
  // The added copy takes the colour of its point, red.
  EXPECT_EQ(ColorOf(again, 3, 1), (Rgba{255, 0, 0, 255}));

  // colours given one per point as handed out are widened to one per point
  auto handedOut = mitk::FiberBundle::GetNewColorArray(7);
  for (unsigned char k = 0; k < 7; ++k)
  {
    const unsigned char c[4] = {k, 0, 0, 255};
    handedOut->InsertNextTypedTuple(c);
  }
  // Seven colours for nine held points: each single point's colour is repeated for its copy. Point
  // 2's red 2 fills held points 2 and 3, and point 6's red 6 fills 7 and 8. The given array itself
  // is widened.
  again->SetColorArray(handedOut);
  ASSERT_EQ(handedOut->GetNumberOfTuples(), 9);
  const int expectedRed[9] = {0, 1, 2, 2, 3, 4, 5, 6, 6};
  for (vtkIdType i = 0; i < 9; ++i)
    EXPECT_EQ(ColorOfPoint(again, i)[0], expectedRed[i]) << "point " << i;
  // a short array of another length is filled with white
  auto shortColors = mitk::FiberBundle::GetNewColorArray(2);
  const unsigned char blue[4] = {0, 0, 255, 255};
  shortColors->InsertNextTypedTuple(blue);
  // One colour for nine points matches neither count, so it is kept for point 0 and the rest is
  // filled with white.
  again->SetColorArray(shortColors);
  ASSERT_EQ(shortColors->GetNumberOfTuples(), 9);
  EXPECT_EQ(ColorOfPoint(again, 0), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(ColorOfPoint(again, 8), (Rgba{255, 255, 255, 255}));
}

TEST(FiberBundleTest, SinglePointMarksFollowTheirStreamlines)
{
  auto bundle = mitk::FilteredFiberBundle::New(WithSinglePoints().GetPointer());
  auto copy = bundle->GetDeepCopy();
  EXPECT_EQ(copy->GetSinglePointFibers(), bundle->GetSinglePointFibers());
  EXPECT_TRUE(copy->Equals(bundle, 0.0));

  // The seed is static and fixed here, so the shuffle is the same on every run; with seed 3 the
  // order changes.
  mitk::FiberBundle::SetRandomSeed(3);
  copy->Shuffle();
  auto *ids = vtkIntArray::SafeDownCast(copy->GetFiberPolyData()->GetCellData()->GetArray("id"));
  ASSERT_NE(ids, nullptr);
  std::vector<int> order;
  for (vtkIdType i = 0; i < 4; ++i)
  {
    const int old = ids->GetValue(i);
    order.push_back(old);
    // The "id" cell data gives each streamline's old index, and the single-point marks must sit on
    // the old streamlines 1 and 3.
    EXPECT_EQ(copy->IsSinglePointFiber(i), old == 1 || old == 3) << "streamline " << i << " was " << old;
  }
  EXPECT_NE(order, (std::vector<int>{0, 1, 2, 3}));

  // resampling and mirroring keep them single points
  for (const auto &change : std::vector<std::function<void(mitk::FiberBundle *)>>{
         [](mitk::FiberBundle *b) { b->ResampleLinear(0.25); },
         [](mitk::FiberBundle *b) { b->ResampleSpline(0.25f); },
         [](mitk::FiberBundle *b) { b->MirrorFibers(nullptr, 0); }})
  {
    auto changed = bundle->GetDeepCopy();
    change(changed);
    EXPECT_EQ(changed->GetSinglePointFibers(), (std::vector<vtkIdType>{1, 3}));
    // A single point stays two identical points; no resampling or mirroring stretches it.
    EXPECT_EQ(GetStreamline(changed, 1).size(), 2u);
    EXPECT_EQ(GetStreamline(changed, 1)[0], GetStreamline(changed, 1)[1]);
  }

  // two identical points read as two points are not a single point
  auto twoPoints = MakeBundle({{{0, 0, 0}, {1, 0, 0}}, {{5, 5, 5}, {5, 5, 5}}, {{0, 1, 0}, {0, 2, 0}, {0, 3, 0}},
                               {{7, 7, 7}, {7, 7, 7}}});
  EXPECT_TRUE(twoPoints->GetSinglePointFibers().empty());
  // Every point coordinate agrees, yet Equals tells the bundles apart because only one of them has
  // single-point streamlines.
  EXPECT_FALSE(twoPoints->Equals(bundle, 0.0));

  // after a change made to the poly data directly only marks that still hold two identical
  // points stay
  float *p = vtkFloatArray::SafeDownCast(bundle->GetFiberPolyData()->GetPoints()->GetData())->GetPointer(0);
  // Points 0-1, 2-3, 4-6 and 7-8 belong to the four streamlines, so point 8's x is value 3 * 8.
  p[3 * 8] += 1.0f; // the second point of streamline 3
  // UpdateFiberGeometry reads the poly data again: point 8 no longer matches its twin, so
  // streamline 3 loses its mark and is 1 long.
  bundle->UpdateFiberGeometry();
  EXPECT_EQ(bundle->GetSinglePointFibers(), (std::vector<vtkIdType>{1}));
  EXPECT_FLOAT_EQ(bundle->GetFiberLength(3), 1.0f);
}

TEST(FiberBundleTest, ContiguousPolyDataIsTakenAsItIs)
{
  auto polyData = MakePolyData(FourStreamlines());
  vtkPoints *points = polyData->GetPoints();
  vtkCellArray *lines = polyData->GetLines();
  auto bundle = mitk::FiberBundle::New(polyData.GetPointer());
  // Contiguous float poly data is kept with the very same points and lines objects.
  EXPECT_EQ(bundle->GetFiberPolyData().GetPointer(), polyData.GetPointer());
  EXPECT_EQ(bundle->GetFiberPolyData()->GetPoints(), points);
  EXPECT_EQ(bundle->GetFiberPolyData()->GetLines(), lines);
  EXPECT_STREQ(bundle->GetNameOfClass(), "FiberBundle");
}

TEST(FiberBundleTest, PropertiesHelpersCopyPerStreamlineValues)
{
  auto source = MakePolyData({{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}, {{0, 2, 0}, {1, 2, 0}}});
  auto weights = vtkSmartPointer<vtkFloatArray>::New();
  weights->SetName("weights");
  for (const float w : {0.5f, 1.5f, 2.5f})
    weights->InsertNextValue(w);
  auto labels = vtkSmartPointer<vtkIntArray>::New();
  labels->SetName("labels");
  labels->SetNumberOfComponents(2);
  for (int i = 0; i < 3; ++i)
  {
    const int pair[2] = {i, 10 * i};
    labels->InsertNextTypedTuple(pair);
  }
  source->GetCellData()->AddArray(weights);
  source->GetCellData()->AddArray(labels);

  auto destination = vtkSmartPointer<vtkPolyData>::New();
  // CopyPropertiesSettings creates empty arrays with the same names, types and component counts in
  // the destination's cell data.
  Zelto::Fiber::CopyPropertiesSettings(source, destination);
  vtkCellData *cellData = destination->GetCellData();
  ASSERT_EQ(cellData->GetNumberOfArrays(), 2);
  auto *copiedWeights = vtkFloatArray::SafeDownCast(cellData->GetAbstractArray("weights"));
  auto *copiedLabels = vtkIntArray::SafeDownCast(cellData->GetAbstractArray("labels"));
  ASSERT_NE(copiedWeights, nullptr);
  ASSERT_NE(copiedLabels, nullptr);
  EXPECT_EQ(copiedWeights->GetNumberOfTuples(), 0);
  EXPECT_EQ(copiedLabels->GetNumberOfComponents(), 2);
  EXPECT_EQ(copiedLabels->GetNumberOfTuples(), 0);

  Zelto::Fiber::PropertiesHelperToWriteTrk helper(source->GetCellData(), cellData);
  // Save(i) appends tuple i of each source array, so the destination follows the call order: 2,
  // then 0.
  helper.Save(2);
  helper.Save(0);
  helper.Save(7); // names no streamline
  ASSERT_EQ(copiedWeights->GetNumberOfTuples(), 2);
  EXPECT_FLOAT_EQ(copiedWeights->GetValue(0), 2.5f);
  EXPECT_FLOAT_EQ(copiedWeights->GetValue(1), 0.5f);
  ASSERT_EQ(copiedLabels->GetNumberOfTuples(), 2);
  EXPECT_EQ(copiedLabels->GetTypedComponent(0, 1), 20);
  // The labels of streamline 2 were (2, 20) and those of streamline 0 were (0, 0).
  EXPECT_EQ(copiedLabels->GetTypedComponent(1, 0), 0);

  // null ends are harmless
  Zelto::Fiber::CopyPropertiesSettings(nullptr, destination);
  Zelto::Fiber::PropertiesHelperToWriteTrk none(source->GetCellData(), nullptr);
  none.Save(0);
}

TEST(FiberBundleTest, MirrorReflectsAboutTheAnatomyCentre)
{
  auto bundle = MakeBundle({{{1, 2, 3}, {4, 5, 6}}, {{-1, 0, 7}, {-1, 1, 7}}});
  // A copy taken before mirroring is the reference for lengths and for mirroring back.
  const auto original = bundle->GetDeepCopy();
  // centre (10, 10, 15)
  auto geometry = mitk::Geometry3D::New();
  mitk::BoundsArrayType bounds;
  const double b[6] = {0, 10, 0, 20, 0, 30};
  for (int i = 0; i < 6; ++i)
    bounds[i] = b[i];
  geometry->SetBounds(bounds);
  mitk::Point3D origin;
  mitk::FillVector3D(origin, 5.0, 0.0, 0.0);
  // The origin shifts the x bounds to 5..15, so the centre x is 10; the y and z centres are 10 and
  // 15.
  geometry->SetOrigin(origin);

  struct Case
  {
    unsigned int axis;
    FloatStreamline first;
  };
  // Each coordinate c on the axis becomes 2 * centre - c. x 1 and 4 become 19 and 16, y 2 and 5
  // become 18 and 15, z 3 and 6 become 27 and 24.
  const Case cases[] = {
    {0, {{19, 2, 3}, {16, 5, 6}}},
    {1, {{1, 18, 3}, {4, 15, 6}}},
    {2, {{1, 2, 27}, {4, 5, 24}}},
  };
  for (const Case &c : cases)
  {
    const auto time2D = bundle->GetUpdateTime2D().GetMTime();
    const auto mtime = bundle->GetMTime();
    bundle->MirrorFibers(geometry, c.axis);
    EXPECT_EQ(GetStreamline(bundle, 0), c.first) << "axis " << c.axis;
    // Mirroring moves both the 2-D update stamp and the MTime.
    EXPECT_GT(bundle->GetUpdateTime2D().GetMTime(), time2D);
    EXPECT_GT(bundle->GetMTime(), mtime);
    // A reflection keeps each length.
    EXPECT_FLOAT_EQ(bundle->GetFiberLength(0), original->GetFiberLength(0));
    // Mirroring again about the same centre restores the points within 1e-5.
    bundle->MirrorFibers(geometry, c.axis);
    EXPECT_TRUE(bundle->Equals(original, 1e-5)) << "axis " << c.axis;
  }
  // the geometry follows the points
  bundle->MirrorFibers(geometry, 0);
  // After one mirror in x the points have x 19, 16 and, from streamline 1's -1, 21, so the bounds
  // are 16..21.
  EXPECT_DOUBLE_EQ(bundle->GetGeometry()->GetBounds()[0], 16.0);
  EXPECT_DOUBLE_EQ(bundle->GetGeometry()->GetBounds()[1], 21.0);
  // Axis 3 does not exist, and the call throws.
  EXPECT_THROW(bundle->MirrorFibers(geometry, 3), mitk::Exception);
}

TEST(FiberBundleTest, ShuffleIsASeededPermutationThatCarriesEverythingAlong)
{
  std::vector<FloatStreamline> streamlines;
  for (int i = 0; i < 30; ++i)
  {
    FloatStreamline s;
    // Streamline i has i % 4 + 2 points, so the sizes differ and a shuffle that mixed up points
    // would show.
    for (int k = 0; k <= i % 4 + 1; ++k)
      s.push_back({static_cast<float>(i), static_cast<float>(k), 0.0f});
    streamlines.push_back(s);
  }
  auto polyData = MakePolyData(streamlines);
  auto originalIds = vtkSmartPointer<vtkIntArray>::New();
  originalIds->SetName("original id");
  for (int i = 0; i < 30; ++i)
    originalIds->InsertNextValue(i);
  polyData->GetCellData()->AddArray(originalIds);
  auto original = mitk::FilteredFiberBundle::New(polyData.GetPointer());
  // A coding and a visible set are set before copying, so the shuffle must carry both along.
  original->ApplyColorCoding(nullptr, nullptr, mitk::FilteredFiberBundle::COLOR_END_POINTS);
  original->SetVisibleFibers({3, 7});
  original->CalculateStatsUsingVisibility();

  auto first = original->GetDeepCopy();
  auto second = original->GetDeepCopy();
  mitk::FiberBundle::SetRandomSeed(42);
  const auto time3D = first->GetUpdateTime3D().GetMTime();
  first->Shuffle();
  EXPECT_GT(first->GetUpdateTime3D().GetMTime(), time3D);
  // Resetting the seed gives the second copy the same permutation, so the copies are equal at
  // tolerance 0.
  mitk::FiberBundle::SetRandomSeed(42);
  second->Shuffle();
  EXPECT_TRUE(first->Equals(second, 0.0));
  EXPECT_FALSE(first->Equals(original, 0.0));

  // streamline i is the old streamline "original id"[i], with its cell data, length and colours
  auto *ids = vtkIntArray::SafeDownCast(first->GetFiberPolyData()->GetCellData()->GetArray("original id"));
  ASSERT_NE(ids, nullptr);
  std::set<int> seen;
  for (vtkIdType i = 0; i < 30; ++i)
  {
    const int old = ids->GetValue(i);
    seen.insert(old);
    EXPECT_EQ(GetStreamline(first, i), GetStreamline(original, old));
    EXPECT_FLOAT_EQ(first->GetFiberLength(i), original->GetFiberLength(old));
    EXPECT_EQ(ColorOf(first, i, 0), ColorOf(original, old, 0));
  }
  // 30 distinct old ids: the shuffle is a permutation that loses and doubles nothing.
  EXPECT_EQ(seen.size(), 30u);

  // the visible streamlines are the same ones under their new ids
  ASSERT_EQ(first->GetVisibleFibers().size(), 2);
  for (const long long id : first->GetVisibleFibers())
  {
    const int old = ids->GetValue(static_cast<vtkIdType>(id));
    EXPECT_TRUE(old == 3 || old == 7);
  }
  // The same visible lengths give the same mean.
  EXPECT_FLOAT_EQ(first->GetMeanFiberLength(), original->GetMeanFiberLength());
}

TEST(FiberBundleTest, DeepCopiesAreIndependentAndEqualWithinTolerance)
{
  auto bundle = MakeBundle(FourStreamlines());
  bundle->SetVisibleFibers({1, 2});
  bundle->ApplyColorCoding(nullptr, nullptr, mitk::FilteredFiberBundle::COLOR_END_POINTS);
  mitk::FilteredFiberBundle::Pointer copy = bundle->GetDeepCopy();
  ASSERT_NE(copy.GetPointer(), bundle.GetPointer());
  EXPECT_NE(copy->GetFiberPolyData().GetPointer(), bundle->GetFiberPolyData().GetPointer());
  EXPECT_NE(copy->GetFiberColors().GetPointer(), bundle->GetFiberColors().GetPointer());
  EXPECT_EQ(copy->GetVisibleFibers(), bundle->GetVisibleFibers());
  EXPECT_EQ(copy->GetColoring(), mitk::FilteredFiberBundle::COLOR_END_POINTS);
  EXPECT_EQ(copy->GetFiberLengths(), bundle->GetFiberLengths());
  EXPECT_TRUE(copy->Equals(bundle, 0.0));
  // a base-class pointer copies the whole object too
  const mitk::FiberBundle *asBase = bundle;
  // A deep copy through a base pointer is still a FilteredFiberBundle.
  EXPECT_NE(dynamic_cast<mitk::FilteredFiberBundle *>(asBase->GetDeepCopy().GetPointer()), nullptr);

  // moving one point of the copy leaves the original alone
  float *p = vtkFloatArray::SafeDownCast(copy->GetFiberPolyData()->GetPoints()->GetData())->GetPointer(0);
  // The first point's x moves by 0.01, which is inside a tolerance of 0.02 and outside 0.005.
  p[0] += 0.01f;
  EXPECT_FLOAT_EQ(GetStreamline(bundle, 0)[0][0], 0.0f);
  EXPECT_TRUE(copy->Equals(bundle, 0.02));
  EXPECT_FALSE(copy->Equals(bundle, 0.005));
  copy->ApplyColorCoding(nullptr, nullptr, mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION);
  // Recolouring the copy leaves the original's colours and coding alone.
  EXPECT_EQ(ColorOf(bundle, 2, 0), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_END_POINTS);

  EXPECT_FALSE(bundle->Equals(nullptr));
  // Different streamline counts are unequal.
  EXPECT_FALSE(bundle->Equals(MakeBundle({{{0, 0, 0}, {3, 0, 0}, {3, 4, 0}}})));
  // same streamline count, different point counts
  EXPECT_FALSE(MakeBundle({{{0, 0, 0}, {1, 0, 0}}})->Equals(MakeBundle({{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}}}), 1.0));
}

TEST(FiberBundleTest, LinearResamplingSpacesPointsEvenlyAndKeepsTheEnds)
{
  struct Case
  {
    FloatStreamline streamline;
    double spacing;
    std::size_t points;
  };
  // The step count is the length over the spacing, rounded up, and the steps are spread evenly.
  // For example, 10 / 1 = 10 steps gives 11 points, and 7 / 0.5 = 14 steps gives 15. A spacing
  // beyond the length keeps only the two ends.
  const Case cases[] = {
    {{{0, 0, 0}, {4, 0, 0}, {10, 0, 0}}, 1.0, 11},
    {{{0, 0, 0}, {4, 0, 0}, {10, 0, 0}}, 3.0, 5},     // 10 / 3 rounds up to 4 steps of 2.5
    {{{0, 0, 0}, {3, 0, 0}, {3, 4, 0}}, 0.5, 15},     // around the corner
    {{{0, 0, 0}, {0, 0, 1}}, 5.0, 2},                 // longer than the streamline
    {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 1.0, 2},      // no length: its two ends
  };
  for (const Case &c : cases)
  {
    auto bundle = MakeBundle({c.streamline});
    bundle->ResampleLinear(c.spacing);
    const FloatStreamline resampled = GetStreamline(bundle, 0);
    ASSERT_EQ(resampled.size(), c.points) << "spacing " << c.spacing;
    EXPECT_EQ(resampled.front(), c.streamline.front());
    EXPECT_EQ(resampled.back(), c.streamline.back());
    if (resampled.size() > 2)
    {
      const double step = Distance(resampled[0], resampled[1]);
      // No step is longer than the spacing.
      EXPECT_LE(step, c.spacing + 1e-5);
      // equal steps along straight pieces
      EXPECT_NEAR(Distance(resampled[resampled.size() - 2], resampled.back()), step, 1e-4);
    }
    EXPECT_EQ(bundle->GetNumberOfPoints(), c.points);
    // The colour array is rebuilt with one tuple per new point.
    EXPECT_EQ(bundle->GetFiberColors()->GetNumberOfTuples(), static_cast<vtkIdType>(c.points));
  }

  // the arc length along a bend is the same everywhere
  auto bundle = MakeBundle({{{0, 0, 0}, {3, 0, 0}, {3, 4, 0}}, {{0, 0, 0}, {0, 0, 1}}});
  bundle->ResampleLinear(0.5);
  EXPECT_NEAR(bundle->GetFiberLength(0), 7.0f, 0.1f);
  EXPECT_FLOAT_EQ(bundle->GetFiberLength(1), 1.0f);
  // 1 / 0.5 = 2 steps, 3 points.
  EXPECT_EQ(GetStreamline(bundle, 1).size(), 3u);
  // Zero and negative spacings throw, for both kinds of resampling.
  EXPECT_THROW(bundle->ResampleLinear(0.0), mitk::Exception);
  EXPECT_THROW(bundle->ResampleSpline(-1.0f), mitk::Exception);
}

TEST(FiberBundleTest, SplineResamplingFollowsTheCurveThroughThePoints)
{
  // eight points on a half circle of radius 10
  FloatStreamline arc;
  const double pi = std::acos(-1.0);
  for (int k = 0; k <= 8; ++k)
    arc.push_back({static_cast<float>(10.0 * std::cos(pi * k / 8)), static_cast<float>(10.0 * std::sin(pi * k / 8)), 0.0f});
  auto polyData = MakePolyData({arc, {{0, 0, 0}, {0, 0, 2}}});
  auto weights = vtkSmartPointer<vtkFloatArray>::New();
  weights->SetName("weights");
  weights->InsertNextValue(1.0f);
  weights->InsertNextValue(2.0f);
  polyData->GetCellData()->AddArray(weights);
  auto bundle = mitk::FilteredFiberBundle::New(polyData.GetPointer());
  auto node = mitk::DataNode::New();
  node->SetColor(0.0f, 1.0f, 0.0f);
  bundle->ApplyColorCoding(node, nullptr, mitk::FilteredFiberBundle::COLOR_UNIFORM);

  bundle->ResampleSpline(0.5f);
  const FloatStreamline resampled = GetStreamline(bundle, 0);
  EXPECT_EQ(resampled.front(), arc.front());
  EXPECT_EQ(resampled.back(), arc.back());
  // the half circle is 31.4 mm long: 63 steps of just under 0.5 mm
  EXPECT_NEAR(static_cast<double>(resampled.size()), 64.0, 1.0);
  const double step = Distance(resampled[0], resampled[1]);
  for (std::size_t k = 1; k < resampled.size(); ++k)
  {
    EXPECT_NEAR(Distance(resampled[k - 1], resampled[k]), step, 0.02);
    // Every new point lies on the circle within 0.05. A chord's midpoint lies at 10 * cos(pi /
    // 16), about 9.81, so the spline must follow the curve and not the chords.
    EXPECT_NEAR(std::hypot(resampled[k][0], resampled[k][1]), 10.0, 0.05);
  }
  EXPECT_LE(step, 0.5);
  // The straight streamline of length 2 gives 4 steps, 5 points.
  EXPECT_EQ(GetStreamline(bundle, 1).size(), 5u);

  // the streamlines keep their properties and the uniform colour survives
  auto *kept = vtkFloatArray::SafeDownCast(bundle->GetFiberPolyData()->GetCellData()->GetArray("weights"));
  ASSERT_NE(kept, nullptr);
  EXPECT_FLOAT_EQ(kept->GetValue(1), 2.0f);
  // The uniform green is applied to every new point.
  for (vtkIdType i = 0; i < static_cast<vtkIdType>(bundle->GetNumberOfPoints()); ++i)
    EXPECT_EQ(ColorOfPoint(bundle, i), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_UNIFORM);
}

TEST(FiberBundleTest, UpdateStampsMoveWithEveryChange)
{
  auto bundle = MakeBundle(FourStreamlines());
  auto anatomy = MakeAnatomy();
  using Change = std::function<void()>;
  const std::pair<const char *, Change> changes[] = {
    {"colour coding", [&] { bundle->ApplyColorCoding(nullptr, nullptr, mitk::FilteredFiberBundle::COLOR_END_POINTS); }},
    {"anatomy", [&] { bundle->ApplyColorCoding(anatomy, anatomy, mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY); }},
    {"colour array", [&] { bundle->SetColorArray(nullptr); }},
    {"mirror", [&] { bundle->MirrorFibers(nullptr, 1); }},
    {"shuffle", [&] { bundle->Shuffle(); }},
    {"resample", [&] { bundle->ResampleLinear(0.5); }},
    {"direct change", [&] { bundle->UpdateFiberGeometry(); }},
  };
  for (const auto &[name, change] : changes)
  {
    const auto time2D = bundle->GetUpdateTime2D().GetMTime();
    const auto time3D = bundle->GetUpdateTime3D().GetMTime();
    const auto colorsTime = bundle->GetFiberColors()->GetMTime();
    change();
    EXPECT_GT(bundle->GetUpdateTime2D().GetMTime(), time2D) << name;
    EXPECT_GT(bundle->GetUpdateTime3D().GetMTime(), time3D) << name;
    // Mirror and shuffle are exempt from the colour-array check; every other change must touch the
    // colours.
    if (std::string(name) != "mirror" && std::string(name) != "shuffle")
    {
      EXPECT_GT(bundle->GetFiberColors()->GetMTime(), colorsTime) << name;
    }
  }
  // callers mark them too
  const auto before = bundle->GetUpdateTime2D().GetMTime();
  // The stamps are returned by reference, so callers can mark them themselves.
  bundle->GetUpdateTime2D().Modified();
  EXPECT_GT(bundle->GetUpdateTime2D().GetMTime(), before);

  // a change made to the poly data directly counts in the bundle's MTime
  const auto mtime = bundle->GetMTime();
  bundle->GetFiberPolyData()->GetPoints()->Modified();
  // Modifying the points object directly raises the bundle's MTime.
  EXPECT_GT(bundle->GetMTime(), mtime);
}

TEST(FiberBundleTest, FilterListsTheTractogramFormats)
{
  const QString filter = mitk::FiberBundle::Filter();
  for (const char *pattern : {"*.trk", "*.tck", "*.fib", "*.vtk"})
    EXPECT_TRUE(filter.contains(QLatin1String(pattern))) << pattern;
  EXPECT_TRUE(filter.startsWith("Tractograms ("));
}

TEST(FiberBundleTest, InPlaceChangesOfPointsOrOrderAreAnnouncedBeforeTheyHappen)
{
  struct Case
  {
    const char *name;
    std::function<void(mitk::FiberBundle *)> change;
    bool announced;
  };
  // announced says whether the change event must fire. Each change of points or order here fires
  // it, while refused calls and recolouring do not.
  const std::vector<Case> cases = {
    {"mirror", [](mitk::FiberBundle *b) { b->MirrorFibers(nullptr, 0); }, true},
    {"shuffle", [](mitk::FiberBundle *b) { b->Shuffle(); }, true},
    {"resample linear", [](mitk::FiberBundle *b) { b->ResampleLinear(0.5); }, true},
    {"resample spline", [](mitk::FiberBundle *b) { b->ResampleSpline(0.5f); }, true},
    {"geometry update", [](mitk::FiberBundle *b) { b->UpdateFiberGeometry(); }, true},
    {"refused mirror", [](mitk::FiberBundle *b) { EXPECT_THROW(b->MirrorFibers(nullptr, 3), mitk::Exception); },
     false},
    {"refused resampling", [](mitk::FiberBundle *b) { EXPECT_THROW(b->ResampleLinear(0.0), mitk::Exception); },
     false},
    {"colours", [](mitk::FiberBundle *b) { b->ColorFibersByLocalDirection(); }, false},
  };
  mitk::FiberBundle::SetRandomSeed(5);
  for (const Case &c : cases)
  {
    auto bundle = MakeBundle({{{0, 0, 0}, {3, 0, 0}, {3, 4, 0}}, {{0, 0, 1}, {0, 0, 10}}, {{1, 1, 1}, {1, 3, 1}}});
    const FloatStreamline first = GetStreamline(bundle, 0);
    std::vector<FloatStreamline> seen;
    // The observer reads streamline 0 when the event arrives; finding the old points shows the
    // event comes before the change.
    bundle->AddObserver(mitk::FiberBundleChangeEvent(), [&](const itk::EventObject &) {
      // what the observer sees is the bundle as it was
      seen.push_back(GetStreamline(bundle, 0));
    });
    int modified = 0;
    bundle->AddObserver(itk::ModifiedEvent(), [&](const itk::EventObject &event) {
      // Counts ModifiedEvents that are also change events; zero means the change event never
      // arrives as a modification.
      modified += mitk::FiberBundleChangeEvent().CheckEvent(&event);
    });
    c.change(bundle);
    ASSERT_EQ(seen.size(), c.announced ? 1u : 0u) << c.name;
    if (c.announced)
    {
      EXPECT_EQ(seen[0], first) << c.name;
    }
    EXPECT_EQ(modified, 0) << c.name; // not a modification event
  }

  // a bundle of one streamline has no order to change
  auto single = MakeBundle({{{0, 0, 0}, {1, 0, 0}}});
  int announced = 0;
  single->AddObserver(mitk::FiberBundleChangeEvent(), [&](const itk::EventObject &) { ++announced; });
  // With one streamline there is nothing to reorder, and no event is sent.
  single->Shuffle();
  EXPECT_EQ(announced, 0);
}

TEST(FiberBundleTest, ColoursByLocalDirectionNotYetAskedForAgreeWithTheArray)
{
  // A bend, a single point (held twice) and a bent line: points 0-2, 3-4 and 5-8.
  const std::vector<FloatStreamline> streamlines = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
                                                    {{4, 4, 4}},
                                                    {{0, 0, 0}, {0, 0, -2}, {0, 1, -3}, {2, 1, -3}}};
  auto lazy = mitk::FilteredFiberBundle::New(MakePolyData(streamlines).GetPointer());
  auto held = mitk::FilteredFiberBundle::New(MakePolyData(streamlines).GetPointer());
  // held asks for its colour array at once, and lazy never does, so lazy has no FIBER_COLORS
  // array.
  vtkSmartPointer<vtkUnsignedCharArray> array = held->GetFiberColors();
  ASSERT_EQ(array->GetNumberOfTuples(), 9);
  EXPECT_TRUE(held->HoldsFiberColors());
  EXPECT_FALSE(lazy->HoldsFiberColors());
  EXPECT_EQ(lazy->GetFiberPolyData()->GetPointData()->GetArray("FIBER_COLORS"), nullptr);

  using Runs = std::vector<std::pair<vtkIdType, vtkIdType>>;
  // Runs are (first point, count) pairs, and the buffer receives 4 bytes per point in run order.
  const auto colorsOf = [](const mitk::FiberBundle *bundle, const Runs &runs) {
    vtkIdType total = 0;
    for (const auto &run : runs)
      total += run.second;
    std::vector<unsigned char> rgba(static_cast<std::size_t>(4 * total), 0);
    bundle->GetPointColors(runs, rgba.data());
    return rgba;
  };
  struct Case
  {
    const char *name;
    Runs runs;
  } cases[] = {{"every point", {{0, 9}}},
               {"across the borders of streamlines", {{2, 2}, {4, 2}}},
               {"runs going back", {{7, 2}, {0, 1}, {5, 1}}},
               {"past the last point", {{8, 3}}}};
  for (const Case &c : cases)
    EXPECT_EQ(colorsOf(lazy, c.runs), colorsOf(held, c.runs)) << c.name;
  // Point 9 does not exist and reads white.
  EXPECT_EQ(colorsOf(held, {{9, 1}}), (std::vector<unsigned char>{255, 255, 255, 255}));
  EXPECT_FALSE(lazy->HoldsFiberColors()) << "colours of some points leave the array unheld";

  // Copies and exports carry the same colours.
  auto copy = lazy->GetDeepCopy();
  EXPECT_FALSE(copy->HoldsFiberColors());
  EXPECT_EQ(colorsOf(copy, {{0, 9}}), colorsOf(held, {{0, 9}}));
  // Exports into a fresh array and returns its raw bytes.
  const auto exported = [](const mitk::FiberBundle *bundle) {
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    auto colors = mitk::FiberBundle::GetNewColorArray(0);
    bundle->ExportDataTo(lines, points, colors);
    return std::vector<unsigned char>(colors->GetPointer(0), colors->GetPointer(0) + colors->GetNumberOfValues());
  };
  EXPECT_EQ(exported(lazy), exported(held));
  // 3 + 1 + 4 = 8 exported points at 4 bytes each.
  EXPECT_EQ(exported(lazy).size(), 4u * 8u) << "the single point goes once";
  EXPECT_FALSE(lazy->HoldsFiberColors());

  // After a change of the lines the colours still follow each point's streamline.
  mitk::FiberBundle::SetRandomSeed(3);
  lazy->Shuffle();
  mitk::FiberBundle::SetRandomSeed(3);
  held->Shuffle();
  EXPECT_EQ(colorsOf(lazy, {{0, 9}}), colorsOf(held, {{0, 9}}));

  // Asked for, the array holds the same colours, sits in the point data, and stays held: whoever
  // took it may keep writing it.
  auto fresh = mitk::FilteredFiberBundle::New(MakePolyData(streamlines).GetPointer());
  vtkSmartPointer<vtkUnsignedCharArray> asked = fresh->GetFiberColors();
  ASSERT_EQ(asked->GetNumberOfTuples(), 9);
  // 36 bytes are 9 points times RGBA; the array computed on request matches held's byte for byte.
  EXPECT_EQ(0, std::memcmp(asked->GetPointer(0), array->GetPointer(0), 36));
  EXPECT_EQ(fresh->GetFiberPolyData()->GetPointData()->GetArray("FIBER_COLORS"), asked.GetPointer());
  // Recolouring after the array was handed out writes into the same array object, which keeps its
  // 9 tuples.
  fresh->ColorFibersByLocalDirection();
  EXPECT_TRUE(fresh->HoldsFiberColors());
  EXPECT_EQ(asked->GetNumberOfTuples(), 9);
  EXPECT_EQ(fresh->GetFiberColors().GetPointer(), asked.GetPointer());
}
