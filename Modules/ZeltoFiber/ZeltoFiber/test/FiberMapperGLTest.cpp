// The slab shaders on a real OpenGL context (run under Xvfb): a streamline inside the slab around
// the 2D view's slice is drawn, one outside it is not, and the shaders compile; records of many
// segments and colours the bundle does not hold yet are drawn as they are.

#include "FiberNodeData.h"
#include "mitkMitkFiberMapper2D.h"
#include "vtkFiberMapper.h"

#include <mitkBaseRenderer.h>
#include <mitkDataNode.h>
#include <mitkGeometry3D.h>
#include <mitkProperties.h>
#include <mitkRenderingGLTestSupport.h>

#include <vtkCellArray.h>
#include <vtkOpenGLVertexBufferObjectGroup.h>
#include <vtkPoints.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
  // Sets the renderer's view to the axial slice through the middle of a 10 mm cube; `z` gets the
  // slice's height.
  void ShowAxialSliceOfCube(mitk::BaseRenderer *renderer, double &z)
  {
    auto reference = mitk::Geometry3D::New();
    mitk::BoundsArrayType bounds;
    for (int i = 0; i < 3; ++i)
    {
      bounds[2 * i] = 0;
      bounds[2 * i + 1] = 10;
    }
    reference->SetBounds(bounds);
    renderer->GetSliceNavigationController()->SetDefaultViewDirection(mitk::SliceNavigationController::Axial);
    renderer->GetSliceNavigationController()->SetInputWorldGeometry3D(reference);
    const mitk::PlaneGeometry *plane = renderer->GetSliceNavigationController()->GetCurrentPlaneGeometry();
    ASSERT_NE(plane, nullptr);
    mitk::Point3D onPlane;
    mitk::FillVector3D(onPlane, 5, 5, 5);
    z = plane->Project(onPlane)[2];
  }
  // A 2D fiber mapper of the node's bundle drawing the record in the view, without fading, its
  // slab `thickness` millimetres thick (0: the default) around the axial slice at z, looked down
  // on over the cube on a black background.
  mitk::MitkFiberMapper2D::Pointer ShowRecordInSlab(mitk::test::OffscreenView &view, mitk::DataNode *node,
                                                     Zelto::Fiber::FiberMapperData &data, double z, float thickness)
  {
    auto mapper = mitk::MitkFiberMapper2D::New();
    node->SetMapper(mitk::Standard2D, mapper);
    mapper->SetDataNode(node);
    mapper->SetFiberMapperData(&data);
    mitk::MitkFiberMapper2D::SetDefaultProperties(node);
    node->SetBoolProperty("Fiber2DfadeEFX", false);
    if (thickness > 0.0f)
      node->SetFloatProperty("Fiber2DSliceThickness", thickness);
    vtkRenderer *vtkRen = view.VtkRenderer();
    vtkRen->SetBackground(0, 0, 0);
    vtkRen->AddViewProp(mapper->GetVtkProp(view.Renderer()));
    mitk::test::LookDown(vtkRen->GetActiveCamera(), 5, 5, z, 6);
    vtkRen->ResetCameraClippingRange(-1, 11, -1, 11, z - 10, z + 10);
    return mapper;
  }
} // namespace

TEST(FiberMapper2DGL, OnlyTheStreamlineInsideTheSlabIsDrawn)
{
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no display";

  mitk::test::VtkErrorCollector errors;

  // The axial slice through a 10 mm cube, and its height.
  mitk::test::OffscreenView view("fiber-gl", mitk::Standard2D);
  mitk::BaseRenderer *renderer = view.Renderer();
  double z = 0.0;
  ASSERT_NO_FATAL_FAILURE(ShowAxialSliceOfCube(renderer, z));

  // Streamline 0 lies in the slice at y = 3; streamline 1 lies 3 mm above it at y = 7.
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToFloat();
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  const double heights[2] = {z, z + 3.0};
  const double ys[2] = {3.0, 7.0};
  for (int s = 0; s < 2; ++s)
  {
    lines->InsertNextCell(3);
    for (int j = 0; j < 3; ++j)
      lines->InsertCellPoint(points->InsertNextPoint(1.0 + 4.0 * j, ys[s], heights[s]));
  }
  auto polyData = vtkSmartPointer<vtkPolyData>::New();
  polyData->SetPoints(points);
  polyData->SetLines(lines);
  auto bundle = mitk::FilteredFiberBundle::New(polyData.GetPointer());

  Zelto::Fiber::FiberMapperData data;
  data.bundle = bundle;
  data.indices = {0, 1, 1, 2, 3, 4, 4, 5};

  auto node = mitk::DataNode::New();
  node->SetData(bundle);
  mitk::MitkFiberMapper2D::Pointer mapper = ShowRecordInSlab(view, node, data, z, 0.0f);
  vtkRenderer *vtkRen = view.VtkRenderer();

  // The brightness around a world point in a picture.
  auto brightness = [vtkRen](vtkImageData *image, double x, double y, double wz) {
    const auto display = mitk::test::WorldToDisplay(vtkRen, x, y, wz);
    return mitk::test::BrightnessAround(image, display[0], display[1]);
  };

  struct Case
  {
    float thickness;
    bool insideDrawn, outsideDrawn;
  } cases[] = {{1.0f, true, false}, {5.0f, true, true}, {0.0f, false, false}};
  for (const Case &c : cases)
  {
    node->SetFloatProperty("Fiber2DSliceThickness", c.thickness);
    mapper->Update(renderer);
    vtkImageData *image = view.Capture();
    EXPECT_EQ(brightness(image, 5, ys[0], heights[0]) > 50, c.insideDrawn) << "thickness " << c.thickness;
    EXPECT_EQ(brightness(image, 5, ys[1], heights[1]) > 50, c.outsideDrawn) << "thickness " << c.thickness;
  }

  auto render = [&]() {
    mapper->Update(renderer);
    vtkImageData *image = view.Capture();
    return std::vector<int>{brightness(image, 5, ys[0], heights[0]), brightness(image, 5, ys[1], heights[1])};
  };

  // Fading: on the slice the full colour, at 3/4 of the half-thickness a quarter of it.
  node->SetFloatProperty("Fiber2DSliceThickness", 4.0f);
  node->SetBoolProperty("Fiber2DfadeEFX", true);
  auto faded = render();
  EXPECT_GT(faded[0], 200);
  EXPECT_NEAR(faded[1], faded[0] / 4.0, 6.0);
  node->SetBoolProperty("Fiber2DfadeEFX", false);

  // A new subset reaches the buffer through UpdateIndices; pairs past the points are dropped.
  node->SetFloatProperty("Fiber2DSliceThickness", 5.0f);
  data.indices = {3, 4, 4, 5, 10, 11};
  mapper->UpdateIndices();
  auto subset = render();
  EXPECT_LT(subset[0], 50) << "streamline 0 left the subset";
  EXPECT_GT(subset[1], 50);

  // A draw-all bundle ignores the subset.
  bundle->SetDrawAll(true);
  auto all = render();
  EXPECT_GT(all[0], 50);
  EXPECT_GT(all[1], 50);
  bundle->SetDrawAll(false);
  data.indices = {0, 1, 1, 2};
  mapper->UpdateIndices();
  auto back = render();
  EXPECT_GT(back[0], 50);
  EXPECT_LT(back[1], 50);

  // The node's opacity blends the streamline with the black background.
  node->SetFloatProperty("opacity", 0.5f);
  auto translucent = render();
  EXPECT_NEAR(translucent[0], back[0] / 2.0, 8.0);
  node->SetFloatProperty("opacity", 1.0f);

  for (const std::string &error : errors.Stop())
    ADD_FAILURE() << error;
}

TEST(FiberMapper2DGL, ASmallSelectionIsDrawnFromVertexBuffersOfItsOwnPoints)
{
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no display";

  mitk::test::VtkErrorCollector errors;
  mitk::test::OffscreenView view("fiber-gl-small", mitk::Standard2D);
  mitk::BaseRenderer *renderer = view.Renderer();
  double z = 0.0;
  ASSERT_NO_FATAL_FAILURE(ShowAxialSliceOfCube(renderer, z));

  // 400 streamlines of 50 points far from the slice, then one of 3 points in it at y = 3.
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToFloat();
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  for (int s = 0; s < 400; ++s)
  {
    lines->InsertNextCell(50);
    for (int j = 0; j < 50; ++j)
      lines->InsertCellPoint(points->InsertNextPoint(0.2 * j, 0.02 * s, z + 100.0));
  }
  lines->InsertNextCell(3);
  for (int j = 0; j < 3; ++j)
    lines->InsertCellPoint(points->InsertNextPoint(1.0 + 4.0 * j, 3.0, z));
  auto polyData = vtkSmartPointer<vtkPolyData>::New();
  polyData->SetPoints(points);
  polyData->SetLines(lines);
  auto bundle = mitk::FilteredFiberBundle::New(polyData.GetPointer());

  Zelto::Fiber::FiberMapperData data;
  data.bundle = bundle;
  data.indices = {20000, 20001, 20001, 20002};
  auto node = mitk::DataNode::New();
  node->SetData(bundle);
  mitk::MitkFiberMapper2D::Pointer mapper = ShowRecordInSlab(view, node, data, z, 1.0f);
  vtkRenderer *vtkRen = view.VtkRenderer();
  const auto brightness = [&](double x, double y) {
    mapper->Update(renderer);
    vtkImageData *image = view.Capture();
    const auto display = mitk::test::WorldToDisplay(vtkRen, x, y, z);
    return mitk::test::BrightnessAround(image, display[0], display[1]);
  };

  EXPECT_GT(brightness(5, 3), 50) << "the streamline in the slice";
  EXPECT_LT(brightness(5, 7), 50);
  vtkFiberMapper *fiberMapper = mapper->FindLocalStorage(renderer)->m_Mapper;
  EXPECT_EQ(fiberMapper->GetVBOs()->GetNumberOfTuples("vertexMC"), 3);

  for (const std::string &error : errors.Stop())
    ADD_FAILURE() << error;
}

TEST(FiberMapper2DGL, ARecordOfManySegmentsIsDrawnWhole)
{
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no display";

  mitk::test::VtkErrorCollector errors;
  mitk::test::OffscreenView view("fiber-gl-many", mitk::Standard2D);
  mitk::BaseRenderer *renderer = view.Renderer();
  double z = 0.0;
  ASSERT_NO_FATAL_FAILURE(ShowAxialSliceOfCube(renderer, z));

  // Streamlines of 50 points far from the slice, enough for index entries of about two and a half
  // draw parts, then one of 3 points in the slice at y = 3.
  const int far = static_cast<int>(5 * vtkFiberMapper::DrawPartEntries / 2 / 98) + 1;
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToFloat();
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  for (int s = 0; s < far; ++s)
  {
    lines->InsertNextCell(50);
    for (int j = 0; j < 50; ++j)
      lines->InsertCellPoint(points->InsertNextPoint(0.2 * j, 0.005 * s, z + 100.0));
  }
  const auto inSlice = static_cast<std::uint32_t>(points->GetNumberOfPoints());
  lines->InsertNextCell(3);
  for (int j = 0; j < 3; ++j)
    lines->InsertCellPoint(points->InsertNextPoint(1.0 + 4.0 * j, 3.0, z));
  auto polyData = vtkSmartPointer<vtkPolyData>::New();
  polyData->SetPoints(points);
  polyData->SetLines(lines);
  auto bundle = mitk::FilteredFiberBundle::New(polyData.GetPointer());

  // The far streamlines' pairs with the two pairs of the one in the slice at a given entry.
  std::vector<std::uint32_t> farPairs;
  for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(far); ++s)
    for (std::uint32_t j = 0; j + 1 < 50; ++j)
    {
      farPairs.push_back(50 * s + j);
      farPairs.push_back(50 * s + j + 1);
    }
  ASSERT_GT(farPairs.size(), 2 * vtkFiberMapper::DrawPartEntries);
  const auto withSliceAt = [&](std::size_t at) {
    std::vector<std::uint32_t> indices(farPairs.begin(), farPairs.begin() + static_cast<std::ptrdiff_t>(at));
    indices.insert(indices.end(), {inSlice, inSlice + 1, inSlice + 1, inSlice + 2});
    indices.insert(indices.end(), farPairs.begin() + static_cast<std::ptrdiff_t>(at), farPairs.end());
    return indices;
  };

  Zelto::Fiber::FiberMapperData data;
  data.bundle = bundle;
  auto node = mitk::DataNode::New();
  node->SetData(bundle);
  mitk::MitkFiberMapper2D::Pointer mapper = ShowRecordInSlab(view, node, data, z, 1.0f);
  vtkRenderer *vtkRen = view.VtkRenderer();

  // The streamline in the slice is drawn wherever its pairs fall: in the first part, across the
  // border of two parts, in the last part.
  const std::size_t part = vtkFiberMapper::DrawPartEntries;
  for (const std::size_t at : {std::size_t(0), part - 2, part, 2 * part + 2, farPairs.size()})
  {
    data.indices = withSliceAt(at);
    mapper->UpdateIndices();
    mapper->Update(renderer);
    vtkImageData *image = view.Capture();
    const auto display = mitk::test::WorldToDisplay(vtkRen, 5, 3, z);
    EXPECT_GT(mitk::test::BrightnessAround(image, display[0], display[1]), 50) << "its pairs at entry " << at;
  }

  for (const std::string &error : errors.Stop())
    ADD_FAILURE() << error;
}

TEST(FiberMapper2DGL, ColoursByLocalDirectionNotHeldByTheBundleAreDrawnAsTheArrayHoldsThem)
{
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no display";

  mitk::test::VtkErrorCollector errors;
  mitk::test::OffscreenView view("fiber-gl-lazy-colours", mitk::Standard2D);
  mitk::BaseRenderer *renderer = view.Renderer();
  double z = 0.0;
  ASSERT_NO_FATAL_FAILURE(ShowAxialSliceOfCube(renderer, z));

  // In the slice: a line along x at y = 2 (red), one along y at x = 8 (green), a bend over the
  // diagonal; far above it, `far` streamlines of 50 points.
  for (const int far : {400, 0})
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    std::vector<std::uint32_t> indices;
    const auto add = [&](const std::vector<std::array<double, 3>> &streamline) {
      lines->InsertNextCell(static_cast<int>(streamline.size()));
      for (std::size_t j = 0; j < streamline.size(); ++j)
      {
        const auto id = static_cast<std::uint32_t>(points->InsertNextPoint(streamline[j].data()));
        lines->InsertCellPoint(id);
        if (j > 0)
          indices.insert(indices.end(), {id - 1, id});
      }
    };
    for (int s = 0; s < far; ++s)
    {
      std::vector<std::array<double, 3>> streamline;
      for (int j = 0; j < 50; ++j)
        streamline.push_back({0.2 * j, 0.02 * s, z + 100.0});
      add(streamline);
    }
    if (far > 0)
      indices.clear(); // the record draws the streamlines in the slice alone
    add({{{1.0, 2.0, z}, {3.0, 2.0, z}, {5.0, 2.0, z}, {7.0, 2.0, z}}});
    add({{{8.0, 1.0, z}, {8.0, 4.0, z}, {8.0, 7.0, z}}});
    add({{{1.0, 4.0, z}, {3.0, 6.0, z}, {5.0, 8.0, z}, {7.0, 8.0, z}}});
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    auto bundle = mitk::FilteredFiberBundle::New(polyData.GetPointer());
    ASSERT_FALSE(bundle->HoldsFiberColors());

    Zelto::Fiber::FiberMapperData data;
    data.bundle = bundle;
    data.indices = indices;
    auto node = mitk::DataNode::New();
    node->SetData(bundle);
    vtkRenderer *vtkRen = view.VtkRenderer();
    vtkRen->RemoveAllViewProps();
    mitk::MitkFiberMapper2D::Pointer mapper = ShowRecordInSlab(view, node, data, z, 1.0f);
    const auto picture = [&]() {
      mapper->Update(renderer);
      vtkImageData *image = view.Capture();
      auto *scalars = vtkUnsignedCharArray::SafeDownCast(image->GetPointData()->GetScalars());
      return std::vector<unsigned char>(scalars->GetPointer(0), scalars->GetPointer(0) + scalars->GetNumberOfValues());
    };

    const std::vector<unsigned char> computed = picture();
    // A record of a small part draws from the bundle's colours of its points alone.
    EXPECT_EQ(bundle->HoldsFiberColors(), far == 0) << far << " far streamlines";
    // The largest value of each channel near a world point.
    const auto channelsAround = [&](double x, double y) {
      const auto display = mitk::test::WorldToDisplay(vtkRen, x, y, z);
      std::array<int, 3> best{0, 0, 0};
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
        {
          const auto rgb = mitk::test::PixelAt(view.Picture(), static_cast<int>(display[0]) + dx,
                                               static_cast<int>(display[1]) + dy);
          for (int c = 0; c < 3; ++c)
            best[c] = std::max(best[c], rgb[c]);
        }
      return best;
    };
    const auto red = channelsAround(4.0, 2.0);
    EXPECT_GT(red[0], 200) << far << " far streamlines";
    EXPECT_LT(red[1], 50) << far << " far streamlines";
    const auto green = channelsAround(8.0, 5.5);
    EXPECT_LT(green[0], 50) << far << " far streamlines";
    EXPECT_GT(green[1], 200) << far << " far streamlines";

    // The same picture once the bundle holds its colour array.
    bundle->GetFiberColors();
    EXPECT_EQ(picture(), computed) << far << " far streamlines";
  }

  for (const std::string &error : errors.Stop())
    ADD_FAILURE() << error;
}
