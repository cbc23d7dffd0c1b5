/*
 * Reads FDF images, whose text header ends at a NUL byte followed by the pixel block. ReadHeader
 * splits each header line into tokens and stores the value of every known key in an FDFHeader
 * member chosen through the Keys table. OptionsProblem and GeometryProblem check the header, and
 * SetHeaderOptions turns it into the raw-image reader's options. DoRead checks the size of the
 * pixel block and reads the pixels through ReadRawImage. It then overwrites orientation, spacing
 * and origin from the header, converted with SPACING_TO_MM_RATIO.
 */
#include "FDFReader.h"

#include "ZeltoIOMimeTypes.h"
#include "ZeltoIORawImage.h"

#include <mitkIOConstants.h>
#include <mitkImage.h>
#include <mitkLog.h>

#include <usModule.h>
#include <vtkMatrix4x4.h>
#include <vtkSmartPointer.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <variant>

namespace Zelto
{
  namespace IO
  {
    namespace
    {
      using Header = FDFReader::FDFHeader;
      using Member = std::variant<std::optional<float> Header::*,
                                  std::optional<int> Header::*,
                                  std::string Header::*,
                                  std::vector<float> Header::*,
                                  std::vector<std::string> Header::*>;

      // A header key, spelled as the second token of a line spells it, with the member that takes
      // its value; the alternative held by the variant decides how the value is parsed.
      struct Key
      {
        const char *name;
        Member member;
      };

      // Names carry the "*" or "[]" marks exactly as they appear in the token. Matching is
      // case-sensitive, so "TE" and "te" fill different members. Each name occurs once in the
      // table.
      const Key Keys[] = {
        {"rank", &Header::rank},
        {"*spatial_rank", &Header::spatial_rank},
        {"*storage", &Header::storage},
        {"bits", &Header::bits},
        {"*type", &Header::type},
        {"matrix[]", &Header::matrix},
        {"*abscissa", &Header::abscissa},
        {"*ordinate", &Header::ordinate},
        {"span[]", &Header::span},
        {"origin[]", &Header::origin},
        {"*nucleus[]", &Header::nucleus},
        {"nucfreq[]", &Header::nucfreq},
        {"location[]", &Header::location},
        {"roi[]", &Header::roi},
        {"gap", &Header::gap},
        {"*file", &Header::file},
        {"slice_no", &Header::slice_no},
        {"slices", &Header::slices},
        {"echo_no", &Header::echo_no},
        {"echoes", &Header::echoes},
        {"TE", &Header::TE},
        {"te", &Header::te},
        {"TR", &Header::TR},
        {"tr", &Header::tr},
        {"ro_size", &Header::ro_size},
        {"pe_size", &Header::pe_size},
        {"*sequence", &Header::sequence},
        {"*studyid", &Header::studyid},
        {"*position1", &Header::position1},
        {"*position2", &Header::position2},
        {"TI", &Header::TI},
        {"ti", &Header::ti},
        {"array_index", &Header::array_index},
        {"array_dim", &Header::array_dim},
        {"image", &Header::image},
        {"display_order", &Header::display_order},
        {"bigendian", &Header::bigendian},
        {"imagescale", &Header::imagescale},
        {"psi", &Header::psi},
        {"phi", &Header::phi},
        {"theta", &Header::theta},
        {"dro", &Header::dro},
        {"dpe", &Header::dpe},
        {"dsl", &Header::dsl},
        {"bvalue", &Header::bvalue},
        {"orientation[]", &Header::orientation},
        {"checksum", &Header::checksum},
      };

      // Only these five characters separate tokens, and '=' is not one of them. ReadHeader
      // therefore expects the value at the fourth token, after the type, the name and the '='.
      bool IsSeparator(char c) { return c == ',' || c == '{' || c == '}' || c == ';' || c == ' '; }

      std::vector<std::string> Tokens(const std::string &line) { return SplitAtRuns(line, IsSeparator); }

      // The text without one leading plus sign before a digit or a period.
      std::string_view WithoutPlus(const std::string &text)
      {
        std::string_view view(text);
        // A second sign after the plus is kept, so "++1" and "+-1" stay unparsable. "+7" becomes
        // "7", which from_chars needs because it accepts no plus sign.
        if (view.size() > 1 && view[0] == '+' && view[1] != '+' && view[1] != '-')
          view.remove_prefix(1);
        return view;
      }

      // The whole text must parse as a decimal int. An empty text, a value out of int range or
      // trailing characters (as in "12abc" or "1.5") throw the same boost::bad_lexical_cast that
      // ReadHeader catches.
      int ToInt(const std::string &text)
      {
        const std::string_view view = WithoutPlus(text);
        int value = 0;
        const auto result = std::from_chars(view.data(), view.data() + view.size(), value);
        if (view.empty() || result.ec != std::errc() || result.ptr != view.data() + view.size())
          throw boost::bad_lexical_cast(typeid(std::string), typeid(int));
        return value;
      }

      // What keeps the header from giving the raw-image reader's options; empty when nothing.
      std::string OptionsProblem(const Header &header)
      {
        std::ostringstream problem;
        if (!header.rank)
          problem << "the header has no \"rank\"";
        else if (!IsWholeNumber(*header.rank, 2, 4))
          problem << "the rank is " << *header.rank << ", images of rank 2, 3 or 4 are read";
        else if (!header.bigendian)
          problem << "the header has no \"bigendian\"";
        else
        {
          // The rank is a whole number from 2 to 4 here, so needed equals the rank; for example, a
          // rank of 3.0 needs matrix[0] to matrix[2].
          const std::size_t needed = *header.rank > 3 ? 4 : *header.rank > 2 ? 3 : 2;
          if (header.matrix.size() < needed)
            problem << "\"matrix[]\" holds " << header.matrix.size() << " values, a rank of " << *header.rank
                    << " needs " << needed;
          else
            for (std::size_t i = 0; i < needed && problem.tellp() == 0; ++i)
              if (!IsWholeNumber(header.matrix[i], 1, MaxRawImageSize))
                problem << "the size " << header.matrix[i] << " in \"matrix[]\" is not a whole number from 1 to "
                        << static_cast<std::int64_t>(MaxRawImageSize);
        }
        return problem.str();
      }

      // Indexes roi and matrix unchecked. Callers run it only after OptionsProblem and
      // GeometryProblem have checked their sizes. Axes 0 and 1, and axis 2 when matrix has three
      // sizes, get roi over matrix, so a roi of 25.6 over 256 gives 0.1 before SPACING_TO_MM_RATIO
      // is applied. A 2D header takes its third spacing from roi[2] when present, else 1.
      float SpacingOf(const Header &header, std::size_t k)
      {
        if (k < 2 || header.matrix.size() >= 3)
          return header.roi[k] / header.matrix[k] * FDFReader::SPACING_TO_MM_RATIO;
        return header.roi.size() >= 3 ? FDFReader::SPACING_TO_MM_RATIO * header.roi[2] : 1.0f;
      }

      // What keeps the header from placing the image; empty when nothing. Called after the
      // options' check.
      std::string GeometryProblem(const Header &header)
      {
        std::ostringstream problem;
        // A third roi value is needed once matrix has a third size, because SpacingOf then divides
        // roi[2] by matrix[2].
        const std::size_t roiNeeded = header.matrix.size() >= 3 ? 3 : 2;
        if (header.roi.size() < roiNeeded)
        {
          problem << "\"roi[]\" holds " << header.roi.size() << " values, " << roiNeeded << " are needed";
          return problem.str();
        }
        for (std::size_t k = 0; k < 3; ++k)
        {
          const float spacing = SpacingOf(header, k);
          // The test !(spacing > 0) also rejects NaN, which fails every comparison. A roi value of
          // 0 gives a spacing of 0 and is refused here.
          if (!std::isfinite(spacing) || !(spacing > 0))
          {
            problem << "the voxel size along axis " << k << " is " << spacing
                    << " mm, it must be a finite number above 0 (\"roi[]\" and \"matrix[]\")";
            return problem.str();
          }
        }
        // Two origin values suffice; a third is checked when present, and DoRead places a missing
        // third at 0.
        if (header.origin.size() < 2)
        {
          problem << "\"origin[]\" holds " << header.origin.size() << " values, at least 2 are needed";
          return problem.str();
        }
        for (std::size_t k = 0; k < std::min<std::size_t>(header.origin.size(), 3); ++k)
          if (!std::isfinite(header.origin[k] * FDFReader::SPACING_TO_MM_RATIO))
          {
            problem << "the origin value " << header.origin[k] << " is not finite in millimetres";
            return problem.str();
          }
        // Any count other than nine leaves the orientation unchecked and unused. The nine values
        // are read column by column: orientation[3c + r] is row r of column c, the same order
        // DoRead uses for the matrix.
        if (header.orientation.size() == FDFReader::TOTAL_ELEM_IN_3x3_MATRIX)
        {
          double columns[3][3];
          for (int c = 0; c < FDFReader::ELEM_3x3_MATRIX; ++c)
            for (int r = 0; r < FDFReader::ELEM_3x3_MATRIX; ++r)
              columns[c][r] = header.orientation[FDFReader::ELEM_3x3_MATRIX * c + r];
          if (!DirectionsAreUsable(columns))
            problem << "the directions of \"orientation[]\" are not finite or do not span space";
        }
        return problem.str();
      }

      // "*storage" is "integer" (double quotes included as the header writes them) for pixels
      // of whole numbers, which "bits" alone does not tell from floats of 32 or 64 bits.
      bool StoresIntegers(const Header &header) { return header.storage == "\"integer\""; }

      // Returns empty when "bits" is missing, not finite, or beyond plus or minus 1000; that bound
      // keeps the cast to int in range. Otherwise "*storage" picks the integer or the general
      // width mapping, and DoRead treats an empty result as a width it does not read.
      std::string PixelTypeOf(const Header &header)
      {
        if (!header.bits || !std::isfinite(*header.bits) || std::abs(*header.bits) > 1000)
          return {};
        const int bits = static_cast<int>(*header.bits);
        return StoresIntegers(header) ? RawPixelTypeForIntegerBits(bits) : RawPixelTypeForBits(bits);
      }
    } // namespace

    // Registers the reader as a service of the ZeltoIO module; the copy constructor registers
    // nothing.
    FDFReader::FDFReader() : AbstractFileReader(GetFDFImageMimeType(), GetFDFImageDescription())
    {
      RegisterService(us::ModuleRegistry::GetModule("ZeltoIO")->GetModuleContext());
    }

    FDFReader::FDFReader(const FDFReader &other) : AbstractFileReader(other) {}

    FDFReader::~FDFReader() = default;

    FDFReader *FDFReader::Clone() const { return new FDFReader(*this); }

    float FDFReader::ToFloat(const std::string &text) { return ParseFloat(text); }

    FDFReader::FDFHeader FDFReader::ReadHeader(std::istream &stream)
    {
      FDFHeader header;
      std::string text;
      // Reads up to the first NUL byte and consumes it, which leaves the stream at the first pixel
      // byte. Without a NUL, getline reaches the end of the file and sets eofbit, which DoRead
      // tests.
      std::getline(stream, text, '\0');

      std::size_t start = 0;
      while (start < text.size())
      {
        // Lines are split at '\n' only. A '\r' before it stays in the line and, not being a
        // separator, ends up inside the last token.
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
          end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty())
          continue;

        const std::vector<std::string> tokens = Tokens(line);
        // A line needs the type, the name, the '=' and at least one value; shorter lines are
        // skipped.
        if (tokens.size() < 4)
          continue;
        for (const Key &key : Keys)
        {
          if (tokens[1] != key.name)
            continue;
          try
          {
            // The type of the member pointer picks the parser. A float or int is parsed from the
            // fourth token. A string is kept verbatim, quotes included. For the list types, the
            // tokens from the fourth to the one before last are taken. A repeated key overwrites a
            // single value.
            if (auto *number = std::get_if<std::optional<float> FDFHeader::*>(&key.member))
              header.**number = ToFloat(tokens[3]);
            else if (auto *whole = std::get_if<std::optional<int> FDFHeader::*>(&key.member))
              header.**whole = ToInt(tokens[3]);
            else if (auto *textMember = std::get_if<std::string FDFHeader::*>(&key.member))
              header.**textMember = tokens[3];
            else if (auto *numbers = std::get_if<std::vector<float> FDFHeader::*>(&key.member))
              LexicalPush(tokens.begin() + 3, tokens.end() - 1, header.**numbers);
            else if (auto *texts = std::get_if<std::vector<std::string> FDFHeader::*>(&key.member))
              (header.**texts).insert((header.**texts).end(), tokens.begin() + 3, tokens.end() - 1);
          }
          catch (const boost::bad_lexical_cast &)
          {
            // A failed number is logged and leaves a single-valued member as it was, empty for an
            // optional; reading goes on with the next line.
            MITK_ERROR("ZeltoIO") << "Error while reading header. A lexical cast failed to read a number.";
          }
          // The first matching key ends the search for this line.
          break;
        }
      }
      return header;
    }

    void FDFReader::SetHeaderOptions(const FDFHeader &header, mitk::IFileReader::Options &options)
    {
      // Checked again so the method can be called on its own; every index into matrix below relies
      // on this check.
      const std::string problem = OptionsProblem(header);
      if (!problem.empty())
        mitkThrow() << "Cannot make the options of an FDF header: " << problem;

      const std::string pixelType = PixelTypeOf(header);
      // An unknown bit width leaves PIXEL_TYPE unset; DoRead refuses such headers before calling
      // this.
      if (!pixelType.empty())
        options[mitk::IOConstants::PIXEL_TYPE()] = pixelType;
      options[mitk::IOConstants::DIMENSION()] = *header.rank;
      options[mitk::IOConstants::SIZE_X()] = static_cast<int>(header.matrix[0]);
      options[mitk::IOConstants::SIZE_Y()] = static_cast<int>(header.matrix[1]);
      // A rank-2 image gets a single slice.
      options[mitk::IOConstants::SIZE_Z()] = *header.rank > 2 ? static_cast<int>(header.matrix[2]) : 1;
      if (*header.rank > 3)
        options[mitk::IOConstants::SIZE_T()] = header.matrix[3];
      // Any nonzero value, such as 1, means big-endian; only 0 means little-endian.
      options[mitk::IOConstants::ENDIANNESS()] =
        *header.bigendian != 0 ? mitk::IOConstants::ENDIANNESS_BIG() : mitk::IOConstants::ENDIANNESS_LITTLE();
    }

    std::vector<itk::SmartPointer<mitk::BaseData>> FDFReader::DoRead()
    {
      const std::string path = GetInputLocation();
      std::ifstream stream(path, std::ios::binary);
      if (!stream)
        mitkThrow() << "Cannot read the FDF image " << path << ": the file cannot be opened";

      const FDFHeader header = ReadHeader(stream);
      // A set eofbit means getline found no NUL before the end; a failed stream means nothing
      // could be read at all.
      if (!stream || stream.eof())
        mitkThrow() << "Cannot read the FDF image " << path << ": no NUL byte ends its header";
      // The offset just past the NUL, where the pixel block begins.
      const auto headerBytes = static_cast<std::uint64_t>(static_cast<std::streamoff>(stream.tellg()));

      // "bits" is checked first so its message can be precise. OptionsProblem runs before
      // GeometryProblem, which assumes that matrix has already been checked.
      if (!header.bits)
        mitkThrow() << "Cannot read the FDF image " << path << ": the header has no \"bits\"";
      const std::string pixelType = PixelTypeOf(header);
      if (pixelType.empty())
        mitkThrow() << "Cannot read the FDF image " << path << ": \"bits\" is " << *header.bits
                    << (StoresIntegers(header) ? " with integer storage, integers of 8, 16 or 32 bits are read"
                                               : ", pixels of 8, 16, 32 or 64 bits are read");
      std::string problem = OptionsProblem(header);
      if (problem.empty())
        problem = GeometryProblem(header);
      if (!problem.empty())
        mitkThrow() << "Cannot read the FDF image " << path << ": " << problem;

      mitk::IFileReader::Options options;
      SetHeaderOptions(header, options);

      // The pixel block fills the end of the file, after the header and its NUL byte.
      const std::uint64_t fileBytes = FileSizeOf(path, "FDF");
      std::int64_t sizes[4];
      RawImageSizes(static_cast<unsigned int>(*header.rank), header.matrix, sizes);
      // "bits" divided by 8, so 16 bits give 2 bytes per pixel; the widths PixelTypeOf accepts are
      // whole bytes.
      const auto bytesPerPixel = static_cast<std::uint64_t>(static_cast<int>(*header.bits) / 8);
      std::uint64_t pixelBytes = 0;
      // The room after the header must hold the sizes times the bytes per pixel; for example, 256
      // x 256 x 1 x 1 pixels of 16 bits need 131072 bytes.
      if (!PixelBlockBytes(sizes, 4, bytesPerPixel, fileBytes - headerBytes, pixelBytes))
        mitkThrow() << "Cannot read the FDF image " << path << ": the file holds " << fileBytes - headerBytes
                    << " bytes after its header, too few for " << sizes[0] << " x " << sizes[1] << " x " << sizes[2]
                    << " x " << sizes[3] << " pixels of " << static_cast<int>(*header.bits) << " bits";

      const mitk::Image::Pointer image = ReadRawImage(path, options, "FDF");
      mitk::TimeGeometry *timeGeometry = image->GetTimeGeometry();
      mitk::BaseGeometry *geometry = timeGeometry ? timeGeometry->GetGeometryForTimeStep(0) : nullptr;
      if (!geometry)
        throw InvalidGeometry(__FILE__, __LINE__, "", ITK_LOCATION);

      // The orientation goes in before the spacing. In MITK the spacing is held in the
      // index-to-world matrix, so setting it afterwards scales these unit columns instead of being
      // replaced by them.
      if (header.orientation.size() == TOTAL_ELEM_IN_3x3_MATRIX)
      {
        auto matrix = vtkSmartPointer<vtkMatrix4x4>::New();
        for (int c = 0; c < ELEM_3x3_MATRIX; ++c)
          for (int r = 0; r < ELEM_3x3_MATRIX; ++r)
            matrix->SetElement(r, c, static_cast<double>(header.orientation[ELEM_3x3_MATRIX * c + r]));
        geometry->SetIndexToWorldTransformByVtkMatrix(matrix);
      }

      mitk::Vector3D spacing;
      for (unsigned int k = 0; k < 3; ++k)
        spacing[k] = static_cast<double>(SpacingOf(header, k));
      geometry->SetSpacing(spacing);

      // In millimetres like the spacing: the header gives both in centimetres.
      mitk::Point3D origin;
      for (unsigned int k = 0; k < 3; ++k)
        origin[k] = k < header.origin.size() ? static_cast<double>(header.origin[k] * SPACING_TO_MM_RATIO) : 0.0;
      geometry->SetOrigin(origin);
      CheckGridRead(*geometry, path, "FDF");

      MITK_INFO("ZeltoIO") << "FDF Image read";
      return {image.GetPointer()};
    }
  } // namespace IO
} // namespace Zelto
