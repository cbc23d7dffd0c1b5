/*
 * Round-trip tests that save fiber bundles and phantom images through the MITK IO layer and read
 * them back. The fixture gives each test its own temporary folder: SetUp creates it, TearDown
 * removes it, and Path places every file inside it. Each test writes with IOUtil or SceneIO and
 * then loads the result again. It then checks the loaded object's class, its streamline count and
 * its points within a tolerance, along with the per-streamline or per-point arrays, node names and
 * exception texts the readers produce.
 */
#include "mitkFilteredFiberBundle.h"

#include <Phantom.h>
#include <mitkIOUtil.h>
#include <mitkPeakImage.h>
#include <mitkSceneIO.h>
#include <mitkStandaloneDataStorage.h>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataReader.h>
#include <vtkUnsignedCharArray.h>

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
      // The folder name joins gtest's random seed and the current test's name, so each test of a
      // run writes to a folder of its own and cannot pick up another test's files.
      folder = std::filesystem::temp_directory_path() /
               ("zelto-bundle-io-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
      std::filesystem::create_directories(folder);
    }
    // remove_all deletes the folder with everything a test wrote, also when the test failed
    // halfway.
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string Path(const std::string &name) const { return (folder / name).string(); }
  };
} // namespace

TEST_F(FiberBundleIOTest, EveryFormatRoundTripsThroughIOUtil)
{
  Zelto::Phantom::Options options;
  options.streamlines = 60;
  options.pointsPerStreamline = 20;
  // One bundle is built from the phantom's tracts and saved in every format, so each loaded copy
  // is compared against the same reference.
  auto bundle = mitk::FilteredFiberBundle::New(Zelto::Phantom::Generate(options).tracts.GetPointer());

  for (const char *name : {"tracts.trk", "tracts.tck", "tracts.fib", "tracts.vtk"})
  {
    SCOPED_TRACE(name);
    // Save chooses the writer from the extension, and Load reads the file back through the
    // matching reader.
    mitk::IOUtil::Save(bundle, Path(name));
    auto loaded = mitk::IOUtil::Load<mitk::FilteredFiberBundle>(Path(name));
    ASSERT_TRUE(loaded);
    EXPECT_STREQ(loaded->GetNameOfClass(), "FilteredFiberBundle");
    EXPECT_EQ(loaded->GetNumFibers(), 60);
    // Equals takes a tolerance of 1e-4, so small coordinate differences after a save and load
    // still count as equal.
    EXPECT_TRUE(loaded->Equals(bundle, 1e-4));
  }
  // per-streamline properties survive the formats that keep them
  for (const char *name : {"tracts.trk", "tracts.fib"})
  {
    // These files were written by the first loop, so this loop depends on running after it.
    auto loaded = mitk::IOUtil::Load<mitk::FilteredFiberBundle>(Path(name));
    // The cell data array "bundle" holds one float per streamline; a null result means the format
    // did not keep it.
    auto *index = vtkFloatArray::SafeDownCast(loaded->GetFiberPolyData()->GetCellData()->GetArray("bundle"));
    ASSERT_NE(index, nullptr) << name;
    EXPECT_FLOAT_EQ(index->GetValue(5), 1.0f) << name; // streamline 5 belongs to bundle 5 % 4
  }
}

// The VTK formats keep the per-point colours, also those a bundle computes only when asked.
TEST_F(FiberBundleIOTest, VtkFilesHoldTheColoursOfABundleThatHadNotComputedThem)
{
  Zelto::Phantom::Options options;
  options.streamlines = 12;
  options.pointsPerStreamline = 15;
  for (const char *name : {"tracts.vtk", "tracts.fib"})
  {
    SCOPED_TRACE(name);
    // A fresh bundle for each format, so neither an earlier save nor an earlier GetFiberColors
    // call has made it compute its colours.
    auto bundle = mitk::FilteredFiberBundle::New(Zelto::Phantom::Generate(options).tracts.GetPointer());
    ASSERT_FALSE(bundle->HoldsFiberColors());
    mitk::IOUtil::Save(bundle, Path(name));
    // The file is read with the plain VTK reader instead of IOUtil. The check therefore sees the
    // array stored in the file, not colours a loaded bundle might compute for itself.
    auto reader = vtkSmartPointer<vtkPolyDataReader>::New();
    reader->SetFileName(Path(name).c_str());
    reader->Update();
    auto *saved = vtkUnsignedCharArray::SafeDownCast(
      reader->GetOutput()->GetPointData()->GetArray(mitk::FiberBundle::COLOR_ARRAY_NAME));
    ASSERT_NE(saved, nullptr);
    // GetFiberColors is called only after the save, so the colours are computed here. The saved
    // array must match them value by value, four bytes per point.
    vtkUnsignedCharArray *colours = bundle->GetFiberColors();
    ASSERT_EQ(saved->GetNumberOfValues(), colours->GetNumberOfValues());
    for (vtkIdType v = 0; v < colours->GetNumberOfValues(); ++v)
      ASSERT_EQ(saved->GetValue(v), colours->GetValue(v)) << "value " << v;
  }
}

TEST_F(FiberBundleIOTest, LoadingIntoAStorageNamesTheNodeAfterTheFile)
{
  Zelto::Phantom::Options options;
  options.streamlines = 8;
  auto bundle = mitk::FilteredFiberBundle::New(Zelto::Phantom::Generate(options).tracts.GetPointer());
  // The space in the name checks that the node keeps the whole file name, with only the extension
  // dropped.
  mitk::IOUtil::Save(bundle, Path("left arcuate.tck"));
  auto storage = mitk::StandaloneDataStorage::New();
  // Loading into a storage adds the new nodes to it and returns them as a set.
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
  // Load<mitk::PeakImage> requires the reader to produce a peak image for this file, not a plain
  // image.
  auto peaks = mitk::IOUtil::Load<mitk::PeakImage>(Path("peaks.nii.gz"));
  EXPECT_EQ(peaks->GetNumberOfPeaks(), 2u);
}

TEST_F(FiberBundleIOTest, BadFilesGiveExceptionsNamingTheFile)
{
  {
    // Text that is not a tractogram is written under a .trk name, so the reader for that extension
    // is chosen and must fail.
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
    // The exception description must contain the file name.
    EXPECT_NE(std::string(e.GetDescription()).find("broken.trk"), std::string::npos) << e.GetDescription();
  }
  // A file that does not exist throws as well.
  EXPECT_THROW(mitk::IOUtil::Load(Path("missing.tck")), mitk::Exception);
}

// A scene stores each node's data with the registered writers, in formats that keep it whole.
TEST_F(FiberBundleIOTest, ScenesKeepTractogramValuesOnePointStreamlinesAndPeakImages)
{
  auto polyData = vtkSmartPointer<vtkPolyData>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  auto fa = vtkSmartPointer<vtkFloatArray>::New();
  fa->SetName("fa");
  auto weight = vtkSmartPointer<vtkFloatArray>::New();
  weight->SetName("weight");
  // Streamline 1 has a single point, which the bundle records among its single-point streamlines.
  const std::vector<int> lengths = {3, 1, 2};
  for (std::size_t line = 0; line < lengths.size(); ++line)
  {
    lines->InsertNextCell(lengths[line]);
    for (int p = 0; p < lengths[line]; ++p)
    {
      lines->InsertCellPoint(points->InsertNextPoint(line * 10.0, p * 1.5, -2.0));
      // fa is 0.1 times the point count after the insert, so the six points get the distinct
      // values 0.1 to 0.6, and any point that is reordered or lost shows up.
      fa->InsertNextValue(0.1f * static_cast<float>(points->GetNumberOfPoints()));
    }
    // One weight per streamline: 0.25, 1.25 and 2.25.
    weight->InsertNextValue(static_cast<float>(line) + 0.25f);
  }
  polyData->SetPoints(points);
  polyData->SetLines(lines);
  polyData->GetPointData()->AddArray(fa);
  polyData->GetCellData()->AddArray(weight);
  auto bundle = mitk::FilteredFiberBundle::New(polyData.GetPointer());
  ASSERT_EQ(bundle->GetSinglePointFibers(), std::vector<vtkIdType>{1});

  Zelto::Phantom::Options options;
  options.streamlines = 8;
  const auto phantom = Zelto::Phantom::Generate(options);

  auto storage = mitk::StandaloneDataStorage::New();
  auto tracts = mitk::DataNode::New();
  tracts->SetName("tracts");
  tracts->SetData(bundle);
  storage->Add(tracts);
  auto peaks = mitk::DataNode::New();
  peaks->SetName("peaks");
  peaks->SetData(phantom.peaks);
  storage->Add(peaks);
  // Both nodes are written into the scene in the fixture's folder; SaveScene returns false when
  // this fails.
  ASSERT_TRUE(mitk::SceneIO::New()->SaveScene(storage->GetAll(), storage, Path("scene")));

  auto loaded = mitk::SceneIO::New()->LoadScene(Path("scene"));
  auto *again = dynamic_cast<mitk::FilteredFiberBundle *>(loaded->GetNamedNode("tracts")->GetData());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetNumFibers(), 3);
  EXPECT_EQ(again->GetSinglePointFibers(), std::vector<vtkIdType>{1});
  // Tolerance 0.0: the scene must keep every coordinate exactly.
  EXPECT_TRUE(again->Equals(bundle, 0.0));
  // Point data and cell data are looked up by name in the loaded bundle.
  auto *faAgain = vtkFloatArray::SafeDownCast(again->GetFiberPolyData()->GetPointData()->GetArray("fa"));
  auto *weightAgain = vtkFloatArray::SafeDownCast(again->GetFiberPolyData()->GetCellData()->GetArray("weight"));
  ASSERT_NE(faAgain, nullptr);
  ASSERT_NE(weightAgain, nullptr);
  auto *faBefore = vtkFloatArray::SafeDownCast(bundle->GetFiberPolyData()->GetPointData()->GetArray("fa"));
  ASSERT_EQ(faAgain->GetNumberOfTuples(), faBefore->GetNumberOfTuples());
  for (vtkIdType i = 0; i < faBefore->GetNumberOfTuples(); ++i)
    EXPECT_EQ(faAgain->GetValue(i), faBefore->GetValue(i)) << i;
  ASSERT_EQ(weightAgain->GetNumberOfTuples(), 3);
  for (vtkIdType i = 0; i < 3; ++i)
    EXPECT_EQ(weightAgain->GetValue(i), static_cast<float>(i) + 0.25f) << i;

  auto *peaksAgain = dynamic_cast<mitk::PeakImage *>(loaded->GetNamedNode("peaks")->GetData());
  ASSERT_NE(peaksAgain, nullptr);
  EXPECT_EQ(peaksAgain->GetNumberOfPeaks(), 2u);
  // Dimension 3 is the fourth axis of the peak image, and its size must survive the scene.
  EXPECT_EQ(peaksAgain->GetDimension(3), phantom.peaks->GetDimension(3));
}
