#pragma once
// What the workbench shares with its views and actions: the data storage, the render-window part
// and the data manager's selection. The workbench fills it in before it makes any view.

#include "mitkDataNode.h"
#include "mitkDataStorage.h"

#include <QList>
#include <QObject>

namespace mitk
{
  class IRenderWindowPart;

  class WorkbenchContext : public QObject
  {
    Q_OBJECT

  public:
    static WorkbenchContext *GetInstance();

    DataStorage *GetDataStorage() const { return m_DataStorage; }
    // Views made afterwards follow this storage; null clears it.
    void SetDataStorage(DataStorage *storage) { m_DataStorage = storage; }

    IRenderWindowPart *GetRenderWindowPart() const { return m_RenderWindowPart; }
    // Not owned; null when the workbench shows no render windows.
    void SetRenderWindowPart(IRenderWindowPart *part) { m_RenderWindowPart = part; }

    QList<DataNode::Pointer> GetDataManagerSelection() const { return m_Selection; }
    // Publishes the data manager's selection (in the data manager's order) to every view.
    void SetDataManagerSelection(const QList<DataNode::Pointer> &nodes);

  signals:
    void DataManagerSelectionChanged(const QList<mitk::DataNode::Pointer> &nodes);

  private:
    WorkbenchContext() = default;

    DataStorage::Pointer m_DataStorage;
    IRenderWindowPart *m_RenderWindowPart = nullptr;
    QList<DataNode::Pointer> m_Selection;
  };
} // namespace mitk
