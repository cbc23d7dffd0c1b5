// The workbench on a real display. Skipped without one.
#include "WorkbenchGLTest.h"

#include "MarkedPhantom.h"

#include "QmitkRenderWindow.h"
#include "QmitkRenderWindowPart.h"
#include "QmitkWorkbenchWindow.h"
#include "berryQtViewPart.h"

#include "InteractorEmitter.h"
#include "Phantom.h"
#include <mitkCuboid.h>
#include <mitkFiberBundle.h>
#include <mitkIOUtil.h>
#include <mitkRenderingManager.h>
#include <mitkSceneIO.h>
#include <vtkCamera.h>
#include <vtkPolyData.h>
#include <vtkRenderer.h>

#include <mitkStandaloneDataStorage.h>

#include <QAbstractButton>
#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <cmath>

#include <gtest/gtest.h>

namespace
{
  // Distance of a point from the plane a window shows.
  double DistanceFromSlice(QmitkRenderWindow *window, const mitk::Point3D &point)
  {
    const mitk::PlaneGeometry *plane = window->GetSliceNavigationController()->GetCurrentPlaneGeometry();
    return plane ? (plane->Project(point) - point).GetNorm() : 1e9;
  }
} // namespace

TEST_F(WorkbenchGLTest, ClickingAndDraggingMovesTheCrosshairAndTheOtherSlices)
{
  auto node = mitk::DataNode::New();
  node->SetName("grid");
  node->SetData(WorkbenchTest::MakeImage());
  storage->Add(node);
  QmitkWorkbenchWindow window(storage);
  window.resize(900, 700);
  window.show();
  window.Reinit();
  QmitkRenderWindowPart *part = window.GetRenderWindowPart();
  QmitkRenderWindow *axial = part->GetQmitkRenderWindow(QStringLiteral("axial"));
  ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return axial->GetRenderCount() > 0; }));
  QmitkGLTest::Settle(*axial);

  // The centre at first; a click a quarter of the width to the right moves it in the axial plane.
  // The crosshair sits where the slices meet, on voxel centres (the image's voxels are 2 mm).
  const mitk::Point3D centre = part->GetSelectedPosition();
  for (const char *name : {"axial", "sagittal", "coronal"})
    EXPECT_LT(DistanceFromSlice(part->GetQmitkRenderWindow(QString::fromLatin1(name)), centre), 1e-6) << name;

  // A click a quarter of the width to the right: the crosshair goes to the voxel centre nearest to
  // the clicked point, and the sagittal and coronal windows to its slices.
  const QPointF click(axial->width() * 0.75, axial->height() * 0.5);
  const mitk::Point3D target = axial->DisplayToWorld(click);
  Press(axial, QEvent::MouseButtonPress, click, Qt::LeftButton, Qt::LeftButton);
  Press(axial, QEvent::MouseButtonRelease, click, Qt::LeftButton, Qt::NoButton);
  const mitk::Point3D clicked = part->GetSelectedPosition();
  EXPECT_NEAR(clicked[2], centre[2], 1e-6); // stays on the axial slice
  EXPECT_GT((clicked - centre).GetNorm(), 2.0);
  for (int i = 0; i < 2; ++i)
    EXPECT_LE(std::abs(clicked[i] - target[i]), 1.0 + 1e-6) << i;
  for (const char *name : {"sagittal", "coronal"})
    EXPECT_LT(DistanceFromSlice(part->GetQmitkRenderWindow(QString::fromLatin1(name)), clicked), 1e-6) << name;
  EXPECT_TRUE(window.GetPositionText().contains(QStringLiteral("value"))) << window.GetPositionText().toStdString();

  // Dragging carries it along.
  const QPointF to(axial->width() * 0.3, axial->height() * 0.4);
  Press(axial, QEvent::MouseButtonPress, click, Qt::LeftButton, Qt::LeftButton);
  Press(axial, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  Press(axial, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  const mitk::Point3D dragTarget = axial->DisplayToWorld(to);
  for (int i = 0; i < 2; ++i)
    EXPECT_LE(std::abs(part->GetSelectedPosition()[i] - dragTarget[i]), 1.0 + 1e-6) << i;
  EXPECT_GT((part->GetSelectedPosition() - clicked).GetNorm(), 2.0);

  // Zooming keeps the crosshair's world position where it is.
  const mitk::Point3D before = part->GetSelectedPosition();
  axial->ZoomBy(2.0);
  EXPECT_DOUBLE_EQ(axial->GetZoom(), 2.0);
  EXPECT_EQ(part->GetSelectedPosition(), before);
}

TEST_F(WorkbenchGLTest, ScreenshotOfTheWorkbenchWithThePhantom)
{
  Zelto::Phantom::Options options;
  options.streamlines = 2000;
  const Zelto::Phantom::Data phantom = Zelto::Phantom::Generate(options);
  auto anatomy = mitk::DataNode::New();
  anatomy->SetName("anatomy");
  anatomy->SetData(phantom.anatomy);
  storage->Add(anatomy);
  auto tracts = mitk::DataNode::New();
  tracts->SetName("tracts");
  tracts->SetData(mitk::FiberBundle::New(phantom.tracts));
  storage->Add(tracts, anatomy);
  // A cuboid of 30 x 20 x 16 mm at the centre.
  auto cuboid = mitk::Cuboid::New();
  mitk::Vector3D halfExtent;
  halfExtent[0] = 15.0;
  halfExtent[1] = 10.0;
  halfExtent[2] = 8.0;
  cuboid->GetGeometry()->SetSpacing(halfExtent);
  auto cuboidNode = mitk::DataNode::New();
  cuboidNode->SetName("cuboid");
  cuboidNode->SetData(cuboid);
  cuboidNode->SetColor(1.0f, 0.8f, 0.0f);
  storage->Add(cuboidNode);

  QmitkWorkbenchWindow window(storage);
  window.resize(1200, 900);
  window.show();
  window.Reinit();
  QmitkRenderWindowPart *part = window.GetRenderWindowPart();
  for (QmitkRenderWindow *view : part->GetWindows())
    ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return view->GetRenderCount() > 0; }));
  QmitkGLTest::Settle(*part->GetWindows()[0]);

  // Kept as a test artefact beside the test.
  const QImage shot = window.grab().toImage();
  EXPECT_TRUE(shot.save(QStringLiteral("workbench-phantom.png")));
  // Every window shows the anatomy's brain (grey value 100 of 0..200).
  for (QmitkRenderWindow *view : part->GetWindows())
  {
    const QImage picture = view->grabFramebuffer();
    EXPECT_GT(QmitkGLTest::Coverage(picture, QColor(128, 128, 128), 24), 0.05) << view->objectName().toStdString();
  }
  // The cuboid: its outline in every 2D window, over the anatomy's slice; its faces in 3D.
  for (QmitkRenderWindow *view : part->GetWindows())
    EXPECT_GT(QmitkGLTest::Coverage(view->grabFramebuffer(), QColor(255, 204, 0), 60), 0.0002)
      << view->objectName().toStdString();
  EXPECT_TRUE(window.GetPositionText().contains(QStringLiteral("(anatomy)"))) << window.GetPositionText().toStdString();
}

TEST_F(WorkbenchGLTest, DraggingACuboidInA2DWindowMovesAndResizesIt)
{
  Zelto::Phantom::Options options;
  options.streamlines = 100;
  auto anatomy = mitk::DataNode::New();
  anatomy->SetName("anatomy");
  anatomy->SetData(Zelto::Phantom::Generate(options).anatomy);
  storage->Add(anatomy);
  auto cuboid = mitk::Cuboid::New();
  mitk::Vector3D halfExtent;
  halfExtent[0] = 15.0;
  halfExtent[1] = 10.0;
  halfExtent[2] = 8.0;
  cuboid->GetGeometry()->SetSpacing(halfExtent);
  auto node = mitk::DataNode::New();
  node->SetName("cuboid");
  node->SetData(cuboid);
  auto emitter = Zelto::BoundingObject::InteractorEmitter::New();
  node->SetDataInteractor(emitter);
  storage->Add(node);
  int changed = 0;
  int unselected = 0;
  QObject::connect(emitter.GetPointer(), &Zelto::BoundingObject::InteractorEmitter::HasBeenChanged,
                   [&](mitk::BoundingObject *) { ++changed; });
  QObject::connect(emitter.GetPointer(), &Zelto::BoundingObject::InteractorEmitter::Unselected,
                   [&](mitk::BoundingObject *) { ++unselected; });

  QmitkWorkbenchWindow window(storage);
  window.resize(1000, 800);
  window.show();
  window.Reinit();
  QmitkRenderWindowPart *part = window.GetRenderWindowPart();
  QmitkRenderWindow *axial = part->GetQmitkRenderWindow(QStringLiteral("axial"));
  ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return axial->GetRenderCount() > 0; }));
  QmitkGLTest::Settle(*axial);
  const mitk::Point3D crosshair = part->GetSelectedPosition();

  // Move: press inside, three steps to the right and down, release.
  const mitk::Point3D centre = cuboid->GetGeometry()->GetOrigin();
  const QPointF start = axial->WorldToDisplay(centre) + QPointF(5, 0);
  const QPointF end = start + QPointF(60, 30);
  const mitk::Vector3D expected = axial->DisplayToWorld(end) - axial->DisplayToWorld(start);
  Press(axial, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
  for (int step = 1; step <= 3; ++step)
    Press(axial, QEvent::MouseMove, start + (end - start) * (step / 3.0), Qt::NoButton, Qt::LeftButton);
  Press(axial, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
  const mitk::Vector3D moved = cuboid->GetGeometry()->GetOrigin() - centre;
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(moved[i], expected[i], 1e-6) << i;
  EXPECT_GT(moved.GetNorm(), 5.0);
  EXPECT_NEAR(moved[2], 0.0, 1e-9); // in the axial plane
  EXPECT_EQ(changed, 3);
  EXPECT_EQ(unselected, 1);
  EXPECT_EQ(part->GetSelectedPosition(), crosshair); // the crosshair stayed

  // Resize: drag the handle on the side at +x outwards by 40 pixels.
  mitk::Point3D handle = cuboid->GetGeometry()->GetOrigin();
  handle[0] += 15.0;
  const QPointF grip = axial->WorldToDisplay(handle);
  const QPointF pulled = grip + (grip - axial->WorldToDisplay(cuboid->GetGeometry()->GetOrigin())) * (40.0 / 100.0);
  const double travel = (axial->DisplayToWorld(pulled) - axial->DisplayToWorld(grip))[0];
  Press(axial, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
  Press(axial, QEvent::MouseMove, pulled, Qt::NoButton, Qt::LeftButton);
  Press(axial, QEvent::MouseButtonRelease, pulled, Qt::LeftButton, Qt::NoButton);
  EXPECT_GT(travel, 1.0);
  EXPECT_NEAR(cuboid->GetGeometry()->GetSpacing()[0], 15.0 + 0.5 * travel, 1e-6);
  EXPECT_NEAR(cuboid->GetGeometry()->GetSpacing()[1], 10.0, 1e-9);
  EXPECT_EQ(changed, 4);
  EXPECT_EQ(unselected, 2);

  // A press outside moves the crosshair instead.
  Press(axial, QEvent::MouseButtonPress, QPointF(3, 3), Qt::LeftButton, Qt::LeftButton);
  Press(axial, QEvent::MouseButtonRelease, QPointF(3, 3), Qt::LeftButton, Qt::NoButton);
  EXPECT_NE(part->GetSelectedPosition(), crosshair);
  EXPECT_EQ(unselected, 2);
}

TEST_F(WorkbenchGLTest, WheelScrollsSlicesAndTheMouseZoomsAndPans)
{
  auto node = mitk::DataNode::New();
  node->SetName("grid");
  node->SetData(WorkbenchTest::MakeImage());
  storage->Add(node);
  QmitkWorkbenchWindow window(storage);
  window.resize(900, 700);
  window.show();
  window.Reinit();
  QmitkRenderWindowPart *part = window.GetRenderWindowPart();
  QmitkRenderWindow *axial = part->GetQmitkRenderWindow(QStringLiteral("axial"));
  ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return axial->GetRenderCount() > 0; }));
  QmitkGLTest::Settle(*axial);

  // Two notches forward: two slices (2 mm each) up; the crosshair and the other windows follow.
  const mitk::Point3D before = part->GetSelectedPosition();
  const QPointF centre(axial->width() / 2.0, axial->height() / 2.0);
  QWheelEvent wheel(centre, axial->mapToGlobal(centre), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(axial, &wheel);
  const mitk::Point3D after = part->GetSelectedPosition();
  EXPECT_NEAR(std::abs(after[2] - before[2]), 4.0, 1e-6);
  EXPECT_NEAR(after[0], before[0], 1e-9);
  EXPECT_LT(DistanceFromSlice(part->GetQmitkRenderWindow(QStringLiteral("sagittal")), after), 1e-6);

  // Middle button: the picture follows the pointer.
  const QPointF from(axial->width() * 0.4, axial->height() * 0.5);
  const QPointF to = from + QPointF(40, -25);
  const mitk::Point3D grabbed = axial->DisplayToWorld(from);
  Press(axial, QEvent::MouseButtonPress, from, Qt::MiddleButton, Qt::MiddleButton);
  Press(axial, QEvent::MouseMove, to, Qt::NoButton, Qt::MiddleButton);
  Press(axial, QEvent::MouseButtonRelease, to, Qt::MiddleButton, Qt::NoButton);
  const mitk::Point3D underPointer = axial->DisplayToWorld(to);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(underPointer[i], grabbed[i], 1e-6) << i;

  // Right button dragged up 50 pixels: 1.01^50 times larger; the crosshair stays.
  Press(axial, QEvent::MouseButtonPress, to, Qt::RightButton, Qt::RightButton);
  Press(axial, QEvent::MouseMove, to - QPointF(0, 50), Qt::NoButton, Qt::RightButton);
  Press(axial, QEvent::MouseButtonRelease, to - QPointF(0, 50), Qt::RightButton, Qt::NoButton);
  EXPECT_NEAR(axial->GetZoom(), std::pow(1.01, 50), 1e-9);
  EXPECT_EQ(part->GetSelectedPosition(), after);

  // Reinit shows the whole data again.
  window.Reinit();
  EXPECT_DOUBLE_EQ(axial->GetZoom(), 1.0);
}

TEST_F(WorkbenchGLTest, The3DWindowShowsTheDataWholeOnceItHasItsSize)
{
  Zelto::Phantom::Options options;
  options.streamlines = 10;
  auto anatomy = mitk::DataNode::New();
  anatomy->SetName("anatomy");
  anatomy->SetData(Zelto::Phantom::Generate(options).anatomy);
  storage->Add(anatomy);

  // The views are initialised while the window is still small (as when the data comes before the
  // window has its size), then the window grows.
  QmitkWorkbenchWindow window(storage);
  window.resize(320, 380);
  window.show();
  QmitkRenderWindow *view3D = window.GetRenderWindowPart()->GetQmitkRenderWindow(QStringLiteral("3d"));
  ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return view3D->GetRenderCount() > 0; }));
  window.Reinit();
  QmitkGLTest::Settle(*view3D);
  window.resize(1200, 900);
  QmitkGLTest::Settle(*view3D);
  ASSERT_GT(view3D->width(), 300);

  // The anatomy's brain (grey value 100 of 0..200) fills a good part of the window.
  const QImage picture = view3D->grabFramebuffer();
  EXPECT_GT(QmitkGLTest::Coverage(picture, QColor(128, 128, 128), 24), 0.05);

  // Turned by the user, the camera stays where the user put it when the window changes size.
  vtkCamera *camera = view3D->GetVtkRenderer()->GetActiveCamera();
  const QPointF centre(view3D->width() / 2.0, view3D->height() / 2.0);
  Press(view3D, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
  Press(view3D, QEvent::MouseMove, centre + QPointF(40, 0), Qt::NoButton, Qt::LeftButton);
  Press(view3D, QEvent::MouseButtonRelease, centre + QPointF(40, 0), Qt::LeftButton, Qt::NoButton);
  double turned[3];
  camera->GetPosition(turned);
  window.resize(1000, 800);
  QCoreApplication::processEvents();
  double after[3];
  camera->GetPosition(after);
  for (int i = 0; i < 3; ++i)
    EXPECT_DOUBLE_EQ(after[i], turned[i]) << i;
}

TEST_F(WorkbenchGLTest, AnImageAddedLaterIsDrawnOverTheImagesShown)
{
  auto anatomy = mitk::DataNode::New();
  anatomy->SetName("anatomy");
  anatomy->SetData(WorkbenchTest::MakeImage());
  storage->Add(anatomy);
  QmitkWorkbenchWindow window(storage);
  window.resize(900, 700);
  window.show();
  window.Reinit();
  QmitkRenderWindowPart *part = window.GetRenderWindowPart();
  for (QmitkRenderWindow *view : part->GetWindows())
    ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return view->GetRenderCount() > 0; }));

  // A mask over the same voxels, as made from a tractogram: red wherever it is set.
  auto mask = mitk::DataNode::New();
  mask->SetName("mask");
  mask->SetData(WorkbenchTest::MakeImage());
  mask->SetBoolProperty("binary", true);
  mask->SetColor(1.0f, 0.0f, 0.0f);
  storage->Add(mask, anatomy);
  mitk::RenderingManager::GetInstance()->RequestUpdateAll();
  for (int i = 0; i < 3; ++i)
  {
    QmitkRenderWindow *view = part->GetWindows()[i];
    QmitkGLTest::Settle(*view);
    EXPECT_GT(QmitkGLTest::Coverage(view->grabFramebuffer(), QColor(255, 0, 0), 40), 0.05)
      << view->objectName().toStdString();
  }
}

TEST_F(WorkbenchGLTest, TheFirstStartFillsMostOfTheScreenAndLaterStartsKeepTheUsersLayout)
{
  WorkbenchTest::StartPlugins();
  QSettings().clear();
  const QString marks = QStringLiteral("org.zelto.test.views.marks");
  QSize userSize;
  {
    QmitkWorkbenchWindow window(storage);
    window.RestoreLayout({marks});
    window.show();
    QCoreApplication::processEvents();
    const QRect available = window.screen()->availableGeometry();
    EXPECT_GE(window.width(), available.width() * 3 / 4);
    EXPECT_GE(window.height(), available.height() * 3 / 4);
    EXPECT_LE(window.width(), available.width());
    EXPECT_LE(window.height(), available.height());
    ASSERT_NE(window.GetViewDock(marks), nullptr); // the default views are open
    EXPECT_TRUE(window.GetViewDock(marks)->isVisible());

    // The user makes the window smaller and closes the view, then the window.
    window.resize(available.width() / 2, available.height() / 2);
    window.GetViewDock(marks)->close();
    QCoreApplication::processEvents();
    userSize = window.size();
    window.close();
  }
  QmitkWorkbenchWindow again(storage);
  again.RestoreLayout({marks});
  again.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(again.size(), userSize);
  EXPECT_EQ(again.GetViewDock(marks), nullptr);
}

// On the first start the status bar says that the sample phantom is being written, whole, beside
// the progress bar, in a folder whose name is as long as the user's.
TEST_F(WorkbenchGLTest, TheMessageWhileThePhantomIsWrittenIsNotCutByTheProgressBar)
{
  QSettings().clear();
  QTemporaryDir dir;
  const QString program = WorkbenchTest::MakePhantomStandIn(dir);
  QmitkWorkbenchWindow window(storage);
  window.RestoreLayout();
  window.show();
  window.OpenSamplePhantom(dir.filePath(QStringLiteral("home/.local/share/Zelto/Workbench/phantom")), program);

  QStatusBar *bar = window.statusBar();
  auto *progress = bar->findChild<QProgressBar *>();
  ASSERT_NE(progress, nullptr);
  ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return progress->isVisible(); }));
  QCoreApplication::processEvents();
  const QString message = bar->currentMessage();
  ASSERT_TRUE(message.contains(QStringLiteral("sample phantom"))) << message.toStdString();
  // The status bar draws its message from 6 pixels in, and cuts it 2 pixels before the first
  // widget on its right.
  const int end = 6 + bar->fontMetrics().horizontalAdvance(message);
  EXPECT_LE(end, progress->x() - 2) << "window " << window.width() << " px wide, progress bar from "
                                    << progress->x() << " px";
  EXPECT_GT(progress->width(), 20);

  // Then the phantom opens and the message goes.
  EXPECT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return storage->GetAll()->size() == 2; }));
  EXPECT_TRUE(bar->currentMessage().isEmpty());
}

// The views are fitted to what is shown when a scene opens into a workbench showing other data,
// and when a file opens into a workbench whose data was all deleted (a node without data stays, as
// the views' category nodes do): no slice is left cut or shown as a speck until File > Reinit.
TEST_F(WorkbenchGLTest, ViewsAreFittedToAnOpenedSceneAndToTheFirstDataAfterAllWasDeleted)
{
  QTemporaryDir dir;
  // A large image holding a small one, the large one as a scene; a third, of 0.5 mm voxels, as a
  // file.
  auto large = mitk::StandaloneDataStorage::New();
  auto largeNode = mitk::DataNode::New();
  largeNode->SetName("large");
  largeNode->SetData(MarkedPhantom::Make({{-30.0, -20.0, -10.0}}));
  large->Add(largeNode);
  const QString scene = dir.filePath(QStringLiteral("large.zscene"));
  ASSERT_TRUE(mitk::SceneIO::New()->SaveScene(large->GetAll(), large, scene.toStdString()));
  const QString fineFile = dir.filePath(QStringLiteral("fine.nrrd"));
  mitk::IOUtil::Save(MarkedPhantom::Make({{0.0, 0.0, 0.0}}, 0.5), fineFile.toStdString());

  auto small = mitk::DataNode::New();
  small->SetName("small");
  small->SetData(WorkbenchTest::MakeImage());
  storage->Add(small);
  WorkbenchTest::RecordingDialogs dialogs;
  QmitkWorkbenchWindow window(storage);
  window.resize(1000, 800);
  window.show();
  window.Reinit();
  QmitkRenderWindowPart *part = window.GetRenderWindowPart();
  for (QmitkRenderWindow *view : part->GetWindows())
    ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return view->GetRenderCount() > 0; }));

  dialogs.openAnswer = QStringList{scene};
  window.FileOpen();
  ASSERT_NE(storage->GetNamedNode("large"), nullptr);
  for (int i = 0; i < 3; ++i)
  {
    QmitkRenderWindow *view = part->GetWindows()[i];
    QmitkGLTest::Settle(*view);
    EXPECT_TRUE(MarkedPhantom::ShownWholeAndFitted(view->grabFramebuffer())) << view->objectName().toStdString();
  }

  // Every node deleted but one without data; then the fine image opens.
  const auto all = storage->GetAll();
  for (const auto &node : *all)
    storage->Remove(node);
  auto category = mitk::DataNode::New();
  category->SetName("Anatomies");
  storage->Add(category);
  dialogs.openAnswer = QStringList{fineFile};
  window.FileOpen();
  ASSERT_EQ(storage->GetAll()->size(), 2u);
  ASSERT_NE(storage->GetNamedNode("fine"), nullptr);
  for (int i = 0; i < 3; ++i)
  {
    QmitkRenderWindow *view = part->GetWindows()[i];
    QmitkGLTest::Settle(*view);
    EXPECT_TRUE(MarkedPhantom::ShownWholeAndFitted(view->grabFramebuffer())) << view->objectName().toStdString();
  }
  EXPECT_TRUE(dialogs.texts.isEmpty());
}

// The close button of a view's dock ends the view, as the host does: it hears of the storage no
// more, its dock goes, and Window > Show View makes a new one.
TEST_F(WorkbenchGLTest, ClosingAViewsDockEndsTheViewAndShowingItAgainMakesANewOne)
{
  WorkbenchTest::StartPlugins();
  const QString id = QStringLiteral("org.zelto.test.views.marks");
  QmitkWorkbenchWindow window(storage);
  window.resize(1000, 700);
  window.show();
  QPointer<berry::QtViewPart> view = window.ShowView(id);
  ASSERT_FALSE(view.isNull());
  QPointer<QDockWidget> dock = window.GetViewDock(id);
  ASSERT_FALSE(dock.isNull());
  storage->Add(mitk::DataNode::New());
  QCoreApplication::processEvents();
  auto *closeButton = dock->findChild<QAbstractButton *>(QStringLiteral("qt_dockwidget_closebutton"));
  ASSERT_NE(closeButton, nullptr);
  ASSERT_TRUE(closeButton->isVisible());

  const QPointF centre = QRectF(closeButton->rect()).center();
  Press(closeButton, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
  Press(closeButton, QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(view.isNull()) << "the view lives on behind its closed dock";
  EXPECT_EQ(window.GetViewDock(id), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dock.isNull());
  storage->Add(mitk::DataNode::New()); // nobody left to hear of it

  QAction *entry = nullptr;
  for (QAction *action : window.GetShowViewMenu()->actions())
    if (action->text() == QStringLiteral("Marks"))
      entry = action;
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  QDockWidget *again = window.GetViewDock(id);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->isVisible());
  auto *count = again->findChild<QLabel *>(QStringLiteral("MarkViewCount"));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->text(), QStringLiteral("0")); // a new view, which has heard of nothing yet
  storage->Add(mitk::DataNode::New());
  EXPECT_EQ(count->text(), QStringLiteral("1"));
}
