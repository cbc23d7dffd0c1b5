#pragma once
// XML form of a Matrix3DProperty: <matrix M00=".." M10=".." M20=".." M01=".." ... M22=".."/>,
// Mij being the element in row i, column j, written column after column.

#include <mitkBasePropertySerializer.h>

namespace mitk
{
  class Matrix3DPropertySerializer : public BasePropertySerializer
  {
  public:
    mitkClassMacro(Matrix3DPropertySerializer, BasePropertySerializer);
    itkNewMacro(Self)

    // Null when the property is missing or not a Matrix3DProperty.
    tinyxml2::XMLElement *Serialize(tinyxml2::XMLDocument &doc) override;
    // Null when the element is null or one of the nine attributes is missing or not a double.
    BaseProperty::Pointer Deserialize(const tinyxml2::XMLElement *element) override;

  protected:
    Matrix3DPropertySerializer();
    ~Matrix3DPropertySerializer() override;
  };
} // namespace mitk
