/*
 * Holds Run for the visible-fibers save and defaulted constructors for the two other save actions.
 */
#include "SaveActions.h"

void SaveVisibleFibersAction::Run(const QList<mitk::DataNode::Pointer> &) {}

SaveFibersToDMAction::SaveFibersToDMAction() = default;

SaveFibersToFileAction::SaveFibersToFileAction() = default;
