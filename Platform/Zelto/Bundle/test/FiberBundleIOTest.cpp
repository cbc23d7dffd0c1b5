#include "mitkFilteredFiberBundle.h"

#include <Phantom.h>
#include <mitkIOUtil.h>
#include <mitkPeakImage.h>
#include <mitkStandaloneDataStorage.h>

#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace
{
  class FiberBundleIOTest : public ::testing::Test
  {
  protected:
    std::filesystem::path folder;
    void SetUp() override
    {
      folder = std::filesystem::temp_directory_path() /
               ("zelto-bundle-io-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
      std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string Path(const std::string &name) const { return (folder / name).string(); }
  };
} // namespace

TEST_F(FiberBundleIOTest, EveryFormatRoundTripsThroughIOUtil)
{
  Zelto::Phantom::Options options;
  options.streamlines = 60;
  options.pointsPerStreamline = 20;
  auto bundle = mitk::FilteredFiberBundle::New(Zelto::Phantom::Generate(options).tracts.GetPointer());

  for (const char *name : {"tracts.trk", "tracts.tck", "tracts.fib", "tracts.vtk"})
  {
    SCOPED_TRACE(name);
    mitk::IOUtil::Save(bundle, Path(name));
    auto loaded = mitk::IOUtil::Load<mitk::FilteredFiberBundle>(Path(name));
    ASSERT_TRUE(loaded);
    EXPECT_STREQ(loaded->GetNameOfClass(), "FilteredFiberBundle");
    EXPECT_EQ(loaded->GetNumFibers(), 60);
    EXPECT_TRUE(loaded->Equals(bundle, 1e-4));
  }
  // per-streamline properties survive the formats that keep them
  for (const char *name : {"tracts.trk", "tracts.fib"})
  {
    auto loaded = mitk::IOUtil::Load<mitk::FilteredFiberBundle>(Path(name));
    auto *index = vtkFloatArray::SafeDownCast(loaded->GetFiberPolyData()->GetCellData()->GetArray("bundle"));
    ASSERT_NE(index, nullptr) << name;
    EXPECT_FLOAT_EQ(index->GetValue(5), 1.0f) << name; // streamline 5 belongs to bundle 5 % 4
  }
}

TEST_F(FiberBundleIOTest, LoadingIntoAStorageNamesTheNodeAfterTheFile)
{
  Zelto::Phantom::Options options;
  options.streamlines = 8;
  auto bundle = mitk::FilteredFiberBundle::New(Zelto::Phantom::Generate(options).tracts.GetPointer());
  mitk::IOUtil::Save(bundle, Path("left arcuate.tck"));
  auto storage = mitk::StandaloneDataStorage::New();
  auto nodes = mitk::IOUtil::Load(Path("left arcuate.tck"), *storage);
  ASSERT_EQ(nodes->Size(), 1u);
  EXPECT_EQ(nodes->ElementAt(0)->GetName(), "left arcuate");
  EXPECT_TRUE(dynamic_cast<mitk::FilteredFiberBundle *>(nodes->ElementAt(0)->GetData()));
}

TEST_F(FiberBundleIOTest, PhantomImagesLoadAsImagesAndPeaks)
{
  Zelto::Phantom::Options options;
  options.streamlines = 4;
  const auto data = Zelto::Phantom::Generate(options);
  mitk::IOUtil::Save(data.anatomy, Path("anatomy.nii.gz"));
  mitk::IOUtil::Save(data.peaks, Path("peaks.nii.gz"));
  auto anatomy = mitk::IOUtil::Load<mitk::Image>(Path("anatomy.nii.gz"));
  EXPECT_STREQ(anatomy->GetNameOfClass(), "Image");
  auto peaks = mitk::IOUtil::Load<mitk::PeakImage>(Path("peaks.nii.gz"));
  EXPECT_EQ(peaks->GetNumberOfPeaks(), 2u);
}

TEST_F(FiberBundleIOTest, BadFilesGiveExceptionsNamingTheFile)
{
  {
    std::FILE *f = std::fopen(Path("broken.trk").c_str(), "wb");
    std::fputs("not a tractogram", f);
    std::fclose(f);
  }
  try
  {
    mitk::IOUtil::Load(Path("broken.trk"));
    FAIL() << "expected an exception";
  }
  catch (const mitk::Exception &e)
  {
    EXPECT_NE(std::string(e.GetDescription()).find("broken.trk"), std::string::npos) << e.GetDescription();
  }
  EXPECT_THROW(mitk::IOUtil::Load(Path("missing.tck")), mitk::Exception);
}
