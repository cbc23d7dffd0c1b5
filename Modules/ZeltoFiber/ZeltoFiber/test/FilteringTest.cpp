// The filtering state: the length and thinning windows, the locator builds and their bundles'
// in-place changes, region results and their freshness, tract groups, and the streamlines each
// tractogram shows.

#include "SegmentPairs.h"

#include <Filtering.h>
#include <Phantom.h>

#include <mitkCuboid.h>
#include <mitkDataNode.h>
#include <mitkEllipsoid.h>
#include <mitkImage.h>
#include <mitkRenderingManager.h>
#include <mitkSurface.h>

#include <itkImage.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkRenderWindow.h>
#include <vtkCubeSource.h>
#include <vtkSphereSource.h>

#include "FiberTestApplication.h"
#include "FiberTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
  using Zelto::Fiber::DataSetInfo;
  using Zelto::Fiber::FiberMapperData;
  using Zelto::Fiber::FiberNodeMap;
  using Zelto::Fiber::Filtering;
  using Zelto::Fiber::IdSet;
  using Zelto::Fiber::Result;
  using Zelto::Fiber::SelectionMode;
  using Zelto::Fiber::TractGroup;
  using Ids = std::vector<long long>;
  using Point = std::array<double, 3>;
  using Streamline = std::vector<Point>;
  using ZeltoFiberTest::IdSetOf;
  using ZeltoFiberTest::Line;
  using ZeltoFiberTest::Sorted;

  mitk::FilteredFiberBundle::Pointer MakeBundle(const std::vector<Streamline> &streamlines)
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (const Streamline &streamline : streamlines)
    {
      lines->InsertNextCell(static_cast<vtkIdType>(streamline.size()));
      for (const Point &p : streamline)
        lines->InsertCellPoint(points->InsertNextPoint(p.data()));
    }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    return mitk::FilteredFiberBundle::New(polyData.GetPointer());
  }

  // n streamlines along x, streamline i at y = i and of length length(i).
  mitk::FilteredFiberBundle::Pointer Lengths(int n, const std::function<double(int)> &length)
  {
    std::vector<Streamline> streamlines;
    for (int i = 0; i < n; ++i)
      streamlines.push_back(Line({0, double(i), 0}, {length(i), double(i), 0}, 1));
    return MakeBundle(streamlines);
  }

  template <class T> typename T::Pointer MakeObject(const Point &centre, const Point &radii)
  {
    auto object = T::New();
    mitk::Point3D origin;
    mitk::FillVector3D(origin, centre[0], centre[1], centre[2]);
    mitk::Vector3D spacing;
    mitk::FillVector3D(spacing, radii[0], radii[1], radii[2]);
    object->GetGeometry(0)->SetOrigin(origin);
    object->GetGeometry(0)->SetSpacing(spacing);
    return object;
  }

  void Move(mitk::BaseData *object, const Point &by)
  {
    mitk::Point3D origin = object->GetGeometry(0)->GetOrigin();
    for (int a = 0; a < 3; ++a)
      origin[a] += by[a];
    object->GetGeometry(0)->SetOrigin(origin);
  }

  Ids Range(long long begin, long long end)
  {
    Ids ids;
    for (long long id = begin; id < end; ++id)
      ids.push_back(id);
    return ids;
  }

  Ids SortedConcat(Ids a, const Ids &b)
  {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    return a;
  }

  // The seed with which the thinning window of n streamlines starts at `start`.
  std::uint32_t SeedFor(std::uint32_t n, std::uint32_t start)
  {
    for (std::uint32_t seed = 0;; ++seed)
    {
      std::mt19937 engine(seed);
      std::uniform_int_distribution<std::uint32_t> draw(0, n - 1);
      if (draw(engine) == start)
        return seed;
    }
  }

  using Zelto::Fiber::test::Pairs;

  // The rows (y of the first point, rounded) of the streamlines, in ascending order.
  Ids RowsOf(const mitk::FilteredFiberBundle *bundle, const IdSet &ids)
  {
    Ids rows;
    ids.ForEach(
      [&](long long id)
      {
        vtkIdType n = 0;
        const vtkIdType *pts = nullptr;
        bundle->GetFiberPolyData()->GetLines()->GetCellAtId(id, n, pts);
        rows.push_back(std::lround(bundle->GetFiberPolyData()->GetPoint(pts[0])[1]));
      });
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // A result the region tests did not compute.
  Result Sentinel(const mitk::BaseData *region)
  {
    Result result;
    result.anyPart = IdSet{42};
    result.updateTime = region->GetMTime();
    return result;
  }

  // Tractogram nodes registered with one filtering; the nodes outlive the filtering.
  struct FilteringScene
  {
    std::vector<mitk::DataNode::Pointer> nodes;
    FiberNodeMap fiberNodes;
    std::unique_ptr<Filtering> filtering = std::make_unique<Filtering>(fiberNodes);

    mitk::DataNode *Add(mitk::FilteredFiberBundle *bundle)
    {
      auto node = mitk::DataNode::New();
      node->SetData(bundle);
      nodes.push_back(node);
      fiberNodes[node].mapperData.bundle = bundle;
      filtering->AddDataset(node, bundle);
      return node;
    }

    mitk::DataNode *NewNode()
    {
      nodes.push_back(mitk::DataNode::New());
      return nodes.back();
    }

    // Two new nodes, the first at the lower address (the first in every map).
    std::pair<mitk::DataNode *, mitk::DataNode *> OrderedNodes()
    {
      mitk::DataNode *a = NewNode();
      mitk::DataNode *b = NewNode();
      return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
    }

    DataSetInfo &Record(const mitk::DataNode *node) { return filtering->datasets.at(node); }
    FiberMapperData &Mapped(const mitk::DataNode *node) { return fiberNodes[node].mapperData; }
    Ids Subset(const mitk::DataNode *node) { return Record(node).filteringData.subset.ToVector(); }
    const Result &ResultOf(const mitk::DataNode *node, const mitk::BaseData *region)
    {
      return Record(node).results.at(region);
    }
  };

  // Holds every thread that builds locators until Release(), so that a build started meanwhile
  // waits in the queue.
  class PoolHold
  {
  public:
    PoolHold() : m_Threads(Filtering::BuildThreads().maxThreadCount())
    {
      for (int i = 0; i < m_Threads; ++i)
        m_Tasks.push_back(QtConcurrent::run(&Filtering::BuildThreads(),
                                            [this]
                                            {
                                              m_Started.release();
                                              m_Release.acquire();
                                            }));
      m_Started.acquire(m_Threads);
    }
    ~PoolHold()
    {
      Release();
      for (auto &task : m_Tasks)
        task.waitForFinished();
    }
    void Release()
    {
      if (!m_Released)
        m_Release.release(m_Threads);
      m_Released = true;
    }

  private:
    int m_Threads;
    QSemaphore m_Started;
    QSemaphore m_Release;
    bool m_Released = false;
    std::vector<QFuture<void>> m_Tasks;
  };

  // Streamlines along x from -10 to 10 mm, in the plane z = 0:
  //   0: y = 0, a point every millimetre;   1: y = 1, a point every 2 mm (at even x);
  //   2: y = 10, every millimetre;          3: y = 11, every 2 mm.
  mitk::FilteredFiberBundle::Pointer Rows()
  {
    return MakeBundle({Line({-10, 0, 0}, {10, 0, 0}, 20), Line({-10, 1, 0}, {10, 1, 0}, 10),
                       Line({-10, 10, 0}, {10, 10, 0}, 20), Line({-10, 11, 0}, {10, 11, 0}, 10)});
  }

  // A thin cuboid over x 0.6 to 1.4 around rows 0 and 1: a point of row 0 inside it, row 1 only
  // crossing it between two points.
  mitk::Cuboid::Pointer ThinCuboid() { return MakeObject<mitk::Cuboid>({1, 0.5, 0}, {0.4, 1, 1}); }

  // An image of unsigned char voxels of the given spacing whose voxel centres run from `low` to
  // `high` at least, set (1) where `inside` holds for the centre.
  mitk::Image::Pointer Grid(const Point &low, const Point &high, const Point &spacing,
                            const std::function<bool(const Point &)> &inside = {})
  {
    using GridImage = itk::Image<unsigned char, 3>;
    auto image = GridImage::New();
    GridImage::SizeType size;
    GridImage::SpacingType step;
    GridImage::PointType origin;
    for (unsigned int i = 0; i < 3; ++i)
    {
      size[i] = static_cast<itk::SizeValueType>(std::ceil((high[i] - low[i]) / spacing[i] - 1e-9)) + 1;
      step[i] = spacing[i];
      origin[i] = low[i];
    }
    image->SetRegions(size);
    image->SetSpacing(step);
    image->SetOrigin(origin);
    image->Allocate(true);
    if (inside)
      for (itk::IndexValueType z = 0; z < static_cast<itk::IndexValueType>(size[2]); ++z)
        for (itk::IndexValueType y = 0; y < static_cast<itk::IndexValueType>(size[1]); ++y)
          for (itk::IndexValueType x = 0; x < static_cast<itk::IndexValueType>(size[0]); ++x)
          {
            const Point p = {low[0] + x * spacing[0], low[1] + y * spacing[1], low[2] + z * spacing[2]};
            if (inside(p))
              image->SetPixel({{x, y, z}}, 1);
          }
    auto result = mitk::Image::New();
    result->InitializeByItkImage(image);
    return result;
  }
} // namespace

// --- Windows and subsets

TEST(FilteringTest, WindowsStartOpenAndKeepEveryStreamline)
{
  FilteringScene scene;
  EXPECT_EQ(scene.filtering->GetMinLength(), 0.0f);
  EXPECT_EQ(scene.filtering->GetMaxLength(), std::numeric_limits<float>::infinity());
  EXPECT_EQ(scene.filtering->GetSkipFraction(), 1.0f);
  EXPECT_EQ(scene.filtering->GetSkipMaxCount(), 4294967295u);
  // a streamline of length 0 and one of a huge length are in the window too
  auto bundle = MakeBundle({{{0, 0, 0}, {0, 0, 0}}, Line({0, 1, 0}, {3e37, 1, 0}, 1), Line({0, 2, 0}, {4, 2, 0}, 2)});
  auto *node = scene.Add(bundle);
  EXPECT_EQ(scene.Subset(node), (Ids{0, 1, 2}));
}

TEST(FilteringTest, ThinningKeepsARunOfIdsFromASeededStartWrappingAround)
{
  struct Case
  {
    const char *name;
    float fraction;
    unsigned int maxCount;
    bool all;
    std::uint32_t start; // where the run starts, when a start is drawn
    Ids expected;
  };
  const std::vector<Case> cases = {
    {"fraction 0.1 from 950", 0.1f, 10000, false, 950, SortedConcat(Range(950, 1000), Range(0, 50))},
    {"fraction 0.1 from 10", 0.1f, 10000, false, 10, Range(10, 110)},
    {"count caps the fraction", 0.5f, 200, false, 900, SortedConcat(Range(900, 1000), Range(0, 100))},
    {"count below n at fraction 1", 1.0f, 999, false, 1, Range(1, 1000)},
    {"count caps every wrap", 1.0f, 999, false, 2, SortedConcat(Range(2, 1000), Range(0, 1))},
    {"fraction 0", 0.0f, 10000, false, 3, {}},
    {"count 0", 1.0f, 0, false, 3, {}},
    {"a fraction above 1 keeps n at most", 2.0f, 10000, false, 500, Range(0, 1000)},
    {"all ignores the others", 0.0f, 0, true, 0, Range(0, 1000)},
  };
  for (const Case &c : cases)
  {
    FilteringScene scene;
    auto *node = scene.Add(Lengths(1000, [](int) { return 5.0; }));
    scene.filtering->SeedRandomEngine(SeedFor(1000, c.start));
    scene.filtering->SetSkipParameters(c.fraction, c.maxCount, c.all);
    EXPECT_EQ(scene.Subset(node), c.expected) << c.name;
  }

  // nothing is drawn when everything is kept
  FilteringScene scene;
  auto bundle = Lengths(10, [](int) { return 5.0; });
  scene.Add(bundle);
  scene.filtering->SeedRandomEngine(7);
  const std::mt19937 before = scene.filtering->randomEngine;
  EXPECT_EQ(scene.filtering->SubsetOf(bundle).ToVector(), Range(0, 10));
  EXPECT_TRUE(scene.filtering->randomEngine == before);
  // each recomputation draws a new start
  scene.filtering->SetSkipParameters(0.5f, 10000, false);
  EXPECT_FALSE(scene.filtering->randomEngine == before);
}

TEST(FilteringTest, LengthWindowIncludesItsBounds)
{
  struct Case
  {
    const char *name;
    float min, max;
    Ids expected; // ids with length 1 + id % 10
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Ids threeToFive;
  for (long long id = 0; id < 30; ++id)
    if (id % 10 >= 2 && id % 10 <= 4)
      threeToFive.push_back(id);
  const std::vector<Case> cases = {
    {"3 to 5", 3.0f, 5.0f, threeToFive},
    {"one length", 10.0f, 10.0f, {9, 19, 29}},
    {"min above max", 5.0f, 3.0f, {}},
    {"a bound that is not a number", nan, 5.0f, {}},
    {"everything", 0.0f, std::numeric_limits<float>::infinity(), Range(0, 30)},
  };
  for (const Case &c : cases)
  {
    FilteringScene scene;
    auto *node = scene.Add(Lengths(30, [](int i) { return 1.0 + i % 10; }));
    scene.filtering->SetLengths(c.min, c.max);
    EXPECT_EQ(scene.Subset(node), c.expected) << c.name;
  }

  // the two windows together, and the bounds one at a time
  FilteringScene scene;
  auto *node = scene.Add(Lengths(1000, [](int i) { return 1.0 + i % 10; }));
  scene.filtering->SetLengths(3.0f, 5.0f);
  scene.filtering->SeedRandomEngine(SeedFor(1000, 950));
  scene.filtering->SetSkipParameters(0.1f, 10000, false);
  Ids expected;
  for (long long id : SortedConcat(Range(950, 1000), Range(0, 50)))
    if (id % 10 >= 2 && id % 10 <= 4)
      expected.push_back(id);
  EXPECT_EQ(scene.Subset(node), expected);
  scene.filtering->SetSkipParameters(1.0f, 0, true);
  scene.filtering->SetMinLength(10.0f);
  scene.filtering->SetMaxLength(100.0f);
  EXPECT_EQ(scene.Subset(node).size(), 100u);
}

TEST(FilteringTest, ToleranceIsHalfTheLongestSegmentOfTheFirstFill)
{
  FilteringScene scene;
  // segments of 1 and 4 mm
  auto first = MakeBundle({{{0, 0, 0}, {1, 0, 0}, {5, 0, 0}}});
  auto *node = scene.Add(first);
  EXPECT_DOUBLE_EQ(scene.Record(node).filteringData.tolerance, 2.0);
  // a refill keeps it
  auto second = MakeBundle({{{0, 0, 0}, {10, 0, 0}}});
  scene.filtering->FillDatasetInfo(node, second);
  EXPECT_DOUBLE_EQ(scene.Record(node).filteringData.tolerance, 2.0);
  EXPECT_EQ(scene.Record(node).bundle.GetPointer(), second.GetPointer());

  // a record a lookup made before the tractogram was registered gets its tolerance when filled
  auto *early = scene.NewNode();
  scene.filtering->GetTractGroup(early, scene.NewNode());
  scene.fiberNodes[early].mapperData.bundle = second;
  scene.filtering->AddDataset(early, second);
  EXPECT_DOUBLE_EQ(scene.Record(early).filteringData.tolerance, 5.0);

  // worked out on every core, the same as the segment statistics give
  Zelto::Phantom::Options options;
  options.streamlines = 20000;
  options.pointsPerStreamline = 7;
  auto phantom = mitk::FilteredFiberBundle::New(Zelto::Phantom::Generate(options).tracts.GetPointer());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto holed = MakeBundle({{{0, 0, 0}, {nan, 0, 0}, {30, 0, 0}}, {{0, 1, 0}, {3, 1, 0}, {3, 1, 1e30}}});
  for (auto *bundle : {phantom.GetPointer(), holed.GetPointer()})
    EXPECT_EQ(scene.Record(scene.Add(bundle)).filteringData.tolerance,
              0.5 * Zelto::Fiber::ComputeSegmentProperties(bundle->GetFiberPolyData()).second);

  // an empty tractogram: empty subset, tolerance 0
  auto *empty = scene.Add(mitk::FilteredFiberBundle::New());
  EXPECT_TRUE(scene.Subset(empty).empty());
  EXPECT_EQ(scene.Record(empty).filteringData.tolerance, 0.0);
  scene.filtering->WaitForAllFutures();
  EXPECT_NE(scene.Record(empty).filteringData.GetOctree(), nullptr);
}

// --- Locator builds and the bundles' in-place changes

TEST(FilteringTest, ChangingABundleInPlaceWaitsForTheBuildsReadingIt)
{
  auto hold = std::make_unique<PoolHold>();
  auto bundle = Rows();
  QFuture<vtkSmartPointer<vtkOctreePointLocator>> first;
  QFuture<vtkSmartPointer<vtkOctreePointLocator>> second;
  bool runningWhenAnnounced = false;
  bool finishedBeforeTheChange = false;
  // observers run in the order they were added: this one before the filtering's
  bundle->AddObserver(mitk::FiberBundleChangeEvent(),
                      [&](const itk::EventObject &)
                      {
                        runningWhenAnnounced = !first.isFinished() && !second.isFinished();
                        hold->Release();
                      });
  FilteringScene scene;
  auto *node = scene.Add(bundle);
  first = scene.Record(node).filteringData.octree;
  // a refill starts a second build while the first still waits
  scene.filtering->FillDatasetInfo(node, bundle);
  second = scene.Record(node).filteringData.octree;
  EXPECT_FALSE(first.isFinished());
  // and this one after it
  bundle->AddObserver(mitk::FiberBundleChangeEvent(),
                      [&](const itk::EventObject &)
                      { finishedBeforeTheChange = first.isFinished() && second.isFinished(); });
  bundle->MirrorFibers(nullptr, 1);
  EXPECT_TRUE(runningWhenAnnounced);
  EXPECT_TRUE(finishedBeforeTheChange);
}

TEST(FilteringTest, TheDestructorWaitsForRunningBuilds)
{
  PoolHold hold;
  auto bundle = Rows();
  QFuture<vtkSmartPointer<vtkOctreePointLocator>> build;
  std::thread releaser;
  {
    FilteringScene scene;
    auto *node = scene.Add(bundle);
    build = scene.Record(node).filteringData.octree;
    ASSERT_FALSE(build.isFinished());
    // the build can start only once the pool is released, after the filtering began to go
    releaser = std::thread(
      [&hold]
      {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        hold.Release();
      });
  }
  EXPECT_TRUE(build.isFinished());
  releaser.join();
}

TEST(FilteringTest, ABundleLeftOnlyToABuildIsReleasedOnTheFilteringsThread)
{
  // VTK's reference collection must not run on a worker while this thread uses VTK: the last
  // references of a build (its bundle, its locator) are let go of here, never on the pool
  struct Case
  {
    const char *name;
    bool deleteRecordFirst; // the record goes while its build waits, or the filtering goes
  };
  for (const Case &c : {Case{"record deleted", true}, Case{"filtering destroyed", false}})
  {
    std::mutex guard;
    std::vector<std::thread::id> releasedOn;
    {
      FiberNodeMap fiberNodes;
      auto filtering = std::make_unique<Filtering>(fiberNodes);
      auto node = mitk::DataNode::New();
      {
        PoolHold hold;
        auto bundle = Rows();
        bundle->AddObserver(itk::DeleteEvent(),
                            [&](const itk::EventObject &)
                            {
                              const std::lock_guard<std::mutex> lock(guard);
                              releasedOn.push_back(std::this_thread::get_id());
                            });
        filtering->AddDataset(node, bundle);
        bundle = nullptr; // from here the filtering and its build hold it
        if (c.deleteRecordFirst)
          filtering->DeleteDataset(node);
        // the hold goes: the build runs and ends on a worker
      }
      Filtering::BuildThreads().waitForDone();
      EXPECT_TRUE(releasedOn.empty()) << c.name << ": still held by the filtering";
    }
    ASSERT_EQ(releasedOn.size(), 1u) << c.name;
    EXPECT_EQ(releasedOn.front(), std::this_thread::get_id()) << c.name;
  }
}

TEST(FilteringTest, WithAnEventLoopABuildWaitsForThePendingFrameUnlessTheLocatorIsWanted)
{
  // The frame that shows a new tractogram is drawn before its locator is built; whoever needs the
  // locator earlier gets it at once.
  ZeltoFiberTest::EnsureApplication();
  mitk::RenderingManager *manager = mitk::RenderingManager::GetInstance();
  const auto turns = [](int milliseconds, const std::function<bool()> &done = {})
  {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < limit && !(done && done()))
    {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  for (const bool wanted : {false, true})
  {
    // a window with a request pending (never drawn: no display needed)
    auto window = vtkSmartPointer<vtkRenderWindow>::New();
    manager->AddRenderWindow(window);
    manager->RequestUpdate(window);
    ASSERT_TRUE(manager->HasPendingRequests());

    FilteringScene scene;
    auto *node = scene.Add(Rows());
    const QFuture<vtkSmartPointer<vtkOctreePointLocator>> build = scene.Record(node).filteringData.octree;
    if (wanted)
    {
      EXPECT_NE(scene.Record(node).filteringData.GetOctree(), nullptr) << "the locator, asked for before the frame";
    }
    else
    {
      turns(200);
      EXPECT_FALSE(build.isFinished()) << "built before the pending frame was drawn";
      // the window goes (as its request is carried out): nothing pending, the build starts
      manager->RemoveRenderWindow(window);
      turns(5000, [&] { return build.isFinished(); });
      EXPECT_TRUE(build.isFinished()) << "not built once nothing was pending";
    }
    manager->RemoveRenderWindow(window);
    scene.filtering->WaitForAllFutures();
  }
}

TEST(FilteringTest, ARemovedTractogramIsReleasedAtOnceWhenItsBuildHasEnded)
{
  FiberNodeMap fiberNodes;
  Filtering filtering(fiberNodes);
  auto node = mitk::DataNode::New();
  bool released = false;
  {
    auto bundle = Rows();
    bundle->AddObserver(itk::DeleteEvent(), [&released](const itk::EventObject &) { released = true; });
    filtering.AddDataset(node, bundle);
  }
  filtering.WaitForAllFutures();
  Filtering::BuildThreads().waitForDone();
  // no other build starts before the removal: the ended build lets go of the bundle with the record
  filtering.DeleteDataset(node);
  EXPECT_TRUE(released);
}

TEST(FilteringTest, ARecordGoingStopsObservingItsBundle)
{
  auto bundle = Rows();
  auto other = Rows();
  {
    FilteringScene scene;
    auto *node = scene.Add(bundle);
    auto *kept = scene.Add(other);
    EXPECT_TRUE(bundle->HasObserver(mitk::FiberBundleChangeEvent()));
    scene.filtering->DeleteDataset(node);
    scene.filtering->DeleteDataset(scene.NewNode()); // not registered: nothing
    EXPECT_FALSE(bundle->HasObserver(mitk::FiberBundleChangeEvent()));
    // a refill with another bundle moves the observer
    auto replacement = Rows();
    scene.filtering->FillDatasetInfo(kept, replacement);
    EXPECT_FALSE(other->HasObserver(mitk::FiberBundleChangeEvent()));
    EXPECT_TRUE(replacement->HasObserver(mitk::FiberBundleChangeEvent()));
    scene.filtering->WaitForAllFutures();
  }
  // and the filtering's end stops every observation: the bundle changes safely afterwards
  EXPECT_FALSE(other->HasObserver(mitk::FiberBundleChangeEvent()));
  bundle->MirrorFibers(nullptr, 0);
  other->Shuffle();
}

TEST(FilteringTest, InPlaceChangesRebuildTheLocatorAndMakeResultsStale)
{
  struct Case
  {
    const char *name;
    std::function<void(mitk::FilteredFiberBundle *)> change;
    Ids expectedRows; // the rows (y of the first point) the cuboid selects afterwards
  };
  const std::vector<Case> cases = {
    // mirrored across y = 5.5: rows 10 and 11 come to y = 1 and 0
    {"mirror", [](mitk::FilteredFiberBundle *b) { b->MirrorFibers(nullptr, 1); }, {0, 1}},
    {"shuffle", [](mitk::FilteredFiberBundle *b) { b->Shuffle(); }, {0, 1}},
    // a point every half millimetre: row 1 gets points inside the cuboid
    {"resample", [](mitk::FilteredFiberBundle *b) { b->ResampleLinear(0.5); }, {0, 1}},
  };
  mitk::FiberBundle::SetRandomSeed(1);
  for (const Case &c : cases)
  {
    FilteringScene scene;
    auto bundle = Rows();
    auto *node = scene.Add(bundle);
    auto *group = scene.NewNode();
    auto cuboid = ThinCuboid();
    scene.filtering->EnableROIInTractGroup(node, group, cuboid);
    ASSERT_EQ(scene.ResultOf(node, cuboid).anyPart.ToVector(), (Ids{0, 1})) << c.name;
    const vtkMTimeType builtAt = scene.Record(node).filteringData.octreeBuildTime;

    c.change(bundle);
    // the cuboid did not move, but its results are recomputed over the changed points
    EXPECT_TRUE(scene.filtering->UpdateResults(cuboid, true)) << c.name;
    EXPECT_GT(scene.Record(node).filteringData.octreeBuildTime, builtAt) << c.name;
    const Ids rows = RowsOf(bundle, scene.ResultOf(node, cuboid).anyPart);
    EXPECT_EQ(rows, c.expectedRows) << c.name;
    EXPECT_FALSE(scene.filtering->UpdateResults(cuboid, true)) << c.name;
  }

  // the cutter's query sees the moved points too
  FilteringScene scene;
  auto bundle = Rows();
  auto *node = scene.Add(bundle);
  auto cuboid = ThinCuboid();
  scene.filtering->EnableROIInTractGroup(node, scene.NewNode(), cuboid);
  EXPECT_EQ(scene.filtering->FibersToCut(node, bundle->GetFiberPolyData(), cuboid).ToVector(), (Ids{0, 1}));
  bundle->MirrorFibers(nullptr, 1);
  EXPECT_EQ(scene.filtering->FibersToCut(node, bundle->GetFiberPolyData(), cuboid).ToVector(), (Ids{2, 3}));
}

// --- Region results

TEST(FilteringTest, DraggingComputesPointResultsAndReleasingRefinesThem)
{
  FilteringScene scene;
  auto bundle = Rows();
  auto *shown = scene.Add(bundle);
  auto *hidden = scene.Add(bundle);
  hidden->SetVisibility(false);
  auto cuboid = ThinCuboid();
  auto *groupA = scene.NewNode();
  auto *groupB = scene.NewNode();
  scene.filtering->EnableROIInTractGroup(shown, groupA, cuboid);
  scene.filtering->EnableROIInTractGroup(hidden, groupB, cuboid);
  // precise: row 1 crosses the cuboid between two points
  EXPECT_EQ(scene.ResultOf(shown, cuboid).anyPart.ToVector(), (Ids{0, 1}));
  EXPECT_TRUE(scene.ResultOf(shown, cuboid).precise);
  // a hidden tractogram is not computed
  EXPECT_EQ(scene.ResultOf(hidden, cuboid).updateTime, 0u);
  EXPECT_FALSE(scene.filtering->UpdateResults(cuboid, hidden, scene.Record(hidden), true));

  // moving the object makes its results stale; a drag step tests the points only
  Move(cuboid, {0, 10, 0});
  EXPECT_FALSE(scene.ResultOf(shown, cuboid).IsUpToDate(cuboid));
  EXPECT_TRUE(scene.filtering->UpdateResults(cuboid, false));
  EXPECT_EQ(scene.filtering->lastRegion, cuboid.GetPointer());
  EXPECT_EQ(scene.ResultOf(shown, cuboid).anyPart.ToVector(), (Ids{2}));
  EXPECT_FALSE(scene.ResultOf(shown, cuboid).precise);
  EXPECT_EQ(scene.ResultOf(hidden, cuboid).updateTime, 0u);
  EXPECT_FALSE(scene.filtering->UpdateResults(cuboid, false));

  // the release does not take the point result for a precise one
  EXPECT_TRUE(scene.filtering->UpdateResults(cuboid, true));
  EXPECT_EQ(scene.ResultOf(shown, cuboid).anyPart.ToVector(), (Ids{2, 3}));
  EXPECT_TRUE(scene.ResultOf(shown, cuboid).precise);
  EXPECT_FALSE(scene.filtering->UpdateResults(cuboid, true));
  // and a precise result serves a drag step
  EXPECT_FALSE(scene.filtering->UpdateResults(cuboid, false));

  // shown again, the other tractogram is computed
  hidden->SetVisibility(true);
  EXPECT_TRUE(scene.filtering->UpdateResults(cuboid, true));
  EXPECT_EQ(scene.ResultOf(hidden, cuboid).anyPart.ToVector(), (Ids{2, 3}));
}

TEST(FilteringTest, ResultsAreComputedOnlyWhenMissingOrStale)
{
  FilteringScene scene;
  auto bundle = Rows();
  auto *node = scene.Add(bundle);
  auto *group = scene.NewNode();
  auto cuboid = ThinCuboid();
  auto other = MakeObject<mitk::Cuboid>({0, 10, 0}, {1, 1, 1});

  // activating a line whose region has an up-to-date result runs no test
  scene.Record(node).results[cuboid] = Sentinel(cuboid);
  scene.filtering->EnableROIInTractGroup(node, group, cuboid);
  EXPECT_EQ(scene.ResultOf(node, cuboid).anyPart, IdSet{42});
  EXPECT_TRUE(scene.Mapped(node).parts.at(group).enabled);

  // an edited group: only when marked changed, only its active lines' missing or stale results
  TractGroup &edited = scene.filtering->GetTractGroup(node, group);
  edited.lines[other].active = true;
  auto inactive = MakeObject<mitk::Cuboid>({0, 0, 0}, {1, 1, 1});
  edited.lines[inactive].active = false;
  scene.filtering->UpdateTractGroup(node, edited);
  EXPECT_EQ(scene.Record(node).results.count(other), 0u);
  edited.changed = true;
  scene.filtering->UpdateTractGroup(node, edited);
  EXPECT_FALSE(edited.changed);
  EXPECT_EQ(scene.ResultOf(node, other).anyPart.ToVector(), (Ids{2, 3}));
  EXPECT_EQ(scene.Record(node).results.count(inactive), 0u);
  EXPECT_EQ(scene.ResultOf(node, cuboid).anyPart, IdSet{42});
  // UpdateTractGroup leaves lastRegion alone
  EXPECT_EQ(scene.filtering->lastRegion, nullptr);

  // marked stale explicitly in every visible tractogram using them, then recomputed
  auto *second = scene.Add(bundle);
  auto *hidden = scene.Add(bundle);
  scene.filtering->EnableROIInTractGroup(second, scene.NewNode(), other);
  scene.filtering->EnableROIInTractGroup(hidden, scene.NewNode(), other);
  hidden->SetVisibility(false);
  const auto hiddenTime = scene.ResultOf(hidden, other).updateTime;
  scene.filtering->ForceUpdateForResultsLinkedTo(node);
  EXPECT_EQ(scene.ResultOf(node, other).updateTime, 0u);
  EXPECT_EQ(scene.ResultOf(node, cuboid).updateTime, 0u);
  EXPECT_EQ(scene.ResultOf(second, other).updateTime, 0u);
  EXPECT_EQ(scene.ResultOf(hidden, other).updateTime, hiddenTime);
  EXPECT_EQ(scene.filtering->LinkedROIs(node), (std::set<const mitk::BaseData *>{cuboid, other}));
  EXPECT_TRUE(scene.filtering->UpdateResultsLinkedTo(node));
  EXPECT_EQ(scene.ResultOf(node, cuboid).anyPart.ToVector(), (Ids{0, 1}));
  EXPECT_TRUE(scene.ResultOf(second, other).IsUpToDate(other, true));
  EXPECT_FALSE(scene.filtering->UpdateResultsLinkedTo(node));
  EXPECT_THROW(scene.filtering->LinkedROIs(scene.NewNode()), std::out_of_range);
}

TEST(FilteringTest, ARecordWithoutTractogramSelectsNothing)
{
  FilteringScene scene;
  auto *unregistered = scene.NewNode();
  auto *group = scene.NewNode();
  auto cuboid = ThinCuboid();
  scene.filtering->EnableROIInTractGroup(unregistered, group, cuboid);
  const Result &result = scene.ResultOf(unregistered, cuboid);
  EXPECT_TRUE(result.anyPart.isEmpty());
  EXPECT_TRUE(result.IsUpToDate(cuboid, true));
  EXPECT_TRUE(scene.filtering->FibersToCut(unregistered, nullptr, MakeObject<mitk::Cuboid>({0, 0, 0}, {1, 1, 1}))
                .isEmpty());
  scene.filtering->WaitForAllFutures();
}

TEST(FilteringTest, CuttingReusesAPreciseUpToDateSelection)
{
  FilteringScene scene;
  auto bundle = Rows();
  auto *node = scene.Add(bundle);
  auto cuboid = ThinCuboid();
  scene.filtering->EnableROIInTractGroup(node, scene.NewNode(), cuboid);
  // the stored selection while it is precise and up to date
  scene.Record(node).results[cuboid].anyPart = IdSet{3};
  EXPECT_EQ(scene.filtering->FibersToCut(node, bundle->GetFiberPolyData(), cuboid).ToVector(), (Ids{3}));
  // a drag result lacks the segment refinement: the direct test
  scene.Record(node).results[cuboid].precise = false;
  EXPECT_EQ(scene.filtering->FibersToCut(node, bundle->GetFiberPolyData(), cuboid).ToVector(), (Ids{0, 1}));
  scene.Record(node).results[cuboid].precise = true;
  Move(cuboid, {0, 10, 0});
  EXPECT_EQ(scene.filtering->FibersToCut(node, bundle->GetFiberPolyData(), cuboid).ToVector(), (Ids{2, 3}));
  EXPECT_THROW(scene.filtering->FibersToCut(scene.NewNode(), bundle->GetFiberPolyData(), cuboid), std::out_of_range);
}

// --- Tract groups

TEST(FilteringTest, HidingTheLastActiveLineHidesTheGroup)
{
  FilteringScene scene;
  auto *node = scene.Add(Rows());
  auto *group = scene.NewNode();
  group->SetVisibility(true);
  auto first = ThinCuboid();
  auto second = MakeObject<mitk::Cuboid>({0, 10, 0}, {1, 1, 1});
  scene.filtering->EnableROIInTractGroup(node, group, first);
  scene.filtering->EnableROIInTractGroup(node, group, second);

  scene.filtering->DisableROIInTractGroup(node, group, first);
  EXPECT_TRUE(group->IsVisible());
  EXPECT_TRUE(scene.Mapped(node).parts.at(group).enabled);
  EXPECT_TRUE(scene.filtering->HasAnyActiveROI(node, group));
  scene.filtering->DisableROIInTractGroup(node, group, second);
  EXPECT_FALSE(group->IsVisible());
  EXPECT_FALSE(scene.Mapped(node).parts.at(group).enabled);
  EXPECT_FALSE(scene.filtering->HasAnyActiveROI(node, group));
  EXPECT_FALSE(scene.filtering->HasAnyActiveTractGroup());
  EXPECT_TRUE(scene.filtering->IsInAnyTractGroup(first, scene.Record(node)));
  EXPECT_FALSE(scene.filtering->IsInAnyActiveTractGroup(first));

  // showing the group activates every line
  scene.filtering->EnableTractGroup(node, group);
  EXPECT_TRUE(scene.filtering->IsInAnyActiveTractGroup(first, scene.Record(node), group));
  EXPECT_TRUE(scene.filtering->IsInAnyActiveTractGroup(second, scene.Record(node), group));
  EXPECT_TRUE(scene.Mapped(node).parts.at(group).enabled);
  EXPECT_EQ(scene.filtering->LinkedDatasets(second), (std::vector<mitk::DataNode *>{const_cast<mitk::DataNode *>(node)}));

  scene.filtering->DisableTractGroup(node, group);
  EXPECT_FALSE(scene.filtering->HasAnyActiveROI(node, group));
  EXPECT_TRUE(scene.filtering->LinkedDatasets(second).empty());
  EXPECT_THROW(scene.filtering->HasAnyActiveROI(node, scene.NewNode()), std::out_of_range);
  EXPECT_THROW(scene.filtering->IsInAnyTractGroup(first, scene.Record(node), scene.NewNode()), std::out_of_range);
}

TEST(FilteringTest, RemovingLinesGroupsAndRegions)
{
  FilteringScene scene;
  auto *node = scene.Add(Rows());
  auto [group, other] = scene.OrderedNodes();
  auto shared = ThinCuboid();
  auto own = MakeObject<mitk::Cuboid>({0, 10, 0}, {1, 1, 1});
  auto *sharedInGroup = scene.NewNode();
  auto *ownInGroup = scene.NewNode();
  auto *sharedInOther = scene.NewNode();
  const auto addLine = [&](mitk::DataNode *g, const mitk::BaseData *region, mitk::DataNode *lineNode)
  {
    scene.filtering->EnableROIInTractGroup(node, g, region);
    scene.filtering->GetTractGroup(node, g).lines[region].node = lineNode;
  };
  addLine(group, shared, sharedInGroup);
  addLine(group, own, ownInGroup);
  addLine(other, shared, sharedInOther);
  scene.filtering->FilterDataset(node, nullptr, false);
  ASSERT_EQ(scene.Mapped(node).parts.size(), 2u);

  // one of several lines: that line only; the region's result stays
  EXPECT_EQ(scene.filtering->DeleteROIInTractGroup(node, group, own), ownInGroup);
  EXPECT_EQ(scene.filtering->GetTractGroup(node, group).lines.size(), 1u);
  EXPECT_EQ(scene.Record(node).results.count(own), 1u);
  EXPECT_EQ(scene.filtering->DeleteROIInTractGroup(node, group, own), nullptr);

  // a region in two groups: both lines go, the groups with them (each was its last line), and
  // the region's result
  const std::vector<const mitk::DataNode *> removed = scene.filtering->DeleteROI(shared);
  EXPECT_EQ(removed, (std::vector<const mitk::DataNode *>{sharedInGroup, sharedInOther}));
  EXPECT_TRUE(scene.Record(node).tractGroups.empty());
  EXPECT_TRUE(scene.Mapped(node).parts.empty());
  EXPECT_EQ(scene.Record(node).results.count(shared), 0u);
  EXPECT_TRUE(scene.filtering->DeleteROI(shared).empty());

  // a whole group: its part goes, its regions' results stay
  addLine(group, own, ownInGroup);
  scene.filtering->FilterDataset(node, nullptr, false);
  scene.filtering->DeleteTractGroup(node, group);
  EXPECT_EQ(scene.Record(node).tractGroups.count(group), 0u);
  EXPECT_EQ(scene.Mapped(node).parts.count(group), 0u);
  EXPECT_EQ(scene.Record(node).results.count(own), 1u);
}

TEST(FilteringTest, DuplicatingAndReplacingSurfaces)
{
  FilteringScene scene;
  auto bundle = Rows();
  auto *node = scene.Add(bundle);
  auto *bystander = scene.Add(bundle);
  auto *source = scene.NewNode();
  auto *copy = scene.NewNode();
  auto *lineNode = scene.NewNode();
  auto old = mitk::Surface::New();
  auto replacement = mitk::Surface::New();
  auto cuboid = ThinCuboid();

  TractGroup &group = scene.filtering->GetTractGroup(node, source);
  group.lines[old] = {lineNode, true, Zelto::Fiber::BothEnds, true};
  group.lines[cuboid] = {nullptr, false, Zelto::Fiber::NoEnd, false};
  group.changed = true;
  scene.Record(node).results[old] = Sentinel(old);

  TractGroup &duplicate = scene.filtering->DuplicateDataset(node, source, copy);
  EXPECT_TRUE(duplicate.changed);
  ASSERT_EQ(duplicate.lines.size(), 2u);
  EXPECT_EQ(duplicate.lines.at(old).node, lineNode);
  EXPECT_EQ(duplicate.lines.at(cuboid).mode, Zelto::Fiber::NoEnd);

  scene.filtering->GetTractGroup(bystander, scene.NewNode()).lines[cuboid].active = true;
  // a surface is tested on the anatomy's voxels
  auto anatomy = Grid({-1, -1, -1}, {1, 1, 1}, {1, 1, 1});
  scene.filtering->SetAnat(anatomy);
  const std::vector<mitk::DataNode *> concerned = scene.filtering->ReplaceROI(old, replacement);
  EXPECT_EQ(concerned, (std::vector<mitk::DataNode *>{const_cast<mitk::DataNode *>(node)}));
  for (const TractGroup *g : {&scene.filtering->GetTractGroup(node, source), &scene.filtering->GetTractGroup(node, copy)})
  {
    EXPECT_EQ(g->lines.count(old), 0u);
    const TractGroup::Line &moved = g->lines.at(replacement);
    EXPECT_EQ(moved.node, lineNode);
    EXPECT_TRUE(moved.active);
    EXPECT_EQ(moved.mode, Zelto::Fiber::BothEnds);
    EXPECT_TRUE(moved.isNot);
  }
  EXPECT_EQ(scene.Record(node).results.count(old), 0u);
  EXPECT_TRUE(scene.ResultOf(node, replacement).IsUpToDate(replacement, true));
  EXPECT_TRUE(scene.filtering->ReplaceROI(old, replacement).empty());
}

// --- Joining the lines of a group

TEST(FilteringTest, JoiningIntersectsTheLinesAndExcludesTheNotLines)
{
  // streamlines 0 to 5; the results of three regions
  struct LineCase
  {
    int region; // 0 A, 1 B, 2 C
    int mode;
    bool active;
    bool isNot;
  };
  struct Case
  {
    const char *name;
    std::vector<LineCase> lines;
    bool active;
    Ids expected; // besides 40, which the output set held before
  };
  const std::vector<Case> cases = {
    {"A any part and B both ends", {{0, 0, true, false}, {1, 2, true, false}}, true, {1, 2}},
    {"with C excluded", {{0, 0, true, false}, {1, 2, true, false}, {2, 0, true, true}}, true, {1}},
    {"the first line selects nothing", {{0, 3, true, false}, {1, 2, true, false}}, true, {}},
    {"only an excluding line: every streamline but C's", {{2, 0, true, true}}, true, {0, 1, 3, 4}},
    {"inactive lines do not count", {{0, 0, true, false}, {1, 2, false, false}, {2, 0, false, true}}, true,
     {0, 1, 2, 3}},
    {"no active line", {{0, 0, false, false}, {2, 0, false, true}}, false, {}},
  };
  std::vector<mitk::Cuboid::Pointer> regions = {MakeObject<mitk::Cuboid>({0, 0, 0}, {1, 1, 1}),
                                                MakeObject<mitk::Cuboid>({0, 0, 0}, {1, 1, 1}),
                                                MakeObject<mitk::Cuboid>({0, 0, 0}, {1, 1, 1})};
  const auto bundle = Lengths(6, [](int) { return 1.0; });
  for (const Case &c : cases)
  {
    FilteringScene scene;
    scene.filtering->SetLengths(0.0f, 0.5f); // an empty subset: the join does not look at it
    auto *node = scene.Add(bundle);
    DataSetInfo &record = scene.Record(node);
    Result &a = record.results[regions[0]];
    a.anyPart = IdSet{0, 1, 2, 3};
    Result &b = record.results[regions[1]];
    b.bothEnds = IdSet{1, 2, 4};
    Result &cResult = record.results[regions[2]];
    cResult.anyPart = IdSet{2, 5};
    auto *group = scene.NewNode();
    for (const LineCase &line : c.lines)
      scene.filtering->GetTractGroup(node, group).lines[regions[static_cast<size_t>(line.region)]] = {
        nullptr, line.active, static_cast<SelectionMode>(line.mode), line.isNot};

    IdSet ids{40};
    EXPECT_EQ(scene.filtering->JoinAndExclude(node, group, ids), c.active) << c.name;
    EXPECT_EQ(ids.ToVector(), SortedConcat(c.expected, {40})) << c.name;
    QSet<long long> asQSet{40};
    EXPECT_EQ(scene.filtering->JoinAndExclude(node, group, asQSet), c.active) << c.name;
    EXPECT_EQ(Sorted(asQSet), SortedConcat(c.expected, {40})) << c.name;
  }

  // what the join refuses
  FilteringScene scene;
  auto *node = scene.Add(bundle);
  auto *group = scene.NewNode();
  IdSet ids;
  scene.filtering->GetTractGroup(node, group).lines[regions[0]] = {nullptr, true, SelectionMode::AnyPart, false};
  EXPECT_THROW(scene.filtering->JoinAndExclude(node, group, ids), std::out_of_range); // no result
  scene.Record(node).results[regions[0]];
  scene.filtering->GetTractGroup(node, group).lines[regions[0]].mode = static_cast<SelectionMode>(7);
  try
  {
    scene.filtering->JoinAndExclude(node, group, ids);
    ADD_FAILURE() << "a mode of 7 was joined";
  }
  catch (const char *message)
  {
    EXPECT_STREQ(message, "Invalid SelectionMode for OutputFiberIndexes");
  }
  EXPECT_THROW(scene.filtering->JoinAndExclude(node, scene.NewNode(), ids), std::out_of_range);
  EXPECT_THROW(scene.filtering->JoinAndExclude(scene.NewNode(), group, ids), std::out_of_range);
}

// --- Visible streamlines

TEST(FilteringTest, GroupsAreWrittenFromTheFirstActiveOne)
{
  struct Case
  {
    const char *name;
    bool firstActive, secondActive;
    Ids firstSelects, secondSelects;
    // the parts written (absent: not written) and the visible set
    bool firstWritten;
    Ids firstPart, secondPart, visible;
  };
  // the subset is {0, 1, 2}: streamline 3 is too long
  const std::vector<Case> cases = {
    {"only the second active", false, true, {0}, {1, 2, 3}, false, {}, {1, 2}, {1, 2}},
    {"only the first active", true, false, {1, 2}, {0}, true, {1, 2}, {}, {1, 2}},
    {"both", true, true, {1, 2}, {2, 3}, true, {1, 2}, {2}, {1, 2}},
  };
  for (const Case &c : cases)
  {
    FilteringScene scene;
    scene.filtering->SetLengths(0.0f, 50.0f);
    auto bundle = Lengths(4, [](int i) { return i == 3 ? 100.0 : 2.0; });
    auto *node = scene.Add(bundle);
    auto [first, second] = scene.OrderedNodes();
    auto regionA = ThinCuboid();
    auto regionB = ThinCuboid();
    DataSetInfo &record = scene.Record(node);
    record.results[regionA].anyPart = IdSetOf(c.firstSelects);
    record.results[regionB].anyPart = IdSetOf(c.secondSelects);
    scene.filtering->GetTractGroup(node, first).lines[regionA].active = c.firstActive;
    scene.filtering->GetTractGroup(node, second).lines[regionB].active = c.secondActive;

    EXPECT_TRUE(scene.filtering->FilterDataset(node, bundle, true)) << c.name;
    const FiberMapperData &mapped = scene.Mapped(node);
    EXPECT_FALSE(mapped.useWhole) << c.name;
    EXPECT_EQ(mapped.parts.count(first), c.firstWritten ? 1u : 0u) << c.name;
    if (c.firstWritten)
    {
      EXPECT_EQ(mapped.parts.at(first).ids.ToVector(), c.firstPart) << c.name;
    }
    EXPECT_EQ(mapped.parts.at(second).ids.ToVector(), c.secondPart) << c.name;
    EXPECT_EQ(Sorted(bundle->GetVisibleFibers()), c.visible) << c.name;
    std::vector<std::uint32_t> pairs = Pairs(bundle, c.firstPart);
    const std::vector<std::uint32_t> more = Pairs(bundle, c.secondPart);
    pairs.insert(pairs.end(), more.begin(), more.end());
    EXPECT_EQ(mapped.indices, pairs) << c.name;
  }
}

TEST(FilteringTest, WithoutActiveGroupTheWholeSubsetIsShown)
{
  FilteringScene scene;
  scene.filtering->SetLengths(0.0f, 50.0f);
  auto bundle = Lengths(4, [](int i) { return i == 3 ? 100.0 : 2.0; });
  auto *node = scene.Add(bundle);
  const FiberMapperData &mapped = scene.Mapped(node);

  EXPECT_TRUE(scene.filtering->FilterDataset(node, bundle, true));
  EXPECT_EQ(Sorted(bundle->GetVisibleFibers()), (Ids{0, 1, 2}));
  EXPECT_TRUE(mapped.useWhole);
  EXPECT_EQ(mapped.whole.ids.ToVector(), (Ids{0, 1, 2}));
  EXPECT_EQ(mapped.indices, Pairs(bundle, {0, 1, 2}));
  EXPECT_FALSE(scene.filtering->FilterDataset(node, bundle, true));

  // a window change reaches the views at the next filtering only
  scene.filtering->SetLengths(0.0f, 1000.0f);
  EXPECT_EQ(Sorted(bundle->GetVisibleFibers()), (Ids{0, 1, 2}));
  EXPECT_EQ(mapped.indices, Pairs(bundle, {0, 1, 2}));
  // without updateShown the visible set is never written, so every call rewrites
  EXPECT_TRUE(scene.filtering->FilterDataset(node, bundle, false));
  EXPECT_TRUE(scene.filtering->FilterDataset(node, bundle, false));
  EXPECT_EQ(Sorted(bundle->GetVisibleFibers()), (Ids{0, 1, 2}));
  EXPECT_EQ(mapped.indices, Pairs(bundle, {0, 1, 2, 3}));
  EXPECT_TRUE(scene.filtering->FilterDataset(node, bundle, true));
  EXPECT_EQ(Sorted(bundle->GetVisibleFibers()), (Ids{0, 1, 2, 3}));
  EXPECT_FALSE(scene.filtering->FilterDataset(node, bundle, true));

  // groups without an active line count as none
  auto region = ThinCuboid();
  scene.Record(node).results[region].anyPart = IdSet{1};
  scene.filtering->GetTractGroup(node, scene.NewNode()).lines[region].active = false;
  EXPECT_FALSE(scene.filtering->FilterDataset(node, bundle, true));

  // forced: the whole subset even with an active group, drawn and shown alike
  auto *group = scene.NewNode();
  scene.filtering->GetTractGroup(node, group).lines[region].active = true;
  EXPECT_TRUE(scene.filtering->FilterDataset(node, bundle, true));
  EXPECT_EQ(Sorted(bundle->GetVisibleFibers()), (Ids{1}));
  scene.filtering->ForceFilterDataset(node, bundle);
  EXPECT_TRUE(mapped.useWhole);
  EXPECT_EQ(mapped.indices, Pairs(bundle, {0, 1, 2, 3}));
  EXPECT_EQ(Sorted(bundle->GetVisibleFibers()), (Ids{0, 1, 2, 3}));

  EXPECT_THROW(scene.filtering->FilterDataset(scene.NewNode(), bundle, true), std::out_of_range);
  EXPECT_THROW(scene.filtering->ForceFilterDataset(scene.NewNode(), bundle), std::out_of_range);
}

TEST(FilteringTest, AfterARegionChangedOtherTractogramsKeepWhatTheyShow)
{
  FilteringScene scene;
  auto bundle = Rows();
  auto other = Rows();
  auto *moved = scene.Add(bundle);
  auto *kept = scene.Add(other);
  auto dragged = ThinCuboid();
  auto still = MakeObject<mitk::Cuboid>({0, 10, 0}, {1, 1, 1});
  // each tractogram refiltered after its line was activated, as the tract-group protocol does
  scene.filtering->EnableROIInTractGroup(moved, scene.NewNode(), dragged);
  ASSERT_TRUE(scene.filtering->FilterDataset(moved, bundle, true));
  auto *keptGroup = scene.NewNode();
  scene.filtering->EnableROIInTractGroup(kept, keptGroup, still);
  ASSERT_TRUE(scene.filtering->FilterDataset(kept, other, true));
  const std::vector<std::uint32_t> keptIndices = scene.Mapped(kept).indices;
  ASSERT_EQ(scene.Mapped(kept).parts.at(keptGroup).ids.ToVector(), (Ids{2, 3}));

  Move(dragged, {0, 10, 0});
  ASSERT_TRUE(scene.filtering->UpdateResults(dragged, false));
  // the other tractogram does not use the dragged region: left as it is
  EXPECT_FALSE(scene.filtering->FilterDataset(kept, other, false));
  EXPECT_EQ(scene.filtering->lastRegion, nullptr);
  EXPECT_FALSE(scene.Mapped(kept).useWhole);
  EXPECT_EQ(scene.Mapped(kept).indices, keptIndices);
  EXPECT_EQ(Sorted(other->GetVisibleFibers()), (Ids{2, 3}));
  // the next filtering joins its groups again
  EXPECT_TRUE(scene.filtering->FilterDataset(kept, other, false));
  EXPECT_EQ(scene.Mapped(kept).indices, keptIndices);

  // and the tractogram that uses the region follows it
  ASSERT_TRUE(scene.filtering->UpdateResults(dragged, true));
  EXPECT_TRUE(scene.filtering->FilterDataset(moved, bundle, true));
  EXPECT_EQ(Sorted(bundle->GetVisibleFibers()), (Ids{2, 3}));
  // a tractogram without groups is left alone as well
  auto *plain = scene.Add(Rows());
  Move(dragged, {0, -10, 0});
  ASSERT_TRUE(scene.filtering->UpdateResults(dragged, false));
  EXPECT_FALSE(scene.filtering->FilterDataset(plain, nullptr, false));
  EXPECT_TRUE(scene.Mapped(plain).indices.empty());
}

namespace
{
  // The streamlines with a point inside the object, and those whose first or last point is.
  struct Hits
  {
    IdSet touched, first, last;
  };
  Hits PointHits(const mitk::FilteredFiberBundle *bundle, const mitk::BoundingObject *object)
  {
    Hits hits;
    vtkPolyData *polyData = bundle->GetFiberPolyData();
    for (vtkIdType id = 0; id < polyData->GetNumberOfCells(); ++id)
    {
      vtkIdType n = 0;
      const vtkIdType *pts = nullptr;
      polyData->GetLines()->GetCellAtId(id, n, pts);
      for (vtkIdType j = 0; j < n; ++j)
      {
        double p[3];
        polyData->GetPoint(pts[j], p);
        mitk::Point3D point;
        mitk::FillVector3D(point, p[0], p[1], p[2]);
        if (!object->IsInside(point))
          continue;
        hits.touched.insert(id);
        if (j == 0)
          hits.first.insert(id);
        if (j == n - 1)
          hits.last.insert(id);
      }
    }
    return hits;
  }

  // A mask on the phantom's grid set over the voxels whose centres lie in the box.
  mitk::Image::Pointer BoxMask(const Point &low, const Point &high)
  {
    using MaskImage = itk::Image<unsigned char, 3>;
    auto image = MaskImage::New();
    MaskImage::SizeType size;
    MaskImage::SpacingType spacing;
    MaskImage::PointType origin;
    for (unsigned int i = 0; i < 3; ++i)
    {
      size[i] = Zelto::Phantom::ImageSize[i];
      spacing[i] = Zelto::Phantom::VoxelSize;
      origin[i] = -0.5 * (Zelto::Phantom::ImageSize[i] - 1) * Zelto::Phantom::VoxelSize;
    }
    image->SetRegions(size);
    image->SetSpacing(spacing);
    image->SetOrigin(origin);
    image->Allocate(true);
    for (unsigned int z = 0; z < size[2]; ++z)
      for (unsigned int y = 0; y < size[1]; ++y)
        for (unsigned int x = 0; x < size[0]; ++x)
        {
          const MaskImage::IndexType index{{x, y, z}};
          MaskImage::PointType p;
          image->TransformIndexToPhysicalPoint(index, p);
          bool inside = true;
          for (unsigned int i = 0; i < 3; ++i)
            inside = inside && p[i] >= low[i] && p[i] <= high[i];
          image->SetPixel(index, inside ? 1 : 0);
        }
    auto mask = mitk::Image::New();
    mask->InitializeByItkImage(image);
    return mask;
  }
} // namespace

TEST(FilteringTest, GroupsOfCuboidEllipsoidAndMaskOverTwoTractograms)
{
  Zelto::Phantom::Options options;
  options.streamlines = 4000;
  options.pointsPerStreamline = 20;
  const auto phantom = Zelto::Phantom::Generate(options);
  auto first = mitk::FilteredFiberBundle::New(phantom.tracts.GetPointer());
  options.seed = 2;
  auto second = mitk::FilteredFiberBundle::New(Zelto::Phantom::Generate(options).tracts.GetPointer());

  FilteringScene scene;
  scene.filtering->SetAnat(phantom.anatomy);
  scene.filtering->SeedRandomEngine(3);
  scene.filtering->SetSkipParameters(0.5f, 1000000, false);
  auto *t1 = scene.Add(first);
  auto *t2 = scene.Add(second);
  // the arc runs over the top from x = -50 to x = 50: through the cuboid, from the ellipsoid, to
  // the mask, which covers half its right end
  auto cuboid = MakeObject<mitk::Cuboid>({0, 0, 32.5}, {5, 15, 15});
  auto ellipsoid = MakeObject<mitk::Ellipsoid>({-50, 0, 5}, {12, 12, 12});
  auto mask = BoxMask({38, 0, -10}, {62, 20, 20});
  auto [g1, g2] = scene.OrderedNodes();
  auto *g3 = scene.NewNode();
  const auto line = [&](const mitk::DataNode *node, mitk::DataNode *group, const mitk::BaseData *region,
                        SelectionMode mode, bool isNot)
  {
    TractGroup::Line &l = scene.filtering->GetTractGroup(node, group).lines[region];
    l.mode = mode;
    l.isNot = isNot;
    scene.filtering->EnableROIInTractGroup(node, group, region);
    scene.filtering->FilterDataset(node, static_cast<mitk::FilteredFiberBundle *>(node->GetData()), true);
  };
  line(t1, g1, cuboid, Zelto::Fiber::AnyPart, false);
  line(t1, g1, ellipsoid, Zelto::Fiber::EitherEnd, false);
  line(t1, g1, mask, Zelto::Fiber::AnyPart, true);
  line(t1, g2, mask, Zelto::Fiber::EitherEnd, false);
  line(t2, g3, cuboid, Zelto::Fiber::NoEnd, false);
  EXPECT_EQ(scene.filtering->LinkedDatasets(cuboid), (std::vector<mitk::DataNode *>{t1 < t2 ? t1 : t2, t1 < t2 ? t2 : t1}));

  // the selection objects' ends come from their points; the refinement only adds touched ones
  for (auto [node, bundle] : {std::make_pair(t1, first.GetPointer()), std::make_pair(t2, second.GetPointer())})
  {
    for (const mitk::BoundingObject *object : {static_cast<const mitk::BoundingObject *>(cuboid.GetPointer()),
                                               static_cast<const mitk::BoundingObject *>(ellipsoid.GetPointer())})
    {
      if (!scene.Record(node).results.count(object))
        continue;
      const Result &result = scene.ResultOf(node, object);
      const Hits hits = PointHits(bundle, object);
      EXPECT_EQ(result.eitherEnd, hits.first | hits.last);
      EXPECT_EQ(result.bothEnds, hits.first & hits.last);
      EXPECT_EQ(result.anyPart & hits.touched, hits.touched);
    }
  }

  const auto expectShown = [&](bool afterDrag)
  {
    const DataSetInfo &r1 = scene.Record(t1);
    const DataSetInfo &r2 = scene.Record(t2);
    const IdSet &cubAny = r1.results.at(cuboid).anyPart;
    const IdSet &ellEither = r1.results.at(ellipsoid).eitherEnd;
    const IdSet &maskAny = r1.results.at(mask).anyPart;
    const IdSet expected1 = r1.filteringData.subset & ((cubAny & ellEither) - maskAny);
    const IdSet expected2 = r1.filteringData.subset & r1.results.at(mask).eitherEnd;
    const IdSet expected3 = r2.filteringData.subset & r2.results.at(cuboid).noEnd;
    EXPECT_FALSE(expected1.isEmpty());
    EXPECT_FALSE(expected2.isEmpty());
    EXPECT_FALSE(expected3.isEmpty());
    EXPECT_FALSE((cubAny & ellEither & maskAny).isEmpty()); // the exclusion takes something away
    EXPECT_EQ(scene.Mapped(t1).parts.at(g1).ids, expected1);
    EXPECT_EQ(scene.Mapped(t1).parts.at(g2).ids, expected2);
    EXPECT_EQ(scene.Mapped(t2).parts.at(g3).ids, expected3);
    std::vector<std::uint32_t> pairs = Pairs(first, expected1.ToVector());
    const std::vector<std::uint32_t> more = Pairs(first, expected2.ToVector());
    pairs.insert(pairs.end(), more.begin(), more.end());
    EXPECT_EQ(scene.Mapped(t1).indices, pairs);
    EXPECT_EQ(scene.Mapped(t2).indices, Pairs(second, expected3.ToVector()));
    if (!afterDrag)
    {
      EXPECT_EQ(first->GetVisibleFibers(), expected1 | expected2);
      EXPECT_EQ(second->GetVisibleFibers(), expected3);
    }
  };
  expectShown(false);

  // a drag step: the cuboid's point results and the mapper data follow; the visible sets wait
  Move(cuboid, {3, 0, 0});
  const QSet<long long> shownBefore = first->GetVisibleFibers();
  ASSERT_TRUE(scene.filtering->UpdateResults(cuboid, false));
  EXPECT_EQ(scene.ResultOf(t1, cuboid).anyPart, PointHits(first, cuboid).touched);
  for (mitk::DataNode *node : scene.filtering->LinkedDatasets(cuboid))
    EXPECT_TRUE(scene.filtering->FilterDataset(node, static_cast<mitk::FilteredFiberBundle *>(node->GetData()), false));
  expectShown(true);
  EXPECT_EQ(first->GetVisibleFibers(), shownBefore);
  // the release
  ASSERT_TRUE(scene.filtering->UpdateResults(cuboid, true));
  for (mitk::DataNode *node : scene.filtering->LinkedDatasets(cuboid))
    scene.filtering->FilterDataset(node, static_cast<mitk::FilteredFiberBundle *>(node->GetData()), true);
  expectShown(false);

  // the mask's only line in g2 hidden: g2 goes hidden, and is written empty after g1
  g2->SetVisibility(true);
  scene.filtering->DisableROIInTractGroup(t1, g2, mask);
  EXPECT_FALSE(g2->IsVisible());
  EXPECT_FALSE(scene.Mapped(t1).parts.at(g2).enabled);
  EXPECT_TRUE(scene.filtering->FilterDataset(t1, first, true));
  EXPECT_TRUE(scene.Mapped(t1).parts.at(g2).ids.isEmpty());
  EXPECT_EQ(first->GetVisibleFibers(), scene.Mapped(t1).parts.at(g1).ids);
}

TEST(FilteringTest, SurfaceResultsFollowTheReferenceAnatomyAndMaskResultsTheirOwnGrid)
{
  FilteringScene scene;
  auto bundle = Rows();
  auto *node = scene.Add(bundle);
  // a slab across rows 0 and 1 at x = 0, as a surface and as a mask
  auto cube = vtkSmartPointer<vtkCubeSource>::New();
  cube->SetBounds(-0.4, 0.4, -0.5, 1.5, -1, 1);
  cube->Update();
  auto surface = mitk::Surface::New();
  surface->SetVtkPolyData(cube->GetOutput());
  auto mask = Grid({-5, -5, -2}, {5, 15, 2}, {1, 1, 1},
                   [](const Point &p) { return std::abs(p[0]) < 0.5 && p[1] > -0.5 && p[1] < 1.5 && std::abs(p[2]) < 1.5; });
  auto cuboid = ThinCuboid();
  const mitk::BaseData *regions[] = {surface, mask, cuboid};
  for (const mitk::BaseData *region : regions)
    scene.filtering->EnableROIInTractGroup(node, scene.NewNode(), region);
  const auto upToDate = [&](const mitk::BaseData *region) { return scene.ResultOf(node, region).IsUpToDate(region); };

  // no anatomy: the surface has no voxels and stays to be computed; the mask has its own grid
  EXPECT_FALSE(upToDate(surface));
  EXPECT_TRUE(scene.ResultOf(node, surface).anyPart.isEmpty());
  EXPECT_TRUE(upToDate(mask));
  EXPECT_EQ(scene.ResultOf(node, mask).anyPart.ToVector(), (Ids{0, 1}));
  EXPECT_TRUE(scene.filtering->UpdateResults(surface, true));
  EXPECT_FALSE(upToDate(surface));

  // an anatomy chosen: a surface's result made without it, or on another one, is out of date; a
  // mask's, made on its own grid, stays
  auto anatomy = Grid({-15, -5, -3}, {15, 15, 3}, {1, 1, 1});
  auto other = Grid({-15, -5, -3}, {15, 15, 3}, {0.5, 0.5, 0.5});
  for (const mitk::Image *chosen : {anatomy.GetPointer(), other.GetPointer(), anatomy.GetPointer()})
  {
    scene.filtering->SetAnat(chosen);
    EXPECT_FALSE(upToDate(surface));
    EXPECT_TRUE(upToDate(mask));
    EXPECT_TRUE(upToDate(cuboid));
    EXPECT_TRUE(scene.filtering->UpdateResultsLinkedTo(node));
    for (const mitk::BaseData *region : regions)
    {
      EXPECT_TRUE(upToDate(region));
      EXPECT_EQ(scene.ResultOf(node, region).anyPart.ToVector(), (Ids{0, 1}));
    }
    // the same anatomy again changes nothing
    scene.filtering->SetAnat(chosen);
    EXPECT_FALSE(scene.filtering->UpdateResultsLinkedTo(node));
  }
}
