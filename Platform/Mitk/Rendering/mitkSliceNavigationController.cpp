/*
 * Builds the plane a 2D view shows from a reference geometry, a view direction and a slice
 * position, and builds it only when needed. Each setter stores its input, moves or clamps the
 * position and forces UpdatePlane. The getters call UpdatePlane(false), which rebuilds only when
 * the reference's modification time differs from the one the plane was built from.
 * m_PlaneUpdateTime moves on each rebuild or clearing, so callers can compare it to see whether
 * the plane changed.
 */
#include "mitkSliceNavigationController.h"

#include <cmath>

namespace mitk
{
  SliceNavigationController::ViewOrientation SliceNavigationController::GetViewOrientation(ViewDirection direction)
  {
    ViewOrientation orientation;
    // Screen right is look × up. Axial (0,0,1)×(0,-1,0) and coronal (0,1,0)×(0,0,1) both give
    // (1,0,0), which is +x; sagittal (-1,0,0)×(0,0,1) gives (0,1,0), which is +y. Any value
    // outside the three falls to the axial case.
    switch (direction)
    {
      case Sagittal:
        FillVector3D(orientation.look, -1.0, 0.0, 0.0);
        FillVector3D(orientation.up, 0.0, 0.0, 1.0);
        break;
      case Coronal:
        FillVector3D(orientation.look, 0.0, 1.0, 0.0);
        FillVector3D(orientation.up, 0.0, 0.0, 1.0);
        break;
      case Axial:
      default:
        FillVector3D(orientation.look, 0.0, 0.0, 1.0);
        FillVector3D(orientation.up, 0.0, -1.0, 0.0);
        break;
    }
    return orientation;
  }

  void SliceNavigationController::SetDefaultViewDirection(ViewDirection direction)
  {
    // The same direction keeps the current slice. A new direction is stored before counting, so
    // the centre is taken in the new direction: 5 slices give 2, and 4 give 2.
    if (direction == m_ViewDirection)
      return;
    m_ViewDirection = direction;
    m_SlicePosition = GetSliceCount() / 2;
    UpdatePlane(true);
    Modified();
  }

  void SliceNavigationController::SetInputWorldGeometry3D(const BaseGeometry *geometry)
  {
    m_InputGeometry = geometry;
    // There is no equality check, so setting the same geometry again still jumps back to the
    // centre slice.
    m_SlicePosition = GetSliceCount() / 2;
    UpdatePlane(true);
    Modified();
  }

  void SliceNavigationController::SetInputWorldTimeGeometry(const TimeGeometry *geometry)
  {
    SetInputWorldGeometry3D(geometry ? geometry->GetGeometryForTimeStep(0) : nullptr);
  }

  unsigned int SliceNavigationController::GetSliceCount() const
  {
    return PlaneGeometry::CountSlices(m_InputGeometry, static_cast<AnatomicalPlane>(m_ViewDirection));
  }

  unsigned int SliceNavigationController::GetSlicePosition() const
  {
    UpdatePlane(false);
    return m_SlicePosition;
  }

  void SliceNavigationController::SetSlicePosition(unsigned int position)
  {
    const unsigned int count = GetSliceCount();
    // With 10 slices, 25 becomes 9; without a reference the position is 0. The early return needs
    // a built plane, so the first call after clearing still builds one.
    position = count == 0 ? 0 : std::min(position, count - 1);
    if (position == m_SlicePosition && m_CurrentPlane)
      return;
    m_SlicePosition = position;
    UpdatePlane(true);
    Modified();
  }

  void SliceNavigationController::SelectSliceByPoint(const Point3D &point)
  {
    const PlaneGeometry *plane = GetCurrentPlaneGeometry();
    if (!plane)
      return;
    // Distance in slices from the current one, along the normal.
    const ScalarType thickness = plane->GetMatrixColumn(2).GetNorm();
    // The thickness is the length of the plane's third matrix column. A zero length gives no step
    // size, so the point is ignored.
    if (thickness <= 0.0)
      return;
    // With thickness 2 and a signed distance of 5, the 2.5 steps round away from zero to 3. A
    // negative target is held at 0 here, and the upper end is clamped by SetSlicePosition.
    const double steps = std::round(plane->SignedDistanceFromPlane(point) / thickness);
    const double target = std::max(0.0, static_cast<double>(m_SlicePosition) + steps);
    SetSlicePosition(static_cast<unsigned int>(target));
  }

  const PlaneGeometry *SliceNavigationController::GetCurrentPlaneGeometry() const
  {
    UpdatePlane(false);
    return m_CurrentPlane;
  }

  itk::ModifiedTimeType SliceNavigationController::GetCurrentGeometryUpdateTime() const
  {
    UpdatePlane(false);
    return m_PlaneUpdateTime.GetMTime();
  }

  void SliceNavigationController::UpdatePlane(bool force) const
  {
    if (!m_InputGeometry)
    {
      if (m_CurrentPlane)
      {
        m_CurrentPlane = nullptr;
        m_PlaneUpdateTime.Modified();
      }
      return;
    }
    const itk::ModifiedTimeType geometryTime = m_InputGeometry->GetMTime();
    // Without force, a plane built from the same modification time of the reference is kept, so
    // repeated getters neither rebuild nor move the update time.
    if (!force && m_CurrentPlane && geometryTime == m_BuiltFromGeometryTime)
      return;
    const unsigned int count = GetSliceCount();
    if (m_SlicePosition >= count)
      m_SlicePosition = count - 1;
    // A new object each time: a plane handed out earlier keeps describing its slice.
    auto plane = PlaneGeometry::New();
    plane->InitializeStandardPlane(m_InputGeometry, static_cast<AnatomicalPlane>(m_ViewDirection), m_SlicePosition);
    m_CurrentPlane = plane;
    m_BuiltFromGeometryTime = geometryTime;
    m_PlaneUpdateTime.Modified();
  }
} // namespace mitk
