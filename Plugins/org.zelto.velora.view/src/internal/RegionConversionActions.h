/*
 * Both actions keep the storage passed to SetDataStorage as a raw, non-owned pointer that starts
 * null, and they ignore the smoothing, decimation and functionality setters.
 */
#pragma once
// Actions that convert region images between binary masks and multi-label segmentations.

#include "ContextMenuAction.h"

// Adds a thresholded 0/1 mask for each selected image or segmentation.
class ConvertToBinaryROIAction : public QObject, public mitk::IContextMenuAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  ConvertToBinaryROIAction();
  void Run(const QList<mitk::DataNode::Pointer> &selectedNodes) override;
  void SetDataStorage(mitk::DataStorage *dataStorage) override;
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}

private:
  mitk::DataStorage *m_DataStorage = nullptr;
};

// Adds a multi-label segmentation under the reference anatomy for each selected image.
class ConvertToMultiLabelAction : public QObject, public mitk::IContextMenuAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  ConvertToMultiLabelAction();
  void Run(const QList<mitk::DataNode::Pointer> &selectedNodes) override;
  void SetDataStorage(mitk::DataStorage *dataStorage) override;
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}

private:
  mitk::DataStorage *m_DataStorage = nullptr;
};
