#include "CutActions.h"


#include <DataManager.h>
#include <GroupNodes.h>

#include <mitkBoundingObject.h>
#include <mitkPropertyList.h>

#include <vector>

namespace
{
  // The property by which the fiber library finds the object to cut with.
  const char *const CuttingMark = "CutWithMeSenpai!";

  // Takes the cutting mark off the object however the run ends.
  class CuttingMarkGuard
  {
  public:
    explicit CuttingMarkGuard(mitk::DataNode *object) : m_Object(object) {}
    ~CuttingMarkGuard() { m_Object->GetPropertyList()->DeleteProperty(CuttingMark); }
    CuttingMarkGuard(const CuttingMarkGuard &) = delete;
    CuttingMarkGuard &operator=(const CuttingMarkGuard &) = delete;

  private:
    mitk::DataNode::Pointer m_Object;
  };
} // namespace

void CutFibersAbstractAction::Run(const QList<mitk::DataNode::Pointer> &selectedNodes)
{
  // The dragged nodes come first, the node they were dropped on last.
  if (selectedNodes.size() > 2)
  {
    ShowActionMessage(QMessageBox::Warning,
                      QStringLiteral("We haven't decided yet the proper behavior when applying many ROI to one or "
                                     "many datasets.\nPlease drag and drop only one ROI."));
    return;
  }
  mitk::DataNode *object = selectedNodes.size() == 2 ? selectedNodes.front().GetPointer() : nullptr;
  mitk::DataNode *target = selectedNodes.size() == 2 ? selectedNodes.back().GetPointer() : nullptr;
  if (!object || !target || object == target)
  {
    ShowActionMessage(QMessageBox::Warning, QStringLiteral("Please drag and drop one ROI on the tracts to cut."));
    return;
  }
  if (!dynamic_cast<mitk::BoundingObject *>(object->GetData()))
  {
    ShowActionMessage(QMessageBox::Warning, QStringLiteral("Only a selection object can cut tracts."));
    return;
  }

  std::vector<mitk::DataNode *> targets;
  if (Zelto::Fiber::IsTractsCategory(target))
  {
    if (m_DataStorage)
      targets = Zelto::DataManager(m_DataStorage).GetNodesInTree(target, true, false);
  }
  else
    targets.push_back(target);

  if (!AnalysisViewOpenWarn(targets))
    return;
  const CuttingMarkGuard guard(object);
  const std::string cutName = GetCutName();
  for (mitk::DataNode *node : targets)
  {
    // The fiber library idles the mark after each cut: every target is cut with the object marked.
    object->SetBoolProperty(CuttingMark, true);
    node->SetStringProperty("Cut", cutName.c_str());
  }
}

void CutFibersAbstractAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }

CutFibersInsideAction::CutFibersInsideAction() = default;

CutFibersOutsideAction::CutFibersOutsideAction() = default;
