// The density image of phantom tractograms of 100,000 and 1,000,000 streamlines of 50 points on the
// phantom anatomy's 2 mm grid, with DIPY's density_map (bench/dipy_density.py) on the same
// streamlines and grid in the same run for comparison.
//   Splat/<n>/<threads>: the density filter on the streamlines' own points (no resampling), point
//            counts per voxel: the work density_map does; on one thread and on every core (0).
//   Action/<n>: Zelto::Fiber::GetTractDensityImage as the density action runs it: a copy of the
//            bundle resampled to a tenth of a voxel (0.2 mm), then splatted, on every core.
//   Dipy/<n>: density_map over a sample of the streamlines (as much as fits in 20 s), scaled to
//            the whole tractogram; prints how many times faster the splat on every core was.
//   zelto-bench-density-image [--benchmark_filter=...]

#include <LargeArrays.h>
#include <Phantom.h>
#include <TractDensityImage.h>
#include <itkTractDensityImageFilter.h>

#include <mitkFilteredFiberBundle.h>
#include <mitkLog.h>

#include <vtkPolyData.h>

#include <benchmark/benchmark.h>

#include "PeerFiles.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#ifndef ZELTO_DIPY_SCRIPT
#define ZELTO_DIPY_SCRIPT "dipy_density.py"
#endif

namespace
{
  using FloatImage = itk::Image<float, 3>;

  struct Scene
  {
    mitk::FilteredFiberBundle::Pointer bundle;
    mitk::Image::Pointer anatomy;
  };

  const Scene &PhantomScene(int64_t streamlines)
  {
    static std::map<int64_t, Scene> cache;
    Scene &scene = cache[streamlines];
    if (!scene.bundle)
    {
      Zelto::Phantom::Options options;
      options.streamlines = static_cast<unsigned int>(streamlines);
      options.pointsPerStreamline = 50;
      const auto data = Zelto::Phantom::Generate(options);
      scene.bundle = mitk::FilteredFiberBundle::New(data.tracts.GetPointer());
      scene.anatomy = data.anatomy;
    }
    return scene;
  }

  // The anatomy's grid as a reference image without a buffer.
  FloatImage::Pointer Reference(const mitk::Image *anatomy)
  {
    const auto *image = static_cast<const itk::Image<short, 3> *>(anatomy->GetItkImage());
    auto reference = FloatImage::New();
    reference->CopyInformation(image);
    reference->SetRegions(image->GetLargestPossibleRegion());
    return reference;
  }

  // The filter logs a few lines per image: kept out of the timings' output.
  void SilenceLog()
  {
    static const bool silenced = [] {
      mitk::SetLogSink([](const mitk::LogMessage &) {});
      return true;
    }();
    (void)silenced;
  }

  std::map<int64_t, double> &SplatSeconds()
  {
    static std::map<int64_t, double> seconds;
    return seconds;
  }

  void Splat(benchmark::State &state)
  {
    SilenceLog();
    const Scene &scene = PhantomScene(state.range(0));
    const auto reference = Reference(scene.anatomy);
    Zelto::Tractogram::SetThreadLimit(static_cast<int>(state.range(1)));
    std::uint64_t covered = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
      const auto start = std::chrono::steady_clock::now();
      auto filter = itk::TractDensityImageFilter<FloatImage>::New();
      filter->SetFiberBundle(scene.bundle.GetPointer());
      filter->SetDoFiberResampling(false);
      filter->SetOutputAbsoluteValues(true);
      filter->SetInputImage(reference);
      filter->SetUseImageGeometry(true);
      filter->Update();
      covered = filter->GetNumCoveredVoxels();
      benchmark::DoNotOptimize(filter->GetOutput()->GetBufferPointer());
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Zelto::Tractogram::SetThreadLimit(0);
    state.counters["voxels_reached"] = static_cast<double>(covered);
    state.counters["points"] = static_cast<double>(scene.bundle->GetNumberOfPoints());
    // the mean time of one image on every core, for the comparison with DIPY
    if (state.range(1) == 0 && state.iterations() > 0)
      SplatSeconds()[state.range(0)] = seconds / static_cast<double>(state.iterations());
  }

  void Action(benchmark::State &state)
  {
    SilenceLog();
    const Scene &scene = PhantomScene(state.range(0));
    auto node = mitk::DataNode::New();
    node->SetData(scene.anatomy);
    std::streambuf *console = std::cout.rdbuf(nullptr);
    for (auto _ : state)
    {
      auto image = Zelto::Fiber::GetTractDensityImage<float>(scene.bundle, node, false);
      benchmark::DoNotOptimize(image.GetPointer());
    }
    std::cout.rdbuf(console);
  }

  std::filesystem::path Folder()
  {
    static const std::filesystem::path folder = Zelto::Bench::PeerFolder("zelto-bench-density-image");
    return folder;
  }

  // The anatomy's grid and its voxel-to-world affine, and a sample of evenly spaced streamlines.
  void WriteDipyInput(const Scene &scene, size_t sample)
  {
    const auto *image = static_cast<const itk::Image<short, 3> *>(scene.anatomy->GetItkImage());
    const auto size = image->GetLargestPossibleRegion().GetSize();
    std::ofstream json(Folder() / "grid.json");
    json.precision(17);
    json << "{\"size\": [" << size[0] << ", " << size[1] << ", " << size[2] << "], \"affine\": [";
    for (unsigned int r = 0; r < 3; ++r)
    {
      json << "[";
      for (unsigned int c = 0; c < 3; ++c)
        json << image->GetDirection()[r][c] * image->GetSpacing()[c] << ", ";
      json << image->GetOrigin()[r] << "], ";
    }
    vtkPolyData *polyData = scene.bundle->GetFiberPolyData();
    const vtkIdType n = polyData->GetNumberOfLines();
    json << "[0, 0, 0, 1]], \"streamlines\": " << n << "}\n";

    Zelto::Bench::WriteStreamlineSample(polyData, sample, Folder());
  }

  void Dipy(benchmark::State &state)
  {
    const int64_t n = state.range(0);
    WriteDipyInput(PhantomScene(n), 100000);
    double seconds = 0.0;
    for (auto _ : state)
    {
      const std::string command = std::string("/usr/bin/python3 ") + ZELTO_DIPY_SCRIPT + " " + Folder().string() + " 20";
      std::FILE *pipe = popen(command.c_str(), "r");
      if (!pipe)
      {
        state.SkipWithError("cannot run the DIPY script");
        return;
      }
      char line[512];
      bool found = false;
      while (std::fgets(line, sizeof line, pipe))
      {
        char name[64];
        long long sampled = 0;
        long long reached = 0;
        double total = 0.0;
        if (std::sscanf(line, "%63s %lld %lld %lf", name, &sampled, &reached, &total) == 4)
        {
          seconds = total;
          found = true;
          state.counters["sampled_streamlines"] = static_cast<double>(sampled);
        }
      }
      if (pclose(pipe) != 0 || !found)
      {
        state.SkipWithError("the DIPY script failed (python3-dipy installed?)");
        return;
      }
      state.SetIterationTime(seconds);
    }
    const auto ours = SplatSeconds().find(n);
    if (ours != SplatSeconds().end() && ours->second > 0.0)
      state.counters["Splat_x_faster_than_density_map"] = seconds / ours->second;
  }
} // namespace

BENCHMARK(Splat)->Args({100000, 1})->Args({100000, 0})->Args({1000000, 1})->Args({1000000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(Action)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Dipy)->Arg(100000)->Arg(1000000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
