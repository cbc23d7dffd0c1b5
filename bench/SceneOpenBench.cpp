// Opening a scene of many nodes: the scene reader alone, through the workbench's File > Open
// (the data manager's tree, layers and the window's listeners), and so with the "Fiber Analysis"
// view open as the workbench starts, on the offscreen platform. Nodes
// as a scene from elsewhere brings them: a name, a colour and visibility, no layer; one in ten
// with a parent. Goal: both linear in the nodes (time per node about the same at every size).
//
// Opening a scene of tract groups: the phantom's anatomy and a tractogram of 500,000 streamlines
// of 50 points, with 5, 20 or 80 tract groups of two cuboids each, made as the user makes them in
// the "Fiber Analysis" view (cuboids from the ROIs category's "Create" command, moved onto the
// phantom's bundles, and the tractogram's create-group command with both ticked in the
// active-region dialog) and saved with Save Scene, beside the same scene without groups (the
// anatomy and the tractogram alone).
//   SceneWithGroups:           File > Open of the scene with the view open;
//   ViewOverSessionWithGroups: the view opened again over the session the scene left (opened
//                              with the view, the view closed): it takes up the session's nodes.
// Both timed to the end of the work they start (the point locator the filtering builds in the
// background included). Each iteration opens the scene without groups and the one with them in
// turn, so that both meet the same load of the machine; the time shown is the opening with
// groups. From the fastest of each, a case prints the time without groups ("ms_without"), its
// time over that ("x_without"), the milliseconds each group adds ("ms_per_group") and, at 20 and
// 80 groups, that over the same at 5 groups ("x_per_group_at_5"), and the region tests the
// filtering ran ("region_tests"). At 5 groups the groups add a few per cent to the opening of the
// scene, about as much as the load of the machine moves it: that time per group is the least
// certain figure. The four scenes (about 400 MB each) are written once, when the first of these
// cases runs.
// Goals: with 20 groups within 1.3 times the time without; the time per group the same from 5 to
// 80 groups.
//   zelto-bench-scene-open

#include "BenchSupport.h"
#include "NuroAnalysisView.h"

#include <FiberPredicates.h>
#include <Filtering.h>
#include <GroupNodes.h>
#include <Phantom.h>
#include <QmitkWorkbenchWindow.h>

#include <mitkCuboid.h>
#include <mitkDialogProvider.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkSceneIO.h>
#include <mitkStandaloneDataStorage.h>
#include <usModuleLoader.h>

#include <QApplication>
#include <QMessageBox>

#include <vtkPolyData.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
  namespace fs = std::filesystem;
  using Zelto::Bench::AddNode;
  using Zelto::Bench::Now;
  using Zelto::Bench::QuietOutput;

  // The scene files written, removed at the end.
  std::vector<fs::path> &Written()
  {
    static std::vector<fs::path> written;
    return written;
  }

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
    Written().push_back(path);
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

  // --- Scenes of tract groups

  constexpr unsigned int Streamlines = 500000;
  const std::vector<int> GroupCounts = {0, 5, 20, 80};

  // A cuboid made with the ROIs category's "Create" command (the size the view gives it), moved
  // to the centre curve of one of the phantom's bundles at t (0 to 1 along it).
  mitk::DataNode *CuboidOnBundle(NuroAnalysisView &view, mitk::DataStorage *storage, std::size_t bundle, double t)
  {
    const auto isCuboid = [](const mitk::DataNode *node) { return dynamic_cast<mitk::Cuboid *>(node->GetData()); };
    std::set<const mitk::DataNode *> before;
    const auto all = storage->GetAll();
    for (const auto &node : *all)
      if (isCuboid(node))
        before.insert(node);
    view.GetGroupNodes().ROIsNode->SetStringProperty("Create", "Cuboid");
    const auto now = storage->GetAll();
    for (const auto &node : *now)
      if (isCuboid(node) && !before.count(node))
      {
        double centre[3];
        double tangent[3];
        Zelto::Phantom::CentreAt(Zelto::Phantom::Bundles()[bundle], t, centre, tangent);
        mitk::Point3D origin;
        mitk::FillVector3D(origin, centre[0], centre[1], centre[2]);
        node->GetData()->GetGeometry(0)->SetOrigin(origin);
        node->GetData()->Modified();
        return node;
      }
    return nullptr;
  }

  // The scenes of the phantom with each count of tract groups, written once, from one session
  // whose groups are added in turn: group g joins cuboids on bundle g % 4, spread along it.
  const std::map<int, std::string> &GroupScenes()
  {
    static std::map<int, std::string> written;
    if (!written.empty())
      return written;
    QuietOutput quiet;
    Zelto::Phantom::Options options;
    options.streamlines = Streamlines;
    Zelto::Phantom::Data phantom = Zelto::Phantom::Generate(options);
    auto storage = mitk::StandaloneDataStorage::New();
    {
      QmitkWorkbenchWindow window(storage);
      QWidget form;
      NuroAnalysisView view;
      view.CreateQtPartControl(&form);
      AddNode(storage, "anatomy", phantom.anatomy);
      mitk::DataNode::Pointer tractogram =
        AddNode(storage, "tractogram", mitk::FilteredFiberBundle::New(phantom.tracts.GetPointer()));
      phantom = {};
      const std::size_t bundles = Zelto::Phantom::Bundles().size();
      int made = 0;
      for (const int count : GroupCounts)
      {
        for (; made < count; ++made)
        {
          const std::size_t bundle = static_cast<std::size_t>(made) % bundles;
          const auto turn = static_cast<double>(static_cast<std::size_t>(made) / bundles);
          const double spread = std::fmod(turn * 0.618034, 1.0);
          mitk::DataNode *first = CuboidOnBundle(view, storage, bundle, 0.12 + 0.3 * spread);
          mitk::DataNode *second = CuboidOnBundle(view, storage, bundle, 0.57 + 0.3 * spread);
          if (!first || !second)
            std::abort();
          Zelto::Bench::MakeTractGroupWithActiveRegions(tractogram, {first, second});
        }
        if (storage->GetDerivations(tractogram, Zelto::Fiber::GetTractGroupPredicate())->size() !=
            static_cast<std::size_t>(count))
          std::abort();
        view.GetFibersManager().GetFiltering().WaitForAllFutures();
        const fs::path path = fs::temp_directory_path() /
                              ("zelto-bench-scene-groups-" + std::to_string(count) + ".zscene");
        Written().push_back(path);
        if (!window.SaveScene(QString::fromStdString(path.string())))
          std::abort();
        written[count] = path.string();
      }
    }
    return written;
  }

  // The workbench with the "Fiber Analysis" view open.
  struct Workbench
  {
    mitk::StandaloneDataStorage::Pointer storage = mitk::StandaloneDataStorage::New();
    std::unique_ptr<QmitkWorkbenchWindow> window = std::make_unique<QmitkWorkbenchWindow>(storage);
    std::unique_ptr<QWidget> form = std::make_unique<QWidget>();
    std::unique_ptr<NuroAnalysisView> view;

    Workbench() { OpenView(); }
    ~Workbench()
    {
      view.reset();
      form.reset();
      window.reset();
    }
    Workbench(const Workbench &) = delete;
    Workbench &operator=(const Workbench &) = delete;

    void OpenView()
    {
      view = std::make_unique<NuroAnalysisView>();
      view->CreateQtPartControl(form.get());
    }
    Zelto::Fiber::Filtering &Filtering() const { return view->GetFibersManager().GetFiltering(); }
    // What the opening started is done.
    void Settle() const
    {
      QApplication::processEvents();
      Filtering().WaitForAllFutures();
    }
  };

  // One opening, timed: its seconds and the region tests the filtering ran.
  struct Opening
  {
    double seconds = 0.0;
    std::uint64_t regionTests = 0;
  };

  // The scene opened with File > Open in a new workbench with the view open.
  Opening OpenScene(benchmark::State &state, const std::string &path)
  {
    QuietOutput quiet;
    Workbench workbench;
    const double begin = Now();
    if (workbench.window->OpenFiles({QString::fromStdString(path)}) != 1)
      state.SkipWithError("the scene did not open");
    workbench.Settle();
    return {Now() - begin, workbench.Filtering().regionTests};
  }

  // The view opened again over the session the scene left in a new workbench (opened with the
  // view, the view closed).
  Opening ReopenView(benchmark::State &state, const std::string &path)
  {
    QuietOutput quiet;
    Workbench workbench;
    if (workbench.window->OpenFiles({QString::fromStdString(path)}) != 1)
      state.SkipWithError("the scene did not open");
    workbench.Settle();
    workbench.view.reset();
    QApplication::processEvents();
    const double begin = Now();
    workbench.OpenView();
    workbench.Settle();
    return {Now() - begin, workbench.Filtering().regionTests};
  }

  // Milliseconds each group adds, by case and count of groups.
  std::map<std::string, std::map<int, double>> &PerGroup()
  {
    static std::map<std::string, std::map<int, double>> perGroup;
    return perGroup;
  }

  // Each iteration opens the scene without groups and the one with them in turn (which first
  // alternates), so that both meet the same load of the machine; the iteration's time is the
  // opening with groups. The ratios come from the fastest of each.
  void OpenWithAndWithout(benchmark::State &state, const std::string &what,
                          Opening (*open)(benchmark::State &, const std::string &))
  {
    SilentDialogs dialogs;
    mitk::DialogProvider::SetInstance(&dialogs);
    const int groups = static_cast<int>(state.range(0));
    const std::string &with = GroupScenes().at(groups);
    const std::string &without = GroupScenes().at(0);
    double fastestWith = std::numeric_limits<double>::infinity();
    double fastestWithout = std::numeric_limits<double>::infinity();
    std::uint64_t regionTests = 0;
    bool withFirst = false;
    for (auto _ : state)
    {
      if (!withFirst)
        fastestWithout = std::min(fastestWithout, open(state, without).seconds);
      const Opening opening = open(state, with);
      if (withFirst)
        fastestWithout = std::min(fastestWithout, open(state, without).seconds);
      withFirst = !withFirst;
      state.SetIterationTime(opening.seconds);
      fastestWith = std::min(fastestWith, opening.seconds);
      regionTests = opening.regionTests;
    }
    mitk::DialogProvider::SetInstance(nullptr);
    const double perGroup = 1000.0 * (fastestWith - fastestWithout) / groups;
    std::map<int, double> &perGroups = PerGroup()[what];
    perGroups[groups] = perGroup;
    state.counters["region_tests"] = static_cast<double>(regionTests);
    state.counters["ms_without"] = 1000.0 * fastestWithout;
    state.counters["x_without"] = fastestWith / fastestWithout;
    state.counters["ms_per_group"] = perGroup;
    if (groups > 5 && perGroups.count(5))
      state.counters["x_per_group_at_5"] = perGroup / perGroups.at(5);
  }

  void SceneWithGroups(benchmark::State &state) { OpenWithAndWithout(state, "scene", OpenScene); }
  void ViewOverSessionWithGroups(benchmark::State &state) { OpenWithAndWithout(state, "view", ReopenView); }

  BENCHMARK(SceneAlone)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
  BENCHMARK(InTheWorkbench)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);
  BENCHMARK(WithTheAnalysisView)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
  // 5 groups first: the later counts compare their time per group with it.
  BENCHMARK(SceneWithGroups)->Arg(5)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
  BENCHMARK(ViewOverSessionWithGroups)
    ->Arg(5)
    ->Arg(20)
    ->Arg(80)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
} // namespace

int main(int argc, char **argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // The scenes of tract groups hold selection objects, which the IO module reads and writes.
  us::ModuleLoader io(ZELTO_IO_LIBRARY, "ZeltoIO");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const fs::path &path : Written())
  {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  return 0;
}
