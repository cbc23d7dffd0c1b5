#include "QmitkDataManagerView.h"
#include "QmitkShownName.h"
#include "WorkbenchTestSupport.h"

#include "mitkWorkbenchContext.h"

#include <mitkStandaloneDataStorage.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
  mitk::DataNode::Pointer MakeNode(const char *name, mitk::BaseData *data = nullptr)
  {
    auto node = mitk::DataNode::New();
    node->SetName(name);
    node->SetData(data);
    return node;
  }

  class DataManagerTest : public testing::Test
  {
  protected:
    void SetUp() override
    {
      WorkbenchTest::EnsureOffscreenApplication();
      storage = mitk::StandaloneDataStorage::New();
      manager = std::make_unique<QmitkDataManagerView>();
      manager->SetDataStorage(storage);
    }
    void TearDown() override
    {
      manager.reset();
      mitk::WorkbenchContext::GetInstance()->SetDataManagerSelection({});
    }

    // The tree as text: "name[children...]", hidden nodes marked "-"; items not listed left out.
    QString Tree(QTreeWidgetItem *item = nullptr) const
    {
      QStringList parts;
      const int count = item ? item->childCount() : manager->GetTree()->topLevelItemCount();
      for (int i = 0; i < count; ++i)
      {
        QTreeWidgetItem *child = item ? item->child(i) : manager->GetTree()->topLevelItem(i);
        if (child->isHidden())
          continue;
        QString text = (child->checkState(0) == Qt::Checked ? QString() : QStringLiteral("-")) + child->text(0);
        if (child->childCount() > 0)
          text += QLatin1Char('[') + Tree(child) + QLatin1Char(']');
        parts << text;
      }
      return parts.join(QLatin1Char(' '));
    }

    // The entries of a menu as text, sub-menus as "label{entries}".
    static QString Entries(const QMenu *menu)
    {
      QStringList parts;
      for (QAction *action : menu->actions())
      {
        if (action->isSeparator())
          parts << QStringLiteral("|");
        else if (action->menu())
          parts << action->text() + QLatin1Char('{') + Entries(action->menu()) + QLatin1Char('}');
        else
          parts << action->text();
      }
      return parts.join(QLatin1Char(','));
    }

    static QAction *FindAction(const QMenu *menu, const QString &text) { return QtTestInput::FindAction(menu, text); }

    mitk::StandaloneDataStorage::Pointer storage;
    std::unique_ptr<QmitkDataManagerView> manager;
  };
} // namespace

TEST_F(DataManagerTest, TreeOfSourcesFollowsTheStorage)
{
  auto a = MakeNode("a");
  auto b = MakeNode("b");
  auto c = MakeNode("c");
  auto d = MakeNode("d");
  storage->Add(a);
  storage->Add(b, a);
  storage->Add(c, b);
  storage->Add(d);
  EXPECT_EQ(Tree(), QStringLiteral("a[b[c]] d"));

  a->SetName("anatomy"); // renamed in the storage
  c->SetVisibility(false);
  EXPECT_EQ(Tree(), QStringLiteral("anatomy[b[-c]] d"));

  manager->GetItem(d)->setText(0, QStringLiteral("renamed")); // renamed in place
  EXPECT_EQ(d->GetName(), "renamed");
  manager->GetItem(d)->setText(0, QString()); // an empty name is refused
  EXPECT_EQ(d->GetName(), "renamed");
  EXPECT_EQ(manager->GetItem(d)->text(0), QStringLiteral("renamed"));
  manager->GetItem(c)->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(c->IsVisible(nullptr));
  manager->GetItem(a)->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(a->IsVisible(nullptr));

  storage->Remove(b); // its derivation stays, now at the top
  EXPECT_EQ(Tree(), QStringLiteral("-anatomy renamed c"));
  EXPECT_EQ(manager->GetItem(b), nullptr);

  // Helper objects are not listed, for as long as they are helpers.
  auto helper = MakeNode("output");
  helper->SetBoolProperty("helper object", true);
  storage->Add(helper);
  EXPECT_EQ(Tree(), QStringLiteral("-anatomy renamed c"));
  helper->SetBoolProperty("helper object", false);
  EXPECT_EQ(Tree(), QStringLiteral("-anatomy renamed c output"));
  helper->SetBoolProperty("helper object", true);
  EXPECT_EQ(Tree(), QStringLiteral("-anatomy renamed c"));
  storage->Remove(helper);

  // A data manager given a filled storage shows it whole.
  QmitkDataManagerView second;
  second.SetDataStorage(storage);
  EXPECT_EQ(second.GetTree()->topLevelItemCount(), 3);
}

// Twenty nodes named with 1,040,000 characters each (a scene may bring such names): the tree shows
// each name cut to what it can draw, and the nodes keep their names whole through what the tree does
// (their visibility switched from the check box, another node renamed). Typing another name still
// renames the node.
TEST_F(DataManagerTest, LongNamesAreShownCutAndKeptWhole)
{
  std::vector<mitk::DataNode::Pointer> nodes;
  for (int i = 0; i < 20; ++i)
  {
    const std::string name = std::to_string(i) + std::string(1040000, 'n');
    nodes.push_back(MakeNode(name.c_str()));
    storage->Add(nodes.back());
  }
  for (int i = 0; i < 20; ++i)
  {
    QTreeWidgetItem *item = manager->GetItem(nodes[i]);
    ASSERT_NE(item, nullptr);
    EXPECT_LE(item->text(0).size(), QmitkShownNameLength);
    EXPECT_TRUE(item->text(0).startsWith(QString::number(i) + QStringLiteral("nnn")));
    EXPECT_TRUE(item->text(0).endsWith(QChar(0x2026)));
    item->setCheckState(0, Qt::Unchecked); // through the tree's item change
    EXPECT_FALSE(nodes[i]->IsVisible(nullptr));
    EXPECT_EQ(nodes[i]->GetName().size(), 1040000u + std::to_string(i).size());
  }
  QTreeWidgetItem *first = manager->GetItem(nodes[0]);
  first->setText(0, QStringLiteral("short"));
  EXPECT_EQ(nodes[0]->GetName(), "short");
  EXPECT_EQ(first->text(0), QStringLiteral("short"));
  EXPECT_EQ(nodes[1]->GetName(), "1" + std::string(1040000, 'n'));
}

TEST_F(DataManagerTest, SelectionIsPublishedAndRemovalTakesTheDerivations)
{
  auto a = MakeNode("a");
  auto b = MakeNode("b");
  auto c = MakeNode("c");
  auto d = MakeNode("d");
  storage->Add(a);
  storage->Add(b, a);
  storage->Add(c, b);
  storage->Add(d);

  manager->GetItem(d)->setSelected(true);
  manager->GetItem(a)->setSelected(true);
  const QList<mitk::DataNode::Pointer> inTreeOrder = {a, d};
  EXPECT_EQ(mitk::WorkbenchContext::GetInstance()->GetDataManagerSelection(), inTreeOrder);
  EXPECT_EQ(manager->GetSelectedNodes(), inTreeOrder);

  manager->SetSelectedNodes({a});
  EXPECT_EQ(mitk::WorkbenchContext::GetInstance()->GetDataManagerSelection(), QList<mitk::DataNode::Pointer>{a});
  manager->RemoveSelectedNodes();
  EXPECT_EQ(storage->GetAll()->size(), 1u);
  EXPECT_TRUE(storage->Exists(d));
  EXPECT_EQ(Tree(), QStringLiteral("d"));
  EXPECT_TRUE(mitk::WorkbenchContext::GetInstance()->GetDataManagerSelection().isEmpty());
}

// A node marked "undeletable" (a category the views file their nodes under) stays when Remove
// (the menu entry or the Delete key) takes the selection, and so does what is under it unless it
// was selected itself; the user is told which node stayed.
TEST_F(DataManagerTest, RemoveLeavesAnUndeletableNodeAndWhatIsUnderItInPlace)
{
  WorkbenchTest::RecordingDialogs dialogs;
  auto category = MakeNode("ROIs");
  category->SetBoolProperty("undeletable", true);
  auto cube = MakeNode("cube");
  auto ball = MakeNode("ball");
  auto other = MakeNode("other");
  storage->Add(category);
  storage->Add(cube, category);
  storage->Add(ball, category);
  storage->Add(other);
  manager->resize(400, 600);
  manager->show();
  manager->activateWindow();
  QApplication::setActiveWindow(manager.get());
  QCoreApplication::processEvents();

  struct Case
  {
    const char *what;
    std::function<void()> remove;
  };
  const std::vector<Case> roads = {
    {"the menu entry",
     [this] {
       std::unique_ptr<QMenu> menu(manager->CreateContextMenu());
       ASSERT_NE(menu, nullptr);
       QAction *remove = FindAction(menu.get(), QStringLiteral("Remove"));
       ASSERT_NE(remove, nullptr);
       remove->trigger();
     }},
    {"the Delete key",
     [this] {
       manager->GetTree()->setFocus(Qt::MouseFocusReason);
       WorkbenchTest::Key(manager->GetTree(), Qt::Key_Delete);
     }},
  };
  for (const Case &road : roads)
  {
    SCOPED_TRACE(road.what);
    dialogs.texts.clear();
    // the category alone: nothing goes
    manager->SetSelectedNodes({category});
    road.remove();
    EXPECT_EQ(storage->GetAll()->size(), 4u);
    ASSERT_EQ(dialogs.texts.size(), 1);
    EXPECT_TRUE(dialogs.texts.front().contains(QStringLiteral("\"ROIs\""))) << dialogs.texts.front().toStdString();
    EXPECT_EQ(Tree(), QStringLiteral("ROIs[cube ball] other"));
  }

  // with a node under it selected too: that node goes, the category and the rest stay
  dialogs.texts.clear();
  manager->SetSelectedNodes({category, cube});
  manager->RemoveSelectedNodes();
  EXPECT_FALSE(storage->Exists(cube));
  EXPECT_TRUE(storage->Exists(category));
  EXPECT_TRUE(storage->Exists(ball));
  EXPECT_EQ(dialogs.texts.size(), 1);
  EXPECT_EQ(Tree(), QStringLiteral("ROIs[ball] other"));

  // nothing undeletable selected: no message
  dialogs.texts.clear();
  manager->SetSelectedNodes({other});
  manager->RemoveSelectedNodes();
  EXPECT_FALSE(storage->Exists(other));
  EXPECT_TRUE(dialogs.texts.isEmpty());
}

TEST_F(DataManagerTest, ContextMenuHoldsThePluginEntriesForTheSelectedKinds)
{
  auto image = MakeNode("image", WorkbenchTest::MakeImage());
  auto mask = MakeNode("mask", WorkbenchTest::MakeImage());
  mask->SetBoolProperty("binary", true);
  auto plain = MakeNode("plain");
  storage->Add(image);
  storage->Add(mask, image);
  storage->Add(plain);

  struct Case
  {
    QList<mitk::DataNode::Pointer> selection;
    QString entries;
  };
  const QString own = QStringLiteral(",|,Reinit,Remove");
  const Case cases[] = {
    {{image}, QStringLiteral("Marks{Mark image},Mark parent,Mark any,Missing class,Not an action") + own},
    {{mask}, QStringLiteral("Marks{Mark image,Mark mask},Mark any,Missing class,Not an action") + own},
    {{plain}, QStringLiteral("Mark any,Missing class,Not an action") + own},
    {{image, plain}, QStringLiteral("Mark any,Missing class,Not an action") + own},
  };
  for (const Case &c : cases)
  {
    manager->SetSelectedNodes(c.selection);
    std::unique_ptr<QMenu> menu(manager->CreateContextMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Entries(menu.get()), c.entries) << c.entries.toStdString();
  }

  manager->SetSelectedNodes({});
  EXPECT_EQ(manager->CreateContextMenu(), nullptr);

  // Choosing an entry makes the plug-in's action, gives it the storage and runs it on the selection.
  manager->SetSelectedNodes({mask});
  std::unique_ptr<QMenu> menu(manager->CreateContextMenu());
  FindAction(menu.get(), QStringLiteral("Mark mask"))->trigger();
  FindAction(menu.get(), QStringLiteral("Mark any"))->trigger();
  int marked = 0;
  EXPECT_TRUE(mask->GetIntProperty("marked", marked));
  EXPECT_EQ(marked, 2);
  bool hadStorage = false;
  EXPECT_TRUE(mask->GetBoolProperty("had storage", hadStorage) && hadStorage);

  // Entries whose class is missing or is no action do nothing.
  FindAction(menu.get(), QStringLiteral("Missing class"))->trigger();
  FindAction(menu.get(), QStringLiteral("Not an action"))->trigger();
  EXPECT_FALSE(manager->RunAction(QStringLiteral("NoSuchAction"), {mask}));
  EXPECT_FALSE(manager->RunAction(QStringLiteral("MarkView"), {mask}));
  mask->GetIntProperty("marked", marked);
  EXPECT_EQ(marked, 2);

  // The plug-in's icon is found in its resources.
  QAction *marks = nullptr;
  for (QAction *action : menu->actions())
    if (action->text() == QStringLiteral("Marks"))
      marks = action;
  ASSERT_NE(marks, nullptr);
  EXPECT_FALSE(marks->icon().isNull());
}

TEST_F(DataManagerTest, HiddenNodesKeepACheckBoxThatShowsThemAgain)
{
  manager->show();
  auto category = MakeNode("category");
  storage->Add(category);
  struct Case
  {
    const char *name;
    bool moved; // taken out and put back under the category, as a view files what it finds
  };
  const Case cases[] = {{"added hidden", false}, {"hidden, then filed", true}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    auto node = MakeNode(c.name, WorkbenchTest::MakeImage());
    if (!c.moved)
      node->SetVisibility(false);
    storage->Add(node);
    if (c.moved)
    {
      node->SetVisibility(false);
      storage->Remove(node);
      storage->Add(node, category);
    }
    QTreeWidgetItem *item = manager->GetItem(node);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->data(0, Qt::CheckStateRole).isValid());
    EXPECT_EQ(item->checkState(0), Qt::Unchecked);

    // Space on the current row ticks its box: the node shows again.
    manager->GetTree()->setCurrentItem(item);
    WorkbenchTest::Key(manager->GetTree(), Qt::Key_Space, QStringLiteral(" "));
    QCoreApplication::processEvents();
    EXPECT_TRUE(node->IsVisible(nullptr));
    EXPECT_EQ(item->checkState(0), Qt::Checked);
  }
}

TEST_F(DataManagerTest, ANewNodeIsDrawnOverThoseThereUnlessItBringsOrFixesItsLayer)
{
  auto anatomy = MakeNode("anatomy", WorkbenchTest::MakeImage());
  storage->Add(anatomy);
  auto region = MakeNode("region", WorkbenchTest::MakeImage());
  region->SetIntProperty("layer", 899);
  region->SetBoolProperty("fixedLayer", true);
  storage->Add(region);
  auto density = MakeNode("density", WorkbenchTest::MakeImage());
  storage->Add(density);
  auto stored = MakeNode("stored");
  stored->SetIntProperty("layer", 7);
  storage->Add(stored);
  auto latest = MakeNode("latest");
  storage->Add(latest);

  struct Case
  {
    mitk::DataNode *node;
    int layer;
  };
  const Case cases[] = {{anatomy, 1}, {region, 899}, {density, 2}, {stored, 7}, {latest, 8}};
  for (const Case &c : cases)
  {
    int layer = -1;
    EXPECT_TRUE(c.node->GetIntProperty("layer", layer)) << c.node->GetName();
    EXPECT_EQ(layer, c.layer) << c.node->GetName();
  }

  // Taken out and put back (filed by a view): the node keeps its place.
  storage->Remove(anatomy);
  storage->Add(anatomy);
  int layer = -1;
  anatomy->GetIntProperty("layer", layer);
  EXPECT_EQ(layer, 1);

  // The highest layer follows the nodes' layers as they change and as nodes leave.
  struct Step
  {
    const char *what;
    std::function<void()> change;
    int layerOfNext;
  };
  const Step steps[] = {
    {"a layer raised", [&] { stored->SetIntProperty("layer", 20); }, 21},
    {"the highest nodes removed",
     [&]
     {
       storage->Remove(stored);
       storage->Remove(storage->GetNamedNode("next 1"));
     },
     9},
    {"a layer lowered", [&] { latest->SetIntProperty("layer", 0); }, 10},
    {"the highest layer fixed", [&] { storage->GetNamedNode("next 3")->SetBoolProperty("fixedLayer", true); }, 10},
    {"layers taken away",
     [&]
     {
       storage->GetNamedNode("next 2")->GetPropertyList()->DeleteProperty("layer");
       storage->GetNamedNode("next 4")->GetPropertyList()->DeleteProperty("layer");
     },
     3},
  };
  int added = 1;
  for (const Step &step : steps)
  {
    SCOPED_TRACE(step.what);
    step.change();
    auto next = MakeNode(("next " + std::to_string(added++)).c_str());
    storage->Add(next);
    layer = -1;
    next->GetIntProperty("layer", layer);
    EXPECT_EQ(layer, step.layerOfNext);
  }

  // Images have their display properties as soon as they are there: a level window and a
  // lookup table that can be watched.
  mitk::LevelWindow levelWindow;
  EXPECT_TRUE(density->GetLevelWindow(levelWindow));
  EXPECT_NE(density->GetProperty("LookupTable"), nullptr);
}
