#pragma once
// Writes a selection object to a .bdo file (see BoundingObjectReader.h for the format). Numbers
// carry 17 significant digits in the "C" form.

#include <mitkAbstractFileWriter.h>
#include <mitkBaseGeometry.h>

namespace tinyxml2
{
  class XMLElement;
}

namespace Zelto
{
  namespace IO
  {
    class BoundingObjectWriter : public mitk::AbstractFileWriter
    {
    public:
      // Registers itself as a writer service of the module "ZeltoIO".
      BoundingObjectWriter();
      // Copies the settings; registers nothing.
      BoundingObjectWriter(const BoundingObjectWriter &other);
      ~BoundingObjectWriter() override;

      BoundingObjectWriter *Clone() const override;

      // Supported for every selection object whose class the factory knows.
      ConfidenceLevel GetConfidenceLevel() const override;

      // Throws mitk::Exception for a missing input, a class the selection-object factory does
      // not know (no file is made) or a file that cannot be saved (the file it would replace is
      // left as it was).
      void Write() override;

      // Append "origin" and "WorldTransformMatrix" to the root.
      void WriteOrigin(tinyxml2::XMLElement *root, const mitk::BaseGeometry *geometry);
      void WriteWorldTransform(tinyxml2::XMLElement *root, const mitk::BaseGeometry *geometry);
    };
  } // namespace IO
} // namespace Zelto
