#pragma once
// Actions that cut the streamlines of tractograms with a selection object.

#include "ContextMenuAction.h"

#include <string>

// Marks the cutting object and writes the "Cut" trigger of the subclass on the target.
class CutFibersAbstractAction : public mitk::IContextMenuAction
{
public:
  void Run(const QList<mitk::DataNode::Pointer> &selectedNodes) override;
  void SetDataStorage(mitk::DataStorage *dataStorage) override;
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}

  virtual std::string GetCutName() const = 0;

protected:
  CutFibersAbstractAction() = default;
  mitk::DataStorage *m_DataStorage = nullptr;
};

class CutFibersInsideAction : public QObject, public CutFibersAbstractAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  CutFibersInsideAction();
  std::string GetCutName() const override { return "Inside"; }
};

class CutFibersOutsideAction : public QObject, public CutFibersAbstractAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  CutFibersOutsideAction();
  std::string GetCutName() const override { return "Outside"; }
};
