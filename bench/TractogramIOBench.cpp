// Loading and saving phantom tractograms (.trk, .tck) of 10,000 to 1,000,000 streamlines of 50
// points, beside a plain read() of the same file and nibabel on the same file in the same run, with
// the memory a load takes against the raw float points (streamlines x points x 12 bytes).
//   zelto-bench-tractogram-io [--benchmark_filter=...]
//
// Every timing is the best of a few repeats on a warm page cache (the file is read once before).
// Before each load the allocator gives its free memory back to the system, so that the load pays
// for every page it takes, as in a fresh process, and the memory figures count them.
// Load/<format>/<streamlines>, time: mitk::IOUtil::Load, from the file to a ready bundle; and
//   read_ms           read() of the whole file in 1 MiB chunks into one reused buffer
//   nibabel_ms        nibabel.streamlines.load, timed inside Python (interpreter start excluded)
//   load_per_read     our load time over the read() time
//   nibabel_per_load  nibabel's load time over ours
//   peak_per_raw      the high-water mark of resident memory during the load, less the resident
//                     size before it, over the raw points (the largest of the repeats)
//   after_per_raw     the resident size right after the load, less before, over the raw points
// Save/<format>/<streamlines>, time: mitk::IOUtil::Save of the bundle loaded from that file; and
//   nibabel_save_ms   nibabel.streamlines.save of the tractogram it loaded from the same file
//   nibabel_per_save  nibabel's save time over ours
// ParseOnly and BundleOnly split a load of 1,000,000 streamlines into reading the file into poly
// data and making the bundle over it.

#include <Phantom.h>
#include <TckFile.h>
#include <TrkFile.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkIOUtil.h>

#include <vtkPolyData.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifndef ZELTO_NIBABEL_SCRIPT
#define ZELTO_NIBABEL_SCRIPT "nibabel_tractogram_io.py"
#endif

namespace
{
  constexpr unsigned int PointsPerStreamline = 50;

  int Repeats(int64_t streamlines) { return streamlines >= 1000000 ? 3 : 5; }

  double RawPointBytes(int64_t streamlines)
  {
    return static_cast<double>(streamlines) * PointsPerStreamline * 3 * sizeof(float);
  }

  double Seconds()
  {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

  // A folder of this run's own (runs at the same time must not rewrite each other's files),
  // removed with its files when the run ends.
  struct RunFolder
  {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("zelto-bench-tractograms-" + std::to_string(::getpid()));
    RunFolder() { std::filesystem::create_directories(path); }
    ~RunFolder()
    {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };

  const std::filesystem::path &Folder()
  {
    static const RunFolder folder;
    return folder.path;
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

  // Resident size and its high-water mark, in bytes, from /proc/self/status.
  struct Resident
  {
    double now = 0;
    double peak = 0;
  };

  Resident ReadResident()
  {
    Resident resident;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
      double kiB = 0;
      if (std::sscanf(line.c_str(), "VmRSS: %lf kB", &kiB) == 1)
        resident.now = kiB * 1024.0;
      else if (std::sscanf(line.c_str(), "VmHWM: %lf kB", &kiB) == 1)
        resident.peak = kiB * 1024.0;
    }
    return resident;
  }

  // Sets the high-water mark back to the resident size now; false where the system does not let us.
  bool ResetPeak()
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5" << std::flush;
    return static_cast<bool>(clear);
  }

  // Seconds to read() the whole file in 1 MiB chunks into one buffer; negative on failure.
  double PlainRead(const std::string &path)
  {
    static std::vector<char> buffer(1 << 20);
    const double start = Seconds();
    const int file = ::open(path.c_str(), O_RDONLY);
    if (file < 0)
      return -1;
    ssize_t got = 0;
    std::size_t total = 0;
    while ((got = ::read(file, buffer.data(), buffer.size())) > 0)
      total += static_cast<std::size_t>(got);
    ::close(file);
    benchmark::DoNotOptimize(total);
    return got < 0 ? -1 : Seconds() - start;
  }

  // nibabel's best load and save times of a file (bench/nibabel_tractogram_io.py), run once per
  // file and kept for its Load and Save rows. Negative where nibabel is not available.
  struct NibabelTimes
  {
    double load = -1;
    double save = -1;
  };

  const NibabelTimes &Nibabel(const std::string &path, int repeats)
  {
    static std::map<std::string, NibabelTimes> known;
    auto found = known.find(path);
    if (found != known.end())
      return found->second;
    NibabelTimes &times = known[path];
    const std::filesystem::path source(path);
    const std::string target = (Folder() / ("nibabel-saved" + source.extension().string())).string();
    const std::string command = "/usr/bin/python3 '" ZELTO_NIBABEL_SCRIPT "' '" + path + "' " + std::to_string(repeats) +
                                " '" + target + "' 2>/dev/null";
    if (std::FILE *pipe = popen(command.c_str(), "r"))
    {
      char word[16] = {};
      double seconds = 0;
      while (std::fscanf(pipe, "%15s %lf", word, &seconds) == 2)
      {
        if (std::strcmp(word, "load") == 0)
          times.load = seconds;
        else if (std::strcmp(word, "save") == 0)
          times.save = seconds;
      }
      pclose(pipe);
    }
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    return times;
  }

  void Load(benchmark::State &state, const char *extension)
  {
    const int64_t n = state.range(0);
    const std::string path = PhantomFile(n, extension);
    const int repeats = Repeats(n);
    if (PlainRead(path) < 0)
    {
      state.SkipWithError("cannot read the phantom file");
      return;
    }
    double load = std::numeric_limits<double>::infinity();
    double read = std::numeric_limits<double>::infinity();
    double peak = 0;
    double after = 0;
    bool peakKnown = true;
    for (auto _ : state)
    {
      for (int r = 0; r < repeats; ++r)
      {
        read = std::min(read, PlainRead(path));
        // memory freed earlier goes back to the system, so the load pays for every page it takes
        malloc_trim(0);
        peakKnown = ResetPeak() && peakKnown;
        const Resident before = ReadResident();
        Resident loaded;
        {
          const double start = Seconds();
          std::vector<mitk::BaseData::Pointer> data = mitk::IOUtil::Load(path);
          load = std::min(load, Seconds() - start);
          loaded = ReadResident();
          benchmark::DoNotOptimize(data.data());
        }
        peak = std::max(peak, loaded.peak - before.now);
        after = std::max(after, loaded.now - before.now);
      }
      state.SetIterationTime(load);
    }
    const double raw = RawPointBytes(n);
    state.counters["read_ms"] = 1e3 * read;
    state.counters["load_per_read"] = load / read;
    if (peakKnown)
      state.counters["peak_per_raw"] = peak / raw;
    state.counters["after_per_raw"] = after / raw;
    const NibabelTimes &nibabel = Nibabel(path, repeats);
    if (nibabel.load > 0)
    {
      state.counters["nibabel_ms"] = 1e3 * nibabel.load;
      state.counters["nibabel_per_load"] = nibabel.load / load;
    }
    else
      state.SetLabel("nibabel not available (/usr/bin/python3 with python3-nibabel)");
  }

  void Save(benchmark::State &state, const char *extension)
  {
    const int64_t n = state.range(0);
    const std::string source = PhantomFile(n, extension);
    const int repeats = Repeats(n);
    const std::string target = (Folder() / (std::string("saved.") + extension)).string();
    double save = std::numeric_limits<double>::infinity();
    {
      auto bundle = mitk::IOUtil::Load<mitk::FilteredFiberBundle>(source);
      for (auto _ : state)
      {
        for (int r = 0; r < repeats; ++r)
        {
          const double start = Seconds();
          mitk::IOUtil::Save(bundle, target);
          save = std::min(save, Seconds() - start);
        }
        state.SetIterationTime(save);
      }
    }
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    const NibabelTimes &nibabel = Nibabel(source, repeats);
    if (nibabel.save > 0)
    {
      state.counters["nibabel_save_ms"] = 1e3 * nibabel.save;
      state.counters["nibabel_per_save"] = nibabel.save / save;
    }
    else
      state.SetLabel("nibabel not available (/usr/bin/python3 with python3-nibabel)");
  }

  void ParseOnly(benchmark::State &state, const char *extension)
  {
    const std::string path = PhantomFile(state.range(0), extension);
    for (auto _ : state)
    {
      auto polyData = std::string(extension) == "trk" ? Zelto::Tractogram::ReadTrk(path) : Zelto::Tractogram::ReadTck(path);
      benchmark::DoNotOptimize(polyData.GetPointer());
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
      benchmark::DoNotOptimize(bundle.GetPointer());
    }
  }

  void Sizes(benchmark::internal::Benchmark *b)
  {
    b->RangeMultiplier(10)->Range(10000, 1000000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  }
} // namespace

BENCHMARK_CAPTURE(Load, trk, "trk")->Apply(Sizes);
BENCHMARK_CAPTURE(Load, tck, "tck")->Apply(Sizes);
BENCHMARK_CAPTURE(Save, trk, "trk")->Apply(Sizes);
BENCHMARK_CAPTURE(Save, tck, "tck")->Apply(Sizes);
BENCHMARK_CAPTURE(ParseOnly, trk, "trk")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ParseOnly, tck, "tck")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BundleOnly)->Arg(1000000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::AddCustomContext("hardware_threads", std::to_string(std::thread::hardware_concurrency()));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
