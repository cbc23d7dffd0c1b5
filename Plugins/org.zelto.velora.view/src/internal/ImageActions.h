/*
 * Declares three context-menu actions with the same shape. Each is a QObject that implements
 * mitk::IContextMenuAction and keeps the data storage handed to SetDataStorage for its Run on the
 * selected nodes. Each accepts the smoothing, decimation and functionality setters without acting
 * on them.
 */
#pragma once
// Actions that make images on the reference anatomy's grid: binary and density maps of tractograms, masks of selection objects.

#include "ContextMenuAction.h"

class BinaryImageAction : public QObject, public mitk::IContextMenuAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  BinaryImageAction();
  void Run(const QList<mitk::DataNode::Pointer> &selectedNodes) override;
  void SetDataStorage(mitk::DataStorage *dataStorage) override;
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}

private:
  mitk::DataStorage *m_DataStorage = nullptr;
};

class DensityImageAction : public QObject, public mitk::IContextMenuAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  DensityImageAction();
  void Run(const QList<mitk::DataNode::Pointer> &selectedNodes) override;
  void SetDataStorage(mitk::DataStorage *dataStorage) override;
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}

private:
  mitk::DataStorage *m_DataStorage = nullptr;
};

class SOToImageAction : public QObject, public mitk::IContextMenuAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  SOToImageAction();
  void Run(const QList<mitk::DataNode::Pointer> &selectedNodes) override;
  void SetDataStorage(mitk::DataStorage *dataStorage) override;
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}

private:
  // Unlike the raw pointers of the other two actions, this smart pointer holds a reference on the
  // storage for as long as the action keeps it.
  itk::SmartPointer<mitk::DataStorage> m_DataStorage;
};
