/*
 * Tests for the workbench main window: opening files reports each one that fails, the status bar
 * shows the crosshair position and the grey value of the top image, plug-in views open in docks
 * whose layout can be saved and restored, the level window widget follows the chosen or topmost
 * image, the File menu offers the readers' and writers' formats, the sample phantom is made
 * without blocking, and scenes are saved and reopened. Each test builds its windows over the
 * fixture's fresh storage. RecordingDialogs stands between the window and its dialogs: it records
 * every message box text and supplies the answers to the open and save dialogs, so the tests count
 * and inspect what the user would have been told.
 */
#include "QmitkDataManagerView.h"
#include "QmitkLevelWindowWidget.h"
#include "QmitkRenderWindowPart.h"
#include "QmitkWorkbenchWindow.h"
#include "WorkbenchTestSupport.h"

#include "ZeltoViewRenderers.h"
#include "berryQtViewPart.h"
#include "mitkWorkbenchContext.h"
#include "usModuleLoader.h"

#include <mitkCuboid.h>
#include <mitkIOUtil.h>
#include <mitkSceneIO.h>
#include <mitkSceneArchive.h>
#include <mitkStandaloneDataStorage.h>

#include "mitkDataNodeObserver.h"

#include <mitkFiberBundle.h>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidgetItem>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

#include <vector>

namespace
{
  // Each test starts with a new, empty standalone storage and builds its own windows over it, so
  // nodes never carry over from one test to the next.
  class WorkbenchWindowTest : public testing::Test
  {
  protected:
    void SetUp() override
    {
      // The application is set up before any storage or window exists, because every window built
      // in these tests is a Qt widget.
      WorkbenchTest::EnsureOffscreenApplication();
      storage = mitk::StandaloneDataStorage::New();
    }
    mitk::StandaloneDataStorage::Pointer storage;
  };

  // Writes raw bytes, so that a test can make files whose extension promises a format that their
  // content does not hold. An ASSERT inside this void helper returns only from the helper, so the
  // calling test carries on even when the open fails.
  void WriteFile(const QString &path, const QByteArray &contents)
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is not closed here; the QFile destructor closes it when the helper returns, so the
    // bytes are on disk before the caller uses the path.
    file.write(contents);
  }
} // namespace

TEST_F(WorkbenchWindowTest, FilesThatFailAreReportedByNameAndTheOthersOpen)
{
  QTemporaryDir dir;
  // This is the only path of the four that holds a real image; the others are a missing file, text
  // saved as .nii, and an extension that no reader knows.
  const QString good = dir.filePath(QStringLiteral("good.nrrd"));
  mitk::IOUtil::Save(WorkbenchTest::MakeImage(), good.toStdString());
  const QString broken = dir.filePath(QStringLiteral("broken.nii"));
  WriteFile(broken, "no image at all");
  const QString unknown = dir.filePath(QStringLiteral("notes.xyz"));
  WriteFile(unknown, "text");
  const QString missing = dir.filePath(QStringLiteral("missing.nii.gz"));

  auto earlier = mitk::DataNode::New();
  earlier->SetName("earlier");
  storage->Add(earlier);

  WorkbenchTest::RecordingDialogs dialogs;
  QmitkWorkbenchWindow window(storage);
  // Only the good file counts toward the result. The failing files do not stop it from being
  // opened, even though it comes after two failures.
  EXPECT_EQ(window.OpenFiles({missing, broken, good, unknown}), 1);
  // One box is shown per failure, in the order the paths were given. The test below matches box i
  // against failed[i], so this order matters.
  ASSERT_EQ(dialogs.texts.size(), 3);
  const QString failed[] = {missing, broken, unknown};
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(dialogs.texts[i].contains(failed[i])) << dialogs.texts[i].toStdString();
  // The node that was already in the storage stays first and keeps its name. The opened image is
  // appended and named after the file's base name, so good.nrrd becomes "good".
  ASSERT_EQ(storage->GetAll()->size(), 2u);
  EXPECT_EQ(storage->GetAll()->at(0), earlier);
  EXPECT_EQ(storage->GetAll()->at(1)->GetName(), "good");
  EXPECT_EQ(earlier->GetName(), "earlier");

  // Saving goes through the writer registry; a failure is reported.
  const QString copy = dir.filePath(QStringLiteral("copy.nrrd"));
  EXPECT_TRUE(window.SaveNode(storage->GetAll()->at(1), copy));
  EXPECT_TRUE(QFile::exists(copy));
  // The folder does not exist, so the write fails. The window reports it as a fourth box, and
  // SaveNode returns false.
  EXPECT_FALSE(window.SaveNode(storage->GetAll()->at(1), dir.filePath(QStringLiteral("no/such/folder/x.nrrd"))));
  EXPECT_EQ(dialogs.texts.size(), 4);
}

TEST_F(WorkbenchWindowTest, PositionAndGreyValueOfTheTopImageInTheStatusBar)
{
  QmitkWorkbenchWindow window(storage);
  auto node = mitk::DataNode::New();
  node->SetName("grid");
  node->SetData(WorkbenchTest::MakeImage());
  storage->Add(node);

  struct Case
  {
    double x, y, z;
    const char *text;
  };
  // Each expected text gives the position to two decimals in mm. The value and the image name are
  // added only when the point falls inside the image.
  const Case cases[] = {
    {12.0, 24.0, 36.0, "Position: 12.00, 24.00, 36.00 mm; value 321 (grid)"}, // voxel (1, 2, 3)
    {12.9, 23.1, 36.0, "Position: 12.90, 23.10, 36.00 mm; value 321 (grid)"}, // rounds to the nearest voxel
    {0.0, 0.0, 0.0, "Position: 0.00, 0.00, 0.00 mm"},                         // outside the image
  };
  for (const Case &c : cases)
  {
    mitk::Point3D position;
    position[0] = c.x;
    position[1] = c.y;
    position[2] = c.z;
    window.GetRenderWindowPart()->SetSelectedPosition(position);
    // The text is read straight after the position is set, so the window updates it without
    // needing the event loop to run.
    EXPECT_EQ(window.GetPositionText(), QString::fromLatin1(c.text));
  }
  // Hiding the image drops the value from the text even at the inside point, so the window only
  // counts visible images when it looks for the top one.
  node->SetVisibility(false); // a hidden image shows no value
  mitk::Point3D inside;
  inside[0] = 12.0;
  inside[1] = 24.0;
  inside[2] = 36.0;
  window.GetRenderWindowPart()->SetSelectedPosition(inside);
  EXPECT_EQ(window.GetPositionText(), QStringLiteral("Position: 12.00, 24.00, 36.00 mm"));
}

// An image removed in the data manager leaves the status bar once the removal is handled, and an
// image opened next is named there when it is the top one at the crosshair: none is named twice or
// after it went.
TEST_F(WorkbenchWindowTest, TheStatusBarForgetsARemovedImage)
{
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("second.nrrd"));
  mitk::IOUtil::Save(WorkbenchTest::MakeImage(), file.toStdString());

  WorkbenchTest::RecordingDialogs dialogs;
  QmitkWorkbenchWindow window(storage);
  auto node = mitk::DataNode::New();
  node->SetName("grid");
  node->SetData(WorkbenchTest::MakeImage());
  storage->Add(node);
  mitk::Point3D inside;
  inside[0] = 12.0;
  inside[1] = 24.0;
  inside[2] = 36.0;
  window.GetRenderWindowPart()->SetSelectedPosition(inside);
  ASSERT_EQ(window.GetPositionText(), QStringLiteral("Position: 12.00, 24.00, 36.00 mm; value 321 (grid)"));

  window.GetDataManager()->SetSelectedNodes({node});
  // The image goes through the data manager, as a user would remove it, and not straight out of
  // the storage.
  window.GetDataManager()->RemoveSelectedNodes();
  ASSERT_FALSE(storage->Exists(node));
  // The status bar forgets the image only once the removal has been handled, so pending events are
  // processed before the text is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(window.GetPositionText(), QStringLiteral("Position: 12.00, 24.00, 36.00 mm"));

  // Opening the second file must not bring back the removed name. The position is set again at 617
  // so that the text is rebuilt for the new top image.
  ASSERT_EQ(window.OpenFiles({file}), 1);
  QCoreApplication::processEvents();
  EXPECT_FALSE(window.GetPositionText().contains(QStringLiteral("grid"))) << window.GetPositionText().toStdString();
  window.GetRenderWindowPart()->SetSelectedPosition(inside);
  EXPECT_EQ(window.GetPositionText(), QStringLiteral("Position: 12.00, 24.00, 36.00 mm; value 321 (second)"));
  EXPECT_TRUE(dialogs.texts.isEmpty());
}

TEST_F(WorkbenchWindowTest, ViewsOfThePluginsOpenInDocksAndTheLayoutIsKept)
{
  {
    // The window lives in its own block. Its destructor therefore runs before the checks at 651,
    // which prove that closing it unregisters the context's render window part and the 2D
    // renderers.
    QmitkWorkbenchWindow window(storage);
    // The context and the 2D renderer list point at this window.
    EXPECT_EQ(mitk::WorkbenchContext::GetInstance()->GetRenderWindowPart(), window.GetRenderWindowPart());
    EXPECT_EQ(mitk::WorkbenchContext::GetInstance()->GetDataStorage(), storage.GetPointer());
    // While the window is open it lists three 2D renderers, and the list is empty again once the
    // window is gone.
    EXPECT_EQ(Zelto::View::Get2DRenderers().size(), 3u);

    QStringList names;
    for (QAction *action : window.GetShowViewMenu()->actions())
      names << action->text();
    // The Show View menu lists the plug-in views by their display names.
    EXPECT_EQ(names, (QStringList{"Marks", "Nothing"}));

    berry::QtViewPart *view = window.ShowView(QStringLiteral("org.zelto.test.views.marks"));
    ASSERT_NE(view, nullptr);
    QDockWidget *dock = window.GetViewDock(QStringLiteral("org.zelto.test.views.marks"));
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->windowTitle(), QStringLiteral("Marks"));
    storage->Add(mitk::DataNode::New()); // the view follows the storage
    auto *count = dock->findChild<QLabel *>(QStringLiteral("MarkViewCount"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), QStringLiteral("1"));
    // Showing a view that is already open returns the same part, and no second dock is made.
    EXPECT_EQ(window.ShowView(QStringLiteral("org.zelto.test.views.marks")), view); // opened once

    // A declared view whose class cannot be created, and an unknown id, both give nullptr instead
    // of an empty dock.
    EXPECT_EQ(window.ShowView(QStringLiteral("org.zelto.test.views.nothing")), nullptr); // class missing
    EXPECT_EQ(window.ShowView(QStringLiteral("no.such.view")), nullptr);
    // The layout is saved while the marks view is still docked. The reopened window has no dock
    // until RestoreLayout brings it back.
    window.SaveLayout();
  }
  EXPECT_TRUE(Zelto::View::Get2DRenderers().empty());
  EXPECT_EQ(mitk::WorkbenchContext::GetInstance()->GetRenderWindowPart(), nullptr);

  QmitkWorkbenchWindow reopened(storage);
  EXPECT_EQ(reopened.GetViewDock(QStringLiteral("org.zelto.test.views.marks")), nullptr);
  reopened.RestoreLayout();
  EXPECT_NE(reopened.GetViewDock(QStringLiteral("org.zelto.test.views.marks")), nullptr);
}

TEST_F(WorkbenchWindowTest, LevelWindowOfTheSelectedImage)
{
  QmitkWorkbenchWindow window(storage);
  auto image = mitk::DataNode::New();
  image->SetName("image");
  image->SetData(WorkbenchTest::MakeImage());
  mitk::LevelWindow levelWindow;
  // The range is 0 to 600 with default level 300 and window 600. The reset at 694 returns to these
  // defaults.
  levelWindow.SetRangeMinMax(0.0, 600.0);
  levelWindow.SetDefaultLevelWindow(300.0, 600.0);
  levelWindow.SetLevelWindow(300.0, 600.0);
  image->SetLevelWindow(levelWindow);
  auto plain = mitk::DataNode::New();
  plain->SetName("plain");
  storage->Add(plain);
  storage->Add(image);
  QmitkLevelWindowWidget *widget = window.GetLevelWindow();
  // This is checked before any selection is made and before events are processed, so the widget
  // has not picked up the image yet.
  EXPECT_FALSE(widget->isEnabled());

  // Plain is listed first but holds no image, so the widget takes the first selected node that is
  // an image.
  window.GetDataManager()->SetSelectedNodes({plain, image}); // the first selected image
  EXPECT_EQ(widget->GetDataNode(), image.GetPointer());
  EXPECT_TRUE(widget->isEnabled());
  EXPECT_DOUBLE_EQ(widget->GetLevelField()->value(), 300.0);

  // Edits in the fields are written to the node's level window at once.
  widget->GetLevelField()->setValue(200.0); // edited in the fields
  widget->GetWindowField()->setValue(100.0);
  ASSERT_TRUE(image->GetLevelWindow(levelWindow));
  EXPECT_DOUBLE_EQ(levelWindow.GetLevel(), 200.0);
  EXPECT_DOUBLE_EQ(levelWindow.GetWindow(), 100.0);

  // A change made on the node directly shows up in the fields, so the widget watches the node and
  // is not only written by it.
  levelWindow.SetLevelWindow(50.0, 20.0); // changed elsewhere
  image->SetLevelWindow(levelWindow);
  EXPECT_DOUBLE_EQ(widget->GetLevelField()->value(), 50.0);
  EXPECT_DOUBLE_EQ(widget->GetWindowField()->value(), 20.0);

  widget->GetResetButton()->click();
  ASSERT_TRUE(image->GetLevelWindow(levelWindow));
  EXPECT_DOUBLE_EQ(levelWindow.GetLevel(), 300.0);
  EXPECT_DOUBLE_EQ(levelWindow.GetWindow(), 600.0);

  // A selection without an image: the topmost visible image again, none once it is hidden.
  window.GetDataManager()->SetSelectedNodes({plain});
  // With no image in the selection, the widget falls back to the topmost visible image. Once that
  // image is hidden, nothing is left and the widget disables itself.
  EXPECT_EQ(widget->GetDataNode(), image.GetPointer());
  image->SetVisibility(false);
  window.GetDataManager()->SetSelectedNodes({});
  EXPECT_EQ(widget->GetDataNode(), nullptr);
  EXPECT_FALSE(widget->isEnabled());
}

namespace
{
  // Types the text into the field and presses Enter, as a user edits it.
  void Type(QDoubleSpinBox *field, const QString &text)
  {
    // The current text is selected first, so the typed characters replace the old value instead of
    // being appended to it.
    field->selectAll();
    for (const QChar c : text)
      WorkbenchTest::Key(field, 0, QString(c));
    // Return commits the edit. The events are then processed, so the node and the observer at 758
    // see the change before the caller checks.
    WorkbenchTest::Key(field, Qt::Key_Return);
    QCoreApplication::processEvents();
  }
} // namespace

TEST_F(WorkbenchWindowTest, TheLevelWindowFollowsTheTopmostImageAndMarksTheEndOfEachEdit)
{
  QmitkWorkbenchWindow window(storage);
  QmitkLevelWindowWidget *widget = window.GetLevelWindow();
  auto lower = mitk::DataNode::New();
  lower->SetName("lower");
  lower->SetData(WorkbenchTest::MakeImage());
  storage->Add(lower);
  // The widget follows the topmost image only after events are handled, so events are processed
  // after each Add and before each check.
  QCoreApplication::processEvents();
  EXPECT_EQ(widget->GetDataNode(), lower.GetPointer());
  EXPECT_TRUE(widget->isEnabled());
  auto upper = mitk::DataNode::New();
  upper->SetName("upper");
  upper->SetData(WorkbenchTest::MakeImage());
  storage->Add(upper);
  QCoreApplication::processEvents();
  EXPECT_EQ(widget->GetDataNode(), upper.GetPointer()); // drawn over the other

  // Hidden with its check box: the one below shows through and is followed.
  window.GetDataManager()->GetItem(upper)->setCheckState(0, Qt::Unchecked);
  QCoreApplication::processEvents();
  EXPECT_EQ(widget->GetDataNode(), lower.GetPointer());
  window.GetDataManager()->GetItem(upper)->setCheckState(0, Qt::Checked);
  QCoreApplication::processEvents();
  EXPECT_EQ(widget->GetDataNode(), upper.GetPointer());

  // The user's choice holds while images come and go, until it is removed.
  window.GetDataManager()->SetSelectedNodes({lower});
  auto third = mitk::DataNode::New();
  third->SetName("third");
  third->SetData(WorkbenchTest::MakeImage());
  storage->Add(third);
  QCoreApplication::processEvents();
  EXPECT_EQ(widget->GetDataNode(), lower.GetPointer());

  // Each edit ends with "LevelWindowChangeEnded" true, then false again.
  std::vector<bool> ended;
  // The observer records a value only when it differs from the last one recorded. For example,
  // notifications of true, true, false are recorded as {true, false}, so each edit shows up as
  // exactly one pair.
  mitk::DataNodeObserver observer(lower, [&ended](const mitk::DataNode *node) {
    bool value = false;
    if (node->GetBoolProperty("LevelWindowChangeEnded", value) && (ended.empty() || ended.back() != value))
      ended.push_back(value);
  });
  Type(widget->GetLevelField(), QStringLiteral("200"));
  mitk::LevelWindow levelWindow;
  ASSERT_TRUE(lower->GetLevelWindow(levelWindow));
  EXPECT_DOUBLE_EQ(levelWindow.GetLevel(), 200.0);
  EXPECT_EQ(ended, (std::vector<bool>{true, false}));
  Type(widget->GetWindowField(), QStringLiteral("50"));
  EXPECT_EQ(ended, (std::vector<bool>{true, false, true, false}));

  // When the chosen image is removed, the choice ends and the widget returns to the topmost image
  // that is left, which is third because it was added last.
  storage->Remove(lower);
  QCoreApplication::processEvents();
  EXPECT_EQ(widget->GetDataNode(), third.GetPointer());
}

TEST_F(WorkbenchWindowTest, AnErrorBoxNamesTheFileOnceWithNothingBeingOpenedBehindIt)
{
  QTemporaryDir dir;
  const QString broken = dir.filePath(QStringLiteral("broken.nii"));
  WriteFile(broken, "no image at all");
  const QString unknown = dir.filePath(QStringLiteral("notes.xyz"));
  WriteFile(unknown, "text");
  const QString missing = dir.filePath(QStringLiteral("missing.nii.gz"));

  WorkbenchTest::RecordingDialogs dialogs;
  QmitkWorkbenchWindow window(storage);
  QStringList statusBehindBox;
  // onExec runs each time a box is shown. It captures the status bar at that moment, so the test
  // can see what the user would have had behind each box.
  dialogs.onExec = [&] { statusBehindBox << window.statusBar()->currentMessage(); };
  // File > Open with the three files chosen.
  dialogs.openAnswer = QStringList{missing, broken, unknown};
  // This is the first action of the first menu, which is File > Open. The text check at 792 guards
  // against the menu order changing.
  QAction *open = window.menuBar()->actions().front()->menu()->actions().front();
  ASSERT_EQ(open->text(), QStringLiteral("&Open..."));
  open->trigger();
  ASSERT_EQ(dialogs.texts.size(), 3);
  ASSERT_EQ(statusBehindBox.size(), 3);
  const QString failed[] = {missing, broken, unknown};
  for (int i = 0; i < 3; ++i)
  {
    // The file name appears exactly once in each box, inside the full path checked at 800, so no
    // box repeats it.
    EXPECT_EQ(dialogs.texts[i].count(QFileInfo(failed[i]).fileName()), 1) << dialogs.texts[i].toStdString();
    EXPECT_TRUE(dialogs.texts[i].contains(failed[i])) << dialogs.texts[i].toStdString();
    // No "opening" message is left in the status bar while a box is up, and none remains
    // afterwards at 803.
    EXPECT_TRUE(statusBehindBox[i].isEmpty()) << statusBehindBox[i].toStdString();
  }
  EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty());
}

// With the IO module loaded as the workbench loads it: one filter per kind of file (scenes,
// selection objects and node groups each under their own name), every readable pattern in the
// first filter, all files last.
TEST_F(WorkbenchWindowTest, FileOpenOffersTheFormatsOfTheReadersWithAllFilesLast)
{
  // The IO library is loaded for the scope of this test. The filters checked below come from the
  // readers it registers.
  us::ModuleLoader io(ZELTO_IO_LIBRARY, "ZeltoIO");
  WorkbenchTest::RecordingDialogs dialogs;
  QmitkWorkbenchWindow window(storage);
  QAction *open = window.menuBar()->actions().front()->menu()->actions().front();
  open->trigger();
  // The filter string is split on ";;", the separator that Qt file dialogs use between filters.
  const QStringList filters = dialogs.openFilter.split(QStringLiteral(";;"));
  ASSERT_GE(filters.size(), 3) << dialogs.openFilter.toStdString();
  EXPECT_EQ(filters.back(), QStringLiteral("All files (*)"));
  EXPECT_TRUE(filters.front().startsWith(QStringLiteral("All readable files (")));
  // The filter of that name; empty when there is none.
  const auto filterNamed = [&filters](const QString &name) {
    for (const QString &filter : filters)
      if (filter.startsWith(name + QStringLiteral(" (")))
        return filter;
    return QString();
  };
  struct Case
  {
    const char *name;
    const char *pattern;
  };
  const Case offered[] = {
    {"Images", "*.nii.gz"}, {"Fiber Bundles", "*.trk"}, {"Surfaces", "*.vtp"},
    {"Scenes", "*.zscene"}, {"Bounding Objects", "*.bdo"}, {"Datanode Groups", "*.dng"},
  };
  for (const Case &c : offered)
  {
    const QString pattern = QString::fromLatin1(c.pattern);
    EXPECT_TRUE(filterNamed(QString::fromLatin1(c.name)).contains(pattern)) << dialogs.openFilter.toStdString();
    EXPECT_TRUE(filters.front().contains(pattern)) << c.pattern;
  }
  // These four filters must hold exactly one pattern each, so scenes, selection objects and node
  // groups are not merged into another kind.
  EXPECT_EQ(filterNamed(QStringLiteral("Scenes")), QStringLiteral("Scenes (*.zscene)"));
  EXPECT_EQ(filterNamed(QStringLiteral("Bounding Objects")), QStringLiteral("Bounding Objects (*.bdo)"));
  EXPECT_EQ(filterNamed(QStringLiteral("Datanode Groups")), QStringLiteral("Datanode Groups (*.dng)"));
  EXPECT_EQ(filterNamed(QStringLiteral("Surfaces")), QStringLiteral("Surfaces (*.vtp)"));
}

TEST_F(WorkbenchWindowTest, TheSamplePhantomIsWrittenWhileTheWindowAnswersThenOpened)
{
  QTemporaryDir dir;
  const QString program = WorkbenchTest::MakePhantomStandIn(dir);

  WorkbenchTest::RecordingDialogs dialogs;
  QmitkWorkbenchWindow window(storage);
  const QString folder = dir.filePath(QStringLiteral("phantom"));
  // The call returns at once, with the storage still empty and a message in the status bar, while
  // the program writes the files.
  window.OpenSamplePhantom(folder, program);
  // Back at once, saying what happens.
  EXPECT_TRUE(window.statusBar()->currentMessage().contains(QStringLiteral("sample phantom")))
    << window.statusBar()->currentMessage().toStdString();
  EXPECT_TRUE(storage->GetAll()->empty());
  // The event loop turns while the program runs.
  int ticks = 0;
  // The ticker counts 10 ms timeouts while nothing has been opened yet. More than five ticks at
  // 880 shows that the event loop kept running while the program worked.
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (storage->GetAll()->empty())
      ++ticks;
  });
  ticker.start(10);
  QElapsedTimer clock;
  clock.start();
  // The test waits until both files are opened or 30 seconds have passed. While the storage is
  // still empty, the status message must stay up.
  while (storage->GetAll()->size() < 2 && clock.elapsed() < 30000)
  {
    if (storage->GetAll()->empty())
    {
      EXPECT_TRUE(window.statusBar()->currentMessage().contains(QStringLiteral("sample phantom")));
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  ASSERT_EQ(storage->GetAll()->size(), 2u);
  EXPECT_GT(ticks, 5);
  // The anatomy image is opened before the tracts.
  EXPECT_EQ(storage->GetAll()->at(0)->GetName(), "anatomy");
  EXPECT_EQ(storage->GetAll()->at(1)->GetName(), "tracts");
  EXPECT_TRUE(dialogs.texts.isEmpty()) << dialogs.texts.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty());

  // A second start finds the files and opens them without writing.
  auto second = mitk::StandaloneDataStorage::New();
  QmitkWorkbenchWindow again(second);
  // The program path does not exist, but the folder already holds the files. The second window
  // therefore opens them without running anything, and it shows no waiting message.
  again.OpenSamplePhantom(folder, dir.filePath(QStringLiteral("no-such-program")));
  EXPECT_TRUE(again.statusBar()->currentMessage().isEmpty());
  // Up to ten passes of the event loop are allowed for the files to be opened.
  for (int i = 0; i < 10 && second->GetAll()->size() < 2; ++i)
    QCoreApplication::processEvents();
  EXPECT_EQ(second->GetAll()->size(), 2u);
  EXPECT_TRUE(dialogs.texts.isEmpty());
}

TEST_F(WorkbenchWindowTest, FileMenuOpensSeveralFilesAndSavesTheSelectedNode)
{
  QTemporaryDir dir;
  const QString first = dir.filePath(QStringLiteral("first.nrrd"));
  const QString second = dir.filePath(QStringLiteral("second.nrrd"));
  mitk::IOUtil::Save(WorkbenchTest::MakeImage(), first.toStdString());
  mitk::IOUtil::Save(WorkbenchTest::MakeImage(), second.toStdString());

  WorkbenchTest::RecordingDialogs dialogs;
  QmitkWorkbenchWindow window(storage);
  dialogs.openAnswer = QStringList{first, second};
  // Both chosen files are opened in the order they were chosen, and each is named after its file,
  // as the check at 910 shows.
  window.FileOpen();
  ASSERT_EQ(storage->GetAll()->size(), 2u);
  EXPECT_EQ(storage->GetAll()->at(1)->GetName(), "second");

  // With no node selected, FileSave shows a box instead of a dialog. The count staying at 1 at 918
  // shows that a successful save adds no box.
  window.FileSave(); // nothing selected: said so
  ASSERT_EQ(dialogs.texts.size(), 1);
  window.GetDataManager()->SetSelectedNodes({storage->GetAll()->at(1)});
  dialogs.saveAnswer = dir.filePath(QStringLiteral("saved.nrrd"));
  window.FileSave();
  EXPECT_TRUE(QFile::exists(dialogs.saveAnswer));
  EXPECT_EQ(dialogs.texts.size(), 1);

  // An empty list of answers is how a cancelled dialog is recorded, and nothing is opened.
  dialogs.openAnswer.clear(); // cancelled
  window.FileOpen();
  EXPECT_EQ(storage->GetAll()->size(), 2u);
}

// File > Save offers the kinds of file whose writers take the selected node's data, proposes the
// node's name in the first of them, and completes a name typed without the extension of a format
// offered with the extension of the format chosen.
TEST_F(WorkbenchWindowTest, FileSaveOffersTheFormatsThatCanSaveTheNode)
{
  us::ModuleLoader io(ZELTO_IO_LIBRARY, "ZeltoIO");
  QTemporaryDir dir;
  WorkbenchTest::RecordingDialogs dialogs;
  QmitkWorkbenchWindow window(storage);

  // A single streamline is enough for the fiber bundle case.
  const vtkSmartPointer<vtkPolyData> polyData = WorkbenchTest::OneStreamline();
  struct Case
  {
    const char *name;
    mitk::BaseData::Pointer data;
    QStringList filters; // the first ones offered, in order
    const char *proposed;
  };
  const Case cases[] = {
    {"Density Map", WorkbenchTest::MakeImage().GetPointer(),
     {"NIfTI image (*.nii.gz *.nii)", "NRRD image (*.nrrd *.nhdr)", "MetaImage (*.mha *.mhd)", "Dicom Image (*.dcm)"},
     "Density Map.nii.gz"},
    {"tracts", mitk::FiberBundle::New(polyData).GetPointer(),
     {"TrackVis tractogram (*.trk)", "MRtrix tractogram (*.tck)", "VTK poly data tractogram (*.fib *.vtk)"},
     "tracts.trk"},
    {"Cuboid", mitk::Cuboid::New().GetPointer(), {"Zelto Bounding Object (*.bdo)"}, "Cuboid.bdo"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    auto node = mitk::DataNode::New();
    node->SetName(c.name);
    node->SetData(c.data);
    storage->Add(node);
    window.GetDataManager()->SetSelectedNodes({node});
    // An empty answer cancels the dialog, so only what it offered is recorded and no file is
    // written.
    dialogs.saveAnswer.clear(); // cancelled
    window.FileSave();
    const QStringList offered = dialogs.saveFilter.split(QStringLiteral(";;"));
    // Only the first filters are compared, in order. Later entries may follow, but "All files"
    // must never be among them.
    ASSERT_GE(offered.size(), c.filters.size()) << dialogs.saveFilter.toStdString();
    EXPECT_EQ(offered.mid(0, c.filters.size()), c.filters) << dialogs.saveFilter.toStdString();
    EXPECT_FALSE(offered.contains(QStringLiteral("All files (*)")));
    EXPECT_EQ(dialogs.saveFilterOffered, offered.front());
    // The proposed file is the node's name with the first extension of the first filter, for
    // example "Density Map" becomes "Density Map.nii.gz".
    EXPECT_EQ(QFileInfo(dialogs.saveStart).fileName(), QString::fromLatin1(c.proposed));
    EXPECT_TRUE(dialogs.texts.isEmpty()) << dialogs.texts.join(QLatin1Char('\n')).toStdString();
  }

  // Accepted as proposed, with another format chosen, and with an extension typed.
  mitk::DataNode *image = storage->GetNamedNode("Density Map");
  window.GetDataManager()->SetSelectedNodes({image});
  struct Answer
  {
    const char *typed;
    const char *filter; // empty: the one offered first
    const char *saved;
  };
  // A typed name without an offered extension gets the chosen filter's first extension.
  // "typed.mha" already ends in an offered extension, so it is kept even with NRRD chosen. ".01"
  // is no offered extension, so "sub.01" becomes "sub.01.mha".
  const Answer answers[] = {
    {"Density Map", "", "Density Map.nii.gz"},
    {"as nrrd", "NRRD image (*.nrrd *.nhdr)", "as nrrd.nrrd"},
    {"typed.mha", "NRRD image (*.nrrd *.nhdr)", "typed.mha"},
    {"sub.01", "MetaImage (*.mha *.mhd)", "sub.01.mha"},
  };
  for (const Answer &a : answers)
  {
    SCOPED_TRACE(a.typed);
    dialogs.saveAnswer = dir.filePath(QString::fromLatin1(a.typed));
    dialogs.saveFilterAnswer = QString::fromLatin1(a.filter);
    window.FileSave();
    const QString saved = dir.filePath(QString::fromLatin1(a.saved));
    // On failure, the folder's listing is printed so that the name actually written can be seen.
    ASSERT_TRUE(QFile::exists(saved)) << QDir(dir.path()).entryList().join(QLatin1Char(' ')).toStdString();
    const auto read = mitk::IOUtil::Load(saved.toStdString());
    ASSERT_EQ(read.size(), 1u);
    // Each saved file is read back as an image with the same three dimensions, so every format
    // chosen really wrote the data.
    auto *again = dynamic_cast<mitk::Image *>(read.front().GetPointer());
    ASSERT_NE(again, nullptr);
    for (unsigned int d = 0; d < 3; ++d)
      EXPECT_EQ(again->GetDimension(d), WorkbenchTest::MakeImage()->GetDimension(d));
  }
  EXPECT_TRUE(dialogs.texts.isEmpty()) << dialogs.texts.join(QLatin1Char('\n')).toStdString();

  // A completed name that is taken is asked about; anything but "Replace" keeps the file.
  const QString taken = dir.filePath(QStringLiteral("Density Map.nii.gz"));
  // The original size is recorded and the file truncated to zero. A file still of size zero
  // afterwards proves that it was not rewritten, and the positive size at 1013 rules out a file
  // that was empty from the start.
  const qint64 size = QFileInfo(taken).size();
  QFile::resize(taken, 0);
  // The typed name completes to the taken "Density Map.nii.gz", which triggers the "already
  // exists" question.
  dialogs.saveAnswer = dir.filePath(QStringLiteral("Density Map"));
  dialogs.saveFilterAnswer.clear();
  window.FileSave();
  ASSERT_EQ(dialogs.texts.size(), 1);
  EXPECT_TRUE(dialogs.texts[0].contains(QStringLiteral("already exists"))) << dialogs.texts[0].toStdString();
  EXPECT_EQ(QFileInfo(taken).size(), 0);
  EXPECT_GT(size, 0);
}

namespace
{
  // Data of a type that no writer takes, used to make saving fail for one node while the rest are
  // stored. The macros supply New() and the class name.
  class UnstorableData : public mitk::BaseData
  {
  public:
    mitkClassMacro(UnstorableData, mitk::BaseData);
    itkFactorylessNewMacro(Self);

  protected:
    // The constructor is protected, so instances only come from New().
    UnstorableData() = default;
  };
} // namespace

// File > Save Scene writes the whole storage as one file, File > Open brings it back like any
// file, and the title shows the scene's name; data no format stores is named to the user.
TEST_F(WorkbenchWindowTest, FileMenuSavesTheSessionAsOneSceneFileThatOpensAgain)
{
  QTemporaryDir dir;
  WorkbenchTest::RecordingDialogs dialogs;
  auto window = std::make_unique<QmitkWorkbenchWindow>(storage);
  // The action is found by its object name, not by its position in the menu.
  QAction *saveScene = window->findChild<QAction *>(QStringLiteral("SaveSceneAction"));
  ASSERT_NE(saveScene, nullptr);

  auto anatomy = mitk::DataNode::New();
  anatomy->SetName("anatomy");
  anatomy->SetData(WorkbenchTest::MakeImage());
  // The opacity of 0.25 is checked after reopening, to show that node properties travel with the
  // scene.
  anatomy->SetOpacity(0.25f);
  storage->Add(anatomy);
  auto note = mitk::DataNode::New();
  note->SetName("note");
  note->SetData(UnstorableData::New());
  note->SetStringProperty("text", "kept");
  storage->Add(note, anatomy);

  // The name is typed without an extension, and the saved file gets ".zscene".
  dialogs.saveAnswer = dir.filePath(QStringLiteral("session")); // the extension is added
  saveScene->trigger();
  const QString file = dir.filePath(QStringLiteral("session.zscene"));
  ASSERT_TRUE(QFile::exists(file));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("session - Zelto Workbench"));
  // The single box names the node whose data could not be stored, but the scene is still written.
  ASSERT_EQ(dialogs.texts.size(), 1);
  EXPECT_TRUE(dialogs.texts[0].contains(QStringLiteral("\"note\""))) << dialogs.texts[0].toStdString();

  // closed, and opened again in a new workbench
  window.reset();
  storage = mitk::StandaloneDataStorage::New();
  window = std::make_unique<QmitkWorkbenchWindow>(storage);
  dialogs.openAnswer = QStringList{file};
  window->FileOpen();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("session - Zelto Workbench"));
  ASSERT_EQ(storage->GetAll()->size(), 2u);
  mitk::DataNode *anatomyAgain = storage->GetNamedNode("anatomy");
  mitk::DataNode *noteAgain = storage->GetNamedNode("note");
  ASSERT_NE(anatomyAgain, nullptr);
  ASSERT_NE(noteAgain, nullptr);
  auto *image = dynamic_cast<mitk::Image *>(anatomyAgain->GetData());
  ASSERT_NE(image, nullptr);
  const mitk::Image::Pointer original = WorkbenchTest::MakeImage();
  for (unsigned int d = 0; d < 3; ++d)
    EXPECT_EQ(image->GetDimension(d), original->GetDimension(d));
  float opacity = 0.0f;
  EXPECT_TRUE(anatomyAgain->GetOpacity(opacity, nullptr));
  EXPECT_EQ(opacity, 0.25f);
  // The unstorable node comes back without data, but with its properties and with anatomy as its
  // source.
  EXPECT_EQ(noteAgain->GetData(), nullptr);
  std::string text;
  EXPECT_TRUE(noteAgain->GetStringProperty("text", text));
  EXPECT_EQ(text, "kept");
  const auto sources = storage->GetSources(noteAgain);
  ASSERT_EQ(sources->size(), 1u);
  EXPECT_EQ(sources->at(0).GetPointer(), anatomyAgain);
  // Opening the scene adds no box, so the count is still the one from saving.
  EXPECT_EQ(dialogs.texts.size(), 1);
}

// Data no writer takes is said so, without a dialog offering nothing.
TEST_F(WorkbenchWindowTest, FileSaveOfDataNoFormatStoresSaysSo)
{
  WorkbenchTest::RecordingDialogs dialogs;
  QmitkWorkbenchWindow window(storage);
  auto note = mitk::DataNode::New();
  note->SetName("note");
  note->SetData(UnstorableData::New());
  storage->Add(note);
  window.GetDataManager()->SetSelectedNodes({note});
  dialogs.saveAnswer = QStringLiteral("/nowhere/note");
  window.FileSave();
  EXPECT_TRUE(dialogs.saveFilter.isEmpty());
  ASSERT_EQ(dialogs.texts.size(), 1);
  EXPECT_TRUE(dialogs.texts[0].contains(QStringLiteral("\"note\""))) << dialogs.texts[0].toStdString();
}

// Helper objects are what the views keep for themselves while they are open: a scene holds the
// user's nodes only.
TEST_F(WorkbenchWindowTest, ScenesLeaveTheViewsHelperObjectsOut)
{
  QTemporaryDir dir;
  WorkbenchTest::RecordingDialogs dialogs;
  QmitkWorkbenchWindow window(storage);
  auto anatomy = mitk::DataNode::New();
  anatomy->SetName("anatomy");
  anatomy->SetData(WorkbenchTest::MakeImage());
  storage->Add(anatomy);
  auto helper = mitk::DataNode::New();
  helper->SetName("tracked");
  helper->SetData(WorkbenchTest::MakeImage());
  helper->SetBoolProperty("helper object", true);
  storage->Add(helper);
  auto shown = mitk::DataNode::New(); // "helper object" false is a node like any other
  shown->SetName("shown");
  shown->SetData(WorkbenchTest::MakeImage());
  shown->SetBoolProperty("helper object", false);
  storage->Add(shown, anatomy);

  const QString file = dir.filePath(QStringLiteral("session.zscene"));
  // The scene is saved directly and then read back through SceneIO, apart from any window, so the
  // check sees only what the file holds.
  ASSERT_TRUE(window.SaveScene(file));
  auto scene = mitk::SceneIO::New();
  const mitk::DataStorage::Pointer loaded = scene->LoadScene(file.toStdString());
  ASSERT_TRUE(loaded);
  std::vector<std::string> names;
  const auto all = loaded->GetAll();
  for (const auto &node : *all)
    names.push_back(node->GetName());
  // The helper object is left out, while "shown", a derived node with the flag set to false, is
  // kept.
  EXPECT_EQ(names, (std::vector<std::string>{"anatomy", "shown"}));
  EXPECT_TRUE(dialogs.texts.isEmpty());
}

// A scene that cannot be saved says why, and a scene whose nodes lose their data on opening names
// them, with the causes, in one message.
TEST_F(WorkbenchWindowTest, SceneSavesAndOpensThatFailTellTheCause)
{
  QTemporaryDir dir;
  WorkbenchTest::RecordingDialogs dialogs;
  auto window = std::make_unique<QmitkWorkbenchWindow>(storage);
  auto anatomy = mitk::DataNode::New();
  anatomy->SetName("anatomy");
  anatomy->SetData(WorkbenchTest::MakeImage());
  storage->Add(anatomy);

  // The parent folder does not exist, so writing fails. The box gives the path and the system's
  // error text.
  const QString unwritable = dir.filePath(QStringLiteral("missing/session.zscene"));
  EXPECT_FALSE(window->SaveScene(unwritable));
  ASSERT_EQ(dialogs.texts.size(), 1);
  EXPECT_TRUE(dialogs.texts[0].contains(QStringLiteral("Could not save the scene %1:").arg(unwritable)))
    << dialogs.texts[0].toStdString();
  EXPECT_TRUE(dialogs.texts[0].contains(QStringLiteral("No such file or directory"))) << dialogs.texts[0].toStdString();

  const QString folder = dir.filePath(QStringLiteral("scene"));
  QDir().mkpath(folder);
  // The index lists three nodes, each described by its own XML file.
  WriteFile(folder + QStringLiteral("/index.xml"),
            R"(<scene><node id="a" file="a.xml"/><node id="b" file="b.xml"/><node id="c" file="c.xml"/></scene>)");
  // Builds one node description from a name property and an image data file name.
  auto nodeFile = [](const char *name, const char *data)
  {
    return QByteArray(R"(<node><data class="Image" file=")") + data +
           R"("/><properties><property key="name" class="StringProperty"><String value=")" + name +
           R"("/></property></properties></node>)";
  };
  // The three nodes cover three cases: "garbled" points at a file that is no image, "lost" points
  // at a file that is never written, and "fine" points at a real image.
  WriteFile(folder + QStringLiteral("/a.xml"), nodeFile("garbled", "a.nii.gz"));
  WriteFile(folder + QStringLiteral("/a.nii.gz"), "no image at all");
  WriteFile(folder + QStringLiteral("/b.xml"), nodeFile("lost", "b.nii.gz"));
  WriteFile(folder + QStringLiteral("/c.xml"), nodeFile("fine", "c.nrrd"));
  mitk::IOUtil::Save(WorkbenchTest::MakeImage(), (folder + QStringLiteral("/c.nrrd")).toStdString());
  const QString scene = dir.filePath(QStringLiteral("partly.zscene"));
  // The folder is packed into one archive, so it opens like a scene that was saved by the window.
  mitk::SceneArchive::Pack(folder.toStdString(), scene.toStdString());

  dialogs.texts.clear();
  // The scene counts as one opened file even though two of its nodes lose their data.
  EXPECT_EQ(window->OpenFiles({scene}), 1);
  EXPECT_NE(storage->GetNamedNode("fine")->GetData(), nullptr);
  ASSERT_EQ(dialogs.texts.size(), 1);
  const QString text = dialogs.texts[0];
  EXPECT_TRUE(text.contains(scene)) << text.toStdString();
  // One message names every failed node together with its cause, and leaves out the node that
  // loaded.
  EXPECT_TRUE(text.contains(QStringLiteral("\"garbled\": ")) && text.contains(QStringLiteral("a.nii.gz")))
    << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\"lost\": the scene holds no file b.nii.gz"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("\"fine\""))) << text.toStdString();
}
