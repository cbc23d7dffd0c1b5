// Render window behaviour that needs no OpenGL: renderer set-up, registration with the rendering
// manager, wheel scrolling and the crosshair.
#include "QtTestApplication.h"

#include <QmitkRenderWindow.h>
#include <mitkRenderingManager.h>

#include <QApplication>
#include <QPointingDevice>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <vtkRenderWindow.h>

namespace
{
  // Ten axial slices with their centres at z = 0 ... 9.
  mitk::BaseGeometry::Pointer TenSliceGeometry()
  {
    auto geometry = mitk::BaseGeometry::New();
    const double bounds[6] = {0, 10, 0, 20, 0, 10};
    geometry->SetFloatBounds(bounds);
    geometry->SetImageGeometry(true);
    return geometry;
  }

  // A wheel of our own: the primary pointing device Qt would make is destroyed at exit after the
  // application it belongs to, which crashes.
  QWheelEvent WheelEvent(int angle)
  {
    static auto *wheel = new QPointingDevice("test wheel", 1, QInputDevice::DeviceType::Mouse,
                                             QPointingDevice::PointerType::Generic,
                                             QInputDevice::Capability::Position | QInputDevice::Capability::Scroll,
                                             1, 3);
    return QWheelEvent(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false, Qt::MouseEventNotSynthesized, wheel);
  }

  void Wheel(QWidget &widget, int angle)
  {
    QWheelEvent event = WheelEvent(angle);
    QApplication::sendEvent(&widget, &event);
  }

  class RenderWindowTest : public ::testing::Test
  {
  protected:
    void SetUp() override { EnsureTestApplication(); }
  };
} // namespace

TEST_F(RenderWindowTest, OwnsARegisteredRendererOfItsKind)
{
  auto *manager = mitk::RenderingManager::GetInstance();
  vtkRenderWindow *window = nullptr;
  {
    QmitkRenderWindow axial("test.axial");
    QmitkRenderWindow sagittal("test.sagittal", mitk::Standard2D, mitk::SliceNavigationController::Sagittal);
    QmitkRenderWindow threeD("test.3d", mitk::Standard3D);
    window = threeD.GetRenderWindow();

    EXPECT_EQ(mitk::BaseRenderer::GetByName("test.3d"), threeD.GetRenderer());
    EXPECT_EQ(mitk::BaseRenderer::GetInstance(window), threeD.GetRenderer());
    EXPECT_EQ(threeD.GetRenderer()->GetVtkRenderer(), threeD.GetVtkRenderer());
    EXPECT_TRUE(manager->IsRenderWindowRegistered(window));
    EXPECT_FALSE(threeD.Is2D());
    EXPECT_TRUE(axial.Is2D());
    EXPECT_EQ(axial.GetViewDirection(), mitk::SliceNavigationController::Axial);
    EXPECT_EQ(sagittal.GetViewDirection(), mitk::SliceNavigationController::Sagittal);
    sagittal.SetViewDirection(mitk::SliceNavigationController::Coronal);
    EXPECT_EQ(sagittal.GetSliceNavigationController()->GetDefaultViewDirection(),
              mitk::SliceNavigationController::Coronal);
  }
  EXPECT_FALSE(manager->IsRenderWindowRegistered(window));
  EXPECT_EQ(mitk::BaseRenderer::GetByName("test.3d"), nullptr);
}

TEST_F(RenderWindowTest, WheelScrollsThroughTheSlicesWithinTheirRange)
{
  struct Case
  {
    unsigned int start;
    std::vector<int> angles;
    unsigned int expected;
  };
  const Case cases[] = {
    {5, {120}, 6},        // one notch forward
    {5, {-240}, 3},       // two notches back in one event
    {5, {60, 60}, 6},     // half notches add up
    {5, {60, -60}, 5},    // and cancel
    {0, {-120}, 0},       // nothing below the first slice
    {9, {360}, 9},        // nor beyond the last
    {1, {-600}, 0},       // a big jump stops at the first slice
  };
  auto geometry = TenSliceGeometry();
  for (const Case &c : cases)
  {
    QmitkRenderWindow window("test.wheel");
    auto *navigation = window.GetSliceNavigationController();
    navigation->SetInputWorldGeometry3D(geometry);
    ASSERT_EQ(navigation->GetSliceCount(), 10u);
    navigation->SetSlicePosition(c.start);
    for (int angle : c.angles)
      Wheel(window, angle);
    EXPECT_EQ(navigation->GetSlicePosition(), c.expected) << "from slice " << c.start;
  }
}

TEST_F(RenderWindowTest, WheelRequestsARenderOfItsWindowOnly)
{
  auto *manager = mitk::RenderingManager::GetInstance();
  QmitkRenderWindow axial("test.axial");
  QmitkRenderWindow threeD("test.3d", mitk::Standard3D);
  axial.GetSliceNavigationController()->SetInputWorldGeometry3D(TenSliceGeometry());
  manager->ExecutePendingRequests();
  QCoreApplication::processEvents();
  ASSERT_FALSE(manager->HasPendingRequests());

  Wheel(axial, 120);
  EXPECT_TRUE(manager->IsRenderingRequested(axial.GetRenderWindow()));
  EXPECT_FALSE(manager->IsRenderingRequested(threeD.GetRenderWindow()));

  // The event loop carries the request out (the window is hidden: nothing is drawn).
  QCoreApplication::processEvents();
  EXPECT_FALSE(manager->HasPendingRequests());
}

TEST_F(RenderWindowTest, WheelWithoutSlicesAndIn3DLeavesTheEventToTheParent)
{
  QmitkRenderWindow axial("test.axial");
  QmitkRenderWindow threeD("test.3d", mitk::Standard3D);
  threeD.GetSliceNavigationController()->SetInputWorldGeometry3D(TenSliceGeometry());
  threeD.GetSliceNavigationController()->SetSlicePosition(4);

  for (QmitkRenderWindow *window : {&axial, &threeD})
  {
    QWheelEvent event = WheelEvent(120);
    QApplication::sendEvent(window, &event);
    EXPECT_FALSE(event.isAccepted()) << window->GetRenderer()->GetName();
  }
  EXPECT_EQ(threeD.GetSliceNavigationController()->GetSlicePosition(), 4u);
}

TEST_F(RenderWindowTest, CrosshairSelectsTheSliceAndFollowsScrolling)
{
  QmitkRenderWindow axial("test.axial");
  QmitkRenderWindow threeD("test.3d", mitk::Standard3D);
  auto *navigation = axial.GetSliceNavigationController();
  navigation->SetInputWorldGeometry3D(TenSliceGeometry());

  mitk::Point3D point;
  mitk::FillVector3D(point, 3.0, 7.0, 2.2);
  axial.SetCrosshairPosition(point);
  threeD.SetCrosshairPosition(point);
  EXPECT_EQ(navigation->GetSlicePosition(), 2u);
  EXPECT_EQ(axial.GetCrosshairPosition(), point);
  EXPECT_EQ(threeD.GetCrosshairPosition(), point);

  // Scrolling moves the crosshair onto the new slice, keeping its place within the slice.
  Wheel(axial, 240);
  ASSERT_EQ(navigation->GetSlicePosition(), 4u);
  const mitk::Point3D moved = axial.GetCrosshairPosition();
  EXPECT_NEAR(moved[0], 3.0, 1e-9);
  EXPECT_NEAR(moved[1], 7.0, 1e-9);
  EXPECT_NEAR(moved[2], 4.0, 1e-9);
}
