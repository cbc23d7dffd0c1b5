#pragma once
// Chooses the slice a 2D view shows: a view direction (axial, sagittal, coronal), a reference
// geometry and a slice position through it. Yields the current plane and the time it last moved,
// and says from where each direction is seen (the radiological convention).

#include "mitkPlaneGeometry.h"
#include "mitkTimeGeometry.h"

namespace mitk
{
  class SliceNavigationController : public itk::Object
  {
  public:
    mitkClassMacroItkParent(SliceNavigationController, itk::Object);
    itkFactorylessNewMacro(Self);

    // Numbered as the orientations of mitk::AnatomicalPlane.
    enum ViewDirection
    {
      Axial = 0,
      Sagittal = 1,
      Coronal = 2
    };

    // How the views show the patient, in world (LPS) directions: the camera looks along `look`
    // and `up` points up on the screen, so that the screen's right is look x up. Radiological:
    //   axial     seen from the feet (look +z), anterior up (-y): the patient's left on the right;
    //   coronal   seen from the front (look +y), superior up (+z): the patient's left on the right;
    //   sagittal  seen from the patient's left (look -x), superior up: anterior on the left.
    // The 3D view first looks at the patient as the coronal view does.
    struct ViewOrientation
    {
      Vector3D look;
      Vector3D up;
    };
    static ViewOrientation GetViewOrientation(ViewDirection direction);

    // A new direction shows the centre slice of the reference.
    void SetDefaultViewDirection(ViewDirection direction);
    ViewDirection GetDefaultViewDirection() const { return m_ViewDirection; }

    // The geometry to slice (not copied: later changes of it move the plane); shows its centre
    // slice. Null clears the plane.
    void SetInputWorldGeometry3D(const BaseGeometry *geometry);
    // The geometry of time step 0.
    void SetInputWorldTimeGeometry(const TimeGeometry *geometry);
    const BaseGeometry *GetInputWorldGeometry3D() const { return m_InputGeometry; }

    // Number of slices of the current direction; 0 without a reference geometry.
    unsigned int GetSliceCount() const;
    unsigned int GetSlicePosition() const;
    // Clamped to the slices there are.
    void SetSlicePosition(unsigned int position);
    // Moves to the slice nearest to a world point.
    void SelectSliceByPoint(const Point3D &point);

    // The plane of the current slice; null without a reference geometry.
    const PlaneGeometry *GetCurrentPlaneGeometry() const;
    // Moves whenever the plane changes: slice, direction, reference geometry or its contents.
    itk::ModifiedTimeType GetCurrentGeometryUpdateTime() const;

  protected:
    SliceNavigationController() = default;
    ~SliceNavigationController() override = default;

  private:
    // Rebuilds the plane when the reference changed since the last build.
    void UpdatePlane(bool force) const;

    ViewDirection m_ViewDirection = Axial;
    BaseGeometry::ConstPointer m_InputGeometry;
    mutable unsigned int m_SlicePosition = 0;
    mutable PlaneGeometry::Pointer m_CurrentPlane;
    mutable itk::ModifiedTimeType m_BuiltFromGeometryTime = 0;
    mutable itk::TimeStamp m_PlaneUpdateTime;
  };
} // namespace mitk
