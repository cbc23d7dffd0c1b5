#pragma once
// The selection-object panel: buttons that create selection objects (one per class the factory
// knows and `hiddenTypes` does not list), and fields showing the centre and the half-size (mm) of
// the current object, which edit it. New objects get a node, an InteractorEmitter and a place in
// the data storage under the parent node. Dragging an object in a render window updates the fields.
//
// The fields show the current object and edit it; without one (none shown yet, shown with null, or
// its node left the data storage, other than for a move to another parent) they are empty and
// disabled. Panel states (UpdateUI) enable the
// creation buttons: 0 nothing can be created, 1 and 2 objects can be created.

#include <mitkBoundingObject.h>
#include <mitkDataNode.h>
#include <mitkDataStorage.h>

#include <QStringList>
#include <QWidget>

#include <functional>

class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QHBoxLayout;

namespace Zelto
{
  namespace Widgets
  {
    class RegionOfInterestWidget : public QWidget
    {
      Q_OBJECT

    public:
      explicit RegionOfInterestWidget(QWidget *parent = nullptr);
      ~RegionOfInterestWidget() override;

      // When true, a new object made from the panel's buttons asks the user for its name.
      bool askForName = true;
      // Classes that get no creation button.
      QStringList hiddenTypes;

      // New objects are added as derivations of this node (top level without one).
      void SetParentNode(mitk::DataNode *node);
      void HideActionButtons();
      void SetDataStorage(mitk::DataStorage *storage);
      // The reference anatomy; kept for the placement of new objects by the caller.
      void SetAnat(mitk::DataNode::Pointer anatomy);
      mitk::DataNode::Pointer GetAnat() const { return m_Anatomy; }
      void UpdateUI(int state);
      int GetState() const { return m_State; }

      // Shows an object's centre and half-size in the fields and makes it the current object; null
      // empties and disables the fields.
      void UpdateROIInformation(mitk::BoundingObject *object);
      mitk::BoundingObject *GetCurrentObject() const { return m_Current; }

      // Gives the node an InteractorEmitter (kept when it has one) and, with addToStorage, adds it
      // to the data storage under `parent` or else the parent node.
      void FinishAdding(mitk::BoundingObject *object, mitk::DataNode *node, mitk::DataNode *parent, bool addToStorage);

      // Makes an object of the class, announces it (PreROICreated, for placement), gives it a node
      // named by `namer` (or by the user, or after its class) and finishes adding it. Null for a
      // class the factory does not know.
      mitk::DataNode::Pointer CreateBO(const QString &className, std::function<void(mitk::DataNode *)> namer);

      // The fields, for tests and forms: centre x, y, z then half-size x, y, z.
      QDoubleSpinBox *GetField(int index) const { return m_Fields[index]; }

    signals:
      void PreROICreated(mitk::BoundingObject *object);
      void ROIHasBeenMoved(mitk::BoundingObject *object);
      void ROIHasBeenResized(mitk::BoundingObject *object);

    private:
      void RebuildButtons();
      void FieldEdited(int index);
      void ShowValues();
      void StorageNodeRemoved(const mitk::DataNode *node);

      mitk::DataStorage::Pointer m_DataStorage;
      mitk::DataNode::Pointer m_ParentNode;
      mitk::DataNode::Pointer m_Anatomy;
      mitk::BoundingObject::Pointer m_Current;
      QLabel *m_Name;
      QHBoxLayout *m_Buttons;
      QWidget *m_ButtonBox;
      QDoubleSpinBox *m_Fields[6];
      int m_State = 0;
      bool m_Showing = false;
    };
  } // namespace Widgets
} // namespace Zelto
