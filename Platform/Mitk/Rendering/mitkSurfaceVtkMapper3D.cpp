/*
 * Shows a surface in the 3D view through one actor per renderer, fed directly with the surface's
 * poly data. GenerateDataForRenderer runs only when IsOutdated reports a change of data, node or
 * time step. It then sets the mapper's input, scalar visibility, colour, opacity and transform.
 * UpdateVtkTransform leaves a selection object's actor untransformed.
 */
#include "mitkSurfaceVtkMapper3D.h"

#include "mitkBoundingObject.h"
#include "mitkProperties.h"
#include "mitkSurfaceMapperLocalStorage.h"

#include <vtkPolyData.h>

namespace mitk
{
  class SurfaceVtkMapper3D::LocalStorage : public SurfaceMapperLocalStorage
  {
  public:
    // The mapper starts on an empty poly data, so the actor has an input before the first
    // generation.
    LocalStorage() { m_Mapper->SetInputData(m_Empty); }

    // What the mapper draws while there is no poly data.
    vtkSmartPointer<vtkPolyData> m_Empty = vtkSmartPointer<vtkPolyData>::New();
  };

  SurfaceVtkMapper3D::SurfaceVtkMapper3D() = default;
  SurfaceVtkMapper3D::~SurfaceVtkMapper3D() = default;

  vtkProp *SurfaceVtkMapper3D::GetVtkProp(BaseRenderer *renderer)
  {
    return renderer ? m_LSH.GetLocalStorage(renderer)->m_Actor.GetPointer() : nullptr;
  }

  void SurfaceVtkMapper3D::UpdateVtkTransform(BaseRenderer *renderer)
  {
    if (dynamic_cast<BoundingObject *>(GetData()))
    {
      // The transform is cleared rather than left alone, so no earlier transform stays on the
      // actor.
      if (renderer)
        m_LSH.GetLocalStorage(renderer)->m_Actor->SetUserTransform(nullptr);
      return;
    }
    VtkMapper::UpdateVtkTransform(renderer);
  }

  void SurfaceVtkMapper3D::GenerateDataForRenderer(BaseRenderer *renderer)
  {
    DataNode *node = GetDataNode();
    if (!renderer || !node)
      return;
    LocalStorage *ls = m_LSH.GetLocalStorage(renderer);
    CalculateTimeStep(renderer);
    const TimeStepType t = GetTimestep();
    auto *surface = dynamic_cast<Surface *>(GetData());

    // Unlike the 2D mapper, no plane time is passed, so slice moves do not regenerate the 3D
    // actor.
    if (!ls->IsOutdated(node, surface, t))
      return;

    // asked every time the data changed: a selection object rebuilds its poly data here
    vtkPolyData *polydata = surface ? surface->GetVtkPolyData(t) : nullptr;
    ls->m_Mapper->SetInputData(polydata ? polydata : ls->m_Empty.GetPointer());
    bool scalarVisibility = false;
    // The false start value applies when the node leaves "scalar visibility" unset.
    node->GetBoolProperty("scalar visibility", scalarVisibility, renderer);
    ls->m_Mapper->SetScalarVisibility(scalarVisibility);
    ApplyColorAndOpacityProperties(renderer, ls->m_Actor);
    UpdateVtkTransform(renderer);

    ls->MarkGenerated(surface, t);
  }

  void SurfaceVtkMapper3D::SetDefaultProperties(DataNode *node, BaseRenderer *renderer, bool overwrite)
  {
    if (!node)
      return;
    VtkMapper::SetDefaultProperties(node, renderer, overwrite);
    node->AddProperty("scalar visibility", BoolProperty::New(false), renderer, overwrite);
  }
} // namespace mitk
