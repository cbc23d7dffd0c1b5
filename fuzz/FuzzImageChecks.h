#pragma once
// What the image readers' fuzz targets ask of a read: a refusal (mitk::Exception), an empty
// result where the reader may give one, or one image of 2 to 4 dimensions whose pixel block the
// input could hold and whose placement is finite and invertible, and which saves as NIfTI and
// loads again alike, in its place.

#include "FuzzLoad.h"
#include "FuzzSupport.h"

#include <mitkBaseGeometry.h>
#include <mitkException.h>
#include <mitkIFileReader.h>
#include <mitkImage.h>
#include <mitkLog.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Zelto::Fuzz
{
  inline void CheckImageRead(mitk::IFileReader &reader, std::size_t inputSize, bool emptyAllowed,
                             const std::string &savedPath)
  {
    try
    {
      const auto read = reader.Read();
      if (read.empty())
      {
        if (!emptyAllowed)
          Finding("the reader gave nothing without refusing the file");
        return;
      }
      if (read.size() != 1)
        Finding("the reader gave more than one object");
      const auto *image = dynamic_cast<const mitk::Image *>(read.front().GetPointer());
      if (!image || !image->GetData() || image->GetDimension() < 2 || image->GetDimension() > 4)
        Finding("the reader gave something other than an image of 2 to 4 dimensions with pixels");
      long double bytes = image->GetPixelType().GetSize();
      for (unsigned int i = 0; i < image->GetDimension(); ++i)
        bytes *= image->GetDimension(static_cast<int>(i));
      if (bytes > static_cast<long double>(inputSize))
        Finding("the image holds more pixel bytes than the input");

      const mitk::BaseGeometry *geometry = image->GetGeometry();
      if (!geometry)
        Finding("the image has no geometry");
      const auto &matrix = geometry->GetIndexToWorldTransform()->GetMatrix();
      const auto origin = geometry->GetOrigin();
      for (unsigned int r = 0; r < 3; ++r)
      {
        if (!std::isfinite(origin[r]))
          Finding("the origin is not finite");
        for (unsigned int c = 0; c < 3; ++c)
          if (!std::isfinite(matrix[r][c]))
            Finding("the index-to-world matrix is not finite");
      }
      const double determinant = matrix[0][0] * (matrix[1][1] * matrix[2][2] - matrix[1][2] * matrix[2][1]) -
                                 matrix[0][1] * (matrix[1][0] * matrix[2][2] - matrix[1][2] * matrix[2][0]) +
                                 matrix[0][2] * (matrix[1][0] * matrix[2][1] - matrix[1][1] * matrix[2][0]);
      if (!std::isfinite(determinant) || determinant == 0.0)
        Finding("the index-to-world matrix is singular");
      // ITK takes the placement over (and inverts the directions) when the image is handed out.
      if (!image->GetItkImage())
        Finding("the image has no ITK image");
      // NIfTI holds every image these readers give: a refused save is a finding too.
      SaveAndReload(*image, savedPath, false);
    }
    catch (const mitk::Exception &)
    {
    }
    catch (const itk::ExceptionObject &error)
    {
      Finding(std::string("ITK refused the image read: ") + error.GetDescription());
    }
    catch (const std::exception &error)
    {
      Finding(std::string("the reader threw something other than mitk::Exception: ") + error.what());
    }
  }

  // One input of an image reader's target: written as `fileName` in the target's own folder (made
  // once, named from `folderPrefix`), read by the one reader the target keeps, the read checked
  // as above (saved as "saved.nii" beside it). The reader's messages are silenced.
  template <class Reader>
  void FuzzImageReader(const char *folderPrefix, const char *fileName, const std::uint8_t *data, std::size_t size,
                       bool emptyAllowed)
  {
    struct Context
    {
      TemporaryFolder folder;
      Reader reader;

      explicit Context(const char *prefix) : folder(prefix)
      {
        // The reader's messages are expected; keep the output to findings.
        mitk::SetLogSink([](const mitk::LogMessage &) {});
      }
    };
    static Context context(folderPrefix);
    const std::string path = (context.folder.Path() / fileName).string();
    WriteInput(path, data, size);
    context.reader.SetInput(path);
    CheckImageRead(context.reader, size, emptyAllowed, (context.folder.Path() / "saved.nii").string());
  }
} // namespace Zelto::Fuzz
