// Pixels of the default mappers on a real OpenGL context (run under Xvfb): a selection object's
// outline in an axial view, surfaces in the 3D view in their colour and where their geometry puts
// them, and an image's slice as a plane in the 3D view. The nodes get no explicit mappers: the
// renderers use the defaults.

#include "mitkBaseRenderer.h"
#include "mitkCuboid.h"
#include "mitkDataNode.h"
#include "mitkGeometry3D.h"
#include "mitkImage.h"
#include "mitkLevelWindow.h"
#include "mitkRenderingGLTestSupport.h"
#include "mitkStandaloneDataStorage.h"
#include "mitkSurface.h"
#include "mitkTestSupport.h"

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
  using mitk::test::Box;
  using mitk::test::P;
  using mitk::test::Rgb;

  // An offscreen view of a storage, looking down the world's -z axis with a parallel projection
  // centred on (x, y), `halfHeight` millimetres from the centre to the top edge; blue background.
  class TopDownView : public mitk::test::OffscreenView
  {
  public:
    TopDownView(const char *name, mitk::MapperSlotId slot, mitk::DataStorage *storage)
      : OffscreenView(name, slot, storage)
    {
      VtkRenderer()->SetBackground(0.0, 0.0, 1.0);
    }

    void LookDown(double x, double y, double z, double halfHeight)
    {
      vtkCamera *camera = VtkRenderer()->GetActiveCamera();
      mitk::test::LookDown(camera, x, y, z, halfHeight, 100.0);
      camera->SetClippingRange(1.0, 200.0);
    }

    // Whether a colour within `tolerance` per channel is drawn within 3 pixels of a world point
    // (lines are thin and land on either side of an exact edge).
    bool SeenNear(double x, double y, double z, const Rgb &colour, int tolerance) const
    {
      const auto pixel = PixelOf(x, y, z);
      for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
        {
          const Rgb c = mitk::test::PixelAt(Picture(), pixel[0] + dx, pixel[1] + dy);
          if (std::abs(c[0] - colour[0]) <= tolerance && std::abs(c[1] - colour[1]) <= tolerance &&
              std::abs(c[2] - colour[2]) <= tolerance)
            return true;
        }
      return false;
    }
  };

  const Rgb Background = {0, 0, 255};

  class SurfaceMapperGL : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
      m_Errors = std::make_unique<mitk::test::VtkErrorCollector>();
    }

    void TearDown() override
    {
      if (!m_Errors)
        return;
      for (const std::string &error : m_Errors->Stop())
        ADD_FAILURE() << error;
    }

    std::unique_ptr<mitk::test::VtkErrorCollector> m_Errors;
  };
} // namespace

TEST_F(SurfaceMapperGL, CuboidOutlineInAnAxialView)
{
  // The slice z = 10.5 of the box [0, 20]^3 cuts the cuboid [5, 15] x [4, 12] x [0, 20] in its
  // outline.
  auto storage = mitk::StandaloneDataStorage::New();
  auto cuboid = mitk::Cuboid::New();
  cuboid->FitGeometry(Box(5, 15, 4, 12, 0, 20));
  auto node = mitk::DataNode::New();
  node->SetData(cuboid);
  node->SetColor(1.0f, 0.5f, 0.0f);
  node->SetFloatProperty("line width", 2.0f);
  storage->Add(node);

  TopDownView view("outline-axial", mitk::Standard2D, storage);
  auto reference = Box(0, 20, 0, 20, 0, 20);
  view.Renderer()->GetSliceNavigationController()->SetInputWorldGeometry3D(reference);
  view.Renderer()->GetSliceNavigationController()->SetSlicePosition(10);
  const double z = 10.5;
  view.LookDown(10, 10, z, 11);
  view.Render();

  const Rgb orange = {255, 128, 0};
  struct Spot
  {
    double x, y;
    bool outline;
  } spots[] = {
    {5, 8, true},  {15, 8, true},  {10, 4, true},  {10, 12, true}, // the four edges
    {10, 8, false}, {2, 8, false}, {18, 8, false}, {10, 1, false}, {10, 15, false},
  };
  for (const Spot &s : spots)
  {
    if (s.outline)
      EXPECT_TRUE(view.SeenNear(s.x, s.y, z, orange, 2)) << s.x << ", " << s.y;
    else
      EXPECT_EQ(view.At(s.x, s.y, z), Background) << s.x << ", " << s.y;
  }

  // Moved by its geometry, the outline moves along.
  cuboid->GetGeometry()->Translate([] {
    mitk::Vector3D v;
    mitk::FillVector3D(v, -4, 0, 0);
    return v;
  }());
  view.Render();
  EXPECT_TRUE(view.SeenNear(1, 8, z, orange, 2));
  EXPECT_TRUE(view.SeenNear(11, 8, z, orange, 2));
  EXPECT_EQ(view.At(15, 8, z), Background);
}

TEST_F(SurfaceMapperGL, CuboidOutlineOverAnImageSlice)
{
  // The outline lies in the slice's plane like the image's slice: it must be drawn over the
  // image, whichever node came first and whatever the image's layer.
  struct Case
  {
    bool imageFirst;
    int layer;
  } cases[] = {{true, 0}, {false, 0}, {true, 3}, {true, 899}};
  for (const Case &c : cases)
  {
    auto image = mitk::Image::New();
    const unsigned int dims[3] = {21, 21, 21};
    image->Initialize(mitk::MakeScalarPixelType<unsigned char>(), 3, dims);
    std::fill_n(static_cast<unsigned char *>(image->GetData()), 21 * 21 * 21, static_cast<unsigned char>(100));
    image->Modified();
    auto imageNode = mitk::DataNode::New();
    imageNode->SetData(image);
    mitk::LevelWindow window;
    window.SetWindowBounds(0.0, 200.0);
    imageNode->SetLevelWindow(window);
    imageNode->SetIntProperty("layer", c.layer);

    auto cuboid = mitk::Cuboid::New();
    cuboid->FitGeometry(Box(5, 15, 4, 12, 0, 20));
    auto node = mitk::DataNode::New();
    node->SetData(cuboid);
    node->SetColor(1.0f, 0.5f, 0.0f);
    node->SetFloatProperty("line width", 2.0f);

    auto storage = mitk::StandaloneDataStorage::New();
    storage->Add(c.imageFirst ? imageNode : node);
    storage->Add(c.imageFirst ? node : imageNode);

    TopDownView view("outline-over-image", mitk::Standard2D, storage);
    auto reference = Box(-0.5, 20.5, -0.5, 20.5, -0.5, 20.5);
    view.Renderer()->GetSliceNavigationController()->SetInputWorldGeometry3D(reference);
    view.Renderer()->GetSliceNavigationController()->SetSlicePosition(10);
    const double z = 10.0;
    view.LookDown(10, 10, z, 11);
    view.Render();

    const Rgb orange = {255, 128, 0};
    const std::string what = std::string(c.imageFirst ? "image first" : "cuboid first") + ", layer " +
                             std::to_string(c.layer);
    for (const auto &edge : {P(5, 8, z), P(15, 8, z), P(10, 4, z), P(10, 12, z)})
      EXPECT_TRUE(view.SeenNear(edge[0], edge[1], edge[2], orange, 2)) << what;
    const Rgb grey = view.At(10, 8, z);
    EXPECT_TRUE(grey[0] > 100 && grey[0] < 156 && grey[0] == grey[2]) << what << ": the image inside";
  }
}

TEST_F(SurfaceMapperGL, SurfacesIn3DInTheirColourWhereTheirGeometryPutsThem)
{
  auto storage = mitk::StandaloneDataStorage::New();

  // a red sphere of radius 3 at the origin
  auto source = vtkSmartPointer<vtkSphereSource>::New();
  source->SetRadius(3.0);
  source->SetThetaResolution(32);
  source->SetPhiResolution(32);
  source->Update();
  auto sphere = mitk::Surface::New();
  sphere->SetVtkPolyData(source->GetOutput());
  auto sphereNode = mitk::DataNode::New();
  sphereNode->SetData(sphere);
  sphereNode->SetColor(1.0f, 0.0f, 0.0f);
  storage->Add(sphereNode);

  // a green selection object [-7, -3] x [-2, 2] x [-2, 2]
  auto cuboid = mitk::Cuboid::New();
  cuboid->FitGeometry(Box(-7, -3, -2, 2, -2, 2));
  auto cuboidNode = mitk::DataNode::New();
  cuboidNode->SetData(cuboid);
  cuboidNode->SetColor(0.0f, 1.0f, 0.0f);
  storage->Add(cuboidNode);

  TopDownView view("surfaces-3d", mitk::Standard3D, storage);
  view.LookDown(0, 0, 0, 10);
  view.Render();

  // lit by the headlight, faces towards the camera show their full colour
  auto isRed = [](const Rgb &c) { return c[0] > 200 && c[1] < 40 && c[2] < 40; };
  auto isGreen = [](const Rgb &c) { return c[1] > 200 && c[0] < 40 && c[2] < 40; };
  EXPECT_TRUE(isRed(view.At(0, 0, 3)));
  EXPECT_TRUE(isGreen(view.At(-5, 0, 2)));
  EXPECT_EQ(view.At(6, 0, 0), Background);

  // the sphere's geometry moves it to (6, 0, 0); the cuboid's moves it by (0, 5, 0), once
  sphere->GetGeometry()->SetOrigin(P(6, 0, 0));
  mitk::Vector3D up;
  mitk::FillVector3D(up, 0, 5, 0);
  cuboid->GetGeometry()->Translate(up);
  view.Render();
  EXPECT_TRUE(isRed(view.At(6, 0, 3)));
  EXPECT_TRUE(isRed(view.At(7, 0.5, 2)));
  EXPECT_EQ(view.At(0, 0, 3), Background) << "nothing left at the old place";
  EXPECT_TRUE(isGreen(view.At(-5, 5, 2)));
  EXPECT_TRUE(isGreen(view.At(-6.5, 6.5, 2)));
  EXPECT_EQ(view.At(-5, 0, 2), Background);
  EXPECT_EQ(view.At(-5, 9, 2), Background) << "not moved twice";
}

TEST_F(SurfaceMapperGL, ImageSliceAsAPlaneIn3D)
{
  // 10^3 voxels of 1 mm at 0 .. 9, value 20 x + 5 z; shown through the window [0, 255]
  auto image = mitk::Image::New();
  const unsigned int dims[3] = {10, 10, 10};
  image->Initialize(mitk::MakeScalarPixelType<unsigned char>(), 3, dims);
  auto *voxels = static_cast<unsigned char *>(image->GetData());
  for (unsigned int z = 0; z < 10; ++z)
    for (unsigned int y = 0; y < 10; ++y)
      for (unsigned int x = 0; x < 10; ++x)
        voxels[(z * 10 + y) * 10 + x] = static_cast<unsigned char>(20 * x + 5 * z);
  image->Modified();
  auto storage = mitk::StandaloneDataStorage::New();
  auto node = mitk::DataNode::New();
  node->SetData(image);
  mitk::LevelWindow window;
  window.SetWindowBounds(0.0, 255.0);
  node->SetLevelWindow(window);
  storage->Add(node);

  // the axial 2D view of a box larger than the image: its plane reaches beyond the image
  auto axial = mitk::BaseRenderer::New("image-plane-axial", nullptr, mitk::Standard2D);
  axial->SetDataStorage(storage);
  auto reference = Box(-4.5, 13.5, -0.5, 9.5, -0.5, 9.5);
  axial->GetSliceNavigationController()->SetInputWorldGeometry3D(reference);
  axial->GetSliceNavigationController()->SetSlicePosition(5); // z = 5

  TopDownView view("image-plane-3d", mitk::Standard3D, storage);
  view.LookDown(4.5, 4.5, 5, 7);
  view.Render();

  auto grey = [](const Rgb &c) { return c[0] == c[1] && c[1] == c[2] ? c[0] : -1; };
  for (int x : {0, 3, 6, 9})
    EXPECT_NEAR(grey(view.At(x, 4.5, 5)), 20 * x + 25, 2) << "x " << x;
  EXPECT_EQ(view.At(-2, 4.5, 5), Background) << "the plane beyond the image shows nothing";
  EXPECT_EQ(view.At(4.5, 11, 5), Background) << "beyond the plane";

  // the 2D view moves to z = 2: the plane follows with that slice's values
  axial->GetSliceNavigationController()->SetSlicePosition(2);
  view.Render();
  for (int x : {0, 9})
    EXPECT_NEAR(grey(view.At(x, 4.5, 2)), 20 * x + 10, 2) << "x " << x;
}
