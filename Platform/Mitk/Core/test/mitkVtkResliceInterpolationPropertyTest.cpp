// The reslice interpolation of an image node: its values and its scene file form.

#include <gtest/gtest.h>

#include "mitkBasePropertySerializer.h"
#include "mitkSceneIO.h"
#include "mitkStandaloneDataStorage.h"
#include "mitkVtkResliceInterpolationProperty.h"

#include "mitkTestSupport.h"

#include <itkObjectFactoryBase.h>
#include <nlohmann/json.hpp>
#include <tinyxml2.h>
#include <vtkImageReslice.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
  using Property = mitk::VtkResliceInterpolationProperty;

  // Asks every registered ITK object factory for an object of that class name and returns the
  // first one that is a property serializer. Each call makes a new serializer, and the result is
  // null when no factory offers one.
  mitk::BasePropertySerializer::Pointer MakeSerializer()
  {
    // As the scene writer and reader find it.
    for (const auto &object : itk::ObjectFactoryBase::CreateAllInstance("VtkResliceInterpolationPropertySerializer"))
      if (auto *serializer = dynamic_cast<mitk::BasePropertySerializer *>(object.GetPointer()))
        return serializer;
    return nullptr;
  }
} // namespace

TEST(VtkResliceInterpolationProperty, ValuesNamesAndVtkModes)
{
  // A property made without an id starts at nearest.
  EXPECT_EQ(VTK_RESLICE_NEAREST, Property::New()->GetInterpolation());

  struct Case
  {
    int id;
    const char *name;
  } cases[] = {{VTK_RESLICE_NEAREST, "Nearest"}, {VTK_RESLICE_LINEAR, "Linear"}, {VTK_RESLICE_CUBIC, "Cubic"}};
  // Each case checks that the id and the name map to each other in both directions, the modified
  // events on a change, and the JSON round trip.
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.name, Property::New(c.id)->GetValueAsString());
    EXPECT_EQ(c.id, Property::New(std::string(c.name))->GetValueAsId());

    // Starts from a value other than the case's (cubic for the linear case, linear otherwise), so
    // setting the case's name is a real change. Setting the same id again then adds no event,
    // which makes the expected count exactly 1.
    auto property = Property::New(VTK_RESLICE_LINEAR == c.id ? VTK_RESLICE_CUBIC : VTK_RESLICE_LINEAR);
    mitk::test::ModifiedCounter modified(property);
    EXPECT_TRUE(property->SetValue(c.name));
    EXPECT_TRUE(property->SetValue(c.id)); // the same again: no event
    EXPECT_EQ(1, modified.Count());
    EXPECT_EQ(c.id, property->GetInterpolation());

    // Reads into a fresh property that starts at nearest, so equality can only come from what
    // FromJSON read.
    nlohmann::json json;
    ASSERT_TRUE(property->ToJSON(json));
    auto read = Property::New();
    ASSERT_TRUE(read->FromJSON(json));
    EXPECT_TRUE(*read == *property);
  }

  // Neither id nor name of an interpolation: refused, the value kept.
  auto property = Property::New(VTK_RESLICE_LINEAR);
  mitk::test::ModifiedCounter modified(property);
  // 3 and -1 are not interpolation ids, and names are matched exactly, so lowercase "nearest" is
  // refused. A bare JSON number is refused as well.
  EXPECT_FALSE(property->SetValue(3));
  EXPECT_FALSE(property->SetValue(-1));
  EXPECT_FALSE(property->SetValue(std::string("nearest")));
  EXPECT_FALSE(property->FromJSON(nlohmann::json(1)));
  EXPECT_EQ(VTK_RESLICE_LINEAR, property->GetInterpolation());
  EXPECT_EQ(0, modified.Count());
  // The constructor does not refuse an unknown id such as 7; it falls back to nearest.
  EXPECT_EQ(VTK_RESLICE_NEAREST, Property::New(7)->GetInterpolation());
}

TEST(VtkResliceInterpolationProperty, SerializerWritesTheNameAndReadsItBack)
{
  for (int id : {VTK_RESLICE_NEAREST, VTK_RESLICE_LINEAR, VTK_RESLICE_CUBIC})
  {
    SCOPED_TRACE(id);
    // Writing and reading use separate serializers, so nothing read back can come from state left
    // in the writer.
    auto serializer = MakeSerializer();
    ASSERT_TRUE(serializer);
    auto property = Property::New(id);
    serializer->SetProperty(property);
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement *element = serializer->Serialize(doc);
    ASSERT_TRUE(element);
    doc.InsertEndChild(element);
    // The attribute holds the name, e.g. "Cubic", not the VTK id.
    EXPECT_EQ(property->GetValueAsString(), element->Attribute("value"));

    mitk::BaseProperty::Pointer read = MakeSerializer()->Deserialize(element);
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == *property);
  }

  tinyxml2::XMLDocument doc;
  // An unknown name ("Bicubic") and an element without a value attribute must both give no
  // property, as must a null element.
  ASSERT_EQ(tinyxml2::XML_SUCCESS, doc.Parse(R"(<r><enum value="Bicubic"/><enum/></r>)"));
  for (const tinyxml2::XMLElement *element = doc.RootElement()->FirstChildElement(); element;
       element = element->NextSiblingElement())
    EXPECT_FALSE(MakeSerializer()->Deserialize(element));
  EXPECT_FALSE(MakeSerializer()->Deserialize(nullptr));
}

TEST(VtkResliceInterpolationProperty, SceneKeepsTheInterpolationOfANode)
{
  namespace fs = std::filesystem;
  // The process id in the folder name keeps parallel runs apart, and removing the folder first
  // clears anything left by an earlier run.
  const fs::path folder = fs::temp_directory_path() / ("mitkResliceInterpolationScene-" + std::to_string(getpid()));
  fs::remove_all(folder);

  auto storage = mitk::StandaloneDataStorage::New();
  std::vector<int> ids = {VTK_RESLICE_NEAREST, VTK_RESLICE_LINEAR, VTK_RESLICE_CUBIC};
  auto nodes = mitk::DataStorage::SetOfObjects::New();
  for (int id : ids)
  {
    auto node = mitk::DataNode::New();
    // Each node is named after its interpolation, so it can be found by name in the loaded
    // storage.
    node->SetName(Property::New(id)->GetValueAsString());
    node->SetProperty("reslice interpolation", Property::New(id));
    storage->Add(node);
    nodes->push_back(node);
  }
  ASSERT_TRUE(mitk::SceneIO::New()->SaveScene(nodes, storage, folder.string()));
  auto loaded = mitk::SceneIO::New()->LoadScene(folder.string());
  // Nothing is read from the folder after loading, so it can go before the checks.
  fs::remove_all(folder);

  for (int id : ids)
  {
    const std::string name = Property::New(id)->GetValueAsString();
    SCOPED_TRACE(name);
    mitk::DataNode *node = loaded->GetNamedNode(name);
    ASSERT_TRUE(node);
    // The cast proves the scene reader rebuilt the property with this class, not just with an
    // equal value.
    const auto *read = dynamic_cast<const Property *>(node->GetProperty("reslice interpolation"));
    ASSERT_TRUE(read);
    EXPECT_EQ(id, read->GetInterpolation());
  }
}
