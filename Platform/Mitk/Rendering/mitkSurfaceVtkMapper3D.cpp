#include "mitkSurfaceVtkMapper3D.h"

#include "mitkBoundingObject.h"
#include "mitkDataNode.h"
#include "mitkProperties.h"

#include <vtkActor.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>

namespace mitk
{
  class SurfaceVtkMapper3D::LocalStorage : public Mapper::BaseLocalStorage
  {
  public:
    LocalStorage()
    {
      m_Mapper->SetInputData(m_Empty);
      m_Actor->SetMapper(m_Mapper);
    }

    vtkSmartPointer<vtkPolyData> m_Empty = vtkSmartPointer<vtkPolyData>::New();
    vtkSmartPointer<vtkPolyDataMapper> m_Mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    vtkSmartPointer<vtkActor> m_Actor = vtkSmartPointer<vtkActor>::New();
    const BaseData *m_GeneratedFor = nullptr;
    TimeStepType m_GeneratedTimeStep = 0;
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

    const itk::ModifiedTimeType generated = ls->m_LastGenerateDataTime.GetMTime();
    const bool stale = ls->m_GeneratedFor != surface || ls->m_GeneratedTimeStep != t || generated == 0 ||
                       generated < node->GetMTime() || (surface && generated < surface->GetMTime());
    if (!stale)
      return;

    // asked every time the data changed: a selection object rebuilds its poly data here
    vtkPolyData *polydata = surface ? surface->GetVtkPolyData(t) : nullptr;
    ls->m_Mapper->SetInputData(polydata ? polydata : ls->m_Empty.GetPointer());
    bool scalarVisibility = false;
    node->GetBoolProperty("scalar visibility", scalarVisibility, renderer);
    ls->m_Mapper->SetScalarVisibility(scalarVisibility);
    ApplyColorAndOpacityProperties(renderer, ls->m_Actor);
    UpdateVtkTransform(renderer);

    ls->m_GeneratedFor = surface;
    ls->m_GeneratedTimeStep = t;
    ls->m_LastGenerateDataTime.Modified();
  }

  void SurfaceVtkMapper3D::SetDefaultProperties(DataNode *node, BaseRenderer *renderer, bool overwrite)
  {
    if (!node)
      return;
    VtkMapper::SetDefaultProperties(node, renderer, overwrite);
    node->AddProperty("scalar visibility", BoolProperty::New(false), renderer, overwrite);
  }
} // namespace mitk
