#pragma once
// The placement of data in world space: an affine index-to-world transform and bounds in index
// coordinates. For image geometries, index coordinates name voxel centres and the bounds
// [0, size] are the voxel edges, so the box reaches half a voxel beyond the outer centres.

#include "mitkCommon.h"
#include "mitkTypes.h"

#include <itkAffineTransform.h>
#include <vtkSmartPointer.h>

class vtkLinearTransform;
class vtkMatrix4x4;
class vtkTransform;

namespace mitk
{
  using AffineTransform3D = itk::AffineTransform<ScalarType, 3>;

  class BaseGeometry : public itk::Object
  {
  public:
    mitkClassMacroItkParent(BaseGeometry, itk::Object);
    itkFactorylessNewMacro(Self);
    mitkCloneMacro(Self);

    // transform
    AffineTransform3D *GetIndexToWorldTransform() const { return m_IndexToWorldTransform; }
    void SetIndexToWorldTransform(const AffineTransform3D *transform);
    void SetIndexToWorldTransformByVtkMatrix(vtkMatrix4x4 *matrix);
    vtkLinearTransform *GetVtkTransform() const;
    void SetIdentity();

    Point3D GetOrigin() const;
    void SetOrigin(const Point3D &origin);
    // Length of each axis of the transform.
    Vector3D GetSpacing() const;
    // Scales each axis to the given length, keeping its direction.
    void SetSpacing(const Vector3D &spacing);
    Vector3D GetMatrixColumn(unsigned int direction) const;
    // The axis from the lower to the upper bound, in world units.
    Vector3D GetAxisVector(unsigned int direction) const;
    void Translate(const Vector3D &vector);

    // bounds
    const BoundsArrayType &GetBounds() const { return m_Bounds; }
    void SetBounds(const BoundsArrayType &bounds);
    void SetFloatBounds(const float bounds[6]);
    void SetFloatBounds(const double bounds[6]);
    ScalarType GetExtent(unsigned int direction) const;
    ScalarType GetExtentInMM(unsigned int direction) const;
    bool GetImageGeometry() const { return m_ImageGeometry; }
    void SetImageGeometry(bool isImage);

    // corners and centre, in world coordinates
    // id 0..7: bit 2 picks the upper x bound, bit 1 the upper y bound, bit 0 the upper z bound
    Point3D GetCornerPoint(int id) const;
    Point3D GetCornerPoint(bool xFront, bool yFront, bool zFront) const;
    Point3D GetCenter() const;
    ScalarType GetDiagonalLength2() const;
    ScalarType GetDiagonalLength() const;
    // Axis-aligned world bounds of the eight corners.
    BoundsArrayType GetBoundsInWorld() const;

    // Whether a world point lies in the box, edges included.
    bool IsInside(const Point3D &world) const;
    bool IsIndexInside(const Point3D &index) const;
    template <unsigned int VDim>
    bool IsIndexInside(const itk::Index<VDim> &index) const
    {
      Point3D p;
      for (unsigned int i = 0; i < 3; ++i)
        p[i] = i < VDim ? index[i] : 0;
      return IsIndexInside(p);
    }

    void WorldToIndex(const Point3D &world, Point3D &index) const;
    void WorldToIndex(const Vector3D &world, Vector3D &index) const;
    // Nearest voxel: each coordinate rounded half up.
    template <unsigned int VDim>
    void WorldToIndex(const Point3D &world, itk::Index<VDim> &index) const
    {
      Point3D p;
      WorldToIndex(world, p);
      for (unsigned int i = 0; i < VDim; ++i)
        index[i] = i < 3 ? static_cast<itk::IndexValueType>(std::floor(p[i] + 0.5)) : 0;
    }
    void IndexToWorld(const Point3D &index, Point3D &world) const;
    void IndexToWorld(const Vector3D &index, Vector3D &world) const;
    template <unsigned int VDim>
    void IndexToWorld(const itk::Index<VDim> &index, Point3D &world) const
    {
      Point3D p;
      for (unsigned int i = 0; i < 3; ++i)
        p[i] = i < VDim ? index[i] : 0;
      IndexToWorld(p, world);
    }

    // Covers the transform.
    itk::ModifiedTimeType GetMTime() const override;

  protected:
    BaseGeometry();
    BaseGeometry(const BaseGeometry &other);
    ~BaseGeometry() override;

    // Bounds shifted by half a voxel for image geometries.
    BoundsArrayType GetEffectiveBounds() const;
    Matrix3D GetInverseMatrix() const;

  private:
    AffineTransform3D::Pointer m_IndexToWorldTransform;
    BoundsArrayType m_Bounds;
    bool m_ImageGeometry = false;
    mutable vtkSmartPointer<vtkTransform> m_VtkTransform;
  };

  // The ordinary 3D geometry.
  class Geometry3D : public BaseGeometry
  {
  public:
    mitkClassMacro(Geometry3D, BaseGeometry);
    itkFactorylessNewMacro(Self);
    mitkCloneMacro(Self);

  protected:
    Geometry3D() = default;
    Geometry3D(const Geometry3D &other) = default;
  };
} // namespace mitk
