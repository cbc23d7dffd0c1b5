/*
 * Holds the cut actions' shared Run and SetDataStorage, which stores the storage pointer for later
 * runs, and defaulted constructors for the inside and outside variants.
 */
#include "CutActions.h"

void CutFibersAbstractAction::Run(const QList<mitk::DataNode::Pointer> &) {}

void CutFibersAbstractAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }

CutFibersInsideAction::CutFibersInsideAction() = default;

CutFibersOutsideAction::CutFibersOutsideAction() = default;
