/*
 * Stores a 3x3 matrix of doubles as a node property, the zero matrix by default, and converts it
 * to and from a flat JSON array of nine numbers in row-major order. FromJSON checks every element
 * before it calls SetValue.
 */
#include "mitkMatrix3DProperty.h"

#include <nlohmann/json.hpp>

#include <string>

namespace mitk
{
  namespace
  {
    Matrix3D ZeroMatrix()
    {
      Matrix3D matrix;
      matrix.Fill(0.0);
      return matrix;
    }
  } // namespace

  Matrix3DProperty::Matrix3DProperty() : Superclass(ZeroMatrix()) {}
  Matrix3DProperty::Matrix3DProperty(const Matrix3DProperty &other) : Superclass(other) {}
  Matrix3DProperty::Matrix3DProperty(Matrix3D value) : Superclass(value) {}

  bool Matrix3DProperty::ToJSON(nlohmann::json &j) const
  {
    const Matrix3D matrix = GetValue();
    j = nlohmann::json::array();
    for (unsigned int row = 0; row < 3; ++row)
      for (unsigned int column = 0; column < 3; ++column)
        j.push_back(matrix[row][column]);
    return true;
  }

  bool Matrix3DProperty::FromJSON(const nlohmann::json &j)
  {
    if (!j.is_array() || j.size() != 9)
      return false;
    Matrix3D matrix;
    for (unsigned int i = 0; i < 9; ++i)
    {
      const nlohmann::json &element = j[i];
      // get<double>() would take a boolean as 0 or 1.
      if (!element.is_number())
        throw nlohmann::json::type_error::create(
          302, std::string("type must be number, but is ") + element.type_name(), &element);
      // The reverse mapping: index 5 gives row 5 / 3 = 1 and column 5 % 3 = 2.
      matrix[i / 3][i % 3] = element.get<double>();
    }
    // Set only after all nine elements were accepted, so an exception midway leaves the previous
    // matrix.
    SetValue(matrix);
    return true;
  }
} // namespace mitk
