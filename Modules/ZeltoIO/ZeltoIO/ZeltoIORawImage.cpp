/*
 * Helpers shared by the image readers. Some check header numbers before anything is read: whole
 * numbers, pixel-block bytes without overflow, usable directions. Others map bits to the raw
 * reader's pixel types and parse floats and separated lists. A reader then reads the pixels with a
 * private copy of the registered raw-image reader and checks the resulting geometry. Every failure
 * throws, naming the format and the file.
 */
#include "ZeltoIORawImage.h"

#include <mitkException.h>
#include <mitkFileReaderRegistry.h>
#include <mitkIOConstants.h>
#include <mitkItkImageIO.h>

#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <typeinfo>

namespace Zelto
{
  namespace IO
  {
    mitk::Image::Pointer ReadRawImage(const std::string &path, const mitk::IFileReader::Options &options,
                                      const std::string &format)
    {
      const auto readers = mitk::FileReaderRegistry::GetReadersForName("*.raw");
      // A copy of its own: the shared reader keeps neither this input nor these options.
      std::unique_ptr<mitk::IFileReader> reader(readers.at(0)->Clone());
      if (!reader)
        mitkThrow() << "Cannot read the " << format << " image " << path << ": the raw-image reader cannot be copied";
      reader->SetInput(path);
      reader->SetOptions(options);
      const auto read = reader->Read();
      // An empty result, or a first item that is not an mitk::Image, both end in the same
      // exception.
      auto *image = read.empty() ? nullptr : dynamic_cast<mitk::Image *>(read.front().GetPointer());
      if (!image)
        mitkThrow() << "Cannot read the " << format << " image " << path << ": the raw-image reader gave no image";
      return image;
    }

    std::uint64_t FileSizeOf(const std::string &path, const std::string &format)
    {
      std::error_code error;
      // The error_code overload of file_size, so a missing or unreadable file becomes an
      // mitk::Exception naming the file rather than a filesystem_error.
      const auto size = std::filesystem::file_size(path, error);
      if (error)
        mitkThrow() << "Cannot read the " << format << " image " << path << ": " << error.message();
      return size;
    }

    // Example: sizes {256, 256, 10} with 2 bytes per pixel gives bytes 2, then 512, then 131072,
    // then 1310720, provided no step exceeds the limit. A zero size makes the result 0.
    bool PixelBlockBytes(const std::int64_t *sizes, unsigned int count, std::uint64_t bytesPerPixel,
                         std::uint64_t limit, std::uint64_t &bytes)
    {
      bytes = bytesPerPixel;
      if (bytes > limit)
        return false;
      for (unsigned int i = 0; i < count; ++i)
      {
        // A negative size fails. Testing bytes > limit / size before multiplying is equivalent to
        // testing bytes * size > limit for integers, so the product is never formed when it would
        // exceed the limit.
        if (sizes[i] < 0 || (sizes[i] > 0 && bytes > limit / static_cast<std::uint64_t>(sizes[i])))
          return false;
        bytes *= static_cast<std::uint64_t>(sizes[i]);
      }
      return true;
    }

    void CheckGridRead(const mitk::BaseGeometry &geometry, const std::string &path, const std::string &format)
    {
      const auto &matrix = geometry.GetIndexToWorldTransform()->GetMatrix();
      double columns[3][3];
      double origin[3];
      for (unsigned int r = 0; r < 3; ++r)
      {
        // Copies column c of the index-to-world matrix into columns[c], the column-major layout
        // that GridProblem takes. An empty problem text means the grid passes.
        for (unsigned int c = 0; c < 3; ++c)
          columns[c][r] = matrix[r][c];
        origin[r] = geometry.GetOrigin()[r];
      }
      const std::string problem = mitk::ItkImageIO::GridProblem(columns, origin);
      if (!problem.empty())
        mitkThrow() << "Cannot read the " << format << " image " << path << ": " << problem;
    }

    bool DirectionsAreUsable(const double columns[3][3])
    {
      double unit[3][3];
      for (unsigned int c = 0; c < 3; ++c)
      {
        // Each column is scaled to unit length first, so the spacing, which scales the columns,
        // does not affect the test. A zero, infinite or NaN length fails at once.
        const double norm = std::hypot(columns[c][0], columns[c][1], columns[c][2]);
        if (!std::isfinite(norm) || !(norm > 0))
          return false;
        for (unsigned int r = 0; r < 3; ++r)
          unit[c][r] = columns[c][r] / norm;
      }
      // The determinant of the unit columns, expanded along the first one. The identity gives 1;
      // two parallel columns give 0, which fails the 1e-6 bound.
      const double determinant = unit[0][0] * (unit[1][1] * unit[2][2] - unit[1][2] * unit[2][1]) -
                                 unit[0][1] * (unit[1][0] * unit[2][2] - unit[1][2] * unit[2][0]) +
                                 unit[0][2] * (unit[1][0] * unit[2][1] - unit[1][1] * unit[2][0]);
      return std::abs(determinant) > 1e-6;
    }

    bool IsWholeNumber(double value, double least, double most)
    {
      // NaN fails the isfinite test. For example, 3.0 passes and 3.5 fails because trunc gives 3.
      return std::isfinite(value) && value >= least && value <= most && std::trunc(value) == value;
    }

    std::string RawPixelTypeForBits(int bits)
    {
      switch (bits)
      {
        case 8:
          return mitk::IOConstants::PIXEL_TYPE_CHAR();
        case 16:
          return mitk::IOConstants::PIXEL_TYPE_SHORT();
        case 32:
          return mitk::IOConstants::PIXEL_TYPE_FLOAT();
        case 64:
          return mitk::IOConstants::PIXEL_TYPE_DOUBLE();
        default:
          return {};
      }
    }

    std::string RawPixelTypeForIntegerBits(int bits)
    {
      // 32 bits map to int rather than float, and 64 bits map to nothing. Every other value falls
      // through to RawPixelTypeForBits, so 8 gives char, 16 gives short, and anything else gives
      // empty.
      return bits == 32 ? mitk::IOConstants::PIXEL_TYPE_INT() : bits == 64 ? std::string() : RawPixelTypeForBits(bits);
    }

    void RawImageSizes(unsigned int rank, const std::vector<float> &headerSizes, std::int64_t sizes[4])
    {
      // The floats are truncated toward zero. Indices 0 and 1 are always read, and 2 and 3 only
      // above ranks 2 and 3, so the vector must hold that many values.
      sizes[0] = static_cast<std::int64_t>(headerSizes[0]);
      sizes[1] = static_cast<std::int64_t>(headerSizes[1]);
      sizes[2] = rank > 2 ? static_cast<std::int64_t>(headerSizes[2]) : 1;
      sizes[3] = rank > 3 ? static_cast<std::int64_t>(headerSizes[3]) : 1;
    }

    float ParseFloat(const std::string &text)
    {
      std::string_view view(text);
      // std::from_chars does not accept a leading plus. One plus is stripped when something other
      // than another sign follows it. "+1.5" reads as 1.5, while "++1", "+-1" and "+" alone stay
      // as they are and fail.
      if (view.size() > 1 && view[0] == '+' && view[1] != '+' && view[1] != '-')
        view.remove_prefix(1);
      float value = 0;
      const auto result = std::from_chars(view.data(), view.data() + view.size(), value);
      // Trailing characters such as "1.5x", an empty text and an out-of-range value all throw the
      // same bad_lexical_cast.
      if (view.empty() || result.ec != std::errc() || result.ptr != view.data() + view.size())
        throw boost::bad_lexical_cast(typeid(std::string), typeid(float));
      return value;
    }

    std::vector<std::string> SplitAtRuns(const std::string &text, bool (*isSeparator)(char))
    {
      // Starts with one item, so an empty text gives [""]. A separator run opens a new item only
      // at its first character. With blanks as separators, " a  b" gives ["", "a", "b"] and "a b "
      // gives ["a", "b", ""].
      std::vector<std::string> items(1);
      bool inRun = false;
      for (char c : text)
      {
        if (isSeparator(c))
        {
          if (!inRun)
            items.emplace_back();
          inRun = true;
        }
        else
        {
          items.back().push_back(c);
          inRun = false;
        }
      }
      return items;
    }
  } // namespace IO
} // namespace Zelto
