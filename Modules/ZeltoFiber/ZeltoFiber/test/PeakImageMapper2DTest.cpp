// The 2D peak mapper without a display: default properties, the input type, which renderers
// regenerate, what a generation binds, and the two clipping planes of the slab around the slice.

#include "Mapper2DTestSupport.h"
#include "mitkPeakImageMapper2D.h"

#include <mitkBaseRenderer.h>
#include <mitkColorProperty.h>
#include <mitkDataNode.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkPeakImage.h>
#include <mitkProperties.h>

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkOpenGLPolyDataMapper.h>
#include <vtkPlane.h>
#include <vtkPlaneCollection.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
  using Direction = mitk::SliceNavigationController::ViewDirection;
  using ZeltoFiberTest::Renderer2D;

  // A zero peak image of nx x ny x nz voxels (one peak each) with the given voxel size.
  mitk::PeakImage::Pointer MakePeakImage(unsigned int nx, unsigned int ny, unsigned int nz,
                                         const mitk::Vector3D &spacing)
  {
    auto image = mitk::PeakImage::New();
    const unsigned int size[] = {nx, ny, nz, 3};
    image->Initialize(mitk::MakeScalarPixelType<float>(), 4, size);
    image->GetGeometry(0)->SetSpacing(spacing);
    return image;
  }

  mitk::Vector3D Spacing(double x, double y, double z)
  {
    mitk::Vector3D v;
    mitk::FillVector3D(v, x, y, z);
    return v;
  }

  // Two segments of one voxel length along x and y through the origin.
  mitk::FiberBundle::Pointer TwoSegments()
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    const double ends[2][2][3] = {{{-0.5, 0, 0}, {0.5, 0, 0}}, {{0, -0.5, 0}, {0, 0.5, 0}}};
    for (const auto &segment : ends)
    {
      lines->InsertNextCell(2);
      lines->InsertCellPoint(points->InsertNextPoint(segment[0]));
      lines->InsertCellPoint(points->InsertNextPoint(segment[1]));
    }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    return mitk::FilteredFiberBundle::New(polyData.GetPointer()).GetPointer();
  }

  // A peak image node with its mapper, as the peaks registry sets it up.
  struct PeakScene
  {
    mitk::PeakImage::Pointer image;
    mitk::DataNode::Pointer node = mitk::DataNode::New();
    mitk::PeakImageMapper2D::Pointer mapper = mitk::PeakImageMapper2D::New();

    explicit PeakScene(const mitk::Vector3D &spacing = Spacing(1, 1, 1)) : image(MakePeakImage(4, 6, 3, spacing))
    {
      node->SetData(image);
      mapper->m_PeaksBundle = TwoSegments();
      node->SetMapper(mitk::Standard2D, mapper);
      mitk::PeakImageMapper2D::SetDefaultProperties(node);
    }

    mitk::PeakImageMapper2D::LocalStorage *Storage(mitk::BaseRenderer *renderer) const
    {
      return mapper->FindLocalStorage(renderer);
    }
  };

  std::string Name(Direction direction)
  {
    const char *names[] = {"axial", "sagittal", "coronal"};
    return names[direction];
  }
} // namespace

TEST(PeakImageMapper2D, ClassNameAndInputType)
{
  auto mapper = mitk::PeakImageMapper2D::New();
  EXPECT_STREQ(mapper->GetNameOfClass(), "PeakImageMapper2D");
  EXPECT_NE(dynamic_cast<mitk::PeakImageMapper2D *>(mapper->CreateAnother().GetPointer()), nullptr);
  EXPECT_EQ(mapper->m_PeaksBundle, nullptr);
  EXPECT_EQ(mapper->GetInput(), nullptr) << "no node";

  auto node = mitk::DataNode::New();
  node->SetMapper(mitk::Standard2D, mapper);
  EXPECT_EQ(mapper->GetInput(), nullptr) << "no data";

  // A 4D float image with three volumes that is not a peak image is no input.
  auto plain = mitk::Image::New();
  const unsigned int size[] = {2, 2, 2, 3};
  plain->Initialize(mitk::MakeScalarPixelType<float>(), 4, size);
  node->SetData(plain);
  EXPECT_EQ(mapper->GetInput(), nullptr);

  auto peaks = MakePeakImage(2, 2, 2, Spacing(1, 1, 1));
  node->SetData(peaks);
  EXPECT_EQ(mapper->GetInput(), peaks.GetPointer());
}

TEST(PeakImageMapper2D, DefaultProperties)
{
  auto node = mitk::DataNode::New();
  mitk::PeakImageMapper2D::SetDefaultProperties(node);
  auto *color = dynamic_cast<mitk::ColorProperty *>(node->GetProperty("color"));
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->GetColor()[0], 1.0f);
  EXPECT_EQ(color->GetColor()[1], 1.0f);
  EXPECT_EQ(color->GetColor()[2], 1.0f);
  // A float, unlike the int line width of the 3D fibre mapper.
  auto *lineWidth = dynamic_cast<mitk::FloatProperty *>(node->GetProperty("shape.linewidth"));
  ASSERT_NE(lineWidth, nullptr);
  EXPECT_EQ(lineWidth->GetValue(), 1.0f);
  bool visible = false;
  EXPECT_TRUE(node->GetBoolProperty("visible", visible)) << "the base defaults come first";
  EXPECT_TRUE(visible);
  EXPECT_NE(node->GetProperty("layer"), nullptr);
  EXPECT_NE(node->GetProperty("name"), nullptr);

  // Existing values stay without overwrite; with a renderer and overwrite, the renderer's list
  // takes the defaults and the node's own list is untouched.
  auto other = mitk::DataNode::New();
  other->SetFloatProperty("shape.linewidth", 3.0f);
  other->SetColor(1.0f, 0.0f, 0.0f);
  mitk::PeakImageMapper2D::SetDefaultProperties(other);
  float width = 0.0f;
  EXPECT_TRUE(other->GetFloatProperty("shape.linewidth", width));
  EXPECT_EQ(width, 3.0f);
  float rgb[3] = {0, 0, 0};
  EXPECT_TRUE(other->GetColor(rgb));
  EXPECT_EQ(rgb[1], 0.0f);

  auto renderer = mitk::BaseRenderer::New("peak-defaults", nullptr, mitk::Standard2D);
  mitk::PeakImageMapper2D::SetDefaultProperties(other, renderer, true);
  EXPECT_NE(other->GetPropertyList(renderer)->GetProperty("shape.linewidth"), nullptr);
  EXPECT_TRUE(other->GetFloatProperty("shape.linewidth", width, renderer));
  EXPECT_EQ(width, 1.0f);
  EXPECT_TRUE(other->GetColor(rgb, renderer));
  EXPECT_EQ(rgb[1], 1.0f);
  EXPECT_TRUE(other->GetFloatProperty("shape.linewidth", width));
  EXPECT_EQ(width, 3.0f) << "the node's own value is untouched";
}

TEST(PeakImageMapper2D, VisibilityPerRendererDecidesGeneration)
{
  PeakScene scene;
  struct Case
  {
    int global;   // -1: no node-wide "visible"
    int renderer; // -1: no "visible" of the renderer
    bool generated;
  } cases[] = {{-1, -1, true}, {1, -1, true}, {0, -1, false}, {0, 1, true}, {1, 0, false}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << "global " << c.global << ", renderer " << c.renderer);
    auto renderer = Renderer2D("peak-visibility", Direction::Axial, scene.image->GetGeometry());
    scene.node->GetPropertyList()->DeleteProperty("visible");
    if (c.global >= 0)
      scene.node->SetBoolProperty("visible", c.global == 1);
    if (c.renderer >= 0)
      scene.node->SetBoolProperty("visible", c.renderer == 1, renderer);
    scene.mapper->Update(renderer);
    EXPECT_EQ(scene.Storage(renderer) != nullptr, c.generated);

    // GetVtkProp always hands out the renderer's actor; a hidden one has nothing to draw.
    auto *actor = dynamic_cast<vtkActor *>(scene.mapper->GetVtkProp(renderer));
    ASSERT_NE(actor, nullptr);
    ASSERT_NE(scene.Storage(renderer), nullptr);
    EXPECT_EQ(actor, scene.Storage(renderer)->m_Actor.GetPointer());
    EXPECT_EQ(actor->GetMapper() != nullptr, c.generated);
  }

  // One node, two views: hidden in the first, it still regenerates in the second, at every update.
  scene.node->SetBoolProperty("visible", true);
  auto first = Renderer2D("peak-first", Direction::Axial, scene.image->GetGeometry());
  auto second = Renderer2D("peak-second", Direction::Coronal, scene.image->GetGeometry());
  scene.node->SetBoolProperty("visible", false, first);
  scene.mapper->Update(first);
  scene.mapper->Update(second);
  EXPECT_EQ(scene.Storage(first), nullptr);
  ASSERT_NE(scene.Storage(second), nullptr);
  const auto generated = scene.Storage(second)->m_LastGenerateDataTime.GetMTime();
  scene.mapper->Update(second);
  EXPECT_GT(scene.Storage(second)->m_LastGenerateDataTime.GetMTime(), generated) << "no time-stamp test";

  // Without a node, nothing.
  auto lone = mitk::PeakImageMapper2D::New();
  lone->m_PeaksBundle = TwoSegments();
  lone->Update(second);
  EXPECT_EQ(lone->FindLocalStorage(second), nullptr);
}

TEST(PeakImageMapper2D, GenerationBindsBundleColoursAndLineWidth)
{
  PeakScene scene;
  auto renderer = Renderer2D("peak-bind", Direction::Sagittal, scene.image->GetGeometry());
  scene.node->SetColor(0.0f, 0.0f, 1.0f);
  scene.mapper->Update(renderer);
  auto *storage = scene.Storage(renderer);
  ASSERT_NE(storage, nullptr);
  vtkOpenGLPolyDataMapper *mapper = storage->m_Mapper;
  vtkPolyData *polyData = scene.mapper->m_PeaksBundle->GetFiberPolyData();
  EXPECT_EQ(mapper->GetInput(), polyData);
  EXPECT_NE(polyData->GetPointData()->GetArray("FIBER_COLORS"), nullptr);
  EXPECT_TRUE(mapper->GetScalarVisibility());
  EXPECT_EQ(mapper->GetScalarMode(), VTK_SCALAR_MODE_USE_POINT_FIELD_DATA);
  EXPECT_STREQ(mapper->GetArrayName(), "FIBER_COLORS");
  EXPECT_NE(mapper->GetLookupTable(), nullptr);
  EXPECT_EQ(storage->m_Actor->GetMapper(), mapper);

  struct Case
  {
    const char *what;
    float global;
    float mine; // < 0: no value of the renderer
    bool asInt; // the global value stored as an int property
    float drawn;
  } cases[] = {{"default", 1.0f, -1, false, 1.0f},
               {"node's value", 3.0f, -1, false, 3.0f},
               {"renderer's value", 3.0f, 2.5f, false, 2.5f},
               {"an int is no line width", 4.0f, -1, true, 1.0f}};
  for (const Case &c : cases)
  {
    scene.node->GetPropertyList(renderer)->DeleteProperty("shape.linewidth");
    if (c.asInt)
      scene.node->SetIntProperty("shape.linewidth", static_cast<int>(c.global));
    else
      scene.node->SetFloatProperty("shape.linewidth", c.global);
    if (c.mine >= 0)
      scene.node->SetFloatProperty("shape.linewidth", c.mine, renderer);
    scene.mapper->Update(renderer);
    EXPECT_EQ(storage->m_Actor->GetProperty()->GetLineWidth(), c.drawn) << c.what;
  }
}

TEST(PeakImageMapper2D, NothingToDrawWithoutBundleOrPlane)
{
  // No bundle: the storage exists, the actor has nothing to draw.
  PeakScene scene;
  scene.mapper->m_PeaksBundle = nullptr;
  auto renderer = Renderer2D("peak-nobundle", Direction::Axial, scene.image->GetGeometry());
  scene.mapper->Update(renderer);
  ASSERT_NE(scene.Storage(renderer), nullptr);
  EXPECT_EQ(scene.Storage(renderer)->m_Actor->GetMapper(), nullptr);
  EXPECT_EQ(scene.Storage(renderer)->m_Mapper->GetInput(), nullptr);

  // An empty bundle is bound and draws no segment.
  scene.mapper->m_PeaksBundle = mitk::FilteredFiberBundle::New().GetPointer();
  scene.mapper->Update(renderer);
  ASSERT_NE(scene.Storage(renderer)->m_Mapper->GetInput(), nullptr);
  EXPECT_EQ(scene.Storage(renderer)->m_Mapper->GetInput()->GetNumberOfCells(), 0);

  // A renderer without a slice: the input is bound, but no slab and no drawing.
  PeakScene noSlice;
  auto bare = mitk::BaseRenderer::New("peak-noslice", nullptr, mitk::Standard2D);
  noSlice.mapper->Update(bare);
  ASSERT_NE(noSlice.Storage(bare), nullptr);
  EXPECT_NE(noSlice.Storage(bare)->m_Mapper->GetInput(), nullptr);
  EXPECT_EQ(noSlice.Storage(bare)->m_Mapper->GetClippingPlanes(), nullptr);
  EXPECT_EQ(noSlice.Storage(bare)->m_Actor->GetMapper(), nullptr);
}

TEST(PeakImageMapper2D, SlabIsTheSmallestSpacingAroundTheSlice)
{
  struct Case
  {
    mitk::Vector3D spacing;
    double thickness;
  } spacings[] = {{Spacing(2, 1, 3), 1.0}, {Spacing(1.5, 2.5, 0.75), 0.75}};
  const Direction directions[] = {Direction::Axial, Direction::Sagittal, Direction::Coronal};
  for (const Case &c : spacings)
    for (Direction direction : directions)
    {
      SCOPED_TRACE(testing::Message() << "spacing " << c.spacing << ", " << Name(direction));
      PeakScene scene(c.spacing);
      auto renderer = Renderer2D("peak-slab", direction, scene.image->GetGeometry());
      scene.mapper->Update(renderer);
      // Moving the slice moves the planes, without touching the mapper (a modified mapper
      // rebuilds its vertex buffers); they are not added again either.
      const vtkMTimeType mapperTime = scene.Storage(renderer)->m_Mapper->GetMTime();
      renderer->GetSliceNavigationController()->SetSlicePosition(0);
      scene.mapper->Update(renderer);
      EXPECT_EQ(scene.Storage(renderer)->m_Mapper->GetMTime(), mapperTime);
      const mitk::PlaneGeometry *slice = renderer->GetCurrentWorldPlaneGeometry();
      ASSERT_NE(slice, nullptr);
      vtkPlaneCollection *planes = scene.Storage(renderer)->m_Mapper->GetClippingPlanes();
      ASSERT_NE(planes, nullptr);
      ASSERT_EQ(planes->GetNumberOfItems(), 2);
      vtkPlane *lower = planes->GetItem(0);
      vtkPlane *upper = planes->GetItem(1);

      // Faces at -h and +h along the slice's normal from its origin, normals facing each other
      // and as long as the slab is thick.
      const mitk::Point3D o = slice->GetOrigin();
      const mitk::Vector3D n = slice->GetNormal();
      const double h = c.thickness / 2;
      for (int i = 0; i < 3; ++i)
      {
        EXPECT_NEAR(lower->GetOrigin()[i], o[i] - h * n[i], 1e-6);
        EXPECT_NEAR(upper->GetOrigin()[i], o[i] + h * n[i], 1e-6);
        EXPECT_NEAR(lower->GetNormal()[i], c.thickness * n[i], 1e-6);
        EXPECT_NEAR(upper->GetNormal()[i], -c.thickness * n[i], 1e-6);
      }

      // VTK keeps what lies on the side a normal points to: of all voxel centres, exactly those
      // of the current slice are kept.
      const auto kept = [&](const mitk::Point3D &p) {
        return lower->EvaluateFunction(p[0], p[1], p[2]) >= 0 && upper->EvaluateFunction(p[0], p[1], p[2]) >= 0;
      };
      int inSlice = 0;
      for (itk::IndexValueType z = 0; z < 3; ++z)
        for (itk::IndexValueType y = 0; y < 6; ++y)
          for (itk::IndexValueType x = 0; x < 4; ++x)
          {
            mitk::Point3D centre;
            scene.image->GetGeometry()->IndexToWorld(itk::Index<3>{{x, y, z}}, centre);
            const bool onSlice = slice->DistanceFromPlane(centre) < 1e-9;
            inSlice += onSlice ? 1 : 0;
            EXPECT_EQ(kept(centre), onSlice) << x << " " << y << " " << z;
          }
      EXPECT_GT(inSlice, 0);
      // Just inside and just outside each face.
      for (double t : {-1.0, 1.0})
      {
        EXPECT_TRUE(kept(o + n * (t * 0.98 * h))) << t;
        EXPECT_FALSE(kept(o + n * (t * 1.02 * h))) << t;
      }
    }
}
