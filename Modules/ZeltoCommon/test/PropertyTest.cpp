#include "Property.h"

#include <DataNodeGroup.h>
#include <mitkStringProperty.h>

#include <gtest/gtest.h>

TEST(PropertyTest, HasPropertyLooksOnlyAtTheNodesOwnList)
{
  auto node = mitk::DataNode::New();
  node->SetBoolProperty("flag", false);
  node->SetStringProperty("empty", "");
  auto data = Zelto::Common::DataNodeGroup::New();
  data->SetProperty("on data", mitk::StringProperty::New("x"));
  node->SetData(data);

  EXPECT_TRUE(Zelto::Property::HasProperty(node, "flag"));
  EXPECT_TRUE(Zelto::Property::HasProperty(node, std::string("empty")));
  EXPECT_TRUE(Zelto::Property::HasProperty(node, QString("empty")));
  EXPECT_FALSE(Zelto::Property::HasProperty(node, "on data"));
  EXPECT_FALSE(Zelto::Property::HasProperty(node, "missing"));
  EXPECT_FALSE(Zelto::Property::HasProperty(nullptr, "flag"));
}

TEST(PropertyTest, GetString)
{
  auto node = mitk::DataNode::New();
  node->SetIntProperty("number", 3);
  node->SetStringProperty("name", "Fornix gauche – ünïcødé");
  EXPECT_TRUE(Zelto::Property::GetString(node, QString("missing")).isEmpty());
  EXPECT_TRUE(Zelto::Property::GetString(node, QString("number")).isEmpty());
  EXPECT_EQ(Zelto::Property::GetString(node, QString("name")), QString::fromUtf8("Fornix gauche – ünïcødé"));
}

TEST(PropertyTest, IndexedKeys)
{
  EXPECT_EQ(Zelto::Property::GetKey("ROI", 0), "ROI.0");
  EXPECT_EQ(Zelto::Property::GetKey("ROI", 12), "ROI.12");
  EXPECT_EQ(Zelto::Property::GetKey("a%2", 7), "a%2.7"); // the base is taken as it is

  mitk::DataNode::Pointer node = mitk::DataNode::New();
  node->SetStringProperty("Line.3", "value");
  EXPECT_EQ(Zelto::Property::GetString(node, "Line", 3), "value");
  EXPECT_TRUE(Zelto::Property::GetString(node, "Line", 4).isEmpty());
}

TEST(PropertyTest, SetUnsignedLongKeepsTheLow32Bits)
{
  auto node = mitk::DataNode::New();
  Zelto::Property::Set<unsigned long>(node, "count", 4294967297ul);
  unsigned int value = 0;
  ASSERT_TRUE(node->GetUIntProperty("count", value));
  EXPECT_EQ(value, 1u);
  EXPECT_STREQ(node->GetProperty("count")->GetNameOfClass(), "UIntProperty");
}
