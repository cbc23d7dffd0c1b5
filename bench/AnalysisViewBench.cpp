// One drag step of a cuboid as the user meets it in the "Fiber Analysis" view, on phantom
// tractograms of 100,000 and 1,000,000 streamlines of 50 points: a Qt mouse move sent to the axial
// window of the four-window part, through the interactor, the view's wiring, the fibers manager
// and the filtering, to the new index buffer of the tract group's 2D and 3D mappers (the mapper
// data's indices). Rendering is excluded: the repaint the step requests is not carried out.
// The scene: the phantom's anatomy chosen in the view, the tractogram filed by the view, a cuboid
// made from the ROIs category's "Create" command and sized to hold about 10 % of the points, and a
// tract group of the tractogram with the cuboid active (the active-region dialog's preset).
//   ViewDrag:       the mouse move through the view, with "Show all streamlines" (1) or the view's
//                   default thinning (0: up to 10,000 streamlines shown);
//   FilteringDrag:  the filtering's own drag step on the same tractogram and cuboid with the same
//                   thinning (as zelto-bench-filtering's Drag), run before the ViewDrag case,
//                   which prints its time over this one as "x_filtering".
//   ViewDragToFrame: the same mouse move on a workbench shown on a display, timed to the axial
//                   window's repainted frame as the event loop paints it (the rendering manager's
//                   pass, the repaint, the mappers' update and upload, the draw); prints its time
//                   over ViewDrag's as "x_step". Needs a display (run under xvfb-run): skipped
//                   without one.
// Goal: under 25 ms a step at 1,000,000 streamlines.
//   zelto-bench-analysis-view [--benchmark_filter=...]     (xvfb-run -a for the frame cases)

#include "BenchSupport.h"
#include "NuroAnalysisView.h"

#include <FiberNodeData.h>
#include <FiberPredicates.h>
#include <Filtering.h>
#include <InteractorEmitter.h>
#include <Phantom.h>
#include <QmitkRenderWindow.h>
#include <QmitkRenderWindowPart.h>
#include <ZeltoViewRenderers.h>
#include <mitkWorkbenchContext.h>

#include <mitkCuboid.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkLog.h>
#include <mitkRenderingManager.h>
#include <mitkStandaloneDataStorage.h>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>

namespace
{
  using Zelto::Bench::Now;
  using Zelto::Bench::QuietOutput;

  constexpr unsigned int PointsPerStreamline = 50;
  constexpr double Fraction = 0.10;

  // One phantom tractogram in memory at a time, with 32-bit cell ids as the tractogram files load
  // them.
  mitk::FilteredFiberBundle::Pointer PhantomBundle(int64_t streamlines)
  {
    static std::map<int64_t, mitk::FilteredFiberBundle::Pointer> cache;
    if (!cache.count(streamlines))
    {
      cache.clear();
      Zelto::Phantom::Options options;
      options.streamlines = static_cast<unsigned int>(streamlines);
      options.pointsPerStreamline = PointsPerStreamline;
      auto bundle = mitk::FilteredFiberBundle::New(Zelto::Phantom::Generate(options).tracts.GetPointer());
      bundle->GetFiberPolyData()->GetLines()->ConvertTo32BitStorage();
      cache[streamlines] = bundle;
    }
    return cache[streamlines];
  }

  mitk::Image::Pointer Anatomy()
  {
    static const mitk::Image::Pointer anatomy = [] {
      Zelto::Phantom::Options options;
      options.streamlines = 4; // the images only
      return Zelto::Phantom::Generate(options).anatomy;
    }();
    return anatomy;
  }

  struct Box
  {
    mitk::Point3D centre;
    mitk::Vector3D radii;
  };

  // A box centred in the tractogram's bounds, proportional to them, holding about `fraction` of
  // the points.
  Box BoxHolding(mitk::FilteredFiberBundle *bundle, double fraction)
  {
    double centre[3];
    double radii[3];
    Zelto::Bench::BoxHolding(bundle->GetFiberPolyData()->GetPoints(), fraction, centre, radii);
    Box box;
    mitk::FillVector3D(box.centre, centre[0], centre[1], centre[2]);
    mitk::FillVector3D(box.radii, radii[0], radii[1], radii[2]);
    return box;
  }

  // The skip parameters the view sets: "Show all streamlines", or 100 % up to 10k.
  void Thinning(Zelto::Fiber::Filtering &filtering, bool showAll)
  {
    filtering.SetSkipParameters(1.0f, 10000u, showAll);
  }

  // Mean seconds of a step per case, for the View cases' ratio.
  std::map<std::string, double> &Times()
  {
    static std::map<std::string, double> times;
    return times;
  }

  std::string Key(int64_t streamlines, int64_t showAll)
  {
    return std::to_string(streamlines) + "/" + std::to_string(showAll);
  }

  // The workbench's side: storage, four render windows published to the views and as the 2D
  // renderers, the view with its form, and the main road's nodes.
  struct ViewScene
  {
    mitk::StandaloneDataStorage::Pointer storage = mitk::StandaloneDataStorage::New();
    std::unique_ptr<QmitkRenderWindowPart> part;
    std::unique_ptr<QWidget> form;
    std::unique_ptr<NuroAnalysisView> view;
    mitk::FilteredFiberBundle::Pointer bundle;
    mitk::DataNode::Pointer tractogram;
    mitk::DataNode::Pointer cuboidNode;
    mitk::DataNode::Pointer group;
    mitk::Cuboid *cuboid = nullptr;
    long long changes = 0;

    ViewScene(int64_t streamlines, bool showAll)
    {
      QuietOutput quiet;
      mitk::WorkbenchContext *context = mitk::WorkbenchContext::GetInstance();
      context->SetDataStorage(storage);
      part = std::make_unique<QmitkRenderWindowPart>();
      part->resize(800, 800);
      part->SetDataStorage(storage);
      context->SetRenderWindowPart(part.get());
      QmitkRenderWindowPart *windows = part.get();
      Zelto::View::Set2DRenderersProvider([windows] {
        Zelto::View::RendererList renderers;
        for (QmitkRenderWindow *window : windows->GetWindows())
          if (window->Is2D())
            renderers.push_back(window->GetRenderer());
        return renderers;
      });

      view = std::make_unique<NuroAnalysisView>();
      form = std::make_unique<QWidget>();
      view->CreateQtPartControl(form.get());

      Add("anatomy", Anatomy());
      bundle = PhantomBundle(streamlines);
      tractogram = Add("tractogram", bundle);
      mitk::RenderingManager::GetInstance()->InitializeViewsByBoundingObjects(storage);
      view->GetControls().chkShowAll->setChecked(showAll);

      // The cuboid, from the ROIs category's command, then sized to hold a tenth of the points.
      view->GetGroupNodes().ROIsNode->SetStringProperty("Create", "Cuboid");
      cuboidNode = storage->GetNamedNode("Selection Cube  01");
      if (!cuboidNode)
        return;
      cuboid = dynamic_cast<mitk::Cuboid *>(cuboidNode->GetData());
      const Box box = BoxHolding(bundle, Fraction);
      cuboid->GetGeometry(0)->SetSpacing(box.radii);
      cuboid->GetGeometry(0)->SetOrigin(box.centre);
      cuboid->Modified();
      part->SetSelectedPosition(box.centre);
      if (auto *emitter = dynamic_cast<Zelto::BoundingObject::InteractorEmitter *>(cuboidNode->GetDataInteractor()))
        QObject::connect(emitter, &Zelto::BoundingObject::InteractorEmitter::HasBeenChanged,
                         [this](mitk::BoundingObject *) { ++changes; });

      // The tract group, the cuboid ticked active in the dialog.
      Zelto::Bench::MakeTractGroupWithActiveRegions(tractogram, {cuboidNode});
      const auto groups = storage->GetDerivations(tractogram, Zelto::Fiber::GetTractGroupPredicate());
      if (!groups->empty())
        group = groups->front();

      view->GetFibersManager().GetFiltering().WaitForAllFutures();
      view->GetFibersManager().SelectionObjectReleased(cuboid);
      QApplication::processEvents(); // queued work of the set-up (nothing is drawn off screen)
    }

    ~ViewScene()
    {
      QuietOutput quiet;
      view.reset();
      form.reset();
      storage->Remove(storage->GetAll());
      mitk::WorkbenchContext *context = mitk::WorkbenchContext::GetInstance();
      context->SetRenderWindowPart(nullptr);
      Zelto::View::Set2DRenderersProvider({});
      part.reset();
      context->SetDataStorage(nullptr);
    }
    ViewScene(const ViewScene &) = delete;
    ViewScene &operator=(const ViewScene &) = delete;

    mitk::DataNode::Pointer Add(const std::string &name, mitk::BaseData *data)
    {
      return Zelto::Bench::AddNode(storage, name, data);
    }

    Zelto::Fiber::FiberMapperData &MapperData()
    {
      return view->GetFibersManager().GetFiberNodes()[tractogram].mapperData;
    }
  };

  void FilteringDrag(benchmark::State &state)
  {
    const bool showAll = state.range(1) != 0;
    auto bundle = PhantomBundle(state.range(0));
    Zelto::Fiber::FiberNodeMap fiberNodes;
    Zelto::Fiber::Filtering filtering(fiberNodes);
    auto node = mitk::DataNode::New();
    auto group = mitk::DataNode::New();
    node->SetData(bundle);
    const Box box = BoxHolding(bundle, Fraction);
    auto cuboid = mitk::Cuboid::New();
    cuboid->GetGeometry(0)->SetSpacing(box.radii);
    cuboid->GetGeometry(0)->SetOrigin(box.centre);
    filtering.SetLengths(0.0f, std::numeric_limits<float>::infinity());
    Thinning(filtering, showAll);
    fiberNodes[node].mapperData.bundle = bundle;
    filtering.AddDataset(node, bundle);
    filtering.WaitForAllFutures();
    filtering.EnableROIInTractGroup(node, group, cuboid);
    filtering.FilterDataset(node, bundle, true);

    bool forth = true;
    double seconds = 0.0;
    for (auto _ : state)
    {
      mitk::Point3D origin = cuboid->GetGeometry(0)->GetOrigin();
      origin[0] += forth ? 0.5 : -0.5;
      forth = !forth;
      cuboid->GetGeometry(0)->SetOrigin(origin);
      cuboid->Modified();
      const double start = Now();
      filtering.UpdateResults(cuboid, false);
      filtering.FilterDataset(node, bundle, false);
      benchmark::DoNotOptimize(fiberNodes[node].mapperData.indices.data());
      seconds += Now() - start;
    }
    if (state.iterations() > 0)
      Times()[Key(state.range(0), state.range(1))] = seconds / static_cast<double>(state.iterations());
    state.counters["drawn_streamlines"] = static_cast<double>(fiberNodes[node].mapperData.parts[group].ids.size());
  }

  void ViewDrag(benchmark::State &state)
  {
    ViewScene scene(state.range(0), state.range(1) != 0);
    if (!scene.cuboid || !scene.group)
    {
      state.SkipWithError("the view made no cuboid or no tract group");
      return;
    }
    QmitkRenderWindow *axial = scene.part->GetQmitkRenderWindow(QStringLiteral("axial"));
    axial->resize(400, 400);
    const mitk::Point3D centre = scene.cuboid->GetGeometry(0)->GetOrigin();
    const QPointF start = axial->WorldToDisplay(centre);
    const double mmPerPixel = std::abs(axial->DisplayToWorld(start + QPointF(1.0, 0.0))[0] - centre[0]);
    QMouseEvent press(QEvent::MouseButtonPress, start, axial->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(axial, &press);

    const std::vector<std::uint32_t> &indices = scene.MapperData().indices;
    double step = 1.0;
    double seconds = 0.0;
    for (auto _ : state)
    {
      const QPointF to = start + QPointF(step, 0.0);
      step = step > 0.0 ? 0.0 : 1.0;
      QMouseEvent move(QEvent::MouseMove, to, axial->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      const double begin = Now();
      QApplication::sendEvent(axial, &move);
      benchmark::DoNotOptimize(indices.data());
      seconds += Now() - begin;
    }
    const long long steps = static_cast<long long>(state.iterations());
    state.counters["signals_per_step"] = steps ? static_cast<double>(scene.changes) / static_cast<double>(steps) : 0.0;
    state.counters["step_mm"] = mmPerPixel;
    state.counters["drawn_streamlines"] = static_cast<double>(scene.MapperData().parts[scene.group].ids.size());
    const auto reference = Times().find(Key(state.range(0), state.range(1)));
    if (steps > 0 && reference != Times().end() && reference->second > 0.0)
      state.counters["x_filtering"] = seconds / static_cast<double>(steps) / reference->second;
    if (steps > 0)
      Times()["view/" + Key(state.range(0), state.range(1))] = seconds / static_cast<double>(steps);

    QMouseEvent release(QEvent::MouseButtonRelease, start, axial->mapToGlobal(start), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(axial, &release);
    // The rendering manager's pass over the steps' requests: the windows are not shown, so it
    // draws nothing.
    QCoreApplication::processEvents();
  }

  bool OnDisplay()
  {
    return QGuiApplication::platformName() == QStringLiteral("xcb");
  }

  void ViewDragToFrame(benchmark::State &state)
  {
    if (!OnDisplay())
    {
      state.SkipWithError("no display: run under xvfb-run");
      return;
    }
    ViewScene scene(state.range(0), state.range(1) != 0);
    if (!scene.cuboid || !scene.group)
    {
      state.SkipWithError("the view made no cuboid or no tract group");
      return;
    }
    QmitkRenderWindow *axial = scene.part->GetQmitkRenderWindow(QStringLiteral("axial"));
    scene.part->show();
    // Shown and painted once, with nothing left to paint.
    const auto settle = [axial] {
      unsigned long count = axial->GetRenderCount();
      for (int quiet = 0, rounds = 0; (quiet < 10 || count == 0) && rounds < 500; ++rounds)
      {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        quiet = axial->GetRenderCount() == count ? quiet + 1 : 0;
        count = axial->GetRenderCount();
      }
    };
    settle();
    const mitk::Point3D centre = scene.cuboid->GetGeometry(0)->GetOrigin();
    const QPointF start = axial->WorldToDisplay(centre);
    QMouseEvent press(QEvent::MouseButtonPress, start, axial->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(axial, &press);
    settle();

    double step = 1.0;
    double seconds = 0.0;
    long long missed = 0;
    for (auto _ : state)
    {
      const QPointF to = start + QPointF(step, 0.0);
      step = step > 0.0 ? 0.0 : 1.0;
      // The frame: the event loop runs until the axial window has painted (at most two seconds).
      bool painted = false;
      seconds += Zelto::Bench::MoveToFrame(axial, to, 2.0, painted);
      missed += !painted;
      state.PauseTiming();
      settle(); // the other windows' repaints, outside the measure
      state.ResumeTiming();
    }
    const long long steps = static_cast<long long>(state.iterations());
    state.counters["unpainted_steps"] = static_cast<double>(missed);
    const auto reference = Times().find("view/" + Key(state.range(0), state.range(1)));
    if (steps > 0 && reference != Times().end() && reference->second > 0.0)
      state.counters["x_step"] = seconds / static_cast<double>(steps) / reference->second;

    QMouseEvent release(QEvent::MouseButtonRelease, start, axial->mapToGlobal(start), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(axial, &release);
    settle();
  }

} // namespace

// Each size's FilteringDrag cases run right before its ViewDrag cases, on the same cached
// tractogram, and these before the ViewDragToFrame cases.
BENCHMARK(FilteringDrag)->Args({100000, 1})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(ViewDrag)->Args({100000, 1})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(ViewDragToFrame)->Args({100000, 1})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(FilteringDrag)->Args({1000000, 1})->Args({1000000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(ViewDrag)->Args({1000000, 1})->Args({1000000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(ViewDragToFrame)->Args({1000000, 1})->Args({1000000, 0})->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
  // On a display the frame cases show the workbench there (the other cases show nothing and so
  // render nothing); without one, widgets without a window.
  if (!std::getenv("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", std::getenv("DISPLAY") ? "xcb" : "offscreen");
  // The view reports every node it files: keep the measurement's output to the results.
  mitk::SetLogSink([](const mitk::LogMessage &) {});
  // The render windows' widgets say once each that there is no OpenGL off screen.
  static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (message.startsWith(QStringLiteral("QOpenGLWidget is not supported")))
      return;
    if (previous)
      previous(type, context, message);
    else
      std::fprintf(stderr, "%s\n", qPrintable(message));
  });
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
