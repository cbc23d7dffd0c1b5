/*
 * Holds the out-of-line members of the two region conversion actions, one to binary regions and
 * one to multi-label regions, each with a defaulted constructor, a Run override and a
 * SetDataStorage that keeps the storage pointer for later runs.
 */
#include "RegionConversionActions.h"

ConvertToBinaryROIAction::ConvertToBinaryROIAction() = default;

void ConvertToBinaryROIAction::Run(const QList<mitk::DataNode::Pointer> &) {}

void ConvertToBinaryROIAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }

ConvertToMultiLabelAction::ConvertToMultiLabelAction() = default;

void ConvertToMultiLabelAction::Run(const QList<mitk::DataNode::Pointer> &) {}

void ConvertToMultiLabelAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }
