/*
 * Tests the FDF reader from header text to finished image. Parse runs FDFReader::ReadHeader on a
 * string and collects the errors it logs. SetHeaderOptions turns the parsed FDFHeader into mitk
 * reader options. WriteFdf and ReadFdf put a startup line, header lines, a NUL byte and raw pixels
 * into a temporary file and load it through FDFReader::Read. The tests that swap the log sink or
 * the locales set them back when they finish normally.
 */
#include <gtest/gtest.h>

#include "ZeltoIOTestModule.h"

#include <FDFReader.h>
#include <mitkException.h>
#include <mitkIOConstants.h>
#include <mitkLog.h>

#include <mitkImage.h>

#include <clocale>
#include <cstdint>
#include <fstream>
#include <locale>
#include <sstream>

namespace
{
  using Zelto::IO::FDFReader;
  using Options = mitk::IFileReader::Options;
  using ZeltoIOTest::OptionAs;

  // The header of the text up to its NUL byte, and the error messages logged meanwhile.
  FDFReader::FDFHeader Parse(const std::string &text, std::vector<std::string> *errors = nullptr)
  {
    // The sink is swapped before reading, so every Error-level message ReadHeader logs lands in
    // errors; messages at other levels, and all messages when errors is null, are dropped.
    const mitk::LogSink previous = mitk::SetLogSink(
      [errors](const mitk::LogMessage &message)
      {
        if (errors && message.level == mitk::LogLevel::Error)
          errors->push_back(message.text);
      });
    std::istringstream stream(text);
    // The header ends at a NUL byte and Parse appends none, so each caller adds '\0' to its text.
    FDFReader::FDFHeader header = FDFReader::ReadHeader(stream);
    mitk::SetLogSink(previous);
    return header;
  }
} // namespace

TEST(FDFReaderTest, HeaderLinesAreCutAtRunsOfSeparatorsAndEndAtTheNulByte)
{
  std::vector<std::string> errors;
  // The NUL byte is joined in as std::string(1, '\0') because a literal holding it would be cut
  // there by the const char* constructor; "float phi = 7;" then sits past the header's end.
  const FDFReader::FDFHeader header = Parse(std::string("#!/usr/local/fdf/startup\n"
                                                        "float  rank = 2;\n"
                                                        " float bits = 8;\n"
                                                        "float matrix[] = {256, 256};\n"
                                                        "char *storage = \"float\";\n"
                                                        "char *sequence = \"two words\";\n"
                                                        "float roi[] = {25.6, abc, 0.2};\n"
                                                        "float span[] = {1, 2};\n"
                                                        "float span[] = {3, 4};\n"
                                                        "char *abscissa[] = {\"cm\", \"cm\"};\n"
                                                        "char *ordinate = {\"intensity\"};\n"
                                                        "int checksum = +77;\r\n"
                                                        "float TE = 1e-3;\n"
                                                        "int echoes = 2.5;\n"
                                                        "float\ttheta = 4;\n"
                                                        "\n\n"
                                                        "float psi = 9;") +
                                              std::string(1, '\0') + "float phi = 7;\n",
                                            &errors);
  ASSERT_TRUE(header.rank);
  // "float  rank" has two blanks, yet it still splits into type, key, '=' and value.
  EXPECT_EQ(*header.rank, 2.0f) << "a run of blanks counts as one separator";
  EXPECT_FALSE(header.bits) << "a line that begins with a blank has the type word as its key";
  EXPECT_EQ(header.matrix, (std::vector<float>{256, 256}));
  EXPECT_EQ(header.storage, "\"float\"") << "texts keep their double quotes";
  EXPECT_EQ(header.sequence, "\"two") << "a text ends at a blank";
  // In roi, 25.6 converts, "abc" fails and logs one error, and 0.2 is dropped although it would
  // convert.
  EXPECT_EQ(header.roi, (std::vector<float>{25.6f})) << "the values after one that does not convert are dropped";
  // The message texts are compared exactly, so changing the reader's wording breaks this check.
  EXPECT_EQ(errors, (std::vector<std::string>{"Error while reading header. A lexical cast failed to read a number.",
                                              "Error while reading header. A lexical cast failed to read a number."}))
    << "one error for the roi line, one for the echoes line";
  EXPECT_FALSE(header.echoes);
  // The two span lines append in file order: {1, 2} then {3, 4}, rather than the second replacing
  // the first.
  EXPECT_EQ(header.span, (std::vector<float>{1, 2, 3, 4})) << "a repeated list key extends the list";
  EXPECT_TRUE(header.abscissa.empty()) << "the key is *abscissa, without brackets";
  EXPECT_EQ(header.ordinate, (std::vector<std::string>{"\"intensity\""}));
  ASSERT_TRUE(header.checksum);
  // This line also has a leading '+' on 77, which the conversion accepts.
  EXPECT_EQ(*header.checksum, 77) << "a carriage return before the line feed changes nothing";
  ASSERT_TRUE(header.TE);
  // Exponent notation is read as a float.
  EXPECT_EQ(*header.TE, 1e-3f);
  // The tab does not split "float\ttheta", so the key is not theta.
  EXPECT_FALSE(header.theta) << "a tab is no separator";
  ASSERT_TRUE(header.psi);
  // "float psi = 9;" has no line feed; the NUL byte ends it.
  EXPECT_EQ(*header.psi, 9.0f) << "the line just before the NUL byte is read";
  EXPECT_FALSE(header.phi) << "nothing after the NUL byte is header";
}

// Each case maps one header to the pixel type, sizes and byte order that SetHeaderOptions must
// set.
TEST(FDFReaderTest, OptionsFollowBitsRankMatrixAndByteOrder)
{
  struct Case
  {
    const char *lines;
    // A pixel type that SetHeaderOptions leaves unset is written "" here and checked as an absent
    // key.
    const char *pixelType; // empty: no pixel-type option
    int sizeZ;
    float sizeT; // 0: no SIZE_T
    const char *endianness;
  };
  const std::string Char = mitk::IOConstants::PIXEL_TYPE_CHAR(), Short = mitk::IOConstants::PIXEL_TYPE_SHORT(),
                    Int = mitk::IOConstants::PIXEL_TYPE_INT(), Float = mitk::IOConstants::PIXEL_TYPE_FLOAT(),
                    Double = mitk::IOConstants::PIXEL_TYPE_DOUBLE();
  const std::string Big = mitk::IOConstants::ENDIANNESS_BIG(), Little = mitk::IOConstants::ENDIANNESS_LITTLE();
  // Rank limits the sizes used: the first case has three matrix values, but with rank 2 SIZE_Z is
  // 1. Any nonzero bigendian (1, 5, -1) gives big endian. Bits 12, and integer storage with 64
  // bits, set no pixel type but still set sizes and byte order. Rank 4 with {256, 128, 60, 7}
  // gives SIZE_Z 60 and SIZE_T 7.
  const Case cases[] = {
    {"float rank = 2;\nfloat bits = 16;\nint bigendian = 0;\nfloat matrix[] = {256, 128, 9};\n", Short.c_str(), 1, 0,
     Little.c_str()},
    {"float rank = 2;\nfloat bits = 12;\nint bigendian = 1;\nfloat matrix[] = {256, 128};\n", "", 1, 0, Big.c_str()},
    // integers of 32 bits are no floats; there are no integers of 64 bits
    {"float rank = 3;\nchar *storage = \"integer\";\nfloat bits = 32;\nint bigendian = 5;\nfloat matrix[] = {256, 128, 60};\n",
     Int.c_str(), 60, 0, Big.c_str()},
    {"float rank = 3;\nchar *storage = \"float\";\nfloat bits = 32;\nint bigendian = 5;\nfloat matrix[] = {256, 128, 60};\n",
     Float.c_str(), 60, 0, Big.c_str()},
    {"float rank = 2;\nchar *storage = \"integer\";\nfloat bits = 64;\nint bigendian = 0;\nfloat matrix[] = {256, 128};\n", "",
     1, 0, Little.c_str()},
    {"float rank = 3;\nfloat bits = 8;\nint bigendian = -1;\nfloat matrix[] = {256, 128, 60};\n", Char.c_str(), 60, 0,
     Big.c_str()},
    {"float rank = 4;\nfloat bits = 64;\nint bigendian = 0;\nfloat matrix[] = {256, 128, 60, 7};\n", Double.c_str(), 60, 7,
     Little.c_str()},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.lines);
    Options options;
    FDFReader::SetHeaderOptions(Parse(std::string(c.lines) + '\0'), options);
    if (*c.pixelType)
      EXPECT_EQ(OptionAs<std::string>(options, mitk::IOConstants::PIXEL_TYPE()), c.pixelType);
    else
      EXPECT_EQ(options.count(mitk::IOConstants::PIXEL_TYPE()), 0u);
    // Every case's matrix begins 256, 128.
    EXPECT_EQ(OptionAs<int>(options, mitk::IOConstants::SIZE_X()), 256);
    EXPECT_EQ(OptionAs<int>(options, mitk::IOConstants::SIZE_Y()), 128);
    EXPECT_EQ(OptionAs<int>(options, mitk::IOConstants::SIZE_Z()), c.sizeZ);
    if (c.sizeT > 0)
      EXPECT_EQ(OptionAs<float>(options, mitk::IOConstants::SIZE_T()), c.sizeT);
    else
      EXPECT_EQ(options.count(mitk::IOConstants::SIZE_T()), 0u);
    EXPECT_EQ(OptionAs<std::string>(options, mitk::IOConstants::ENDIANNESS()), c.endianness);
  }
}

// Each header lacks one thing a size or byte order needs, and SetHeaderOptions must throw rather
// than fill the options in part.
TEST(FDFReaderTest, OptionsAreRefusedForAHeaderWithoutUsableSizes)
{
  // 3e9 is above 2147483647, the largest 32-bit signed int, and a rank of inf is no count of axes.
  const char *headers[] = {
    "float bits = 16;\nint bigendian = 0;\nfloat matrix[] = {4, 4};\n",                   // no rank
    "float rank = 2;\nfloat bits = 16;\nfloat matrix[] = {4, 4};\n",                      // no byte order
    "float rank = 3;\nfloat bits = 16;\nint bigendian = 0;\nfloat matrix[] = {4, 4};\n",  // too few sizes
    "float rank = 2;\nfloat bits = 16;\nint bigendian = 0;\nfloat matrix[] = {4, 3e9};\n", // beyond 32 bits
    "float rank = inf;\nfloat bits = 16;\nint bigendian = 0;\nfloat matrix[] = {4, 4};\n",
  };
  for (const char *text : headers)
  {
    Options options;
    EXPECT_THROW(FDFReader::SetHeaderOptions(Parse(std::string(text) + '\0'), options), mitk::Exception) << text;
  }
}

TEST(FDFReaderTest, NumbersAreReadInTheCFormUnderAGermanLocale)
{
  // The name is copied into a std::string because the pointer setlocale returns may be overwritten
  // by its next call.
  const std::string previousC = std::setlocale(LC_ALL, nullptr);
  // Without the German locale the test has nothing to check, so it is skipped rather than failed.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
    GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed (package locales-all)";
  // Both the C locale and the C++ global locale are German, so '.' is no decimal separator for
  // either; std::locale::global returns the earlier one for restoring.
  const std::locale previousCpp = std::locale::global(std::locale("de_DE.UTF-8"));
  // The name setlocale reports is kept to compare against after the failed read.
  const std::string german = std::setlocale(LC_ALL, nullptr);

  const FDFReader::FDFHeader header = Parse(std::string("float roi[] = {25.6, 0.5};\nfloat gap = 0.25;\n") + '\0');
  EXPECT_EQ(header.roi, (std::vector<float>{25.6f, 0.5f}));
  ASSERT_TRUE(header.gap);
  EXPECT_EQ(*header.gap, 0.25f);

  // A refused read leaves the locale as it was, too.
  ZeltoIOTest::TempFolder folder("fdf-locale");
  // The header has only a rank, no bits, byte order or matrix, so Read must refuse it.
  std::ofstream(folder.File("bad.fdf"), std::ios::binary) << "float rank = 2;\n" << '\0';
  FDFReader reader;
  reader.SetInput(folder.File("bad.fdf"));
  EXPECT_THROW(reader.Read(), mitk::Exception);
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), german);
  EXPECT_EQ(std::locale().name(), "de_DE.UTF-8");

  // Both locales are put back as they were, C++ first and C last.
  std::locale::global(previousCpp);
  std::setlocale(LC_ALL, previousC.c_str());
}

namespace
{
  // An FDF file of the header lines and the pixels after its NUL byte.
  std::string WriteFdf(const ZeltoIOTest::TempFolder &folder, const std::string &name, const std::string &lines,
                       const std::string &pixels)
  {
    const std::string path = folder.File(name);
    // The stream is binary, so pixel bytes equal to a line feed are not translated.
    std::ofstream(path, std::ios::binary) << "#!/usr/local/fdf/startup\n" << lines << '\0' << pixels;
    return path;
  }

  mitk::Image::Pointer ReadFdf(const std::string &path)
  {
    ZeltoIOTest::LogCapture quiet;
    FDFReader reader;
    reader.SetInput(path);
    const auto read = reader.Read();
    // Null stands for anything other than exactly one Image, so callers can ASSERT_TRUE on the
    // result.
    return read.size() == 1 ? dynamic_cast<mitk::Image *>(read.front().GetPointer()) : nullptr;
  }
} // namespace

// The header gives the origin in centimetres, as it gives the voxel sizes: a field of view of
// 25.6 cm centred on the magnet's centre has its centre at 0 mm, not 115 mm off.
TEST(FDFReaderTest, TheOriginIsInMillimetresLikeTheSpacing)
{
  ZeltoIOTest::TempFolder folder("fdf-origin");
  // The roi of 25.6 cm over 256 pixels gives 0.1 cm, that is 1 mm, per pixel; its third value, 0.2
  // cm, gives 2 mm between slices; and an origin of -12.8 cm gives -128 mm.
  const std::string path = WriteFdf(folder, "centred.fdf",
                                    "float rank = 2;\nfloat bits = 8;\nint bigendian = 0;\nfloat matrix[] = {256, 256};\n"
                                    "float roi[] = {25.6, 25.6, 0.2};\nfloat origin[] = {-12.8, -12.8};\n",
                                    std::string(256 * 256, '\x7'));
  const mitk::Image::Pointer image = ReadFdf(path);
  ASSERT_TRUE(image);
  const mitk::BaseGeometry *geometry = image->GetGeometry();
  for (unsigned int k = 0; k < 3; ++k)
    EXPECT_NEAR(geometry->GetSpacing()[k], k < 2 ? 1.0 : 2.0, 1e-5) << "axis " << k;
  EXPECT_NEAR(geometry->GetOrigin()[0], -128.0, 1e-4);
  EXPECT_NEAR(geometry->GetOrigin()[1], -128.0, 1e-4);
  // The header's origin has two values only, so z stays 0.
  EXPECT_EQ(geometry->GetOrigin()[2], 0.0);
  mitk::Point3D centreIndex, centre;
  // Index (128, 128, 0) maps to -128 + 128 × 1 mm = 0 mm on x and y, the magnet's centre.
  mitk::FillVector3D(centreIndex, 128.0, 128.0, 0.0);
  geometry->IndexToWorld(centreIndex, centre);
  for (unsigned int k = 0; k < 3; ++k)
    EXPECT_NEAR(centre[k], 0.0, 1e-3) << "axis " << k;
}

// "*storage" "integer" with "bits" 8, 16 or 32 gives integer pixels of that size, with the values
// the file holds (big endian here); integers of 64 bits are refused.
TEST(FDFReaderTest, IntegerPixelsReadAsIntegers)
{
  ZeltoIOTest::TempFolder folder("fdf-integers");
  // The values include ones wider than 8 or 16 bits, so cutting them gives different pixels at
  // each size.
  const std::int64_t values[6] = {-2000000000, -1, 0, 1, 123456789, 2147483647};
  for (const int bits : {8, 16, 32})
  {
    SCOPED_TRACE(bits);
    std::string pixels;
    for (std::int64_t value : values)
    {
      // The value is cut to the pixel width first: 123456789 is 0x075BCD15, so 16 bits keep
      // 0xCD15, which is -13035, and 8 bits keep 0x15, which is 21.
      const std::int64_t cut = bits == 32 ? value : bits == 16 ? static_cast<std::int16_t>(value) : static_cast<std::int8_t>(value);
      // The bytes are written most significant first to match bigendian = 1; for example, 1 at 16
      // bits is 0x00 0x01 and -1 is 0xff 0xff.
      for (int byte = bits / 8 - 1; byte >= 0; --byte)
        pixels += static_cast<char>((static_cast<std::uint64_t>(cut) >> (8 * byte)) & 0xff);
    }
    // The matrix {3, 2} holds the six values, one per pixel.
    const std::string path = WriteFdf(folder, "integers.fdf",
                                      "float rank = 2;\nchar *storage = \"integer\";\nfloat bits = " + std::to_string(bits) +
                                        ";\nint bigendian = 1;\nfloat matrix[] = {3, 2};\nfloat roi[] = {0.3, 0.2, 0.1};\n"
                                        "float origin[] = {0, 0};\n",
                                      pixels);
    const mitk::Image::Pointer image = ReadFdf(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetPixelType().GetComponentTypeAsString(), bits == 32 ? "int" : bits == 16 ? "short" : "char");
    // ASSERT because the loop below steps through the data by bits / 8 bytes.
    ASSERT_EQ(image->GetPixelType().GetSize(), static_cast<std::size_t>(bits / 8));
    for (int i = 0; i < 6; ++i)
    {
      // Reading through the native integer types checks that the big-endian bytes came out in host
      // order.
      const auto *data = static_cast<const char *>(image->GetData()) + i * bits / 8;
      const std::int64_t read = bits == 32 ? *reinterpret_cast<const std::int32_t *>(data)
                                : bits == 16 ? *reinterpret_cast<const std::int16_t *>(data)
                                             : *reinterpret_cast<const std::int8_t *>(data);
      EXPECT_EQ(read, bits == 32 ? values[i] : bits == 16 ? static_cast<std::int16_t>(values[i]) : static_cast<std::int8_t>(values[i]))
        << "pixel " << i;
    }
  }

  const std::string path = WriteFdf(folder, "long.fdf",
                                    "float rank = 2;\nchar *storage = \"integer\";\nfloat bits = 64;\nint bigendian = 1;\n"
                                    "float matrix[] = {1, 1};\nfloat roi[] = {1, 1, 1};\nfloat origin[] = {0, 0};\n",
                                    std::string(8, '\0'));
  // try and catch instead of EXPECT_THROW, so the message's wording can be checked.
  try
  {
    ReadFdf(path);
    FAIL() << "integers of 64 bits were read";
  }
  catch (const mitk::Exception &error)
  {
    EXPECT_NE(std::string(error.what()).find("\"bits\" is 64 with integer storage, integers of 8, 16 or 32 bits are read"),
              std::string::npos)
      << error.what();
  }
}

TEST(FDFReaderTest, AFileThatCannotBeOpenedIsRefusedNamingIt)
{
  ZeltoIOTest::TempFolder folder("fdf-missing");
  FDFReader reader;
  reader.SetInput(folder.File("missing.fdf"));
  try
  {
    reader.Read();
    FAIL() << "a missing file was read";
  }
  catch (const mitk::Exception &error)
  {
    // The message must contain the full path that could not be opened.
    EXPECT_NE(std::string(error.what()).find(folder.File("missing.fdf")), std::string::npos) << error.what();
  }
}

TEST(FDFReaderTest, ACloneIsNotRegistered)
{
  // The module is started so the registry holds the real readers that the clone is compared
  // against.
  ZeltoIOTest::StartedModule module;
  FDFReader reader;
  // Clone returns a new reader that the unique_ptr owns and deletes.
  std::unique_ptr<FDFReader> copy(reader.Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetDescription(), "FDF Images");
  std::size_t registered = 0;
  // Every registered reader is compared by address with the clone; none may match.
  for (const auto &reference : ZeltoIOTest::IOContext()->GetServiceReferences<mitk::IFileReader>())
    if (ZeltoIOTest::IOContext()->GetService(reference) == copy.get())
      ++registered;
  EXPECT_EQ(registered, 0u);
}
