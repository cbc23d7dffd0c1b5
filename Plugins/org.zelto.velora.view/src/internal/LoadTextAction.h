#pragma once
// Colours the streamlines of a tractogram by one value per streamline read from a text file.

#include "ContextMenuAction.h"

#include <QString>

class LoadTextAction : public QObject, public mitk::IContextMenuAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  LoadTextAction();
  void Run(const QList<mitk::DataNode::Pointer> &selectedNodes) override;
  void SetDataStorage(mitk::DataStorage *dataStorage) override;
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}

  // Settings key of the folder of the last file used.
  static const QString DEFAULT_DIR;

private:
  mitk::DataStorage *m_DataStorage = nullptr;
};
