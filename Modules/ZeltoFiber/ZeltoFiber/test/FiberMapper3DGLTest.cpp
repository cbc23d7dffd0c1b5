// The 3D fibre mapper on a real OpenGL context (run under Xvfb): lines and tubes are drawn, a
// hidden tractogram draws nothing, and the clipping plane removes the half behind it.

#include "FiberNodeData.h"
#include "mitkMitkFiberMapper3D.h"
#include "vtkFiberMapper.h"

#include <mitkBaseRenderer.h>
#include <mitkClippingProperty.h>
#include <mitkDataNode.h>
#include <mitkDataStorage.h>
#include <mitkProperties.h>
#include <mitkRenderingGLTestSupport.h>

#include <vtkCellArray.h>
#include <vtkOpenGLVertexBufferObjectGroup.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
  // The largest channel value over the pixels of the image whose x lies in [x0, x1).
  int Brightness(vtkImageData *image, int x0, int x1)
  {
    int dims[3];
    image->GetDimensions(dims);
    return mitk::test::Brightness(image, x0, x1, 0, dims[1]);
  }

  // One white streamline from x = -5 to x = 5 along y = 0, seen from +z in a 200 x 200 view.
  struct Scene3D
  {
    Zelto::Fiber::FiberMapperData data;
    mitk::DataNode::Pointer node = mitk::DataNode::New();
    mitk::MitkFiberMapper3D::Pointer mapper = mitk::MitkFiberMapper3D::New();
    mitk::StandaloneDataStorage::Pointer storage = mitk::StandaloneDataStorage::New();
    mitk::test::OffscreenView view{"fiber3d-gl", mitk::Standard3D, storage};
    mitk::BaseRenderer *renderer = view.Renderer();

    // `outOfSight` more streamlines of 50 points lie far behind the camera, in the point set only.
    explicit Scene3D(int outOfSight = 0)
    {
      auto points = vtkSmartPointer<vtkPoints>::New();
      auto lines = vtkSmartPointer<vtkCellArray>::New();
      lines->InsertNextCell(11);
      for (int j = 0; j <= 10; ++j)
        lines->InsertCellPoint(points->InsertNextPoint(-5.0 + j, 0.0, 0.0));
      for (int s = 0; s < outOfSight; ++s)
      {
        lines->InsertNextCell(50);
        for (int j = 0; j < 50; ++j)
          lines->InsertCellPoint(points->InsertNextPoint(j, s, -1000.0));
      }
      auto polyData = vtkSmartPointer<vtkPolyData>::New();
      polyData->SetPoints(points);
      polyData->SetLines(lines);
      auto bundle = mitk::FilteredFiberBundle::New(polyData.GetPointer());
      data.bundle = bundle;
      for (std::uint32_t j = 0; j < 10; ++j)
      {
        data.indices.push_back(j);
        data.indices.push_back(j + 1);
      }
      node->SetData(bundle);
      node->SetMapper(mitk::Standard3D, mapper);
      mapper->SetDataNode(node);
      mapper->SetFiberMapperData(&data);
      mitk::MitkFiberMapper3D::SetDefaultProperties(node);
      node->SetIntProperty("shape.linewidth", 3);
      // Flat white whatever the lights.
      node->SetFloatProperty("light.ambient", 1.0f);
      node->SetFloatProperty("light.diffuse", 0.0f);
      node->SetFloatProperty("light.specular", 0.0f);
      storage->Add(node);

      vtkRenderer *vtkRen = view.VtkRenderer();
      vtkRen->SetBackground(0, 0, 0);
      mitk::test::LookDown(vtkRen->GetActiveCamera(), 0, 0, 0, 6);
      vtkRen->ResetCameraClippingRange(-6, 6, -6, 6, -6, 6);
    }

    vtkImageData *Render() { return view.Render(); }

    // Draws the streamline pieces of `indices` (pairs of point ids) as the next index buffer.
    vtkImageData *Select(const std::vector<std::uint32_t> &indices)
    {
      data.indices = indices;
      mapper->UpdateIndices();
      return Render();
    }
  };
} // namespace

TEST(FiberMapper3DGL, LinesTubesHiddenAndClipped)
{
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no display";

  Scene3D scene;
  // Left and right halves of the view (the streamline spans x 17 .. 183 in pixels).
  const int left = 30, mid = 100, right = 170;

  vtkImageData *image = scene.Render();
  EXPECT_GT(Brightness(image, left - 10, left + 10), 128) << "lines";
  EXPECT_GT(Brightness(image, right - 10, right + 10), 128) << "lines";

  scene.node->SetFloatProperty("shape.tuberadius", 1.0f);
  image = scene.Render();
  ASSERT_EQ(scene.mapper->FindLocalStorage(scene.renderer)->m_Shape, mitk::MitkFiberMapper3D::Shape::Tubes);
  EXPECT_GT(Brightness(image, left - 10, left + 10), 64) << "tubes";
  EXPECT_GT(Brightness(image, right - 10, right + 10), 64) << "tubes";
  // A tube of radius 1 is about 33 pixels thick; a line of width 3 is not.
  int dims[3];
  image->GetDimensions(dims);
  int lit = 0;
  for (int y = 0; y < dims[1]; ++y)
    lit += image->GetScalarComponentAsDouble(mid, y, 0, 0) > 32 ? 1 : 0;
  EXPECT_GT(lit, 20);
  scene.node->SetFloatProperty("shape.tuberadius", 0.0f);

  // The plane through the origin with normal +x keeps the right half.
  struct Case
  {
    bool flip;
    bool leftDrawn;
    bool rightDrawn;
  };
  for (const Case &c : {Case{false, false, true}, Case{true, true, false}})
  {
    SCOPED_TRACE(testing::Message() << "flip " << c.flip);
    mitk::Point3D origin;
    mitk::Vector3D normal;
    mitk::FillVector3D(origin, 0.0, 0.0, 0.0);
    mitk::FillVector3D(normal, 1.0, 0.0, 0.0);
    scene.node->SetProperty("3DClipping", mitk::ClippingProperty::New(origin, normal));
    scene.node->SetBoolProperty("3DClippingPlaneFlip", c.flip);
    // The plane is read at generation, which a shape change forces.
    scene.node->SetIntProperty("shape.linewidth", c.flip ? 4 : 3);
    image = scene.Render();
    EXPECT_EQ(Brightness(image, left - 10, left + 10) > 128, c.leftDrawn);
    EXPECT_EQ(Brightness(image, right - 10, right + 10) > 128, c.rightDrawn);
  }

  scene.node->SetBoolProperty("visible", false);
  image = scene.Render();
  EXPECT_EQ(Brightness(image, 0, 200), 0) << "hidden";
}

// Each window's index buffer holds room for what it draws, not for the whole tractogram: a few
// streamlines of a large one take a small buffer, all of them a buffer that fits them, and a
// selection shrunk back gives the room back. What is drawn follows the selection throughout.
TEST(FiberMapper3DGL, TheIndexBufferHoldsRoomForWhatIsDrawn)
{
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no display";

  Scene3D scene(4000); // 200,011 points
  const std::vector<std::uint32_t> one = scene.data.indices;
  std::vector<std::uint32_t> all;
  vtkPolyData *polyData = scene.data.bundle->GetFiberPolyData();
  for (vtkIdType cell = 0; cell < polyData->GetNumberOfCells(); ++cell)
  {
    vtkIdType count = 0;
    const vtkIdType *ids = nullptr;
    polyData->GetCellPoints(cell, count, ids);
    for (vtkIdType i = 0; i + 1 < count; ++i)
    {
      all.push_back(static_cast<std::uint32_t>(ids[i]));
      all.push_back(static_cast<std::uint32_t>(ids[i + 1]));
    }
  }
  const auto capacity = [&scene] {
    return scene.mapper->FindLocalStorage(scene.renderer)->m_FiberMapper->GetIndexBufferCapacity();
  };

  vtkImageData *image = scene.Render();
  EXPECT_GT(Brightness(image, 20, 180), 128);
  EXPECT_EQ(capacity(), vtkFiberMapper::MinimumIndexCapacity) << "the old size was " << 2 * polyData->GetNumberOfPoints();

  image = scene.Select(all);
  EXPECT_GT(Brightness(image, 20, 180), 128);
  EXPECT_GE(capacity(), all.size());
  EXPECT_LE(capacity(), 2 * static_cast<std::size_t>(polyData->GetNumberOfPoints() - 1));

  image = scene.Select({});
  EXPECT_EQ(Brightness(image, 0, 200), 0) << "nothing selected, nothing drawn";
  image = scene.Select(one);
  EXPECT_GT(Brightness(image, 20, 180), 128);
  EXPECT_EQ(capacity(), vtkFiberMapper::MinimumIndexCapacity) << "the room of the whole selection kept";
}

TEST(FiberMapper3DGL, TheVertexBuffersHoldOnlyTheDrawnPointsOfASmallSelection)
{
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no display";

  Scene3D scene(4000); // 200,011 points
  vtkPolyData *polyData = scene.data.bundle->GetFiberPolyData();
  const std::vector<std::uint32_t> one = scene.data.indices; // the 11 points of the streamline in sight
  // The first point of each of the streamlines behind the camera, with its successor: 2 points each.
  std::vector<std::uint32_t> firsts;
  for (std::uint32_t s = 0; s < 4000; s += 2)
  {
    const std::uint32_t first = 11 + 50 * s;
    firsts.insert(firsts.end(), {first, first + 1});
  }
  std::vector<std::uint32_t> most;
  for (std::uint32_t p = 0; p + 1 < static_cast<std::uint32_t>(polyData->GetNumberOfPoints()); ++p)
    if (p != 10) // the streamline in sight ends at point 10
      most.insert(most.end(), {p, p + 1});
  // The points of the vertex buffer, once the colours' buffer is found to hold as many.
  const auto vertexPoints = [&scene] {
    vtkOpenGLVertexBufferObjectGroup *buffers = scene.mapper->FindLocalStorage(scene.renderer)->m_FiberMapper->GetVBOs();
    EXPECT_EQ(buffers->GetNumberOfTuples("scalarColor"), buffers->GetNumberOfTuples("vertexMC"));
    return buffers->GetNumberOfTuples("vertexMC");
  };

  vtkImageData *image = scene.Render();
  EXPECT_GT(Brightness(image, 20, 180), 128);
  EXPECT_EQ(vertexPoints(), 11) << "the whole tractogram's points are held for one streamline";

  // Several runs of points, none in sight, then the streamline again with them.
  image = scene.Select(firsts);
  EXPECT_EQ(Brightness(image, 0, 200), 0);
  EXPECT_EQ(vertexPoints(), static_cast<vtkIdType>(firsts.size()));
  std::vector<std::uint32_t> both = one;
  both.insert(both.end(), firsts.begin(), firsts.end());
  image = scene.Select(both);
  EXPECT_GT(Brightness(image, 20, 180), 128);
  EXPECT_EQ(vertexPoints(), static_cast<vtkIdType>(11 + firsts.size()));

  // Most of the points drawn: every point held once, as the poly data holds them.
  image = scene.Select(most);
  EXPECT_GT(Brightness(image, 20, 180), 128);
  EXPECT_EQ(vertexPoints(), polyData->GetNumberOfPoints());

  image = scene.Select(one);
  EXPECT_GT(Brightness(image, 20, 180), 128);
  EXPECT_EQ(vertexPoints(), 11);

  // Each drawn point keeps its own colour: the streamline in sight white, every other one black,
  // and the streamline listed after the others.
  auto colors = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colors->SetNumberOfComponents(4);
  colors->SetNumberOfTuples(polyData->GetNumberOfPoints());
  for (vtkIdType p = 0; p < polyData->GetNumberOfPoints(); ++p)
  {
    const unsigned char level = p <= 10 ? 255 : 0;
    const unsigned char rgba[4] = {level, level, level, 255};
    colors->SetTypedTuple(p, rgba);
  }
  scene.data.bundle->SetColorArray(colors);
  std::vector<std::uint32_t> after = firsts;
  after.insert(after.end(), one.begin(), one.end());
  image = scene.Select(after);
  EXPECT_GT(Brightness(image, 20, 180), 128) << "the streamline drawn in another point's colour";
  EXPECT_EQ(vertexPoints(), static_cast<vtkIdType>(11 + firsts.size()));
}
