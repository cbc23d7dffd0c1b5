/*
 * The tests check that the table model follows a data storage and that the selection helpers turn
 * table selections into node lists. The fixture creates one QApplication for the whole process and
 * a fresh StandaloneDataStorage for each test. Add files named nodes, Names reads column 0, and
 * Rows builds full-row selections.
 */
#include "DataNodeAndPropertiesTableModel.h"

#include <mitkCuboid.h>
#include <mitkNodePredicateDataType.h>
#include <mitkStandaloneDataStorage.h>

#include <QApplication>
#include <QColor>
#include <QItemSelectionModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
  using Zelto::Widgets::DataNodeAndPropertiesTableModel;

  class DataNodeAndPropertiesTableModelTest : public testing::Test
  {
  protected:
    void SetUp() override
    {
      // The QApplication is static, so only the first SetUp creates it; later ones find it through
      // instance().
      if (!QCoreApplication::instance())
      {
        static int argc = 1;
        static char name[] = "ZeltoWidgetsTests";
        static char *argv[] = {name, nullptr};
        static QApplication application(argc, argv);
      }
      storage = mitk::StandaloneDataStorage::New();
    }

    // With cuboid false the node has no data, so the "Cuboid" data-type predicate refuses it.
    mitk::DataNode::Pointer Add(const char *name, bool cuboid = true)
    {
      auto node = mitk::DataNode::New();
      node->SetName(name);
      if (cuboid)
        node->SetData(mitk::Cuboid::New());
      storage->Add(node);
      return node;
    }

    static std::vector<std::string> Names(const DataNodeAndPropertiesTableModel &model)
    {
      std::vector<std::string> names;
      for (int row = 0; row < model.rowCount(); ++row)
        names.push_back(model.data(model.index(row, 0)).toString().toStdString());
      return names;
    }

    // Selects whole rows, from column 0 to the last column.
    static QItemSelection Rows(const QAbstractItemModel &model, std::initializer_list<int> rows)
    {
      QItemSelection selection;
      for (int row : rows)
        selection.select(model.index(row, 0), model.index(row, model.columnCount() - 1));
      return selection;
    }

    mitk::StandaloneDataStorage::Pointer storage;
  };
} // namespace

// Rows follow the storage in its order: accepted nodes only, additions in place, removals, a node
// that stops or starts being accepted, and renames and colours as they change.
TEST_F(DataNodeAndPropertiesTableModelTest, FollowsTheStorage)
{
  auto a = Add("a");
  Add("other", false);
  auto c = Add("c");
  auto predicate = mitk::NodePredicateDataType::New("Cuboid");
  // "other" has no data, so only a and c get rows, in storage order.
  DataNodeAndPropertiesTableModel model(storage, predicate, {"Name", "Color"});
  EXPECT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Color"));
  EXPECT_EQ(Names(model), (std::vector<std::string>{"a", "c"}));

  auto d = Add("d");
  EXPECT_EQ(Names(model), (std::vector<std::string>{"a", "c", "d"}));
  // Removing c moves d up to row 1, and row 2 no longer exists, so GetNode returns null for it.
  storage->Remove(c);
  EXPECT_EQ(Names(model), (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(model.Find(c), -1);
  EXPECT_EQ(model.GetNode(1), d.GetPointer());
  EXPECT_EQ(model.GetNode(2), nullptr);

  int changed = 0;
  QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changed; });
  a->SetName("renamed");
  a->SetColor(1.0f, 0.5f, 0.0f);
  // GE rather than EQ, because one property change may emit more than one dataChanged.
  EXPECT_GE(changed, 2);
  EXPECT_EQ(Names(model), (std::vector<std::string>{"renamed", "d"}));
  // The Color column gives the swatch as a QColor in DecorationRole.
  const QColor colour = model.data(model.index(0, 1), Qt::DecorationRole).value<QColor>();
  EXPECT_EQ(colour, QColor::fromRgbF(1.0f, 0.5f, 0.0f));

  // A node whose data stops matching leaves the table; given a cuboid again it comes back in place.
  a->SetData(nullptr);
  EXPECT_EQ(Names(model), (std::vector<std::string>{"d"}));
  a->SetData(mitk::Cuboid::New());
  EXPECT_EQ(Names(model), (std::vector<std::string>{"renamed", "d"}));
}

// Selected rows become nodes in row order, once each; the kept list loses the deselected nodes and
// gains the new ones at its end, the others keeping their places.
TEST_F(DataNodeAndPropertiesTableModelTest, SelectionsBecomeNodesAndKeepTheirOrder)
{
  auto a = Add("a");
  auto b = Add("b");
  auto c = Add("c");
  QTableView table;
  // A null predicate accepts all three nodes. Parenting the model to the table lets the table
  // delete it.
  auto *model = new DataNodeAndPropertiesTableModel(storage, nullptr, {"Name", "Color"}, &table);
  table.setModel(model);
  table.setSelectionBehavior(QAbstractItemView::SelectRows);

  // Rows are given as 2 then 0 but come back in row order: a, c.
  EXPECT_EQ(Zelto::Widgets::IndicesToNodes(&table, Rows(*model, {2, 0})),
            (std::vector<mitk::DataNode *>{a, c}));
  EXPECT_TRUE(Zelto::Widgets::IndicesToNodes(&table, QItemSelection()).empty());

  std::vector<mitk::DataNode *> list;
  QObject::connect(table.selectionModel(), &QItemSelectionModel::selectionChanged,
                   [&](const QItemSelection &selected, const QItemSelection &deselected) {
                     Zelto::Widgets::UpdateSelected(&table, selected, deselected, list);
                   });
  // Trace: selecting 2 gives [c], then 0 gives [c, a], then 1 gives [c, a, b], and deselecting 2
  // leaves [a, b].
  table.selectionModel()->select(Rows(*model, {2}), QItemSelectionModel::Select);
  table.selectionModel()->select(Rows(*model, {0}), QItemSelectionModel::Select);
  EXPECT_EQ(list, (std::vector<mitk::DataNode *>{c, a}));
  table.selectionModel()->select(Rows(*model, {1}), QItemSelectionModel::Select);
  table.selectionModel()->select(Rows(*model, {2}), QItemSelectionModel::Deselect);
  EXPECT_EQ(list, (std::vector<mitk::DataNode *>{a, b}));
  // Clearing reports every selected row as deselected, which empties the list.
  table.selectionModel()->clearSelection();
  EXPECT_TRUE(list.empty());
}
