// Rebuilding a tractogram's line index buffer after its visible set changes, for phantom
// tractograms of 10,000 to 1,000,000 streamlines of 50 points. The rebuild writes 2(n-1) indices
// per streamline (98 M for a million streamlines, about 400 MB): it is bound by memory writes.
// With a display (run under xvfb-run), the Draw cases render the tractogram through vtkFiberMapper
// in a 16 x 16 window looking away from it, with and without a new index buffer to upload: their
// difference is the upload, which refreshes the buffer allocated at the first draw.
//   zelto-bench-index-buffer
//   xvfb-run -a zelto-bench-index-buffer --benchmark_filter=Draw

#include <FiberNodeData.h>
#include <Phantom.h>

#include <vtkFiberMapper.h>

#include <vtkActor.h>
#include <vtkAutoInit.h>
#include <vtkCamera.h>
#include <vtkCullerCollection.h>
#include <vtkPolyData.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>

VTK_MODULE_INIT(vtkRenderingOpenGL2);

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

  // Renders every streamline of the phantom through vtkFiberMapper, the camera turned away so that
  // nothing reaches the pixels. With `upload`, each pass first asks for the index buffer again.
  void Draw(benchmark::State &state, bool upload)
  {
    if (!std::getenv("DISPLAY"))
    {
      state.SkipWithError("no display: run under xvfb-run");
      return;
    }
    Zelto::Fiber::FiberMapperData data;
    data.bundle = PhantomBundle(state.range(0));
    QSet<long long> ids;
    for (long long id = 0; id < state.range(0); ++id)
      ids.insert(id);
    data.SetIndices(nullptr, ids);

    auto mapper = vtkSmartPointer<vtkFiberMapper>::New();
    mapper->SetFiberMapperData(&data);
    mapper->SetInputData(data.bundle->GetFiberPolyData());
    mapper->ScalarVisibilityOff();
    auto actor = vtkSmartPointer<vtkActor>::New();
    actor->SetMapper(mapper);
    auto renderer = vtkSmartPointer<vtkRenderer>::New();
    renderer->AddActor(actor);
    renderer->GetCullers()->RemoveAllItems(); // the actor must reach its mapper although out of view
    auto window = vtkSmartPointer<vtkRenderWindow>::New();
    window->SetMultiSamples(0);
    window->SetOffScreenRendering(1);
    window->SetSize(16, 16);
    window->AddRenderer(renderer);
    renderer->ResetCamera();
    renderer->GetActiveCamera()->Azimuth(180.0);
    renderer->GetActiveCamera()->SetPosition(0.0, 0.0, 1.0e6);
    renderer->GetActiveCamera()->SetFocalPoint(0.0, 0.0, 2.0e6);
    mapper->UpdateIBO();
    window->Render(); // vertex buffers and the first index buffer

    for (auto _ : state)
    {
      if (upload)
        mapper->UpdateIBO();
      window->Render();
    }
    state.counters["indices"] = static_cast<double>(data.indices.size());
  }

  void DrawOnly(benchmark::State &state) { Draw(state, false); }
  void DrawWithUpload(benchmark::State &state) { Draw(state, true); }
} // namespace

// long enough that the first, cold pass (fresh memory for the buffer) weighs little
BENCHMARK(RebuildAll)->RangeMultiplier(10)->Range(10000, 1000000)->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(RebuildHalf)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

BENCHMARK(DrawOnly)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawWithUpload)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
