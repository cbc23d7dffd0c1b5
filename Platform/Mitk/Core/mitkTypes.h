/*
 * Names the ITK point, vector, index, matrix, colour and bounds types built on ScalarType, the
 * time-step index type and a small tolerance, with helpers that fill three coordinates and build a
 * colour.
 */
#pragma once
// Geometric and colour value types.

#include "mitkCommon.h"

#include <itkFixedArray.h>
#include <itkIndex.h>
#include <itkMatrix.h>
#include <itkPoint.h>
#include <itkRGBPixel.h>
#include <itkVector.h>

namespace mitk
{
  using Point2D = itk::Point<ScalarType, 2>;
  using Point3D = itk::Point<ScalarType, 3>;
  using Point4D = itk::Point<ScalarType, 4>;
  using Vector2D = itk::Vector<ScalarType, 2>;
  using Vector3D = itk::Vector<ScalarType, 3>;
  using Index3D = itk::Index<3>;
  using Matrix3D = itk::Matrix<ScalarType, 3, 3>;
  using Color = itk::RGBPixel<float>;
  using BoundsArrayType = itk::FixedArray<ScalarType, 6>;
  using TimeStepType = unsigned int;

  constexpr ScalarType eps = 1e-6;

  // Works for any type whose operator[] gives three assignable elements.
  template <class T>
  inline void FillVector3D(T &out, ScalarType x, ScalarType y, ScalarType z)
  {
    out[0] = x;
    out[1] = y;
    out[2] = z;
  }

  inline Color MakeColor(float r, float g, float b)
  {
    Color c;
    c.Set(r, g, b);
    return c;
  }
} // namespace mitk
