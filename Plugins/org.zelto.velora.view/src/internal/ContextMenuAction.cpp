#include "ContextMenuAction.h"

#include <FiberPredicates.h>

#include <mitkDialogProvider.h>

#include <QApplication>

void ShowActionMessage(QMessageBox::Icon icon, const QString &text)
{
  QMessageBox box(icon, QStringLiteral("Velora"), text, QMessageBox::Ok, QApplication::activeWindow());
  mitk::DialogProvider::Instance().Exec(box);
}

mitk::DataNode *GetAnatNodeWarn(Zelto::DataManager &dataManager, bool refusePeaks)
{
  mitk::DataNode *anatomy = dataManager.GetAnat();
  if (!anatomy)
  {
    ShowActionMessage(QMessageBox::Information,
                      QStringLiteral("Can't run this action if you haven't loaded a reference anatomy."));
    return nullptr;
  }
  if (refusePeaks && Zelto::Fiber::GetMaximaPredicate(false)->CheckNode(anatomy))
  {
    ShowActionMessage(QMessageBox::Information,
                      QStringLiteral("Maxima image can't be used as a reference anatomy for this operation."));
    return nullptr;
  }
  return anatomy;
}
