// The tracking view's re-track on one drag step of a cuboid holding 1,000 seeds (10 per axis) in
// a bundle of the phantom: from the interactor's "changed" signal to the output node's new line
// cells, which the fiber mappers turn into their index buffer (rendering excluded). Beside it, in
// the same run, the tracker alone re-seeding from the same cuboid positions. Both alternate the
// cuboid between two positions half a voxel apart, with the same random seed. A third case runs
// the two in turn on each position, so that the load of a shared machine weighs on both alike;
// its ratio is printed at the end. The goal: the view adds under 20 % to the tracker's time.
//   zelto-bench-rtt-view [--benchmark_filter=...]

#include "NuroRTTView.h"

#include "DataNodeAndPropertiesTableModel.h"
#include "InteractorEmitter.h"
#include "mitkWorkbenchContext.h"

#include <MaximaData.h>
#include <Phantom.h>
#include <RTT.h>

#include <mitkCuboid.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkLog.h>
#include <mitkStandaloneDataStorage.h>

#include <vtkCellArray.h>
#include <vtkPolyData.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QTableView>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
  using Zelto::Fiber::RTT;

  double Now()
  {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

  // The workbench side: the phantom's mask and peaks, a cuboid with its interactor, the view with
  // the cuboid selected in its table.
  struct Scene
  {
    Zelto::Phantom::Data phantom;
    mitk::StandaloneDataStorage::Pointer storage = mitk::StandaloneDataStorage::New();
    mitk::DataNode::Pointer cuboidNode = mitk::DataNode::New();
    mitk::Cuboid::Pointer cuboid = mitk::Cuboid::New();
    Zelto::BoundingObject::InteractorEmitter::Pointer emitter = Zelto::BoundingObject::InteractorEmitter::New();
    std::unique_ptr<QWidget> form = std::make_unique<QWidget>();
    std::unique_ptr<NuroRTTView> view;
    mitk::Point3D positions[2];

    Scene()
    {
      Zelto::Phantom::Options options;
      options.streamlines = 4; // only the images are used
      phantom = Zelto::Phantom::Generate(options);
      mitk::WorkbenchContext::GetInstance()->SetDataStorage(storage);

      auto mask = mitk::DataNode::New();
      mask->SetName("brain");
      mask->SetData(phantom.mask);
      mask->SetBoolProperty("binary", false);
      storage->Add(mask);
      auto peaks = mitk::DataNode::New();
      peaks->SetName("peaks");
      peaks->SetData(phantom.peaks);
      storage->Add(peaks);

      // A 6 mm cube half-way along the first bundle, and the same moved by half a voxel.
      double centre[3], tangent[3];
      Zelto::Phantom::CentreAt(Zelto::Phantom::Bundles().front(), 0.5, centre, tangent);
      mitk::FillVector3D(positions[0], centre[0], centre[1], centre[2]);
      mitk::FillVector3D(positions[1], centre[0] + 1.0, centre[1], centre[2]);
      mitk::Vector3D radii;
      radii.Fill(3.0);
      cuboid->GetGeometry(0)->SetOrigin(positions[0]);
      cuboid->GetGeometry(0)->SetSpacing(radii);
      cuboidNode->SetName("cuboid");
      cuboidNode->SetData(cuboid);
      cuboidNode->SetDataInteractor(emitter);
      storage->Add(cuboidNode);

      view = std::make_unique<NuroRTTView>();
      view->CreateQtPartControl(form.get());
      QTableView *table = view->GetControls().tvBinaryMasks;
      const auto *model = static_cast<const Zelto::Widgets::DataNodeAndPropertiesTableModel *>(table->model());
      table->selectionModel()->select(model->index(model->Find(cuboidNode), 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    ~Scene()
    {
      view.reset();
      mitk::WorkbenchContext::GetInstance()->SetDataStorage(nullptr);
    }
  };

  Scene &TheScene()
  {
    static Scene scene;
    return scene;
  }

  // Seconds of the interleaved case, for the ratio printed at the end.
  double trackerSeconds = 0.0;
  double viewSeconds = 0.0;

  void Counters(benchmark::State &state, const mitk::FilteredFiberBundle *output, unsigned int seeds)
  {
    state.counters["streamlines"] = static_cast<double>(output->GetFiberPolyData()->GetNumberOfCells());
    state.counters["seeds"] = seeds;
  }

  void TrackerAlone(benchmark::State &state)
  {
    Scene &scene = TheScene();
    auto output = mitk::FilteredFiberBundle::New(true);
    RTT tracker;
    tracker.SetRTTFibers(output);
    tracker.SetTrackingMaskGeometry(scene.phantom.mask->GetGeometry(0));
    tracker.maxima = &Zelto::Fiber::MaximaData::Instance().Get(scene.view->GetPeaksNode());
    std::srand(1);
    int step = 0;
    for (auto _ : state)
    {
      scene.cuboid->GetGeometry(0)->SetOrigin(scene.positions[++step % 2]);
      tracker.SeedFromSelectionObject(scene.cuboid);
    }
    Counters(state, output, tracker.seedCount);
  }

  void ViewDragStep(benchmark::State &state)
  {
    Scene &scene = TheScene();
    const NuroRTTView::RTTData *entry = scene.view->GetRTTData(scene.cuboidNode);
    if (!entry)
    {
      state.SkipWithError("the cuboid was not tracked");
      return;
    }
    std::srand(1);
    int step = 0;
    for (auto _ : state)
    {
      scene.cuboid->GetGeometry(0)->SetOrigin(scene.positions[++step % 2]);
      emit scene.emitter->HasBeenChanged(scene.cuboid);
    }
    Counters(state, entry->outputBundle, entry->tracker.seedCount);
  }
  // The tracker alone and the view's step in turn, on the same positions.
  void ViewOverTracker(benchmark::State &state)
  {
    Scene &scene = TheScene();
    if (!scene.view->GetRTTData(scene.cuboidNode))
    {
      state.SkipWithError("the cuboid was not tracked");
      return;
    }
    auto output = mitk::FilteredFiberBundle::New(true);
    RTT tracker;
    tracker.SetRTTFibers(output);
    tracker.SetTrackingMaskGeometry(scene.phantom.mask->GetGeometry(0));
    tracker.maxima = &Zelto::Fiber::MaximaData::Instance().Get(scene.view->GetPeaksNode());
    double alone = 0.0, inView = 0.0;
    int step = 0;
    for (auto _ : state)
    {
      scene.cuboid->GetGeometry(0)->SetOrigin(scene.positions[++step % 2]);
      std::srand(static_cast<unsigned int>(step));
      double start = Now();
      tracker.SeedFromSelectionObject(scene.cuboid);
      alone += Now() - start;
      std::srand(static_cast<unsigned int>(step));
      start = Now();
      emit scene.emitter->HasBeenChanged(scene.cuboid);
      inView += Now() - start;
    }
    trackerSeconds = alone;
    viewSeconds = inView;
    state.counters["tracker_ms"] = 1e3 * alone / static_cast<double>(state.iterations());
    state.counters["view_ms"] = 1e3 * inView / static_cast<double>(state.iterations());
    state.counters["ratio"] = inView / alone;
  }
} // namespace

BENCHMARK(TrackerAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ViewDragStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ViewOverTracker)->Unit(benchmark::kMillisecond)->MinTime(4.0);

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // The view's log lines would only slow the steps down.
  mitk::SetLogSink([](const mitk::LogMessage &) {});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (trackerSeconds > 0.0 && viewSeconds > 0.0)
    std::printf("view drag step / tracker alone, in turn: %.3f (the view adds %.1f %%; goal: under 20 %%)\n",
                viewSeconds / trackerSeconds, 100.0 * (viewSeconds / trackerSeconds - 1.0));
  benchmark::Shutdown();
  return 0;
}
