/*
 * Base of the workbench views: it connects a view to the workbench's data storage and data manager
 * selection, and turns their events into virtual hooks that do nothing by default. The constructor
 * takes the storage once, registers four storage listeners and puts an observer on each node
 * already stored. Further observers are added as nodes join the storage and dropped as they leave.
 * The map m_Observers, keyed by node address, holds at most one observer per node, and each
 * observer reports its node's changes to NodeChanged. The destructor unregisters the listeners
 * with delegates equal to the ones registered.
 */
#include "QmitkAbstractView.h"

#include "mitkDataNodeObserver.h"
#include "mitkRenderingManager.h"
#include "mitkWorkbenchContext.h"

// The storage is read only here, so a later change of the workbench's storage does not reach this
// view.
QmitkAbstractView::QmitkAbstractView() : m_DataStorage(mitk::WorkbenchContext::GetInstance()->GetDataStorage())
{
  if (m_DataStorage)
  {
    m_DataStorage->AddNodeEvent.AddListener(
      mitk::MessageDelegate1<QmitkAbstractView, const mitk::DataNode *>(this, &QmitkAbstractView::StorageNodeAdded));
    m_DataStorage->RemoveNodeEvent.AddListener(
      mitk::MessageDelegate1<QmitkAbstractView, const mitk::DataNode *>(this, &QmitkAbstractView::StorageNodeRemoved));
    m_DataStorage->SceneLoadingEvent.AddListener(
      mitk::MessageDelegate1<QmitkAbstractView, const mitk::DataStorage::SetOfObjects *>(this,
                                                                                       &QmitkAbstractView::SceneLoading));
    m_DataStorage->SceneLoadedEvent.AddListener(
      mitk::MessageDelegate1<QmitkAbstractView, const mitk::DataStorage::SetOfObjects *>(this,
                                                                                       &QmitkAbstractView::SceneLoaded));
    // Nodes stored before the view existed get observers, and with them NodeChanged, but no
    // NodeAdded call.
    const auto nodes = m_DataStorage->GetAll();
    for (const auto &node : *nodes)
      Observe(node);
  }
  // With this view as the context object, Qt drops the connection when the view is destroyed.
  connect(mitk::WorkbenchContext::GetInstance(), &mitk::WorkbenchContext::DataManagerSelectionChanged, this,
          [this](const QList<mitk::DataNode::Pointer> &nodes) { OnSelectionChanged(nodes); });
}

QmitkAbstractView::~QmitkAbstractView()
{
  if (m_DataStorage)
  {
    // Removal matches by delegate, so each line must name the same object and method that the
    // constructor registered.
    m_DataStorage->AddNodeEvent.RemoveListener(
      mitk::MessageDelegate1<QmitkAbstractView, const mitk::DataNode *>(this, &QmitkAbstractView::StorageNodeAdded));
    m_DataStorage->RemoveNodeEvent.RemoveListener(
      mitk::MessageDelegate1<QmitkAbstractView, const mitk::DataNode *>(this, &QmitkAbstractView::StorageNodeRemoved));
    m_DataStorage->SceneLoadingEvent.RemoveListener(
      mitk::MessageDelegate1<QmitkAbstractView, const mitk::DataStorage::SetOfObjects *>(this,
                                                                                       &QmitkAbstractView::SceneLoading));
    m_DataStorage->SceneLoadedEvent.RemoveListener(
      mitk::MessageDelegate1<QmitkAbstractView, const mitk::DataStorage::SetOfObjects *>(this,
                                                                                       &QmitkAbstractView::SceneLoaded));
  }
  // The observers call NodeChanged on this view, so they are destroyed here, before the view's
  // base part goes.
  m_Observers.clear();
}

mitk::DataStorage::Pointer QmitkAbstractView::GetDataStorage() const
{
  return m_DataStorage;
}

mitk::IRenderWindowPart *QmitkAbstractView::GetRenderWindowPart() const
{
  return mitk::WorkbenchContext::GetInstance()->GetRenderWindowPart();
}

QList<mitk::DataNode::Pointer> QmitkAbstractView::GetDataManagerSelection() const
{
  return mitk::WorkbenchContext::GetInstance()->GetDataManagerSelection();
}

void QmitkAbstractView::RequestRenderWindowUpdate()
{
  mitk::RenderingManager::GetInstance()->RequestUpdateAll();
}

// The hooks do nothing by default; a subclass overrides only those it needs.
void QmitkAbstractView::NodeAdded(const mitk::DataNode *) {}
void QmitkAbstractView::NodeRemoved(const mitk::DataNode *) {}
void QmitkAbstractView::NodeChanged(const mitk::DataNode *) {}
void QmitkAbstractView::SceneLoading(const mitk::DataStorage::SetOfObjects *) {}
void QmitkAbstractView::SceneLoaded(const mitk::DataStorage::SetOfObjects *) {}
void QmitkAbstractView::OnSelectionChanged(const QList<mitk::DataNode::Pointer> &) {}

void QmitkAbstractView::Observe(const mitk::DataNode *node)
{
  // Skips null and already observed nodes, which keeps one observer per node even if a node is
  // reported twice.
  if (!node || m_Observers.count(node))
    return;
  m_Observers.emplace(node, std::make_unique<mitk::DataNodeObserver>(
                              const_cast<mitk::DataNode *>(node), [this](const mitk::DataNode *n) { NodeChanged(n); }));
}

void QmitkAbstractView::StorageNodeAdded(const mitk::DataNode *node)
{
  // The node is observed before NodeAdded runs, so changes a subclass makes inside NodeAdded
  // already reach NodeChanged.
  Observe(node);
  NodeAdded(node);
}

void QmitkAbstractView::StorageNodeRemoved(const mitk::DataNode *node)
{
  // The subclass hears of the removal while the node still has its observer. Erasing a node that
  // was never observed changes nothing.
  NodeRemoved(node);
  m_Observers.erase(node);
}
