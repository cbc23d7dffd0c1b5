#include "mitkBaseData.h"

#include <algorithm>

namespace mitk
{
  BaseData::BaseData() : m_TimeGeometry(TimeGeometry::New()), m_PropertyList(PropertyList::New())
  {
    m_TimeGeometry->Initialize(Geometry3D::New(), 1);
  }

  BaseData::BaseData(const BaseData &other)
    : itk::Object(), m_TimeGeometry(other.m_TimeGeometry->Clone()), m_PropertyList(other.m_PropertyList->Clone())
  {
  }

  BaseData::~BaseData() = default;

  void BaseData::SetTimeGeometry(TimeGeometry *geometry)
  {
    if (geometry == m_TimeGeometry.GetPointer())
      return;
    if (geometry)
      m_TimeGeometry = geometry;
    else
    {
      m_TimeGeometry = TimeGeometry::New();
      m_TimeGeometry->Initialize(Geometry3D::New(), 1);
    }
    Modified();
  }

  BaseGeometry *BaseData::GetGeometry(TimeStepType t) const { return m_TimeGeometry->GetGeometryForTimeStep(t); }

  void BaseData::SetGeometry(BaseGeometry *geometry)
  {
    const TimeStepType steps = std::max<TimeStepType>(1, m_TimeGeometry->CountTimeSteps());
    auto timeGeometry = TimeGeometry::New();
    for (TimeStepType t = 0; t < steps; ++t)
      timeGeometry->SetTimeStepGeometry(t == 0 && geometry ? geometry
                                        : geometry         ? geometry->Clone().GetPointer()
                                                           : Geometry3D::New().GetPointer(),
                                        t);
    m_TimeGeometry = timeGeometry;
    Modified();
  }

  void BaseData::SetClonedGeometry(const BaseGeometry *geometry)
  {
    if (!geometry)
      return;
    SetGeometry(geometry->Clone());
  }

  void BaseData::SetOrigin(const Point3D &origin)
  {
    for (TimeStepType t = 0; t < m_TimeGeometry->CountTimeSteps(); ++t)
      m_TimeGeometry->GetGeometryForTimeStep(t)->SetOrigin(origin);
  }

  void BaseData::SetPropertyList(PropertyList *list)
  {
    m_PropertyList = list ? list : PropertyList::New().GetPointer();
    Modified();
  }

  itk::ModifiedTimeType BaseData::GetMTime() const
  {
    return std::max(Superclass::GetMTime(), m_TimeGeometry->GetMTime());
  }
} // namespace mitk
