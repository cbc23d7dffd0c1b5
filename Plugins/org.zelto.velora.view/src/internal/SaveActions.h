#pragma once
// Actions that save the streamlines shown, to a file or as a new node.

#include "ContextMenuAction.h"

// Writes the "Save" trigger of the subclass on the selected tractograms, tract groups or category.
class SaveVisibleFibersAction : public mitk::IContextMenuAction
{
public:
  void Run(const QList<mitk::DataNode::Pointer> &selectedNodes) override;
  void SetDataStorage(mitk::DataStorage *) override {}
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}

  virtual const char *SaveToWhat() = 0;

protected:
  SaveVisibleFibersAction() = default;
};

class SaveFibersToDMAction : public QObject, public SaveVisibleFibersAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  SaveFibersToDMAction();
  const char *SaveToWhat() override { return "dm"; }
};

class SaveFibersToFileAction : public QObject, public SaveVisibleFibersAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  SaveFibersToFileAction();
  const char *SaveToWhat() override { return "file"; }
};
