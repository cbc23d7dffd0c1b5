/*
 * Carries out the colouring actions by writing colours or command properties on the selected nodes
 * and then asking for one redraw. Category nodes and tractograms are coloured by the analysis
 * view, so before writing to such nodes the actions check through AnalysisViewOpenWarn that the
 * view is open, apart from the tract-group case of ColorUniformAction; other nodes are coloured at
 * once through Zelto::Color. ColorAbstractAction gives its subclasses one Run that writes their
 * coding number, the two shuffle actions set shuffle properties or shuffle directly, and
 * ColorUniformAction asks for a colour starting from GetSingleInitialColor.
 */
#include "ColorActions.h"


#include <Color.h>
#include <DataManager.h>
#include <FiberPredicates.h>
#include <FibersColors.h>
#include <GroupNodes.h>

#include <mitkDialogProvider.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkRenderingManager.h>

#include <algorithm>
#include <vector>

namespace
{
  // Each Run calls this once, after all its writes, so the render windows redraw a single time per
  // action.
  void RequestUpdateAll() { mitk::RenderingManager::GetInstance()->RequestUpdateAll(); }

  // True for the Tracts and ROIs category nodes, which hold commands for the view rather than
  // colours of their own; node must not be null.
  bool IsCategory(const mitk::DataNode *node)
  {
    return Zelto::Fiber::IsTractsCategory(node) || Zelto::Fiber::IsROIsCategory(node);
  }

  // The colour the user picked in the colour dialog, invalid when cancelled.
  QColor AskColor(const QColor &initial)
  {
    return mitk::DialogProvider::Instance().GetColor(initial, nullptr, QString(), QColorDialog::ColorDialogOptions());
  }

  // Category nodes and tractograms take their colours through commands the analysis view carries
  // out; other nodes are coloured directly.
  bool NeedsTheView(const mitk::DataNode *node)
  {
    return IsCategory(node) || dynamic_cast<const mitk::FilteredFiberBundle *>(node->GetData()) != nullptr;
  }

  // The nodes among these that need the view.
  std::vector<mitk::DataNode *> WhatNeedsTheView(std::vector<mitk::DataNode *> nodes)
  {
    // Nulls are removed in the same predicate before NeedsTheView runs, because NeedsTheView
    // dereferences the node to read its data.
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                               [](const mitk::DataNode *node) { return !node || !NeedsTheView(node); }),
                nodes.end());
    return nodes;
  }

  // These two overloads let GetSingleInitialColor walk both raw-pointer vectors and lists of smart
  // pointers with the same code.
  const mitk::DataNode *NodeOf(const mitk::DataNode *node) { return node; }
  const mitk::DataNode *NodeOf(const mitk::DataNode::Pointer &node) { return node.GetPointer(); }
} // namespace

namespace Zelto
{
  namespace Fiber
  {
    template <typename Container>
    QColor GetSingleInitialColor(const Container &nodes)
    {
      const QColor white(255, 255, 255, 255);
      if (nodes.empty())
        return white;
      auto it = nodes.begin();
      const QColor first = GetInitialColor(NodeOf(*it));
      // The loop stops at the first node whose colour differs from the first one: for red, red,
      // blue nodes, the third comparison fails and white is returned.
      for (++it; it != nodes.end(); ++it)
        if (GetInitialColor(NodeOf(*it)) != first)
          return white;
      return first;
    }

    // These explicit instantiations match the extern declarations in the header; a call with any
    // other container type would find no definition at link time.
    template QColor GetSingleInitialColor(const std::vector<mitk::DataNode *> &);
    template QColor GetSingleInitialColor(const QList<mitk::DataNode::Pointer> &);
  } // namespace Fiber
} // namespace Zelto

void ColorAbstractAction::Run(const QList<mitk::DataNode::Pointer> &selectedNodes)
{
  // The view check covers every selected node and runs before anything is written, so a refusal
  // leaves all nodes unchanged.
  if (selectedNodes.isEmpty() || !AnalysisViewOpenWarn(selectedNodes))
    return;
  // Only ColorFromAnatomyAction returns true here; the anatomy is only checked to exist and not to
  // be a peak image, and it is not passed on.
  if (NeedAnat())
  {
    // Without a storage there is no anatomy to colour from.
    if (!m_DataStorage)
      return;
    Zelto::DataManager dataManager(m_DataStorage);
    if (!GetAnatNodeWarn(dataManager, true))
      return;
  }
  // Every node gets the same number from GetColoring: 0 for local colouring, 1 for end points, 3
  // for anatomy.
  for (const mitk::DataNode::Pointer &node : selectedNodes)
    Zelto::Fiber::RequestColorCoding(node, GetColoring());
  RequestUpdateAll();
}

void ColorAbstractAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }

ColorEndPointsAction::ColorEndPointsAction() = default;

ColorFromAnatomyAction::ColorFromAnatomyAction() = default;

ColorLocalAction::ColorLocalAction() = default;

ColorShuffleAction::ColorShuffleAction() = default;

void ColorShuffleAction::Run(const QList<mitk::DataNode::Pointer> &selectedNodes)
{
  if (selectedNodes.isEmpty())
    return;
  // A single node is shuffled even if it is neither a tractogram nor a region, and the view is
  // required only when that node needs it.
  if (selectedNodes.size() == 1)
  {
    mitk::DataNode *node = selectedNodes.front();
    if (!node || (NeedsTheView(node) && !AnalysisViewOpenWarn(node)))
      return;
    // A category gets the "ShuffleColor" command with value 1 for the view to carry out; any other
    // node is shuffled directly.
    if (IsCategory(node))
      node->SetIntProperty("ShuffleColor", 1);
    else
      Zelto::Color::ShuffleColors({node});
  }
  else
  {
    // With several nodes, categories are dropped and only tractograms and regions are kept:
    // selecting the Tracts category with two tractograms shuffles just the two.
    auto tracts = Zelto::Fiber::GetTractPredicate();
    auto regions = Zelto::Fiber::GetROIPredicate();
    std::vector<mitk::DataNode *> nodes;
    for (const mitk::DataNode::Pointer &node : selectedNodes)
      if (node && !IsCategory(node) && (tracts->CheckNode(node) || regions->CheckNode(node)))
        nodes.push_back(node);
    // An empty list passes, since std::all_of on no elements is true, and no box is shown.
    if (!AnalysisViewOpenWarn(WhatNeedsTheView(nodes)))
      return;
    Zelto::Color::ShuffleColors(nodes);
  }
  RequestUpdateAll();
}

ColorShuffleMasksAction::ColorShuffleMasksAction() = default;

void ColorShuffleMasksAction::Run(const QList<mitk::DataNode::Pointer> &selectedNodes)
{
  // A null first node is ignored without a message.
  if (selectedNodes.isEmpty() || !selectedNodes.front())
    return;
  // The size check comes before the view check, so a multiple selection gets only this warning.
  if (selectedNodes.size() > 1)
  {
    ShowActionMessage(QMessageBox::Warning, QStringLiteral("You must select only the ROIs node."));
    return;
  }
  if (!AnalysisViewOpenWarn(selectedNodes))
    return;
  // The value 2 marks the mask shuffle, where ColorShuffleAction writes 1 on categories.
  selectedNodes.front()->SetIntProperty("ShuffleColor", 2);
  RequestUpdateAll();
}

ColorUniformAction::ColorUniformAction() = default;

void ColorUniformAction::Run(const QList<mitk::DataNode::Pointer> &selectedNodes)
{
  if (selectedNodes.isEmpty())
    return;
  mitk::DataNode *first = selectedNodes.front();
  // The first branch handles the Tracts category alone: it needs the storage to find the
  // tractograms below the category and the view to carry out the colour.
  if (selectedNodes.size() == 1 && first && Zelto::Fiber::IsTractsCategory(first))
  {
    if (!m_DataStorage || !AnalysisViewOpenWarn(first))
      return;
    // The two flags are passed as the other actions pass them when they collect a category's
    // tractograms.
    const std::vector<mitk::DataNode *> children =
      Zelto::DataManager(m_DataStorage).GetNodesInTree(first, true, false);
    // A category with nothing below it opens no dialog.
    if (children.empty())
      return;
    const QColor color = AskColor(Zelto::Fiber::GetSingleInitialColor(children));
    if (!color.isValid())
      return;
    // The fiber library hands the category's colour on to every tractogram below it.
    Zelto::Color::Apply(first, color);
    RequestUpdateAll();
    return;
  }
  // The second branch handles a tract group alone and runs no view check; without a storage it has
  // no parent to read a colour from.
  if (selectedNodes.size() == 1 && first && Zelto::Fiber::IsTractGroup(first))
  {
    mitk::DataNode *tractogram = m_DataStorage ? Zelto::DataManager(m_DataStorage).GetParent(first) : nullptr;
    // A group cut off from its tractogram starts from its own colour.
    const QColor color = AskColor(Zelto::Fiber::GetInitialColor(tractogram ? tractogram : first, first));
    if (!color.isValid())
      return;
    Zelto::Color::Apply(first, color);
    RequestUpdateAll();
    return;
  }
  // In every other case the selection is copied to raw pointers so that only the nodes needing the
  // view are checked.
  const std::vector<mitk::DataNode *> selected(selectedNodes.begin(), selectedNodes.end());
  if (!AnalysisViewOpenWarn(WhatNeedsTheView(selected)))
    return;
  // The dialog starts from the colour all selected nodes share, or from white when they differ.
  const QColor color = AskColor(Zelto::Fiber::GetSingleInitialColor(selectedNodes));
  if (!color.isValid())
    return;
  for (const mitk::DataNode::Pointer &node : selectedNodes)
  {
    // Nulls in the selection are skipped here, as they were in the view check.
    if (!node)
      continue;
    // A tractogram's colour goes through its trigger, so that the colour offered and accepted as
    // it is still colours it uniformly.
    if (dynamic_cast<const mitk::FilteredFiberBundle *>(node->GetData()))
      Zelto::Fiber::RequestUniformColor(node, static_cast<float>(color.redF()), static_cast<float>(color.greenF()),
                                        static_cast<float>(color.blueF()));
    else
      Zelto::Color::Apply(node, color);
  }
  RequestUpdateAll();
}

void ColorUniformAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }
