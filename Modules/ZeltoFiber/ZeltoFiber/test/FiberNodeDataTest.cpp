#include "FiberNodeData.h"

#include <mitkDataNode.h>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <LargeArrays.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

using Zelto::Fiber::FiberMapperData;
using Zelto::Fiber::FiberNodeData;
using Zelto::Fiber::FiberNodeMap;
using Zelto::Fiber::PartMapperData;

namespace
{
  // Streamline i has counts[i] points along x at height y = i, so every point tells its streamline.
  mitk::FilteredFiberBundle::Pointer WeightedBundle(const std::vector<int> &counts)
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    auto weight = vtkSmartPointer<vtkFloatArray>::New();
    weight->SetName("weight");
    for (size_t i = 0; i < counts.size(); ++i)
    {
      lines->InsertNextCell(counts[i]);
      for (int j = 0; j < counts[i]; ++j)
        lines->InsertCellPoint(points->InsertNextPoint(j, static_cast<double>(i), 0.0));
      weight->InsertNextValue(10.0f * static_cast<float>(i));
    }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    polyData->GetCellData()->AddArray(weight);
    return mitk::FilteredFiberBundle::New(polyData.GetPointer());
  }

  // The y of each exported streamline's first point: which source streamlines came out, in order.
  std::vector<int> StreamlineOrder(mitk::FilteredFiberBundle *bundle)
  {
    std::vector<int> order;
    if (!bundle)
      return order;
    vtkPolyData *polyData = bundle->GetFiberPolyData();
    for (vtkIdType c = 0; c < polyData->GetNumberOfCells(); ++c)
    {
      vtkIdType n;
      const vtkIdType *pts;
      polyData->GetLines()->GetCellAtId(c, n, pts);
      order.push_back(static_cast<int>(polyData->GetPoint(pts[0])[1]));
    }
    return order;
  }
} // namespace

TEST(FiberMapperDataTest, IndexBufferHoldsSegmentPairs)
{
  FiberMapperData data;
  data.bundle = WeightedBundle({3, 2, 4});
  data.SetIndices(nullptr, {0, 1, 2});
  // 2(n-1) indices per streamline
  EXPECT_EQ(data.indices, (std::vector<std::uint32_t>{0, 1, 1, 2, 3, 4, 5, 6, 6, 7, 7, 8}));
  EXPECT_EQ(data.whole.nbPoints, 9);
  EXPECT_TRUE(data.useWhole);
  EXPECT_EQ(data.TotalNbPoints(), 9);
}

TEST(FiberMapperDataTest, ASinglePointStreamlineCountsOnePointAddsNoPairAndIsExportedAsOnePoint)
{
  // streamline 1 has one point, held by the bundle as points 3 and 4
  FiberMapperData data;
  data.bundle = WeightedBundle({3, 1, 2});
  ASSERT_EQ(data.bundle->GetSinglePointFibers(), (std::vector<vtkIdType>{1}));
  auto node = mitk::DataNode::New();
  node->SetColor(1.0f, 0.0f, 0.0f);
  data.bundle->ApplyColorCoding(node, nullptr, mitk::FilteredFiberBundle::COLOR_UNIFORM);
  data.SetIndices(nullptr, {0, 1, 2});
  EXPECT_EQ(data.indices, (std::vector<std::uint32_t>{0, 1, 1, 2, 5, 6}));
  EXPECT_EQ(data.whole.nbPoints, 6);

  // the exported bundle holds it as the source does, with its colour and its cell data
  auto exported = data.FiberBundleFromData(true, true);
  ASSERT_TRUE(exported);
  EXPECT_TRUE(exported->Equals(data.bundle, 0.0));
  EXPECT_EQ(exported->GetSinglePointFibers(), (std::vector<vtkIdType>{1}));
  ASSERT_EQ(exported->GetFiberColors()->GetNumberOfTuples(), 7);
  const unsigned char *duplicate = exported->GetFiberColors()->GetPointer(4 * 4);
  EXPECT_EQ(duplicate[0], 255);
  EXPECT_EQ(duplicate[1], 0);
  auto *weight = vtkFloatArray::SafeDownCast(exported->GetFiberPolyData()->GetCellData()->GetArray("weight"));
  ASSERT_NE(weight, nullptr);
  EXPECT_FLOAT_EQ(weight->GetValue(1), 10.0f);
}

TEST(FiberMapperDataTest, IdsAreWalkedInAscendingOrderAndUnknownIdsAddNothing)
{
  FiberMapperData data;
  data.bundle = WeightedBundle({2, 2, 2});
  data.SetIndices(nullptr, {2, 0, 99, -1});
  EXPECT_EQ(data.indices, (std::vector<std::uint32_t>{0, 1, 4, 5}));
  EXPECT_EQ(data.whole.nbPoints, 4);
}

TEST(FiberMapperDataTest, PartsAndWhole)
{
  FiberMapperData data;
  data.bundle = WeightedBundle({2, 3, 4});
  int groupA = 0, groupB = 0;
  auto *a = reinterpret_cast<const mitk::DataNode *>(&groupA);
  auto *b = reinterpret_cast<const mitk::DataNode *>(&groupB);

  data.SetIndices(a, {});
  EXPECT_FALSE(data.useWhole);
  EXPECT_EQ(data.parts.at(a).nbPoints, 0);
  EXPECT_TRUE(data.indices.empty());

  data.SetIndices(a, {0});
  data.SetIndices(b, {1, 2});
  EXPECT_EQ(data.TotalNbPoints(), 2 + 7);
  data.parts.at(b).enabled = false; // a disabled part still counts its points
  EXPECT_EQ(data.TotalNbPoints(), 9);

  data.SetIndices(nullptr, {2});
  EXPECT_TRUE(data.useWhole);
  EXPECT_EQ(data.TotalNbPoints(), 4);
  EXPECT_EQ(data.parts.size(), 2u); // the old entries stay
}

TEST(FiberMapperDataTest, ExportWritesSharedStreamlinesOnceAndSkipsDisabledParts)
{
  FiberMapperData data;
  data.bundle = WeightedBundle({2, 3, 4, 5});
  int groupA = 0, groupB = 0, groupC = 0;
  auto *a = reinterpret_cast<const mitk::DataNode *>(&groupA);
  auto *b = reinterpret_cast<const mitk::DataNode *>(&groupB);
  auto *c = reinterpret_cast<const mitk::DataNode *>(&groupC);
  data.SetIndices(a, {2, 0});
  data.SetIndices(b, {2, 1});
  data.SetIndices(c, {3});
  data.parts.at(c).enabled = false;

  auto exported = data.FiberBundleFromData(true, true);
  ASSERT_TRUE(exported);
  std::vector<int> order = StreamlineOrder(exported);
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2})); // 2 once, 3 not at all
  EXPECT_EQ(exported->GetNumFibers(), 3);

  // per-streamline cell data follows its streamline
  auto *weight = vtkFloatArray::SafeDownCast(exported->GetFiberPolyData()->GetCellData()->GetArray("weight"));
  ASSERT_NE(weight, nullptr);
  const auto exportedOrder = StreamlineOrder(exported);
  for (vtkIdType i = 0; i < weight->GetNumberOfTuples(); ++i)
    EXPECT_FLOAT_EQ(weight->GetValue(i), 10.0f * static_cast<float>(exportedOrder[static_cast<size_t>(i)]));
}

TEST(FiberMapperDataTest, WholeExportIsInAscendingIdOrderWithColours)
{
  FiberMapperData data;
  data.bundle = WeightedBundle({2, 2, 2, 2});
  data.SetIndices(nullptr, {3, 1, 2});
  auto exported = data.FiberBundleFromData(true, false);
  EXPECT_EQ(StreamlineOrder(exported), (std::vector<int>{1, 2, 3}));
  auto *colors = vtkUnsignedCharArray::SafeDownCast(
    exported->GetFiberPolyData()->GetPointData()->GetArray(mitk::FiberBundle::COLOR_ARRAY_NAME));
  ASSERT_NE(colors, nullptr);
  EXPECT_EQ(colors->GetNumberOfTuples(), 6);
  EXPECT_EQ(exported->GetFiberPolyData()->GetCellData()->GetArray("weight"), nullptr);
}

TEST(FiberMapperDataTest, EmptyExports)
{
  FiberMapperData data;
  data.bundle = WeightedBundle({2, 2});
  PartMapperData empty;
  EXPECT_FALSE(empty.FiberBundleFromData(data.bundle, true, true));

  auto none = data.FiberBundleFromData(false, false); // no part and useWhole false
  ASSERT_TRUE(none);
  EXPECT_EQ(none->GetNumFibers(), 0);
}

TEST(FiberMapperDataTest, ExportFollowsEachStreamlinesPointIds)
{
  // streamlines whose points are not stored in order: cell 0 uses points 3,2 and cell 1 uses 0,1
  auto bundle = WeightedBundle({2, 2});
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType first[2] = {3, 2}, second[2] = {0, 1};
  lines->InsertNextCell(2, first);
  lines->InsertNextCell(2, second);
  bundle->GetFiberPolyData()->SetLines(lines);

  FiberMapperData data;
  data.bundle = bundle;
  data.SetIndices(nullptr, {0, 1});
  EXPECT_EQ(data.indices, (std::vector<std::uint32_t>{3, 2, 0, 1}));

  auto exported = data.FiberBundleFromData(false, false);
  vtkPolyData *out = exported->GetFiberPolyData();
  ASSERT_EQ(out->GetNumberOfPoints(), 4);
  EXPECT_DOUBLE_EQ(out->GetPoint(0)[0], 1.0); // point 3 of the source: x 1, y 1
  EXPECT_DOUBLE_EQ(out->GetPoint(0)[1], 1.0);
  EXPECT_DOUBLE_EQ(out->GetPoint(1)[0], 0.0);
  EXPECT_DOUBLE_EQ(out->GetPoint(2)[1], 0.0);
}

namespace
{
  // The pairs of the given streamlines one after the other, in ascending id order.
  std::vector<std::uint32_t> ReferencePairs(mitk::FilteredFiberBundle *bundle, const std::vector<long long> &ids)
  {
    std::vector<std::uint32_t> pairs;
    vtkPolyData *polyData = bundle->GetFiberPolyData();
    for (long long id : ids)
    {
      if (bundle->IsSinglePointFiber(id))
        continue;
      vtkIdType n = 0;
      const vtkIdType *pts = nullptr;
      polyData->GetLines()->GetCellAtId(id, n, pts);
      for (vtkIdType j = 0; j + 1 < n; ++j)
      {
        pairs.push_back(static_cast<std::uint32_t>(pts[j]));
        pairs.push_back(static_cast<std::uint32_t>(pts[j + 1]));
      }
    }
    return pairs;
  }
} // namespace

TEST(FiberMapperDataTest, ParallelIndexBufferIsTheSameOnAnyNumberOfThreads)
{
  // enough streamlines for several blocks, single points among them, a set reaching beyond them
  std::mt19937 engine(11);
  std::vector<int> counts(100000);
  for (int &count : counts)
    count = 1 + static_cast<int>(engine() % 6);
  auto bundle = WeightedBundle(counts);
  ASSERT_FALSE(bundle->GetSinglePointFibers().empty());
  Zelto::Fiber::IdSet ids;
  for (long long id = 0; id < 100000; ++id)
    if (engine() % 3)
      ids.insert(id);
  ids.insert(100000);
  ids.insert(250000);
  const std::vector<long long> ascending = ids.ToVector();
  const std::vector<std::uint32_t> expected = ReferencePairs(bundle, {ascending.begin(), ascending.end() - 2});
  long long expectedPoints = 0;
  for (long long id : ascending)
    if (id < 100000)
      expectedPoints += counts[static_cast<size_t>(id)];

  for (int threads : {1, 0})
  {
    Zelto::Tractogram::SetThreadLimit(threads);
    FiberMapperData data;
    data.bundle = bundle;
    int group = 0;
    data.SetIndices(reinterpret_cast<const mitk::DataNode *>(&group), ids);
    EXPECT_EQ(data.indices, expected) << threads << " threads";
    EXPECT_EQ(data.TotalNbPoints(), expectedPoints) << threads << " threads";
    EXPECT_EQ(data.parts.begin()->second.ids, ids);

    // appended after what is there, like the QSet form
    FiberMapperData fromQSet;
    fromQSet.bundle = bundle;
    fromQSet.SetIndices(nullptr, ids.ToQSet());
    fromQSet.SetIndices(nullptr, Zelto::Fiber::IdSet{3, 1});
    std::vector<std::uint32_t> twice = expected;
    const auto tail = ReferencePairs(bundle, {1, 3});
    twice.insert(twice.end(), tail.begin(), tail.end());
    EXPECT_EQ(fromQSet.indices, twice) << threads << " threads";
  }
  Zelto::Tractogram::SetThreadLimit(0);
}

namespace
{
  // The same streamlines over other point ids: each one's ids in reverse order (no longer
  // consecutive), or each one's ids still consecutive but the streamlines' blocks of ids in
  // reverse order (the first id no longer the line's offset).
  enum class Layout
  {
    Offsets,
    Consecutive,
    Any
  };
  void Relayout(mitk::FilteredFiberBundle *bundle, Layout layout)
  {
    if (layout == Layout::Offsets)
      return;
    vtkPolyData *polyData = bundle->GetFiberPolyData();
    vtkCellArray *lines = polyData->GetLines();
    vtkIdType next = polyData->GetNumberOfPoints();
    auto moved = vtkSmartPointer<vtkCellArray>::New();
    for (vtkIdType c = 0; c < lines->GetNumberOfCells(); ++c)
    {
      vtkIdType n = 0;
      const vtkIdType *pts = nullptr;
      lines->GetCellAtId(c, n, pts);
      std::vector<vtkIdType> ids(pts, pts + n);
      if (layout == Layout::Any)
        std::reverse(ids.begin(), ids.end());
      else
      {
        next -= n;
        std::iota(ids.begin(), ids.end(), next);
      }
      moved->InsertNextCell(n, ids.data());
    }
    polyData->SetLines(moved);
  }
} // namespace

// The pairs of 32-bit cells (as tractogram files load them) are written several at a time, and
// those of streamlines over consecutive point ids (the bundle's layout) are made from the first
// id or the offsets: every streamline length, short and long, single points among them, must give
// the pairs one at a time would, on any number of threads, for every layout.
TEST(FiberMapperDataTest, PairsOfThirtyTwoAndSixtyFourBitCellsAreTheSame)
{
  std::mt19937 engine(5);
  std::vector<int> counts(20000);
  for (int &count : counts)
    count = 1 + static_cast<int>(engine() % 20);
  Zelto::Fiber::IdSet ids;
  for (long long id = 0; id < 20000; ++id)
    if (engine() % 4)
      ids.insert(id);
  for (bool narrow : {false, true})
    for (Layout layout : {Layout::Offsets, Layout::Consecutive, Layout::Any})
    {
      auto bundle = WeightedBundle(counts);
      Relayout(bundle, layout);
      SCOPED_TRACE(layout == Layout::Offsets       ? "point ids from the offsets"
                   : layout == Layout::Consecutive ? "consecutive point ids"
                                                   : "point ids in reverse");
      vtkCellArray *lines = bundle->GetFiberPolyData()->GetLines();
      ASSERT_TRUE(narrow ? lines->ConvertTo32BitStorage() : lines->ConvertTo64BitStorage());
      ASSERT_EQ(bundle->GetFiberPolyData()->GetLines()->IsStorage64Bit(), !narrow);
      const std::vector<std::uint32_t> expected = ReferencePairs(bundle, ids.ToVector());
      // large vectors are written with stores that bypass the caches: the same pairs
      const std::size_t cached = FiberMapperData::streamedPairsFrom;
      for (std::size_t streamedFrom : {cached, std::size_t(0)})
        for (int threads : {1, 0})
        {
          FiberMapperData::streamedPairsFrom = streamedFrom;
          Zelto::Tractogram::SetThreadLimit(threads);
          FiberMapperData data;
          data.bundle = bundle;
          data.SetIndices(nullptr, ids);
          EXPECT_EQ(data.indices, expected) << (narrow ? "32" : "64") << "-bit cells, " << threads << " threads, "
                                            << (streamedFrom ? "cached" : "streamed");
          // and over a rewrite of an earlier pass, at odd and even places
          data.BeginRewrite();
          data.SetIndices(nullptr, Zelto::Fiber::IdSet{7});
          data.SetIndices(reinterpret_cast<const mitk::DataNode *>(&data), ids);
          data.EndRewrite();
          std::vector<std::uint32_t> both = ReferencePairs(bundle, {7});
          both.insert(both.end(), expected.begin(), expected.end());
          EXPECT_EQ(data.indices, both) << (streamedFrom ? "cached" : "streamed") << " rewrite";
        }
      FiberMapperData::streamedPairsFrom = cached;
    }
  Zelto::Tractogram::SetThreadLimit(0);
}

// Whether the point ids run consecutively is checked once per change of the lines: a change of
// the ids in place, or new lines, after a pass must give the pairs of the ids as they are now.
TEST(FiberMapperDataTest, PairsFollowLinesChangedSinceTheLastPass)
{
  FiberMapperData data;
  data.bundle = WeightedBundle({3, 4, 2});
  data.SetIndices(nullptr, {0, 1, 2});
  EXPECT_EQ(data.indices, ReferencePairs(data.bundle, {0, 1, 2}));

  // point 5 of the second streamline (ids 3 to 6) swapped for point 0, in place (and announced,
  // as every change in place is)
  vtkCellArray *lines = data.bundle->GetFiberPolyData()->GetLines();
  lines->GetConnectivityArray()->SetTuple1(5, 0);
  lines->GetConnectivityArray()->Modified();
  data.indices.clear();
  data.SetIndices(nullptr, {1});
  EXPECT_EQ(data.indices, (std::vector<std::uint32_t>{3, 4, 4, 0, 0, 6}));

  // consecutive again
  lines->GetConnectivityArray()->SetTuple1(5, 5);
  lines->GetConnectivityArray()->Modified();
  data.indices.clear();
  data.SetIndices(nullptr, {1});
  EXPECT_EQ(data.indices, (std::vector<std::uint32_t>{3, 4, 4, 5, 5, 6}));

  // new lines, consecutive from elsewhere: the first streamline over ids 6 to 8, the last over 0, 1
  Relayout(data.bundle, Layout::Consecutive);
  data.indices.clear();
  data.SetIndices(nullptr, {0, 2});
  EXPECT_EQ(data.indices, (std::vector<std::uint32_t>{6, 7, 7, 8, 0, 1}));

  // and in reverse
  Relayout(data.bundle, Layout::Any);
  data.indices.clear();
  data.SetIndices(nullptr, {0, 2});
  EXPECT_EQ(data.indices, (std::vector<std::uint32_t>{8, 7, 7, 6, 1, 0}));
}

TEST(FiberMapperDataTest, ARewriteReusesTheBufferAndKeepsWhatThePassWrote)
{
  FiberMapperData data;
  data.bundle = WeightedBundle({4, 3, 5, 2, 6});
  int groupA = 0, groupB = 0;
  auto *a = reinterpret_cast<const mitk::DataNode *>(&groupA);
  auto *b = reinterpret_cast<const mitk::DataNode *>(&groupB);

  data.SetIndices(nullptr, {0, 1, 2, 3, 4});
  const std::uint32_t *buffer = data.indices.data();
  const size_t capacity = data.indices.capacity();

  struct Pass
  {
    std::vector<std::vector<long long>> parts; // per group a, b
  };
  for (const Pass &pass : std::vector<Pass>{{{{1}, {2, 4}}}, {{{0, 1, 2}, {}}}, {{{}, {}}}, {{{4}, {0, 1, 2, 3}}}})
  {
    data.BeginRewrite();
    data.SetIndices(a, QSet<long long>(pass.parts[0].begin(), pass.parts[0].end()));
    data.SetIndices(b, QSet<long long>(pass.parts[1].begin(), pass.parts[1].end()));
    data.EndRewrite();
    std::vector<std::uint32_t> expected = ReferencePairs(data.bundle, pass.parts[0]);
    const auto second = ReferencePairs(data.bundle, pass.parts[1]);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(data.indices, expected);
    EXPECT_EQ(data.indices.data(), buffer); // no new allocation
    EXPECT_EQ(data.indices.capacity(), capacity);
    EXPECT_FALSE(data.IsRewriting());
  }

  // outside a pass SetIndices appends again
  const size_t size = data.indices.size();
  data.SetIndices(nullptr, {3});
  EXPECT_EQ(data.indices.size(), size + 2);
}

// A region dragged back and forth draws a few streamlines more at one step than at the last: the
// vector grows with room to spare, once, and a pass that outgrows it in its second part keeps the
// pairs of its first.
TEST(FiberMapperDataTest, APassDrawingAFewStreamlinesMoreKeepsTheBuffer)
{
  FiberMapperData data;
  data.bundle = WeightedBundle(std::vector<int>(40, 5));
  int groupA = 0, groupB = 0;
  auto *a = reinterpret_cast<const mitk::DataNode *>(&groupA);
  auto *b = reinterpret_cast<const mitk::DataNode *>(&groupB);
  auto range = [](long long begin, long long end)
  {
    std::vector<long long> ids;
    for (long long id = begin; id < end; ++id)
      ids.push_back(id);
    return ids;
  };
  auto pass = [&](const std::vector<long long> &first, const std::vector<long long> &second)
  {
    data.BeginRewrite();
    data.SetIndices(a, QSet<long long>(first.begin(), first.end()));
    data.SetIndices(b, QSet<long long>(second.begin(), second.end()));
    data.EndRewrite();
    std::vector<std::uint32_t> expected = ReferencePairs(data.bundle, first);
    const auto more = ReferencePairs(data.bundle, second);
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(data.indices, expected);
  };
  pass(range(0, 30), {});
  const std::uint32_t *buffer = data.indices.data();
  pass(range(0, 31), {});
  EXPECT_EQ(data.indices.data(), buffer) << "one streamline more allocated again";
  pass(range(0, 29), {});
  EXPECT_EQ(data.indices.data(), buffer);
  // outgrown by the second part: every streamline twice
  pass(range(0, 40), range(0, 40));
}

TEST(FiberNodeMapTest, EntriesStayInPlaceAndAreWalkedByNodeAddress)
{
  FiberNodeMap map;
  std::vector<mitk::DataNode::Pointer> nodes;
  for (int i = 0; i < 20; ++i)
    nodes.push_back(mitk::DataNode::New());
  FiberNodeData *firstEntry = &map[nodes[0]];
  firstEntry->mapperData.indices.push_back(7);
  for (auto &node : nodes)
    map[node];
  EXPECT_EQ(&map[nodes[0]], firstEntry);
  EXPECT_EQ(map.Find(nodes[0])->mapperData.indices.front(), 7u);
  EXPECT_EQ(map.Size(), 20u);

  std::vector<mitk::DataNode *> walked;
  Zelto::Fiber::ForEachFiberNode(map, [&](mitk::DataNode *node, FiberNodeData &) { walked.push_back(node); });
  EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
  EXPECT_EQ(walked.size(), 20u);

  EXPECT_TRUE(map.Remove(nodes[0]));
  EXPECT_FALSE(map.Contains(nodes[0]));
  EXPECT_FALSE(map.Remove(nodes[0]));
  static_assert(!std::is_copy_constructible_v<FiberNodeMap>);
  static_assert(!std::is_copy_constructible_v<FiberNodeData>);
}
