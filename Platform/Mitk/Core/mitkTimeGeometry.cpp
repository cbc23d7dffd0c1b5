#include "mitkTimeGeometry.h"

#include <algorithm>
#include <limits>

namespace mitk
{
  TimeGeometry::Pointer TimeGeometry::Clone() const
  {
    Pointer copy = TimeGeometry::New();
    for (const auto &g : m_Geometries)
      copy->m_Geometries.push_back(g.IsNull() ? nullptr : g->Clone());
    return copy;
  }

  void TimeGeometry::Initialize(const BaseGeometry *geometry, TimeStepType steps)
  {
    m_Geometries.clear();
    for (TimeStepType t = 0; t < steps; ++t)
      m_Geometries.push_back(geometry ? geometry->Clone() : BaseGeometry::New());
    Modified();
  }

  BaseGeometry *TimeGeometry::GetGeometryForTimeStep(TimeStepType step) const
  {
    return step < m_Geometries.size() ? m_Geometries[step].GetPointer() : nullptr;
  }

  void TimeGeometry::SetTimeStepGeometry(BaseGeometry *geometry, TimeStepType step)
  {
    if (step >= m_Geometries.size())
      Expand(step + 1);
    m_Geometries[step] = geometry;
    Modified();
  }

  void TimeGeometry::Expand(TimeStepType size)
  {
    if (size <= m_Geometries.size())
      return;
    BaseGeometry::Pointer last = m_Geometries.empty() ? BaseGeometry::New() : m_Geometries.back();
    while (m_Geometries.size() < size)
      m_Geometries.push_back(last->Clone());
    Modified();
  }

  BoundsArrayType TimeGeometry::GetBoundsInWorld() const
  {
    BoundsArrayType result;
    for (unsigned int i = 0; i < 3; ++i)
    {
      result[2 * i] = std::numeric_limits<ScalarType>::max();
      result[2 * i + 1] = std::numeric_limits<ScalarType>::lowest();
    }
    for (const auto &g : m_Geometries)
    {
      if (g.IsNull())
        continue;
      const BoundsArrayType b = g->GetBoundsInWorld();
      for (unsigned int i = 0; i < 3; ++i)
      {
        result[2 * i] = std::min(result[2 * i], b[2 * i]);
        result[2 * i + 1] = std::max(result[2 * i + 1], b[2 * i + 1]);
      }
    }
    return result;
  }

  itk::ModifiedTimeType TimeGeometry::GetMTime() const
  {
    itk::ModifiedTimeType time = Superclass::GetMTime();
    for (const auto &g : m_Geometries)
      if (g.IsNotNull())
        time = std::max(time, g->GetMTime());
    return time;
  }
} // namespace mitk
