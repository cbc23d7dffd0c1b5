#pragma once
// The mime types and categories the framework's own readers and writers use.

#include "mitkCustomMimeType.h"

#include <string>
#include <vector>

namespace mitk
{
  class IOMimeTypes
  {
  public:
    IOMimeTypes() = delete;

    // "org.mitk": the prefix of every mime type name of the framework.
    static std::string DEFAULT_BASE_NAME();

    static std::string CATEGORY_IMAGES();   // "Images"
    static std::string CATEGORY_SURFACES(); // "Surfaces"

    // NIfTI: .nii, .nii.gz
    static CustomMimeType NIFTI_MIMETYPE();
    static std::string NIFTI_MIMETYPE_NAME();
    // NRRD: .nrrd, .nhdr
    static CustomMimeType NRRD_MIMETYPE();
    static std::string NRRD_MIMETYPE_NAME();
    // MetaImage: .mha, .mhd
    static CustomMimeType METAIMAGE_MIMETYPE();
    static std::string METAIMAGE_MIMETYPE_NAME();

    // Raw pixels without a header: .raw (read by mitk::RawImageFileReader with options)
    static CustomMimeType RAW_MIMETYPE();
    static std::string RAW_MIMETYPE_NAME();

    // VTK XML poly data: .vtp (surfaces)
    static CustomMimeType VTP_MIMETYPE();
    static std::string VTP_MIMETYPE_NAME();

    // A scene: a zip archive of a scene's files (see mitk::SceneIO), .zscene
    static CustomMimeType SCENE_MIMETYPE();
    static std::string SCENE_MIMETYPE_NAME();
    static std::string CATEGORY_SCENES(); // "Scenes"

    // The image mime types above that ITK's image IO reads and writes (not raw).
    static std::vector<CustomMimeType> GetImageMimeTypes();
  };
} // namespace mitk
