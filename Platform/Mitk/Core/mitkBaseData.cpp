/*
 * Keeps a data object's placement over time and its own properties. The setters for time geometry
 * and property list replace a null argument with a fresh default, so neither member is ever null,
 * and GetMTime() also covers the time geometry.
 */
#include "mitkBaseData.h"

#include <algorithm>

namespace mitk
{
  BaseData::BaseData() : m_TimeGeometry(TimeGeometry::New()), m_PropertyList(PropertyList::New())
  {
    m_TimeGeometry->Initialize(Geometry3D::New(), 1);
  }

  // Clones geometry and properties, so the copy can be moved or relabelled without touching the
  // original.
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
    // Every step a copy of the geometry, the first step the geometry itself.
    const TimeStepType steps = std::max<TimeStepType>(1, m_TimeGeometry->CountTimeSteps());
    // Keeps the current step count, at least one: a four-step object stays four steps, each placed
    // by the new geometry.
    auto timeGeometry = TimeGeometry::New();
    timeGeometry->Initialize(geometry ? geometry : Geometry3D::New().GetPointer(), steps);
    if (geometry)
      timeGeometry->SetTimeStepGeometry(geometry, 0);
    m_TimeGeometry = timeGeometry;
    Modified();
  }

  void BaseData::SetClonedGeometry(const BaseGeometry *geometry)
  {
    // Unlike SetGeometry, null leaves the current geometry untouched.
    if (!geometry)
      return;
    SetGeometry(geometry->Clone());
  }

  void BaseData::SetOrigin(const Point3D &origin)
  {
    // Edits each step's geometry in place without calling Modified() on the data itself.
    m_TimeGeometry->ChangeEveryStep([&origin](BaseGeometry &geometry) { geometry.SetOrigin(origin); });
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
