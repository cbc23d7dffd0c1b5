/*
 * Writes a bounding object to XML, in the layout that BoundingObjectReader reads back.
 * GetConfidenceLevel and Write accept only a BoundingObject whose class name the factory knows,
 * which is the same test the reader applies to "type". Write builds the document in memory and
 * prints it to a string. It then writes that string through a temporary output that is committed
 * only after a successful write.
 */
#include "BoundingObjectWriter.h"

#include "ZeltoIOMimeTypes.h"
#include "ZeltoIONumbers.h"

#include <BoundingObjectFactory.h>
#include <mitkBoundingObject.h>
#include <mitkException.h>
#include <mitkSceneArchive.h>
#include <mitkTemporaryOutput.h>

#include <tinyxml2.h>
#include <usModule.h>

#include <cstring>

#include <fcntl.h>


namespace Zelto
{
  namespace IO
  {
    namespace
    {
      void SetNumber(tinyxml2::XMLElement *element, const char *name, double value)
      {
        element->SetAttribute(name, FormatDouble(value).c_str());
      }
    } // namespace

    BoundingObjectWriter::BoundingObjectWriter()
      : AbstractFileWriter("BoundingObject", GetBoundingObjectMimeType(), GetBoundingObjectDescription())
    {
      RegisterService(us::ModuleRegistry::GetModule("ZeltoIO")->GetModuleContext());
    }

    // Copies register nothing; only the default constructor adds a writer service.
    BoundingObjectWriter::BoundingObjectWriter(const BoundingObjectWriter &other) : AbstractFileWriter(other) {}

    BoundingObjectWriter::~BoundingObjectWriter() = default;

    BoundingObjectWriter *BoundingObjectWriter::Clone() const { return new BoundingObjectWriter(*this); }

    mitk::IFileWriter::ConfidenceLevel BoundingObjectWriter::GetConfidenceLevel() const
    {
      // Input that is not a BoundingObject, or no input at all, is unsupported.
      const auto *object = dynamic_cast<const mitk::BoundingObject *>(GetInput());
      if (!object)
        return Unsupported;
      // The class name checked here is the one Write stores as "type", so a Supported object also
      // passes the reader's typeExists check.
      return BoundingObject::BoundingObjectFactory::get().typeExists(object->GetNameOfClass()) ? Supported
                                                                                               : Unsupported;
    }

    void BoundingObjectWriter::Write()
    {
      const mitk::BaseData *input = GetInput();
      const std::string path = GetOutputLocation();
      if (!input)
        mitkThrow() << "Cannot write " << path << ": no bounding object given";
      // Checked again because Write can be called without a prior confidence query.
      const std::string type = input->GetNameOfClass();
      if (!BoundingObject::BoundingObjectFactory::get().typeExists(type))
        mitkThrow() << "Cannot write " << path << ": this BoundingObject type is not supported (" << type << ")";
      // Only time step 0 is written, so the geometry of any later time step is not kept.
      const mitk::BaseGeometry *geometry = input->GetGeometry(0);
      if (!geometry)
        mitkThrow() << "Cannot write " << path << ": the bounding object has no geometry";

      tinyxml2::XMLDocument document;
      tinyxml2::XMLElement *root = document.NewElement("mitkBoundingObject");
      root->SetAttribute("type", type.c_str());
      document.InsertEndChild(root);
      // Origin comes before the matrix in the file; the reader finds both by name and applies the
      // matrix first, so the order here does not matter.
      WriteOrigin(root, geometry);
      WriteWorldTransform(root, geometry);

      // The file it replaces stays whole until the new one is; a failure says its cause.
      mitk::TemporaryOutput output(path);
      // Printed in memory and written here: tinyxml2 does not tell a failed write (a full disk).
      tinyxml2::XMLPrinter printer(nullptr, false);
      document.Print(&printer);
      // CStrSize counts the closing NUL, so a size of 120 writes 119 bytes. The guard keeps a zero
      // size from wrapping around to a huge unsigned value.
      const std::size_t size = static_cast<std::size_t>(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0);
      // A nonzero result is an errno-style code, which is turned into the message by strerror.
      const int cause = mitk::SceneArchive::WriteFile(output.GetPath(), O_TRUNC, 0, printer.CStr(), size);
      if (cause != 0)
        mitkThrow() << "Cannot write " << path << ": " << std::strerror(cause);
      // Any throw above skips this Commit.
      output.Commit();
    }

    void BoundingObjectWriter::WriteOrigin(tinyxml2::XMLElement *root, const mitk::BaseGeometry *geometry)
    {
      const mitk::Point3D origin = geometry->GetOrigin();
      tinyxml2::XMLElement *element = root->GetDocument()->NewElement("origin");
      SetNumber(element, "x", origin[0]);
      SetNumber(element, "y", origin[1]);
      SetNumber(element, "z", origin[2]);
      root->InsertEndChild(element);
    }

    void BoundingObjectWriter::WriteWorldTransform(tinyxml2::XMLElement *root, const mitk::BaseGeometry *geometry)
    {
      // Only the 3x3 part of the transform is written; its offset is not, so the translation
      // travels only through "origin".
      const auto &matrix = geometry->GetIndexToWorldTransform()->GetMatrix();
      tinyxml2::XMLElement *matrixElement = root->GetDocument()->NewElement("WorldTransformMatrix");
      // Exactly three rows, which is the count the reader requires.
      for (unsigned int r = 0; r < 3; ++r)
      {
        tinyxml2::XMLElement *row = root->GetDocument()->NewElement("Row");
        SetNumber(row, "col1", matrix(r, 0));
        SetNumber(row, "col2", matrix(r, 1));
        SetNumber(row, "col3", matrix(r, 2));
        matrixElement->InsertEndChild(row);
      }
      root->InsertEndChild(matrixElement);
    }
  } // namespace IO
} // namespace Zelto
