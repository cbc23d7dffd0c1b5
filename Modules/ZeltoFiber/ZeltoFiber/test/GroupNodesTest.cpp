// The category nodes: how they are made, added, set up and replaced by those of a loaded scene,
// the per-renderer visibility of the Tracts node's children, and the free category tests.

#include "FiberTestApplication.h"
#include "FiberTestSupport.h"
#include <Callback.h>
#include <DataManager.h>
#include <DataNodeGroup.h>
#include <FiberNodeData.h>
#include <FibersColors.h>
#include <Filtering.h>
#include <FilteringUI.h>
#include <GroupNodes.h>
#include <Mappers2DSettingsWidget.h>
#include <ZeltoViewRenderers.h>

#include <mitkDataNode.h>
#include <mitkPropertyList.h>
#include <mitkStandaloneDataStorage.h>

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
  using Zelto::Fiber::GroupNodes;

  using ZeltoFiberTest::Bool;
  using ZeltoFiberTest::EnsureApplication;
  using ZeltoFiberTest::kRenderer1;
  using ZeltoFiberTest::kRenderer2;

  // Fixture wiring the category-node manager to a standalone storage with no scene loaded; each
  // test starts from freshly built category nodes that are not yet in the storage.
  class GroupNodesTest : public ::testing::Test
  {
  protected:
    // Members are built in declaration order and later ones are given earlier ones, so storage
    // must come before dataManager, and fiberNodes, callback and dataManager before filtering and
    // colors; reordering would pass them objects not yet constructed.
    mitk::StandaloneDataStorage::Pointer storage = mitk::StandaloneDataStorage::New();
    Zelto::DataManager dataManager{storage};
    Zelto::Callback callback;
    Zelto::Fiber::FiberNodeMap fiberNodes;
    Zelto::Fiber::Filtering filtering{fiberNodes};
    Zelto::Fiber::FibersColors colors{dataManager, callback, fiberNodes};
    std::unique_ptr<Zelto::Fiber::FilteringUI> ui;
    std::unique_ptr<GroupNodes> groups;
    std::unique_ptr<Zelto::Fiber::GroupNodeManager> manager;
    // what the create-region command was called with
    std::vector<std::string> created;
    // Names of every node the storage reports as added, in order, so a test can tell whether a
    // call added a node again.
    std::vector<std::string> addedNames;

    void SetUp() override
    {
      // Runs first, so the application exists before any of the objects built below.
      EnsureApplication();
      ui = std::make_unique<Zelto::Fiber::FilteringUI>(callback, dataManager, colors, filtering);
      groups = std::make_unique<GroupNodes>(callback, dataManager);
      // The last argument is the create-region command: it reads the node's "Create" string
      // property and records it, so a test counts how often the command ran by the length of
      // created.
      manager = std::make_unique<Zelto::Fiber::GroupNodeManager>(callback, dataManager, colors, *ui, *groups,
                                                                 [this](mitk::DataNode *node)
                                                                 {
                                                                   std::string value;
                                                                   node->GetStringProperty("Create", value);
                                                                   created.push_back(value);
                                                                 });
      // The delegate is kept in added so TearDown can remove exactly this listener from the
      // storage.
      added = storage->AddNodeEvent.AddListener([this](const mitk::DataNode *node)
                                                { addedNames.push_back(node->GetName()); });
    }
    void TearDown() override
    {
      storage->AddNodeEvent.RemoveListener(added);
      // One test installs a 2D renderer list; clearing it keeps the next test from seeing those
      // renderers.
      Zelto::View::Set2DRenderersProvider({});
    }

    // Builds a group node with DataNodeGroup data and files it under parent, or at top level when
    // parent is null; it gets no category property, so it is not a category node.
    mitk::DataNode::Pointer Add(const std::string &name, mitk::DataNode *parent = nullptr)
    {
      auto node = mitk::DataNode::New();
      node->SetName(name);
      node->SetData(Zelto::Common::DataNodeGroup::New());
      dataManager.AddNode(node, parent);
      return node;
    }

    // A node as a scene file brings it: marked with the category, in the storage.
    mitk::DataNode::Pointer Loaded(const std::string &category)
    {
      auto node = mitk::DataNode::New();
      node->SetName(category);
      node->SetStringProperty(GroupNodes::CategoryPropertyName, category.c_str());
      node->SetBoolProperty("visible", true);
      dataManager.AddNode(node, nullptr);
      return node;
    }

    // Names of the nodes that have no source, that is the top-level ones, in the order
    // storage->GetAll returns them.
    std::vector<std::string> TopLevel() const
    {
      std::vector<std::string> names;
      const auto all = storage->GetAll();
      for (const auto &node : *all)
        if (storage->GetSources(node)->Size() == 0)
          names.push_back(node->GetName());
      return names;
    }

  private:
    // Starts as a do-nothing delegate so the member has a value before SetUp replaces it with the
    // recording one.
    mitk::MessageFunctionDelegate1<const mitk::DataNode *> added{[](const mitk::DataNode *) {}};
  };
} // namespace

// A freshly built GroupNodes gives three configured nodes, none yet known to the manager, and puts
// nothing in the storage.
TEST_F(GroupNodesTest, ANewSetHoldsThreeMarkedCategoryNodesOutsideTheStorage)
{
  const std::vector<std::pair<mitk::DataNode *, std::string>> cases{
    {groups->TractsNode, "Tracts"}, {groups->ROIsNode, "ROIs"}, {groups->AnatomiesNode, "Anatomies"}};
  for (const auto &[node, name] : cases)
  {
    SCOPED_TRACE(name);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetName(), name);
    std::string category;
    EXPECT_TRUE(node->GetStringProperty("CategoryGroup", category));
    EXPECT_EQ(category, name);
    EXPECT_NE(dynamic_cast<Zelto::Common::DataNodeGroup *>(node->GetData()), nullptr);
    EXPECT_TRUE(Bool(node, "visible"));
    EXPECT_TRUE(Bool(node, "undeletable"));
    EXPECT_TRUE(Bool(node, "fixedName"));
    EXPECT_FALSE(Bool(node, "includeInBoundingBox"));
    EXPECT_FALSE(manager->IsGroupNodePresent(node));
  }
  EXPECT_EQ(storage->GetAll()->Size(), 0u);
}

TEST_F(GroupNodesTest, CategoryTestsReadOnlyTheCategoryProperty)
{
  struct Case
  {
    const char *category; // null: no property
    bool anatomies, rois, tracts;
  };
  // Matching is exact and case-sensitive: "tracts" and the empty string match no category, and a
  // node with no property matches none, although every node here is named "Tracts".
  const Case cases[] = {{nullptr, false, false, false},  {"", false, false, false},
                        {"Tracts", false, false, true},  {"ROIs", false, true, false},
                        {"Anatomies", true, false, false}, {"tracts", false, false, false}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.category ? c.category : "(none)");
    auto node = mitk::DataNode::New();
    node->SetName("Tracts"); // the name does not count
    if (c.category)
      node->SetStringProperty("CategoryGroup", c.category);
    EXPECT_EQ(Zelto::Fiber::IsAnatomiesCategory(node), c.anatomies);
    EXPECT_EQ(Zelto::Fiber::IsROIsCategory(node), c.rois);
    EXPECT_EQ(Zelto::Fiber::IsTractsCategory(node), c.tracts);
  }
  // A null node counts as no category.
  EXPECT_FALSE(Zelto::Fiber::IsTractsCategory(nullptr));
}

TEST_F(GroupNodesTest, EnsureAllGroupsExistAddsEachOnceAndSetsItUpOnce)
{
  manager->EnsureAllGroupsExist();
  // Added in this fixed order, each once, and all at top level rather than under one another.
  EXPECT_EQ(addedNames, (std::vector<std::string>{"Anatomies", "ROIs", "Tracts"}));
  EXPECT_EQ(TopLevel(), (std::vector<std::string>{"Anatomies", "ROIs", "Tracts"}));
  for (mitk::DataNode *node : {groups->AnatomiesNode.GetPointer(), groups->ROIsNode.GetPointer(),
                               groups->TractsNode.GetPointer()})
    EXPECT_TRUE(manager->IsGroupNodePresent(node));
  std::string value;
  // Set-up gives the Tracts node a "Save" property holding the empty string; the check on the
  // "Other" node below shows plain filing does not add it.
  EXPECT_TRUE(groups->TractsNode->GetStringProperty("Save", value));
  EXPECT_EQ(value, "");

  // A second call finds all three present and adds nothing, so addedNames stays at three.
  manager->EnsureAllGroupsExist();
  EXPECT_EQ(addedNames.size(), 3u);

  // one create command, run once
  groups->ROIsNode->SetStringProperty("Create", "Cuboid");
  EXPECT_EQ(created, (std::vector<std::string>{"Cuboid"}));

  // a node of another category, or none, is added without set-up
  auto other = mitk::DataNode::New();
  other->SetName("other");
  other->SetStringProperty("CategoryGroup", "Other");
  // InitializeGroupNode files any node, but gives the Save and Create hooks only to the known
  // categories.
  manager->InitializeGroupNode(other);
  EXPECT_TRUE(storage->Exists(other));
  EXPECT_EQ(other->GetProperty("Save"), nullptr);
  EXPECT_EQ(other->GetProperty("Create"), nullptr);
}

TEST_F(GroupNodesTest, ALoadedCategoryNodeTakesThePlaceAndTheChildrenOfTheCurrentOne)
{
  manager->EnsureAllGroupsExist();
  // Held here so the former node outlives its removal from the storage and the swap of
  // groups->ROIsNode, letting the test still query it.
  mitk::DataNode::Pointer former = groups->ROIsNode;
  auto region = Add("region", former);
  auto below = Add("below region", region);

  auto loaded = Loaded("ROIs");
  // True means the node was recognised as a category node; here the manager swaps the loaded node
  // in for its current ROIs node.
  EXPECT_TRUE(manager->SetupGroupIfRequired(loaded));

  EXPECT_EQ(groups->ROIsNode.GetPointer(), loaded.GetPointer());
  EXPECT_FALSE(storage->Exists(former));
  // Only direct children move: region is re-parented to the loaded node, while below keeps region
  // as its parent.
  EXPECT_EQ(dataManager.GetParent(region), loaded.GetPointer());
  EXPECT_EQ(dataManager.GetParent(below), region.GetPointer());

  // the former node's commands are gone, the loaded one's run
  former->SetStringProperty("Create", "Ellipsoid");
  EXPECT_TRUE(created.empty());
  loaded->SetStringProperty("Create", "Cuboid");
  EXPECT_EQ(created, (std::vector<std::string>{"Cuboid"}));
}

TEST_F(GroupNodesTest, ReportingTheCurrentCategoryNodeAgainChangesNothing)
{
  manager->EnsureAllGroupsExist();
  auto region = Add("region", groups->ROIsNode);
  mitk::DataNode::Pointer current = groups->ROIsNode;

  // Reporting the node already in place returns true but replaces nothing; after the host's
  // InitializeGroupNode the command still runs only once, so neither call registered a second
  // observer.
  EXPECT_TRUE(manager->SetupGroupIfRequired(current));
  manager->InitializeGroupNode(current); // what the host does next

  EXPECT_EQ(groups->ROIsNode.GetPointer(), current.GetPointer());
  EXPECT_TRUE(storage->Exists(current));
  EXPECT_EQ(dataManager.GetParent(region), current.GetPointer());
  current->SetStringProperty("Create", "Cuboid");
  EXPECT_EQ(created, (std::vector<std::string>{"Cuboid"}));
}

TEST_F(GroupNodesTest, NodesWithoutOrWithAnUnknownCategory)
{
  manager->EnsureAllGroupsExist();
  const size_t before = storage->GetAll()->Size();
  auto plain = Add("plain");
  // False without any category property; a category the manager does not know returns true but
  // replaces nothing, so both nodes stay (before + 2) beside the three category nodes.
  EXPECT_FALSE(manager->SetupGroupIfRequired(plain));
  auto unknown = Loaded("Surfaces");
  EXPECT_TRUE(manager->SetupGroupIfRequired(unknown));
  EXPECT_EQ(storage->GetAll()->Size(), before + 2);
  EXPECT_TRUE(storage->Exists(groups->TractsNode));
  EXPECT_TRUE(storage->Exists(groups->ROIsNode));
  EXPECT_TRUE(storage->Exists(groups->AnatomiesNode));
}

TEST_F(GroupNodesTest, TheTractsNodeSetsThe2DVisibilityOfItsDirectChildren)
{
  // The Tracts node writes per-renderer visibility to the renderers this provider lists, here
  // kRenderer1 and kRenderer2.
  Zelto::View::Set2DRenderersProvider([] { return Zelto::View::RendererList{kRenderer1, kRenderer2}; });
  manager->EnsureAllGroupsExist();
  mitk::DataNode *tracts = groups->TractsNode;
  auto child = Add("child", tracts);
  auto grandchild = Add("grandchild", child);
  // -1 when the node has no "visible" of its own for that renderer, otherwise 0 or 1 for the value
  // in that renderer's list.
  auto rendererValue = [](mitk::DataNode *node, mitk::BaseRenderer *renderer) -> int
  {
    auto *property = node->GetPropertyList(renderer)->GetProperty("visible");
    if (!property)
      return -1;
    bool value = false;
    node->GetBoolProperty("visible", value, renderer);
    return value ? 1 : 0;
  };

  // visible without a 2D settings widget: nothing written
  ASSERT_EQ(Zelto::Fiber::Mappers2DSettingsWidget::Instance, nullptr);
  // Hide then show, so each call is a real change; the false the hide wrote is what the check
  // below reads.
  tracts->SetVisibility(false);
  tracts->SetVisibility(true);
  // hidden writes false even without the widget
  for (mitk::BaseRenderer *renderer : {kRenderer1, kRenderer2})
    EXPECT_EQ(rendererValue(child, renderer), 0);

  Zelto::Fiber::Mappers2DSettingsWidget widget;
  struct Case
  {
    bool button, visible;
    int expected;
  };
  // Each case sets the button, then hides and shows so the last call is a change. Case{false,
  // true, 0}: with the button off, the children stay at 0 in both renderers although the Tracts
  // node is visible; the next case sets them back to 1.
  for (const Case &c : {Case{true, false, 0}, Case{true, true, 1}, Case{false, true, 0}, Case{true, true, 1}})
  {
    SCOPED_TRACE(std::to_string(c.button) + std::to_string(c.visible));
    widget.GetForm().btn2D->setChecked(c.button);
    tracts->SetVisibility(!c.visible);
    tracts->SetVisibility(c.visible);
    for (mitk::BaseRenderer *renderer : {kRenderer1, kRenderer2})
      EXPECT_EQ(rendererValue(child, renderer), c.expected);
  }

  // Shown as a parent by the command of a child ticked again, while the registry is busy with
  // that command: the children follow all the same, no "false" of the hide survives.
  callback.AddVisibilityCallback(child, dataManager);
  widget.GetForm().btn2D->setChecked(true);
  tracts->SetVisibility(false);
  // With the callback registered, ticking the child shows its hidden parent; the parent's write
  // reaches the child, but grandchild gets no renderer value at all (-1), so only direct children
  // are written.
  child->SetVisibility(true);
  EXPECT_TRUE(tracts->IsVisible(nullptr));
  for (mitk::BaseRenderer *renderer : {kRenderer1, kRenderer2})
    EXPECT_EQ(rendererValue(child, renderer), 1);
  for (mitk::BaseRenderer *renderer : {kRenderer1, kRenderer2})
    EXPECT_EQ(rendererValue(grandchild, renderer), -1);
}
