#pragma once
// A combo box listing, by name, the nodes of a data storage that a predicate accepts (all nodes
// without one), in storage order. It follows the storage: nodes added or removed, renamed, or
// changed so that the predicate now accepts or refuses them. A node moved in the storage (taken
// out and added again under other sources, DataStorage::IsBeingMoved) keeps its place in the list
// and stays chosen. OnSelectionChanged reports every change of the chosen node (null when none is
// left).

#include "mitkDataNode.h"
#include "mitkDataStorage.h"
#include "mitkNodePredicateBase.h"

#include <QComboBox>

#include <map>
#include <memory>
#include <vector>

namespace mitk
{
  class DataNodeObserver;
}

class QmitkDataStorageComboBox : public QComboBox
{
  Q_OBJECT

public:
  // With autoSelectNewNodes a node that joins the list becomes the chosen one; otherwise the
  // choice stays (an empty box chooses its first node).
  explicit QmitkDataStorageComboBox(QWidget *parent = nullptr, bool autoSelectNewNodes = false);
  QmitkDataStorageComboBox(mitk::DataStorage *storage,
                           const mitk::NodePredicateBase *predicate,
                           QWidget *parent = nullptr,
                           bool autoSelectNewNodes = false);
  ~QmitkDataStorageComboBox() override;

  void SetDataStorage(mitk::DataStorage *storage);
  mitk::DataStorage::Pointer GetDataStorage() const { return m_DataStorage; }
  void SetPredicate(const mitk::NodePredicateBase *predicate);
  const mitk::NodePredicateBase *GetPredicate() const { return m_Predicate; }
  void SetAutoSelectNewItems(bool autoSelect) { m_AutoSelectNewNodes = autoSelect; }
  bool GetAutoSelectNewItems() const { return m_AutoSelectNewNodes; }

  // The chosen node; null when the list is empty.
  mitk::DataNode::Pointer GetSelectedNode() const;
  // The node at a row; null outside the list.
  mitk::DataNode::Pointer GetNode(int index) const;
  // The row of a node; -1 when it is not listed.
  int Find(const mitk::DataNode *node) const;
  // Chooses a listed node; anything else changes nothing.
  void SetSelectedNode(const mitk::DataNode *node);
  // The listed nodes, in order.
  std::vector<mitk::DataNode::Pointer> GetNodes() const { return m_Nodes; }

signals:
  void OnSelectionChanged(const mitk::DataNode *node);

private:
  void Reset();
  void Detach();
  void StorageNodeAdded(const mitk::DataNode *node);
  void StorageNodeRemoved(const mitk::DataNode *node);
  void NodeChanged(const mitk::DataNode *node);
  bool Accepts(const mitk::DataNode *node) const;
  int RowInStorageOrder(const mitk::DataNode *node) const;
  void Insert(mitk::DataNode *node);
  void NodeMoved(const mitk::DataNode *node);
  void RemoveRow(int row);
  void IndexChanged(int index);
  // The node's name cut to what a chooser can draw (QmitkShownName).
  static QString DisplayName(const mitk::DataNode *node);

  mitk::DataStorage::Pointer m_DataStorage;
  mitk::NodePredicateBase::ConstPointer m_Predicate;
  bool m_AutoSelectNewNodes;
  // Parallel to the rows.
  std::vector<mitk::DataNode::Pointer> m_Nodes;
  std::map<const mitk::DataNode *, std::unique_ptr<mitk::DataNodeObserver>> m_Observers;
  const mitk::DataNode *m_LastReported = nullptr;
  bool m_Reported = false;
};
