#pragma once
// A table of the data-storage nodes a predicate accepts (all nodes without one), one row per node
// in storage order, one column per property: "Name" shows the node's name, "Color" a swatch of its
// colour, any other column the text of the property of that name in lower case. The table follows
// the storage: nodes added or removed (a node moved under other sources, DataStorage::IsBeingMoved,
// keeps its row and the views' selection of it), and nodes whose properties change (a rename, a new colour,
// a change that makes the predicate accept or refuse them).
//
// Beside it, two helpers for views that keep their own list of the nodes selected in such a table.

#include <mitkDataNode.h>
#include <mitkDataStorage.h>
#include <mitkNodePredicateBase.h>

#include <QAbstractTableModel>
#include <QItemSelection>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class QAbstractItemView;

namespace mitk
{
  class DataNodeObserver;
}

namespace Zelto
{
  namespace Widgets
  {
    class DataNodeAndPropertiesTableModel : public QAbstractTableModel
    {
      Q_OBJECT

    public:
      DataNodeAndPropertiesTableModel(mitk::DataStorage *storage, const mitk::NodePredicateBase *predicate,
                                      const QStringList &columns, QObject *parent = nullptr);
      ~DataNodeAndPropertiesTableModel() override;
      DataNodeAndPropertiesTableModel(const DataNodeAndPropertiesTableModel &) = delete;
      DataNodeAndPropertiesTableModel &operator=(const DataNodeAndPropertiesTableModel &) = delete;

      int rowCount(const QModelIndex &parent = QModelIndex()) const override;
      int columnCount(const QModelIndex &parent = QModelIndex()) const override;
      QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
      QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

      // The node of a row; null outside the table.
      mitk::DataNode *GetNode(int row) const;
      // The row of a node; -1 when it is not listed.
      int Find(const mitk::DataNode *node) const;

    private:
      void StorageNodeAdded(const mitk::DataNode *node);
      void StorageNodeRemoved(const mitk::DataNode *node);
      void NodeChanged(const mitk::DataNode *node);
      void Observe(const mitk::DataNode *node);
      bool Accepts(const mitk::DataNode *node) const;
      void Insert(mitk::DataNode *node);
      void NodeMoved(const mitk::DataNode *node);
      void RemoveRow(int row);

      mitk::DataStorage::Pointer m_DataStorage;
      mitk::NodePredicateBase::ConstPointer m_Predicate;
      QStringList m_Columns;
      // Parallel to the rows.
      std::vector<mitk::DataNode::Pointer> m_Nodes;
      std::map<const mitk::DataNode *, std::unique_ptr<mitk::DataNodeObserver>> m_Observers;
    };

    // The nodes of the rows touched by a selection of the view's table model (a
    // DataNodeAndPropertiesTableModel), each once, in row order. Rows the model no longer has are
    // skipped.
    std::vector<mitk::DataNode *> IndicesToNodes(const QAbstractItemView *view, const QItemSelection &selection);

    // Brings a list of selected nodes up to date with one selection change: the deselected nodes
    // leave it, the newly selected ones not yet in it are appended in row order; the others keep
    // their places.
    void UpdateSelected(const QAbstractItemView *view, const QItemSelection &selected, const QItemSelection &deselected,
                        std::vector<mitk::DataNode *> &list);
  } // namespace Widgets
} // namespace Zelto
