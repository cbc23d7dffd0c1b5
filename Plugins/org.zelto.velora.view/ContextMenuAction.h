#pragma once
// What every context-menu action of the plug-in shares: the action interface, and the reference
// anatomy taken with a message to the user when there is none to use.

#include <DataManager.h>

#include <mitkDataNode.h>
#include <mitkDataStorage.h>
#include <mitkIContextMenuAction.h>

#include <itkSmartPointer.h>

#include <QList>
#include <QObject>

// The reference anatomy, or null after an information box saying why there is none to use.
// With refusePeaks, a peak image shown as peaks is refused as reference.
mitk::DataNode *GetAnatNodeWarn(Zelto::DataManager &dataManager, bool refusePeaks);
