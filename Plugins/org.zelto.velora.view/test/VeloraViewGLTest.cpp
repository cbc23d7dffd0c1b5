// The analysis view in the workbench on a real display, driven as a user drives it: real widgets,
// the data manager's context menu built from plugin.xml, the active-region dialog and mouse events
// in the render windows. Skipped without a display.
#include "NuroAnalysisView.h"

#include "ActionTestFixture.h"
#include "ActiveROIsDialogBox.h"
#include "QmitkDataManagerView.h"
#include "QmitkDataStorageComboBox.h"
#include "QmitkGLTestSupport.h"
#include "QmitkRenderWindow.h"
#include "QmitkRenderWindowPart.h"
#include "QmitkWorkbenchWindow.h"
#include "QtTestInput.h"
#include "RegionOfInterestWidget.h"
#include "SamplePhantom.h"
#include "mitkDialogProvider.h"

#include <FiberPredicates.h>
#include <Mappers2DSettingsWidget.h>
#include <Property.h>

#include <mitkBoundingObject.h>
#include <mitkCuboid.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkIOUtil.h>
#include <mitkITKImageImport.h>
#include <mitkImage.h>
#include <mitkRenderingManager.h>
#include <mitkSceneIO.h>
#include <mitkStandaloneDataStorage.h>
#include <mitkSurface.h>

#include <itkImage.h>

#include <vtkCellArray.h>
#include <vtkMath.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSphereSource.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QDockWidget>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace
{
  void Mouse(QWidget *widget, QEvent::Type type, QPointF position, Qt::MouseButton button, Qt::MouseButtons buttons)
  {
    QMouseEvent event(type, position, widget->mapToGlobal(position), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
  }

  void Click(QWidget *widget, QPointF position)
  {
    Mouse(widget, QEvent::MouseButtonPress, position, Qt::LeftButton, Qt::LeftButton);
    Mouse(widget, QEvent::MouseButtonRelease, position, Qt::LeftButton, Qt::NoButton);
  }

  // Runs `answer` on the first widget `find` returns while the event loop runs (a popup menu or a
  // modal dialog opened by what the caller does next). Gives up after five seconds.
  void AnswerWhenShown(const std::function<QWidget *()> &find, const std::function<void(QWidget *)> &answer)
  {
    auto *timer = new QTimer;
    auto *tries = new int(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, find, answer] {
      if (QWidget *widget = find(); widget && widget->isVisible())
      {
        timer->stop();
        timer->deleteLater();
        delete tries;
        answer(widget);
      }
      else if (++*tries > 250)
      {
        timer->stop();
        timer->deleteLater();
        delete tries;
      }
    });
    timer->start(20);
  }

  // Selects the node's row in the data manager with a click, opens its context menu and clicks the
  // entry of that label. False when the menu had no such entry.
  bool RunMenuEntry(QmitkDataManagerView *manager, const mitk::DataNode *node, const QString &label)
  {
    QTreeWidget *tree = manager->GetTree();
    QTreeWidgetItem *item = manager->GetItem(node);
    if (!item)
      return false;
    tree->scrollToItem(item);
    QCoreApplication::processEvents();
    const QPoint row = tree->visualItemRect(item).center();
    Click(tree->viewport(), row);
    if (!manager->GetSelectedNodes().contains(mitk::DataNode::Pointer(const_cast<mitk::DataNode *>(node))))
      return false;

    const auto found = std::make_shared<bool>(false);
    AnswerWhenShown([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); },
                    [found, label](QWidget *widget) {
                      auto *menu = static_cast<QMenu *>(widget);
                      for (QAction *action : menu->actions())
                        if (action->text() == label && !action->menu())
                        {
                          *found = true;
                          const QPointF centre = menu->actionGeometry(action).center();
                          Mouse(menu, QEvent::MouseMove, centre, Qt::NoButton, Qt::NoButton);
                          Mouse(menu, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
                          Mouse(menu, QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
                          return;
                        }
                      menu->close();
                    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, row, tree->viewport()->mapToGlobal(row));
    QApplication::sendEvent(tree->viewport(), &event);
    return *found;
  }

  // The check box on the row of the named region in the active-region dialog.
  QCheckBox *ActiveBoxOf(QWidget *dialog, const QString &region)
  {
    for (auto *label : dialog->findChildren<Zelto::Fiber::ClickableLabel *>())
    {
      if (label->text() != region)
        continue;
      auto *grid = qobject_cast<QGridLayout *>(label->parentWidget()->layout());
      if (!grid)
        return nullptr;
      int row = 0, column = 0, rows = 0, columns = 0;
      grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
      QLayoutItem *first = grid->itemAtPosition(row, 0);
      return first ? qobject_cast<QCheckBox *>(first->widget()) : nullptr;
    }
    return nullptr;
  }

  // Distance from a point to the box (0 inside).
  double DistanceToBox(const double point[3], const mitk::Point3D &centre, const mitk::Vector3D &half)
  {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
    {
      const double outside = std::max(0.0, std::abs(point[i] - centre[i]) - half[i]);
      sum += outside * outside;
    }
    return std::sqrt(sum);
  }

  // The streamlines the cuboid must select (a point inside) and those it may select (a point
  // closer than a segment's length, for streamlines crossing it between two points).
  struct Expected
  {
    QSet<long long> must;
    QSet<long long> may;
  };

  Expected StreamlinesIn(const mitk::FilteredFiberBundle *bundle, const mitk::BaseGeometry *cuboid)
  {
    Expected expected;
    vtkPolyData *polyData = bundle->GetFiberPolyData();
    const mitk::Point3D centre = cuboid->GetOrigin();
    const mitk::Vector3D half = cuboid->GetSpacing();
    for (vtkIdType cell = 0; cell < polyData->GetNumberOfCells(); ++cell)
    {
      vtkIdType count = 0;
      const vtkIdType *ids = nullptr;
      polyData->GetCellPoints(cell, count, ids);
      double nearest = 1e9, longest = 0.0, previous[3] = {0, 0, 0};
      for (vtkIdType i = 0; i < count; ++i)
      {
        double point[3];
        polyData->GetPoints()->GetPoint(ids[i], point);
        nearest = std::min(nearest, DistanceToBox(point, centre, half));
        if (i > 0)
          longest = std::max(longest, std::sqrt(vtkMath::Distance2BetweenPoints(point, previous)));
        std::copy(point, point + 3, previous);
      }
      if (nearest == 0.0)
        expected.must.insert(cell);
      if (nearest <= longest)
        expected.may.insert(cell);
    }
    return expected;
  }

  // Share of the pixels with a strong colour that is not the given one (streamlines coloured by
  // direction; the anatomy is grey).
  double ColourfulBut(const QImage &picture, QColor other)
  {
    qint64 count = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
      {
        const QColor c = picture.pixelColor(x, y);
        const int high = std::max({c.red(), c.green(), c.blue()});
        const int low = std::min({c.red(), c.green(), c.blue()});
        const bool near = std::abs(c.red() - other.red()) < 60 && std::abs(c.green() - other.green()) < 60 &&
                          std::abs(c.blue() - other.blue()) < 60;
        if (high - low > 90 && !near)
          ++count;
      }
    return static_cast<double>(count) / (static_cast<double>(picture.width()) * picture.height());
  }

  mitk::DataNode *FindNode(mitk::DataStorage *storage, const std::function<bool(const mitk::DataNode *)> &test)
  {
    const mitk::DataStorage::SetOfObjects::ConstPointer all = storage->GetAll();
    for (mitk::DataNode *node : *all)
      if (test(node))
        return node;
    return nullptr;
  }
} // namespace

// The main road: the sample phantom in the workbench, "Fiber Analysis" opened from the Window
// menu, the anatomy chosen, the crosshair put on a bundle, a cuboid created from the ROIs
// category's menu, a tract group on the tractogram through its menu and the active-region dialog,
// then the cuboid dragged in the axial window: the group's streamlines follow it while it moves,
// the statistics follow on release. The picture of the workbench is kept beside the test.
TEST(VeloraViewGLTest, TheMainRoadFromThePhantomToADraggedCuboid)
{
  if (!QmitkGLTest::EnsureApplication())
    GTEST_SKIP() << "no display";
  ASSERT_TRUE(ActionTest::StartPlugins());

  // The workbench with the sample phantom, as the program opens it when given no file.
  QTemporaryDir data;
  const QStringList files = MakeSamplePhantom(data.filePath(QStringLiteral("phantom")),
                                              QStringLiteral(ZELTO_PHANTOM_PROGRAM));
  auto storage = mitk::StandaloneDataStorage::New();
  QmitkWorkbenchWindow window(storage);
  window.resize(1400, 1000);
  window.show();
  window.activateWindow();
  ASSERT_EQ(window.OpenFiles(files), 2);
  QmitkRenderWindowPart *part = window.GetRenderWindowPart();
  for (QmitkRenderWindow *view : part->GetWindows())
    ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return view->GetRenderCount() > 0; }));
  ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return QApplication::activeWindow() == &window; }));
  mitk::DataNode::Pointer anatomy = storage->GetNamedNode("anatomy");
  mitk::DataNode::Pointer tractogram = storage->GetNamedNode("tracts");
  ASSERT_NE(anatomy, nullptr);
  ASSERT_NE(tractogram, nullptr);
  auto *bundle = dynamic_cast<mitk::FilteredFiberBundle *>(tractogram->GetData());
  ASSERT_NE(bundle, nullptr);

  // Window > Show View > Fiber Analysis.
  QAction *entry = nullptr;
  for (QAction *action : window.GetShowViewMenu()->actions())
    if (action->text() == QStringLiteral("Fiber Analysis"))
      entry = action;
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  const QString id = QString::fromStdString(NuroAnalysisView::VIEW_ID);
  QDockWidget *dock = window.GetViewDock(id);
  ASSERT_NE(dock, nullptr);
  auto *view = dynamic_cast<NuroAnalysisView *>(window.ShowView(id));
  ASSERT_NE(view, nullptr);
  const Ui::NuroAnalysisViewControls &controls = view->GetControls();
  window.Reinit(); // File > Reinit: the whole phantom in the windows the dock left
  Zelto::Fiber::FiberNodeData *fibers = view->GetFibersManager().GetFiberNodes().Find(tractogram);
  ASSERT_NE(fibers, nullptr);

  // The anatomy chosen; every streamline shown (no thinning), as a click on the check box does.
  QmitkDataStorageComboBox *anatomies = controls.cboAnatImage;
  const int anatomyIndex = anatomies->findText(QStringLiteral("anatomy"));
  ASSERT_GE(anatomyIndex, 0);
  anatomies->setCurrentIndex(anatomyIndex);
  EXPECT_EQ(anatomies->GetSelectedNode(), anatomy);
  if (!controls.chkShowAll->isChecked())
    Click(controls.chkShowAll, QPointF(6, controls.chkShowAll->height() / 2.0)); // on its box
  ASSERT_TRUE(controls.chkShowAll->isChecked());

  // A click in the axial window puts the crosshair on the bundle going from bottom to top.
  QmitkRenderWindow *axial = part->GetQmitkRenderWindow(QStringLiteral("axial"));
  QmitkGLTest::Settle(*axial);
  mitk::Point3D onBundle;
  mitk::FillVector3D(onBundle, 22.0, -12.0, 0.0);
  Click(axial, axial->WorldToDisplay(onBundle));
  const mitk::Point3D crosshair = part->GetSelectedPosition();
  ASSERT_LT(std::hypot(crosshair[0] - 22.0, crosshair[1] + 12.0), 2.5);

  // ROIs > Create selection cuboid: a cuboid at the crosshair, under the ROIs category.
  const mitk::DataNode::Pointer rois = view->GetGroupNodes().ROIsNode;
  ASSERT_TRUE(storage->Exists(rois));
  ASSERT_TRUE(RunMenuEntry(window.GetDataManager(), rois, QStringLiteral("Create selection cuboid")));
  mitk::DataNode::Pointer cuboidNode = FindNode(
    storage, [](const mitk::DataNode *node) { return dynamic_cast<mitk::BoundingObject *>(node->GetData()); });
  ASSERT_NE(cuboidNode, nullptr);
  EXPECT_EQ(cuboidNode->GetName(), "Selection Cube  01");
  const mitk::DataStorage::SetOfObjects::ConstPointer sources = storage->GetSources(cuboidNode);
  ASSERT_EQ(sources->Size(), 1u);
  EXPECT_EQ(sources->ElementAt(0), rois);
  auto *cuboid = static_cast<mitk::BoundingObject *>(cuboidNode->GetData());
  mitk::BaseGeometry *geometry = cuboid->GetGeometry();
  EXPECT_LT((geometry->GetOrigin() - crosshair).GetNorm(), 1e-9);
  EXPECT_NEAR(geometry->GetSpacing()[0], 5.0, 1e-9); // 2.5 voxels of 2 mm

  // What the four windows show on the screen once the event loop has run, painted by nothing but
  // the requests that the user's actions made.
  const auto onScreen = [part] {
    std::vector<QImage> shownNow;
    for (QmitkRenderWindow *renderWindow : part->GetWindows())
      QmitkGLTest::Settle(*renderWindow);
    for (QmitkRenderWindow *renderWindow : part->GetWindows())
      shownNow.push_back(QmitkGLTest::ShownOnScreen(*renderWindow));
    return shownNow;
  };
  // Every window shows the scene as it is now: the screen holds what a fresh paint draws.
  const auto expectUpToDate = [part](const char *when) {
    for (QmitkRenderWindow *renderWindow : part->GetWindows())
      QmitkGLTest::Settle(*renderWindow);
    for (QmitkRenderWindow *renderWindow : part->GetWindows())
      EXPECT_LT(QmitkGLTest::Stale(*renderWindow), 0.001)
        << when << ": " << renderWindow->objectName().toStdString() << " shows an old picture";
  };

  // Tracts > "Create new tract group...": the dialog lists the cuboid; tick it and confirm.
  const auto answered = std::make_shared<bool>(false);
  AnswerWhenShown([] { return qobject_cast<Zelto::Fiber::ActiveROIsDialogBox *>(QApplication::activeModalWidget()); },
                  [answered](QWidget *dialog) {
                    QCheckBox *active = ActiveBoxOf(dialog, QStringLiteral("Selection Cube  01"));
                    QPushButton *confirm = nullptr;
                    for (QPushButton *button : dialog->findChildren<QPushButton *>())
                      if (button->text() == QStringLiteral("Confirm"))
                        confirm = button;
                    if (!active || !confirm)
                    {
                      static_cast<QDialog *>(dialog)->reject();
                      return;
                    }
                    *answered = true;
                    if (!active->isChecked())
                      active->click();
                    confirm->click();
                  });
  ASSERT_TRUE(RunMenuEntry(window.GetDataManager(), tractogram, QStringLiteral("Create new tract group...")));
  ASSERT_TRUE(*answered);
  expectUpToDate("after the tract group was made");
  mitk::DataNode::Pointer group = FindNode(storage, &Zelto::Fiber::IsTractGroup);
  ASSERT_NE(group, nullptr);
  ASSERT_TRUE(fibers->mapperData.parts.count(group));
  const QSet<long long> first = fibers->mapperData.parts[group].ids.ToQSet();
  Expected expected = StreamlinesIn(bundle, geometry);
  EXPECT_GT(expected.must.size(), 100);
  EXPECT_TRUE(first.contains(expected.must)) << first.size() << " " << expected.must.size();
  EXPECT_TRUE(expected.may.contains(first)) << first.size() << " " << expected.may.size();

  // Drag the cuboid 4 mm right and 4 mm forward in the axial window, in three steps.
  QmitkGLTest::Settle(*axial);
  const QString statsBefore = controls.txtFibersStats->toPlainText();
  const std::vector<std::uint32_t> indicesBefore = fibers->mapperData.indices;
  const mitk::Point3D from = geometry->GetOrigin();
  mitk::Point3D to = from;
  to[0] += 4.0;
  to[1] += 4.0;
  const QPointF start = axial->WorldToDisplay(from) + QPointF(1, 1);
  const QPointF end = start + (axial->WorldToDisplay(to) - axial->WorldToDisplay(from));
  Mouse(axial, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
  for (int step = 1; step <= 3; ++step)
    Mouse(axial, QEvent::MouseMove, start + (end - start) * (step / 3.0), Qt::NoButton, Qt::LeftButton);
  // While the button is down the group already follows; the statistics wait for the release.
  const QSet<long long> moving = fibers->mapperData.parts[group].ids.ToQSet();
  EXPECT_NE(moving, first);
  EXPECT_NE(fibers->mapperData.indices, indicesBefore);
  EXPECT_EQ(controls.txtFibersStats->toPlainText(), statsBefore);
  Mouse(axial, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);

  const mitk::Vector3D moved = geometry->GetOrigin() - from;
  EXPECT_NEAR(moved[0], 4.0, 0.5);
  EXPECT_NEAR(moved[1], 4.0, 0.5);
  EXPECT_NEAR(moved[2], 0.0, 1e-9);
  EXPECT_EQ(part->GetSelectedPosition(), crosshair); // the drag moved the cuboid, not the crosshair
  const QSet<long long> last = fibers->mapperData.parts[group].ids.ToQSet();
  expected = StreamlinesIn(bundle, geometry);
  EXPECT_NE(last, first);
  EXPECT_TRUE(last.contains(expected.must)) << last.size() << " " << expected.must.size();
  EXPECT_TRUE(expected.may.contains(last)) << last.size() << " " << expected.may.size();
  // Streamlines of the bundle's far side left the group.
  EXPECT_FALSE(last.contains(first));
  // The tractogram shows its one group.
  EXPECT_EQ(bundle->GetVisibleFibers(), last);
  const QString statsAfter = controls.txtFibersStats->toPlainText();
  EXPECT_NE(statsAfter, statsBefore);
  EXPECT_TRUE(statsAfter.contains(QStringLiteral("Num. of fibers: %1 / 20k")
                                  .arg(NuroAnalysisView::CountText(
                                    static_cast<unsigned int>(bundle->GetVisibleFibers().size())))))
    << statsAfter.toStdString();

  float rgb[3] = {0.0f, 0.0f, 0.0f};
  cuboidNode->GetColor(rgb);
  const QColor cuboidColour = QColor::fromRgbF(rgb[0], rgb[1], rgb[2]);
  // The streamlines in the 2D windows too ("2D" in the view's display group, off at first).
  const auto pictures = [part] {
    mitk::RenderingManager::GetInstance()->RequestUpdateAll();
    std::vector<QImage> grabbed;
    for (QmitkRenderWindow *renderWindow : part->GetWindows())
    {
      QmitkGLTest::Settle(*renderWindow);
      grabbed.push_back(renderWindow->grabFramebuffer());
    }
    return grabbed;
  };
  const std::vector<QImage> without2D = pictures();
  QPushButton *button2D = controls.mappers2DSettings->GetForm().btn2D;
  ASSERT_FALSE(button2D->isChecked());
  const std::vector<QImage> before2D = onScreen();
  Click(button2D, button2D->rect().center());
  ASSERT_TRUE(button2D->isChecked());
  // The click alone, through the event loop, brings the streamlines into the 2D windows.
  const std::vector<QImage> after2D = onScreen();
  for (std::size_t i = 0; i + 1 < after2D.size(); ++i)
    EXPECT_GT(ColourfulBut(after2D[i], cuboidColour), ColourfulBut(before2D[i], cuboidColour) + 0.0002)
      << part->GetWindows()[i]->objectName().toStdString();
  expectUpToDate("after the 2D toggle");
  const std::vector<QImage> shown = pictures();

  // The whole workbench: the anatomy, the group's streamlines and the cuboid in every window.
  const QImage shot = window.grab().toImage();
  EXPECT_TRUE(shot.save(QStringLiteral("analysis-view-phantom.png")));

  // What the cuboid and the streamlines add to each window, against the same window without
  // them (the crosshair's coloured lines are in both pictures): the cuboid hidden; the 2D
  // streamlines switched off, the tractogram hidden for the 3D window.
  cuboidNode->SetVisibility(false);
  const std::vector<QImage> withoutCuboid = pictures();
  cuboidNode->SetVisibility(true);
  tractogram->SetVisibility(false);
  const std::vector<QImage> withoutTractogram = pictures();
  tractogram->SetVisibility(true);
  for (std::size_t i = 0; i < shown.size(); ++i)
  {
    const std::string name = part->GetWindows()[i]->objectName().toStdString();
    EXPECT_GT(QmitkGLTest::Coverage(shown[i], cuboidColour, 60),
              QmitkGLTest::Coverage(withoutCuboid[i], cuboidColour, 60) + 0.00005)
      << name;
    const QImage &withoutStreamlines = i + 1 < shown.size() ? without2D[i] : withoutTractogram[i];
    EXPECT_GT(ColourfulBut(shown[i], cuboidColour), ColourfulBut(withoutStreamlines, cuboidColour) + 0.0002)
      << name;
  }

  // The user drags the cuboid back, moving the mouse through the event loop as a hand does: every
  // window follows on the screen while the button is down and again after the release, with
  // nothing but the event loop to paint them.
  const std::vector<QImage> beforeDrag = onScreen();
  const mitk::Point3D here = geometry->GetOrigin();
  const QPointF grab = axial->WorldToDisplay(here) + QPointF(1, 1);
  const QPointF drop = grab + (axial->WorldToDisplay(from) - axial->WorldToDisplay(here));
  Mouse(axial, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
  QCoreApplication::processEvents();
  for (int step = 1; step <= 4; ++step)
  {
    Mouse(axial, QEvent::MouseMove, grab + (drop - grab) * (step / 4.0), Qt::NoButton, Qt::LeftButton);
    QCoreApplication::processEvents();
  }
  const std::vector<QImage> dragging = onScreen();
  for (std::size_t i = 0; i < dragging.size(); ++i)
    EXPECT_GT(QmitkGLTest::Changed(dragging[i], beforeDrag[i]), 0.0005)
      << part->GetWindows()[i]->objectName().toStdString() << " did not follow the drag";
  expectUpToDate("while dragging");
  Mouse(axial, QEvent::MouseButtonRelease, drop, Qt::LeftButton, Qt::NoButton);
  expectUpToDate("after the release");
  EXPECT_LT((geometry->GetOrigin() - from).GetNorm(), 0.5);
}

// The first start without files: the sample phantom opens with "Fiber Analysis" already open, so
// the tractogram shows at once, and the 3D window shows the whole phantom; so do the 2D windows
// after a scene of it is opened.
TEST(VeloraViewGLTest, TheFirstStartShowsThePhantomsStreamlinesWithTheAnalysisViewOpen)
{
  if (!QmitkGLTest::EnsureApplication())
    GTEST_SKIP() << "no display";
  ActionTest::IsolateSettings();
  QSettings().clear(); // no layout kept: a first start
  ASSERT_TRUE(ActionTest::StartPlugins());

  QTemporaryDir data;
  const QString folder = data.filePath(QStringLiteral("phantom"));
  MakeSamplePhantom(folder, QStringLiteral(ZELTO_PHANTOM_PROGRAM));
  auto storage = mitk::StandaloneDataStorage::New();
  const QString id = QString::fromStdString(NuroAnalysisView::VIEW_ID);
  QmitkWorkbenchWindow window(storage);
  window.RestoreLayout({id}); // as the workbench starts
  window.show();
  window.OpenSamplePhantom(folder, QStringLiteral(ZELTO_PHANTOM_PROGRAM));
  ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return storage->GetNamedNode("tracts") != nullptr; }));
  ASSERT_NE(window.GetViewDock(id), nullptr);
  EXPECT_TRUE(window.GetViewDock(id)->isVisible());

  QmitkRenderWindow *view3D = window.GetRenderWindowPart()->GetQmitkRenderWindow(QStringLiteral("3d"));
  mitk::RenderingManager::GetInstance()->RequestUpdateAll();
  const unsigned long before = view3D->GetRenderCount();
  ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return view3D->GetRenderCount() > before; }));
  QmitkGLTest::Settle(*view3D);
  const QImage picture = view3D->grabFramebuffer();
  EXPECT_TRUE(picture.save(QStringLiteral("analysis-view-first-start.png")));
  // The streamlines, coloured by direction, show (the anatomy is grey).
  EXPECT_GT(ColourfulBut(picture, QColor(128, 128, 128)), 0.005);

  // A scene of the phantom opened into the workbench showing it (the view initialises the windows
  // to each tractogram it files): the 2D windows show the whole anatomy again, not the
  // tractogram's part of it. The head (grey) lies inside its image: in a window showing the image
  // whole, no grey pixel touches the window's border, and the head spans a good part of it.
  const QString scene = data.filePath(QStringLiteral("phantom.zscene"));
  ASSERT_TRUE(mitk::SceneIO::New()->SaveScene(storage->GetAll(), storage, scene.toStdString()));
  ASSERT_EQ(window.OpenFiles({scene}), 1);
  for (int i = 0; i < 3; ++i)
  {
    QmitkRenderWindow *view = window.GetRenderWindowPart()->GetWindows()[i];
    QmitkGLTest::Settle(*view);
    const QImage slice = view->grabFramebuffer();
    QRect head;
    for (int y = 0; y < slice.height(); ++y)
      for (int x = 0; x < slice.width(); ++x)
      {
        const QColor c = slice.pixelColor(x, y);
        if (c.red() > 60 && std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12)
          head = head.united(QRect(x, y, 1, 1));
      }
    const std::string name = view->objectName().toStdString();
    EXPECT_TRUE(head.left() > 0 && head.top() > 0 && head.right() < slice.width() - 1 &&
                head.bottom() < slice.height() - 1)
      << name << ": the head is cut";
    EXPECT_GT(std::max(static_cast<double>(head.width()) / slice.width(),
                       static_cast<double>(head.height()) / slice.height()),
              0.6)
      << name;
  }
}

// The selection-object panel of "Fiber Analysis" follows the data manager's selection: a cuboid
// made from the ROIs category's menu shows with editable fields, a click on an object's row shows
// that object, and a click on another row or the deletion of the object shown empties and
// disables the fields.
TEST(VeloraViewGLTest, TheSelectionObjectPanelFollowsTheSelectedObject)
{
  if (!QmitkGLTest::EnsureApplication())
    GTEST_SKIP() << "no display";
  ASSERT_TRUE(ActionTest::StartPlugins());

  auto storage = mitk::StandaloneDataStorage::New();
  QmitkWorkbenchWindow window(storage);
  window.resize(1400, 1000);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return QApplication::activeWindow() == &window; }));
  auto *view = dynamic_cast<NuroAnalysisView *>(window.ShowView(QString::fromStdString(NuroAnalysisView::VIEW_ID)));
  ASSERT_NE(view, nullptr);

  // An anatomy, chosen in the view, and a tractogram, which brings the category nodes.
  using ItkImage = itk::Image<short, 3>;
  auto itkImage = ItkImage::New();
  itkImage->SetRegions(ItkImage::SizeType{{20, 20, 20}});
  const double spacing[3] = {2.0, 2.0, 2.0};
  itkImage->SetSpacing(spacing);
  itkImage->Allocate();
  itkImage->FillBuffer(100);
  auto image = mitk::Image::New();
  image->InitializeByItkImage(itkImage.GetPointer());
  auto anatomy = mitk::DataNode::New();
  anatomy->SetName("anatomy");
  anatomy->SetData(image);
  storage->Add(anatomy);
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  lines->InsertNextCell(2);
  lines->InsertCellPoint(points->InsertNextPoint(0.0, 10.0, 10.0));
  lines->InsertCellPoint(points->InsertNextPoint(38.0, 10.0, 10.0));
  auto polyData = vtkSmartPointer<vtkPolyData>::New();
  polyData->SetPoints(points);
  polyData->SetLines(lines);
  auto tractogram = mitk::DataNode::New();
  tractogram->SetName("tracts");
  tractogram->SetData(mitk::FilteredFiberBundle::New(polyData.GetPointer()));
  storage->Add(tractogram);
  const Ui::NuroAnalysisViewControls &controls = view->GetControls();
  const int anatomyIndex = controls.cboAnatImage->findText(QStringLiteral("anatomy"));
  ASSERT_GE(anatomyIndex, 0);
  controls.cboAnatImage->setCurrentIndex(anatomyIndex);
  QCoreApplication::processEvents();

  Zelto::Widgets::RegionOfInterestWidget *panel = controls.regionOfInterestWidget;
  // The six fields as the user finds them: all enabled and showing the object's centre x, or all
  // disabled and empty.
  struct Shown
  {
    bool editable;
    bool empty;
    double centreX;
  };
  const auto shown = [panel] {
    QCoreApplication::processEvents();
    Shown now{true, true, panel->GetField(0)->value()};
    for (int i = 0; i < 6; ++i)
    {
      QDoubleSpinBox *field = panel->GetField(i);
      now.editable = now.editable && field->isEnabled() && field->isVisible();
      now.empty = now.empty && field->text().isEmpty();
    }
    return now;
  };
  QmitkDataManagerView *manager = window.GetDataManager();
  QTreeWidget *tree = manager->GetTree();
  const auto clickRow = [&](const mitk::DataNode *node) {
    QTreeWidgetItem *item = manager->GetItem(node);
    ASSERT_NE(item, nullptr);
    tree->scrollToItem(item);
    QCoreApplication::processEvents();
    Click(tree->viewport(), tree->visualItemRect(item).center());
    tree->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
  };

  // Two cuboids from the ROIs category's menu, at two crosshair positions.
  const mitk::DataNode::Pointer rois = view->GetGroupNodes().ROIsNode;
  ASSERT_TRUE(storage->Exists(rois));
  mitk::DataNode::Pointer cuboids[2];
  double centreX[2] = {0.0, 0.0};
  for (int i = 0; i < 2; ++i)
  {
    mitk::Point3D crosshair;
    mitk::FillVector3D(crosshair, 12.0 * (i + 1), 16.0, 16.0);
    window.GetRenderWindowPart()->SetSelectedPosition(crosshair);
    ASSERT_TRUE(RunMenuEntry(manager, rois, QStringLiteral("Create selection cuboid")));
    cuboids[i] = storage->GetNamedNode(i == 0 ? "Selection Cube  01" : "Selection Cube  02");
    ASSERT_NE(cuboids[i], nullptr);
    centreX[i] = cuboids[i]->GetData()->GetGeometry()->GetOrigin()[0];
    const Shown created = shown();
    EXPECT_TRUE(created.editable) << "the new cuboid " << i + 1;
    EXPECT_FALSE(created.empty);
    EXPECT_DOUBLE_EQ(created.centreX, centreX[i]);
    EXPECT_EQ(panel->GetCurrentObject(), cuboids[i]->GetData());
  }
  ASSERT_GT(std::abs(centreX[1] - centreX[0]), 5.0);

  // A click on the first cuboid's row shows it; a click on the tractogram's row shows none.
  clickRow(cuboids[0]);
  Shown selected = shown();
  EXPECT_TRUE(selected.editable);
  EXPECT_DOUBLE_EQ(selected.centreX, centreX[0]);
  EXPECT_EQ(panel->GetCurrentObject(), cuboids[0]->GetData());
  clickRow(tractogram);
  Shown none = shown();
  EXPECT_FALSE(none.editable);
  EXPECT_TRUE(none.empty);

  // Delete, with the first cuboid selected: it is gone from the panel too.
  clickRow(cuboids[0]);
  ASSERT_TRUE(shown().editable);
  ASSERT_TRUE(tree->hasFocus());
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
  {
    QKeyEvent key(type, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(tree, &key);
  }
  ASSERT_FALSE(storage->Exists(cuboids[0]));
  none = shown();
  EXPECT_FALSE(none.editable);
  EXPECT_TRUE(none.empty);
  EXPECT_EQ(panel->GetCurrentObject(), nullptr);

  // The second cuboid is still there to be shown.
  clickRow(cuboids[1]);
  selected = shown();
  EXPECT_TRUE(selected.editable);
  EXPECT_DOUBLE_EQ(selected.centreX, centreX[1]);
}

namespace
{
  // A 41 mm cube of 1 mm voxels whose first corner is at the given point.
  mitk::Image::Pointer Anatomy(double corner)
  {
    using ImageType = itk::Image<short, 3>;
    auto image = ImageType::New();
    ImageType::SizeType size{{41, 41, 41}};
    ImageType::PointType origin;
    origin.Fill(corner);
    image->SetRegions(size);
    image->SetOrigin(origin);
    image->Allocate();
    image->FillBuffer(100);
    return mitk::ImportItkImage(image)->Clone();
  }

  // 500 straight streamlines along x from -20 to 20 mm, all through the ball of radius 10 mm
  // around the origin.
  mitk::FilteredFiberBundle::Pointer ThroughTheBall()
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (int i = 0; i < 25; ++i)
      for (int j = 0; j < 20; ++j)
      {
        const double y = -6.0 + 0.5 * i, z = -6.0 + 0.6 * j;
        lines->InsertNextCell(41);
        for (int x = -20; x <= 20; ++x)
          lines->InsertCellPoint(points->InsertNextPoint(x, y, z));
      }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    return mitk::FilteredFiberBundle::New(polyData.GetPointer());
  }
} // namespace

// A tract group selecting by a surface is tested on the reference anatomy's grid: the user picks
// another anatomy, whose grid lies far from the surface, and the 3D window, through nothing but
// the event loop, no longer shows the streamlines the group dropped.
TEST(VeloraViewGLTest, AnotherReferenceAnatomyRepaintsWhatItReselects)
{
  if (!QmitkGLTest::EnsureApplication())
    GTEST_SKIP() << "no display";
  ActionTest::IsolateSettings();
  auto storage = mitk::StandaloneDataStorage::New();
  QmitkWorkbenchWindow window(storage);
  ActionTest::PresetLines presets;
  {
    NuroAnalysisView view;
    QWidget form;
    view.CreateQtPartControl(&form);
    const auto add = [&storage](const char *name, mitk::BaseData *data) { return ActionTest::AddNode(storage, name, data); };
    mitk::DataNode::Pointer near = add("near", Anatomy(-20.0));
    mitk::DataNode::Pointer far = add("far", Anatomy(1000.0));
    auto sphere = vtkSmartPointer<vtkSphereSource>::New();
    sphere->SetRadius(10.0);
    sphere->SetThetaResolution(32);
    sphere->SetPhiResolution(32);
    sphere->Update();
    auto surface = mitk::Surface::New();
    surface->SetVtkPolyData(sphere->GetOutput());
    mitk::DataNode::Pointer ball = add("ball", surface);
    mitk::DataNode::Pointer tracts = add("tracts", ThroughTheBall());
    auto *bundle = static_cast<mitk::FilteredFiberBundle *>(tracts->GetData());
    QmitkDataStorageComboBox *anatomies = view.GetControls().cboAnatImage;
    ASSERT_EQ(anatomies->GetSelectedNode(), near);

    // The group, made before any window is shown, takes the preset line: the ball, any part.
    Zelto::Fiber::TractGroup::Line line;
    line.active = true;
    line.mode = Zelto::Fiber::AnyPart;
    presets.lines = {{ball, line}};
    tracts->SetBoolProperty("CreateNewTractGroup", true);
    ASSERT_NE(FindNode(storage, &Zelto::Fiber::IsTractGroup), nullptr);
    ASSERT_EQ(bundle->GetVisibleFibers().size(), 500);
    // Only the streamlines in the 3D window.
    for (mitk::DataNode *hidden : {near.GetPointer(), far.GetPointer(), ball.GetPointer()})
      hidden->SetVisibility(false);

    window.resize(900, 700);
    window.show();
    window.Reinit();
    QmitkRenderWindow *threeD = window.GetRenderWindowPart()->GetQmitkRenderWindow(QStringLiteral("3d"));
    ASSERT_NE(threeD, nullptr);
    ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return threeD->GetRenderCount() > 0; }));
    QmitkGLTest::Settle(*threeD);
    const QImage before = QmitkGLTest::ShownOnScreen(*threeD);
    ASSERT_GT(ColourfulBut(before, QColor(128, 128, 128)), 0.01);

    // The user picks the far anatomy with the keyboard.
    QtTestInput::Key(anatomies, Qt::Key_Down);
    ASSERT_EQ(anatomies->GetSelectedNode(), far);
    EXPECT_EQ(bundle->GetVisibleFibers().size(), 0);
    QmitkGLTest::Settle(*threeD);
    const QImage after = QmitkGLTest::ShownOnScreen(*threeD);
    EXPECT_LT(ColourfulBut(after, QColor(128, 128, 128)), 0.001) << "the window still shows the streamlines";
    EXPECT_LT(QmitkGLTest::Stale(*threeD), 0.001) << "the window shows an old picture";
    window.hide();
  }
}

// "2D" pressed, the "Tracts" category unticked in the data manager, then a node below it ticked
// again (the tractogram, its tract group or the group's active ROI): the node's parents are ticked
// with it, "2D" is still pressed, and the 2D windows draw the streamlines again, as the event loop
// paints them.
TEST(VeloraViewGLTest, WhatIsTickedIsDrawnInEveryWindow)
{
  if (!QmitkGLTest::EnsureApplication())
    GTEST_SKIP() << "no display";
  ActionTest::IsolateSettings();
  auto storage = mitk::StandaloneDataStorage::New();
  QmitkWorkbenchWindow window(storage);
  ActionTest::PresetLines presets;
  {
    NuroAnalysisView view;
    QWidget form;
    view.CreateQtPartControl(&form);
    const auto add = [&storage](const char *name, mitk::BaseData *data) { return ActionTest::AddNode(storage, name, data); };
    mitk::DataNode::Pointer anatomy = add("anatomy", Anatomy(-20.0));
    mitk::DataNode::Pointer tracts = add("tracts", ThroughTheBall());
    // a group selecting every streamline, on a cuboid kept out of sight
    mitk::DataNode::Pointer region = add("cuboid", ActionTest::MakeCuboid({0.0, 0.0, 0.0}, {15.0, 15.0, 15.0}));
    Zelto::Fiber::TractGroup::Line line;
    line.active = true;
    line.mode = Zelto::Fiber::AnyPart;
    presets.lines = {{region, line}};
    tracts->SetBoolProperty("CreateNewTractGroup", true);
    mitk::DataNode::Pointer group = FindNode(storage, &Zelto::Fiber::IsTractGroup);
    ASSERT_NE(group, nullptr);
    mitk::DataNode::Pointer active = FindNode(storage, &Zelto::Fiber::IsActiveROI);
    ASSERT_NE(active, nullptr);
    auto *bundle = static_cast<mitk::FilteredFiberBundle *>(tracts->GetData());
    ASSERT_EQ(bundle->GetVisibleFibers().size(), 500);
    region->SetVisibility(false);
    const mitk::DataNode::Pointer category = view.GetGroupNodes().TractsNode;

    window.resize(1000, 800);
    window.show();
    form.show();
    window.activateWindow();
    ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return QApplication::activeWindow() == &window; }));
    window.Reinit();
    QmitkRenderWindowPart *part = window.GetRenderWindowPart();
    QmitkRenderWindow *axial = part->GetQmitkRenderWindow(QStringLiteral("axial"));
    ASSERT_NE(axial, nullptr);
    ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return axial->GetRenderCount() > 0; }));
    // the streamlines' share of the axial window, as the screen shows it after the event loop
    const auto streamlines2D = [axial] {
      QmitkGLTest::Settle(*axial);
      return ColourfulBut(QmitkGLTest::ShownOnScreen(*axial), QColor(128, 128, 128));
    };
    // without the streamlines (the crosshair's coloured lines are there)
    const double none = streamlines2D();

    QPushButton *button2D = view.GetControls().mappers2DSettings->GetForm().btn2D;
    Click(button2D, button2D->rect().center());
    ASSERT_TRUE(button2D->isChecked());
    const double drawn = streamlines2D() - none;
    ASSERT_GT(drawn, 0.003);

    QmitkDataManagerView *manager = window.GetDataManager();
    QTreeWidget *tree = manager->GetTree();
    const auto toggleRow = [&](const mitk::DataNode *node) {
      QTreeWidgetItem *item = manager->GetItem(node);
      ASSERT_NE(item, nullptr) << node->GetName();
      tree->scrollToItem(item);
      QCoreApplication::processEvents();
      Click(tree->viewport(), tree->visualItemRect(item).center());
      ASSERT_EQ(tree->currentItem(), item) << node->GetName();
      const Qt::CheckState before = item->checkState(0);
      QtTestInput::Key(tree, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
      ASSERT_NE(item->checkState(0), before) << node->GetName();
    };
    const auto ticked = [manager](const mitk::DataNode *node) {
      return manager->GetItem(node)->checkState(0) == Qt::Checked;
    };

    const std::vector<std::pair<const char *, mitk::DataNode *>> targets = {
      {"the tractogram", tracts}, {"the tract group", group}, {"the active ROI", active}};
    for (const auto &[what, target] : targets)
    {
      SCOPED_TRACE(what);
      toggleRow(category);
      ASSERT_FALSE(ticked(category));
      ASSERT_FALSE(ticked(tracts));
      EXPECT_LT(streamlines2D() - none, 0.2 * drawn) << "drawn with the category unticked";

      toggleRow(target);
      for (const mitk::DataNode *node : {category.GetPointer(), tracts.GetPointer(), target})
        EXPECT_TRUE(ticked(node)) << node->GetName();
      EXPECT_TRUE(button2D->isChecked());
      EXPECT_EQ(bundle->GetVisibleFibers().size(), 500);
      EXPECT_GT(streamlines2D() - none, 0.8 * drawn) << "not drawn in the 2D window";

      // everything ticked again for the next case
      toggleRow(category);
      toggleRow(category);
      ASSERT_TRUE(ticked(group) && ticked(active));
      ASSERT_GT(streamlines2D() - none, 0.8 * drawn);
    }
    window.hide();
    form.hide();
  }
}

namespace
{
  // Answers the file dialogs with prepared files and records the message boxes.
  class AnsweringDialogs : public mitk::DialogProvider
  {
  public:
    AnsweringDialogs() { mitk::DialogProvider::SetInstance(this); }
    ~AnsweringDialogs() override { mitk::DialogProvider::SetInstance(nullptr); }
    QStringList GetOpenFileNames(QWidget *, const QString &, const QString &, const QString &, QString *,
                                 QFileDialog::Options) override
    {
      return openAnswer;
    }
    QAbstractButton *Exec(QMessageBox &box) override
    {
      texts << box.text();
      return nullptr;
    }
    QStringList openAnswer;
    QStringList texts;
  };

  // A float image of the sizes, 1 mm voxels, origin 0: 0 on its outer layer of voxels, bright
  // inside.
  mitk::Image::Pointer FramedImage(unsigned int x, unsigned int y, unsigned int z)
  {
    using ItkImage = itk::Image<float, 3>;
    auto image = ItkImage::New();
    ItkImage::RegionType region;
    region.SetSize({{x, y, z}});
    image->SetRegions(region);
    image->Allocate();
    image->FillBuffer(0.0f);
    for (itk::IndexValueType k = 1; k + 1 < static_cast<itk::IndexValueType>(z); ++k)
      for (itk::IndexValueType j = 1; j + 1 < static_cast<itk::IndexValueType>(y); ++j)
        for (itk::IndexValueType i = 1; i + 1 < static_cast<itk::IndexValueType>(x); ++i)
          image->SetPixel({{i, j, k}}, 600.0f + static_cast<float>((i * 7 + j * 13 + k * 3) % 400));
    return mitk::ImportItkImage(image)->Clone();
  }

  // The smallest rectangle holding the grey pixels of the picture that are not black (the image;
  // the crosshair and the window's frame are coloured).
  QRect Shown(const QImage &picture)
  {
    QRect shown;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
      {
        const QColor c = picture.pixelColor(x, y);
        if (c.red() > 40 && std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12)
          shown = shown.united(QRect(x, y, 1, 1));
      }
    return shown;
  }
} // namespace

// With "Fiber Analysis" open, the user removes the only image in the data manager (its three
// empty category nodes stay) and opens a differently shaped one with File > Open: the windows fit
// the new image, as they do for the first data of a session.
TEST(VeloraViewGLTest, TheWindowsFitAgainAfterEverythingShownWasRemoved)
{
  if (!QmitkGLTest::EnsureApplication())
    GTEST_SKIP() << "no display";
  ASSERT_TRUE(ActionTest::StartPlugins());
  QTemporaryDir data;
  const QString wide = data.filePath(QStringLiteral("wide.nii.gz"));
  const QString tall = data.filePath(QStringLiteral("tall.nii.gz"));
  mitk::IOUtil::Save(FramedImage(200, 40, 60), wide.toStdString());
  mitk::IOUtil::Save(FramedImage(40, 60, 200), tall.toStdString());

  AnsweringDialogs dialogs;
  auto storage = mitk::StandaloneDataStorage::New();
  QmitkWorkbenchWindow window(storage);
  window.resize(1400, 1000);
  window.show();
  window.activateWindow();
  ASSERT_NE(window.ShowView(QString::fromStdString(NuroAnalysisView::VIEW_ID)), nullptr);
  dialogs.openAnswer = {wide};
  window.FileOpen();
  mitk::DataNode::Pointer first = storage->GetNamedNode("wide");
  ASSERT_NE(first, nullptr);
  QmitkRenderWindowPart *part = window.GetRenderWindowPart();
  for (QmitkRenderWindow *view : part->GetWindows())
    ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return view->GetRenderCount() > 0; }));
  ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return QApplication::activeWindow() == &window; }));

  ASSERT_TRUE(RunMenuEntry(window.GetDataManager(), first, QStringLiteral("Remove")));
  ASSERT_FALSE(storage->Exists(first));
  int categories = 0;
  const auto left = storage->GetAll();
  for (const auto &node : *left)
    categories += Zelto::Property::HasProperty(node, "CategoryGroup") ? 1 : 0;
  ASSERT_EQ(categories, 3);
  ASSERT_EQ(left->Size(), 3u);

  dialogs.openAnswer = {tall};
  window.FileOpen();
  ASSERT_NE(storage->GetNamedNode("tall"), nullptr);
  for (int i = 0; i < 3; ++i)
  {
    QmitkRenderWindow *view = part->GetWindows()[i];
    QmitkGLTest::Settle(*view);
    const QImage slice = view->grabFramebuffer();
    const QRect shown = Shown(slice);
    const std::string name = view->objectName().toStdString();
    ASSERT_FALSE(shown.isEmpty()) << name << " shows nothing";
    // The image whole, inside the window, taking a good part of it.
    EXPECT_TRUE(shown.left() > 0 && shown.top() > 0 && shown.right() < slice.width() - 1 &&
                shown.bottom() < slice.height() - 1)
      << name << ": the image is cut";
    EXPECT_GT(std::max(static_cast<double>(shown.width()) / slice.width(),
                       static_cast<double>(shown.height()) / slice.height()),
              0.6)
      << name;
  }
  EXPECT_TRUE(dialogs.texts.isEmpty()) << dialogs.texts.join(QLatin1Char('\n')).toStdString();
}

// The close button of the "Fiber Analysis" dock ends the view as its destructor does: it files no
// node any more; Window > Show View opens a new view, which takes up what the storage holds.
TEST(VeloraViewGLTest, ClosingTheDockEndsTheViewAndShowViewOpensANewOne)
{
  if (!QmitkGLTest::EnsureApplication())
    GTEST_SKIP() << "no display";
  ASSERT_TRUE(ActionTest::StartPlugins());
  AnsweringDialogs dialogs;
  auto storage = mitk::StandaloneDataStorage::New();
  const auto tractogram = [](double y) {
    auto points = vtkSmartPointer<vtkPoints>::New();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (int line = 0; line < 3; ++line)
    {
      lines->InsertNextCell(2);
      lines->InsertCellPoint(points->InsertNextPoint(10.0 * line, y, 0.0));
      lines->InsertCellPoint(points->InsertNextPoint(10.0 * line, y, 20.0));
    }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    return mitk::FilteredFiberBundle::New(polyData.GetPointer());
  };
  auto first = mitk::DataNode::New();
  first->SetName("first");
  first->SetData(tractogram(0.0));
  storage->Add(first);

  const QString id = QString::fromStdString(NuroAnalysisView::VIEW_ID);
  QmitkWorkbenchWindow window(storage);
  window.resize(1400, 1000);
  window.show();
  QAction *entry = nullptr;
  for (QAction *action : window.GetShowViewMenu()->actions())
    if (action->text() == QStringLiteral("Fiber Analysis"))
      entry = action;
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  QPointer<NuroAnalysisView> view = dynamic_cast<NuroAnalysisView *>(window.ShowView(id));
  ASSERT_FALSE(view.isNull());
  ASSERT_TRUE(view->GetFibersManager().GetFiberNodes().Contains(first));
  const mitk::DataNode::Pointer tracts = view->GetGroupNodes().TractsNode;
  ASSERT_TRUE(storage->Exists(tracts));

  QDockWidget *dock = window.GetViewDock(id);
  ASSERT_NE(dock, nullptr);
  QCoreApplication::processEvents();
  auto *closeButton = dock->findChild<QAbstractButton *>(QStringLiteral("qt_dockwidget_closebutton"));
  ASSERT_NE(closeButton, nullptr);
  ASSERT_TRUE(closeButton->isVisible());
  Click(closeButton, QRectF(closeButton->rect()).center());
  QCoreApplication::processEvents();
  EXPECT_TRUE(view.isNull()) << "the view lives on behind its closed dock";
  EXPECT_EQ(window.GetViewDock(id), nullptr);
  EXPECT_TRUE(storage->Exists(first));

  // A tractogram opened now is filed by nobody: it stays where it was added.
  auto second = mitk::DataNode::New();
  second->SetName("second");
  second->SetData(tractogram(30.0));
  storage->Add(second);
  EXPECT_EQ(storage->GetSources(second)->Size(), 0u);

  entry->trigger();
  QPointer<NuroAnalysisView> again = dynamic_cast<NuroAnalysisView *>(window.ShowView(id));
  ASSERT_FALSE(again.isNull());
  ASSERT_NE(window.GetViewDock(id), nullptr);
  EXPECT_TRUE(window.GetViewDock(id)->isVisible());
  EXPECT_TRUE(again->GetFibersManager().GetFiberNodes().Contains(first));
  EXPECT_TRUE(again->GetFibersManager().GetFiberNodes().Contains(second));
  EXPECT_TRUE(dialogs.texts.isEmpty()) << dialogs.texts.join(QLatin1Char('\n')).toStdString();
}
