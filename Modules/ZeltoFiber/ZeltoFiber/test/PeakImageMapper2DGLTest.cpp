// The 2D peak mapper on a real OpenGL context (run under Xvfb): segments of voxels in the slab
// around the slice are drawn in the bundle's colours and cut at the slab's faces, others are not;
// the line width follows "shape.linewidth"; a node hidden in one view is still drawn in another.

#include "mitkPeakImageMapper2D.h"

#include <mitkBaseRenderer.h>
#include <mitkDataNode.h>
#include <mitkDataStorage.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkPeakImage.h>
#include <mitkProperties.h>
#include <mitkRenderingGLTestSupport.h>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace
{
  using mitk::test::PixelAt;
  using mitk::test::Rgb;

  // One peak segment and its colour.
  struct Segment
  {
    double from[3];
    double to[3];
    Rgb color;
  };

  // A bundle of two-point lines coloured through "FIBER_COLORS", as the peak grid makes it.
  mitk::FiberBundle::Pointer MakePeaksBundle(const std::vector<Segment> &segments)
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    auto colors = vtkSmartPointer<vtkUnsignedCharArray>::New();
    colors->SetNumberOfComponents(4);
    for (const Segment &segment : segments)
    {
      lines->InsertNextCell(2);
      lines->InsertCellPoint(points->InsertNextPoint(segment.from));
      lines->InsertCellPoint(points->InsertNextPoint(segment.to));
      for (int end = 0; end < 2; ++end)
        colors->InsertNextTypedTuple(std::array<unsigned char, 4>{static_cast<unsigned char>(segment.color[0]),
                                                                  static_cast<unsigned char>(segment.color[1]),
                                                                  static_cast<unsigned char>(segment.color[2]), 255}
                                       .data());
    }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    auto bundle = mitk::FilteredFiberBundle::New(polyData.GetPointer());
    bundle->SetColorArray(colors);
    return bundle.GetPointer();
  }

  bool Lit(const Rgb &rgb) { return rgb[0] > 50 || rgb[1] > 50 || rgb[2] > 50; }

  // What column x shows within 8 pixels of row y, across a horizontal segment there: how many
  // pixels are lit (the drawn width) and the colour of the last one.
  struct PixelRun
  {
    int width = 0;
    Rgb color = {0, 0, 0};
  };
  PixelRun RunAt(vtkImageData *image, int x, int y)
  {
    PixelRun run;
    for (int dy = -8; dy <= 8; ++dy)
    {
      const Rgb rgb = PixelAt(image, x, y + dy);
      if (Lit(rgb))
      {
        ++run.width;
        run.color = rgb;
      }
    }
    return run;
  }

  bool AnyLit(vtkImageData *image)
  {
    int dims[3];
    image->GetDimensions(dims);
    for (int y = 0; y < dims[1]; ++y)
      for (int x = 0; x < dims[0]; ++x)
        if (Lit(PixelAt(image, x, y)))
          return true;
    return false;
  }

  // An offscreen 200 x 200 axial view of a storage, looking down at the slice through z.
  struct AxialView
  {
    mitk::test::OffscreenView view;
    mitk::BaseRenderer *renderer;

    AxialView(const char *name, mitk::DataStorage *storage, const mitk::BaseGeometry *reference, unsigned int slice)
      : view(name, mitk::Standard2D, storage), renderer(view.Renderer())
    {
      mitk::SliceNavigationController *navigation = renderer->GetSliceNavigationController();
      navigation->SetDefaultViewDirection(mitk::SliceNavigationController::Axial);
      navigation->SetInputWorldGeometry3D(reference);
      navigation->SetSlicePosition(slice);

      const double z = SliceZ();
      vtkRenderer *vtkRen = view.VtkRenderer();
      vtkRen->SetBackground(0, 0, 0);
      mitk::test::LookDown(vtkRen->GetActiveCamera(), 4.5, 4.5, z, 6);
      vtkRen->ResetCameraClippingRange(-2, 11, -2, 11, z - 10, z + 10);
    }

    // The height of the slice's plane.
    double SliceZ() const { return renderer->GetCurrentWorldPlaneGeometry()->GetOrigin()[2]; }

    vtkImageData *Render() { return view.Render(); }

    // The pixel showing a world point.
    std::array<int, 2> Pixel(double x, double y, double z) const { return view.PixelOf(x, y, z); }
  };

  // A peak image node of 10 x 10 x 10 voxels of 1 x 1 x 2 mm (so the slab is 1 mm thick while
  // the slices lie 2 mm apart) in a storage, drawn by the peak mapper.
  struct PeakScene
  {
    mitk::PeakImage::Pointer image = mitk::PeakImage::New();
    mitk::DataNode::Pointer node = mitk::DataNode::New();
    mitk::PeakImageMapper2D::Pointer mapper = mitk::PeakImageMapper2D::New();
    mitk::StandaloneDataStorage::Pointer storage = mitk::StandaloneDataStorage::New();

    PeakScene()
    {
      const unsigned int size[] = {10, 10, 10, 3};
      image->Initialize(mitk::MakeScalarPixelType<float>(), 4, size);
      mitk::Vector3D spacing;
      mitk::FillVector3D(spacing, 1.0, 1.0, 2.0);
      image->GetGeometry(0)->SetSpacing(spacing);
      node->SetData(image);
      node->SetMapper(mitk::Standard2D, mapper);
      mitk::PeakImageMapper2D::SetDefaultProperties(node);
      storage->Add(node);
    }
  };
} // namespace

TEST(PeakImageMapper2DGL, SlabColoursAndLineWidth)
{
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no display";

  PeakScene scene;
  AxialView view("peak-gl", scene.storage, scene.image->GetGeometry(), 2);
  const double z = view.SliceZ();
  ASSERT_NEAR(z, 4.0, 1e-9) << "slice 2 passes through the voxel centres at z = 4";

  // One segment per row y = 1 .. 7, each a voxel long along x, at a height dz from the slice;
  // the slab keeps |dz| < 0.5. Row 8 is a long oblique segment rising through the slab.
  struct Row
  {
    double dz;
    bool drawn;
    Rgb color;
  } rows[] = {{0.0, true, {255, 0, 0}},    {0.4, true, {0, 255, 0}},   {-0.4, true, {0, 0, 255}},
              {0.6, false, {255, 255, 0}}, {-0.6, false, {255, 0, 255}}, {2.0, false, {0, 255, 255}},
              {-2.0, false, {255, 255, 255}}};
  std::vector<Segment> segments;
  for (int i = 0; i < 7; ++i)
    segments.push_back({{2.505, i + 1.0, z + rows[i].dz}, {3.495, i + 1.0, z + rows[i].dz}, rows[i].color});
  const Rgb white = {255, 255, 255};
  segments.push_back({{2.5, 8.0, z - 1.0}, {6.5, 8.0, z + 1.0}, white});
  scene.mapper->m_PeaksBundle = MakePeaksBundle(segments);
  scene.node->SetColor(0.5f, 0.5f, 0.5f); // not read: the segments take the bundle's colours

  vtkImageData *image = view.Render();
  for (int i = 0; i < 7; ++i)
  {
    SCOPED_TRACE(testing::Message() << "dz " << rows[i].dz);
    const auto centre = view.Pixel(3.0, i + 1.0, z + rows[i].dz);
    const PixelRun run = RunAt(image, centre[0], centre[1]);
    EXPECT_EQ(run.width, rows[i].drawn ? 1 : 0);
    if (rows[i].drawn)
    {
      EXPECT_EQ(run.color, rows[i].color);
    }
  }
  // The oblique segment is cut at the faces: drawn where |dz| < 0.5 (x within 1 of 4.5).
  struct Along
  {
    double x;
    bool drawn;
  } along[] = {{4.5, true}, {4.0, true}, {5.3, true}, {3.1, false}, {6.0, false}};
  for (const Along &a : along)
  {
    const auto pixel = view.Pixel(a.x, 8.0, z);
    EXPECT_EQ(RunAt(image, pixel[0], pixel[1]).width > 0, a.drawn) << "oblique segment at x " << a.x;
  }

  // On the next slice (z = 6) the slab moves with it: the segment lying 2 mm above slice 2 is
  // drawn, the one on slice 2 no longer is.
  view.renderer->GetSliceNavigationController()->SetSlicePosition(3);
  image = view.Render();
  const auto first = view.Pixel(3.0, 1.0, z);
  const auto above = view.Pixel(3.0, 6.0, z);
  EXPECT_EQ(RunAt(image, first[0], first[1]).width, 0);
  EXPECT_EQ(RunAt(image, above[0], above[1]).color, rows[5].color);
  view.renderer->GetSliceNavigationController()->SetSlicePosition(2);

  // "shape.linewidth" is the width in pixels.
  const auto centre = view.Pixel(3.0, 1.0, z);
  const auto outside = view.Pixel(3.0, 4.0, z);
  for (float width : {3.0f, 1.0f})
  {
    SCOPED_TRACE(testing::Message() << "width " << width);
    scene.node->SetFloatProperty("shape.linewidth", width);
    image = view.Render();
    const PixelRun run = RunAt(image, centre[0], centre[1]);
    EXPECT_EQ(run.width, static_cast<int>(width));
    EXPECT_EQ(run.color, rows[0].color);
    EXPECT_EQ(RunAt(image, outside[0], outside[1]).width, 0);
  }
}

TEST(PeakImageMapper2DGL, HiddenInOneViewDrawnInTheOther)
{
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no display";

  PeakScene scene;
  AxialView hiding("peak-gl-hiding", scene.storage, scene.image->GetGeometry(), 3);
  AxialView showing("peak-gl-showing", scene.storage, scene.image->GetGeometry(), 3);
  const double z = hiding.SliceZ();
  scene.mapper->m_PeaksBundle = MakePeaksBundle({{{4.0, 4.5, z}, {5.0, 4.5, z}, {255, 255, 255}}});

  struct Case
  {
    const char *what;
    int hidingVisible; // -1: no value of that renderer
    bool nodeVisible;
    bool inHiding, inShowing;
  } cases[] = {{"visible everywhere", -1, true, true, true},
               {"hidden in one view", 0, true, false, true},
               {"shown in one view only", 1, false, true, false}};
  for (const Case &c : cases)
  {
    scene.node->GetPropertyList(hiding.renderer)->DeleteProperty("visible");
    if (c.hidingVisible >= 0)
      scene.node->SetBoolProperty("visible", c.hidingVisible == 1, hiding.renderer);
    scene.node->SetBoolProperty("visible", c.nodeVisible);
    EXPECT_EQ(AnyLit(hiding.Render()), c.inHiding) << c.what;
    EXPECT_EQ(AnyLit(showing.Render()), c.inShowing) << c.what;
  }

  // A node whose mapper never got a bundle draws nothing.
  PeakScene empty;
  AxialView fresh("peak-gl-fresh", empty.storage, empty.image->GetGeometry(), 3);
  EXPECT_FALSE(AnyLit(fresh.Render()));
}
