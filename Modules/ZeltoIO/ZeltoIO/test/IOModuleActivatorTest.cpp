/*
 * Tests the ZeltoIO module's services. It checks the mime types' names, extensions, categories,
 * comments and filters; that starting the module registers its mime types, readers and writers and
 * that stopping it removes them; that us::ModuleLoader starts a library only through its
 * activator; and that a save cut short leaves the earlier file unchanged. ServicesOfModule picks
 * from the registry the references that the named module owns, and the lifetime of a StartedModule
 * or ModuleLoader sets when those services exist.
 */
#include <gtest/gtest.h>

#include "ZeltoIOTestModule.h"

#include <DataNodeGroup.h>
#include <ZeltoIOMimeTypes.h>
#include <mitkCuboid.h>
#include <mitkIOUtil.h>
#include <mitkIFileReader.h>
#include <mitkIFileWriter.h>
#include <usModuleLoader.h>

#include <fstream>
#include <iterator>
#include <set>

namespace
{
  using namespace Zelto::IO;

  template <class Interface>
  std::vector<us::ServiceReference<Interface>> ServicesOfModule(const std::string &moduleName)
  {
    // References with no module are skipped, so services from elsewhere never count toward
    // ZeltoIO.
    std::vector<us::ServiceReference<Interface>> result;
    for (const auto &reference : ZeltoIOTest::IOContext()->GetServiceReferences<Interface>())
      if (reference.GetModule() && reference.GetModule()->GetName() == moduleName)
        result.push_back(reference);
    return result;
  }

  std::set<std::string> MimeTypeNames(const std::vector<us::ServiceReference<mitk::CustomMimeType>> &references)
  {
    std::set<std::string> names;
    for (const auto &reference : references)
      names.insert(ZeltoIOTest::IOContext()->GetService(reference)->GetName());
    return names;
  }
} // namespace

TEST(ZeltoIOMimeTypesTest, NamesExtensionsCategoriesCommentsAndFilters)
{
  struct Case
  {
    // Each factory is called twice, and both results must agree on every field.
    mitk::CustomMimeType (*make)();
    std::string name;
    std::vector<std::string> extensions;
    std::string category;
    std::string comment;
    QString (*filter)();
    std::string filterText;
  };
  // The DICOM mime type has factory functions, but the module does not register it.
  const Case cases[] = {
    {GetBoundingObjectMimeType, "org.mitk.zelto.boundingobject", {"bdo"}, "Bounding Objects", "Zelto Bounding Object",
     GetBoundingObjectFilter, "Zelto Bounding Object (*.bdo)"},
    {GetDataNodeGroupMimeType, "org.mitk.zelto.datanodegroup", {"dng"}, "Datanode Groups", "Zelto Data Node Group",
     GetDataNodeGroupFilter, "Zelto Data Node Group (*.dng)"},
    {GetDicomMimeType, "org.mitk.image.dicom", {"dcm"}, "Images", "Dicom Image", GetDicomFilter, "Dicom Image (*.dcm)"},
    {GetFDFImageMimeType, "org.mitk.image.fdf", {"fdf"}, "Images", "FDF Image", GetFDFImageFilter, "FDF Image (*.fdf)"},
    {GetVFFImageMimeType, "org.mitk.image.vff", {"vff"}, "Images", "VFF Image", GetVFFImageFilter, "VFF Image (*.vff)"},
    // the second extension is never named in the filter
    {GetRGBNiftiImageMimeType, "org.mitk.image.nifti.rgb", {"nii", "nii.gz"}, "Images", "RGB NIfTI Image",
     GetRGBNiftiImageFilter, "RGB NIfTI Image (*.nii)"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const mitk::CustomMimeType first = c.make();
    const mitk::CustomMimeType second = c.make();
    EXPECT_EQ(first.GetName(), c.name);
    EXPECT_EQ(first.GetExtensions(), c.extensions);
    EXPECT_EQ(first.GetCategory(), c.category);
    EXPECT_EQ(first.GetComment(), c.comment);
    EXPECT_EQ(c.filter().toStdString(), c.filterText);
    EXPECT_EQ(second.GetName(), first.GetName());
    EXPECT_EQ(second.GetExtensions(), first.GetExtensions());
    EXPECT_EQ(second.GetCategory(), first.GetCategory());
    EXPECT_EQ(second.GetComment(), first.GetComment());
  }
  EXPECT_EQ(GetBoundingObjectName(), GetBoundingObjectMimeType().GetName());
  EXPECT_EQ(GetRGBNiftiImageDescription(), "RGB NIfTI Reader");
  EXPECT_EQ(GetDataNodeGroupDescription(), "Datanode Groups");
}

TEST(IOModuleActivatorTest, LoadRegistersMimeTypesReadersAndWritersAndUnloadRemovesThem)
{
  // Nothing is registered before the start, so everything counted inside the block comes from this
  // StartedModule.
  ASSERT_TRUE(ServicesOfModule<mitk::CustomMimeType>("ZeltoIO").empty());
  {
    ZeltoIOTest::StartedModule module;

    const auto mimeTypes = ServicesOfModule<mitk::CustomMimeType>("ZeltoIO");
    // Five of the six table entries are registered; DICOM is the one left out.
    ASSERT_EQ(mimeTypes.size(), 5u);
    for (const auto &reference : mimeTypes)
      EXPECT_EQ(reference.GetRanking(), 1);
    EXPECT_EQ(MimeTypeNames(mimeTypes),
              (std::set<std::string>{GetBoundingObjectName(), GetDataNodeGroupName(), GetFDFImageName(),
                                     GetVFFImageName(), GetRGBNiftiImageName()}))
      << "the DICOM mime type is not registered";

    std::set<std::string> readers;
    for (const auto &reference : ServicesOfModule<mitk::IFileReader>("ZeltoIO"))
      readers.insert(ZeltoIOTest::IOContext()->GetService(reference)->GetDescription());
    // The readers are told apart by description and the writers by base data type: five readers
    // and three writers.
    EXPECT_EQ(readers, (std::set<std::string>{"Bounding Objects", "Datanode Groups", "FDF Images", "VFF Images",
                                              "4D NIfTI as RGB image"}));
    std::set<std::string> writers;
    for (const auto &reference : ServicesOfModule<mitk::IFileWriter>("ZeltoIO"))
      writers.insert(ZeltoIOTest::IOContext()->GetService(reference)->GetBaseDataType());
    EXPECT_EQ(writers, (std::set<std::string>{"BoundingObject", "DataNodeGroup", "Image"}));
  }
  // The block's end stops the module, and all three kinds of service must be gone.
  EXPECT_TRUE(ServicesOfModule<mitk::CustomMimeType>("ZeltoIO").empty());
  EXPECT_TRUE(ServicesOfModule<mitk::IFileReader>("ZeltoIO").empty());
  EXPECT_TRUE(ServicesOfModule<mitk::IFileWriter>("ZeltoIO").empty());
}

TEST(IOModuleActivatorTest, TheModuleLoaderStartsAndStopsTheLibraryByItsExportedActivator)
{
  {
    // The library is loaded by path under the module name "ZeltoIO", and its activator registers
    // the services.
    us::ModuleLoader loader(ZELTO_IO_LIBRARY, "ZeltoIO");
    ASSERT_TRUE(loader.IsLoaded());
    EXPECT_EQ(loader.GetModule()->GetName(), "ZeltoIO");
    EXPECT_EQ(ServicesOfModule<mitk::CustomMimeType>("ZeltoIO").size(), 5u);
    EXPECT_EQ(ServicesOfModule<mitk::IFileReader>("ZeltoIO").size(), 5u);
    // After Stop the readers are gone, and the module reports itself unloaded.
    loader.Stop();
    EXPECT_FALSE(loader.IsLoaded());
    EXPECT_TRUE(ServicesOfModule<mitk::IFileReader>("ZeltoIO").empty());
    loader.Stop(); // a second stop does nothing
  }

  try
  {
    // The constructor throws when the library has no activator for the named module, so FAIL runs
    // only if it loads.
    us::ModuleLoader wrong(ZELTO_MICROSERVICES_LIBRARY, "ZeltoIO");
    FAIL() << "a library without the module's activator was loaded";
  }
  catch (const std::runtime_error &error)
  {
    EXPECT_NE(std::string(error.what()).find("has no activator for the module ZeltoIO"), std::string::npos) << error.what();
  }
  // A path that does not exist also makes the constructor throw.
  EXPECT_THROW(us::ModuleLoader("/nonexistent/libNothing.so", "Nothing"), std::runtime_error);
}

TEST(IOModuleActivatorTest, AWriteThatFailsHalfWayLeavesTheFileItWouldReplace)
{
  ZeltoIOTest::StartedModule module;
  ZeltoIOTest::TempFolder folder("half-written");

  // (DICOM files are left out: GDCM aborts the process on some failed writes instead of
  // reporting them; a refused DICOM write is tested with the DICOM writer.)
  struct Case
  {
    const char *name;
    mitk::BaseData::Pointer data;
  };
  const Case cases[] = {
    {"cuboid.bdo", mitk::Cuboid::New().GetPointer()},
    {"group.dng", Zelto::Common::DataNodeGroup::New().GetPointer()},
  };
  const auto contents = [](const std::string &path)
  {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string path = folder.File(c.name);
    // The file is seeded with known content that a failed save must leave in place.
    std::ofstream(path, std::ios::binary) << "from before";
    {
      // The limit lives only inside this block, so the save after it runs without the limit and
      // must replace the file.
      const ZeltoIOTest::FileSizeLimit limit(16);
      EXPECT_THROW(mitk::IOUtil::Save(c.data, path), mitk::Exception);
    }
    EXPECT_EQ(contents(path), "from before");
    mitk::IOUtil::Save(c.data, path);
    EXPECT_NE(contents(path), "from before");
  }
  std::set<std::string> files;
  // Only the two target files may remain, so a failed save leaves no partial or temporary file
  // beside them.
  for (const auto &entry : std::filesystem::directory_iterator(folder.File("")))
    files.insert(entry.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"cuboid.bdo", "group.dng"}));
}
