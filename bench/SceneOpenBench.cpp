// Opening a scene of many nodes: the scene reader alone, through the workbench's File > Open
// (the data manager's tree, layers and the window's listeners), and so with the "Fiber Analysis"
// view open as the workbench starts, on the offscreen platform. Nodes
// as a scene from elsewhere brings them: a name, a colour and visibility, no layer; one in ten
// with a parent. Goal: both linear in the nodes (time per node about the same at every size).
//   zelto-bench-scene-open

#include "NuroAnalysisView.h"

#include <QmitkWorkbenchWindow.h>

#include <mitkDialogProvider.h>
#include <mitkSceneIO.h>
#include <mitkStandaloneDataStorage.h>

#include <QApplication>
#include <QMessageBox>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace
{
  namespace fs = std::filesystem;

  // Message boxes are never shown.
  class SilentDialogs : public mitk::DialogProvider
  {
  public:
    QAbstractButton *Exec(QMessageBox &) override { return nullptr; }
  };

  // The scene file of `count` nodes, written once per size.
  std::string SceneOf(int count)
  {
    static std::map<int, std::string> written;
    auto &path = written[count];
    if (!path.empty())
      return path;
    path = (fs::temp_directory_path() / ("zelto-bench-scene-" + std::to_string(count) + ".zscene")).string();
    auto storage = mitk::StandaloneDataStorage::New();
    mitk::DataNode::Pointer root;
    for (int i = 0; i < count; ++i)
    {
      auto node = mitk::DataNode::New();
      node->SetName("node " + std::to_string(i));
      node->SetColor(0.5f, static_cast<float>(i % 7) / 7.0f, 1.0f);
      node->SetVisibility(i % 3 != 0);
      if (i % 10 == 0 || !root)
      {
        storage->Add(node);
        root = node;
      }
      else if (i % 10 == 1)
        storage->Add(node, root);
      else
        storage->Add(node);
    }
    if (!mitk::SceneIO::New()->SaveScene(storage->GetAll(), storage, path))
      std::abort();
    return path;
  }

  void SceneAlone(benchmark::State &state)
  {
    const int count = static_cast<int>(state.range(0));
    const std::string path = SceneOf(count);
    for (auto _ : state)
    {
      auto storage = mitk::StandaloneDataStorage::New();
      mitk::SceneIO::New()->LoadScene(path, storage);
      benchmark::DoNotOptimize(storage->GetAll()->Size());
    }
    state.counters["us_per_node"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
  }

  void OpenInTheWorkbench(benchmark::State &state, bool analysisView)
  {
    const int count = static_cast<int>(state.range(0));
    const QString path = QString::fromStdString(SceneOf(count));
    SilentDialogs dialogs;
    mitk::DialogProvider::SetInstance(&dialogs);
    for (auto _ : state)
    {
      state.PauseTiming();
      auto storage = mitk::StandaloneDataStorage::New();
      {
        QmitkWorkbenchWindow window(storage);
        QWidget form;
        std::unique_ptr<NuroAnalysisView> view;
        if (analysisView)
        {
          view = std::make_unique<NuroAnalysisView>();
          view->CreateQtPartControl(&form);
        }
        state.ResumeTiming();
        if (window.OpenFiles({path}) != 1)
          state.SkipWithError("the scene did not open");
        QApplication::processEvents();
        state.PauseTiming();
      }
      storage = nullptr;
      state.ResumeTiming();
    }
    mitk::DialogProvider::SetInstance(nullptr);
    state.counters["us_per_node"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
  }

  void InTheWorkbench(benchmark::State &state) { OpenInTheWorkbench(state, false); }
  void WithTheAnalysisView(benchmark::State &state) { OpenInTheWorkbench(state, true); }

  BENCHMARK(SceneAlone)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
  BENCHMARK(InTheWorkbench)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);
  BENCHMARK(WithTheAnalysisView)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
} // namespace

int main(int argc, char **argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int count : {2500, 5000, 10000, 20000})
  {
    std::error_code ignored;
    fs::remove(fs::temp_directory_path() / ("zelto-bench-scene-" + std::to_string(count) + ".zscene"), ignored);
  }
  return 0;
}
