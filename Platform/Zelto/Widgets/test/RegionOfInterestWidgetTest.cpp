/*
 * The tests check the selection-object panel's creation order, where new nodes are filed, button
 * visibility and enabling, when the fields can be edited, and two-way syncing between the fields
 * and the object. The fixture files a "ROIs" parent node first, so each storage starts with one
 * node. It turns off askForName so no dialog blocks a test.
 */
#include "InteractorEmitter.h"
#include "RegionOfInterestWidget.h"

#include <mitkCuboid.h>
#include <mitkStandaloneDataStorage.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <vector>

namespace
{
  using Zelto::Widgets::RegionOfInterestWidget;

  class RegionOfInterestWidgetTest : public testing::Test
  {
  protected:
    void SetUp() override
    {
      if (!QCoreApplication::instance())
      {
        static int argc = 1;
        static char name[] = "ZeltoWidgetsTests";
        static char *argv[] = {name, nullptr};
        static QApplication application(argc, argv);
      }
      storage = mitk::StandaloneDataStorage::New();
      parent = mitk::DataNode::New();
      parent->SetName("ROIs");
      storage->Add(parent);
      panel = std::make_unique<RegionOfInterestWidget>();
      panel->SetDataStorage(storage);
      panel->SetParentNode(parent);
      panel->askForName = false;
    }

    mitk::StandaloneDataStorage::Pointer storage;
    mitk::DataNode::Pointer parent;
    std::unique_ptr<RegionOfInterestWidget> panel;
  };
} // namespace

TEST_F(RegionOfInterestWidgetTest, CreatedObjectsAreAnnouncedNamedAndFiledUnderTheParent)
{
  std::vector<std::string> events;
  // Records whether the storage still holds only the parent when the object is announced, then
  // sets its centre to 7 on every axis so field 0 can be checked later.
  QObject::connect(panel.get(), &RegionOfInterestWidget::PreROICreated, [&](mitk::BoundingObject *object) {
    events.push_back(std::string("placed ") + object->GetNameOfClass() + (storage->GetAll()->size() == 1 ? "" : " late"));
    mitk::Point3D centre;
    centre.Fill(7.0);
    object->GetGeometry()->SetOrigin(centre);
  });
  auto node = panel->CreateBO(QStringLiteral("Cuboid"), [&](mitk::DataNode *n) {
    events.push_back("named");
    n->SetName("Selection Cube  01");
  });
  ASSERT_TRUE(node.IsNotNull());
  EXPECT_EQ(events, (std::vector<std::string>{"placed Cuboid", "named"}));
  EXPECT_EQ(node->GetName(), "Selection Cube  01");
  EXPECT_TRUE(storage->Exists(node));
  // The node is filed under the fixture's parent node.
  EXPECT_EQ(storage->GetSources(node)->front(), parent);
  EXPECT_NE(dynamic_cast<Zelto::BoundingObject::InteractorEmitter *>(node->GetDataInteractor()), nullptr);
  EXPECT_EQ(panel->GetCurrentObject(), node->GetData());
  EXPECT_DOUBLE_EQ(panel->GetField(0)->value(), 7.0);

  // A class the factory does not make gives null, and the storage keeps its two nodes: the parent
  // and the cuboid.
  EXPECT_TRUE(panel->CreateBO(QStringLiteral("Pyramid"), {}).IsNull());
  EXPECT_EQ(storage->GetAll()->size(), 2u);

  // A node that has its emitter keeps it; one already in the storage is not added again.
  auto emitter = Zelto::BoundingObject::InteractorEmitter::New();
  auto loaded = mitk::DataNode::New();
  auto cuboid = mitk::Cuboid::New();
  loaded->SetData(cuboid);
  loaded->SetDataInteractor(emitter);
  storage->Add(loaded);
  // The loaded node is already in the storage and already has an emitter, so neither the count nor
  // the emitter changes.
  panel->FinishAdding(cuboid, loaded, nullptr, true);
  EXPECT_EQ(loaded->GetDataInteractor(), emitter.GetPointer());
  EXPECT_EQ(storage->GetAll()->size(), 3u);
}

TEST_F(RegionOfInterestWidgetTest, ButtonsFollowTheHiddenTypesAndTheState)
{
  panel->hiddenTypes << QStringLiteral("Cone") << QStringLiteral("Cylinder");
  struct Case
  {
    int state;
    bool buttonsEnabled;
  };
  // State 0 disables the buttons; states 1 and 2 enable them.
  for (const Case &c : {Case{0, false}, Case{1, true}, Case{2, true}})
  {
    panel->UpdateUI(c.state);
    for (const char *type : {"Cuboid", "Ellipsoid", "Cone", "Cylinder"})
    {
      auto *button = panel->findChild<QPushButton *>(QString::fromLatin1(type));
      ASSERT_NE(button, nullptr) << type;
      const bool hidden = panel->hiddenTypes.contains(QString::fromLatin1(type));
      // isVisibleTo, because the panel itself is never shown, and isVisible would be false for
      // every button.
      EXPECT_EQ(button->isVisibleTo(panel.get()), !hidden) << type;
      EXPECT_EQ(button->isEnabled(), c.buttonsEnabled) << type;
    }
  }
  // A button makes an object named after its class.
  panel->findChild<QPushButton *>(QStringLiteral("Ellipsoid"))->click();
  ASSERT_EQ(storage->GetAll()->size(), 2u);
  EXPECT_EQ(storage->GetAll()->at(1)->GetName(), "Ellipsoid");
}

// The fields edit the object shown, whatever the state; without one they are empty and disabled,
// also once the object shown has left the storage.
TEST_F(RegionOfInterestWidgetTest, TheFieldsAreEditableExactlyWhileAnObjectIsShown)
{
  // Also checks that all six fields are enabled together or disabled together.
  const auto editable = [this] {
    int enabled = 0;
    for (int i = 0; i < 6; ++i)
      enabled += panel->GetField(i)->isEnabled() ? 1 : 0;
    EXPECT_TRUE(enabled == 0 || enabled == 6) << enabled << " of 6 fields enabled";
    return enabled == 6;
  };
  const auto empty = [this] {
    for (int i = 0; i < 6; ++i)
      if (!panel->GetField(i)->text().isEmpty())
        return false;
    return true;
  };
  EXPECT_FALSE(editable());

  // The last object created, the ellipsoid, is current. The first cuboid's origin is changed
  // directly, so the fields show it only once it is made current again.
  auto first = panel->CreateBO(QStringLiteral("Cuboid"), {});
  auto second = panel->CreateBO(QStringLiteral("Ellipsoid"), {});
  auto *firstObject = static_cast<mitk::BoundingObject *>(first->GetData());
  mitk::Point3D centre;
  mitk::FillVector3D(centre, 4.0, 5.0, 6.0);
  firstObject->GetGeometry()->SetOrigin(centre);
  for (int state : {0, 1, 2})
  {
    panel->UpdateUI(state);
    // The fields stay enabled in every state, because they follow only the current object.
    EXPECT_TRUE(editable()) << "state " << state;
  }

  panel->UpdateROIInformation(nullptr);
  EXPECT_FALSE(editable());
  EXPECT_TRUE(empty());
  EXPECT_EQ(panel->GetCurrentObject(), nullptr);

  panel->UpdateROIInformation(firstObject);
  EXPECT_TRUE(editable());
  EXPECT_FALSE(empty());
  EXPECT_DOUBLE_EQ(panel->GetField(2)->value(), 6.0);

  // Another object leaving changes nothing, nor does the one shown moving to another parent (out
  // of the storage and back at once, marked as a move); the one shown leaving empties the panel.
  storage->Remove(second);
  {
    // Inside the scope, first is marked as being moved, so its removal does not clear the panel.
    const mitk::DataStorage::MoveScope moving(storage, {first.GetPointer()});
    storage->Remove(first);
    storage->Add(first);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(panel->GetCurrentObject(), firstObject);
  EXPECT_TRUE(editable());
  // Outside a move, removal clears the current object and empties the fields.
  storage->Remove(first);
  QCoreApplication::processEvents();
  EXPECT_EQ(panel->GetCurrentObject(), nullptr);
  EXPECT_FALSE(editable());
  EXPECT_TRUE(empty());
}

TEST_F(RegionOfInterestWidgetTest, FieldsEditTheObjectAndFollowItsDrags)
{
  auto node = panel->CreateBO(QStringLiteral("Cuboid"), {});
  auto *object = dynamic_cast<mitk::BoundingObject *>(node->GetData());
  panel->UpdateUI(2);
  int moved = 0;
  int resized = 0;
  QObject::connect(panel.get(), &RegionOfInterestWidget::ROIHasBeenMoved, [&](mitk::BoundingObject *o) {
    EXPECT_EQ(o, object);
    ++moved;
  });
  QObject::connect(panel.get(), &RegionOfInterestWidget::ROIHasBeenResized, [&](mitk::BoundingObject *o) {
    EXPECT_EQ(o, object);
    ++resized;
  });
  // setValue emits valueChanged even without keyboard tracking. Field 1 changes the origin's y and
  // counts as a move; field 5 changes the spacing's z and counts as a resize.
  panel->GetField(1)->setValue(12.5);
  panel->GetField(5)->setValue(3.0);
  EXPECT_DOUBLE_EQ(object->GetGeometry()->GetOrigin()[1], 12.5);
  EXPECT_DOUBLE_EQ(object->GetGeometry()->GetSpacing()[2], 3.0);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(resized, 1);

  // A drag in a render window shows in the fields without being sent back as an edit.
  mitk::Point3D centre = object->GetGeometry()->GetOrigin();
  centre[0] = -4.0;
  object->GetGeometry()->SetOrigin(centre);
  auto *emitter = dynamic_cast<Zelto::BoundingObject::InteractorEmitter *>(node->GetDataInteractor());
  // Simulates a drag: ShowValues writes -4 into field 0 under its guard, so no extra move is
  // emitted.
  emit emitter->HasBeenChanged(object);
  EXPECT_DOUBLE_EQ(panel->GetField(0)->value(), -4.0);
  EXPECT_EQ(moved, 1);
}
