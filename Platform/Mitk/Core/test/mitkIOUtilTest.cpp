#include <gtest/gtest.h>

#include "mitkAbstractFileReader.h"
#include "mitkAbstractFileWriter.h"
#include "mitkCustomMimeType.h"
#include "mitkFileReaderRegistry.h"
#include "mitkFileWriterRegistry.h"
#include "mitkIOMimeTypes.h"
#include "mitkIOUtil.h"
#include "mitkITKImageImport.h"
#include "mitkImage.h"
#include "mitkStandaloneDataStorage.h"
#include "mitkSurface.h"

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
  // A folder of its own for each test, removed afterwards.
  class TempFolderTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      static std::atomic<int> counter{0};
      m_Folder = fs::temp_directory_path() /
                 ("mitkIOUtilTest-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
      fs::create_directories(m_Folder);
    }
    void TearDown() override
    {
      std::error_code error;
      fs::remove_all(m_Folder, error);
    }

    std::string PathOf(const std::string &name) const { return (m_Folder / name).string(); }

    std::string Touch(const std::string &name, const std::string &contents = "x") const
    {
      std::ofstream(PathOf(name), std::ios::binary) << contents;
      return PathOf(name);
    }

    fs::path m_Folder;
  };

  // Expects a mitk::Exception whose message names the file and contains the given text.
  template <class F>
  void ExpectFailure(F &&f, const std::string &path, const std::string &text)
  {
    try
    {
      f();
      ADD_FAILURE() << "no exception for " << path;
    }
    catch (const mitk::Exception &e)
    {
      const std::string message = e.GetDescription();
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_NE(message.find(text), std::string::npos) << "expected \"" << text << "\" in: " << message;
    }
  }

  // ---- fakes ----

  class FakeData : public mitk::BaseData
  {
  public:
    mitkClassMacro(FakeData, mitk::BaseData);
    itkFactorylessNewMacro(Self);
    std::string origin;

  protected:
    FakeData() = default;
  };

  class OtherData : public mitk::BaseData
  {
  public:
    mitkClassMacro(OtherData, mitk::BaseData);
    itkFactorylessNewMacro(Self);

  protected:
    OtherData() = default;
  };

  mitk::CustomMimeType FakeMimeType()
  {
    mitk::CustomMimeType type("org.mitk.test.fake");
    type.SetCategory("Test");
    type.AddExtension("fake");
    type.AddExtension(".fake.gz");
    return type;
  }

  // Takes files named like the fake mime type with the confidence it is given; the data read
  // names the reader.
  class FakeReader : public mitk::AbstractFileReader
  {
  public:
    FakeReader(const std::string &name, int ranking, ConfidenceLevel confidence)
      : AbstractFileReader(FakeMimeType(), name), m_Confidence(confidence)
    {
      SetRanking(ranking);
      RegisterService();
    }

    ConfidenceLevel GetConfidenceLevel() const override
    {
      return AbstractFileReader::GetConfidenceLevel() == Unsupported ? Unsupported : m_Confidence;
    }

    std::string failure;

  protected:
    std::vector<itk::SmartPointer<mitk::BaseData>> DoRead() override
    {
      if (!failure.empty())
        mitkThrow() << failure;
      auto data = FakeData::New();
      data->origin = GetDescription();
      return {data.GetPointer()};
    }

  private:
    ConfidenceLevel m_Confidence;
  };

  class FakeWriter : public mitk::AbstractFileWriter
  {
  public:
    FakeWriter(const std::string &baseDataType, const std::string &name, int ranking)
      : AbstractFileWriter(baseDataType, FakeMimeType(), name)
    {
      SetRanking(ranking);
      RegisterService();
    }

    void Write() override { std::ofstream(GetOutputLocation()) << GetDescription(); }
  };

  std::string OriginOf(const std::vector<mitk::BaseData::Pointer> &data)
  {
    if (data.size() != 1)
      return "(" + std::to_string(data.size()) + " objects)";
    auto *fake = dynamic_cast<FakeData *>(data.front().GetPointer());
    return fake ? fake->origin : std::string("(not fake)");
  }

  std::vector<std::string> Descriptions(const std::vector<mitk::IFileReader *> &readers)
  {
    std::vector<std::string> names;
    for (auto *reader : readers)
      names.push_back(reader->GetDescription());
    return names;
  }

  std::string ReadText(const std::string &path)
  {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // ---- mime types ----

  TEST(CustomMimeTypeTest, MatchesTheLongestExtensionWithoutRegardToCase)
  {
    mitk::CustomMimeType type("org.mitk.test.mixed");
    type.AddExtension("gz");
    type.AddExtension(".nii.gz");
    type.AddExtension("NII.GZ"); // already known
    type.AddExtension("");
    EXPECT_EQ(type.GetExtensions(), (std::vector<std::string>{"gz", "nii.gz"}));

    struct Case
    {
      const char *path;
      const char *extension;
      const char *baseName;
    };
    const Case cases[] = {
      {"/data/brain.nii.gz", ".nii.gz", "brain"},
      {"/data/BRAIN.NII.GZ", ".NII.GZ", "BRAIN"},
      {"/data/archive.tar.gz", ".gz", "archive.tar"},
      {"relative/brain.v2.nii.gz", ".nii.gz", "brain.v2"},
      {"/data/brain.nii", "", "brain"},
      {"/data.gz/brain", "", "brain"},
      {"/data/.gz", "", ".gz"},
    };
    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.path);
      EXPECT_EQ(type.GetExtension(c.path), c.extension);
      EXPECT_EQ(type.AppliesTo(c.path), std::string(c.extension) != "");
      EXPECT_EQ(type.GetFilenameWithoutExtension(c.path), c.baseName);
    }

    std::unique_ptr<mitk::CustomMimeType> copy(type.Clone());
    EXPECT_EQ(copy->GetName(), "org.mitk.test.mixed");
    EXPECT_EQ(copy->GetExtension("a.nii.gz"), ".nii.gz");
  }

  TEST(CustomMimeTypeTest, FrameworkMimeTypes)
  {
    const auto nifti = mitk::IOMimeTypes::NIFTI_MIMETYPE();
    EXPECT_EQ(nifti.GetName(), mitk::IOMimeTypes::NIFTI_MIMETYPE_NAME());
    EXPECT_EQ(nifti.GetName().rfind(mitk::IOMimeTypes::DEFAULT_BASE_NAME() + ".", 0), 0u);
    EXPECT_EQ(nifti.GetCategory(), "Images");
    EXPECT_EQ(mitk::IOMimeTypes::CATEGORY_SURFACES(), "Surfaces");
    EXPECT_EQ(nifti.GetExtension("t1.nii.gz"), ".nii.gz");
    EXPECT_EQ(nifti.GetExtension("t1.nii"), ".nii");
    EXPECT_FALSE(nifti.AppliesTo("t1.nrrd"));
  }

  // ---- reader and writer choice ----

  class ReaderChoiceTest : public TempFolderTest
  {
  };

  TEST_F(ReaderChoiceTest, ConfidenceFirstThenRankingThenRegistrationOrder)
  {
    const std::string path = Touch("sample.fake");
    auto low = std::make_unique<FakeReader>("low", 0, mitk::IFileReader::Supported);
    auto high = std::make_unique<FakeReader>("high", 5, mitk::IFileReader::Supported);
    auto partial = std::make_unique<FakeReader>("partial", 100, mitk::IFileReader::PartiallySupported);
    auto refusing = std::make_unique<FakeReader>("refusing", 1000, mitk::IFileReader::Unsupported);
    auto lowToo = std::make_unique<FakeReader>("lowToo", 0, mitk::IFileReader::Supported);

    EXPECT_EQ(Descriptions(mitk::FileReaderRegistry::GetReaders(path)),
              (std::vector<std::string>{"high", "low", "lowToo", "partial"}));
    EXPECT_EQ(mitk::FileReaderRegistry::GetReadersForName(path).size(), 5u);
    EXPECT_EQ(OriginOf(mitk::IOUtil::Load(path)), "high");

    high->UnregisterService();
    EXPECT_EQ(OriginOf(mitk::IOUtil::Load(path)), "low");
    low.reset(); // unregisters on destruction
    EXPECT_EQ(OriginOf(mitk::IOUtil::Load(path)), "lowToo");
    lowToo->SetRanking(-1);
    partial->SetRanking(-2);
    EXPECT_EQ(OriginOf(mitk::IOUtil::Load(path)), "lowToo") << "confidence comes before ranking";
    lowToo.reset();
    EXPECT_EQ(OriginOf(mitk::IOUtil::Load(path)), "partial");
    partial.reset();
    ExpectFailure([&] { mitk::IOUtil::Load(path); }, path, "No reader available");
  }

  TEST_F(ReaderChoiceTest, ExtensionDecidesWhichReadersAreAsked)
  {
    FakeReader reader("fake", 0, mitk::IFileReader::Supported);
    EXPECT_EQ(OriginOf(mitk::IOUtil::Load(Touch("UPPER.FAKE"))), "fake");
    EXPECT_EQ(OriginOf(mitk::IOUtil::Load(Touch("packed.fake.gz"))), "fake");
    for (const char *name : {"other.fake2", "other.xyz", "fake", "other.gz"})
    {
      const std::string path = Touch(name);
      EXPECT_TRUE(mitk::FileReaderRegistry::GetReaders(path).empty()) << name;
      ExpectFailure([&] { mitk::IOUtil::Load(path); }, path, "No reader available");
    }
  }

  TEST_F(ReaderChoiceTest, FailuresNameTheFile)
  {
    FakeReader reader("fake", 0, mitk::IFileReader::Supported);
    ExpectFailure([&] { mitk::IOUtil::Load(PathOf("missing.fake")); }, PathOf("missing.fake"), "does not exist");
    ExpectFailure([&] { mitk::IOUtil::Load(PathOf("missing.nii")); }, PathOf("missing.nii"), "does not exist");

    const std::string path = Touch("broken.fake");
    reader.failure = "bad magic number";
    ExpectFailure([&] { mitk::IOUtil::Load(path); }, path, "bad magic number");

    // Readers that exist for the name but refuse the contents are named in the message.
    reader.failure.clear();
    FakeReader refusing("picky reader", 50, mitk::IFileReader::Unsupported);
    reader.UnregisterService();
    ExpectFailure([&] { mitk::IOUtil::Load(path); }, path, "picky reader");
  }

  TEST_F(ReaderChoiceTest, TypedLoadAndNodeNames)
  {
    FakeReader reader("fake", 0, mitk::IFileReader::Supported);
    const std::string path = Touch("t1.weighted.fake.gz");
    EXPECT_EQ(mitk::IOUtil::Load<FakeData>(path)->origin, "fake");
    ExpectFailure([&] { mitk::IOUtil::Load<mitk::Surface>(path); }, path, "FakeData");

    auto storage = mitk::StandaloneDataStorage::New();
    auto nodes = mitk::IOUtil::Load(path, *storage);
    ASSERT_EQ(nodes->size(), 1u);
    EXPECT_EQ(nodes->ElementAt(0)->GetName(), "t1.weighted");
    EXPECT_TRUE(storage->Exists(nodes->ElementAt(0)));
    EXPECT_EQ(mitk::IOUtil::GetNodeName(path), "t1.weighted");
    EXPECT_EQ(mitk::IOUtil::GetNodeName("/x/brain.nii.gz"), "brain");
    EXPECT_EQ(mitk::IOUtil::GetNodeName("/x/notes.unknown.txt"), "notes.unknown");
  }

  // Reads nothing but tells which file it was asked for; cannot be copied, so loads share it.
  class EchoReader : public mitk::AbstractFileReader
  {
  public:
    EchoReader() : AbstractFileReader(FakeMimeType(), "echo") { RegisterService(); }

  protected:
    std::vector<itk::SmartPointer<mitk::BaseData>> DoRead() override
    {
      // Leaves other threads time to change a shared input.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      auto data = FakeData::New();
      data->origin = GetInputLocation();
      return {data.GetPointer()};
    }
  };

  TEST_F(ReaderChoiceTest, LoadsFromSeveralThreadsKeepTheirFilesApart)
  {
    EchoReader reader;
    const std::string image = PathOf("shared.nii.gz");
    auto volume = mitk::Image::New();
    const unsigned int size[] = {8, 8, 8};
    volume->Initialize(mitk::MakeScalarPixelType<float>(), 3, size);
    mitk::IOUtil::Save(volume, image);

    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i)
      paths.push_back(Touch("file" + std::to_string(i) + ".fake"));
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back(
        [&, t]
        {
          for (int round = 0; round < 25; ++round)
          {
            const std::string &path = paths[(t + round) % paths.size()];
            if (OriginOf(mitk::IOUtil::Load(path)) != path)
              ++mismatches;
            if (round % 5 == 0 && mitk::IOUtil::Load<mitk::Image>(image)->GetDimension(2) != 8)
              ++mismatches;
          }
        });
    for (auto &thread : threads)
      thread.join();
    EXPECT_EQ(mismatches, 0);
  }

  class WriterChoiceTest : public TempFolderTest
  {
  };

  TEST_F(WriterChoiceTest, TypeAndExtensionThenRanking)
  {
    FakeWriter low("FakeData", "fake low", 0);
    FakeWriter high("FakeData", "fake high", 3);
    FakeWriter other("OtherData", "other", 100);
    auto fake = FakeData::New();
    auto otherData = OtherData::New();

    const std::string path = PathOf("out.fake");
    mitk::IOUtil::Save(fake, path);
    EXPECT_EQ(ReadText(path), "fake high");
    ASSERT_EQ(mitk::FileWriterRegistry::GetWriters(fake, path).size(), 2u);
    EXPECT_EQ(mitk::FileWriterRegistry::GetWriter(fake, path), &high);
    mitk::IOUtil::Save(otherData, path);
    EXPECT_EQ(ReadText(path), "other");

    high.UnregisterService();
    mitk::IOUtil::Save(fake, path);
    EXPECT_EQ(ReadText(path), "fake low");

    const std::string unknown = PathOf("out.unknown");
    ExpectFailure([&] { mitk::IOUtil::Save(fake, unknown); }, unknown, "No writer available");
    // An image has a writer for NIfTI, none for this extension.
    auto image = mitk::Image::New();
    const unsigned int size[] = {2, 2};
    image->Initialize(mitk::MakeScalarPixelType<short>(), 2, size);
    ExpectFailure([&] { mitk::IOUtil::Save(image, path); }, path, "No writer available");
    ExpectFailure([&] { mitk::IOUtil::Save(nullptr, path); }, path, "null");
    ExpectFailure([&] { mitk::IOUtil::Save(fake, PathOf("no/such/folder/out.fake")); },
                  PathOf("no/such/folder/out.fake"),
                  "does not exist");
  }

  // ---- images ----

  using ShortImage = itk::Image<short, 3>;

  // A 3D short image rotated about two axes, with its own spacing and origin; voxel values from
  // their index.
  mitk::Image::Pointer MakeRotatedShortImage()
  {
    auto itkImage = ShortImage::New();
    ShortImage::SizeType size = {{5, 4, 3}};
    itkImage->SetRegions(ShortImage::RegionType(size));
    itkImage->Allocate();
    const ShortImage::SpacingType spacing(std::array<double, 3>{0.7, 1.3, 2.1}.data());
    itkImage->SetSpacing(spacing);
    const double origin[3] = {-10.5, 20.25, 3.0};
    itkImage->SetOrigin(origin);
    const double a = 0.5, b = 0.3; // radians about z, then about x
    ShortImage::DirectionType rz, rx;
    rz.SetIdentity();
    rx.SetIdentity();
    rz(0, 0) = std::cos(a);
    rz(0, 1) = -std::sin(a);
    rz(1, 0) = std::sin(a);
    rz(1, 1) = std::cos(a);
    rx(1, 1) = std::cos(b);
    rx(1, 2) = -std::sin(b);
    rx(2, 1) = std::sin(b);
    rx(2, 2) = std::cos(b);
    itkImage->SetDirection(rx * rz);
    short *buffer = itkImage->GetBufferPointer();
    for (int i = 0; i < 5 * 4 * 3; ++i)
      buffer[i] = static_cast<short>(i * 37 - 900);
    return mitk::ImportItkImage(itkImage);
  }

  std::vector<mitk::Point3D> CornersOf(const mitk::Image *image)
  {
    std::vector<mitk::Point3D> corners;
    for (int i = 0; i < 8; ++i)
    {
      mitk::Point3D index, world;
      index[0] = (i & 4) ? image->GetDimension(0) - 1 : 0;
      index[1] = (i & 2) ? image->GetDimension(1) - 1 : 0;
      index[2] = (i & 1) ? image->GetDimension(2) - 1 : 0;
      image->GetGeometry()->IndexToWorld(index, world);
      corners.push_back(world);
    }
    return corners;
  }

  std::size_t ByteCount(const mitk::Image *image)
  {
    std::size_t count = image->GetPixelType().GetSize();
    for (unsigned int i = 0; i < image->GetDimension(); ++i)
      count *= image->GetDimension(i);
    return count;
  }

  void ExpectSameImage(const mitk::Image *expected, const mitk::Image *actual)
  {
    ASSERT_NE(actual, nullptr);
    EXPECT_STREQ(actual->GetNameOfClass(), "Image");
    ASSERT_EQ(actual->GetDimension(), expected->GetDimension());
    for (unsigned int i = 0; i < expected->GetDimension(); ++i)
      EXPECT_EQ(actual->GetDimension(i), expected->GetDimension(i)) << "axis " << i;
    ASSERT_EQ(actual->GetPixelType(), expected->GetPixelType());
    EXPECT_EQ(std::memcmp(actual->GetData(), expected->GetData(), ByteCount(expected)), 0);
    const auto before = CornersOf(expected);
    const auto after = CornersOf(actual);
    for (int i = 0; i < 8; ++i)
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(after[i][k], before[i][k], 1e-4) << "corner " << i << " coordinate " << k;
  }

  class ImageFileTest : public TempFolderTest
  {
  };

  TEST_F(ImageFileTest, RotatedImageRoundTripsThroughEveryFormat)
  {
    const auto image = MakeRotatedShortImage();
    for (const char *name : {"rotated.nii", "rotated.nii.gz", "rotated.nrrd", "rotated.mha"})
    {
      SCOPED_TRACE(name);
      const std::string path = PathOf(name);
      mitk::IOUtil::Save(image, path);
      ExpectSameImage(image, mitk::IOUtil::Load<mitk::Image>(path));
    }
  }

  TEST_F(ImageFileTest, PixelTypesAndDimensionsRoundTrip)
  {
    struct Case
    {
      mitk::PixelType type;
      std::vector<unsigned int> size;
      const char *name;
    };
    const Case cases[] = {
      {mitk::MakeScalarPixelType<unsigned char>(), {7, 3}, "flat.nii.gz"},
      {mitk::MakeScalarPixelType<float>(), {3, 4, 2, 6}, "series.nii.gz"},
      {mitk::MakeScalarPixelType<double>(), {2, 3, 4}, "values.nrrd"},
      {mitk::MakeScalarPixelType<int>(), {2, 3, 4}, "labels.nii"},
      {mitk::MakePixelType<itk::RGBPixel<unsigned char>>(), {4, 3, 2}, "colours.nrrd"},
    };
    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.name);
      auto image = mitk::Image::New();
      image->Initialize(c.type, static_cast<unsigned int>(c.size.size()), c.size.data());
      auto *bytes = static_cast<unsigned char *>(image->GetData());
      for (std::size_t i = 0; i < ByteCount(image); ++i)
        bytes[i] = static_cast<unsigned char>(i * 13 + 1);
      if (c.type.GetComponentType() == itk::IOComponentEnum::FLOAT ||
          c.type.GetComponentType() == itk::IOComponentEnum::DOUBLE)
      {
        // Bytes made up above need not be valid numbers: write values.
        for (std::size_t i = 0; i < ByteCount(image) / c.type.GetSize(); ++i)
          if (c.type.GetComponentType() == itk::IOComponentEnum::FLOAT)
            static_cast<float *>(image->GetData())[i] = 0.25f * static_cast<float>(i);
          else
            static_cast<double *>(image->GetData())[i] = -1.5 * static_cast<double>(i);
      }
      mitk::Point3D origin;
      origin[0] = 1.0;
      origin[1] = -2.0;
      origin[2] = c.size.size() > 2 ? 3.5 : 0.0;
      image->GetGeometry()->SetOrigin(origin);
      image->Modified();
      const std::string path = PathOf(c.name);
      mitk::IOUtil::Save(image, path);
      ExpectSameImage(image, mitk::IOUtil::Load<mitk::Image>(path));
    }
  }

  TEST_F(ImageFileTest, LoadIntoStorageNamesTheNodeAfterTheFile)
  {
    const std::string path = PathOf("brain.nii.gz");
    mitk::IOUtil::Save(MakeRotatedShortImage(), path);
    auto storage = mitk::StandaloneDataStorage::New();
    auto nodes = mitk::IOUtil::Load(path, *storage);
    ASSERT_EQ(nodes->size(), 1u);
    EXPECT_EQ(nodes->ElementAt(0)->GetName(), "brain");
    EXPECT_EQ(storage->GetNamedNode("brain"), nodes->ElementAt(0).GetPointer());
    EXPECT_NE(dynamic_cast<mitk::Image *>(nodes->ElementAt(0)->GetData()), nullptr);

    // Several files at once, in order.
    const std::string second = PathOf("mask.nrrd");
    mitk::IOUtil::Save(MakeRotatedShortImage(), second);
    nodes = mitk::IOUtil::Load(std::vector<std::string>{second, path}, *storage);
    ASSERT_EQ(nodes->size(), 2u);
    EXPECT_EQ(nodes->ElementAt(0)->GetName(), "mask");
    EXPECT_EQ(nodes->ElementAt(1)->GetName(), "brain");
    EXPECT_EQ(storage->GetAll()->size(), 3u);
  }

  // ---- damaged image files ----

  // A single-file NIfTI-1 header (348 bytes, 4 bytes of extension flags) for a 3D short image,
  // optionally followed by the voxels.
  struct NiftiHeader
  {
    std::array<std::int16_t, 8> dim = {3, 4, 3, 2, 1, 1, 1, 1};
    std::array<float, 8> pixdim = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};

    std::string Bytes(bool withVoxels) const
    {
      std::string bytes(352, '\0');
      auto put = [&](std::size_t offset, const auto &value) { std::memcpy(&bytes[offset], &value, sizeof(value)); };
      put(0, std::int32_t{348});
      for (int i = 0; i < 8; ++i)
        put(40 + 2 * i, dim[i]);
      put(70, std::int16_t{4});  // datatype: signed short
      put(72, std::int16_t{16}); // bits per voxel
      for (int i = 0; i < 8; ++i)
        put(76 + 4 * i, pixdim[i]);
      put(108, 352.0f); // voxel offset
      put(112, 1.0f);   // slope
      put(252, std::int16_t{1}); // qform: scanner coordinates, identity rotation
      std::memcpy(&bytes[344], "n+1", 4);
      if (withVoxels)
      {
        std::size_t count = 1;
        for (int i = 1; i <= dim[0]; ++i)
          count *= static_cast<std::size_t>(std::max<std::int16_t>(dim[i], 1));
        bytes.append(count * 2, '\x01');
      }
      return bytes;
    }
  };

  TEST_F(ImageFileTest, HandMadeHeaderReads)
  {
    const std::string path = Touch("valid.nii", NiftiHeader().Bytes(true));
    auto image = mitk::IOUtil::Load<mitk::Image>(path);
    EXPECT_EQ(image->GetDimension(), 3u);
    EXPECT_EQ(image->GetDimension(0), 4u);
    EXPECT_EQ(image->GetPixelType(), mitk::MakeScalarPixelType<short>());
    EXPECT_EQ(static_cast<short *>(image->GetData())[0], 0x0101);
  }

  TEST_F(ImageFileTest, DamagedFilesThrowNamingTheFile)
  {
    struct Case
    {
      const char *name;
      std::string contents;
      const char *text;
    };
    NiftiHeader zeroSize;
    zeroSize.dim[2] = 0;
    NiftiHeader negativeSize;
    negativeSize.dim[1] = -4;
    NiftiHeader nanSpacing;
    nanSpacing.pixdim[2] = std::numeric_limits<float>::quiet_NaN();
    NiftiHeader infiniteSpacing;
    infiniteSpacing.pixdim[3] = std::numeric_limits<float>::infinity();
    NiftiHeader noDimensions;
    noDimensions.dim[0] = 0;
    const std::string valid = NiftiHeader().Bytes(true);

    const Case cases[] = {
      {"zero-size.nii", zeroSize.Bytes(true), "size 0 along axis 1"},
      {"negative-size.nii", negativeSize.Bytes(true), "size -4 along axis 0"},
      {"nan-spacing.nii", nanSpacing.Bytes(true), "voxel size along axis 1 is nan"},
      {"infinite-spacing.nii", infiniteSpacing.Bytes(true), "voxel size along axis 2 is inf"},
      {"no-dimensions.nii", noDimensions.Bytes(true), "0 dimensions"},
      {"truncated-header.nii", valid.substr(0, 200), "header is incomplete"},
      {"truncated-voxels.nii", valid.substr(0, valid.size() - 10), "cut short"},
      {"empty.nii", "", "header is incomplete"},
      {"text.nii.gz", "this is not a compressed image", ""},
      {"garbage.nrrd", "NRRD0004\ntype: nonsense\n", ""},
    };
    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.name);
      const std::string path = Touch(c.name, c.contents);
      ExpectFailure([&] { mitk::IOUtil::Load(path); }, path, c.text);
    }
  }

  TEST_F(ImageFileTest, TruncatedCompressedFileThrows)
  {
    const std::string path = PathOf("cut.nii.gz");
    // Noise-like voxels so that the compressed file is long enough to cut in the voxels.
    auto itkImage = ShortImage::New();
    ShortImage::SizeType size = {{32, 32, 16}};
    itkImage->SetRegions(ShortImage::RegionType(size));
    itkImage->Allocate();
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < 32 * 32 * 16; ++i)
    {
      state = state * 1664525u + 1013904223u;
      itkImage->GetBufferPointer()[i] = static_cast<short>(state >> 16);
    }
    mitk::IOUtil::Save(mitk::ImportItkImage(itkImage), path);
    fs::resize_file(path, fs::file_size(path) / 2);
    ExpectFailure([&] { mitk::IOUtil::Load(path); }, path, "cut short");
  }
} // namespace
