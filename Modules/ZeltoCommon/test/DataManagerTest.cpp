/*
 * Checks DataManager against a real standalone storage: the parent and child queries, showing and
 * hiding a subtree, the several ways of removing nodes, moving a node to a new parent, UUID links
 * between nodes, the reference-anatomy mark and the naming helpers. The fixture creates the
 * storage first and builds the manager on it. Each test adds nodes through the manager so that
 * parent links are set up the way the manager sets them. EventLog and the lambda listeners record
 * storage events in order, so tests can check what a call adds and removes and in which order.
 */
#include "DataManager.h"

#include <DataNodeGroup.h>
#include <mitkProperties.h>
#include <mitkNodePredicates.h>
#include <mitkStandaloneDataStorage.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace
{
  // Records the storage's events in order, as "+name" and "-name".
  struct EventLog
  {
    std::vector<std::string> events;
    void Added(const mitk::DataNode *node) { events.push_back("+" + node->GetName()); }
    void Removed(const mitk::DataNode *node) { events.push_back("-" + node->GetName()); }
  };

  // Keeps the order of the nodes, so every comparison below checks order as well as membership.
  std::vector<std::string> Names(const std::vector<mitk::DataNode *> &nodes)
  {
    std::vector<std::string> names;
    for (auto *node : nodes)
      names.push_back(node->GetName());
    return names;
  }

  class DataManagerTest : public ::testing::Test
  {
  protected:
    // Members are initialised in declaration order, so the storage already exists when the manager
    // is built on it.
    mitk::StandaloneDataStorage::Pointer storage = mitk::StandaloneDataStorage::New();
    Zelto::DataManager manager{storage};

    // Nodes with no data of their own get a DataNodeGroup, so a "DataNodeGroup" type query matches
    // every node this helper makes.
    mitk::DataNode::Pointer Add(const std::string &name, mitk::DataNode *parent = nullptr,
                                mitk::BaseData *data = nullptr)
    {
      auto node = mitk::DataNode::New();
      node->SetName(name);
      node->SetData(data ? data : Zelto::Common::DataNodeGroup::New().GetPointer());
      manager.AddNode(node, parent);
      return node;
    }

    // The delegates point to the log and are never removed here, so the log must outlive every
    // event the storage raises while the test runs.
    void Listen(EventLog &log)
    {
      storage->AddNodeEvent.AddListener(
        mitk::MessageDelegate1<EventLog, const mitk::DataNode *>(&log, &EventLog::Added));
      storage->RemoveNodeEvent.AddListener(
        mitk::MessageDelegate1<EventLog, const mitk::DataNode *>(&log, &EventLog::Removed));
    }
  };
} // namespace

TEST_F(DataManagerTest, AddNodeUnderParentAndGetParent)
{
  auto root = Add("root");
  auto child = Add("child", root);
  EXPECT_EQ(manager.GetParent(child), root.GetPointer());
  EXPECT_EQ(manager.GetParent(root), nullptr);
  EXPECT_TRUE(storage->Exists(child));
}

// A type name searches the whole subtree below the parent, and an empty name matches any type; a
// predicate searches only the parent's direct children. A null parent searches the whole storage,
// in the order the nodes were added.
TEST_F(DataManagerTest, GetAllByTypeLooksAtEveryDepthButByPredicateOnlyAtDirectChildren)
{
  auto root = Add("root");
  auto child = Add("child", root);
  Add("grandchild", child);
  Add("other");

  EXPECT_EQ(Names(manager.GetAll("", root)), (std::vector<std::string>{"child", "grandchild"}));
  EXPECT_EQ(Names(manager.GetAll("DataNodeGroup", root)), (std::vector<std::string>{"child", "grandchild"}));
  EXPECT_EQ(Names(manager.GetAll("", nullptr)), (std::vector<std::string>{"root", "child", "grandchild", "other"}));
  EXPECT_TRUE(manager.GetAll("Image", nullptr).empty());

  auto any = mitk::NodePredicateDataType::New("DataNodeGroup");
  EXPECT_EQ(Names(manager.GetAll(any.GetPointer(), root)), (std::vector<std::string>{"child"}));
  // With a null parent the predicate form also reaches every depth: all four nodes.
  EXPECT_EQ(manager.GetAll(any.GetPointer(), nullptr).size(), 4u);
}

TEST_F(DataManagerTest, GetNodesInTree)
{
  auto root = Add("root");
  auto a = Add("a", root);
  Add("a1", a);
  Add("b", root);

  // The tree is root with children a and b, and a has the child a1. When it is included, the node
  // itself comes last, after its descendants.
  struct Case
  {
    bool onlyDirect, includeSelf;
    std::vector<std::string> expected;
  } cases[] = {
    {true, true, {"a", "b", "root"}},
    {true, false, {"a", "b"}},
    {false, false, {"a", "a1", "b"}},
    {false, true, {"a", "a1", "b", "root"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Names(manager.GetNodesInTree(root, c.onlyDirect, c.includeSelf)), c.expected)
      << c.onlyDirect << c.includeSelf;

  auto leaf = storage->GetNamedNode("a1");
  // A leaf has no children, so only includeSelf decides whether the list is empty.
  EXPECT_EQ(Names(manager.GetNodesInTree(leaf, true, true)), (std::vector<std::string>{"a1"}));
  EXPECT_TRUE(manager.GetNodesInTree(leaf, true, false).empty());
}

// ShowAllParents turns on every ancestor of a node, up to the top level, but not the node itself.
TEST_F(DataManagerTest, ShowAndHideFamilies)
{
  auto root = Add("root");
  auto mid = Add("mid", root);
  auto leaf = Add("leaf", mid);
  for (auto *node : {root.GetPointer(), mid.GetPointer(), leaf.GetPointer()})
    node->SetVisibility(false);

  manager.ShowAllParents(leaf);
  EXPECT_TRUE(root->IsVisible());
  EXPECT_TRUE(mid->IsVisible());
  EXPECT_FALSE(leaf->IsVisible()); // the node itself is not touched

  manager.ShowAllParents(root); // top level: nothing to do
  manager.ShowAllChildren(root);
  EXPECT_TRUE(leaf->IsVisible());
  // Hiding the children leaves the node itself as it was, so root stays visible.
  manager.HideAllChildren(root);
  EXPECT_FALSE(mid->IsVisible());
  EXPECT_FALSE(leaf->IsVisible());
  EXPECT_TRUE(root->IsVisible());
}

// Removing a parent leaves its child in the storage as a top-level node, with no parent.
TEST_F(DataManagerTest, RemoveNodeIsGuardedAndKeepsDerivations)
{
  auto root = Add("root");
  auto child = Add("child", root);
  manager.RemoveNode(root);
  EXPECT_FALSE(storage->Exists(root));
  EXPECT_TRUE(storage->Exists(child));
  EXPECT_EQ(manager.GetParent(child), nullptr);

  // a node no longer in the storage, a null node and a null storage are skipped
  manager.RemoveNode(root);
  manager.RemoveNode(nullptr);
  // The free function with a null storage returns without touching the node.
  Zelto::RemoveNodeFromDataStorage(nullptr, child);
  EXPECT_TRUE(storage->Exists(child));
}

// RemoveAllChildren removes every node below the given one at every depth, but keeps that node.
TEST_F(DataManagerTest, RemoveAllChildrenEmptiesTheSubtreeAndKeepsTheNode)
{
  auto category = Add("category");
  auto group = Add("group", category);
  Add("line", group);
  auto outside = Add("outside");

  manager.RemoveAllChildren(outside); // a leaf: nothing removed
  // Three nodes under "category" plus "outside" make 4.
  EXPECT_EQ(storage->GetAll()->Size(), 4u);

  manager.RemoveAllChildren(category);
  EXPECT_EQ(Names(manager.GetAll("", nullptr)), (std::vector<std::string>{"category", "outside"}));
}

// Only nodes whose data is of the named type go; "no data" has no data, so it stays.
TEST_F(DataManagerTest, RemoveAllByType)
{
  auto root = Add("root");
  Add("group", root);
  Add("group2", root);
  auto other = mitk::DataNode::New();
  other->SetName("no data");
  manager.AddNode(other, root);
  manager.RemoveAll("DataNodeGroup", root);
  EXPECT_EQ(Names(manager.GetAll("", nullptr)), (std::vector<std::string>{"root", "no data"}));
}

TEST_F(DataManagerTest, ChangeParentMovesTheNodeWithItsSubtree)
{
  auto oldParent = Add("old");
  auto newParent = Add("new");
  auto node = Add("node", oldParent);
  auto child = Add("child", node);
  auto grandchild = Add("grandchild", child);
  auto extra = Add("extra");
  // a second source of the grandchild outside the subtree
  storage->Remove(grandchild);
  auto sources = mitk::DataStorage::SetOfObjects::New();
  sources->InsertElement(0, child);
  sources->InsertElement(1, extra);
  storage->Add(grandchild, sources);

  manager.ChangeParent(node, newParent);

  EXPECT_EQ(manager.GetParent(node), newParent.GetPointer());
  EXPECT_EQ(manager.GetParent(child), node.GetPointer());
  EXPECT_EQ(Names(manager.GetNodesInTree(node, false, false)), (std::vector<std::string>{"child", "grandchild"}));
  // Both sources survive the move, including extra, which is outside the subtree.
  EXPECT_EQ(storage->GetSources(grandchild)->Size(), 2u);
  EXPECT_TRUE(manager.GetAll("", oldParent).empty());
}

// During a move, storage listeners see each moved node as being moved. Nodes are removed deepest
// first and added back top first. A plain Remove afterwards shows the flag is cleared once the
// move ends.
TEST_F(DataManagerTest, ListenersSeeTheMembersOfAMoveAsBeingMoved)
{
  auto parent = Add("parent");
  auto node = Add("node");
  auto child = Add("child", node);
  auto other = Add("other");
  std::vector<std::string> seen;
  auto record = [this, &seen](const char *sign, const mitk::DataNode *member)
  { seen.push_back(sign + member->GetName() + (storage->IsBeingMoved(member) ? " moving" : "")); };
  mitk::MessageFunctionDelegate1<const mitk::DataNode *> added(
    [&record](const mitk::DataNode *member) { record("+", member); });
  mitk::MessageFunctionDelegate1<const mitk::DataNode *> removed(
    [&record](const mitk::DataNode *member) { record("-", member); });
  storage->AddNodeEvent.AddListener(added);
  storage->RemoveNodeEvent.AddListener(removed);

  manager.ChangeParent(node, parent);
  storage->Remove(other);

  storage->AddNodeEvent.RemoveListener(added);
  storage->RemoveNodeEvent.RemoveListener(removed);
  EXPECT_EQ(seen, (std::vector<std::string>{"-child moving", "-node moving", "+node moving", "+child moving", "-other"}));
  // Once the move is over, no node is reported as being moved, and the new parent never was.
  for (const mitk::DataNode *member : {node.GetPointer(), child.GetPointer(), parent.GetPointer()})
    EXPECT_FALSE(manager.IsBeingMoved(member));
}

// Moving a node to the parent it already has, or from top level to top level, raises no storage
// event. A real move shows up as one remove and one add.
TEST_F(DataManagerTest, ChangeParentToTopLevelAndToTheSameParent)
{
  auto parent = Add("parent");
  auto node = Add("node", parent);

  EventLog log;
  Listen(log);
  manager.ChangeParent(node, parent); // unchanged: no storage event
  EXPECT_TRUE(log.events.empty());

  manager.ChangeParent(node, nullptr);
  EXPECT_EQ(manager.GetParent(node), nullptr);
  EXPECT_EQ(log.events, (std::vector<std::string>{"-node", "+node"}));

  log.events.clear();
  manager.ChangeParent(node, nullptr); // null equals null
  EXPECT_TRUE(log.events.empty());
}

// When two nodes share one data object, the one added first is returned; data held by no node
// gives null.
TEST_F(DataManagerTest, GetNodeContainingThis)
{
  auto data = Zelto::Common::DataNodeGroup::New();
  Add("first", nullptr, data);
  Add("second", nullptr, data);
  EXPECT_EQ(manager.GetNodeContainingThis(data)->GetName(), "first");
  EXPECT_EQ(manager.GetNodeContainingThis(Zelto::Common::DataNodeGroup::New()), nullptr);
}

// Fifty identifiers must all be distinct, lowercase, 36 characters long and in version-4 UUID
// form, with 4 as the version digit and 8, 9, a or b as the variant digit.
TEST_F(DataManagerTest, GiveUUIDMakesVersion4Identifiers)
{
  const std::regex format("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i)
  {
    auto node = mitk::DataNode::New();
    manager.GiveUUID(node);
    std::string id;
    ASSERT_TRUE(node->GetStringProperty(Zelto::DataManager::UUIDPropertyName, id));
    EXPECT_EQ(id.size(), 36u);
    EXPECT_TRUE(std::regex_match(id, format)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_STREQ(Zelto::DataManager::UUIDPropertyName, "UUID");
}

// An identifier that is already there is never replaced, but an empty one counts as missing and
// gets filled in.
TEST_F(DataManagerTest, GiveUUIDNeverReplacesAnIdentifierButFillsAnEmptyOne)
{
  auto node = mitk::DataNode::New();
  manager.GiveUUID(node);
  std::string first, again;
  node->GetStringProperty("UUID", first);
  manager.GiveUUID(node);
  manager.GiveUUID(node);
  node->GetStringProperty("UUID", again);
  EXPECT_EQ(first, again);

  auto empty = mitk::DataNode::New();
  empty->SetStringProperty("UUID", "");
  manager.GiveUUID(empty);
  std::string filled;
  empty->GetStringProperty("UUID", filled);
  EXPECT_EQ(filled.size(), 36u);
}

TEST_F(DataManagerTest, CopyUUID)
{
  auto source = mitk::DataNode::New();
  auto destination = mitk::DataNode::New();
  // A source without an identifier still writes the target property, with empty text.
  manager.CopyUUID(source, destination, "ROI_UUID"); // no identifier: empty text
  std::string value = "unset";
  ASSERT_TRUE(destination->GetStringProperty("ROI_UUID", value));
  EXPECT_EQ(value, "");

  manager.GiveUUID(source);
  manager.CopyUUID(source, destination, "ROI_UUID");
  std::string id;
  source->GetStringProperty("UUID", id);
  destination->GetStringProperty("ROI_UUID", value);
  EXPECT_EQ(value, id);
}

// OnlyLinkedByUUID gives null when no node links to the identifier and the one node when exactly
// one does. With more than one it throws a C string instead of returning.
TEST_F(DataManagerTest, LinksThroughIdentifiers)
{
  auto region = Add("region");
  manager.GiveUUID(region);
  auto active = Add("active");
  EXPECT_EQ(manager.OnlyLinkedByUUID(region, "UUID", "ROI_UUID"), nullptr);

  manager.CopyUUID(region, active, "ROI_UUID");
  EXPECT_EQ(manager.OnlyLinkedByUUID(region, "UUID", "ROI_UUID"), active.GetPointer());

  auto second = Add("second");
  manager.CopyUUID(region, second, "ROI_UUID");
  EXPECT_EQ(Names(manager.AllNodesRelatedByUUID(region, "UUID", "ROI_UUID")),
            (std::vector<std::string>{"active", "second"}));
  try
  {
    manager.OnlyLinkedByUUID(region, "UUID", "ROI_UUID");
    FAIL() << "expected a throw";
  }
  catch (const char *message)
  {
    EXPECT_STREQ(message, "More than one node is linked to this UUID.");
  }
}

// A node with no identifier must not link to nodes whose link property is empty, even though the
// two empty values would compare equal.
TEST_F(DataManagerTest, AnEmptyIdentifierLinksNothing)
{
  auto withoutId = Add("without id");
  auto a = Add("a");
  a->SetStringProperty("ROI_UUID", "");
  auto b = Add("b");
  b->SetStringProperty("ROI_UUID", "");
  EXPECT_TRUE(manager.AllNodesRelatedByUUID(withoutId, "UUID", "ROI_UUID").empty());
  EXPECT_EQ(manager.OnlyLinkedByUUID(withoutId, "UUID", "ROI_UUID"), nullptr);
}

// SetAnat moves the mark to the new node by removing the property from the old one. Setting null
// removes the mark from every node. A property set to false is not counted as the mark and is left
// alone.
TEST_F(DataManagerTest, ReferenceAnatomyMarkMoves)
{
  auto a = Add("a");
  auto b = Add("b");
  auto c = Add("c");
  c->SetBoolProperty("Anat", false);
  EXPECT_EQ(manager.GetAnat(), nullptr);

  manager.SetAnat(a);
  EXPECT_EQ(manager.GetAnat(), a.GetPointer());
  manager.SetAnat(b);
  EXPECT_EQ(manager.GetAnat(), b.GetPointer());
  EXPECT_EQ(a->GetPropertyList()->GetProperty("Anat"), nullptr);
  EXPECT_NE(c->GetPropertyList()->GetProperty("Anat"), nullptr); // a false mark is kept

  manager.SetAnat(nullptr);
  EXPECT_EQ(manager.GetAnat(), nullptr);
  EXPECT_EQ(b->GetPropertyList()->GetProperty("Anat"), nullptr);
}

// %1 is replaced by a number, counting up from the start value and zero-padded to the given width,
// until the name is not taken. For example, at start 1 and width 2, "Cuboid 01" is taken, so the
// result is "Cuboid 02"; at width 0 "Cuboid 1" is taken, giving "Cuboid 2".
TEST_F(DataManagerTest, FirstFreeName)
{
  Add("Cuboid 01");
  Add("Cuboid 03");
  Add("Cuboid 1");
  EXPECT_EQ(manager.FirstFreeName("Cuboid %1", 1, 2), "Cuboid 02");
  EXPECT_EQ(manager.FirstFreeName("Cuboid %1", 1, 0), "Cuboid 2");
  EXPECT_EQ(manager.FirstFreeName("Cuboid %1", 3, 2), "Cuboid 04");
  EXPECT_EQ(manager.FirstFreeName("Tract %1", 0, 3), "Tract 000");
  // Non-ASCII text in the pattern is kept as it is.
  EXPECT_EQ(manager.FirstFreeName("Région %1", 7, 0), "Région 7");
}

TEST_F(DataManagerTest, FirstFreeNameWithoutPlaceholderThrows)
{
  // A pattern without %1 can never change, so the call throws instead of searching forever.
  EXPECT_THROW(manager.FirstFreeName("Cuboid", 1, 2), std::invalid_argument);
}

TEST_F(DataManagerTest, AtLeastOneVisible)
{
  // An empty storage, or a node that is hidden, gives false.
  EXPECT_FALSE(manager.AtLeastOneVisible("DataNodeGroup"));
  auto node = Add("group");
  node->SetVisibility(false);
  EXPECT_FALSE(manager.AtLeastOneVisible("DataNodeGroup"));
  node->SetVisibility(true);
  EXPECT_TRUE(manager.AtLeastOneVisible("DataNodeGroup"));
  EXPECT_FALSE(manager.AtLeastOneVisible("")); // an empty type names no class
}

TEST_F(DataManagerTest, NumberOfVisibleObjects)
{
  // With no nodes the count is -1, not 0. Otherwise only nodes whose includeInBoundingBox is true
  // count: a node without the property and a node with false are both left out.
  EXPECT_EQ(manager.NumberOfVisibleObjects(), -1);
  Add("a");
  Add("b")->SetBoolProperty("includeInBoundingBox", true);
  Add("c")->SetBoolProperty("includeInBoundingBox", false);
  EXPECT_EQ(manager.NumberOfVisibleObjects(), 1);
}
