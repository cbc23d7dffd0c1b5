// The slab shaders on a real OpenGL context (run under Xvfb): a streamline inside the slab around
// the 2D view's slice is drawn, one outside it is not, and the shaders compile.

#include "FiberNodeData.h"
#include "mitkMitkFiberMapper2D.h"

#include <mitkBaseRenderer.h>
#include <mitkDataNode.h>
#include <mitkGeometry3D.h>
#include <mitkProperties.h>

#include <vtkAutoInit.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkImageData.h>
#include <vtkObjectFactory.h>
#include <vtkOutputWindow.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkUnsignedCharArray.h>
#include <vtkWindowToImageFilter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

VTK_MODULE_INIT(vtkRenderingOpenGL2);

namespace
{
  // Collects VTK's error messages (shader compile and link errors among them).
  class ErrorCollector : public vtkOutputWindow
  {
  public:
    static ErrorCollector *New();
    vtkTypeMacro(ErrorCollector, vtkOutputWindow)
    void DisplayErrorText(const char *text) override { errors.emplace_back(text ? text : ""); }
    std::vector<std::string> errors;
  };
  vtkStandardNewMacro(ErrorCollector)

  // The largest channel value in a 5 x 5 pixel square around a display position.
  int Brightness(vtkImageData *image, double x, double y)
  {
    int dims[3];
    image->GetDimensions(dims);
    int best = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
      {
        const int px = static_cast<int>(x) + dx, py = static_cast<int>(y) + dy;
        if (px < 0 || py < 0 || px >= dims[0] || py >= dims[1])
          continue;
        for (int c = 0; c < 3; ++c)
          best = std::max(best, static_cast<int>(image->GetScalarComponentAsDouble(px, py, 0, c)));
      }
    return best;
  }
} // namespace

TEST(FiberMapper2DGL, OnlyTheStreamlineInsideTheSlabIsDrawn)
{
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no display";

  auto errors = vtkSmartPointer<ErrorCollector>::New();
  vtkOutputWindow::SetInstance(errors);

  // The axial slice through a 10 mm cube, and its height.
  auto reference = mitk::Geometry3D::New();
  mitk::BoundsArrayType bounds;
  for (int i = 0; i < 3; ++i)
  {
    bounds[2 * i] = 0;
    bounds[2 * i + 1] = 10;
  }
  reference->SetBounds(bounds);

  auto window = vtkSmartPointer<vtkRenderWindow>::New();
  window->SetMultiSamples(0);
  window->SetOffScreenRendering(1);
  window->SetSize(200, 200);
  auto renderer = mitk::BaseRenderer::New("fiber-gl", window, mitk::Standard2D);
  renderer->GetSliceNavigationController()->SetDefaultViewDirection(mitk::SliceNavigationController::Axial);
  renderer->GetSliceNavigationController()->SetInputWorldGeometry3D(reference);
  const mitk::PlaneGeometry *plane = renderer->GetSliceNavigationController()->GetCurrentPlaneGeometry();
  ASSERT_NE(plane, nullptr);
  mitk::Point3D onPlane;
  mitk::FillVector3D(onPlane, 5, 5, 5);
  onPlane = plane->Project(onPlane);
  const double z = onPlane[2];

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
  auto mapper = mitk::MitkFiberMapper2D::New();
  node->SetMapper(mitk::Standard2D, mapper);
  mapper->SetDataNode(node);
  mapper->SetFiberMapperData(&data);
  mitk::MitkFiberMapper2D::SetDefaultProperties(node);
  node->SetBoolProperty("Fiber2DfadeEFX", false);

  vtkRenderer *vtkRen = renderer->GetVtkRenderer();
  vtkRen->SetBackground(0, 0, 0);
  vtkRen->AddViewProp(mapper->GetVtkProp(renderer));
  vtkCamera *camera = vtkRen->GetActiveCamera();
  camera->ParallelProjectionOn();
  camera->SetFocalPoint(5, 5, z);
  camera->SetPosition(5, 5, z + 50);
  camera->SetViewUp(0, 1, 0);
  camera->SetParallelScale(6);
  vtkRen->ResetCameraClippingRange(-1, 11, -1, 11, z - 10, z + 10);

  auto grab = vtkSmartPointer<vtkWindowToImageFilter>::New();
  grab->SetInput(window);
  grab->SetInputBufferTypeToRGB();
  grab->ReadFrontBufferOff();

  auto displayOf = [vtkRen](double x, double y, double wz) {
    vtkRen->SetWorldPoint(x, y, wz, 1.0);
    vtkRen->WorldToDisplay();
    return std::vector<double>{vtkRen->GetDisplayPoint()[0], vtkRen->GetDisplayPoint()[1]};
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
    window->Render();
    grab->Modified();
    grab->Update();
    vtkImageData *image = grab->GetOutput();
    const auto inside = displayOf(5, ys[0], heights[0]);
    const auto outside = displayOf(5, ys[1], heights[1]);
    EXPECT_EQ(Brightness(image, inside[0], inside[1]) > 50, c.insideDrawn) << "thickness " << c.thickness;
    EXPECT_EQ(Brightness(image, outside[0], outside[1]) > 50, c.outsideDrawn) << "thickness " << c.thickness;
  }

  auto render = [&]() {
    mapper->Update(renderer);
    window->Render();
    grab->Modified();
    grab->Update();
    const auto inside = displayOf(5, ys[0], heights[0]);
    const auto outside = displayOf(5, ys[1], heights[1]);
    return std::vector<int>{Brightness(grab->GetOutput(), inside[0], inside[1]),
                            Brightness(grab->GetOutput(), outside[0], outside[1])};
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

  vtkOutputWindow::SetInstance(nullptr);
  for (const std::string &error : errors->errors)
    ADD_FAILURE() << error;
}
