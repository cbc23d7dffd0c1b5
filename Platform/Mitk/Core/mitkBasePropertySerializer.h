#pragma once
// Base of the XML serializers of node properties, as used by the scene writer and reader.
// A serializer for the property class "XProperty" is found through the ITK object factory under
// the name "XPropertySerializer" (see SceneIO).

#include "mitkBaseProperty.h"

namespace tinyxml2
{
  class XMLDocument;
  class XMLElement;
} // namespace tinyxml2

namespace mitk
{
  class BasePropertySerializer : public itk::Object
  {
  public:
    mitkClassMacroItkParent(BasePropertySerializer, itk::Object);

    // The property Serialize writes.
    void SetProperty(const BaseProperty *property);
    const BaseProperty *GetProperty() const { return m_Property; }

    // A new element of the document holding the property (not yet inserted anywhere); null when
    // this serializer cannot write the property it was given.
    virtual tinyxml2::XMLElement *Serialize(tinyxml2::XMLDocument &doc);

    // A new property read from an element written by Serialize; null when the element does not
    // hold one.
    virtual BaseProperty::Pointer Deserialize(const tinyxml2::XMLElement *element);

  protected:
    BasePropertySerializer();
    ~BasePropertySerializer() override;

  private:
    BaseProperty::ConstPointer m_Property;
  };
} // namespace mitk
