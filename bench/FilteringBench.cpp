// Selecting streamlines with a cuboid dragged through phantom tractograms of 100,000 and 1,000,000
// streamlines of 50 points, with DIPY's region selection (bench/dipy_filtering.py) on the same
// streamlines and region in the same run for comparison.
//   Octree:  building the tractogram's point locator (as the filtering does in the background);
//            reports the bytes it adds per point.
//   Drag:    one step of a drag: the cuboid moves by half a millimetre, its result is recomputed
//            from the points (no segment refinement) and the tract group's streamlines are written
//            into the mapper data (join, subset, GL_LINES indices);
//   Release: the precise pass when the cuboid is let go: points and segment refinement, the
//            mapper data, and the bundle's visible set.
// The cuboid is centred in the phantom and sized to hold 1 %, 10 % or 50 % of the points.
// The Dipy cases run near_roi and select_by_rois (mode "any") on the cuboid's voxels of the
// phantom's 2 mm grid; both decide streamline by streamline, so they run on a sample and are
// scaled to the whole tractogram. Each prints how many times faster the drag step and the
// release were.
//   zelto-bench-filtering [--benchmark_filter=...]

#include <FiberNodeData.h>
#include <Filtering.h>
#include <Phantom.h>

#include <mitkCuboid.h>
#include <mitkDataNode.h>
#include <mitkFilteredFiberBundle.h>

#include <vtkCellArray.h>
#include <vtkOctreePointLocator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <benchmark/benchmark.h>

#include "PeerFiles.h"

#include <malloc.h>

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
#include <string>
#include <vector>

#ifndef ZELTO_DIPY_SCRIPT
#define ZELTO_DIPY_SCRIPT "dipy_filtering.py"
#endif

namespace
{
  constexpr unsigned int PointsPerStreamline = 50;

  mitk::FilteredFiberBundle::Pointer PhantomBundle(int64_t streamlines)
  {
    static std::map<int64_t, mitk::FilteredFiberBundle::Pointer> cache;
    auto &bundle = cache[streamlines];
    if (!bundle)
    {
      cache.clear(); // one tractogram in memory at a time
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

  struct Box
  {
    double centre[3];
    double radii[3];
  };

  double FractionInside(vtkPoints *points, const Box &box)
  {
    const auto n = points->GetNumberOfPoints();
    long long inside = 0;
#pragma omp parallel for reduction(+ : inside)
    for (vtkIdType i = 0; i < n; ++i)
    {
      double p[3];
      points->GetPoint(i, p);
      bool in = true;
      for (int a = 0; a < 3; ++a)
        in = in && std::abs(p[a] - box.centre[a]) <= box.radii[a];
      inside += in;
    }
    return n ? static_cast<double>(inside) / static_cast<double>(n) : 0.0;
  }

  // A box centred in the tractogram's bounds, proportional to them, holding about `fraction` of
  // the points.
  Box BoxHolding(mitk::FilteredFiberBundle *bundle, double fraction)
  {
    vtkPoints *points = bundle->GetFiberPolyData()->GetPoints();
    double bounds[6];
    points->GetBounds(bounds);
    Box box{};
    for (int a = 0; a < 3; ++a)
      box.centre[a] = (bounds[2 * a] + bounds[2 * a + 1]) / 2.0;
    double low = 0.0;
    double high = 1.0;
    for (int step = 0; step < 30; ++step)
    {
      const double scale = (low + high) / 2.0;
      for (int a = 0; a < 3; ++a)
        box.radii[a] = scale * (bounds[2 * a + 1] - bounds[2 * a]) / 2.0;
      (FractionInside(points, box) < fraction ? low : high) = scale;
    }
    return box;
  }

  mitk::Cuboid::Pointer MakeCuboid(const Box &box)
  {
    auto cuboid = mitk::Cuboid::New();
    mitk::Point3D origin;
    mitk::FillVector3D(origin, box.centre[0], box.centre[1], box.centre[2]);
    mitk::Vector3D radii;
    mitk::FillVector3D(radii, box.radii[0], box.radii[1], box.radii[2]);
    cuboid->GetGeometry(0)->SetOrigin(origin);
    cuboid->GetGeometry(0)->SetSpacing(radii);
    return cuboid;
  }

  // A tractogram registered with the filtering, with one tract group of one active cuboid line.
  struct Scene
  {
    Zelto::Fiber::FiberNodeMap fiberNodes;
    std::unique_ptr<Zelto::Fiber::Filtering> filtering;
    mitk::FilteredFiberBundle::Pointer bundle;
    mitk::DataNode::Pointer node = mitk::DataNode::New();
    mitk::DataNode::Pointer group = mitk::DataNode::New();
    mitk::Cuboid::Pointer cuboid;
    Box box{};

    Scene(int64_t streamlines, double fraction)
    {
      bundle = PhantomBundle(streamlines);
      node->SetData(bundle);
      box = BoxHolding(bundle, fraction);
      cuboid = MakeCuboid(box);
      filtering = std::make_unique<Zelto::Fiber::Filtering>(fiberNodes);
      filtering->SetLengths(0.0f, std::numeric_limits<float>::infinity());
      filtering->SetSkipParameters(1.0f, 0, true);
      fiberNodes[node].mapperData.bundle = bundle;
      filtering->AddDataset(node, bundle);
      filtering->WaitForAllFutures();
      filtering->EnableROIInTractGroup(node, group, cuboid);
      filtering->FilterDataset(node, bundle, true);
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
    for (auto _ : state)
    {
      const size_t before = HeapInUse();
      vtkSmartPointer<vtkOctreePointLocator> octree = Zelto::Fiber::GetReadyOctree(bundle.GetPointer());
      added = static_cast<double>(HeapInUse()) - static_cast<double>(before);
      benchmark::DoNotOptimize(octree.GetPointer());
    }
    state.counters["bytes_per_point"] = added / points;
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
      Times()[Key(what, state.range(0), state.range(1))] = seconds / static_cast<double>(state.iterations());
  }

  void Drag(benchmark::State &state)
  {
    Scene scene(state.range(0), static_cast<double>(state.range(1)) / 100.0);
    // the two halves of a step: the region test, and the join written into the mapper data
    double regionSeconds = 0.0;
    Steps(state, scene, "Drag",
          [&scene, &regionSeconds]
          {
            const auto start = std::chrono::steady_clock::now();
            scene.filtering->UpdateResults(scene.cuboid, false);
            regionSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            scene.filtering->FilterDataset(scene.node, scene.bundle, false);
            benchmark::DoNotOptimize(scene.fiberNodes[scene.node].mapperData.indices.data());
          });
    if (state.iterations() > 0)
      state.counters["region_test_ms"] = 1000.0 * regionSeconds / static_cast<double>(state.iterations());
    state.counters["drawn_streamlines"] =
      static_cast<double>(scene.fiberNodes[scene.node].mapperData.parts[scene.group].ids.size());
  }

  void Release(benchmark::State &state)
  {
    Scene scene(state.range(0), static_cast<double>(state.range(1)) / 100.0);
    Steps(state, scene, "Release",
          [&scene]
          {
            scene.filtering->UpdateResults(scene.cuboid, true);
            scene.filtering->FilterDataset(scene.node, scene.bundle, true);
          });
    state.counters["shown_streamlines"] = static_cast<double>(scene.Shown());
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

  void Cases(benchmark::internal::Benchmark *b)
  {
    for (int64_t n : {100000, 1000000})
      for (int64_t percent : {1, 10, 50})
        b->Args({n, percent});
  }
} // namespace

BENCHMARK(Octree)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Drag)->Apply(Cases)->Unit(benchmark::kMillisecond);
BENCHMARK(Release)->Apply(Cases)->Unit(benchmark::kMillisecond);
BENCHMARK(Dipy)->Apply(Cases)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
