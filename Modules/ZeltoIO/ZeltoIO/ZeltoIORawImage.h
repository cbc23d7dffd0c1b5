#pragma once
// What the FDF and VFF readers share: reading the pixel block through the framework's raw-image
// reader, and the checks of the numbers their headers give.

#include <mitkIFileReader.h>
#include <mitkImage.h>

#include <cstdint>
#include <string>

namespace Zelto
{
  namespace IO
  {
    // Reads the file with a copy of the first reader registered for "*.raw", given the options.
    // std::out_of_range when no such reader is registered; mitk::Exception naming the file when
    // the reader refuses or gives no image.
    mitk::Image::Pointer ReadRawImage(const std::string &path, const mitk::IFileReader::Options &options,
                                      const std::string &format);

    // The size of the file in bytes; throws mitk::Exception naming the file when it cannot be had.
    std::uint64_t FileSizeOf(const std::string &path, const std::string &format);

    // Bytes of the pixel block sizes[0] x ... x sizes[count - 1] x bytesPerPixel, or nothing when
    // that exceeds `limit` (so no product can overflow).
    bool PixelBlockBytes(const std::int64_t *sizes, unsigned int count, std::uint64_t bytesPerPixel,
                         std::uint64_t limit, std::uint64_t &bytes);

    // Whether the columns of a 3 x 3 matrix (column-major), each scaled to unit length, are finite
    // and span space.
    bool DirectionsAreUsable(const double columns[3][3]);
  } // namespace IO
} // namespace Zelto
