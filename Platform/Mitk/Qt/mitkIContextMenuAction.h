#pragma once
// An entry of the data manager's context menu, contributed by a plug-in. The data manager makes
// the action by its class name, gives it the data storage and runs it with the selected nodes
// (never an empty list), then deletes it.

#include "mitkDataNode.h"

#include <QList>
#include <QtPlugin>

namespace berry
{
  class QtViewPart;
}

namespace mitk
{
  class DataStorage;

  class IContextMenuAction
  {
  public:
    virtual ~IContextMenuAction() = default;

    virtual void Run(const QList<DataNode::Pointer> &selectedNodes) = 0;
    virtual void SetDataStorage(DataStorage *dataStorage) = 0;
    virtual void SetSmoothed(bool smoothed) = 0;
    virtual void SetDecimated(bool decimated) = 0;
    virtual void SetFunctionality(berry::QtViewPart *functionality) = 0;
  };
} // namespace mitk

Q_DECLARE_INTERFACE(mitk::IContextMenuAction, "org.mitk.datamanager.IContextMenuAction")
