#pragma once
// The data manager: the nodes of the data storage as a tree in which every node sits under its
// first source, with a check box for its visibility; names are edited in place. A node that
// joins the storage is drawn over the nodes already there (its "layer" one above theirs) unless it
// brings a layer or has a "fixedLayer". The selection
// (several nodes at once) is published to the views through the workbench context. Its context
// menu holds the entries the plug-ins declare for the selected nodes' kinds
// ("org.mitk.gui.qt.datamanager.contextMenuActions"), in sub-menus where they name one, and the
// workbench's own entries (Reinit, Remove).

#include "mitkDataNode.h"
#include "mitkDataStorage.h"

#include <QWidget>

#include <map>
#include <memory>
#include <set>
#include <unordered_map>

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace mitk
{
  class DataNodeObserver;
}

class QmitkDataManagerView : public QWidget
{
  Q_OBJECT

public:
  explicit QmitkDataManagerView(QWidget *parent = nullptr);
  ~QmitkDataManagerView() override;

  void SetDataStorage(mitk::DataStorage *storage);

  QTreeWidget *GetTree() const { return m_Tree; }
  // The item showing a node; null when it is not shown.
  QTreeWidgetItem *GetItem(const mitk::DataNode *node) const;
  mitk::DataNode *GetNode(const QTreeWidgetItem *item) const;

  // The selected nodes, in tree order.
  QList<mitk::DataNode::Pointer> GetSelectedNodes() const;
  void SetSelectedNodes(const QList<mitk::DataNode::Pointer> &nodes);

  // Removes the selected nodes and everything derived from them, but for the nodes marked
  // "undeletable": those stay, with what is under them unless selected itself, and a message
  // names them.
  void RemoveSelectedNodes();

  // The context menu for the current selection (null for an empty selection), owned by the caller.
  QMenu *CreateContextMenu(QWidget *parent = nullptr);

  // Makes the action of a plug-in class by name and runs it on the nodes. False, after telling
  // the log, when the class is unknown, is no context-menu action or throws.
  bool RunAction(const QString &className, const QList<mitk::DataNode::Pointer> &nodes);

signals:
  // The user asked to point the render windows at the selected nodes.
  void ReinitRequested(const QList<mitk::DataNode::Pointer> &nodes);

private:
  // What a node joining the storage gets: its layer, and an image its display properties.
  void PrepareNewNode(mitk::DataNode *node) const;
  // Keeps m_Layers up to date with the node's layer (counted unless it has a "fixedLayer").
  void NoteLayer(const mitk::DataNode *node);
  void ForgetLayer(const mitk::DataNode *node);
  void StorageNodeAdded(const mitk::DataNode *node);
  void StorageNodeRemoved(const mitk::DataNode *node);
  void NodeChanged(const mitk::DataNode *node);
  void ItemChanged(QTreeWidgetItem *item, int column);
  void SelectionChanged();
  void ShowContextMenu(const QPoint &position);
  void Clear();
  void UpdateItem(QTreeWidgetItem *item, const mitk::DataNode *node);
  bool HasChildren(const mitk::DataNode *node) const;

  QTreeWidget *m_Tree;
  mitk::DataStorage::Pointer m_DataStorage;
  std::map<const mitk::DataNode *, QTreeWidgetItem *> m_Items;
  std::unordered_map<const QTreeWidgetItem *, const mitk::DataNode *> m_Nodes;
  // The layers of the nodes shown, to put a new node above them without looking at every node.
  std::map<const mitk::DataNode *, int> m_LayerOf;
  std::multiset<int> m_Layers;
  std::map<const mitk::DataNode *, std::unique_ptr<mitk::DataNodeObserver>> m_Observers;
  bool m_Updating = false;
};
