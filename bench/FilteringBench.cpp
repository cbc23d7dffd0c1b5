// Selecting streamlines with a selection object dragged through phantom tractograms of 100,000 and
// 1,000,000 streamlines of 50 points, with DIPY's region selection (bench/dipy_filtering.py) on the
// same streamlines and region in the same run for comparison.
//   Octree:  building the tractogram's point locator (as the filtering does in the background);
//            reports the bytes it adds per point.
//   Drag:    one step of a drag: the object moves by half a millimetre, its result is recomputed
//            from the points (no segment refinement) and the tract group's streamlines are written
//            into the mapper data (join, subset, GL_LINES indices); first_step_ms is the first
//            step after the tract group was set up, the one a user meets at the first touch;
//   Release: the precise pass when the object is let go: points and segment refinement, the
//            mapper data, and the bundle's visible set.
//   Cut:     the cut command on the whole tractogram (million-streamline cases): the streamlines
//            the object touches (the selection's own test, as for an object moved since its last
//            release) and the new tractogram of the parts outside it, the untouched streamlines
//            copied whole (the time, and outside_ms); inside_ms the same cut keeping the parts
//            inside; candidates_ms the share of the selection in both; release_ms the release of
//            the same case, beside them.
// The object is centred in the phantom, proportional to its bounds and sized to hold 1 %, 10 % or
// 50 % of the points; its shape is the case's third argument: 0 an upright cuboid, 1 an
// ellipsoid, 2 a cylinder, 3 a cone, 4 a cuboid turned about two axes.
// The Dipy cases run near_roi and select_by_rois (mode "any") on the upright cuboid's voxels of
// the phantom's 2 mm grid; both decide streamline by streamline, so they run on a sample and are
// scaled to the whole tractogram. Each prints how many times faster the drag step and the
// release were.
// With --large, the drag and the release of a cuboid holding 10 % of the points also run on
// 10,000,000 streamlines (about 6 GB of points and as much again for the rest: run it alone).
//   zelto-bench-filtering [--large] [--benchmark_filter=...]

#include <FiberNodeData.h>
#include <Filtering.h>
#include <Phantom.h>
#include <StreamlinePointLocator.h>
#include <StreamlinesCutter.h>

#include <mitkCone.h>
#include <mitkCuboid.h>
#include <mitkCylinder.h>
#include <mitkEllipsoid.h>
#include <mitkDataNode.h>
#include <mitkFilteredFiberBundle.h>

#include <vtkCellArray.h>
#include <vtkOctreePointLocator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <benchmark/benchmark.h>

#include "PeerFiles.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#ifndef ZELTO_DIPY_SCRIPT
#define ZELTO_DIPY_SCRIPT "dipy_filtering.py"
#endif

namespace
{
  constexpr unsigned int PointsPerStreamline = 50;

  // Lets go of the scene kept between the runs of a case.
  void DropScene();

  mitk::FilteredFiberBundle::Pointer PhantomBundle(int64_t streamlines)
  {
    static std::map<int64_t, mitk::FilteredFiberBundle::Pointer> cache;
    auto &bundle = cache[streamlines];
    if (!bundle)
    {
      // one tractogram in memory at a time
      DropScene();
      cache.clear();
      Zelto::Phantom::Options options;
      options.streamlines = static_cast<unsigned int>(streamlines);
      options.pointsPerStreamline = PointsPerStreamline;
      auto &fresh = cache[streamlines];
      fresh = mitk::FilteredFiberBundle::New(Zelto::Phantom::Generate(options).tracts.GetPointer());
      // 32-bit cell ids, as the tractogram files load them
      fresh->GetFiberPolyData()->GetLines()->ConvertTo32BitStorage();
      return fresh;
    }
    return bundle;
  }

  // The shapes of the cases, by their third argument.
  enum Shape : int
  {
    UprightCuboid = 0,
    Ellipsoid = 1,
    Cylinder = 2,
    Cone = 3,
    TurnedCuboid = 4
  };

  // A selection object: its centre, radii and turn; a point p lies in it when u = diag(1 / radii)
  // turn^T (p - centre) lies in the shape's unit solid.
  struct Box
  {
    double centre[3];
    double radii[3];
    double turn[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    int shape = UprightCuboid;
  };

  // The least scale s of the unit solid that holds u (inside: s <= 1): every solid here is the
  // unit solid of a gauge, so an object scaled by s holds the points whose gauge is at most s.
  double Gauge(int shape, const double u[3])
  {
    const double round = std::sqrt(u[0] * u[0] + u[1] * u[1]);
    switch (shape)
    {
      case Ellipsoid:
        return std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
      case Cylinder:
        return std::max(round, std::abs(u[2]));
      case Cone: // |z| <= 1 and the distance from the axis at most (1 - z) / 2
        return std::max(std::abs(u[2]), 2.0 * round + u[2]);
      default:
        return std::max({std::abs(u[0]), std::abs(u[1]), std::abs(u[2])});
    }
  }

  void ToUnit(const Box &box, const double p[3], double u[3])
  {
    const double d[3] = {p[0] - box.centre[0], p[1] - box.centre[1], p[2] - box.centre[2]};
    for (int r = 0; r < 3; ++r)
      u[r] = (box.turn[0][r] * d[0] + box.turn[1][r] * d[1] + box.turn[2][r] * d[2]) / box.radii[r];
  }

  // An object of the shape centred in the tractogram's bounds, proportional to them, holding about
  // `fraction` of the points (found on a sample of them).
  Box BoxHolding(mitk::FilteredFiberBundle *bundle, double fraction, int shape = UprightCuboid)
  {
    vtkPoints *points = bundle->GetFiberPolyData()->GetPoints();
    double bounds[6];
    points->GetBounds(bounds);
    Box box{};
    box.shape = shape;
    if (shape == TurnedCuboid)
    {
      // 30 degrees about z, then 20 about x
      const double a = 30.0 * M_PI / 180.0;
      const double b = 20.0 * M_PI / 180.0;
      const double rz[3][3] = {{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}};
      const double rx[3][3] = {{1, 0, 0}, {0, std::cos(b), -std::sin(b)}, {0, std::sin(b), std::cos(b)}};
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
          box.turn[r][c] = 0.0;
          for (int k = 0; k < 3; ++k)
            box.turn[r][c] += rx[r][k] * rz[k][c];
        }
    }
    for (int a = 0; a < 3; ++a)
    {
      box.centre[a] = (bounds[2 * a] + bounds[2 * a + 1]) / 2.0;
      box.radii[a] = std::max(1e-6, (bounds[2 * a + 1] - bounds[2 * a]) / 2.0);
    }
    const vtkIdType n = points->GetNumberOfPoints();
    // (at most about 8,000,000 samples, at a stride prime to the points of a streamline, so that
    // every place along the streamlines is sampled)
    vtkIdType every = std::max<vtkIdType>(7, n / 8000000);
    while (std::gcd(every, static_cast<vtkIdType>(PointsPerStreamline)) != 1)
      ++every;
    std::vector<double> gauges(static_cast<std::size_t>((n + every - 1) / every));
#pragma omp parallel for
    for (vtkIdType i = 0; i < n; i += every)
    {
      double p[3];
      double u[3];
      points->GetPoint(i, p);
      ToUnit(box, p, u);
      gauges[static_cast<std::size_t>(i / every)] = Gauge(shape, u);
    }
    if (gauges.empty())
      return box;
    const auto k = static_cast<std::size_t>(std::min(1.0, std::max(0.0, fraction)) * static_cast<double>(gauges.size() - 1));
    std::nth_element(gauges.begin(), gauges.begin() + static_cast<std::ptrdiff_t>(k), gauges.end());
    for (double &radius : box.radii)
      radius *= gauges[k];
    return box;
  }

  mitk::BoundingObject::Pointer MakeObject(const Box &box)
  {
    mitk::BoundingObject::Pointer object;
    switch (box.shape)
    {
      case Ellipsoid:
        object = mitk::Ellipsoid::New().GetPointer();
        break;
      case Cylinder:
        object = mitk::Cylinder::New().GetPointer();
        break;
      case Cone:
        object = mitk::Cone::New().GetPointer();
        break;
      default:
        object = mitk::Cuboid::New().GetPointer();
    }
    auto transform = mitk::AffineTransform3D::New();
    mitk::AffineTransform3D::MatrixType m;
    mitk::AffineTransform3D::OutputVectorType offset;
    for (unsigned int r = 0; r < 3; ++r)
    {
      for (unsigned int c = 0; c < 3; ++c)
        m[r][c] = box.turn[r][c] * box.radii[c];
      offset[r] = box.centre[r];
    }
    transform->SetMatrix(m);
    transform->SetOffset(offset);
    object->GetGeometry(0)->SetIndexToWorldTransform(transform);
    return object;
  }

  // A tractogram registered with the filtering, with one tract group of one active cuboid line.
  struct Scene
  {
    Zelto::Fiber::FiberNodeMap fiberNodes;
    std::unique_ptr<Zelto::Fiber::Filtering> filtering;
    mitk::FilteredFiberBundle::Pointer bundle;
    mitk::DataNode::Pointer node = mitk::DataNode::New();
    mitk::DataNode::Pointer group = mitk::DataNode::New();
    mitk::BoundingObject::Pointer cuboid;
    Box box{};
    // the first drag step after the set-up, in seconds
    double firstStep = 0.0;

    Scene(int64_t streamlines, double fraction, int shape)
    {
      bundle = PhantomBundle(streamlines);
      node->SetData(bundle);
      box = BoxHolding(bundle, fraction, shape);
      cuboid = MakeObject(box);
      filtering = std::make_unique<Zelto::Fiber::Filtering>(fiberNodes);
      filtering->SetLengths(0.0f, std::numeric_limits<float>::infinity());
      filtering->SetSkipParameters(1.0f, 0, true);
      fiberNodes[node].mapperData.bundle = bundle;
      filtering->AddDataset(node, bundle);
      filtering->WaitForAllFutures();
      filtering->EnableROIInTractGroup(node, group, cuboid);
      filtering->FilterDataset(node, bundle, true);
      Nudge(true);
      const auto start = std::chrono::steady_clock::now();
      filtering->UpdateResults(cuboid, false);
      filtering->FilterDataset(node, bundle, false);
      firstStep = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      Nudge(false);
    }

    // Moves the cuboid by half a millimetre along x, back and forth.
    void Nudge(bool forth)
    {
      mitk::Point3D origin = cuboid->GetGeometry(0)->GetOrigin();
      origin[0] += forth ? 0.5 : -0.5;
      cuboid->GetGeometry(0)->SetOrigin(origin);
      cuboid->Modified();
    }

    size_t Shown() const { return bundle->GetVisibleFibers().size(); }
  };

  // The scene of the last case, kept while the same case runs again (the library runs a case a few
  // times to choose its number of iterations, and repeats it when asked): the set-up of a
  // million-streamline scene takes seconds.
  std::unique_ptr<Scene> &KeptScene()
  {
    static std::unique_ptr<Scene> scene;
    return scene;
  }
  std::array<int64_t, 3> &KeptCase()
  {
    static std::array<int64_t, 3> key{};
    return key;
  }
  void DropScene() { KeptScene().reset(); }

  // The scene of the case (streamlines, percent of the points, shape).
  Scene &SceneOf(const benchmark::State &state)
  {
    const std::array<int64_t, 3> key = {state.range(0), state.range(1), state.range(2)};
    if (!KeptScene() || KeptCase() != key)
    {
      DropScene();
      // (the bundle first: making it drops the scene)
      PhantomBundle(key[0]);
      KeptScene() = std::make_unique<Scene>(key[0], static_cast<double>(key[1]) / 100.0, static_cast<int>(key[2]));
      KeptCase() = key;
    }
    return *KeptScene();
  }

  // Seconds per case, for the DIPY cases that follow.
  std::map<std::string, double> &Times()
  {
    static std::map<std::string, double> times;
    return times;
  }

  std::string Key(const char *what, int64_t streamlines, int64_t percent)
  {
    return std::string(what) + "/" + std::to_string(streamlines) + "/" + std::to_string(percent);
  }

  std::string ShapeKey(const char *what, const benchmark::State &state)
  {
    return Key(what, state.range(0), state.range(1)) + "/" + std::to_string(state.range(2));
  }

  // Processor time of every thread of the process, in seconds: less disturbed than the wall time
  // by other programs on a busy machine.
  double ProcessSeconds()
  {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  }

  size_t HeapInUse()
  {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
  }

  void Octree(benchmark::State &state)
  {
    auto bundle = PhantomBundle(state.range(0));
    const double points = static_cast<double>(bundle->GetFiberPolyData()->GetNumberOfPoints());
    double added = 0.0;
    vtkSmartPointer<vtkOctreePointLocator> octree;
    for (auto _ : state)
    {
      octree = nullptr;
      const size_t before = HeapInUse();
      octree = Zelto::Fiber::GetReadyOctree(bundle.GetPointer());
      added = static_cast<double>(HeapInUse()) - static_cast<double>(before);
      benchmark::DoNotOptimize(octree.GetPointer());
    }
    state.counters["bytes_per_point"] = added / points;
    if (auto *grid = Zelto::Fiber::StreamlinePointLocator::SafeDownCast(octree))
    {
      state.counters["runs"] = static_cast<double>(grid->GetNumberOfRuns());
      state.counters["grid_MB"] = static_cast<double>(grid->GetGridMemorySize()) / 1e6;
      state.counters["cell_mm"] = grid->GetCellSize();
    }
  }

  // Runs one step per iteration and records its mean time for the DIPY case.
  template <class Step> void Steps(benchmark::State &state, Scene &scene, const char *what, Step step)
  {
    bool forth = true;
    double seconds = 0.0;
    for (auto _ : state)
    {
      scene.Nudge(forth);
      forth = !forth;
      const auto start = std::chrono::steady_clock::now();
      step();
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (state.iterations() > 0)
    {
      Times()[ShapeKey(what, state)] = seconds / static_cast<double>(state.iterations());
      if (state.range(2) == UprightCuboid)
        Times()[Key(what, state.range(0), state.range(1))] = seconds / static_cast<double>(state.iterations());
    }
  }

  void Drag(benchmark::State &state)
  {
    Scene &scene = SceneOf(state);
    // the two halves of a step: the region test, and the join written into the mapper data
    double regionSeconds = 0.0;
    double regionProcessSeconds = 0.0;
    Steps(state, scene, "Drag",
          [&scene, &regionSeconds, &regionProcessSeconds]
          {
            const auto start = std::chrono::steady_clock::now();
            const double processStart = ProcessSeconds();
            scene.filtering->UpdateResults(scene.cuboid, false);
            regionProcessSeconds += ProcessSeconds() - processStart;
            regionSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            scene.filtering->FilterDataset(scene.node, scene.bundle, false);
            benchmark::DoNotOptimize(scene.fiberNodes[scene.node].mapperData.indices.data());
          });
    if (state.iterations() > 0)
    {
      state.counters["region_test_ms"] = 1000.0 * regionSeconds / static_cast<double>(state.iterations());
      // summed over the threads
      state.counters["region_test_cpu_ms"] = 1000.0 * regionProcessSeconds / static_cast<double>(state.iterations());
    }
    state.counters["first_step_ms"] = 1000.0 * scene.firstStep;
    state.counters["drawn_streamlines"] =
      static_cast<double>(scene.fiberNodes[scene.node].mapperData.parts[scene.group].ids.size());
  }

  void Release(benchmark::State &state)
  {
    Scene &scene = SceneOf(state);
    Steps(state, scene, "Release",
          [&scene]
          {
            scene.filtering->UpdateResults(scene.cuboid, true);
            scene.filtering->FilterDataset(scene.node, scene.bundle, true);
          });
    state.counters["shown_streamlines"] = static_cast<double>(scene.Shown());
  }

  void Cut(benchmark::State &state)
  {
    Scene &scene = SceneOf(state);
    vtkPolyData *polyData = scene.bundle->GetFiberPolyData();
    bool forth = true;
    double candidates = 0.0;
    double inside = 0.0;
    double outside = 0.0;
    double pieces = 0.0;
    double touched = 0.0;
    for (auto _ : state)
    {
      // moved since the last release: the cut asks the selection for the streamlines it touches
      scene.Nudge(forth);
      forth = !forth;
      const auto start = std::chrono::steady_clock::now();
      const Zelto::Fiber::IdSet ids = scene.filtering->FibersToCut(scene.node, polyData, scene.cuboid);
      const auto found = std::chrono::steady_clock::now();
      {
        Zelto::Fiber::StreamlinesCutter cutter(scene.bundle, scene.cuboid, true);
        mitk::FilteredFiberBundle::Pointer cut = cutter.GenerateCuttedStreamlines(ids, false);
        benchmark::DoNotOptimize(cut.GetPointer());
      }
      const auto cutOutside = std::chrono::steady_clock::now();
      {
        Zelto::Fiber::StreamlinesCutter cutter(scene.bundle, scene.cuboid, false);
        mitk::FilteredFiberBundle::Pointer cut = cutter.GenerateCuttedStreamlines(ids, false);
        pieces = static_cast<double>(cut->GetNumFibers());
      }
      const auto cutInside = std::chrono::steady_clock::now();
      candidates += std::chrono::duration<double>(found - start).count();
      outside += std::chrono::duration<double>(cutOutside - found).count();
      inside += std::chrono::duration<double>(cutInside - cutOutside).count();
      touched = static_cast<double>(ids.size());
      state.SetIterationTime(std::chrono::duration<double>(cutOutside - start).count());
    }
    if (state.iterations() > 0)
    {
      const double n = static_cast<double>(state.iterations());
      state.counters["candidates_ms"] = 1000.0 * candidates / n;
      state.counters["outside_ms"] = 1000.0 * (candidates + outside) / n;
      state.counters["inside_ms"] = 1000.0 * (candidates + inside) / n;
    }
    const auto release = Times().find(ShapeKey("Release", state));
    if (release != Times().end())
      state.counters["release_ms"] = 1000.0 * release->second;
    state.counters["touched_streamlines"] = touched;
    state.counters["inside_pieces"] = pieces;
  }

  std::filesystem::path Folder()
  {
    static const std::filesystem::path folder = Zelto::Bench::PeerFolder("zelto-bench-filtering");
    return folder;
  }

  // Writes the cuboid's voxels on the phantom's grid and a sample of evenly spaced streamlines.
  void WriteDipyInput(mitk::FilteredFiberBundle *bundle, const Box &box, size_t sample)
  {
    Zelto::Phantom::Options options;
    options.streamlines = 4; // the grid only
    const mitk::Image::Pointer grid = Zelto::Phantom::Generate(options).mask;
    const mitk::Point3D origin = grid->GetGeometry(0)->GetOrigin();
    const mitk::Vector3D spacing = grid->GetGeometry(0)->GetSpacing();
    const unsigned int *size = Zelto::Phantom::ImageSize;
    std::vector<unsigned char> region(static_cast<size_t>(size[0]) * size[1] * size[2], 0);
    size_t voxel = 0;
    for (unsigned int z = 0; z < size[2]; ++z)
      for (unsigned int y = 0; y < size[1]; ++y)
        for (unsigned int x = 0; x < size[0]; ++x, ++voxel)
        {
          const double p[3] = {origin[0] + x * spacing[0], origin[1] + y * spacing[1], origin[2] + z * spacing[2]};
          bool in = true;
          for (int a = 0; a < 3; ++a)
            in = in && std::abs(p[a] - box.centre[a]) <= box.radii[a];
          region[voxel] = in;
        }
    Zelto::Bench::WriteRaw(Folder() / "region.raw", region.data(), region.size());

    vtkPolyData *polyData = bundle->GetFiberPolyData();
    const vtkIdType n = polyData->GetNumberOfLines();
    Zelto::Bench::WriteStreamlineSample(polyData, sample, Folder());
    std::ofstream json(Folder() / "region.json");
    json << "{\"size\": [" << size[0] << ", " << size[1] << ", " << size[2] << "], \"origin\": [" << origin[0]
         << ", " << origin[1] << ", " << origin[2] << "], \"spacing\": [" << spacing[0] << ", " << spacing[1]
         << ", " << spacing[2] << "], \"streamlines\": " << n << "}\n";
  }

  void Dipy(benchmark::State &state)
  {
    const int64_t n = state.range(0);
    const int64_t percent = state.range(1);
    auto bundle = PhantomBundle(n);
    WriteDipyInput(bundle, BoxHolding(bundle, static_cast<double>(percent) / 100.0), 20000);
    std::map<std::string, double> seconds;
    for (auto _ : state)
    {
      const std::string command =
        std::string("/usr/bin/python3 ") + ZELTO_DIPY_SCRIPT + " " + Folder().string() + " 10";
      std::FILE *pipe = popen(command.c_str(), "r");
      if (!pipe)
      {
        state.SkipWithError("cannot run the DIPY script");
        return;
      }
      char line[512];
      while (std::fgets(line, sizeof line, pipe))
      {
        char name[64];
        long long sampled = 0;
        long long selected = 0;
        double total = 0.0;
        if (std::sscanf(line, "%63s %lld %lld %lf", name, &sampled, &selected, &total) == 4)
          seconds[name] = total;
      }
      if (pclose(pipe) != 0 || seconds.count("near_roi") == 0)
      {
        state.SkipWithError("the DIPY script failed (python3-dipy installed?)");
        return;
      }
      state.SetIterationTime(seconds["near_roi"]);
    }
    for (const char *what : {"Drag", "Release"})
    {
      const auto ours = Times().find(Key(what, n, percent));
      if (ours == Times().end() || ours->second <= 0.0)
        continue;
      for (const auto &dipy : seconds)
        state.counters[std::string(what) + "_x_faster_than_" + dipy.first] = dipy.second / ours->second;
    }
    state.counters["select_by_rois_s"] = seconds["select_by_rois"];
  }

  void DipyCases(benchmark::internal::Benchmark *b)
  {
    for (int64_t n : {100000, 1000000})
      for (int64_t percent : {1, 10, 50})
        b->Args({n, percent});
  }

  // (streamlines, percent, shape): every shape on a million streamlines.
  void MillionCases(benchmark::internal::Benchmark *b)
  {
    for (int64_t shape : {UprightCuboid, Ellipsoid, Cylinder, Cone, TurnedCuboid})
      for (int64_t percent : {1, 10, 50})
        b->Args({1000000, percent, shape});
  }

  // (streamlines, percent, shape): every shape on a million streamlines, the upright cuboid on
  // 100,000 as well; the same streamline count in a row, so that the tractogram is made once.
  void Cases(benchmark::internal::Benchmark *b)
  {
    for (int64_t percent : {1, 10, 50})
      b->Args({100000, percent, UprightCuboid});
    MillionCases(b);
  }
} // namespace

BENCHMARK(Octree)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Drag)->Apply(Cases)->Unit(benchmark::kMillisecond);
BENCHMARK(Release)->Apply(Cases)->Unit(benchmark::kMillisecond);
BENCHMARK(Cut)->Apply(MillionCases)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(Dipy)->Apply(DipyCases)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

#ifndef ZELTO_BUILD_TYPE
#define ZELTO_BUILD_TYPE ""
#endif

int main(int argc, char **argv)
{
  // --large: the cuboid holding 10 % of the points on 10,000,000 streamlines as well
  bool large = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i)
  {
    if (std::string(argv[i]) == "--large")
      large = true;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  if (large)
  {
    benchmark::RegisterBenchmark("Drag", Drag)->Args({10000000, 10, UprightCuboid})->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Release", Release)->Args({10000000, 10, UprightCuboid})->Unit(benchmark::kMillisecond);
  }
  const std::string buildType = std::string(ZELTO_BUILD_TYPE).empty() ? "(none)" : ZELTO_BUILD_TYPE;
  std::printf("Built as %s\n", buildType.c_str());
  benchmark::AddCustomContext("build_type", buildType);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // the scene holds VTK and ITK objects: let it go before the libraries' own statics
  DropScene();
  return 0;
}
