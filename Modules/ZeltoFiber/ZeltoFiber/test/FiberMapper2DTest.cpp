// The 2D tractogram mapper without a display: default properties, visibility per renderer, when
// each renderer's index buffer is refreshed and its actor regenerated, the slab uniforms from the
// renderer's plane, and the fibre mapper's buffer decisions and index filtering.

#include "FiberNodeData.h"
#include "Mapper2DTestSupport.h"
#include "mitkFiberShaderController.h"
#include "mitkMitkFiberMapper2D.h"
#include "vtkFiberMapper.h"

#include <mitkBaseRenderer.h>
#include <mitkColorProperty.h>
#include <mitkDataNode.h>
#include <mitkGeometry3D.h>
#include <mitkLog.h>
#include <mitkProperties.h>
#include <mitkSurface.h>

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>
#include <vtkShaderProperty.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
  using ZeltoFiberTest::Renderer2D;

  // Streamlines along x at heights y = 0, 1, ...: counts[i] points each.
  mitk::FilteredFiberBundle::Pointer CountedBundle(const std::vector<int> &counts)
  {
    // Float coordinates, so the points are stored in single precision.
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    // Each streamline is one cell: InsertNextCell reserves counts[i] ids, and each inserted point
    // fills the next one. For {3, 4} that gives ids 0 to 2 along y = 0 and ids 3 to 6 along y = 1.
    for (size_t i = 0; i < counts.size(); ++i)
    {
      lines->InsertNextCell(counts[i]);
      for (int j = 0; j < counts[i]; ++j)
        lines->InsertCellPoint(points->InsertNextPoint(j, static_cast<double>(i), 0.0));
    }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    // The bundle is built over this poly data, which the tests later read back through
    // GetFiberPolyData.
    return mitk::FilteredFiberBundle::New(polyData.GetPointer());
  }

  // A 10 mm cube at the origin.
  mitk::BaseGeometry::Pointer CubeGeometry()
  {
    auto geometry = mitk::Geometry3D::New();
    mitk::BoundsArrayType bounds;
    for (int i = 0; i < 3; ++i)
    {
      // Bounds come as min and max pairs per axis, here 0 and 10 on x, y and z.
      bounds[2 * i] = 0;
      bounds[2 * i + 1] = 10;
    }
    geometry->SetBounds(bounds);
    return geometry.GetPointer();
  }

  struct Mapper2DScene
  {
    // The drawing record the mapper points into. It lives in the scene, so it stays valid for as
    // long as the scene's mapper is used.
    Zelto::Fiber::FiberMapperData data;
    mitk::FilteredFiberBundle::Pointer bundle = CountedBundle({3, 4});
    mitk::DataNode::Pointer node = mitk::DataNode::New();
    mitk::MitkFiberMapper2D::Pointer mapper = mitk::MitkFiberMapper2D::New();

    Mapper2DScene()
    {
      data.bundle = bundle;
      // Index pairs name line segments between point ids, here 0 to 1 and 1 to 2, which cover the
      // first streamline only.
      data.indices = {0, 1, 1, 2};
      node->SetData(bundle);
      // The mapper is installed for 2D rendering and given its node, from which it reads its
      // properties.
      node->SetMapper(mitk::Standard2D, mapper);
      mapper->SetDataNode(node);
      // Only a pointer to the record is handed over.
      mapper->SetFiberMapperData(&data);
      // Defaults are set on the node without overwriting anything already present.
      mitk::MitkFiberMapper2D::SetDefaultProperties(node);
    }
    mitk::MitkFiberMapper2D::FBXLocalStorage *Storage(mitk::BaseRenderer *renderer)
    {
      // Holds one renderer's actor, fibre mapper, shader controller and generation time.
      return mapper->FindLocalStorage(renderer);
    }
  };

  // Exposes the protected buffer decisions.
  class ProbeFiberMapper : public vtkFiberMapper
  {
  public:
    static ProbeFiberMapper *New();
    vtkTypeMacro(ProbeFiberMapper, vtkFiberMapper)
    bool NeedRebuild() { return GetNeedToRebuildBufferObjects(nullptr, nullptr); }
    // Stamps the vertex-buffer build time to now, as a real build would, so later answers measure
    // changes against this moment.
    void MarkVertexBuffersBuilt() { this->VBOBuildTime.Modified(); }
  };
  // Defines New for the probe through VTK's object factory.
  vtkStandardNewMacro(ProbeFiberMapper)
} // namespace

TEST(MitkFiberMapper2D, ClassMacrosAndDefaultProperties)
{
  auto mapper = mitk::MitkFiberMapper2D::New();
  EXPECT_STREQ(mapper->GetNameOfClass(), "MitkFiberMapper2D");
  // CreateAnother must give the same mapper class, not just some mapper.
  EXPECT_NE(dynamic_cast<mitk::MitkFiberMapper2D *>(mapper->CreateAnother().GetPointer()), nullptr);

  auto node = mitk::DataNode::New();
  // A value present before the defaults are set, to see that the defaults leave it alone.
  node->SetFloatProperty("Fiber2DSliceThickness", 3.0f);
  mitk::MitkFiberMapper2D::SetDefaultProperties(node);
  float thickness = 0;
  EXPECT_TRUE(node->GetFloatProperty("Fiber2DSliceThickness", thickness));
  EXPECT_EQ(thickness, 3.0f) << "an existing value stays without overwrite";
  bool fade = false;
  // GetPropertyValue<bool> also checks the property's type, so the fade flag must be stored as a
  // bool property.
  EXPECT_TRUE(node->GetPropertyValue<bool>("Fiber2DfadeEFX", fade));
  EXPECT_TRUE(fade);
  auto *color = dynamic_cast<mitk::ColorProperty *>(node->GetProperty("color"));
  ASSERT_NE(color, nullptr);
  // Only the red component is checked.
  EXPECT_EQ(color->GetColor()[0], 1.0f);
  bool visible = false;
  EXPECT_TRUE(node->GetBoolProperty("visible", visible)) << "base defaults are set too";

  // A renderer without a render window, which is enough to own a per-renderer property list.
  auto renderer = mitk::BaseRenderer::New("defaults", nullptr, mitk::Standard2D);
  // With a renderer and overwrite set, the defaults go into that renderer's own list.
  mitk::MitkFiberMapper2D::SetDefaultProperties(node, renderer, true);
  EXPECT_TRUE(node->GetPropertyList(renderer)->GetProperty("Fiber2DSliceThickness") != nullptr);
  // A lookup with a renderer finds the renderer's own value before the global one.
  EXPECT_TRUE(node->GetFloatProperty("Fiber2DSliceThickness", thickness, renderer));
  EXPECT_EQ(thickness, 1.0f) << "overwrite sets the renderer's value";
  EXPECT_TRUE(node->GetFloatProperty("Fiber2DSliceThickness", thickness));
  EXPECT_EQ(thickness, 3.0f) << "the global value is untouched";
}

TEST(MitkFiberMapper2D, VisibilityPerRendererAndNonBundleData)
{
  // Both renderers see the same cube, so they differ only in the visibility set for each.
  auto reference = CubeGeometry();
  Mapper2DScene scene;
  auto first = Renderer2D("vis1", mitk::SliceNavigationController::Axial, reference);
  auto second = Renderer2D("vis2", mitk::SliceNavigationController::Axial, reference);

  // Visibility is set only in first's property list.
  scene.node->SetBoolProperty("visible", false, first);
  scene.mapper->Update(first);
  scene.mapper->Update(second);
  EXPECT_FALSE(scene.Storage(first)->m_Actor->GetVisibility());
  // A hidden renderer gets no fibre mapper on its actor at all.
  EXPECT_EQ(scene.Storage(first)->m_Actor->GetMapper(), nullptr) << "nothing generated when hidden";
  EXPECT_TRUE(scene.Storage(second)->m_Actor->GetVisibility());
  EXPECT_EQ(scene.Storage(second)->m_Actor->GetMapper(), scene.Storage(second)->m_Mapper.GetPointer());

  // second has no visibility flag of its own, so the global flag decides for it.
  scene.node->SetBoolProperty("visible", false);
  EXPECT_EQ(scene.mapper->GetVtkProp(second), scene.Storage(second)->m_Actor.GetPointer());
  // No Update runs after the flag changes, yet the actor handed out is already hidden.
  EXPECT_FALSE(scene.Storage(second)->m_Actor->GetVisibility()) << "the global flag hides everywhere";

  // Data that is not a bundle: visibility only.
  auto node = mitk::DataNode::New();
  node->SetData(mitk::Surface::New());
  auto mapper = mitk::MitkFiberMapper2D::New();
  mapper->SetDataNode(node);
  mapper->Update(first);
  ASSERT_NE(mapper->FindLocalStorage(first), nullptr);
  EXPECT_TRUE(mapper->FindLocalStorage(first)->m_Actor->GetVisibility());
  EXPECT_EQ(mapper->FindLocalStorage(first)->m_Actor->GetMapper(), nullptr);
  EXPECT_EQ(mapper->GetInput(), nullptr);
}

TEST(MitkFiberMapper2D, GenerationSetsUpMapperActorAndOneShaderController)
{
  auto reference = CubeGeometry();
  Mapper2DScene scene;
  auto renderer = Renderer2D("gen", mitk::SliceNavigationController::Sagittal, reference);
  scene.mapper->Update(renderer);
  auto *storage = scene.Storage(renderer);
  ASSERT_NE(storage, nullptr);
  vtkFiberMapper *fiberMapper = storage->m_Mapper;
  // The per-renderer fibre mapper reads the scene's record itself, not a copy of it.
  EXPECT_EQ(fiberMapper->GetFiberMapperData(), &scene.data);
  EXPECT_EQ(fiberMapper->GetInput(), scene.bundle->GetFiberPolyData().GetPointer());
  EXPECT_TRUE(fiberMapper->GetScalarVisibility());
  // Colours come per point from the bundle's "FIBER_COLORS" field array rather than from the point
  // scalars.
  EXPECT_EQ(fiberMapper->GetScalarMode(), VTK_SCALAR_MODE_USE_POINT_FIELD_DATA);
  EXPECT_STREQ(fiberMapper->GetArrayName(), "FIBER_COLORS");
  // Method 0, so points reach the vertex buffer without shift and scale.
  EXPECT_EQ(fiberMapper->GetVBOShiftScaleMethod(), 0);
  EXPECT_FALSE(storage->m_Actor->GetProperty()->GetLighting());
  EXPECT_EQ(storage->m_Actor->GetProperty()->GetOpacity(), 1.0);
  EXPECT_EQ(storage->m_Actor->GetPosition()[2], 0.01);
  // The actor's fragment shader is replaced with the controller's code, which the uniforms feed.
  EXPECT_EQ(std::string(storage->m_Actor->GetShaderProperty()->GetFragmentShaderCode()),
            mitk::mitkFiberShaderController::GetFragmentShaderCode());
  mitk::mitkFiberShaderController *controller = storage->m_ShaderController;
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller->GetRenderer(), renderer.GetPointer());
  EXPECT_EQ(controller->GetDataNode(), scene.node.GetPointer());
  // The controller observes the fibre mapper's UpdateShaderEvent, so it sets the uniforms whenever
  // that mapper updates its shader.
  EXPECT_TRUE(fiberMapper->HasObserver(vtkCommand::UpdateShaderEvent, controller));

  // Moving the slice regenerates, with the same controller.
  const auto generated = storage->m_LastGenerateDataTime.GetMTime();
  scene.mapper->Update(renderer);
  EXPECT_EQ(storage->m_LastGenerateDataTime.GetMTime(), generated) << "nothing moved, nothing regenerated";
  // Moving to slice 1 changes the renderer's plane, which forces a new generation.
  renderer->GetSliceNavigationController()->SetSlicePosition(1);
  scene.mapper->Update(renderer);
  EXPECT_GT(storage->m_LastGenerateDataTime.GetMTime(), generated);
  // Regeneration keeps the same controller object.
  EXPECT_EQ(storage->m_ShaderController.GetPointer(), controller);
}

TEST(MitkFiberMapper2D, IndexChangesReachEveryRendererOnce)
{
  auto reference = CubeGeometry();
  Mapper2DScene scene;
  // Two axial views plus one view of each other orientation, each with its own storage and fibre
  // mapper.
  std::vector<mitk::BaseRenderer::Pointer> renderers = {
    Renderer2D("idx-axial-1", mitk::SliceNavigationController::Axial, reference),
    Renderer2D("idx-axial-2", mitk::SliceNavigationController::Axial, reference),
    Renderer2D("idx-sagittal", mitk::SliceNavigationController::Sagittal, reference),
    Renderer2D("idx-coronal", mitk::SliceNavigationController::Coronal, reference)};
  for (auto &renderer : renderers)
    scene.mapper->Update(renderer);

  std::vector<vtkMTimeType> before;
  for (auto &renderer : renderers)
    before.push_back(scene.Storage(renderer)->m_Mapper->GetIndexChangeTime());

  // A single call serves all renderers; each one picks the change up on its own next Update.
  scene.mapper->UpdateIndices();
  for (size_t i = 0; i < renderers.size(); ++i)
  {
    scene.mapper->Update(renderers[i]);
    vtkFiberMapper *fiberMapper = scene.Storage(renderers[i])->m_Mapper;
    EXPECT_GT(fiberMapper->GetIndexChangeTime(), before[i]) << renderers[i]->GetName();
    // The new indices are marked for upload.
    EXPECT_TRUE(fiberMapper->IsIndexUploadPending()) << renderers[i]->GetName();
    // The stamp is remembered so the second round can see that it stays unchanged.
    before[i] = fiberMapper->GetIndexChangeTime();
  }
  for (size_t i = 0; i < renderers.size(); ++i)
  {
    scene.mapper->Update(renderers[i]);
    // A second Update without another UpdateIndices leaves each stamp as it was.
    EXPECT_EQ(scene.Storage(renderers[i])->m_Mapper->GetIndexChangeTime(), before[i])
      << renderers[i]->GetName() << ": asks once per change";
  }
}

TEST(MitkFiberMapper2D, LineWidthRegeneratesEveryViewAndIsAtLeastOne)
{
  auto reference = CubeGeometry();
  Mapper2DScene scene;
  auto axial = Renderer2D("lw-axial", mitk::SliceNavigationController::Axial, reference);
  auto coronal = Renderer2D("lw-coronal", mitk::SliceNavigationController::Coronal, reference);
  scene.mapper->Update(axial);
  scene.mapper->Update(coronal);
  // Without a LineWidth property the drawn width is 1.
  EXPECT_EQ(scene.Storage(axial)->m_Actor->GetProperty()->GetLineWidth(), 1.0f) << "1 without LineWidth";

  struct Case
  {
    int lineWidth;
    float drawn;
  } cases[] = {{3, 3.0f}, {0, 1.0f}, {-2, 1.0f}, {2, 2.0f}};
  for (const Case &c : cases)
  {
    // Generation stamps are taken per view before each change.
    const auto axialTime = scene.Storage(axial)->m_LastGenerateDataTime.GetMTime();
    const auto coronalTime = scene.Storage(coronal)->m_LastGenerateDataTime.GetMTime();
    scene.node->SetIntProperty("LineWidth", c.lineWidth);
    scene.mapper->Update(axial);
    scene.mapper->Update(coronal);
    // Widths below 1 are drawn as 1, and both views follow the node's property.
    EXPECT_EQ(scene.Storage(axial)->m_Actor->GetProperty()->GetLineWidth(), c.drawn) << c.lineWidth;
    EXPECT_EQ(scene.Storage(coronal)->m_Actor->GetProperty()->GetLineWidth(), c.drawn) << c.lineWidth;
    const bool changed = c.lineWidth != -2; // -2 is drawn as 1 like the 0 before it
    // A view regenerates only when the drawn width changes.
    EXPECT_EQ(scene.Storage(axial)->m_LastGenerateDataTime.GetMTime() > axialTime, changed) << c.lineWidth;
    EXPECT_EQ(scene.Storage(coronal)->m_LastGenerateDataTime.GetMTime() > coronalTime, changed) << c.lineWidth;
  }
}

TEST(MitkFiberMapper2D, MistypedSlabPropertiesAreLoggedAndDrawingGoesOn)
{
  auto reference = CubeGeometry();
  Mapper2DScene scene;
  auto renderer = Renderer2D("log", mitk::SliceNavigationController::Axial, reference);
  std::vector<std::string> infos;
  // The sink captures only info messages. The previous sink is returned so it can be put back
  // afterwards.
  auto previous = mitk::SetLogSink([&infos](const mitk::LogMessage &message) {
    if (message.level == mitk::LogLevel::Info)
      infos.push_back(message.text);
  });
  scene.mapper->Update(renderer);
  // Correctly typed defaults log nothing.
  EXPECT_TRUE(infos.empty());
  // String properties under the names where a float and a bool are expected.
  scene.node->SetStringProperty("Fiber2DSliceThickness", "2");
  scene.node->SetStringProperty("Fiber2DfadeEFX", "on");
  scene.mapper->Update(renderer);
  mitk::SetLogSink(previous);
  // This single Update logs one message per mistyped property, with the thickness message first.
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_NE(infos[0].find("FIBER2D SLICE THICKNESS PROPERTY ERROR"), std::string::npos);
  EXPECT_NE(infos[1].find("FIBER2D SLICE FADE EFX PROPERTY ERROR"), std::string::npos);
  // Mistyped properties do not stop the drawing.
  EXPECT_TRUE(scene.Storage(renderer)->m_Actor->GetVisibility());

  // The uniforms read from the same node fall back for each mistyped value.
  const auto uniforms = mitk::mitkFiberShaderController::ComputeUniforms(renderer, scene.node);
  EXPECT_EQ(uniforms.thickness, 0.0f) << "a string thickness falls back to 0";
  EXPECT_EQ(uniforms.fading, 0);
}

TEST(FiberShaderController, UniformsFromNodeAndPlane)
{
  auto reference = CubeGeometry();
  struct Case
  {
    mitk::SliceNavigationController::ViewDirection direction;
    unsigned int slice;
    // Axial views look along z, sagittal views along x and coronal views along y.
    int axis; // the world axis of the normal
  } cases[] = {{mitk::SliceNavigationController::Axial, 3, 2},
               {mitk::SliceNavigationController::Sagittal, 7, 0},
               {mitk::SliceNavigationController::Coronal, 0, 1}};
  auto node = mitk::DataNode::New();
  node->SetFloatProperty("Fiber2DSliceThickness", 2.5f);
  node->SetBoolProperty("Fiber2DfadeEFX", true);
  node->SetFloatProperty("opacity", 0.25f);
  for (const Case &c : cases)
  {
    auto renderer = Renderer2D("uniforms", c.direction, reference);
    // Each case uses a different slice position, so the plane's offset differs from case to case.
    renderer->GetSliceNavigationController()->SetSlicePosition(c.slice);
    const auto uniforms = mitk::mitkFiberShaderController::ComputeUniforms(renderer, node);
    EXPECT_EQ(uniforms.thickness, 2.5f);
    EXPECT_EQ(uniforms.fading, 1);
    EXPECT_EQ(uniforms.opacity, 0.25f);
    ASSERT_TRUE(uniforms.hasPlane);
    // The normal's sign is not fixed, so only the absolute values of its components are compared.
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(std::abs(uniforms.plane[i]), i == c.axis ? 1.0f : 0.0f, 1e-6) << c.direction;
    // dot(p, n) - w is the signed distance from the renderer's plane.
    const mitk::PlaneGeometry *plane = renderer->GetSliceNavigationController()->GetCurrentPlaneGeometry();
    for (double t : {0.0, 2.0, 9.5})
    {
      mitk::Point3D p;
      // The points lie inside or on the cube's bounds; for example, t = 2 gives (2, 8, 1).
      mitk::FillVector3D(p, t, 10.0 - t, 0.5 * t);
      // The plane holds the unit normal in its first three entries and the offset w in the fourth.
      const double dist = uniforms.plane[0] * p[0] + uniforms.plane[1] * p[1] + uniforms.plane[2] * p[2] - uniforms.plane[3];
      EXPECT_NEAR(dist, plane->SignedDistanceFromPlane(p), 1e-5) << c.direction << " " << t;
    }
  }

  // Fallbacks: no properties, no plane.
  auto bare = mitk::DataNode::New();
  // This renderer yields no plane.
  auto noPlane = mitk::BaseRenderer::New("no-plane", nullptr, mitk::Standard2D);
  const auto fallback = mitk::mitkFiberShaderController::ComputeUniforms(noPlane, bare);
  EXPECT_EQ(fallback.opacity, 1.0f);
  EXPECT_EQ(fallback.thickness, 0.0f);
  EXPECT_EQ(fallback.fading, 0);
  EXPECT_FALSE(fallback.hasPlane);

  // Without node or renderer, Execute touches nothing (a null program would crash otherwise).
  auto controller = vtkSmartPointer<mitk::mitkFiberShaderController>::New();
  // The controller has a node but no renderer.
  controller->SetDataNode(node);
  controller->Execute(nullptr, vtkCommand::UpdateShaderEvent, nullptr);
  // VTK's type macros report the controller's own class name and its vtkCommand base.
  EXPECT_STREQ(controller->GetClassName(), "mitkFiberShaderController");
  EXPECT_TRUE(controller->IsA("vtkCommand"));
}

TEST(vtkFiberMapper, TypeAndBufferRebuildDecisions)
{
  auto mapper = vtkSmartPointer<ProbeFiberMapper>::New();
  EXPECT_TRUE(mapper->IsA("vtkFiberMapper"));
  EXPECT_TRUE(mapper->IsA("vtkOpenGLPolyDataMapper"));
  // A fresh mapper has shift and scale off and no record.
  EXPECT_EQ(mapper->GetVBOShiftScaleMethod(), 0);
  EXPECT_EQ(mapper->GetFiberMapperData(), nullptr);

  Zelto::Fiber::FiberMapperData data;
  data.bundle = CountedBundle({3});
  data.indices = {0, 1, 1, 2}; // every point drawn: the vertex buffers hold the poly data's points
  mapper->SetFiberMapperData(&data);
  // The input is the bundle's own poly data, the same object the record's bundle holds.
  mapper->SetInputData(data.bundle->GetFiberPolyData());

  EXPECT_TRUE(mapper->NeedRebuild()) << "first build";
  mapper->MarkVertexBuffersBuilt();
  // Asking twice gives the same answer, because the question itself changes nothing.
  EXPECT_FALSE(mapper->NeedRebuild());
  EXPECT_FALSE(mapper->NeedRebuild());

  // A new subset only stamps the index change; the vertex buffers stay.
  const vtkMTimeType mtime = mapper->GetMTime();
  mapper->UpdateIBO();
  EXPECT_TRUE(mapper->IsIndexUploadPending());
  EXPECT_EQ(mapper->GetMTime(), mtime);
  EXPECT_FALSE(mapper->NeedRebuild());

  // Modifying the poly data makes its time newer than the last build.
  data.bundle->GetFiberPolyData()->Modified();
  EXPECT_TRUE(mapper->NeedRebuild()) << "the poly data changed";
  mapper->MarkVertexBuffersBuilt();

  // Turning draw-all on asks for a rebuild.
  data.bundle->SetDrawAll(true);
  EXPECT_TRUE(mapper->NeedRebuild());
  mapper->MarkVertexBuffersBuilt();
  EXPECT_TRUE(mapper->NeedRebuild()) << "draw-all rebuilds at every draw";
  data.bundle->SetDrawAll(false);
  // Once draw-all is off again, the built buffers count as current.
  EXPECT_FALSE(mapper->NeedRebuild());

  // A small part of the points drawn: the vertex buffers hold only those, so a new subset rebuilds
  // them.
  Zelto::Fiber::FiberMapperData few;
  // Four streamlines of 50 points each, 200 in all, of which the indices use 3.
  few.bundle = CountedBundle({50, 50, 50, 50});
  few.indices = {0, 1, 1, 2};
  auto small = vtkSmartPointer<ProbeFiberMapper>::New();
  small->SetFiberMapperData(&few);
  small->SetInputData(few.bundle->GetFiberPolyData());
  EXPECT_TRUE(small->NeedRebuild()) << "first build";
  small->MarkVertexBuffersBuilt();
  EXPECT_FALSE(small->NeedRebuild());
  small->UpdateIBO();
  EXPECT_TRUE(small->NeedRebuild()) << "a new subset of a few points";

  // Without a record UpdateIBO does nothing.
  auto bare = vtkSmartPointer<vtkFiberMapper>::New();
  bare->UpdateIBO();
  // Nothing is pending, since there was nothing to mark.
  EXPECT_FALSE(bare->IsIndexUploadPending());
}

TEST(vtkFiberMapper, DrawableLinePairsNeverReferPastThePoints)
{
  struct Case
  {
    std::vector<std::uint32_t> indices;
    // The point count that every kept id must stay below.
    vtkIdType points;
    std::vector<std::uint32_t> expected;
    bool same; // the input itself comes back
  } cases[] = {
    {{}, 0, {}, true},
    {{0, 1, 1, 2}, 3, {0, 1, 1, 2}, true},
    {{0, 1, 1, 2}, 2, {0, 1}, false},
    {{0, 1, 5, 6, 2, 3}, 4, {0, 1, 2, 3}, false},
    {{6, 1, 1, 6}, 4, {}, false},
    {{0, 1, 2}, 4, {0, 1}, false},
    {{0, 1}, 0, {}, false},
  };
  // Pairs with any id at or past the point count are dropped, and a trailing odd entry goes too.
  // With 4 points, {0, 1, 5, 6, 2, 3} loses (5, 6) and {6, 1, 1, 6} loses both pairs. {0, 1, 2}
  // keeps {0, 1}.
  for (const Case &c : cases)
  {
    // The scratch vector starts with a stale 99 that must not survive into any result, so the
    // function clears it before filling it.
    std::vector<std::uint32_t> scratch = {99};
    // The result refers either to the input, when every entry is kept, or to the scratch vector.
    const auto &result = vtkFiberMapper::DrawableLinePairs(c.indices, c.points, scratch);
    EXPECT_EQ(result, c.expected) << "case with " << c.indices.size() << " entries and " << c.points << " points";
    // This compares identity, not content: an input with nothing to drop comes back as the same
    // object, so it is not copied.
    EXPECT_EQ(&result == &c.indices, c.same);
  }
}
