#pragma once
// Base of every data object a node can hold: a time geometry and a property list of its own.

#include "mitkBaseGeometry.h"
#include "mitkPropertyList.h"
#include "mitkTimeGeometry.h"

namespace mitk
{
  class BaseData : public itk::Object
  {
  public:
    mitkClassMacroItkParent(BaseData, itk::Object);

    TimeGeometry *GetTimeGeometry() const { return m_TimeGeometry; }
    // Takes the given time geometry (not a copy); null gives a single default geometry.
    void SetTimeGeometry(TimeGeometry *geometry);
    // The geometry of a time step; null when the step does not exist.
    BaseGeometry *GetGeometry(TimeStepType t = 0) const;
    // Uses this geometry (not a copy) for time step 0 and clones of it for the other steps.
    virtual void SetGeometry(BaseGeometry *geometry);
    void SetClonedGeometry(const BaseGeometry *geometry);
    void SetOrigin(const Point3D &origin);
    TimeStepType GetTimeSteps() const { return m_TimeGeometry->CountTimeSteps(); }
    // Gives the data `steps` time steps, new ones copying the last geometry.
    virtual void Expand(TimeStepType steps) { m_TimeGeometry->Expand(steps); }

    virtual bool IsEmpty() const { return false; }
    virtual void UpdateOutputInformation() {}

    PropertyList::Pointer GetPropertyList() const { return m_PropertyList; }
    void SetPropertyList(PropertyList *list);
    BaseProperty *GetProperty(const char *key) const { return m_PropertyList->GetProperty(key); }
    void SetProperty(const char *key, BaseProperty *property) { m_PropertyList->SetProperty(key, property); }

    // Covers the geometry: moving the data makes what was derived from it stale.
    itk::ModifiedTimeType GetMTime() const override;

  protected:
    BaseData();
    BaseData(const BaseData &other);
    ~BaseData() override;

  private:
    TimeGeometry::Pointer m_TimeGeometry;
    PropertyList::Pointer m_PropertyList;
  };
} // namespace mitk
