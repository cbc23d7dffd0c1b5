/*
 * Checks that 4D float NIfTI files with 3, 6, 9, 12 or 15 volumes load as mitk::PeakImage, and
 * that the other tested files load as a plain mitk::Image. Each test builds volumes with
 * MakeVolumes in a fresh temporary folder from the fixture, saves and loads them through
 * mitk::IOUtil, and compares geometry, pixel type and chosen voxel values. One test writes a NIfTI
 * file byte by byte and compares its placement and values with what nibabel reads; it is skipped
 * when nibabel cannot be imported. The other tests cover reader ranking, saving, refusing damaged
 * headers without changing the data storage, and the checks in the PeakImage class itself.
 */
#include <gtest/gtest.h>

#include "mitkFileReaderRegistry.h"
#include "mitkIOUtil.h"
#include "mitkITKImageImport.h"
#include "mitkItkImageIO.h"
#include "mitkPeakImage.h"
#include "mitkPeakImageReader.h"
#include "mitkStandaloneDataStorage.h"

#include <itkImage.h>
#include <itkImageIOBase.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
  class PeakImageTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // The counter is shared by every fixture in the process, so no two tests in one run get the
      // same folder. The process id keeps separate runs apart.
      static std::atomic<int> counter{0};
      m_Folder = fs::temp_directory_path() /
                 ("PeakImageTest-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
      fs::create_directories(m_Folder);
    }
    void TearDown() override
    {
      std::error_code error;
      // The error_code overload reports a failed removal through error instead of throwing it out
      // of TearDown.
      fs::remove_all(m_Folder, error);
    }
    std::string PathOf(const std::string &name) const { return (m_Folder / name).string(); }

    fs::path m_Folder;
  };

  // A 4D image of size 3 x 4 x 2 x volumes, rotated and placed, each value telling its voxel.
  template <class TPixel>
  mitk::Image::Pointer MakeVolumes(unsigned int volumes)
  {
    using ImageType = itk::Image<TPixel, 4>;
    auto image = ImageType::New();
    // The spatial size is 3 x 4 x 2, so one volume holds 24 voxels. The volume count is the fourth
    // axis.
    typename ImageType::SizeType size = {{3, 4, 2, volumes}};
    image->SetRegions(typename ImageType::RegionType(size));
    image->Allocate();
    // Non-unit spacing, an off-centre origin and a 0.4 rad turn in the x-y plane give a placement
    // that cannot survive a round trip by accident.
    typename ImageType::SpacingType spacing;
    spacing[0] = 1.5;
    spacing[1] = 2.0;
    spacing[2] = 2.5;
    spacing[3] = 1.0;
    image->SetSpacing(spacing);
    typename ImageType::PointType origin;
    origin[0] = -12.0;
    origin[1] = 7.5;
    origin[2] = 30.0;
    origin[3] = 0.0;
    image->SetOrigin(origin);
    auto direction = image->GetDirection();
    const double angle = 0.4;
    direction(0, 0) = std::cos(angle);
    direction(0, 1) = -std::sin(angle);
    direction(1, 0) = std::sin(angle);
    direction(1, 1) = std::cos(angle);
    image->SetDirection(direction);
    // Elements are numbered across the whole buffer, volumes included. Element i holds 0.5 i - 3:
    // element 0 holds -3 and element 137 holds 65.5, so every voxel of every volume has its own
    // value.
    const std::size_t count = image->GetBufferedRegion().GetNumberOfPixels();
    for (std::size_t i = 0; i < count; ++i)
      image->GetBufferPointer()[i] = static_cast<TPixel>(0.5 * static_cast<double>(i) - 3.0);
    return mitk::ImportItkImage(image);
  }

  // Maps a continuous index through the image's geometry. The tests compare placements with it
  // before and after a round trip.
  mitk::Point3D WorldOf(const mitk::Image *image, double x, double y, double z)
  {
    mitk::Point3D index, world;
    index[0] = x;
    index[1] = y;
    index[2] = z;
    image->GetGeometry()->IndexToWorld(index, world);
    return world;
  }

  TEST_F(PeakImageTest, PeakShapedNiftiLoadsAsPeakImageEverythingElseAsImage)
  {
    struct Case
    {
      const char *name;
      mitk::Image::Pointer image;
      unsigned int peaks; // 0: a plain image
    };
    // Float or double files with 3 to 15 volumes in threes are expected as peaks. Counts of 4, 1
    // and 18, short pixels and an NRRD file are expected to load as plain images.
    const Case cases[] = {
      {"one.nii.gz", MakeVolumes<float>(3), 1},
      {"two.nii.gz", MakeVolumes<float>(6), 2},
      {"two.nii", MakeVolumes<float>(6), 2},
      {"three.nii", MakeVolumes<float>(9), 3},
      {"four.nii.gz", MakeVolumes<float>(12), 4},
      {"five.nii.gz", MakeVolumes<float>(15), 5},
      {"double.nii.gz", MakeVolumes<double>(6), 2},
      {"four-volumes.nii.gz", MakeVolumes<float>(4), 0},
      {"single.nii.gz", MakeVolumes<float>(1), 0},
      {"six-peaks.nii.gz", MakeVolumes<float>(18), 0},
      {"short.nii.gz", MakeVolumes<short>(6), 0},
      // Peaks are read from NIfTI only.
      {"two.nrrd", MakeVolumes<float>(6), 0},
    };
    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.name);
      const std::string path = PathOf(c.name);
      // Each case is saved and loaded again under its own name, and the extension picks the
      // writer.
      mitk::IOUtil::Save(c.image, path);
      const auto loaded = mitk::IOUtil::Load<mitk::Image>(path);
      // A single volume comes back as a 3D image (ITK drops a last axis of size 1).
      EXPECT_EQ(loaded->GetDimension(), c.image->GetDimension(3) == 1 ? 3u : 4u);
      EXPECT_EQ(loaded->GetDimension(3), c.image->GetDimension(3));
      // Indices (0, 0, 0) and (2, 3, 1) are opposite corners of the 3 x 4 x 2 grid. A lost
      // spacing, origin or direction moves at least one of them.
      for (const auto &corner : {std::array<double, 3>{0, 0, 0}, std::array<double, 3>{2, 3, 1}})
      {
        const auto before = WorldOf(c.image, corner[0], corner[1], corner[2]);
        const auto after = WorldOf(loaded, corner[0], corner[1], corner[2]);
        for (int k = 0; k < 3; ++k)
          EXPECT_NEAR(after[k], before[k], 1e-4);
      }
      // The cast gives null for a plain image. This pointer is only used after the peak case is
      // asserted.
      auto *peaks = dynamic_cast<mitk::PeakImage *>(loaded.GetPointer());
      if (c.peaks == 0)
      {
        EXPECT_STREQ(loaded->GetNameOfClass(), "Image");
        // Plain images keep their pixel type, so the short case stays short.
        EXPECT_EQ(loaded->GetPixelType(), c.image->GetPixelType());
        continue;
      }
      ASSERT_NE(peaks, nullptr);
      EXPECT_STREQ(peaks->GetNameOfClass(), "PeakImage");
      EXPECT_EQ(peaks->GetNumberOfPeaks(), c.peaks);
      // Peak images are float even when the file held doubles, as in the "double.nii.gz" case.
      EXPECT_EQ(peaks->GetPixelType(), mitk::MakeScalarPixelType<float>());
      // Voxel (2, 1, 1), peak p: volumes 3p .. 3p+2; the value of element i is 0.5 i - 3.
      const std::size_t volume = 3 * 4 * 2;
      // For voxel (2, 1, 1) this gives offset 17. For p = 1 and k = 2 the element is volume 5 at 5
      // * 24 + 17 = 137, so the expected value is 65.5.
      const std::size_t offset = 2 + 3 * (1 + 4 * 1);
      for (unsigned int p = 0; p < c.peaks; ++p)
      {
        const auto peak = peaks->GetPeak({{2, 1, 1}}, p);
        for (unsigned int k = 0; k < 3; ++k)
          EXPECT_FLOAT_EQ(peak[k], 0.5f * static_cast<float>((3 * p + k) * volume + offset) - 3.0f);
      }
    }
  }

  // A peak file is placed and scaled as nibabel reads it: by the sform where sform_code is above
  // 0 (the qform disagrees here), unscaled for a slope of 0.
  TEST_F(PeakImageTest, PeakFilePlacedAndScaledAsNibabelReadsIt)
  {
    const char *python = "/usr/bin/python3";
    // The test is skipped instead of failed when nibabel cannot be imported by that interpreter.
    if (std::system((std::string(python) + " -c \"import nibabel\" > /dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << "nibabel is not available to " << python;
    // 3 x 4 x 2 voxels of one peak (3 float volumes); value n is n / 4.
    std::string bytes(352, '\0');
    // Copies a value's bytes in host order at an offset. The auto parameter takes its width from
    // the argument's type, which is why each literal below is given an explicit type.
    auto put = [&](std::size_t offset, auto value) { std::memcpy(&bytes[offset], &value, sizeof(value)); };
    put(0, std::int32_t(348));
    // Four dimensions of 3 x 4 x 2 x 3: one peak in three float volumes.
    const std::int16_t dim[8] = {4, 3, 4, 2, 3, 1, 1, 1};
    for (int i = 0; i < 8; ++i)
      put(40 + 2 * i, dim[i]);
    put(70, std::int16_t(16)); // float
    put(72, std::int16_t(32));
    // Every pixdim entry is 1, so any other placement can only come from the qform or sform
    // fields.
    for (int i = 0; i < 8; ++i)
      put(76 + 4 * i, 1.0f);
    // The voxel offset (the field the malformed-header test reports as "voxel offset") points just
    // past these 352 bytes, where the data are appended.
    put(108, 352.0f);
    put(112, 0.0f); // slope 0 with an intercept: no scaling
    put(116, 7.0f);
    put(252, std::int16_t(1)); // qform: identity turn, at RAS (50, -60, 70)
    put(254, std::int16_t(1)); // sform: voxels of (2, 3, 4) mm at RAS (-10, 20, 30)
    const float qoffset[3] = {50, -60, 70};
    for (int i = 0; i < 3; ++i)
      put(268 + 4 * i, qoffset[i]);
    // The sform rows map index (i, j, k) to RAS (2i - 10, 3j + 20, 4k + 30).
    const float srow[12] = {2, 0, 0, -10, 0, 3, 0, 20, 0, 0, 4, 30};
    for (int i = 0; i < 12; ++i)
      put(280 + 4 * i, srow[i]);
    std::memcpy(&bytes[344], "n+1", 4);
    // 72 values n / 4, each exact in float, so the comparison below can be exact.
    for (int n = 0; n < 3 * 4 * 2 * 3; ++n)
    {
      const float value = static_cast<float>(n) / 4.0f;
      bytes.append(reinterpret_cast<const char *>(&value), sizeof(value));
    }
    const std::string path = PathOf("peaks.nii");
    std::ofstream(path, std::ios::binary) << bytes;

    const std::string script = PathOf("read.py");
    // The script prints the first three affine rows, then every value in Fortran order. Fortran
    // order runs the first index fastest, the same order as the loaded image's buffer.
    std::ofstream(script) << R"PY(
import sys, numpy as np, nibabel as nib
image = nib.load(sys.argv[1])
with open(sys.argv[1] + ".txt", "w") as out:
    out.write(" ".join(repr(float(v)) for v in image.affine[:3].ravel()) + "\n")
    out.write(" ".join(repr(float(v)) for v in np.asanyarray(image.dataobj).ravel(order="F")) + "\n")
)PY";
    ASSERT_EQ(std::system((std::string(python) + " " + script + " " + path).c_str()), 0);
    std::ifstream told(path + ".txt");
    std::array<double, 12> affine{};
    for (double &value : affine)
      told >> value;
    std::vector<double> values(72);
    for (double &value : values)
      told >> value;
    // The stream stays good only if all 12 affine numbers and 72 values were parsed.
    ASSERT_TRUE(told);

    const auto loaded = mitk::IOUtil::Load<mitk::Image>(path);
    ASSERT_NE(dynamic_cast<mitk::PeakImage *>(loaded.GetPointer()), nullptr);
    ASSERT_EQ(loaded->GetPixelType(), mitk::MakeScalarPixelType<float>());
    for (std::size_t n = 0; n < values.size(); ++n)
      ASSERT_EQ(static_cast<const float *>(loaded->GetData())[n], values[n]) << "value " << n;
    for (const auto &index : {std::array<double, 3>{0, 0, 0}, std::array<double, 3>{2, 3, 1}})
    {
      const auto world = WorldOf(loaded, index[0], index[1], index[2]);
      for (int row = 0; row < 3; ++row)
      {
        const double ras = affine[4 * row] * index[0] + affine[4 * row + 1] * index[1] +
                           affine[4 * row + 2] * index[2] + affine[4 * row + 3];
        // The image's world frame is LPS, so x and y are nibabel's RAS negated. Index (2, 3, 1)
        // gives RAS (-6, 29, 34) and LPS (6, -29, 34). The qform would instead have put it at (52,
        // -57, 71).
        EXPECT_NEAR(world[row], row < 2 ? -ras : ras, 1e-4) << "row " << row;
      }
    }
  }

  TEST_F(PeakImageTest, PeakReaderOutranksTheImageReaderOnlyForPeakFiles)
  {
    const std::string peakPath = PathOf("peaks.nii.gz");
    const std::string imagePath = PathOf("series.nii.gz");
    // 9 volumes make a peak file and 10 do not.
    mitk::IOUtil::Save(MakeVolumes<float>(9), peakPath);
    mitk::IOUtil::Save(MakeVolumes<float>(10), imagePath);

    const auto peakReaders = mitk::FileReaderRegistry::GetReaders(peakPath);
    // A peak file is claimed by two readers, and the peak reader comes first with the higher
    // ranking.
    ASSERT_EQ(peakReaders.size(), 2u);
    EXPECT_NE(dynamic_cast<mitk::PeakImageReader *>(peakReaders[0]), nullptr);
    EXPECT_GT(peakReaders[0]->GetRanking(), peakReaders[1]->GetRanking());

    const auto imageReaders = mitk::FileReaderRegistry::GetReaders(imagePath);
    // A file with another volume count gets only the ordinary image reader.
    ASSERT_EQ(imageReaders.size(), 1u);
    EXPECT_EQ(dynamic_cast<mitk::PeakImageReader *>(imageReaders[0]), nullptr);

    // Damaged peak files are reported by the image reader.
    const std::string damaged = PathOf("damaged.nii");
    mitk::IOUtil::Save(MakeVolumes<float>(6), damaged);
    // Dropping the last 8 bytes leaves the header whole and the data short. The failure must name
    // the file.
    fs::resize_file(damaged, fs::file_size(damaged) - 8);
    try
    {
      mitk::IOUtil::Load(damaged);
      ADD_FAILURE() << "no exception";
    }
    catch (const mitk::Exception &e)
    {
      EXPECT_NE(std::string(e.GetDescription()).find(damaged), std::string::npos) << e.GetDescription();
    }
  }

  TEST_F(PeakImageTest, SavesAsPlainFloatNifti)
  {
    auto peaks = mitk::PeakImage::New();
    // Six float volumes make two peaks.
    peaks->InitializeByImage(MakeVolumes<float>(6));
    const std::string path = PathOf("saved.nii.gz");
    mitk::IOUtil::Save(peaks, path);

    // The file is an ordinary 4D float NIfTI.
    const auto io = mitk::ItkImageIO::ReadImageInformation(path);
    EXPECT_EQ(io->GetNumberOfDimensions(), 4u);
    EXPECT_EQ(io->GetComponentType(), itk::IOComponentEnum::FLOAT);
    EXPECT_EQ(io->GetDimensions(3), 6u);

    const auto loaded = mitk::IOUtil::Load<mitk::PeakImage>(path);
    EXPECT_EQ(loaded->GetNumberOfPeaks(), 2u);
    // 3 * 4 * 2 * 6 = 144 floats must match byte for byte.
    EXPECT_EQ(std::memcmp(loaded->GetData(), peaks->GetData(), 3 * 4 * 2 * 6 * sizeof(float)), 0);
  }

  TEST_F(PeakImageTest, MalformedPeakHeaderIsRefusedAndLeavesTheStorageAsItWas)
  {
    // The peak reader judges a file by its header before any reader reads it: a header that ITK's
    // orientation maths cannot take is refused there as well.
    auto storage = mitk::StandaloneDataStorage::New();
    const std::string good = PathOf("peaks.nii");
    mitk::IOUtil::Save(MakeVolumes<float>(6), good);
    // The good file is loaded first, so the storage holds one node that later failures must not
    // change.
    mitk::IOUtil::Load(good, *storage);
    ASSERT_EQ(storage->GetAll()->size(), 1u);
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file must reach past the 348-byte header before offsets 254, 280 and 108 are
    // overwritten.
    ASSERT_GT(bytes.size(), 348u);

    struct Case
    {
      const char *name;
      std::size_t offset; // of a float in the header, made not a number
      const char *text;
    };
    const Case cases[] = {
      {"affine.nii", 280, "srow_x[0] is nan"},
      {"offset.nii", 108, "voxel offset nan is out of range"},
    };
    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.name);
      // Each case starts from the good bytes and sets sform_code to 1 so the sform rows place the
      // image. It then puts a NaN at the case's offset.
      std::string damaged = bytes;
      const std::int16_t sformCode = 1;
      const float nan = std::numeric_limits<float>::quiet_NaN();
      std::memcpy(&damaged[254], &sformCode, sizeof(sformCode));
      std::memcpy(&damaged[c.offset], &nan, sizeof(nan));
      const std::string path = PathOf(c.name);
      std::ofstream(path, std::ios::binary) << damaged;
      try
      {
        mitk::IOUtil::Load(path, *storage);
        ADD_FAILURE() << "no exception";
      }
      catch (const mitk::Exception &e)
      {
        const std::string message = e.what();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        // The message must name both the file and the field that was refused.
        EXPECT_NE(message.find(c.text), std::string::npos) << message;
      }
      // A refused file adds no node and removes none.
      EXPECT_EQ(storage->GetAll()->size(), 1u);
    }
  }

  TEST(PeakImageClassTest, AcceptsOnlyFloatVolumesInThreesUpToFifteen)
  {
    // Only 3, 6, 9, 12 and 15 are accepted in the range 0 to 18.
    for (unsigned int volumes = 0; volumes <= 18; ++volumes)
      EXPECT_EQ(mitk::PeakImage::IsPeakVolumeCount(volumes), volumes % 3 == 0 && volumes >= 3 && volumes <= 15)
        << volumes;

    auto peaks = mitk::PeakImage::New();
    EXPECT_EQ(peaks->GetNumberOfPeaks(), 0u);
    // Four volumes, short pixels, a double ITK image, a double pixel type and a 3D size are each
    // refused.
    EXPECT_THROW(peaks->InitializeByImage(MakeVolumes<float>(4)), mitk::Exception);
    EXPECT_THROW(peaks->InitializeByImage(MakeVolumes<short>(6)), mitk::Exception);
    EXPECT_THROW(peaks->InitializeByItkImage(MakeVolumes<double>(6)->GetItkImage()), mitk::Exception);
    const unsigned int size[] = {2, 2, 2, 9};
    EXPECT_THROW(peaks->Initialize(mitk::MakeScalarPixelType<double>(), 4, size), mitk::Exception);
    EXPECT_THROW(peaks->Initialize(mitk::MakeScalarPixelType<float>(), 3, size), mitk::Exception);
    // None of the refused calls leaves the object initialised.
    EXPECT_FALSE(peaks->IsInitialized());

    // Size 2 x 2 x 2 x 9: 8 voxels per volume and 9 volumes, so 3 peaks.
    peaks->Initialize(mitk::MakeScalarPixelType<float>(), 4, size);
    EXPECT_EQ(peaks->GetNumberOfPeaks(), 3u);
    ASSERT_NE(peaks->GetItkPeakImage(), nullptr);
    // Element 7 * 8 + 1 = 57 is voxel 1, index (1, 0, 0), of volume 7. Peak p spans volumes 3p to
    // 3p + 2, so volume 7 is peak 2, component y.
    peaks->GetItkPeakImage()->GetBufferPointer()[7 * 8 + 1] = 4.0f; // volume 7 = peak 2, y
    EXPECT_EQ(peaks->GetPeak({{1, 0, 0}}, 2)[1], 4.0);
    // Peak 3 does not exist among peaks 0 to 2, and x = 2 lies outside a size of 2.
    EXPECT_THROW(peaks->GetPeak({{1, 0, 0}}, 3), mitk::Exception);
    EXPECT_THROW(peaks->GetPeak({{2, 0, 0}}, 0), mitk::Exception);

    const auto copy = peaks->Clone();
    EXPECT_STREQ(copy->GetNameOfClass(), "PeakImage");
    EXPECT_EQ(copy->GetNumberOfPeaks(), 3u);
    // The clone has its own buffer, yet it holds the value written into the original.
    EXPECT_NE(copy->GetData(), peaks->GetData());
    EXPECT_EQ(copy->GetPeak({{1, 0, 0}}, 2)[1], 4.0);
  }
} // namespace
