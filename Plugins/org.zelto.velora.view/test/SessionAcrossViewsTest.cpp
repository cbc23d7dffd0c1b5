// A session outlives its views: "Fiber Analysis" opened through Window > Show View, its dock closed
// (which ends the view) and the view opened again over the same session, with what the user does
// in the data manager meanwhile. The view that opens over a session is in the state it would be in
// had it been open when the session was loaded: the reference anatomy the user chose, the data
// manager's selection, unticked tract groups, and the removals made while it was closed.
#include "NuroAnalysisView.h"

#include "ActionTestFixture.h"
#include "PropertyTriggerActions.h"
#include "QmitkDataManagerView.h"
#include "QmitkDataStorageComboBox.h"
#include "QmitkWorkbenchWindow.h"
#include "mitkWorkbenchContext.h"

#include <Filtering.h>

#include <mitkDialogProvider.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkImage.h>
#include <mitkStandaloneDataStorage.h>
#include <mitkSurface.h>
#include <usModuleLoader.h>

#include <vtkPolyData.h>
#include <vtkSphereSource.h>

#include <QDockWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace SessionAcrossViews
{
  using ActionTest::BundleOf;
  using Ids = std::set<long long>;

  Ids Visible(const mitk::DataNode *tractogram)
  {
    const QSet<long long> visible = BundleOf(tractogram)->GetVisibleFibers();
    return Ids(visible.begin(), visible.end());
  }

  // The nodes of the storage marked as the reference anatomy.
  std::vector<mitk::DataNode *> Marked(const mitk::DataStorage *storage)
  {
    std::vector<mitk::DataNode *> marked;
    const auto all = storage->GetAll();
    for (const auto &node : *all)
    {
      bool anat = false;
      if (node->GetBoolProperty("Anat", anat) && anat)
        marked.push_back(node);
    }
    return marked;
  }

  // The workbench with its storage, the analysis view opened and closed as the user does it.
  class Workbench
  {
  public:
    Workbench()
    {
      ActionTest::EnsureApplication();
      EXPECT_TRUE(ActionTest::StartPlugins());
      window = std::make_unique<QmitkWorkbenchWindow>(storage);
    }
    ~Workbench()
    {
      window.reset();
      mitk::WorkbenchContext::GetInstance()->SetDataStorage(nullptr);
    }
    Workbench(const Workbench &) = delete;
    Workbench &operator=(const Workbench &) = delete;

    NuroAnalysisView *Open()
    {
      view = dynamic_cast<NuroAnalysisView *>(window->ShowView(Id()));
      EXPECT_FALSE(view.isNull());
      return view;
    }
    // The dock's close button ends the view.
    void Close()
    {
      QDockWidget *dock = window->GetViewDock(Id());
      ASSERT_NE(dock, nullptr);
      dock->close();
      QCoreApplication::processEvents();
      ASSERT_TRUE(view.isNull()) << "the view lives on behind its closed dock";
    }

    mitk::DataNode::Pointer Add(const std::string &name, mitk::BaseData *data, mitk::DataNode *parent = nullptr)
    {
      return ActionTest::AddNode(storage, name, data, parent);
    }
    QmitkDataManagerView &DataManager() const { return *window->GetDataManager(); }
    void Tick(mitk::DataNode *node, bool ticked)
    {
      QTreeWidgetItem *item = DataManager().GetItem(node);
      ASSERT_NE(item, nullptr) << node->GetName();
      item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    }
    void Remove(mitk::DataNode *node)
    {
      DataManager().SetSelectedNodes({node});
      DataManager().RemoveSelectedNodes();
    }
    // The user's choice in the anatomy box.
    void Choose(const mitk::DataNode *anatomy)
    {
      QmitkDataStorageComboBox *box = view->GetControls().cboAnatImage;
      const int row = box->Find(anatomy);
      ASSERT_GE(row, 0);
      box->setCurrentIndex(row);
    }
    mitk::DataNode *Shown() const { return view->GetControls().cboAnatImage->GetSelectedNode(); }
    Zelto::Fiber::Filtering &Filtering() const { return view->GetFibersManager().GetFiltering(); }

    // A tract group of the tractogram selecting what touches each region (their intersection),
    // made with the tractogram's entry.
    mitk::DataNode *CreateGroup(mitk::DataNode *tractogram, const std::vector<mitk::DataNode *> &regions)
    {
      ActionTest::PresetLines presets;
      for (mitk::DataNode *region : regions)
      {
        Zelto::Fiber::TractGroup::Line line;
        line.active = true;
        line.mode = Zelto::Fiber::AnyPart;
        presets.lines[region] = line;
      }
      ActionTest::RunAction<CreateTractGroupAction>(storage, {tractogram});
      const auto groups = storage->GetDerivations(tractogram);
      return groups->empty() ? nullptr : groups->back().GetPointer();
    }

    static QString Id() { return QString::fromStdString(NuroAnalysisView::VIEW_ID); }

    mitk::StandaloneDataStorage::Pointer storage = mitk::StandaloneDataStorage::New();
    std::unique_ptr<QmitkWorkbenchWindow> window;
    QPointer<NuroAnalysisView> view;
  };

  class SessionAcrossViewsTest : public testing::Test
  {
  protected:
    void SetUp() override
    {
      ActionTest::EnsureApplication();
      mitk::DialogProvider::SetInstance(&dialogs);
    }
    void TearDown() override { mitk::DialogProvider::SetInstance(nullptr); }

    ActionTest::ScriptedDialogs dialogs;
  };
} // namespace SessionAcrossViews

using namespace SessionAcrossViews;

// The user chose the second of two anatomies: the view opened again shows that one, the fibers
// manager filters on its grid, and it alone carries "Anat".
TEST_F(SessionAcrossViewsTest, TheReferenceAnatomyChosenStaysWhenTheViewOpensAgain)
{
  Workbench w;
  auto first = w.Add("first", ActionTest::MakeImage<short>(1));
  auto second = w.Add("second", ActionTest::MakeImage<short>(2));
  w.Open();
  ASSERT_EQ(w.Shown(), first.GetPointer());
  w.Choose(second);
  ASSERT_EQ(Marked(w.storage), std::vector<mitk::DataNode *>{second.GetPointer()});

  for (int opening = 1; opening <= 2; ++opening)
  {
    SCOPED_TRACE(opening);
    w.Close();
    w.Open();
    EXPECT_EQ(w.Shown(), second.GetPointer());
    EXPECT_EQ(Marked(w.storage), std::vector<mitk::DataNode *>{second.GetPointer()});
    EXPECT_EQ(w.Filtering().surfaceFiltering.GetAnat(), second->GetData());
  }
  EXPECT_TRUE(dialogs.boxes.empty());
}

// A scene saved with the second of two anatomies as reference opens with that one chosen, in a new
// workbench; opened into a session that has a reference, the session's stays. Either way one node
// carries "Anat", the one the form shows.
TEST_F(SessionAcrossViewsTest, AScenesReferenceAnatomyIsTheOneItWasSavedWithUnlessTheSessionHasOne)
{
  us::ModuleLoader io(ZELTO_IO_LIBRARY, "ZeltoIO");
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString scene = folder.filePath(QStringLiteral("two anatomies.zscene"));
  {
    Workbench saved;
    saved.Add("first", ActionTest::MakeImage<short>(1));
    auto second = saved.Add("second", ActionTest::MakeImage<short>(2));
    saved.Open();
    saved.Choose(second);
    ASSERT_TRUE(saved.window->SaveScene(scene));
  }

  struct Case
  {
    const char *what;
    bool sessionHasAnatomy;
    bool viewOpenWhileLoading;
  };
  const std::vector<Case> cases = {
    {"a new workbench", false, true},
    {"a session with a reference", true, true},
    {"a session with a reference, the view closed while the scene opens", true, false},
    {"a new workbench, the view closed while the scene opens", false, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    Workbench w;
    mitk::DataNode::Pointer own;
    if (c.sessionHasAnatomy)
      own = w.Add("own", ActionTest::MakeImage<short>(3));
    w.Open();
    if (!c.viewOpenWhileLoading)
      w.Close();
    ASSERT_EQ(w.window->OpenFiles({scene}), 1);
    if (!c.viewOpenWhileLoading)
      w.Open();
    mitk::DataNode *expected = own;
    if (!expected)
      for (mitk::DataNode *node : ActionTest::NodesNamed(w.storage, "second"))
        expected = node;
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(w.Shown(), expected);
    EXPECT_EQ(Marked(w.storage), std::vector<mitk::DataNode *>{expected});
    EXPECT_EQ(w.Filtering().surfaceFiltering.GetAnat(), expected->GetData());
  }
  EXPECT_TRUE(dialogs.boxes.empty());
}

// With one of two tractograms selected in the data manager, the view opened again describes that
// one, as the view that was open did.
TEST_F(SessionAcrossViewsTest, TheViewOpenedAgainStartsFromTheDataManagersSelection)
{
  Workbench w;
  auto one = w.Add("one", ActionTest::Rows({0.0, 1.0}));
  auto other = w.Add("other", ActionTest::Rows({10.0, 11.0, 12.0}));
  w.Open();
  w.DataManager().SetSelectedNodes({one});
  const QString described = w.view->GetControls().txtFibersStats->toPlainText();
  ASSERT_TRUE(described.contains(QStringLiteral("one")));
  ASSERT_FALSE(described.contains(QStringLiteral("other")));

  w.Close();
  w.Open();
  EXPECT_EQ(w.view->GetSelectedFiberNodes(), std::vector<const mitk::DataNode *>{one.GetPointer()});
  EXPECT_EQ(w.view->GetControls().txtFibersStats->toPlainText(), described);
}

// A tract group unticked while the view is closed stays unticked when it opens again, or when the
// session is saved then and opened in a new workbench: its tractogram shows every streamline, until
// the group is ticked again.
TEST_F(SessionAcrossViewsTest, AGroupUntickedWhileTheViewIsClosedStaysUnticked)
{
  us::ModuleLoader io(ZELTO_IO_LIBRARY, "ZeltoIO");
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (bool throughAScene : {false, true})
  {
    SCOPED_TRACE(throughAScene ? "through a scene" : "the view opened again");
    auto w = std::make_unique<Workbench>();
    auto tractogram = w->Add("T", ActionTest::Rows());
    auto cube = w->Add("cube", ActionTest::MakeCuboid({0.0, 0.5, 0.5}, {2.0, 1.0, 1.0})); // rows 0 and 1
    w->Open();
    mitk::DataNode::Pointer group = w->CreateGroup(tractogram, {cube});
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(Visible(tractogram), (Ids{0, 1}));

    w->Close();
    w->Tick(group, false);
    if (throughAScene)
    {
      const QString scene = folder.filePath(QStringLiteral("unticked.zscene"));
      ASSERT_TRUE(w->window->SaveScene(scene));
      w.reset();
      w = std::make_unique<Workbench>();
      w->Open();
      ASSERT_EQ(w->window->OpenFiles({scene}), 1);
      tractogram = ActionTest::NodesNamed(w->storage, "T").front();
      group = w->storage->GetDerivations(tractogram)->front();
    }
    else
      w->Open();
    EXPECT_FALSE(group->IsVisible(nullptr));
    EXPECT_EQ(Visible(tractogram), (Ids{0, 1, 2, 3}));

    w->Tick(group, true);
    EXPECT_EQ(Visible(tractogram), (Ids{0, 1}));
  }
  EXPECT_TRUE(dialogs.boxes.empty());
}

// What the user removes while the view is closed is filed when the view opens again, as it would
// have been with the view open: no message (no scene was opened), no active-ROI node left without
// its region, and each group filters with what it holds.
TEST_F(SessionAcrossViewsTest, RemovalsWhileTheViewIsClosedAreFiledWhenItOpens)
{
  // the group selects row 1 (touching a, rows 0 and 1, and b, rows 1 and 10)
  const auto run = [this](const char *what, bool removeRegion, bool onlyRegion) {
    SCOPED_TRACE(what);
    dialogs.boxes.clear();
    Workbench w;
    auto tractogram = w.Add("T", ActionTest::Rows());
    auto a = w.Add("a", ActionTest::MakeCuboid({0.0, 0.5, 0.5}, {2.0, 1.0, 1.0}));  // rows 0 and 1
    auto b = w.Add("b", ActionTest::MakeCuboid({0.0, 5.5, 0.5}, {2.0, 5.0, 1.0}));  // rows 1 and 10
    w.Open();
    std::vector<mitk::DataNode *> regions = {a};
    if (!onlyRegion)
      regions.push_back(b);
    mitk::DataNode::Pointer group = w.CreateGroup(tractogram, regions);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(Visible(tractogram), onlyRegion ? (Ids{0, 1}) : (Ids{1}));

    w.Close();
    mitk::DataNode::Pointer gone = onlyRegion ? a : b;
    const auto actives = w.storage->GetDerivations(group);
    if (!removeRegion)
      for (const auto &active : *actives)
      {
        std::string link, identifier;
        active->GetStringProperty("ROI_UUID", link);
        gone->GetStringProperty("UUID", identifier);
        if (link == identifier)
          gone = active.GetPointer();
      }
    if (!removeRegion)
    {
      ASSERT_NE(gone, b) << "the active-ROI node was not found";
    }
    w.Remove(gone);
    w.Open();

    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text.toStdString();
    const auto all = w.storage->GetAll();
    for (const auto &active : *all)
    {
      std::string kind, link;
      active->GetStringProperty("group_name", kind);
      if (kind != "ActiveROI")
        continue;
      active->GetStringProperty("ROI_UUID", link);
      bool linked = false;
      for (const auto &region : *all)
      {
        std::string identifier;
        linked = linked || (region->GetStringProperty("UUID", identifier) && identifier == link);
      }
      EXPECT_TRUE(linked) << "an active-ROI node stays without its region";
    }
    if (onlyRegion)
    {
      EXPECT_FALSE(w.storage->Exists(group));
      EXPECT_EQ(Visible(tractogram), (Ids{0, 1, 2, 3}));
      return;
    }
    ASSERT_TRUE(w.storage->Exists(group));
    unsigned int count = 0;
    EXPECT_TRUE(group->GetUIntProperty("NbActiveROIs", count));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(w.storage->GetDerivations(group)->size(), 1u);
    EXPECT_EQ(Visible(tractogram), (Ids{0, 1}));
    // the group still follows what the user does: dragging its region
    auto *cuboid = static_cast<mitk::BoundingObject *>(a->GetData());
    mitk::Point3D origin;
    mitk::FillVector3D(origin, 0.0, 10.5, 0.5); // now rows 10 and 11
    cuboid->GetGeometry(0)->SetOrigin(origin);
    w.view->GetFibersManager().SelectionObjectReleased(cuboid);
    EXPECT_EQ(Visible(tractogram), (Ids{2, 3}));
  };
  run("one of a group's two active-ROI nodes", false, false);
  run("one of a group's two regions", true, false);
  run("the region of a group's only active-ROI node", true, true);
}

// A region renamed in the data manager while the view is closed: once the view opens again, the
// active-ROI nodes that use it bear its new name, as they would had the view seen the rename.
TEST_F(SessionAcrossViewsTest, ARegionRenamedWhileTheViewIsClosedNamesItsActiveROINodes)
{
  Workbench w;
  auto tractogram = w.Add("T", ActionTest::Rows());
  auto cube = w.Add("cube", ActionTest::MakeCuboid({0.0, 0.5, 0.5}, {2.0, 1.0, 1.0}));
  w.Open();
  mitk::DataNode::Pointer group = w.CreateGroup(tractogram, {cube});
  ASSERT_NE(group, nullptr);
  const auto actives = w.storage->GetDerivations(group);
  ASSERT_EQ(actives->size(), 1u);
  const mitk::DataNode::Pointer active = actives->front();
  ASSERT_EQ(active->GetName(), "cube");

  w.Close();
  QTreeWidgetItem *item = w.DataManager().GetItem(cube);
  ASSERT_NE(item, nullptr);
  item->setText(0, QStringLiteral("left cube"));
  ASSERT_EQ(cube->GetName(), "left cube");
  w.Open();
  EXPECT_EQ(active->GetName(), "left cube");
  EXPECT_EQ(Visible(tractogram), (Ids{0, 1}));
}

// A node that joins the session under a category the user unticked is filed unticked, as the user
// sees it: a tractogram opened under an unticked "Tracts", a cuboid made under an unticked "ROIs".
TEST_F(SessionAcrossViewsTest, ANodeFiledUnderAnUntickedCategoryIsUnticked)
{
  Workbench w;
  w.Add("anatomy", ActionTest::MakeImage<short>(1));
  w.Open();
  mitk::DataNode *tracts = w.view->GetGroupNodes().TractsNode;
  mitk::DataNode *rois = w.view->GetGroupNodes().ROIsNode;
  w.Tick(tracts, false);
  w.Tick(rois, false);

  auto tractogram = w.Add("T", ActionTest::Rows());
  EXPECT_EQ(w.storage->GetSources(tractogram)->front(), tracts);
  EXPECT_FALSE(tractogram->IsVisible(nullptr));

  ActionTest::RunAction<CreateCubeSOAction>(w.storage, {rois});
  const auto regions = w.storage->GetDerivations(rois);
  ASSERT_EQ(regions->size(), 1u);
  EXPECT_FALSE(regions->front()->IsVisible(nullptr));

  // ticked, each shows its category again
  w.Tick(tractogram, true);
  EXPECT_TRUE(tracts->IsVisible(nullptr));
  EXPECT_TRUE(tractogram->IsVisible(nullptr));
  w.Tick(regions->front(), true);
  EXPECT_TRUE(rois->IsVisible(nullptr));
}

// A mask whose "MASK_UUID" names itself (a scene can say so) and a surface filed under it: the
// surface is a region of its own, the mask keeps its image, and the tract group on the mask goes on
// selecting (ticking its tractogram off and on re-filters it).
TEST_F(SessionAcrossViewsTest, ASurfaceUnderAMaskNeverTakesTheMasksPlace)
{
  Workbench w;
  auto tractogram = w.Add("T", ActionTest::Rows());
  auto maskImage = ActionTest::MakeImage<unsigned char>(0);
  auto mask = mitk::DataNode::New();
  mask->SetName("mask");
  mask->SetData(maskImage);
  mask->SetBoolProperty("binary", true);
  mask->SetStringProperty("UUID", "mask-id");
  mask->SetStringProperty("MASK_UUID", "mask-id");
  mask->SetVisibility(true);
  // the voxels of rows 9 and 10 set
  for (int z = 0; z < 3; ++z)
    for (int y = 19; y <= 20; ++y)
      for (int x = 0; x < 21; ++x)
        static_cast<unsigned char *>(maskImage->GetData())[x + 21 * (y + 23 * z)] = 1;
  w.storage->Add(mask);
  auto anatomy = w.Add("anatomy", ActionTest::MakeImage<short>(1));
  w.Open();
  mitk::DataNode::Pointer group = w.CreateGroup(tractogram, {mask});
  ASSERT_NE(group, nullptr);
  const Ids selected = Visible(tractogram);
  ASSERT_EQ(selected, (Ids{2}));

  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->SetCenter(0.0, 0.0, 0.0);
  sphere->SetRadius(3.0);
  sphere->Update();
  auto surface = mitk::Surface::New();
  surface->SetVtkPolyData(sphere->GetOutput());
  auto surfaceNode = w.Add("surface", surface, mask);

  EXPECT_EQ(mask->GetData(), maskImage.GetPointer());
  EXPECT_TRUE(w.storage->Exists(surfaceNode));
  EXPECT_EQ(surfaceNode->GetData(), surface.GetPointer());
  w.Tick(tractogram, false);
  w.Tick(tractogram, true);
  EXPECT_EQ(Visible(tractogram), selected);
  (void)anatomy;
}

// Eight tract groups of one cuboid each, stored in a scene (each group followed by its active-ROI
// node): opening the scene, opening it into a session that holds groups already, and opening the
// view over the session test each region at most twice, and leave the session's own groups as
// they were.
TEST_F(SessionAcrossViewsTest, TractGroupsAreRebuiltOnceTestingEachRegionOnce)
{
  us::ModuleLoader io(ZELTO_IO_LIBRARY, "ZeltoIO");
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString scene = folder.filePath(QStringLiteral("eight groups.zscene"));
  const unsigned int groups = 8;
  std::vector<Ids> selections;
  {
    Workbench saved;
    auto tractogram = saved.Add("T", ActionTest::Rows({0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0}));
    saved.Open();
    for (unsigned int i = 0; i < groups; ++i)
    {
      // cuboid i holds row i
      auto cube = saved.Add("cube " + std::to_string(i),
                            ActionTest::MakeCuboid({0.0, static_cast<double>(i), 0.5}, {2.0, 0.25, 1.0}));
      mitk::DataNode *group = saved.CreateGroup(tractogram, {cube});
      ASSERT_NE(group, nullptr);
      // each group shown alone selects its row
      group->SetVisibility(false);
    }
    const auto made = saved.storage->GetDerivations(tractogram.GetPointer());
    for (const auto &group : *made)
    {
      group->SetVisibility(true);
      selections.push_back(Visible(tractogram));
      group->SetVisibility(false);
    }
    ASSERT_EQ(selections.size(), groups);
    ASSERT_EQ(selections[3], (Ids{3}));
    ASSERT_TRUE(saved.window->SaveScene(scene));
  }

  const auto regionTests = [](Workbench &w) { return w.Filtering().regionTests; };
  const auto check = [&selections](Workbench &w, const char *what) {
    SCOPED_TRACE(what);
    const auto tractograms = ActionTest::NodesNamed(w.storage, "T");
    ASSERT_FALSE(tractograms.empty());
    mitk::DataNode *tractogram = tractograms.back();
    const auto all = w.storage->GetDerivations(tractogram);
    ASSERT_EQ(all->size(), selections.size());
    for (std::size_t i = 0; i < all->size(); ++i)
    {
      mitk::DataNode *group = all->at(i);
      ASSERT_TRUE(w.Filtering().HasTractGroup(tractogram, group));
      group->SetVisibility(true);
      EXPECT_EQ(Visible(tractogram), selections[i]) << i;
      group->SetVisibility(false);
    }
  };

  Workbench w;
  w.Open();
  ASSERT_EQ(w.window->OpenFiles({scene}), 1);
  EXPECT_LE(regionTests(w), 2 * groups) << "opening the scene";
  check(w, "opening the scene");

  const std::uint64_t before = regionTests(w);
  ASSERT_EQ(w.window->OpenFiles({scene}), 1);
  EXPECT_LE(regionTests(w) - before, 2 * groups) << "opening it into the session";
  check(w, "opening it into the session");

  // the view opened again takes up the results the closed one had: no region is tested again
  w.Close();
  w.Open();
  EXPECT_EQ(regionTests(w), 0u) << "opening the view over the session";
  check(w, "opening the view over the session");

  // a region moved while the view is closed is the only one tested again
  w.Close();
  mitk::DataNode *moved = ActionTest::NodesNamed(w.storage, "cube 0").front();
  mitk::Point3D origin;
  mitk::FillVector3D(origin, 0.0, 5.0, 0.5);
  moved->GetData()->GetGeometry(0)->SetOrigin(origin);
  w.Open();
  EXPECT_EQ(regionTests(w), 1u) << "opening the view over the session after a move";
  mitk::DataNode *first = ActionTest::NodesNamed(w.storage, "T").front();
  mitk::DataNode *group = w.storage->GetDerivations(first)->front();
  group->SetVisibility(true);
  EXPECT_EQ(Visible(first), (Ids{5}));
  EXPECT_TRUE(dialogs.boxes.empty());
}

// A tract group a scene's rebuild leaves out (its count lists an active-ROI node it does not hold):
// its entries still answer, no command stays set, and editing it makes it anew, after which it
// follows its tick.
TEST_F(SessionAcrossViewsTest, AGroupASceneLeftOutAnswersItsEntriesAndIsMadeAnewByAnEdit)
{
  us::ModuleLoader io(ZELTO_IO_LIBRARY, "ZeltoIO");
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString scene = folder.filePath(QStringLiteral("left out.zscene"));
  {
    Workbench saved;
    auto tractogram = saved.Add("T", ActionTest::Rows());
    saved.Add("cube", ActionTest::MakeCuboid({0.0, 0.5, 0.5}, {2.0, 1.0, 1.0}));
    saved.Open();
    mitk::DataNode *group = saved.CreateGroup(tractogram, {ActionTest::NodesNamed(saved.storage, "cube").front()});
    ASSERT_NE(group, nullptr);
    group->SetProperty("NbActiveROIs", mitk::UIntProperty::New(2));
    ASSERT_TRUE(saved.window->SaveScene(scene));
  }

  Workbench w;
  w.Open();
  ASSERT_EQ(w.window->OpenFiles({scene}), 1);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_TRUE(dialogs.boxes.front().text.contains(QStringLiteral("could not be rebuilt")));
  dialogs.boxes.clear();
  mitk::DataNode *tractogram = ActionTest::NodesNamed(w.storage, "T").front();
  mitk::DataNode *cube = ActionTest::NodesNamed(w.storage, "cube").front();
  const mitk::DataNode::Pointer group = w.storage->GetDerivations(tractogram)->front();
  ASSERT_FALSE(w.Filtering().HasTractGroup(tractogram, group));
  EXPECT_EQ(Visible(tractogram), (Ids{0, 1, 2, 3}));

  const auto idle = [&group](const char *key) {
    bool set = true;
    return group->GetBoolProperty(key, set) && !set;
  };
  // nothing to copy: the user is told, and nothing is made
  const std::size_t before = w.storage->GetAll()->size();
  ActionTest::RunAction<DuplicateTractGroupAction>(w.storage, {group});
  EXPECT_TRUE(idle("Duplicate"));
  EXPECT_EQ(w.storage->GetAll()->size(), before);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_TRUE(dialogs.boxes.front().text.contains(QStringLiteral("cannot be duplicated")));
  dialogs.boxes.clear();

  ActionTest::PresetLines presets;
  Zelto::Fiber::TractGroup::Line line;
  line.active = true;
  presets.lines[cube] = line;
  ActionTest::RunAction<EditActiveROIsAction>(w.storage, {group});
  EXPECT_TRUE(idle("EditActiveROIs"));
  ASSERT_TRUE(w.Filtering().HasTractGroup(tractogram, group));
  EXPECT_EQ(Visible(tractogram), (Ids{0, 1}));
  w.Tick(group, false);
  EXPECT_EQ(Visible(tractogram), (Ids{0, 1, 2, 3}));
  w.Tick(group, true);
  EXPECT_EQ(Visible(tractogram), (Ids{0, 1}));
  EXPECT_TRUE(dialogs.boxes.empty());
}
