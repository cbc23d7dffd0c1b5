#pragma once
// The base of the workbench's views. A view follows the workbench's data storage from its
// construction: NodeAdded after a node joined the storage, NodeRemoved before it leaves, and
// NodeChanged when a node or one of its properties changes (a rename, a visibility switch ...),
// SceneLoading before a scene's first node joins the storage (with the nodes to come) and
// SceneLoaded once they are all in (after their NodeAdded); OnSelectionChanged when the data
// manager's selection changes. Every call comes synchronously, on the GUI thread, from inside the
// change.

#include "berryQtViewPart.h"
#include "mitkDataNode.h"
#include "mitkDataStorage.h"

#include <QList>

#include <map>
#include <memory>

namespace mitk
{
  class DataNodeObserver;
  class IRenderWindowPart;
} // namespace mitk

class QmitkAbstractView : public berry::QtViewPart
{
  Q_OBJECT

public:
  QmitkAbstractView();
  ~QmitkAbstractView() override;

  // The workbench's data storage, as it was when the view was made (null without one).
  mitk::DataStorage::Pointer GetDataStorage() const;
  // The workbench's render windows and crosshair; null when it shows none.
  mitk::IRenderWindowPart *GetRenderWindowPart() const;
  // The data manager's selection, in the data manager's order.
  QList<mitk::DataNode::Pointer> GetDataManagerSelection() const;
  // Asks for a redraw of every render window.
  void RequestRenderWindowUpdate();

protected:
  virtual void NodeAdded(const mitk::DataNode *node);
  virtual void NodeRemoved(const mitk::DataNode *node);
  virtual void NodeChanged(const mitk::DataNode *node);
  virtual void SceneLoading(const mitk::DataStorage::SetOfObjects *nodes);
  virtual void SceneLoaded(const mitk::DataStorage::SetOfObjects *nodes);
  virtual void OnSelectionChanged(const QList<mitk::DataNode::Pointer> &nodes);

private:
  void StorageNodeAdded(const mitk::DataNode *node);
  void StorageNodeRemoved(const mitk::DataNode *node);
  void Observe(const mitk::DataNode *node);

  mitk::DataStorage::Pointer m_DataStorage;
  std::map<const mitk::DataNode *, std::unique_ptr<mitk::DataNodeObserver>> m_Observers;
};
