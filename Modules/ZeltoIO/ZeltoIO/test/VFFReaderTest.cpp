/*
 * Tests a reader of VFF volumes: how its text header is parsed line by line, which reader options
 * follow from the header, and how whole files load through the module's reader registry. Parse
 * feeds a string to ReadHeader, Messages captures logged messages by level, and Volume builds a
 * file holding a fixed 4 × 3 × 2 volume after the given header lines. The cases pin down how lines
 * split, where the header ends, which numbers fail to convert and what options follow from rank
 * and bits. They also show that unusual header values only warn and that numbers are read with a
 * dot under a German locale.
 */
#include <gtest/gtest.h>

#include "ZeltoIOTestModule.h"

#include <VFFReader.h>
#include <mitkException.h>
#include <mitkIOConstants.h>
#include <mitkIOUtil.h>
#include <mitkImage.h>
#include <mitkLog.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>

namespace
{
  using Zelto::IO::VFFReader;
  using Options = mitk::IFileReader::Options;
  using ZeltoIOTest::OptionAs;

  VFFReader::VFFHeader Parse(const VFFReader &reader, const std::string &text)
  {
    std::istringstream stream(text);
    return reader.ReadHeader(stream);
  }

  // Captures the messages logged while it lives.
  class Messages
  {
  public:
    Messages()
    {
      // The sink keeps the level and text of each message, and the destructor puts the previous
      // sink back. Because the lambda holds this, the object must not be copied or outlive the
      // scope that made it.
      m_Previous = mitk::SetLogSink([this](const mitk::LogMessage &message)
                                    { m_Logged.push_back({message.level, message.text}); });
    }
    ~Messages() { mitk::SetLogSink(m_Previous); }

    std::vector<std::string> Of(mitk::LogLevel level) const
    {
      std::vector<std::string> texts;
      for (const auto &logged : m_Logged)
        if (logged.first == level)
          texts.push_back(logged.second);
      return texts;
    }

  private:
    mitk::LogSink m_Previous;
    std::vector<std::pair<mitk::LogLevel, std::string>> m_Logged;
  };

  // A 4 x 3 x 2 volume of big-endian 16-bit values 0 .. 23 after the header lines and a form feed.
  std::string Volume(const std::string &lines)
  {
    // Voxel i is written as a zero byte followed by i, the big-endian form of the 16-bit value i,
    // so voxel 23 holds 23 once converted. The form feed line ends the header.
    std::string file = "ncaa\n" + lines + "\f\n";
    for (int i = 0; i < 24; ++i)
      file += std::string{static_cast<char>(0), static_cast<char>(i)};
    return file;
  }
} // namespace

TEST(VFFReaderTest, LinesSplitAtTheirFirstEqualsSignWithoutTheirLastCharacter)
{
  const VFFReader reader;
  const struct
  {
    const char *line, *key, *value;
  } cases[] = {
    {"rank=3;", "rank", "3"},
    {"rank = 3;", "rank ", " 3"},
    {"rank=3", "rank", ""},
    {"rank=", "rank", ""},
    {"size=4 3=2;", "size", "4 3=2"},
    {"ncaa", "ncaa", "ncaa"},
  };
  for (const auto &c : cases)
  {
    std::string key, value;
    reader.ParseLine(c.line, key, value);
    EXPECT_EQ(key, c.key) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
}

TEST(VFFReaderTest, TheHeaderEndsAtTheFormFeedLineOrAtTheLastLineFeed)
{
  const VFFReader reader;
  Messages messages;
  // "rank = 7;" has the key "rank ", so it does not replace the first rank, and the second size
  // line appends its three values to the first's. "bits=8;" comes after the form feed line and is
  // never read.
  VFFReader::VFFHeader header = Parse(reader, "ncaa\nrank=3;\nsize=4  3   2;\nsize=9 9 9;\nspacing=0.5 0.25 2;\n"
                                              "bits=16;\nrank = 7;\norigin=1 2 3;\n\f\nbits=8;\n");
  ASSERT_TRUE(header.rank);
  EXPECT_EQ(*header.rank, 3u) << "\"rank \" is another key";
  EXPECT_EQ(header.sizes, (std::vector<float>{4, 3, 2, 9, 9, 9})) << "runs of blanks separate; a second line appends";
  EXPECT_EQ(header.spacing, (std::array<double, 3>{{0.5, 0.25, 2.0}}));
  ASSERT_TRUE(header.bits);
  EXPECT_EQ(*header.bits, 16u) << "the line after the form feed is not read";
  EXPECT_EQ(header.origin, (std::array<double, 3>{{1, 2, 3}}));
  EXPECT_EQ(header.elementSize, 1.0f) << "no elementsize line";

  // Without a form feed the header runs to the last line feed. Rank 2 keeps two spacings and sets
  // the third to 1, and "bits=8;" has no line feed after it, so bits stays unset.
  header = Parse(reader, "rank=2;\nspacing=0.5 0.75 9;\nelementsize=1.5;\nbits=8;");
  EXPECT_EQ(header.spacing, (std::array<double, 3>{{0.5, 0.75, 1.0}})) << "rank 2 has a third spacing of 1";
  EXPECT_EQ(header.elementSize, 1.5f);
  EXPECT_FALSE(header.bits) << "a last line without a line feed is not read";

  EXPECT_TRUE(messages.Of(mitk::LogLevel::Warn).empty());
}

TEST(VFFReaderTest, NumbersThatDoNotConvertEndTheHeader)
{
  const VFFReader reader;
  // Unsigned values take no sign; a carriage return leaves the semicolon in the value.
  for (const char *text : {"rank=-3;\n", "bits=+8;\n", "bands=-1;\n", "rank=3\n", "rank=3;\r\n", "size= 4 3 2;\n",
                           "spacing=1 x 1;\n", "elementsize=;\n"})
    EXPECT_THROW(Parse(reader, text), boost::bad_lexical_cast) << text;
  // More than three values never go past the origin or the spacing.
  for (const char *text : {"origin=1 2 3 4;\n", "spacing=1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1;\n"})
    EXPECT_THROW(Parse(reader, text), mitk::Exception) << text;
}

TEST(VFFReaderTest, AFailedStreamEndsTheHeader)
{
  const VFFReader reader;
  std::istringstream stream("rank=3;\nbits=16;\n");
  // With failbit set before any read, no line is taken, so the header stays empty.
  stream.setstate(std::ios::failbit);
  const VFFReader::VFFHeader header = reader.ReadHeader(stream);
  EXPECT_FALSE(header.rank);
  EXPECT_FALSE(header.bits);

  // A folder can be opened as a stream whose reads fail: it is refused, not read for ever.
  ZeltoIOTest::TempFolder folder("vff-folder");
  std::filesystem::create_directory(folder.File("images.vff"));
  VFFReader fileReader;
  fileReader.SetInput(folder.File("images.vff"));
  // The folder opens as a stream but its reads fail, and Read ends with an exception.
  EXPECT_THROW(fileReader.Read(), mitk::Exception);
}

TEST(VFFReaderTest, OptionsFollowTheHeaderWithBigEndianPixels)
{
  const VFFReader reader;
  const struct
  {
    const char *lines;
    const char *pixelType;
    unsigned int dimension;
    int sizeZ;
    float sizeT;
  } cases[] = {
    {"rank=3;\nbits=16;\nsize=256 128 60;\n", "short", 3, 60, 0},
    {"rank=2;\nbits=8;\nsize=256 128;\n", "char", 2, 1, 0},
    {"rank=2;\nbits=32;\nsize=256 128 60;\n", "float", 2, 1, 0},
    {"rank=4;\nbits=64;\nsize=256 128 60 5;\n", "double", 4, 60, 5},
    {"rank=3;\nbits=12;\nsize=256 128 60;\n", "", 3, 60, 0},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.lines);
    Options options;
    // Bits choose the pixel type: 16 gives short, 8 char, 32 float and 64 double, while 12 sets
    // none. Rank gives the dimension, and rank 2 sets SIZE_Z to 1 even when size has a third
    // value. Only rank 4 sets SIZE_T, here 5, and the endianness is big in every case.
    VFFReader::SetHeaderOptions(Parse(reader, c.lines), options);
    if (*c.pixelType)
      EXPECT_EQ(OptionAs<std::string>(options, mitk::IOConstants::PIXEL_TYPE()), c.pixelType);
    else
      EXPECT_EQ(options.count(mitk::IOConstants::PIXEL_TYPE()), 0u);
    EXPECT_EQ(OptionAs<unsigned int>(options, mitk::IOConstants::DIMENSION()), c.dimension);
    EXPECT_EQ(OptionAs<int>(options, mitk::IOConstants::SIZE_X()), 256);
    EXPECT_EQ(OptionAs<int>(options, mitk::IOConstants::SIZE_Y()), 128);
    EXPECT_EQ(OptionAs<int>(options, mitk::IOConstants::SIZE_Z()), c.sizeZ);
    if (c.sizeT > 0)
      EXPECT_EQ(OptionAs<float>(options, mitk::IOConstants::SIZE_T()), c.sizeT);
    else
      EXPECT_EQ(options.count(mitk::IOConstants::SIZE_T()), 0u);
    EXPECT_EQ(OptionAs<std::string>(options, mitk::IOConstants::ENDIANNESS()), mitk::IOConstants::ENDIANNESS_BIG());
  }
}

TEST(VFFReaderTest, AHeaderNumberThatDoesNotConvertGivesNoImageAndAnError)
{
  ZeltoIOTest::StartedModule module;
  ZeltoIOTest::TempFolder folder("vff-cast");
  const std::string path = folder.File("signed-rank.vff");
  std::ofstream(path, std::ios::binary) << Volume("rank=-3;\nbits=16;\nsize=4 3 2;\nspacing=1 1 1;\n");

  Messages messages;
  VFFReader reader;
  reader.SetInput(path);
  // Read catches the cast failure, giving no image and exactly one error with that text.
  EXPECT_TRUE(reader.Read().empty());
  EXPECT_EQ(messages.Of(mitk::LogLevel::Error),
            (std::vector<std::string>{"Error while reading header. A lexical cast failed to read a number."}));
  // IOUtil::Load throws where the reader itself only returned nothing.
  EXPECT_THROW(mitk::IOUtil::Load(path), mitk::Exception) << "the framework refuses a read that gave nothing";
}

TEST(VFFReaderTest, UnusualBandsFormatAndOrderOnlyWarn)
{
  ZeltoIOTest::StartedModule module;
  ZeltoIOTest::TempFolder folder("vff-warnings");
  const struct
  {
    const char *lines;
    std::size_t warnings;
  } cases[] = {
    {"bands=3;\n", 1},
    {"format=slice;\nformat=base;\nreverse_order=no;\nbands=1;\n", 0},
    {"format=tiles;\nreverse_order=yes;\n", 2},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.lines);
    const std::string path = folder.File("warnings.vff");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
      << Volume(std::string("rank=3;\nbits=16;\nsize=4 3 2;\nspacing=1 1 1;\n") + c.lines);
    Messages messages;
    const auto image = mitk::IOUtil::Load<mitk::Image>(path);
    ASSERT_NE(image, nullptr);
    // The last voxel reads 23 as a native short, so the big-endian bytes were brought into host
    // order and the extra header lines did not stop the read.
    EXPECT_EQ(static_cast<const short *>(image->GetData())[23], 23);
    EXPECT_EQ(messages.Of(mitk::LogLevel::Warn).size(), c.warnings);
  }
}

TEST(VFFReaderTest, NumbersAreReadInTheCFormUnderAGermanLocale)
{
  // setlocale with a null name returns a string that later calls may overwrite, so it is copied
  // now; the same holds for the German name below.
  const std::string previousC = std::setlocale(LC_ALL, nullptr);
  // A failed setlocale changes nothing, so skipping here leaves both locales as they were.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
    GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed (package locales-all)";
  const std::locale previousCpp = std::locale::global(std::locale("de_DE.UTF-8"));
  const std::string german = std::setlocale(LC_ALL, nullptr);

  ZeltoIOTest::StartedModule module;
  ZeltoIOTest::TempFolder folder("vff-locale");
  const std::string path = folder.File("locale.vff");
  std::ofstream(path, std::ios::binary) << Volume("rank=3;\nbits=16;\nsize=4 3 2;\nspacing=0.5 0.25 2;\nelementsize=1.5;\n");
  const auto image = mitk::IOUtil::Load<mitk::Image>(path);
  ASSERT_NE(image, nullptr);
  const auto spacing = image->GetGeometry()->GetSpacing();
  // This locale's decimal separator is a comma, so reading "0.5" by its rules would stop at the
  // dot. The expected spacings are the header's values times elementsize 1.5: 0.5 · 1.5 = 0.75,
  // 0.25 · 1.5 = 0.375 and 2 · 1.5 = 3.
  EXPECT_DOUBLE_EQ(spacing[0], 0.75);
  EXPECT_DOUBLE_EQ(spacing[1], 0.375);
  EXPECT_DOUBLE_EQ(spacing[2], 3.0);
  // Loading must leave both the C and the C++ global locale as the test set them.
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), german);
  EXPECT_EQ(std::locale().name(), "de_DE.UTF-8");

  // The locales are restored in the reverse order of setting, the C++ global first and then the C
  // locale.
  std::locale::global(previousCpp);
  std::setlocale(LC_ALL, previousC.c_str());
}
