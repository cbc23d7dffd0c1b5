// The data storage: adding and removing, the source/derivation relations, the order of result
// sets, the add and remove events, and the messages that carry them.

#include "mitkTestSupport.h"
#include <gtest/gtest.h>

#include "mitkBaseData.h"
#include "mitkDataNode.h"
#include "mitkMessage.h"
#include "mitkNodePredicates.h"
#include "mitkProperties.h"
#include "mitkStandaloneDataStorage.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
  using mitk::test::TestData;

  using SetOfObjects = mitk::DataStorage::SetOfObjects;

  // A BaseData type unrelated to TestData. GetNamedObject<OtherData> on a node holding TestData
  // then has a cast that must fail and give null.
  class OtherData : public mitk::BaseData
  {
  public:
    mitkClassMacro(OtherData, mitk::BaseData);
    itkFactorylessNewMacro(Self);

  protected:
    OtherData() = default;
  };

  // Makes a node that is in no storage; each test adds it itself or keeps it outside as a
  // stranger. No data is set, so such a node holds no data object for GetNamedObject.
  mitk::DataNode::Pointer MakeNode(const std::string &name)
  {
    auto node = mitk::DataNode::New();
    node->SetName(name);
    return node;
  }

  // Turns a result set into its names in set order, so one EXPECT_EQ checks both content and
  // order. The set is dereferenced, so it must not be null.
  std::vector<std::string> Names(const SetOfObjects *nodes)
  {
    std::vector<std::string> names;
    for (const auto &node : *nodes)
      names.push_back(node->GetName());
    return names;
  }

  // Builds a set in exactly the order given, keeping duplicates and null pointers, so tests can
  // hand the storage source or removal sets it has to clean up.
  SetOfObjects::Pointer SetOf(std::initializer_list<mitk::DataNode *> nodes)
  {
    auto set = SetOfObjects::New();
    for (auto *node : nodes)
      set->push_back(node);
    return set;
  }

  using Names_t = std::vector<std::string>;

  // A small scene:
  //   anatomy -> mask -> tracts -> bundle
  //   anatomy -> peaks -> tracts          (tracts has two sources)
  //   other                               (unrelated)
  // added in the order anatomy, other, peaks, mask, tracts, bundle, so that insertion order
  // differs from depth order.
  class DataStorageTest : public ::testing::Test
  {
  protected:
    // Builds a fresh storage and fresh nodes. ListenersRemovingNodesDuringTheRemoveEvent calls it
    // again for each case, which replaces the storage and every node pointer below.
    void SetUp() override
    {
      storage = mitk::StandaloneDataStorage::New();
      anatomy = MakeNode("anatomy");
      other = MakeNode("other");
      peaks = MakeNode("peaks");
      mask = MakeNode("mask");
      tracts = MakeNode("tracts");
      bundle = MakeNode("bundle");
      storage->Add(anatomy);
      storage->Add(other);
      // Each source is added before the node derived from it, so every source named here is
      // already in the storage.
      storage->Add(peaks, anatomy);
      storage->Add(mask, anatomy);
      // The two sources are given as {mask, peaks}, the reverse of their storage positions (peaks
      // third, mask fourth).
      storage->Add(tracts, SetOf({mask, peaks}));
      storage->Add(bundle, tracts);
    }

    mitk::StandaloneDataStorage::Pointer storage;
    // The fixture keeps its own references, so a removed node stays alive and can be checked with
    // Exists or added again.
    mitk::DataNode::Pointer anatomy, other, peaks, mask, tracts, bundle;
  };

  TEST_F(DataStorageTest, ResultSetsComeInInsertionOrder)
  {
    // Storage order is insertion order, not depth: other, a root added second, comes before peaks,
    // which is one level deeper.
    EXPECT_EQ(Names(storage->GetAll()), (Names_t{"anatomy", "other", "peaks", "mask", "tracts", "bundle"}));

    // the sources were given as {mask, peaks}: they still come in storage order
    EXPECT_EQ(Names(storage->GetSources(tracts)), (Names_t{"peaks", "mask"}));
    EXPECT_EQ(Names(storage->GetSources(bundle)), (Names_t{"tracts"}));
    // With the third argument false the walk goes up through every level: bundle -> tracts ->
    // {mask, peaks} -> anatomy. The result is still sorted by storage position: anatomy 1, peaks
    // 3, mask 4, tracts 5.
    EXPECT_EQ(Names(storage->GetSources(bundle, nullptr, false)), (Names_t{"anatomy", "peaks", "mask", "tracts"}));
    EXPECT_TRUE(storage->GetSources(anatomy, nullptr, false)->empty());

    // With the default last argument only direct derivations are returned.
    EXPECT_EQ(Names(storage->GetDerivations(anatomy)), (Names_t{"peaks", "mask"}));
    // every depth, each node once although tracts is reached twice
    EXPECT_EQ(Names(storage->GetDerivations(anatomy, nullptr, false)), (Names_t{"peaks", "mask", "tracts", "bundle"}));
    // peaks reaches tracts and, through it, bundle; mask is not reached because it is a sibling,
    // not a derivation.
    EXPECT_EQ(Names(storage->GetDerivations(peaks, nullptr, false)), (Names_t{"tracts", "bundle"}));
    EXPECT_TRUE(storage->GetDerivations(bundle, nullptr, false)->empty());
    EXPECT_TRUE(storage->GetDerivations(other)->empty());

    // a node that is not in the storage has no relations
    auto stranger = MakeNode("stranger");
    // A node outside the storage yields empty sets, not an exception, in both directions.
    EXPECT_TRUE(storage->GetDerivations(stranger, nullptr, false)->empty());
    EXPECT_TRUE(storage->GetSources(stranger, nullptr, false)->empty());
  }

  TEST_F(DataStorageTest, ConditionsFilterResultSets)
  {
    // mask carries the property with the value false. This separates a node with the wrong value
    // from nodes that have no property at all.
    tracts->SetBoolProperty("fiber", true);
    bundle->SetBoolProperty("fiber", true);
    mask->SetBoolProperty("fiber", false);
    // This predicate matches only nodes whose fiber property equals true.
    auto isFiber = mitk::NodePredicateProperty::New("fiber", mitk::BoolProperty::New(true));

    EXPECT_EQ(Names(storage->GetSubset(isFiber)), (Names_t{"tracts", "bundle"}));
    // The condition filters the result but does not cut the walk: tracts and bundle are found
    // through peaks and mask, which do not match.
    EXPECT_EQ(Names(storage->GetDerivations(anatomy, isFiber, false)), (Names_t{"tracts", "bundle"}));
    // The direct derivations of anatomy are peaks and mask, and neither is a fiber, so the
    // filtered set is empty.
    EXPECT_TRUE(storage->GetDerivations(anatomy, isFiber, true)->empty());
    // Without a value, the predicate matches any node that has the property at all; its negation
    // keeps only nodes without it.
    auto hasFiber = mitk::NodePredicateProperty::New("fiber");
    // The sources of bundle at every depth are anatomy, peaks, mask and tracts. mask (false) and
    // tracts (true) both carry the property, so anatomy and peaks are left.
    EXPECT_EQ(Names(storage->GetSources(bundle, mitk::NodePredicateNot::New(hasFiber), false)),
              (Names_t{"anatomy", "peaks"}));

    // GetNode gives the first match in storage order: tracts (position 5) before bundle (6).
    EXPECT_EQ(storage->GetNode(isFiber), tracts.GetPointer());
    // Without a condition, GetNode gives the first node in the storage.
    EXPECT_EQ(storage->GetNode(), anatomy.GetPointer());
    EXPECT_EQ(storage->GetNode(mitk::NodePredicateProperty::New("missing")), nullptr);
  }

  TEST_F(DataStorageTest, NamedLookUps)
  {
    // the first node with the name, in storage order
    auto secondTracts = MakeNode("tracts");
    // The second node named tracts is added last and is a direct derivation of anatomy, while the
    // first tracts sits earlier in storage order.
    storage->Add(secondTracts, anatomy);
    EXPECT_EQ(storage->GetNamedNode("tracts"), tracts.GetPointer());
    EXPECT_EQ(storage->GetNamedNode(std::string("bundle")), bundle.GetPointer());
    EXPECT_EQ(storage->GetNamedNode("missing"), nullptr);
    // A null name gives null rather than throwing.
    EXPECT_EQ(storage->GetNamedNode(static_cast<const char *>(nullptr)), nullptr);

    // among direct derivations of anatomy only the second one is named tracts
    EXPECT_EQ(storage->GetNamedDerivedNode("tracts", anatomy), secondTracts.GetPointer());
    // Searching all depths from anatomy reaches both nodes named tracts; the original, at position
    // 5, comes before the new one at 7 and wins.
    EXPECT_EQ(storage->GetNamedDerivedNode("tracts", anatomy, false), tracts.GetPointer());
    EXPECT_EQ(storage->GetNamedDerivedNode("bundle", anatomy), nullptr);
    EXPECT_EQ(storage->GetNamedDerivedNode("bundle", anatomy, false), bundle.GetPointer());
    // The named search only walks downwards; anatomy is a source of bundle, not a derivation, so
    // it is not found.
    EXPECT_EQ(storage->GetNamedDerivedNode("anatomy", bundle, false), nullptr);
  }

  TEST_F(DataStorageTest, AddRefusesNullAndNodesAlreadyPresent)
  {
    int events = 0;
    // Counts add events, to show that no refused Add notifies listeners.
    storage->AddNodeEvent.AddListener([&events](const mitk::DataNode *) { ++events; });

    EXPECT_THROW(storage->Add(nullptr), std::invalid_argument);
    EXPECT_THROW(storage->Add(static_cast<mitk::DataNode *>(nullptr), anatomy.GetPointer()), std::invalid_argument);
    // mask is already in the storage, so adding it again throws whether or not a source is given.
    EXPECT_THROW(storage->Add(mask), std::invalid_argument);
    EXPECT_THROW(storage->Add(mask, other), std::invalid_argument);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(storage->GetAll()->size(), 6u);
    // the failed add with a source changed no relation
    EXPECT_TRUE(storage->GetDerivations(other)->empty());
    EXPECT_EQ(Names(storage->GetSources(mask)), (Names_t{"anatomy"}));
  }

  TEST_F(DataStorageTest, SourcesOutsideTheStorageAreIgnored)
  {
    auto outside = MakeNode("outside");
    auto node = MakeNode("node");
    // The set holds a node outside the storage, other twice, and a null. Only other becomes a
    // source, and only once.
    storage->Add(node, SetOf({outside, other, other, nullptr}));
    EXPECT_EQ(Names(storage->GetSources(node)), (Names_t{"other"}));
    // Naming a node as a source does not add it to the storage.
    EXPECT_FALSE(storage->Exists(outside));
    EXPECT_EQ(Names(storage->GetDerivations(other)), (Names_t{"node"}));
  }

  TEST_F(DataStorageTest, Exists)
  {
    EXPECT_TRUE(storage->Exists(bundle));
    // A different node with the same name is not found: Exists compares node identity, not names.
    EXPECT_FALSE(storage->Exists(MakeNode("bundle")));
    EXPECT_FALSE(storage->Exists(nullptr));
    storage->Remove(bundle);
    EXPECT_FALSE(storage->Exists(bundle));
  }

  TEST_F(DataStorageTest, AddEventFiresOnceTheNodeIsInTheStorage)
  {
    std::vector<std::string> seen;
    // The listener checks that by the time the event runs the node is stored, is last in GetAll,
    // and already has its sources linked.
    storage->AddNodeEvent.AddListener([&](const mitk::DataNode *node) {
      EXPECT_TRUE(storage->Exists(node));
      EXPECT_EQ(storage->GetAll()->back().GetPointer(), node);
      const auto sources = Names(storage->GetSources(node));
      seen.push_back(node->GetName() + " from " + (sources.empty() ? std::string("nothing") : sources.front()));
    });
    auto node = MakeNode("new");
    storage->Add(node, bundle);
    EXPECT_EQ(seen, (Names_t{"new from bundle"}));
  }

  TEST_F(DataStorageTest, RemoveEventFiresWhileTheNodeIsStillThere)
  {
    std::vector<std::string> seen;
    storage->RemoveNodeEvent.AddListener([&](const mitk::DataNode *node) {
      // During the event the node is still stored, still found by name, and keeps both its sources
      // and its derivations.
      EXPECT_TRUE(storage->Exists(node));
      EXPECT_EQ(storage->GetNamedNode(node->GetName()), node);
      seen.push_back(node->GetName());
      for (const auto &name : Names(storage->GetSources(node)))
        seen.push_back("  source " + name);
      for (const auto &name : Names(storage->GetDerivations(node)))
        seen.push_back("  derivation " + name);
    });

    // the storage may hold the last reference: the node must outlive the event
    mitk::DataNode *raw = tracts.GetPointer();
    // Clearing the fixture pointer leaves raw as the test's only handle on tracts, and it is used
    // only for the Remove call.
    tracts = nullptr;
    storage->Remove(raw);
    // Sources are listed in storage order (peaks before mask), and derivations only at the first
    // level.
    EXPECT_EQ(seen, (Names_t{"tracts", "  source peaks", "  source mask", "  derivation bundle"}));
    EXPECT_EQ(Names(storage->GetAll()), (Names_t{"anatomy", "other", "peaks", "mask", "bundle"}));
  }

  TEST_F(DataStorageTest, RemovingANodeKeepsItsDerivationsWithoutThatSource)
  {
    auto extra = MakeNode("extra");
    // extra has a second source, so the test can show that removing tracts cuts only that link.
    storage->Add(extra, SetOf({tracts, other}));

    storage->Remove(tracts);
    EXPECT_FALSE(storage->Exists(tracts));
    EXPECT_TRUE(storage->Exists(bundle));
    // bundle stays in the storage but loses its only source.
    EXPECT_TRUE(storage->GetSources(bundle)->empty());
    EXPECT_EQ(Names(storage->GetSources(extra)), (Names_t{"other"}));
    // The walk from anatomy now stops at peaks and mask, because the link to tracts is gone.
    EXPECT_EQ(Names(storage->GetDerivations(anatomy, nullptr, false)), (Names_t{"peaks", "mask"}));
    EXPECT_TRUE(storage->GetDerivations(mask)->empty());

    // removing a node that is not there is ignored
    storage->Remove(tracts);
    storage->Remove(static_cast<const mitk::DataNode *>(nullptr));

    // the node can come back, as a new node without relations
    storage->Add(tracts);
    // The node added again goes to the end of storage order, after extra.
    EXPECT_EQ(Names(storage->GetAll()), (Names_t{"anatomy", "other", "peaks", "mask", "bundle", "extra", "tracts"}));
    EXPECT_TRUE(storage->GetSources(tracts)->empty());
    EXPECT_TRUE(storage->GetDerivations(tracts)->empty());
  }

  TEST_F(DataStorageTest, RemovingASetRemovesEachNodeOnce)
  {
    std::vector<std::string> removed;
    storage->RemoveNodeEvent.AddListener(
      [&removed](const mitk::DataNode *node) { removed.push_back(node->GetName()); });
    // bundle is listed twice but its remove event fires only once. Removing anatomy leaves peaks
    // and mask without sources.
    storage->Remove(SetOf({bundle, anatomy, bundle}));
    // A null set is ignored.
    storage->Remove(static_cast<const SetOfObjects *>(nullptr));
    EXPECT_EQ(removed, (Names_t{"bundle", "anatomy"}));
    EXPECT_EQ(Names(storage->GetAll()), (Names_t{"other", "peaks", "mask", "tracts"}));
    EXPECT_TRUE(storage->GetSources(peaks)->empty());
  }

  TEST_F(DataStorageTest, RemovingAllDerivationsFromTheRemoveEvent)
  {
    // a typical cleanup listener: removing a node takes its derived nodes with it
    std::vector<std::string> removed;
    storage->RemoveNodeEvent.AddListener([&](const mitk::DataNode *node) {
      removed.push_back(node->GetName());
      // Each event removes every derivation at all depths. For mask that is {tracts, bundle}, and
      // the nested event for tracts asks for bundle again, so bundle is requested twice yet must
      // give one event.
      storage->Remove(storage->GetDerivations(node, nullptr, false));
    });
    storage->Remove(mask);
    // tracts and bundle went with mask; each event came once
    EXPECT_EQ(removed, (Names_t{"mask", "tracts", "bundle"}));
    EXPECT_EQ(Names(storage->GetAll()), (Names_t{"anatomy", "other", "peaks"}));
    // peaks stays: removal follows derivations only, so a second source of tracts is not taken
    // along.
    EXPECT_EQ(Names(storage->GetDerivations(anatomy, nullptr, false)), (Names_t{"peaks"}));
    EXPECT_TRUE(storage->GetDerivations(peaks)->empty());
  }

  TEST_F(DataStorageTest, ListenersRemovingNodesDuringTheRemoveEvent)
  {
    // Each case removes one node and has the listener remove a second node from inside the first
    // node's event.
    struct Case
    {
      const char *what;
      const char *removed;
      const char *alsoRemovedByListener;
      Names_t expectedEvents;
      Names_t expectedLeft;
    };
    // In the first case the listener removes tracts while its own removal is under way; only one
    // event may follow. In the other cases the second node gets its own event and is gone
    // afterwards.
    const Case cases[] = {
      {"the same node again", "tracts", "tracts", {"tracts"}, {"anatomy", "other", "peaks", "mask", "bundle"}},
      {"its source", "tracts", "mask", {"tracts", "mask"}, {"anatomy", "other", "peaks", "bundle"}},
      {"its derivation", "tracts", "bundle", {"tracts", "bundle"}, {"anatomy", "other", "peaks", "mask"}},
      {"an unrelated node", "tracts", "other", {"tracts", "other"}, {"anatomy", "peaks", "mask", "bundle"}},
    };
    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.what);
      // gtest already ran SetUp once. Running it per case gives each case a fresh storage and node
      // pointers, and a listener attached only to that storage.
      SetUp();
      std::vector<std::string> events;
      storage->RemoveNodeEvent.AddListener([&](const mitk::DataNode *node) {
        events.push_back(node->GetName());
        // Only the event of the first removed node starts the nested removal, so the nested node's
        // own event does not recurse.
        if (node->GetName() == c.removed)
          storage->Remove(storage->GetNamedNode(c.alsoRemovedByListener));
      });
      storage->Remove(storage->GetNamedNode(c.removed));
      EXPECT_EQ(events, c.expectedEvents);
      EXPECT_EQ(Names(storage->GetAll()), c.expectedLeft);
      // no relation refers to a node that left
      const auto all = storage->GetAll();
      // Every remaining relation, at every depth and in both directions, must point at a node
      // still in the storage.
      for (const auto &node : *all)
      {
        const auto sources = storage->GetSources(node, nullptr, false);
        for (const auto &source : *sources)
          EXPECT_TRUE(storage->Exists(source)) << node->GetName();
        const auto derivations = storage->GetDerivations(node, nullptr, false);
        for (const auto &derivation : *derivations)
          EXPECT_TRUE(storage->Exists(derivation)) << node->GetName();
      }
      // In every case tracts is gone, so bundle, whose only source was tracts, has none. Where
      // bundle itself was removed, it is outside the storage, and such a node has no sources
      // either.
      EXPECT_TRUE(storage->GetSources(bundle)->empty());
    }
  }

  TEST_F(DataStorageTest, AListenerThatThrowsLeavesTheNodeInTheStorage)
  {
    bool fail = true;
    storage->RemoveNodeEvent.AddListener([&fail](const mitk::DataNode *) {
      if (fail)
        throw std::runtime_error("veto");
    });
    // The listener throws and the exception reaches the caller of Remove. mask stays in the
    // storage with its derivation tracts.
    EXPECT_THROW(storage->Remove(mask), std::runtime_error);
    EXPECT_TRUE(storage->Exists(mask));
    EXPECT_EQ(Names(storage->GetDerivations(mask)), (Names_t{"tracts"}));
    fail = false;
    // With the listener no longer throwing, the same removal now goes through.
    storage->Remove(mask);
    EXPECT_FALSE(storage->Exists(mask));
  }

  TEST_F(DataStorageTest, GetNamedObjectCastsTheData)
  {
    auto data = TestData::New();
    // Only anatomy gets data; other is left with none.
    anatomy->SetData(data);
    EXPECT_EQ(storage->GetNamedObject<TestData>("anatomy"), data.GetPointer());
    // A cast to a base class of the stored data succeeds.
    EXPECT_EQ(storage->GetNamedObject<mitk::BaseData>("anatomy"), data.GetPointer());
    // The data is a TestData, not an OtherData, so the checked cast gives null.
    EXPECT_EQ(storage->GetNamedObject<OtherData>("anatomy"), nullptr);
    EXPECT_EQ(storage->GetNamedObject<TestData>("other"), nullptr);
    EXPECT_EQ(storage->GetNamedObject<TestData>("missing"), nullptr);
  }

  // --- Message1 ---

  struct Receiver
  {
    // Two member functions, so delegates to the same object can be told apart by the member they
    // call.
    void Receive(int value) { received.push_back(value); }
    void Other(int value) { other.push_back(value); }
    std::vector<int> received;
    std::vector<int> other;
  };

  TEST(MessageTest, MemberDelegatesAreCalledInOrderAndOnce)
  {
    mitk::Message1<int> message;
    Receiver receiver;
    std::vector<std::string> order;
    message.AddListener([&order](int) { order.push_back("first"); });
    message += mitk::MessageDelegate1<Receiver, int>(&receiver, &Receiver::Receive);
    // A delegate equal to one already registered is not added again, so Receive runs once per
    // send.
    message.AddListener(mitk::MessageDelegate1<Receiver, int>(&receiver, &Receiver::Receive)); // duplicate
    message.AddListener(mitk::MessageDelegate1<Receiver, int>(&receiver, &Receiver::Other));
    message.AddListener([&order](int) { order.push_back("last"); });

    message(1);
    // Calling the message and calling Send both deliver to all listeners.
    message.Send(2);
    EXPECT_EQ(receiver.received, (std::vector<int>{1, 2}));
    EXPECT_EQ(receiver.other, (std::vector<int>{1, 2}));
    // The two lambdas run in the order they were registered, once per send.
    EXPECT_EQ(order, (Names_t{"first", "last", "first", "last"}));

    // Removal matches a freshly built delegate with the same object and member; the delegate to
    // Other stays.
    message -= mitk::MessageDelegate1<Receiver, int>(&receiver, &Receiver::Receive);
    message.Send(3);
    EXPECT_EQ(receiver.received, (std::vector<int>{1, 2}));
    EXPECT_EQ(receiver.other, (std::vector<int>{1, 2, 3}));
  }

  TEST(MessageTest, RemovingListenersWhileSending)
  {
    mitk::Message1<int> message;
    std::vector<std::string> calls;
    mitk::MessageFunctionDelegate1<int> second([&calls](int v) { calls.push_back("second " + std::to_string(v)); });
    // This holds a copy of the delegate that AddListener returns, so the first listener can remove
    // itself. It is set before any send.
    std::unique_ptr<mitk::MessageFunctionDelegate1<int>> self;

    // the first listener removes itself and the second one on the first send
    self = std::make_unique<mitk::MessageFunctionDelegate1<int>>(message.AddListener([&](int v) {
      calls.push_back("first " + std::to_string(v));
      message.RemoveListener(*self);
      message.RemoveListener(second);
    }));
    message.AddListener(second);
    // Its v == 1 branch adds a new listener from inside the first send.
    message.AddListener([&](int v) {
      calls.push_back("third " + std::to_string(v));
      // added while sending: called from the next send on
      if (v == 1)
        message.AddListener([&calls](int w) { calls.push_back("late " + std::to_string(w)); });
    });

    message.Send(1);
    message.Send(2);
    // In send 1, first removes itself and second, so second is skipped in that same send; third
    // then adds late, which is not called during send 1. Send 2 reaches only third and late.
    EXPECT_EQ(calls, (Names_t{"first 1", "third 1", "third 2", "late 2"}));
    EXPECT_TRUE(message.HasListeners());
  }

  TEST(MessageTest, NestedSendsAndRemovalOfEverything)
  {
    mitk::Message1<int> message;
    std::vector<int> calls;
    // Calls itself through nested sends until v reaches 0, and then removes itself from inside the
    // innermost send.
    mitk::MessageFunctionDelegate1<int> listener([&](int v) {
      calls.push_back(v);
      if (v > 0)
        message.Send(v - 1);
      if (v == 0)
        message.RemoveListener(listener);
    });
    message.AddListener(listener);
    // Send(2) -> Send(1) -> Send(0). The removal happens three sends deep and the outer sends then
    // return, each value recorded once.
    message.Send(2);
    EXPECT_EQ(calls, (std::vector<int>{2, 1, 0}));
    EXPECT_FALSE(message.HasListeners());
    // With no listener left, this send records nothing.
    message.Send(5);
    EXPECT_EQ(calls.size(), 3u);
  }
} // namespace
