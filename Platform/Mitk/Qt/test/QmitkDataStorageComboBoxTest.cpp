#include "QmitkDataStorageComboBox.h"
#include "QmitkShownName.h"
#include "QtTestApplication.h"

#include <mitkNodePredicates.h>
#include <mitkProperties.h>
#include <mitkStandaloneDataStorage.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
  mitk::DataNode::Pointer MakeNode(const char *name, bool anat)
  {
    auto node = mitk::DataNode::New();
    node->SetName(name);
    node->SetBoolProperty("anat", anat);
    return node;
  }

  class ComboBoxTest : public testing::Test
  {
  protected:
    void SetUp() override
    {
      EnsureTestApplication();
      storage = mitk::StandaloneDataStorage::New();
      predicate = mitk::NodePredicateProperty::New("anat", mitk::BoolProperty::New(true));
    }

    QStringList Items(const QComboBox &box) const
    {
      QStringList items;
      for (int i = 0; i < box.count(); ++i)
        items << box.itemText(i);
      return items;
    }

    mitk::StandaloneDataStorage::Pointer storage;
    mitk::NodePredicateProperty::Pointer predicate;
  };
} // namespace

TEST_F(ComboBoxTest, ListsAcceptedNodesInStorageOrderAndFollowsTheStorage)
{
  auto a = MakeNode("a", true);
  auto x = MakeNode("x", false);
  storage->Add(a);
  storage->Add(x);
  QmitkDataStorageComboBox box(storage, predicate);
  std::vector<const mitk::DataNode *> reported;
  QObject::connect(&box, &QmitkDataStorageComboBox::OnSelectionChanged,
                   [&](const mitk::DataNode *node) { reported.push_back(node); });
  EXPECT_EQ(Items(box), QStringList{"a"});
  EXPECT_EQ(box.GetSelectedNode(), a);

  auto b = MakeNode("b", true);
  storage->Add(b);
  EXPECT_EQ(Items(box), (QStringList{"a", "b"}));
  EXPECT_EQ(box.GetSelectedNode(), a); // no automatic choice of new nodes

  x->SetBoolProperty("anat", true); // now accepted: listed at its place in the storage
  EXPECT_EQ(Items(box), (QStringList{"a", "x", "b"}));
  b->SetName("renamed");
  EXPECT_EQ(Items(box), (QStringList{"a", "x", "renamed"}));
  x->SetBoolProperty("anat", false); // refused again
  EXPECT_EQ(Items(box), (QStringList{"a", "renamed"}));
  EXPECT_TRUE(reported.empty());

  storage->Remove(a); // the chosen node leaves: the next one is chosen and reported
  EXPECT_EQ(Items(box), QStringList{"renamed"});
  EXPECT_EQ(box.GetSelectedNode(), b);
  storage->Remove(b);
  EXPECT_EQ(box.count(), 0);
  EXPECT_TRUE(box.GetSelectedNode().IsNull());
  const std::vector<const mitk::DataNode *> expected = {b.GetPointer(), nullptr};
  EXPECT_EQ(reported, expected);

  storage->Add(a); // an empty box chooses the first node that comes
  EXPECT_EQ(box.GetSelectedNode(), a);
  EXPECT_EQ(reported.back(), a.GetPointer());
}

TEST_F(ComboBoxTest, ChoosingByNodeAndAutomaticChoiceOfNewNodes)
{
  auto a = MakeNode("a", true);
  auto b = MakeNode("b", true);
  storage->Add(a);
  storage->Add(b);
  QmitkDataStorageComboBox box(nullptr, true);
  EXPECT_EQ(box.count(), 0);
  box.SetDataStorage(storage); // no predicate: every node
  box.SetPredicate(predicate);
  EXPECT_EQ(box.GetNodes().size(), 2u);
  EXPECT_EQ(box.Find(b), 1);
  EXPECT_EQ(box.GetNode(5), nullptr);

  const mitk::DataNode *reported = nullptr;
  QObject::connect(&box, &QmitkDataStorageComboBox::OnSelectionChanged,
                   [&](const mitk::DataNode *node) { reported = node; });
  box.SetSelectedNode(b);
  EXPECT_EQ(reported, b.GetPointer());
  auto outside = MakeNode("outside", true);
  box.SetSelectedNode(outside); // not listed: the choice stays
  EXPECT_EQ(box.GetSelectedNode(), b);

  auto c = MakeNode("c", true);
  storage->Add(c); // chosen at once
  EXPECT_EQ(box.GetSelectedNode(), c);
  EXPECT_EQ(reported, c.GetPointer());

  box.SetDataStorage(nullptr);
  EXPECT_EQ(box.count(), 0);
  EXPECT_EQ(reported, nullptr);
  storage->Add(MakeNode("d", true)); // no longer followed
  EXPECT_EQ(box.count(), 0);
}

namespace
{
  // Files every accepted node under a parent while its add event is handled, as the analysis view
  // files anatomies: the node leaves the storage and comes back inside the event.
  class Filer
  {
  public:
    Filer(mitk::DataStorage *storage, mitk::DataNode *parent) : m_Storage(storage), m_Parent(parent)
    {
      m_Storage->AddNodeEvent.AddListener(Delegate(this, &Filer::Added));
    }
    ~Filer() { m_Storage->AddNodeEvent.RemoveListener(Delegate(this, &Filer::Added)); }

  private:
    using Delegate = mitk::MessageDelegate1<Filer, const mitk::DataNode *>;
    void Added(const mitk::DataNode *node)
    {
      bool anat = false;
      if (m_Moving || node == m_Parent || !node->GetBoolProperty("anat", anat) || !anat)
        return;
      m_Moving = true;
      mitk::DataNode::Pointer moved = const_cast<mitk::DataNode *>(node);
      m_Storage->Remove(moved);
      m_Storage->Add(moved, m_Parent);
      m_Moving = false;
    }
    mitk::DataStorage *m_Storage;
    mitk::DataNode *m_Parent;
    bool m_Moving = false;
  };
} // namespace

TEST_F(ComboBoxTest, ANodeMovedWhileItsAddIsHandledHasOneRowAndLeavesWithIt)
{
  auto category = MakeNode("Anatomies", false);
  storage->Add(category);
  // The filer listens before the box, as a view that files nodes does.
  Filer filer(storage, category);
  QmitkDataStorageComboBox box(storage, predicate);
  std::vector<const mitk::DataNode *> reported;
  QObject::connect(&box, &QmitkDataStorageComboBox::OnSelectionChanged,
                   [&](const mitk::DataNode *node) { reported.push_back(node); });

  auto a = MakeNode("a", true);
  storage->Add(a);
  ASSERT_EQ(storage->GetSources(a)->size(), 1u);
  EXPECT_EQ(Items(box), QStringList{"a"});
  EXPECT_EQ(box.GetSelectedNode(), a);
  auto b = MakeNode("b", true);
  storage->Add(b);
  EXPECT_EQ(Items(box), (QStringList{"a", "b"}));

  storage->Remove(b);
  EXPECT_EQ(Items(box), QStringList{"a"});
  storage->Remove(a); // the chosen node leaves: nothing is chosen any more
  EXPECT_EQ(box.count(), 0);
  EXPECT_TRUE(box.GetSelectedNode().IsNull());
  const std::vector<const mitk::DataNode *> expected = {a.GetPointer(), nullptr};
  EXPECT_EQ(reported, expected);
}

// A node moved under another source is taken out and added again, marked as being moved
// meanwhile: it stays chosen, nothing is reported, and it takes its new place in storage order.
TEST_F(ComboBoxTest, AMovedNodeStaysChosenAndTakesItsNewPlace)
{
  auto category = MakeNode("category", false);
  auto a = MakeNode("a", true);
  auto b = MakeNode("b", true);
  for (const auto &node : {category, a, b})
    storage->Add(node);
  QmitkDataStorageComboBox box(storage, predicate);
  box.SetSelectedNode(a);
  std::vector<const mitk::DataNode *> reported;
  QObject::connect(&box, &QmitkDataStorageComboBox::OnSelectionChanged,
                   [&](const mitk::DataNode *node) { reported.push_back(node); });

  const auto move = [this](mitk::DataNode *node, mitk::DataNode *parent) {
    const mitk::DataStorage::MoveScope moving(storage, {node});
    EXPECT_TRUE(storage->IsBeingMoved(node));
    storage->Remove(node);
    storage->Add(node, parent);
  };
  move(a, category); // now after b in the storage
  EXPECT_FALSE(storage->IsBeingMoved(a));
  EXPECT_EQ(Items(box), (QStringList{"b", "a"}));
  EXPECT_EQ(box.GetSelectedNode(), a);
  EXPECT_EQ(box.currentText(), "a");
  move(b, category);
  EXPECT_EQ(Items(box), (QStringList{"a", "b"}));
  EXPECT_EQ(box.GetSelectedNode(), a);
  EXPECT_TRUE(reported.empty());

  // a removal is still one: the other node is chosen and reported
  storage->Remove(a);
  EXPECT_EQ(Items(box), QStringList{"b"});
  EXPECT_EQ(reported, std::vector<const mitk::DataNode *>{b.GetPointer()});
}

// A name is shown cut to what a chooser can draw, ended with an ellipsis; the node keeps its whole
// name. Cut between characters, never inside one: of 2-byte and 4-byte UTF-8 characters (a surrogate
// pair in Qt's text) no half is left.
TEST_F(ComboBoxTest, LongNamesAreShownCutAndKeptWhole)
{
  const QString ellipsis(QChar(0x2026));
  const QString accent = QString::fromUtf8("\xc3\xa9");     // 2 bytes of UTF-8
  const QString clef = QString::fromUtf8("\xf0\x9d\x84\x9e"); // 4 bytes, two UTF-16 units
  struct Case
  {
    const char *what;
    QString name;
    QString shown;
  };
  const std::vector<Case> cases = {
    {"short", "T1 anatomy", "T1 anatomy"},
    {"empty", "", ""},
    {"as long as is shown", QString(QmitkShownNameLength, 'a'), QString(QmitkShownNameLength, 'a')},
    {"one longer", QString(QmitkShownNameLength + 1, 'a'), QString(QmitkShownNameLength - 1, 'a') + ellipsis},
    {"1,040,000 characters", QString(1040000, 'n'), QString(QmitkShownNameLength - 1, 'n') + ellipsis},
    {"two-byte characters", accent.repeated(1000), accent.repeated(QmitkShownNameLength - 1) + ellipsis},
    {"four-byte characters", clef.repeated(1000), clef.repeated((QmitkShownNameLength - 2) / 2) + ellipsis},
    {"a four-byte character at the cut", QString(QmitkShownNameLength - 2, 'a') + clef.repeated(10),
     QString(QmitkShownNameLength - 2, 'a') + ellipsis},
  };
  for (const Case &test : cases)
  {
    SCOPED_TRACE(test.what);
    auto node = mitk::DataNode::New();
    node->SetName(test.name.toStdString());
    node->SetBoolProperty("anat", true);
    EXPECT_EQ(QmitkShownName(node), test.shown);
    EXPECT_LE(test.shown.size(), QmitkShownNameLength);

    QmitkDataStorageComboBox box(storage, predicate);
    storage->Add(node);
    ASSERT_EQ(box.count(), 1);
    EXPECT_EQ(box.itemText(0), test.shown);
    EXPECT_EQ(box.GetSelectedNode(), node);
    EXPECT_EQ(node->GetName(), test.name.toStdString()); // the property is left whole
    // A rename shows at once, cut as well.
    node->SetName(test.name.toStdString() + "x");
    EXPECT_EQ(box.itemText(0), QmitkShownName(test.name.toStdString() + "x"));
    storage->Remove(node);
  }
}
