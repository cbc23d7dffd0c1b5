/*
 * Context-menu actions that work by writing a property on the selected nodes: an int axis, a
 * string command or a true flag. All but Toggle2DAction first pass the selection, or its first
 * node, to AnalysisViewOpenWarn and stop when it returns false. Actions that take a single node
 * use only the first entry of the selection. Flipping and 2D toggling then request a render of all
 * views, peak toggling reinitialises the views, and editing regions may remove the tract group
 * afterwards.
 */
#include "PropertyTriggerActions.h"

#include <FiberPredicates.h>
#include <Mappers2DSettingsWidget.h>
#include <ReinitOnBoundsChangeScopeGuard.h>
#include <ZeltoViewRenderers.h>

#include <mitkFiberBundle.h>
#include <mitkRenderingManager.h>

namespace
{
  // The first selected node; null for an empty selection.
  mitk::DataNode *FirstNode(const QList<mitk::DataNode::Pointer> &selectedNodes)
  {
    // Only the front entry is looked at, so a selection of three nodes acts on the first alone; a
    // null front pointer also yields null.
    return selectedNodes.isEmpty() ? nullptr : selectedNodes.front().GetPointer();
  }
} // namespace

void FlipFibersAbstractAction::Run(const QList<mitk::DataNode::Pointer> &selectedNodes)
{
  // The empty check comes first, so the warning helper is never asked about an empty selection;
  // the anatomy check then stops the flip when GetAnatNodeWarn returns false.
  if (selectedNodes.isEmpty() || !AnalysisViewOpenWarn(selectedNodes))
    return;
  Zelto::DataManager dataManager(m_DataStorage);
  if (!GetAnatNodeWarn(dataManager, false))
    return;

  // Built before any property write and destroyed when Run returns, after the writes and the
  // update request, so all of them happen inside its lifetime.
  const Zelto::Geometry::ReinitOnBoundsChangeScopeGuard guard(m_DataStorage);
  for (const mitk::DataNode::Pointer &node : selectedNodes)
    if (node)
      node->SetIntProperty("MirrorFibers", GetAxis());
  mitk::RenderingManager::GetInstance()->RequestUpdateAll();
}

void FlipFibersAbstractAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }

CreateCubeSOAction::CreateCubeSOAction() = default;

void CreateCubeSOAction::Run(const QList<mitk::DataNode::Pointer> &selectedNodes)
{
  // Null for an empty selection, so the action then writes nothing.
  mitk::DataNode *node = FirstNode(selectedNodes);
  if (node && AnalysisViewOpenWarn(node))
    node->SetStringProperty("Create", "Cuboid");
}

CreateSphereSOAction::CreateSphereSOAction() = default;

void CreateSphereSOAction::Run(const QList<mitk::DataNode::Pointer> &selectedNodes)
{
  mitk::DataNode *node = FirstNode(selectedNodes);
  if (node && AnalysisViewOpenWarn(node))
    node->SetStringProperty("Create", "Ellipsoid");
}

CreateTractGroupAction::CreateTractGroupAction() = default;

void CreateTractGroupAction::Run(const QList<mitk::DataNode::Pointer> &selectedNodes)
{
  mitk::DataNode *node = FirstNode(selectedNodes);
  if (node && AnalysisViewOpenWarn(node))
    node->SetBoolProperty("CreateNewTractGroup", true);
}

DuplicateTractGroupAction::DuplicateTractGroupAction() = default;

void DuplicateTractGroupAction::Run(const QList<mitk::DataNode::Pointer> &selectedNodes)
{
  mitk::DataNode *node = FirstNode(selectedNodes);
  if (node && AnalysisViewOpenWarn(node))
    node->SetBoolProperty("Duplicate", true);
}

void DuplicateTractGroupAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }

EditActiveROIsAction::EditActiveROIsAction() = default;

void EditActiveROIsAction::Run(const QList<mitk::DataNode::Pointer> &selectedNodes)
{
  // Held as a smart pointer rather than the raw pointer FirstNode returns, so the node stays alive
  // until Run ends even if it leaves the storage during the write below.
  const mitk::DataNode::Pointer group = FirstNode(selectedNodes);
  if (!group || !AnalysisViewOpenWarn(group))
    return;
  // The dialog runs inside this write; when it returns the group's regions are final.
  group->SetBoolProperty("EditActiveROIs", true);

  // A tract group left without regions leaves the scene. Only tract groups: any other node
  // that happened to receive the command stays.
  if (!Zelto::Fiber::IsTractGroup(group))
    return;
  Zelto::DataManager dataManager(m_DataStorage);
  // The group is removed only when the tree query under it comes back empty, and only after the
  // write above has returned.
  if (dataManager.GetNodesInTree(group, true, false).empty())
    dataManager.RemoveNode(group);
}

void EditActiveROIsAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }

ShuffleTractsAction::ShuffleTractsAction() = default;

void ShuffleTractsAction::Run(const QList<mitk::DataNode::Pointer> &selectedNodes)
{
  if (!AnalysisViewOpenWarn(selectedNodes))
    return;
  // Unlike the single-node actions, every non-null node of the selection gets the flag.
  for (const mitk::DataNode::Pointer &node : selectedNodes)
    if (node)
      node->SetBoolProperty("ShuffleFibers", true);
}

Toggle2DAction::Toggle2DAction() = default;

void Toggle2DAction::Run(const QList<mitk::DataNode::Pointer> &selectedNodes)
{
  if (selectedNodes.isEmpty())
    return;
  // The 2D settings come with the analysis view's form: without it there is nothing to toggle.
  if (!Zelto::Fiber::Mappers2DSettingsWidget::Instance)
  {
    ShowAnalysisViewNeeded();
    return;
  }
  // With no 2D renderer there is no visibility to read, so nothing changes.
  const Zelto::View::RendererList renderers = Zelto::View::Get2DRenderers();
  if (renderers.empty())
    return;

  for (const mitk::DataNode::Pointer &node : selectedNodes)
  {
    if (!node)
      continue;
    // The first renderer decides for all: a node visible there, or with no visible property so the
    // default true stays, becomes hidden in every 2D renderer, even where it was already hidden.
    bool visible = true;
    node->GetBoolProperty("visible", visible, renderers.front());
    for (mitk::BaseRenderer *renderer : renderers)
      node->SetBoolProperty("visible", !visible, renderer);
    // Only nodes holding a fiber bundle get their 2D update time bumped, so it is newer than
    // before the toggle.
    if (auto *bundle = dynamic_cast<mitk::FiberBundle *>(node->GetData()))
      bundle->GetUpdateTime2D().Modified();
  }
  mitk::RenderingManager::GetInstance()->RequestUpdateAll();
}

TogglePeaksStatusAction::TogglePeaksStatusAction() = default;

void TogglePeaksStatusAction::Run(const QList<mitk::DataNode::Pointer> &selectedNodes)
{
  if (!AnalysisViewOpenWarn(selectedNodes))
    return;
  for (const mitk::DataNode::Pointer &node : selectedNodes)
    if (node)
      node->SetBoolProperty("TogglePeaks", true);
  // Views are reinitialised from the bounding objects only when a storage has been set; without
  // one the flags are still written.
  if (m_DataStorage)
    mitk::RenderingManager::GetInstance()->InitializeViewsByBoundingObjects(m_DataStorage);
}

void TogglePeaksStatusAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }

FlipFibersAxialAction::FlipFibersAxialAction() = default;

FlipFibersSagittalAction::FlipFibersSagittalAction() = default;

FlipFibersCoronalAction::FlipFibersCoronalAction() = default;
