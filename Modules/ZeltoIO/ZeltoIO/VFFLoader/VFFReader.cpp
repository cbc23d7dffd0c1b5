/*
 * Reads VFF images: a text header of key=value lines, each ending in one extra character that is
 * dropped, closed by a line holding only a form feed and followed by raw big-endian pixels.
 * ReadHeader splits each line through ParseLine into a VFFHeader. DoRead checks the bits, rank,
 * sizes and voxel sizes, and checks that the bytes after the header can hold the pixel block. Only
 * then does it hand the file to the raw-image reader with the options SetHeaderOptions builds. It
 * finally replaces the image's placement with an axis-aligned transform whose signs depend on the
 * rank.
 */
#include "VFFReader.h"

#include "ZeltoIOMimeTypes.h"
#include "ZeltoIORawImage.h"

#include <mitkException.h>
#include <mitkIOConstants.h>
#include <mitkImage.h>
#include <mitkLog.h>

#include <itkScalableAffineTransform.h>
#include <usModule.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

namespace Zelto
{
  namespace IO
  {
    namespace
    {
      using VffHeader = VFFReader::VFFHeader;

      // Throws the same exception type as a failed lexical cast, so DoRead's handler treats every
      // bad number alike: it logs an error and returns no image.
      [[noreturn]] void CastFailed() { throw boost::bad_lexical_cast(typeid(std::string), typeid(float)); }

      // A whole number without any sign.
      unsigned int ToUnsigned(const std::string &text)
      {
        unsigned int value = 0;
        // from_chars accepts no sign, no blanks and nothing after the digits, and it reports
        // values too large for unsigned int. So "12" gives 12, while "-1", " 12", "12x", "" and
        // "99999999999" all fail.
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
          CastFailed();
        return value;
      }

      float ToFloat(const std::string &text) { return ParseFloat(text); }

      bool IsBlank(char c) { return c == ' '; }

      // Items separated by runs of blanks; a leading or trailing blank gives an empty item.
      std::vector<std::string> Items(const std::string &value) { return SplitAtRuns(value, IsBlank); }

      // Item k into coordinate k; at most three items.
      void ReadTriple(const std::string &key, const std::string &value, std::array<double, 3> &triple,
                      std::size_t &count)
      {
        // More than three items raise an mitk::Exception, which DoRead reports with the path.
        // Fewer items leave the later coordinates unchanged.
        const std::vector<std::string> items = Items(value);
        if (items.size() > triple.size())
          mitkThrow() << "\"" << key << "\" holds " << items.size() << " values, at most 3 are read";
        for (std::size_t k = 0; k < items.size(); ++k)
          triple[k] = static_cast<double>(ToFloat(items[k]));
        // count keeps the most items that any line of this key gave, so a later, shorter line does
        // not lower it. For example, lines "1 2 3" and then "4" leave 4, 2, 3 with a count of 3.
        count = std::max(count, items.size());
      }

      // The number of sizes a rank needs: 2 for rank 2 or lower, 3 for rank 3 and 4 for rank 4 or
      // higher.
      std::size_t SizesNeeded(unsigned int rank) { return rank > 3 ? 4 : rank > 2 ? 3 : 2; }

      // What keeps the header from giving the raw-image reader's options; empty when nothing.
      std::string VffOptionsProblem(const VffHeader &header)
      {
        // The checks run in order and stop at the first problem; tellp stays 0 until something is
        // written, which also ends the loop over the sizes.
        std::ostringstream problem;
        if (!header.rank)
          problem << "the header has no \"rank\"";
        else if (*header.rank < 2 || *header.rank > 4)
          problem << "the rank is " << *header.rank << ", images of rank 2, 3 or 4 are read";
        else if (header.sizes.size() < SizesNeeded(*header.rank))
          problem << "\"size\" holds " << header.sizes.size() << " values, a rank of " << *header.rank << " needs "
                  << SizesNeeded(*header.rank);
        else
          for (std::size_t i = 0; i < SizesNeeded(*header.rank) && problem.tellp() == 0; ++i)
            if (!IsWholeNumber(header.sizes[i], 1, MaxRawImageSize))
              problem << "the size " << header.sizes[i] << " in \"size\" is not a whole number from 1 to "
                      << static_cast<std::int64_t>(MaxRawImageSize);
        return problem.str();
      }

      std::string VffPixelTypeOf(const VffHeader &header)
      {
        // Empty both when "bits" is missing and when its value gives no pixel type; DoRead tells
        // these two cases apart.
        return header.bits ? RawPixelTypeForBits(static_cast<int>(*header.bits)) : std::string();
      }

      mitk::Vector3D VffSpacingOf(const VffHeader &header)
      {
        // The voxel size of each axis is "spacing" times "elementsize", so a spacing of 0.5 with
        // an elementsize of 2 gives 1.
        mitk::Vector3D spacing;
        for (unsigned int k = 0; k < 3; ++k)
          spacing[k] = header.spacing[k] * static_cast<double>(header.elementSize);
        return spacing;
      }
    } // namespace

    VFFReader::VFFReader() : AbstractFileReader(GetVFFImageMimeType(), GetVFFImageDescription())
    {
      RegisterService(us::ModuleRegistry::GetModule("ZeltoIO")->GetModuleContext());
    }

    VFFReader::VFFReader(const VFFReader &other) : AbstractFileReader(other) {}

    VFFReader::~VFFReader() = default;

    VFFReader *VFFReader::Clone() const { return new VFFReader(*this); }

    void VFFReader::ParseLine(const std::string &line, std::string &key, std::string &value) const
    {
      // The value runs from just after the first "=" to the end of the line, less one character.
      // "rank=3;" gives key "rank" and value "3", and "rank=" gives an empty value. A line with no
      // "=" becomes both key and value, so it matches only a key spelled like the whole line.
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos)
      {
        key = line;
        value = line;
        return;
      }
      key = line.substr(0, equals);
      const std::size_t rest = line.size() - equals - 1;
      value = rest > 0 ? line.substr(equals + 1, rest - 1) : std::string();
    }

    VFFReader::VFFHeader VFFReader::ReadHeader(std::istream &stream) const
    {
      VFFHeader header;
      bool elementSizeRead = false;
      std::string line;
      std::string key;
      std::string value;
      // A line ended by the end of the file, not by a line feed, is not read.
      while (std::getline(stream, line) && !stream.eof())
      {
        // A line holding only a form feed ends the header, and the stream then stands at the first
        // byte after it.
        if (line == "\f")
          break;
        ParseLine(line, key, value);
        // Unknown keys are ignored. A key seen twice overwrites single values and triple
        // coordinates, while every "size" line appends to the sizes.
        if (key == "rank")
          header.rank = ToUnsigned(value);
        else if (key == "type")
          header.type = value;
        else if (key == "size")
          for (const std::string &item : Items(value))
            header.sizes.push_back(ToFloat(item));
        else if (key == "origin")
          ReadTriple(key, value, header.origin, header.originValues);
        else if (key == "bands")
        {
          if (ToUnsigned(value) != 1)
            MITK_WARN("ZeltoIO") << "bands in header is not equal to 1. Loading might fails.";
        }
        else if (key == "bits")
          header.bits = ToUnsigned(value);
        else if (key == "format")
        {
          if (value != "slice" && value != "base")
            MITK_WARN("ZeltoIO") << "Key 'format' in header is not equal to 'slice' or 'base' Loading might fails.";
        }
        else if (key == "reverse_order")
        {
          if (value != "no")
            MITK_WARN("ZeltoIO") << "Key 'reverse_order' in header is not equal to 'no'. Loading might fails.";
        }
        else if (key == "spacing")
          ReadTriple(key, value, header.spacing, header.spacingValues);
        else if (key == "elementsize")
        {
          header.elementSize = ToFloat(value);
          elementSizeRead = true;
        }
      }
      // A 2D image, or a header with no rank, gets a z spacing of 1, which is later multiplied by
      // "elementsize"; "elementsize" itself defaults to 1 when absent.
      if (!header.rank || *header.rank <= 2)
        header.spacing[2] = 1.0;
      if (!elementSizeRead)
        header.elementSize = 1.0f;
      return header;
    }

    void VFFReader::SetHeaderOptions(const VFFHeader &header, mitk::IFileReader::Options &options)
    {
      const std::string problem = VffOptionsProblem(header);
      if (!problem.empty())
        mitkThrow() << "Cannot make the options of a VFF header: " << problem;

      const std::string pixelType = VffPixelTypeOf(header);
      if (!pixelType.empty())
        options[mitk::IOConstants::PIXEL_TYPE()] = pixelType;
      options[mitk::IOConstants::DIMENSION()] = *header.rank;
      options[mitk::IOConstants::SIZE_X()] = static_cast<int>(header.sizes[0]);
      options[mitk::IOConstants::SIZE_Y()] = static_cast<int>(header.sizes[1]);
      // A two-dimensional image is one slice, whatever a third size says.
      options[mitk::IOConstants::SIZE_Z()] = *header.rank > 2 ? static_cast<int>(header.sizes[2]) : 1;
      if (*header.rank > 3)
        options[mitk::IOConstants::SIZE_T()] = header.sizes[3];
      // ReadHeader reads no byte-order key, so pixels are always taken as big-endian.
      options[mitk::IOConstants::ENDIANNESS()] = mitk::IOConstants::ENDIANNESS_BIG();
    }

    std::vector<itk::SmartPointer<mitk::BaseData>> VFFReader::DoRead()
    {
      const std::string path = GetInputLocation();
      std::ifstream stream(path, std::ios::binary);
      if (!stream)
        mitkThrow() << "Cannot read the VFF image " << path << ": the file cannot be opened";

      VFFHeader header;
      try
      {
        // A bad number ends the read with a logged error and an empty result, while an
        // mitk::Exception from a malformed triple is rethrown with the path.
        header = ReadHeader(stream);
      }
      catch (const boost::bad_lexical_cast &)
      {
        MITK_ERROR("ZeltoIO") << "Error while reading header. A lexical cast failed to read a number.";
        return {};
      }
      catch (const mitk::Exception &error)
      {
        mitkThrow() << "Cannot read the VFF image " << path << ": " << error.GetDescription();
      }
      // After the form-feed line the stream is where the pixels may start; without one the header
      // ran to the end of the file.
      const bool formFeedRead = stream.good();
      // Without the form feed, headerEnd is 0, so the whole file counts as room for the pixels.
      const std::streamoff headerEnd = formFeedRead ? static_cast<std::streamoff>(stream.tellg()) : 0;

      // "bits" is checked apart from the other options so that a missing value and an unsupported
      // one get separate messages.
      if (!header.bits)
        mitkThrow() << "Cannot read the VFF image " << path << ": the header has no \"bits\"";
      if (VffPixelTypeOf(header).empty())
        mitkThrow() << "Cannot read the VFF image " << path << ": \"bits\" is " << *header.bits
                    << ", pixels of 8, 16, 32 or 64 bits are read";
      std::string problem = VffOptionsProblem(header);
      if (problem.empty())
      {
        const std::size_t needed = *header.rank > 2 ? 3 : 2;
        const mitk::Vector3D spacing = VffSpacingOf(header);
        // Rank 2 needs x and y spacing, while rank 3 or 4 also needs z. All three axes are then
        // tested, so for rank 2 z is checked as 1 times "elementsize". The test !(size > 0) also
        // refuses NaN, and an elementsize of 0 already fails at axis 0.
        if (header.spacingValues < needed)
          problem = "\"spacing\" holds " + std::to_string(header.spacingValues) + " values, a rank of " +
                    std::to_string(*header.rank) + " needs " + std::to_string(needed);
        else
          for (unsigned int k = 0; k < 3 && problem.empty(); ++k)
            if (!std::isfinite(spacing[k]) || !(spacing[k] > 0))
            {
              std::ostringstream text;
              text << "the voxel size along axis " << k << " is " << spacing[k]
                   << ", it must be a finite number above 0 (\"spacing\" times \"elementsize\")";
              problem = text.str();
            }
      }
      if (!problem.empty())
        mitkThrow() << "Cannot read the VFF image " << path << ": " << problem;

      mitk::IFileReader::Options options;
      SetHeaderOptions(header, options);

      const std::uint64_t fileBytes = FileSizeOf(path, "VFF");
      // Subtracting at most fileBytes keeps available from wrapping below zero when the header end
      // lies beyond the reported file size.
      const std::uint64_t available = fileBytes - std::min<std::uint64_t>(fileBytes, static_cast<std::uint64_t>(headerEnd));
      std::int64_t sizes[4];
      RawImageSizes(*header.rank, header.sizes, sizes);
      std::uint64_t pixelBytes = 0;
      // Bytes per pixel are bits / 8. A 256 x 256 x 10 image of 16 bits takes 2 bytes per pixel,
      // so 1310720 bytes must fit in available.
      if (!PixelBlockBytes(sizes, 4, *header.bits / 8, available, pixelBytes))
        mitkThrow() << "Cannot read the VFF image " << path << ": the file holds " << available << " bytes"
                    << (formFeedRead ? " after its header" : "") << ", too few for " << sizes[0] << " x " << sizes[1]
                    << " x " << sizes[2] << " x " << sizes[3] << " pixels of " << *header.bits << " bits";

      const mitk::Image::Pointer image = ReadRawImage(path, options, "VFF");
      // Only the geometry of the first time step is placed.
      mitk::TimeGeometry *timeGeometry = image->GetTimeGeometry();
      mitk::BaseGeometry *geometry = timeGeometry ? timeGeometry->GetGeometryForTimeStep(0) : nullptr;
      if (!geometry)
        mitkThrow() << "Cannot read the VFF image " << path << ": the image read has no geometry";

      const double e = static_cast<double>(header.elementSize);
      const double sx = header.spacing[0];
      const double sy = header.spacing[1];
      const double sz = header.spacing[2];
      itk::ScalableAffineTransform<double, 3>::MatrixType matrix;
      matrix.Fill(0.0);
      // Images of rank 3 and 4 flip x and y, while 2D images flip only y and keep a z of 1. With
      // spacing 1, 1, 2 and elementsize 0.5, rank 3 gives the diagonal -0.5, -0.5, 1, and rank 2
      // gives 0.5, -0.5, 1.
      if (*header.rank > 2)
      {
        matrix(0, 0) = -sx * e;
        matrix(1, 1) = -sy * e;
        matrix(2, 2) = sz * e;
      }
      else
      {
        matrix(0, 0) = sx * e;
        matrix(1, 1) = -sy * e;
        matrix(2, 2) = 1.0;
      }
      auto transform = itk::ScalableAffineTransform<double, 3>::New();
      transform->SetMatrix(matrix);
      // The new transform, which replaces the geometry's own, carries the axis signs. SetSpacing
      // then gives the voxel sizes from VffSpacingOf, which the checks above keep finite and above
      // 0.
      geometry->SetIndexToWorldTransform(transform);
      geometry->SetSpacing(VffSpacingOf(header));
      CheckGridRead(*geometry, path, "VFF");

      return {image.GetPointer()};
    }
  } // namespace IO
} // namespace Zelto
