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

#include <nlohmann/json.hpp>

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
    ZeltoIOTest::TempFolder folder{"fdf-vff"};
    nlohmann::json cases;
    bool written = false;

    GeneratedFiles()
    {
      const std::string command = std::string(Python) + " " + ZELTO_IO_TEST_SOURCE_DIR + "/write_fdf_vff.py " +
                                  folder.File("");
      if (std::system(command.c_str()) != 0)
        return;
      std::ifstream(folder.File("cases.json")) >> cases;
      written = true;
    }
  };

  GeneratedFiles &Files()
  {
    static GeneratedFiles files;
    return files;
  }

  class FDFVFFFilesTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      if (!NumpyAvailable())
        GTEST_SKIP() << "numpy is not available to " << Python;
      ASSERT_TRUE(Files().written) << "write_fdf_vff.py failed";
      m_PreviousSink = mitk::SetLogSink([](const mitk::LogMessage &) {});
    }
    void TearDown() override { mitk::SetLogSink(m_PreviousSink); }

    mitk::LogSink m_PreviousSink;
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
    ASSERT_NO_THROW(read = mitk::IOUtil::Load(path));
    ASSERT_EQ(read.size(), 1u);
    const auto *image = dynamic_cast<const mitk::Image *>(read.front().GetPointer());
    ASSERT_NE(image, nullptr);

    const auto &sizes = expected["sizes"];
    ASSERT_EQ(image->GetDimension(), sizes.size());
    for (unsigned int i = 0; i < sizes.size(); ++i)
      EXPECT_EQ(image->GetDimension(static_cast<int>(i)), sizes[i].get<unsigned int>()) << "axis " << i;
    EXPECT_EQ(image->GetPixelType().GetComponentTypeAsString(), expected["pixel"].get<std::string>());

    const std::string pixels = ZeltoIOTest::Contents(path + ".expected");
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
      ADD_FAILURE() << "the reader took the file";
    }
    catch (const mitk::Exception &error)
    {
      const std::string message = error.what();
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_NE(message.find(phrase), std::string::npos) << message;
    }
    EXPECT_THROW(mitk::IOUtil::Load(path), mitk::Exception);
  }
}
