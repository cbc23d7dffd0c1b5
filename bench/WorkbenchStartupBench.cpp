// The workbench's start-up with a phantom tractogram of 100,000 or 1,000,000 streamlines of 50
// points (anatomy.nii.gz and tracts.trk, written once to a temporary folder), to the first frame of
// all four windows with the streamlines drawn, beside a bare program that loads the same files and
// draws the same four views with the fiber mappers alone, in the same run.
//   Workbench:  a fresh process starting as zelto-workbench does (this program run again with
//               --child=workbench): plug-ins loaded from the plug-in folder beside the program,
//               the main window with the "Fiber Analysis" view opened from the kept layout (the
//               view files and draws tractograms), the two files opened, until each of the four
//               windows has drawn after the load and its GL work is finished.
//   Bare:       a fresh process (--child=mappers): the application, the anatomy read (it sets the
//               views' extent as in the workbench; it is not drawn), four render windows of the
//               workbench's render part's size shown, then the tractogram read, its node given the
//               fiber mappers and the index buffer of the streamlines the workbench shows, to the
//               same first frame; no plug-ins, main window, data manager, view or fibers manager.
// Both are timed from the moment their process is started, so that what every program pays (the
// process's start and dynamic linking, the application, the windows' OpenGL start) weighs on both.
// The two alternate within each iteration so that the load of a shared machine weighs on both.
// In both, the streamlines are drawn in all four windows (the view's "2D" button is pressed before
// the files open) and the same number of them: all (second argument 1, the view's "Show all
// streamlines" checked) or the view's default thinning (0: 10,000). The case's time is the
// workbench's; "overhead_pct" is what the workbench adds to the bare program ("bare_s"; goal:
// under 30 %). Also printed: "load_plus_render_s", the bare program's part from the tractogram's
// load to the frame, and "overhead_vs_load_render_pct", the workbench against that part alone;
// "exec_s" the workbench's part before main() (process start and dynamic linking), "ready_s" its
// part before the files begin to open (the application, plug-ins, main window and view), "open_s"
// the opening (the files read, filed by the view and their nodes added) up to the event loop's
// next turn.
// Needs a display: run under xvfb-run (Mesa's llvmpipe without a GPU); without one the cases are
// skipped.
//   xvfb-run -a -s "-screen 0 1920x1200x24" zelto-bench-workbench-startup [--benchmark_filter=...]

#include "WorkbenchChild.h"

#include <FiberNodeData.h>
#include <FiberRenderingSetup.h>

#include <mitkFilteredFiberBundle.h>
#include <mitkIOUtil.h>
#include <mitkLog.h>
#include <mitkRenderingManager.h>
#include <mitkStandaloneDataStorage.h>

#include <vtkRenderer.h>

#include <QApplication>
#include <QGridLayout>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace
{
  using namespace Zelto::Bench;

  constexpr unsigned int PointsPerStreamline = 50;
  constexpr unsigned int DefaultShown = 10000; // the view's thinning as it starts: 100 %, up to 10k

  // --- The child processes

  // As zelto-workbench's main(), up to the first frame after the files are open.
  int RunWorkbench(int argc, char **argv, const QStringList &files, bool showAll, const QString &settingsFolder)
  {
    const double started = Now();
    // Streamlines in the 2D windows too (the view's "2D" button), all of them when asked.
    return RunAsWorkbench(
      argc, argv, QStringLiteral("WorkbenchStartup"), settingsFolder, showAll,
      [&](QmitkWorkbenchWindow &window, mitk::DataStorage *storage) {
        const RenderWindows windows = window.GetRenderWindowPart()->GetWindows();
        RenderCountList counts{};
        double opening = 0.0;
        const bool opened = OpenFromEventLoop(window, files, counts, opening);
        const double openEnded = Now();
        if (!opened || !WaitForFrames(windows, counts, 600.0))
          return 1;
        const double frame = Now();
        const QSize size = window.GetRenderWindowPart()->size();
        float thickness = 0.0f;
        const auto nodes = storage->GetAll();
        for (const mitk::DataNode::Pointer &node : *nodes)
          if (dynamic_cast<mitk::FilteredFiberBundle *>(node->GetData()))
            node->GetFloatProperty("Fiber2DSliceThickness", thickness);
        std::printf("%s main %.9f\n%s opening %.9f\n%s opened %.9f\n%s frame %.9f\n%s part %d %d\n%s thickness %.9f\n",
                    Tag, started, Tag, opening, Tag, openEnded, Tag, frame, Tag, size.width(), size.height(), Tag,
                    static_cast<double>(thickness));
        return 0;
      });
  }

  // The tractogram read and drawn by its fiber mappers in four windows, without the workbench.
  int RunMappers(int argc, char **argv, const QString &anatomy, const QString &tracts, bool showAll, QSize size,
                 float thickness)
  {
    QApplication application(argc, argv);
    auto storage = mitk::StandaloneDataStorage::New();
    // The anatomy only sets the views' extent as in the workbench (read before the windows show,
    // not drawn).
    auto bounds = mitk::StandaloneDataStorage::New();
    auto anatomyNode = mitk::DataNode::New();
    try
    {
      const std::vector<mitk::BaseData::Pointer> read = mitk::IOUtil::Load(anatomy.toStdString());
      if (!read.empty())
        anatomyNode->SetData(read.front());
    }
    catch (const std::exception &error)
    {
      std::fprintf(stderr, "%s\n", error.what());
    }
    if (!anatomyNode->GetData())
      return 1;
    bounds->Add(anatomyNode);
    QWidget part;
    auto *layout = new QGridLayout(&part);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const char *const names[4] = {"axial", "sagittal", "coronal", "3d"};
    const mitk::SliceNavigationController::ViewDirection directions[3] = {
      mitk::SliceNavigationController::Axial, mitk::SliceNavigationController::Sagittal,
      mitk::SliceNavigationController::Coronal};
    std::array<QmitkRenderWindow *, 4> windows{};
    for (int i = 0; i < 4; ++i)
    {
      windows[i] = new QmitkRenderWindow(QString::fromLatin1(names[i]), i < 3 ? mitk::Standard2D : mitk::Standard3D,
                                         i < 3 ? directions[i] : mitk::SliceNavigationController::Axial, &part);
      windows[i]->GetRenderer()->SetDataStorage(storage);
      windows[i]->GetVtkRenderer()->SetBackground(0.0, 0.0, 0.0);
      windows[i]->GetVtkRenderer()->SetBackgroundAlpha(1.0);
      layout->addWidget(windows[i], i / 2, i % 2);
    }
    part.resize(size);
    part.show();
    QApplication::processEvents();
    const std::array<unsigned long, 4> counts = RenderCounts(windows);

    const double start = Now();
    mitk::FilteredFiberBundle::Pointer bundle;
    try
    {
      for (const mitk::BaseData::Pointer &data : mitk::IOUtil::Load(tracts.toStdString()))
        if (auto *read = dynamic_cast<mitk::FilteredFiberBundle *>(data.GetPointer()))
          bundle = read;
    }
    catch (const std::exception &error)
    {
      std::fprintf(stderr, "%s\n", error.what());
    }
    if (!bundle)
      return 1;
    const double loaded = Now();

    Zelto::Fiber::FiberNodeMap fiberNodes;
    auto node = mitk::DataNode::New();
    node->SetName("tracts");
    node->SetData(bundle);
    Zelto::Fiber::SetupNodeDataAndMappers(node, bundle, fiberNodes[node]);
    node->SetFloatProperty("Fiber2DSliceThickness", thickness); // the slab the workbench's 2D windows draw
    Zelto::Fiber::FiberMapperData &mapperData = fiberNodes[node].mapperData;
    const long long total = static_cast<long long>(bundle->GetNumFibers());
    const long long shown = showAll ? total : std::min<long long>(total, DefaultShown);
    Zelto::Fiber::IdSet ids;
    ids.reserve(total);
    for (long long id = 0; id < shown; ++id)
      ids.insert(id);
    mapperData.useWhole = true;
    mapperData.SetIndices(nullptr, ids);
    storage->Add(node);
    bounds->Add(node);
    mitk::RenderingManager::GetInstance()->InitializeViewsByBoundingObjects(bounds);
    if (!WaitForFrames(windows, counts, 600.0))
      return 1;
    std::printf("%s load %.9f\n%s frame %.9f\n%s start %.9f\n", Tag, loaded - start, Tag, Now(), Tag, start);
    return 0;
  }

  // --- The benchmark

  std::filesystem::path Folder()
  {
    static const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zelto-bench-workbench-startup";
    return folder;
  }

  // Runs this program again in the child mode and reads the figures it prints; `started` gets the
  // moment it was started.
  std::map<std::string, double> RunChild(const std::string &arguments, double &started)
  {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    started = Now();
    return ChildFigures("'" + self + "' " + arguments, Tag);
  }

  void Startup(benchmark::State &state)
  {
    if (!std::getenv("DISPLAY"))
    {
      state.SkipWithError("no display: run under xvfb-run");
      return;
    }
    const bool showAll = state.range(1) != 0;
    const PhantomFileNames files = PhantomFiles(Folder(), state.range(0), PointsPerStreamline);
    if (files.tracts.empty())
    {
      state.SkipWithError("the phantom's files could not be written");
      return;
    }
    const std::string all = showAll ? "1" : "0";
    const std::string settings = (Folder() / "settings").string();
    const std::string workbench =
      "--child=workbench " + all + " '" + settings + "' '" + files.anatomy + "' '" + files.tracts + "'";
    double started = 0.0;
    // Once untimed: the files in the page cache, the shader cache warm, the part's size known.
    std::map<std::string, double> values = RunChild(workbench, started);
    if (!values.count("frame"))
    {
      state.SkipWithError("the workbench did not reach its first frame");
      return;
    }
    const std::string mappers = "--child=mappers " + all + " " + std::to_string(int(values["part"])) + " " +
                                std::to_string(int(values["part_2"])) + " " + std::to_string(values["thickness"]) +
                                " '" + files.anatomy + "' '" + files.tracts + "'";

    double workbenchSeconds = 0.0;
    double execSeconds = 0.0;
    double readySeconds = 0.0;
    double openSeconds = 0.0;
    double mapperSeconds = 0.0;
    double bareSeconds = 0.0;
    double loadSeconds = 0.0;
    for (auto _ : state)
    {
      values = RunChild(workbench, started);
      if (!values.count("frame"))
      {
        state.SkipWithError("the workbench did not reach its first frame");
        return;
      }
      const double seconds = values["frame"] - started;
      workbenchSeconds += seconds;
      execSeconds += values["main"] - started;
      readySeconds += values["opening"] - started;
      openSeconds += values["opened"] - values["opening"];
      state.SetIterationTime(seconds);

      values = RunChild(mappers, started);
      if (!values.count("frame"))
      {
        state.SkipWithError("the mappers did not reach their first frame");
        return;
      }
      mapperSeconds += values["frame"] - values["start"];
      bareSeconds += values["frame"] - started;
      loadSeconds += values["load"];
    }
    const double n = static_cast<double>(state.iterations());
    if (n == 0.0)
      return;
    state.counters["workbench_s"] = workbenchSeconds / n;
    state.counters["exec_s"] = execSeconds / n;
    state.counters["ready_s"] = readySeconds / n;
    state.counters["open_s"] = openSeconds / n;
    state.counters["load_plus_render_s"] = mapperSeconds / n;
    state.counters["load_s"] = loadSeconds / n;
    state.counters["bare_s"] = bareSeconds / n;
    state.counters["overhead_pct"] = 100.0 * (workbenchSeconds / bareSeconds - 1.0);
    state.counters["overhead_vs_load_render_pct"] = 100.0 * (workbenchSeconds / mapperSeconds - 1.0);
  }
} // namespace

BENCHMARK(Startup)
  ->Args({100000, 0})
  ->Args({100000, 1})
  ->Args({1000000, 0})
  ->Args({1000000, 1})
  ->UseManualTime()
  ->Iterations(3)
  ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
  if (argc >= 2 && std::strncmp(argv[1], "--child=", 8) == 0)
  {
    mitk::SetLogSink([](const mitk::LogMessage &) {});
    const std::string mode = argv[1] + 8;
    const bool showAll = argc >= 3 && std::strcmp(argv[2], "1") == 0;
    int childArgc = 1;
    if (mode == "workbench" && argc == 6)
      return RunWorkbench(childArgc, argv, {QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5])},
                          showAll, QString::fromLocal8Bit(argv[3]));
    if (mode == "mappers" && argc == 8)
      return RunMappers(childArgc, argv, QString::fromLocal8Bit(argv[6]), QString::fromLocal8Bit(argv[7]), showAll,
                        QSize(std::atoi(argv[3]), std::atoi(argv[4])), static_cast<float>(std::atof(argv[5])));
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
