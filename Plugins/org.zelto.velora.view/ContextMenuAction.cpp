/*
 * Defines GetAnatNodeWarn by returning whatever reference anatomy the data manager currently
 * holds.
 */
#include "ContextMenuAction.h"

mitk::DataNode *GetAnatNodeWarn(Zelto::DataManager &dataManager, bool)
{
  return dataManager.GetAnat();
}
