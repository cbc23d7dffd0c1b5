/*
 * Tests the Zelto::Property helpers on mitk::DataNode: whether a key is present, reading strings,
 * building indexed keys of the form "base.index", and a narrowing Set from unsigned long into an
 * existing UIntProperty. Each test builds its own nodes, so the tests share no state. The Set test
 * swaps the mitk log sink to collect warnings and puts the previous sink back before it checks
 * anything.
 */
#include "Property.h"

#include <DataNodeGroup.h>
#include <mitkLog.h>
#include <mitkStringProperty.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

TEST(PropertyTest, HasPropertyLooksOnlyAtTheNodesOwnList)
{
  // A false bool and an empty string are still present, so HasProperty must test whether the key
  // exists and not what its value is.
  auto node = mitk::DataNode::New();
  node->SetBoolProperty("flag", false);
  node->SetStringProperty("empty", "");
  auto data = Zelto::Common::DataNodeGroup::New();
  data->SetProperty("on data", mitk::StringProperty::New("x"));
  node->SetData(data);

  EXPECT_TRUE(Zelto::Property::HasProperty(node, "flag"));
  EXPECT_TRUE(Zelto::Property::HasProperty(node, std::string("empty")));
  EXPECT_TRUE(Zelto::Property::HasProperty(node, QString("empty")));
  // This key is set on the data object's own property list, so looking it up through the node must
  // not find it.
  EXPECT_FALSE(Zelto::Property::HasProperty(node, "on data"));
  EXPECT_FALSE(Zelto::Property::HasProperty(node, "missing"));
  // A null node gives false, which callers can rely on instead of checking for null first.
  EXPECT_FALSE(Zelto::Property::HasProperty(nullptr, "flag"));
}

TEST(PropertyTest, GetString)
{
  auto node = mitk::DataNode::New();
  node->SetIntProperty("number", 3);
  node->SetStringProperty("name", "Fornix gauche – ünïcødé");
  EXPECT_TRUE(Zelto::Property::GetString(node, QString("missing")).isEmpty());
  // "number" holds an IntProperty, so GetString gives an empty string instead of converting the
  // integer to text.
  EXPECT_TRUE(Zelto::Property::GetString(node, QString("number")).isEmpty());
  // The stored std::string holds UTF-8 bytes, and reading it as Latin-1 would change every
  // accented letter.
  EXPECT_EQ(Zelto::Property::GetString(node, QString("name")), QString::fromUtf8("Fornix gauche – ünïcødé"));
}

TEST(PropertyTest, IndexedKeys)
{
  EXPECT_EQ(Zelto::Property::GetKey("ROI", 0), "ROI.0");
  EXPECT_EQ(Zelto::Property::GetKey("ROI", 12), "ROI.12");
  // GetKey only appends "." and the decimal index, so a placeholder in the base such as %2 is
  // never expanded.
  EXPECT_EQ(Zelto::Property::GetKey("a%2", 7), "a%2.7"); // the base is taken as it is

  mitk::DataNode::Pointer node = mitk::DataNode::New();
  node->SetStringProperty("Line.3", "value");
  // The indexed GetString reads the key that GetKey builds: "Line" with 3 becomes "Line.3", and
  // index 4 finds no key.
  EXPECT_EQ(Zelto::Property::GetString(node, "Line", 3), "value");
  EXPECT_TRUE(Zelto::Property::GetString(node, "Line", 4).isEmpty());
}

TEST(PropertyTest, SetUnsignedLongStoresAnUnsignedIntOrRefusesWhatDoesNotFit)
{
  struct Case
  {
    unsigned long value;
    bool stored;
  };
  // largest is the biggest unsigned int, so largest + 1 is the first value that Set must refuse.
  const unsigned long largest = std::numeric_limits<unsigned int>::max();
  const Case cases[] = {{0ul, true}, {42ul, true}, {largest, true}, {largest + 1ul, false}, {4294967297ul, false}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.value);
    auto node = mitk::DataNode::New();
    node->SetName("group");
    // The node starts at 7, so a refused value shows up as the 7 that was kept.
    node->SetUIntProperty("count", 7u);
    // This pointer shows whether Set assigns into the existing property or puts a new object in
    // its place.
    itk::Object *before = node->GetProperty("count");
    std::vector<std::string> warnings;
    // Only Warn and above is collected. The sink is put back before any ASSERT, because an early
    // return would otherwise leave it writing into the destroyed vector.
    const mitk::LogSink previous = mitk::SetLogSink([&warnings](const mitk::LogMessage &message) {
      if (message.level >= mitk::LogLevel::Warn)
        warnings.push_back(message.text);
    });
    Zelto::Property::Set<unsigned long>(node, "count", c.value);
    mitk::SetLogSink(previous);

    unsigned int value = 0;
    ASSERT_TRUE(node->GetUIntProperty("count", value));
    EXPECT_EQ(value, c.stored ? c.value : 7ul);
    EXPECT_EQ(node->GetProperty("count"), before); // assigned into the existing property
    EXPECT_STREQ(node->GetProperty("count")->GetNameOfClass(), "UIntProperty");
    if (c.stored)
      EXPECT_TRUE(warnings.empty());
    else
    {
      ASSERT_EQ(warnings.size(), 1u);
      // The warning has to name the refused value in decimal and the key in double quotes.
      EXPECT_NE(warnings[0].find(std::to_string(c.value)), std::string::npos) << warnings[0];
      EXPECT_NE(warnings[0].find("\"count\""), std::string::npos) << warnings[0];
    }
  }

  // With a null node Set must return without a fatal failure. The empty sink swallows any message
  // it writes.
  const mitk::LogSink previous = mitk::SetLogSink([](const mitk::LogMessage &) {});
  EXPECT_NO_FATAL_FAILURE(Zelto::Property::Set<unsigned long>(nullptr, "count", 1ul));
  mitk::SetLogSink(previous);
}
