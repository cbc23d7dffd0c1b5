// The 64-bit integer and 3x3 matrix properties: JSON and XML forms, serializer factories, scenes.

#include <gtest/gtest.h>

#include "mitkInt64Property.h"
#include "mitkMatrix3DProperty.h"
#include "mitkMatrix3DPropertySerializer.h"
#include "mitkUInt64Property.h"

#include <mitkColorProperty.h>
#include <mitkGenericPropertySerializer.h>
#include <mitkLog.h>
#include <mitkProperties.h>
#include <mitkSceneIO.h>
#include <mitkStringProperty.h>

#include <itkObjectFactoryBase.h>
#include <itkVersion.h>

#include <boost/lexical_cast.hpp>
#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace
{
  using json = nlohmann::json;

  constexpr long long Int64Min = std::numeric_limits<long long>::min();
  constexpr long long Int64Max = std::numeric_limits<long long>::max();
  constexpr unsigned long long UInt64Max = std::numeric_limits<unsigned long long>::max();

  // Each element encodes its position as 10 * row + column + 0.5. Element (1, 2) is 12.5, so a
  // transposed or shifted write shows up as the wrong digits.
  mitk::Matrix3D DistinctMatrix()
  {
    mitk::Matrix3D matrix;
    for (unsigned int row = 0; row < 3; ++row)
      for (unsigned int column = 0; column < 3; ++column)
        matrix[row][column] = 10.0 * row + column + 0.5; // (r, c) -> "rc.5"
    return matrix;
  }

  // The first serializer the object factories make under the name.
  mitk::BasePropertySerializer::Pointer SerializerFor(const std::string &name)
  {
    // CreateAllInstance returns every object that any registered factory makes under the name. The
    // first one that is a BasePropertySerializer wins, and null means none is registered, which
    // callers check with IsNull.
    for (const auto &object : itk::ObjectFactoryBase::CreateAllInstance(name.c_str()))
      if (auto *serializer = dynamic_cast<mitk::BasePropertySerializer *>(object.GetPointer()))
        return serializer;
    return nullptr;
  }

  // Serializes the property with its registered serializer and reads the element back.
  mitk::BaseProperty::Pointer XmlRoundTrip(const mitk::BaseProperty *property, std::string *printed = nullptr)
  {
    // The serializer name is the property's class name with "Serializer" appended. "Int64Property"
    // becomes "Int64PropertySerializer", which is the name its factory overrides.
    auto serializer = SerializerFor(std::string(property->GetNameOfClass()) + "Serializer");
    if (serializer.IsNull())
      return nullptr;
    // Serialize writes the property set here, so this call has to come first.
    serializer->SetProperty(property);
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement *element = serializer->Serialize(doc);
    // Serialize returns null when it has no property of its own type, and the round trip then
    // gives null as well.
    if (!element)
      return nullptr;
    // NewElement-style output is not yet part of the document. Without this insert, Print would
    // show nothing and FirstChildElement would find nothing.
    doc.InsertEndChild(element);
    if (printed)
    {
      // The second argument selects compact mode, so the printed text has no indentation or
      // newline and can be compared with a one-line literal.
      tinyxml2::XMLPrinter printer(nullptr, true);
      doc.Print(&printer);
      *printed = printer.CStr();
    }
    // Deserialize reads back the element just inserted, which is the document's only child.
    return serializer->Deserialize(doc.FirstChildElement());
  }

  tinyxml2::XMLElement *Parse(tinyxml2::XMLDocument &doc, const char *text)
  {
    // EXPECT rather than ASSERT, because ASSERT only works in functions that return void. After a
    // failed parse the caller still gets whatever FirstChildElement finds, possibly null.
    EXPECT_EQ(doc.Parse(text), tinyxml2::XML_SUCCESS) << text;
    return doc.FirstChildElement();
  }

  // --- class basics, for the three classes alike ---

  template <class TProperty>
  struct Sample;
  // For each class, Sample gives a typical value, the value a default-constructed property holds,
  // and the class name. The typical value differs from the default, so the equality checks below
  // can tell them apart.
  template <>
  struct Sample<mitk::Int64Property>
  {
    static long long Value() { return Int64Min; }
    static long long Default() { return 0; }
    static constexpr const char *Name = "Int64Property";
  };
  template <>
  struct Sample<mitk::UInt64Property>
  {
    static unsigned long long Value() { return UInt64Max; }
    static unsigned long long Default() { return 0; }
    static constexpr const char *Name = "UInt64Property";
  };
  template <>
  struct Sample<mitk::Matrix3DProperty>
  {
    static mitk::Matrix3D Value() { return DistinctMatrix(); }
    // A property made without an argument is expected to hold an all-zero matrix.
    static mitk::Matrix3D Default()
    {
      mitk::Matrix3D zero;
      zero.Fill(0.0);
      return zero;
    }
    static constexpr const char *Name = "Matrix3DProperty";
  };

  // TYPED_TEST_SUITE needs a fixture class. It can stay empty because every test below is run once
  // for each type in PropertyClasses.
  template <class TProperty>
  class PropertyTypesBasics : public ::testing::Test
  {
  };
  using PropertyClasses = ::testing::Types<mitk::Int64Property, mitk::UInt64Property, mitk::Matrix3DProperty>;
  TYPED_TEST_SUITE(PropertyTypesBasics, PropertyClasses);

  TYPED_TEST(PropertyTypesBasics, ConstructCloneAssignAndCompare)
  {
    using S = Sample<TypeParam>;
    auto property = TypeParam::New();
    EXPECT_STREQ(property->GetNameOfClass(), S::Name);
    EXPECT_TRUE(property->GetValue() == S::Default());
    // Each class has to be a GenericProperty of its ValueType, so code that handles generic
    // properties also handles these.
    EXPECT_NE(dynamic_cast<mitk::GenericProperty<typename TypeParam::ValueType> *>(property.GetPointer()), nullptr);

    auto valued = TypeParam::New(S::Value());
    EXPECT_TRUE(valued->GetValue() == S::Value());
    // Property equality compares the values, so a valued property and a default one must differ.
    EXPECT_FALSE(*valued == *property);

    // Clone has to give a separate object that compares equal, not the same pointer.
    auto clone = valued->Clone();
    EXPECT_NE(clone.GetPointer(), valued.GetPointer());
    EXPECT_TRUE(*clone == *valued);

    // CreateAnother makes a new property of the same dynamic type holding the default value. It
    // does not copy the value.
    auto another = valued->CreateAnother();
    auto *fresh = dynamic_cast<TypeParam *>(another.GetPointer());
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->GetValue() == S::Default());

    // The MTime taken here shows that AssignProperty marks the property modified, while a later
    // SetValue with the same value does not.
    const auto before = property->GetMTime();
    EXPECT_TRUE(property->AssignProperty(*valued));
    EXPECT_TRUE(property->GetValue() == S::Value());
    const auto afterAssign = property->GetMTime();
    EXPECT_GT(afterAssign, before);
    property->SetValue(S::Value());
    EXPECT_EQ(property->GetMTime(), afterAssign) << "an equal value must not mark the property modified";
  }

  // --- JSON ---

  TEST(Integer64PropertyJson, ExtremesSurviveARoundTripWithTheirJsonType)
  {
    // The signed minimum has to be written as a signed JSON integer, not as an unsigned one or as
    // a float that would lose digits.
    auto signedProperty = mitk::Int64Property::New(Int64Min);
    json j;
    ASSERT_TRUE(signedProperty->ToJSON(j));
    EXPECT_TRUE(j.is_number_integer() && !j.is_number_unsigned());
    // The copies start at 5, so a FromJSON that did nothing would be caught.
    auto signedCopy = mitk::Int64Property::New(5);
    ASSERT_TRUE(signedCopy->FromJSON(j));
    EXPECT_EQ(signedCopy->GetValue(), Int64Min);

    auto unsignedProperty = mitk::UInt64Property::New(UInt64Max);
    ASSERT_TRUE(unsignedProperty->ToJSON(j));
    EXPECT_TRUE(j.is_number_unsigned());
    // All twenty digits appear in the dump, which shows the value never went through a double.
    EXPECT_EQ(j.dump(), "18446744073709551615");
    auto unsignedCopy = mitk::UInt64Property::New(5);
    ASSERT_TRUE(unsignedCopy->FromJSON(j));
    EXPECT_EQ(unsignedCopy->GetValue(), UInt64Max);
  }

  TEST(Integer64PropertyJson, ReadsBooleansIntegersAndTruncatedFloatsAndRefusesWhatDoesNotFit)
  {
    struct Case
    {
      json input;
      // nullopt means FromJSON returns false and the 77 set below is kept. A value means FromJSON
      // succeeds and stores exactly that value.
      std::optional<long long> asInt64; // nullopt: refused
      std::optional<unsigned long long> asUInt64;
    };
    // Floats are truncated toward zero (2.9 gives 2, -2.9 gives -2). Any negative input is refused
    // for unsigned, even -0.5, whose truncated value 0 would fit. Exactly -2^63 fits Int64Min.
    // Anything from 2^63 up is refused for signed, and 2^64 and beyond is refused for unsigned.
    // NaN and infinity are refused for both.
    const std::vector<Case> cases = {
      {true, 1, 1u},
      {false, 0, 0u},
      {2.9, 2, 2u},
      {-2.9, -2, std::nullopt},
      {-0.5, 0, std::nullopt},
      {json(-1), -1, std::nullopt},
      {json(Int64Max), Int64Max, static_cast<unsigned long long>(Int64Max)},
      {json(Int64Min), Int64Min, std::nullopt},
      {json(static_cast<std::uint64_t>(Int64Max) + 1u), std::nullopt, 9223372036854775808ull},
      {json(UInt64Max), std::nullopt, UInt64Max},
      {-9223372036854775808.0, Int64Min, std::nullopt},
      {9223372036854775808.0, std::nullopt, 9223372036854775808ull},
      {18446744073709549568.0, std::nullopt, 18446744073709549568ull}, // largest double below 2^64
      {18446744073709551616.0, std::nullopt, std::nullopt},           // 2^64
      {-1e30, std::nullopt, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt},
    };
    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.input.dump());
      // Both properties start at 77, which no case produces, so a refusal is visible in the value.
      auto int64 = mitk::Int64Property::New(77);
      EXPECT_EQ(int64->FromJSON(c.input), c.asInt64.has_value());
      EXPECT_EQ(int64->GetValue(), c.asInt64.value_or(77));

      auto uint64 = mitk::UInt64Property::New(77);
      EXPECT_EQ(uint64->FromJSON(c.input), c.asUInt64.has_value());
      EXPECT_EQ(uint64->GetValue(), c.asUInt64.value_or(77u));
    }
  }

  // FromJSON must throw nlohmann's type error 302 naming the JSON type, and keep the value.
  template <class TProperty, typename TValue>
  void ExpectTypeError(const json &input, const char *typeName, TValue kept)
  {
    // The kept value and the MTime are taken first, so the test can prove that a throwing FromJSON
    // leaves the property untouched.
    auto property = TProperty::New(kept);
    const auto before = property->GetMTime();
    try
    {
      property->FromJSON(input);
      // This line is reached only when FromJSON did not throw.
      ADD_FAILURE() << "no exception for " << typeName;
    }
    catch (const json::type_error &e)
    {
      EXPECT_EQ(e.id, 302);
      // The JSON type has to be named as nlohmann spells it, for example "null" or "discarded".
      EXPECT_NE(std::string(e.what()).find(std::string("type must be number, but is ") + typeName), std::string::npos)
        << e.what();
    }
    EXPECT_TRUE(property->GetValue() == kept);
    EXPECT_EQ(property->GetMTime(), before);
  }

  TEST(Integer64PropertyJson, OtherJsonTypesThrowTheTypeError)
  {
    // A numeric string such as "12" still throws instead of being parsed. Only booleans and
    // numbers are read.
    const std::vector<std::pair<json, const char *>> cases = {
      {json(nullptr), "null"},
      {json::object(), "object"},
      {json::array({1}), "array"},
      {json("12"), "string"},
      {json::binary({1, 2}), "binary"},
      {json(json::value_t::discarded), "discarded"},
    };
    for (const auto &[input, typeName] : cases)
    {
      SCOPED_TRACE(typeName);
      // The kept values are non-zero and differ from the defaults, so a reset to the default would
      // be caught.
      ExpectTypeError<mitk::Int64Property>(input, typeName, -3ll);
      ExpectTypeError<mitk::UInt64Property>(input, typeName, 3ull);
    }
  }

  TEST(Integer64PropertyJson, AnUnchangedValueDoesNotMarkTheProperty)
  {
    auto property = mitk::Int64Property::New(2);
    const auto before = property->GetMTime();
    // 2.9 truncates to 2, which equals the current value, so MTime stays the same. 3 differs, so
    // MTime goes up.
    EXPECT_TRUE(property->FromJSON(2.9));
    EXPECT_EQ(property->GetMTime(), before);
    EXPECT_TRUE(property->FromJSON(3));
    EXPECT_GT(property->GetMTime(), before);
  }

  TEST(Matrix3DPropertyJson, WritesAndReadsNineNumbersRowAfterRow)
  {
    auto property = mitk::Matrix3DProperty::New(DistinctMatrix());
    json j;
    ASSERT_TRUE(property->ToJSON(j));
    // Row after row: j[3] is element (1, 0) of DistinctMatrix, 10 * 1 + 0 + 0.5 = 10.5.
    EXPECT_EQ(j, json::parse("[0.5, 1.5, 2.5, 10.5, 11.5, 12.5, 20.5, 21.5, 22.5]"));
    EXPECT_TRUE(j[3].is_number_float());

    auto copy = mitk::Matrix3DProperty::New();
    ASSERT_TRUE(copy->FromJSON(j));
    EXPECT_TRUE(copy->GetValue() == DistinctMatrix());

    // Signed, unsigned and floating-point elements alike.
    ASSERT_TRUE(copy->FromJSON(json::parse("[-1, 18446744073709551615, 0.25, 0, 0, 0, 0, 0, 1]")));
    // Integer elements are converted to double. The 64-bit maximum becomes the nearest double, the
    // same value as the literal on the right.
    EXPECT_EQ(copy->GetValue()[0][0], -1.0);
    EXPECT_EQ(copy->GetValue()[0][1], 18446744073709551615.0);
    EXPECT_EQ(copy->GetValue()[0][2], 0.25);
    EXPECT_EQ(copy->GetValue()[2][2], 1.0);
  }

  TEST(Matrix3DPropertyJson, AWrongShapeIsRefusedAndKeepsTheValue)
  {
    // Only a flat array of exactly nine elements is accepted. A nested 3x3 array has three
    // top-level elements, so it is refused like the other shapes, and none of these throw.
    const std::vector<json> cases = {
      json::parse("[1, 2, 3, 4, 5, 6, 7, 8]"),
      json::parse("[1, 2, 3, 4, 5, 6, 7, 8, 9, 10]"),
      json::parse("[[1, 2, 3], [4, 5, 6], [7, 8, 9]]"),
      json::array(),
      json::object({{"M00", 1}}),
      json(3.0),
      json(nullptr),
    };
    for (const auto &input : cases)
    {
      SCOPED_TRACE(input.dump());
      auto property = mitk::Matrix3DProperty::New(DistinctMatrix());
      const auto before = property->GetMTime();
      // A refused shape returns false and leaves both the value and MTime alone.
      EXPECT_FALSE(property->FromJSON(input));
      EXPECT_TRUE(property->GetValue() == DistinctMatrix());
      EXPECT_EQ(property->GetMTime(), before);
    }
  }

  TEST(Matrix3DPropertyJson, ANonNumberElementThrowsTheTypeError)
  {
    // When the shape is right but an element is not a number, FromJSON throws instead of returning
    // false. This holds even when the element is a nested array such as [4].
    const std::vector<std::pair<json, const char *>> cases = {
      {json::parse("[1, 2, 3, 4, true, 6, 7, 8, 9]"), "boolean"},
      {json::parse(R"([1, 2, 3, 4, 5, 6, 7, 8, "9"])"), "string"},
      {json::parse("[null, 2, 3, 4, 5, 6, 7, 8, 9]"), "null"},
      {json::parse("[1, 2, 3, [4], 5, 6, 7, 8, 9]"), "array"},
    };
    for (const auto &[input, typeName] : cases)
    {
      SCOPED_TRACE(typeName);
      ExpectTypeError<mitk::Matrix3DProperty>(input, typeName, DistinctMatrix());
    }
  }

  // --- XML ---

  TEST(Integer64PropertyXml, ExtremesSurviveAWriteAndRead)
  {
    struct Case
    {
      mitk::BaseProperty::Pointer property;
      const char *text;
    };
    // The XML form is a "Generic" element with one "value" attribute holding the plain decimal
    // text.
    const std::vector<Case> cases = {
      {mitk::Int64Property::New(Int64Min).GetPointer(), R"(<Generic value="-9223372036854775808"/>)"},
      {mitk::Int64Property::New(Int64Max).GetPointer(), R"(<Generic value="9223372036854775807"/>)"},
      {mitk::UInt64Property::New(UInt64Max).GetPointer(), R"(<Generic value="18446744073709551615"/>)"},
      {mitk::UInt64Property::New(0).GetPointer(), R"(<Generic value="0"/>)"},
    };
    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.text);
      std::string printed;
      auto read = XmlRoundTrip(c.property, &printed);
      EXPECT_EQ(printed, c.text);
      ASSERT_TRUE(read.IsNotNull());
      EXPECT_STREQ(read->GetNameOfClass(), c.property->GetNameOfClass());
      // The value read back has to be of the same class and compare equal, so no sign or digit was
      // lost.
      EXPECT_TRUE(*read == *c.property);
    }
  }

  TEST(Integer64PropertyXml, TextOutsideTheTypeThrowsTheLexicalCastError)
  {
    struct Case
    {
      const char *serializer;
      const char *value;
    };
    // Anything with a minus sign is refused for unsigned, even "-0" and " -1". So are values one
    // past either end of the range, non-numeric text, a decimal fraction and the empty string. All
    // of them throw rather than returning null.
    const std::vector<Case> cases = {
      {"UInt64PropertySerializer", "-1"},
      {"UInt64PropertySerializer", " -1"},
      {"UInt64PropertySerializer", "-0"},
      {"UInt64PropertySerializer", "18446744073709551616"},
      {"Int64PropertySerializer", "9223372036854775808"},
      {"Int64PropertySerializer", "-9223372036854775809"},
      {"Int64PropertySerializer", "abc"},
      {"Int64PropertySerializer", "1.5"},
      {"Int64PropertySerializer", ""},
    };
    for (const auto &c : cases)
    {
      SCOPED_TRACE(std::string(c.serializer) + " \"" + c.value + "\"");
      auto serializer = SerializerFor(c.serializer);
      ASSERT_TRUE(serializer.IsNotNull());
      tinyxml2::XMLDocument doc;
      // The element is built directly instead of parsed, so the attribute holds the text exactly
      // as given, including the empty string.
      doc.InsertEndChild(doc.NewElement("Generic"))->ToElement()->SetAttribute("value", c.value);
      EXPECT_THROW(serializer->Deserialize(doc.FirstChildElement()), boost::bad_lexical_cast);
    }
  }

  TEST(Integer64PropertyXml, NoElementOrNoValueGivesNoProperty)
  {
    for (const char *name : {"Int64PropertySerializer", "UInt64PropertySerializer"})
    {
      SCOPED_TRACE(name);
      auto serializer = SerializerFor(name);
      ASSERT_TRUE(serializer.IsNotNull());
      tinyxml2::XMLDocument doc;
      // A null element, or an element without a "value" attribute, gives a null property without
      // throwing. Bad text in the attribute throws instead.
      EXPECT_TRUE(serializer->Deserialize(nullptr).IsNull());
      EXPECT_TRUE(serializer->Deserialize(Parse(doc, R"(<Generic other="1"/>)")).IsNull());
    }
  }

  TEST(Matrix3DPropertyXml, WritesNineAttributesColumnAfterColumn)
  {
    auto property = mitk::Matrix3DProperty::New(DistinctMatrix());
    std::string printed;
    auto read = XmlRoundTrip(property, &printed);
    // Each attribute is named M followed by the row and the column, and the attributes are written
    // column after column. M10 is element (1, 0), which is 10.5, and it comes second. JSON uses
    // row order instead.
    EXPECT_EQ(printed, R"(<matrix M00="0.5" M10="10.5" M20="20.5" M01="1.5" M11="11.5" M21="21.5" )"
                       R"(M02="2.5" M12="12.5" M22="22.5"/>)");
    ASSERT_TRUE(read.IsNotNull());
    EXPECT_TRUE(*read == *property);

    // Values that need all seventeen digits come back exactly.
    mitk::Matrix3D exact = DistinctMatrix();
    // 0.1 and -1/3 are not exact in binary, and the largest double sits at the top of the exponent
    // range. The == check below passes only if the text keeps enough digits for a bit-exact read.
    exact[1][0] = 0.1;
    exact[2][1] = -1.0 / 3.0;
    exact[0][2] = std::numeric_limits<double>::max();
    auto exactProperty = mitk::Matrix3DProperty::New(exact);
    read = XmlRoundTrip(exactProperty);
    ASSERT_TRUE(read.IsNotNull());
    EXPECT_TRUE(*read == *exactProperty);
  }

  TEST(Matrix3DPropertyXml, AMissingOrBadAttributeGivesNoProperty)
  {
    // Each case lacks M22, has text in M12, lacks M00, or has no attributes at all, and each has
    // to give null. Unlike the integer serializers, this one does not throw.
    const std::vector<const char *> cases = {
      R"(<matrix M00="1" M10="0" M20="0" M01="0" M11="1" M21="0" M02="0" M12="0"/>)",
      R"(<matrix M00="1" M10="0" M20="0" M01="0" M11="1" M21="0" M02="0" M12="abc" M22="1"/>)",
      R"(<matrix M10="0" M20="0" M01="0" M11="1" M21="0" M02="0" M12="0" M22="1"/>)",
      R"(<matrix/>)",
    };
    // The serializer is made directly with New, so this test does not depend on the factories.
    auto serializer = mitk::Matrix3DPropertySerializer::New();
    for (const char *text : cases)
    {
      SCOPED_TRACE(text);
      tinyxml2::XMLDocument doc;
      EXPECT_TRUE(serializer->Deserialize(Parse(doc, text)).IsNull());
    }
    EXPECT_TRUE(serializer->Deserialize(nullptr).IsNull());
  }

  TEST(Matrix3DPropertyXml, WritesNothingForAnotherOrNoProperty)
  {
    auto serializer = mitk::Matrix3DPropertySerializer::New();
    tinyxml2::XMLDocument doc;
    // With no property set, and later with a DoubleProperty, which is not a Matrix3DProperty,
    // Serialize gives null.
    EXPECT_EQ(serializer->Serialize(doc), nullptr);
    serializer->SetProperty(mitk::DoubleProperty::New(1.0));
    EXPECT_EQ(serializer->Serialize(doc), nullptr);
  }

  // --- registration ---

  TEST(PropertySerializerFactories, OneEnabledOverridePerSerializer)
  {
    struct Case
    {
      const char *name;
      const char *serializerClass;
    };
    const std::vector<Case> cases = {
      {"Int64PropertySerializer", "GenericPropertySerializer"},
      {"UInt64PropertySerializer", "GenericPropertySerializer"},
      {"Matrix3DPropertySerializer", "Matrix3DPropertySerializer"},
    };
    // Factories are told apart by their description, "Generated factory for " followed by the
    // serializer name. The loop does not stop at a match, so if several matched, the last one
    // would be tested.
    const auto factories = itk::ObjectFactoryBase::GetRegisteredFactories();
    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.name);
      const std::string description = std::string("Generated factory for ") + c.name;
      itk::ObjectFactoryBase *factory = nullptr;
      for (auto *registered : factories)
        if (registered->GetDescription() == description)
          factory = registered;
      ASSERT_NE(factory, nullptr);
      // The factory class is named after the serializer with "Factory" appended, for example
      // "Matrix3DPropertySerializerFactory".
      EXPECT_EQ(std::string(factory->GetNameOfClass()), std::string(c.name) + "Factory");
      EXPECT_STREQ(factory->GetITKSourceVersion(), ITK_SOURCE_VERSION);
      // Each factory holds exactly one override, from the name to itself, described like the
      // factory and enabled.
      EXPECT_EQ(factory->GetClassOverrideNames(), std::list<std::string>{c.name});
      EXPECT_EQ(factory->GetClassOverrideWithNames(), std::list<std::string>{c.name});
      EXPECT_EQ(factory->GetClassOverrideDescriptions(), std::list<std::string>{description});
      EXPECT_EQ(factory->GetEnableFlags(), std::list<bool>{true});

      // CreateAnother has to give a separate factory of the same class with the same override.
      auto another = factory->CreateAnother();
      auto *fresh = dynamic_cast<itk::ObjectFactoryBase *>(another.GetPointer());
      ASSERT_NE(fresh, nullptr);
      EXPECT_NE(fresh, factory);
      EXPECT_STREQ(fresh->GetNameOfClass(), factory->GetNameOfClass());
      EXPECT_EQ(fresh->GetClassOverrideNames(), std::list<std::string>{c.name});

      auto serializer = SerializerFor(c.name);
      ASSERT_TRUE(serializer.IsNotNull());
      // The two integer names are served by GenericPropertySerializer instances, while the matrix
      // has its own serializer class.
      EXPECT_STREQ(serializer->GetNameOfClass(), c.serializerClass);
    }
  }

  // --- scenes ---

  TEST(PropertyTypesScene, NodesKeepTheirPropertiesAndSourcesThroughASceneFolder)
  {
    // The process id keeps parallel runs from sharing a folder. Removing the folder first clears
    // anything a crashed run left behind.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("PropertyTypesScene-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::vector<std::string> warnings;
    // Warnings from both saving and loading are collected. The sink is put back before any ASSERT,
    // so an early return cannot leave it pointing at this local vector.
    const auto previousSink = mitk::SetLogSink([&warnings](const mitk::LogMessage &message) {
      if (message.level >= mitk::LogLevel::Warn)
        warnings.push_back(message.text);
    });

    auto storage = mitk::StandaloneDataStorage::New();
    auto parent = mitk::DataNode::New();
    parent->SetName("parent");
    // The built-in visibility and color properties travel alongside the three new types, and all
    // of them are compared below.
    parent->SetVisibility(false);
    parent->SetColor(0.2f, 0.4f, 0.6f);
    parent->SetProperty("id", mitk::Int64Property::New(Int64Min));
    parent->SetProperty("count", mitk::UInt64Property::New(UInt64Max));
    parent->SetProperty("transform", mitk::Matrix3DProperty::New(DistinctMatrix()));
    auto child = mitk::DataNode::New();
    child->SetName("child");
    child->SetProperty("id", mitk::Int64Property::New(Int64Max));
    storage->Add(parent);
    // The parent is added as the child's source, and the end of the test checks that this link is
    // restored.
    storage->Add(child, parent);

    auto nodes = mitk::DataStorage::SetOfObjects::New();
    nodes->push_back(parent);
    nodes->push_back(child);
    // Loading is tried only after a successful save. The folder is removed before the assertions,
    // so a failing ASSERT still cleans up.
    const bool saved = mitk::SceneIO::New()->SaveScene(nodes, storage, folder.string());
    mitk::DataStorage::Pointer loaded;
    if (saved)
      loaded = mitk::SceneIO::New()->LoadScene(folder.string());
    mitk::SetLogSink(previousSink);
    std::filesystem::remove_all(folder);

    ASSERT_TRUE(saved);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(loaded->GetAll()->Size(), 2u);
    // The loaded nodes are taken in order: element 0 is the parent and element 1 is the child.
    auto *loadedParent = loaded->GetAll()->ElementAt(0).GetPointer();
    auto *loadedChild = loaded->GetAll()->ElementAt(1).GetPointer();
    const std::pair<mitk::DataNode *, mitk::DataNode *> pairs[] = {{parent, loadedParent}, {child, loadedChild}};
    for (const auto &[original, copy] : pairs)
    {
      SCOPED_TRACE(original->GetName());
      // The key sets must match first. Then each key must come back with the same property class
      // and an equal value.
      EXPECT_EQ(copy->GetPropertyList()->GetPropertyKeys(), original->GetPropertyList()->GetPropertyKeys());
      for (const auto &[key, property] : *original->GetPropertyList()->GetMap())
      {
        auto *read = copy->GetProperty(key.c_str());
        ASSERT_NE(read, nullptr) << key;
        EXPECT_STREQ(read->GetNameOfClass(), property->GetNameOfClass()) << key;
        EXPECT_TRUE(*read == *property) << key;
      }
    }
    EXPECT_FALSE(loadedParent->IsVisible());
    const auto sources = loaded->GetSources(loadedChild);
    ASSERT_EQ(sources->Size(), 1u);
    // The loaded child must have exactly one source, the loaded parent.
    EXPECT_EQ(sources->ElementAt(0).GetPointer(), loadedParent);
  }
} // namespace
