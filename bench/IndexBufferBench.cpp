// Rebuilding a tractogram's line index buffer after its visible set changes, for phantom
// tractograms of 10,000 to 1,000,000 streamlines of 50 points. The rebuild writes 2(n-1) indices
// per streamline (98 M for a million streamlines, about 400 MB): it is bound by memory writes.
//   zelto-bench-index-buffer

#include <FiberNodeData.h>
#include <Phantom.h>

#include <vtkPolyData.h>

#include <benchmark/benchmark.h>

#include <map>

namespace
{
  mitk::FilteredFiberBundle::Pointer PhantomBundle(int64_t streamlines)
  {
    static std::map<int64_t, mitk::FilteredFiberBundle::Pointer> cache;
    auto &bundle = cache[streamlines];
    if (!bundle)
    {
      Zelto::Phantom::Options options;
      options.streamlines = static_cast<unsigned int>(streamlines);
      options.pointsPerStreamline = 50;
      bundle = mitk::FilteredFiberBundle::New(Zelto::Phantom::Generate(options).tracts.GetPointer());
    }
    return bundle;
  }

  // Every streamline visible: the largest rebuild.
  void RebuildAll(benchmark::State &state)
  {
    Zelto::Fiber::FiberMapperData data;
    data.bundle = PhantomBundle(state.range(0));
    QSet<long long> ids;
    ids.reserve(static_cast<int>(state.range(0)));
    for (long long id = 0; id < state.range(0); ++id)
      ids.insert(id);
    for (auto _ : state)
    {
      data.indices.clear(); // a new filtering pass starts empty, keeping the capacity
      data.SetIndices(nullptr, ids);
      benchmark::DoNotOptimize(data.indices.data());
    }
    state.counters["indices"] = static_cast<double>(data.indices.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.indices.size() * sizeof(std::uint32_t)));
  }

  // A tract group keeping every other streamline.
  void RebuildHalf(benchmark::State &state)
  {
    Zelto::Fiber::FiberMapperData data;
    data.bundle = PhantomBundle(state.range(0));
    QSet<long long> ids;
    for (long long id = 0; id < state.range(0); id += 2)
      ids.insert(id);
    int group = 0;
    for (auto _ : state)
    {
      data.indices.clear();
      data.SetIndices(reinterpret_cast<const mitk::DataNode *>(&group), ids);
      benchmark::DoNotOptimize(data.indices.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.indices.size() * sizeof(std::uint32_t)));
  }
} // namespace

// long enough that the first, cold pass (fresh memory for the buffer) weighs little
BENCHMARK(RebuildAll)->RangeMultiplier(10)->Range(10000, 1000000)->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(RebuildHalf)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
