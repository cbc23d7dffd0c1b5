// The tracking view in the workbench on a real display. Skipped without one.
#include "NuroRTTView.h"

#include "DataNodeAndPropertiesTableModel.h"
#include "QmitkDataStorageComboBox.h"
#include "InteractorEmitter.h"
#include "QmitkGLTestSupport.h"
#include "QmitkRenderWindow.h"
#include "QmitkRenderWindowPart.h"
#include "QmitkWorkbenchWindow.h"
#include "QtTestInput.h"
#include "berryPluginFramework.h"
#include "mitkDialogProvider.h"
#include "usModuleLoader.h"

#include <Mappers2DSettingsWidget.h>
#include <Phantom.h>
#include <Saver.h>
#include <ZeltoViewRenderers.h>

#include <MaximaData.h>
#include <mitkCuboid.h>
#include <mitkPeakImageMapper2D.h>
#include <mitkSceneIO.h>
#include <mitkStandaloneDataStorage.h>

#include <vtkPolyData.h>

#include <QAbstractButton>
#include <QAction>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QPointer>
#include <QSlider>
#include <QSpinBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace
{
  // Share of the pixels of a picture with a strong colour (streamlines coloured by direction;
  // the anatomy is grey), leaving out, when given, the crosshair's two lines through `crossing` and
  // the colour of a shown cuboid.
  double Colourful(const QImage &picture, std::optional<QPointF> crossing = {}, std::optional<QColor> cuboid = {})
  {
    qint64 count = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
      {
        if (crossing && (std::abs(x - crossing->x()) < 3 || std::abs(y - crossing->y()) < 3))
          continue;
        const QColor c = picture.pixelColor(x, y);
        const int high = std::max({c.red(), c.green(), c.blue()});
        const int low = std::min({c.red(), c.green(), c.blue()});
        const bool likeCuboid = cuboid && std::abs(c.red() - cuboid->red()) < 60 &&
                                std::abs(c.green() - cuboid->green()) < 60 && std::abs(c.blue() - cuboid->blue()) < 60;
        if (high - low > 90 && !likeCuboid)
          ++count;
      }
    return static_cast<double>(count) / (static_cast<double>(picture.width()) * picture.height());
  }

  void IsolateSettings()
  {
    static QTemporaryDir settingsDir;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  }

  // A click of the left button at a point of the widget, through Qt's event delivery.
  void Click(QWidget *widget, QPoint at)
  {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
    {
      QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(widget, &event);
    }
  }

  // Records the message boxes instead of showing them.
  class RecordingDialogs : public mitk::DialogProvider
  {
  public:
    RecordingDialogs() { mitk::DialogProvider::SetInstance(this); }
    ~RecordingDialogs() override { mitk::DialogProvider::SetInstance(nullptr); }
    QAbstractButton *Exec(QMessageBox &box) override
    {
      texts << box.text();
      return nullptr;
    }
    QStringList texts;
  };

  mitk::DataNode::Pointer Add(mitk::DataStorage *storage, const char *name, mitk::BaseData *data, bool visible)
  {
    auto node = mitk::DataNode::New();
    node->SetName(name);
    node->SetData(data);
    node->SetVisibility(visible);
    storage->Add(node);
    return node;
  }

  // What tracking from a cuboid needs of the phantom, added hidden: its mask (as a plain image) and
  // its peaks.
  void AddPhantomMaskAndPeaks(mitk::DataStorage *storage, const Zelto::Phantom::Data &phantom)
  {
    auto mask = Add(storage, "brain", phantom.mask, false);
    mask->SetBoolProperty("binary", false);
    Add(storage, "peaks", phantom.peaks, false);
  }

  // A 16 mm cube on the phantom's first bundle (half-way along it unless told), shown and
  // draggable; its centre and the bundle's direction there.
  struct CuboidOnBundle
  {
    mitk::DataNode::Pointer node;
    mitk::Cuboid::Pointer cuboid;
    mitk::Point3D origin;
    double tangent[3];
  };

  CuboidOnBundle AddCuboidOnFirstBundle(mitk::DataStorage *storage, const char *name = "Cuboid", double t = 0.5)
  {
    CuboidOnBundle placed;
    double centre[3];
    Zelto::Phantom::CentreAt(Zelto::Phantom::Bundles().front(), t, centre, placed.tangent);
    placed.cuboid = mitk::Cuboid::New();
    mitk::FillVector3D(placed.origin, centre[0], centre[1], centre[2]);
    mitk::Vector3D radii;
    radii.Fill(8.0);
    placed.cuboid->GetGeometry(0)->SetOrigin(placed.origin);
    placed.cuboid->GetGeometry(0)->SetSpacing(radii);
    placed.node = Add(storage, name, placed.cuboid, true);
    placed.node->SetDataInteractor(Zelto::BoundingObject::InteractorEmitter::New());
    return placed;
  }

  // The phantom of which only the images are used.
  Zelto::Phantom::Data ImagesPhantom()
  {
    Zelto::Phantom::Options options;
    options.streamlines = 4;
    return Zelto::Phantom::Generate(options);
  }

  // The workbench window at the size of the rendering tests, fitted to the data, once each of its
  // render windows has drawn.
  void ShowFitted(QmitkWorkbenchWindow &window)
  {
    window.resize(1200, 900);
    window.show();
    window.Reinit();
    for (QmitkRenderWindow *view : window.GetRenderWindowPart()->GetWindows())
      ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return view->GetRenderCount() > 0; }));
  }
} // namespace

// Streamlines tracked from a cuboid in a bundle of the phantom show in the 3D window and, where
// they cross the slice, in the 2D windows; the picture is kept beside the test.
TEST(NuroRTTViewGLTest, ScreenshotOfStreamlinesTrackedFromACuboid)
{
  if (!QmitkGLTest::EnsureApplication())
    GTEST_SKIP() << "no display";
  IsolateSettings();

  const Zelto::Phantom::Data phantom = ImagesPhantom();
  auto storage = mitk::StandaloneDataStorage::New();
  Add(storage, "anatomy", phantom.anatomy, true);
  AddPhantomMaskAndPeaks(storage, phantom);
  const CuboidOnBundle placed = AddCuboidOnFirstBundle(storage);
  const mitk::DataNode::Pointer cuboidNode = placed.node;
  mitk::Cuboid *cuboid = placed.cuboid;
  const mitk::Point3D origin = placed.origin;
  const double *tangent = placed.tangent;
  cuboidNode->SetColor(0.6f, 0.6f, 0.6f);

  QmitkWorkbenchWindow window(storage);
  ASSERT_NO_FATAL_FAILURE(ShowFitted(window));
  QmitkRenderWindowPart *part = window.GetRenderWindowPart();
  QmitkGLTest::Settle(*part->GetWindows()[0]);
  QmitkRenderWindow *threeD = part->GetWindows().back();
  const double before = Colourful(threeD->grabFramebuffer());

  NuroRTTView view;
  QWidget form;
  view.CreateQtPartControl(&form);
  QTableView *table = view.GetControls().tvBinaryMasks;
  ASSERT_TRUE(table->isEnabled());
  const auto *model = static_cast<const Zelto::Widgets::DataNodeAndPropertiesTableModel *>(table->model());
  table->selectionModel()->select(model->index(model->Find(cuboidNode), 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const NuroRTTView::RTTData *entry = view.GetRTTData(cuboidNode);
  ASSERT_NE(entry, nullptr);
  ASSERT_GT(entry->outputBundle->GetFiberPolyData()->GetNumberOfCells(), 100);
  QmitkGLTest::Settle(*threeD);

  const QImage shot = window.grab().toImage();
  EXPECT_TRUE(shot.save(QStringLiteral("rtt-view-phantom.png")));
  const double after = Colourful(threeD->grabFramebuffer());
  EXPECT_GT(after, before + 0.005) << before << " -> " << after;
  // The axial window through the cuboid's centre shows the streamlines crossing its slab.
  QmitkRenderWindow *axial = part->GetQmitkRenderWindow(QStringLiteral("axial"));
  EXPECT_GT(Colourful(axial->grabFramebuffer()), 0.0005);

  // The user drags the cuboid 6 mm along the bundle in the axial window: the view tracks again on
  // every move, and every window shows the new streamlines and the moved cuboid through nothing
  // but the event loop.
  const auto settleAll = [part] {
    for (QmitkRenderWindow *renderWindow : part->GetWindows())
      QmitkGLTest::Settle(*renderWindow);
  };
  part->SetSelectedPosition(origin); // the slices through the cuboid
  settleAll();
  std::vector<QImage> shownBefore;
  for (QmitkRenderWindow *renderWindow : part->GetWindows())
    shownBefore.push_back(QmitkGLTest::ShownOnScreen(*renderWindow));
  const vtkIdType trackedBefore = entry->outputBundle->GetFiberPolyData()->GetNumberOfPoints();
  const QPointF grab = axial->WorldToDisplay(origin) + QPointF(1, 1);
  mitk::Point3D to = origin;
  to[0] += 6.0 * tangent[0];
  to[1] += 6.0 * tangent[1];
  const QPointF drop = grab + (axial->WorldToDisplay(to) - axial->WorldToDisplay(origin));
  const auto mouse = [axial](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, axial->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(axial, &event);
    QCoreApplication::processEvents();
  };
  mouse(QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
  for (int step = 1; step <= 3; ++step)
    mouse(QEvent::MouseMove, grab + (drop - grab) * (step / 3.0), Qt::NoButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, drop, Qt::LeftButton, Qt::NoButton);
  EXPECT_GT((cuboid->GetGeometry(0)->GetOrigin() - origin).GetNorm(), 3.0) << "the drag did not move the cuboid";
  EXPECT_NE(entry->outputBundle->GetFiberPolyData()->GetNumberOfPoints(), trackedBefore) << "not tracked again";
  settleAll();
  for (std::size_t i = 0; i < shownBefore.size(); ++i)
  {
    QmitkRenderWindow *renderWindow = part->GetWindows()[i];
    EXPECT_GT(QmitkGLTest::Changed(QmitkGLTest::ShownOnScreen(*renderWindow), shownBefore[i]), 0.0001)
      << renderWindow->objectName().toStdString() << " did not follow the re-tracking";
    EXPECT_LT(QmitkGLTest::Stale(*renderWindow), 0.001)
      << renderWindow->objectName().toStdString() << " shows an old picture";
  }
}

// From the workbench's plug-in folder the view is listed as "RTT" with its icon, and opening it
// makes a NuroRTTView in a dock.
TEST(NuroRTTViewGLTest, TheWorkbenchListsAndOpensTheView)
{
  if (!QmitkGLTest::EnsureApplication())
    GTEST_SKIP() << "no display";
  IsolateSettings();
  for (const berry::PluginInfo &plugin :
       berry::PluginFramework::LoadFolder(QFileInfo(QStringLiteral(ZELTO_PLUGIN_FILE)).absolutePath()))
  {
    if (plugin.file == QFileInfo(QStringLiteral(ZELTO_PLUGIN_FILE)).absoluteFilePath())
    {
      EXPECT_TRUE(plugin.started) << plugin.error.toStdString();
    }
  }
  auto storage = mitk::StandaloneDataStorage::New();
  QmitkWorkbenchWindow window(storage);
  window.show();
  QAction *entry = nullptr;
  for (QAction *action : window.GetShowViewMenu()->actions())
    if (action->text() == QStringLiteral("RTT"))
      entry = action;
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->icon().isNull());
  berry::QtViewPart *part = window.ShowView(QStringLiteral("org.zelto.views.nurorttview"));
  auto *view = dynamic_cast<NuroRTTView *>(part);
  ASSERT_NE(view, nullptr);
  ASSERT_NE(window.GetViewDock(QStringLiteral("org.zelto.views.nurorttview")), nullptr);
  EXPECT_FALSE(view->GetControls().tvBinaryMasks->isEnabled());
}

// A 1366 x 768 laptop screen, less a taskbar and the window's title bar, holds the workbench with
// either of the system's views or both open from Window > Show View: a form taller than the room
// its dock gets scrolls. Both open, they are tabs of one dock area: each, brought up by its tab,
// gets the area's whole height and width, scrolls no form sideways, and the "RTT" region table
// (which must be clicked to track) shows without scrolling.
TEST(NuroRTTViewGLTest, TheWorkbenchWithEitherViewOrBothFitsASmallLaptopScreen)
{
  if (!QmitkGLTest::EnsureApplication())
    GTEST_SKIP() << "no display";
  IsolateSettings();
  QSettings().clear();
  berry::PluginFramework::LoadFolder(QFileInfo(QStringLiteral(ZELTO_PLUGIN_FILE)).absolutePath());
  const QSize room(1366, 768 - 48 - 32);
  const QStringList cases[] = {{"RTT"}, {"Fiber Analysis"}, {"Fiber Analysis", "RTT"}};
  for (const QStringList &views : cases)
  {
    SCOPED_TRACE(views.join(QStringLiteral(" + ")).toStdString());
    auto storage = mitk::StandaloneDataStorage::New();
    QmitkWorkbenchWindow window(storage);
    window.show();
    for (const QString &name : views)
    {
      QAction *entry = nullptr;
      for (QAction *action : window.GetShowViewMenu()->actions())
        if (action->text() == name)
          entry = action;
      ASSERT_NE(entry, nullptr) << name.toStdString();
      entry->trigger();
    }
    QCoreApplication::processEvents();
    const QSize smallest = window.minimumSizeHint().expandedTo(window.minimumSize());
    EXPECT_LE(smallest.width(), room.width());
    EXPECT_LE(smallest.height(), room.height());
    // The window takes that room, with each view's dock shown in it.
    window.resize(room);
    QCoreApplication::processEvents();
    EXPECT_LE(window.height(), room.height());
    EXPECT_LE(window.width(), room.width());
    for (const QString &name : views)
    {
      SCOPED_TRACE(name.toStdString());
      QDockWidget *dock = nullptr;
      for (QDockWidget *candidate : window.findChildren<QDockWidget *>())
        if (candidate->windowTitle() == name)
          dock = candidate;
      ASSERT_NE(dock, nullptr);
      // A view that shares its place with others is brought up by a click on its tab.
      for (QTabBar *bar : window.findChildren<QTabBar *>())
        for (int i = 0; i < bar->count(); ++i)
          if (bar->isVisible() && bar->tabText(i) == name)
          {
            Click(bar, bar->tabRect(i).center());
            QCoreApplication::processEvents();
          }
      EXPECT_EQ(window.tabifiedDockWidgets(dock).size(), views.size() - 1);
      ASSERT_TRUE(dock->isVisible());
      EXPECT_GT(dock->height(), room.height() / 2);
      auto *scroll = dock->findChild<QScrollArea *>();
      ASSERT_NE(scroll, nullptr);
      EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << "the form scrolls sideways";
      if (name == QStringLiteral("RTT"))
      {
        auto *table = dock->findChild<QTableView *>(QStringLiteral("tvBinaryMasks"));
        ASSERT_NE(table, nullptr);
        const QRect shown = QRect(table->mapTo(scroll->viewport(), QPoint(0, 0)), table->size())
                              .intersected(scroll->viewport()->rect());
        EXPECT_GT(shown.height(), 40) << "the region table is below the fold";
      }
    }
  }
}

// The close button of the "RTT" dock ends the view as its destructor does: its tracked streamlines
// leave the storage, the save actions no longer merge them, moving the cuboid tracks nothing, and
// Window > Show View opens a new view. A scene saved while tracking holds the user's nodes only.
TEST(NuroRTTViewGLTest, ClosingTheDockEndsTheViewAndItsTracking)
{
  if (!QmitkGLTest::EnsureApplication())
    GTEST_SKIP() << "no display";
  IsolateSettings();
  berry::PluginFramework::LoadFolder(QFileInfo(QStringLiteral(ZELTO_PLUGIN_FILE)).absolutePath());
  // The selection-object writers, as the workbench loads them.
  us::ModuleLoader io(ZELTO_IO_LIBRARY, "ZeltoIO");
  RecordingDialogs dialogs;

  auto storage = mitk::StandaloneDataStorage::New();
  AddPhantomMaskAndPeaks(storage, ImagesPhantom());
  const CuboidOnBundle placed = AddCuboidOnFirstBundle(storage);
  const mitk::DataNode::Pointer cuboidNode = placed.node;
  mitk::Cuboid *cuboid = placed.cuboid;
  const mitk::Point3D origin = placed.origin;
  const double *tangent = placed.tangent;

  QmitkWorkbenchWindow window(storage);
  window.resize(1200, 900);
  window.show();
  const auto showRTT = [&window] {
    for (QAction *action : window.GetShowViewMenu()->actions())
      if (action->text() == QStringLiteral("RTT"))
        action->trigger();
    return dynamic_cast<NuroRTTView *>(window.ShowView(QStringLiteral("org.zelto.views.nurorttview")));
  };
  QPointer<NuroRTTView> view = showRTT();
  ASSERT_FALSE(view.isNull());
  QTableView *table = view->GetControls().tvBinaryMasks;
  ASSERT_TRUE(table->isEnabled());
  const auto *model = static_cast<const Zelto::Widgets::DataNodeAndPropertiesTableModel *>(table->model());
  table->selectionModel()->select(model->index(model->Find(cuboidNode), 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ASSERT_NE(view->GetRTTData(cuboidNode), nullptr);
  const mitk::DataNode::Pointer output = view->GetRTTData(cuboidNode)->outputNode;
  const mitk::FilteredFiberBundle::Pointer tracked = view->GetRTTData(cuboidNode)->outputBundle;
  ASSERT_GT(tracked->GetNumFibers(), 10);
  ASSERT_TRUE(storage->Exists(output));
  auto &saver = Zelto::Fiber::Saver::Instance();
  ASSERT_EQ(saver.trackingFiberNodes, &view->GetOutputNodes());

  // Saved while tracking, the scene holds the images and the cuboid, not the view's output.
  QTemporaryDir dir;
  const QString sceneFile = dir.filePath(QStringLiteral("tracking.zscene"));
  ASSERT_TRUE(window.SaveScene(sceneFile));
  {
    auto scene = mitk::SceneIO::New();
    const mitk::DataStorage::Pointer loaded = scene->LoadScene(sceneFile.toStdString());
    const auto all = loaded->GetAll();
    std::vector<std::string> names;
    for (const auto &node : *all)
      names.push_back(node->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"brain", "peaks", "Cuboid"}));
  }

  EXPECT_TRUE(dialogs.texts.isEmpty()) << dialogs.texts.join(QLatin1Char('\n')).toStdString();

  QDockWidget *dock = window.GetViewDock(QStringLiteral("org.zelto.views.nurorttview"));
  ASSERT_NE(dock, nullptr);
  QCoreApplication::processEvents();
  auto *closeButton = dock->findChild<QAbstractButton *>(QStringLiteral("qt_dockwidget_closebutton"));
  ASSERT_NE(closeButton, nullptr);
  ASSERT_TRUE(closeButton->isVisible());
  Click(closeButton, closeButton->rect().center());
  QCoreApplication::processEvents();
  EXPECT_TRUE(view.isNull()) << "the view lives on behind its closed dock";
  EXPECT_EQ(window.GetViewDock(QStringLiteral("org.zelto.views.nurorttview")), nullptr);
  EXPECT_FALSE(storage->Exists(output));
  EXPECT_EQ(storage->GetAll()->Size(), 3u);
  EXPECT_EQ(saver.trackingFiberNodes, nullptr);

  // The cuboid moved afterwards tracks nothing, in any way it moves.
  const unsigned int fibres = tracked->GetNumFibers();
  mitk::Point3D moved = origin;
  moved[0] += 6.0 * tangent[0];
  moved[1] += 6.0 * tangent[1];
  cuboid->GetGeometry(0)->SetOrigin(moved);
  cuboid->Modified();
  if (auto *emitter = dynamic_cast<Zelto::BoundingObject::InteractorEmitter *>(cuboidNode->GetDataInteractor()))
  {
    emit emitter->HasBeenChanged(cuboid);
    emit emitter->Unselected(cuboid);
  }
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
  EXPECT_EQ(storage->GetAll()->Size(), 3u);
  EXPECT_EQ(tracked->GetNumFibers(), fibres);

  // Window > Show View > RTT opens a new view, which has tracked nothing.
  QPointer<NuroRTTView> again = showRTT();
  ASSERT_FALSE(again.isNull());
  EXPECT_TRUE(again->GetSelectedROIs().empty());
  EXPECT_EQ(again->GetOutputNodes().Size(), 0u);
  EXPECT_EQ(saver.trackingFiberNodes, &again->GetOutputNodes());
  EXPECT_TRUE(window.GetViewDock(QStringLiteral("org.zelto.views.nurorttview"))->isVisible());
}

// "Fiber Analysis" closed through its dock and opened again with Window > Show View while "RTT"
// tracks from a cuboid: the peak image keeps its peaks display (not switched, its grid not read
// again), and "RTT" keeps its peak image, its region and the streamlines it tracked, untouched.
TEST(NuroRTTViewGLTest, FiberAnalysisClosedAndOpenedAgainLeavesTheTrackingAsItWas)
{
  if (!QmitkGLTest::EnsureApplication())
    GTEST_SKIP() << "no display";
  IsolateSettings();
  berry::PluginFramework::LoadFolder(QFileInfo(QStringLiteral(ZELTO_PLUGIN_FILE)).absolutePath());
  RecordingDialogs dialogs;

  auto storage = mitk::StandaloneDataStorage::New();
  AddPhantomMaskAndPeaks(storage, ImagesPhantom());
  const mitk::DataNode::Pointer peaks = storage->GetNamedNode("peaks");
  const CuboidOnBundle placed = AddCuboidOnFirstBundle(storage);

  QmitkWorkbenchWindow window(storage);
  window.resize(1200, 900);
  window.show();
  const QString analysisId = QStringLiteral("org.zelto.views.nuroanalysisview");
  const auto show = [&window](const QString &name, const QString &id) -> berry::QtViewPart * {
    QAction *entry = QtTestInput::FindAction(window.GetShowViewMenu(), name);
    if (!entry)
    {
      ADD_FAILURE() << "no entry " << name.toStdString() << " in Window > Show View";
      return nullptr;
    }
    entry->trigger();
    return window.ShowView(id);
  };
  ASSERT_NE(show(QStringLiteral("Fiber Analysis"), analysisId), nullptr);
  ASSERT_NE(dynamic_cast<mitk::PeakImageMapper2D *>(peaks->GetMapper(mitk::Standard2D)), nullptr);
  peaks->SetVisibility(true);
  QPointer<NuroRTTView> rtt =
    dynamic_cast<NuroRTTView *>(show(QStringLiteral("RTT"), QStringLiteral("org.zelto.views.nurorttview")));
  ASSERT_FALSE(rtt.isNull());
  QTableView *table = rtt->GetControls().tvBinaryMasks;
  ASSERT_TRUE(table->isEnabled());
  const auto *model = static_cast<const Zelto::Widgets::DataNodeAndPropertiesTableModel *>(table->model());
  table->selectionModel()->select(model->index(model->Find(placed.node), 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ASSERT_NE(rtt->GetRTTData(placed.node), nullptr);
  const mitk::DataNode::Pointer output = rtt->GetRTTData(placed.node)->outputNode;
  const mitk::FilteredFiberBundle::Pointer tracked = rtt->GetRTTData(placed.node)->outputBundle;
  const unsigned int streamlines = tracked->GetNumFibers();
  ASSERT_GT(streamlines, 10u);
  const itk::ModifiedTimeType trackedTime = tracked->GetFiberPolyData()->GetMTime();
  const mitk::Mapper *peaksMapper = peaks->GetMapper(mitk::Standard2D);
  const Zelto::Fiber::Maxima *grid = Zelto::Fiber::MaximaData::Instance().Find(peaks);
  ASSERT_NE(grid, nullptr);
  ASSERT_FALSE(grid->values.empty());
  // a mark in the grid (the first voxel lies outside the brain): gone if the grid is read again
  const mitk::Vector3D read = grid->values[0];
  mitk::Vector3D mark;
  mark.Fill(0.25);
  Zelto::Fiber::MaximaData::Instance().Get(peaks).values[0] = mark;

  const auto expectAsItWas = [&](const char *when) {
    SCOPED_TRACE(when);
    EXPECT_FALSE(peaks->IsOn("NotAPeaks", nullptr, false));
    EXPECT_TRUE(peaks->IsOn("visible", nullptr, false));
    EXPECT_EQ(peaks->GetMapper(mitk::Standard2D), peaksMapper);
    ASSERT_EQ(Zelto::Fiber::MaximaData::Instance().Find(peaks), grid);
    EXPECT_EQ(grid->values[0], mark);
    ASSERT_FALSE(rtt.isNull());
    EXPECT_EQ(rtt->GetControls().cboMaximaImage->GetSelectedNode(), peaks);
    EXPECT_EQ(rtt->GetSelectedROIs(), std::vector<mitk::DataNode *>{placed.node.GetPointer()});
    ASSERT_NE(rtt->GetRTTData(placed.node), nullptr);
    EXPECT_EQ(rtt->GetRTTData(placed.node)->outputNode, output);
    EXPECT_TRUE(storage->Exists(output));
    EXPECT_EQ(tracked->GetNumFibers(), streamlines);
    EXPECT_EQ(tracked->GetFiberPolyData()->GetMTime(), trackedTime);
  };
  QDockWidget *dock = window.GetViewDock(analysisId);
  ASSERT_NE(dock, nullptr);
  QCoreApplication::processEvents();
  ASSERT_TRUE(QtTestInput::CloseDock(dock));
  ASSERT_EQ(window.GetViewDock(analysisId), nullptr);
  expectAsItWas("closed");
  ASSERT_NE(show(QStringLiteral("Fiber Analysis"), analysisId), nullptr);
  QCoreApplication::processEvents();
  expectAsItWas("opened again");
  if (Zelto::Fiber::MaximaData::Instance().Find(peaks) == grid)
    Zelto::Fiber::MaximaData::Instance().Get(peaks).values[0] = read;
  EXPECT_TRUE(dialogs.texts.isEmpty()) << dialogs.texts.join(QLatin1Char('\n')).toStdString();
}

// In a workbench window short enough that the "RTT" form scrolls in its dock, both views open from
// Window > Show View: three notches of the wheel over the "RTT" view's maximum-length slider, which
// the user has not clicked, scroll the view's form in its dock; the maximum length stays 200 mm and
// nothing is tracked with another one.
TEST(NuroRTTViewGLTest, TheWheelOverAnUnclickedSliderScrollsTheViewInItsDock)
{
  if (!QmitkGLTest::EnsureApplication())
    GTEST_SKIP() << "no display";
  IsolateSettings();
  QSettings().clear();
  berry::PluginFramework::LoadFolder(QFileInfo(QStringLiteral(ZELTO_PLUGIN_FILE)).absolutePath());
  auto storage = mitk::StandaloneDataStorage::New();
  QmitkWorkbenchWindow window(storage);
  window.resize(1366, 480);
  window.show();
  for (const QString &name : {QStringLiteral("Fiber Analysis"), QStringLiteral("RTT")})
    for (QAction *action : window.GetShowViewMenu()->actions())
      if (action->text() == name)
        action->trigger();
  QCoreApplication::processEvents();
  QDockWidget *dock = window.GetViewDock(QStringLiteral("org.zelto.views.nurorttview"));
  ASSERT_NE(dock, nullptr);
  auto *slider = dock->findChild<QSlider *>(QStringLiteral("sldMaxFiberLength"));
  ASSERT_NE(slider, nullptr);
  ASSERT_FALSE(slider->hasFocus());
  ASSERT_EQ(slider->value(), 200);

  std::vector<QScrollBar *> bars;
  for (QWidget *around = slider->parentWidget(); around; around = around->parentWidget())
    if (auto *area = qobject_cast<QAbstractScrollArea *>(around))
      bars.push_back(area->verticalScrollBar());
  ASSERT_TRUE(std::any_of(bars.begin(), bars.end(), [](QScrollBar *bar) { return bar->maximum() > 0; }));
  for (QScrollBar *bar : bars)
    bar->setValue(bar->maximum());
  EXPECT_TRUE(QtTestInput::Wheel(slider, 3));
  QCoreApplication::processEvents();
  EXPECT_TRUE(std::any_of(bars.begin(), bars.end(), [](QScrollBar *bar) { return bar->value() < bar->maximum(); }));
  EXPECT_EQ(slider->value(), 200);
  EXPECT_EQ(Zelto::Fiber::RTT::parameters.maxFiberLength, 200.0);
}

// "Fiber Analysis" opened after tracking started, "RTT" closed and opened again while it is open,
// then "Fiber Analysis" closed while "RTT" tracks: whichever 2D settings panel there is acts on the
// tracked streamlines. The panel built over tracked streamlines gives them what it gives a region
// tracked after it was built (hidden in the 2D windows until "2D" is pressed); "2D" pressed and a
// slab of 2.5 mm typed reach them and show them in the axial window; no panel keeps the map of a
// closed "RTT", and the streamlines keep the last settings once "Fiber Analysis" is closed.
TEST(NuroRTTViewGLTest, TrackedStreamlinesFollowWhicheverTwoDimensionalPanelThereIs)
{
  if (!QmitkGLTest::EnsureApplication())
    GTEST_SKIP() << "no display";
  IsolateSettings();
  QSettings().clear();
  berry::PluginFramework::LoadFolder(QFileInfo(QStringLiteral(ZELTO_PLUGIN_FILE)).absolutePath());
  using Zelto::Fiber::Mappers2DSettingsWidget;

  const Zelto::Phantom::Data phantom = ImagesPhantom();
  auto storage = mitk::StandaloneDataStorage::New();
  Add(storage, "anatomy", phantom.anatomy, true);
  AddPhantomMaskAndPeaks(storage, phantom);
  const CuboidOnBundle placed = AddCuboidOnFirstBundle(storage);
  // A second region, tracked once the analysis view is open.
  const mitk::DataNode::Pointer secondNode = AddCuboidOnFirstBundle(storage, "Second", 0.3).node;

  QmitkWorkbenchWindow window(storage);
  ASSERT_NO_FATAL_FAILURE(ShowFitted(window));
  QmitkRenderWindowPart *part = window.GetRenderWindowPart();
  QmitkRenderWindow *axial = part->GetQmitkRenderWindow(QStringLiteral("axial"));
  part->SetSelectedPosition(placed.origin); // the slices through the cuboid
  // The streamlines' share of the axial window as the screen shows it.
  const auto streamlines2D = [&] {
    QmitkGLTest::Settle(*axial);
    float rgb[3] = {1.0f, 1.0f, 1.0f};
    placed.node->GetColor(rgb);
    return Colourful(QmitkGLTest::ShownOnScreen(*axial), axial->WorldToDisplay(placed.origin),
                     QColor::fromRgbF(rgb[0], rgb[1], rgb[2]));
  };

  const QString rttId = QString::fromStdString(NuroRTTView::VIEW_ID);
  const QString analysisId = QStringLiteral("org.zelto.views.nuroanalysisview");
  // Window > Show View, which also brings an open view's tab to the front.
  const auto show = [&window](const char *name) {
    QAction *entry = QtTestInput::FindAction(window.GetShowViewMenu(), QLatin1String(name));
    ASSERT_NE(entry, nullptr) << name;
    entry->trigger();
    QCoreApplication::processEvents();
  };
  QPointer<NuroRTTView> rtt;
  const auto showRTT = [&] {
    show("RTT");
    rtt = dynamic_cast<NuroRTTView *>(window.ShowView(rttId));
    ASSERT_FALSE(rtt.isNull());
  };
  const auto close = [&window](const QString &id) {
    QDockWidget *dock = window.GetViewDock(id);
    ASSERT_NE(dock, nullptr);
    ASSERT_TRUE(QtTestInput::CloseDock(dock));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the dock and its form
    ASSERT_EQ(window.GetViewDock(id), nullptr);
  };
  // A control-click on a region's row adds it to the tracked regions.
  const auto track = [&](const mitk::DataNode *region) {
    showRTT();
    QTableView *table = window.GetViewDock(rttId)->findChild<QTableView *>(QStringLiteral("tvBinaryMasks"));
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->isEnabled());
    const auto *model = static_cast<const Zelto::Widgets::DataNodeAndPropertiesTableModel *>(table->model());
    const QPoint at = table->visualRect(model->index(model->Find(region), 0)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
    {
      QMouseEvent event(type, at, table->viewport()->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::ControlModifier);
      QApplication::sendEvent(table->viewport(), &event);
    }
    QCoreApplication::processEvents();
    ASSERT_NE(rtt->GetRTTData(region), nullptr);
  };
  const auto panel = [&window]() -> Mappers2DSettingsWidget * {
    const QList<Mappers2DSettingsWidget *> panels = window.findChildren<Mappers2DSettingsWidget *>();
    return panels.size() == 1 ? panels.front() : nullptr;
  };
  const auto press2D = [&] {
    show("Fiber Analysis");
    ASSERT_NE(panel(), nullptr);
    QPushButton *button = panel()->GetForm().btn2D;
    const bool before = button->isChecked();
    Click(button, button->rect().center());
    ASSERT_NE(button->isChecked(), before);
    QCoreApplication::processEvents();
  };
  const auto typeSlab = [&](double slab) {
    show("Fiber Analysis");
    ASSERT_NE(panel(), nullptr);
    QDoubleSpinBox *thickness = panel()->GetForm().spnThickness;
    QtTestInput::Key(thickness, Qt::Key_A, Qt::ControlModifier); // select what the field holds
    QtTestInput::Type(thickness, thickness->locale().toString(slab, 'f', 1));
    QtTestInput::Key(thickness, Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_DOUBLE_EQ(thickness->value(), slab);
  };
  // After each step: a panel there is registers the tracking view's map exactly while the view is
  // open, besides the analysis view's own, and every output shows as the panel says in every 2D
  // window.
  const auto check = [&](const std::string &step) {
    SCOPED_TRACE(step);
    Zelto::Fiber::FiberNodeMap *rttMap = rtt ? &rtt->GetOutputNodes() : nullptr;
    const QList<Mappers2DSettingsWidget *> panels = window.findChildren<Mappers2DSettingsWidget *>();
    ASSERT_LE(panels.size(), 1);
    EXPECT_EQ(panels.isEmpty(), window.GetViewDock(analysisId) == nullptr);
    for (const Mappers2DSettingsWidget *settings : panels)
    {
      const auto &maps = settings->GetRegisteredNodes();
      EXPECT_EQ(maps.size(), rttMap ? 2u : 1u);
      if (!rttMap)
        continue;
      EXPECT_NE(std::find(maps.begin(), maps.end(), rttMap), maps.end());
      for (const mitk::DataNode *node : rttMap->Keys())
      {
        float thickness = 0.0f;
        EXPECT_TRUE(node->GetFloatProperty("Fiber2DSliceThickness", thickness));
        EXPECT_FLOAT_EQ(thickness, static_cast<float>(settings->GetForm().spnThickness->value())) << node->GetName();
        for (mitk::BaseRenderer *renderer : Zelto::View::Get2DRenderers())
        {
          bool visible = !settings->GetForm().btn2D->isChecked();
          EXPECT_TRUE(node->GetBoolProperty("visible", visible, renderer));
          EXPECT_EQ(visible, settings->GetForm().btn2D->isChecked()) << node->GetName();
        }
      }
    }
  };

  ASSERT_NO_FATAL_FAILURE(showRTT());
  ASSERT_NO_FATAL_FAILURE(track(placed.node));
  ASSERT_GT(rtt->GetRTTData(placed.node)->outputBundle->GetNumFibers(), 10);
  const mitk::DataNode::Pointer firstOutput = rtt->GetRTTData(placed.node)->outputNode;
  // Without a panel the outputs show in 2D with the thinnest slab.
  const double thin = streamlines2D();
  ASSERT_GT(thin, 0.0002);

  show("Fiber Analysis");
  check("the analysis view opened over the tracking");
  EXPECT_LT(streamlines2D(), 0.2 * thin) << "shown in 2D before \"2D\" is pressed";
  // A region tracked now takes what the panel gives a new output; the first output has the same.
  ASSERT_NO_FATAL_FAILURE(track(secondNode));
  const mitk::DataNode *secondOutput = rtt->GetRTTData(secondNode)->outputNode;
  float firstThickness = 0.0f, secondThickness = 1.0f;
  EXPECT_TRUE(firstOutput->GetFloatProperty("Fiber2DSliceThickness", firstThickness));
  EXPECT_TRUE(secondOutput->GetFloatProperty("Fiber2DSliceThickness", secondThickness));
  EXPECT_EQ(firstThickness, secondThickness);
  for (mitk::BaseRenderer *renderer : Zelto::View::Get2DRenderers())
  {
    bool first = true, later = false;
    EXPECT_TRUE(firstOutput->GetBoolProperty("visible", first, renderer));
    EXPECT_TRUE(secondOutput->GetBoolProperty("visible", later, renderer));
    EXPECT_EQ(first, later);
  }
  check("a second region tracked");

  ASSERT_NO_FATAL_FAILURE(press2D());
  ASSERT_NO_FATAL_FAILURE(typeSlab(2.5));
  check("\"2D\" pressed and 2.5 mm typed");
  EXPECT_GT(streamlines2D(), 0.5 * thin) << "not shown in 2D with \"2D\" pressed";

  // "RTT" closed first: the panel keeps no address of its map, and its toggle acts on the analysis
  // view's streamlines alone.
  ASSERT_NO_FATAL_FAILURE(close(rttId));
  ASSERT_TRUE(rtt.isNull());
  EXPECT_FALSE(storage->Exists(firstOutput));
  check("the tracking view closed");
  ASSERT_NO_FATAL_FAILURE(press2D());
  EXPECT_FALSE(panel()->GetForm().btn2D->isChecked());
  // Opened again, it tracks into outputs the panel's toggle and slab reach.
  ASSERT_NO_FATAL_FAILURE(showRTT());
  check("the tracking view opened again");
  ASSERT_NO_FATAL_FAILURE(track(placed.node));
  check("tracked again");
  EXPECT_LT(streamlines2D(), 0.2 * thin) << "shown in 2D with \"2D\" off";
  ASSERT_NO_FATAL_FAILURE(press2D());
  check("\"2D\" pressed again");
  EXPECT_GT(streamlines2D(), 0.5 * thin) << "not shown in 2D with \"2D\" pressed again";

  // "Fiber Analysis" closed: the streamlines keep the last settings and "RTT" tracks on.
  ASSERT_NO_FATAL_FAILURE(close(analysisId));
  check("the analysis view closed");
  EXPECT_GT(streamlines2D(), 0.5 * thin);
  QSpinBox *seeds = rtt->GetControls().spnSeedsPerAxis;
  seeds->setValue(seeds->value() - 2);
  const mitk::DataNode *output = rtt->GetRTTData(placed.node)->outputNode;
  float thickness = 0.0f;
  EXPECT_TRUE(output->GetFloatProperty("Fiber2DSliceThickness", thickness));
  EXPECT_FLOAT_EQ(thickness, 2.5f);
  ASSERT_NO_FATAL_FAILURE(close(rttId));
  EXPECT_TRUE(window.findChildren<Mappers2DSettingsWidget *>().isEmpty());
  EXPECT_EQ(Mappers2DSettingsWidget::Instance, nullptr);
}
