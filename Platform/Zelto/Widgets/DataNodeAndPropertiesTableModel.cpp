/*
 * A flat Qt table with one row per storage node that the predicate accepts. Columns are named
 * "name", "color" or a property key. Storage add and remove events and one observer per node keep
 * the rows current: a changed node is re-tested and removed, inserted or repainted, and a node
 * being moved in the storage keeps its row and moves it. Free helpers turn a view's selection on
 * this model into nodes and keep a running list of selected nodes.
 */
#include "DataNodeAndPropertiesTableModel.h"

#include "QmitkShownName.h"
#include "mitkDataNodeObserver.h"

#include <QAbstractItemView>
#include <QColor>

#include <algorithm>
#include <set>

namespace Zelto
{
  namespace Widgets
  {
    namespace
    {
      using Delegate = mitk::MessageDelegate1<DataNodeAndPropertiesTableModel, const mitk::DataNode *>;
    }

    // A null storage gives a permanently empty table with no listeners.
    DataNodeAndPropertiesTableModel::DataNodeAndPropertiesTableModel(mitk::DataStorage *storage,
                                                                     const mitk::NodePredicateBase *predicate,
                                                                     const QStringList &columns, QObject *parent)
      : QAbstractTableModel(parent), m_DataStorage(storage), m_Predicate(predicate), m_Columns(columns)
    {
      if (!m_DataStorage)
        return;
      m_DataStorage->AddNodeEvent.AddListener(Delegate(this, &DataNodeAndPropertiesTableModel::StorageNodeAdded));
      m_DataStorage->RemoveNodeEvent.AddListener(Delegate(this, &DataNodeAndPropertiesTableModel::StorageNodeRemoved));
      const auto nodes = m_DataStorage->GetAll();
      for (const auto &node : *nodes)
      {
        // Every node is observed, accepted or not, because a later change may make it pass the
        // predicate.
        Observe(node);
        if (Accepts(node))
          m_Nodes.push_back(node);
      }
    }

    DataNodeAndPropertiesTableModel::~DataNodeAndPropertiesTableModel()
    {
      if (m_DataStorage)
      {
        m_DataStorage->AddNodeEvent.RemoveListener(Delegate(this, &DataNodeAndPropertiesTableModel::StorageNodeAdded));
        m_DataStorage->RemoveNodeEvent.RemoveListener(
          Delegate(this, &DataNodeAndPropertiesTableModel::StorageNodeRemoved));
      }
      // The observers' callbacks capture this, so they are dropped here in the body, while the
      // model is still whole.
      m_Observers.clear();
    }

    int DataNodeAndPropertiesTableModel::rowCount(const QModelIndex &parent) const
    {
      // Only the invisible root has rows, which keeps the model a flat table.
      return parent.isValid() ? 0 : static_cast<int>(m_Nodes.size());
    }

    int DataNodeAndPropertiesTableModel::columnCount(const QModelIndex &parent) const
    {
      return parent.isValid() ? 0 : static_cast<int>(m_Columns.size());
    }

    QVariant DataNodeAndPropertiesTableModel::data(const QModelIndex &index, int role) const
    {
      const mitk::DataNode *node = GetNode(index.row());
      if (!node || index.column() < 0 || index.column() >= m_Columns.size())
        return {};
      // Column names match case-insensitively: "Name" and "name" both give the shown name.
      const QString key = m_Columns[index.column()].toLower();
      if (key == QLatin1String("name"))
        return role == Qt::DisplayRole || role == Qt::ToolTipRole ? QVariant(QmitkShownName(node))
                                                                  : QVariant();
      if (key == QLatin1String("color"))
      {
        // Colour serves only the decoration and background roles. A node without a colour gives no
        // value.
        float rgb[3];
        if (role != Qt::DecorationRole && role != Qt::BackgroundRole)
          return {};
        if (!node->GetColor(rgb))
          return {};
        QColor colour;
        // Components are clamped to [0, 1], so a stored 1.2 shows as 1.0 rather than making an
        // invalid colour.
        colour.setRgbF(std::clamp(rgb[0], 0.0f, 1.0f), std::clamp(rgb[1], 0.0f, 1.0f), std::clamp(rgb[2], 0.0f, 1.0f));
        return colour;
      }
      // Any other column shows the property's text, and only for display. A missing property gives
      // an empty cell.
      if (role != Qt::DisplayRole)
        return {};
      const mitk::BaseProperty *property = node->GetProperty(key.toStdString().c_str());
      return property ? QVariant(QString::fromStdString(property->GetValueAsString())) : QVariant();
    }

    QVariant DataNodeAndPropertiesTableModel::headerData(int section, Qt::Orientation orientation, int role) const
    {
      if (role != Qt::DisplayRole)
        return {};
      if (orientation == Qt::Vertical)
        return section + 1;
      return section >= 0 && section < m_Columns.size() ? QVariant(m_Columns[section]) : QVariant();
    }

    mitk::DataNode *DataNodeAndPropertiesTableModel::GetNode(int row) const
    {
      // Out-of-range rows, negative ones included, give null rather than failing.
      if (row < 0 || static_cast<std::size_t>(row) >= m_Nodes.size())
        return nullptr;
      return m_Nodes[static_cast<std::size_t>(row)];
    }

    int DataNodeAndPropertiesTableModel::Find(const mitk::DataNode *node) const
    {
      // The search is linear in the number of rows. A node that is not listed gives -1.
      const auto it = std::find(m_Nodes.begin(), m_Nodes.end(), node);
      return it == m_Nodes.end() ? -1 : static_cast<int>(it - m_Nodes.begin());
    }

    bool DataNodeAndPropertiesTableModel::Accepts(const mitk::DataNode *node) const
    {
      // Null is never accepted. With no predicate, every other node is.
      return node && (!m_Predicate || m_Predicate->CheckNode(node));
    }

    void DataNodeAndPropertiesTableModel::Observe(const mitk::DataNode *node)
    {
      // Any change reported for the node re-runs NodeChanged, which re-tests it against the
      // predicate.
      m_Observers.emplace(node, std::make_unique<mitk::DataNodeObserver>(
                                  const_cast<mitk::DataNode *>(node), [this](const mitk::DataNode *n) { NodeChanged(n); }));
    }

    // Lists a node at its place in storage order.
    void DataNodeAndPropertiesTableModel::Insert(mitk::DataNode *node)
    {
      // PlaceInOrder gives the row at which the node keeps the storage's order among the listed
      // nodes.
      const int row = static_cast<int>(m_DataStorage->PlaceInOrder(m_Nodes, node));
      beginInsertRows(QModelIndex(), row, row);
      m_Nodes.insert(m_Nodes.begin() + row, node);
      endInsertRows();
    }

    // A listed node moved in the storage takes its new place (or leaves the table when no longer
    // accepted); its row moves, and with it the views' selection of it.
    void DataNodeAndPropertiesTableModel::NodeMoved(const mitk::DataNode *node)
    {
      // A node that no longer passes is handled as a change, which removes its row.
      if (!Accepts(node))
        return NodeChanged(node);
      const int from = Find(node);
      const int to = static_cast<int>(m_DataStorage->PlaceInOrder(m_Nodes, node));
      if (from < 0 || from == to)
        return;
      // Qt counts the destination before the row leaves.
      beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
      // The node is held in a local before erase so that it survives while it is out of the
      // vector.
      const mitk::DataNode::Pointer moved = m_Nodes[static_cast<std::size_t>(from)];
      m_Nodes.erase(m_Nodes.begin() + from);
      m_Nodes.insert(m_Nodes.begin() + to, moved);
      endMoveRows();
    }

    void DataNodeAndPropertiesTableModel::RemoveRow(int row)
    {
      // row must be a listed row. Both callers pass the result of Find only when it is
      // non-negative.
      beginRemoveRows(QModelIndex(), row, row);
      m_Nodes.erase(m_Nodes.begin() + row);
      endRemoveRows();
    }

    void DataNodeAndPropertiesTableModel::StorageNodeAdded(const mitk::DataNode *node)
    {
      // A moved node comes back with its row and its observer.
      if (m_DataStorage->IsBeingMoved(node) && Find(node) >= 0)
        return NodeMoved(node);
      Observe(node);
      // The Find check keeps a node that is already listed from getting a second row.
      if (Accepts(node) && Find(node) < 0)
        Insert(const_cast<mitk::DataNode *>(node));
    }

    void DataNodeAndPropertiesTableModel::StorageNodeRemoved(const mitk::DataNode *node)
    {
      // A node being moved is taken out only to come back: its row stays.
      if (m_DataStorage->IsBeingMoved(node))
        return;
      const int row = Find(node);
      if (row >= 0)
        RemoveRow(row);
      // The observer goes with the node, so a removed node's changes are no longer followed.
      m_Observers.erase(node);
    }

    void DataNodeAndPropertiesTableModel::NodeChanged(const mitk::DataNode *node)
    {
      const int row = Find(node);
      const bool accepted = Accepts(node);
      // A listed node that fails is removed, and an unlisted one that passes is inserted. A listed
      // one that still passes has its whole row repainted.
      if (row >= 0 && !accepted)
        RemoveRow(row);
      else if (row < 0 && accepted)
        Insert(const_cast<mitk::DataNode *>(node));
      else if (row >= 0 && !m_Columns.isEmpty())
        emit dataChanged(index(row, 0), index(row, static_cast<int>(m_Columns.size()) - 1));
    }

    std::vector<mitk::DataNode *> IndicesToNodes(const QAbstractItemView *view, const QItemSelection &selection)
    {
      std::vector<mitk::DataNode *> nodes;
      // A view whose model is not this table gives an empty list.
      const auto *model = view ? dynamic_cast<const DataNodeAndPropertiesTableModel *>(view->model()) : nullptr;
      if (!model)
        return nodes;
      // A selection holds one index per cell. The set keeps each row once, in ascending order.
      std::set<int> rows;
      for (const QModelIndex &index : selection.indexes())
        rows.insert(index.row());
      for (int row : rows)
        if (mitk::DataNode *node = model->GetNode(row))
          nodes.push_back(node);
      return nodes;
    }

    void UpdateSelected(const QAbstractItemView *view, const QItemSelection &selected, const QItemSelection &deselected,
                        std::vector<mitk::DataNode *> &list)
    {
      // Deselections are applied before selections, so a node both deselected and selected in one
      // update ends up in the list.
      for (mitk::DataNode *node : IndicesToNodes(view, deselected))
        list.erase(std::remove(list.begin(), list.end(), node), list.end());
      for (mitk::DataNode *node : IndicesToNodes(view, selected))
        if (std::find(list.begin(), list.end(), node) == list.end())
          list.push_back(node);
    }
  } // namespace Widgets
} // namespace Zelto
