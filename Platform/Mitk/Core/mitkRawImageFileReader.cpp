/*
 * Reads an image of raw pixels whose layout comes only from the reader's options. An option reader
 * checks that each option is present and has the right type, and turns numbers of any arithmetic
 * type into range-checked whole numbers. DoRead uses it to get the pixel type, byte order,
 * dimension and sizes, then checks that the file is long enough. It reads the pixel block from the
 * end of the file straight into the image buffer and swaps bytes when the file's byte order
 * differs from the host's.
 */
#include "mitkRawImageFileReader.h"

#include "mitkException.h"
#include "mitkIOConstants.h"
#include "mitkIOMimeTypes.h"
#include "mitkImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>

namespace mitk
{
  namespace
  {
    template <class T>
    std::optional<double> AsNumber(const us::Any &value)
    {
      // std::any_cast on a pointer yields null unless the stored type is exactly T, so a long
      // never matches int.
      if (const T *number = std::any_cast<T>(&value))
        return static_cast<double>(*number);
      return std::nullopt;
    }

    // Any arithmetic type; nothing for another type.
    std::optional<double> NumberOf(const us::Any &value)
    {
      // The types are tried in order and at most one can match; each match is widened to double
      // for the range check.
      for (const auto &convert : {AsNumber<int>, AsNumber<unsigned int>, AsNumber<long>, AsNumber<unsigned long>,
                                  AsNumber<long long>, AsNumber<unsigned long long>, AsNumber<short>,
                                  AsNumber<unsigned short>, AsNumber<float>, AsNumber<double>})
        if (const auto number = convert(value))
          return number;
      return std::nullopt;
    }

    class OptionReader
    {
    public:
      // Only references are kept, so this object must not outlive the options and path it was
      // given; DoRead keeps both as locals.
      OptionReader(const IFileReader::Options &options, const std::string &path) : m_Options(options), m_Path(path) {}

      bool Has(const std::string &name) const { return m_Options.count(name) > 0; }

      std::string Text(const std::string &name) const
      {
        const auto found = m_Options.find(name);
        if (found == m_Options.end())
          mitkThrow() << "Cannot read the raw image " << m_Path << ": the option \"" << name << "\" is not set";
        if (const auto *text = std::any_cast<std::string>(&found->second))
          return *text;
        mitkThrow() << "Cannot read the raw image " << m_Path << ": the option \"" << name << "\" is not a text";
      }

      // A whole number from `least` to `most`.
      std::int64_t Whole(const std::string &name, std::int64_t least, std::int64_t most) const
      {
        const auto found = m_Options.find(name);
        if (found == m_Options.end())
          mitkThrow() << "Cannot read the raw image " << m_Path << ": the option \"" << name << "\" is not set";
        const auto number = NumberOf(found->second);
        if (!number)
          mitkThrow() << "Cannot read the raw image " << m_Path << ": the option \"" << name << "\" is not a number";
        // The negated test also rejects NaN, since every comparison with NaN is false. Example:
        // for the range 2 to 4, 3.0 passes, 2.5 fails the whole-number test and 5 fails the range.
        if (!(*number >= static_cast<double>(least) && *number <= static_cast<double>(most)) ||
            std::trunc(*number) != *number)
          mitkThrow() << "Cannot read the raw image " << m_Path << ": the option \"" << name << "\" is " << *number
                      << ", it must be a whole number from " << least << " to " << most;
        // The range check comes first, so this cast cannot overflow.
        return static_cast<std::int64_t>(*number);
      }

    private:
      const IFileReader::Options &m_Options;
      const std::string &m_Path;
    };

    PixelType PixelTypeNamed(const std::string &name, const std::string &path)
    {
      if (name == IOConstants::PIXEL_TYPE_CHAR())
        return MakePixelType<char>();
      if (name == IOConstants::PIXEL_TYPE_SHORT())
        return MakePixelType<short>();
      if (name == IOConstants::PIXEL_TYPE_INT())
        return MakePixelType<int>();
      if (name == IOConstants::PIXEL_TYPE_FLOAT())
        return MakePixelType<float>();
      if (name == IOConstants::PIXEL_TYPE_DOUBLE())
        return MakePixelType<double>();
      mitkThrow() << "Cannot read the raw image " << path << ": the pixel type \"" << name
                  << "\" is not one of char, short, int, float and double";
    }

    bool HostIsBigEndian()
    {
      const std::uint16_t probe = 1;
      unsigned char first = 0;
      std::copy_n(reinterpret_cast<const unsigned char *>(&probe), 1, &first);
      // The value 1 stores its low byte first on a little-endian host, so a zero first byte means
      // the host is big-endian.
      return first == 0;
    }
  } // namespace

  RawImageFileReader::RawImageFileReader() : AbstractFileReader(IOMimeTypes::RAW_MIMETYPE(), "Raw image") {}

  std::vector<itk::SmartPointer<BaseData>> RawImageFileReader::DoRead()
  {
    const std::string path = GetInputLocation();
    const IFileReader::Options all = GetOptions();
    const OptionReader options(all, path);

    const PixelType pixelType = PixelTypeNamed(options.Text(IOConstants::PIXEL_TYPE()), path);
    const std::string endianness = options.Text(IOConstants::ENDIANNESS());
    if (endianness != IOConstants::ENDIANNESS_BIG() && endianness != IOConstants::ENDIANNESS_LITTLE())
      mitkThrow() << "Cannot read the raw image " << path << ": the byte order \"" << endianness << "\" is neither \""
                  << IOConstants::ENDIANNESS_BIG() << "\" nor \"" << IOConstants::ENDIANNESS_LITTLE() << "\"";

    const auto dimension = static_cast<unsigned int>(options.Whole(IOConstants::DIMENSION(), 2, 4));
    constexpr std::int64_t MaxSize = std::numeric_limits<std::int32_t>::max();
    const std::string sizeNames[4] = {IOConstants::SIZE_X(), IOConstants::SIZE_Y(), IOConstants::SIZE_Z(),
                                      IOConstants::SIZE_T()};
    // Axes beyond the dimension stay 1, so the block size formula works for every dimension.
    unsigned int sizes[4] = {1, 1, 1, 1};
    for (unsigned int i = 0; i < 4; ++i)
    {
      // Each axis within the dimension needs a size. An axis above it may be given only as 1:
      // dimension 2 with SIZE_Z 3 throws, while SIZE_Z 1 passes.
      if (i < dimension)
        sizes[i] = static_cast<unsigned int>(options.Whole(sizeNames[i], 1, MaxSize));
      else if (options.Has(sizeNames[i]) && options.Whole(sizeNames[i], 1, MaxSize) != 1)
        mitkThrow() << "Cannot read the raw image " << path << ": the option \"" << sizeNames[i]
                    << "\" is above 1 for an image of " << dimension << " dimensions";
    }

    // Each size is below 2^31 and a pixel at most 8 bytes: the product is checked step by step.
    std::error_code error;
    const auto fileSize = std::filesystem::file_size(path, error);
    if (error)
      mitkThrow() << "Cannot read the raw image " << path << ": " << error.message();
    std::uint64_t block = pixelType.GetSize();
    for (unsigned int size : sizes)
    {
      // The loop stops as soon as the block exceeds the file, so the next factor is never applied
      // to a value already above the file size.
      block *= size;
      if (block > fileSize)
        break;
    }
    if (block > fileSize)
    {
      // long double is used only to build the message, because the full product may exceed what
      // block can hold.
      const long double wanted = static_cast<long double>(sizes[0]) * sizes[1] * sizes[2] * sizes[3] * pixelType.GetSize();
      mitkThrow() << "Cannot read the raw image " << path << ": the file holds " << fileSize << " bytes, fewer than the "
                  << wanted << " bytes of " << sizes[0] << " x " << sizes[1] << " x " << sizes[2] << " x " << sizes[3]
                  << " pixels of type " << pixelType.GetComponentTypeAsString();
    }

    std::ifstream file(path, std::ios::binary);
    if (!file)
      mitkThrow() << "Cannot read the raw image " << path << ": the file cannot be opened";
    auto image = Image::New();
    image->Initialize(pixelType, dimension, sizes);
    // The pixel block is the tail of the file. Example: 256 x 256 float pixels take 262144 bytes,
    // so a 262400-byte file is read from byte 256 on.
    file.seekg(static_cast<std::streamoff>(fileSize - block));
    file.read(static_cast<char *>(image->GetData()), static_cast<std::streamsize>(block));
    // gcount catches a short read, for example when the file shrank after its size was taken.
    if (!file || static_cast<std::uint64_t>(file.gcount()) != block)
      mitkThrow() << "Cannot read the raw image " << path << ": reading its " << block << " bytes of pixels failed";

    const std::size_t bytes = pixelType.GetSize();
    // One-byte pixels need no swap. Example: a big-endian short stored as 01 02 becomes 02 01 on a
    // little-endian host.
    if (bytes > 1 && (endianness == IOConstants::ENDIANNESS_BIG()) != HostIsBigEndian())
    {
      auto *data = static_cast<unsigned char *>(image->GetData());
      for (std::uint64_t offset = 0; offset < block; offset += bytes)
        std::reverse(data + offset, data + offset + bytes);
    }
    // The buffer was filled directly through GetData, so the image has to be marked modified
    // explicitly.
    image->Modified();
    return {image.GetPointer()};
  }
} // namespace mitk
