// The actions that write trigger properties, run on a fibers manager over a phantom scene the way
// the data manager runs them, and the frame's reference-anatomy look-up.

#include "ActionTestFixture.h"
#include "ContextMenuAction.h"
#include "PropertyTriggerActions.h"

#include <ActiveROIsDialogBox.h>
#include <Callback.h>
#include <DataManager.h>
#include <FiberPredicates.h>
#include <FibersManager.h>
#include <GroupNodes.h>
#include <Mappers2DSettingsWidget.h>
#include <Phantom.h>
#include <Predicate.h>
#include <ZeltoViewRenderers.h>

#include <mitkCuboid.h>
#include <mitkDialogProvider.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkRenderingManager.h>
#include <mitkStandaloneDataStorage.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <itkCommand.h>

#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
  using Zelto::Fiber::TractGroup;
  using Nodes = QList<mitk::DataNode::Pointer>;

  using ActionTest::AddNode;
  using ActionTest::EnsureApplication;
  using ActionTest::Int;
  using ActionTest::RunAction;
  using ActionTest::StartsOf;
  using ActionTest::String;

  const Zelto::Phantom::Data &PhantomOf120Streamlines() { return ActionTest::PhantomWith(120, 20); }

  // A copy of the phantom's streamlines, so that every tractogram can be changed on its own.
  mitk::FilteredFiberBundle::Pointer PhantomBundle()
  {
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->DeepCopy(PhantomOf120Streamlines().tracts);
    return mitk::FilteredFiberBundle::New(polyData.GetPointer());
  }

  std::vector<std::array<double, 3>> PointsOf(const mitk::DataNode *node)
  {
    std::vector<std::array<double, 3>> points;
    const auto *bundle = dynamic_cast<const mitk::FilteredFiberBundle *>(node->GetData());
    vtkPoints *source = bundle->GetFiberPolyData()->GetPoints();
    for (vtkIdType i = 0; i < source->GetNumberOfPoints(); ++i)
    {
      std::array<double, 3> p{};
      source->GetPoint(i, p.data());
      points.push_back(p);
    }
    return points;
  }

  bool Bool(const mitk::DataNode *node, const char *key, const mitk::BaseRenderer *renderer = nullptr)
  {
    bool value = false;
    node->GetBoolProperty(key, value, renderer);
    return value;
  }

  // Counts the times the render windows are pointed at the scene.
  class ViewsInitialisedCounter
  {
  public:
    ViewsInitialisedCounter()
    {
      auto command = itk::SimpleMemberCommand<ViewsInitialisedCounter>::New();
      command->SetCallbackFunction(this, &ViewsInitialisedCounter::Count);
      m_Tag = mitk::RenderingManager::GetInstance()->AddObserver(mitk::RenderingManagerViewsInitializedEvent(), command);
    }
    ~ViewsInitialisedCounter() { mitk::RenderingManager::GetInstance()->RemoveObserver(m_Tag); }
    ViewsInitialisedCounter(const ViewsInitialisedCounter &) = delete;
    ViewsInitialisedCounter &operator=(const ViewsInitialisedCounter &) = delete;
    int count = 0;

  private:
    void Count() { ++count; }
    unsigned long m_Tag = 0;
  };

  // A fibers manager over a storage, handed every node the storage reports as the analysis view
  // hands them on, with a stand-in for the view's create-region command.
  class TriggerActionsTest : public testing::Test, protected ActionTest::ManagedStorage
  {
  protected:
    void SetUp() override
    {
      EnsureApplication();
      Zelto::Fiber::ActiveROIsDialogBox::LinesToAutoSetup = &presets;
      StartManager(
        [this](mitk::DataNode *category)
        {
          created.push_back(String(category, "Create"));
          category->SetStringProperty("Create", "");
        });
    }

    void TearDown() override
    {
      StopManager();
      Zelto::Fiber::ActiveROIsDialogBox::LinesToAutoSetup = nullptr;
    }

    mitk::DataNode::Pointer Add(const std::string &name, mitk::BaseData *data, mitk::DataNode *parent = nullptr)
    {
      return AddNode(storage, name, data, parent);
    }
    mitk::DataNode::Pointer Tractogram(const std::string &name) { return Add(name, PhantomBundle()); }
    mitk::DataNode::Pointer Mask(const std::string &name)
    {
      auto node = mitk::DataNode::New();
      node->SetName(name);
      node->SetData(PhantomOf120Streamlines().mask->Clone());
      node->SetBoolProperty("binary", true);
      node->SetVisibility(true);
      storage->Add(node);
      return node;
    }
    mitk::DataNode::Pointer Anatomy()
    {
      auto node = Add("anatomy", PhantomOf120Streamlines().anatomy->Clone());
      node->SetBoolProperty("Anat", true);
      manager->SetAnat(node, static_cast<mitk::Image *>(node->GetData()));
      return node;
    }

    TractGroup::Line Line(bool active)
    {
      TractGroup::Line line;
      line.active = active;
      line.mode = Zelto::Fiber::AnyPart;
      line.isNot = false;
      return line;
    }

    // The tract group made by the create action with the dialog answered by the preset lines.
    mitk::DataNode *CreateGroup(mitk::DataNode *tractogram, std::map<mitk::DataNode *, TractGroup::Line> lines)
    {
      presets = std::move(lines);
      RunAction<CreateTractGroupAction>(storage, {tractogram});
      const auto found = Groups(tractogram);
      return found.empty() ? nullptr : found.back();
    }

    std::vector<mitk::DataNode *> Groups(const mitk::DataNode *tractogram)
    {
      return dataManager.GetAll(Zelto::Fiber::GetTractGroupPredicate(), tractogram);
    }
    std::vector<mitk::DataNode *> Children(const mitk::DataNode *node)
    {
      return dataManager.GetNodesInTree(node, true, false);
    }
    mitk::DataNode *Category(const char *name)
    {
      const auto found = dataManager.GetAll(Zelto::Predicate::Property("CategoryGroup", name), nullptr);
      return found.empty() ? nullptr : found.front();
    }

    ActionTest::InstalledDialogs dialogs;
    std::map<mitk::DataNode *, TractGroup::Line> presets;
    std::vector<std::string> created;
  };
} // namespace

// The reference anatomy as the actions take it: none, a peak image shown as peaks (refused only
// when asked), the same image shown plainly, an ordinary image.
TEST(GetAnatNodeWarn, TellsWhyThereIsNoAnatomyToUse)
{
  EnsureApplication();
  const QString noAnatomy = "Can't run this action if you haven't loaded a reference anatomy.";
  const QString peaksRefused = "Maxima image can't be used as a reference anatomy for this operation.";
  enum class Anat
  {
    None,
    Peaks,
    PlainPeaks,
    Image
  };
  struct Case
  {
    Anat anatomy;
    bool refusePeaks;
    bool returned;
    QString message;
  };
  const Case cases[] = {
    {Anat::None, false, false, noAnatomy},       {Anat::None, true, false, noAnatomy},
    {Anat::Peaks, true, false, peaksRefused},    {Anat::Peaks, false, true, {}},
    {Anat::PlainPeaks, true, true, {}},          {Anat::PlainPeaks, false, true, {}},
    {Anat::Image, true, true, {}},               {Anat::Image, false, true, {}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(static_cast<int>(c.anatomy) * 2 + c.refusePeaks);
    auto storage = mitk::StandaloneDataStorage::New();
    // an image that is no anatomy comes first
    auto other = mitk::DataNode::New();
    other->SetData(PhantomOf120Streamlines().mask);
    storage->Add(other);
    mitk::DataNode::Pointer anatomy;
    if (c.anatomy != Anat::None)
    {
      anatomy = mitk::DataNode::New();
      anatomy->SetData(c.anatomy == Anat::Image ? PhantomOf120Streamlines().anatomy : PhantomOf120Streamlines().peaks);
      anatomy->SetBoolProperty("Anat", true);
      if (c.anatomy == Anat::PlainPeaks)
        anatomy->SetBoolProperty("NotAPeaks", true);
      storage->Add(anatomy);
    }
    ActionTest::InstalledDialogs dialogs;
    Zelto::DataManager dataManager(storage);

    mitk::DataNode *found = GetAnatNodeWarn(dataManager, c.refusePeaks);

    EXPECT_EQ(found, c.returned ? anatomy.GetPointer() : nullptr);
    if (c.message.isEmpty())
    {
      EXPECT_TRUE(dialogs.boxes.empty());
    }
    else
    {
      ASSERT_EQ(dialogs.boxes.size(), 1u);
      EXPECT_EQ(dialogs.boxes[0].text, c.message);
      EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Velora"));
      EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Information);
      EXPECT_EQ(dialogs.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
      EXPECT_EQ(dialogs.boxes[0].parent, QApplication::activeWindow());
    }
  }
}

// Every action given an empty selection, or run without a storage, does nothing and reads no node.
TEST_F(TriggerActionsTest, AnEmptySelectionDoesNothing)
{
  Zelto::Fiber::Mappers2DSettingsWidget settings;
  Zelto::View::Set2DRenderersProvider([] { return Zelto::View::RendererList{nullptr}; });
  const auto before = storage->GetAll()->size();
  RunAction<CreateCubeSOAction>(storage, {});
  RunAction<CreateSphereSOAction>(storage, {});
  RunAction<CreateTractGroupAction>(storage, {});
  RunAction<DuplicateTractGroupAction>(storage, {});
  RunAction<EditActiveROIsAction>(storage, {});
  RunAction<ShuffleTractsAction>(storage, {});
  RunAction<FlipFibersAxialAction>(storage, {});
  RunAction<FlipFibersSagittalAction>(storage, {});
  RunAction<FlipFibersCoronalAction>(storage, {});
  RunAction<Toggle2DAction>(storage, {});
  RunAction<TogglePeaksStatusAction>(nullptr, {});
  EXPECT_EQ(storage->GetAll()->size(), before);
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_TRUE(created.empty());
  Zelto::View::Set2DRenderersProvider({});
}

// "Create selection cuboid" and "... ellipsoid" on the ROIs category reach the view's create
// command each time, also twice in a row.
TEST_F(TriggerActionsTest, CreateOnTheROIsCategoryReachesTheCreateCommandEachTime)
{
  Tractogram("T");
  mitk::DataNode *rois = Category("ROIs");
  ASSERT_NE(rois, nullptr);
  RunAction<CreateCubeSOAction>(storage, {rois});
  RunAction<CreateCubeSOAction>(storage, {rois});
  RunAction<CreateSphereSOAction>(storage, {rois, Category("Tracts")});
  EXPECT_EQ(created, (std::vector<std::string>{"Cuboid", "Cuboid", "Ellipsoid"}));
  EXPECT_EQ(String(rois, "Create"), "");
  // on another node the command is only written
  mitk::DataNode *tracts = Category("Tracts");
  RunAction<CreateCubeSOAction>(storage, {tracts});
  EXPECT_EQ(String(tracts, "Create"), "Cuboid");
  EXPECT_EQ(created.size(), 3u);
}

// A tract group made through the create action with the dialog answered, duplicated, edited
// (confirmed with a region, confirmed with none, cancelled).
TEST_F(TriggerActionsTest, TractGroupsAreCreatedDuplicatedAndEdited)
{
  mitk::DataNode::Pointer tractogram = Tractogram("T");
  mitk::DataNode::Pointer brain = Mask("brain");
  mitk::DataNode::Pointer other = Mask("other");

  // the dialog cancelled: no group
  EXPECT_EQ(CreateGroup(tractogram, {}), nullptr);
  EXPECT_FALSE(Bool(tractogram, "CreateNewTractGroup"));

  mitk::DataNode::Pointer group = CreateGroup(tractogram, {{brain, Line(true)}});
  ASSERT_NE(group, nullptr);
  EXPECT_FALSE(Bool(tractogram, "CreateNewTractGroup"));
  ASSERT_EQ(Children(group).size(), 1u);
  EXPECT_EQ(Children(group)[0]->GetName(), "brain");
  group->SetName("G");

  RunAction<DuplicateTractGroupAction>(storage, {group});
  EXPECT_FALSE(Bool(group, "Duplicate"));
  auto groups = Groups(tractogram);
  ASSERT_EQ(groups.size(), 2u);
  mitk::DataNode::Pointer duplicate = groups[1];
  EXPECT_EQ(duplicate->GetName(), "Dup G");
  ASSERT_EQ(Children(duplicate).size(), 1u);
  EXPECT_EQ(Children(duplicate)[0]->GetName(), "brain");

  struct Case
  {
    const char *what;
    std::map<mitk::DataNode *, TractGroup::Line> answer; // empty: cancelled
    bool kept;
    std::vector<std::string> regions;
  };
  const Case cases[] = {
    {"confirmed with two regions", {{brain, Line(true)}, {other, Line(true)}}, true, {"brain", "other"}},
    {"cancelled", {}, true, {"brain", "other"}},
    {"confirmed with one region", {{brain, Line(false)}, {other, Line(true)}}, true, {"other"}},
    {"confirmed with none", {{brain, Line(false)}, {other, Line(false)}}, false, {}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    presets = c.answer;
    RunAction<EditActiveROIsAction>(storage, {group});
    EXPECT_FALSE(Bool(group, "EditActiveROIs"));
    EXPECT_EQ(storage->Exists(group), c.kept);
    std::vector<std::string> names;
    for (const mitk::DataNode *child : Children(group))
      names.push_back(child->GetName());
    std::sort(names.begin(), names.end());
    if (c.kept)
    {
      EXPECT_EQ(names, c.regions);
    }
  }
  // the duplicate is untouched by the edits of its source
  EXPECT_TRUE(storage->Exists(duplicate));
  EXPECT_EQ(Children(duplicate).size(), 1u);
  EXPECT_TRUE(dialogs.boxes.empty());
}

// The removal after an edit is for tract groups only: any other node without children that
// received the command stays.
TEST_F(TriggerActionsTest, EditingRemovesOnlyTractGroups)
{
  mitk::DataNode::Pointer tractogram = Tractogram("T");
  mitk::DataNode::Pointer brain = Mask("brain");
  auto cuboid = Add("cuboid", mitk::Cuboid::New());
  for (const mitk::DataNode::Pointer &node : {tractogram, brain, cuboid})
  {
    presets.clear();
    RunAction<EditActiveROIsAction>(storage, {node});
    EXPECT_TRUE(storage->Exists(node)) << node->GetName();
    EXPECT_TRUE(Bool(node, "EditActiveROIs")) << node->GetName(); // nothing handles it there
  }
}

// The mirror actions mirror every selected tractogram across the anatomy on their axis and leave
// the command idle; without an anatomy they tell the user and change nothing.
TEST_F(TriggerActionsTest, MirrorActionsMirrorEverySelectedTractogramOnTheirAxis)
{
  mitk::DataNode::Pointer first = Tractogram("first");
  mitk::DataNode::Pointer second = Tractogram("second");
  const auto firstBefore = PointsOf(first);
  const auto secondBefore = PointsOf(second);

  RunAction<FlipFibersSagittalAction>(storage, {first, second});
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("Can't run this action if you haven't loaded a reference anatomy."));
  EXPECT_EQ(PointsOf(first), firstBefore);
  EXPECT_EQ(PointsOf(second), secondBefore);
  dialogs.boxes.clear();

  Anatomy();
  struct Case
  {
    std::function<void(mitk::DataStorage *, const Nodes &)> run;
    int axis;
  };
  const Case cases[] = {
    {RunAction<FlipFibersSagittalAction>, 0},
    {RunAction<FlipFibersCoronalAction>, 1},
    {RunAction<FlipFibersAxialAction>, 2},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.axis);
    const auto a = PointsOf(first);
    const auto b = PointsOf(second);
    c.run(storage, {first, second});
    for (const auto &[node, before] : {std::make_pair(first, a), std::make_pair(second, b)})
    {
      EXPECT_EQ(Int(node, "MirrorFibers"), -1);
      const auto after = PointsOf(node);
      ASSERT_EQ(after.size(), before.size());
      bool moved = false;
      for (std::size_t i = 0; i < after.size(); ++i)
        for (int k = 0; k < 3; ++k)
        {
          if (k != c.axis)
          {
            EXPECT_DOUBLE_EQ(after[i][k], before[i][k]);
          }
          else
            moved = moved || after[i][k] != before[i][k];
        }
      EXPECT_TRUE(moved);
    }
  }
  EXPECT_TRUE(dialogs.boxes.empty());
}

// "Shuffle streamlines" on three tractograms reorders each of them, keeping their streamlines.
TEST_F(TriggerActionsTest, ShuffleReordersEverySelectedTractogram)
{
  std::vector<mitk::DataNode::Pointer> tractograms = {Tractogram("a"), Tractogram("b"), Tractogram("c")};
  std::vector<std::vector<std::array<double, 3>>> before;
  for (const auto &node : tractograms)
    before.push_back(StartsOf(node));

  RunAction<ShuffleTractsAction>(storage, {tractograms[0], tractograms[1], tractograms[2]});

  for (std::size_t i = 0; i < tractograms.size(); ++i)
  {
    EXPECT_FALSE(Bool(tractograms[i], "ShuffleFibers"));
    auto after = StartsOf(tractograms[i]);
    EXPECT_NE(after, before[i]) << i;
    std::sort(after.begin(), after.end());
    auto sorted = before[i];
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(after, sorted) << i;
  }
}

// "Toggle peaks image" writes the command on every selected node and points the views at the
// scene each time, even when no bounds change.
TEST_F(TriggerActionsTest, TogglePeaksWritesTheCommandAndReinitialisesTheViews)
{
  auto peaks = Add("peaks", PhantomOf120Streamlines().peaks);
  auto morePeaks = Add("more peaks", PhantomOf120Streamlines().peaks);
  ViewsInitialisedCounter initialised;
  RunAction<TogglePeaksStatusAction>(storage, {peaks, morePeaks});
  EXPECT_TRUE(Bool(peaks, "TogglePeaks"));
  EXPECT_TRUE(Bool(morePeaks, "TogglePeaks"));
  EXPECT_EQ(initialised.count, 1);
  RunAction<TogglePeaksStatusAction>(storage, {peaks});
  EXPECT_EQ(initialised.count, 2);
  // without a storage the command is written and nothing is re-initialised
  peaks->SetBoolProperty("TogglePeaks", false);
  RunAction<TogglePeaksStatusAction>(nullptr, {peaks});
  EXPECT_TRUE(Bool(peaks, "TogglePeaks"));
  EXPECT_EQ(initialised.count, 2);
}

// "Toggle 2D fibers mappers" flips a node's visibility in every 2D window, led by the first, and
// leaves the 3D visibility; without the 2D settings (the analysis view's) it tells the user to open
// the view and changes nothing; without 2D windows it changes nothing.
TEST(Toggle2DAction, FlipsTheVisibilityInEvery2DWindow)
{
  EnsureApplication();
  ActionTest::InstalledDialogs dialogs;
  static int rendererTokens[2];
  auto *first = reinterpret_cast<mitk::BaseRenderer *>(&rendererTokens[0]);
  auto *second = reinterpret_cast<mitk::BaseRenderer *>(&rendererTokens[1]);
  Zelto::View::Set2DRenderersProvider([=] { return Zelto::View::RendererList{first, second}; });

  auto tractogram = mitk::DataNode::New();
  auto bundle = PhantomBundle();
  tractogram->SetData(bundle);
  tractogram->SetVisibility(true);
  auto other = mitk::DataNode::New();
  other->SetData(mitk::Cuboid::New());
  other->SetVisibility(true);
  other->SetBoolProperty("visible", false, first); // hidden only in the first window

  // without the analysis view's 2D settings: the user is told
  ASSERT_EQ(Zelto::Fiber::Mappers2DSettingsWidget::Instance, nullptr);
  RunAction<Toggle2DAction>(nullptr, {tractogram});
  EXPECT_TRUE(Bool(tractogram, "visible", first));
  EXPECT_TRUE(Bool(tractogram, "visible", second));
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Information);
  EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Velora"));
  EXPECT_TRUE(dialogs.boxes[0].onlyOk);
  EXPECT_TRUE(dialogs.boxes[0].text.startsWith(QStringLiteral("This action needs the \"Fiber Analysis\" view.")));
  dialogs.boxes.clear();

  auto settings = std::make_unique<Zelto::Fiber::Mappers2DSettingsWidget>();
  struct Step
  {
    bool tractogramIn2D;
    bool otherIn2D;
  };
  const Step steps[] = {{false, true}, {true, false}, {false, true}};
  for (const Step &step : steps)
  {
    const itk::ModifiedTimeType before = bundle->GetUpdateTime2D().GetMTime();
    RunAction<Toggle2DAction>(nullptr, {tractogram, other});
    for (mitk::BaseRenderer *renderer : {first, second})
    {
      EXPECT_EQ(Bool(tractogram, "visible", renderer), step.tractogramIn2D);
      EXPECT_EQ(Bool(other, "visible", renderer), step.otherIn2D);
    }
    EXPECT_TRUE(Bool(tractogram, "visible"));
    EXPECT_TRUE(Bool(other, "visible"));
    EXPECT_GT(bundle->GetUpdateTime2D().GetMTime(), before);
  }

  // no 2D window: nothing changes
  Zelto::View::Set2DRenderersProvider([] { return Zelto::View::RendererList{}; });
  RunAction<Toggle2DAction>(nullptr, {tractogram});
  Zelto::View::Set2DRenderersProvider([=] { return Zelto::View::RendererList{first, second}; });
  EXPECT_FALSE(Bool(tractogram, "visible", first));

  settings.reset();
  Zelto::View::Set2DRenderersProvider({});
  EXPECT_TRUE(dialogs.boxes.empty());
}
