#pragma once
// The base of the system's views: a data manager over the workbench's data storage, the parent
// widget the view builds its form on, DMSelectionChanged on every change of the data manager's
// selection, NodeAdded replayed for the nodes already in the storage on request, and whether the
// render windows were last initialised on a node.

#include "QmitkAbstractView.h"

#include <DataManager.h>

#include <QList>

class QWidget;

class CommonView : public QmitkAbstractView
{
  Q_OBJECT

public:
  CommonView();
  ~CommonView() override;

  void SetFocus() override {}

  // The data manager's selection, in its order.
  virtual void DMSelectionChanged(const QList<mitk::DataNode::Pointer> &nodes);

  // Calls NodeAdded for every node of the storage, in storage order.
  void CallNodeAddedOnAllNodes();

  // Whether the render windows were last initialised to the box of the node's data.
  bool IsReinited(const mitk::DataNode *node) const;

protected:
  void OnSelectionChanged(const QList<mitk::DataNode::Pointer> &nodes) override;

  Zelto::DataManager m_DataManager;
  // The widget the view's form is built on (set by the view in CreateQtPartControl).
  QWidget *m_Parent = nullptr;
};
