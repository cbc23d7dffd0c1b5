// Scene files: nodes, their properties and source links written to a folder and read back.

#include <gtest/gtest.h>

#include "mitkBaseDataSerializer.h"
#include "mitkColorProperty.h"
#include "mitkException.h"
#include "mitkIOUtil.h"
#include "mitkImage.h"
#include "mitkLevelWindowProperty.h"
#include "mitkLog.h"
#include "mitkLookupTableProperty.h"
#include "mitkNumberText.h"
#include "mitkProperties.h"
#include "mitkSceneArchive.h"
#include "mitkSceneIO.h"
#include "mitkSceneTestSupport.h"
#include "mitkSmartPointerProperty.h"
#include "mitkStringProperty.h"
#include "mitkSurface.h"

#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkMetaDataObject.h>
#include <itkObjectFactoryBase.h>
#include <itkVersion.h>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkIntArray.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <zip.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <clocale>
#include <locale>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  namespace fs = std::filesystem;

  // Streams the whole file into a string. A file that cannot be opened yields an empty string
  // rather than an error, so a later search in the text simply finds nothing.
  std::string ReadText(const fs::path &path)
  {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file. Any earlier contents are replaced, so a following read or load sees exactly this text.
  void WriteText(const fs::path &path, const std::string &text) { std::ofstream(path) << text; }

  // The node's string property; "(none)" when it has none.
  std::string ReadString(const mitk::DataNode *node, const char *key)
  {
    // The preset is what the caller gets back when the key is missing, so an absent property and a
    // wrong value fail an equality check differently.
    std::string value = "(none)";
    node->GetStringProperty(key, value);
    return value;
  }

  // Names come back in the set's own order, so comparing against a vector checks the order as well
  // as membership.
  std::vector<std::string> Names(const mitk::DataStorage::SetOfObjects *nodes)
  {
    std::vector<std::string> names;
    for (const auto &node : *nodes)
      names.push_back(node->GetName());
    return names;
  }

  // The node has only its name set and carries no data. Scenes built from such nodes therefore
  // hold property files only.
  mitk::DataNode::Pointer NamedNode(const std::string &name)
  {
    auto node = mitk::DataNode::New();
    node->SetName(name);
    return node;
  }

  // Keeps the order given and keeps duplicates, so callers can hand SaveScene the same node twice
  // or give Add several sources in a chosen order.
  mitk::DataStorage::SetOfObjects::Pointer SetOf(const std::vector<mitk::DataNode::Pointer> &nodes)
  {
    auto set = mitk::DataStorage::SetOfObjects::New();
    for (const auto &node : nodes)
      set->push_back(node);
    return set;
  }

  // Each helper builds a new SceneIO, so nothing held by one save can help the following load.
  // Both act on the fixture's m_Folder.
  class SceneIOTest : public mitk::test::SceneFolderTest
  {
  protected:
    // The storage supplies source links; tests whose nodes have no sources pass nullptr here.
    bool Save(const std::vector<mitk::DataNode::Pointer> &nodes, const mitk::DataStorage *storage)
    {
      return mitk::SceneIO::New()->SaveScene(SetOf(nodes), storage, m_Folder.string());
    }

    // Without a target, LoadScene returns a new storage that holds only the scene's nodes.
    mitk::DataStorage::Pointer Load() { return mitk::SceneIO::New()->LoadScene(m_Folder.string()); }
  };

  TEST_F(SceneIOTest, RoundTripKeepsPropertiesOrderAndSources)
  {
    auto storage = mitk::StandaloneDataStorage::New();
    auto parent = NamedNode("parent");
    parent->SetVisibility(false);
    parent->SetColor(0.25f, 0.5f, 1.0f);
    // These are extreme values for each type: the lowest int and the highest unsigned int, 0.1f,
    // and 1/3 as a double, which has no short decimal form. Each must compare equal after the
    // round trip, so any rounding or clamping in the written text shows up here.
    parent->SetIntProperty("int", std::numeric_limits<int>::min());
    parent->SetUIntProperty("uint", std::numeric_limits<unsigned int>::max());
    parent->SetFloatProperty("float", 0.1f);
    parent->SetDoubleProperty("double", 1.0 / 3.0);
    // Quotes, angle brackets, an ampersand and a newline all need escaping in XML. The empty
    // string on the next line must come back as an empty property, not as a missing one.
    parent->SetStringProperty("text", "a \"quoted\" <text> & more\nsecond line");
    parent->SetStringProperty("empty", "");
    auto child = NamedNode("child");
    child->SetColor(1.0f, 0.0f, 0.0f);
    auto grandChild = NamedNode("grandchild");
    // "unsaved" stays in the storage but is left out of the saved list, while its derived node
    // "lone" is saved. This is what makes lone's only source a dropped one.
    auto unsaved = NamedNode("unsaved");
    auto lone = NamedNode("lone");
    storage->Add(parent);
    storage->Add(child, parent);
    storage->Add(grandChild, SetOf({parent, child}));
    storage->Add(unsaved);
    storage->Add(lone, unsaved);

    // A node given twice is written once; a source that is not written is dropped.
    ASSERT_TRUE(Save({parent, child, grandChild, lone, child}, storage));
    EXPECT_TRUE(fs::is_regular_file(m_Folder / mitk::SceneIO::INDEX_FILE_NAME));
    auto loaded = Load();

    // The list passed to Save was parent, child, grandchild, lone, child. The duplicate child
    // counts only at its first place, and "unsaved" never appears.
    EXPECT_EQ(Names(loaded->GetAll()), (std::vector<std::string>{"parent", "child", "grandchild", "lone"}));
    // Every saved node is checked key by key: the same key list in the same order, then each value
    // through operator==. A failure prints both values as strings next to the key.
    for (const auto &original : {parent, child, grandChild, lone})
    {
      auto *copy = loaded->GetNamedNode(original->GetName());
      ASSERT_NE(copy, nullptr) << original->GetName();
      const auto *properties = original->GetPropertyList()->GetMap();
      EXPECT_EQ(copy->GetPropertyList()->GetPropertyKeys(), original->GetPropertyList()->GetPropertyKeys());
      for (const auto &[key, property] : *properties)
      {
        auto *read = copy->GetProperty(key.c_str());
        ASSERT_NE(read, nullptr) << key;
        EXPECT_TRUE(*read == *property) << key << ": " << read->GetValueAsString() << " vs "
                                        << property->GetValueAsString();
      }
    }
    // grandchild was added with two sources, parent then child, and both come back in that order.
    EXPECT_EQ(Names(loaded->GetSources(loaded->GetNamedNode("child"))), std::vector<std::string>{"parent"});
    EXPECT_EQ(Names(loaded->GetSources(loaded->GetNamedNode("grandchild"))),
              (std::vector<std::string>{"parent", "child"}));
    // lone's only source was not in the scene, so it loads with an empty source set rather than
    // failing.
    EXPECT_EQ(loaded->GetSources(loaded->GetNamedNode("lone"))->Size(), 0u);
    // Neither the repeated node nor the dropped source produces a message.
    EXPECT_TRUE(m_Messages.empty());
  }

  TEST_F(SceneIOTest, LoadingAddsToAGivenStorageWithSourcesBeforeDerivations)
  {
    auto storage = mitk::StandaloneDataStorage::New();
    auto parent = NamedNode("parent");
    auto child = NamedNode("child");
    storage->Add(parent);
    storage->Add(child, parent);
    // child is listed before its source parent, yet the next load places parent first.
    ASSERT_TRUE(Save({child, parent}, storage));

    auto target = mitk::StandaloneDataStorage::New();
    target->Add(NamedNode("existing"));
    // Loading into a given storage returns that very storage. The scene's nodes are appended after
    // the node it already held.
    auto result = mitk::SceneIO::New()->LoadScene(m_Folder.string(), target);
    EXPECT_EQ(result.GetPointer(), target.GetPointer());
    EXPECT_EQ(Names(target->GetAll()), (std::vector<std::string>{"existing", "parent", "child"}));
    EXPECT_EQ(Names(target->GetSources(target->GetNamedNode("child"))), std::vector<std::string>{"parent"});
  }

  // A scene opened into the storage it was saved from (or one holding some of its nodes): each
  // identifier the storage holds already is fresh in the scene's nodes, and the scene's links to it
  // follow, so that they lead to the scene's own node. Identifiers nobody holds, links to nodes
  // outside the scene and other texts stay as saved; a storage without them changes nothing.
  TEST_F(SceneIOTest, IdentifiersTakenInTheStorageAreFreshInTheSceneAndItsLinksFollow)
  {
    // "outside" stays in the storage but is never saved. The scene's link to its identifier must
    // therefore survive every load unchanged.
    auto storage = mitk::StandaloneDataStorage::New();
    auto outside = NamedNode("outside");
    outside->SetStringProperty("UUID", "outside-id");
    auto region = NamedNode("region");
    region->SetStringProperty("UUID", "region-id");
    auto spare = NamedNode("spare");
    spare->SetStringProperty("UUID", "spare-id");
    // link points at region under two different keys and also at spare and outside. "note"
    // contains region's identifier only as part of a longer text, so only values equal to a whole
    // identifier are candidates for renaming.
    auto link = NamedNode("link");
    link->SetStringProperty("UUID", "link-id");
    link->SetStringProperty("ROI_UUID", "region-id");
    link->SetStringProperty("MASK_UUID", "region-id");
    link->SetStringProperty("SPARE_UUID", "spare-id");
    link->SetStringProperty("OUTSIDE_UUID", "outside-id");
    link->SetStringProperty("note", "region-id and more");
    for (const auto &node : {outside, region, spare, link})
      storage->Add(node);
    ASSERT_TRUE(Save({region, spare, link}, storage));

    // into an empty storage: as saved
    {
      // A new storage holds none of the scene's identifiers, so the scene comes back exactly as
      // written.
      auto fresh = Load();
      EXPECT_EQ(ReadString(fresh->GetNamedNode("region"), "UUID"), "region-id");
      EXPECT_EQ(ReadString(fresh->GetNamedNode("link"), "ROI_UUID"), "region-id");
    }

    // into the storage, which holds every identifier of the scene but that of "spare"
    storage->Remove(spare);
    // At this point the storage holds outside, region and link under their original identifiers,
    // but no longer spare.
    mitk::SceneIO::New()->LoadScene(m_Folder.string(), storage);
    // Collects nodes of one name in storage order. The originals were added first, so a loaded
    // copy always comes after them.
    const auto nodesNamed = [&storage](const char *name)
    {
      std::vector<mitk::DataNode *> found;
      const auto all = storage->GetAll();
      for (const auto &node : *all)
        if (node->GetName() == name)
          found.push_back(node);
      return found;
    };
    const auto regions = nodesNamed("region");
    const auto links = nodesNamed("link");
    ASSERT_EQ(regions.size(), 2u);
    ASSERT_EQ(links.size(), 2u);
    ASSERT_EQ(nodesNamed("spare").size(), 1u);
    // Loading appends after the existing nodes, so position 1 holds the scene's copy and position
    // 0 the session's original.
    const mitk::DataNode *loadedRegion = regions[1];
    const mitk::DataNode *loadedLink = links[1];
    const mitk::DataNode *loadedSpare = nodesNamed("spare")[0];

    // the session's nodes are as they were
    EXPECT_EQ(ReadString(region, "UUID"), "region-id");
    // The originals keep their identifiers and links; renaming applies only to the scene's own
    // nodes.
    EXPECT_EQ(ReadString(link, "UUID"), "link-id");
    EXPECT_EQ(ReadString(link, "ROI_UUID"), "region-id");

    // the scene's taken identifiers are new version-4 identifiers, each its own
    const std::regex version4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const std::string newRegion = ReadString(loadedRegion, "UUID");
    const std::string newLink = ReadString(loadedLink, "UUID");
    // The pattern requires lowercase hexadecimal, the version digit 4 and a variant digit of 8, 9,
    // a or b.
    EXPECT_TRUE(std::regex_match(newRegion, version4)) << newRegion;
    EXPECT_TRUE(std::regex_match(newLink, version4)) << newLink;
    // Two taken identifiers must each receive a distinct new value, not one shared replacement.
    EXPECT_NE(newRegion, newLink);
    // its links lead to its own region, whatever their key
    EXPECT_EQ(ReadString(loadedLink, "ROI_UUID"), newRegion);
    EXPECT_EQ(ReadString(loadedLink, "MASK_UUID"), newRegion);
    // what nobody else held, links outside the scene and other texts are kept
    EXPECT_EQ(ReadString(loadedSpare, "UUID"), "spare-id");
    // spare-id was no longer held by the storage, so both the spare node's identifier and the link
    // to it keep their saved text.
    EXPECT_EQ(ReadString(loadedLink, "SPARE_UUID"), "spare-id");
    EXPECT_EQ(ReadString(loadedLink, "OUTSIDE_UUID"), "outside-id");
    // The text merely contains region-id, so it is not rewritten.
    EXPECT_EQ(ReadString(loadedLink, "note"), "region-id and more");
    // Renaming identifiers produces no messages.
    EXPECT_TRUE(m_Messages.empty());
  }

  // Each node enters as soon as its sources are in: at every step the first node, in saved order,
  // whose sources are all placed.
  TEST_F(SceneIOTest, ANodeWaitsForItsSourcesOnlyAndTheRestKeepTheirSavedOrder)
  {
    // The scene is written by hand so that the index order can differ freely from source order.
    fs::create_directories(m_Folder);
    // Sources: a needs b; c needs d and b; d needs e; b, e and f need nothing.
    WriteText(m_Folder / "index.xml", R"(<scene>
      <node id="a" file="a.xml"><source id="b"/></node>
      <node id="b" file="b.xml"/>
      <node id="c" file="c.xml"><source id="d"/><source id="b"/></node>
      <node id="d" file="d.xml"><source id="e"/></node>
      <node id="e" file="e.xml"/>
      <node id="f" file="f.xml"/>
    </scene>)");
    // Each node file sets only a name, which is how the loaded nodes are told apart.
    for (const char *id : {"a", "b", "c", "d", "e", "f"})
      WriteText(m_Folder / (std::string(id) + ".xml"),
                std::string(R"(<node><properties><property key="name" class="StringProperty"><String value=")") + id +
                  R"("/></property></properties></node>)");
    auto loaded = Load();
    // Tracing the rule step by step: b is the first whose sources are placed, then a; c still
    // waits for d, and d waits for e, so e comes next. Then d, which frees c, and f comes last: b,
    // a, e, d, c, f.
    EXPECT_EQ(Names(loaded->GetAll()), (std::vector<std::string>{"b", "a", "e", "d", "c", "f"}));
    // c listed d before b, but its sources come back as b then d, which is the order in which
    // those nodes entered.
    EXPECT_EQ(Names(loaded->GetSources(loaded->GetNamedNode("c"))), (std::vector<std::string>{"b", "d"}));
  }

  // A long chain listed leaf first, each node before its source.
  TEST_F(SceneIOTest, AChainListedLeafFirstEntersRootFirst)
  {
    // n0 depends on n1, n1 on n2, and so on, so n19999 is the only root. It is listed last but
    // must enter first, giving a dependency chain 20,000 deep.
    constexpr int length = 20000;
    fs::create_directories(m_Folder);
    std::string index = "<scene>";
    for (int i = 0; i < length; ++i)
    {
      index += R"(<node id="n)" + std::to_string(i) + R"(" file="n.xml">)";
      // The last node has no source, which ends the chain.
      if (i + 1 < length)
        index += R"(<source id="n)" + std::to_string(i + 1) + R"("/>)";
      index += "</node>";
    }
    WriteText(m_Folder / "index.xml", index + "</scene>");
    // Every index entry names this one node file, and an empty node element is accepted.
    WriteText(m_Folder / "n.xml", "<node/>");
    auto loaded = Load();
    const auto all = loaded->GetAll();
    // All 20,000 nodes load even though each of them waits on the next one in the index.
    ASSERT_EQ(all->Size(), static_cast<unsigned int>(length));
    // Checks every 997th position. Loaded position k must have as its only source the node at
    // position k - 1, which means the index order was fully reversed.
    for (int k = 1; k < length; k += 997)
    {
      const auto sources = loaded->GetSources(all->ElementAt(k));
      ASSERT_EQ(sources->Size(), 1u);
      EXPECT_EQ(sources->ElementAt(0), all->ElementAt(k - 1));
    }
  }

  TEST_F(SceneIOTest, PropertiesWithoutSerializerAreLeftOutWithAWarning)
  {
    auto node = NamedNode("node");
    auto target = NamedNode("target");
    // SmartPointerProperty has no serializer here, so this key cannot be written.
    node->SetProperty("pointer", mitk::SmartPointerProperty::New(target.GetPointer()));
    // The save still succeeds. The unwritable property causes only a warning, and that warning
    // must name the key.
    ASSERT_TRUE(Save({node}, nullptr));
    ASSERT_EQ(m_Messages.size(), 1u);
    EXPECT_NE(m_Messages[0].find("pointer"), std::string::npos) << m_Messages[0];

    auto loaded = Load();
    ASSERT_EQ(loaded->GetAll()->Size(), 1u);
    // The loaded node holds only its name; "pointer" was dropped entirely, not written in some
    // empty form.
    EXPECT_EQ(loaded->GetAll()->ElementAt(0)->GetPropertyList()->GetPropertyKeys(), std::vector<std::string>{"name"});
  }


  // A registered test keeps the properties it names out of the scene, and drops them from a scene
  // saved before it was registered; it may look at the rest of the node. Once unregistered it
  // names nothing.
  TEST_F(SceneIOTest, SessionPropertiesAreNeitherWrittenNorReadBack)
  {
    // "request" is the session's while true, on a node marked "handled"
    const mitk::SceneIO::SessionProperties::Test test =
      [](const mitk::DataNode &node, const std::string &key, const mitk::BaseProperty &property)
    {
      // Casts the property to a bool property. Any other kind of "request" property gives a null
      // pointer and counts as the session's. A bool one counts only while it is true.
      const auto *value = dynamic_cast<const mitk::BoolProperty *>(&property);
      // pending is handled with request true, so its request is dropped. idle is handled but
      // false, so it is kept. elsewhere lacks "handled", so it is kept as well.
      return key == "request" && node.GetProperty("handled") && (!value || value->GetValue());
    };
    // A factory is used so that the same three nodes can be rebuilt with identical contents.
    const auto makeNodes = []
    {
      auto pending = NamedNode("pending");
      pending->SetBoolProperty("handled", true);
      pending->SetBoolProperty("request", true);
      pending->SetIntProperty("kept", 3);
      auto idle = NamedNode("idle");
      idle->SetBoolProperty("handled", true);
      idle->SetBoolProperty("request", false);
      auto elsewhere = NamedNode("elsewhere");
      elsewhere->SetBoolProperty("request", true);
      return std::vector<mitk::DataNode::Pointer>{pending, idle, elsewhere};
    };
    const auto keys = [](const mitk::DataStorage *storage, const char *name)
    { return storage->GetNamedNode(name)->GetPropertyList()->GetPropertyKeys(); };
    using Keys = std::vector<std::string>;
    // These nodes are saved three times: before registration, during it and after it.
    const std::vector<mitk::DataNode::Pointer> nodes = makeNodes();

    // an older scene, saved before the test was registered, holds the request
    ASSERT_TRUE(Save(nodes, nullptr));
    // Node files are numbered by saved position, so node_0.xml belongs to pending. Without a
    // registered test its request is written out.
    EXPECT_NE(ReadText(m_Folder / "node_0.xml").find("\"request\""), std::string::npos);
    {
      // Registration lasts as long as this object, so it ends when the block closes.
      const mitk::SceneIO::SessionProperties registered(test);
      const auto loaded = Load();
      // Reading the older scene applies the test to what it reads, so pending loses the request
      // that was stored in its file.
      EXPECT_EQ(keys(loaded, "pending"), (Keys{"handled", "kept", "name"}));
      EXPECT_EQ(keys(loaded, "idle"), (Keys{"handled", "name", "request"}));
      EXPECT_EQ(keys(loaded, "elsewhere"), (Keys{"name", "request"}));

      ASSERT_TRUE(Save(nodes, nullptr));
      // Under the same test, pending's file omits the request while idle's file (node_1.xml) still
      // holds its false one.
      EXPECT_EQ(ReadText(m_Folder / "node_0.xml").find("\"request\""), std::string::npos);
      EXPECT_NE(ReadText(m_Folder / "node_1.xml").find("\"request\""), std::string::npos);
      // the node saved keeps its request in the session
      EXPECT_TRUE(nodes[0]->GetProperty("request"));
    }
    // After unregistering, the request is written again and reads back.
    ASSERT_TRUE(Save(nodes, nullptr));
    EXPECT_EQ(keys(Load(), "pending"), (Keys{"handled", "kept", "name", "request"}));
    EXPECT_TRUE(m_Messages.empty());
  }
  TEST_F(SceneIOTest, UnreadablePropertiesAreSkippedWithAWarning)
  {
    fs::create_directories(m_Folder);
    // A single node whose property list mixes eight unreadable entries with one good one.
    WriteText(m_Folder / "index.xml", R"(<scene version="1"><node id="a" file="a.xml"/></scene>)");
    // The bad entries are: text that is not a number; 4294967296, which is 2^32 and too large for
    // an int; -1 for an unsigned; no value attribute; no value element; a colour component that is
    // not a number; a class with no serializer; and a property without a key.
    WriteText(m_Folder / "a.xml", R"(<node id="a"><properties>
      <property key="not a number" class="IntProperty"><Generic value="abc"/></property>
      <property key="out of range" class="IntProperty"><Generic value="4294967296"/></property>
      <property key="negative unsigned" class="UIntProperty"><Generic value="-1"/></property>
      <property key="no value" class="IntProperty"><Generic/></property>
      <property key="no element" class="IntProperty"/>
      <property key="bad colour" class="ColorProperty"><color r="1" g="x" b="0"/></property>
      <property key="unknown class" class="NoSuchProperty"><Generic value="1"/></property>
      <property class="IntProperty"><Generic value="1"/></property>
      <property key="good" class="IntProperty"><Generic value="12"/></property>
    </properties></node>)");

    auto loaded = Load();
    ASSERT_EQ(loaded->GetAll()->Size(), 1u);
    auto *node = loaded->GetAll()->ElementAt(0).GetPointer();
    // Only "good" survives, and the node itself still loads.
    EXPECT_EQ(node->GetPropertyList()->GetPropertyKeys(), std::vector<std::string>{"good"});
    int good = 0;
    EXPECT_TRUE(node->GetIntProperty("good", good));
    EXPECT_EQ(good, 12);
    // One warning is expected for each of the eight skipped entries.
    EXPECT_EQ(m_Messages.size(), 8u);
  }

  TEST_F(SceneIOTest, MalformedScenesThrowNamingTheFile)
  {
    // Each case prepares the folder and names a text that the exception's description must
    // contain.
    struct Case
    {
      const char *what;
      std::function<void(const fs::path &)> write;
      std::string fileInMessage;
    };
    const std::string index = "index.xml";
    const std::string nodeFile = "a.xml";
    // An empty text means that file is not written at all, which is how the missing-index and
    // missing-node-file cases are produced.
    auto files = [](std::string indexText, std::string nodeText) {
      return [indexText, nodeText](const fs::path &folder) {
        fs::create_directories(folder);
        if (!indexText.empty())
          WriteText(folder / "index.xml", indexText);
        if (!nodeText.empty())
          WriteText(folder / "a.xml", nodeText);
      };
    };
    // A well-formed node file, so that any failure in these cases comes from the index or from
    // where a file lies.
    const std::string goodNode = R"(<node id="a"><properties/></node>)";
    // The missing-folder case checks only that fragment of the path. The others check for the
    // index or node file name, or for the outside file's name.
    const std::vector<Case> cases = {
      {"missing folder", [](const fs::path &) {}, "mitkSceneIOTest-"},
      {"missing index", files("", goodNode), index},
      {"index not XML", files("<scene><node id=", goodNode), index},
      {"index without scene", files("<other/>", goodNode), index},
      {"node without file", files(R"(<scene><node id="a"/></scene>)", goodNode), index},
      {"id used twice",
       files(R"(<scene><node id="a" file="a.xml"/><node id="a" file="a.xml"/></scene>)", goodNode), index},
      {"unknown source",
       files(R"(<scene><node id="a" file="a.xml"><source id="b"/></node></scene>)", goodNode), index},
      {"sources in a cycle",
       files(R"(<scene><node id="a" file="a.xml"><source id="b"/></node>
                       <node id="b" file="a.xml"><source id="a"/></node></scene>)",
             goodNode),
       index},
      {"missing node file", files(R"(<scene><node id="a" file="a.xml"/></scene>)", ""), nodeFile},
      // a readable node file beside the scene is never opened
      {"node file named by an absolute path",
       [goodNode](const fs::path &folder) {
         fs::create_directories(folder);
         WriteText(folder.string() + "-outside.xml", goodNode);
         WriteText(folder / "index.xml", R"(<scene><node id="a" file=")" + folder.string() + R"(-outside.xml"/></scene>)");
       },
       "-outside.xml"},
      {"node file named with ..",
       [goodNode](const fs::path &folder) {
         fs::create_directories(folder);
         WriteText(folder.string() + "-outside.xml", goodNode);
         WriteText(folder / "index.xml",
                   R"(<scene><node id="a" file="../)" + folder.filename().string() + R"(-outside.xml"/></scene>)");
       },
       "-outside.xml"},
      {"node file named with .. further in",
       [goodNode](const fs::path &folder) {
         fs::create_directories(folder / "sub");
         WriteText(folder.string() + "-outside.xml", goodNode);
         WriteText(folder / "index.xml", R"(<scene><node id="a" file="sub/../../)" + folder.filename().string() +
                                           R"(-outside.xml"/></scene>)");
       },
       "-outside.xml"},
    };
    // Each case starts from an emptied folder and a storage that already holds one node. Loading
    // must throw and leave that storage untouched, meaning a broken scene is refused as a whole.
    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.what);
      fs::remove_all(m_Folder);
      c.write(m_Folder);
      auto storage = mitk::StandaloneDataStorage::New();
      storage->Add(NamedNode("existing"));
      try
      {
        mitk::SceneIO::New()->LoadScene(m_Folder.string(), storage);
        ADD_FAILURE() << "no exception";
      }
      catch (const mitk::Exception &e)
      {
        // Only mitk::Exception is caught; any other exception type ends the test with an error.
        EXPECT_NE(std::string(e.GetDescription()).find(c.fileInMessage), std::string::npos) << e.GetDescription();
      }
      // Checked after the try block, so it applies to every case whether or not the load threw.
      EXPECT_EQ(storage->GetAll()->Size(), 1u) << "a broken scene must add nothing";
      // Removes the outside file, which lies beside the folder and would otherwise survive the
      // next remove_all.
      fs::remove(m_Folder.string() + "-outside.xml");
    }
  }

  TEST_F(SceneIOTest, SavingFailsWithoutNodesOrWhereNoFolderCanBeMade)
  {
    // A null node set makes SaveScene return false.
    EXPECT_FALSE(mitk::SceneIO::New()->SaveScene(nullptr, nullptr, m_Folder.string()));
    fs::create_directories(m_Folder);
    WriteText(m_Folder / "file", "x");
    // A regular file sits where the scene folder would have to be created, so the save fails and
    // leaves a message.
    EXPECT_FALSE(mitk::SceneIO::New()->SaveScene(SetOf({NamedNode("a")}), nullptr, (m_Folder / "file").string()));
    EXPECT_FALSE(m_Messages.empty());
  }

  // Decimal comma and digit grouping, as some user locales have.
  class CommaNumpunct : public std::numpunct<char>
  {
  protected:
    // With this facet installed, 2.5 formats as "2,5" and 1234567 as "1.234.567", since grouping
    // "\3" places the separator every three digits.
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };

  // Data with a serializer of its own, registered for one test.
  class TextData : public mitk::BaseData
  {
  public:
    // TextData is a data class with no writer or reader of its own. It can be stored only through
    // the serializer registered for it below.
    mitkClassMacro(TextData, mitk::BaseData);
    itkFactorylessNewMacro(Self);
    // The whole payload, which the serializer writes to a text file of its own and reads back.
    std::string text;

  protected:
    TextData() = default;
  };

  class TextDataSerializer : public mitk::BaseDataSerializer
  {
  public:
    mitkClassMacro(TextDataSerializer, mitk::BaseDataSerializer);
    itkFactorylessNewMacro(Self);

    std::string Serialize() override
    {
      // The file name is the filename hint plus ".txt", placed in the working directory. The
      // returned relative name is what the scene records for the data.
      const std::string file = GetFilenameHint() + ".txt";
      // The reference dynamic_cast throws std::bad_cast if the data is not TextData.
      WriteText(fs::path(GetWorkingDirectory()) / file, dynamic_cast<const TextData &>(*GetData()).text);
      return file;
    }
    mitk::BaseData::Pointer Deserialize(const std::string &fileName) override
    {
      auto data = TextData::New();
      // The same working directory joined with the recorded name finds the file written by
      // Serialize.
      data->text = ReadText(fs::path(GetWorkingDirectory()) / fileName);
      return data.GetPointer();
    }

  protected:
    TextDataSerializer() = default;
  };

  class TextDataSerializerFactory : public itk::ObjectFactoryBase
  {
  public:
    mitkClassMacro(TextDataSerializerFactory, itk::ObjectFactoryBase);
    itkFactorylessNewMacro(Self);
    const char *GetITKSourceVersion() const override { return ITK_SOURCE_VERSION; }
    const char *GetDescription() const override { return "TextData serializer for tests"; }

  protected:
    TextDataSerializerFactory()
    {
      // Maps the class name "TextDataSerializer" to this creator with the override enabled. The
      // override takes effect only while the factory is registered.
      RegisterOverride("TextDataSerializer", "TextDataSerializer", "test", true,
                       itk::CreateObjectFunction<TextDataSerializer>::New());
    }
  };

  // The decimal points of the process's C++ and C locales.
  std::string DecimalPoints()
  {
    // Two characters: the global C++ locale's decimal point followed by the C locale's. With
    // CommaNumpunct and a German C locale the result is ",,"; with the C locale left alone it is
    // ",.".
    return std::string(1, std::use_facet<std::numpunct<char>>(std::locale()).decimal_point()) +
           std::localeconv()->decimal_point;
  }

  // Text data whose serializer notes the locales it runs under.
  class LocaleNotingSerializer : public TextDataSerializer
  {
  public:
    mitkClassMacro(LocaleNotingSerializer, TextDataSerializer);
    itkFactorylessNewMacro(Self);
    // Shared by all instances and cleared by hand before use. Each Serialize and Deserialize call
    // adds the decimal points in force at that moment.
    static inline std::vector<std::string> seen;

    std::string Serialize() override
    {
      // Recorded before delegating, so it captures the locale in which the scene calls the
      // serializer.
      seen.push_back(DecimalPoints());
      return TextDataSerializer::Serialize();
    }
    mitk::BaseData::Pointer Deserialize(const std::string &fileName) override
    {
      seen.push_back(DecimalPoints());
      return TextDataSerializer::Deserialize(fileName);
    }

  protected:
    LocaleNotingSerializer() = default;
  };

  class LocaleNotingSerializerFactory : public itk::ObjectFactoryBase
  {
  public:
    mitkClassMacro(LocaleNotingSerializerFactory, itk::ObjectFactoryBase);
    itkFactorylessNewMacro(Self);
    const char *GetITKSourceVersion() const override { return ITK_SOURCE_VERSION; }
    const char *GetDescription() const override { return "TextData serializer noting locales, for tests"; }

  protected:
    LocaleNotingSerializerFactory()
    {
      // Claims the same class name as TextDataSerializerFactory, so while this factory is
      // registered the noting serializer is the one created.
      RegisterOverride("TextDataSerializer", "LocaleNotingSerializer", "test", true,
                       itk::CreateObjectFunction<LocaleNotingSerializer>::New());
    }
  };

  TEST_F(SceneIOTest, NumbersAreInTheCFormWhateverTheLocaleWhichIsNeverSwitched)
  {
    auto node = NamedNode("node");
    node->SetIntProperty("int", 1234567);
    node->SetDoubleProperty("double", 2.5);
    node->SetFloatProperty("float", 0.1f);
    node->SetProperty("uint", mitk::UIntProperty::New(4000000000u));
    node->SetBoolProperty("bool", true);
    node->SetColor(0.25f, 0.5f, 1.0f);
    // TextData is attached so that a serializer runs during both the save and the load, and
    // records the locales it sees.
    auto data = TextData::New();
    data->text = "x";
    node->SetData(data);
    auto factory = LocaleNotingSerializerFactory::New();
    itk::ObjectFactoryBase::RegisterFactory(factory);
    // The list is static, so it is cleared here to drop entries left by any earlier use.
    LocaleNotingSerializer::seen.clear();

    // A decimal comma and digit grouping in the C++ locale, and, where the system has it, a
    // German C locale.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct));
    // The current numeric C locale is copied now so it can be restored afterwards.
    const std::string previousC = std::setlocale(LC_NUMERIC, nullptr);
    // de_DE.UTF-8 may not be installed. In that case only the C++ locale uses a comma, and the
    // ",," check below is skipped.
    const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    const std::string applicationPoints = DecimalPoints();
    // Confirms the comma locale is actually in force; otherwise the test would prove nothing.
    ASSERT_EQ(applicationPoints[0], ',');

    // The save and load run with no ASSERT in between, so the locales and the factory are restored
    // even when they fail. An ASSERT would return from the test early.
    const bool saved = Save({node}, nullptr);
    mitk::DataStorage::Pointer loaded;
    if (saved)
      loaded = Load();
    // Read before restoring, so it shows whether the save or load left a locale changed.
    const std::string pointsAfterwards = DecimalPoints();
    std::setlocale(LC_NUMERIC, previousC.c_str());
    std::locale::global(previous);
    itk::ObjectFactoryBase::UnRegisterFactory(factory);

    ASSERT_TRUE(saved);
    ASSERT_TRUE(loaded);
    // Save and load must leave both locales exactly as they found them.
    EXPECT_EQ(pointsAfterwards, applicationPoints) << "the application's locales stay as they were";
    if (german)
    {
      EXPECT_EQ(applicationPoints, ",,");
    }
    // One Serialize call and one Deserialize call, and both saw the application's locales, not a
    // switched C locale.
    ASSERT_EQ(LocaleNotingSerializer::seen.size(), 2u);
    for (const std::string &points : LocaleNotingSerializer::seen)
      EXPECT_EQ(points, applicationPoints) << "no locale is switched while a scene is written or read";

    const std::string text = ReadText(m_Folder / "node_0.xml");
    // Numbers are written in C form whatever the locale: no grouping, a point as decimal
    // separator, 0.1f as "0.1" and 1.0 as "1".
    for (const char *written : {R"(value="1234567")", R"(value="2.5")", R"(value="0.1")", R"(value="4000000000")",
                                R"(r="0.25")", R"(g="0.5")", R"(b="1")"})
      EXPECT_NE(text.find(written), std::string::npos) << written << " in " << text;
    const mitk::DataNode *back = loaded->GetAll()->ElementAt(0);
    int intValue = 0;
    double doubleValue = 0;
    float floatValue = 0;
    unsigned int uintValue = 0;
    bool boolValue = false;
    float colour[3] = {};
    EXPECT_TRUE(back->GetIntProperty("int", intValue) && intValue == 1234567);
    EXPECT_TRUE(back->GetDoubleProperty("double", doubleValue) && doubleValue == 2.5);
    EXPECT_TRUE(back->GetFloatProperty("float", floatValue) && floatValue == 0.1f);
    EXPECT_TRUE(back->GetPropertyValue<unsigned int>("uint", uintValue) && uintValue == 4000000000u);
    EXPECT_TRUE(back->GetBoolProperty("bool", boolValue) && boolValue);
    EXPECT_TRUE(back->GetColor(colour) && colour[0] == 0.25f && colour[1] == 0.5f && colour[2] == 1.0f);
  }

  TEST(NumberText, ReadsTheWholeTextInTheCFormOnly)
  {
    struct Case
    {
      const char *text;
      bool asInt, asUnsigned, asDouble;
      // The value is compared only for the types the case marks as readable.
      double value; // when read
    } cases[] = {
      {"42", true, true, true, 42},           {" +7\t", true, false, true, 7},
      {"-3", true, false, true, -3},          {"-0", true, false, true, 0},
      {"1.5", false, false, true, 1.5},       {"1,5", false, false, false, 0},
      {"1.234.567", false, false, false, 0}, {"2147483648", false, true, true, 2147483648.0},
      {"4294967296", false, false, true, 4294967296.0}, {"1e3", false, false, true, 1000},
      {"1e400", false, false, false, 0},     {"", false, false, false, 0},
      {"  ", false, false, false, 0},         {"+-1", false, false, false, 0},
      {"0x10", false, false, false, 0},      {"5 6", false, false, false, 0},
    };
    for (const Case &c : cases)
    {
      SCOPED_TRACE(std::string("\"") + c.text + "\"");
      // The start values differ from every expected result, so a read that reports success must
      // also have stored its value.
      int i = -1;
      unsigned int u = 1;
      double d = -1;
      // From the table: leading and trailing blanks are allowed, but a sign is refused for
      // unsigned. 2147483648, which is INT_MAX + 1, fits only unsigned and double. 1e400 overflows
      // a double and is refused. A comma, a hexadecimal prefix or a second number anywhere in the
      // text makes the read fail.
      EXPECT_EQ(mitk::TextToNumber(c.text, i), c.asInt);
      EXPECT_EQ(mitk::TextToNumber(c.text, u), c.asUnsigned);
      EXPECT_EQ(mitk::TextToNumber(c.text, d), c.asDouble);
      if (c.asInt)
      {
        EXPECT_EQ(i, static_cast<int>(c.value));
      }
      if (c.asUnsigned)
      {
        EXPECT_EQ(u, static_cast<unsigned int>(c.value));
      }
      if (c.asDouble)
      {
        EXPECT_EQ(d, c.value);
      }
    }
    double d = 0;
    // Infinities and NaN are accepted as doubles.
    EXPECT_TRUE(mitk::TextToNumber("-inf", d) && std::isinf(d) && d < 0);
    EXPECT_TRUE(mitk::TextToNumber("NaN", d) && std::isnan(d));
    bool b = false;
    // A bool reads only from digits; the word "true" is refused.
    EXPECT_TRUE(mitk::TextToNumber("1", b) && b);
    EXPECT_FALSE(mitk::TextToNumber("true", b));
    // A null text is refused rather than read.
    EXPECT_FALSE(mitk::TextToNumber(nullptr, d));
    // what is written reads back to the same value
    for (double v : {0.1, -2.5e-300, 1e20, 123456789.125})
      EXPECT_TRUE(mitk::TextToNumber(mitk::NumberToText(v).c_str(), d) && d == v) << v;
    float f = 0;
    // A float is written in the shortest form that reads back to the same float, so 0.1f becomes
    // "0.1" and not a longer double expansion.
    EXPECT_EQ(mitk::NumberToText(0.1f), "0.1");
    EXPECT_TRUE(mitk::TextToNumber("0.1", f) && f == 0.1f);
    EXPECT_EQ(mitk::NumberToText(-1234567), "-1234567");
    // Infinity is written as "inf", the same form the double reader accepts at the top of this
    // block.
    EXPECT_EQ(mitk::NumberToText(std::numeric_limits<double>::infinity()), "inf");
  }

  // A data class with no serializer and no writer, so saving it can store nothing.
  class UnsavableData : public mitk::BaseData
  {
  public:
    mitkClassMacro(UnsavableData, mitk::BaseData);
    itkFactorylessNewMacro(Self);

  protected:
    UnsavableData() = default;
  };

  TEST_F(SceneIOTest, DataIsWrittenByTheSerializerOfItsClass)
  {
    // The factory must be registered before SaveScene so that TextData finds its serializer.
    auto factory = TextDataSerializerFactory::New();
    itk::ObjectFactoryBase::RegisterFactory(factory);
    auto data = TextData::New();
    data->text = "hello";
    auto withText = NamedNode("text");
    withText->SetData(data);
    auto withOther = NamedNode("other");
    withOther->SetData(UnsavableData::New());

    auto scene = mitk::SceneIO::New();
    // The save and load happen before any ASSERT, so the factory is unregistered even when they
    // fail.
    const bool saved = scene->SaveScene(SetOf({withText, withOther}), nullptr, m_Folder.string());
    mitk::DataStorage::Pointer loaded;
    if (saved)
      loaded = Load();
    itk::ObjectFactoryBase::UnRegisterFactory(factory);

    ASSERT_TRUE(saved);
    // the node whose data nothing stores is named, and keeps its properties
    EXPECT_EQ(Names(scene->GetNodesWithoutData()), std::vector<std::string>{"other"});
    ASSERT_EQ(m_Messages.size(), 1u);
    // The single warning names the class of the data that could not be written.
    EXPECT_NE(m_Messages[0].find("UnsavableData"), std::string::npos) << m_Messages[0];
    auto *text = dynamic_cast<TextData *>(loaded->GetNamedNode("text")->GetData());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "hello");
    // The node comes back without data, since none was written for it.
    EXPECT_EQ(loaded->GetNamedNode("other")->GetData(), nullptr);
  }

  // Data without a serializer of its own goes through the writer and reader registries.
  // A 4 x 3 x 2 image of shorts (voxel i holds 37 i - 300) placed at (-10.5, 20.25, 3).
  mitk::Image::Pointer PlacedShortImage()
  {
    // 4 x 3 x 2 gives 24 voxels.
    const unsigned int size[3] = {4, 3, 2};
    auto image = mitk::Image::New();
    image->Initialize(mitk::MakeScalarPixelType<short>(), 3, size);
    auto *voxels = static_cast<short *>(image->GetData());
    // Values run from -300 at voxel 0 up to 23 * 37 - 300 = 551 at voxel 23, all within a short,
    // and no two are the same.
    for (int i = 0; i < 24; ++i)
      voxels[i] = static_cast<short>(i * 37 - 300);
    // The origin has fractional and negative parts, so a writer that drops or rounds the origin
    // fails the comparison.
    mitk::Point3D origin;
    origin[0] = -10.5;
    origin[1] = 20.25;
    origin[2] = 3.0;
    image->GetGeometry()->SetOrigin(origin);
    return image;
  }

  // The image read again has the pixel type, size, origin and voxels of the one written.
  void ExpectSameShortImage(mitk::Image *again, mitk::Image *image)
  {
    // An ASSERT here returns only from this helper. The caller's later checks still run.
    ASSERT_EQ(again->GetPixelType().GetComponentType(), image->GetPixelType().GetComponentType());
    for (unsigned int d = 0; d < 3; ++d)
    {
      EXPECT_EQ(again->GetDimension(d), image->GetDimension(d));
      // The origin is compared within 1e-6 because file formats may store it in single precision;
      // size and voxels must match exactly.
      EXPECT_NEAR(again->GetGeometry()->GetOrigin()[d], image->GetGeometry()->GetOrigin()[d], 1e-6);
    }
    const auto *read = static_cast<const short *>(again->GetData());
    const auto *written = static_cast<const short *>(image->GetData());
    // All 24 voxels are compared as short values in memory order.
    EXPECT_EQ(std::vector<short>(read, read + 24), std::vector<short>(written, written + 24));
  }

  // The folder, loaded as a scene of one node whose data is the image file `file` in it, gives back
  // the image.
  void ExpectSceneGivesBack(const fs::path &folder, const std::string &file, mitk::Image *image)
  {
    // A one-node scene written by hand. The node file has no name, so the node is found by
    // position.
    WriteText(folder / "index.xml", R"(<scene><node id="a" file="a.xml"/></scene>)");
    // The data element names the image file, relative to the folder.
    WriteText(folder / "a.xml", R"(<node><data class="Image" file=")" + file + R"("/><properties/></node>)");
    auto scene = mitk::SceneIO::New();
    auto loaded = scene->LoadScene(folder.string());
    ASSERT_EQ(loaded->GetAll()->Size(), 1u);
    const mitk::DataNode *node = loaded->GetAll()->ElementAt(0);
    auto *again = dynamic_cast<mitk::Image *>(node->GetData());
    // On failure, prints the reason SceneIO recorded for that node's data.
    ASSERT_NE(again, nullptr) << scene->GetDataError(node);
    ExpectSameShortImage(again, image);
  }

  TEST_F(SceneIOTest, ImagesAreStoredAsCompressedNiftiAndReadBackWhole)
  {
    // The node also carries an opacity, to show that display properties travel together with the
    // image.
    const mitk::Image::Pointer image = PlacedShortImage();
    auto node = NamedNode("anatomy");
    node->SetData(image);
    node->SetOpacity(0.5f);

    auto scene = mitk::SceneIO::New();
    ASSERT_TRUE(scene->SaveScene(SetOf({node}), nullptr, m_Folder.string()));
    EXPECT_EQ(scene->GetNodesWithoutData()->Size(), 0u);
    // The image is stored under the node's file number with a .nii.gz extension.
    EXPECT_TRUE(fs::is_regular_file(m_Folder / "node_0.nii.gz"));
    // The node file records the data by that relative name.
    EXPECT_NE(ReadText(m_Folder / "node_0.xml").find(R"(file="node_0.nii.gz")"), std::string::npos);

    auto loaded = Load();
    auto *again = dynamic_cast<mitk::Image *>(loaded->GetNamedNode("anatomy")->GetData());
    ASSERT_NE(again, nullptr);
    ExpectSameShortImage(again, image);
    float opacity = 0.0f;
    // GetOpacity with a null renderer reads the node's own property.
    EXPECT_TRUE(loaded->GetNamedNode("anatomy")->GetOpacity(opacity, nullptr));
    EXPECT_EQ(opacity, 0.5f);
    EXPECT_TRUE(m_Messages.empty());
  }

  // NRRD and MetaImage files as ITK writes them, the voxels behind the header or in a file of
  // their own, load in a scene through the header the scene reader writes from theirs.
  TEST_F(SceneIOTest, ImageHeadersAsItkWritesThemLoadInAScene)
  {
    // Each form is written by IOUtil::Save and loaded through the scene, so a fault in either step
    // shows up in the voxels, size or origin.
    const mitk::Image::Pointer image = PlacedShortImage();
    for (const char *name : {"image.nrrd", "image.nhdr", "image.mha", "image.mhd"})
    {
      SCOPED_TRACE(name);
      // The folder is emptied for every form so that files from an earlier form cannot be picked
      // up.
      fs::remove_all(m_Folder);
      fs::create_directories(m_Folder);
      mitk::IOUtil::Save(image, (m_Folder / name).string());
      ExpectSceneGivesBack(m_Folder, name, image);
    }
    EXPECT_TRUE(m_Messages.empty()) << m_Messages.front();
  }

  // A NRRD header's voxel file may have blanks in its name: only "LIST" and a "%" pattern name
  // several files.
  TEST_F(SceneIOTest, ANrrdVoxelFileNamedWithBlanksLoadsInAScene)
  {
    // A detached NRRD header whose voxel file name contains a blank.
    const mitk::Image::Pointer image = PlacedShortImage();
    fs::create_directories(m_Folder);
    // The header describes PlacedShortImage: shorts, 4 x 3 x 2, unit spacing along the axes and
    // the same origin, stored raw in little-endian order.
    WriteText(m_Folder / "image.nhdr", "NRRD0004\ntype: short\ndimension: 3\nsizes: 4 3 2\n"
                                       "space: left-posterior-superior\nspace directions: (1,0,0) (0,1,0) (0,0,1)\n"
                                       "space origin: (-10.5,20.25,3)\nencoding: raw\nendian: little\n"
                                       "data file: My Volume.raw\n");
    // Writes the 24 voxels exactly as they lie in memory.
    std::ofstream(m_Folder / "My Volume.raw", std::ios::binary)
      .write(static_cast<const char *>(image->GetData()), 24 * sizeof(short));
    // Loading must take "My Volume.raw" as one file name, not as two names.
    ExpectSceneGivesBack(m_Folder, "image.nhdr", image);
    EXPECT_TRUE(m_Messages.empty()) << m_Messages.front();
  }

  // ITK writes an image's meta-data dictionary into a MetaImage header: the NIfTI header's fields
  // of an image read from NIfTI ("dim[0] = 3", "srow_x = ..."), DICOM keys ("0008|0060 = MR").
  // Such a file, in each form ITK writes, loads in a scene.
  TEST_F(SceneIOTest, MetaImagesWithTheMetaDataItkWritesLoadInAScene)
  {
    // The image goes through NIfTI first so that ITK's reader fills the dictionary with the NIfTI
    // header's fields.
    const mitk::Image::Pointer image = PlacedShortImage();
    fs::create_directories(m_Folder);
    const std::string nifti = (m_Folder / "source.nii").string();
    mitk::IOUtil::Save(image, nifti);
    using ShortImage = itk::Image<short, 3>;
    auto reader = itk::ImageFileReader<ShortImage>::New();
    reader->SetFileName(nifti);
    reader->Update();
    const ShortImage::Pointer read = reader->GetOutput();
    // Adds a DICOM-style key to the dictionary read from the NIfTI file.
    itk::EncapsulateMetaData<std::string>(read->GetMetaDataDictionary(), "0008|0060", "MR");

    struct Case
    {
      const char *name;
      bool compressed;
    };
    // Every combination of single file or separate voxel file with raw or compressed voxels.
    for (const Case c : {Case{"image.mha", false}, Case{"image.mha", true}, Case{"image.mhd", false},
                         Case{"image.mhd", true}})
    {
      SCOPED_TRACE(std::string(c.name) + (c.compressed ? " compressed" : " raw"));
      fs::remove_all(m_Folder);
      fs::create_directories(m_Folder);
      auto writer = itk::ImageFileWriter<ShortImage>::New();
      writer->SetInput(read);
      writer->SetFileName((m_Folder / c.name).string());
      // Compression applies to the voxels; the header stays text.
      writer->SetUseCompression(c.compressed);
      // (ITK warns of the dictionary's empty texts, which it leaves out)
      const bool warnings = itk::Object::GetGlobalWarningDisplay();
      itk::Object::SetGlobalWarningDisplay(false);
      writer->Update();
      itk::Object::SetGlobalWarningDisplay(warnings);
      // The first 4000 characters are enough to cover the text header, even when compressed voxels
      // follow it in the same file.
      const std::string header = ReadText(m_Folder / c.name).substr(0, 4000);
      // Confirms that the dictionary entries really reached the header, so the scene load is
      // tested against them.
      for (const char *line : {"\ndim[0] = 3\n", "\nsrow_x = ", "\n0008|0060 = MR\n"})
        ASSERT_NE(header.find(line), std::string::npos) << line;

      // The scene must still give back the same image despite these extra header lines.
      ExpectSceneGivesBack(m_Folder, c.name, image);
    }
    EXPECT_TRUE(m_Messages.empty()) << m_Messages.front();
  }

  // The ids of every cell of one kind, cell by cell.
  std::vector<std::vector<vtkIdType>> CellIds(vtkCellArray *cells)
  {
    // Each inner vector holds one cell's point ids in their stored order.
    std::vector<std::vector<vtkIdType>> result;
    auto ids = vtkSmartPointer<vtkIdList>::New();
    // A null cell array yields an empty list.
    for (vtkIdType c = 0; cells && c < cells->GetNumberOfCells(); ++c)
    {
      cells->GetCellAtId(c, ids);
      result.emplace_back(ids->begin(), ids->end());
    }
    return result;
  }

  // A surface of every kind of cell, with a point-data and a cell-data array.
  mitk::Surface::Pointer MixedSurface()
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    // Six points. One z of 1e-3 sits among whole and half values, and the comparison below is
    // exact.
    const double coordinates[6][3] = {{0, 0, 0}, {10.5, 0, -2}, {10.5, 8.25, -2}, {0, 8.25, 1e-3}, {-3, -4, 5}, {7, 7, 7}};
    for (const auto &p : coordinates)
      points->InsertNextPoint(p);
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    auto verts = vtkSmartPointer<vtkCellArray>::New();
    // One vertex, one line, a triangle and a quad, and one strip: five cells in all, which matches
    // the five cell-data values below.
    verts->InsertNextCell({5});
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    lines->InsertNextCell({4, 0, 5});
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    polys->InsertNextCell({0, 1, 2});
    polys->InsertNextCell({0, 2, 3, 4});
    auto strips = vtkSmartPointer<vtkCellArray>::New();
    strips->InsertNextCell({1, 2, 4, 3});
    polyData->SetVerts(verts);
    polyData->SetLines(lines);
    polyData->SetPolys(polys);
    polyData->SetStrips(strips);
    auto thickness = vtkSmartPointer<vtkFloatArray>::New();
    thickness->SetName("thickness");
    // Point values -1, -0.5, 0, 0.5, 1 and 1.5, one per point.
    for (int i = 0; i < 6; ++i)
      thickness->InsertNextValue(0.5f * static_cast<float>(i) - 1.0f);
    polyData->GetPointData()->AddArray(thickness);
    auto labels = vtkSmartPointer<vtkIntArray>::New();
    labels->SetName("label");
    // Cell labels 100, 93, 86, 79 and 72, one per cell.
    for (int i = 0; i < 5; ++i)
      labels->InsertNextValue(100 - 7 * i);
    polyData->GetCellData()->AddArray(labels);
    auto surface = mitk::Surface::New();
    surface->SetVtkPolyData(polyData);
    return surface;
  }

  // A surface (not a selection object) goes into a scene file as VTK XML poly data and comes back
  // with its points, cells, arrays and the node's display properties.
  TEST_F(SceneIOTest, SurfacesAreStoredAsVtkXmlPolyDataAndReadBackWhole)
  {
    // The node also gets a colour, opacity, visibility, a text and a source, so that properties
    // and links are checked next to the geometry.
    const mitk::Surface::Pointer surface = MixedSurface();
    auto node = NamedNode("mesh");
    node->SetData(surface);
    node->SetColor(1.0f, 0.5f, 0.25f);
    node->SetOpacity(0.25f);
    node->SetVisibility(false);
    node->SetStringProperty("note", "left hemisphere");
    auto storage = mitk::StandaloneDataStorage::New();
    auto parent = NamedNode("surfaces");
    storage->Add(parent);
    storage->Add(node, parent);

    fs::create_directories(m_Folder);
    // A ".zscene" target makes SaveScene write a single archive rather than a folder.
    const fs::path file = m_Folder / "session.zscene";
    auto scene = mitk::SceneIO::New();
    // storage->GetAll() yields surfaces first and mesh second, so the mesh is node 1.
    ASSERT_TRUE(scene->SaveScene(storage->GetAll(), storage, file.string()));
    EXPECT_EQ(scene->GetNodesWithoutData()->Size(), 0u);
    // The mesh's data is stored as node_1.vtp inside the archive.
    EXPECT_TRUE(mitk::SceneArchive::Reader(file.string(), m_Folder.string()).Contains("node_1.vtp"));

    auto loaded = mitk::SceneIO::New()->LoadScene(file.string());
    // Loading from the archive gives back both nodes and, on the next lines, the source link.
    EXPECT_EQ(Names(loaded->GetAll()), (std::vector<std::string>{"surfaces", "mesh"}));
    const mitk::DataNode *again = loaded->GetNamedNode("mesh");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Names(loaded->GetSources(again)), std::vector<std::string>{"surfaces"});
    auto *read = dynamic_cast<mitk::Surface *>(again->GetData());
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->GetNameOfClass(), "Surface");
    vtkPolyData *before = surface->GetVtkPolyData();
    vtkPolyData *after = read->GetVtkPolyData();
    ASSERT_NE(after, nullptr);
    ASSERT_EQ(after->GetNumberOfPoints(), before->GetNumberOfPoints());
    // Every coordinate must match exactly, not just within a tolerance.
    for (vtkIdType i = 0; i < before->GetNumberOfPoints(); ++i)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(after->GetPoint(i)[c], before->GetPoint(i)[c]) << "point " << i;
    EXPECT_EQ(CellIds(after->GetVerts()), CellIds(before->GetVerts()));
    EXPECT_EQ(CellIds(after->GetLines()), CellIds(before->GetLines()));
    EXPECT_EQ(CellIds(after->GetPolys()), CellIds(before->GetPolys()));
    EXPECT_EQ(CellIds(after->GetStrips()), CellIds(before->GetStrips()));
    auto *thickness = vtkFloatArray::SafeDownCast(after->GetPointData()->GetArray("thickness"));
    ASSERT_NE(thickness, nullptr);
    for (vtkIdType i = 0; i < 6; ++i)
      EXPECT_EQ(thickness->GetValue(i), 0.5f * static_cast<float>(i) - 1.0f);
    auto *labels = vtkIntArray::SafeDownCast(after->GetCellData()->GetArray("label"));
    ASSERT_NE(labels, nullptr);
    ASSERT_EQ(labels->GetNumberOfTuples(), 5);
    for (vtkIdType i = 0; i < 5; ++i)
      EXPECT_EQ(labels->GetValue(i), 100 - 7 * i);
    // the geometry follows the points
    for (unsigned int i = 0; i < 6; ++i)
      EXPECT_EQ(read->GetGeometry()->GetBounds()[i], surface->GetGeometry()->GetBounds()[i]);

    // Display properties set before saving must read back unchanged.
    float color[3] = {0, 0, 0};
    EXPECT_TRUE(again->GetColor(color));
    EXPECT_EQ(std::vector<float>(color, color + 3), (std::vector<float>{1.0f, 0.5f, 0.25f}));
    float opacity = 0.0f;
    EXPECT_TRUE(again->GetOpacity(opacity, nullptr));
    EXPECT_EQ(opacity, 0.25f);
    bool visible = true;
    EXPECT_TRUE(again->GetVisibility(visible, nullptr));
    EXPECT_FALSE(visible);
    std::string note;
    EXPECT_TRUE(again->GetStringProperty("note", note));
    EXPECT_EQ(note, "left hemisphere");
    EXPECT_TRUE(m_Messages.empty()) << m_Messages.front();
  }

  // VTK XML poly data with one point array and `polys` as the connectivity and offsets of its
  // polygons (ascii).
  std::string VtpText(const std::string &points, const std::string &pointData, const std::string &connectivity,
                      const std::string &offsets, int polygons)
  {
    // The piece always declares three points whatever text is passed, so a point array of another
    // length conflicts with that count. `polygons` sets NumberOfPolys.
    return R"(<?xml version="1.0"?>
<VTKFile type="PolyData" version="1.0" byte_order="LittleEndian" header_type="UInt64">
  <PolyData>
    <Piece NumberOfPoints="3" NumberOfVerts="0" NumberOfLines="0" NumberOfStrips="0" NumberOfPolys=")" +
           std::to_string(polygons) + R"(">
      <PointData>
        <DataArray type="Float32" Name="value" format="ascii">)" +
           pointData + R"(</DataArray>
      </PointData>
      <Points>
        <DataArray type="Float32" NumberOfComponents="3" format="ascii">)" +
           points + R"(</DataArray>
      </Points>
      <Polys>
        <DataArray type="Int64" Name="connectivity" format="ascii">)" +
           connectivity + R"(</DataArray>
        <DataArray type="Int64" Name="offsets" format="ascii">)" +
           offsets + R"(</DataArray>
      </Polys>
    </Piece>
  </PolyData>
</VTKFile>
)";
  }

  // Surface files are outside input: cells naming points the file does not hold, offsets that do
  // not fit the ids, arrays of another length and points that are not finite are refused with a
  // message naming the file.
  TEST_F(SceneIOTest, SurfaceFilesThatDoNotHoldTogetherAreRefused)
  {
    // Three points: the origin, one point on x and one on y.
    const std::string points = "0 0 0 1 0 0 0 1 0";
    struct Case
    {
      const char *name;
      std::string text;
      const char *message; // empty: read
    };
    // Offsets mark where each polygon ends in the connectivity, so "3" describes one triangle. "3
    // 2" makes the second polygon end before the first, and "3 7" reaches past the three ids. The
    // point array "1 2" is one value short.
    const Case cases[] = {
      {"valid", VtpText(points, "1 2 3", "0 1 2", "3", 1), ""},
      {"a point id beyond the points", VtpText(points, "1 2 3", "0 1 9", "3", 1), "names point 9"},
      {"a negative point id", VtpText(points, "1 2 3", "0 -1 2", "3", 1), "names point -1"},
      {"offsets falling back", VtpText(points, "1 2 3", "0 1 2 0 1 2", "3 2", 2), "offsets"},
      {"offsets past the ids", VtpText(points, "1 2 3", "0 1 2", "3 7", 2), "connectivity"},
      {"a point value missing", VtpText(points, "1 2", "0 1 2", "3", 1), "point data array"},
      {"a point that is not finite", VtpText("0 0 0 1 nan 0 0 1 0", "1 2 3", "0 1 2", "3", 1), "not finite"},
      {"points of 4 components",
       [&]
       {
         // The same points, declared with four components instead of three.
         std::string text = VtpText("0 0 0 1 0 0 0 1 0", "1 2 3", "0 1 2", "3", 1);
         const std::string three = R"(NumberOfComponents="3")";
         // Replaces the one declaration in place and returns the changed text.
         return text.replace(text.find(three), three.size(), R"(NumberOfComponents="4")");
       }(),
       "4 components"},
      {"not XML", "# vtk DataFile Version 4.2\nsurface\nASCII\nDATASET POLYDATA\n", ""},
    };
    fs::create_directories(m_Folder);
    // Every case overwrites the same file, so the path in each message is the same.
    for (const Case &c : cases)
    {
      SCOPED_TRACE(c.name);
      const fs::path file = m_Folder / "surface.vtp";
      WriteText(file, c.text);
      // The valid file must load as one Surface with a single triangle.
      if (std::string(c.name) == "valid")
      {
        const auto read = mitk::IOUtil::Load(file.string());
        ASSERT_EQ(read.size(), 1u);
        auto *surface = dynamic_cast<mitk::Surface *>(read.front().GetPointer());
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->GetVtkPolyData()->GetNumberOfPoints(), 3);
        EXPECT_EQ(CellIds(surface->GetVtkPolyData()->GetPolys()), (std::vector<std::vector<vtkIdType>>{{0, 1, 2}}));
        continue;
      }
      // The other cases must throw mitk::Exception. The "not XML" case has an empty expected text,
      // so for that case only the file name is checked.
      try
      {
        mitk::IOUtil::Load(file.string());
        ADD_FAILURE() << "read";
      }
      catch (const mitk::Exception &e)
      {
        const std::string text = e.GetDescription();
        // The message must name the file that was read.
        EXPECT_NE(text.find(file.string()), std::string::npos) << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        // the reader's own words, not where in VTK they come from
        EXPECT_EQ(text.find(".cxx"), std::string::npos) << text;
        // Together with the check above, this keeps VTK source file names and pointer values out
        // of the message.
        EXPECT_EQ(text.find("0x"), std::string::npos) << text;
      }
    }
  }

  // A data file named outside the scene refuses the scene, as a node file does; one the readers
  // refuse leaves the node without data, with a warning.
  TEST_F(SceneIOTest, DataFilesStayInsideTheScene)
  {
    // An absolute path, a path that climbs one level, and one that climbs back out of a subfolder.
    for (const std::string &file : {std::string("/etc/hostname"), std::string("../x.nii.gz"), std::string("a/../../x.nii.gz")})
    {
      SCOPED_TRACE(file);
      fs::remove_all(m_Folder);
      fs::create_directories(m_Folder);
      WriteText(m_Folder / "index.xml", R"(<scene><node id="a" file="a.xml"/></scene>)");
      WriteText(m_Folder / "a.xml", R"(<node><data class="Image" file=")" + file + R"("/></node>)");
      auto storage = mitk::StandaloneDataStorage::New();
      // A data file outside the scene refuses the whole load, just as a node file outside it does.
      EXPECT_THROW(mitk::SceneIO::New()->LoadScene(m_Folder.string(), storage), mitk::Exception);
      // Nothing is added when the load is refused.
      EXPECT_EQ(storage->GetAll()->Size(), 0u);
    }
    fs::remove_all(m_Folder);
    fs::create_directories(m_Folder);
    WriteText(m_Folder / "index.xml", R"(<scene><node id="a" file="a.xml"/></scene>)");
    WriteText(m_Folder / "a.xml", R"(<node><data class="Image" file="a.nii.gz"/></node>)");
    // The file lies inside the scene but is not an image.
    WriteText(m_Folder / "a.nii.gz", "not an image");
    auto loaded = Load();
    ASSERT_EQ(loaded->GetAll()->Size(), 1u);
    // The node still loads, without data, and one warning is raised.
    EXPECT_EQ(loaded->GetAll()->ElementAt(0)->GetData(), nullptr);
    EXPECT_EQ(m_Messages.size(), 1u);
  }

  // One file holds the whole scene; opening it adds the nodes as a folder scene does.
  TEST_F(SceneIOTest, ASceneFileIsOneArchiveOfTheSceneFiles)
  {
    // The extension is matched without regard to case; a ".zip" name is not treated as a scene
    // file.
    EXPECT_TRUE(mitk::SceneIO::IsSceneFile("/data/session.zscene"));
    EXPECT_TRUE(mitk::SceneIO::IsSceneFile("/data/session.ZSCENE"));
    EXPECT_FALSE(mitk::SceneIO::IsSceneFile("/data/session.zip"));

    auto storage = mitk::StandaloneDataStorage::New();
    auto parent = NamedNode("parent");
    auto child = NamedNode("child");
    child->SetIntProperty("count", 7);
    storage->Add(parent);
    storage->Add(child, parent);
    fs::create_directories(m_Folder);
    const fs::path file = m_Folder / "session.zscene";
    // A file already exists at the target path. The save must replace it with the archive.
    WriteText(file, "an older scene");
    ASSERT_TRUE(mitk::SceneIO::New()->SaveScene(storage->GetAll(), storage, file.string()));
    // one file, nothing beside it
    EXPECT_EQ(std::distance(fs::directory_iterator(m_Folder), fs::directory_iterator()), 1);

    // The archive is expected to hold the index and a file for each node.
    const mitk::SceneArchive::Reader archive(file.string(), m_Folder.string());
    EXPECT_TRUE(archive.Contains("index.xml"));
    EXPECT_TRUE(archive.Contains("node_1.xml"));

    auto loaded = mitk::SceneIO::New()->LoadScene(file.string());
    EXPECT_EQ(Names(loaded->GetAll()), (std::vector<std::string>{"parent", "child"}));
    EXPECT_EQ(Names(loaded->GetSources(loaded->GetNamedNode("child"))), std::vector<std::string>{"parent"});
    int count = 0;
    EXPECT_TRUE(loaded->GetNamedNode("child")->GetIntProperty("count", count));
    EXPECT_EQ(count, 7);
  }

  // Archives whose entries would leave the scene, or that lie about their contents, are refused
  // whole and write nothing outside the scene.
  TEST_F(SceneIOTest, ArchivesThatLeaveTheSceneOrLieAreRefused)
  {
    struct Entry
    {
      std::string name;
      std::string contents;
    };
    const std::string index = R"(<scene><node id="a" file="a.xml"/></scene>)";
    const std::string node = "<node/>";
    struct Case
    {
      const char *what;
      std::vector<Entry> entries;
      std::string inMessage;
    };
    // The path lies in the temporary directory and includes the process id, so it cannot be a file
    // the scene made legitimately. It must not exist after any case.
    const std::string outside = (fs::temp_directory_path() / ("mitkSceneIOTest-outside-" + std::to_string(getpid()))).string();
    // The refused archives: an entry that climbs out, an absolute entry, an entry inside a folder,
    // a name used twice, and no index. Each message must contain the given text.
    const std::vector<Case> cases = {
      {"an entry with ..", {{"index.xml", index}, {"a.xml", node}, {"../escaped.xml", node}}, "../escaped.xml"},
      {"an absolute entry", {{"index.xml", index}, {"a.xml", node}, {outside, node}}, outside},
      {"an entry in a folder", {{"index.xml", index}, {"sub/a.xml", node}}, "sub/a.xml"},
      {"an entry twice", {{"index.xml", index}, {"a.xml", node}, {"a.xml", node}}, "twice"},
      {"no index", {{"a.xml", node}}, "index.xml"},
    };
    fs::create_directories(m_Folder);
    const fs::path file = m_Folder / "bad.zscene";
    for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      {
        // APPEND_STATUS_CREATE starts a new archive at this path.
        zipFile zip = zipOpen64(file.string().c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(zip, nullptr);
        for (const Entry &entry : c.entries)
        {
          zip_fileinfo info{};
          // Each entry is deflated with default compression.
          ASSERT_EQ(zipOpenNewFileInZip64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                          Z_DEFAULT_COMPRESSION, 0),
                    ZIP_OK);
          // Writes the entry's contents before the entry is closed.
          zipWriteInFileInZip(zip, entry.contents.data(), static_cast<unsigned int>(entry.contents.size()));
          zipCloseFileInZip(zip);
        }
        // Closing writes the archive's directory; before this the file is not a readable archive.
        zipClose(zip, nullptr);
      }
      auto storage = mitk::StandaloneDataStorage::New();
      try
      {
        mitk::SceneIO::New()->LoadScene(file.string(), storage);
        ADD_FAILURE() << "no exception";
      }
      catch (const mitk::Exception &e)
      {
        EXPECT_NE(std::string(e.GetDescription()).find(c.inMessage), std::string::npos) << e.GetDescription();
        EXPECT_NE(std::string(e.GetDescription()).find(file.string()), std::string::npos) << e.GetDescription();
      }
      // The target storage stays empty, since a refused archive adds nothing.
      EXPECT_EQ(storage->GetAll()->Size(), 0u);
      // No entry may be written outside the scene, whether at the absolute path or next to the
      // temporary directory.
      EXPECT_FALSE(fs::exists(outside));
      EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "escaped.xml"));
      // Removes the archive so the next case builds a new one.
      fs::remove(file);
    }
    // not an archive at all
    WriteText(file, "<scene/>");
    // A text file with a scene file's extension is not an archive and makes the load throw.
    EXPECT_THROW(mitk::SceneIO::New()->LoadScene(file.string()), mitk::Exception);
  }
} // namespace

namespace
{
  // The contrast a user set (the level window) and the colours of an image's grey values (the
  // lookup table) come back from a scene as they were; malformed ones are skipped with a warning.
  TEST_F(SceneIOTest, LevelWindowAndLookupTableComeBackAsTheyWere)
  {
    // A range of -1024 to 3071 with a window set to 35.5 to 80.25. The fractional bounds make lost
    // precision visible.
    mitk::LevelWindow contrast;
    contrast.SetRangeMinMax(-1024.0, 3071.0);
    contrast.SetDefaultBoundaries(-1024.0, 3071.0);
    contrast.SetWindowBounds(35.5, 80.25);
    // A copy that is then changed to fixed with floating values, and given a range that does not
    // contain its bounds.
    mitk::LevelWindow fixed = contrast;
    fixed.SetFixed(true);
    fixed.SetRangeMinMax(0.0, 10.0); // a fixed window keeps its bounds outside the range
    fixed.SetFloatingValues(true);
    // 256 colours built from a hue range over -5 to 250.
    auto table = vtkSmartPointer<vtkLookupTable>::New();
    table->SetNumberOfTableValues(256);
    table->SetHueRange(0.0, 0.66);
    table->SetTableRange(-5.0, 250.0);
    table->Build();
    // One entry is changed after Build, so only the stored colours, not the build settings, can
    // reproduce the table.
    table->SetTableValue(3, 0.1, 0.2, 0.3, 0.4);
    auto lookupTable = mitk::LookupTable::New();
    lookupTable->SetVtkLookupTable(table);

    auto node = NamedNode("anatomy");
    // Two level windows under different keys, and the table under "LookupTable".
    node->SetProperty("levelwindow", mitk::LevelWindowProperty::New(contrast));
    node->SetProperty("fixed window", mitk::LevelWindowProperty::New(fixed));
    node->SetProperty("LookupTable", mitk::LookupTableProperty::New(lookupTable));
    ASSERT_TRUE(Save({node}, nullptr));
    EXPECT_TRUE(m_Messages.empty()) << m_Messages.front();
    auto loaded = Load();
    const mitk::DataNode *again = loaded->GetNamedNode("anatomy");
    ASSERT_NE(again, nullptr);
    for (const char *key : {"levelwindow", "fixed window", "LookupTable"})
    {
      const mitk::BaseProperty *read = again->GetProperty(key);
      ASSERT_NE(read, nullptr) << key;
      // Each property read back must equal the one set, by operator==.
      EXPECT_TRUE(*read == *node->GetProperty(key)) << key;
    }

    // Level windows: a NaN bound, lower above upper, an empty range, fixed outside 0 and 1, and
    // defaultUpper missing. Lookup tables: zero values, too few numbers for the count, a number
    // left over, a component above 1, a reversed range, an infinite range, and a count of
    // 4294967295 backed by a single colour.
    const char *const malformed[] = {
      R"(<LevelWindow lower="nan" upper="1" rangeMin="0" rangeMax="2" defaultLower="0" defaultUpper="1" floating="0" fixed="0"/>)",
      R"(<LevelWindow lower="2" upper="1" rangeMin="0" rangeMax="2" defaultLower="0" defaultUpper="1" floating="0" fixed="0"/>)",
      R"(<LevelWindow lower="0" upper="1" rangeMin="2" rangeMax="2" defaultLower="0" defaultUpper="1" floating="0" fixed="0"/>)",
      R"(<LevelWindow lower="0" upper="1" rangeMin="0" rangeMax="2" defaultLower="0" defaultUpper="1" floating="0" fixed="2"/>)",
      R"(<LevelWindow lower="0" upper="1" rangeMin="0" rangeMax="2" defaultLower="0" floating="0" fixed="0"/>)",
      R"(<LookupTable rangeMin="0" rangeMax="1" values="0" rgba=""/>)",
      R"(<LookupTable rangeMin="0" rangeMax="1" values="2" rgba="0 0 0 1"/>)",
      R"(<LookupTable rangeMin="0" rangeMax="1" values="1" rgba="0 0 0 1 0"/>)",
      R"(<LookupTable rangeMin="0" rangeMax="1" values="1" rgba="0 0 1.5 1"/>)",
      R"(<LookupTable rangeMin="1" rangeMax="0" values="1" rgba="0 0 0 1"/>)",
      R"(<LookupTable rangeMin="0" rangeMax="inf" values="1" rgba="0 0 0 1"/>)",
      R"(<LookupTable rangeMin="0" rangeMax="1" values="4294967295" rgba="0 0 0 1"/>)",
    };
    for (const char *element : malformed)
    {
      SCOPED_TRACE(element);
      // The class is chosen from the element's first name: LevelWindow elements get
      // LevelWindowProperty, and all others get LookupTableProperty.
      const std::string className = std::string(element).rfind("<LevelWindow", 0) == 0 ? "LevelWindowProperty"
                                                                                         : "LookupTableProperty";
      fs::remove_all(m_Folder);
      fs::create_directories(m_Folder);
      WriteText(m_Folder / "index.xml", R"(<scene><node id="a" file="a.xml"/></scene>)");
      WriteText(m_Folder / "a.xml", R"(<node><properties><property key="p" class=")" + className + R"(">)" +
                                      element + "</property></properties></node>");
      // Cleared so that each element's single warning is counted on its own.
      m_Messages.clear();
      auto read = Load();
      // Only property "p" is skipped; the node itself still loads.
      EXPECT_EQ(read->GetAll()->ElementAt(0)->GetProperty("p"), nullptr);
      EXPECT_EQ(m_Messages.size(), 1u);
    }
  }

  // A lookup table a scene read is written again, within what a property may take: 65,536
  // colours written in few digits (under a megabyte) are not written back in 17 digits each and
  // then left out of the next save.
  TEST_F(SceneIOTest, ALookupTableAsLargeAsAPropertyMayBeIsSavedAgain)
  {
    // 65,536 entries, 4 bytes each in the expected table.
    const unsigned int count = 65536;
    std::string rgba;
    std::vector<unsigned char> bytes;
    for (unsigned int i = 0; i < count; ++i)
    {
      // red through every byte in three decimals, the others whole
      const unsigned int red = i % 256;
      char text[16];
      // Three decimals are enough to round back to the same byte. For example, red 128 is written
      // "0.502", and 0.502 * 255 = 128.01 rounds to 128.
      std::snprintf(text, sizeof text, "%.3f", red / 255.0);
      // Every third entry is green, the others blue, and alpha is always 1.
      rgba += std::string(rgba.empty() ? "" : " ") + text + (i % 3 == 0 ? " 1 0 1" : " 0 1 1");
      // The bytes the table must hold: red as written, green and blue either 0 or 255, and alpha
      // 255.
      bytes.insert(bytes.end(), {static_cast<unsigned char>(red), static_cast<unsigned char>(i % 3 == 0 ? 255 : 0),
                                 static_cast<unsigned char>(i % 3 == 0 ? 0 : 255), 255});
    }
    // The hand-written text stays under one megabyte, the size a single property may take.
    ASSERT_LT(rgba.size(), 1000000u);
    fs::create_directories(m_Folder);
    WriteText(m_Folder / "index.xml", R"(<scene><node id="a" file="a.xml"/></scene>)");
    // The range spans 0 to 65535 over the 65,536 entries.
    WriteText(m_Folder / "a.xml", R"(<node><properties><property key="LookupTable" class="LookupTableProperty">)"
                                  R"(<LookupTable rangeMin="0" rangeMax="65535" values=")" +
                                    std::to_string(count) + R"(" rgba=")" + rgba + R"("/></property></properties></node>)");
    // Copies the table's raw RGBA bytes, four per entry. It yields an empty vector when the
    // property or its table is absent.
    const auto tableOf = [](const mitk::DataStorage *storage)
    {
      const auto *property =
        dynamic_cast<const mitk::LookupTableProperty *>(storage->GetAll()->ElementAt(0)->GetProperty("LookupTable"));
      vtkLookupTable *table = property ? property->GetLookupTable()->GetVtkLookupTable() : nullptr;
      return table ? std::vector<unsigned char>(table->GetPointer(0), table->GetPointer(0) + 4 * table->GetNumberOfTableValues())
                   : std::vector<unsigned char>();
    };
    auto read = Load();
    // The text read back must give exactly the expected bytes.
    ASSERT_EQ(tableOf(read), bytes);

    const fs::path again = m_Folder / "again.zscene";
    // Saving the loaded storage again must write the table without raising a size warning.
    ASSERT_TRUE(mitk::SceneIO::New()->SaveScene(read->GetAll(), read, again.string()));
    EXPECT_TRUE(m_Messages.empty()) << m_Messages.front();
    // The second round trip must give the same bytes as the first.
    EXPECT_EQ(tableOf(mitk::SceneIO::New()->LoadScene(again.string())), bytes);
  }

  // What a node's properties may take in a scene is bounded: a property of more than a megabyte
  // is left out when saved and skipped when read, and a node file beyond its limit refuses the
  // scene before it is parsed.
  TEST_F(SceneIOTest, PropertiesAndNodeFilesAreBoundedInSize)
  {
    // One byte more than a megabyte (1048576 bytes), and so just over the limit.
    const std::string big((1 << 20) + 1, 'x');
    auto node = NamedNode("node");
    node->SetStringProperty("note", "small");
    node->SetStringProperty("big", big.c_str());
    ASSERT_TRUE(Save({node}, nullptr));
    ASSERT_EQ(m_Messages.size(), 1u);
    // The save still succeeds, with one warning that names the key in quotes.
    EXPECT_NE(m_Messages[0].find("\"big\""), std::string::npos) << m_Messages[0];
    auto loaded = Load();
    const mitk::DataNode *again = loaded->GetAll()->ElementAt(0);
    EXPECT_EQ(again->GetProperty("big"), nullptr);
    EXPECT_NE(again->GetProperty("note"), nullptr);

    // written by someone else
    fs::remove_all(m_Folder);
    // The same oversized text, now written directly into a node file.
    fs::create_directories(m_Folder);
    WriteText(m_Folder / "index.xml", R"(<scene><node id="a" file="a.xml"/></scene>)");
    WriteText(m_Folder / "a.xml", R"(<node><properties><property key="big" class="StringProperty"><String value=")" +
                                    big + R"("/></property><property key="note" class="StringProperty">)"
                                    R"(<String value="small"/></property></properties></node>)");
    // Cleared so that only the warning from reading is counted.
    m_Messages.clear();
    loaded = Load();
    EXPECT_EQ(loaded->GetAll()->ElementAt(0)->GetProperty("big"), nullptr);
    EXPECT_NE(loaded->GetAll()->ElementAt(0)->GetProperty("note"), nullptr);
    ASSERT_EQ(m_Messages.size(), 1u);
    // The warning states the one-megabyte limit that was exceeded.
    EXPECT_NE(m_Messages[0].find("larger than 1048576 bytes"), std::string::npos) << m_Messages[0];

    // A 17 MiB node file, larger than the 16777216-byte (16 MiB) limit for a node file.
    WriteText(m_Folder / "a.xml", R"(<node><properties><property key="big" class="StringProperty"><String value=")" +
                                    std::string(17 << 20, 'x') + R"("/></property></properties></node>)");
    auto storage = mitk::StandaloneDataStorage::New();
    try
    {
      mitk::SceneIO::New()->LoadScene(m_Folder.string(), storage);
      ADD_FAILURE() << "no exception";
    }
    catch (const mitk::Exception &e)
    {
      // The error names the node file and the limit.
      EXPECT_NE(std::string(e.GetDescription()).find("a.xml is larger than the 16777216 bytes"), std::string::npos)
        << e.GetDescription();
    }
    // The oversized node file refuses the whole scene, and nothing is added.
    EXPECT_EQ(storage->GetAll()->Size(), 0u);
  }
} // namespace
