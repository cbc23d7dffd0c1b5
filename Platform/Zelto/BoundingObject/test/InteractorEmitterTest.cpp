#include "BoundingObjectFactory.h"
#include "InteractorEmitter.h"

#include <mitkCuboid.h>
#include <mitkDataNode.h>
#include <mitkEllipsoid.h>
#include <mitkGeometry3D.h>
#include <mitkPlaneGeometry.h>
#include <mitkRenderingManager.h>

#include <vtkObjectFactory.h>
#include <vtkRenderWindow.h>
#include <vtkSmartPointer.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
  using Zelto::BoundingObject::InteractorEmitter;

  // A window that the rendering manager can ask for renders, drawing nothing.
  class QuietWindow : public vtkRenderWindow
  {
  public:
    static QuietWindow *New();
    vtkTypeMacro(QuietWindow, vtkRenderWindow)
    void Render() override {}
  };
  vtkStandardNewMacro(QuietWindow);

  mitk::Point3D P(double x, double y, double z)
  {
    mitk::Point3D p;
    p[0] = x;
    p[1] = y;
    p[2] = z;
    return p;
  }

  mitk::Vector3D V(double x, double y, double z)
  {
    mitk::Vector3D v;
    v[0] = x;
    v[1] = y;
    v[2] = z;
    return v;
  }

  // An axial plane at z = `z` through a box of 100 mm around the origin.
  mitk::PlaneGeometry::Pointer AxialPlane(int z)
  {
    auto reference = mitk::Geometry3D::New();
    mitk::BoundsArrayType bounds;
    for (int i = 0; i < 3; ++i)
    {
      bounds[2 * i] = 0.0;
      bounds[2 * i + 1] = 100.0;
    }
    reference->SetBounds(bounds);
    reference->SetOrigin(P(-50.5, -50.5, -50.5));
    auto plane = mitk::PlaneGeometry::New();
    plane->InitializeStandardPlane(reference, mitk::AnatomicalPlane::Axial, 50 + z);
    return plane;
  }

  // A node with the object and an emitter, counting the emitter's signals.
  struct Scene
  {
    explicit Scene(mitk::BoundingObject *object, const mitk::Point3D &centre, const mitk::Vector3D &radii)
      : object(object), node(mitk::DataNode::New()), emitter(InteractorEmitter::New())
    {
      object->GetGeometry()->SetSpacing(radii);
      object->GetGeometry()->SetOrigin(centre);
      node->SetData(object);
      node->SetDataInteractor(emitter);
      QObject::connect(emitter.GetPointer(), &InteractorEmitter::HasBeenChanged, [this](mitk::BoundingObject *o) {
        EXPECT_EQ(o, this->object);
        ++changed;
      });
      QObject::connect(emitter.GetPointer(), &InteractorEmitter::Unselected, [this](mitk::BoundingObject *o) {
        EXPECT_EQ(o, this->object);
        ++unselected;
      });
    }

    bool Send(mitk::PointerEvent::Type type, const mitk::Point3D &world, const mitk::PlaneGeometry *plane)
    {
      mitk::PointerEvent event;
      event.type = type;
      event.world = world;
      event.plane = plane;
      event.mmPerPixel = 0.1; // handles are picked within 0.6 mm
      return emitter->HandlePointerEvent(event);
    }

    // Press at the first point, move through the others, release at the last.
    bool Drag(const std::vector<mitk::Point3D> &path, const mitk::PlaneGeometry *plane)
    {
      if (!Send(mitk::PointerEvent::Press, path.front(), plane))
        return false;
      for (std::size_t i = 1; i < path.size(); ++i)
        Send(mitk::PointerEvent::Move, path[i], plane);
      Send(mitk::PointerEvent::Release, path.back(), plane);
      return true;
    }

    mitk::BoundingObject::Pointer object;
    mitk::DataNode::Pointer node;
    InteractorEmitter::Pointer emitter;
    int changed = 0;
    int unselected = 0;
  };

  void ExpectNear(const mitk::Point3D &actual, const mitk::Point3D &expected)
  {
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(actual[i], expected[i], 1e-9) << "coordinate " << i;
  }
  void ExpectNear(const mitk::Vector3D &actual, const mitk::Vector3D &expected)
  {
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(actual[i], expected[i], 1e-9) << "coordinate " << i;
  }
} // namespace

TEST(InteractorEmitter, DraggingInsideMovesTheObjectInThePlane)
{
  const auto plane = AxialPlane(0);
  Scene scene(mitk::Cuboid::New(), P(0, 0, 0), V(10, 5, 4));
  ASSERT_TRUE(scene.Drag({P(2, 1, 0), P(5, 3, 0), P(7, 3, 0)}, plane));
  ExpectNear(scene.object->GetGeometry()->GetOrigin(), P(5, 2, 0));
  ExpectNear(scene.object->GetGeometry()->GetSpacing(), V(10, 5, 4));
  EXPECT_EQ(scene.changed, 2);
  EXPECT_EQ(scene.unselected, 1);

  // A move that goes nowhere changes nothing and says nothing.
  ASSERT_TRUE(scene.Drag({P(5, 2, 0), P(5, 2, 0)}, plane));
  EXPECT_EQ(scene.changed, 2);
  EXPECT_EQ(scene.unselected, 2);
}

// Each step of a drag and its release ask every window to draw again: the object moved in all of
// them, and what follows it changed with it. A press alone does not.
TEST(InteractorEmitter, EveryMoveAndTheReleaseAskForAllWindows)
{
  auto *manager = mitk::RenderingManager::GetInstance();
  const auto window = vtkSmartPointer<QuietWindow>::New();
  manager->AddRenderWindow(window);
  manager->ForceImmediateUpdateAll();
  const auto plane = AxialPlane(0);
  Scene scene(mitk::Ellipsoid::New(), P(0, 0, 0), V(10, 5, 4));

  ASSERT_TRUE(scene.Send(mitk::PointerEvent::Press, P(1, 1, 0), plane));
  EXPECT_FALSE(manager->IsRenderingRequested(window));
  scene.Send(mitk::PointerEvent::Move, P(3, 1, 0), plane);
  EXPECT_TRUE(manager->IsRenderingRequested(window)) << "a move";
  manager->ForceImmediateUpdateAll();
  scene.Send(mitk::PointerEvent::Move, P(3, 2, 0), plane);
  EXPECT_TRUE(manager->IsRenderingRequested(window)) << "the next move";
  manager->ForceImmediateUpdateAll();
  scene.Send(mitk::PointerEvent::Release, P(3, 2, 0), plane);
  EXPECT_TRUE(manager->IsRenderingRequested(window)) << "the release";
  manager->RemoveRenderWindow(window);
}

TEST(InteractorEmitter, DraggingAHandleMovesThatSideOnly)
{
  const auto plane = AxialPlane(0);
  struct Case
  {
    std::vector<mitk::Point3D> path;
    mitk::Point3D centre;
    mitk::Vector3D radii;
  };
  const Case cases[] = {
    {{P(10, 0, 0), P(14, 0, 0)}, P(2, 0, 0), V(12, 5, 4)},        // right side out, left side stays at -10
    {{P(0, -5, 0), P(0.3, -9, 0)}, P(0, -2, 0), V(10, 7, 4)},     // lower side out, along the axis only
    {{P(-10, 0, 0), P(-6, 0, 0)}, P(2, 0, 0), V(8, 5, 4)},        // left side in
    {{P(10, 0, 0), P(-30, 0, 0)}, P(-9.5, 0, 0), V(0.5, 5, 4)},   // past the other side: the smallest size
    {{P(10.4, 0.3, 0), P(12.4, 0.3, 0)}, P(1, 0, 0), V(11, 5, 4)}, // picked within the tolerance
  };
  for (const Case &c : cases)
  {
    Scene scene(mitk::Cuboid::New(), P(0, 0, 0), V(10, 5, 4));
    ASSERT_TRUE(scene.Drag(c.path, plane));
    ExpectNear(scene.object->GetGeometry()->GetOrigin(), c.centre);
    ExpectNear(scene.object->GetGeometry()->GetSpacing(), c.radii);
    EXPECT_EQ(scene.changed, 1);
    EXPECT_EQ(scene.unselected, 1);
  }
}

TEST(InteractorEmitter, PressesAwayFromTheObjectAreNotTaken)
{
  struct Case
  {
    int planeZ;
    mitk::Point3D press;
  };
  // Ellipsoid of radius 10 at the origin: at z = 6 its outline has a radius of 8.
  const Case cases[] = {
    {0, P(30, 0, 0)},  // outside
    {0, P(10.8, 0, 0)}, // just beyond the handle's tolerance
    {6, P(10, 0, 6)},  // where the outline would be at the centre's height
    {12, P(0, 0, 12)}, // the plane misses the object
  };
  for (const Case &c : cases)
  {
    Scene scene(mitk::Ellipsoid::New(), P(0, 0, 0), V(10, 10, 10));
    EXPECT_FALSE(scene.Send(mitk::PointerEvent::Press, c.press, AxialPlane(c.planeZ))) << c.planeZ;
    scene.Send(mitk::PointerEvent::Move, P(20, 20, c.planeZ), AxialPlane(c.planeZ));
    scene.Send(mitk::PointerEvent::Release, P(20, 20, c.planeZ), AxialPlane(c.planeZ));
    ExpectNear(scene.object->GetGeometry()->GetOrigin(), P(0, 0, 0));
    EXPECT_EQ(scene.changed, 0);
    EXPECT_EQ(scene.unselected, 0);
  }
  // The shrunken outline's handle is taken.
  Scene scene(mitk::Ellipsoid::New(), P(0, 0, 0), V(10, 10, 10));
  // The outline is 0.8 of the radius there: 2 mm of travel make the radius 2.5 mm larger.
  ASSERT_TRUE(scene.Drag({P(8, 0, 6), P(10, 0, 6)}, AxialPlane(6)));
  ExpectNear(scene.object->GetGeometry()->GetSpacing(), V(11.25, 10, 10));
  ExpectNear(scene.object->GetGeometry()->GetOrigin(), P(1.25, 0, 0));
}

TEST(BoundingObjectFactory, MakesTheKnownClassesByName)
{
  auto &factory = Zelto::BoundingObject::BoundingObjectFactory::get();
  EXPECT_EQ(&factory, &Zelto::BoundingObject::BoundingObjectFactory::get());
  for (const char *name : {"Cuboid", "Ellipsoid", "Cone", "Cylinder"})
  {
    ASSERT_TRUE(factory.typeExists(name)) << name;
    auto object = factory.createBoundingObject(name);
    ASSERT_TRUE(object.IsNotNull()) << name;
    EXPECT_STREQ(object->GetNameOfClass(), name);
    EXPECT_NE(object, factory.createBoundingObject(name)) << "a new object each time";
    EXPECT_TRUE(object->IsInside(P(0, 0, 0))) << name;
  }
  for (const char *name : {"", "cuboid", "BoundingObject", "Surface"})
  {
    EXPECT_FALSE(factory.typeExists(name)) << name;
    EXPECT_TRUE(factory.createBoundingObject(name).IsNull()) << name;
  }
}
