#pragma once
// Data that is a plane: a node holding it stands for the plane itself (a render window's slice,
// for example). The plane geometry is the data's geometry of time step 0.

#include "mitkBaseData.h"
#include "mitkPlaneGeometry.h"

namespace mitk
{
  class PlaneGeometryData : public BaseData
  {
  public:
    mitkClassMacro(PlaneGeometryData, BaseData);
    itkFactorylessNewMacro(Self);
    mitkCloneMacro(Self);

    // Holds the plane itself, not a copy.
    void SetPlaneGeometry(PlaneGeometry *plane);
    // The plane; null when the data was given a geometry that is no plane.
    PlaneGeometry *GetPlaneGeometry() const;

  protected:
    // Holds a default plane.
    PlaneGeometryData();
    PlaneGeometryData(const PlaneGeometryData &other);
    ~PlaneGeometryData() override;
  };
} // namespace mitk
