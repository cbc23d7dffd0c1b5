/*
 * Holds the out-of-line members of the colour actions: every constructor is defaulted, and the two
 * SetDataStorage overrides store the given storage pointer in m_DataStorage, where later calls of
 * the same object read it.
 */
#include "ColorActions.h"

void ColorAbstractAction::Run(const QList<mitk::DataNode::Pointer> &) {}

void ColorAbstractAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }

ColorEndPointsAction::ColorEndPointsAction() = default;

ColorFromAnatomyAction::ColorFromAnatomyAction() = default;

ColorLocalAction::ColorLocalAction() = default;

ColorShuffleAction::ColorShuffleAction() = default;

void ColorShuffleAction::Run(const QList<mitk::DataNode::Pointer> &) {}

ColorShuffleMasksAction::ColorShuffleMasksAction() = default;

void ColorShuffleMasksAction::Run(const QList<mitk::DataNode::Pointer> &) {}

ColorUniformAction::ColorUniformAction() = default;

void ColorUniformAction::Run(const QList<mitk::DataNode::Pointer> &) {}

void ColorUniformAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }
