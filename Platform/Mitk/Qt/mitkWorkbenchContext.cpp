/*
 * One context, made on first use and never deleted; setting the selection stores it, then signals
 * every listener.
 */
#include "mitkWorkbenchContext.h"

namespace mitk
{
  WorkbenchContext *WorkbenchContext::GetInstance()
  {
    static WorkbenchContext *instance = new WorkbenchContext();
    return instance;
  }

  void WorkbenchContext::SetDataManagerSelection(const QList<DataNode::Pointer> &nodes)
  {
    m_Selection = nodes;
    emit DataManagerSelectionChanged(m_Selection);
  }
} // namespace mitk
