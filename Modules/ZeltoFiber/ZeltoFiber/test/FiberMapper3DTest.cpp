// The 3D fibre mapper without a display: default properties, the pipeline chosen per shape,
// regeneration on shape changes, index uploads per renderer and the clipping plane.

#include "FiberNodeData.h"
#include "mitkMitkFiberMapper3D.h"
#include "vtkFiberMapper.h"

#include <mitkBaseRenderer.h>
#include <mitkClippingProperty.h>
#include <mitkColorProperty.h>
#include <mitkDataNode.h>
#include <mitkProperties.h>
#include <mitkPropertyList.h>

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkPlaneCollection.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPropAssembly.h>
#include <vtkPropCollection.h>

#include <string>
#include <vtkProperty.h>

#include <gtest/gtest.h>

namespace
{
  // Exposes the framework's entry point to the tests.
  class TestMapper3D : public mitk::MitkFiberMapper3D
  {
  public:
    // TestMapper3D makes the base mapper's GenerateDataForRenderer callable from the tests through
    // its using-declaration, so a generation step can be run per renderer without any drawing.
    mitkClassMacro(TestMapper3D, mitk::MitkFiberMapper3D);
    // The factoryless New() lets TestMapper3D::New() in the scene build this subclass directly,
    // without going through an object factory.
    itkFactorylessNewMacro(Self);
    using mitk::MitkFiberMapper3D::GenerateDataForRenderer;
  };

  // Two streamlines of three points each, every segment visible.
  struct Mapper3DScene
  {
    // The mapper is handed this member's address in the constructor, and the tests change
    // data.indices and then call UpdateIndices, so the mapper reads the selection through that
    // address.
    Zelto::Fiber::FiberMapperData data;
    // Kept so tests can check that the line pipeline is fed exactly this bundle's poly data.
    mitk::FilteredFiberBundle::Pointer bundle;
    mitk::DataNode::Pointer node = mitk::DataNode::New();
    TestMapper3D::Pointer mapper = TestMapper3D::New();
    // A renderer with no render window is enough to give the mapper its own local storage, so
    // these tests run without a display.
    mitk::BaseRenderer::Pointer renderer = mitk::BaseRenderer::New("fiber3d-a", nullptr, mitk::Standard3D);

    // Builds two parallel streamlines, at y = 0 (points 0, 1, 2) and y = 2 (points 3, 4, 5), each
    // from x = 0 to x = 2.
    Mapper3DScene()
    {
      auto points = vtkSmartPointer<vtkPoints>::New();
      auto lines = vtkSmartPointer<vtkCellArray>::New();
      for (int s = 0; s < 2; ++s)
      {
        // The cell is declared with 3 points, and exactly three InsertCellPoint calls follow, so
        // the count and the point ids agree.
        lines->InsertNextCell(3);
        for (int j = 0; j < 3; ++j)
          lines->InsertCellPoint(points->InsertNextPoint(j, 2.0 * s, 0.0));
      }
      auto polyData = vtkSmartPointer<vtkPolyData>::New();
      polyData->SetPoints(points);
      polyData->SetLines(lines);
      bundle = mitk::FilteredFiberBundle::New(polyData.GetPointer());
      data.bundle = bundle;
      // Each pair of indices is one segment: 0-1 and 1-2 in the first streamline, 3-4 and 4-5 in
      // the second. No 2-3 pair is listed, because it would join the two streamlines.
      data.indices = {0, 1, 1, 2, 3, 4, 4, 5};
      node->SetData(bundle);
      node->SetMapper(mitk::Standard3D, mapper);
      mapper->SetDataNode(node);
      mapper->SetFiberMapperData(&data);
      // Defaults are set last, so every test starts from them and overrides only the keys it cares
      // about.
      mitk::MitkFiberMapper3D::SetDefaultProperties(node);
    }

    // A null argument means the scene's own renderer. The result is the mapper's storage for that
    // renderer, which the tests read only after a generation.
    mitk::MitkFiberMapper3D::LocalStorage3D *Storage(mitk::BaseRenderer *r = nullptr)
    {
      return mapper->FindLocalStorage(r ? r : renderer.GetPointer());
    }
  };
} // namespace

// Checks that SetDefaultProperties fills in every default, keeps a property that is already set
// unless told to overwrite, and gives 3DClipping an all-zero origin and normal.
TEST(FiberMapper3D, DefaultPropertiesAndNoOverwrite)
{
  auto node = mitk::DataNode::New();
  node->SetBoolProperty("pickable", false);
  mitk::MitkFiberMapper3D::SetDefaultProperties(node);

  auto *clipping = dynamic_cast<mitk::ClippingProperty *>(node->GetProperty("3DClipping"));
  ASSERT_NE(clipping, nullptr);
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_EQ(clipping->GetOrigin()[i], 0.0);
    EXPECT_EQ(clipping->GetNormal()[i], 0.0);
  }
  struct FloatCase
  {
    const char *key;
    float value;
  };
  for (const FloatCase &c : {FloatCase{"opacity", 1.0f}, FloatCase{"shape.tuberadius", 0.0f},
                             FloatCase{"shape.ribbonwidth", 0.0f}, FloatCase{"light.ambient", 0.05f},
                             FloatCase{"light.diffuse", 0.9f}, FloatCase{"light.specular", 1.0f},
                             FloatCase{"light.specularpower", 16.0f}})
  {
    // Starts from -1, which is no expected value, so a failed read also shows up as a value
    // mismatch.
    float value = -1.0f;
    EXPECT_TRUE(node->GetFloatProperty(c.key, value)) << c.key;
    EXPECT_FLOAT_EQ(value, c.value) << c.key;
  }
  int value = 0;
  EXPECT_TRUE(node->GetIntProperty("3DClippingPlaneId", value));
  EXPECT_EQ(value, -1);
  EXPECT_TRUE(node->GetIntProperty("shape.linewidth", value));
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(node->GetIntProperty("shape.tubesides", value));
  EXPECT_EQ(value, 15);
  bool flag = true;
  EXPECT_TRUE(node->GetBoolProperty("3DClippingPlaneFlip", flag));
  EXPECT_FALSE(flag);
  EXPECT_TRUE(node->GetBoolProperty("pickable", flag));
  EXPECT_FALSE(flag) << "an existing property is kept";
  for (const char *key : {"color", "light.ambientcolor", "light.diffusecolor", "light.specularcolor"})
    EXPECT_NE(dynamic_cast<mitk::ColorProperty *>(node->GetProperty(key)), nullptr) << key;

  // The third argument asks for overwrite, so the earlier pickable = false is replaced by the
  // default true.
  mitk::MitkFiberMapper3D::SetDefaultProperties(node, nullptr, true);
  EXPECT_TRUE(node->GetBoolProperty("pickable", flag));
  EXPECT_TRUE(flag) << "overwrite restores the default";
}

// A tube radius above zero wins over a ribbon width, whatever the width: the case 0.5, 0.5 gives
// Tubes. Only when both are zero are plain lines drawn.
TEST(FiberMapper3D, ChoosesThePipelinePerShape)
{
  struct Case
  {
    float tubeRadius;
    float ribbonWidth;
    mitk::MitkFiberMapper3D::Shape shape;
  };
  using Shape = mitk::MitkFiberMapper3D::Shape;
  for (const Case &c : {Case{0.0f, 0.0f, Shape::Lines}, Case{0.5f, 0.0f, Shape::Tubes},
                        Case{0.0f, 0.5f, Shape::Ribbons}, Case{0.5f, 0.5f, Shape::Tubes}})
  {
    SCOPED_TRACE(testing::Message() << "radius " << c.tubeRadius << " width " << c.ribbonWidth);
    EXPECT_EQ(mitk::MitkFiberMapper3D::ShapeFor(c.tubeRadius, c.ribbonWidth), c.shape);

    Mapper3DScene scene;
    scene.node->SetFloatProperty("shape.tuberadius", c.tubeRadius);
    scene.node->SetFloatProperty("shape.ribbonwidth", c.ribbonWidth);
    scene.node->SetIntProperty("shape.linewidth", 3);
    scene.mapper->GenerateDataForRenderer(scene.renderer);
    auto *storage = scene.Storage();
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->m_Shape, c.shape);
    // Whatever the shape, the assembly holds exactly one part, the actor, and lighting stays on.
    EXPECT_EQ(storage->m_Assembly->GetParts()->GetNumberOfItems(), 1);
    EXPECT_TRUE(storage->m_Actor->GetProperty()->GetLighting());
    vtkMapper *drawn = storage->m_Actor->GetMapper();
    if (c.shape == Shape::Lines)
    {
      // Lines bypass any filter: the fibre mapper itself is the actor's mapper, and its input is
      // the bundle's poly data.
      EXPECT_EQ(drawn, storage->m_FiberMapper.Get());
      EXPECT_EQ(storage->m_FiberMapper->GetInput(), scene.bundle->GetFiberPolyData().Get());
      EXPECT_FLOAT_EQ(storage->m_Actor->GetProperty()->GetLineWidth(), 3.0f);
      // Widths of zero or below are drawn as width 1.
      for (int width : {0, -2})
      {
        scene.node->SetIntProperty("shape.linewidth", width);
        scene.mapper->GenerateDataForRenderer(scene.renderer);
        EXPECT_FLOAT_EQ(storage->m_Actor->GetProperty()->GetLineWidth(), 1.0f) << "width " << width;
      }
    }
    else
    {
      // The filter's own output, drawn by a plain mapper.
      EXPECT_EQ(drawn, storage->m_ShapeMapper.Get());
      // The tube or ribbon surface is made of triangle strips and has more points than the
      // centrelines it is built around.
      vtkPolyData *surface = storage->m_ShapeMapper->GetInput();
      ASSERT_NE(surface, nullptr);
      EXPECT_GT(surface->GetNumberOfStrips(), 0);
      EXPECT_GT(surface->GetNumberOfPoints(), scene.bundle->GetFiberPolyData()->GetNumberOfPoints());
    }
  }
}

// With 4 tube sides, removing the second streamline's segments from the selection must halve the
// strip count, since both streamlines have the same shape.
TEST(FiberMapper3D, TubesFollowTheVisibleStreamlines)
{
  Mapper3DScene scene;
  scene.node->SetFloatProperty("shape.tuberadius", 0.2f);
  scene.node->SetIntProperty("shape.tubesides", 4);
  scene.mapper->GenerateDataForRenderer(scene.renderer);
  auto *storage = scene.Storage();
  const vtkIdType bothStrips = storage->m_ShapeMapper->GetInput()->GetNumberOfStrips();

  // Keeps only the first streamline's segments, 0-1 and 1-2. UpdateIndices announces the change,
  // and the next generation rebuilds the tubes from it.
  scene.data.indices = {0, 1, 1, 2};
  scene.mapper->UpdateIndices();
  scene.mapper->GenerateDataForRenderer(scene.renderer);
  EXPECT_EQ(storage->m_ShapeMapper->GetInput()->GetNumberOfStrips() * 2, bothStrips);
}

// Lighting and opacity are copied onto the actor without a new generation, while each shape key
// forces every renderer to generate again.
TEST(FiberMapper3D, ShapeChangesRegenerateEveryRendererLightingDoesNot)
{
  Mapper3DScene scene;
  auto other = mitk::BaseRenderer::New("fiber3d-b", nullptr, mitk::Standard3D);
  scene.mapper->GenerateDataForRenderer(scene.renderer);
  scene.mapper->GenerateDataForRenderer(other);
  // This time stamp advances only when a full generation runs, so an unchanged value means only
  // properties were updated.
  const auto firstA = scene.Storage()->m_LastGenerateDataTime.GetMTime();
  const auto firstB = scene.Storage(other)->m_LastGenerateDataTime.GetMTime();

  scene.node->SetFloatProperty("light.diffuse", 0.3f);
  scene.node->SetFloatProperty("opacity", 0.5f);
  scene.mapper->GenerateDataForRenderer(scene.renderer);
  EXPECT_EQ(scene.Storage()->m_LastGenerateDataTime.GetMTime(), firstA);
  EXPECT_DOUBLE_EQ(scene.Storage()->m_Actor->GetProperty()->GetDiffuse(), 0.3f);
  EXPECT_DOUBLE_EQ(scene.Storage()->m_Actor->GetProperty()->GetOpacity(), 0.5f);

  for (const char *key : {"shape.tuberadius", "shape.tubesides", "shape.linewidth", "shape.ribbonwidth"})
  {
    SCOPED_TRACE(key);
    const auto beforeA = scene.Storage()->m_LastGenerateDataTime.GetMTime();
    const auto beforeB = scene.Storage(other)->m_LastGenerateDataTime.GetMTime();
    // Integer keys are set as integers and the rest as floats, matching the types the defaults
    // give them. Each new value also differs from the value the key held before.
    if (std::string(key) == "shape.tubesides" || std::string(key) == "shape.linewidth")
      scene.node->SetIntProperty(key, 5);
    else
      scene.node->SetFloatProperty(key, 0.25f);
    scene.mapper->GenerateDataForRenderer(scene.renderer);
    scene.mapper->GenerateDataForRenderer(other);
    EXPECT_GT(scene.Storage()->m_LastGenerateDataTime.GetMTime(), beforeA);
    EXPECT_GT(scene.Storage(other)->m_LastGenerateDataTime.GetMTime(), beforeB);
  }
  // After the shape changes, the second renderer has also generated since its first run, not just
  // the first renderer.
  EXPECT_GT(scene.Storage(other)->m_LastGenerateDataTime.GetMTime(), firstB);
}

// UpdateIndices makes each renderer's fibre mapper ask for one index upload at its next
// generation, and generating again without new indices asks for none.
TEST(FiberMapper3D, UpdateIndicesUploadsOncePerRenderer)
{
  Mapper3DScene scene;
  auto other = mitk::BaseRenderer::New("fiber3d-c", nullptr, mitk::Standard3D);
  scene.mapper->GenerateDataForRenderer(scene.renderer);
  scene.mapper->GenerateDataForRenderer(other);
  // The first generation already records an index request, so both times are non-zero before
  // UpdateIndices is ever called.
  const auto askedA = scene.Storage()->m_FiberMapper->GetIndexChangeTime();
  const auto askedB = scene.Storage(other)->m_FiberMapper->GetIndexChangeTime();
  EXPECT_GT(askedA, 0u);

  // No new indices: no new request.
  scene.mapper->GenerateDataForRenderer(scene.renderer);
  EXPECT_EQ(scene.Storage()->m_FiberMapper->GetIndexChangeTime(), askedA);

  scene.mapper->UpdateIndices();
  scene.mapper->GenerateDataForRenderer(scene.renderer);
  scene.mapper->GenerateDataForRenderer(other);
  const auto againA = scene.Storage()->m_FiberMapper->GetIndexChangeTime();
  EXPECT_GT(againA, askedA);
  EXPECT_GT(scene.Storage(other)->m_FiberMapper->GetIndexChangeTime(), askedB);
  // A second generation after the upload leaves the request time unchanged.
  scene.mapper->GenerateDataForRenderer(scene.renderer);
  EXPECT_EQ(scene.Storage()->m_FiberMapper->GetIndexChangeTime(), againA);
}

// With the origin at x = 1, the middle of both streamlines: a zero normal gives no plane, normal
// +x gives one plane facing +x, and the flip reverses it to -x.
TEST(FiberMapper3D, ClippingPlane)
{
  struct Case
  {
    double normal[3];
    bool flip;
    int planes;
    double expectedNormalX;
  };
  for (const Case &c : {Case{{0, 0, 0}, false, 0, 0}, Case{{1, 0, 0}, false, 1, 1}, Case{{1, 0, 0}, true, 1, -1}})
  {
    SCOPED_TRACE(testing::Message() << "normal x " << c.normal[0] << " flip " << c.flip);
    Mapper3DScene scene;
    mitk::Point3D origin;
    mitk::Vector3D normal;
    mitk::FillVector3D(origin, 1.0, 0.0, 0.0);
    mitk::FillVector3D(normal, c.normal[0], c.normal[1], c.normal[2]);
    scene.node->SetProperty("3DClipping", mitk::ClippingProperty::New(origin, normal));
    scene.node->SetBoolProperty("3DClippingPlaneFlip", c.flip);
    scene.mapper->GenerateDataForRenderer(scene.renderer);
    vtkPlaneCollection *planes = scene.Storage()->m_FiberMapper->GetClippingPlanes();
    // The collection may be absent when no plane is set, which counts as zero planes.
    const int count = planes ? planes->GetNumberOfItems() : 0;
    ASSERT_EQ(count, c.planes);
    if (count)
    {
      EXPECT_DOUBLE_EQ(planes->GetItem(0)->GetNormal()[0], c.expectedNormalX);
    }
  }
}

// Generation restores deleted defaults such as 3DClipping and tube sides (15), but leaves
// properties that are still set alone.
TEST(FiberMapper3D, MissingClippingRestoresTheDefaults)
{
  Mapper3DScene scene;
  scene.node->SetFloatProperty("light.ambient", 0.5f);
  scene.node->GetPropertyList()->DeleteProperty("3DClipping");
  scene.node->GetPropertyList()->DeleteProperty("shape.tubesides");
  scene.mapper->GenerateDataForRenderer(scene.renderer);
  EXPECT_NE(dynamic_cast<mitk::ClippingProperty *>(scene.node->GetProperty("3DClipping")), nullptr);
  int sides = 0;
  EXPECT_TRUE(scene.node->GetIntProperty("shape.tubesides", sides));
  EXPECT_EQ(sides, 15);
  float ambient = 0.0f;
  scene.node->GetFloatProperty("light.ambient", ambient);
  EXPECT_FLOAT_EQ(ambient, 0.5f) << "existing properties are kept";

  // A property of another type under the key: generation still goes on.
  scene.node->SetProperty("3DClipping", mitk::IntProperty::New(3));
  // Even with an integer stored under 3DClipping, a tube radius still leads to a Tubes generation.
  scene.node->SetFloatProperty("shape.tuberadius", 0.1f);
  scene.mapper->GenerateDataForRenderer(scene.renderer);
  EXPECT_EQ(scene.Storage()->m_Shape, mitk::MitkFiberMapper3D::Shape::Tubes);
}

// A per-renderer visible = false hides the whole assembly, and the assembly is also the prop the
// mapper hands to that renderer.
TEST(FiberMapper3D, HiddenNodeHidesTheAssembly)
{
  Mapper3DScene scene;
  scene.mapper->GenerateDataForRenderer(scene.renderer);
  EXPECT_TRUE(scene.Storage()->m_Assembly->GetVisibility());
  scene.node->SetBoolProperty("visible", false, scene.renderer);
  scene.mapper->GenerateDataForRenderer(scene.renderer);
  EXPECT_FALSE(scene.Storage()->m_Assembly->GetVisibility());
  EXPECT_EQ(scene.mapper->GetVtkProp(scene.renderer), scene.Storage()->m_Assembly.Get());
}

// The room of a window's index buffer: what is drawn and half as much again, kept while it fits
// and is used by a quarter or more, never beyond every segment of the points.
TEST(FiberIndexBuffer, RoomFollowsWhatIsDrawn)
{
  constexpr std::size_t minimum = vtkFiberMapper::MinimumIndexCapacity;
  // entries is the number of indices to draw, current the present room, points the tractogram's
  // point count, and room the capacity expected back.
  struct Case
  {
    const char *what;
    std::size_t entries;
    std::size_t current;
    vtkIdType points;
    std::size_t room;
  };
  // Examples: 100000 entries get 150000, half as much again. Then 37500 is exactly a quarter of
  // 150000, so the room is kept, while 30000 falls below and gets 45000. 160000 does not fit and
  // gets 240000. The cap is 2 × (points − 1), such as 1998 for 1000 points, and it is never beyond
  // the entries themselves, as 3000 and 100 show.
  const Case cases[] = {
    {"a first small selection", 20, 0, 1000000, minimum},
    {"a first selection of a small tractogram", 20, 0, 1000, 1998},
    {"a first large selection", 100000, 0, 1000000, 150000},
    {"a selection that fits", 100000, 150000, 1000000, 150000},
    {"a quarter of the room", 37500, 150000, 1000000, 150000},
    {"less than a quarter", 30000, 150000, 1000000, 45000},
    {"a few streamlines after many", 20, 150000, 1000000, minimum},
    {"more than fits", 160000, 150000, 1000000, 240000},
    {"everything", 1999998, 0, 1000000, 1999998},
    {"everything after a part", 1999998, 1500000, 1000000, 1999998},
    {"repeated segments beyond the points", 3000, 0, 1000, 3000},
    {"a tractogram that shrank under the buffer", 100, 150000, 40, 100},
  };
  // Every case starts from its own current room, so the cases do not depend on each other.
  for (const Case &c : cases)
    EXPECT_EQ(vtkFiberMapper::IndexBufferCapacity(c.entries, c.current, c.points), c.room) << c.what;
}
