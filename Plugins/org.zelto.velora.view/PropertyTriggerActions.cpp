/*
 * Holds the out-of-line members of the property-trigger actions on tractograms, tract groups,
 * selection objects and peaks. Every constructor is defaulted. FlipFibersAbstractAction supplies
 * Run and SetDataStorage, while the axial, sagittal and coronal flip actions get only their
 * constructors here. Of the other actions, only DuplicateTractGroupAction, EditActiveROIsAction
 * and TogglePeaksStatusAction store a data storage, keeping the pointer given to SetDataStorage in
 * m_DataStorage for their later runs.
 */
#include "PropertyTriggerActions.h"

void FlipFibersAbstractAction::Run(const QList<mitk::DataNode::Pointer> &) {}

void FlipFibersAbstractAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }

CreateCubeSOAction::CreateCubeSOAction() = default;

void CreateCubeSOAction::Run(const QList<mitk::DataNode::Pointer> &) {}

CreateSphereSOAction::CreateSphereSOAction() = default;

void CreateSphereSOAction::Run(const QList<mitk::DataNode::Pointer> &) {}

CreateTractGroupAction::CreateTractGroupAction() = default;

void CreateTractGroupAction::Run(const QList<mitk::DataNode::Pointer> &) {}

DuplicateTractGroupAction::DuplicateTractGroupAction() = default;

void DuplicateTractGroupAction::Run(const QList<mitk::DataNode::Pointer> &) {}

void DuplicateTractGroupAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }

EditActiveROIsAction::EditActiveROIsAction() = default;

void EditActiveROIsAction::Run(const QList<mitk::DataNode::Pointer> &) {}

void EditActiveROIsAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }

ShuffleTractsAction::ShuffleTractsAction() = default;

void ShuffleTractsAction::Run(const QList<mitk::DataNode::Pointer> &) {}

Toggle2DAction::Toggle2DAction() = default;

void Toggle2DAction::Run(const QList<mitk::DataNode::Pointer> &) {}

TogglePeaksStatusAction::TogglePeaksStatusAction() = default;

void TogglePeaksStatusAction::Run(const QList<mitk::DataNode::Pointer> &) {}

void TogglePeaksStatusAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }

// The three flip directions are told apart only by their classes, and each is built with a
// defaulted constructor.
FlipFibersAxialAction::FlipFibersAxialAction() = default;

FlipFibersSagittalAction::FlipFibersSagittalAction() = default;

FlipFibersCoronalAction::FlipFibersCoronalAction() = default;
