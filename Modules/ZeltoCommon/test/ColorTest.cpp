/*
 * Checks the colour helpers and the property-to-QVariant conversion. The colour tests call Seed
 * before each sequence they compare, because two sequences only match when the same seed is set
 * again before each one. The conversion test feeds one property of each kind and checks the
 * variant type and value that come back.
 */
#include "BasePropertyToQVariant.h"
#include "Color.h"

#include <mitkColorProperty.h>
#include <mitkDataNode.h>
#include <mitkProperties.h>
#include <mitkStringProperty.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
  // Reads one channel (0 red, 1 green, 2 blue) of a node's colour property; the null renderer
  // reads the node-wide property, and the -1 fill lies outside every channel value the tests
  // expect.
  float NodeColor(mitk::DataNode *node, int i, const char *key = "color")
  {
    float rgb[3] = {-1, -1, -1};
    node->GetColor(rgb, nullptr, key);
    return rgb[i];
  }
} // namespace

// With a fixed seed, every colour is a fully opaque RGB colour with saturation and value near
// 0.99, and the hue moves about 0.618 of the circle from one colour to the next.
TEST(ColorTest, GoldenRatioHueSequence)
{
  Zelto::Color::Seed(15);
  const auto colors = Zelto::Color::GetNColors(8);
  ASSERT_EQ(colors.size(), 8u);
  for (size_t i = 0; i < colors.size(); ++i)
  {
    EXPECT_EQ(colors[i].spec(), QColor::Rgb);
    EXPECT_EQ(colors[i].alphaF(), 1.0f);
    const QColor hsv = colors[i].toHsv();
    EXPECT_NEAR(hsv.saturationF(), 0.99, 0.01);
    EXPECT_NEAR(hsv.valueF(), 0.99, 0.01);
    if (i > 0)
    {
      // Adding 1.0 before fmod wraps a step across hue 0: previous 0.9 and next 0.518 give -0.382
      // + 1.0 = 0.618.
      const double step = std::fmod(colors[i].toHsv().hueF() - colors[i - 1].toHsv().hueF() + 1.0, 1.0);
      EXPECT_NEAR(step, 0.618033988749895, 0.005) << i;
    }
  }
}

// Calling Seed again with the same value repeats the sequence exactly.
TEST(ColorTest, TheSameSeedGivesTheSameColoursAndEachCallReseeds)
{
  Zelto::Color::Seed(15);
  const auto first = Zelto::Color::GetNColors(3);
  Zelto::Color::Seed(15);
  EXPECT_EQ(Zelto::Color::GetNColors(3), first);
  // the next call starts from the clock's seed, not from where the last one stopped
  EXPECT_NE(Zelto::Color::GetNColors(3), first);
  // A count of zero gives an empty list, not an error.
  EXPECT_TRUE(Zelto::Color::GetNColors(0).empty());
}

// Apply writes the colour as 0..1 floats, so 255 becomes 1.0 and 0 stays 0.0.
TEST(ColorTest, ApplySetsColourAndReplacesSelectedColourOnlyWhenPresent)
{
  auto plain = mitk::DataNode::New();
  Zelto::Color::Apply(plain, QColor(255, 0, 0));
  EXPECT_FLOAT_EQ(NodeColor(plain, 0), 1.0f);
  EXPECT_FLOAT_EQ(NodeColor(plain, 1), 0.0f);
  // A node that had no selected-colour property does not get one.
  EXPECT_EQ(plain->GetProperty("binaryimage.selectedcolor"), nullptr);

  auto binary = mitk::DataNode::New();
  binary->SetColor(0.1f, 0.1f, 0.1f, nullptr, "binaryimage.selectedcolor");
  mitk::BaseProperty::Pointer old = binary->GetProperty("binaryimage.selectedcolor");
  Zelto::Color::Apply(binary, QColor(0, 0, 255));
  EXPECT_FLOAT_EQ(NodeColor(binary, 2), 1.0f);
  EXPECT_FLOAT_EQ(NodeColor(binary, 2, "binaryimage.selectedcolor"), 1.0f);
  // The selected colour is replaced by a new property object, not changed in place, so a pointer
  // kept to the old property keeps the old value.
  EXPECT_NE(binary->GetProperty("binaryimage.selectedcolor"), old.GetPointer()); // a new object
}

// Seeding the same value before both calls lets ShuffleColors be compared with GetNColors; node i
// should get colour i, checked here on the red channel only.
TEST(ColorTest, ShuffleColorsGivesDistinctColoursInOrder)
{
  std::vector<mitk::DataNode::Pointer> nodes{mitk::DataNode::New(), mitk::DataNode::New(), mitk::DataNode::New()};
  Zelto::Color::Seed(15);
  const auto expected = Zelto::Color::GetNColors(3);
  Zelto::Color::Seed(15);
  Zelto::Color::ShuffleColors({nodes[0], nodes[1], nodes[2]});
  for (size_t i = 0; i < nodes.size(); ++i)
    EXPECT_FLOAT_EQ(NodeColor(nodes[i], 0), static_cast<float>(expected[i].redF())) << i;
  EXPECT_NE(expected[0], expected[1]);
  EXPECT_NE(expected[1], expected[2]);
  Zelto::Color::ShuffleColors({}); // nothing to do
}

// Each property kind maps to its own variant type, and a null property gives an invalid variant.
TEST(ColorTest, BasePropertyToQVariant)
{
  using Zelto::Common::BasePropertyToQVariant;
  EXPECT_FALSE(BasePropertyToQVariant(nullptr).isValid());
  // 0.5 on a channel is expected to come back as 127, not 128.
  EXPECT_EQ(BasePropertyToQVariant(mitk::ColorProperty::New(1.0f, 0.5f, 0.0f)).value<QColor>(), QColor(255, 127, 0));
  // A channel above 1 or below 0 gives an invalid QColor instead of a clamped one.
  EXPECT_FALSE(BasePropertyToQVariant(mitk::ColorProperty::New(1.1f, 0.5f, 0.0f)).value<QColor>().isValid());
  EXPECT_FALSE(BasePropertyToQVariant(mitk::ColorProperty::New(0.5f, -0.5f, 0.0f)).value<QColor>().isValid());
  // True and false become 2 and 0, the values of Qt::Checked and Qt::Unchecked.
  EXPECT_EQ(BasePropertyToQVariant(mitk::BoolProperty::New(true)).toInt(), 2);
  EXPECT_EQ(BasePropertyToQVariant(mitk::BoolProperty::New(false)).toInt(), 0);
  // Non-ASCII text must survive the conversion as UTF-8.
  EXPECT_EQ(BasePropertyToQVariant(mitk::StringProperty::New("ünï")).toString(), QString::fromUtf8("ünï"));
  EXPECT_EQ(BasePropertyToQVariant(mitk::IntProperty::New(-4)).toInt(), -4);
  EXPECT_EQ(BasePropertyToQVariant(mitk::FloatProperty::New(0.25f)).toFloat(), 0.25f);
  const QVariant d = BasePropertyToQVariant(mitk::DoubleProperty::New(2.5));
  // A double comes back as text rather than as a number, so callers must convert it themselves.
  EXPECT_EQ(d.typeId(), QMetaType::QString);
  EXPECT_EQ(d.toString(), "2.5");
}
