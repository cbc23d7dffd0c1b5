// A session saved through the workbench as a scene file, the workbench closed, and the scene
// opened again in a new one with the "Fiber Analysis" view open: the same nodes in the same tree,
// the same streamlines, colours, tract groups and shown streamlines. And a scene opened into a
// session that holds data.
#include "NuroAnalysisView.h"

#include "ActionTestFixture.h"
#include "QmitkDataManagerView.h"
#include "QmitkDataStorageComboBox.h"
#include "RegionOfInterestWidget.h"
#include "QmitkWorkbenchWindow.h"
#include "QtTestInput.h"
#include "mitkWorkbenchContext.h"

#include <ActiveROIsDialogBox.h>
#include <DataManager.h>
#include <DataNodeGroup.h>
#include <FiberPredicates.h>
#include <Phantom.h>

#include <mitkCuboid.h>
#include <mitkDialogProvider.h>
#include <mitkEllipsoid.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkImage.h>
#include <mitkProperties.h>
#include <mitkStandaloneDataStorage.h>
#include <usModuleLoader.h>

#include <vtkFloatArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
  // Stands in for every message box: records the box's text and answers as if Ok were pressed,
  // without showing anything. The tests expect texts to stay empty, so any box raised while saving
  // or opening a scene fails them, and its text is printed with the failure.
  class RecordingDialogs : public mitk::DialogProvider
  {
  public:
    QStringList texts;
    // Returns the box's Ok button, or nullptr when the box has no Ok button, as
    // QMessageBox::button does for a button the box lacks.
    QAbstractButton *Exec(QMessageBox &box) override
    {
      texts << box.text();
      return box.button(QMessageBox::Ok);
    }
  };

  // Makes one QApplication for the whole process on the first call and does nothing later, when an
  // instance already exists. argc and argv are static because QApplication keeps a reference to
  // argc and the argv pointer, so they must outlive it.
  void StartApplication()
  {
    if (QCoreApplication::instance())
      return;
    static int argc = 1;
    static char name[] = "SceneRoundTripTest";
    static char *argv[] = {name, nullptr};
    static QApplication application(argc, argv);
  }

  // The workbench with the analysis view open on its storage.
  struct Session
  {
    // Declared before window, which is built from it, so member order is what makes the storage
    // exist first.
    mitk::StandaloneDataStorage::Pointer storage = mitk::StandaloneDataStorage::New();
    std::unique_ptr<QmitkWorkbenchWindow> window = std::make_unique<QmitkWorkbenchWindow>(storage);
    // Parent widget for the view's controls; the view itself is not a widget here.
    std::unique_ptr<QWidget> form = std::make_unique<QWidget>();
    std::unique_ptr<NuroAnalysisView> view;

    // The view is made in the body, after every member is set up, so the storage and window
    // already exist when its controls are built into form.
    Session()
    {
      view = std::make_unique<NuroAnalysisView>();
      view->CreateQtPartControl(form.get());
    }
    // Tears down in reverse: the view before the widget holding its controls, then the window.
    // Last, the workbench context is left with no storage, so the next Session does not start from
    // this one's.
    ~Session()
    {
      view.reset();
      form.reset();
      window.reset();
      mitk::WorkbenchContext::GetInstance()->SetDataStorage(nullptr);
    }
  };

  // Makes a named, visible node and files it under parent, or at the top level when parent is
  // null. The returned pointer keeps the node alive for the caller.
  mitk::DataNode::Pointer Add(mitk::DataStorage *storage, const std::string &name, mitk::BaseData *data,
                              mitk::DataNode *parent = nullptr)
  {
    auto node = mitk::DataNode::New();
    node->SetName(name);
    node->SetData(data);
    node->SetVisibility(true);
    storage->Add(node, parent);
    return node;
  }

  // Centres the bounding object at (x, y, z) with the same spacing on each axis; for example, the
  // cuboid at (22, -12, 0) with radius 6 gets spacing (6, 6, 6). Returns the object itself as
  // BaseData.
  mitk::BaseData::Pointer Placed(mitk::BoundingObject *object, double x, double y, double z, double radius)
  {
    mitk::Point3D origin;
    mitk::FillVector3D(origin, x, y, z);
    mitk::Vector3D spacing;
    mitk::FillVector3D(spacing, radius, radius, radius);
    object->GetGeometry()->SetOrigin(origin);
    object->GetGeometry()->SetSpacing(spacing);
    return object;
  }

  // An active region line that matches a streamline touching any part of the region; isNot true
  // makes it a NOT line.
  Zelto::Fiber::TractGroup::Line MakeLine(bool isNot)
  {
    Zelto::Fiber::TractGroup::Line line;
    line.active = true;
    line.mode = Zelto::Fiber::AnyPart;
    line.isNot = isNot;
    return line;
  }

  // One line per node, in storage order: its name, its parent's, its data's class and what it
  // shows; tractograms with their points, colours and shown streamlines.
  std::vector<std::string> Describe(const mitk::DataStorage *storage)
  {
    std::vector<std::string> lines;
    const auto all = storage->GetAll();
    for (const auto &node : *all)
    {
      std::string line = node->GetName();
      const auto sources = storage->GetSources(node);
      // Only the first source is named; a top-level node shows "-".
      line += " under " + (sources->empty() ? std::string("-") : sources->ElementAt(0)->GetName());
      bool visible = false;
      node->GetBoolProperty("visible", visible);
      line += visible ? " shown" : " hidden";
      // A property is listed only when the node has it, so a property lost in the scene changes
      // the line.
      for (const char *key : {"NbActiveROIs", "ROI_UUID", "NOT", "SegmentSelection", "group_name"})
        if (const mitk::BaseProperty *property = node->GetProperty(key))
          line += std::string(" ") + key + "=" + property->GetValueAsString();
      if (const mitk::BaseData *data = node->GetData())
        line += std::string(" ") + data->GetNameOfClass();
      if (const auto *bundle = dynamic_cast<const mitk::FilteredFiberBundle *>(node->GetData()))
      {
        vtkPolyData *polyData = bundle->GetFiberPolyData();
        line += " streamlines " + std::to_string(bundle->GetNumFibers()) + " points " +
                std::to_string(polyData->GetNumberOfPoints());
        // A fingerprint of the geometry rather than a plain total. Each axis gets its own weight,
        // and i % 13 adds the index, so swapped coordinates or reordered points change the sum.
        // For example, point 14 at (1, 2, 3) adds 1 + 6 + 21 + 1 = 29.
        double sum = 0.0;
        for (vtkIdType i = 0; i < polyData->GetNumberOfPoints(); ++i)
        {
          double point[3];
          polyData->GetPoint(i, point);
          sum += point[0] * 1.0 + point[1] * 3.0 + point[2] * 7.0 + static_cast<double>(i % 13);
        }
        line += " point sum " + std::to_string(sum);
        // Sorted, because QSet iteration order is not fixed and would make equal sets describe
        // differently.
        std::vector<long long> shown(bundle->GetVisibleFibers().begin(), bundle->GetVisibleFibers().end());
        std::sort(shown.begin(), shown.end());
        line += " shown";
        for (long long id : shown)
          line += " " + std::to_string(id);
        if (vtkUnsignedCharArray *colors = bundle->GetFiberColors())
        {
          // Each colour byte is weighted by (i % 17) + 1, so moved bytes count, not only their
          // total; byte 18 counts twice its value.
          unsigned long long colourSum = 0;
          for (vtkIdType i = 0; i < colors->GetNumberOfValues(); ++i)
            colourSum += colors->GetValue(i) * static_cast<unsigned long long>(i % 17 + 1);
          line += " colours " + std::to_string(colourSum);
        }
      }
      lines.push_back(line);
    }
    return lines;
  }
} // namespace

TEST(SceneRoundTripTest, ASessionSavedClosedAndOpenedAgainIsTheSame)
{
  StartApplication();
  // Kept in a local for the whole test, so the scene I/O module stays loaded while scenes are
  // saved and opened.
  us::ModuleLoader io(ZELTO_IO_LIBRARY, "ZeltoIO");
  RecordingDialogs dialogs;
  mitk::DialogProvider::SetInstance(&dialogs);
  // Scope guard: a shared_ptr made from nullptr with a deleter still calls the deleter when it
  // dies. The provider is therefore unset on every exit, including an early return from a failed
  // ASSERT.
  const std::shared_ptr<void> unsetDialogs(nullptr, [](void *) { mitk::DialogProvider::SetInstance(nullptr); });
  // presets.lines is set just before each group is made below, and the groups made then carry
  // those lines, as the NOT count after loading shows.
  ActionTest::PresetLines presets;
  // The folder and the scene file in it are removed when the test ends.
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("session.zscene"));

  std::vector<std::string> before;
  {
    // Inner scope: this session, its storage and its view are destroyed before the scene is opened
    // in a fresh session, so nothing can come from memory.
    Session session;
    mitk::DataStorage *storage = session.storage;
    Zelto::Phantom::Options options;
    options.streamlines = 400;
    const auto phantom = Zelto::Phantom::Generate(options);
    Add(storage, "anatomy", phantom.anatomy);
    mitk::DataNode::Pointer first = Add(storage, "first", mitk::FilteredFiberBundle::New(phantom.tracts.GetPointer()));
    // A new seed gives the second tractogram streamlines of its own, 300 of them against the
    // first's 400.
    options.seed += 1;
    options.streamlines = 300;
    const auto other = Zelto::Phantom::Generate(options);
    mitk::DataNode::Pointer second = Add(storage, "second", mitk::FilteredFiberBundle::New(other.tracts.GetPointer()));

    // The view makes the category nodes; regions are filed under its ROIs node.
    mitk::DataNode *rois = session.view->GetGroupNodes().ROIsNode;
    ASSERT_NE(rois, nullptr);
    mitk::DataNode::Pointer cuboid = Add(storage, "cuboid", Placed(mitk::Cuboid::New(), 22.0, -12.0, 0.0, 6.0), rois);
    mitk::DataNode::Pointer ellipsoid =
      Add(storage, "ellipsoid", Placed(mitk::Ellipsoid::New(), -20.0, 10.0, 0.0, 10.0), rois);

    presets.lines = {{cuboid, MakeLine(false)}};
    // Setting the property is what makes the group. The first group holds only the cuboid; the
    // second holds the cuboid plus the ellipsoid as a NOT line.
    first->SetBoolProperty("CreateNewTractGroup", true);
    presets.lines = {{cuboid, MakeLine(false)}, {ellipsoid, MakeLine(true)}};
    second->SetBoolProperty("CreateNewTractGroup", true);
    ASSERT_EQ(storage->GetSubset(Zelto::Fiber::GetTractGroupPredicate())->Size(), 2u);

    // a text colouring: one value per streamline
    auto *bundle = static_cast<mitk::FilteredFiberBundle *>(first->GetData());
    // One value per streamline, cycling 0 to 6, so neighbouring streamlines get different colours
    // and a colour shuffle would show in the colour sum.
    auto values = vtkSmartPointer<vtkFloatArray>::New();
    for (int i = 0; i < bundle->GetNumFibers(); ++i)
      values->InsertNextValue(static_cast<float>(i % 7));
    bundle->ColorFibersByArray(values);

    // Taken before saving, with both groups applied, so the shown sets being compared are the
    // filtered ones.
    before = Describe(storage);
    ASSERT_TRUE(session.window->SaveScene(file));
    EXPECT_TRUE(dialogs.texts.isEmpty()) << dialogs.texts.join(QLatin1Char('\n')).toStdString();
  }

  Session session;
  // OpenFiles returns how many files it opened; 1 means the scene was read.
  ASSERT_EQ(session.window->OpenFiles({file}), 1);
  // The title takes the scene file's base name, "session".
  EXPECT_EQ(session.window->windowTitle(), QStringLiteral("session - Zelto Workbench"));
  EXPECT_TRUE(dialogs.texts.isEmpty()) << dialogs.texts.join(QLatin1Char('\n')).toStdString();
  // the two groups were rebuilt over the scene's own tractograms, the NOT line with them, and
  // each tractogram shows some of its streamlines, not all
  std::size_t groups = 0, notLines = 0;
  // Counts the groups and NOT lines the fibers manager holds after loading. Two groups and one NOT
  // line are expected, the ellipsoid of the second group.
  for (const auto &dataset : session.view->GetFibersManager().GetFiltering().datasets)
    for (const auto &group : dataset.second.tractGroups)
    {
      ++groups;
      for (const auto &line : group.second.lines)
        notLines += line.second.isNot ? 1 : 0;
    }
  EXPECT_EQ(groups, 2u);
  EXPECT_EQ(notLines, 1u);
  for (const char *name : {"first", "second"})
  {
    mitk::DataNode *node = session.storage->GetNamedNode(name);
    ASSERT_NE(node, nullptr) << name;
    auto *bundle = dynamic_cast<mitk::FilteredFiberBundle *>(node->GetData());
    ASSERT_NE(bundle, nullptr) << name;
    // Strictly between none and all: the rebuilt groups really filter each tractogram.
    EXPECT_GT(bundle->GetVisibleFibers().size(), 0) << name;
    EXPECT_LT(bundle->GetVisibleFibers().size(), bundle->GetNumFibers()) << name;
  }
  const std::vector<std::string> after = Describe(session.storage);
  // The comparison is line by line, so nodes must come back in the same storage order, not only
  // with the same contents.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(after[i], before[i]) << "node " << i;
}

namespace
{
  // An empty set for a node whose data is not a filtered bundle.
  QSet<long long> Shown(const mitk::DataNode *tractogram)
  {
    const auto *bundle = dynamic_cast<const mitk::FilteredFiberBundle *>(tractogram->GetData());
    return bundle ? bundle->GetVisibleFibers() : QSet<long long>{};
  }

  // Rows 0 to 9 whose y lies within the cuboid's half-size of its centre: the streamlines run
  // along x through it.
  QSet<long long> RowsWithin(double centre, double halfSize)
  {
    // For example, RowsWithin(1.0, 1.5) gives rows 0, 1 and 2, and RowsWithin(6.0, 1.5) gives rows
    // 5, 6 and 7, since |4 - 6| = 2 is more than 1.5.
    QSet<long long> rows;
    for (long long row = 0; row < 10; ++row)
      if (std::abs(static_cast<double>(row) - centre) <= halfSize)
        rows.insert(row);
    return rows;
  }

  // The node's direct derivations, in storage order; tract groups come before their duplicates.
  std::vector<mitk::DataNode *> Children(const mitk::DataStorage *storage, const mitk::DataNode *node)
  {
    std::vector<mitk::DataNode *> children;
    const auto derivations = storage->GetDerivations(node);
    for (const auto &child : *derivations)
      children.push_back(child);
    return children;
  }

  // A missing property fails the test without stopping it and reads as false.
  bool Bool(const mitk::DataNode *node, const char *key)
  {
    bool value = false;
    EXPECT_TRUE(node->GetBoolProperty(key, value)) << node->GetName() << " " << key;
    return value;
  }

  // isNot is left at its default; only the active flag varies.
  Zelto::Fiber::TractGroup::Line Ticked(bool active)
  {
    Zelto::Fiber::TractGroup::Line line;
    line.active = active;
    line.mode = Zelto::Fiber::AnyPart;
    return line;
  }

  // The user ticks or unticks the node's box in the data manager.
  void Tick(Session &session, const mitk::DataNode *node, bool ticked)
  {
    // Inside a void helper, a failed ASSERT returns only from the helper and the test goes on.
    QTreeWidgetItem *item = session.window->GetDataManager()->GetItem(node);
    ASSERT_NE(item, nullptr) << node->GetName();
    item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
  }
} // namespace

// A tractogram the user hid and a tract group the user emptied (Edit, every region unticked) come
// back from a scene as they were: the tractogram hidden, and the group answering "Duplicate",
// "Edit active ROIs" and its box as a group made in the session does.
TEST(SceneRoundTripTest, AHiddenTractogramAndAnEmptiedTractGroupComeBackAsTheyWereSaved)
{
  StartApplication();
  us::ModuleLoader io(ZELTO_IO_LIBRARY, "ZeltoIO");
  RecordingDialogs dialogs;
  mitk::DialogProvider::SetInstance(&dialogs);
  const std::shared_ptr<void> unsetDialogs(nullptr, [](void *) { mitk::DialogProvider::SetInstance(nullptr); });
  ActionTest::PresetLines presets;
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("emptied.zscene"));
  // Ten streamlines, one per row at y 0 to 9, which RowsWithin mirrors.
  const std::vector<double> rows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

  {
    Session session;
    mitk::DataStorage *storage = session.storage;
    mitk::DataNode::Pointer tractogram = Add(storage, "rows", ActionTest::Rows(rows));
    mitk::DataNode::Pointer spare = Add(storage, "spare", ActionTest::Rows({0.0, 1.0}));
    // Centred at y = 1 with half-size 1.5 in y, the cuboid holds rows 0 to 2.
    mitk::DataNode::Pointer cuboid =
      Add(storage, "cuboid", ActionTest::MakeCuboid({0.0, 1.0, 0.5}, {1.0, 1.5, 1.0}),
          session.view->GetGroupNodes().ROIsNode);
    presets.lines = {{cuboid, Ticked(true)}};
    tractogram->SetBoolProperty("CreateNewTractGroup", true);
    // Making the group adds exactly one child under the tractogram.
    const auto groups = Children(storage, tractogram);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(Shown(tractogram), RowsWithin(1.0, 1.5));
    // the user empties the group, and hides the spare tractogram
    presets.lines = {{cuboid, Ticked(false)}};
    groups[0]->SetBoolProperty("EditActiveROIs", true);
    ASSERT_TRUE(Children(storage, groups[0]).empty());
    ASSERT_EQ(Shown(tractogram).size(), 10);
    // Unticking in the data manager is what hides the node; the assertion checks that the tick
    // reached the "visible" property.
    Tick(session, spare, false);
    ASSERT_FALSE(Bool(spare, "visible"));
    ASSERT_TRUE(session.window->SaveScene(file));
  }

  Session session;
  mitk::DataStorage *storage = session.storage;
  ASSERT_EQ(session.window->OpenFiles({file}), 1);
  EXPECT_TRUE(dialogs.texts.isEmpty()) << dialogs.texts.join(QLatin1Char('\n')).toStdString();
  mitk::DataNode *spare = storage->GetNamedNode("spare");
  mitk::DataNode *tractogram = storage->GetNamedNode("rows");
  mitk::DataNode *cuboid = storage->GetNamedNode("cuboid");
  ASSERT_TRUE(spare && tractogram && cuboid);
  EXPECT_FALSE(Bool(spare, "visible"));
  EXPECT_TRUE(Bool(tractogram, "visible"));
  // The statistics describe only shown tractograms, so the hidden spare must not appear.
  const QString statistics = session.view->GetControls().txtFibersStats->toPlainText();
  EXPECT_TRUE(statistics.startsWith(QStringLiteral("rows\n")) && !statistics.contains(QStringLiteral("spare")))
    << statistics.toStdString();

  const auto groups = Children(storage, tractogram);
  ASSERT_EQ(groups.size(), 1u);
  mitk::DataNode *group = groups[0];
  ASSERT_TRUE(Children(storage, group).empty());
  EXPECT_EQ(Shown(tractogram).size(), 10);

  // "Duplicate" makes a hidden copy beside it
  group->SetBoolProperty("Duplicate", true);
  EXPECT_FALSE(Bool(group, "Duplicate"));
  const auto afterDuplicate = Children(storage, tractogram);
  ASSERT_EQ(afterDuplicate.size(), 2u);
  EXPECT_EQ(afterDuplicate[1]->GetName(), "Dup NewTractGroup");

  // "Edit active ROIs" with the region ticked again: the group selects what the cuboid holds
  presets.lines = {{cuboid, Ticked(true)}};
  // Edited again with the line ticked, the group gets one active-ROI node back and selects rows 0
  // to 2 once more.
  group->SetBoolProperty("EditActiveROIs", true);
  EXPECT_FALSE(Bool(group, "EditActiveROIs"));
  EXPECT_EQ(Children(storage, group).size(), 1u);
  EXPECT_EQ(Shown(tractogram), RowsWithin(1.0, 1.5));

  // and its box in the data manager
  Tick(session, group, false);
  EXPECT_EQ(Shown(tractogram).size(), 10);
  Tick(session, group, true);
  EXPECT_EQ(Shown(tractogram), RowsWithin(1.0, 1.5));
  EXPECT_TRUE(dialogs.texts.isEmpty()) << dialogs.texts.join(QLatin1Char('\n')).toStdString();
}

// A scene opened into the session it was saved from brings its nodes a second time. Each tract
// group filters with the region of its own copy: moving the scene's cuboid moves the scene's
// group only, moving the session's cuboid the session's group only, and removing the session's
// cuboid removes the session's group alone.
TEST(SceneRoundTripTest, LinksInsideASceneOpenedTwiceLeadToItsOwnNodes)
{
  StartApplication();
  us::ModuleLoader io(ZELTO_IO_LIBRARY, "ZeltoIO");
  RecordingDialogs dialogs;
  mitk::DialogProvider::SetInstance(&dialogs);
  const std::shared_ptr<void> unsetDialogs(nullptr, [](void *) { mitk::DialogProvider::SetInstance(nullptr); });
  ActionTest::PresetLines presets;
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("twice.zscene"));

  Session session;
  mitk::DataStorage *storage = session.storage;
  mitk::DataNode::Pointer tractogram = Add(storage, "rows", ActionTest::Rows({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  mitk::DataNode::Pointer cuboid = Add(storage, "cuboid", ActionTest::MakeCuboid({0.0, 1.0, 0.5}, {1.0, 1.5, 1.0}),
                                       session.view->GetGroupNodes().ROIsNode);
  presets.lines = {{cuboid, Ticked(true)}};
  tractogram->SetBoolProperty("CreateNewTractGroup", true);
  ASSERT_EQ(Shown(tractogram), RowsWithin(1.0, 1.5));
  // Saved and then opened into the same session, so every node is in the storage twice.
  ASSERT_TRUE(session.window->SaveScene(file));
  ASSERT_EQ(session.window->OpenFiles({file}), 1);
  EXPECT_TRUE(dialogs.texts.isEmpty()) << dialogs.texts.join(QLatin1Char('\n')).toStdString();

  // NodesNamed lists nodes in storage order, so the session's own nodes come first and the loaded
  // copies second.
  const auto tractograms = ActionTest::NodesNamed(storage, "rows");
  std::vector<mitk::DataNode *> cuboids;
  // Only nodes holding a cuboid count, because a group's active-ROI node bears its region's name
  // too.
  for (mitk::DataNode *node : ActionTest::NodesNamed(storage, "cuboid"))
    if (dynamic_cast<mitk::Cuboid *>(node->GetData()))
      cuboids.push_back(node);
  ASSERT_EQ(tractograms.size(), 2u);
  ASSERT_EQ(cuboids.size(), 2u);
  ASSERT_EQ(tractograms[0], tractogram.GetPointer());
  ASSERT_EQ(cuboids[0], cuboid.GetPointer());
  mitk::DataNode *loadedTractogram = tractograms[1];
  mitk::DataNode *loadedCuboid = cuboids[1];
  EXPECT_EQ(Shown(loadedTractogram), RowsWithin(1.0, 1.5));

  // Moves a region to a new y and reports the move through the region widget's signal, the way an
  // interactive drag reports it.
  const auto move = [&session](mitk::DataNode *node, double y)
  {
    auto *object = static_cast<mitk::BoundingObject *>(node->GetData());
    mitk::Point3D origin = object->GetGeometry(0)->GetOrigin();
    origin[1] = y;
    object->GetGeometry(0)->SetOrigin(origin);
    emit session.view->GetControls().regionOfInterestWidget->ROIHasBeenMoved(object);
  };
  // The scene's cuboid at y = 6 makes its own tractogram show rows 5 to 7, while the session's
  // tractogram keeps rows 0 to 2.
  move(loadedCuboid, 6.0);
  EXPECT_EQ(Shown(loadedTractogram), RowsWithin(6.0, 1.5));
  EXPECT_EQ(Shown(tractogram), RowsWithin(1.0, 1.5));
  move(cuboid, 8.0);
  EXPECT_EQ(Shown(tractogram), RowsWithin(8.0, 1.5));
  EXPECT_EQ(Shown(loadedTractogram), RowsWithin(6.0, 1.5));

  // Removing the session's cuboid through the data manager takes the session's group with it, so
  // all 10 show. The loaded group keeps its one active-ROI node and its selection.
  session.window->GetDataManager()->SetSelectedNodes({cuboid});
  session.window->GetDataManager()->RemoveSelectedNodes();
  EXPECT_TRUE(Children(storage, tractogram).empty());
  EXPECT_EQ(Shown(tractogram).size(), 10);
  const auto loadedGroups = Children(storage, loadedTractogram);
  ASSERT_EQ(loadedGroups.size(), 1u);
  EXPECT_EQ(Children(storage, loadedGroups[0]).size(), 1u);
  EXPECT_EQ(Shown(loadedTractogram), RowsWithin(6.0, 1.5));
  EXPECT_TRUE(dialogs.texts.isEmpty()) << dialogs.texts.join(QLatin1Char('\n')).toStdString();
}

// A scene opened into a session that holds data: the scene's categories take the place of the
// session's, whose nodes move below them. The anatomy chosen as reference stays the reference (a
// move is no removal), and streamlines coloured from it keep their colours, with one anatomy or
// with the second of two chosen.
TEST(SceneRoundTripTest, OpeningASceneIntoASessionKeepsTheChosenAnatomy)
{
  StartApplication();
  us::ModuleLoader io(ZELTO_IO_LIBRARY, "ZeltoIO");
  RecordingDialogs dialogs;
  mitk::DialogProvider::SetInstance(&dialogs);
  Zelto::Phantom::Options options;
  options.streamlines = 200;
  const auto phantom = Zelto::Phantom::Generate(options);
  // a second anatomy of other intensities: a ramp along x
  mitk::Image::Pointer ramp = phantom.anatomy->Clone();
  {
    auto *voxels = static_cast<short *>(ramp->GetData());
    const unsigned int nx = ramp->GetDimension(0);
    const std::size_t count = std::size_t(nx) * ramp->GetDimension(1) * ramp->GetDimension(2);
    for (std::size_t i = 0; i < count; ++i)
      voxels[i] = static_cast<short>(300 + 3 * static_cast<int>(i % nx));
    // Written through the raw buffer, so the image is marked modified for whatever watches it.
    ramp->Modified();
  }

  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("other.zscene"));
  {
    // A scene saved with the view open, holding one anatomy and the view's category nodes.
    Session session;
    Add(session.storage, "scene anatomy", phantom.anatomy);
    ASSERT_TRUE(session.window->SaveScene(file));
  }

  struct Case
  {
    const char *what;
    std::vector<mitk::Image *> anatomies;
    // Index into anatomies of the one the user picks.
    int chosen;
  };
  const std::vector<Case> cases = {
    {"one anatomy", {phantom.anatomy}, 0},
    {"the second of two anatomies", {phantom.anatomy, ramp}, 1},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    Session session;
    mitk::DataStorage *storage = session.storage;
    std::vector<mitk::DataNode::Pointer> anatomies;
    for (std::size_t i = 0; i < c.anatomies.size(); ++i)
      anatomies.push_back(Add(storage, "anatomy " + std::to_string(i + 1), c.anatomies[i]));
    mitk::DataNode::Pointer tracts = Add(storage, "tracts", mitk::FilteredFiberBundle::New(phantom.tracts.GetPointer()));
    auto *bundle = static_cast<mitk::FilteredFiberBundle *>(tracts->GetData());

    // the user picks the anatomy with the keyboard, then colours the streamlines from it
    QmitkDataStorageComboBox *chooser = session.view->GetControls().cboAnatImage;
    // One Down key per row; with chosen 0 no key is sent, and the first anatomy is expected to be
    // selected already.
    for (int step = 0; step < c.chosen; ++step)
      QtTestInput::Key(chooser, Qt::Key_Down);
    const mitk::DataNode::Pointer chosen = anatomies[static_cast<std::size_t>(c.chosen)];
    ASSERT_EQ(chooser->GetSelectedNode(), chosen);
    ASSERT_EQ(Zelto::DataManager(storage).GetAnat(), chosen.GetPointer());
    // Colour type 3 is expected to mean colouring from the anatomy, as the next assertion checks.
    tracts->SetIntProperty("ColorType", 3);
    ASSERT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY);
    std::vector<unsigned char> colours;
    vtkUnsignedCharArray *array = bundle->GetFiberColors();
    ASSERT_NE(array, nullptr);
    for (vtkIdType i = 0; i < array->GetNumberOfValues(); ++i)
      colours.push_back(array->GetValue(i));

    // Held before opening, so the test can check that the scene's category node replaces it and
    // that each session anatomy moves under the loaded one.
    const mitk::DataNode::Pointer builtIn = session.view->GetGroupNodes().AnatomiesNode;
    ASSERT_EQ(session.window->OpenFiles({file}), 1);
    const mitk::DataNode::Pointer loaded = session.view->GetGroupNodes().AnatomiesNode;
    ASSERT_NE(loaded, builtIn);
    for (const auto &anatomy : anatomies)
    {
      const auto sources = storage->GetSources(anatomy);
      ASSERT_EQ(sources->Size(), 1u);
      EXPECT_EQ(sources->ElementAt(0), loaded) << anatomy->GetName();
    }

    // After the move, the chosen anatomy is still the one shown and the one the data manager
    // reports, and the colours taken from it are byte for byte the same.
    EXPECT_EQ(chooser->GetSelectedNode(), chosen);
    EXPECT_EQ(Zelto::DataManager(storage).GetAnat(), chosen.GetPointer());
    int code = -1;
    EXPECT_TRUE(tracts->GetIntProperty("ColorType", code));
    EXPECT_EQ(code, 3);
    EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY);
    array = bundle->GetFiberColors();
    ASSERT_NE(array, nullptr);
    std::vector<unsigned char> after;
    for (vtkIdType i = 0; i < array->GetNumberOfValues(); ++i)
      after.push_back(array->GetValue(i));
    EXPECT_TRUE(after == colours) << "the colours changed";
    EXPECT_TRUE(dialogs.texts.isEmpty()) << dialogs.texts.join(QLatin1Char('\n')).toStdString();
  }
  // Unsets the provider before dialogs goes out of scope.
  mitk::DialogProvider::SetInstance(nullptr);
}

// A scene whose active-ROI node sits where no tract group of a tractogram holds it (directly under
// a tractogram, under a region, under a tract group outside any tractogram), opened with File >
// Open: deleting that node in the data manager deletes it alone, and closing the view afterwards
// leaves the storage whole (the fibers manager keeps no record of a node that has gone).
TEST(SceneRoundTripTest, ACraftedActiveROIDeletedTakesNothingElse)
{
  StartApplication();
  us::ModuleLoader io(ZELTO_IO_LIBRARY, "ZeltoIO");
  RecordingDialogs dialogs;
  mitk::DialogProvider::SetInstance(&dialogs);
  Zelto::Phantom::Options options;
  options.streamlines = 50;
  const auto phantom = Zelto::Phantom::Generate(options);
  QTemporaryDir folder;

  // A category-like node holding a DataNodeGroup and marked with the given group_name kind; it is
  // not added to any storage here.
  const auto groupNode = [](const std::string &name, const char *kind) {
    auto node = mitk::DataNode::New();
    node->SetName(name);
    node->SetData(Zelto::Common::DataNodeGroup::New());
    node->SetVisibility(true);
    node->SetStringProperty("group_name", kind);
    return node;
  };
  const char *const holders[] = {"tractogram", "region", "group"};
  // Each holder is copied into a std::string, so the == comparisons below compare text.
  for (const std::string holder : holders)
  {
    SCOPED_TRACE("the active ROI under the " + holder);
    const QString file = folder.filePath(QString::fromStdString(holder + ".zscene"));
    {
      // the scene, made in a workbench without the view
      auto storage = mitk::StandaloneDataStorage::New();
      // A workbench without the view, so the scene keeps the active-ROI node exactly where it is
      // filed here.
      QmitkWorkbenchWindow window(storage);
      mitk::DataNode::Pointer tractogram =
        Add(storage, "tracts", mitk::FilteredFiberBundle::New(phantom.tracts.GetPointer()));
      mitk::DataNode::Pointer region = Add(storage, "cuboid", Placed(mitk::Cuboid::New(), 22.0, -12.0, 0.0, 6.0));
      region->SetStringProperty("UUID", "region-uuid");
      // The active-ROI node goes under the tractogram or the region. For "group" it goes instead
      // under a top-level tract group that claims one active-ROI node and has no tractogram.
      mitk::DataNode::Pointer parent = holder == "tractogram" ? tractogram : region;
      if (holder == "group")
      {
        parent = groupNode("group", "TractGroup");
        parent->SetProperty("NbActiveROIs", mitk::UIntProperty::New(1));
        storage->Add(parent);
      }
      // Linked to the region only through ROI_UUID matching the region's UUID, and named like the
      // region.
      mitk::DataNode::Pointer active = groupNode("cuboid", "ActiveROI");
      active->SetStringProperty("ROI_UUID", "region-uuid");
      active->SetIntProperty("SegmentSelection", 0);
      active->SetBoolProperty("NOT", false);
      storage->Add(active, parent);
      ASSERT_TRUE(window.SaveScene(file));
    }

    // Held in a unique_ptr so the session can be destroyed inside the iteration, before the final
    // check.
    auto session = std::make_unique<Session>();
    mitk::DataStorage *storage = session->storage;
    ASSERT_EQ(session->window->OpenFiles({file}), 1);
    mitk::DataNode::Pointer tractogram = storage->GetNamedNode("tracts");
    mitk::DataNode::Pointer region = storage->GetNamedNode("cuboid");
    mitk::DataNode::Pointer group = storage->GetNamedNode("group");
    // The predicate is expected to find exactly one active-ROI node after loading, whatever its
    // parent.
    const auto actives = storage->GetSubset(Zelto::Fiber::GetActiveROIPredicate());
    ASSERT_EQ(actives->Size(), 1u);
    mitk::DataNode::Pointer active = actives->ElementAt(0);
    ASSERT_NE(tractogram, nullptr);
    ASSERT_TRUE(session->view->GetFibersManager().GetFiberNodes().Contains(tractogram));
    // Node count before the deletion, for checking that exactly one node goes.
    const std::size_t before = storage->GetAll()->Size();

    // the node's row selected with a click, then the Delete key
    QmitkDataManagerView manager;
    manager.SetDataStorage(storage);
    manager.resize(400, 600);
    manager.show();
    manager.activateWindow();
    QApplication::setActiveWindow(&manager);
    QTreeWidget *tree = manager.GetTree();
    QTreeWidgetItem *item = manager.GetItem(active);
    ASSERT_NE(item, nullptr);
    tree->scrollToItem(item);
    // Lets the tree lay out after scrolling, so visualItemRect gives the row's real place for the
    // click.
    QCoreApplication::processEvents();
    QtTestInput::Click(tree->viewport(), tree->visualItemRect(item).center());
    ASSERT_EQ(manager.GetSelectedNodes(), QList<mitk::DataNode::Pointer>{active});
    tree->setFocus(Qt::MouseFocusReason);
    QtTestInput::Key(tree, Qt::Key_Delete);

    EXPECT_FALSE(storage->Exists(active));
    // Exactly one node fewer: the deletion takes no parent, region or sibling with it.
    EXPECT_EQ(storage->GetAll()->Size(), before - 1);
    EXPECT_TRUE(storage->Exists(tractogram));
    EXPECT_TRUE(storage->Exists(region));
    // The group node exists only in the "group" case.
    if (group)
    {
      EXPECT_TRUE(storage->Exists(group));
    }
    EXPECT_TRUE(session->view->GetFibersManager().GetFiberNodes().Contains(tractogram));
    auto *bundle = dynamic_cast<mitk::FilteredFiberBundle *>(tractogram->GetData());
    ASSERT_NE(bundle, nullptr);
    // No group filters the tractogram, so every streamline shows.
    EXPECT_EQ(bundle->GetVisibleFibers().size(), bundle->GetNumFibers());

    // the view closed, then the program: the storage keeps what it holds
    manager.SetDataStorage(nullptr);
    session.reset();
    // The pointer taken earlier keeps the node alive after the session has gone; its data must
    // still be there.
    EXPECT_TRUE(tractogram->GetData() != nullptr);
  }
  mitk::DialogProvider::SetInstance(nullptr);
}
