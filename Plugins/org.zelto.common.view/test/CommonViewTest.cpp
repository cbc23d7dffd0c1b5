/*
 * Tests CommonView through a subclass that records the names passed to NodeAdded and every list
 * passed to DMSelectionChanged. Each test installs a fresh standalone storage in the workbench
 * context and removes it afterwards, so tests do not see each other's nodes.
 */
#include "CommonView.h"

#include "mitkWorkbenchContext.h"

#include <mitkCuboid.h>
#include <mitkRenderingManager.h>
#include <mitkStandaloneDataStorage.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
  class RecordingView : public CommonView
  {
  public:
    void CreateQtPartControl(QWidget *parent) override { m_Parent = parent; }
    void DMSelectionChanged(const QList<mitk::DataNode::Pointer> &nodes) override { selections << nodes; }
    Zelto::DataManager &Manager() { return m_DataManager; }

    std::vector<std::string> added;
    QList<QList<mitk::DataNode::Pointer>> selections;

  protected:
    void NodeAdded(const mitk::DataNode *node) override { added.push_back(node->GetName()); }
  };

  class CommonViewTest : public testing::Test
  {
  protected:
    void SetUp() override
    {
      // One QApplication serves the whole test program, made by the first SetUp. The statics keep
      // argc and argv alive as long as the application, which QApplication requires.
      if (!QCoreApplication::instance())
      {
        static int argc = 1;
        static char name[] = "CommonViewTests";
        static char *argv[] = {name, nullptr};
        static QApplication application(argc, argv);
      }
      storage = mitk::StandaloneDataStorage::New();
      mitk::WorkbenchContext::GetInstance()->SetDataStorage(storage);
    }
    void TearDown() override { mitk::WorkbenchContext::GetInstance()->SetDataStorage(nullptr); }

    // With no data the node has none, which is what the "empty" node of the geometry test relies
    // on.
    mitk::DataNode::Pointer Add(const char *name, mitk::BaseData *data = nullptr)
    {
      auto node = mitk::DataNode::New();
      node->SetName(name);
      node->SetData(data);
      storage->Add(node);
      return node;
    }

    mitk::StandaloneDataStorage::Pointer storage;
  };
} // namespace

TEST_F(CommonViewTest, ReplaysNodesAndPassesTheSelectionOn)
{
  Add("a");
  Add("b");
  RecordingView view;
  EXPECT_EQ(view.Manager().GetDataStorage(), storage.GetPointer());
  // Building the view does not replay the nodes already stored; only CallNodeAddedOnAllNodes does.
  EXPECT_TRUE(view.added.empty());
  view.CallNodeAddedOnAllNodes();
  EXPECT_EQ(view.added, (std::vector<std::string>{"a", "b"}));
  Add("c"); // and from then on, as they come
  EXPECT_EQ(view.added.back(), "c");

  auto a = storage->GetNamedNode("a");
  // One change of the data manager's selection must reach DMSelectionChanged exactly once, with
  // the same list.
  mitk::WorkbenchContext::GetInstance()->SetDataManagerSelection({a});
  ASSERT_EQ(view.selections.size(), 1);
  EXPECT_EQ(view.selections[0], QList<mitk::DataNode::Pointer>{a});
}

TEST_F(CommonViewTest, KnowsWhetherTheViewsWereInitialisedOnANode)
{
  auto small = mitk::Cuboid::New();
  auto large = mitk::Cuboid::New();
  // A spacing of 20 scales the second cuboid, so its bounding box differs from the first one's.
  large->GetGeometry()->SetSpacing(mitk::Vector3D(20.0));
  auto smallNode = Add("small", small);
  auto largeNode = Add("large", large);
  auto empty = Add("empty");
  RecordingView view;

  // After initialising on the small cuboid, only its node matches. A node without data and a null
  // node both give false.
  mitk::RenderingManager::GetInstance()->InitializeViews(small->GetGeometry());
  EXPECT_TRUE(view.IsReinited(smallNode));
  EXPECT_FALSE(view.IsReinited(largeNode));
  EXPECT_FALSE(view.IsReinited(empty));
  EXPECT_FALSE(view.IsReinited(nullptr));
  mitk::RenderingManager::GetInstance()->InitializeViews(large->GetGeometry());
  EXPECT_TRUE(view.IsReinited(largeNode));
  EXPECT_FALSE(view.IsReinited(smallNode));
}
