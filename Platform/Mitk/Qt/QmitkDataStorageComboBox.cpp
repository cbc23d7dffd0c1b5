#include "QmitkDataStorageComboBox.h"

#include "QmitkShownName.h"
#include "mitkDataNodeObserver.h"

#include <algorithm>

using Delegate = mitk::MessageDelegate1<QmitkDataStorageComboBox, const mitk::DataNode *>;

QmitkDataStorageComboBox::QmitkDataStorageComboBox(QWidget *parent, bool autoSelectNewNodes)
  : QComboBox(parent), m_AutoSelectNewNodes(autoSelectNewNodes)
{
  connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, &QmitkDataStorageComboBox::IndexChanged);
}

QmitkDataStorageComboBox::QmitkDataStorageComboBox(mitk::DataStorage *storage,
                                                   const mitk::NodePredicateBase *predicate,
                                                   QWidget *parent,
                                                   bool autoSelectNewNodes)
  : QmitkDataStorageComboBox(parent, autoSelectNewNodes)
{
  m_Predicate = predicate;
  SetDataStorage(storage);
}

QmitkDataStorageComboBox::~QmitkDataStorageComboBox()
{
  Detach();
}

void QmitkDataStorageComboBox::Detach()
{
  if (m_DataStorage)
  {
    m_DataStorage->AddNodeEvent.RemoveListener(Delegate(this, &QmitkDataStorageComboBox::StorageNodeAdded));
    m_DataStorage->RemoveNodeEvent.RemoveListener(Delegate(this, &QmitkDataStorageComboBox::StorageNodeRemoved));
  }
  m_Observers.clear();
}

void QmitkDataStorageComboBox::SetDataStorage(mitk::DataStorage *storage)
{
  if (storage == m_DataStorage)
    return;
  Detach();
  m_DataStorage = storage;
  if (m_DataStorage)
  {
    m_DataStorage->AddNodeEvent.AddListener(Delegate(this, &QmitkDataStorageComboBox::StorageNodeAdded));
    m_DataStorage->RemoveNodeEvent.AddListener(Delegate(this, &QmitkDataStorageComboBox::StorageNodeRemoved));
  }
  Reset();
}

void QmitkDataStorageComboBox::SetPredicate(const mitk::NodePredicateBase *predicate)
{
  m_Predicate = predicate;
  Reset();
}

bool QmitkDataStorageComboBox::Accepts(const mitk::DataNode *node) const
{
  return node && (!m_Predicate || m_Predicate->CheckNode(node));
}

QString QmitkDataStorageComboBox::DisplayName(const mitk::DataNode *node)
{
  return QmitkShownName(node);
}

// Rebuilds the list from the storage; the chosen node stays chosen when it is still listed.
void QmitkDataStorageComboBox::Reset()
{
  const mitk::DataNode::Pointer chosen = GetSelectedNode();
  m_Observers.clear();
  {
    const QSignalBlocker blocker(this);
    clear();
    m_Nodes.clear();
  }
  if (m_DataStorage)
  {
    const auto nodes = m_DataStorage->GetAll();
    const QSignalBlocker blocker(this);
    for (const auto &node : *nodes)
    {
      m_Observers.emplace(node.GetPointer(), std::make_unique<mitk::DataNodeObserver>(
                                               node, [this](const mitk::DataNode *n) { NodeChanged(n); }));
      if (Accepts(node))
      {
        m_Nodes.push_back(node);
        addItem(DisplayName(node));
      }
    }
    const int row = Find(chosen);
    setCurrentIndex(row >= 0 ? row : (count() > 0 ? 0 : -1));
  }
  IndexChanged(currentIndex());
}

mitk::DataNode::Pointer QmitkDataStorageComboBox::GetSelectedNode() const
{
  return GetNode(currentIndex());
}

mitk::DataNode::Pointer QmitkDataStorageComboBox::GetNode(int index) const
{
  if (index < 0 || static_cast<std::size_t>(index) >= m_Nodes.size())
    return nullptr;
  return m_Nodes[static_cast<std::size_t>(index)];
}

int QmitkDataStorageComboBox::Find(const mitk::DataNode *node) const
{
  const auto it = std::find(m_Nodes.begin(), m_Nodes.end(), node);
  return it == m_Nodes.end() ? -1 : static_cast<int>(it - m_Nodes.begin());
}

void QmitkDataStorageComboBox::SetSelectedNode(const mitk::DataNode *node)
{
  const int row = Find(node);
  if (row >= 0)
    setCurrentIndex(row);
}

// The row a node takes when listed at its place in storage order, among the other listed nodes.
int QmitkDataStorageComboBox::RowInStorageOrder(const mitk::DataNode *node) const
{
  if (!m_DataStorage)
    return static_cast<int>(m_Nodes.size());
  return static_cast<int>(m_DataStorage->PlaceInOrder(m_Nodes, node));
}

// Lists a node at its place in storage order; a listed node keeps its one row.
void QmitkDataStorageComboBox::Insert(mitk::DataNode *node)
{
  if (Find(node) >= 0)
    return;
  const int row = RowInStorageOrder(node);
  const bool wasEmpty = m_Nodes.empty();
  {
    const QSignalBlocker blocker(this);
    m_Nodes.insert(m_Nodes.begin() + row, node);
    insertItem(row, DisplayName(node));
    if (wasEmpty || m_AutoSelectNewNodes)
      setCurrentIndex(row);
  }
  IndexChanged(currentIndex());
}

// A listed node moved in the storage takes its new place in the list (or leaves it when no longer
// accepted); the choice stays.
void QmitkDataStorageComboBox::NodeMoved(const mitk::DataNode *node)
{
  if (!Accepts(node))
    return NodeChanged(node);
  const int from = Find(node);
  const int to = RowInStorageOrder(node);
  if (from < 0 || from == to)
    return;
  const mitk::DataNode::Pointer chosen = GetSelectedNode();
  const mitk::DataNode::Pointer moved = m_Nodes[static_cast<std::size_t>(from)];
  {
    const QSignalBlocker blocker(this);
    const QString text = itemText(from);
    m_Nodes.erase(m_Nodes.begin() + from);
    removeItem(from);
    m_Nodes.insert(m_Nodes.begin() + to, moved);
    insertItem(to, text);
    setCurrentIndex(Find(chosen));
  }
  IndexChanged(currentIndex());
}

void QmitkDataStorageComboBox::RemoveRow(int row)
{
  {
    const QSignalBlocker blocker(this);
    m_Nodes.erase(m_Nodes.begin() + row);
    removeItem(row);
  }
  IndexChanged(currentIndex());
}

void QmitkDataStorageComboBox::StorageNodeAdded(const mitk::DataNode *node)
{
  // A listener before this one may have taken the node out again (or moved it, which adds it
  // again inside this event): only what the storage still holds is listed.
  if (!node || !m_DataStorage || !m_DataStorage->Exists(node))
    return;
  auto *mutableNode = const_cast<mitk::DataNode *>(node);
  // A moved node comes back with its row and its observer.
  if (m_DataStorage->IsBeingMoved(node) && Find(node) >= 0)
    return NodeMoved(node);
  m_Observers.emplace(node, std::make_unique<mitk::DataNodeObserver>(
                              mutableNode, [this](const mitk::DataNode *n) { NodeChanged(n); }));
  if (Accepts(node))
    Insert(mutableNode);
}

void QmitkDataStorageComboBox::StorageNodeRemoved(const mitk::DataNode *node)
{
  // A node being moved is taken out only to come back: it stays listed, and chosen.
  if (m_DataStorage && m_DataStorage->IsBeingMoved(node))
    return;
  m_Observers.erase(node);
  for (int row = Find(node); row >= 0; row = Find(node))
    RemoveRow(row);
}

void QmitkDataStorageComboBox::NodeChanged(const mitk::DataNode *node)
{
  const int row = Find(node);
  const bool accepted = Accepts(node);
  if (row >= 0 && !accepted)
    RemoveRow(row);
  else if (row < 0 && accepted)
    Insert(const_cast<mitk::DataNode *>(node));
  else if (row >= 0 && itemText(row) != DisplayName(node))
    setItemText(row, DisplayName(node));
}

// Reports the chosen node once per change.
void QmitkDataStorageComboBox::IndexChanged(int index)
{
  const mitk::DataNode *node = GetNode(index);
  if (m_Reported && node == m_LastReported)
    return;
  m_Reported = true;
  m_LastReported = node;
  emit OnSelectionChanged(node);
}
