// Real-time tracking through the phantom's peak image inside its brain mask, with DIPY's
// deterministic peak tracking (bench/dipy_tracking.py) run on the same peaks, mask, seeds, step
// and angle in the same run for comparison. Both report streamline points per second; each DIPY
// case also reports how many times faster the tracker was on the case before it.
//   SelectionObject: a 10 x 10 x 10 seed grid in a 6 mm cuboid placed in a bundle (the time per
//                    iteration is the time of one re-seeding while the cuboid is dragged);
//   Mask:            one seed per voxel of the lower half of the brain mask (about 110,000).
// Parameters are the tracking view's defaults: mask threshold 0.1, 50 degrees, step 1 mm,
// puncture 0.2, lengths 0 to 200 mm.
//   zelto-bench-tracking [--benchmark_filter=...]

#include <MaximaData.h>
#include <NonNullVoxels.h>
#include <Phantom.h>
#include <RTT.h>
#include <TrackingMask.h>

#include <ZeltoGeometry.h>
#include <mitkCuboid.h>
#include <mitkDataNode.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkITKImageImport.h>
#include <mitkImageAccessByItk.h>

#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <benchmark/benchmark.h>

#include "PeerFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#ifndef ZELTO_DIPY_SCRIPT
#define ZELTO_DIPY_SCRIPT "dipy_tracking.py"
#endif

namespace
{
  using Zelto::Fiber::RTT;

  std::filesystem::path Folder()
  {
    static const std::filesystem::path folder = Zelto::Bench::PeerFolder("zelto-bench-tracking");
    return folder;
  }

  void SetDefaultParameters()
  {
    RTT::parameters.minTrackingMask = 0.1f;
    RTT::parameters.curvatureThreshold = 50.0;
    RTT::parameters.stepLength = 1.0;
    RTT::parameters.puncture = 0.2;
    RTT::parameters.minFiberLength = 0.0;
    RTT::parameters.maxFiberLength = 200.0;
    RTT::parameters.seedsPerAxis = 10;
  }

  // The phantom's images, the registry entry of its peaks, the tracking mask, and the same data
  // written for the DIPY script.
  struct Scene
  {
    Zelto::Phantom::Data phantom;
    mitk::DataNode::Pointer peakNode;
    mitk::Image::Pointer seedMask;

    Scene()
    {
      Zelto::Phantom::Options options;
      options.streamlines = 4; // only the images are used
      phantom = Zelto::Phantom::Generate(options);
      peakNode = mitk::DataNode::New();
      peakNode->SetData(phantom.peaks);
      Zelto::Fiber::MaximaData::Instance().Add(peakNode);

      SetDefaultParameters();
      auto &mask = RTT::trackingMask;
      mask.image = phantom.mask.GetPointer();
      mask.vectorsPerVoxel = 1;
      mask.dimX = phantom.mask->GetDimension(0);
      mask.dimY = phantom.mask->GetDimension(1);
      mask.dimZ = phantom.mask->GetDimension(2);
      mask.Read();

      // the lower half of the brain
      seedMask = phantom.mask->Clone();
      auto *voxels = static_cast<unsigned char *>(seedMask->GetData());
      const std::size_t slice = std::size_t(mask.dimX) * mask.dimY;
      std::fill(voxels + slice * (mask.dimZ / 2), voxels + slice * mask.dimZ, 0);
      seedMask->Modified();

      const std::size_t volume = slice * mask.dimZ;
      Zelto::Bench::WriteRaw(Folder() / "peaks.raw", static_cast<const float *>(phantom.peaks->GetData()),
                             volume * phantom.peaks->GetDimension(3));
      Zelto::Bench::WriteRaw(Folder() / "mask.raw", static_cast<const unsigned char *>(phantom.mask->GetData()), volume);
      const mitk::BaseGeometry *g = phantom.mask->GetGeometry(0);
      const mitk::Point3D origin = g->GetOrigin();
      const mitk::Vector3D spacing = g->GetSpacing();
      std::ofstream json(Folder() / "grid.json");
      json << "{\"size\": [" << mask.dimX << ", " << mask.dimY << ", " << mask.dimZ << "], \"peaks\": "
           << phantom.peaks->GetDimension(3) / 3 << ", \"origin\": [" << origin[0] << ", " << origin[1] << ", "
           << origin[2] << "], \"spacing\": [" << spacing[0] << ", " << spacing[1] << ", " << spacing[2]
           << "], \"step\": " << RTT::parameters.stepLength << ", \"angle\": " << RTT::parameters.curvatureThreshold
           << ", \"threshold\": " << RTT::parameters.minTrackingMask
           << ", \"maxPoints\": " << static_cast<int>(RTT::parameters.maxFiberLength / RTT::parameters.stepLength) + 2
           << "}\n";
    }
  };

  Scene &TheScene()
  {
    static Scene scene;
    return scene;
  }

  // A cube of 6 mm placed on the centre curve of the named bundle, half-way along it.
  mitk::Cuboid::Pointer CuboidIn(const std::string &bundle)
  {
    for (const auto &shape : Zelto::Phantom::Bundles())
    {
      if (shape.name != bundle)
        continue;
      double centre[3], tangent[3];
      Zelto::Phantom::CentreAt(shape, 0.5, centre, tangent);
      auto cuboid = mitk::Cuboid::New();
      mitk::Point3D origin;
      mitk::FillVector3D(origin, centre[0], centre[1], centre[2]);
      mitk::Vector3D radii;
      radii.Fill(3.0);
      cuboid->GetGeometry(0)->SetOrigin(origin);
      cuboid->GetGeometry(0)->SetSpacing(radii);
      return cuboid;
    }
    return nullptr;
  }

  // The seeds SeedFromSelectionObject places in the cuboid.
  std::vector<mitk::Point3D> GridSeeds(const mitk::Cuboid *cuboid)
  {
    const mitk::BaseGeometry *g = cuboid->GetGeometry(0);
    const auto box = Zelto::Geometry::GetBoundingBox(g);
    const unsigned int n = RTT::parameters.seedsPerAxis;
    float step[3];
    for (int a = 0; a < 3; ++a)
      step[a] = static_cast<float>((box[2 * a + 1] - box[2 * a]) / (n - 1));
    std::vector<mitk::Point3D> seeds;
    for (unsigned int i = 0; i < n; ++i)
      for (unsigned int j = 0; j < n; ++j)
        for (unsigned int k = 0; k < n; ++k)
        {
          const unsigned int index[3] = {i, j, k};
          mitk::Point3D p;
          for (int a = 0; a < 3; ++a)
            p[a] = static_cast<float>(box[2 * a] + static_cast<float>(index[a]) * step[a]);
          if (g->IsInside(p))
            seeds.push_back(p);
        }
    return seeds;
  }

  std::vector<mitk::Point3D> MaskSeeds(const mitk::Image *mask)
  {
    std::vector<mitk::Point3D> seeds;
    AccessFixedDimensionByItk_n(mask, Zelto::Geometry::GetNonNullPoints, 3, (mask->GetGeometry(0), seeds));
    return seeds;
  }

  // The tracker's points per second, by case, for the DIPY case that follows.
  std::map<std::string, double> &TrackerRates()
  {
    static std::map<std::string, double> rates;
    return rates;
  }

  struct Tracker
  {
    mitk::FilteredFiberBundle::Pointer output = mitk::FilteredFiberBundle::New(true);
    RTT rtt;
    Tracker()
    {
      Scene &scene = TheScene();
      SetDefaultParameters();
      rtt.SetRTTFibers(output);
      rtt.SetTrackingMaskGeometry(scene.phantom.mask->GetGeometry(0));
      rtt.SetTensorsData(nullptr);
      rtt.maxima = &Zelto::Fiber::MaximaData::Instance().Get(scene.peakNode);
    }
    double Points() const { return static_cast<double>(output->GetFiberPolyData()->GetPoints()->GetNumberOfPoints()); }
    double Streamlines() const { return static_cast<double>(output->GetFiberPolyData()->GetLines()->GetNumberOfCells()); }
  };

  double Now()
  {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

  // Points per second over the timed runs, and the streamlines and points of one run.
  void Report(benchmark::State &state, double points, double streamlines, double seconds)
  {
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["points_per_s"] = seconds > 0 ? points / seconds : 0.0;
    state.counters["streamlines"] = streamlines / iterations;
    state.counters["points"] = points / iterations;
  }

  void SelectionObject(benchmark::State &state, const char *bundle)
  {
    Tracker tracker;
    auto cuboid = CuboidIn(bundle);
    std::srand(1);
    double points = 0, streamlines = 0, seconds = 0;
    for (auto _ : state)
    {
      const double start = Now();
      tracker.rtt.SeedFromSelectionObject(cuboid);
      seconds += Now() - start;
      points += tracker.Points();
      streamlines += tracker.Streamlines();
    }
    Report(state, points, streamlines, seconds);
    TrackerRates()[std::string("cuboid-") + bundle] = points / seconds;
    state.counters["seeds"] = tracker.rtt.seedCount;
  }

  void Mask(benchmark::State &state)
  {
    Tracker tracker;
    std::srand(1);
    double points = 0, streamlines = 0, seconds = 0;
    for (auto _ : state)
    {
      const double start = Now();
      tracker.rtt.SeedFromMask(TheScene().seedMask);
      seconds += Now() - start;
      points += tracker.Points();
      streamlines += tracker.Streamlines();
    }
    Report(state, points, streamlines, seconds);
    TrackerRates()["mask"] = points / seconds;
    state.counters["seeds"] = tracker.rtt.seedCount;
  }

  // DIPY's own tracking time for the same seeds, timed inside Python (start-up and imports
  // excluded).
  void Dipy(benchmark::State &state, const std::string &name, const std::vector<mitk::Point3D> &seeds)
  {
    const auto seedFile = Folder() / ("seeds-" + name + ".raw");
    std::vector<double> coordinates;
    for (const auto &p : seeds)
      coordinates.insert(coordinates.end(), {p[0], p[1], p[2]});
    Zelto::Bench::WriteRaw(seedFile, coordinates.data(), coordinates.size());
    const std::string command = "/usr/bin/python3 " ZELTO_DIPY_SCRIPT " " + Folder().string() + " " +
                                seedFile.string() + " 2>/dev/null";
    double points = 0, streamlines = 0, seconds = 0;
    for (auto _ : state)
    {
      std::FILE *pipe = popen(command.c_str(), "r");
      double p = 0, s = 0, t = -1;
      if (pipe)
      {
        if (std::fscanf(pipe, "%lf %lf %lf", &p, &s, &t) != 3)
          t = -1;
        pclose(pipe);
      }
      if (t < 0)
      {
        state.SkipWithError("DIPY is not available (/usr/bin/python3 with python3-dipy)");
        return;
      }
      state.SetIterationTime(t);
      points += p;
      streamlines += s;
      seconds += t;
    }
    Report(state, points, streamlines, seconds);
    state.counters["seeds"] = static_cast<double>(seeds.size());
    const auto tracker = TrackerRates().find(name);
    if (tracker != TrackerRates().end() && points > 0)
      state.counters["tracker_over_dipy"] = tracker->second / (points / seconds);
  }
} // namespace

static void SelectionObjectStraight(benchmark::State &state) { SelectionObject(state, "straight"); }
static void SelectionObjectArc(benchmark::State &state) { SelectionObject(state, "arc"); }
static void MaskHalfBrain(benchmark::State &state) { Mask(state); }
static void DipySelectionObjectStraight(benchmark::State &state)
{
  Dipy(state, "cuboid-straight", GridSeeds(CuboidIn("straight")));
}
static void DipySelectionObjectArc(benchmark::State &state) { Dipy(state, "cuboid-arc", GridSeeds(CuboidIn("arc"))); }
static void DipyMaskHalfBrain(benchmark::State &state) { Dipy(state, "mask", MaskSeeds(TheScene().seedMask)); }

BENCHMARK(SelectionObjectStraight)->Unit(benchmark::kMillisecond);
BENCHMARK(DipySelectionObjectStraight)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SelectionObjectArc)->Unit(benchmark::kMillisecond);
BENCHMARK(DipySelectionObjectArc)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(MaskHalfBrain)->Unit(benchmark::kMillisecond);
BENCHMARK(DipyMaskHalfBrain)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
