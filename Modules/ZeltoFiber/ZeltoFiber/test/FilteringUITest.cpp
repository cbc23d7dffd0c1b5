// Tract groups as nodes: the commands that create, edit and duplicate them, the handlers of their
// nodes and regions, the rebuild of a loaded scene, and what removing nodes does to them. The
// tests drive FilteringUI as its owner does: a listener of the storage files added nodes and
// passes removed ones on, and the re-filtering requests are carried out at once.

#include "FiberTestApplication.h"
#include "FiberTestSupport.h"
#include <ActiveROIsDialogBox.h>
#include <Callback.h>
#include <DataManager.h>
#include <DataNodeGroup.h>
#include <FiberPredicates.h>
#include <FibersColors.h>
#include <Filtering.h>
#include <FilteringUI.h>

#include <mitkCuboid.h>
#include <mitkDataNode.h>
#include <mitkDialogProvider.h>
#include <mitkImage.h>
#include <mitkProperties.h>
#include <mitkStandaloneDataStorage.h>
#include <mitkSurface.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <itkImage.h>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
  using Zelto::Fiber::ActiveROIsDialogBox;
  using Zelto::Fiber::FilteringUI;
  using Zelto::Fiber::SelectionMode;
  using Zelto::Fiber::TractGroup;

  using ZeltoFiberTest::Bool;
  using ZeltoFiberTest::EnsureApplication;
  using ZeltoFiberTest::FourRows;
  using ZeltoFiberTest::Ids;
  using ZeltoFiberTest::MakeCuboid;
  using ZeltoFiberTest::MakeLine;
  using ZeltoFiberTest::RecordingDialogs;
  using ZeltoFiberTest::Sorted;
  using ZeltoFiberTest::String;

  // Holds rows 0 and 1 whole.
  mitk::Cuboid::Pointer AroundRows01() { return MakeCuboid({0, 0.5, 0}, {11, 1, 1}); }
  // Crosses the middle of rows 10 and 11.
  mitk::Cuboid::Pointer AcrossRows1011() { return MakeCuboid({0, 10.5, 0}, {1, 1, 1}); }

  // A 1 mm mask over x -15 to 15, y -15 to 15, z -1 to 1, set where |x| <= 2 and y lies in
  // [-0.5, 1.5]: it crosses the middle of rows 0 and 1.
  mitk::Image::Pointer MaskAcrossRows01()
  {
    using MaskImage = itk::Image<unsigned char, 3>;
    auto image = MaskImage::New();
    // The ITK image keeps its default spacing of 1, so 31 voxels run from -15 to 15 along x and y,
    // and 3 voxels run from -1 to 1 along z; editMask further down writes into this same 31 by 31
    // by 3 layout.
    MaskImage::SizeType size{{31, 31, 3}};
    MaskImage::PointType origin;
    origin[0] = -15;
    origin[1] = -15;
    origin[2] = -1;
    image->SetRegions(size);
    image->SetOrigin(origin);
    // Allocate(true) zero-fills the buffer, so every voxel the loop does not set stays 0 and lies
    // outside the mask.
    image->Allocate(true);
    for (unsigned int y = 0; y < 31; ++y)
      for (unsigned int x = 0; x < 31; ++x)
      {
        // Index to position: x index 13 gives px = -2 and x index 17 gives px = 2, so x indices 13
        // to 17 are set; y index 15 gives py = 0 and y index 16 gives py = 1, the only integers in
        // [-0.5, 1.5]. That makes 5 by 2 voxels in each of the 3 slices, 30 voxels in all.
        const double px = -15.0 + x, py = -15.0 + y;
        if (std::abs(px) <= 2 && py >= -0.5 && py <= 1.5)
          for (unsigned int z = 0; z < 3; ++z)
            image->SetPixel({{x, y, z}}, 1);
      }
    // editMask indexes the buffer of the MITK image as x + 31 * y + 961 * z, which matches the 31
    // by 31 by 3 size above.
    auto mask = mitk::Image::New();
    mask->InitializeByItkImage(image);
    return mask;
  }

  // The "NbActiveROIs" of a group; -1 when it is missing or no unsigned int.
  long long Count(const mitk::DataNode *group)
  {
    // GetProperty gives null for a missing key, and the dynamic_cast gives null for a property of
    // another class, such as the IntProperty that IncompleteOrMalformedScenes stores, so both
    // cases fall through to -1.
    const auto *count =
      dynamic_cast<const mitk::UIntProperty *>(group->GetProperty(FilteringUI::NbActiveROIsPropertyName));
    // long long can hold every unsigned int value, up to 4294967295, and also the -1 that marks a
    // bad property.
    return count ? static_cast<long long>(count->GetValue()) : -1;
  }

  // A storage with its facade, callback registry, filtering state and protocol, filed the way
  // the fibers manager files nodes.
  class Session
  {
  public:
    // Members are built in declaration order, and each one below takes references to those above
    // it: DataManager takes storage, Filtering takes fiberNodes, FibersColors takes dataManager,
    // callback and fiberNodes, and FilteringUI takes all of them. Moving a declaration above one
    // it depends on would pass an unbuilt object.
    mitk::StandaloneDataStorage::Pointer storage = mitk::StandaloneDataStorage::New();
    Zelto::DataManager dataManager{storage};
    Zelto::Callback callback;
    Zelto::Fiber::FiberNodeMap fiberNodes;
    Zelto::Fiber::Filtering filtering{fiberNodes};
    Zelto::Fiber::FibersColors colors{dataManager, callback, fiberNodes};
    FilteringUI ui{callback, dataManager, colors, filtering};
    // The constructor installs this recorder as the dialog provider, so each message the code
    // under test shows is appended to dialogs.texts instead of blocking.
    RecordingDialogs dialogs;
    // For each region node, the line that the tract-group dialog takes in place of a user's
    // choice; Create overwrites the whole map before each create command.
    std::map<mitk::DataNode *, TractGroup::Line> presets;

    // updates lists every tractogram passed with RequestUpdateDataset, in order; stats counts
    // RequestGenerateStats; rebuilds counts the scene rebuilds reported by FinishedLoading or
    // SceneLoaded. Tests clear or zero these before an action so they count only that action.
    std::vector<mitk::DataNode *> updates;
    int stats = 0;
    int rebuilds = 0;
    // The set FilteringNodeRemoved returned for the most recent removal seen by Removed.
    std::set<mitk::DataNode *> lastRefilter;
    // whether a removed tractogram loses its record and its children before the protocol hears
    // of it
    bool childrenFirst = false;

    Session()
    {
      // The application must exist before any QWidget or dialog is made, including those that
      // commands open.
      EnsureApplication();
      mitk::DialogProvider::SetInstance(&dialogs);
      // LinesToAutoSetup is a static pointer, so the destructor resets it; otherwise a later
      // Session would reach this Session's destroyed map.
      ActiveROIsDialogBox::LinesToAutoSetup = &presets;
      // The storage events pass const nodes; Added and Removed cast the const away because the
      // filtering and UI calls take non-const nodes.
      added = storage->AddNodeEvent.AddListener([this](const mitk::DataNode *node) { Added(node); });
      removed = storage->RemoveNodeEvent.AddListener([this](const mitk::DataNode *node) { Removed(node); });
      // The end of a scene may still force a rebuild: when SceneLoaded returns true, the rebuild
      // is counted and every registered tractogram is re-filtered, as Added does after
      // FinishedLoading.
      loaded = storage->SceneLoadedEvent.AddListener(
        [this](const mitk::DataStorage::SetOfObjects *)
        {
          if (ui.SceneLoaded())
          {
            ++rebuilds;
            for (const auto &record : filtering.datasets)
              Refilter(const_cast<mitk::DataNode *>(record.first));
          }
        });
      // Requests are carried out at once, inside the emit: the tractogram is recorded and
      // re-filtered before the command that caused it returns, so a test can check Shown on the
      // very next line.
      QObject::connect(&ui, &FilteringUI::RequestUpdateDataset,
                       [this](mitk::DataNode *tractogram)
                       {
                         updates.push_back(tractogram);
                         Refilter(tractogram);
                       });
      QObject::connect(&ui, &FilteringUI::RequestGenerateStats, [this] { ++stats; });
    }
    // The listeners capture this; they are removed here because the storage is a member whose own
    // destruction comes only after this body has run.
    ~Session()
    {
      storage->AddNodeEvent.RemoveListener(added);
      storage->RemoveNodeEvent.RemoveListener(removed);
      storage->SceneLoadedEvent.RemoveListener(loaded);
      ActiveROIsDialogBox::LinesToAutoSetup = nullptr;
      mitk::DialogProvider::SetInstance(nullptr);
    }

    // Adding the node raises AddNodeEvent, so Added has registered the bundle with filtering and
    // installed the dataset handlers before this returns. FourRows gives streamline ids 0 to 3,
    // and all four are shown until a group filters them.
    mitk::DataNode *Tractogram(const std::string &name = "T", mitk::DataNode *parent = nullptr)
    {
      auto node = mitk::DataNode::New();
      node->SetName(name);
      node->SetData(FourRows(0.0));
      node->SetVisibility(true);
      storage->Add(node, parent);
      return node;
    }

    // A shown "Tracts" category with its handlers.
    mitk::DataNode *TractsCategory()
    {
      // The category carries no data; only its visibility and the handlers that
      // AddActionsToTractsCategory installs matter to the tests.
      auto node = mitk::DataNode::New();
      node->SetName("Tracts");
      node->SetVisibility(true);
      storage->Add(node);
      ui.AddActionsToTractsCategory(node);
      return node;
    }

    mitk::DataNode *Region(const std::string &name, mitk::BaseData *data, mitk::DataNode *parent = nullptr)
    {
      auto node = mitk::DataNode::New();
      node->SetName(name);
      node->SetData(data);
      // The colour property is set here so that RegionsAndActiveNodesDriveTheirLines can register
      // a foreign callback on an existing "color" property of the region.
      node->SetColor(1.0f, 0.0f, 0.0f);
      storage->Add(node, parent);
      return node;
    }

    // Sets the command; the handler runs at once.
    static void Command(mitk::DataNode *node, const char *key) { node->SetBoolProperty(key, true); }

    // The tract group made by the create command with the preset lines; null when none was made.
    mitk::DataNode *Create(mitk::DataNode *tractogram, std::map<mitk::DataNode *, TractGroup::Line> lines)
    {
      // The lines are moved into the shared presets that the dialog box reads while the command
      // runs; the groups present before the command are kept to tell the new one apart.
      presets = std::move(lines);
      const auto before = Groups(tractogram);
      // Setting the bool property runs the handler synchronously; the handler is expected to reset
      // the property to false whatever happens.
      Command(tractogram, "CreateNewTractGroup");
      EXPECT_FALSE(Bool(tractogram, "CreateNewTractGroup"));
      const auto after = Groups(tractogram);
      // The first group in the new list that was not there before; if the command made none, the
      // loop finds nothing.
      for (mitk::DataNode *group : after)
        if (std::find(before.begin(), before.end(), group) == before.end())
          return group;
      return nullptr;
    }

    std::vector<mitk::DataNode *> Groups(mitk::DataNode *tractogram)
    {
      // Only tract-group nodes under this tractogram are returned; the order of this list is used
      // by the duplicate test, which takes the second entry as the copy.
      return dataManager.GetAll(Zelto::Fiber::GetTractGroupPredicate(), tractogram);
    }
    std::vector<mitk::DataNode *> Children(mitk::DataNode *node) { return dataManager.GetNodesInTree(node, true, false); }
    bool Holds(const mitk::DataNode *node) const { return storage->Exists(node); }
    Ids Shown(mitk::DataNode *tractogram)
    {
      // The data is cast without a check, so this may only be called on tractogram nodes whose
      // data is a FilteredFiberBundle; the ids are sorted so they compare equal to an Ids list.
      return Sorted(static_cast<mitk::FilteredFiberBundle *>(tractogram->GetData())->GetVisibleFibers());
    }
    bool HasRecord(const mitk::DataNode *tractogram, const mitk::DataNode *group)
    {
      // Uses find rather than at, so it can be asked about a tractogram or group that has no
      // record at all.
      const auto record = filtering.datasets.find(tractogram);
      return record != filtering.datasets.end() && record->second.tractGroups.count(group) != 0;
    }
    const TractGroup &Record(const mitk::DataNode *tractogram, const mitk::DataNode *group)
    {
      // at() throws std::out_of_range when either record is missing, which is why tests that can
      // lose a record call HasRecord first.
      return filtering.datasets.at(tractogram).tractGroups.at(group);
    }

  private:
    // The delegates start as no-ops and are replaced in the constructor; they are kept as members
    // so the destructor can remove the very delegates that were added.
    mitk::MessageFunctionDelegate1<const mitk::DataNode *> added{[](const mitk::DataNode *) {}};
    mitk::MessageFunctionDelegate1<const mitk::DataNode *> removed{[](const mitk::DataNode *) {}};
    mitk::MessageFunctionDelegate1<const mitk::DataStorage::SetOfObjects *> loaded{
      [](const mitk::DataStorage::SetOfObjects *) {}};
    // the owner handles one storage event at a time: what it changes meanwhile is not reported back
    bool handling = false;

    void Refilter(mitk::DataNode *tractogram)
    {
      // While the UI is editing, and for nodes with no dataset record (a removed or
      // never-registered tractogram), a request is dropped rather than sent to FilterDataset.
      if (ui.IsEditing() || !filtering.datasets.count(tractogram))
        return;
      filtering.FilterDataset(tractogram, static_cast<mitk::FilteredFiberBundle *>(tractogram->GetData()), true);
    }

    void Added(const mitk::DataNode *constNode)
    {
      if (handling)
        return;
      handling = true;
      auto *node = const_cast<mitk::DataNode *>(constNode);
      // Every added node gets its UUID before it is classified; a created active-region node's
      // ROI_UUID is expected to equal its region's UUID.
      dataManager.GiveUUID(node);
      // The FiberNodeMap entry gets its bundle before AddDataset, since Filtering was built on the
      // same map; the tractogram is re-filtered once and only then gets its handlers.
      if (Zelto::Fiber::IsTract(node))
      {
        auto *bundle = static_cast<mitk::FilteredFiberBundle *>(node->GetData());
        fiberNodes[node].mapperData.bundle = bundle;
        filtering.AddDataset(node, bundle);
        Refilter(node);
        ui.AddActionsToDataset(node);
      }
      else if (Zelto::Fiber::IsTractGroup(node))
        ui.LoadingSceneCheck(node);
      else if (!Zelto::Fiber::IsActiveROI(node) && Zelto::Fiber::GetROIPredicate()->CheckNode(node))
        ui.SetROIProperties(node);
      // Asked after every addition, not only after groups: in a stored scene the region may be the
      // last node to arrive, and the rebuild must still happen on that addition.
      if (ui.FinishedLoading())
      {
        ++rebuilds;
        for (const auto &record : filtering.datasets)
          Refilter(const_cast<mitk::DataNode *>(record.first));
      }
      // The guard is cleared only after the rebuild, so nodes that a rebuild adds or changes are
      // not handled again.
      handling = false;
    }

    void Removed(const mitk::DataNode *node)
    {
      if (handling)
        return;
      handling = true;
      // Classified before anything is removed, since deleting the dataset and its children changes
      // what the node still has.
      const bool tract = Zelto::Fiber::IsTract(node);
      // In this order the children's removals raise RemoveNodeEvent while handling is true, so
      // they return at once, and FilteringNodeRemoved then hears only of the tractogram, with its
      // record already gone.
      if (tract && childrenFirst)
      {
        filtering.DeleteDataset(node);
        dataManager.RemoveAllChildren(node);
      }
      // Kept so tests can check which tractograms a removal asks to re-filter.
      lastRefilter = ui.FilteringNodeRemoved(node);
      if (tract && !childrenFirst)
      {
        filtering.DeleteDataset(node);
        dataManager.RemoveAllChildren(node);
      }
      // Runs after the dataset is deleted, so a removed tractogram in the set is skipped by
      // Refilter's record check.
      for (mitk::DataNode *tractogram : lastRefilter)
        Refilter(tractogram);
      handling = false;
    }
  };

  class FilteringUITest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      EnsureApplication();
      // Each test starts without an active window; the tests expect the create and edit commands
      // to open the modal dialog only when a window is active, and to use the presets when none
      // is.
      ASSERT_EQ(QApplication::activeWindow(), nullptr);
    }
  };

  // Runs `act` while a window is active; `dialog` works on the tract-group dialog once it opens.
  void WithWindow(const std::function<void()> &act, const std::function<void(ActiveROIsDialogBox *)> &dialog)
  {
    // The window lives only for this call; making it active is what lets the command open the
    // dialog as a modal widget.
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_EQ(QApplication::activeWindow(), &window);
    bool opened = false;
    // The zero-delay timer is queued before act runs, so it fires from inside the dialog's own
    // event loop, where the dialog is the active modal widget.
    QTimer::singleShot(0,
                       [&]
                       {
                         // qobject_cast gives null when no modal widget is open or it is another
                         // kind of widget; then the dialog callback is not run.
                         auto *box = qobject_cast<ActiveROIsDialogBox *>(QApplication::activeModalWidget());
                         opened = box != nullptr;
                         if (!box)
                           return;
                         dialog(box);
                         // The callback may have closed the box already; otherwise it is rejected
                         // so the modal loop ends and act can return.
                         if (box->isVisible())
                           box->reject();
                       });
    act();
    // opened stays false when act showed no tract-group dialog, which fails the calling test.
    EXPECT_TRUE(opened);
  }
} // namespace

TEST_F(FilteringUITest, TheCreateCommandRefusesWhenNoRegionCanBeUsed)
{
  // The messages are compared exactly, so any change to their wording must be made here too.
  const QString noRegion = "Can't create a tractGroup because there's no ROI.";
  const QString onlySurfaces = "Can't create a tractGroup because the only available ROIs are Surfaces and you must "
                               "load a reference anatomy to filter with a surface.";
  struct Case
  {
    const char *what;
    std::function<void(Session &, mitk::DataNode *)> scene;
    QString box;
  };
  // Each case builds a scene and gives the expected message; an empty QString means no message is
  // expected.
  const std::vector<Case> cases = {
    {"nothing", [](Session &, mitk::DataNode *) {}, noRegion},
    {"a helper surface only",
     [](Session &s, mitk::DataNode *)
     {
       // A surface flagged as a helper object is not taken as a region, so this scene gets the
       // same message as an empty one.
       auto helper = mitk::DataNode::New();
       helper->SetData(mitk::Surface::New());
       helper->SetBoolProperty("helper object", true);
       s.storage->Add(helper);
     },
     noRegion},
    {"two surfaces without anatomy",
     [](Session &s, mitk::DataNode *)
     {
       s.Region("s1", mitk::Surface::New());
       s.Region("s2", mitk::Surface::New());
     },
     onlySurfaces},
    // helper surfaces are no regions: the selection object can be used
    {"a cuboid beside a helper surface",
     [](Session &s, mitk::DataNode *)
     {
       // A is the only region with a preset line, and the line is active, so a group is expected
       // despite the helper surface.
       s.presets[s.Region("A", AroundRows01())] = MakeLine(true, Zelto::Fiber::AnyPart, false);
       auto helper = mitk::DataNode::New();
       helper->SetData(mitk::Surface::New());
       helper->SetBoolProperty("helper object", true);
       s.storage->Add(helper);
     },
     QString()},
    {"two surfaces and an anatomy",
     [](Session &s, mitk::DataNode *)
     {
       s.Region("s1", mitk::Surface::New());
       s.Region("s2", mitk::Surface::New());
       // An anatomy set on the data manager makes the surfaces usable; with no preset line, the
       // test expects neither a message nor a group.
       auto anatomy = mitk::DataNode::New();
       s.storage->Add(anatomy);
       s.dataManager.SetAnat(anatomy);
     },
     QString()},
  };
  // A fresh Session per case, so the dialog recorder, the presets and the storage listeners never
  // carry over between cases.
  for (const Case &c : cases)
  {
    Session s;
    mitk::DataNode *tractogram = s.Tractogram();
    c.scene(s, tractogram);
    // A copy is taken because Create moves its argument into s.presets; the copy still holds the
    // lines for the group-count check below.
    const auto presets = s.presets;
    s.Create(tractogram, presets);
    if (c.box.isEmpty())
      EXPECT_TRUE(s.dialogs.texts.empty()) << c.what;
    else
      EXPECT_EQ(s.dialogs.texts, std::vector<QString>{c.box}) << c.what;
    // a group is made only from an active line
    EXPECT_EQ(s.Groups(tractogram).size(), presets.empty() ? 0u : 1u) << c.what;
  }
}

TEST_F(FilteringUITest, CreatingAGroupWithOneActiveRegion)
{
  Session s;
  mitk::DataNode *tractogram = s.Tractogram();
  // A holds rows 0 and 1 whole and B crosses rows 10 and 11; only A gets a preset line, so B stays
  // out of the group.
  mitk::DataNode *a = s.Region("A", AroundRows01());
  s.Region("B", AcrossRows1011());
  EXPECT_EQ(s.Shown(tractogram), (Ids{0, 1, 2, 3}));

  // BothEnds keeps a streamline only if both its ends lie in the region; A holds all of rows 0 and
  // 1, so ids 0 and 1 pass.
  mitk::DataNode *group = s.Create(tractogram, {{a, MakeLine(true, Zelto::Fiber::BothEnds, false)}});
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetName(), "NewTractGroup");
  EXPECT_TRUE(Bool(group, "visible"));
  EXPECT_EQ(String(group, "group_name"), "TractGroup");
  EXPECT_FALSE(Bool(group, "EditActiveROIs"));
  EXPECT_FALSE(Bool(group, "Duplicate"));
  // The stored count equals the number of active lines, here 1.
  EXPECT_EQ(Count(group), 1);
  EXPECT_NE(dynamic_cast<Zelto::Common::DataNodeGroup *>(group->GetData()), nullptr);

  const auto children = s.Children(group);
  ASSERT_EQ(children.size(), 1u);
  const mitk::DataNode *active = children[0];
  EXPECT_EQ(active->GetName(), "A");
  EXPECT_EQ(String(active, "group_name"), "ActiveROI");
  // The active-region node is linked to its region by the region's UUID, not by a pointer.
  EXPECT_EQ(String(active, "ROI_UUID"), String(a, "UUID"));
  EXPECT_TRUE(Bool(active, "fixedName"));
  EXPECT_TRUE(Bool(active, "visible"));
  EXPECT_FALSE(Bool(active, "NOT"));
  int mode = -1;
  EXPECT_TRUE(active->GetIntProperty("SegmentSelection", mode));
  // The tests expect the stored mode values AnyPart 0, EitherEnd 1 and BothEnds 2; this one is
  // BothEnds.
  EXPECT_EQ(mode, 2);

  // one active line whose node is the active-region node; the tractogram shows what A selects
  const TractGroup &record = s.Record(tractogram, group);
  ASSERT_EQ(record.lines.size(), 1u);
  // Lines are keyed by the region's data, not by the region node.
  EXPECT_EQ(record.lines.at(a->GetData()).node, active);
  EXPECT_TRUE(record.lines.at(a->GetData()).active);
  EXPECT_EQ(s.Shown(tractogram), (Ids{0, 1}));
  // Creating the group is expected to emit at least one update request and at least one statistics
  // request.
  EXPECT_FALSE(s.updates.empty());
  EXPECT_GT(s.stats, 0);
  // a group made by the command is no loaded group
  EXPECT_FALSE(s.ui.IsRebuildPending());
  EXPECT_EQ(s.rebuilds, 0);
}

TEST_F(FilteringUITest, ACreationGivenUpLeavesNoNodeAndNoRecord)
{
  struct Case
  {
    const char *what;
    bool window;
  };
  // One case closes the dialog opened under a window; the other runs without a window and with an
  // empty preset map.
  for (const Case &c : {Case{"dialog closed", true}, Case{"no preset line without window", false}})
  {
    Session s;
    mitk::DataNode *tractogram = s.Tractogram();
    s.Region("A", AroundRows01());
    if (c.window)
      WithWindow([&] { s.Command(tractogram, "CreateNewTractGroup"); }, [](ActiveROIsDialogBox *) {});
    else
      s.Command(tractogram, "CreateNewTractGroup");
    // Even a creation that was given up resets the command property.
    EXPECT_FALSE(Bool(tractogram, "CreateNewTractGroup")) << c.what;
    EXPECT_TRUE(s.Groups(tractogram).empty()) << c.what;
    // The tractogram's record exists from when it was added, so at() succeeds; only its group map
    // is empty.
    EXPECT_TRUE(s.filtering.datasets.at(tractogram).tractGroups.empty()) << c.what;
    // Giving up shows no message.
    EXPECT_TRUE(s.dialogs.texts.empty()) << c.what;
  }
}

TEST_F(FilteringUITest, EditingUnchangedKeepsTheGroupAndUntickingAllEmptiesIt)
{
  Session s;
  mitk::DataNode *tractogram = s.Tractogram();
  mitk::DataNode *a = s.Region("A", AroundRows01());
  mitk::DataNode *b = s.Region("B", AcrossRows1011());
  mitk::DataNode *group = s.Create(tractogram, {{a, MakeLine(true, Zelto::Fiber::AnyPart, false)}});
  ASSERT_NE(group, nullptr);
  // at(0) throws if the creation made no active-region node.
  mitk::DataNode *active = s.Children(group).at(0);

  // confirmed without a change: nothing moves
  WithWindow([&] { s.Command(group, "EditActiveROIs"); },
             [](ActiveROIsDialogBox *box) { box->findChild<QAbstractButton *>()->click(); });
  EXPECT_FALSE(Bool(group, "EditActiveROIs"));
  // The same node pointer is kept: the unchanged edit does not recreate the active-region node.
  EXPECT_EQ(s.Children(group), std::vector<mitk::DataNode *>{active});
  EXPECT_EQ(Count(group), 1);
  EXPECT_TRUE(Bool(group, "visible"));
  EXPECT_EQ(s.Record(tractogram, group).lines.at(a->GetData()).node, active);
  EXPECT_EQ(s.Shown(tractogram), (Ids{0, 1}));

  // every region unticked: the active-region nodes and lines go, the group node stays as it is
  s.presets = {{a, MakeLine(false, Zelto::Fiber::AnyPart, false)}, {b, MakeLine(false, Zelto::Fiber::AnyPart, false)}};
  s.updates.clear();
  s.Command(group, "EditActiveROIs");
  EXPECT_FALSE(Bool(group, "EditActiveROIs"));
  EXPECT_TRUE(s.Holds(group));
  EXPECT_FALSE(s.Holds(active));
  EXPECT_TRUE(s.Children(group).empty());
  EXPECT_TRUE(s.Record(tractogram, group).lines.empty());
  EXPECT_TRUE(Bool(group, "visible"));
  // Exactly one update, for this tractogram: with no active line left, the filtering drops the
  // group and all four rows show again.
  EXPECT_EQ(s.updates, std::vector<mitk::DataNode *>{tractogram});
  EXPECT_EQ(s.Shown(tractogram), (Ids{0, 1, 2, 3}));
}

TEST_F(FilteringUITest, DuplicatingAGroupGivesAHiddenCopyThatSelectsTheSameOnceShown)
{
  Session s;
  mitk::DataNode *tractogram = s.Tractogram();
  mitk::DataNode *a = s.Region("A", AroundRows01());
  mitk::DataNode *b = s.Region("B", AcrossRows1011());
  // A's line is EitherEnd and not negated; B's is AnyPart and negated, so B's streamlines are
  // excluded from the group.
  mitk::DataNode *group = s.Create(tractogram, {{a, MakeLine(true, Zelto::Fiber::EitherEnd, false)},
                                                {b, MakeLine(true, Zelto::Fiber::AnyPart, true)}});
  ASSERT_NE(group, nullptr);
  // The copy's name is built from this name: "G" gives "Dup G".
  group->SetName("G");

  s.Command(group, "Duplicate");
  EXPECT_FALSE(Bool(group, "Duplicate"));
  const auto groups = s.Groups(tractogram);
  ASSERT_EQ(groups.size(), 2u);
  // The second entry is taken as the copy, which relies on Groups listing the source first.
  mitk::DataNode *duplicate = groups[1];
  EXPECT_EQ(duplicate->GetName(), "Dup G");
  // The copy starts hidden, its active-region nodes hidden too, and its lines inactive, so it
  // changes nothing until it is shown.
  EXPECT_FALSE(Bool(duplicate, "visible"));
  EXPECT_EQ(Count(duplicate), 2);
  const auto children = s.Children(duplicate);
  ASSERT_EQ(children.size(), 2u);
  for (const mitk::DataNode *child : children)
  {
    EXPECT_FALSE(Bool(child, "visible"));
    int mode = -1;
    child->GetIntProperty("SegmentSelection", mode);
    // Expected modes: A is EitherEnd, stored as 1; B is AnyPart, stored as 0. Only B carries NOT.
    EXPECT_EQ(mode, child->GetName() == "A" ? 1 : 0) << child->GetName();
    EXPECT_EQ(Bool(child, "NOT"), child->GetName() == "B") << child->GetName();
  }
  for (const auto &line : s.Record(tractogram, duplicate).lines)
  {
    EXPECT_FALSE(line.second.active);
    // Each line of the copy points at the copy's own child, not at the source's.
    EXPECT_EQ(s.dataManager.GetParent(line.second.node), duplicate);
  }
  // the source is untouched
  EXPECT_TRUE(Bool(group, "visible"));
  EXPECT_EQ(s.Children(group).size(), 2u);

  // showing the copy activates every line: it selects what the source selects
  duplicate->SetVisibility(true);
  for (const auto &line : s.Record(tractogram, duplicate).lines)
    EXPECT_TRUE(line.second.active);
  Zelto::Fiber::IdSet fromSource, fromCopy;
  // Worked result: A selects ids 0 and 1; B, negated, would remove ids 2 and 3, which A never
  // held, so both groups give {0, 1}.
  EXPECT_TRUE(s.filtering.JoinAndExclude(tractogram, group, fromSource));
  EXPECT_TRUE(s.filtering.JoinAndExclude(tractogram, duplicate, fromCopy));
  EXPECT_EQ(fromCopy.ToVector(), fromSource.ToVector());
  EXPECT_EQ(fromSource.ToVector(), (Ids{0, 1}));
}

TEST_F(FilteringUITest, RegionsAndActiveNodesDriveTheirLines)
{
  Session s;
  mitk::DataNode *tractogram = s.Tractogram();
  mitk::DataNode *a = s.Region("A", AroundRows01());
  mitk::DataNode *b = s.Region("B", AcrossRows1011());
  // another component's command on a region stays when the groups' handlers are installed
  int colourRuns = 0;
  // This callback on A's existing colour property stands for another component; the test expects
  // it to survive and to run once after the groups' handlers are installed on A.
  s.callback.SetCallback("color", a, a->GetProperty("color"), [&](mitk::DataNode *) { ++colourRuns; });

  mitk::DataNode *first = s.Create(tractogram, {{a, MakeLine(true, Zelto::Fiber::AnyPart, false)},
                                                {b, MakeLine(true, Zelto::Fiber::AnyPart, false)}});
  // A now has active-region nodes in two groups, so renaming it must reach both.
  mitk::DataNode *second = s.Create(tractogram, {{a, MakeLine(true, Zelto::Fiber::BothEnds, false)}});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Re-editing with the same presets installs the second group's handlers again; the checks below
  // expect no handler to run twice because of it.
  s.Command(second, "EditActiveROIs");

  // colourRuns of 1 shows that the foreign callback was neither replaced nor doubled.
  a->SetColor(0.0f, 1.0f, 0.0f);
  EXPECT_EQ(colourRuns, 1);

  // renaming a region renames its active-region nodes in every group
  a->SetName("A renamed");
  for (mitk::DataNode *group : {first, second})
    for (mitk::DataNode *child : s.Children(group))
    {
      // Children are matched to A through ROI_UUID, since only those are linked to it.
      if (String(child, "ROI_UUID") == String(a, "UUID"))
      {
        EXPECT_EQ(child->GetName(), "A renamed");
      }
    }
  EXPECT_EQ(s.Children(first).size(), 2u);

  // hiding an active-region node deactivates its line and re-filters once, however often the
  // handlers were installed; hiding the last shown one hides the group
  const auto children = s.Children(first);
  s.updates.clear();
  // Hiding one of two active-region nodes is expected to give exactly one update for the
  // tractogram.
  children[0]->SetVisibility(false);
  EXPECT_EQ(s.updates, std::vector<mitk::DataNode *>{tractogram});
  // GetROILinkedTo maps an active-region node back to its region node, whose data is the key of
  // the line.
  EXPECT_FALSE(s.Record(tractogram, first).lines.at(s.ui.GetROILinkedTo(children[0])->GetData()).active);
  EXPECT_TRUE(s.Record(tractogram, first).lines.at(s.ui.GetROILinkedTo(children[1])->GetData()).active);
  EXPECT_TRUE(Bool(first, "visible"));
  // Hiding the last shown active-region node hides the group, and then no line of it is active.
  children[1]->SetVisibility(false);
  EXPECT_FALSE(Bool(first, "visible"));
  EXPECT_FALSE(s.filtering.HasAnyActiveROI(tractogram, first));

  // showing the group again activates its lines
  first->SetVisibility(true);
  EXPECT_TRUE(s.filtering.HasAnyActiveROI(tractogram, first));
}

// Showing or hiding a node shows or hides the nodes below it without running their handlers: the
// lines of the tract groups follow their nodes afterwards, so that a ticked group is drawn and an
// unticked one is not.
TEST_F(FilteringUITest, ATickedTractGroupIsDrawnWhoeverShowedIt)
{
  // Scene hands each case the nodes it acts on, with a reference to the Session that owns them.
  struct Scene
  {
    Session &s;
    mitk::DataNode *category, *tractogram, *first, *second;
  };
  struct Case
  {
    const char *what;
    std::function<void(Scene &)> act;
    bool firstShown, secondShown;
    Ids drawn; // streamline ids: rows 0 and 1 are 0 and 1, rows 10 and 11 are 2 and 3
  };
  const std::vector<Case> cases = {
    {"a group hidden, then its tractogram hidden and shown",
     [](Scene &scene)
     {
       // The tests expect showing a tractogram to show every group below it, including one hidden
       // just before, so both groups end shown.
       scene.first->SetVisibility(false);
       scene.tractogram->SetVisibility(false);
       scene.tractogram->SetVisibility(true);
     },
     true, true, Ids{0, 1, 2, 3}},
    {"a group hidden, then the category hidden and shown",
     [](Scene &scene)
     {
       scene.first->SetVisibility(false);
       scene.category->SetVisibility(false);
       scene.category->SetVisibility(true);
     },
     true, true, Ids{0, 1, 2, 3}},
    {"the tractogram hidden, then one group's active region shown",
     [](Scene &scene)
     {
       // Hiding the tractogram hides both groups; showing one active-region node of the first
       // group is expected to show the tractogram and that group only, so ids 0 and 1 are drawn.
       scene.tractogram->SetVisibility(false);
       scene.s.Children(scene.first).front()->SetVisibility(true);
     },
     true, false, Ids{0, 1}},
    {"the tractogram hidden, then one group shown",
     [](Scene &scene)
     {
       // The same through the second group: only it is shown, and B's rows give ids 2 and 3.
       scene.tractogram->SetVisibility(false);
       scene.second->SetVisibility(true);
     },
     false, true, Ids{2, 3}},
  };
  for (const Case &c : cases)
  {
    // The trace names the case in every failure inside this iteration.
    SCOPED_TRACE(c.what);
    Session s;
    // The tractogram is placed under the category so that showing or hiding the category reaches
    // it.
    mitk::DataNode *category = s.TractsCategory();
    mitk::DataNode *tractogram = s.Tractogram("T", category);
    mitk::DataNode *a = s.Region("A", AroundRows01());
    mitk::DataNode *b = s.Region("B", AcrossRows1011());
    mitk::DataNode *first = s.Create(tractogram, {{a, MakeLine(true, Zelto::Fiber::AnyPart, false)}});
    mitk::DataNode *second = s.Create(tractogram, {{b, MakeLine(true, Zelto::Fiber::AnyPart, false)}});
    ASSERT_TRUE(first && second);
    // Both AnyPart groups are shown at first: {0, 1} from A and {2, 3} from B together give all
    // four ids.
    ASSERT_EQ(s.Shown(tractogram), (Ids{0, 1, 2, 3}));

    Scene scene{s, category, tractogram, first, second};
    c.act(scene);
    // After each case's actions the tractogram is expected to be visible again.
    EXPECT_TRUE(Bool(tractogram, "visible"));
    const std::vector<std::pair<mitk::DataNode *, bool>> groups = {{first, c.firstShown}, {second, c.secondShown}};
    for (const auto &[group, shown] : groups)
    {
      EXPECT_EQ(Bool(group, "visible"), shown) << group->GetName();
      for (mitk::DataNode *active : s.Children(group))
        EXPECT_EQ(Bool(active, "visible"), shown) << group->GetName();
      EXPECT_EQ(s.filtering.HasAnyActiveROI(tractogram, group), shown) << group->GetName();
      // A group counts as drawn only when its mapper part is enabled and holds ids; operator[]
      // creates the entries if there are none.
      const auto &part = s.fiberNodes[tractogram].mapperData.parts[group];
      EXPECT_EQ(part.enabled && !part.ids.isEmpty(), shown) << group->GetName();
    }
    EXPECT_EQ(s.Shown(tractogram), c.drawn);
  }
}

namespace
{
  // The nodes of a stored scene: a tractogram T, a region R, a group G under T and its one
  // active-region node A linked to R.
  struct StoredScene
  {
    // The Pointers own the nodes, so they exist before Load adds them and stay valid after a
    // Session removes them.
    mitk::DataNode::Pointer tractogram = mitk::DataNode::New();
    mitk::DataNode::Pointer region = mitk::DataNode::New();
    mitk::DataNode::Pointer group = mitk::DataNode::New();
    mitk::DataNode::Pointer active = mitk::DataNode::New();

    // The tag keeps two scenes apart in one storage: it ends each name and UUID, such as "t-1" and
    // "r-1" for the tag "1".
    explicit StoredScene(const std::string &tag = "1")
    {
      tractogram->SetName("T" + tag);
      tractogram->SetData(FourRows(0.0));
      tractogram->SetVisibility(true);
      tractogram->SetStringProperty("UUID", "t-" + tag);
      region->SetName("R" + tag);
      region->SetData(AroundRows01());
      region->SetStringProperty("UUID", "r-" + tag);
      region->SetBoolProperty("SelectionROI", true);
      group->SetName("G" + tag);
      group->SetData(Zelto::Common::DataNodeGroup::New());
      group->SetVisibility(true);
      group->SetStringProperty("group_name", "TractGroup");
      // A count of 1 matches the one active-region node, which is what lets the scene be seen as
      // complete.
      group->SetProperty(FilteringUI::NbActiveROIsPropertyName, mitk::UIntProperty::New(1));
      active->SetName("R" + tag);
      active->SetData(Zelto::Common::DataNodeGroup::New());
      active->SetStringProperty("group_name", "ActiveROI");
      // The link: the active-region node names the region by the region's UUID string.
      active->SetStringProperty("ROI_UUID", "r-" + tag);
      active->SetVisibility(true);
      // Stored as 2, which the rebuilt line is expected to read back as BothEnds.
      active->SetIntProperty("SegmentSelection", 2);
      active->SetBoolProperty("NOT", false);
    }

    // The hierarchy: the group sits under the tractogram and the active-region node under the
    // group; the tractogram and region are top-level.
    mitk::DataNode *ParentOf(const mitk::DataNode *node) const
    {
      if (node == group)
        return tractogram;
      if (node == active)
        return group;
      return nullptr;
    }

    // Adds the nodes in this order; returns the rebuild count after each.
    std::vector<int> Load(Session &s, const std::vector<mitk::DataNode *> &order) const
    {
      // The rebuild count after each addition shows which addition triggered the rebuild.
      std::vector<int> rebuilds;
      for (mitk::DataNode *node : order)
      {
        s.storage->Add(node, ParentOf(node));
        rebuilds.push_back(s.rebuilds);
      }
      return rebuilds;
    }
    // Parents come before their children, as a loaded scene adds them.
    std::vector<mitk::DataNode *> InOrder() const { return {tractogram, region, group, active}; }
  };
} // namespace

TEST_F(FilteringUITest, AStoredSceneIsRebuiltOnceWhenItsLastNodeArrivesInAnyOrder)
{
  // every order in which parents come before their children: the region can come anywhere
  for (int regionAt = 0; regionAt < 4; ++regionAt)
  {
    Session s;
    StoredScene scene;
    // Base order T, G, A; with regionAt 0 the order is R, T, G, A, and with regionAt 3 it is T, G,
    // A, R.
    std::vector<mitk::DataNode *> order = {scene.tractogram, scene.group, scene.active};
    order.insert(order.begin() + regionAt, scene.region);

    // Expected {0, 0, 0, 1}: whatever the order, only the fourth addition completes the scene, and
    // it rebuilds exactly once.
    std::vector<int> expected(4, 0);
    expected[3] = 1;
    EXPECT_EQ(scene.Load(s, order), expected) << "region at " << regionAt;
    EXPECT_FALSE(s.ui.IsRebuildPending());

    mitk::DataNode *t = scene.tractogram;
    const TractGroup &record = s.Record(t, scene.group);
    ASSERT_EQ(record.lines.size(), 1u);
    const TractGroup::Line &line = record.lines.at(scene.region->GetData());
    EXPECT_TRUE(line.active);
    EXPECT_EQ(line.mode, Zelto::Fiber::BothEnds);
    EXPECT_FALSE(line.isNot);
    EXPECT_EQ(line.node, scene.active.GetPointer());
    // The rebuild also stores a filtering result for the region's data.
    EXPECT_EQ(s.filtering.datasets.at(t).results.count(scene.region->GetData()), 1u);
    EXPECT_EQ(s.Shown(t), (Ids{0, 1}));

    // the handlers of R, A and G are in place
    scene.region->SetName("renamed");
    EXPECT_EQ(scene.active->GetName(), "renamed");
    s.updates.clear();
    // Hiding A deactivates its line, the only one, so one update follows and all four rows show.
    scene.active->SetVisibility(false);
    EXPECT_EQ(s.updates, std::vector<mitk::DataNode *>{t});
    EXPECT_FALSE(s.Record(t, scene.group).lines.at(scene.region->GetData()).active);
    EXPECT_EQ(s.Shown(t), (Ids{0, 1, 2, 3}));
    // Hiding the last shown active-region node hid G, so showing G runs its handler and
    // reactivates the line.
    scene.group->SetVisibility(true);
    EXPECT_TRUE(s.Record(t, scene.group).lines.at(scene.region->GetData()).active);
    EXPECT_EQ(s.Shown(t), (Ids{0, 1}));
  }
}

TEST_F(FilteringUITest, RebuildingAgainReplacesTheHandlersAndAHiddenActiveNodeStaysInactive)
{
  Session s;
  StoredScene first("1");
  // The active-region node is stored hidden, so the rebuilt line must come back inactive.
  first.active->SetVisibility(false);
  first.Load(s, first.InOrder());
  ASSERT_EQ(s.rebuilds, 1);
  EXPECT_FALSE(s.Record(first.tractogram, first.group).lines.at(first.region->GetData()).active);

  // a second scene pends and rebuilds again, every group of the storage with it
  StoredScene second("2");
  // Cumulative counts: the second scene rebuilds on its fourth node, and the rebuild covers every
  // group in the storage, the first scene's included.
  EXPECT_EQ(second.Load(s, second.InOrder()), (std::vector<int>{1, 1, 1, 2}));

  // the first scene's handlers were registered twice, and each runs once
  s.updates.clear();
  s.stats = 0;
  // The first scene's handlers were installed by both rebuilds, yet showing A is expected to give
  // one update and one statistics request.
  first.active->SetVisibility(true);
  EXPECT_EQ(s.updates, std::vector<mitk::DataNode *>{first.tractogram});
  EXPECT_EQ(s.stats, 1);
  EXPECT_TRUE(s.Record(first.tractogram, first.group).lines.at(first.region->GetData()).active);
  EXPECT_EQ(s.Shown(first.tractogram), (Ids{0, 1}));
}

TEST_F(FilteringUITest, IncompleteOrMalformedScenes)
{
  struct Case
  {
    const char *what;
    std::function<void(StoredScene &, Session &)> change;
    int rebuilds;
    bool pending;
    bool line;    // G's record holds R's line
    bool warned;  // the user is told which active ROI was left out
  };
  // A count that does not match, a count of another type, or an unresolved link leaves the scene
  // pending with no rebuild; a bad SegmentSelection or a parent that is no tractogram is rebuilt
  // with a warning.
  const std::vector<Case> cases = {
    {"NbActiveROIs 2 with one child",
     [](StoredScene &scene, Session &) {
       scene.group->SetProperty(FilteringUI::NbActiveROIsPropertyName, mitk::UIntProperty::New(2));
     },
     0, true, false, false},
    {"NbActiveROIs stored as another type",
     [](StoredScene &scene, Session &) { scene.group->SetIntProperty(FilteringUI::NbActiveROIsPropertyName, 1); }, 0,
     true, false, false},
    {"region link resolving to nothing",
     [](StoredScene &scene, Session &) { scene.active->SetStringProperty("ROI_UUID", "elsewhere"); }, 0, true, false,
     false},
    {"SegmentSelection missing",
     [](StoredScene &scene, Session &) { scene.active->GetPropertyList()->DeleteProperty("SegmentSelection"); }, 1,
     false, false, true},
    {"SegmentSelection out of range", [](StoredScene &scene, Session &) { scene.active->SetIntProperty("SegmentSelection", 7); },
     1, false, false, true},
    {"SegmentSelection of another type",
     [](StoredScene &scene, Session &) { scene.active->SetStringProperty("SegmentSelection", "2"); }, 1, false, false,
     true},
    {"group under a node that is no tractogram",
     [](StoredScene &scene, Session &) { scene.tractogram->SetData(Zelto::Common::DataNodeGroup::New()); }, 1, false,
     false, true},
    {"complete", [](StoredScene &, Session &) {}, 1, false, true, false},
  };
  // A fresh Session per case, so rebuild counts and messages belong to this case alone.
  for (const Case &c : cases)
  {
    Session s;
    StoredScene scene;
    c.change(scene, s);
    scene.Load(s, scene.InOrder());
    // an unrelated node arriving later changes nothing
    s.Region("late", AcrossRows1011());
    EXPECT_EQ(s.rebuilds, c.rebuilds) << c.what;
    EXPECT_EQ(s.ui.IsRebuildPending(), c.pending) << c.what;
    // HasRecord comes first because Record throws when the record is missing.
    EXPECT_EQ(s.HasRecord(scene.tractogram, scene.group) &&
                s.Record(scene.tractogram, scene.group).lines.count(scene.region->GetData()) == 1,
              c.line)
      << c.what;
    // An ASSERT, so texts[0] is read only when the expected message is there.
    ASSERT_EQ(s.dialogs.texts.size(), c.warned ? 1u : 0u) << c.what;
    if (c.warned)
    {
      EXPECT_TRUE(s.dialogs.texts[0].contains("\"R1\" in \"G1\"")) << c.what << ": " << s.dialogs.texts[0].toStdString();
    }
    // a node that is no registered tractogram is given no record
    if (!Zelto::Fiber::IsTract(scene.tractogram))
    {
      EXPECT_EQ(s.filtering.datasets.count(scene.tractogram), 0u) << c.what;
    }
  }
}

// Once the whole scene is in, a group that does not hold the active ROIs it lists no longer holds
// the others back: they are rebuilt, and it is left out and named to the user.
TEST_F(FilteringUITest, AtTheEndOfASceneTheGroupsThatCanBeAreRebuiltAndTheOthersNamed)
{
  struct Case
  {
    const char *what;
    std::function<void(StoredScene &)> change;
    const char *named; // in the message
  };
  // Each case spoils only the scene tagged "1"; the scene tagged "2" stays complete.
  const std::vector<Case> cases = {
    {"a count above its children",
     [](StoredScene &bad) {
       bad.group->SetProperty(FilteringUI::NbActiveROIsPropertyName, mitk::UIntProperty::New(2));
     },
     "\"G1\""},
    {"the largest count",
     [](StoredScene &bad) {
       // 4294967295, the largest unsigned int, is a count far above the one child.
       bad.group->SetProperty(FilteringUI::NbActiveROIsPropertyName, mitk::UIntProperty::New(4294967295u));
     },
     "\"G1\""},
    {"a count below its children",
     [](StoredScene &bad) {
       // A count of 0 is below the one child present.
       bad.group->SetProperty(FilteringUI::NbActiveROIsPropertyName, mitk::UIntProperty::New(0));
     },
     "\"G1\""},
    {"the active ROI's region missing",
     [](StoredScene &bad) { bad.active->SetStringProperty("ROI_UUID", "elsewhere"); }, "\"R1\" in \"G1\""},
  };
  for (const Case &c : cases)
  {
    Session s;
    // Both scenes go into one storage; the spoiled one holds the good one back while nodes arrive.
    StoredScene bad("1");
    StoredScene good("2");
    c.change(bad);
    bad.Load(s, bad.InOrder());
    good.Load(s, good.InOrder());
    // node by node, the scene looks incomplete
    EXPECT_EQ(s.rebuilds, 0) << c.what;
    EXPECT_TRUE(s.ui.IsRebuildPending()) << c.what;

    // The scene end is raised by hand with every node; the Session's handler calls SceneLoaded,
    // which rebuilds what it can.
    s.storage->SceneLoadedEvent.Send(s.storage->GetAll());
    EXPECT_EQ(s.rebuilds, 1) << c.what;
    EXPECT_FALSE(s.ui.IsRebuildPending()) << c.what;
    ASSERT_TRUE(s.HasRecord(good.tractogram, good.group)) << c.what;
    EXPECT_EQ(s.Record(good.tractogram, good.group).lines.count(good.region->GetData()), 1u) << c.what;
    // The good tractogram is filtered to ids 0 and 1; the spoiled one keeps all four, having no
    // usable line.
    EXPECT_EQ(s.Shown(good.tractogram), (Ids{0, 1})) << c.what;
    EXPECT_FALSE(s.HasRecord(bad.tractogram, bad.group) &&
                 s.Record(bad.tractogram, bad.group).lines.count(bad.region->GetData()) == 1)
      << c.what;
    EXPECT_EQ(s.Shown(bad.tractogram), (Ids{0, 1, 2, 3})) << c.what;
    // Exactly one message, naming only the spoiled scene's group and never G2.
    ASSERT_EQ(s.dialogs.texts.size(), 1u) << c.what;
    EXPECT_TRUE(s.dialogs.texts[0].contains(QString::fromUtf8(c.named)))
      << c.what << ": " << s.dialogs.texts[0].toStdString();
    EXPECT_FALSE(s.dialogs.texts[0].contains(QStringLiteral("G2"))) << c.what;

    // a later scene end with nothing pending changes nothing
    s.storage->SceneLoadedEvent.Send(s.storage->GetAll());
    EXPECT_EQ(s.rebuilds, 1) << c.what;
    EXPECT_EQ(s.dialogs.texts.size(), 1u) << c.what;
  }
}

TEST_F(FilteringUITest, AGroupWithoutActiveNodeKeepsTheRebuildPending)
{
  Session s;
  StoredScene scene;
  // A count of 0 and no active-region node added: only three nodes are loaded.
  scene.group->SetProperty(FilteringUI::NbActiveROIsPropertyName, mitk::UIntProperty::New(0));
  scene.Load(s, {scene.tractogram, scene.region, scene.group});
  // Node by node, even a later unrelated region does not end the wait; only a scene end could.
  s.Region("late", AcrossRows1011());
  EXPECT_TRUE(s.ui.IsRebuildPending());
  EXPECT_EQ(s.rebuilds, 0);
}

TEST_F(FilteringUITest, RemovingActiveNodesGroupsAndRegions)
{
  Session s;
  mitk::DataNode *tractogram = s.Tractogram();
  mitk::DataNode *a = s.Region("A", AroundRows01());
  mitk::DataNode *b = s.Region("B", AcrossRows1011());
  // Both regions with AnyPart lines, so a group made from this map has two active-region nodes.
  const auto both = std::map<mitk::DataNode *, TractGroup::Line>{{a, MakeLine(true, Zelto::Fiber::AnyPart, false)},
                                                                 {b, MakeLine(true, Zelto::Fiber::AnyPart, false)}};
  const auto linkedTo = [&](mitk::DataNode *group, mitk::DataNode *region)
  {
    for (mitk::DataNode *child : s.Children(group))
      if (s.ui.GetROILinkedTo(child) == region)
        return child;
    // The cast gives both returns of the lambda the same type; null means no child of the group is
    // linked to the region.
    return static_cast<mitk::DataNode *>(nullptr);
  };

  // one of two active-region nodes: its line goes, the count follows
  mitk::DataNode *group = s.Create(tractogram, both);
  ASSERT_NE(group, nullptr);
  // Removing B's active-region node asks to re-filter the tractogram, lowers the count to 1 and
  // drops B's line, leaving A's ids 0 and 1.
  s.storage->Remove(linkedTo(group, b));
  EXPECT_EQ(s.lastRefilter, std::set<mitk::DataNode *>{tractogram});
  EXPECT_EQ(Count(group), 1);
  EXPECT_EQ(s.Record(tractogram, group).lines.count(b->GetData()), 0u);
  EXPECT_EQ(s.Shown(tractogram), (Ids{0, 1}));
  // the only one: the group goes with it
  s.storage->Remove(linkedTo(group, a));
  EXPECT_FALSE(s.Holds(group));
  EXPECT_FALSE(s.HasRecord(tractogram, group));
  EXPECT_EQ(s.Shown(tractogram), (Ids{0, 1, 2, 3}));

  // a group node takes its active-region nodes and its record
  group = s.Create(tractogram, both);
  const auto children = s.Children(group);
  // Removing the group node removes its active-region nodes and its record as well.
  s.storage->Remove(group);
  EXPECT_EQ(s.lastRefilter, std::set<mitk::DataNode *>{tractogram});
  for (mitk::DataNode *child : children)
    EXPECT_FALSE(s.Holds(child));
  EXPECT_FALSE(s.HasRecord(tractogram, group));

  // a region used by two groups: its nodes go, a group left empty goes, the other is recounted
  mitk::DataNode *onlyA = s.Create(tractogram, {{a, MakeLine(true, Zelto::Fiber::AnyPart, false)}});
  mitk::DataNode *aAndB = s.Create(tractogram, both);
  ASSERT_NE(onlyA, nullptr);
  ASSERT_NE(aAndB, nullptr);
  s.storage->Remove(a);
  EXPECT_EQ(s.lastRefilter, std::set<mitk::DataNode *>{tractogram});
  EXPECT_FALSE(s.Holds(onlyA));
  ASSERT_TRUE(s.Holds(aAndB));
  EXPECT_EQ(Count(aAndB), 1);
  ASSERT_EQ(s.Children(aAndB).size(), 1u);
  EXPECT_EQ(s.ui.GetROILinkedTo(s.Children(aAndB)[0]), b);
  EXPECT_EQ(s.Shown(tractogram), (Ids{2, 3}));
}

TEST_F(FilteringUITest, ATractogramTakesItsGroupsAndNoHandlerReachesItAfterwards)
{
  // Both orders of teardown in Removed must give the same outcome.
  for (bool childrenFirst : {false, true})
  {
    SCOPED_TRACE(childrenFirst ? "children removed first" : "protocol told first");
    Session s;
    s.childrenFirst = childrenFirst;
    // Pointers keep these nodes alive after they leave the storage, so the handlers can still be
    // poked through them afterwards.
    mitk::DataNode::Pointer tractogram = s.Tractogram();
    mitk::DataNode *a = s.Region("A", AroundRows01());
    mitk::DataNode::Pointer group = s.Create(tractogram, {{a, MakeLine(true, Zelto::Fiber::AnyPart, false)}});
    ASSERT_NE(group, nullptr);
    mitk::DataNode::Pointer active = s.Children(group).at(0);

    // Removing the tractogram is expected to take its group and active-region node out of the
    // storage.
    s.storage->Remove(tractogram);
    EXPECT_FALSE(s.Holds(group));
    EXPECT_FALSE(s.Holds(active));
    // the tractogram is released; its group and active-region node are still held here
    tractogram = nullptr;
    s.updates.clear();
    s.stats = 0;
    // Each action here would run a group or active-node handler if one were still connected; none
    // may request an update or statistics.
    active->SetVisibility(false);
    group->SetVisibility(false);
    group->SetVisibility(true);
    Session::Command(group, "EditActiveROIs");
    Session::Command(group, "Duplicate");
    EXPECT_TRUE(s.updates.empty());
    EXPECT_EQ(s.stats, 0);
    // The tractogram was the only registered dataset, so nothing is left.
    EXPECT_TRUE(s.filtering.datasets.empty());
  }
}

TEST_F(FilteringUITest, ASurfaceMadeAgainFromAMaskIsTakenOverByTheOlderRegion)
{
  Session s;
  mitk::DataNode *tractogram = s.Tractogram();
  // The cuboid keeps the create command from being refused for having only surfaces.
  s.Region("cuboid", AcrossRows1011());
  mitk::DataNode *first = s.Region("surface", mitk::Surface::New());
  // Both surfaces name the same mask through MASK_UUID, which is what ties them together.
  first->SetStringProperty("MASK_UUID", "mask");
  // alone, a surface takes nothing over
  EXPECT_FALSE(s.ui.SurfaceNodeUpdated(first, mitk::Surface::New()));

  mitk::DataNode *group = s.Create(tractogram, {{first, MakeLine(true, Zelto::Fiber::EitherEnd, true)}});
  ASSERT_NE(group, nullptr);
  // The old data is kept to check that the line moves off it.
  const mitk::BaseData *old = first->GetData();
  mitk::DataNode *second = s.Region("surface again", mitk::Surface::New());
  second->SetStringProperty("MASK_UUID", "mask");
  auto replacement = mitk::Surface::New();
  s.updates.clear();
  s.stats = 0;

  // The newer surface is expected to hand its data to the older region: the line is re-keyed to
  // the replacement, keeps EitherEnd and NOT, and one update and one statistics request follow.
  EXPECT_TRUE(s.ui.SurfaceNodeUpdated(second, replacement));
  EXPECT_EQ(first->GetData(), replacement.GetPointer());
  const TractGroup &record = s.Record(tractogram, group);
  EXPECT_EQ(record.lines.count(old), 0u);
  ASSERT_EQ(record.lines.count(replacement), 1u);
  EXPECT_EQ(record.lines.at(replacement).mode, Zelto::Fiber::EitherEnd);
  EXPECT_TRUE(record.lines.at(replacement).isNot);
  EXPECT_EQ(s.updates, std::vector<mitk::DataNode *>{tractogram});
  EXPECT_EQ(s.stats, 1);
}

TEST_F(FilteringUITest, AChangedMaskOrAShownCategoryReFiltersOnlyWhatChanged)
{
  Session s;
  mitk::DataNode *category = s.TractsCategory();
  mitk::DataNode *tractogram = s.Tractogram("T", category);
  // Marked binary so the mask predicate accepts the node, which the assertion below checks before
  // any group is made from it.
  const auto addMask = [&](const std::string &name)
  {
    auto node = mitk::DataNode::New();
    node->SetName(name);
    node->SetData(MaskAcrossRows01());
    node->SetBoolProperty("binary", true);
    s.storage->Add(node);
    return node.GetPointer();
  };
  mitk::DataNode *mask = addMask("mask");
  mitk::DataNode *unused = addMask("unused");
  ASSERT_TRUE(Zelto::Fiber::IsMaskPredicate()->CheckNode(mask));
  // The mask crosses rows 0 and 1, so an AnyPart line shows ids 0 and 1.
  mitk::DataNode *group = s.Create(tractogram, {{mask, MakeLine(true, Zelto::Fiber::AnyPart, false)}});
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(s.Shown(tractogram), (Ids{0, 1}));
  // The unused mask gets handlers directly, so its Modified below reaches a handler that must emit
  // nothing.
  s.ui.AddActionsToROI(unused);

  // editing the mask of an active line recomputes it and re-filters; an unused mask emits nothing
  s.updates.clear();
  s.stats = 0;
  // Modifying the mask of an active line recomputes it: one update and one statistics request.
  mask->GetData()->Modified();
  EXPECT_EQ(s.updates, std::vector<mitk::DataNode *>{tractogram});
  EXPECT_EQ(s.stats, 1);
  unused->GetData()->Modified();
  EXPECT_EQ(s.updates.size(), 1u);
  EXPECT_EQ(s.stats, 1);

  // Changed while its tractogram is hidden, the mask is brought up to date when the category is
  // shown again. Hiding the category takes the group out of the filtering (one re-filtering),
  // showing it brings the group back (another); a mask changed meanwhile emits nothing.
  category->SetVisibility(false);
  EXPECT_FALSE(Bool(tractogram, "visible"));
  EXPECT_EQ(s.updates.size(), 2u);
  EXPECT_EQ(s.stats, 2);
  mask->GetData()->Modified();
  EXPECT_EQ(s.updates.size(), 2u);
  // Showing the category brings the group back with the changed mask in a single update, 3 in all,
  // with stats at 3.
  category->SetVisibility(true);
  EXPECT_EQ(s.updates, (std::vector<mitk::DataNode *>{tractogram, tractogram, tractogram}));
  EXPECT_EQ(s.stats, 3);
  EXPECT_EQ(s.Shown(tractogram), (Ids{0, 1}));
  // A plain hide and show adds one update each, making 5.
  category->SetVisibility(false);
  category->SetVisibility(true);
  EXPECT_EQ(s.updates.size(), 5u);
  EXPECT_EQ(s.stats, 5);

  // the same through the tractogram itself
  tractogram->SetVisibility(false);
  EXPECT_EQ(s.updates.size(), 6u);
  mask->GetData()->Modified();
  EXPECT_EQ(s.updates.size(), 6u);
  tractogram->SetVisibility(true);
  EXPECT_EQ(s.updates.size(), 7u);
  EXPECT_EQ(s.stats, 7);
  EXPECT_EQ(s.Shown(tractogram), (Ids{0, 1}));
  // a tractogram without tract groups is hidden and shown without any re-filtering
  mitk::DataNode *plain = s.Tractogram("plain", category);
  plain->SetVisibility(false);
  plain->SetVisibility(true);
  EXPECT_EQ(s.updates.size(), 7u);
  EXPECT_EQ(s.stats, 7);
}

TEST_F(FilteringUITest, ShowingTheCategoryReFiltersEveryTractogramWhoseSharedRegionChanged)
{
  // rows 0 and 1 moved over to rows 10 and 11 while the category was hidden
  const auto moveCuboid = [](mitk::BaseData *data)
  {
    // Shifting the origin by 10 in y moves the cuboid from rows 0 and 1 to rows 10 and 11.
    mitk::Point3D origin = data->GetGeometry(0)->GetOrigin();
    origin[1] += 10.0;
    data->GetGeometry(0)->SetOrigin(origin);
  };
  const auto editMask = [](mitk::BaseData *data)
  {
    // The voxels are written straight into the image buffer, index z * 961 + y * 31 + x, matching
    // the 31 by 31 by 3 layout of MaskAcrossRows01.
    auto *image = static_cast<mitk::Image *>(data);
    auto *voxels = static_cast<unsigned char *>(image->GetData());
    const std::size_t plane = 31 * 31;
    for (std::size_t z = 0; z < 3; ++z)
      for (std::size_t y = 0; y < 31; ++y)
        for (std::size_t x = 13; x <= 17; ++x)
        {
          // Within x indices 13 to 17 (px -2 to 2), y indices 25 and 26 (py 10 and 11) are set and
          // the rest are cleared, so the mask moves to rows 10 and 11.
          const double py = -15.0 + static_cast<double>(y);
          voxels[z * plane + y * 31 + x] = (py >= 9.5 && py <= 11.5) ? 1 : 0;
        }
    // Modified is called after writing, since writing the buffer directly raises no change event.
    image->Modified();
  };
  struct Case
  {
    const char *name;
    // The Pointer keeps the region's data alive for the case, and the same data serves both
    // tractograms.
    mitk::BaseData::Pointer region;
    bool mask;
    std::function<void(mitk::BaseData *)> change;
  };
  const std::vector<Case> cases = {
    {"a cuboid moved", AroundRows01().GetPointer(), false, moveCuboid},
    {"a mask edited", MaskAcrossRows01().GetPointer(), true, editMask},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    Session s;
    mitk::DataNode *category = s.TractsCategory();
    mitk::DataNode *first = s.Tractogram("T1", category);
    mitk::DataNode *second = s.Tractogram("T2", category);
    auto region = mitk::DataNode::New();
    region->SetName("region");
    region->SetData(c.region);
    if (c.mask)
      region->SetBoolProperty("binary", true);
    s.storage->Add(region);
    // One group per tractogram, both on the same region.
    for (mitk::DataNode *tractogram : {first, second})
      ASSERT_NE(s.Create(tractogram, {{region, MakeLine(true, Zelto::Fiber::AnyPart, false)}}), nullptr);
    EXPECT_EQ(s.Shown(first), (Ids{0, 1}));
    EXPECT_EQ(s.Shown(second), (Ids{0, 1}));

    // The change is made while the category is hidden, when it raises no request.
    category->SetVisibility(false);
    c.change(c.region);
    s.updates.clear();
    s.stats = 0;
    category->SetVisibility(true);
    // each tractogram re-filtered once, in the storage's order, then the statistics once
    EXPECT_EQ(s.updates, (std::vector<mitk::DataNode *>{first, second}));
    EXPECT_EQ(s.stats, 1);
    EXPECT_EQ(s.Shown(first), (Ids{2, 3}));
    EXPECT_EQ(s.Shown(second), (Ids{2, 3}));
    // The one part of T2's mapper data holds the moved region's ids 2 and 3.
    const auto &mapped = s.fiberNodes[second].mapperData;
    EXPECT_EQ(mapped.parts.begin()->second.ids.ToVector(), (Ids{2, 3}));

    // Nothing out of date any more: hiding the category takes the groups out of the filtering
    // and showing it brings them back, each tractogram re-filtered once each time.
    category->SetVisibility(false);
    category->SetVisibility(true);
    // updates is not cleared, so the hide and the show each add T1 then T2 after the first pair.
    EXPECT_EQ(s.updates, (std::vector<mitk::DataNode *>{first, second, first, second, first, second}));
    EXPECT_EQ(s.Shown(first), (Ids{2, 3}));
    EXPECT_EQ(s.Shown(second), (Ids{2, 3}));
  }
}
