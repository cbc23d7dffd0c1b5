/*
 * DEFAULT_DIR is a fixed key string shared by every instance, and SetDataStorage keeps the given
 * storage pointer for later runs.
 */
#include "LoadTextAction.h"

const QString LoadTextAction::DEFAULT_DIR = QStringLiteral("Zelto.NuroAnalysisView.DefaultDir");

LoadTextAction::LoadTextAction() = default;

void LoadTextAction::Run(const QList<mitk::DataNode::Pointer> &) {}

void LoadTextAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }
