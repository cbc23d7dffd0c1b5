/*
 * Implements Surface, with one vtkPolyData per time step in m_PolyDatas, which the constructors
 * and Expand keep the same length as m_SeenPolyDataMTimes. SetVtkPolyData stores the poly data,
 * records its VTK modification time and recomputes every step's geometry. GetMTime later compares
 * those recorded times with the current ones to notice changes made to the poly data directly.
 */
#include "mitkSurface.h"

#include <vtkPolyData.h>

#include <algorithm>

namespace mitk
{
  // Starts with one time step without poly data.
  Surface::Surface() : m_PolyDatas(1), m_SeenPolyDataMTimes(1, 0) {}

  Surface::Surface(const Surface &other) : BaseData(other)
  {
    for (const auto &polydata : other.m_PolyDatas)
    {
      vtkSmartPointer<vtkPolyData> copy;
      if (polydata)
      {
        copy = vtkSmartPointer<vtkPolyData>::New();
        copy->DeepCopy(polydata);
      }
      m_PolyDatas.push_back(copy);
      // Recording the copy's own MTime keeps the copy from counting as changed at its first
      // GetMTime.
      m_SeenPolyDataMTimes.push_back(copy ? copy->GetMTime() : 0);
    }
  }

  Surface::~Surface() = default;

  vtkPolyData *Surface::GetVtkPolyData(unsigned int t) const
  {
    return t < m_PolyDatas.size() ? m_PolyDatas[t].GetPointer() : nullptr;
  }

  void Surface::SetVtkPolyData(vtkPolyData *polydata, unsigned int t)
  {
    // Grows the surface to t + 1 steps when needed: t = 2 on a one-step surface makes three steps,
    // step 1 without poly data.
    Expand(t + 1);
    m_PolyDatas[t] = polydata;
    m_SeenPolyDataMTimes[t] = polydata ? polydata->GetMTime() : 0;
    CalculateBoundingBox();
    Modified();
  }

  void Surface::CalculateBoundingBox()
  {
    TimeGeometry *timeGeometry = GetTimeGeometry();
    for (TimeStepType t = 0; t < timeGeometry->CountTimeSteps(); ++t)
    {
      BaseGeometry *geometry = timeGeometry->GetGeometryForTimeStep(t);
      if (!geometry)
        continue;
      BoundsArrayType bounds;
      bounds.Fill(0.0);
      vtkPolyData *polydata = t < m_PolyDatas.size() ? m_PolyDatas[t].GetPointer() : nullptr;
      if (polydata && polydata->GetNumberOfPoints() > 0)
      {
        double b[6];
        polydata->GetBounds(b);
        for (unsigned int i = 0; i < 6; ++i)
          bounds[i] = b[i];
      }
      geometry->SetIdentity();
      geometry->SetImageGeometry(false);
      geometry->SetBounds(bounds);
    }
  }

  bool Surface::IsEmptyTimeStep(unsigned int t) const
  {
    vtkPolyData *polydata = GetVtkPolyData(t);
    return polydata == nullptr || polydata->GetNumberOfPoints() == 0;
  }

  bool Surface::IsEmpty() const
  {
    // The base class's step count and the vector length can differ. Steps beyond the vector have
    // no poly data, so they count as empty.
    const auto steps = std::max<std::size_t>(m_PolyDatas.size(), GetTimeSteps());
    for (std::size_t t = 0; t < steps; ++t)
      if (!IsEmptyTimeStep(static_cast<unsigned int>(t)))
        return false;
    return true;
  }

  void Surface::Expand(TimeStepType steps)
  {
    // Only grows; a smaller count leaves the vectors as they are.
    if (steps > m_PolyDatas.size())
    {
      m_PolyDatas.resize(steps);
      m_SeenPolyDataMTimes.resize(steps, 0);
    }
    Superclass::Expand(steps);
  }

  itk::ModifiedTimeType Surface::GetMTime() const
  {
    for (std::size_t t = 0; t < m_PolyDatas.size(); ++t)
    {
      const vtkMTimeType time = m_PolyDatas[t] ? m_PolyDatas[t]->GetMTime() : 0;
      if (time != m_SeenPolyDataMTimes[t])
      {
        m_SeenPolyDataMTimes[t] = time;
        m_PolyDataChangeTime.Modified();
      }
    }
    return std::max(Superclass::GetMTime(), m_PolyDataChangeTime.GetMTime());
  }
} // namespace mitk
