/*
 * Tests Zelto::Callback, which runs a function with a node whenever a watched object is modified,
 * and its visibility form built on DataManager. Most tests watch a node's string "Trigger"
 * property, and Fire sets it. The tests cover the running flag, the node's "DisableCallback"
 * property, blocking within one registry, exceptions, removal, lifetimes of node, watched object
 * and registry, and refused registrations. WarningLog redirects the log sink to capture warnings
 * and restores the previous sink on destruction.
 */
#include "Callback.h"
#include "DataManager.h"

#include <mitkLog.h>
#include <mitkProperties.h>
#include <mitkStandaloneDataStorage.h>
#include <mitkStringProperty.h>
#include <mitkSurface.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
  // The empty initial value makes the first Fire with a non-empty value a real change.
  mitk::DataNode::Pointer NodeWithTrigger(const char *key = "Trigger")
  {
    auto node = mitk::DataNode::New();
    node->SetStringProperty(key, "");
    return node;
  }

  void Fire(mitk::DataNode *node, const std::string &value, const char *key = "Trigger")
  {
    node->SetStringProperty(key, value.c_str());
  }

  // Collects the warnings logged while it lives.
  struct WarningLog
  {
    std::vector<std::string> warnings;
    mitk::LogSink previous;
    WarningLog()
    {
      // The lambda captures this, so the object must stay where it is while the sink is installed.
      previous = mitk::SetLogSink([this](const mitk::LogMessage &message) {
        if (message.level >= mitk::LogLevel::Warn)
          warnings.push_back(message.text);
      });
    }
    ~WarningLog() { mitk::SetLogSink(previous); }
  };
} // namespace

TEST(CallbackTest, RunsOnEveryModificationWithTheNode)
{
  Zelto::Callback callbacks;
  auto node = NodeWithTrigger();
  std::vector<std::string> seen;
  // The handler checks that running is true while it runs.
  callbacks.SetCallback("Trigger", node, node->GetProperty("Trigger"), [&](mitk::DataNode *n) {
    std::string value;
    n->GetStringProperty("Trigger", value);
    seen.push_back(value);
    EXPECT_TRUE(callbacks.running);
  });
  Fire(node, "a");
  Fire(node, "a"); // equal value: no modification, no run
  Fire(node, "b");
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(callbacks.running);
}

TEST(CallbackTest, DisableCallbackSkipsAndDoesNotReplay)
{
  Zelto::Callback callbacks;
  auto node = NodeWithTrigger();
  int runs = 0;
  callbacks.SetCallback("Trigger", node, node->GetProperty("Trigger"), [&](mitk::DataNode *) { ++runs; });
  // While "DisableCallback" is true, modifications are skipped.
  node->SetBoolProperty("DisableCallback", true);
  Fire(node, "while disabled");
  EXPECT_EQ(runs, 0);
  node->SetBoolProperty("DisableCallback", false);
  // Re-enabling does not replay the change that was skipped.
  EXPECT_EQ(runs, 0);
  Fire(node, "after");
  EXPECT_EQ(runs, 1);
}

TEST(CallbackTest, OneCommandAtATimePerRegistry)
{
  Zelto::Callback first, second;
  auto a = NodeWithTrigger();
  auto b = NodeWithTrigger();
  auto c = NodeWithTrigger();
  int bRuns = 0, cRuns = 0;
  // a's command fires b, which is in the same registry, and c, which is in another registry.
  first.SetCallback("Trigger", a, a->GetProperty("Trigger"), [&](mitk::DataNode *) {
    Fire(b, "from a");
    Fire(c, "from a");
  });
  first.SetCallback("Trigger", b, b->GetProperty("Trigger"), [&](mitk::DataNode *) { ++bRuns; });
  second.SetCallback("Trigger", c, c->GetProperty("Trigger"), [&](mitk::DataNode *) { ++cRuns; });

  Fire(a, "go");
  EXPECT_EQ(bRuns, 0); // same registry: blocked while a's command runs
  EXPECT_EQ(cRuns, 1); // another registry runs
}

TEST(CallbackTest, ClearingTheFlagLetsNestedCommandsRun)
{
  // the pattern of a category node passing a trigger on to its children
  Zelto::Callback callbacks;
  auto category = NodeWithTrigger();
  std::vector<mitk::DataNode::Pointer> children{NodeWithTrigger(), NodeWithTrigger()};
  std::vector<std::string> order;
  callbacks.SetCallback("Trigger", category, category->GetProperty("Trigger"), [&](mitk::DataNode *) {
    order.push_back("category");
    // Clearing running lets the nested commands of the same registry run. Each child sees the flag
    // set again, and the order shows that they run synchronously inside the category's command.
    callbacks.running = false;
    for (auto &child : children)
      Fire(child, "x");
    order.push_back("category done");
  });
  for (size_t i = 0; i < children.size(); ++i)
    callbacks.SetCallback("Trigger", children[i], children[i]->GetProperty("Trigger"), [&, i](mitk::DataNode *) {
      EXPECT_TRUE(callbacks.running);
      order.push_back("child " + std::to_string(i));
    });

  Fire(category, "go");
  EXPECT_EQ(order, (std::vector<std::string>{"category", "child 0", "child 1", "category done"}));
  EXPECT_FALSE(callbacks.running);
}

TEST(CallbackTest, AThrowingCommandDoesNotLeaveTheFlagSet)
{
  Zelto::Callback callbacks;
  auto node = NodeWithTrigger();
  auto other = NodeWithTrigger();
  int otherRuns = 0;
  callbacks.SetCallback("Trigger", node, node->GetProperty("Trigger"),
                        [](mitk::DataNode *) { throw std::runtime_error("handler failed"); });
  callbacks.SetCallback("Trigger", other, other->GetProperty("Trigger"), [&](mitk::DataNode *) { ++otherRuns; });
  EXPECT_ANY_THROW(Fire(node, "boom"));
  EXPECT_FALSE(callbacks.running);
  Fire(other, "still works");
  EXPECT_EQ(otherRuns, 1);
}

TEST(CallbackTest, RemoveByNameAndAll)
{
  Zelto::Callback callbacks;
  auto node = NodeWithTrigger("visible");
  node->SetBoolProperty("Duplicate", false);
  std::vector<std::string> runs;
  // record returns a function that appends its label to runs.
  auto record = [&](const char *what) { return [&runs, what](mitk::DataNode *) { runs.push_back(what); }; };
  callbacks.SetCallback("visible", node, node->GetProperty("visible"), record("visible 1"));
  callbacks.SetCallback("Duplicate", node, node->GetProperty("Duplicate"), record("Duplicate"));
  // Registering a name twice keeps both entries.
  callbacks.SetCallback("visible", node, node->GetProperty("visible"), record("visible 2"));

  Fire(node, "x", "visible");
  EXPECT_EQ(runs, (std::vector<std::string>{"visible 1", "visible 2"})); // a name twice runs twice

  runs.clear();
  // Removing by name drops every entry of that name for the node. An empty name drops all of the
  // node's entries.
  callbacks.Remove(node, "visible");
  Fire(node, "y", "visible");
  // Going from false to true modifies "Duplicate", so its command runs.
  node->SetBoolProperty("Duplicate", true);
  EXPECT_EQ(runs, (std::vector<std::string>{"Duplicate"}));

  runs.clear();
  callbacks.Remove(node, "");
  node->SetBoolProperty("Duplicate", false);
  EXPECT_TRUE(runs.empty());

  callbacks.Remove(node, "");                        // no entry any more: nothing happens
  callbacks.Remove(mitk::DataNode::New(), "visible"); // never registered
}

TEST(CallbackTest, ACommandMayRemoveItselfWhileRunning)
{
  Zelto::Callback callbacks;
  auto node = NodeWithTrigger();
  int runs = 0;
  auto payload = std::make_shared<int>(7); // state the function owns
  // payload is captured by value. It must still hold 7 after Remove inside the run, so the
  // function is not destroyed while it runs.
  callbacks.SetCallback("Trigger", node, node->GetProperty("Trigger"), [&, payload](mitk::DataNode *n) {
    ++runs;
    callbacks.Remove(n, "");
    EXPECT_EQ(*payload, 7);
  });
  Fire(node, "once");
  // The command removed itself, so this change runs nothing.
  Fire(node, "twice");
  EXPECT_EQ(runs, 1);
}

TEST(CallbackTest, NoCommandOutlivesItsRegistry)
{
  auto node = NodeWithTrigger();
  int runs = 0;
  {
    Zelto::Callback callbacks;
    callbacks.SetCallback("Trigger", node, node->GetProperty("Trigger"), [&](mitk::DataNode *) { ++runs; });
  }
  // Destroying the registry stops its observers.
  Fire(node, "after the registry is gone");
  EXPECT_EQ(runs, 0);
}

TEST(CallbackTest, NoCommandOutlivesItsNode)
{
  Zelto::Callback callbacks;
  int runs = 0;
  // the watched property survives the node: it must not run with a dead node
  mitk::StringProperty::Pointer shared = mitk::StringProperty::New("");
  {
    auto node = mitk::DataNode::New();
    node->SetProperty("Trigger", shared);
    callbacks.SetCallback("Trigger", node, shared, [&](mitk::DataNode *) { ++runs; });
  }
  // The node is gone, so modifying the still-living property runs nothing.
  shared->SetValue("node gone");
  EXPECT_EQ(runs, 0);

  // a watched object destroyed first: removing and destroying the registry stay safe
  auto node = mitk::DataNode::New();
  {
    auto transient = mitk::StringProperty::New("");
    callbacks.SetCallback("Transient", node, transient, [&](mitk::DataNode *) { ++runs; });
  }
  // The watched object is already destroyed when Remove runs, and Remove must cope with that.
  callbacks.Remove(node, "Transient");
}

TEST(CallbackTest, WatchesTheNodesData)
{
  Zelto::Callback callbacks;
  auto node = mitk::DataNode::New();
  auto data = mitk::StringProperty::New(""); // any itk::Object can be watched
  int runs = 0;
  // The function gets the registered node, even though the watched object is not one of its
  // properties.
  callbacks.SetCallback("data", node, data, [&](mitk::DataNode *n) {
    EXPECT_EQ(n, node.GetPointer());
    ++runs;
  });
  data->Modified();
  EXPECT_EQ(runs, 1);
}

TEST(CallbackTest, VisibilityCarriesTheFamilyAlong)
{
  auto storage = mitk::StandaloneDataStorage::New();
  Zelto::DataManager manager(storage);
  auto make = [&](const char *name, mitk::DataNode *parent) {
    auto node = mitk::DataNode::New();
    node->SetName(name);
    node->SetVisibility(true);
    manager.AddNode(node, parent);
    return node;
  };
  auto parent = make("parent", nullptr);
  auto node = make("node", parent);
  auto child1 = make("child1", node);
  auto child2 = make("child2", node);

  Zelto::Callback callbacks;
  std::vector<std::string> calls;
  // The three functions run when the node is shown, when it is hidden, and after either.
  callbacks.AddVisibilityCallback(
    node, [&] { calls.push_back("shown"); }, [&] { calls.push_back("hidden"); }, [&] { calls.push_back("after"); },
    manager);
  int childRuns = 0;
  callbacks.AddVisibilityCallback(child1, [&] { ++childRuns; }, [&] { ++childRuns; }, [] {}, manager);

  // The parent is hidden first, then the node. Hiding the node hides its children and leaves the
  // parent hidden.
  parent->SetVisibility(false);
  node->SetVisibility(false);
  EXPECT_FALSE(child1->IsVisible());
  EXPECT_FALSE(child2->IsVisible());
  EXPECT_FALSE(parent->IsVisible()); // left as it was
  EXPECT_EQ(calls, (std::vector<std::string>{"hidden", "after"}));

  calls.clear();
  // Showing the node also shows its parent and children, and only the node's shown and after
  // functions run.
  node->SetVisibility(true);
  EXPECT_TRUE(parent->IsVisible());
  EXPECT_TRUE(child1->IsVisible());
  EXPECT_TRUE(child2->IsVisible());
  EXPECT_EQ(calls, (std::vector<std::string>{"shown", "after"}));
  EXPECT_EQ(childRuns, 0); // the children's own commands did not run

  Zelto::Callback shortForm;
  auto lone = make("lone", nullptr);
  auto loneChild = make("lone child", lone);
  // The form without functions still carries the visibility to the children.
  shortForm.AddVisibilityCallback(lone, manager);
  lone->SetVisibility(false);
  EXPECT_FALSE(loneChild->IsVisible());
}

TEST(CallbackTest, RegistrationWithoutNodeOrWatchedObjectIsRefused)
{
  Zelto::Callback callbacks;
  auto node = NodeWithTrigger();
  int runs = 0;
  auto count = [&](mitk::DataNode *) { ++runs; };
  {
    WarningLog log;
    // A null watched object and a null node each log one warning and add no entry. The first
    // warning quotes the property name.
    callbacks.SetCallback("Trigger", node, nullptr, count);
    callbacks.SetCallback("Trigger", nullptr, node->GetProperty("Trigger"), count);
    ASSERT_EQ(log.warnings.size(), 2u);
    EXPECT_NE(log.warnings[0].find("\"Trigger\""), std::string::npos) << log.warnings[0];
  }
  Fire(node, "changed");
  EXPECT_EQ(runs, 0);

  // the registry is untouched: a proper registration afterwards works
  callbacks.SetCallback("Trigger", node, node->GetProperty("Trigger"), count);
  Fire(node, "again");
  EXPECT_EQ(runs, 1);
}

TEST(CallbackTest, VisibilityCallbackNeedsAVisibleProperty)
{
  auto storage = mitk::StandaloneDataStorage::New();
  Zelto::DataManager manager(storage);
  Zelto::Callback callbacks;
  int runs = 0;
  auto count = [&] { ++runs; };

  auto bare = mitk::DataNode::New();
  bare->SetName("bare");
  {
    WarningLog log;
    // A node without a "visible" property and a null node each log one warning. The first warning
    // quotes the node's name.
    callbacks.AddVisibilityCallback(bare, count, count, count, manager);
    callbacks.AddVisibilityCallback(nullptr, manager);
    ASSERT_EQ(log.warnings.size(), 2u);
    EXPECT_NE(log.warnings[0].find("\"bare\""), std::string::npos) << log.warnings[0];
  }
  bare->SetVisibility(false); // the property made afterwards is not watched
  EXPECT_EQ(runs, 0);

  // the data's "visible" serves a node without its own
  auto withData = mitk::DataNode::New();
  auto data = mitk::Surface::New();
  // The node has no "visible" of its own, so registration watches the data's property without a
  // warning.
  data->SetProperty("visible", mitk::BoolProperty::New(true));
  withData->SetData(data);
  {
    WarningLog log;
    callbacks.AddVisibilityCallback(withData, count, count, count, manager);
    EXPECT_TRUE(log.warnings.empty());
  }
  // Setting false through the data reaches the watched property, which runs the hidden and after
  // functions: two runs of count.
  data->SetProperty("visible", mitk::BoolProperty::New(false));
  EXPECT_EQ(runs, 2); // hidden, then after
}
