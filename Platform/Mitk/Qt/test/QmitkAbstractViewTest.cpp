/*
 * Tests how QmitkAbstractView relays the workbench context to a view. A RecordingView logs each
 * node callback as a string, and each test drives a StandaloneDataStorage installed in the
 * WorkbenchContext, then compares the log or the selection received. SetUp installs a fresh
 * storage, and TearDown clears the storage and the selection so that the shared singleton carries
 * no state into the next test.
 */
#include "QmitkAbstractView.h"
#include "QtTestApplication.h"
#include "mitkWorkbenchContext.h"

#include <mitkStandaloneDataStorage.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
  // Records every call the workbench makes, as "added:a", "changed:a" ...
  class RecordingView : public QmitkAbstractView
  {
  public:
    void CreateQtPartControl(QWidget *) override {}
    void SetFocus() override {}

    std::vector<std::string> calls;
    QList<mitk::DataNode::Pointer> selection;

  protected:
    void NodeAdded(const mitk::DataNode *node) override { calls.push_back("added:" + node->GetName()); }
    void NodeRemoved(const mitk::DataNode *node) override
    {
      // Still in the storage while its removal is announced.
      calls.push_back(std::string(GetDataStorage()->Exists(node) ? "removed:" : "gone:") + node->GetName());
    }
    void NodeChanged(const mitk::DataNode *node) override { calls.push_back("changed:" + node->GetName()); }
    void OnSelectionChanged(const QList<mitk::DataNode::Pointer> &nodes) override { selection = nodes; }
  };

  mitk::DataNode::Pointer MakeNode(const char *name)
  {
    auto node = mitk::DataNode::New();
    node->SetName(name);
    return node;
  }

  class AbstractViewTest : public testing::Test
  {
  protected:
    void SetUp() override
    {
      EnsureTestApplication();
      storage = mitk::StandaloneDataStorage::New();
      mitk::WorkbenchContext::GetInstance()->SetDataStorage(storage);
    }
    void TearDown() override
    {
      mitk::WorkbenchContext::GetInstance()->SetDataStorage(nullptr);
      mitk::WorkbenchContext::GetInstance()->SetDataManagerSelection({});
    }
    mitk::StandaloneDataStorage::Pointer storage;
  };
} // namespace

TEST_F(AbstractViewTest, StorageEventsReachTheViewInOrder)
{
  auto before = MakeNode("before");
  storage->Add(before);
  // The view is made after "before" is already in the storage, so "before" is never announced as
  // added, but its later changes are still reported.
  RecordingView view;
  EXPECT_EQ(view.GetDataStorage(), storage.GetPointer());

  auto a = MakeNode("a");
  storage->Add(a);
  a->SetVisibility(false);             // a property added
  a->SetVisibility(true);              // a property given a new value
  a->SetName("b");                     // a rename
  a->SetVisibility(true);              // an equal value: no change
  before->SetStringProperty("note", "x"); // nodes already in the storage are followed too
  storage->Remove(a);
  a->SetName("after"); // no longer followed
  // "removed:b" shows that the node was announced under its new name while still in the storage;
  // the rename made after the removal is not reported.
  const std::vector<std::string> expected = {"added:a", "changed:a", "changed:a", "changed:b", "changed:before",
                                             "removed:b"};
  EXPECT_EQ(view.calls, expected);
}

TEST_F(AbstractViewTest, AViewGoneOrMadeWithoutAStorageHearsNothing)
{
  {
    RecordingView gone;
  }
  auto a = MakeNode("a");
  storage->Add(a); // the destroyed view must not be called
  a->SetName("b");

  // With no storage in the context, a new view has none and gets no callbacks, even when the
  // test's storage gains a node.
  mitk::WorkbenchContext::GetInstance()->SetDataStorage(nullptr);
  RecordingView view;
  EXPECT_TRUE(view.GetDataStorage().IsNull());
  storage->Add(MakeNode("c"));
  EXPECT_TRUE(view.calls.empty());
}

TEST_F(AbstractViewTest, DataManagerSelectionIsPublishedToEveryView)
{
  RecordingView first;
  RecordingView second;
  auto a = MakeNode("a");
  auto b = MakeNode("b");
  // The order is kept as given (b before a); both views get it through the signal, and
  // GetDataManagerSelection returns the same list.
  mitk::WorkbenchContext::GetInstance()->SetDataManagerSelection({b, a});
  const QList<mitk::DataNode::Pointer> expected = {b, a};
  EXPECT_EQ(first.selection, expected);
  EXPECT_EQ(second.selection, expected);
  EXPECT_EQ(first.GetDataManagerSelection(), expected);
  // No render-window part is set in these tests, so the view sees null.
  EXPECT_EQ(first.GetRenderWindowPart(), nullptr);
}
