// The workbench's memory with the "Fiber Analysis" view open on a phantom tractogram of N
// streamlines of 50 points (anatomy.nii.gz and tracts.trk, written once to a temporary folder),
// against the raw points (N x 50 x 3 floats), beside nibabel loading the same file.
//   Each size runs in a fresh process (this program run again with --child=workbench), so that
//   peaks of different sizes never mix: the workbench started as zelto-workbench starts it
//   (plug-ins from the folder beside the program, the view opened from the kept layout, its "2D"
//   button pressed so that all four windows draw the streamlines, the default thinning: 10,000
//   shown), the two files opened, then the first frame of the four windows; then a cuboid made
//   from the ROIs category's "Create" command, sized to hold about 10 % of the points, a tract
//   group of the tractogram with the cuboid active, and a drag of the cuboid in the axial window
//   (Qt mouse moves of one pixel, each timed to the axial window's repainted frame).
// Figures:
//   raw_MB          the points as floats (N x 50 x 12 bytes)
//   empty_MB        resident memory of the workbench before the files open
//   peak_MB         the process's peak resident memory (VmHWM) at the end, and over raw
//   settled_MB      resident memory (VmRSS) after the first frame and the drag, and over raw
//   frame_peak_MB   the peak up to the first frame (before the cuboid)
//   first_frame_s   from the process's start to the first frame of the four windows (the case's
//                   time); open_to_frame_s from the files' opening
//   drag_first_ms   the drag's first step; drag_step_ms the mean of the steps after it
//   nibabel_peak_MB nibabel.streamlines.load of the same file, its process's peak resident memory
//                   (bench/nibabel_tractogram_io.py --memory), and peak_MB over it
// Goals: at 1,000,000 streamlines the peak at most 2.5 x the raw points; at 10,000,000 the whole
// run completes on a 24 GB machine. The 10,000,000 case (6 GB of raw points, a 6 GB file written
// to the temporary folder) runs only when asked for with --large.
// Needs a display: run under xvfb-run (Mesa's llvmpipe without a GPU).
//   xvfb-run -a -s "-screen 0 1920x1200x24" zelto-bench-memory [--large] [--benchmark_filter=...]

#include "WorkbenchChild.h"

#include <FiberPredicates.h>
#include <GroupNodes.h>

#include <mitkCuboid.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkLog.h>
#include <mitkStandaloneDataStorage.h>

#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <QApplication>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#ifndef ZELTO_NIBABEL_SCRIPT
#define ZELTO_NIBABEL_SCRIPT "nibabel_tractogram_io.py"
#endif

namespace
{
  using namespace Zelto::Bench;

  constexpr unsigned int PointsPerStreamline = 50;
  constexpr double Fraction = 0.10; // of the points inside the dragged cuboid
  constexpr int DragSteps = 12;

  // A field of /proc/self/status ("VmHWM", "VmRSS") in bytes; 0 when missing.
  double StatusBytes(const char *field)
  {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
      if (line.compare(0, key.size(), key) == 0)
        return 1024.0 * std::atof(line.c_str() + key.size()); // "   123456 kB"
    return 0.0;
  }

  // --- The child process

  // The cuboid made as the user makes it (the ROIs category's "Create" command), sized to hold a
  // tenth of the points, and a tract group of the tractogram with it active (the active-region
  // dialog's preset). Null when the view made no cuboid.
  mitk::Cuboid *MakeCuboidAndGroup(mitk::DataStorage *storage, QmitkRenderWindowPart *part)
  {
    mitk::DataNode::Pointer rois;
    mitk::DataNode::Pointer tractogram;
    mitk::FilteredFiberBundle *bundle = nullptr;
    const auto nodes = storage->GetAll();
    for (const mitk::DataNode::Pointer &node : *nodes)
    {
      std::string category;
      if (node->GetStringProperty(Zelto::Fiber::GroupNodes::CategoryPropertyName, category) &&
          category == Zelto::Fiber::GroupNodes::ROIsCategoryName)
        rois = node;
      if (auto *data = dynamic_cast<mitk::FilteredFiberBundle *>(node->GetData()))
        if (!bundle)
        {
          bundle = data;
          tractogram = node;
        }
    }
    if (!rois || !bundle)
      return nullptr;
    rois->SetStringProperty("Create", "Cuboid");
    mitk::DataNode::Pointer cuboidNode = storage->GetNamedNode("Selection Cube  01");
    auto *cuboid = cuboidNode ? dynamic_cast<mitk::Cuboid *>(cuboidNode->GetData()) : nullptr;
    if (!cuboid)
      return nullptr;
    double centre[3];
    double radii[3];
    BoxHolding(bundle->GetFiberPolyData()->GetPoints(), Fraction, centre, radii);
    mitk::Point3D origin;
    mitk::Vector3D spacing;
    mitk::FillVector3D(origin, centre[0], centre[1], centre[2]);
    mitk::FillVector3D(spacing, radii[0], radii[1], radii[2]);
    cuboid->GetGeometry(0)->SetSpacing(spacing);
    cuboid->GetGeometry(0)->SetOrigin(origin);
    cuboid->Modified();
    part->SetSelectedPosition(origin);

    MakeTractGroupWithActiveRegions(tractogram, {cuboidNode});
    return cuboid;
  }

  // The cuboid dragged in the axial window by one pixel back and forth, each step timed from the
  // mouse move to the axial window's repainted frame; returns the seconds of each step.
  std::vector<double> Drag(QmitkRenderWindow *axial, const RenderWindows &windows, const mitk::Point3D &centre)
  {
    std::vector<double> steps;
    const QPointF start = axial->WorldToDisplay(centre);
    QMouseEvent press(QEvent::MouseButtonPress, start, axial->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(axial, &press);
    Settle(windows, 60.0);
    double offset = 1.0;
    for (int i = 0; i < DragSteps; ++i)
    {
      const QPointF to = start + QPointF(offset, 0.0);
      offset = offset > 0.0 ? 0.0 : 1.0;
      bool painted = false;
      steps.push_back(MoveToFrame(axial, to, 60.0, painted));
      Settle(windows, 60.0); // the other windows' repaints, outside the measure
    }
    QMouseEvent release(QEvent::MouseButtonRelease, start, axial->mapToGlobal(start), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(axial, &release);
    Settle(windows, 600.0);
    return steps;
  }

  // As zelto-workbench's main(), to the first frame after the files open, then the drag.
  int RunWorkbench(int argc, char **argv, const QStringList &files, const QString &settingsFolder)
  {
    const double started = Now();
    return RunAsWorkbench(
      argc, argv, QStringLiteral("Memory"), settingsFolder, false, // the default thinning
      [&](QmitkWorkbenchWindow &window, mitk::DataStorage *storage) {
        const RenderWindows windows = window.GetRenderWindowPart()->GetWindows();
        Settle(windows, 60.0);
        const double empty = StatusBytes("VmRSS");
        RenderCountList counts{};
        double opening = 0.0;
        const bool opened = OpenFromEventLoop(window, files, counts, opening);
        if (!opened || !WaitForFrames(windows, counts, 1800.0))
          return 1;
        const double frame = Now();
        const double framePeak = StatusBytes("VmHWM");
        mitk::Cuboid *cuboid = MakeCuboidAndGroup(storage, window.GetRenderWindowPart());
        if (!cuboid)
        {
          std::fprintf(stderr, "the view made no cuboid\n");
          return 1;
        }
        Settle(windows, 600.0);
        const std::vector<double> steps = Drag(window.GetRenderWindowPart()->GetQmitkRenderWindow(QStringLiteral("axial")),
                                               windows, cuboid->GetGeometry(0)->GetOrigin());
        double rest = 0.0;
        for (size_t i = 1; i < steps.size(); ++i)
          rest += steps[i];
        std::printf("%s main %.9f\n%s opening %.9f\n%s frame %.9f\n", Tag, started, Tag, opening, Tag, frame);
        std::printf("%s empty %.0f\n%s frame_peak %.0f\n%s peak %.0f\n%s settled %.0f\n", Tag, empty, Tag,
                    framePeak, Tag, StatusBytes("VmHWM"), Tag, StatusBytes("VmRSS"));
        std::printf("%s drag_first %.9f\n%s drag_step %.9f\n", Tag, steps.front(), Tag,
                    rest / static_cast<double>(steps.size() - 1));
        std::fflush(stdout);
        return 0;
      });
  }

  // --- The benchmark

  std::filesystem::path Folder()
  {
    static const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zelto-bench-memory";
    return folder;
  }

  void Memory(benchmark::State &state)
  {
    if (!std::getenv("DISPLAY"))
    {
      state.SkipWithError("no display: run under xvfb-run");
      return;
    }
    const int64_t streamlines = state.range(0);
    const PhantomFileNames files = PhantomFiles(Folder(), streamlines, PointsPerStreamline);
    if (files.tracts.empty())
    {
      state.SkipWithError("the phantom's files could not be written");
      return;
    }
    const double raw = static_cast<double>(streamlines) * PointsPerStreamline * 3 * sizeof(float);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string child = "'" + self + "' --child=workbench '" + (Folder() / "settings").string() + "' '" +
                              files.anatomy + "' '" + files.tracts + "'";
    std::map<std::string, double> values;
    for (auto _ : state)
    {
      values = ChildFigures(child, Tag);
      if (!values.count("peak"))
      {
        state.SkipWithError("the workbench did not reach the end of the drag");
        return;
      }
      state.SetIterationTime(values["frame"] - values["main"]);
    }
    constexpr double MB = 1024.0 * 1024.0;
    state.counters["raw_MB"] = raw / MB;
    state.counters["empty_MB"] = values["empty"] / MB;
    state.counters["frame_peak_MB"] = values["frame_peak"] / MB;
    state.counters["peak_MB"] = values["peak"] / MB;
    state.counters["peak_x_raw"] = values["peak"] / raw;
    state.counters["settled_MB"] = values["settled"] / MB;
    state.counters["settled_x_raw"] = values["settled"] / raw;
    state.counters["first_frame_s"] = values["frame"] - values["main"];
    state.counters["open_to_frame_s"] = values["frame"] - values["opening"];
    state.counters["drag_first_ms"] = 1e3 * values["drag_first"];
    state.counters["drag_step_ms"] = 1e3 * values["drag_step"];

    // nibabel's load of the same file in a process of its own.
    const std::map<std::string, double> nibabel =
      ChildFigures("/usr/bin/python3 '" ZELTO_NIBABEL_SCRIPT "' --memory '" + files.tracts + "' 2>/dev/null", nullptr);
    const auto peak = nibabel.find("peak_rss");
    if (peak != nibabel.end() && peak->second > 0.0)
    {
      state.counters["nibabel_peak_MB"] = peak->second / MB;
      state.counters["peak_x_nibabel"] = values["peak"] / peak->second;
    }
    else
      state.SetLabel("nibabel not available (/usr/bin/python3 with python3-nibabel)");
  }
} // namespace

int main(int argc, char **argv)
{
  if (argc >= 2 && std::strncmp(argv[1], "--child=", 8) == 0)
  {
    mitk::SetLogSink([](const mitk::LogMessage &) {});
    int childArgc = 1;
    if (std::strcmp(argv[1], "--child=workbench") == 0 && argc == 5)
      return RunWorkbench(childArgc, argv, {QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4])},
                          QString::fromLocal8Bit(argv[2]));
    return 2;
  }
  // The 10,000,000-streamline case only when asked for: it needs about 16 GB free.
  bool large = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--large") == 0)
    {
      large = true;
      for (int j = i; j + 1 < argc; ++j)
        argv[j] = argv[j + 1];
      --argc;
      break;
    }
  auto *memory = benchmark::RegisterBenchmark("Memory", Memory);
  memory->Arg(1000000);
  if (large)
    memory->Arg(10000000);
  memory->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
