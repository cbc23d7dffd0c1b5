/*
 * Builds the module's mime types and file-dialog filter strings. Each name is the framework's
 * default base name plus a suffix such as ".image.vff". Each Get...MimeType call builds a fresh
 * mitk::CustomMimeType through Make from its name, extensions, category and comment. Each
 * Get...Filter call builds the type again and formats its comment with its first extension, so the
 * types and the filters come from the same values. The image types use the framework's image
 * category; bounding objects and node groups use their own descriptions as categories.
 */
#include "ZeltoIOMimeTypes.h"

#include <mitkIOMimeTypes.h>

#include <vector>

namespace Zelto
{
  namespace IO
  {
    namespace
    {
      // Adds the extensions in the given order, so the first one in the list is the one Filter
      // shows.
      mitk::CustomMimeType Make(const std::string &name, const std::vector<std::string> &extensions,
                                const std::string &category, const std::string &comment)
      {
        mitk::CustomMimeType type(name);
        for (const auto &extension : extensions)
          type.AddExtension(extension);
        type.SetCategory(category);
        type.SetComment(comment);
        return type;
      }

      // The filter shows only the first extension. For the RGB NIfTI type this gives "RGB NIfTI
      // Image (*.nii)", so "nii.gz" does not appear. A type with no extensions would give
      // "<comment> (*.)".
      QString Filter(const mitk::CustomMimeType &type)
      {
        const auto extensions = type.GetExtensions();
        const std::string first = extensions.empty() ? std::string() : extensions.front();
        return QString::fromStdString(type.GetComment() + " (*." + first + ")");
      }

      // Each name below is this prefix plus a suffix, so all of them are distinct as long as the
      // suffixes differ.
      std::string Base() { return mitk::IOMimeTypes::DEFAULT_BASE_NAME(); }
    } // namespace

    // The name is the identifier the mime type is registered under. The description and the
    // comment given to Make are separate strings.
    std::string GetBoundingObjectName() { return Base() + ".zelto.boundingobject"; }
    std::string GetDataNodeGroupName() { return Base() + ".zelto.datanodegroup"; }
    std::string GetDicomGroupName() { return Base() + ".image.dicom"; }
    std::string GetFDFImageName() { return Base() + ".image.fdf"; }
    std::string GetVFFImageName() { return Base() + ".image.vff"; }
    std::string GetRGBNiftiImageName() { return Base() + ".image.nifti.rgb"; }

    std::string GetBoundingObjectDescription() { return "Bounding Objects"; }
    std::string GetDataNodeGroupDescription() { return "Datanode Groups"; }
    std::string GetDicomDescription() { return "Dicom Images"; }
    std::string GetFDFImageDescription() { return "FDF Images"; }
    std::string GetVFFImageDescription() { return "VFF Images"; }
    std::string GetRGBNiftiImageDescription() { return "RGB NIfTI Reader"; }

    mitk::CustomMimeType GetBoundingObjectMimeType()
    {
      // Selection objects and node groups are no surfaces: each kind is a category of its own, named
      // by its description, so that a file dialog lists it under that name.
      return Make(GetBoundingObjectName(), {"bdo"}, GetBoundingObjectDescription(), "Zelto Bounding Object");
    }

    mitk::CustomMimeType GetDataNodeGroupMimeType()
    {
      return Make(GetDataNodeGroupName(), {"dng"}, GetDataNodeGroupDescription(), "Zelto Data Node Group");
    }

    mitk::CustomMimeType GetDicomMimeType()
    {
      return Make(GetDicomGroupName(), {"dcm"}, mitk::IOMimeTypes::CATEGORY_IMAGES(), "Dicom Image");
    }

    mitk::CustomMimeType GetFDFImageMimeType()
    {
      return Make(GetFDFImageName(), {"fdf"}, mitk::IOMimeTypes::CATEGORY_IMAGES(), "FDF Image");
    }

    mitk::CustomMimeType GetVFFImageMimeType()
    {
      return Make(GetVFFImageName(), {"vff"}, mitk::IOMimeTypes::CATEGORY_IMAGES(), "VFF Image");
    }

    mitk::CustomMimeType GetRGBNiftiImageMimeType()
    {
      // Two extensions for one type. A file matches on either "nii" or "nii.gz".
      return Make(GetRGBNiftiImageName(), {"nii", "nii.gz"}, mitk::IOMimeTypes::CATEGORY_IMAGES(), "RGB NIfTI Image");
    }

    QString GetBoundingObjectFilter() { return Filter(GetBoundingObjectMimeType()); }
    QString GetDataNodeGroupFilter() { return Filter(GetDataNodeGroupMimeType()); }
    QString GetDicomFilter() { return Filter(GetDicomMimeType()); }
    QString GetFDFImageFilter() { return Filter(GetFDFImageMimeType()); }
    QString GetVFFImageFilter() { return Filter(GetVFFImageMimeType()); }
    QString GetRGBNiftiImageFilter() { return Filter(GetRGBNiftiImageMimeType()); }
  } // namespace IO
} // namespace Zelto
