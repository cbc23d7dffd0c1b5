/*
 * Tests three utilities: Union, which merges the tractograms of the visible nodes; IsLabelsImage,
 * which decides from an image's middle slice whether it holds integer labels; and
 * Geometry::IsActuallyIntegers, which collects the integer values of a region's middle slice. The
 * Union tests use a fixture that makes the QApplication once per suite and installs a
 * RecordingDialogs provider per test, so message boxes are recorded and answered Ok instead of
 * shown. Standard output is captured around each Union call, either to check its log lines or to
 * keep them out of the test output. The label tests build 12 x 10 x 5 images through SliceImage
 * from functions that give a value per pixel.
 */
#include "FiberUtilities.h"
#include "FiberTestApplication.h"
#include "FiberTestSupport.h"

#include <mitkDialogProvider.h>
#include <mitkImage.h>
#include <mitkPixelType.h>
#include <mitkSurface.h>

#include <itkImage.h>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
  using ZeltoFiberTest::RecordingDialogs;
  using ZeltoFiberTest::Rgba;

  // Streamlines along x, streamline i at height y = offset + i with counts[i] points bending
  // upwards, so that local directions differ from point to point.
  mitk::FilteredFiberBundle::Pointer OffsetBundle(const std::vector<int> &counts, double offset)
  {
    // Point j of streamline i is (j, offset + i + 0.1 j², 0.5 j). For counts {3, 2} and offset 0
    // this gives 5 points, and the second streamline starts at (0, 1, 0).
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (std::size_t i = 0; i < counts.size(); ++i)
    {
      lines->InsertNextCell(counts[i]);
      for (int j = 0; j < counts[i]; ++j)
        lines->InsertCellPoint(points->InsertNextPoint(j, offset + double(i) + 0.1 * j * j, 0.5 * j));
    }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    return mitk::FilteredFiberBundle::New(polyData.GetPointer());
  }

  // Copies the points as floats so that the merged and source bundles compare exactly; a bundle
  // with no points array gives an empty list.
  std::vector<std::array<float, 3>> Points(const mitk::FiberBundle *bundle)
  {
    std::vector<std::array<float, 3>> points;
    vtkPoints *source = bundle->GetFiberPolyData()->GetPoints();
    for (vtkIdType i = 0; source && i < source->GetNumberOfPoints(); ++i)
    {
      double p[3];
      source->GetPoint(i, p);
      points.push_back({float(p[0]), float(p[1]), float(p[2])});
    }
    return points;
  }

  // Reads four channels per point, RGBA in the order stored.
  std::vector<Rgba> ColorsOf(const mitk::FiberBundle *bundle)
  {
    std::vector<Rgba> colors;
    vtkUnsignedCharArray *source = bundle->GetFiberColors();
    for (vtkIdType i = 0; i < bundle->GetFiberPolyData()->GetNumberOfPoints(); ++i)
      colors.push_back({source->GetValue(4 * i), source->GetValue(4 * i + 1), source->GetValue(4 * i + 2),
                        source->GetValue(4 * i + 3)});
    return colors;
  }

  // a is taken by value, so the caller's vector is left as it was.
  template <typename T>
  std::vector<T> Concat(std::vector<T> a, const std::vector<T> &b)
  {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  // Visibility is set explicitly here. The test below builds one node with DataNode::New alone and
  // expects that node to be merged too.
  mitk::DataNode::Pointer NodeOf(mitk::BaseData *data, bool visible = true)
  {
    auto node = mitk::DataNode::New();
    node->SetData(data);
    node->SetVisibility(visible);
    return node;
  }

  class UnionTest : public ::testing::Test
  {
  protected:
    // Runs once per suite, before any test of the fixture.
    static void SetUpTestSuite()
    {
      ZeltoFiberTest::EnsureApplication();
    }

    // TearDown removes the provider so that no later code reaches the recorder of a finished test.
    void SetUp() override { mitk::DialogProvider::SetInstance(&dialogs); }
    void TearDown() override { mitk::DialogProvider::SetInstance(nullptr); }

    // Exactly one box must have been asked for; ASSERT stops the check before front() is read on
    // an empty list.
    void ExpectNoVisibleFiberMessage()
    {
      ASSERT_EQ(dialogs.boxes.size(), 1u);
      const auto &box = dialogs.boxes.front();
      EXPECT_EQ(box.title, "Nuro Analysis");
      EXPECT_EQ(box.text, "There's no visible fiber on the screen.");
      EXPECT_EQ(box.icon, QMessageBox::Information);
      EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    RecordingDialogs dialogs;
  };
} // namespace

// Only the bundles of first, second and noVisibleProperty are merged, in the order given. That
// makes 3 + 2 + 5 + 2 = 12 points in 4 streamlines. The hidden bundle, the surface and the node
// without data are skipped.
TEST_F(UnionTest, MergesTheVisibleTractogramsInOrder)
{
  auto first = OffsetBundle({3, 2}, 0);
  auto hidden = OffsetBundle({4}, 100);
  auto second = OffsetBundle({5}, 10);
  // colours edited in place while the bundle still records local direction: the merge recomputes
  // them instead of copying
  vtkUnsignedCharArray *edited = first->GetFiberColors();
  // Every colour value of first is set to 7 while its coloring mode stays local direction.
  for (vtkIdType i = 0; i < edited->GetNumberOfValues(); ++i)
    edited->SetValue(i, 7);
  ASSERT_EQ(first->GetColoring(), mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION);

  std::vector<const mitk::DataNode *> nodes;
  auto firstNode = NodeOf(first), hiddenNode = NodeOf(hidden, false), secondNode = NodeOf(second);
  auto notATract = NodeOf(mitk::Surface::New()), withoutData = NodeOf(nullptr);
  auto noVisibleProperty = mitk::DataNode::New();
  noVisibleProperty->SetData(OffsetBundle({2}, 20));
  for (auto *n : {firstNode.GetPointer(), notATract.GetPointer(), hiddenNode.GetPointer(), withoutData.GetPointer(),
                  secondNode.GetPointer(), noVisibleProperty.GetPointer()})
    nodes.push_back(n);

  testing::internal::CaptureStdout();
  auto merged = Zelto::Fiber::Union(nodes);
  const std::string output = testing::internal::GetCapturedStdout();

  ASSERT_TRUE(merged.IsNotNull());
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(output, "Fibers::Union: Merging 3 fiber bundles, total points: 12\n"
                    "Fibers::Union: Resulting bundle has 4 fibers\n");
  auto third = dynamic_cast<mitk::FilteredFiberBundle *>(noVisibleProperty->GetData());
  EXPECT_EQ(Points(merged), Concat(Concat(Points(first), Points(second)), Points(third)));

  // Recolouring first makes its colours what a local-direction recomputation gives, so they can be
  // compared with the merged colours; the next check confirms the 7s were not copied.
  first->ColorFibersByLocalDirection();
  EXPECT_EQ(ColorsOf(merged), Concat(Concat(ColorsOf(first), ColorsOf(second)), ColorsOf(third)));
  EXPECT_NE(ColorsOf(merged).front(), (Rgba{7, 7, 7, 7}));

  // the same through the list form
  QList<mitk::DataNode::Pointer> list{firstNode, notATract, hiddenNode, withoutData, secondNode, noVisibleProperty};
  testing::internal::CaptureStdout();
  auto fromList = Zelto::Fiber::Union(list);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(fromList.IsNotNull());
  EXPECT_TRUE(fromList->Equals(merged, 0));
}

// uniform is coloured red while local keeps local-direction colouring. Because not every input is
// coloured by local direction, the merge is expected to copy each bundle's colours as they are.
TEST_F(UnionTest, CopiesColoursWhenNotAllByLocalDirection)
{
  auto uniform = OffsetBundle({3}, 0);
  auto uniformNode = NodeOf(uniform);
  uniformNode->SetColor(1.0f, 0.0f, 0.0f);
  uniform->ApplyColorCoding(uniformNode, nullptr, mitk::FilteredFiberBundle::COLOR_UNIFORM);
  auto local = OffsetBundle({4, 2}, 5);
  auto localNode = NodeOf(local);

  testing::internal::CaptureStdout();
  auto merged = Zelto::Fiber::Union(std::vector<const mitk::DataNode *>{uniformNode, localNode});
  testing::internal::GetCapturedStdout();

  ASSERT_TRUE(merged.IsNotNull());
  // Confirms that the uniform red coding took effect before its colours are compared with the
  // merge.
  ASSERT_EQ(ColorsOf(uniform).front(), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(ColorsOf(merged), Concat(ColorsOf(uniform), ColorsOf(local)));
}

// Each case gives no visible fiber to merge, and each must return null and show exactly one
// information box.
TEST_F(UnionTest, NothingVisibleToMerge)
{
  const std::vector<std::pair<std::string, std::function<std::vector<mitk::DataNode::Pointer>()>>> cases{
    {"no node", [] { return std::vector<mitk::DataNode::Pointer>{}; }},
    {"all hidden", [] { return std::vector<mitk::DataNode::Pointer>{NodeOf(OffsetBundle({3}, 0), false)}; }},
    {"an empty tractogram", [] { return std::vector<mitk::DataNode::Pointer>{NodeOf(mitk::FilteredFiberBundle::New())}; }},
    {"only other data", [] { return std::vector<mitk::DataNode::Pointer>{NodeOf(mitk::Surface::New())}; }},
  };
  for (const auto &[name, make] : cases)
  {
    SCOPED_TRACE(name);
    // The recorder persists across iterations, so it is emptied before each case.
    dialogs.boxes.clear();
    // owned keeps the nodes alive while the raw pointers below are in use.
    const auto owned = make();
    std::vector<const mitk::DataNode *> nodes(owned.begin(), owned.end());
    testing::internal::CaptureStdout();
    auto merged = Zelto::Fiber::Union(nodes);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(merged.IsNull());
    ExpectNoVisibleFiberMessage();
  }
}

// ------------------------------------------------------------------------------------------------
// Label images

namespace
{
  // A 12 x 10 x 5 image: the middle slice (z = 2) holds `inside(x, y)`, the others `outside(x, y)`.
  template <typename TPixel>
  mitk::Image::Pointer SliceImage(std::function<double(int, int)> inside, std::function<double(int, int)> outside)
  {
    // The loops run with x fastest, then y, then z, which is the order in which the buffer is
    // filled.
    const unsigned int sizes[3] = {12, 10, 5};
    auto image = mitk::Image::New();
    image->Initialize(mitk::MakeScalarPixelType<TPixel>(), 3, sizes);
    auto *data = static_cast<TPixel *>(image->GetData());
    for (int z = 0; z < 5; ++z)
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
          *data++ = static_cast<TPixel>(z == 2 ? inside(x, y) : outside(x, y));
    // Marks the image modified after its buffer was written directly.
    image->Modified();
    return image;
  }

  double Zero(int, int) { return 0; }
  // n distinct non-zero values 1 .. n, zeros after them.
  std::function<double(int, int)> Distinct(int n, double step = 1)
  {
    return [=](int x, int y)
    {
      // i is the pixel's index within the 120-pixel slice. Distinct(3) gives 1, 2, 3 at i = 0..2
      // and 0 everywhere else, so Distinct(99) leaves 100 distinct values in the slice and
      // Distinct(100) leaves 101.
      const int i = x + 12 * y;
      return i < n ? step * i + 1 : 0.0;
    };
  }
  std::function<double(int, int)> ZeroWith(int x0, int y0, double value)
  {
    return [=](int x, int y) { return x == x0 && y == y0 ? value : 0.0; };
  }
} // namespace

TEST(IsLabelsImageTest, DecidesFromTheMiddleSlice)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Only the middle slice counts: many values or fractions outside it do not change the answer. A
  // short slice of all zeros counts as labels, while a float slice of all zeros does not, and
  // unsigned char and int images never count.
  const std::vector<std::tuple<std::string, mitk::Image::Pointer, bool>> cases{
    {"short, 99 labels", SliceImage<short>(Distinct(99), Zero), true},
    {"short, 100 labels", SliceImage<short>(Distinct(100), Zero), false},
    {"short, negative labels", SliceImage<short>(Distinct(50, -1), Zero), true},
    {"short, all zero", SliceImage<short>(Zero, Zero), true},
    {"short, many values outside the slice", SliceImage<short>(Distinct(3), Distinct(120)), true},
    {"float, 0 1 2", SliceImage<float>(Distinct(2), Zero), true},
    {"float, 99 labels", SliceImage<float>(Distinct(99), Zero), true},
    {"float, 100 labels", SliceImage<float>(Distinct(100), Zero), false},
    {"float, 1.5", SliceImage<float>(Distinct(2, 0.5), Zero), false},
    {"float, NaN", SliceImage<float>([=](int x, int y) { return x == 7 && y == 9 ? nan : x; }, Zero), false},
    {"float, infinity", SliceImage<float>(ZeroWith(3, 3, inf), Zero), false},
    {"float, beyond 32 bits", SliceImage<float>(ZeroWith(3, 3, 3e9), Zero), false},
    {"float, lowest 32-bit integer", SliceImage<float>(ZeroWith(3, 3, -2147483648.0), Zero), true},
    {"float, all zero", SliceImage<float>(Zero, Zero), false},
    {"float, a fraction outside the slice", SliceImage<float>(Distinct(2), ZeroWith(1, 1, 1.5)), true},
    // 100 values that agree in their low 16 bits are still 100 labels
    {"float, 100 labels 65536 apart", SliceImage<float>(Distinct(100, 65536), Zero), false},
    {"unsigned char", SliceImage<unsigned char>(Distinct(3), Zero), false},
    {"int", SliceImage<int>(Distinct(3), Zero), false},
  };
  for (const auto &[name, image, expected] : cases)
    EXPECT_EQ(Zelto::Fiber::IsLabelsImage(image), expected) << name;

  // A 4D image and a null image both count as not labels.
  const unsigned int sizes4D[4] = {4, 4, 4, 2};
  auto fourD = mitk::Image::New();
  fourD->Initialize(mitk::MakeScalarPixelType<short>(), 4, sizes4D);
  EXPECT_FALSE(Zelto::Fiber::IsLabelsImage(fourD));
  EXPECT_FALSE(Zelto::Fiber::IsLabelsImage(nullptr));
}

TEST(IsActuallyIntegersTest, ReadsTheMiddleSliceOfTheRegionWithItsFullValues)
{
  // a region starting at z = 10 with 4 slices: its middle slice is z = 12
  using ImageType = itk::Image<float, 3>;
  // The region spans x -3..0, y 5..7 and z 10..13, and the loops below address exactly that middle
  // slice.
  auto image = ImageType::New();
  ImageType::RegionType region;
  region.SetIndex({{-3, 5, 10}});
  region.SetSize({{4, 3, 4}});
  image->SetRegions(region);
  image->Allocate();
  image->FillBuffer(1.5f); // a fraction everywhere else
  for (itk::IndexValueType y = 5; y < 8; ++y)
    for (itk::IndexValueType x = -3; x < 1; ++x)
      image->SetPixel({{x, y, 12}}, 0.0f);
  // 65537 and -70000 lie outside 16 bits and must come back whole. The zeros filling the rest of
  // the slice are not in the expected set.
  image->SetPixel({{-3, 5, 12}}, 1.0f);
  image->SetPixel({{0, 7, 12}}, 65537.0f);
  image->SetPixel({{-1, 6, 12}}, -70000.0f);

  EXPECT_EQ(Zelto::Geometry::IsActuallyIntegers<float>(image), (QSet<int>{1, 65537, -70000}));

  // A single fraction in the middle slice makes the result empty.
  image->SetPixel({{-2, 6, 12}}, 2.25f);
  EXPECT_TRUE(Zelto::Geometry::IsActuallyIntegers<float>(image).isEmpty());

  // a short image of the same region, zero in the middle slice, other values elsewhere
  using ShortImage = itk::Image<short, 3>;
  auto shorts = ShortImage::New();
  shorts->SetRegions(region);
  shorts->Allocate();
  // The 5s lie outside the middle slice and must not appear; within the slice, only -4 besides
  // zero is expected.
  shorts->FillBuffer(5);
  for (itk::IndexValueType y = 5; y < 8; ++y)
    for (itk::IndexValueType x = -3; x < 1; ++x)
      shorts->SetPixel({{x, y, 12}}, static_cast<short>(x == 0 ? -4 : 0));
  EXPECT_EQ(Zelto::Geometry::IsActuallyIntegers<short>(shorts), (QSet<int>{-4}));
}
