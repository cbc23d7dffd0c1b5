#pragma once
// What the FDF and VFF readers share: reading the pixel block through the framework's raw-image
// reader, and the checks of the numbers their headers give.

#include <mitkIFileReader.h>
#include <mitkImage.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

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

    // Throws mitk::Exception naming the file when the grid the geometry places the image on is not
    // one that can be written into an image file and read again (the rule of the framework's image
    // reader: voxel sizes and origin within what a header holds, axes at right angles).
    void CheckGridRead(const mitk::BaseGeometry &geometry, const std::string &path, const std::string &format);

    // Whether the columns of a 3 x 3 matrix (column-major), each scaled to unit length, are finite
    // and span space.
    bool DirectionsAreUsable(const double columns[3][3]);

    // The largest size along one axis a header may give.
    constexpr double MaxRawImageSize = std::numeric_limits<std::int32_t>::max();

    // Whether the value is finite, whole and within [least, most].
    bool IsWholeNumber(double value, double least, double most);

    // The raw-image reader's pixel type for 8, 16, 32 or 64 bits (char, short, float, double);
    // empty for any other number of bits.
    std::string RawPixelTypeForBits(int bits);

    // The raw-image reader's pixel type for integers of 8, 16 or 32 bits (char, short, int); empty
    // for any other number of bits.
    std::string RawPixelTypeForIntegerBits(int bits);

    // The sizes of the pixel block of an image of rank 2, 3 or 4 whose header gives at least
    // `rank` sizes: the header's sizes, 1 for the axes beyond the rank.
    void RawImageSizes(unsigned int rank, const std::vector<float> &headerSizes, std::int64_t sizes[4]);

    // The text as a float, without one leading plus sign before a digit or a period; throws
    // boost::bad_lexical_cast when it is not a whole float.
    float ParseFloat(const std::string &text);

    // The text split at runs of separators; a leading or trailing run gives an empty first or
    // last item.
    std::vector<std::string> SplitAtRuns(const std::string &text, bool (*isSeparator)(char));
  } // namespace IO
} // namespace Zelto
