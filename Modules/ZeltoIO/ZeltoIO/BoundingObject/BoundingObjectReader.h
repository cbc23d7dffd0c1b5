#pragma once
// Reads a selection object (cuboid, ellipsoid ...) from a .bdo file: an XML element whose "type"
// attribute names the class, with an "origin" (x, y, z) and a "WorldTransformMatrix" of three
// "Row" elements (col1, col2, col3). The object is made by the selection-object factory.

#include <mitkAbstractFileReader.h>
#include <mitkBoundingObject.h>

namespace tinyxml2
{
  class XMLElement;
}

namespace Zelto
{
  namespace IO
  {
    class BoundingObjectReader : public mitk::AbstractFileReader
    {
    public:
      // Registers itself as a reader service of the module "ZeltoIO".
      BoundingObjectReader();
      // Copies the settings; registers nothing.
      BoundingObjectReader(const BoundingObjectReader &other);
      ~BoundingObjectReader() override;

      BoundingObjectReader *Clone() const override;

      // Set the geometry of time step 0 from the root's first "WorldTransformMatrix" (exactly
      // the first three "Row" elements) and first "origin"; a missing element leaves that part of
      // the geometry as it is. Throw mitk::Exception for a missing, non-numeric or non-finite
      // value, fewer than three rows, a half-extent of 0 (a zero column: a flat object holds no
      // volume) or a singular matrix.
      void ReadWorldTransform(mitk::BoundingObject *object, tinyxml2::XMLElement *root);
      void ReadOrigin(mitk::BoundingObject *object, tinyxml2::XMLElement *root);

    protected:
      // The object; empty without a root element or "type"; empty with an error logged for a
      // type the factory does not know. Throws mitk::Exception for a file that cannot be
      // loaded as XML or that holds bad values.
      std::vector<itk::SmartPointer<mitk::BaseData>> DoRead() override;
    };
  } // namespace IO
} // namespace Zelto
