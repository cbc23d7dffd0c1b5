// One drag step of a selection object in the workbench's 2D windows, from the mouse event to the
// object's new geometry and the emitted signal, without rendering (the repaint it requests is not
// carried out). Goal: under 1 ms a step.
//   Emitter:     the interactor's move handling alone (pointer event in world coordinates)
//   MouseEvent:  a Qt mouse move sent to the axial window of the four-window part: the event
//                filter, the display-to-world conversion and the interactor
//   zelto-bench-workbench-interaction

#include <InteractorEmitter.h>
#include <Phantom.h>
#include <QmitkRenderWindow.h>
#include <QmitkRenderWindowPart.h>

#include <mitkCuboid.h>
#include <mitkPlaneGeometry.h>
#include <mitkRenderingManager.h>
#include <mitkStandaloneDataStorage.h>

#include <QApplication>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
  struct Scene
  {
    Scene()
    {
      Zelto::Phantom::Options options;
      options.streamlines = 100;
      anatomy->SetData(Zelto::Phantom::Generate(options).anatomy);
      storage->Add(anatomy);
      mitk::Vector3D radii;
      radii[0] = 15.0;
      radii[1] = 10.0;
      radii[2] = 8.0;
      cuboid->GetGeometry()->SetSpacing(radii);
      node->SetData(cuboid);
      node->SetDataInteractor(emitter);
      storage->Add(node);
      QObject::connect(emitter.GetPointer(), &Zelto::BoundingObject::InteractorEmitter::HasBeenChanged,
                       [this](mitk::BoundingObject *) { ++changes; });
    }

    mitk::StandaloneDataStorage::Pointer storage = mitk::StandaloneDataStorage::New();
    mitk::DataNode::Pointer anatomy = mitk::DataNode::New();
    mitk::Cuboid::Pointer cuboid = mitk::Cuboid::New();
    mitk::DataNode::Pointer node = mitk::DataNode::New();
    Zelto::BoundingObject::InteractorEmitter::Pointer emitter = Zelto::BoundingObject::InteractorEmitter::New();
    long long changes = 0;
  };

  void Emitter(benchmark::State &state)
  {
    Scene scene;
    auto plane = mitk::PlaneGeometry::New();
    plane->InitializeStandardPlane(scene.anatomy->GetData()->GetGeometry(), mitk::AnatomicalPlane::Axial, 36);
    mitk::PointerEvent event;
    event.plane = plane;
    event.mmPerPixel = 0.5;
    event.world = plane->Project(scene.cuboid->GetGeometry()->GetOrigin());
    scene.emitter->HandlePointerEvent(event);
    event.type = mitk::PointerEvent::Move;
    double step = 0.5;
    for (auto _ : state)
    {
      event.world[0] += step;
      step = -step;
      scene.emitter->HandlePointerEvent(event);
    }
    state.counters["signals"] = static_cast<double>(scene.changes);
    event.type = mitk::PointerEvent::Release;
    scene.emitter->HandlePointerEvent(event);
  }
  BENCHMARK(Emitter);

  void MouseEvent(benchmark::State &state)
  {
    Scene scene;
    QmitkRenderWindowPart part;
    part.resize(800, 800);
    part.SetDataStorage(scene.storage);
    mitk::RenderingManager::GetInstance()->InitializeViewsByBoundingObjects(scene.storage);
    QmitkRenderWindow *axial = part.GetQmitkRenderWindow(QStringLiteral("axial"));
    axial->resize(400, 400);
    const QPointF start = axial->WorldToDisplay(scene.cuboid->GetGeometry()->GetOrigin());
    QMouseEvent press(QEvent::MouseButtonPress, start, axial->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(axial, &press);
    double step = 1.0;
    for (auto _ : state)
    {
      const QPointF to = start + QPointF(step, 0.0);
      step = step > 0.0 ? 0.0 : 1.0;
      QMouseEvent move(QEvent::MouseMove, to, axial->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(axial, &move);
    }
    state.counters["signals"] = static_cast<double>(scene.changes);
    QMouseEvent release(QEvent::MouseButtonRelease, start, axial->mapToGlobal(start), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(axial, &release);
  }
  BENCHMARK(MouseEvent);
} // namespace

int main(int argc, char **argv)
{
  // Widgets without a window on screen: the steps render nothing.
  if (!std::getenv("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
