/*
 * Reads a bounding object from an XML file and rebuilds it through the bounding-object factory.
 * DoRead loads the document and takes the class name from the root's "type" attribute. It asks the
 * factory for an empty object of that class, then fills the geometry of time step 0, first with
 * ReadWorldTransform and then with ReadOrigin. Both go through ReadNumber, so any missing or
 * unparsable number aborts the read with an mitk::Exception that names the file.
 */
#include "BoundingObjectReader.h"

#include "ZeltoIOMimeTypes.h"
#include "ZeltoIONumbers.h"

#include <BoundingObjectFactory.h>
#include <mitkException.h>
#include <mitkLog.h>

#include <tinyxml2.h>
#include <usModule.h>

#include <cmath>

namespace Zelto
{
  namespace IO
  {
    namespace
    {
      // The attribute as a finite number; throws naming the element and attribute otherwise.
      double ReadNumber(const tinyxml2::XMLElement *element, const char *attribute, const std::string &path)
      {
        // Attribute returns null only when the attribute is absent; an empty value passes this
        // check and is left to the parse below.
        const char *text = element->Attribute(attribute);
        if (!text)
          mitkThrow() << "Cannot read the bounding object " << path << ": the element \"" << element->Name()
                      << "\" has no attribute \"" << attribute << "\"";
        // The parse result is tested before use, so text it rejects turns into an exception rather
        // than a number in the geometry.
        const auto value = ParseFiniteDouble(text);
        if (!value)
          mitkThrow() << "Cannot read the bounding object " << path << ": the attribute \"" << attribute
                      << "\" of \"" << element->Name() << "\" is not a finite number: \"" << text << "\"";
        return *value;
      }
    } // namespace

    BoundingObjectReader::BoundingObjectReader()
      : AbstractFileReader(GetBoundingObjectMimeType(), GetBoundingObjectDescription())
    {
      RegisterService(us::ModuleRegistry::GetModule("ZeltoIO")->GetModuleContext());
    }

    BoundingObjectReader::BoundingObjectReader(const BoundingObjectReader &other) : AbstractFileReader(other) {}

    BoundingObjectReader::~BoundingObjectReader() = default;

    // Clones come from the copy constructor, which registers nothing, so only instances built by
    // the default constructor become reader services.
    BoundingObjectReader *BoundingObjectReader::Clone() const { return new BoundingObjectReader(*this); }

    std::vector<itk::SmartPointer<mitk::BaseData>> BoundingObjectReader::DoRead()
    {
      const std::string path = GetInputLocation();
      tinyxml2::XMLDocument document;
      // A missing file and malformed XML both fail here, with the same message.
      if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS)
        mitkThrow() << "Could not open file " << path << " for reading.";

      // The root element's name is never checked: any first element carrying a known "type" is
      // accepted.
      tinyxml2::XMLElement *root = document.FirstChildElement();
      if (!root)
        return {};
      const char *type = root->Attribute("type");
      if (!type)
        return {};

      auto &factory = BoundingObject::BoundingObjectFactory::get();
      if (!factory.typeExists(type))
      {
        // where the refusal comes from, for whoever adds a type to the factory and the writer
        MITK_ERROR("ZeltoIO") << "This BoundingObject type is not supported. See BoundingObjectWriter.\n"
                              << __FILE__ << "  line " << __LINE__;
        return {};
      }
      // typeExists passing does not promise an object, so a null result is still refused.
      itk::SmartPointer<mitk::BoundingObject> object = factory.createBoundingObject(type);
      if (object.IsNull())
        mitkThrow() << "Cannot read the bounding object " << path << ": no object of the type " << type << " could be made";

      // Setting the transform zeroes the origin: the origin comes second.
      ReadWorldTransform(object, root);
      ReadOrigin(object, root);
      MITK_INFO("ZeltoIO") << "Bounding object read";
      // The single object is handed over as BaseData, and the smart pointers keep it alive.
      return {object.GetPointer()};
    }

    void BoundingObjectReader::ReadWorldTransform(mitk::BoundingObject *object, tinyxml2::XMLElement *root)
    {
      const tinyxml2::XMLElement *matrixElement = root->FirstChildElement("WorldTransformMatrix");
      if (!matrixElement)
        return;
      const std::string path = GetInputLocation();

      mitk::AffineTransform3D::MatrixType matrix;
      matrix.Fill(0.0);
      // The loop counts only "Row" children and stops at three, so a fourth Row and any other
      // child elements are ignored.
      int rows = 0;
      for (const tinyxml2::XMLElement *row = matrixElement->FirstChildElement("Row"); row && rows < 3;
           row = row->NextSiblingElement("Row"), ++rows)
      {
        matrix(rows, 0) = ReadNumber(row, "col1", path);
        matrix(rows, 1) = ReadNumber(row, "col2", path);
        matrix(rows, 2) = ReadNumber(row, "col3", path);
      }
      // Two Row elements leave rows at 2 and end the read here; the zero fill above is never used
      // as data.
      if (rows < 3)
        mitkThrow() << "Cannot read the bounding object " << path << ": the world transform has " << rows
                    << " rows instead of 3";

      // Each column is one of the object's axes times its half-extent along it: a half-extent of 0
      // makes a flat object, which holds no volume (its inside test would hold everywhere).
      for (unsigned int c = 0; c < 3; ++c)
        if (!(std::hypot(matrix(0, c), matrix(1, c), matrix(2, c)) > 0))
          mitkThrow() << "Cannot read the bounding object " << path << ": its half-extent along its axis " << c
                      << " is 0 (column " << c + 1 << " of the world transform is zero), so it holds no volume";

      // Singular, judged on the rows scaled to unit length: a tiny or huge but sound scaling stays.
      double unit[3][3];
      // Once a row norm is bad, singular stays true and every later unit row is zeroed, so the
      // test below fails.
      bool singular = false;
      for (unsigned int r = 0; r < 3; ++r)
      {
        const double norm = std::hypot(matrix(r, 0), matrix(r, 1), matrix(r, 2));
        // !(norm > 0) catches a zero or NaN norm, and isfinite catches a norm that overflowed to
        // infinity.
        singular = singular || !(norm > 0) || !std::isfinite(norm);
        for (unsigned int c = 0; c < 3; ++c)
          unit[r][c] = singular ? 0.0 : matrix(r, c) / norm;
      }
      // Cofactor expansion along the first row of the unit-row matrix, so its size stays at most 1
      // and equals 1 for orthogonal rows.
      const double determinant = unit[0][0] * (unit[1][1] * unit[2][2] - unit[1][2] * unit[2][1]) -
                                 unit[0][1] * (unit[1][0] * unit[2][2] - unit[1][2] * unit[2][0]) +
                                 unit[0][2] * (unit[1][0] * unit[2][1] - unit[1][1] * unit[2][0]);
      // The cutoff does not depend on scale. All rows scaled by 1e-6 give a raw determinant of
      // 1e-18 but a unit determinant of 1, so the matrix is kept. Rows (1,0,0), (2,0,0), (0,0,1)
      // normalize to two equal rows, give 0, and are refused.
      if (singular || !(std::abs(determinant) > 1e-12))
        mitkThrow() << "Cannot read the bounding object " << path
                    << ": the world transform is singular (its axes span no volume)";

      // The new transform carries only the matrix, which leaves ITK's zero offset; the position
      // comes solely from the "origin" element.
      auto transform = mitk::AffineTransform3D::New();
      transform->SetMatrix(matrix);
      object->GetGeometry(0)->SetIndexToWorldTransform(transform);
    }

    void BoundingObjectReader::ReadOrigin(mitk::BoundingObject *object, tinyxml2::XMLElement *root)
    {
      // Only the first "origin" child is read; any further ones are ignored.
      const tinyxml2::XMLElement *originElement = root->FirstChildElement("origin");
      if (!originElement)
        return;
      const std::string path = GetInputLocation();
      mitk::Point3D origin;
      origin[0] = ReadNumber(originElement, "x", path);
      origin[1] = ReadNumber(originElement, "y", path);
      origin[2] = ReadNumber(originElement, "z", path);
      object->GetGeometry(0)->SetOrigin(origin);
    }
  } // namespace IO
} // namespace Zelto
