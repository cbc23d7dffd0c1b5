// The clipping-plane property: construction, equality, clone, assignment, its JSON form and its
// scene serializer.

#include <gtest/gtest.h>

#include "mitkBasePropertySerializer.h"
#include "mitkClippingProperty.h"
#include "mitkColorProperty.h"
#include "mitkTestSupport.h"

#include <itkObjectFactoryBase.h>
#include <nlohmann/json.hpp>
#include <tinyxml2.h>

namespace
{
  using mitk::test::P;
  using mitk::test::V;
} // namespace

TEST(ClippingProperty, ConstructionEqualityAndClone)
{
  // A default property is switched off with zero origin and normal, while the two-argument form
  // switches it on.
  auto off = mitk::ClippingProperty::New();
  EXPECT_FALSE(off->GetClippingEnabled());
  EXPECT_EQ(off->GetOrigin(), P(0, 0, 0));
  EXPECT_EQ(off->GetNormal(), V(0, 0, 0));

  auto plane = mitk::ClippingProperty::New(P(1, 2, 3), V(0, 0, 1));
  EXPECT_TRUE(plane->GetClippingEnabled());
  EXPECT_EQ(plane->GetOrigin(), P(1, 2, 3));
  EXPECT_EQ(plane->GetNormal(), V(0, 0, 1));

  auto same = mitk::ClippingProperty::New(P(1, 2, 3), V(0, 0, 1));
  EXPECT_TRUE(*plane == *same);

  struct Change
  {
    const char *what;
    void (*apply)(mitk::ClippingProperty &);
  };
  const Change changes[] = {
    {"origin", [](mitk::ClippingProperty &p) { p.SetOrigin(P(1, 2, 4)); }},
    {"normal", [](mitk::ClippingProperty &p) { p.SetNormal(V(0, 1, 0)); }},
    {"switch", [](mitk::ClippingProperty &p) { p.SetClippingEnabled(false); }},
  };
  // Each change must both advance the modification time and break equality with the unchanged
  // plane. This makes the on/off switch count for equality just as origin and normal do.
  for (const auto &change : changes)
  {
    SCOPED_TRACE(change.what);
    auto other = mitk::ClippingProperty::New(P(1, 2, 3), V(0, 0, 1));
    const auto before = other->GetMTime();
    change.apply(*other);
    EXPECT_GT(other->GetMTime(), before);
    EXPECT_FALSE(*plane == *other);
  }
  EXPECT_FALSE(*plane == *mitk::ColorProperty::New(1.0f, 2.0f, 3.0f)) << "another class is never equal";

  // The clone is a separate object equal to its source, and changing the clone leaves the source's
  // normal as it was.
  auto clone = plane->Clone();
  EXPECT_NE(clone.GetPointer(), plane.GetPointer());
  EXPECT_TRUE(*clone == *plane);
  clone->SetNormal(V(1, 0, 0));
  EXPECT_EQ(plane->GetNormal(), V(0, 0, 1)) << "the clone is independent";
}

TEST(ClippingProperty, AssignmentKeepsTheObjectAndFiresOnlyOnChange)
{
  auto target = mitk::ClippingProperty::New();
  auto source = mitk::ClippingProperty::New(P(4, 5, 6), V(1, 0, 0));
  // Assigning from the same class reports true even when nothing changes, but the modification
  // time moves only on a real change. Setting an equal origin also leaves it as it was.
  EXPECT_TRUE(target->AssignProperty(*source));
  EXPECT_TRUE(*target == *source);
  const auto time = target->GetMTime();
  EXPECT_TRUE(target->AssignProperty(*source));
  EXPECT_EQ(target->GetMTime(), time) << "an equal value fires nothing";
  target->SetOrigin(P(4, 5, 6));
  EXPECT_EQ(target->GetMTime(), time);
  // Another property class cannot be assigned, and the call reports false.
  EXPECT_FALSE(target->AssignProperty(*mitk::ColorProperty::New()));
}

TEST(ClippingProperty, JsonRoundTripAndRejection)
{
  auto plane = mitk::ClippingProperty::New(P(1.5, -2, 3), V(0, 0, -1));
  nlohmann::json j;
  ASSERT_TRUE(plane->ToJSON(j));
  auto read = mitk::ClippingProperty::New();
  ASSERT_TRUE(read->FromJSON(j));
  EXPECT_TRUE(*read == *plane);

  // The rejected forms are: not an object, an origin of two numbers, "enabled" as a number instead
  // of a boolean, and a missing normal. Each must fail and leave the target's origin as it was.
  const char *bad[] = {R"([1, 2, 3])", R"({"enabled": true, "origin": [1, 2], "normal": [0, 0, 1]})",
                       R"({"enabled": 1, "origin": [1, 2, 3], "normal": [0, 0, 1]})",
                       R"({"enabled": true, "origin": [1, 2, 3]})"};
  for (const char *text : bad)
  {
    SCOPED_TRACE(text);
    auto untouched = mitk::ClippingProperty::New(P(7, 8, 9), V(1, 0, 0));
    EXPECT_FALSE(untouched->FromJSON(nlohmann::json::parse(text)));
    EXPECT_EQ(untouched->GetOrigin(), P(7, 8, 9));
  }
}

TEST(ClippingProperty, SceneSerializerIsRegisteredAndRoundTrips)
{
  // Looked up as the scene writer and reader look serializers up: registered exactly once.
  auto instances = itk::ObjectFactoryBase::CreateAllInstance("ClippingPropertySerializer");
  ASSERT_EQ(instances.size(), 1u);
  auto *serializer = dynamic_cast<mitk::BasePropertySerializer *>(instances.front().GetPointer());
  ASSERT_NE(serializer, nullptr);

  // Both states are written and read back, so a disabled plane also keeps its origin and normal
  // through the scene file.
  for (bool enabled : {true, false})
  {
    SCOPED_TRACE(enabled);
    auto plane = mitk::ClippingProperty::New(P(1.25, -2, 3), V(0, 0.6, 0.8));
    plane->SetClippingEnabled(enabled);
    serializer->SetProperty(plane);
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement *element = serializer->Serialize(doc);
    ASSERT_NE(element, nullptr);
    // The element belongs to doc. It is inserted as the root so that Deserialize reads it back as
    // the first child element.
    doc.InsertEndChild(element);
    auto read = serializer->Deserialize(doc.FirstChildElement());
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == *plane);
  }

  // Given another property class, the serializer writes nothing; an element without a normal is
  // refused.
  serializer->SetProperty(mitk::ColorProperty::New());
  tinyxml2::XMLDocument doc;
  EXPECT_EQ(serializer->Serialize(doc), nullptr) << "only clipping properties";
  doc.Parse(R"(<clipping enabled="true"><origin x="1" y="2" z="3"/></clipping>)");
  EXPECT_FALSE(serializer->Deserialize(doc.FirstChildElement())) << "missing normal";
}
