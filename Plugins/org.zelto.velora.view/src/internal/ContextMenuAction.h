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

#include <vector>

// A modal box of the actions: titled "Velora", parented to the active window, one Ok button,
// shown through the dialog provider.
void ShowActionMessage(QMessageBox::Icon icon, const QString &text);

// Whether the "Fiber Analysis" view, whose handlers carry out the commands the actions write on
// nodes, is open over the nodes (its fibers manager files their storage). Otherwise an information
// box tells the user to open the view, and the caller stops without writing anything: a command
// nothing handles would do nothing and stay set.
bool AnalysisViewOpenWarn(const std::vector<mitk::DataNode *> &nodes);
bool AnalysisViewOpenWarn(const QList<mitk::DataNode::Pointer> &nodes);
bool AnalysisViewOpenWarn(mitk::DataNode *node);
// The information box telling the user that the action needs the "Fiber Analysis" view open.
void ShowAnalysisViewNeeded();

// The reference anatomy, or null after an information box saying why there is none to use.
// With refusePeaks, a peak image shown as peaks is refused as reference.
mitk::DataNode *GetAnatNodeWarn(Zelto::DataManager &dataManager, bool refusePeaks);
