// The render window on a real display: VTK draws into the widget and the rendering manager's
// requests repaint it. Skipped without a display.
#include "QmitkGLTestSupport.h"

#include <QmitkRenderWindow.h>
#include <mitkDataNode.h>
#include <mitkRenderingManager.h>
#include <mitkStandaloneDataStorage.h>
#include <mitkSurface.h>

#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkCallbackCommand.h>
#include <vtkCubeSource.h>
#include <vtkOpenGLRenderWindow.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkRenderWindow.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>

#include <QGridLayout>

#include <algorithm>
#include <array>
#include <vector>

#include <memory>

namespace
{
  using namespace QmitkGLTest;

  // An unlit cube, so that it shows exactly its colour.
  vtkSmartPointer<vtkActor> FlatCube(double r, double g, double b)
  {
    auto source = vtkSmartPointer<vtkCubeSource>::New();
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputConnection(source->GetOutputPort());
    auto actor = vtkSmartPointer<vtkActor>::New();
    actor->SetMapper(mapper);
    actor->GetProperty()->SetColor(r, g, b);
    actor->GetProperty()->LightingOff();
    return actor;
  }

  // Share of the pixels in which one channel is bright and the other two dark: the lit faces of a
  // surface of a pure colour (0 red, 1 green, 2 blue).
  double Dominated(const QImage &image, int channel)
  {
    qint64 matches = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
      {
        const QColor pixel = image.pixelColor(x, y);
        const int value[3] = {pixel.red(), pixel.green(), pixel.blue()};
        if (value[channel] > 120 && value[(channel + 1) % 3] < 60 && value[(channel + 2) % 3] < 60)
          ++matches;
      }
    return static_cast<double>(matches) / (static_cast<double>(image.width()) * image.height());
  }

  class RenderWindowGLTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      if (!EnsureApplication())
        GTEST_SKIP() << "no display";
    }
  };
} // namespace

TEST_F(RenderWindowGLTest, DrawsTheSceneIntoTheWidgetAndRepaintsOnRequest)
{
  QmitkRenderWindow window("gl.3d", mitk::Standard3D);
  window.resize(240, 200);
  auto cube = FlatCube(1.0, 0.0, 0.0);
  window.GetVtkRenderer()->SetBackground(0.0, 0.0, 0.0);
  window.GetVtkRenderer()->AddActor(cube);
  window.GetVtkRenderer()->ResetCamera();
  window.show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return window.GetRenderCount() > 0; })) << "the window never rendered";

  const QImage image = window.grabFramebuffer();
  image.save("render-window.png");
  ASSERT_EQ(image.size(), QSize(240, 200) * window.devicePixelRatio());
  EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 0));
  EXPECT_GT(Coverage(image, Qt::red), 0.05);

  // A request through the rendering manager repaints the widget on the next turn of the event loop.
  auto *manager = mitk::RenderingManager::GetInstance();
  Settle(window);
  const unsigned long rendered = window.GetRenderCount();
  cube->GetProperty()->SetColor(0.0, 1.0, 0.0);
  manager->RequestUpdateAll();
  EXPECT_TRUE(manager->IsRenderingRequested(window.GetRenderWindow()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return window.GetRenderCount() > rendered; })) << "no repaint";
  EXPECT_FALSE(manager->IsRenderingRequested(window.GetRenderWindow()));
  const QImage repainted = window.grabFramebuffer();
  repainted.save("render-window-repainted.png");
  EXPECT_EQ(repainted.pixelColor(repainted.width() / 2, repainted.height() / 2), QColor(0, 255, 0));
  EXPECT_EQ(Coverage(repainted, Qt::red), 0.0);
}

TEST_F(RenderWindowGLTest, WindowsSideBySideKeepTheirOwnPictures)
{
  // Two widgets, two contexts: each render must bind its own.
  QWidget parent;
  parent.resize(400, 200);
  QmitkRenderWindow left("gl.left", mitk::Standard3D, mitk::SliceNavigationController::Axial, &parent);
  QmitkRenderWindow right("gl.right", mitk::Standard3D, mitk::SliceNavigationController::Axial, &parent);
  left.setGeometry(0, 0, 200, 200);
  right.setGeometry(200, 0, 200, 200);
  auto red = FlatCube(1.0, 0.0, 0.0);
  auto blue = FlatCube(0.0, 0.0, 1.0);
  left.GetVtkRenderer()->AddActor(red);
  right.GetVtkRenderer()->AddActor(blue);
  left.GetVtkRenderer()->ResetCamera();
  right.GetVtkRenderer()->ResetCamera();
  parent.show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return left.GetRenderCount() > 0 && right.GetRenderCount() > 0; }));

  Settle(left);
  Settle(right);
  const unsigned long leftCount = left.GetRenderCount();
  mitk::RenderingManager::GetInstance()->ForceImmediateUpdateAll();
  ASSERT_TRUE(ProcessEventsUntil([&] { return left.GetRenderCount() > leftCount; }));

  const QImage leftImage = left.grabFramebuffer();
  const QImage rightImage = right.grabFramebuffer();
  EXPECT_EQ(leftImage.pixelColor(100, 100), QColor(255, 0, 0));
  EXPECT_EQ(rightImage.pixelColor(100, 100), QColor(0, 0, 255));
  EXPECT_EQ(Coverage(leftImage, Qt::blue), 0.0);
  EXPECT_EQ(Coverage(rightImage, Qt::red), 0.0);
}

TEST_F(RenderWindowGLTest, WindowsOfOneTopLevelHoldSharedDataOnceAndKeepDrawingWhenOneCloses)
{
  // One cube's poly data drawn by a mapper in each of two windows of one top-level window, and a
  // third window on its own.
  auto source = vtkSmartPointer<vtkCubeSource>::New();
  source->Update();
  const auto cubeActor = [&source] {
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputData(source->GetOutput());
    auto actor = vtkSmartPointer<vtkActor>::New();
    actor->SetMapper(mapper);
    actor->GetProperty()->SetColor(1.0, 0.0, 0.0);
    actor->GetProperty()->LightingOff();
    return actor;
  };
  QWidget parent;
  parent.resize(400, 200);
  auto left = std::make_unique<QmitkRenderWindow>("gl.shared.left", mitk::Standard3D,
                                                  mitk::SliceNavigationController::Axial, &parent);
  QmitkRenderWindow right("gl.shared.right", mitk::Standard3D, mitk::SliceNavigationController::Axial, &parent);
  QmitkRenderWindow alone("gl.shared.alone", mitk::Standard3D);
  left->setGeometry(0, 0, 200, 200);
  right.setGeometry(200, 0, 200, 200);
  alone.resize(200, 200);
  for (QmitkRenderWindow *window : {left.get(), &right, &alone})
  {
    window->GetVtkRenderer()->SetBackground(0.0, 0.0, 0.0);
    window->GetVtkRenderer()->AddActor(cubeActor());
    window->GetVtkRenderer()->ResetCamera();
  }
  parent.show();
  alone.show();
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return left->GetRenderCount() > 0 && right.GetRenderCount() > 0 && alone.GetRenderCount() > 0;
  }));
  Settle(right);

  const auto cache = [](QmitkRenderWindow &window) {
    return static_cast<vtkOpenGLRenderWindow *>(window.GetRenderWindow())->GetVBOCache();
  };
  EXPECT_EQ(cache(*left), cache(right)) << "each window holds its own copy of the data";
  EXPECT_NE(cache(alone), cache(right)) << "a window of another top-level must not use buffers it cannot see";
  EXPECT_EQ(right.grabFramebuffer().pixelColor(100, 100), QColor(255, 0, 0));

  // The buffers the closed window freed were the other's too: it draws the cube on its next frame.
  left.reset();
  const unsigned long painted = right.GetRenderCount();
  mitk::RenderingManager::GetInstance()->RequestUpdate(right.GetRenderWindow());
  ASSERT_TRUE(ProcessEventsUntil([&] { return right.GetRenderCount() > painted; })) << "no repaint";
  Settle(right);
  const QImage shown = ShownOnScreen(right);
  shown.save("render-window-shared-after-close.png");
  EXPECT_GT(Coverage(shown, Qt::red), 0.05);
  EXPECT_EQ(shown.pixelColor(100, 100), QColor(255, 0, 0));
}

TEST_F(RenderWindowGLTest, TwoDimensionalWindowLooksAtItsSliceFittedToTheView)
{
  // Axial slices of a box 10 mm wide (x) and 20 mm high (y): the view fits the 20 mm into its
  // height, 10 pixels per millimetre in a 200 pixel window.
  auto geometry = mitk::BaseGeometry::New();
  const double bounds[6] = {0, 10, 0, 20, 0, 10};
  geometry->SetFloatBounds(bounds);
  geometry->SetImageGeometry(true);

  QmitkRenderWindow window("gl.axial", mitk::Standard2D, mitk::SliceNavigationController::Axial);
  window.resize(200, 200);
  window.GetSliceNavigationController()->SetInputWorldGeometry3D(geometry);
  const mitk::Point3D centre = geometry->GetCenter();
  auto red = FlatCube(1.0, 0.0, 0.0);
  red->SetPosition(centre[0], centre[1], centre[2]);
  red->SetScale(2.0);
  auto blue = FlatCube(0.0, 0.0, 1.0);
  blue->SetPosition(centre[0], centre[1] + 6.0, centre[2]);
  window.GetVtkRenderer()->AddActor(red);
  window.GetVtkRenderer()->AddActor(blue);
  window.show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return window.GetRenderCount() > 0; }));

  const QImage image = window.grabFramebuffer();
  image.save("render-window-axial.png");
  ASSERT_EQ(image.size(), QSize(200, 200) * window.devicePixelRatio());
  ASSERT_EQ(window.devicePixelRatio(), 1);
  EXPECT_EQ(image.pixelColor(100, 100), QColor(255, 0, 0));
  // the 2 mm cube covers 20 x 20 pixels, the 1 mm one 10 x 10, 60 pixels away along the vertical
  EXPECT_NEAR(Coverage(image, Qt::red), 400.0 / 40000.0, 0.002);
  EXPECT_NEAR(Coverage(image, Qt::blue), 100.0 / 40000.0, 0.001);
  const QColor above = image.pixelColor(100, 40);
  const QColor below = image.pixelColor(100, 160);
  EXPECT_TRUE(above == QColor(0, 0, 255) || below == QColor(0, 0, 255));
}

// A slice longer than its window in either direction is shown whole: its width fits the window's
// width and its height the window's height, whichever limits. Red cubes of 4 mm lie 3 mm inside
// both ends of the slice's long side.
TEST_F(RenderWindowGLTest, TheWholeSliceFitsAWindowOfAnyShape)
{
  struct Case
  {
    const char *name;
    mitk::SliceNavigationController::ViewDirection direction;
    QSize size;
    double bounds[6];  // the image's voxel centres span these less half a voxel on each side
    int longAxis;      // the world axis along the slice's long side
    bool horizontal;   // the long side runs across the screen
  };
  const Case cases[] = {
    // A 100 x 20 mm axial slice in a tall window: the width limits, 1.5 pixels per millimetre.
    {"axial", mitk::SliceNavigationController::Axial, QSize(150, 300), {0, 100, 0, 20, 0, 10}, 0, true},
    // A 20 x 100 mm coronal slice in a wide window: the height limits.
    {"coronal", mitk::SliceNavigationController::Coronal, QSize(300, 150), {0, 20, 0, 10, 0, 100}, 2, false},
    // A 100 mm long sagittal slice (y) in a tall window.
    {"sagittal", mitk::SliceNavigationController::Sagittal, QSize(150, 300), {0, 10, 0, 100, 0, 20}, 1, true},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    auto geometry = mitk::BaseGeometry::New();
    geometry->SetFloatBounds(c.bounds);
    geometry->SetImageGeometry(true);
    QmitkRenderWindow window(QStringLiteral("gl.fit.%1").arg(QString::fromLatin1(c.name)), mitk::Standard2D,
                             c.direction);
    window.resize(c.size);
    window.GetSliceNavigationController()->SetInputWorldGeometry3D(geometry);
    const mitk::Point3D centre = geometry->GetCenter();
    const double ends[2] = {c.bounds[2 * c.longAxis] - 0.5 + 3.0, c.bounds[2 * c.longAxis + 1] - 0.5 - 3.0};
    for (double end : ends)
    {
      auto cube = FlatCube(1.0, 0.0, 0.0);
      mitk::Point3D at = centre;
      at[c.longAxis] = end;
      cube->SetPosition(at[0], at[1], at[2]);
      cube->SetScale(4.0);
      window.GetVtkRenderer()->AddActor(cube);
    }
    window.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return window.GetRenderCount() > 0; }));
    Settle(window);

    const QImage image = window.grabFramebuffer();
    image.save(QStringLiteral("render-window-fit-%1.png").arg(QString::fromLatin1(c.name)));
    ASSERT_EQ(image.size(), c.size);
    // Both cubes whole (6 x 6 pixels each) near the two ends of the window's long side, 94 mm apart.
    const int length = c.horizontal ? c.size.width() : c.size.height();
    double first = 0.0, second = 0.0;
    long firstCount = 0, secondCount = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) == QColor(255, 0, 0))
        {
          const int along = c.horizontal ? x : y;
          (along < length / 2 ? first : second) += along;
          ++(along < length / 2 ? firstCount : secondCount);
        }
    EXPECT_NEAR(firstCount, 36, 8);
    EXPECT_NEAR(secondCount, 36, 8);
    if (firstCount > 0 && secondCount > 0)
    {
      EXPECT_NEAR(second / secondCount - first / firstCount, 94.0 * 1.5, 2.0);
    }
  }
}

// Storage changes made together, with requests of their own between them, as opening files or a
// view filing its nodes makes them: the windows showing the storage draw once each for all of them,
// on the next turn of the event loop, and show every node.
TEST_F(RenderWindowGLTest, ChangesOfOneTurnEndInOneRenderPerWindow)
{
  auto storage = mitk::StandaloneDataStorage::New();
  std::array<int, 4> renders{};
  std::vector<vtkSmartPointer<vtkCallbackCommand>> counters;
  QWidget part;
  part.resize(400, 400);
  auto *layout = new QGridLayout(&part);
  layout->setContentsMargins(0, 0, 0, 0);
  std::vector<QmitkRenderWindow *> windows;
  const double bounds[6] = {-10, 10, -10, 10, -2, 2};
  for (int i = 0; i < 4; ++i)
  {
    auto *window = new QmitkRenderWindow(QStringLiteral("gl.turn%1").arg(i), mitk::Standard3D,
                                         mitk::SliceNavigationController::Axial, &part);
    window->GetRenderer()->SetDataStorage(storage);
    window->GetVtkRenderer()->SetBackground(0.0, 0.0, 0.0);
    window->GetVtkRenderer()->ResetCamera(bounds);
    layout->addWidget(window, i / 2, i % 2);
    auto counter = vtkSmartPointer<vtkCallbackCommand>::New();
    counter->SetClientData(&renders[i]);
    counter->SetCallback([](vtkObject *, unsigned long, void *count, void *) { ++*static_cast<int *>(count); });
    window->GetRenderWindow()->AddObserver(vtkCommand::EndEvent, counter);
    counters.push_back(counter);
    windows.push_back(window);
  }
  part.show();
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return std::all_of(windows.begin(), windows.end(), [](QmitkRenderWindow *w) { return w->GetRenderCount() > 0; });
  }));
  for (QmitkRenderWindow *window : windows)
    Settle(*window);
  const std::array<int, 4> before = renders;

  // Three spheres of three colours, each added with a request for all windows behind it.
  const double centres[3][2] = {{-5.0, 0.0}, {5.0, 0.0}, {0.0, 5.0}};
  for (int colour = 0; colour < 3; ++colour)
  {
    auto source = vtkSmartPointer<vtkSphereSource>::New();
    source->SetCenter(centres[colour][0], centres[colour][1], 0.0);
    source->SetRadius(2.0);
    source->Update();
    auto surface = mitk::Surface::New();
    surface->SetVtkPolyData(source->GetOutput());
    auto node = mitk::DataNode::New();
    node->SetData(surface);
    node->SetColor(colour == 0 ? 1.0f : 0.0f, colour == 1 ? 1.0f : 0.0f, colour == 2 ? 1.0f : 0.0f);
    storage->Add(node);
    mitk::RenderingManager::GetInstance()->RequestUpdateAll();
  }
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(renders[i], before[i]) << "window " << i << " drew before the event loop turned";

  ASSERT_TRUE(ProcessEventsUntil([&] {
    for (int i = 0; i < 4; ++i)
      if (renders[i] == before[i])
        return false;
    return true;
  })) << "a window did not draw the changes";
  for (QmitkRenderWindow *window : windows)
    Settle(*window);
  for (int i = 0; i < 4; ++i)
  {
    SCOPED_TRACE(i);
    EXPECT_EQ(renders[i] - before[i], 1) << "one render for all the changes";
    EXPECT_FALSE(mitk::RenderingManager::GetInstance()->IsRenderingRequested(windows[i]->GetRenderWindow()));
    const QImage shown = ShownOnScreen(*windows[i]);
    for (int colour = 0; colour < 3; ++colour)
      EXPECT_GT(Dominated(shown, colour), 0.01) << "sphere " << colour << " not shown";
  }
}
