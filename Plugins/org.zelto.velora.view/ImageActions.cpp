/*
 * Holds the out-of-line members of the binary, density and selection-object image actions. Each
 * action has a defaulted constructor, a Run override, and a SetDataStorage that keeps the given
 * storage pointer for its later runs.
 */
#include "ImageActions.h"

BinaryImageAction::BinaryImageAction() = default;

void BinaryImageAction::Run(const QList<mitk::DataNode::Pointer> &) {}

void BinaryImageAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }

DensityImageAction::DensityImageAction() = default;

void DensityImageAction::Run(const QList<mitk::DataNode::Pointer> &) {}

void DensityImageAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }

SOToImageAction::SOToImageAction() = default;

void SOToImageAction::Run(const QList<mitk::DataNode::Pointer> &) {}

void SOToImageAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }
