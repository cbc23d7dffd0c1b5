/*
 * Declares the trigger-property context-menu actions on mitk::IContextMenuAction, each with empty
 * SetSmoothed, SetDecimated and SetFunctionality. The three flip actions share
 * FlipFibersAbstractAction, which owns Run and the storage pointer and asks the subclass for its
 * axis through GetAxis. The other actions are standalone QObject classes that also carry the
 * Q_INTERFACES entry. Only the flip, duplicate, region-editing and peak actions keep the data
 * storage they are given.
 */
#pragma once
// Actions that write a trigger property on the selected nodes, whose handler does the work.

#include "ContextMenuAction.h"

// Mirrors the selected tractograms across the reference anatomy on the axis of the subclass.
class FlipFibersAbstractAction : public mitk::IContextMenuAction
{
public:
  void Run(const QList<mitk::DataNode::Pointer> &selectedNodes) override;
  void SetDataStorage(mitk::DataStorage *dataStorage) override;
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}

  // The value written to MirrorFibers; the subclasses return 0, 1 or 2.
  virtual int GetAxis() const = 0;

protected:
  // Protected, so only subclasses construct it; since it is not a QObject, each subclass adds
  // QObject and its own Q_INTERFACES entry.
  FlipFibersAbstractAction() = default;
  // Not owned and null until SetDataStorage is called; Run passes it to Zelto::DataManager and to
  // the scope guard.
  mitk::DataStorage *m_DataStorage = nullptr;
};

// Writes Create = Cuboid on the first selected node.
class CreateCubeSOAction : public QObject, public mitk::IContextMenuAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  CreateCubeSOAction();
  void Run(const QList<mitk::DataNode::Pointer> &selectedNodes) override;
  void SetDataStorage(mitk::DataStorage *) override {}
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}
};

// Writes Create = Ellipsoid on the first selected node.
class CreateSphereSOAction : public QObject, public mitk::IContextMenuAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  CreateSphereSOAction();
  void Run(const QList<mitk::DataNode::Pointer> &selectedNodes) override;
  void SetDataStorage(mitk::DataStorage *) override {}
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}
};

// Sets CreateNewTractGroup on the first selected node.
class CreateTractGroupAction : public QObject, public mitk::IContextMenuAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  CreateTractGroupAction();
  void Run(const QList<mitk::DataNode::Pointer> &selectedNodes) override;
  void SetDataStorage(mitk::DataStorage *) override {}
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}
};

// Sets Duplicate on the first selected node.
class DuplicateTractGroupAction : public QObject, public mitk::IContextMenuAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  DuplicateTractGroupAction();
  void Run(const QList<mitk::DataNode::Pointer> &selectedNodes) override;
  void SetDataStorage(mitk::DataStorage *dataStorage) override;
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}

private:
  mitk::DataStorage *m_DataStorage = nullptr;
};

// Writes EditActiveROIs on the first node, then removes a tract group left with nothing under it;
// the removal goes through the storage set here.
class EditActiveROIsAction : public QObject, public mitk::IContextMenuAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  EditActiveROIsAction();
  void Run(const QList<mitk::DataNode::Pointer> &selectedNodes) override;
  void SetDataStorage(mitk::DataStorage *dataStorage) override;
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}

private:
  // Not owned; the DataManager built in Run works on it.
  mitk::DataStorage *m_DataStorage = nullptr;
};

// Sets ShuffleFibers on every non-null selected node.
class ShuffleTractsAction : public QObject, public mitk::IContextMenuAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  ShuffleTractsAction();
  void Run(const QList<mitk::DataNode::Pointer> &selectedNodes) override;
  void SetDataStorage(mitk::DataStorage *) override {}
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}
};

// Inverts the 2D visibility of the selected nodes in all 2D renderers; it needs the 2D settings
// widget instance, not a storage.
class Toggle2DAction : public QObject, public mitk::IContextMenuAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  Toggle2DAction();
  void Run(const QList<mitk::DataNode::Pointer> &selectedNodes) override;
  void SetDataStorage(mitk::DataStorage *) override {}
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}
};

// Sets TogglePeaks on every non-null selected node, then reinitialises the views when a storage is
// set.
class TogglePeaksStatusAction : public QObject, public mitk::IContextMenuAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  TogglePeaksStatusAction();
  void Run(const QList<mitk::DataNode::Pointer> &selectedNodes) override;
  void SetDataStorage(mitk::DataStorage *dataStorage) override;
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}

private:
  // A smart pointer, unlike the raw pointers of the other actions, so the storage it is given
  // stays alive as long as the action does.
  itk::SmartPointer<mitk::DataStorage> m_DataStorage;
};

// Flips on axis 2, the axial case.
class FlipFibersAxialAction : public QObject, public FlipFibersAbstractAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  FlipFibersAxialAction();
  int GetAxis() const override { return 2; }
};

// Flips on axis 0, the sagittal case.
class FlipFibersSagittalAction : public QObject, public FlipFibersAbstractAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  FlipFibersSagittalAction();
  int GetAxis() const override { return 0; }
};

// Flips on axis 1, the coronal case.
class FlipFibersCoronalAction : public QObject, public FlipFibersAbstractAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  FlipFibersCoronalAction();
  int GetAxis() const override { return 1; }
};
