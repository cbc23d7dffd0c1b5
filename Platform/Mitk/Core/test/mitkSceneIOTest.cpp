// Scene files: nodes, their properties and source links written to a folder and read back.

#include <gtest/gtest.h>

#include "mitkBaseDataSerializer.h"
#include "mitkColorProperty.h"
#include "mitkException.h"
#include "mitkLog.h"
#include "mitkProperties.h"
#include "mitkSceneIO.h"
#include "mitkSmartPointerProperty.h"
#include "mitkStringProperty.h"

#include <itkObjectFactoryBase.h>
#include <itkVersion.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  namespace fs = std::filesystem;

  std::string ReadText(const fs::path &path)
  {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  void WriteText(const fs::path &path, const std::string &text) { std::ofstream(path) << text; }

  std::vector<std::string> Names(const mitk::DataStorage::SetOfObjects *nodes)
  {
    std::vector<std::string> names;
    for (const auto &node : *nodes)
      names.push_back(node->GetName());
    return names;
  }

  mitk::DataNode::Pointer NamedNode(const std::string &name)
  {
    auto node = mitk::DataNode::New();
    node->SetName(name);
    return node;
  }

  mitk::DataStorage::SetOfObjects::Pointer SetOf(const std::vector<mitk::DataNode::Pointer> &nodes)
  {
    auto set = mitk::DataStorage::SetOfObjects::New();
    for (const auto &node : nodes)
      set->push_back(node);
    return set;
  }

  class SceneIOTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
      m_Folder = fs::temp_directory_path() /
                 ("mitkSceneIOTest-" + std::to_string(getpid()) + "-" + info->name());
      fs::remove_all(m_Folder);
      m_PreviousSink = mitk::SetLogSink([this](const mitk::LogMessage &message) {
        if (message.level >= mitk::LogLevel::Warn)
          m_Messages.push_back(message.text);
      });
    }

    void TearDown() override
    {
      mitk::SetLogSink(m_PreviousSink);
      fs::remove_all(m_Folder);
    }

    bool Save(const std::vector<mitk::DataNode::Pointer> &nodes, const mitk::DataStorage *storage)
    {
      return mitk::SceneIO::New()->SaveScene(SetOf(nodes), storage, m_Folder.string());
    }

    mitk::DataStorage::Pointer Load() { return mitk::SceneIO::New()->LoadScene(m_Folder.string()); }

    fs::path m_Folder;
    std::vector<std::string> m_Messages;

  private:
    mitk::LogSink m_PreviousSink;
  };

  TEST_F(SceneIOTest, RoundTripKeepsPropertiesOrderAndSources)
  {
    auto storage = mitk::StandaloneDataStorage::New();
    auto parent = NamedNode("parent");
    parent->SetVisibility(false);
    parent->SetColor(0.25f, 0.5f, 1.0f);
    parent->SetIntProperty("int", std::numeric_limits<int>::min());
    parent->SetUIntProperty("uint", std::numeric_limits<unsigned int>::max());
    parent->SetFloatProperty("float", 0.1f);
    parent->SetDoubleProperty("double", 1.0 / 3.0);
    parent->SetStringProperty("text", "a \"quoted\" <text> & more\nsecond line");
    parent->SetStringProperty("empty", "");
    auto child = NamedNode("child");
    child->SetColor(1.0f, 0.0f, 0.0f);
    auto grandChild = NamedNode("grandchild");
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

    EXPECT_EQ(Names(loaded->GetAll()), (std::vector<std::string>{"parent", "child", "grandchild", "lone"}));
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
    EXPECT_EQ(Names(loaded->GetSources(loaded->GetNamedNode("child"))), std::vector<std::string>{"parent"});
    EXPECT_EQ(Names(loaded->GetSources(loaded->GetNamedNode("grandchild"))),
              (std::vector<std::string>{"parent", "child"}));
    EXPECT_EQ(loaded->GetSources(loaded->GetNamedNode("lone"))->Size(), 0u);
    EXPECT_TRUE(m_Messages.empty());
  }

  TEST_F(SceneIOTest, LoadingAddsToAGivenStorageWithSourcesBeforeDerivations)
  {
    auto storage = mitk::StandaloneDataStorage::New();
    auto parent = NamedNode("parent");
    auto child = NamedNode("child");
    storage->Add(parent);
    storage->Add(child, parent);
    ASSERT_TRUE(Save({child, parent}, storage));

    auto target = mitk::StandaloneDataStorage::New();
    target->Add(NamedNode("existing"));
    auto result = mitk::SceneIO::New()->LoadScene(m_Folder.string(), target);
    EXPECT_EQ(result.GetPointer(), target.GetPointer());
    EXPECT_EQ(Names(target->GetAll()), (std::vector<std::string>{"existing", "parent", "child"}));
    EXPECT_EQ(Names(target->GetSources(target->GetNamedNode("child"))), std::vector<std::string>{"parent"});
  }

  TEST_F(SceneIOTest, PropertiesWithoutSerializerAreLeftOutWithAWarning)
  {
    auto node = NamedNode("node");
    auto target = NamedNode("target");
    node->SetProperty("pointer", mitk::SmartPointerProperty::New(target.GetPointer()));
    ASSERT_TRUE(Save({node}, nullptr));
    ASSERT_EQ(m_Messages.size(), 1u);
    EXPECT_NE(m_Messages[0].find("pointer"), std::string::npos) << m_Messages[0];

    auto loaded = Load();
    ASSERT_EQ(loaded->GetAll()->Size(), 1u);
    EXPECT_EQ(loaded->GetAll()->ElementAt(0)->GetPropertyList()->GetPropertyKeys(), std::vector<std::string>{"name"});
  }

  TEST_F(SceneIOTest, UnreadablePropertiesAreSkippedWithAWarning)
  {
    fs::create_directories(m_Folder);
    WriteText(m_Folder / "index.xml", R"(<scene version="1"><node id="a" file="a.xml"/></scene>)");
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
    EXPECT_EQ(node->GetPropertyList()->GetPropertyKeys(), std::vector<std::string>{"good"});
    int good = 0;
    EXPECT_TRUE(node->GetIntProperty("good", good));
    EXPECT_EQ(good, 12);
    EXPECT_EQ(m_Messages.size(), 8u);
  }

  TEST_F(SceneIOTest, MalformedScenesThrowNamingTheFile)
  {
    struct Case
    {
      const char *what;
      std::function<void(const fs::path &)> write;
      std::string fileInMessage;
    };
    const std::string index = "index.xml";
    const std::string nodeFile = "a.xml";
    auto files = [](std::string indexText, std::string nodeText) {
      return [indexText, nodeText](const fs::path &folder) {
        fs::create_directories(folder);
        if (!indexText.empty())
          WriteText(folder / "index.xml", indexText);
        if (!nodeText.empty())
          WriteText(folder / "a.xml", nodeText);
      };
    };
    const std::string goodNode = R"(<node id="a"><properties/></node>)";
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
      {"node file not XML", files(R"(<scene><node id="a" file="a.xml"/></scene>)", "<node><properties>"), nodeFile},
      {"node file without node", files(R"(<scene><node id="a" file="a.xml"/></scene>)", "<other/>"), nodeFile},
    };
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
        EXPECT_NE(std::string(e.GetDescription()).find(c.fileInMessage), std::string::npos) << e.GetDescription();
      }
      EXPECT_EQ(storage->GetAll()->Size(), 1u) << "a broken scene must add nothing";
    }
  }

  TEST_F(SceneIOTest, SavingFailsWithoutNodesOrWhereNoFolderCanBeMade)
  {
    EXPECT_FALSE(mitk::SceneIO::New()->SaveScene(nullptr, nullptr, m_Folder.string()));
    fs::create_directories(m_Folder);
    WriteText(m_Folder / "file", "x");
    EXPECT_FALSE(mitk::SceneIO::New()->SaveScene(SetOf({NamedNode("a")}), nullptr, (m_Folder / "file").string()));
    EXPECT_FALSE(m_Messages.empty());
  }

  // Decimal comma and digit grouping, as some user locales have.
  class CommaNumpunct : public std::numpunct<char>
  {
  protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };

  TEST_F(SceneIOTest, NumbersAreWrittenAndReadUnderTheClassicLocale)
  {
    auto node = NamedNode("node");
    node->SetIntProperty("int", 1234567);
    node->SetDoubleProperty("double", 2.5);
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct));
    ASSERT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), ',');

    const bool saved = Save({node}, nullptr);
    mitk::DataStorage::Pointer loaded;
    if (saved)
      loaded = Load();
    const char decimalPointAfterwards = std::use_facet<std::numpunct<char>>(std::locale()).decimal_point();
    std::locale::global(previous);

    ASSERT_TRUE(saved);
    EXPECT_EQ(decimalPointAfterwards, ',') << "the application's locale must be restored";
    const std::string text = ReadText(m_Folder / "node_0.xml");
    EXPECT_NE(text.find(R"(value="1234567")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(value="2.5")"), std::string::npos) << text;
    int intValue = 0;
    double doubleValue = 0;
    ASSERT_TRUE(loaded->GetAll()->ElementAt(0)->GetIntProperty("int", intValue));
    ASSERT_TRUE(loaded->GetAll()->ElementAt(0)->GetDoubleProperty("double", doubleValue));
    EXPECT_EQ(intValue, 1234567);
    EXPECT_EQ(doubleValue, 2.5);
  }

  // Data with a serializer of its own, registered for one test.
  class TextData : public mitk::BaseData
  {
  public:
    mitkClassMacro(TextData, mitk::BaseData);
    itkFactorylessNewMacro(Self);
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
      const std::string file = GetFilenameHint() + ".txt";
      WriteText(fs::path(GetWorkingDirectory()) / file, dynamic_cast<const TextData &>(*GetData()).text);
      return file;
    }
    mitk::BaseData::Pointer Deserialize(const std::string &fileName) override
    {
      auto data = TextData::New();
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
      RegisterOverride("TextDataSerializer", "TextDataSerializer", "test", true,
                       itk::CreateObjectFunction<TextDataSerializer>::New());
    }
  };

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
    auto factory = TextDataSerializerFactory::New();
    itk::ObjectFactoryBase::RegisterFactory(factory);
    auto data = TextData::New();
    data->text = "hello";
    auto withText = NamedNode("text");
    withText->SetData(data);
    auto withOther = NamedNode("other");
    withOther->SetData(UnsavableData::New());

    const bool saved = Save({withText, withOther}, nullptr);
    mitk::DataStorage::Pointer loaded;
    if (saved)
      loaded = Load();
    itk::ObjectFactoryBase::UnRegisterFactory(factory);

    ASSERT_TRUE(saved);
    ASSERT_EQ(m_Messages.size(), 1u);
    EXPECT_NE(m_Messages[0].find("UnsavableData"), std::string::npos) << m_Messages[0];
    auto *text = dynamic_cast<TextData *>(loaded->GetNamedNode("text")->GetData());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "hello");
    EXPECT_EQ(loaded->GetNamedNode("other")->GetData(), nullptr);
  }
} // namespace
