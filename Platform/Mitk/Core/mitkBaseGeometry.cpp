/*
 * Places data in world space with one owned ITK affine transform, whose matrix columns are the
 * world axes of the index directions (their lengths the spacing) and whose offset is the origin,
 * plus six index bounds ordered xmin, xmax, ymin, ymax, zmin, zmax. Index-to-world goes through
 * the ITK transform; world-to-index subtracts the origin and applies a closed-form inverse of the
 * matrix. Corners, centre and inside tests read the bounds through GetEffectiveBounds(), which
 * lowers image bounds by half a voxel.
 */
#include "mitkBaseGeometry.h"

#include <vtkMatrix4x4.h>
#include <vtkTransform.h>

#include <algorithm>
#include <cmath>

namespace mitk
{
  // Default is the unit box: identity transform and bounds 0..1 on every axis.
  BaseGeometry::BaseGeometry() : m_IndexToWorldTransform(AffineTransform3D::New())
  {
    m_IndexToWorldTransform->SetIdentity();
    for (unsigned int i = 0; i < 6; ++i)
      m_Bounds[i] = (i % 2 == 0) ? 0.0 : 1.0;
  }

  // The copy gets its own transform object with the same matrix and offset, so moving one geometry
  // never moves the other; the VTK cache starts empty.
  BaseGeometry::BaseGeometry(const BaseGeometry &other)
    : itk::Object(),
      m_IndexToWorldTransform(AffineTransform3D::New()),
      m_Bounds(other.m_Bounds),
      m_ImageGeometry(other.m_ImageGeometry)
  {
    m_IndexToWorldTransform->SetMatrix(other.m_IndexToWorldTransform->GetMatrix());
    m_IndexToWorldTransform->SetOffset(other.m_IndexToWorldTransform->GetOffset());
  }

  BaseGeometry::~BaseGeometry() = default;

  void BaseGeometry::SetIndexToWorldTransform(const AffineTransform3D *transform)
  {
    if (!transform)
      return;
    // Copies matrix and offset into the owned transform rather than keeping the caller's object.
    m_IndexToWorldTransform->SetMatrix(transform->GetMatrix());
    m_IndexToWorldTransform->SetOffset(transform->GetOffset());
    Modified();
  }

  void BaseGeometry::SetIndexToWorldTransformByVtkMatrix(vtkMatrix4x4 *vtkmatrix)
  {
    if (!vtkmatrix)
      return;
    AffineTransform3D::MatrixType matrix;
    AffineTransform3D::OutputVectorType offset;
    // Takes the upper 3x3 block as the matrix and the fourth column as the offset; the bottom row
    // is not read.
    for (int r = 0; r < 3; ++r)
    {
      for (int c = 0; c < 3; ++c)
        matrix[r][c] = vtkmatrix->GetElement(r, c);
      offset[r] = vtkmatrix->GetElement(r, 3);
    }
    m_IndexToWorldTransform->SetMatrix(matrix);
    m_IndexToWorldTransform->SetOffset(offset);
    Modified();
  }

  vtkLinearTransform *BaseGeometry::GetVtkTransform() const
  {
    // One cached vtkTransform is refilled from the ITK transform on each call, so every call
    // returns the same object.
    if (!m_VtkTransform)
      m_VtkTransform = vtkSmartPointer<vtkTransform>::New();
    auto matrix = vtkSmartPointer<vtkMatrix4x4>::New();
    const auto &m = m_IndexToWorldTransform->GetMatrix();
    const auto &o = m_IndexToWorldTransform->GetOffset();
    for (int r = 0; r < 3; ++r)
    {
      for (int c = 0; c < 3; ++c)
        matrix->SetElement(r, c, m[r][c]);
      matrix->SetElement(r, 3, o[r]);
    }
    m_VtkTransform->SetMatrix(matrix);
    return m_VtkTransform;
  }

  void BaseGeometry::SetIdentity()
  {
    m_IndexToWorldTransform->SetIdentity();
    Modified();
  }

  Point3D BaseGeometry::GetOrigin() const
  {
    Point3D origin;
    const auto &o = m_IndexToWorldTransform->GetOffset();
    FillVector3D(origin, o[0], o[1], o[2]);
    return origin;
  }

  void BaseGeometry::SetOrigin(const Point3D &origin)
  {
    if (origin == GetOrigin())
      return;
    AffineTransform3D::OutputVectorType offset;
    FillVector3D(offset, origin[0], origin[1], origin[2]);
    m_IndexToWorldTransform->SetOffset(offset);
    Modified();
  }

  Vector3D BaseGeometry::GetMatrixColumn(unsigned int direction) const
  {
    Vector3D column;
    const auto &m = m_IndexToWorldTransform->GetMatrix();
    FillVector3D(column, m[0][direction], m[1][direction], m[2][direction]);
    return column;
  }

  Vector3D BaseGeometry::GetSpacing() const
  {
    Vector3D spacing;
    for (unsigned int i = 0; i < 3; ++i)
      spacing[i] = GetMatrixColumn(i).GetNorm();
    return spacing;
  }

  void BaseGeometry::SetSpacing(const Vector3D &spacing)
  {
    AffineTransform3D::MatrixType m = m_IndexToWorldTransform->GetMatrix();
    for (unsigned int c = 0; c < 3; ++c)
    {
      Vector3D column = GetMatrixColumn(c);
      // Rescales the column to the requested length: (0, 2, 0) with spacing 3 becomes (0, 3, 0),
      // and a rotated column keeps its direction.
      const double norm = column.GetNorm();
      if (norm > 0.0)
        column *= spacing[c] / norm;
      else
      {
        // A zero-length column has no direction to keep, so it becomes the index axis itself:
        // spacing 2 for column 1 gives (0, 2, 0).
        column.Fill(0.0);
        column[c] = spacing[c];
      }
      for (unsigned int r = 0; r < 3; ++r)
        m[r][c] = column[r];
    }
    m_IndexToWorldTransform->SetMatrix(m);
    Modified();
  }

  Vector3D BaseGeometry::GetAxisVector(unsigned int direction) const
  {
    // Column times extent: column (0.5, 0, 0) and bounds 0..4 give (2, 0, 0).
    return GetMatrixColumn(direction) * GetExtent(direction);
  }

  void BaseGeometry::Translate(const Vector3D &vector)
  {
    if (vector.GetSquaredNorm() == 0.0)
      return;
    AffineTransform3D::OutputVectorType offset = m_IndexToWorldTransform->GetOffset();
    for (unsigned int i = 0; i < 3; ++i)
      offset[i] += vector[i];
    m_IndexToWorldTransform->SetOffset(offset);
    Modified();
  }

  void BaseGeometry::SetBounds(const BoundsArrayType &bounds)
  {
    if (bounds == m_Bounds)
      return;
    m_Bounds = bounds;
    Modified();
  }

  void BaseGeometry::SetFloatBounds(const float bounds[6])
  {
    BoundsArrayType b;
    for (unsigned int i = 0; i < 6; ++i)
      b[i] = bounds[i];
    SetBounds(b);
  }

  void BaseGeometry::SetFloatBounds(const double bounds[6])
  {
    BoundsArrayType b;
    for (unsigned int i = 0; i < 6; ++i)
      b[i] = bounds[i];
    SetBounds(b);
  }

  ScalarType BaseGeometry::GetExtent(unsigned int direction) const
  {
    // Uses the raw bounds, so an image of 4 voxels has extent 4 even though its effective bounds
    // are -0.5..3.5.
    return m_Bounds[2 * direction + 1] - m_Bounds[2 * direction];
  }

  ScalarType BaseGeometry::GetExtentInMM(unsigned int direction) const
  {
    return GetExtent(direction) * GetMatrixColumn(direction).GetNorm();
  }

  void BaseGeometry::SetImageGeometry(bool isImage)
  {
    if (m_ImageGeometry == isImage)
      return;
    m_ImageGeometry = isImage;
    Modified();
  }

  BoundsArrayType BaseGeometry::GetEffectiveBounds() const
  {
    BoundsArrayType b = m_Bounds;
    // Both bounds drop by 0.5: image bounds 0..4 become -0.5..3.5, half a voxel beyond voxel
    // centres 0 and 3.
    if (m_ImageGeometry)
      for (unsigned int i = 0; i < 6; ++i)
        b[i] -= 0.5;
    return b;
  }

  Point3D BaseGeometry::GetCornerPoint(int id) const
  {
    // Each set bit picks the upper bound: id 0 is the lower corner on all axes, id 7 the upper, id
    // 5 upper x, lower y, upper z.
    return GetCornerPoint((id & 4) == 0, (id & 2) == 0, (id & 1) == 0);
  }

  Point3D BaseGeometry::GetCornerPoint(bool xFront, bool yFront, bool zFront) const
  {
    const BoundsArrayType b = GetEffectiveBounds();
    Point3D index;
    FillVector3D(index, xFront ? b[0] : b[1], yFront ? b[2] : b[3], zFront ? b[4] : b[5]);
    Point3D world;
    IndexToWorld(index, world);
    return world;
  }

  Point3D BaseGeometry::GetCenter() const
  {
    const BoundsArrayType b = GetEffectiveBounds();
    Point3D index;
    FillVector3D(index, (b[0] + b[1]) / 2.0, (b[2] + b[3]) / 2.0, (b[4] + b[5]) / 2.0);
    Point3D world;
    IndexToWorld(index, world);
    return world;
  }

  ScalarType BaseGeometry::GetDiagonalLength2() const
  {
    // Corners 0 and 7 are opposite, so this is the squared length of the box's main diagonal in
    // world units.
    return GetCornerPoint(0).SquaredEuclideanDistanceTo(GetCornerPoint(7));
  }

  ScalarType BaseGeometry::GetDiagonalLength() const { return std::sqrt(GetDiagonalLength2()); }

  BoundsArrayType BaseGeometry::GetBoundsInWorld() const
  {
    BoundsArrayType result;
    for (unsigned int i = 0; i < 3; ++i)
    {
      result[2 * i] = std::numeric_limits<ScalarType>::max();
      result[2 * i + 1] = std::numeric_limits<ScalarType>::lowest();
    }
    // All eight corners are needed because a rotated box's axis-aligned extremes can lie at any of
    // them.
    for (int id = 0; id < 8; ++id)
    {
      const Point3D p = GetCornerPoint(id);
      for (unsigned int i = 0; i < 3; ++i)
      {
        result[2 * i] = std::min(result[2 * i], p[i]);
        result[2 * i + 1] = std::max(result[2 * i + 1], p[i]);
      }
    }
    return result;
  }

  bool BaseGeometry::IsInside(const Point3D &world) const
  {
    Point3D index;
    WorldToIndex(world, index);
    return IsIndexInside(index);
  }

  bool BaseGeometry::IsIndexInside(const Point3D &index) const
  {
    const BoundsArrayType b = GetEffectiveBounds();
    // Written as a negated inside test so that a NaN coordinate, which fails every comparison,
    // counts as outside.
    for (unsigned int i = 0; i < 3; ++i)
      if (!(b[2 * i] <= index[i] && index[i] <= b[2 * i + 1]))
        return false;
    return true;
  }

  Matrix3D BaseGeometry::GetInverseMatrix() const
  {
    // closed form: called for every point converted, so no decomposition
    const auto &m = m_IndexToWorldTransform->GetMatrix();
    // c00, c01 and c02 are the cofactors of the first row; expanding along that row gives the
    // determinant, and those cofactors over it form the inverse's first column.
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    Matrix3D inv;
    // A singular matrix gives an all-zero inverse, so WorldToIndex then maps every point to index
    // 0, 0, 0.
    if (det == 0.0)
    {
      inv.Fill(0.0);
      return inv;
    }
    const double r = 1.0 / det;
    inv[0][0] = c00 * r;
    inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * r;
    inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * r;
    inv[1][0] = c01 * r;
    inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * r;
    inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * r;
    inv[2][0] = c02 * r;
    inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * r;
    inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * r;
    return inv;
  }

  void BaseGeometry::WorldToIndex(const Point3D &world, Point3D &index) const
  {
    const Point3D origin = GetOrigin();
    // The offset is the world position of index 0, so subtracting it leaves only the linear part
    // to undo.
    Vector3D d = world - origin;
    Vector3D result = GetInverseMatrix() * d;
    FillVector3D(index, result[0], result[1], result[2]);
  }

  void BaseGeometry::WorldToIndex(const Vector3D &world, Vector3D &index) const { index = GetInverseMatrix() * world; }

  void BaseGeometry::IndexToWorld(const Point3D &index, Point3D &world) const
  {
    world = m_IndexToWorldTransform->TransformPoint(index);
  }

  void BaseGeometry::IndexToWorld(const Vector3D &index, Vector3D &world) const
  {
    world = m_IndexToWorldTransform->GetMatrix() * index;
  }

  itk::ModifiedTimeType BaseGeometry::GetMTime() const
  {
    // The transform is handed out as a writable pointer, so edits made on it directly still raise
    // this geometry's modified time.
    return std::max(Superclass::GetMTime(), m_IndexToWorldTransform->GetMTime());
  }
} // namespace mitk
