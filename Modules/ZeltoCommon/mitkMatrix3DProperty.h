#pragma once
// A node property holding a 3x3 matrix of doubles; the default is the zero matrix.

#include <mitkGenericProperty.h>
#include <mitkTypes.h>

namespace mitk
{
  // JSON: an array of nine numbers, row after row: (0,0), (0,1), (0,2), (1,0), ..., (2,2).
  // Reading anything else than an array of nine elements returns false and keeps the value; an
  // element that is not a number (a boolean included) throws the JSON library's type error 302
  // and keeps the value.
  mitkDeclareGenericProperty(Matrix3DProperty, Matrix3D, )
} // namespace mitk
