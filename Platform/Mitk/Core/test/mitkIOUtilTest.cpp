/*
 * Checks MITK file input and output through gtest in several areas. It covers how mime types match
 * extensions, and how the reader and writer registries choose by confidence, ranking and
 * registration order. It round-trips images through NIfTI, NRRD and MetaImage, refuses damaged or
 * extreme headers with messages that name the file, and places NIfTI images where nibabel places
 * them. It also checks that writes replace a target whole or leave it as it was. The fake readers
 * and writers register themselves when built and stay on offer until UnregisterService or
 * destruction, so each test's registry is whatever objects are alive in its scope. Tests on the
 * TempFolderTest fixture work in a folder made in SetUp and removed in TearDown, and the nibabel
 * tests run Python through std::system and skip when nibabel cannot be imported.
 */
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
#include "mitkItkImageIO.h"
#include "mitkStandaloneDataStorage.h"
#include "mitkTemporaryOutput.h"
#include "mitkSurface.h"
#include "mitkFileSizeLimit.h"
#include "mitkSmallFileSystem.h"
#include "mitkUnprivileged.h"

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
  // A folder of its own for each test, removed afterwards.
  class TempFolderTest : public ::testing::Test
  {
  protected:
    // The folder name joins the process id and a per-process counter, so concurrent test processes
    // and successive tests in one process get different folders; the third test of process 4242
    // works in mitkIOUtilTest-4242-2.
    void SetUp() override
    {
      // Static, so it is shared by every fixture instance; atomic, so tests run from several
      // threads still draw distinct numbers.
      static std::atomic<int> counter{0};
      m_Folder = fs::temp_directory_path() /
                 ("mitkIOUtilTest-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
      // create_directories throws on failure, so a test whose folder cannot be made errors out in
      // SetUp instead of writing elsewhere.
      fs::create_directories(m_Folder);
    }
    void TearDown() override
    {
      // The error_code overload keeps a failed removal from throwing out of TearDown, which would
      // hide the test's own result.
      std::error_code error;
      fs::remove_all(m_Folder, error);
    }

    // Builds a path only; nothing is created, which is what the tests for missing files rely on.
    std::string PathOf(const std::string &name) const { return (m_Folder / name).string(); }

    // Writes in binary mode, truncating any earlier file of that name. The default "x" gives a
    // non-empty file. The temporary stream is flushed and closed at the end of its statement,
    // before the path is returned, so callers read the complete contents.
    std::string Touch(const std::string &name, const std::string &contents = "x") const
    {
      std::ofstream(PathOf(name), std::ios::binary) << contents;
      return PathOf(name);
    }

    // Valid only between SetUp and TearDown; everything a test writes belongs under it.
    fs::path m_Folder;
  };

  // Expects a mitk::Exception whose message names the file and contains the given text; what()
  // gives that message alone.
  template <class F>
  void ExpectFailure(F &&f, const std::string &path, const std::string &text)
  {
    // If f returns, one failure is recorded and the test goes on. Exceptions other than
    // mitk::Exception are not caught and fail the whole test. An empty text always matches,
    // because find("") returns 0, so such cases check only that the path is named.
    try
    {
      f();
      ADD_FAILURE() << "no exception for " << path;
    }
    catch (const mitk::Exception &e)
    {
      const std::string message = e.GetDescription();
      // what() must equal the description exactly, so no location or stack text may be added in
      // front of the message.
      EXPECT_EQ(message, e.what());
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
    // Set by FakeReader to its description, or by EchoReader to the file it was asked for, so a
    // test can tell which reader produced the data or which input it saw.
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

  // Each call builds a new object with the same name. The leading dot of ".fake.gz" is dropped on
  // storage, as the mixed-case test shows for ".nii.gz", so "packed.fake.gz" matches while
  // "other.gz" and "other.fake2" do not.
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
    // The reader registers itself here, so it is offered from construction until UnregisterService
    // or destruction. The ranking is set before registration; later SetRanking calls change the
    // order among live readers.
    FakeReader(const std::string &name, int ranking, ConfidenceLevel confidence)
      : AbstractFileReader(FakeMimeType(), name), m_Confidence(confidence)
    {
      SetRanking(ranking);
      RegisterService();
    }

    ConfidenceLevel GetConfidenceLevel() const override
    {
      // The base class answers Unsupported for a path the mime type does not fit. Only for a
      // fitting path is the fixed confidence returned, so a reader built with Unsupported refuses
      // every file.
      return AbstractFileReader::GetConfidenceLevel() == Unsupported ? Unsupported : m_Confidence;
    }

    // A non-empty text makes the next read throw with that text, which lets a test check that a
    // reader's own error reaches the caller with the file named.
    std::string failure;

  protected:
    // Returns exactly one object per read, tagged with this reader's description as given to the
    // constructor.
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
    // The writer is offered only for data whose type name equals baseDataType, so "FakeData"
    // writers never receive an OtherData object, whatever their ranking.
    FakeWriter(const std::string &baseDataType, const std::string &name, int ranking)
      : AbstractFileWriter(baseDataType, FakeMimeType(), name)
    {
      SetRanking(ranking);
      RegisterService();
    }

    // Writes its own description into the output, so reading the file back shows which writer the
    // registry chose.
    void Write() override { std::ofstream(GetOutputLocation()) << GetDescription(); }
  };

  // Gives a printable string for any result, so a wrong count shows up in the expectation instead
  // of crashing; two objects give "(2 objects)", and one non-fake object gives "(not fake)".
  std::string OriginOf(const std::vector<mitk::BaseData::Pointer> &data)
  {
    if (data.size() != 1)
      return "(" + std::to_string(data.size()) + " objects)";
    auto *fake = dynamic_cast<FakeData *>(data.front().GetPointer());
    return fake ? fake->origin : std::string("(not fake)");
  }

  // Keeps the registry's order, which is the order the first reader-choice test compares.
  std::vector<std::string> Descriptions(const std::vector<mitk::IFileReader *> &readers)
  {
    std::vector<std::string> names;
    for (auto *reader : readers)
      names.push_back(reader->GetDescription());
    return names;
  }

  // Reads the whole file in text mode; used for the small text the fake writers produce.
  std::string ReadText(const std::string &path)
  {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // ---- mime types ----

  TEST(CustomMimeTypeTest, MatchesTheLongestExtensionWithoutRegardToCase)
  {
    // Extensions are stored without a leading dot, and a repeat differing only in case, like
    // "NII.GZ", is dropped. The empty extension is ignored.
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
    // Each row lists the path, the extension the type finds, and the name left after that
    // extension is removed. The longest registered extension wins. In "archive.tar.gz" only "gz"
    // is registered, so the extension is ".gz" and the name is "archive.tar". An extension in a
    // folder name ("/data.gz/brain") does not count, and a file named only ".gz" has no extension.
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
      // AppliesTo holds exactly when an extension was found.
      EXPECT_EQ(type.AppliesTo(c.path), std::string(c.extension) != "");
      EXPECT_EQ(type.GetFilenameWithoutExtension(c.path), c.baseName);
    }

    // Clone hands back a new object the caller owns, hence the unique_ptr.
    std::unique_ptr<mitk::CustomMimeType> copy(type.Clone());
    EXPECT_EQ(copy->GetName(), "org.mitk.test.mixed");
    EXPECT_EQ(copy->GetExtension("a.nii.gz"), ".nii.gz");
  }

  TEST(CustomMimeTypeTest, FrameworkMimeTypes)
  {
    // The framework's NIfTI type lives under the default base name, belongs to the "Images"
    // category, and knows both ".nii" and ".nii.gz".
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

  // The readers are Supported ranked 0 and 5, PartiallySupported ranked 100, Unsupported ranked
  // 1000, and a second Supported ranked 0 made last. GetReaders leaves out the refusing one. It
  // orders the rest by confidence first: "high" (5), then "low" and "lowToo" (both 0, in
  // registration order), then "partial" despite its ranking of 100.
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
    // GetReadersForName goes by the name alone, so all five readers, including the refusing one,
    // are counted.
    EXPECT_EQ(mitk::FileReaderRegistry::GetReadersForName(path).size(), 5u);
    EXPECT_EQ(OriginOf(mitk::IOUtil::Load(path)), "high");

    high->UnregisterService();
    // With "high" gone, the tie at ranking 0 falls to "low", the one registered first.
    EXPECT_EQ(OriginOf(mitk::IOUtil::Load(path)), "low");
    low.reset(); // unregisters on destruction
    EXPECT_EQ(OriginOf(mitk::IOUtil::Load(path)), "lowToo");
    // Even ranked below "partial", "lowToo" keeps winning because Supported outranks
    // PartiallySupported.
    lowToo->SetRanking(-1);
    partial->SetRanking(-2);
    EXPECT_EQ(OriginOf(mitk::IOUtil::Load(path)), "lowToo") << "confidence comes before ranking";
    lowToo.reset();
    EXPECT_EQ(OriginOf(mitk::IOUtil::Load(path)), "partial");
    partial.reset();
    // Only the refusing reader is left, so no reader accepts the file and Load must throw, naming
    // it.
    ExpectFailure([&] { mitk::IOUtil::Load(path); }, path, "No reader available");
  }

  // Case does not matter ("UPPER.FAKE"), and the two-part ".fake.gz" is recognised. Names with no
  // registered extension get no reader at all: "fake" has no dot, "other.gz" only shares the last
  // part.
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
    // The missing file is reported as missing even for ".nii", which has a framework reader, so
    // existence is checked before any reader is tried.
    ExpectFailure([&] { mitk::IOUtil::Load(PathOf("missing.fake")); }, PathOf("missing.fake"), "does not exist");
    ExpectFailure([&] { mitk::IOUtil::Load(PathOf("missing.nii")); }, PathOf("missing.nii"), "does not exist");

    const std::string path = Touch("broken.fake");
    reader.failure = "bad magic number";
    ExpectFailure([&] { mitk::IOUtil::Load(path); }, path, "bad magic number");

    // Readers that exist for the name but refuse the contents are named in the message.
    reader.failure.clear();
    // With the accepting reader unregistered, the only reader left for the name refuses the
    // contents, and the message must list it by description.
    FakeReader refusing("picky reader", 50, mitk::IFileReader::Unsupported);
    reader.UnregisterService();
    ExpectFailure([&] { mitk::IOUtil::Load(path); }, path, "picky reader");
  }

  TEST_F(ReaderChoiceTest, TypedLoadAndNodeNames)
  {
    FakeReader reader("fake", 0, mitk::IFileReader::Supported);
    const std::string path = Touch("t1.weighted.fake.gz");
    // The typed Load casts the single result; asking for Surface from a file that yields FakeData
    // throws and names the type actually read.
    EXPECT_EQ(mitk::IOUtil::Load<FakeData>(path)->origin, "fake");
    ExpectFailure([&] { mitk::IOUtil::Load<mitk::Surface>(path); }, path, "FakeData");

    auto storage = mitk::StandaloneDataStorage::New();
    auto nodes = mitk::IOUtil::Load(path, *storage);
    ASSERT_EQ(nodes->size(), 1u);
    // The node name drops the longest matching extension, ".fake.gz", and keeps inner dots:
    // "t1.weighted".
    EXPECT_EQ(nodes->ElementAt(0)->GetName(), "t1.weighted");
    EXPECT_TRUE(storage->Exists(nodes->ElementAt(0)));
    EXPECT_EQ(mitk::IOUtil::GetNodeName(path), "t1.weighted");
    EXPECT_EQ(mitk::IOUtil::GetNodeName("/x/brain.nii.gz"), "brain");
    // For a name no mime type knows, only the last extension, ".txt", is removed.
    EXPECT_EQ(mitk::IOUtil::GetNodeName("/x/notes.unknown.txt"), "notes.unknown");
  }

  // Reads nothing but tells which file it was asked for; cannot be copied, so loads share it.
  class EchoReader : public mitk::AbstractFileReader
  {
  public:
    // Registers with the default ranking; it is the only reader for ".fake" while the threaded
    // test runs.
    EchoReader() : AbstractFileReader(FakeMimeType(), "echo") { RegisterService(); }

  protected:
    std::vector<itk::SmartPointer<mitk::BaseData>> DoRead() override
    {
      // Leaves other threads time to change a shared input.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      auto data = FakeData::New();
      // Reports the input location seen during the read. If another thread's load changed a shared
      // input between its being set and DoRead, the origin would name the wrong file and the test
      // would count a mismatch.
      data->origin = GetInputLocation();
      return {data.GetPointer()};
    }
  };

  // Eight threads each make 25 loads of ".fake" files and, every fifth round, a NIfTI load through
  // the framework reader. Any answer naming the wrong file, or an image of the wrong depth, is
  // counted.
  TEST_F(ReaderChoiceTest, LoadsFromSeveralThreadsKeepTheirFilesApart)
  {
    EchoReader reader;
    const std::string image = PathOf("shared.nii.gz");
    auto volume = mitk::Image::New();
    const unsigned int size[] = {8, 8, 8};
    // An 8 x 8 x 8 float image, so the depth checked below is 8.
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
            // Threads start at different offsets into the eight files, so in any round
            // neighbouring threads ask for different paths; thread 3 in round 6 reads file1.fake.
            const std::string &path = paths[(t + round) % paths.size()];
            if (OriginOf(mitk::IOUtil::Load(path)) != path)
              ++mismatches;
            // Rounds 0, 5, 10, 15 and 20 also load the NIfTI file, five image loads per thread.
            if (round % 5 == 0 && mitk::IOUtil::Load<mitk::Image>(image)->GetDimension(2) != 8)
              ++mismatches;
          }
        });
    for (auto &thread : threads)
      thread.join();
    // Every thread has been joined above, so the counter is final when it is compared.
    EXPECT_EQ(mismatches, 0);
  }

  class WriterChoiceTest : public TempFolderTest
  {
  };

  // Two FakeData writers are ranked 0 and 3, and an OtherData writer is ranked 100. For FakeData,
  // the writer ranked 3 wins; the OtherData writer is never offered for it despite its higher
  // ranking.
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
    // Exactly the two FakeData writers fit this data and name, and GetWriter returns the one Save
    // used.
    ASSERT_EQ(mitk::FileWriterRegistry::GetWriters(fake, path).size(), 2u);
    EXPECT_EQ(mitk::FileWriterRegistry::GetWriter(fake, path), &high);
    mitk::IOUtil::Save(otherData, path);
    EXPECT_EQ(ReadText(path), "other");

    high.UnregisterService();
    mitk::IOUtil::Save(fake, path);
    EXPECT_EQ(ReadText(path), "fake low");

    const std::string unknown = PathOf("out.unknown");
    // The failures must name the path in each case: an extension nobody writes, data with writers
    // only for other formats, a null object, and a folder that does not exist.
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
    // A 5 x 4 x 3 image with uneven spacing, an origin away from zero and a direction matrix that
    // is neither identity nor axis-aligned, so a format that drops spacing, origin or direction
    // moves at least one corner.
    auto itkImage = ShortImage::New();
    ShortImage::SizeType size = {{5, 4, 3}};
    itkImage->SetRegions(ShortImage::RegionType(size));
    itkImage->Allocate();
    const ShortImage::SpacingType spacing(std::array<double, 3>{0.7, 1.3, 2.1}.data());
    itkImage->SetSpacing(spacing);
    const double origin[3] = {-10.5, 20.25, 3.0};
    itkImage->SetOrigin(origin);
    // The direction is rx * rz, which applied to a column vector turns about z by 0.5 rad first
    // and then about x by 0.3 rad.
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
    // Value 37 i - 900 runs from -900 at i = 0 to 1283 at i = 59, inside short's range. Every
    // voxel differs, so any reordering of the data changes the byte comparison.
    for (int i = 0; i < 5 * 4 * 3; ++i)
      buffer[i] = static_cast<short>(i * 37 - 900);
    return mitk::ImportItkImage(itkImage);
  }

  // Bit 4 of i picks the last x index, bit 2 the last y, bit 1 the last z; i = 5 (binary 101) is
  // (dim0 - 1, 0, dim2 - 1). Each corner is mapped to world coordinates through the image's own
  // geometry.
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

  // Pixel size times every axis length. An RGB unsigned char image of 4 x 3 x 2 gives 3 x 24 = 72
  // bytes.
  std::size_t ByteCount(const mitk::Image *image)
  {
    std::size_t count = image->GetPixelType().GetSize();
    for (unsigned int i = 0; i < image->GetDimension(); ++i)
      count *= image->GetDimension(i);
    return count;
  }

  // An ASSERT here returns from this helper only, so a later check in the caller still runs. The
  // class name must be exactly "Image", and data and the eight world corners must agree, the
  // corners within 1e-4 to allow for geometry stored as float in the files.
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

  // The same rotated image is saved and loaded through each of four formats, and each result must
  // match the original in data, type, size and corner positions.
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
      // Bytes i * 13 + 1 wrap modulo 256, giving varied, non-zero patterns for the integer and RGB
      // cases.
      for (std::size_t i = 0; i < ByteCount(image); ++i)
        bytes[i] = static_cast<unsigned char>(i * 13 + 1);
      // For float and double images, the bytes are overwritten with real values. For the float
      // series of 144 values this writes 0, 0.25, 0.5 and so on.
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
      // A 2D image gets z = 0 for its origin, the only value a 2D file can keep.
      origin[2] = c.size.size() > 2 ? 3.5 : 0.0;
      image->GetGeometry()->SetOrigin(origin);
      // Marks the image changed after its geometry was edited, so the writer sees the new origin.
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
    // The node is found under the file's base name, "brain" for "brain.nii.gz".
    EXPECT_EQ(storage->GetNamedNode("brain"), nodes->ElementAt(0).GetPointer());
    EXPECT_NE(dynamic_cast<mitk::Image *>(nodes->ElementAt(0)->GetData()), nullptr);

    // Several files at once, in order.
    const std::string second = PathOf("mask.nrrd");
    mitk::IOUtil::Save(MakeRotatedShortImage(), second);
    // Nodes come back in the order of the paths given, not in name order.
    nodes = mitk::IOUtil::Load(std::vector<std::string>{second, path}, *storage);
    ASSERT_EQ(nodes->size(), 2u);
    EXPECT_EQ(nodes->ElementAt(0)->GetName(), "mask");
    EXPECT_EQ(nodes->ElementAt(1)->GetName(), "brain");
    // Three nodes: the first "brain", then "mask" and a second "brain", because loading adds nodes
    // and does not replace one of the same name.
    EXPECT_EQ(storage->GetAll()->size(), 3u);
  }

  // ---- damaged image files ----

  // A single-file NIfTI-1 header (348 bytes, 4 bytes of extension flags) for a 3D short image,
  // optionally followed by the voxels (bytes 0x01).
  struct NiftiHeader
  {
    // Three axes of 4, 3 and 2, so 24 voxels; entries past dim[0] are 1.
    std::array<std::int16_t, 8> dim = {3, 4, 3, 2, 1, 1, 1, 1};
    // pixdim[0] is the qfac; 1 keeps the third axis unflipped.
    std::array<float, 8> pixdim = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::int32_t headerSize = 348;
    std::int16_t datatype = 4; // signed short
    std::int16_t bitpix = 16;
    // Stored as float, as the header field is. 352 is the first byte after the 348-byte header and
    // its 4 extension flag bytes.
    float voxelOffset = 352.0f;
    float sclSlope = 1.0f;
    float sclInter = 0.0f;
    std::uint8_t xyztUnits = 0; // 2: millimetres, 3: micrometres
    std::int16_t qformCode = 1; // scanner coordinates
    std::int16_t sformCode = 0;
    // All zeros gives b = c = d = 0, the identity turn, with a zero offset.
    std::array<float, 6> quaternion = {}; // quatern_b, _c, _d, qoffset_x, _y, _z: identity at 0
    std::array<float, 12> srow = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // Built with an explicit length because the literal holds an embedded NUL, which a plain
    // string constructor would cut off.
    std::string magic = std::string("n+1\0", 4);
    bool bigEndian = false;

    // Starts from 352 zero bytes, so every field not written and the 4 extension flag bytes are
    // zero, meaning no extension. Each field lands at its NIfTI-1 offset. The magic is copied
    // without put, so bigEndian never reverses it.
    std::string Bytes(bool withVoxels) const
    {
      std::string bytes(352, '\0');
      // Copies the value's bytes and reverses them when bigEndian is set; multi-byte fields use
      // this, and single-byte fields are unaffected by reversal.
      auto put = [&](std::size_t offset, auto value)
      {
        char raw[sizeof(value)];
        std::memcpy(raw, &value, sizeof(value));
        if (bigEndian)
          std::reverse(raw, raw + sizeof(value));
        std::memcpy(&bytes[offset], raw, sizeof(value));
      };
      put(0, headerSize);
      for (int i = 0; i < 8; ++i)
        put(40 + 2 * i, dim[i]);
      put(70, datatype);
      put(72, bitpix);
      for (int i = 0; i < 8; ++i)
        put(76 + 4 * i, pixdim[i]);
      put(108, voxelOffset);
      put(112, sclSlope);
      put(116, sclInter);
      put(123, xyztUnits);
      put(252, qformCode);
      put(254, sformCode);
      for (int i = 0; i < 6; ++i)
        put(256 + 4 * i, quaternion[i]);
      for (int i = 0; i < 12; ++i)
        put(280 + 4 * i, srow[i]);
      std::memcpy(&bytes[344], magic.data(), 4);
      if (withVoxels)
        bytes.append(VoxelCount() * 2, '\x01');
      return bytes;
    }

    // Multiplies axes 1 to dim[0], counting sizes below 1 as 1. With dim[2] = 0 the file still
    // carries 4 x 1 x 2 = 8 voxels, and with dim[1] = -4 it carries 1 x 3 x 2 = 6, so those files
    // are refused for their header, not their length.
    std::size_t VoxelCount() const
    {
      std::size_t count = 1;
      for (int i = 1; i <= dim[0]; ++i)
        count *= static_cast<std::size_t>(std::max<std::int16_t>(dim[i], 1));
      return count;
    }
  };

  // Header 1 and 2 of NIfTI file pairs and of Analyze 7.5 files end at 348 bytes.
  std::string PairHeaderBytes(NiftiHeader header, const char *magic)
  {
    // Takes the header by value, so the caller's copy keeps its magic and offset. The offset
    // becomes 0 because the voxels are in the .img file, and only the 348 header bytes are kept,
    // without extension flags.
    header.magic = std::string(magic, 4);
    header.voxelOffset = 0.0f;
    return header.Bytes(false).substr(0, 348);
  }

  // zlib's deflate of the bytes, in a zlib or a gzip wrapper.
  std::string Deflate(const std::string &bytes, bool gzip)
  {
    // windowBits 31 (15 + 16) gives a gzip wrapper and 15 a zlib one. The buffer is deflateBound
    // plus 32 bytes of room for the gzip header and trailer, so one Z_FINISH call must end the
    // stream.
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Shrinks the buffer to the bytes actually produced.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
  }

  TEST_F(ImageFileTest, HandMadeHeaderReads)
  {
    const std::string path = Touch("valid.nii", NiftiHeader().Bytes(true));
    auto image = mitk::IOUtil::Load<mitk::Image>(path);
    EXPECT_EQ(image->GetDimension(), 3u);
    EXPECT_EQ(image->GetDimension(0), 4u);
    EXPECT_EQ(image->GetPixelType(), mitk::MakeScalarPixelType<short>());
    // 0x0101 is the value of two 0x01 bytes, the voxel filler.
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
    // Axes in the expected messages count from 0, while header indices count from 1. dim[2] = 0 is
    // "axis 1", dim[1] = -4 is "axis 0", pixdim[2] is axis 1 and pixdim[3] is axis 2.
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
    // A single file's voxels start after the header and its extension flags, at byte 352: below
    // that nifti reads the header's own bytes as voxels, and nibabel refuses the file.
    std::vector<NiftiHeader> lowOffsets(4);
    // Four offsets at or below 352: inside the extension flags, inside the header, zero and
    // negative. Each must be refused with the offset named.
    const float offsets[] = {348.0f, 350.0f, 0.0f, -352.0f};
    for (std::size_t i = 0; i < lowOffsets.size(); ++i)
      lowOffsets[i].voxelOffset = offsets[i];
    // The whole valid file is 352 + 48 = 400 bytes. The cases cut it to 200 (inside the header)
    // and to 390 (10 bytes short in the voxels).
    const std::string valid = NiftiHeader().Bytes(true);

    // The last two rows carry an empty text, so they only require a mitk::Exception whose message
    // names the file.
    const Case cases[] = {
      {"zero-size.nii", zeroSize.Bytes(true), "size 0 along axis 1"},
      {"negative-size.nii", negativeSize.Bytes(true), "size -4 along axis 0"},
      {"nan-spacing.nii", nanSpacing.Bytes(true), "voxel size along axis 1 is nan"},
      {"infinite-spacing.nii", infiniteSpacing.Bytes(true), "voxel size along axis 2 is inf"},
      {"no-dimensions.nii", noDimensions.Bytes(true), "0 dimensions"},
      {"offset-348.nii", lowOffsets[0].Bytes(true), "the voxel offset 348 lies inside the header"},
      {"offset-350.nii", lowOffsets[1].Bytes(true), "the voxel offset 350 lies inside the header"},
      {"offset-0.nii", lowOffsets[2].Bytes(true), "the voxel offset 0 lies inside the header"},
      {"offset-negative.nii", lowOffsets[3].Bytes(true), "the voxel offset -352 lies inside the header"},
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

  // A 32 x 32 x 16 short image of pseudo-random values, 32768 bytes, compresses poorly. Half of
  // the .nii.gz file then ends inside the voxel data, not inside the header.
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
      // A linear congruential step. Its upper 16 bits become the voxel, which looks like noise to
      // deflate.
      state = state * 1664525u + 1013904223u;
      itkImage->GetBufferPointer()[i] = static_cast<short>(state >> 16);
    }
    mitk::IOUtil::Save(mitk::ImportItkImage(itkImage), path);
    const std::string whole = ReadText(path);
    const std::string half = whole.substr(0, whole.size() / 2);
    // gzip states the inflated size in its last four bytes: a cut file ending in the right four
    // bytes must not pass for whole (nifti would fill the missing voxels with zeros).
    for (const std::string &contents : {half, half + whole.substr(whole.size() - 4)})
    {
      Touch("cut.nii.gz", contents);
      ExpectFailure([&] { mitk::IOUtil::Load(path); }, path, "cut short");
    }
  }

  TEST_F(ImageFileTest, MalformedNiftiHeadersAreRefusedBeforeItkReadsThem)
  {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Sizes and datatype of an image of 2^48 bytes.
    NiftiHeader huge;
    huge.dim = {3, 32767, 32767, 32767, 1, 1, 1, 1};
    huge.datatype = 64; // double
    huge.bitpix = 64;

    // With bitpix 0 the size still follows from datatype 64, so the promised size is the same and
    // the failure is about the missing voxels.
    NiftiHeader noBitpix = huge;
    noBitpix.bitpix = 0;
    NiftiHeader lowOffset = huge;
    lowOffset.voxelOffset = 0.0f;
    NiftiHeader niftiTwo;
    niftiTwo.headerSize = 540;
    NiftiHeader oddSize;
    oddSize.headerSize = 1000;
    NiftiHeader hugeOffset;
    hugeOffset.voxelOffset = 1e30f;
    NiftiHeader nanOffset;
    nanOffset.voxelOffset = nan;
    NiftiHeader nanAffine;
    nanAffine.sformCode = 1;
    nanAffine.srow[0] = nan;
    NiftiHeader infiniteAffineOffset;
    infiniteAffineOffset.sformCode = 1;
    infiniteAffineOffset.srow[7] = inf;
    // Each srow value is near float's largest finite value, about 3.4e38, so the orientation maths
    // works on extreme numbers; the expected message names srow_x[0] = 3e+38.
    NiftiHeader hugeAffine; // runs ITK's orientation maths for minutes
    hugeAffine.sformCode = 1;
    hugeAffine.srow = {3e38f, 2e38f, 1e38f, 0, 1e38f, 3e38f, 2e38f, 0, 2e38f, 1e38f, 3e38f, 0};
    NiftiHeader nanQuaternion;
    nanQuaternion.quaternion[1] = nan;
    NiftiHeader infiniteQuaternionOffset;
    infiniteQuaternionOffset.quaternion[5] = inf;
    // A 2D image with an infinite third voxel size must be refused, because that size still enters
    // the orientation.
    NiftiHeader flatWithInfiniteDepth; // a 2D image's third voxel size still enters the orientation
    flatWithInfiniteDepth.dim = {2, 4, 3, 1, 1, 1, 1, 1};
    flatWithInfiniteDepth.pixdim[3] = inf;
    NiftiHeader unknownType;
    unknownType.datatype = 3;
    NiftiHeader versionTwo;
    versionTwo.magic = std::string("n+2\0", 4);
    // A header in text form, padded with spaces to 344 bytes and followed by the binary magic and
    // some voxel bytes, so only its form tells it apart.
    std::string text = "<nifti_image\n  ndim = '3'\n  nx = '32767'\n  ny = '32767'\n  nz = '32767'\n"
                       "  dx = '1'\n  dy = '1'\n  dz = '1'\n  datatype = '64'\n/>\n";
    text.resize(344, ' ');
    text += std::string("n+1\0", 4) + std::string(64, '\x01');

    const std::string voxels(64, '\x01');
    struct Case
    {
      std::vector<std::pair<const char *, std::string>> files;
      const char *read; // the file asked for
      const char *text;
    };
    // Each case lists the files to write, the one asked for, and text the message must contain.
    // Read through ItkImageIO::ReadImage, the refusal has to come before any huge allocation.
    const Case cases[] = {
      {{{"no-bitpix.nii", noBitpix.Bytes(false)}},
       "no-bitpix.nii",
       "is cut short (the header promises 281449207693656 bytes"},
      {{{"low-offset.nii", lowOffset.Bytes(false)}}, "low-offset.nii", "voxel offset 0 lies inside the header"},
      {{{"low-offset.nii.gz", Deflate(lowOffset.Bytes(false), true)}},
       "low-offset.nii.gz",
       "voxel offset 0 lies inside the header"},
      {{{"nifti-2.nii", niftiTwo.Bytes(true)}}, "nifti-2.nii", "NIfTI-2 files are not supported"},
      {{{"odd-size.nii", oddSize.Bytes(true)}}, "odd-size.nii", "a NIfTI-1 header has 348"},
      {{{"huge-offset.nii", hugeOffset.Bytes(true)}}, "huge-offset.nii", "voxel offset 1e+30 is out of range"},
      {{{"nan-offset.nii", nanOffset.Bytes(true)}}, "nan-offset.nii", "voxel offset nan is out of range"},
      {{{"nan-affine.nii", nanAffine.Bytes(true)}}, "nan-affine.nii", "srow_x[0] is nan"},
      {{{"inf-affine.nii", infiniteAffineOffset.Bytes(true)}}, "inf-affine.nii", "srow_y[3] is inf"},
      {{{"huge-affine.nii", hugeAffine.Bytes(true)}}, "huge-affine.nii", "srow_x[0] is 3e+38, beyond"},
      {{{"nan-quaternion.nii", nanQuaternion.Bytes(true)}}, "nan-quaternion.nii", "quatern_c is nan"},
      {{{"inf-quaternion.nii", infiniteQuaternionOffset.Bytes(true)}}, "inf-quaternion.nii", "qoffset_z is inf"},
      {{{"flat.nii", flatWithInfiniteDepth.Bytes(true)}}, "flat.nii", "pixdim[3] is inf"},
      {{{"unknown-type.nii", unknownType.Bytes(true)}}, "unknown-type.nii", "unknown datatype 3"},
      {{{"version-2.nii", versionTwo.Bytes(true)}}, "version-2.nii", "NIfTI version 2"},
      {{{"text.nii", text}}, "text.nii", "text form"},
      // Pairs: the voxels of the header are in the .img file.
      {{{"pair.nii", PairHeaderBytes(huge, "ni1\0")}, {"pair.img", voxels}}, "pair.nii", "pair.img is cut short"},
      {{{"pair.hdr", PairHeaderBytes(huge, "ni1\0")}, {"pair.img", voxels}}, "pair.hdr", "pair.img is cut short"},
      {{{"analyze.hdr", PairHeaderBytes(huge, "\0\0\0\0")}, {"analyze.img", voxels}},
       "analyze.img",
       "the file is cut short"},
    };
    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.read);
      for (const auto &file : c.files)
        Touch(file.first, file.second);
      const std::string path = PathOf(c.read);
      // Files of earlier cases stay in the folder. The two pair cases both write the same 64-byte
      // pair.img, so the later one sees the same bytes.
      ExpectFailure([&] { mitk::ItkImageIO::ReadImage(path); }, path, c.text);
    }
    // Through the readers too.
    const std::string path = PathOf("nan-affine.nii");
    // The same refusal must also come through the registry's reader, with the same text.
    ExpectFailure([&] { mitk::IOUtil::Load(path); }, path, "srow_x[0] is nan");
  }

  TEST_F(ImageFileTest, EveryHeaderShapeNiftiReadsStillReads)
  {
    NiftiHeader bigEndian;
    bigEndian.bigEndian = true;
    NiftiHeader noBitpix;
    // The voxel bytes are present here, so a zero bitpix is accepted and sizes come from the
    // datatype.
    noBitpix.bitpix = 0; // nifti sizes voxels by the datatype
    NiftiHeader rotated;
    rotated.sformCode = 1;
    rotated.srow = {0, -2, 0, 10, 1.5f, 0, 0, -20, 0, 0, 3, 30};
    // Its magic marks a pair, yet the voxels follow at byte 352 of the same file, and it must
    // still read.
    NiftiHeader pairInOneFile; // without an .img beside it, the voxels follow in the same file
    pairInOneFile.magic = std::string("ni1\0", 4);
    // 24 voxels of 2 bytes, matching the default header's 4 x 3 x 2 shorts.
    const std::string voxels(24 * 2, '\x01');

    struct Case
    {
      std::vector<std::pair<const char *, std::string>> files;
      const char *read;
    };
    const Case cases[] = {
      {{{"big-endian.nii", bigEndian.Bytes(true)}}, "big-endian.nii"},
      {{{"no-bitpix.nii", noBitpix.Bytes(true)}}, "no-bitpix.nii"},
      {{{"rotated.nii", rotated.Bytes(true)}}, "rotated.nii"},
      {{{"UPPER.NII", NiftiHeader().Bytes(true)}}, "UPPER.NII"},
      {{{"uncompressed.nii.gz", NiftiHeader().Bytes(true)}}, "uncompressed.nii.gz"},
      {{{"pair.hdr", PairHeaderBytes(NiftiHeader(), "ni1\0")}, {"pair.img", voxels}}, "pair.hdr"},
      {{{"pair.hdr", PairHeaderBytes(NiftiHeader(), "ni1\0")}, {"pair.img", voxels}}, "pair.img"},
      {{{"packed.hdr.gz", Deflate(PairHeaderBytes(NiftiHeader(), "ni1\0"), true)},
        {"packed.img.gz", Deflate(voxels, true)}},
       "packed.hdr.gz"},
      {{{"analyze.hdr", PairHeaderBytes(NiftiHeader(), "\0\0\0\0")}, {"analyze.img", voxels}}, "analyze.hdr"},
      {{{"ni1.nii", pairInOneFile.Bytes(true)}}, "ni1.nii"},
    };
    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.read);
      for (const auto &file : c.files)
        Touch(file.first, file.second);
      // Each shape must read as the default 4 x 3 x 2 short image; voxels 0 and 23, the first and
      // last, must both hold 0x0101.
      const auto image = mitk::ItkImageIO::ReadImage(PathOf(c.read));
      ASSERT_EQ(image->GetDimension(), 3u);
      EXPECT_EQ(image->GetDimension(0), 4u);
      EXPECT_EQ(image->GetDimension(2), 2u);
      EXPECT_EQ(static_cast<short *>(image->GetData())[0], 0x0101);
      EXPECT_EQ(static_cast<short *>(image->GetData())[23], 0x0101);
      // Removes each case's files so no later case succeeds by reading a file an earlier case
      // left.
      for (const auto &file : c.files)
        fs::remove(PathOf(file.first));
    }
  }

  TEST_F(ImageFileTest, NiftiIsReadFromTheFileNamedOnly)
  {
    // Asked for "x.nrrd", ITK's NIfTI IO would read "x.nrrd.nii" when there is one.
    auto image = mitk::Image::New();
    const unsigned int size[] = {3, 2, 2};
    image->Initialize(mitk::MakeScalarPixelType<short>(), 3, size);
    std::fill_n(static_cast<short *>(image->GetData()), 12, short{7});
    const std::string path = PathOf("volume.nrrd");
    // The NRRD file holds value 7 in a 3 x 2 x 2 image. The decoy "volume.nrrd.nii" holds 0x0101
    // in a 4 x 3 x 2 image, so size and first value show which file was read.
    mitk::IOUtil::Save(image, path);
    Touch("volume.nrrd.nii", NiftiHeader().Bytes(true));
    const auto loaded = mitk::IOUtil::Load<mitk::Image>(path);
    EXPECT_EQ(loaded->GetDimension(0), 3u);
    EXPECT_EQ(static_cast<short *>(loaded->GetData())[0], 7);

    // Without a file of its own, nothing is read.
    Touch("missing.nii.nii", NiftiHeader().Bytes(true));
    const std::string missing = PathOf("missing.nii");
    // Only "missing.nii.nii" exists; asking for "missing.nii" must fail and must not fall back to
    // it.
    ExpectFailure([&] { mitk::ItkImageIO::ReadImage(missing); }, missing, "not an image file ITK can read");
  }

  TEST_F(ImageFileTest, CompressedNiftiIsReadFromItselfNotFromAnUncompressedNamesake)
  {
    // nifti would take the voxels of "pair.nii.gz" from "pair.nii" beside it.
    auto image = mitk::Image::New();
    const unsigned int size[] = {2, 2, 2};
    // The same 2 x 2 x 2 image is saved with value 1 as pair.nii.gz and value 2 as pair.nii. The
    // last voxel of each then shows which file was actually read.
    for (short value : {short{1}, short{2}})
    {
      image->Initialize(mitk::MakeScalarPixelType<short>(), 3, size);
      std::fill_n(static_cast<short *>(image->GetData()), 8, value);
      mitk::IOUtil::Save(image, PathOf(value == 1 ? "pair.nii.gz" : "pair.nii"));
    }
    EXPECT_EQ(static_cast<short *>(mitk::IOUtil::Load<mitk::Image>(PathOf("pair.nii.gz"))->GetData())[7], 1);
    EXPECT_EQ(static_cast<short *>(mitk::IOUtil::Load<mitk::Image>(PathOf("pair.nii"))->GetData())[7], 2);

    // A refusal names the file as given, not the private name it was read through.
    Touch("cut.nii", NiftiHeader().Bytes(true));
    // Reads the whole compressed file in binary mode so the cut below is a clean byte count.
    const std::string bytes = [&] {
      std::ifstream file(PathOf("pair.nii.gz"), std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(file), {});
    }();
    // Half of a valid .nii.gz is written beside a whole "cut.nii", so reading cut.nii.gz must fail
    // instead of taking voxels from its uncompressed namesake.
    Touch("cut.nii.gz", bytes.substr(0, bytes.size() / 2));
    const std::string cut = PathOf("cut.nii.gz");
    ExpectFailure([&] { mitk::IOUtil::Load(cut); }, cut, "");
    try
    {
      mitk::IOUtil::Load(cut);
    }
    catch (const mitk::Exception &e)
    {
      // The message must not contain the prefix of the private name the comment above speaks of,
      // only the path asked for.
      EXPECT_EQ(std::string(e.GetDescription()).find("zelto-nifti-"), std::string::npos) << e.GetDescription();
    }
  }

  // ---- NIfTI files written by nibabel ----

  const char *Python = "/usr/bin/python3";

  // The probe runs once per process; the static is initialised once even with several threads, and
  // later calls return the cached answer.
  bool NibabelAvailable()
  {
    static const bool available =
      std::system((std::string(Python) + " -c \"import nibabel\" > /dev/null 2>&1").c_str()) == 0;
    return available;
  }

  // Writes the script at `path`, its lines after "import sys, numpy as np, nibabel as nib", and runs
  // it with the arguments; whether it ended well.
  bool RunNibabelScript(const std::string &path, const std::string &lines, const std::string &arguments)
  {
    // Every script starts with the same imports, so the tests' Python text holds only its own
    // lines. The arguments go to the shell as written; a zero exit status counts as success.
    std::ofstream(path) << "import sys, numpy as np, nibabel as nib\n" << lines;
    return std::system((std::string(Python) + " " + path + " " + arguments).c_str()) == 0;
  }

  // The image's voxel at `index` lies where nibabel's affine (its RAS rows, four values each) puts
  // it; the image's world is LPS.
  void ExpectVoxelWhereTheAffinePutsIt(const mitk::Image &image, const std::array<double, 12> &affine,
                                       const std::array<double, 3> &index, double tolerance)
  {
    mitk::Point3D voxel, world;
    for (int k = 0; k < 3; ++k)
      voxel[k] = index[k];
    image.GetGeometry()->IndexToWorld(voxel, world);
    for (int row = 0; row < 3; ++row)
    {
      const double ras = affine[4 * row] * index[0] + affine[4 * row + 1] * index[1] + affine[4 * row + 2] * index[2] +
                         affine[4 * row + 3];
      EXPECT_NEAR(world[row], row < 2 ? -ras : ras, tolerance)
        << "row " << row << " of voxel " << index[0] << " " << index[1] << " " << index[2];
    }
  }

  TEST_F(ImageFileTest, FilesWrittenByNibabelRead)
  {
    if (!NibabelAvailable())
      GTEST_SKIP() << "nibabel is not available to " << Python;
    // Voxel (i, j, k, t) holds its index in the file, i + nx (j + ny (k + nz t)).
    ASSERT_TRUE(RunNibabelScript(PathOf("write.py"), R"PY(
folder = sys.argv[1]
c, s = np.cos(0.5), np.sin(0.5)
affine = np.array([[c * 1.5, -s * 2.0, 0.0, 10.0], [s * 1.5, c * 2.0, 0.0, -20.0], [0.0, 0.0, 2.5, 30.0], [0, 0, 0, 1]])
def volume(shape, dtype):
    return np.arange(np.prod(shape)).reshape(shape, order="F").astype(dtype)
def oriented(image):
    image.set_qform(affine, code=1)
    image.set_sform(affine, code=1)
    return image
nib.save(oriented(nib.Nifti1Image(volume((5, 4, 3), np.int16), affine)), folder + "/rotated.nii")
nib.save(oriented(nib.Nifti1Image(volume((3, 4, 2, 6), np.float32), affine)), folder + "/series.nii.gz")
nib.save(oriented(nib.Nifti1Image(volume((5, 4, 3), np.dtype(">i2")), affine)), folder + "/big-endian.nii")
nib.save(nib.Nifti1Image(volume((7, 3), np.uint8), np.eye(4)), folder + "/flat.nii")
nib.save(oriented(nib.Nifti1Pair(volume((5, 4, 3), np.int16), affine)), folder + "/pair.img")
nib.save(nib.AnalyzeImage(volume((5, 4, 3), np.int16), np.diag([1.5, 2.0, 2.5, 1.0])), folder + "/analyze.img")
)PY",
                                 m_Folder.string()));

    struct Case
    {
      const char *name;
      std::vector<unsigned int> size;
      mitk::PixelType type;
      bool oriented;
    };
    // "flat.nii" and the Analyze file are not checked for placement. They were written without the
    // rotated affine set as qform and sform, so only their sizes and voxel values are compared.
    const Case cases[] = {
      {"rotated.nii", {5, 4, 3}, mitk::MakeScalarPixelType<short>(), true},
      {"series.nii.gz", {3, 4, 2, 6}, mitk::MakeScalarPixelType<float>(), true},
      {"big-endian.nii", {5, 4, 3}, mitk::MakeScalarPixelType<short>(), true},
      {"flat.nii", {7, 3}, mitk::MakeScalarPixelType<unsigned char>(), false},
      {"pair.hdr", {5, 4, 3}, mitk::MakeScalarPixelType<short>(), true},
      {"analyze.hdr", {5, 4, 3}, mitk::MakeScalarPixelType<short>(), false},
    };
    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.name);
      const auto image = mitk::ItkImageIO::ReadImage(PathOf(c.name));
      ASSERT_EQ(image->GetDimension(), c.size.size());
      std::size_t count = 1;
      for (std::size_t i = 0; i < c.size.size(); ++i)
      {
        EXPECT_EQ(image->GetDimension(static_cast<unsigned int>(i)), c.size[i]);
        count *= c.size[i];
      }
      ASSERT_EQ(image->GetPixelType(), c.type);
      // Reads each voxel in the image's own type and stops the case at the first voxel that does
      // not hold its index.
      for (std::size_t n = 0; n < count; ++n)
      {
        double value = 0;
        if (c.type == mitk::MakeScalarPixelType<short>())
          value = static_cast<const short *>(image->GetData())[n];
        else if (c.type == mitk::MakeScalarPixelType<float>())
          value = static_cast<const float *>(image->GetData())[n];
        else
          value = static_cast<const unsigned char *>(image->GetData())[n];
        ASSERT_EQ(value, static_cast<double>(n)) << "voxel " << n;
      }
      if (!c.oriented)
        continue;
      const double angle = 0.5;
      // The same rotated affine as the script's, angle 0.5 with columns scaled 1.5 and 2.0 and a z
      // step of 2.5; voxels (0, 0, 0) and (2, 3, 1) must land where it puts them.
      const std::array<double, 12> affine = {std::cos(angle) * 1.5, -std::sin(angle) * 2.0, 0.0, 10.0,
                                             std::sin(angle) * 1.5, std::cos(angle) * 2.0,  0.0, -20.0,
                                             0.0,                   0.0,                    2.5, 30.0};
      for (const auto &index : {std::array<double, 3>{0, 0, 0}, std::array<double, 3>{2, 3, 1}})
        ExpectVoxelWhereTheAffinePutsIt(*image, affine, index, 1e-3);
    }
  }

  // A NIfTI-1 image is placed by its sform when sform_code is above 0, else by its qform (pixdim
  // belongs to the qform), with its affine as written whatever the unit the header names, and
  // scaled only by a finite slope other than 0: the file is read as nibabel reads it, whose affine
  // and values the test takes from the same files. A 2D image out of the plane z = 0 is read as
  // the one slice of a 3D image, in its place.
  TEST_F(ImageFileTest, NiftiPlacedAndScaledAsNibabelReadsIt)
  {
    if (!NibabelAvailable())
      GTEST_SKIP() << "nibabel is not available to " << Python;
    // Voxel n of a 4 x 3 x 2 short image holds 1 + 6 n.
    auto voxels = [](bool bigEndian)
    {
      std::string bytes;
      for (short n = 0; n < 24; ++n)
      {
        char raw[2];
        const short value = static_cast<short>(1 + 6 * n);
        std::memcpy(raw, &value, 2);
        if (bigEndian)
          std::swap(raw[0], raw[1]);
        bytes.append(raw, 2);
      }
      return bytes;
    };
    // The qform offset (50, -60, 70) and the sform disagree. Since sform_code is above 0, the
    // sform must decide the placement.
    NiftiHeader bothForms; // disagreeing: the qform at RAS (50, -60, 70), voxels of 1 mm
    bothForms.quaternion = {0, 0, 0, 50, -60, 70};
    bothForms.sformCode = 1;
    bothForms.srow = {2, 0, 0, -10, 0, 3, 0, 20, 0, 0, 4, 30};
    NiftiHeader sformOnly; // right-angled, turned and mirrored, with pixdim 1
    sformOnly.qformCode = 0;
    sformOnly.sformCode = 2;
    sformOnly.srow = {0, -3, 0, 12, 2, 0, 0, -7, 0, 0, -4, 5};
    // The quaternion (0, 0, 1) is a half turn about z. pixdim[0] = -1 flips the third axis, and
    // the srow values are ignored because sform_code is 0.
    NiftiHeader qformOnly; // the quaternion of a half turn about z, voxels of (1.5, 2, 2.5) mm
    qformOnly.pixdim = {-1.0f, 1.5f, 2.0f, 2.5f, 0.0f, 0.0f, 0.0f, 0.0f};
    qformOnly.quaternion = {0, 0, 1, 3, 4, 5};
    qformOnly.srow = {9, 0, 0, 9, 0, 9, 0, 9, 0, 0, 9, 9}; // not in use
    // A slope of 0 or NaN means no scaling, so these voxels keep the raw values 1 + 6 n and the
    // intercept is not added.
    NiftiHeader slopeZero;
    slopeZero.sclSlope = 0.0f;
    slopeZero.sclInter = 7.0f;
    NiftiHeader slopeNaN = slopeZero;
    slopeNaN.sclSlope = std::numeric_limits<float>::quiet_NaN();
    // Slope 0.5 and intercept 7 turn voxel 0's 1 into 7.5, a value only a float image holds; that
    // is why float results are accepted below.
    NiftiHeader scaled = bothForms;
    scaled.sclSlope = 0.5f;
    scaled.sclInter = 7.0f;
    NiftiHeader bigEndian = bothForms;
    bigEndian.bigEndian = true;
    bigEndian.sclSlope = 0.0f;
    bigEndian.sclInter = -3.0f;
    // As nibabel writes a new image (sform_code 2, qform_code 0): voxels of about 0.2 mm, turned,
    // 130 mm from the origin.
    NiftiHeader smallFar = sformOnly;
    smallFar.pixdim = {-1.0f, 0.23140085f, 0.14155486f, 0.168041f, 0.0f, 0.0f, 0.0f, 0.0f};
    smallFar.srow = {-0.13899722695350647f,    -0.08925765007734299f, 0.08259543031454086f,  100.14586639404297f,
                     -0.14246568083763123f,    -0.0038770255632698536f, -0.13233748078346252f, -87.83649444580078f,
                     -0.11802393198013306f,    0.10979899019002914f,  0.06247049942612648f,  -5.923610210418701f};
    // Voxel sizes and offsets in micrometres (xyzt_units 3, seconds 8) or metres (1): the affine
    // as written.
    NiftiHeader micrometres = qformOnly;
    micrometres.xyztUnits = 3 | 8;
    NiftiHeader metres = smallFar;
    metres.xyztUnits = 1;
    // 2D images of 4 x 6 voxels: a coronal slice placed by the sform alone, and an axial one 30 mm
    // above the origin placed by the qform.
    NiftiHeader coronal = sformOnly;
    coronal.dim = {2, 4, 6, 1, 1, 1, 1, 1};
    coronal.srow = {-1.5f, 0, 0, 20, 0, 0, 2.5f, -30, 0, 2, 0, 40};
    NiftiHeader raisedAxial = qformOnly;
    raisedAxial.dim = {2, 4, 6, 1, 1, 1, 1, 1};
    // The quaternion d = 0.5 gives a = sqrt(0.75), a 60 degree turn about z, and its z offset of
    // 30 lifts the slice 30 mm.
    raisedAxial.quaternion = {0, 0, 0.5f, 3, 4, 30};

    struct Case
    {
      const char *name;
      NiftiHeader header;
    };
    const Case cases[] = {{"both-forms.nii", bothForms},    {"both-forms.nii.gz", bothForms},
                          {"sform-only.nii", sformOnly},    {"qform-only.nii", qformOnly},
                          {"slope-zero.nii", slopeZero},    {"slope-nan.nii.gz", slopeNaN},
                          {"scaled.nii", scaled},           {"big-endian.nii", bigEndian},
                          {"sform-pair.hdr", sformOnly},    {"small-far.nii", smallFar},
                          {"micrometres.nii", micrometres}, {"metres.nii.gz", metres},
                          {"coronal-2d.nii", coronal},      {"raised-axial-2d.nii", raisedAxial}};
    for (const auto &c : cases)
    {
      const std::string name = c.name;
      // ".hdr" cases get a 348-byte pair header and a separate .img. ".gz" cases are header and
      // voxels deflated as one gzip stream. The rest are written as one plain file.
      if (name.size() > 4 && name.substr(name.size() - 4) == ".hdr")
      {
        Touch(name, PairHeaderBytes(c.header, "ni1\0"));
        Touch(name.substr(0, name.size() - 4) + ".img", voxels(c.header.bigEndian));
      }
      else if (name.size() > 3 && name.substr(name.size() - 3) == ".gz")
        Touch(name, Deflate(c.header.Bytes(false) + voxels(c.header.bigEndian), true));
      else
        Touch(name, c.header.Bytes(false) + voxels(c.header.bigEndian));
    }
    const std::string script = PathOf("read.py");
    std::string paths;
    for (const auto &c : cases)
      paths += " " + PathOf(c.name);
    ASSERT_TRUE(RunNibabelScript(script, R"PY(
for path in sys.argv[1:]:
    image = nib.load(path)
    values = np.asanyarray(image.dataobj).ravel(order="F")
    with open(path + ".txt", "w") as out:
        out.write(" ".join(repr(float(v)) for v in image.affine[:3].ravel()) + "\n")
        out.write(" ".join(repr(float(v)) for v in values) + "\n")
)PY",
                                 paths));

    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.name);
      const std::string name = c.name;
      std::ifstream told(PathOf(c.name) + ".txt");
      std::array<double, 12> affine{};
      for (double &value : affine)
        told >> value;
      std::vector<double> expected(24);
      for (double &value : expected)
        told >> value;
      // Fails if nibabel's file was missing or held fewer than 12 + 24 numbers.
      ASSERT_TRUE(told) << "nibabel's numbers";

      // (the file registry does not offer pairs: read as the image reader reads them)
      const auto image = name.substr(name.size() - 4) == ".hdr" ? mitk::ItkImageIO::ReadImage(PathOf(c.name))
                                                               : mitk::IOUtil::Load<mitk::Image>(PathOf(c.name));
      // The 2D files must also come back with three dimensions, as one slice in its place.
      ASSERT_EQ(image->GetDimension(), 3u);
      const bool floats = image->GetPixelType() == mitk::MakeScalarPixelType<float>();
      ASSERT_TRUE(floats || image->GetPixelType() == mitk::MakeScalarPixelType<short>());
      for (std::size_t n = 0; n < expected.size(); ++n)
      {
        const double value = floats ? static_cast<const float *>(image->GetData())[n]
                                    : static_cast<const short *>(image->GetData())[n];
        ASSERT_EQ(value, expected[n]) << "voxel " << n;
      }
      // Index (3, 2, 1) is the far corner of the volume, and the other two points test one axis
      // each against nibabel's affine.
      for (const auto &index : {std::array<double, 3>{0, 0, 0}, std::array<double, 3>{3, 0, 0},
                                std::array<double, 3>{0, 2, 0}, std::array<double, 3>{3, 2, 1}})
        ExpectVoxelWhereTheAffinePutsIt(*image, affine, index, 1e-4);
    }

    // Written again, both forms agree with the placement read, in nibabel's reading too.
    const auto image = mitk::IOUtil::Load<mitk::Image>(PathOf("both-forms.nii"));
    mitk::IOUtil::Save(image, PathOf("again.nii.gz"));
    EXPECT_TRUE(RunNibabelScript(script, R"PY(
header = nib.load(sys.argv[1]).header
expected = np.array([[2, 0, 0, -10], [0, 3, 0, 20], [0, 0, 4, 30], [0, 0, 0, 1]])
assert header["qform_code"] > 0 and header["sform_code"] > 0, (header["qform_code"], header["sform_code"])
assert np.allclose(header.get_qform(), expected, atol=1e-4), header.get_qform()
assert np.allclose(header.get_sform(), expected, atol=1e-4), header.get_sform()
)PY",
                                 PathOf("again.nii.gz")));
  }

  // nibabel writes a new image with its affine in the sform alone (sform_code 2, qform_code 0).
  // Such files, at right angles wherever they lie (high-resolution voxels far from the origin,
  // turned and mirrored at random, a 2D coronal slice), open where nibabel places them.
  TEST_F(ImageFileTest, NibabelsSformOnlyFilesOpenWhereNibabelPlacesThem)
  {
    if (!NibabelAvailable())
      GTEST_SKIP() << "nibabel is not available to " << Python;
    // Voxel n holds n; each file's line in files.txt: its name, its shape and nibabel's affine.
    ASSERT_TRUE(RunNibabelScript(PathOf("write.py"), R"PY(
folder = sys.argv[1]
rng = np.random.default_rng(53)
affines = [("diagonal-far", np.diag([0.5, 0.5, 0.5, 1.0]), (89.47, 123.54, -138.85), (4, 3, 2)),
           ("diagonal-near", np.diag([0.5, 0.5, 0.5, 1.0]), (90, -126, -72), (4, 3, 2)),
           ("coronal-2d", np.array([[-0.1, 0, 0, 0], [0, 0, 0.3, 0], [0, 0.2, 0, 0], [0, 0, 0, 1]]), (60, -110, 85), (4, 6))]
for n in range(100):
    rotation, upper = np.linalg.qr(rng.standard_normal((3, 3)))
    rotation = rotation * np.sign(np.diag(upper))
    if rng.random() < 0.5:
        rotation[:, 2] = -rotation[:, 2]
    affine = np.eye(4)
    affine[:3, :3] = rotation * rng.uniform(0.05, 0.5, 3)
    affines.append(("random-%d" % n, affine, rng.uniform(-200, 200, 3), (4, 3, 2)))
with open(folder + "/files.txt", "w") as listing:
    for name, affine, offset, shape in affines:
        affine = affine.copy()
        affine[:3, 3] = offset
        data = np.arange(np.prod(shape), dtype=np.int16).reshape(shape, order="F")
        nib.save(nib.Nifti1Image(data, affine), folder + "/" + name + ".nii")
        image = nib.load(folder + "/" + name + ".nii")
        assert image.header["sform_code"] == 2 and image.header["qform_code"] == 0
        listing.write(" ".join([name + ".nii"] + [str(s) for s in image.shape + (1,) * (3 - len(image.shape))] +
                               [repr(float(v)) for v in image.affine[:3].ravel()]) + "\n")
)PY",
                                 m_Folder.string()));

    std::ifstream listing(PathOf("files.txt"));
    std::string name;
    std::array<unsigned int, 3> shape{};
    std::array<double, 12> affine{};
    int files = 0;
    // Reads one listing line per file until the stream fails, taking the name, the shape padded to
    // three axes with 1, and the 12 affine values.
    while (listing >> name >> shape[0] >> shape[1] >> shape[2])
    {
      for (double &value : affine)
        listing >> value;
      SCOPED_TRACE(name);
      ++files;
      mitk::Image::Pointer image;
      // A load that throws fails this file's case and stops the test with the file named by the
      // scoped trace.
      ASSERT_NO_THROW(image = mitk::IOUtil::Load<mitk::Image>(PathOf(name)));
      for (unsigned int axis = 0; axis < 3; ++axis)
        ASSERT_EQ(image->GetDimension(static_cast<int>(axis)), shape[axis]);
      const auto *voxels = static_cast<const short *>(image->GetData());
      // Voxel n must hold n, the Fortran-order index nibabel wrote.
      for (unsigned int n = 0; n < shape[0] * shape[1] * shape[2]; ++n)
        ASSERT_EQ(voxels[n], static_cast<short>(n));
      // (A header's quaternion holds a turn near a half turn only to about 1e-5.)
      for (unsigned int corner = 0; corner < 8; ++corner)
        ExpectVoxelWhereTheAffinePutsIt(*image, affine,
                                        {corner & 1 ? shape[0] - 1.0 : 0.0, corner & 2 ? shape[1] - 1.0 : 0.0,
                                         corner & 4 ? shape[2] - 1.0 : 0.0},
                                        1e-4);
    }
    // 103 is the 3 fixed files plus the 100 random ones; a shorter listing means some files were
    // never checked.
    EXPECT_EQ(files, 103);
  }

  // NIfTI files that ITK's NIfTI IO cannot take are refused in plain words, naming the file: an
  // affine with axes that are not at right angles (DIPY's S0_10slices.nii.gz has one), and NIfTI-2.
  TEST_F(ImageFileTest, NiftiFilesItkCannotTakeAreRefusedSayingWhy)
  {
    const char *sheared = "the image's axes are not perpendicular (its affine is sheared); only images whose axes "
                          "are at right angles can be opened";
    const char *niftiTwo = "NIfTI-2 files are not supported";
    // The sform's second column (1, 2, 0) is not at right angles to the first, (2, 0, 0), because
    // their dot product is 2.
    NiftiHeader byHand; // no qform; the sform's second axis leans towards the first
    byHand.qformCode = 0;
    byHand.sformCode = 1;
    byHand.srow = {2, 1, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0};
    Touch("by-hand.nii", byHand.Bytes(true));
    std::vector<std::pair<std::string, const char *>> cases = {{"by-hand.nii", sheared}};
    // The hand-made file is always checked. The nibabel files, and the copies from the nibabel and
    // DIPY packages, are added only when the tools are there.
    if (NibabelAvailable())
    {
      ASSERT_TRUE(RunNibabelScript(PathOf("write.py"), R"PY(
folder = sys.argv[1]
data = np.arange(4 * 3 * 2, dtype=np.int16).reshape((4, 3, 2))
# as DIPY's S0_10slices.nii.gz: slices that lean, stored in the sform only
sheared = nib.Nifti1Image(data, np.array([[2.0, 0, 30, -12], [0, 2, 30, -10], [0, 0, 32, -3], [0, 0, 0, 1]]))
sheared.set_qform(None, code=0)
sheared.set_sform(sheared.affine, code=2)
nib.save(sheared, folder + "/sheared.nii.gz")
nib.save(nib.Nifti2Image(data, np.diag([2.0, 2.0, 2.0, 1.0])), folder + "/nifti2.nii.gz")
nib.save(nib.Nifti2Image(data, np.diag([2.0, 2.0, 2.0, 1.0])), folder + "/nifti2.nii")
# the files named above, where the packages hold them
import os, shutil
shutil.copy(os.path.join(os.path.dirname(nib.__file__), "tests", "data", "example_nifti2.nii.gz"), folder)
try:
    import dipy.data
    shutil.copy(os.path.join(os.path.dirname(dipy.data.__file__), "files", "S0_10slices.nii.gz"), folder)
except ImportError:
    pass
)PY",
                                   m_Folder.string()));
      cases.insert(cases.end(), {{"sheared.nii.gz", sheared},
                                 {"nifti2.nii.gz", niftiTwo},
                                 {"nifti2.nii", niftiTwo},
                                 {"example_nifti2.nii.gz", niftiTwo}});
      // DIPY's file is copied only when DIPY imports, so it is checked only if the copy exists.
      if (std::filesystem::exists(PathOf("S0_10slices.nii.gz")))
        cases.emplace_back("S0_10slices.nii.gz", sheared);
    }
    for (const auto &[name, text] : cases)
    {
      SCOPED_TRACE(name);
      const std::string path = PathOf(name.c_str());
      ExpectFailure([&] { mitk::IOUtil::Load(path); }, path, text);
    }
  }

  // ---- NRRD and MetaImage voxel data ----

  // A 4 x 3 x 2 short image in NRRD and MetaImage files; voxel i holds 7 i.
  std::string ShortVoxels()
  {
    // 24 shorts of value 7 i, from 0 to 161, in the host's byte order, 48 bytes in all; the NRRD
    // headers here declare little endian.
    std::string bytes(48, '\0');
    for (short i = 0; i < 24; ++i)
    {
      const short value = static_cast<short>(7 * i);
      std::memcpy(&bytes[2 * i], &value, 2);
    }
    return bytes;
  }

  // Four values to a line, starting "0 7 14 21\n", 24 values in all.
  std::string VoxelText()
  {
    std::string text;
    for (int i = 0; i < 24; ++i)
      text += std::to_string(7 * i) + (i % 4 == 3 ? "\n" : " ");
    return text;
  }

  // Two hex digits a byte, eight bytes a line.
  std::string HexText(const std::string &bytes)
  {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
      static const char digits[] = "0123456789abcdef";
      text += digits[static_cast<unsigned char>(bytes[i]) >> 4];
      text += digits[static_cast<unsigned char>(bytes[i]) & 15];
      text += i % 8 == 7 ? '\n' : ' ';
    }
    return text;
  }

  // Attached data needs the fields to end with an empty line, so callers pass the blank line;
  // detached headers pass none because nothing follows.
  std::string NrrdHeader(const std::string &fields, const std::string &sizes = "4 3 2")
  {
    return "NRRD0004\ntype: short\ndimension: 3\nsizes: " + sizes + "\nendian: little\n" + fields;
  }

  // ElementDataFile comes last because with LOCAL the voxel data begins right after that line.
  std::string MetaImageHeader(const std::string &fields,
                              const std::string &dataFile,
                              const std::string &sizes = "4 3 2")
  {
    return "ObjectType = Image\nNDims = 3\nDimSize = " + sizes + "\nElementType = MET_SHORT\n" + fields +
           "ElementDataFile = " + dataFile + "\n";
  }

  // Compressed voxels after the header, of the stated size.
  std::string CompressedMetaImage(std::size_t statedSize, const std::string &data)
  {
    // The stated size is taken as given, so a case can claim more or fewer compressed bytes than
    // follow.
    const std::string fields = "CompressedData = True\nCompressedDataSize = " + std::to_string(statedSize) + "\n";
    return MetaImageHeader(fields, "LOCAL") + data;
  }

  TEST_F(ImageFileTest, NrrdAndMetaImageLayoutsRead)
  {
    const std::string voxels = ShortVoxels();
    const std::string zlib = Deflate(voxels, false);
    struct Case
    {
      std::vector<std::pair<const char *, std::string>> files; // the first is read
    };
    // Each layout must yield the same 48 voxel bytes. Line skip 1 drops "line\n" and byte skip 5
    // drops "12345". "members.nrrd" holds two gzip members of 20 and 28 bytes. HeaderSize = -1
    // means the voxels are the file's last 48 bytes, after 9 filler bytes.
    const Case cases[] = {
      {{{"raw.nrrd", NrrdHeader("encoding: raw\n\n") + voxels}}},
      {{{"gzip.nrrd", NrrdHeader("encoding: gzip\n\n") + Deflate(voxels, true)}}},
      {{{"text.nrrd", NrrdHeader("encoding: ascii\n\n") + VoxelText()}}},
      {{{"skip.nrrd", NrrdHeader("encoding: raw\nline skip: 1\nbyte skip: 5\n\n") + "line\n12345" + voxels}}},
      // gzip: lines are skipped before inflating, bytes after; members follow one another.
      {{{"gzip-skip.nrrd",
         NrrdHeader("encoding: gzip\nline skip: 1\nbyte skip: 5\n\n") + "line\n" + Deflate("12345" + voxels, true)}}},
      {{{"members.nrrd",
         NrrdHeader("encoding: gzip\n\n") + Deflate(voxels.substr(0, 20), true) + Deflate(voxels.substr(20), true)}}},
      {{{"hex.nrrd", NrrdHeader("encoding: hex\n\n") + HexText(voxels)}}},
      {{{"detached.nhdr", NrrdHeader("encoding: raw\ndata file: detached.raw\n")}, {"detached.raw", voxels}}},
      {{{"raw.mha", MetaImageHeader("", "LOCAL") + voxels}}},
      {{{"zlib.mha", CompressedMetaImage(zlib.size(), zlib)}}},
      {{{"text.mha", MetaImageHeader("BinaryData = False\n", "LOCAL") + VoxelText()}}},
      {{{"detached.mhd", MetaImageHeader("", "detached.raw")}, {"detached.raw", voxels}}},
      {{{"skip.mhd", MetaImageHeader("HeaderSize = 16\n", "skip.raw")}, {"skip.raw", std::string(16, 'x') + voxels}}},
      {{{"end.mhd", MetaImageHeader("HeaderSize = -1\n", "end.raw")}, {"end.raw", std::string(9, 'x') + voxels}}},
      {{{"zlib.mhd", MetaImageHeader("CompressedData = True\n", "zlib.zraw")}, {"zlib.zraw", zlib}}},
    };
    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.files.front().first);
      for (const auto &file : c.files)
        Touch(file.first, file.second);
      const auto image = mitk::IOUtil::Load<mitk::Image>(PathOf(c.files.front().first));
      ASSERT_EQ(image->GetDimension(), 3u);
      ASSERT_EQ(image->GetPixelType(), mitk::MakeScalarPixelType<short>());
      EXPECT_EQ(std::memcmp(image->GetData(), voxels.data(), voxels.size()), 0);
    }
  }

  TEST_F(ImageFileTest, NrrdAndMetaImageVoxelDataMustBeInTheFile)
  {
    const std::string voxels = ShortVoxels();
    const std::string zlib = Deflate(voxels, false);
    // 65536 cubed shorts is 2^49 = 562949953421312 bytes; the text case counts values, 2^48 =
    // 281474976710656.
    const std::string hugeSizes = "65536 65536 65536"; // 2^49 bytes
    struct Case
    {
      std::vector<std::pair<const char *, std::string>> files; // the first is read
      const char *text;
    };
    // "skip.mhd" skips 16 of 48 bytes, so the file holds 32. "cut.mha" holds 40, and the cut hex
    // text holds 30 bytes. Each message must give these counts or name the short file.
    const Case cases[] = {
      // NrrdIO notices missing voxels only after touching all of the image ITK allocated.
      {{{"huge.nrrd", NrrdHeader("encoding: raw\n\n", hugeSizes) + voxels}},
       "is cut short (the header promises 562949953421312 bytes of voxel data, the file holds 48)"},
      {{{"huge-gzip.nrrd", NrrdHeader("encoding: gzip\n\n", hugeSizes) + Deflate(voxels, true)}}, "the file holds 48)"},
      {{{"huge-text.nrrd", NrrdHeader("encoding: ascii\n\n", hugeSizes) + VoxelText()}},
       "promises 281474976710656 values"},
      // ... and leaks its reading state when the data is cut short.
      {{{"cut-gzip.nrrd", NrrdHeader("encoding: gzip\n\n") + Deflate(voxels, true).substr(0, 30)}},
       "damaged or cut short"},
      {{{"cut-text.nrrd", NrrdHeader("encoding: ascii\n\n") + VoxelText().substr(0, 30)}}, "promises 24 values"},
      {{{"cut-hex.nrrd", NrrdHeader("encoding: hex\n\n") + HexText(voxels).substr(0, 90)}}, "the file holds 30)"},
      {{{"huge.nhdr", NrrdHeader("encoding: raw\ndata file: huge.raw\n", hugeSizes)}, {"huge.raw", voxels}},
       "huge.raw is cut short"},
      {{{"bzip2.nrrd", NrrdHeader("encoding: bzip2\n\n") + voxels}}, "bzip2"},
      {{{"list.nhdr", NrrdHeader("encoding: raw\ndata file: LIST\nslice.raw\nslice.raw\n")}, {"slice.raw", voxels}},
       "several files"},
      // MetaIO reports short or damaged voxel data, but ITK reads such files as if all were well.
      {{{"huge.mha", MetaImageHeader("", "LOCAL", hugeSizes) + voxels}}, "is cut short"},
      {{{"cut.mha", MetaImageHeader("", "LOCAL") + voxels.substr(0, 40)}}, "the file holds 40)"},
      {{{"cut.mhd", MetaImageHeader("", "cut.raw")}, {"cut.raw", voxels.substr(0, 40)}}, "cut.raw is cut short"},
      {{{"skip.mhd", MetaImageHeader("HeaderSize = 16\n", "skip.raw")}, {"skip.raw", voxels}}, "the file holds 32)"},
      {{{"claim.mha", CompressedMetaImage(1000000000000, zlib)}}, "1000000000000 bytes of compressed voxel data"},
      {{{"unsized.mha", MetaImageHeader("CompressedData = True\n", "LOCAL") + zlib}}, "needs a CompressedDataSize"},
      {{{"cut-stream.mha", CompressedMetaImage(zlib.size() / 2, zlib.substr(0, zlib.size() / 2))}}, "is cut short"},
      {{{"damaged.mha", CompressedMetaImage(zlib.size(), std::string(zlib.size(), 'z'))}}, "damaged"},
      {{{"cut-text.mha", MetaImageHeader("BinaryData = False\n", "LOCAL") + VoxelText().substr(0, 20)}},
       "promises 24 values"},
      {{{"list.mhd", MetaImageHeader("", "LIST")}, {"slice.raw", voxels}}, "several files"},
    };
    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.files.front().first);
      for (const auto &file : c.files)
        Touch(file.first, file.second);
      const std::string path = PathOf(c.files.front().first);
      ExpectFailure([&] { mitk::IOUtil::Load(path); }, path, c.text);
    }
  }

  using mitk::test::FileSizeLimit;

  // Binary mode, so compressed or noisy contents come back byte for byte.
  std::string Contents(const std::string &path)
  {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Lists names only, not recursively, sorted so that comparisons do not depend on directory
  // order; links count as entries.
  std::vector<std::string> FilesIn(const fs::path &folder)
  {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  class ReplacingWriteTest : public TempFolderTest
  {
  };

  TEST_F(ReplacingWriteTest, TheTargetIsReplacedWholeOrNotAtAll)
  {
    const std::string target = Touch("values.txt", "old values");
    // A mode other than the default (owner read and write, group read), so the check after a
    // replacing write shows the mode was carried over.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A write that fails half way: the target as it was, no temporary file, the message naming
    // the target.
    std::string written;
    try
    {
      // The callback gets a temporary path in the target's folder that keeps the target's
      // extension. After a mitk::Exception, the target is unchanged, the temporary file is gone,
      // and the message names the target instead of the temporary path.
      mitk::WriteReplacing(target, [&](const std::string &path)
      {
        written = path;
        EXPECT_NE(path, target);
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(target).parent_path());
        EXPECT_EQ(fs::path(path).extension(), ".txt");
        std::ofstream(path) << "half";
        mitkThrow() << "Cannot write " << path << ": out of space";
      });
      ADD_FAILURE() << "no exception";
    }
    catch (const mitk::Exception &e)
    {
      EXPECT_EQ(std::string(e.what()), "Cannot write " + target + ": out of space");
    }
    EXPECT_EQ(Contents(target), "old values");
    EXPECT_EQ(FilesIn(m_Folder), std::vector<std::string>{"values.txt"});

    // Other exceptions pass through as they are.
    EXPECT_THROW(mitk::WriteReplacing(target, [](const std::string &) { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_EQ(Contents(target), "old values");
    EXPECT_EQ(FilesIn(m_Folder), std::vector<std::string>{"values.txt"});

    // A write that succeeds replaces the target and keeps its permissions.
    mitk::WriteReplacing(target, [](const std::string &path) { std::ofstream(path) << "new values"; });
    EXPECT_EQ(Contents(target), "new values");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(FilesIn(m_Folder), std::vector<std::string>{"values.txt"});

    // Through a link, the file linked to is replaced and the link stays.
    fs::create_symlink(target, PathOf("link.txt"));
    mitk::WriteReplacing(PathOf("link.txt"), [](const std::string &path) { std::ofstream(path) << "linked"; });
    EXPECT_TRUE(fs::is_symlink(PathOf("link.txt")));
    EXPECT_EQ(Contents(target), "linked");

    // A new file; a folder that does not exist.
    mitk::WriteReplacing(PathOf("new.nii.gz"), [](const std::string &path)
    {
      EXPECT_EQ(path.substr(path.size() - 7), ".nii.gz");
      std::ofstream(path) << "new";
    });
    EXPECT_EQ(Contents(PathOf("new.nii.gz")), "new");
    // A missing folder fails before the callback, with the system's "No such file" text and the
    // path given.
    ExpectFailure([&] { mitk::WriteReplacing(PathOf("missing/a.nrrd"), [](const std::string &) {}); },
                  PathOf("missing/a.nrrd"), "No such file");
    EXPECT_EQ(FilesIn(m_Folder), (std::vector<std::string>{"link.txt", "new.nii.gz", "values.txt"}));
  }

  using mitk::test::ThrownAsNobody;

  // A save onto a read-only file or a full disk fails with the cause and keeps the old file.
  TEST_F(ReplacingWriteTest, AnImageSaveThatCannotLandSaysWhyAndKeepsTheOldFile)
  {
    const auto image = MakeRotatedShortImage();
    const char *names[] = {"image.nii.gz", "image.nii"};

    // a file its user may only read, in a folder where anyone may make files
    fs::permissions(m_Folder, fs::perms::all);
    for (const char *name : names)
    {
      SCOPED_TRACE(name);
      const std::string path = Touch(name, "an earlier image");
      fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      // The text thrown while saving must contain the target path and strerror(EACCES), and the
      // old contents must survive.
      const std::string thrown = ThrownAsNobody([&] { mitk::IOUtil::Save(image, path); });
      EXPECT_NE(thrown.find("Cannot write " + path + ": " + std::strerror(EACCES)), std::string::npos) << thrown;
      EXPECT_EQ(Contents(path), "an earlier image");
    }
    EXPECT_EQ(FilesIn(m_Folder), (std::vector<std::string>{"image.nii", "image.nii.gz"}));

    // a full disk: 256 KiB of noise that no compression makes smaller, on 64 KiB
    mitk::test::SmallFileSystem small(64);
    if (!small.Mounted())
      GTEST_SKIP() << small.Why();
    auto noise = mitk::Image::New();
    const unsigned int size[] = {64, 64, 64};
    noise->Initialize(mitk::MakeScalarPixelType<unsigned char>(), 3, size);
    // 262144 random bytes from a seeded generator compress to well over 64 KiB, so either format
    // fills the disk and must fail with ENOSPC.
    std::mt19937 random(47);
    auto *voxels = static_cast<unsigned char *>(noise->GetData());
    for (std::size_t i = 0; i < 64 * 64 * 64; ++i)
      voxels[i] = static_cast<unsigned char>(random());
    for (const char *name : names)
    {
      SCOPED_TRACE(name);
      const std::string path = small.Path() + "/" + name;
      std::ofstream(path, std::ios::binary) << "an earlier image";
      ExpectFailure([&] { mitk::IOUtil::Save(noise, path); }, path, std::strerror(ENOSPC));
      EXPECT_EQ(Contents(path), "an earlier image");
      fs::remove(path);
    }
    // No temporary file may be left behind on the full disk.
    EXPECT_TRUE(fs::is_empty(small.Path()));
  }

  TEST_F(ReplacingWriteTest, AnImageWriteThatFailsHalfWayLeavesTheFileItWouldReplace)
  {
    const auto image = MakeRotatedShortImage();
    for (const char *name : {"image.nii", "image.nii.gz", "image.nrrd", "image.mha"})
    {
      SCOPED_TRACE(name);
      const std::string path = Touch(name, "an earlier image");
      {
        // While the limit object lives, every format's save must throw. Its braces end it before
        // the check of the old file and the save that must then succeed.
        const FileSizeLimit limit(64);
        EXPECT_THROW(mitk::IOUtil::Save(image, path), mitk::Exception);
      }
      EXPECT_EQ(Contents(path), "an earlier image");
      // and with room, the image replaces it
      mitk::IOUtil::Save(image, path);
      ExpectSameImage(image, mitk::IOUtil::Load<mitk::Image>(path));
    }
    // Only the four targets remain, with no temporary files from the failed saves.
    EXPECT_EQ(FilesIn(m_Folder), (std::vector<std::string>{"image.mha", "image.nii", "image.nii.gz", "image.nrrd"}));
  }
} // namespace
