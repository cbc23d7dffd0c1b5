/*
 * The panel lets the user create selection objects from the bounding-object factory and edit the
 * current one through six spin boxes: centre from the geometry's origin, half-size from its
 * spacing. CreateBO makes the object and emits PreROICreated before the node is named.
 * FinishAdding then gives the node an InteractorEmitter, files it in the data storage and makes it
 * current. The storage's removal event clears the current object when its node leaves. The
 * m_Showing flag keeps values written by ShowValues from being taken as user edits.
 */
#include "RegionOfInterestWidget.h"

#include "BoundingObjectFactory.h"
#include "InteractorEmitter.h"

#include <mitkRenderingManager.h>

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>

#include <limits>

namespace Zelto
{
  namespace Widgets
  {
    namespace
    {
      using RemovedDelegate = mitk::MessageDelegate1<RegionOfInterestWidget, const mitk::DataNode *>;
    } // namespace

    // The grid puts the buttons in row 0, the class name in row 1, centre in row 2 and half-size
    // in row 3, with the x, y and z fields in columns 1 to 3. A field's index is 3 * row + axis,
    // so half-size z is 3 * 1 + 2 = 5, the order GetField exposes.
    RegionOfInterestWidget::RegionOfInterestWidget(QWidget *parent)
      : QWidget(parent), m_Name(new QLabel(this)), m_Buttons(nullptr), m_ButtonBox(new QWidget(this))
    {
      auto *layout = new QGridLayout(this);
      layout->setContentsMargins(0, 0, 0, 0);
      m_Buttons = new QHBoxLayout(m_ButtonBox);
      m_Buttons->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(m_ButtonBox, 0, 0, 1, 4);
      layout->addWidget(m_Name, 1, 0, 1, 4);
      const char *rows[2] = {"Centre (mm)", "Half-size (mm)"};
      for (int row = 0; row < 2; ++row)
      {
        layout->addWidget(new QLabel(tr(rows[row]), this), row + 2, 0);
        for (int axis = 0; axis < 3; ++axis)
        {
          auto *field = new QDoubleSpinBox(this);
          field->setDecimals(2);
          // Centres may be negative, but half-sizes start at 0.01 so they stay positive.
          field->setRange(row == 0 ? -100000.0 : 0.01, 100000.0);
          // Without keyboard tracking, typing emits valueChanged only once the edit is finished,
          // not after every keystroke.
          field->setKeyboardTracking(false);
          const int index = 3 * row + axis;
          m_Fields[index] = field;
          layout->addWidget(field, row + 2, axis + 1);
          connect(field, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this, index] { FieldEdited(index); });
        }
      }
      // Buttons must exist before UpdateUI sets them up. State 0 disables them, and with no
      // current object the fields start disabled.
      RebuildButtons();
      UpdateUI(0);
    }

    RegionOfInterestWidget::~RegionOfInterestWidget()
    {
      // Detaches the removal listener, so the storage no longer calls StorageNodeRemoved on a
      // destroyed panel.
      SetDataStorage(nullptr);
    }

    void RegionOfInterestWidget::SetParentNode(mitk::DataNode *node)
    {
      m_ParentNode = node;
    }

    void RegionOfInterestWidget::HideActionButtons()
    {
      m_ButtonBox->hide();
    }

    void RegionOfInterestWidget::SetDataStorage(mitk::DataStorage *storage)
    {
      // Returning early for the same storage keeps the listener from being registered twice.
      if (storage == m_DataStorage)
        return;
      if (m_DataStorage)
        m_DataStorage->RemoveNodeEvent.RemoveListener(RemovedDelegate(this, &RegionOfInterestWidget::StorageNodeRemoved));
      m_DataStorage = storage;
      if (m_DataStorage)
        m_DataStorage->RemoveNodeEvent.AddListener(RemovedDelegate(this, &RegionOfInterestWidget::StorageNodeRemoved));
    }

    void RegionOfInterestWidget::StorageNodeRemoved(const mitk::DataNode *node)
    {
      // An object that has left the storage can no longer be edited here. A node moved to another
      // parent is only taken out to come back at once (DataStorage::IsBeingMoved): it stays shown.
      if (m_Current && node && node->GetData() == m_Current.GetPointer() &&
          !(m_DataStorage && m_DataStorage->IsBeingMoved(node)))
        UpdateROIInformation(nullptr);
    }

    void RegionOfInterestWidget::SetAnat(mitk::DataNode::Pointer anatomy)
    {
      m_Anatomy = anatomy;
    }

    void RegionOfInterestWidget::RebuildButtons()
    {
      // takeAt(0) until the layout is empty deletes each old button together with its layout item.
      while (QLayoutItem *item = m_Buttons->takeAt(0))
      {
        delete item->widget();
        delete item;
      }
      for (const std::string &name : BoundingObject::BoundingObjectFactory::get().classNames())
      {
        const QString type = QString::fromStdString(name);
        auto *button = new QPushButton(type, m_ButtonBox);
        button->setObjectName(type);
        m_Buttons->addWidget(button);
        // An empty namer leaves naming to askForName: either a dialog or the class name.
        connect(button, &QPushButton::clicked, this, [this, type] { CreateBO(type, {}); });
      }
    }

    void RegionOfInterestWidget::UpdateUI(int state)
    {
      // Buttons depend on the state; fields depend only on whether there is a current object, so
      // changing the state never enables empty fields.
      m_State = state;
      // Hidden types may have changed since the last state.
      for (int i = 0; i < m_Buttons->count(); ++i)
        if (QWidget *button = m_Buttons->itemAt(i)->widget())
        {
          button->setVisible(!hiddenTypes.contains(button->objectName()));
          button->setEnabled(state >= 1);
        }
      for (QDoubleSpinBox *field : m_Fields)
        field->setEnabled(m_Current.IsNotNull());
    }

    void RegionOfInterestWidget::UpdateROIInformation(mitk::BoundingObject *object)
    {
      // Calling UpdateUI last, with the stored state, re-enables or disables the fields for the
      // new object without changing the buttons.
      m_Current = object;
      ShowValues();
      UpdateUI(m_State);
    }

    void RegionOfInterestWidget::ShowValues()
    {
      // setValue emits valueChanged, which calls FieldEdited; the flag makes it return early, so
      // showing values neither edits the object nor emits a signal.
      m_Showing = true;
      if (m_Current)
      {
        const mitk::BaseGeometry *geometry = m_Current->GetGeometry();
        const mitk::Point3D centre = geometry->GetOrigin();
        const mitk::Vector3D radii = geometry->GetSpacing();
        for (int axis = 0; axis < 3; ++axis)
        {
          m_Fields[axis]->setValue(centre[axis]);
          m_Fields[3 + axis]->setValue(radii[axis]);
        }
        m_Name->setText(QString::fromLatin1(m_Current->GetNameOfClass()));
      }
      else
      {
        // clear() leaves the fields' text empty; an empty value is not the same as a shown 0.
        for (QDoubleSpinBox *field : m_Fields)
          field->clear();
        m_Name->clear();
      }
      m_Showing = false;
    }

    void RegionOfInterestWidget::FieldEdited(int index)
    {
      // Ignores values being shown and edits made while no object is current.
      if (m_Showing || !m_Current)
        return;
      mitk::BaseGeometry *geometry = m_Current->GetGeometry();
      // Fields 0 to 2 change the origin and fields 3 to 5 the spacing. For example, field 5 sets
      // spacing[5 - 3], the z half-size.
      if (index < 3)
      {
        mitk::Point3D centre = geometry->GetOrigin();
        centre[index] = m_Fields[index]->value();
        geometry->SetOrigin(centre);
      }
      else
      {
        mitk::Vector3D radii = geometry->GetSpacing();
        radii[index - 3] = m_Fields[index]->value();
        geometry->SetSpacing(radii);
      }
      m_Current->Modified();
      // The local smart pointer keeps the object alive through both signals, even if a slot
      // replaces or clears m_Current.
      mitk::BoundingObject::Pointer object = m_Current;
      if (index < 3)
        emit ROIHasBeenMoved(object);
      else
        emit ROIHasBeenResized(object);
      mitk::RenderingManager::GetInstance()->RequestUpdateAll();
    }

    void RegionOfInterestWidget::FinishAdding(mitk::BoundingObject *object,
                                              mitk::DataNode *node,
                                              mitk::DataNode *parent,
                                              bool addToStorage)
    {
      if (!object || !node)
        return;
      // A node that already has an InteractorEmitter keeps it; any other node gets a new one. The
      // node holds the new one, so `emitter` stays valid.
      auto *emitter = dynamic_cast<BoundingObject::InteractorEmitter *>(node->GetDataInteractor());
      if (!emitter)
      {
        auto created = BoundingObject::InteractorEmitter::New();
        node->SetDataInteractor(created);
        emitter = created;
      }
      // The fields follow drags in the render windows.
      connect(emitter, &BoundingObject::InteractorEmitter::HasBeenChanged, this, [this](mitk::BoundingObject *changed) {
        // Only a change to the object currently shown updates the fields.
        if (changed == m_Current)
          ShowValues();
      });
      // A node already in the storage is not added again. The explicit parent comes first, then
      // the panel's parent node; if that source is not in the storage, the node is added at top
      // level.
      if (addToStorage && m_DataStorage && !m_DataStorage->Exists(node))
      {
        mitk::DataNode *source = parent ? parent : m_ParentNode.GetPointer();
        if (source && m_DataStorage->Exists(source))
          m_DataStorage->Add(node, source);
        else
          m_DataStorage->Add(node);
      }
      UpdateROIInformation(object);
    }

    mitk::DataNode::Pointer RegionOfInterestWidget::CreateBO(const QString &className,
                                                             std::function<void(mitk::DataNode *)> namer)
    {
      const auto &factory = BoundingObject::BoundingObjectFactory::get();
      const std::string type = className.toStdString();
      // An unknown class returns null before anything is made or announced.
      if (!factory.typeExists(type))
        return nullptr;
      mitk::BoundingObject::Pointer object = factory.createBoundingObject(type);
      // Announced before the node exists or is filed, so a slot can place the object first; the
      // tests check that the storage still holds only the parent at this point.
      emit PreROICreated(object);
      auto node = mitk::DataNode::New();
      node->SetData(object);
      node->SetName(type);
      // A namer overrides the dialog. Cancelling the dialog returns null and the node is never
      // added. An empty answer keeps the class name set above.
      if (namer)
        namer(node);
      else if (askForName)
      {
        bool ok = false;
        const QString name = QInputDialog::getText(this, tr("New selection object"), tr("Name:"), QLineEdit::Normal,
                                                   className, &ok);
        if (!ok)
          return nullptr;
        if (!name.isEmpty())
          node->SetName(name.toStdString());
      }
      FinishAdding(object, node, nullptr, true);
      mitk::RenderingManager::GetInstance()->RequestUpdateAll();
      return node;
    }
  } // namespace Widgets
} // namespace Zelto
