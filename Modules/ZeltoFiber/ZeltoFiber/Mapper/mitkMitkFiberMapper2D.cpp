/*
 * Draws a fibre bundle in a 2D view, with one actor and one vtkFiberMapper per renderer. Each
 * Update decides whether the renderer's actor is visible and whether its index buffer must be
 * uploaded again. It also decides whether GenerateDataForRenderer must bind the bundle's poly
 * data, colours, shaders and line width again. The line width and the index generation are kept on
 * the mapper and shared by every renderer. Each renderer's storage records how far that renderer
 * has caught up with them.
 */
#include "mitkMitkFiberMapper2D.h"

#include "FiberNodeData.h"
#include "mitkFiberShaderController.h"
#include "vtkFiberMapper.h"

#include <mitkColorProperty.h>
#include <mitkDataNode.h>
#include <mitkFiberBundle.h>
#include <mitkLog.h>
#include <mitkProperties.h>

#include <vtkActor.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>
#include <vtkShaderProperty.h>
#include <vtkUnsignedCharArray.h>

namespace mitk
{
  MitkFiberMapper2D::FBXLocalStorage::FBXLocalStorage()
    : m_Actor(vtkSmartPointer<vtkActor>::New()), m_Mapper(vtkSmartPointer<vtkFiberMapper>::New())
  {
  }

  MitkFiberMapper2D::FBXLocalStorage::~FBXLocalStorage() = default;

  MitkFiberMapper2D::MitkFiberMapper2D() : m_LookupTable(vtkSmartPointer<vtkLookupTable>::New())
  {
    // The lookup table is built once here and shared by the mappers of every renderer.
    m_LookupTable->Build();
  }

  MitkFiberMapper2D::~MitkFiberMapper2D() = default;

  FiberBundle *MitkFiberMapper2D::GetInput() const { return dynamic_cast<FiberBundle *>(GetData()); }

  void MitkFiberMapper2D::Update(BaseRenderer *renderer)
  {
    DataNode *node = GetDataNode();
    if (!renderer || !node)
      return;
    FBXLocalStorage *storage = m_LocalStorageHandler.GetLocalStorage(renderer);

    // The node's general "visible" and the renderer's own "visible" must both be true; a missing
    // property leaves its value true.
    bool visible = true;
    node->GetBoolProperty("visible", visible);
    bool visibleHere = true;
    node->GetBoolProperty("visible", visibleHere, renderer);
    visible = visible && visibleHere;
    storage->m_Actor->SetVisibility(visible ? 1 : 0);
    if (!visible)
      return;

    CalculateTimeStep(renderer);
    // Keeps a reference to the node for the rest of the update.
    DataNode::Pointer holdNode = node;

    // A missing or differently typed slab property is only logged; the update still goes on.
    if (!dynamic_cast<GenericProperty<float> *>(node->GetProperty("Fiber2DSliceThickness")))
      MITK_INFO << "FIBER2D SLICE THICKNESS PROPERTY ERROR";
    if (!dynamic_cast<GenericProperty<bool> *>(node->GetProperty("Fiber2DfadeEFX")))
      MITK_INFO << "FIBER2D SLICE FADE EFX PROPERTY ERROR";

    FiberBundle *bundle = GetInput();
    if (!bundle)
      return;

    int lineWidth = 1;
    node->GetIntProperty("LineWidth", lineWidth);
    // Widths below 1 are drawn at 1, so a "LineWidth" of 0 or -3 becomes 1.
    if (lineWidth < 1)
      lineWidth = 1;
    // A new width marks the bundle's 2D update time. Every renderer whose last generation is older
    // then regenerates and takes the width in GenerateDataForRenderer.
    if (lineWidth != m_LineWidth)
    {
      m_LineWidth = lineWidth;
      bundle->GetUpdateTime2D().Modified();
    }

    storage->m_Actor->GetProperty()->LightingOff();
    storage->m_Mapper->SetFiberMapperData(m_MapperData);

    // Every renderer keeps its own index buffer: each one behind the latest UpdateIndices uploads.
    if (storage->m_IndexGeneration != m_IndexGeneration)
    {
      // Example: after two UpdateIndices calls the mapper is at 2; a renderer still at 0 uploads
      // once and jumps to 2. Equal counters skip the upload.
      storage->m_Mapper->UpdateIBO();
      storage->m_IndexGeneration = m_IndexGeneration;
    }

    // Regenerates when this renderer's slice plane moved, or the bundle's 2D update time is newer
    // than this renderer's last generation.
    if (storage->m_LastGenerateDataTime.GetMTime() < renderer->GetCurrentWorldPlaneGeometryUpdateTime() ||
        storage->m_LastGenerateDataTime.GetMTime() < bundle->GetUpdateTime2D().GetMTime())
      GenerateDataForRenderer(renderer);
  }

  void MitkFiberMapper2D::GenerateDataForRenderer(BaseRenderer *renderer)
  {
    if (!renderer)
      return;
    // The renderer's storage is made here when it has none yet.
    FBXLocalStorage *storage = m_LocalStorageHandler.GetLocalStorage(renderer);
    DataNode *node = GetDataNode();
    FiberBundle *bundle = GetInput();
    if (!node || !bundle)
      return;
    vtkSmartPointer<vtkPolyData> polyData = bundle->GetFiberPolyData();
    if (!polyData)
      return;

    // Colours by local direction that the bundle does not hold yet are computed for the drawn
    // points by vtkFiberMapper, from the record's bundle.
    if (!m_MapperData || !m_MapperData->ColorsDrawnPointsOf(bundle))
      if (vtkSmartPointer<vtkUnsignedCharArray> colors = bundle->GetFiberColors())
        polyData->GetPointData()->AddArray(colors);

    vtkFiberMapper *mapper = storage->m_Mapper;
    // Points are coloured from the bundle's colour array, looked up by name, through the shared
    // lookup table.
    mapper->ScalarVisibilityOn();
    mapper->SetScalarMode(VTK_SCALAR_MODE_USE_POINT_FIELD_DATA);
    mapper->SetLookupTable(m_LookupTable);
    mapper->SelectColorArray(FiberBundle::COLOR_ARRAY_NAME);
    mapper->SetInputData(polyData);

    vtkActor *actor = storage->m_Actor;
    actor->GetProperty()->SetOpacity(1.0);
    actor->SetPosition(0.0, 0.0, 0.01);
    // Null only when VTK's OpenGL classes were never registered (nothing could draw then).
    if (vtkShaderProperty *shaders = actor->GetShaderProperty())
    {
      // The controller's shader code is set again on every generation.
      shaders->SetVertexShaderCode(mitkFiberShaderController::GetVertexShaderCode().c_str());
      shaders->SetFragmentShaderCode(mitkFiberShaderController::GetFragmentShaderCode().c_str());
    }

    // The controller is made and attached as an observer once per renderer; attaching it on every
    // generation would make several observers run on each shader update.
    if (!storage->m_ShaderController)
    {
      storage->m_ShaderController = vtkSmartPointer<mitkFiberShaderController>::New();
      mapper->AddObserver(vtkCommand::UpdateShaderEvent, storage->m_ShaderController);
    }
    // The renderer and node are handed over on each generation, so the controller works with the
    // current ones.
    storage->m_ShaderController->SetRenderer(renderer);
    storage->m_ShaderController->SetDataNode(node);

    actor->SetMapper(mapper);
    // The width comes from the value on the mapper, which is shared by all renderers.
    actor->GetProperty()->SetLineWidth(static_cast<float>(m_LineWidth));
    // Later Updates compare the slice plane time and the bundle's 2D time against this mark.
    storage->m_LastGenerateDataTime.Modified();
  }

  vtkProp *MitkFiberMapper2D::GetVtkProp(BaseRenderer *renderer)
  {
    Update(renderer);
    return m_LocalStorageHandler.GetLocalStorage(renderer)->m_Actor;
  }

  void MitkFiberMapper2D::SetDefaultProperties(DataNode *node, BaseRenderer *renderer, bool overwrite)
  {
    if (!node)
      return;
    Mapper::SetDefaultProperties(node, renderer, overwrite);
    node->AddProperty("Fiber2DSliceThickness", FloatProperty::New(1.0f), renderer, overwrite);
    node->AddProperty("Fiber2DfadeEFX", BoolProperty::New(true), renderer, overwrite);
    node->AddProperty("color", ColorProperty::New(1.0f, 1.0f, 1.0f), renderer, overwrite);
  }
} // namespace mitk
