/*
 * Writes a Matrix3DProperty as one XML element with nine number attributes and reads it back into
 * a new property. Text conversion goes through NumberToText and TextToNumber. The AttributeNames
 * table fixes both the names and their column-after-column order for the two directions.
 */
#include "mitkMatrix3DPropertySerializer.h"

#include "mitkMatrix3DProperty.h"
#include "mitkNumberText.h"

#include <tinyxml2.h>

namespace mitk
{
  namespace
  {
    // Attribute names in the order written and read: column after column.
    constexpr const char *AttributeNames[9] = {"M00", "M10", "M20", "M01", "M11", "M21", "M02", "M12", "M22"};
  } // namespace

  Matrix3DPropertySerializer::Matrix3DPropertySerializer() = default;
  Matrix3DPropertySerializer::~Matrix3DPropertySerializer() = default;

  tinyxml2::XMLElement *Matrix3DPropertySerializer::Serialize(tinyxml2::XMLDocument &doc)
  {
    const auto *property = dynamic_cast<const Matrix3DProperty *>(GetProperty());
    if (!property)
      return nullptr;
    const Matrix3D matrix = property->GetValue();
    tinyxml2::XMLElement *element = doc.NewElement("matrix");
    for (unsigned int i = 0; i < 9; ++i)
      element->SetAttribute(AttributeNames[i], NumberToText(matrix[i % 3][i / 3]).c_str());
    return element;
  }

  BaseProperty::Pointer Matrix3DPropertySerializer::Deserialize(const tinyxml2::XMLElement *element)
  {
    if (!element)
      return nullptr;
    Matrix3D matrix;
    for (unsigned int i = 0; i < 9; ++i)
      if (!TextToNumber(element->Attribute(AttributeNames[i]), matrix[i % 3][i / 3]))
        return nullptr;
    // GetPointer hands the new property over as a plain pointer, which converts to
    // BaseProperty::Pointer.
    return Matrix3DProperty::New(matrix).GetPointer();
  }
} // namespace mitk
