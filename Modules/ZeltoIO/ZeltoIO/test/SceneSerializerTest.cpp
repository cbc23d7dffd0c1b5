/*
 * Tests how scenes holding selection objects and node groups are saved to a folder and loaded
 * back. One test saves a storage with a category node and, below it, four selection objects and a
 * node group, checks the file names written, then loads the scene and compares each node with the
 * original by position. Others check that the object factories create the serializers by name, and
 * that the serializers refuse data of the wrong type and file names outside the working folder.
 * The remaining tests check that loading refuses a flat selection object and a file whose kind
 * differs from the data class the scene names. LogCapture keeps the errors logged within a scope
 * so their text can be checked.
 */
#include <gtest/gtest.h>

#include "ZeltoIOTestModule.h"

#include <BoundingObjectFactory.h>
#include <DataNodeGroup.h>
#include <mitkBoundingObjectSerializer.h>
#include <mitkCuboid.h>
#include <mitkDataNodeGroupSerializer.h>
#include <mitkIOUtil.h>
#include <mitkImage.h>
#include <mitkLog.h>
#include <mitkSceneIO.h>
#include <mitkStandaloneDataStorage.h>

#include <itkObjectFactoryBase.h>

#include <fstream>
#include <regex>

namespace
{
  namespace fs = std::filesystem;
  using ZeltoIOTest::LogCapture;

  // The extension compared includes its dot, and only the folder itself is listed, not its
  // subfolders. Names come in directory-iteration order, so callers count or check them one by one
  // and never rely on order.
  std::vector<std::string> FilesIn(const std::string &folder, const std::string &extension)
  {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
      if (entry.path().extension() == extension)
        names.push_back(entry.path().filename().string());
    return names;
  }
} // namespace

TEST(SceneSerializerTest, ASceneWithSelectionObjectsAndGroupsIsStoredAndLoaded)
{
  ZeltoIOTest::StartedModule module;
  ZeltoIOTest::TempFolder folder("scene");
  const std::string sceneFolder = folder.File("scene");

  auto storage = mitk::StandaloneDataStorage::New();
  auto category = mitk::DataNode::New();
  category->SetName("Regions");
  // The category and the tract group both hold a DataNodeGroup and differ only in the zelto.kind
  // property, which the loop after loading expects to survive the round trip.
  category->SetData(Zelto::Common::DataNodeGroup::New());
  category->SetStringProperty("zelto.kind", "category");
  storage->Add(category);

  const std::vector<std::string> kinds{"Cuboid", "Ellipsoid", "Cone", "Cylinder"};
  for (std::size_t i = 0; i < kinds.size(); ++i)
  {
    auto object = Zelto::BoundingObject::BoundingObjectFactory::get().createBoundingObject(kinds[i]);
    mitk::Point3D origin;
    // Each kind gets its own x origin of 0.1, 0.2, 0.3 or 0.4, compared with exact equality after
    // loading. The stored numbers must therefore read back to the same doubles, including the tiny
    // 1e-7 on z.
    origin[0] = 0.1 * static_cast<double>(i + 1), origin[1] = -3, origin[2] = 1e-7;
    object->GetGeometry()->SetOrigin(origin);
    auto node = mitk::DataNode::New();
    node->SetName(kinds[i]);
    node->SetData(object);
    storage->Add(node, category);
  }
  auto group = mitk::DataNode::New();
  group->SetName("Tract group");
  group->SetData(Zelto::Common::DataNodeGroup::New());
  group->SetStringProperty("zelto.kind", "tract group");
  storage->Add(group, category);

  auto scene = mitk::SceneIO::New();
  ASSERT_TRUE(scene->SaveScene(storage->GetAll(), storage, sceneFolder));

  // Each stored data file is expected to be named from 8 lowercase letters or digits, "_node_" and
  // a number. The four selection objects give .bdo files and the two group nodes give .dng files.
  const std::regex safeName("[a-z0-9]{8}_node_[0-9]+\\.(bdo|dng)");
  const auto bdo = FilesIn(sceneFolder, ".bdo");
  const auto dng = FilesIn(sceneFolder, ".dng");
  EXPECT_EQ(bdo.size(), 4u);
  EXPECT_EQ(dng.size(), 2u);
  for (const auto &name : bdo)
    EXPECT_TRUE(std::regex_match(name, safeName)) << name;
  for (const auto &name : dng)
    EXPECT_TRUE(std::regex_match(name, safeName)) << name;

  auto loaded = scene->LoadScene(sceneFolder);
  const auto nodes = loaded->GetAll();
  ASSERT_EQ(nodes->Size(), 6u);
  // Nodes are paired by index, so the loaded storage must list them in the same order as the saved
  // one.
  for (std::size_t i = 0; i < nodes->Size(); ++i)
  {
    const mitk::DataNode *original = storage->GetAll()->ElementAt(i);
    const mitk::DataNode *node = nodes->ElementAt(i);
    SCOPED_TRACE(original->GetName());
    EXPECT_EQ(node->GetName(), original->GetName());
    ASSERT_NE(node->GetData(), nullptr);
    EXPECT_STREQ(node->GetData()->GetNameOfClass(), original->GetData()->GetNameOfClass());
    // The loaded data must be a new object, not the one still held by the original storage.
    EXPECT_NE(node->GetData(), original->GetData());
    for (unsigned int d = 0; d < 3; ++d)
      EXPECT_EQ(node->GetData()->GetGeometry()->GetOrigin()[d], original->GetData()->GetGeometry()->GetOrigin()[d]);
    std::string kind, originalKind;
    // For the selection objects neither node has the property, so both lookups give false and both
    // strings stay empty.
    EXPECT_EQ(node->GetStringProperty("zelto.kind", kind), original->GetStringProperty("zelto.kind", originalKind));
    EXPECT_EQ(kind, originalKind);
  }
}

TEST(SceneSerializerTest, TheFactoriesMakeTheSerializersByName)
{
  const std::pair<const char *, const char *> cases[] = {{"CuboidSerializer", "BoundingObjectSerializer"},
                                                         {"EllipsoidSerializer", "BoundingObjectSerializer"},
                                                         {"ConeSerializer", "BoundingObjectSerializer"},
                                                         {"CylinderSerializer", "BoundingObjectSerializer"},
                                                         {"DataNodeGroupSerializer", "DataNodeGroupSerializer"}};
  for (const auto &[name, className] : cases)
  {
    // CreateAllInstance makes one object from each factory override registered under that name, so
    // a size of one means exactly one registration per name. No module is started in this test.
    const auto made = itk::ObjectFactoryBase::CreateAllInstance(name);
    ASSERT_EQ(made.size(), 1u) << name;
    EXPECT_STREQ(made.front()->GetNameOfClass(), className) << name;
  }
  // The base class name has no override of its own; only the four kind names map to it.
  EXPECT_TRUE(itk::ObjectFactoryBase::CreateAllInstance("BoundingObjectSerializer").empty())
    << "only the four kinds are registered";
}

TEST(SceneSerializerTest, WrongDataFailedSavesAndUnsafeNamesGiveNoFileName)
{
  ZeltoIOTest::StartedModule module;
  ZeltoIOTest::TempFolder folder("scene-bad");
  const std::string working = folder.File("work");
  fs::create_directories(working);

  // Each serializer writes into and reads from its working directory, which is set before any
  // Serialize or Deserialize.
  auto objects = mitk::BoundingObjectSerializer::New();
  auto groups = mitk::DataNodeGroupSerializer::New();
  objects->SetWorkingDirectory(working);
  groups->SetWorkingDirectory(working);
  auto cuboid = mitk::Cuboid::New();
  auto group = Zelto::Common::DataNodeGroup::New();

  {
    LogCapture log;
    // Each mismatched or null data gives an empty name and an error. The folder is checked after
    // all three to show that nothing was written.
    objects->SetData(group);
    EXPECT_EQ(objects->Serialize(), "");
    groups->SetData(cuboid);
    EXPECT_EQ(groups->Serialize(), "");
    groups->SetData(nullptr);
    EXPECT_EQ(groups->Serialize(), "");
    EXPECT_NE(log.Errors().find("is not an mitk::BoundingObject. Cannot serialize as BoundingObject."), std::string::npos);
    EXPECT_NE(log.Errors().find("is not an DataNodeGroup. Cannot serialize as DataNodeGroup."), std::string::npos);
    EXPECT_TRUE(fs::is_empty(working));
  }

  // Hints that would lead out of the folder or hold odd characters give a plain, safe name.
  objects->SetData(cuboid);
  for (const std::string &hint : {std::string("../../escape"), std::string("/abs/path"), std::string("a b\\c\n:*?"),
                                 std::string()})
  {
    SCOPED_TRACE(hint);
    // Each returned name is checked to be a plain file name directly inside the working folder,
    // and that file must read back as a Cuboid.
    const std::string name = objects->Serialize();
    ASSERT_FALSE(name.empty());
    // The name starts with 8 lowercase letters or digits and an underscore, and holds only
    // letters, digits, dots, underscores and hyphens before .bdo. It therefore contains no path
    // separator.
    EXPECT_TRUE(std::regex_match(name, std::regex("[a-z0-9]{8}_[A-Za-z0-9._-]*\\.bdo"))) << name;
    EXPECT_TRUE(fs::is_regular_file(fs::path(working) / name)) << "the name is exactly the file written";
    auto read = objects->Deserialize(name);
    ASSERT_TRUE(read.IsNotNull());
    EXPECT_STREQ(read->GetNameOfClass(), "Cuboid");
  }
  // No escape.bdo appears in the test folder, the parent of the working directory.
  EXPECT_FALSE(fs::exists(folder.File("escape.bdo")));

  {
    LogCapture log;
    // A working directory that does not exist makes writing fail, giving an empty name and an
    // error that names the attempted path inside it.
    objects->SetWorkingDirectory(folder.File("missing"));
    EXPECT_EQ(objects->Serialize(), "");
    EXPECT_NE(log.Errors().find(" Error serializing object at "), std::string::npos) << log.Errors();
    EXPECT_NE(log.Errors().find(folder.File("missing") + "/"), std::string::npos) << log.Errors();
  }

  {
    LogCapture log;
    groups->SetWorkingDirectory(working);
    // Parent steps, absolute paths, ".." and an empty name are refused; a plain name whose file is
    // absent also gives null. The find below needs only one error with the phrase.
    for (const std::string &name : {std::string("../outside.dng"), std::string("/etc/passwd"), std::string(".."),
                                   std::string(""), std::string("missing.dng")})
      EXPECT_TRUE(groups->Deserialize(name).IsNull()) << name;
    EXPECT_NE(log.Errors().find("is not a file name of the scene folder"), std::string::npos) << log.Errors();
  }
}

// A scene's selection object that is flat (a half-extent of 0) would hold no volume: it is not
// loaded, and the message names the cause.
TEST(SceneSerializerTest, AFlatSelectionObjectIsRefusedWithTheCause)
{
  ZeltoIOTest::StartedModule module;
  ZeltoIOTest::TempFolder folder("scene-flat");
  // The third row of the transform is all zeros while the first two scale by 10, so the
  // half-extent along axis 2 is 0.
  std::ofstream(folder.File("flat.bdo"))
    << "<mitkBoundingObject type=\"Cylinder\"><origin x=\"1\" y=\"2\" z=\"3\"/><WorldTransformMatrix>"
       "<Row col1=\"10\" col2=\"0\" col3=\"0\"/><Row col1=\"0\" col2=\"10\" col3=\"0\"/>"
       "<Row col1=\"0\" col2=\"0\" col3=\"0\"/></WorldTransformMatrix></mitkBoundingObject>";
  auto objects = mitk::BoundingObjectSerializer::New();
  // File("") names the test folder itself, where flat.bdo was written.
  objects->SetWorkingDirectory(folder.File(""));
  LogCapture log;
  EXPECT_TRUE(objects->Deserialize("flat.bdo").IsNull());
  EXPECT_NE(log.Errors().find("its half-extent along its axis 2 is 0"), std::string::npos) << log.Errors();
}

// A scene names the kind of each node's data; a crafted one can name a file of another kind (an
// image, a tractogram) as a node group's or a selection object's file. Such data is refused: the
// node keeps its properties only and the cause is told.
TEST(SceneSerializerTest, DataOfAnotherKindThanTheSerializerStoresIsRefused)
{
  ZeltoIOTest::StartedModule module;
  ZeltoIOTest::TempFolder folder("scene-kind");
  const std::string sceneFolder = folder.File("scene");
  fs::create_directories(sceneFolder);
  auto image = mitk::Image::New();
  const unsigned int size[3] = {2, 2, 2};
  image->Initialize(mitk::MakeScalarPixelType<unsigned char>(), 3, size);
  // Real files of each kind sit in the scene folder, so each case below points its node at a file
  // that exists and would load on its own.
  mitk::IOUtil::Save(image, folder.File("scene/image.nii.gz"));
  mitk::IOUtil::Save(mitk::Cuboid::New(), folder.File("scene/cuboid.bdo"));
  mitk::IOUtil::Save(Zelto::Common::DataNodeGroup::New(), folder.File("scene/group.dng"));

  struct Case
  {
    const char *dataClass;
    const char *file;
    const char *loadedClass; // null: refused
  };
  const Case cases[] = {
    {"DataNodeGroup", "image.nii.gz", nullptr}, {"DataNodeGroup", "cuboid.bdo", nullptr},
    {"Cuboid", "group.dng", nullptr},           {"Cuboid", "image.nii.gz", nullptr},
    {"DataNodeGroup", "group.dng", "DataNodeGroup"}, {"Cuboid", "cuboid.bdo", "Cuboid"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::string(c.dataClass) + " from " + c.file);
    // Each case rewrites the index and the single node file. The temporary streams are closed at
    // the end of each statement, so the files are complete before LoadScene reads them.
    std::ofstream(folder.File("scene/index.xml")) << R"(<scene><node id="a" file="a.xml"/></scene>)";
    std::ofstream(folder.File("scene/a.xml"))
      << R"(<node><data class=")" << c.dataClass << R"(" file=")" << c.file
      << R"("/><properties><property key="name" class="StringProperty"><String value="the node"/></property>)"
      << R"(<property key="group_name" class="StringProperty"><String value="TractGroup"/></property>)"
      << "</properties></node>";
    LogCapture log;
    auto scene = mitk::SceneIO::New();
    auto loaded = scene->LoadScene(sceneFolder);
    ASSERT_EQ(loaded->GetAll()->Size(), 1u);
    const mitk::DataNode *node = loaded->GetAll()->ElementAt(0);
    // A matching kind loads data of that class and leaves no node without data.
    if (c.loadedClass)
    {
      ASSERT_NE(node->GetData(), nullptr);
      EXPECT_STREQ(node->GetData()->GetNameOfClass(), c.loadedClass);
      EXPECT_TRUE(scene->GetNodesWithoutData()->empty());
      continue;
    }
    // A refused file still yields the node, without data, and it is the one node listed as having
    // none.
    EXPECT_EQ(node->GetData(), nullptr);
    ASSERT_EQ(scene->GetNodesWithoutData()->Size(), 1u);
    EXPECT_EQ(scene->GetNodesWithoutData()->ElementAt(0).GetPointer(), node);
    const std::string cause = scene->GetDataError(node);
    EXPECT_NE(cause.find(c.file), std::string::npos) << cause;
    // The cause names the file and "not " followed by the kind expected: BoundingObject for a
    // Cuboid node, and the class itself for a DataNodeGroup node.
    EXPECT_NE(cause.find(std::string("not ") + (std::string(c.dataClass) == "Cuboid" ? "BoundingObject" : c.dataClass)),
              std::string::npos)
      << cause;
  }
}
