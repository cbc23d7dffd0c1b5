// The one-shot commands of the context-menu entries: which properties hold a pending request, and
// scenes, which neither store nor restore one.

#include <CommandProperties.h>

#include <mitkColorProperty.h>
#include <mitkDataNode.h>
#include <mitkProperties.h>
#include <mitkSceneIO.h>
#include <mitkSceneTestSupport.h>
#include <mitkStandaloneDataStorage.h>
#include <mitkStringProperty.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A namespace of its own: the program's sources may be compiled together.
namespace CommandPropertiesTest
{
  mitk::DataNode::Pointer Node(const char *name, const char *category = nullptr)
  {
    auto node = mitk::DataNode::New();
    node->SetName(name);
    if (category)
      node->SetStringProperty("CategoryGroup", category);
    return node;
  }

  mitk::BaseProperty::Pointer Bool(bool value) { return mitk::BoolProperty::New(value).GetPointer(); }
  mitk::BaseProperty::Pointer Int(int value) { return mitk::IntProperty::New(value).GetPointer(); }
  mitk::BaseProperty::Pointer Text(const char *value) { return mitk::StringProperty::New(value).GetPointer(); }
  mitk::BaseProperty::Pointer Colour(float value) { return mitk::ColorProperty::New(value, value, value).GetPointer(); }

  std::vector<std::string> Keys(const mitk::DataStorage *storage, const char *name)
  {
    return storage->GetNamedNode(name)->GetPropertyList()->GetPropertyKeys();
  }

  using KeyList = std::vector<std::string>;

  class CommandScenesTest : public mitk::test::SceneFolderTest
  {
  };

// A command holds a request when it is off its idle value, or of another type; the colour
// commands are commands only on the category nodes (a tractogram's are its colouring).
TEST(CommandProperties, APendingRequestIsACommandOffItsIdleValue)
{
  const mitk::DataNode::Pointer node = Node("tractogram");
  const mitk::DataNode::Pointer tracts = Node("Tracts", "Tracts");
  const mitk::DataNode::Pointer rois = Node("ROIs", "ROIs");
  struct Case
  {
    const mitk::DataNode::Pointer &node;
    const char *key;
    mitk::BaseProperty::Pointer property;
    bool pending;
  };
  const Case cases[] = {
    {node, "ShuffleFibers", Bool(true), true},       {node, "ShuffleFibers", Bool(false), false},
    {node, "CreateNewTractGroup", Bool(true), true}, {node, "EditActiveROIs", Bool(true), true},
    {node, "Duplicate", Bool(true), true},           {node, "TogglePeaks", Bool(true), true},
    {node, "TogglePeaks", Bool(false), false},       {node, "CutWithMeSenpai!", Bool(true), true},
    {node, "MirrorFibers", Int(0), true},            {node, "MirrorFibers", Int(-1), false},
    {node, "Save", Text("dm"), true},                {node, "Save", Text(""), false},
    {node, "Save", Bool(true), true},                {node, "Cut", Text("Outside"), true},
    {node, "Create", Text("Cuboid"), true},          {node, "Create", Text(""), false},
    {node, "ColorType", Int(1), false},              {node, "color", Colour(0.5f), false},
    {node, "ShuffleColor", Int(1), false},           {node, "visible", Bool(true), false},
    {tracts, "ColorType", Int(3), true},             {tracts, "ColorType", Int(-1), false},
    {tracts, "color", Colour(1.f), true},            {tracts, "color", Colour(-1.f), false},
    {tracts, "ShuffleColor", Int(1), true},          {tracts, "ShuffleColor", Int(0), false},
    {tracts, "Save", Text("file"), true},            {rois, "ShuffleColor", Int(2), true},
    {rois, "ColorType", Int(3), false},              {rois, "color", Colour(1.f), false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Zelto::Fiber::IsPendingCommand(*c.node, c.key, *c.property), c.pending)
      << c.node->GetName() << " " << c.key << " " << c.property->GetValueAsString();
}

// A scene saved holds the commands idle or not at all; one saved before (by an older version)
// gives back none of the requests it holds. What is no command stays as it was.
TEST_F(CommandScenesTest, ScenesNeitherStoreNorRestoreAPendingRequest)
{
  const mitk::DataNode::Pointer tractogram = Node("tractogram");
  tractogram->SetBoolProperty("ShuffleFibers", true);
  tractogram->SetIntProperty("MirrorFibers", -1);
  tractogram->SetStringProperty("Save", "dm");
  tractogram->SetIntProperty("ColorType", 1);
  tractogram->SetColor(0.2f, 0.4f, 0.6f);
  const mitk::DataNode::Pointer tracts = Node("Tracts", "Tracts");
  tracts->SetIntProperty("ShuffleColor", 1);
  tracts->SetIntProperty("ColorType", -1);
  tracts->SetColor(1.f, 1.f, 1.f);
  auto nodes = mitk::DataStorage::SetOfObjects::New();
  nodes->push_back(tractogram);
  nodes->push_back(tracts);
  ASSERT_TRUE(mitk::SceneIO::New()->SaveScene(nodes, nullptr, m_Folder.string()));
  // the nodes keep their requests in this session
  EXPECT_TRUE(tractogram->GetProperty("ShuffleFibers"));

  mitk::DataStorage::Pointer loaded = mitk::SceneIO::New()->LoadScene(m_Folder.string());
  EXPECT_EQ(Keys(loaded, "tractogram"), (KeyList{"ColorType", "MirrorFibers", "color", "name"}));
  EXPECT_EQ(Keys(loaded, "Tracts"), (KeyList{"CategoryGroup", "ColorType", "name"}));
  int colorType = 0;
  EXPECT_TRUE(loaded->GetNamedNode("tractogram")->GetIntProperty("ColorType", colorType));
  EXPECT_EQ(colorType, 1);

  // a node file of an older version, holding requests
  std::ofstream(m_Folder / "node_0.xml") << R"(<node id="node_0"><properties>
    <property key="name" class="StringProperty"><String value="tractogram"/></property>
    <property key="ShuffleFibers" class="BoolProperty"><Generic value="1"/></property>
    <property key="MirrorFibers" class="IntProperty"><Generic value="2"/></property>
    <property key="Cut" class="StringProperty"><String value="Inside"/></property>
    <property key="ColorType" class="IntProperty"><Generic value="1"/></property>
    <property key="visible" class="BoolProperty"><Generic value="1"/></property>
  </properties></node>)";
  loaded = mitk::SceneIO::New()->LoadScene(m_Folder.string());
  EXPECT_EQ(Keys(loaded, "tractogram"), (KeyList{"ColorType", "name", "visible"}));
  EXPECT_TRUE(m_Messages.empty());
}
} // namespace CommandPropertiesTest
