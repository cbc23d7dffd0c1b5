/*
 * Defines the framework's mime types; each call builds a fresh CustomMimeType with a name,
 * category, comment and file extensions. Every name is the common prefix plus a kind, for example
 * "org.mitk" + ".image.nrrd" gives "org.mitk.image.nrrd", so changing the prefix renames every
 * type. The image types share one helper that sets the Images category, while the surface and
 * scene types set their own categories inline.
 */
#include "mitkIOMimeTypes.h"

namespace mitk
{
  namespace
  {
    // Fills in all four fields and returns the type by value, so a caller can change its copy
    // without affecting later calls.
    CustomMimeType MakeImageType(const std::string &name,
                                 const std::string &comment,
                                 const std::vector<std::string> &extensions)
    {
      CustomMimeType type(name);
      type.SetCategory(IOMimeTypes::CATEGORY_IMAGES());
      type.SetComment(comment);
      type.SetExtensions(extensions);
      return type;
    }
  } // namespace

  std::string IOMimeTypes::DEFAULT_BASE_NAME() { return "org.mitk"; }

  std::string IOMimeTypes::CATEGORY_IMAGES() { return "Images"; }

  std::string IOMimeTypes::CATEGORY_SURFACES() { return "Surfaces"; }

  std::string IOMimeTypes::NIFTI_MIMETYPE_NAME() { return DEFAULT_BASE_NAME() + ".image.nifti"; }

  CustomMimeType IOMimeTypes::NIFTI_MIMETYPE()
  {
    return MakeImageType(NIFTI_MIMETYPE_NAME(), "NIfTI image", {"nii.gz", "nii"});
  }

  std::string IOMimeTypes::NRRD_MIMETYPE_NAME() { return DEFAULT_BASE_NAME() + ".image.nrrd"; }

  CustomMimeType IOMimeTypes::NRRD_MIMETYPE()
  {
    return MakeImageType(NRRD_MIMETYPE_NAME(), "NRRD image", {"nrrd", "nhdr"});
  }

  std::string IOMimeTypes::METAIMAGE_MIMETYPE_NAME() { return DEFAULT_BASE_NAME() + ".image.metaimage"; }

  CustomMimeType IOMimeTypes::METAIMAGE_MIMETYPE()
  {
    return MakeImageType(METAIMAGE_MIMETYPE_NAME(), "MetaImage", {"mha", "mhd"});
  }

  std::string IOMimeTypes::RAW_MIMETYPE_NAME() { return DEFAULT_BASE_NAME() + ".image.raw"; }

  CustomMimeType IOMimeTypes::RAW_MIMETYPE() { return MakeImageType(RAW_MIMETYPE_NAME(), "Raw data", {"raw"}); }

  std::string IOMimeTypes::VTP_MIMETYPE_NAME() { return DEFAULT_BASE_NAME() + ".surface.vtp"; }

  CustomMimeType IOMimeTypes::VTP_MIMETYPE()
  {
    CustomMimeType type(VTP_MIMETYPE_NAME());
    type.SetCategory(CATEGORY_SURFACES());
    type.SetComment("VTK XML poly data");
    type.SetExtensions({"vtp"});
    return type;
  }

  std::string IOMimeTypes::CATEGORY_SCENES() { return "Scenes"; }

  std::string IOMimeTypes::SCENE_MIMETYPE_NAME() { return DEFAULT_BASE_NAME() + ".scene.zscene"; }

  CustomMimeType IOMimeTypes::SCENE_MIMETYPE()
  {
    CustomMimeType type(SCENE_MIMETYPE_NAME());
    type.SetCategory(CATEGORY_SCENES());
    type.SetComment("Scene");
    type.SetExtensions({"zscene"});
    return type;
  }

  // Raw is left out of this list even though it is an image type, so only NIfTI, NRRD and
  // MetaImage are returned.
  std::vector<CustomMimeType> IOMimeTypes::GetImageMimeTypes()
  {
    return {NIFTI_MIMETYPE(), NRRD_MIMETYPE(), METAIMAGE_MIMETYPE()};
  }
} // namespace mitk
