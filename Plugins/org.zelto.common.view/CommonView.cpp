/*
 * Implements the base view: selection changes from the workbench go to DMSelectionChanged,
 * CallNodeAddedOnAllNodes replays NodeAdded over the storage's current nodes, and IsReinited
 * compares a node's data bounds with the geometry the render windows were last initialised on.
 */
#include "CommonView.h"

#include <ZeltoGeometry.h>

#include <mitkRenderingManager.h>

#include <cmath>

CommonView::CommonView() : m_DataManager(GetDataStorage()) {}

CommonView::~CommonView() = default;

void CommonView::DMSelectionChanged(const QList<mitk::DataNode::Pointer> &) {}

void CommonView::OnSelectionChanged(const QList<mitk::DataNode::Pointer> &nodes)
{
  DMSelectionChanged(nodes);
}

void CommonView::CallNodeAddedOnAllNodes()
{
  const mitk::DataStorage::Pointer storage = GetDataStorage();
  if (!storage)
    return;
  // A copy: NodeAdded may add or remove nodes.
  const auto nodes = storage->GetAll();
  for (const auto &node : *nodes)
    NodeAdded(node);
}

bool CommonView::IsReinited(const mitk::DataNode *node) const
{
  const mitk::BaseGeometry *last = mitk::RenderingManager::GetInstance()->GetLastInitializedGeometry();
  if (!node || !node->GetData() || !last)
    return false;
  const auto nodeBounds = Zelto::Geometry::GetBoundingBox(node->GetData()->GetGeometry());
  const auto viewBounds = Zelto::Geometry::GetBoundingBox(last);
  // Each bound may differ by 1e-6 times one plus its size; a bound of 100 allows a difference of
  // 1.01e-4.
  for (std::size_t i = 0; i < nodeBounds.size(); ++i)
    if (std::abs(nodeBounds[i] - viewBounds[i]) > 1e-6 * (1.0 + std::abs(nodeBounds[i])))
      return false;
  return true;
}
