/*
 * Checks a NIfTI reader that turns a four-dimensional file of unsigned 8-bit values with three
 * volumes into one RGB image, the fourth axis becoming the colour channel. The fixture's SetUp has
 * a Python script write several NIfTI files with nibabel into a fresh folder for each test, and
 * skips the test when nibabel cannot be imported. ExpectRGB then checks a loaded image's sizes,
 * pixel type, every channel byte, the placement of two corners and its binary property against
 * what the script wrote. One test goes through the module's reader registry; the other drives the
 * reader directly for confidence levels, refusals and logged failures.
 */
#include <gtest/gtest.h>

#include "ZeltoIOTestModule.h"

#include <RGBNiftiFileReader.h>
#include <mitkIOUtil.h>
#include <mitkImage.h>
#include <mitkLog.h>
#include <mitkProperties.h>

#include <itkRGBPixel.h>

#include <cmath>
#include <fstream>

namespace
{
  using ZeltoIOTest::Python;

  // The static local runs the interpreter once per process; later calls reuse the answer.
  bool NibabelAvailable()
  {
    static const bool available = ZeltoIOTest::PythonImports("nibabel");
    return available;
  }

  // Voxel (i, j, k, t) of every file holds (i + 5 j + 20 k + 60 t) mod 256.
  class RGBNiftiFileReaderTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      if (!NibabelAvailable())
        GTEST_SKIP() << "nibabel is not available to " << Python;
      const std::string script = m_Folder.File("write.py");
      // The ofstream is a temporary, so it is flushed and closed at the end of this statement,
      // before the script is run below. In by-sform.nii the qform is the identity while the sform
      // carries the rotated affine, so ExpectRGB passing on that file shows the placement came
      // from the sform.
      std::ofstream(script) << R"PY(
import sys, numpy as np, nibabel as nib
folder = sys.argv[1]
c, s = np.cos(0.5), np.sin(0.5)
affine = np.array([[c * 1.5, -s * 2.0, 0.0, 10.0], [s * 1.5, c * 2.0, 0.0, -20.0], [0.0, 0.0, 2.5, 30.0], [0, 0, 0, 1]])
def volume(shape, dtype):
    i, j, k, t = np.indices(shape)
    return ((i + 5 * j + 20 * k + 60 * t) % 256).astype(dtype)
def save(data, name, qform=affine):
    image = nib.Nifti1Image(data, affine)
    image.set_qform(qform, code=1)
    image.set_sform(affine, code=1)
    nib.save(image, folder + "/" + name)
# placed by the sform where the qform disagrees, and a slope of 0 with an intercept: nibabel
# places it by the sform and leaves the values as stored
save(volume((5, 4, 3, 3), np.uint8), "by-sform.nii", np.diag([1.0, 1.0, 1.0, 1.0]))
import struct
with open(folder + "/by-sform.nii", "r+b") as file:
    file.seek(112)
    file.write(struct.pack("<ff", 0.0, 7.0))
save(volume((5, 4, 3, 3), np.uint8), "rgb.nii")
save(volume((5, 4, 3, 3), np.uint8), "rgb.nii.gz")
save(volume((5, 4, 3, 4), np.uint8), "four.nii")
save(volume((5, 4, 3, 2), np.uint8), "two.nii")
save(volume((5, 4, 3, 3), np.int16), "short.nii")
save(volume((5, 4, 3, 1), np.uint8)[..., 0], "three-d.nii")
)PY";
      // A non-zero exit status of the script fails SetUp, which stops the test before its body
      // runs.
      ASSERT_EQ(std::system((std::string(Python) + " " + script + " " + m_Folder.File("")).c_str()), 0);
    }

    std::string PathOf(const std::string &name) const { return m_Folder.File(name); }

    // Checks the colours and that the placement is the file's, RAS turned into LPS.
    static void ExpectRGB(const mitk::Image *image)
    {
      ASSERT_EQ(image->GetDimension(), 3u);
      ASSERT_EQ(image->GetDimension(0), 5u);
      ASSERT_EQ(image->GetDimension(1), 4u);
      ASSERT_EQ(image->GetDimension(2), 3u);
      ASSERT_EQ(image->GetPixelType(), mitk::MakePixelType<itk::RGBPixel<unsigned char>>());
      // Channels are interleaved with x fastest, so voxel (i, j, k) channel c sits at byte 3 (i +
      // 5 (j + 4 k)) + c, and its expected value is the script's value at t = c. For (4, 3, 2)
      // channel 2, both the offset and the value are 179, and since no value reaches 256 none
      // wraps.
      const auto *pixels = static_cast<const unsigned char *>(image->GetData());
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 5; ++i)
            for (int c = 0; c < 3; ++c)
              ASSERT_EQ(pixels[3 * (i + 5 * (j + 4 * k)) + c], (i + 5 * j + 20 * k + 60 * c) % 256)
                << i << " " << j << " " << k << " channel " << c;

      const double angle = 0.5;
      const double affine[3][4] = {{std::cos(angle) * 1.5, -std::sin(angle) * 2.0, 0.0, 10.0},
                                   {std::sin(angle) * 1.5, std::cos(angle) * 2.0, 0.0, -20.0},
                                   {0.0, 0.0, 2.5, 30.0}};
      // Only the first and the last corner are placed. For (4, 3, 2) the third row is 2.5 · 2 + 30
      // = 35, and the first two rows are negated because RAS x and y point the opposite way to
      // LPS.
      for (const auto &index : {std::array<double, 3>{0, 0, 0}, std::array<double, 3>{4, 3, 2}})
      {
        mitk::Point3D voxel, world;
        for (int d = 0; d < 3; ++d)
          voxel[d] = index[d];
        image->GetGeometry()->IndexToWorld(voxel, world);
        for (int row = 0; row < 3; ++row)
        {
          const double ras = affine[row][0] * index[0] + affine[row][1] * index[1] + affine[row][2] * index[2] + affine[row][3];
          EXPECT_NEAR(world[row], row < 2 ? -ras : ras, 1e-4) << "row " << row;
        }
      }
      bool binary = true;
      // The property must exist, not only be false: a missing property fails here rather than
      // passing as not binary.
      auto *property = dynamic_cast<mitk::BoolProperty *>(image->GetProperty("binary"));
      ASSERT_NE(property, nullptr);
      binary = property->GetValue();
      EXPECT_FALSE(binary);
    }

    // Built before SetUp, so the folder exists when the script is written into it; it is removed
    // when the fixture is destroyed.
    ZeltoIOTest::TempFolder m_Folder{"rgb"};
  };
} // namespace

TEST_F(RGBNiftiFileReaderTest, ThreeByteVolumesOpenAsOneRGBImagePlacedLikeTheFirst)
{
  ZeltoIOTest::StartedModule module;
  // Each of the three files must come back as exactly one RGB image, whether it is compressed or
  // placed by the sform.
  for (const char *name : {"rgb.nii", "rgb.nii.gz", "by-sform.nii"})
  {
    SCOPED_TRACE(name);
    const auto data = mitk::IOUtil::Load(PathOf(name));
    ASSERT_EQ(data.size(), 1u);
    ExpectRGB(dynamic_cast<mitk::Image *>(data.front().GetPointer()));
  }
  // Any other NIfTI file goes to the ordinary reader.
  const auto four = mitk::IOUtil::Load<mitk::Image>(PathOf("four.nii"));
  // A four-volume file keeps its fourth axis of length 4 instead of becoming colours.
  EXPECT_EQ(four->GetDimension(), 4u);
  EXPECT_EQ(four->GetDimension(3), 4u);
}

TEST_F(RGBNiftiFileReaderTest, ConfidenceAndRefusals)
{
  Zelto::IO::RGBNiftiFileReader reader;
  EXPECT_EQ(reader.GetDescription(), "4D NIfTI as RGB image");
  EXPECT_EQ(reader.GetRanking(), 1000);

  // Only the two three-volume unsigned 8-bit files are Supported; a fourth volume, too few
  // volumes, 16-bit values, a 3-D file and a file that does not exist are Unsupported.
  const std::pair<const char *, mitk::IFileReader::ConfidenceLevel> confidence[] = {
    {"rgb.nii", mitk::IFileReader::Supported},    {"rgb.nii.gz", mitk::IFileReader::Supported},
    {"four.nii", mitk::IFileReader::Unsupported}, {"two.nii", mitk::IFileReader::Unsupported},
    {"short.nii", mitk::IFileReader::Unsupported}, {"three-d.nii", mitk::IFileReader::Unsupported},
    {"missing.nii", mitk::IFileReader::Unsupported},
  };
  for (const auto &[name, level] : confidence)
  {
    reader.SetInput(PathOf(name));
    EXPECT_EQ(reader.GetConfidenceLevel(), level) << name;
  }

  // Used anyway on four volumes: the first three make the colours.
  reader.SetInput(PathOf("four.nii"));
  const auto four = reader.Read();
  ASSERT_EQ(four.size(), 1u);
  ExpectRGB(dynamic_cast<mitk::Image *>(four.front().GetPointer()));

  // Refused before the voxels are read.
  const std::pair<const char *, const char *> refused[] = {
    {"two.nii", "Not an RGB NIfTI"},
    {"short.nii", "not a 4D image of unsigned 8-bit values"},
    {"three-d.nii", "not a 4D image of unsigned 8-bit values"},
  };
  // Each refusal must throw an mitk::Exception whose text contains the expected phrase.
  for (const auto &[name, message] : refused)
  {
    SCOPED_TRACE(name);
    reader.SetInput(PathOf(name));
    try
    {
      reader.Read();
      FAIL() << "the file was read";
    }
    catch (const mitk::Exception &error)
    {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  }

  std::vector<mitk::LogMessage> messages;
  // SetLogSink returns the sink it replaces. That sink is put back before the assertions below, so
  // an assertion that returns early does not leave a sink writing into this function's destroyed
  // vector.
  const auto previous = mitk::SetLogSink([&](const mitk::LogMessage &message) { messages.push_back(message); });
  reader.SetInput(PathOf("missing.nii"));
  // A file that does not exist gives an empty result and an error is logged instead of an
  // exception thrown; the rfind at position 0 checks that the error starts with "Failed to read
  // file: ".
  EXPECT_TRUE(reader.Read().empty());
  reader.SetInput("");
  // EXPECT_THROW catches the exception, so the next line still restores the sink.
  EXPECT_THROW(reader.Read(), mitk::Exception) << "the framework refuses a read without input";
  mitk::SetLogSink(previous);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front().level, mitk::LogLevel::Error);
  EXPECT_EQ(messages.front().text.rfind("Failed to read file: ", 0), 0u) << messages.front().text;
}
