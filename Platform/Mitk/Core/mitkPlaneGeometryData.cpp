/*
 * Stores a plane as the data's geometry. The constructor installs a default plane and the setter
 * installs the given one. The getter reads it back through a cast that yields null for any other
 * geometry type.
 */
#include "mitkPlaneGeometryData.h"

namespace mitk
{
  PlaneGeometryData::PlaneGeometryData() { SetGeometry(PlaneGeometry::New()); }
  PlaneGeometryData::PlaneGeometryData(const PlaneGeometryData &other) = default;
  PlaneGeometryData::~PlaneGeometryData() = default;

  void PlaneGeometryData::SetPlaneGeometry(PlaneGeometry *plane) { SetGeometry(plane); }

  PlaneGeometry *PlaneGeometryData::GetPlaneGeometry() const { return dynamic_cast<PlaneGeometry *>(GetGeometry(0)); }
} // namespace mitk
