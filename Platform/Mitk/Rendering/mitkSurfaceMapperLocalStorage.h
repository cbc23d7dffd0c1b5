#pragma once
// What the surface mappers (2D cut, 3D actor) keep for every renderer alike: the actor and its
// poly-data mapper, and what the last generation was made from. Internal to the rendering
// library; each mapper's LocalStorage derives from it.

#include "mitkBaseData.h"
#include "mitkDataNode.h"
#include "mitkMapper.h"

#include <vtkActor.h>
#include <vtkPolyDataMapper.h>
#include <vtkSmartPointer.h>

namespace mitk
{
  class SurfaceMapperLocalStorage : public Mapper::BaseLocalStorage
  {
  public:
    SurfaceMapperLocalStorage() { m_Actor->SetMapper(m_Mapper); }

    // Whether the renderer's props must be made again for `data` at time step t: never made, made
    // for other data or another time step, or the node or the data changed since (or whatever
    // `changedToo` stands for, a modification time).
    bool IsOutdated(const DataNode *node, const BaseData *data, TimeStepType t,
                    itk::ModifiedTimeType changedToo = 0) const
    {
      const itk::ModifiedTimeType generated = m_LastGenerateDataTime.GetMTime();
      return m_GeneratedFor != data || m_GeneratedTimeStep != t || generated == 0 || generated < node->GetMTime() ||
             (data && generated < data->GetMTime()) || generated < changedToo;
    }

    // Notes that the props were made for `data` at time step t.
    void MarkGenerated(const BaseData *data, TimeStepType t)
    {
      m_GeneratedFor = data;
      m_GeneratedTimeStep = t;
      m_LastGenerateDataTime.Modified();
    }

    vtkSmartPointer<vtkPolyDataMapper> m_Mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    vtkSmartPointer<vtkActor> m_Actor = vtkSmartPointer<vtkActor>::New();

  private:
    const BaseData *m_GeneratedFor = nullptr;
    TimeStepType m_GeneratedTimeStep = 0;
  };
} // namespace mitk
