/*
 * Cuts a surface's poly data with the renderer's current world plane and hands the resulting lines
 * to that renderer's actor. Each renderer's LocalStorage chains a vtkPlane into a cutter and then
 * a transform filter. GenerateDataForRenderer works only when IsOutdated reports a change of data,
 * node, time step or plane. It then deep-copies the cut into the poly data the mapper reads,
 * applies colour, opacity and line width, and records the generation.
 */
#include "mitkSurfaceVtkMapper2D.h"

#include "mitkBoundingObject.h"
#include "mitkProperties.h"
#include "mitkSurfaceMapperLocalStorage.h"

#include <vtkCutter.h>
#include <vtkLinearTransform.h>
#include <vtkPlane.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>
#include <vtkTransformPolyDataFilter.h>

#include <algorithm>

namespace mitk
{
  class SurfaceVtkMapper2D::LocalStorage : public SurfaceMapperLocalStorage
  {
  public:
    // The actor reads m_Cut rather than the filters' output, so the cut stays drawn after the
    // cutter's input is released. Scalars and lighting are off, so the lines take the node's flat
    // colour.
    LocalStorage()
    {
      m_Cutter->SetCutFunction(m_Plane);
      m_ToWorld->SetInputConnection(m_Cutter->GetOutputPort());
      m_Mapper->SetInputData(m_Cut);
      m_Mapper->ScalarVisibilityOff();
      m_Actor->GetProperty()->LightingOff();
    }

    vtkSmartPointer<vtkPlane> m_Plane = vtkSmartPointer<vtkPlane>::New();
    vtkSmartPointer<vtkCutter> m_Cutter = vtkSmartPointer<vtkCutter>::New();
    vtkSmartPointer<vtkTransformPolyDataFilter> m_ToWorld = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
    // The cut in world coordinates, what the actor draws.
    vtkSmartPointer<vtkPolyData> m_Cut = vtkSmartPointer<vtkPolyData>::New();
  };

  SurfaceVtkMapper2D::SurfaceVtkMapper2D() = default;
  SurfaceVtkMapper2D::~SurfaceVtkMapper2D() = default;

  vtkProp *SurfaceVtkMapper2D::GetVtkProp(BaseRenderer *renderer)
  {
    return renderer ? m_LSH.GetLocalStorage(renderer)->m_Actor.GetPointer() : nullptr;
  }

  void SurfaceVtkMapper2D::GenerateDataForRenderer(BaseRenderer *renderer)
  {
    DataNode *node = GetDataNode();
    if (!renderer || !node)
      return;
    LocalStorage *ls = m_LSH.GetLocalStorage(renderer);
    CalculateTimeStep(renderer);
    const TimeStepType t = GetTimestep();
    auto *surface = dynamic_cast<Surface *>(GetData());

    // The plane's update time is passed as the extra time, so moving to another slice remakes the
    // cut even when data and node are unchanged.
    if (!ls->IsOutdated(node, surface, t, renderer->GetCurrentWorldPlaneGeometryUpdateTime()))
      return;

    // The cut is emptied first. Without a plane, without poly data, or with no points, the actor
    // is then left with nothing to draw instead of an old cut.
    ls->m_Cut->Initialize();
    const PlaneGeometry *plane = renderer->GetCurrentWorldPlaneGeometry();
    vtkPolyData *polydata = surface ? surface->GetVtkPolyData(t) : nullptr;
    const BaseGeometry *geometry = surface ? surface->GetGeometry(t) : nullptr;
    if (plane && polydata && polydata->GetNumberOfPoints() > 0)
    {
      Point3D origin = plane->GetOrigin();
      Vector3D normal = plane->GetNormal();
      // A selection object's poly data is already in world coordinates; a plain surface's is
      // placed by its geometry, so cut it with the plane carried into its own coordinates
      // (normals go with the transposed matrix) and carry the (small) cut back to the world.
      const bool placedByGeometry = geometry && !dynamic_cast<const BoundingObject *>(surface);
      if (placedByGeometry)
      {
        Point3D localOrigin;
        geometry->WorldToIndex(origin, localOrigin);
        origin = localOrigin;
        const auto &matrix = geometry->GetIndexToWorldTransform()->GetMatrix();
        Vector3D localNormal;
        // localNormal = Mᵀ·normal, because (Mᵀn)·i = n·(M i) makes the world plane's equation hold
        // in index coordinates. With spacing 2 along z, world (0,0,1) becomes (0,0,2); its length
        // does not move where the cut falls.
        for (unsigned int c = 0; c < 3; ++c)
          localNormal[c] = matrix[0][c] * normal[0] + matrix[1][c] * normal[1] + matrix[2][c] * normal[2];
        normal = localNormal;
      }
      ls->m_Plane->SetOrigin(origin[0], origin[1], origin[2]);
      ls->m_Plane->SetNormal(normal[0], normal[1], normal[2]);
      ls->m_Cutter->SetInputData(polydata);
      if (placedByGeometry)
      {
        ls->m_ToWorld->SetTransform(geometry->GetVtkTransform());
        // Updating the transform filter also runs the cutter upstream, so no separate cutter
        // update is needed on this branch.
        ls->m_ToWorld->Update();
        ls->m_Cut->DeepCopy(ls->m_ToWorld->GetOutput());
      }
      else
      {
        ls->m_Cutter->Update();
        ls->m_Cut->DeepCopy(ls->m_Cutter->GetOutput());
      }
      // do not keep the surface alive through the pipeline
      ls->m_Cutter->SetInputData(nullptr);
    }
    ls->m_Cut->Modified();

    ApplyColorAndOpacityProperties(renderer, ls->m_Actor);
    float lineWidth = 1.0f;
    node->GetFloatProperty("line width", lineWidth, renderer);
    // Negative widths are raised to 0, and a node without "line width" keeps 1.
    ls->m_Actor->GetProperty()->SetLineWidth(std::max(lineWidth, 0.0f));

    // The surface is recorded even when it is null, so a surface set later counts as other data.
    ls->MarkGenerated(surface, t);
  }

  void SurfaceVtkMapper2D::SetDefaultProperties(DataNode *node, BaseRenderer *renderer, bool overwrite)
  {
    if (!node)
      return;
    VtkMapper::SetDefaultProperties(node, renderer, overwrite);
    node->AddProperty("line width", FloatProperty::New(1.0f), renderer, overwrite);
  }
} // namespace mitk
