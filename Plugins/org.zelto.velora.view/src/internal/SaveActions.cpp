/*
 * Run, shared by both save actions, sorts the selection into tractograms, tract categories and
 * tract groups, refuses a selection that mixes them, and writes the subclass's Save target on
 * every node of the one kind present.
 */
#include "SaveActions.h"


#include <FiberPredicates.h>
#include <GroupNodes.h>

#include <vector>

void SaveVisibleFibersAction::Run(const QList<mitk::DataNode::Pointer> &selectedNodes)
{
  std::vector<mitk::DataNode *> tractograms;
  std::vector<mitk::DataNode *> categories;
  std::vector<mitk::DataNode *> tractGroups;
  for (const mitk::DataNode::Pointer &node : selectedNodes)
  {
    if (!node)
      continue;
    // The checks run in this order, so a node matching more than one kind counts only as the
    // first.
    if (Zelto::Fiber::IsTract(node))
      tractograms.push_back(node);
    else if (Zelto::Fiber::IsTractsCategory(node))
      categories.push_back(node);
    else if (Zelto::Fiber::IsTractGroup(node))
      tractGroups.push_back(node);
  }

  // One tract plus two groups gives 1 + 0 + 1 = 2 kinds, which draws the warning.
  const int kinds = int(!tractograms.empty()) + int(!categories.empty()) + int(!tractGroups.empty());
  if (kinds > 1)
  {
    ShowActionMessage(QMessageBox::Warning,
                      QStringLiteral("You must select either only the Tracts node, or one or more tract groups or "
                                     "one or more tracts. You can't mix them."));
    return;
  }

  // Nodes of none of the kinds are dropped; when no node matches, the empty group list is chosen
  // and nothing is written.
  const std::vector<mitk::DataNode *> &chosen =
    !tractograms.empty() ? tractograms : !categories.empty() ? categories : tractGroups;
  if (!AnalysisViewOpenWarn(chosen))
    return;
  // Each write runs that node's save, dialog and file included, before the next node is written.
  for (mitk::DataNode *node : chosen)
    node->SetStringProperty("Save", SaveToWhat());
}

SaveFibersToDMAction::SaveFibersToDMAction() = default;

SaveFibersToFileAction::SaveFibersToFileAction() = default;
