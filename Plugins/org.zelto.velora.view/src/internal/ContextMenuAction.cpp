/*
 * Defines the message boxes and checks shared by the context-menu actions. Each check shows at
 * most one information box and returns false or null, so its caller can stop before writing to any
 * node.
 */
#include "ContextMenuAction.h"

#include <FiberPredicates.h>
#include <FibersManager.h>

#include <mitkDialogProvider.h>

#include <QApplication>

#include <algorithm>

void ShowActionMessage(QMessageBox::Icon icon, const QString &text)
{
  QMessageBox box(icon, QStringLiteral("Velora"), text, QMessageBox::Ok, QApplication::activeWindow());
  mitk::DialogProvider::Instance().Exec(box);
}

void ShowAnalysisViewNeeded()
{
  ShowActionMessage(QMessageBox::Information,
                    QStringLiteral("This action needs the \"Fiber Analysis\" view. Open it with Window > Show View > "
                                   "\"Fiber Analysis\", then choose the action again."));
}

bool AnalysisViewOpenWarn(const std::vector<mitk::DataNode *> &nodes)
{
  const bool open = std::all_of(nodes.begin(), nodes.end(), [](const mitk::DataNode *node) {
    // A null node does not count against the view, and an empty list passes without a box.
    return !node || Zelto::Fiber::FibersManager::FilesStorageOf(node);
  });
  if (!open)
    ShowAnalysisViewNeeded();
  return open;
}

bool AnalysisViewOpenWarn(const QList<mitk::DataNode::Pointer> &nodes)
{
  // Both the QList overload and the single-node overload copy their input into a raw-pointer
  // vector and share the one check.
  return AnalysisViewOpenWarn(std::vector<mitk::DataNode *>(nodes.begin(), nodes.end()));
}

bool AnalysisViewOpenWarn(mitk::DataNode *node) { return AnalysisViewOpenWarn(std::vector<mitk::DataNode *>{node}); }

mitk::DataNode *GetAnatNodeWarn(Zelto::DataManager &dataManager, bool refusePeaks)
{
  mitk::DataNode *anatomy = dataManager.GetAnat();
  if (!anatomy)
  {
    ShowActionMessage(QMessageBox::Information,
                      QStringLiteral("Can't run this action if you haven't loaded a reference anatomy."));
    return nullptr;
  }
  // The missing anatomy is reported first, so the user sees only one box even when both problems
  // would apply.
  if (refusePeaks && Zelto::Fiber::GetMaximaPredicate(false)->CheckNode(anatomy))
  {
    ShowActionMessage(QMessageBox::Information,
                      QStringLiteral("Maxima image can't be used as a reference anatomy for this operation."));
    return nullptr;
  }
  return anatomy;
}
