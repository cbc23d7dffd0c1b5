// Load and save times of phantom tractograms (.trk, .tck), with nibabel loading the same files
// in the same run for comparison, and the memory a loaded tractogram takes against its raw points.
//   zelto-bench-tractogram-io [--benchmark_filter=...]

#include <Phantom.h>
#include <TckFile.h>
#include <TrkFile.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkIOUtil.h>

#include <vtkPolyData.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace
{
  constexpr unsigned int PointsPerStreamline = 50;

  std::filesystem::path Folder()
  {
    static const std::filesystem::path folder = [] {
      auto f = std::filesystem::temp_directory_path() / "zelto-bench-tractograms";
      std::filesystem::create_directories(f);
      return f;
    }();
    return folder;
  }

  // The phantom of n streamlines written in both formats, made once per run.
  std::string PhantomFile(int64_t n, const std::string &extension)
  {
    static std::map<int64_t, bool> made;
    const auto path = Folder() / ("tracts-" + std::to_string(n) + "." + extension);
    if (!made[n])
    {
      Zelto::Phantom::Options options;
      options.streamlines = static_cast<unsigned int>(n);
      options.pointsPerStreamline = PointsPerStreamline;
      auto bundle = mitk::FilteredFiberBundle::New(Zelto::Phantom::Generate(options).tracts.GetPointer());
      for (const char *ext : {"trk", "tck"})
        mitk::IOUtil::Save(bundle, (Folder() / ("tracts-" + std::to_string(n) + "." + ext)).string());
      made[n] = true;
    }
    return path.string();
  }

  // Resident memory of this process in bytes.
  double ResidentBytes()
  {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0;
  }

  void Load(benchmark::State &state, const char *extension)
  {
    const std::string path = PhantomFile(state.range(0), extension);
    double ratio = 0;
    for (auto _ : state)
    {
      const double before = ResidentBytes();
      auto data = mitk::IOUtil::Load(path);
      const double after = ResidentBytes();
      const double raw = static_cast<double>(state.range(0)) * PointsPerStreamline * 3 * sizeof(float);
      ratio = (after - before) / raw;
      benchmark::DoNotOptimize(data);
    }
    state.counters["memory_per_raw_points"] = ratio;
    state.counters["streamlines_per_s"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
  }

  // The two halves of a load: parsing the file, and making the bundle over the poly data.
  void ParseOnly(benchmark::State &state, const char *extension)
  {
    const std::string path = PhantomFile(state.range(0), extension);
    for (auto _ : state)
    {
      auto polyData = std::string(extension) == "trk" ? Zelto::Tractogram::ReadTrk(path) : Zelto::Tractogram::ReadTck(path);
      benchmark::DoNotOptimize(polyData);
    }
  }

  void BundleOnly(benchmark::State &state)
  {
    const std::string path = PhantomFile(state.range(0), "tck");
    for (auto _ : state)
    {
      state.PauseTiming();
      auto polyData = Zelto::Tractogram::ReadTck(path);
      state.ResumeTiming();
      auto bundle = mitk::FilteredFiberBundle::New(polyData.GetPointer());
      benchmark::DoNotOptimize(bundle);
    }
  }

  void Save(benchmark::State &state, const char *extension)
  {
    const std::string source = PhantomFile(state.range(0), "trk");
    auto bundle = mitk::IOUtil::Load<mitk::FilteredFiberBundle>(source);
    const std::string target = (Folder() / (std::string("saved.") + extension)).string();
    for (auto _ : state)
      mitk::IOUtil::Save(bundle, target);
    state.counters["streamlines_per_s"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
  }

  // nibabel's own load time of the same file, timed inside Python (interpreter start excluded).
  void NibabelLoad(benchmark::State &state, const char *extension)
  {
    const std::string path = PhantomFile(state.range(0), extension);
    const std::string command = "/usr/bin/python3 -c \"import time, nibabel; t = time.perf_counter(); "
                                "s = nibabel.streamlines.load('" + path + "'); "
                                "print(time.perf_counter() - t)\" 2>/dev/null";
    for (auto _ : state)
    {
      std::FILE *pipe = popen(command.c_str(), "r");
      double seconds = -1;
      if (pipe)
      {
        if (std::fscanf(pipe, "%lf", &seconds) != 1)
          seconds = -1;
        pclose(pipe);
      }
      if (seconds < 0)
      {
        state.SkipWithError("nibabel is not available (/usr/bin/python3 with python3-nibabel)");
        break;
      }
      state.SetIterationTime(seconds);
    }
    state.counters["streamlines_per_s"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
  }
} // namespace

BENCHMARK_CAPTURE(Load, trk, "trk")->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NibabelLoad, trk, "trk")
  ->RangeMultiplier(10)
  ->Range(10000, 1000000)
  ->UseManualTime()
  ->Iterations(3)
  ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, tck, "tck")->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NibabelLoad, tck, "tck")
  ->RangeMultiplier(10)
  ->Range(10000, 1000000)
  ->UseManualTime()
  ->Iterations(3)
  ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ParseOnly, trk, "trk")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ParseOnly, tck, "tck")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BundleOnly)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Save, trk, "trk")->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Save, tck, "tck")->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
