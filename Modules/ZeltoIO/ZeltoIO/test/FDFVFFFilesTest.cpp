// FDF and VFF files written by write_fdf_vff.py, read through the framework's registry: pixels and
// placement as numpy works them out, and every malformed variant refused with a message naming
// the file and the problem.

#include <gtest/gtest.h>

#include "ZeltoIOTestModule.h"

#include <FDFReader.h>
#include <VFFReader.h>
#include <mitkException.h>
#include <mitkIOUtil.h>
#include <mitkImage.h>
#include <mitkLog.h>
#include <mitkSceneIO.h>
#include <mitkStandaloneDataStorage.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace
{
  using ZeltoIOTest::Python;

  bool NumpyAvailable()
  {
    static const bool available = ZeltoIOTest::PythonImports("numpy");
    return available;
  }

  // The files and what each must give, written once per run.
  struct GeneratedFiles
  {
    // Members are built in declaration order, so the folder exists before the constructor runs the
    // script into it.
    ZeltoIOTest::TempFolder folder{"fdf-vff"};
    nlohmann::json cases;
    bool written = false;

    GeneratedFiles()
    {
      // The script gets the folder path, from File(""), as its one argument.
      const std::string command = std::string(Python) + " " + ZELTO_IO_TEST_SOURCE_DIR + "/write_fdf_vff.py " +
                                  folder.File("");
      // If the script fails, written stays false and cases stays empty; SetUp then fails every
      // fixture test.
      if (std::system(command.c_str()) != 0)
        return;
      // cases.json holds the lists "valid" and "refused", and each entry names a file with what it
      // must give.
      std::ifstream(folder.File("cases.json")) >> cases;
      written = true;
    }
  };

  GeneratedFiles &Files()
  {
    // The function-local static runs the script on the first call only; every later test in the
    // process uses the same files.
    static GeneratedFiles files;
    return files;
  }

  class FDFVFFFilesTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // The numpy check comes before Files(), so the script is not run when numpy is missing.
      if (!NumpyAvailable())
        GTEST_SKIP() << "numpy is not available to " << Python;
      ASSERT_TRUE(Files().written) << "write_fdf_vff.py failed";
      // Every log message is dropped while a test runs; TearDown puts the earlier sink back.
      m_PreviousSink = mitk::SetLogSink([](const mitk::LogMessage &) {});
    }
    void TearDown() override { mitk::SetLogSink(m_PreviousSink); }

    mitk::LogSink m_PreviousSink;
    // The module stays started for each test, so IOUtil::Load finds the FDF and VFF readers in the
    // registry.
    ZeltoIOTest::StartedModule m_Module;
  };
} // namespace

TEST_F(FDFVFFFilesTest, EachFileReadsWithThePixelsAndPlacementNumpyGives)
{
  const auto &valid = Files().cases["valid"];
  ASSERT_FALSE(valid.empty());
  for (const auto &expected : valid)
  {
    const std::string name = expected["file"];
    SCOPED_TRACE(name);
    const std::string path = Files().folder.File(name);
    std::vector<mitk::BaseData::Pointer> read;
    // Loading goes through the registry, so the reader is chosen by the file's mime type.
    ASSERT_NO_THROW(read = mitk::IOUtil::Load(path));
    ASSERT_EQ(read.size(), 1u);
    const auto *image = dynamic_cast<const mitk::Image *>(read.front().GetPointer());
    ASSERT_NE(image, nullptr);

    const auto &sizes = expected["sizes"];
    ASSERT_EQ(image->GetDimension(), sizes.size());
    for (unsigned int i = 0; i < sizes.size(); ++i)
      EXPECT_EQ(image->GetDimension(static_cast<int>(i)), sizes[i].get<unsigned int>()) << "axis " << i;
    EXPECT_EQ(image->GetPixelType().GetComponentTypeAsString(), expected["pixel"].get<std::string>());

    // The .expected file holds the raw pixel bytes that numpy worked out for the file.
    const std::string pixels = ZeltoIOTest::Contents(path + ".expected");
    // Expected byte count is pixel size times every axis size; for example, 2-byte pixels over 256
    // × 128 give 65536.
    std::size_t bytes = image->GetPixelType().GetSize();
    for (unsigned int i = 0; i < image->GetDimension(); ++i)
      bytes *= image->GetDimension(static_cast<int>(i));
    ASSERT_EQ(bytes, pixels.size());
    EXPECT_EQ(std::memcmp(image->GetData(), pixels.data(), bytes), 0) << "the pixels differ";

    const mitk::BaseGeometry *geometry = image->GetGeometry();
    const auto &matrix = geometry->GetIndexToWorldTransform()->GetMatrix();
    for (unsigned int r = 0; r < 3; ++r)
    {
      for (unsigned int c = 0; c < 3; ++c)
        EXPECT_NEAR(matrix[r][c], expected["matrix"][r][c].get<double>(), 1e-12) << "row " << r << " column " << c;
      EXPECT_NEAR(geometry->GetOrigin()[r], expected["origin"][r].get<double>(), 1e-12) << "origin " << r;
    }
  }
}

namespace
{
  // The image holds the file's pixels in the place numpy works out: its sizes (1 beyond its
  // dimension), and the world steps of its own axes and its origin, to what a header's floats hold.
  void ExpectPixelsInPlace(const mitk::Image &image, const nlohmann::json &expected, const std::string &pixels)
  {
    const auto &sizes = expected["sizes"];
    // Axes past the file's own are expected at size 1, since a saved 2D image may come back with
    // more axes.
    for (unsigned int i = 0; i < 4; ++i)
      EXPECT_EQ(image.GetDimension(static_cast<int>(i)), i < sizes.size() ? sizes[i].get<unsigned int>() : 1u)
        << "axis " << i;
    ASSERT_EQ(image.GetPixelType().GetComponentTypeAsString(), expected["pixel"].get<std::string>());
    // Before the sizes are compared, the pixel bytes must split into whole pixels.
    ASSERT_EQ(pixels.size() % image.GetPixelType().GetSize(), 0u);
    std::size_t voxels = 1;
    for (unsigned int i = 0; i < image.GetDimension(); ++i)
      voxels *= image.GetDimension(static_cast<int>(i));
    ASSERT_EQ(voxels * image.GetPixelType().GetSize(), pixels.size());
    EXPECT_EQ(std::memcmp(image.GetData(), pixels.data(), pixels.size()), 0) << "the pixels differ";

    const mitk::BaseGeometry *geometry = image.GetGeometry();
    const auto &matrix = geometry->GetIndexToWorldTransform()->GetMatrix();
    for (unsigned int r = 0; r < 3; ++r)
    {
      // Only the columns of the file's own axes are compared; for a 2D file the third column is
      // left out.
      for (unsigned int c = 0; c < std::min<std::size_t>(sizes.size(), 3); ++c)
        EXPECT_NEAR(matrix[r][c], expected["matrix"][r][c].get<double>(), 1e-5) << "row " << r << " column " << c;
      EXPECT_NEAR(geometry->GetOrigin()[r], expected["origin"][r].get<double>(), 1e-5) << "origin " << r;
    }
  }
} // namespace

// What each file read saves as NIfTI, compressed or not, and opens again with its pixels where
// they were read: from the file, in nibabel's placement of it, and from a scene. A slice standing
// across the plane z = 0 (coronal, sagittal, tilted) comes back as the one slice of a 3D image.
TEST_F(FDFVFFFilesTest, EachFileSavesAsNiftiAndOpensAgainInItsPlace)
{
  // nibabel is needed for the affine check after the loop.
  if (!ZeltoIOTest::PythonImports("nibabel"))
    GTEST_SKIP() << "nibabel is not available to " << Python;
  const auto &valid = Files().cases["valid"];
  ASSERT_FALSE(valid.empty());
  // The saved paths collect here, space-separated, as the script's arguments, in the same order
  // the check below reads them back.
  std::string saved;
  for (const auto &expected : valid)
  {
    const std::string name = expected["file"];
    SCOPED_TRACE(name);
    const std::string pixels = ZeltoIOTest::Contents(Files().folder.File(name + ".expected"));
    const auto image = mitk::IOUtil::Load<mitk::Image>(Files().folder.File(name));
    for (const char *extension : {".nii", ".nii.gz"})
    {
      SCOPED_TRACE(extension);
      const std::string path = Files().folder.File("saved-" + name + extension);
      // Each image is saved both uncompressed and gzip-compressed, and each copy must load back in
      // place.
      ASSERT_NO_THROW(mitk::IOUtil::Save(image, path));
      mitk::Image::Pointer again;
      ASSERT_NO_THROW(again = mitk::IOUtil::Load<mitk::Image>(path));
      ExpectPixelsInPlace(*again, expected, pixels);
      saved += " " + path;
    }

    // A storage holding one node is saved as a scene and loaded again, so the scene path is
    // checked too.
    auto storage = mitk::StandaloneDataStorage::New();
    auto node = mitk::DataNode::New();
    node->SetName(name);
    node->SetData(image);
    storage->Add(node);
    const std::string scene = Files().folder.File("saved-" + name + ".zscene");
    ASSERT_TRUE(mitk::SceneIO::New()->SaveScene(storage->GetAll(), storage, scene));
    const auto loaded = mitk::SceneIO::New()->LoadScene(scene);
    ASSERT_EQ(loaded->GetAll()->Size(), 1u);
    const auto *again = dynamic_cast<const mitk::Image *>(loaded->GetAll()->ElementAt(0)->GetData());
    ASSERT_NE(again, nullptr);
    ExpectPixelsInPlace(*again, expected, pixels);
  }

  // nibabel's affine of each file saved, in RAS, a line each.
  const std::string script = Files().folder.File("affines.py");
  // For each path the script writes one line: the twelve numbers of the affine's first three rows.
  std::ofstream(script) << R"PY(
import sys, nibabel as nib
with open(sys.argv[1], "w") as out:
    for path in sys.argv[2:]:
        out.write(" ".join(repr(float(v)) for v in nib.load(path).affine[:3].ravel()) + "\n")
)PY";
  const std::string affines = Files().folder.File("affines.txt");
  ASSERT_EQ(std::system((std::string(Python) + " " + script + " " + affines + saved).c_str()), 0);
  std::ifstream told(affines);
  // Files, then .nii before .nii.gz, are walked in the order the paths were appended, so each line
  // of the output matches its file.
  for (const auto &expected : valid)
    for (int extension = 0; extension < 2; ++extension)
    {
      SCOPED_TRACE(expected["file"].get<std::string>() + (extension == 0 ? ".nii" : ".nii.gz"));
      double affine[3][4];
      for (auto &row : affine)
        for (double &value : row)
          told >> value;
      // ASSERT stops the test when the output holds fewer numbers than expected.
      ASSERT_TRUE(told) << "nibabel's affines";
      // RAS to LPS: the first two rows change sign.
      const std::size_t axes = std::min<std::size_t>(expected["sizes"].size(), 3);
      for (unsigned int r = 0; r < 3; ++r)
      {
        // nibabel gives RAS and the image uses LPS, so x and y change sign: an x of 12.5 in the
        // affine is -12.5 here.
        const double sign = r < 2 ? -1.0 : 1.0;
        for (unsigned int c = 0; c < axes; ++c)
          EXPECT_NEAR(sign * affine[r][c], expected["matrix"][r][c].get<double>(), 1e-5) << "row " << r << " column " << c;
        EXPECT_NEAR(sign * affine[r][3], expected["origin"][r].get<double>(), 1e-5) << "origin " << r;
      }
    }
}

TEST_F(FDFVFFFilesTest, MalformedFilesAreRefusedNamingTheFileAndTheProblem)
{
  const auto &refused = Files().cases["refused"];
  ASSERT_FALSE(refused.empty());
  Zelto::IO::FDFReader fdf;
  Zelto::IO::VFFReader vff;
  for (const auto &expected : refused)
  {
    const std::string name = expected["file"];
    const std::string phrase = expected["phrase"];
    SCOPED_TRACE(name);
    const std::string path = Files().folder.File(name);

    // The reader's own message names the file and the problem.
    mitk::AbstractFileReader &reader = name.size() > 4 && name.compare(name.size() - 4, 4, ".fdf") == 0
                                         ? static_cast<mitk::AbstractFileReader &>(fdf)
                                         : static_cast<mitk::AbstractFileReader &>(vff);
    reader.SetInput(path);
    try
    {
      reader.Read();
      // ADD_FAILURE rather than FAIL, so the loop goes on to the remaining files.
      ADD_FAILURE() << "the reader took the file";
    }
    catch (const mitk::Exception &error)
    {
      const std::string message = error.what();
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_NE(message.find(phrase), std::string::npos) << message;
    }
    // Loading through the registry must refuse the file too.
    EXPECT_THROW(mitk::IOUtil::Load(path), mitk::Exception);
  }
}
