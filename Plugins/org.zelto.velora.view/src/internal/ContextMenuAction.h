#pragma once
// What every context-menu action of the plug-in shares: the action interface, the message boxes
// shown to the user, and the reference anatomy taken with a message when there is none to use.

#include <DataManager.h>

#include <mitkDataNode.h>
#include <mitkDataStorage.h>
#include <mitkIContextMenuAction.h>

#include <itkSmartPointer.h>

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>

// A modal box of the actions: titled "Velora", parented to the active window, one Ok button,
// shown through the dialog provider.
void ShowActionMessage(QMessageBox::Icon icon, const QString &text);

// The reference anatomy, or null after an information box saying why there is none to use.
// With refusePeaks, a peak image shown as peaks is refused as reference.
mitk::DataNode *GetAnatNodeWarn(Zelto::DataManager &dataManager, bool refusePeaks);
