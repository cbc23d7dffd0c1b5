/*
 * Exercises the raw image reader against a small file that starts with free header text and ends
 * with twelve 16-bit values, written into a folder of its own per test process. Each test builds
 * an options map (pixel type, dimension, sizes, byte order), hands it and the file path to a
 * reader, and checks the image that comes back, a copy taken from the reader registry, or the text
 * of the `mitk::Exception` that refuses the options or the file. SetUp makes the folder before any
 * test writes, and TearDown removes it with everything in it.
 */
#include <gtest/gtest.h>

#include "mitkTestSupport.h"

#include <mitkCustomMimeType.h>
#include <mitkException.h>
#include <mitkFileReaderRegistry.h>
#include <mitkIOConstants.h>
#include <mitkImage.h>
#include <mitkRawImageFileReader.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace
{
  using Options = mitk::IFileReader::Options;
  using C = mitk::IOConstants;

  // Describes a 3 x 2 x 2 volume of shorts, 12 values or 24 bytes, exactly the block WriteShorts
  // puts at the end of its file. The dimension is given as a float, so a whole value of another
  // numeric type is accepted too.
  Options ShortVolume(const std::string &endianness)
  {
    return {{C::PIXEL_TYPE(), C::PIXEL_TYPE_SHORT()}, {C::DIMENSION(), 3.0f}, {C::SIZE_X(), 3}, {C::SIZE_Y(), 2},
            {C::SIZE_Z(), 2}, {C::ENDIANNESS(), endianness}};
  }

  class RawImageFileReaderTest : public ::testing::Test
  {
  protected:
    // "header" then twelve 16-bit values -5, 10, 25 ... in the given byte order.
    std::string WriteShorts(const std::string &name, bool bigEndian)
    {
      const std::string path = (m_Folder / name).string();
      std::ofstream file(path, std::ios::binary);
      file << "any header text";
      for (int i = 0; i < 12; ++i)
      {
        // Going through int16_t first turns negative values into their two's-complement bit
        // pattern: for example -5 becomes 0xFFFB, written as FF FB in big endian and FB FF in
        // little endian. The values run from -5 to 160.
        const auto value = static_cast<std::uint16_t>(static_cast<std::int16_t>(-5 + 15 * i));
        const char high = static_cast<char>(value >> 8), low = static_cast<char>(value & 0xff);
        file << (bigEndian ? high : low) << (bigEndian ? low : high);
      }
      return path;
    }

    void SetUp() override
    {
      // The process id in the folder name keeps test processes that run at the same time from
      // sharing, and then deleting, each other's files.
      m_Folder = std::filesystem::temp_directory_path() / ("mitk-raw-" + std::to_string(::getpid()));
      std::filesystem::create_directories(m_Folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_Folder); }

    std::filesystem::path m_Folder;
  };
} // namespace

TEST_F(RawImageFileReaderTest, ThePixelBlockIsTakenFromTheEndOfTheFileInEitherByteOrder)
{
  for (bool bigEndian : {true, false})
  {
    SCOPED_TRACE(bigEndian ? "big endian" : "little endian");
    mitk::RawImageFileReader reader;
    reader.SetInput(WriteShorts("shorts.raw", bigEndian));
    reader.SetOptions(ShortVolume(bigEndian ? C::ENDIANNESS_BIG() : C::ENDIANNESS_LITTLE()));
    const auto read = reader.Read();
    ASSERT_EQ(read.size(), 1u);
    const auto *image = dynamic_cast<const mitk::Image *>(read.front().GetPointer());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetDimension(), 3u);
    EXPECT_EQ(image->GetDimension(0), 3u);
    EXPECT_EQ(image->GetDimension(1), 2u);
    EXPECT_EQ(image->GetDimension(2), 2u);
    // Together with the size checks, the exact pixel values below show that the 15 bytes of header
    // text are skipped whichever byte order is used.
    EXPECT_EQ(image->GetPixelType(), mitk::MakePixelType<short>());
    const auto *pixels = static_cast<const short *>(image->GetData());
    for (int i = 0; i < 12; ++i)
      EXPECT_EQ(pixels[i], -5 + 15 * i) << i;
    // No spacing option is given, so a spacing of 1 on every axis is expected.
    EXPECT_EQ(image->GetGeometry()->GetSpacing(), mitk::Vector3D(1.0));
  }
}

TEST_F(RawImageFileReaderTest, TheRegistryOffersACopyableReaderForRawNames)
{
  const auto readers = mitk::FileReaderRegistry::GetReadersForName("*.raw");
  ASSERT_FALSE(readers.empty());
  // The registry's reader is cloned so that the options and input given here stay on the copy; the
  // last check shows that the registered reader holds no options afterwards.
  std::unique_ptr<mitk::IFileReader> copy(readers.front()->Clone());
  ASSERT_NE(copy, nullptr);
  copy->SetInput(WriteShorts("copy.raw", true));
  copy->SetOptions(ShortVolume(C::ENDIANNESS_BIG()));
  EXPECT_EQ(copy->Read().size(), 1u);
  EXPECT_TRUE(readers.front()->GetOptions().empty()) << "the shared reader keeps no options of the copy";
}

TEST_F(RawImageFileReaderTest, UnusableOptionsAndShortFilesAreRefusedNamingTheFile)
{
  const std::string path = WriteShorts("refused.raw", true);
  const auto with = [](const std::string &name, const us::Any &value)
  {
    Options options = ShortVolume(C::ENDIANNESS_BIG());
    options[name] = value;
    return options;
  };
  const auto without = [](const std::string &name)
  {
    Options options = ShortVolume(C::ENDIANNESS_BIG());
    options.erase(name);
    return options;
  };
  // For each case, the error message must name both the file path and the phrase. With a size x of
  // 20 the block is 20*2*2*2 = 160 bytes, more than the 39 bytes of the file (15 of header and 24
  // of values). 2147483648.0 is one above the largest int. Four sizes of 2147483647 doubles give a
  // byte count too large for 64 bits, yet it must still end in the too-short message. The last
  // case sets a z size of 3 for an image of 2 dimensions.
  const struct
  {
    Options options;
    const char *phrase;
  } cases[] = {
    {without(C::PIXEL_TYPE()), "is not set"},
    {with(C::PIXEL_TYPE(), std::string("long")), "the pixel type \"long\""},
    {without(C::ENDIANNESS()), "is not set"},
    {with(C::ENDIANNESS(), std::string("middle")), "the byte order \"middle\""},
    {with(C::DIMENSION(), 5u), "it must be a whole number from 2 to 4"},
    {with(C::DIMENSION(), 2.5), "it must be a whole number from 2 to 4"},
    {with(C::SIZE_X(), 0), "it must be a whole number from 1 to"},
    {with(C::SIZE_X(), 2147483648.0), "it must be a whole number from 1 to"},
    {with(C::SIZE_X(), std::string("3")), "is not a number"},
    {without(C::SIZE_Z()), "is not set"},
    {with(C::SIZE_X(), 20), "fewer than the"},
    {{{C::PIXEL_TYPE(), C::PIXEL_TYPE_DOUBLE()}, {C::DIMENSION(), 4}, {C::SIZE_X(), 2147483647}, {C::SIZE_Y(), 2147483647},
      {C::SIZE_Z(), 2147483647}, {C::SIZE_T(), 2147483647}, {C::ENDIANNESS(), C::ENDIANNESS_BIG()}},
     "fewer than the"},
    {{{C::PIXEL_TYPE(), C::PIXEL_TYPE_CHAR()}, {C::DIMENSION(), 2}, {C::SIZE_X(), 2}, {C::SIZE_Y(), 2}, {C::SIZE_Z(), 3},
      {C::ENDIANNESS(), C::ENDIANNESS_BIG()}},
     "is above 1 for an image of 2 dimensions"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.phrase);
    mitk::RawImageFileReader reader;
    reader.SetInput(path);
    reader.SetOptions(c.options);
    try
    {
      reader.Read();
      // Reaching this line means Read returned instead of throwing. Only `mitk::Exception` is
      // caught, so any other exception type escapes and fails the test.
      ADD_FAILURE() << "read";
    }
    catch (const mitk::Exception &error)
    {
      const std::string message = error.what();
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_NE(message.find(c.phrase), std::string::npos) << message;
    }
  }
}
