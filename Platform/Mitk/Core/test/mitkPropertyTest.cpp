// Properties and property lists: change events, assignment into existing objects, comparison,
// cloning and the JSON forms.

#include "mitkTestSupport.h"
#include <gtest/gtest.h>

#include "mitkColorProperty.h"
#include "mitkLevelWindowProperty.h"
#include "mitkLookupTableProperty.h"
#include "mitkProperties.h"
#include "mitkPropertyList.h"
#include "mitkSmartPointerProperty.h"
#include "mitkStringProperty.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <vector>

namespace
{
  using mitk::test::ModifiedCounter;

  // Counts the ModifiedEvents of one object for as long as it lives.
  // What the typed tests need to know of each value property: two different values, the JSON
  // form of the second one, and JSON values of a type the property must refuse.
  template <class P>
  struct PropertyCase;

  // A bool property must refuse numbers even when they are 0 or 1, the string "true", null, and a
  // one-element array.
  template <>
  struct PropertyCase<mitk::BoolProperty>
  {
    using Value = bool;
    static Value First() { return false; }
    static Value Second() { return true; }
    static nlohmann::json SecondJson() { return true; }
    static std::vector<nlohmann::json> WrongJson() { return {1, 0, "true", nullptr, nlohmann::json::array({true})}; }
    static Value Get(const mitk::BoolProperty &p) { return p.GetValue(); }
  };

  template <>
  struct PropertyCase<mitk::IntProperty>
  {
    using Value = int;
    static Value First() { return 3; }
    static Value Second() { return -7; }
    static nlohmann::json SecondJson() { return -7; }
    static std::vector<nlohmann::json> WrongJson()
    {
      // Besides strings, bools, fractions and wrapped values, the last entry is one past the int
      // maximum, built as int64 so that the JSON holds a whole number out of range: with a 32-bit
      // int that is 2147483648.
      return {"-7", true, nullptr, 2.5, nlohmann::json::array({-7}), nlohmann::json::object({{"value", -7}}),
              static_cast<std::int64_t>(std::numeric_limits<int>::max()) + 1};
    }
    static Value Get(const mitk::IntProperty &p) { return p.GetValue(); }
  };

  template <>
  struct PropertyCase<mitk::UIntProperty>
  {
    using Value = unsigned int;
    static Value First() { return 1u; }
    // 4000000000 fits only in an unsigned int, not in a 32-bit int, so the round trip fails if the
    // value passes through a signed type; -1 and 0.5 in the wrong list check that negative and
    // fractional values are refused.
    static Value Second() { return 4000000000u; }
    static nlohmann::json SecondJson() { return 4000000000u; }
    static std::vector<nlohmann::json> WrongJson() { return {"12", false, nullptr, -1, 0.5, nlohmann::json::array()}; }
    static Value Get(const mitk::UIntProperty &p) { return p.GetValue(); }
  };

  template <>
  struct PropertyCase<mitk::FloatProperty>
  {
    using Value = float;
    static Value First() { return 0.5f; }
    static Value Second() { return -1.25f; }
    // -1.25 and 0.5 are exact in binary, so the float's JSON compares exactly equal to the double
    // -1.25.
    static nlohmann::json SecondJson() { return -1.25; }
    static std::vector<nlohmann::json> WrongJson() { return {"-1.25", true, nullptr, nlohmann::json::array({1.0})}; }
    static Value Get(const mitk::FloatProperty &p) { return p.GetValue(); }
  };

  template <>
  struct PropertyCase<mitk::DoubleProperty>
  {
    using Value = double;
    static Value First() { return 0.1; }
    // 1e300 lies far beyond the float range, so the round trip holds only if the full double is
    // kept.
    static Value Second() { return 1e300; }
    static nlohmann::json SecondJson() { return 1e300; }
    static std::vector<nlohmann::json> WrongJson() { return {"1e300", false, nullptr, nlohmann::json::object()}; }
    static Value Get(const mitk::DoubleProperty &p) { return p.GetValue(); }
  };

  template <>
  struct PropertyCase<mitk::StringProperty>
  {
    using Value = std::string;
    static Value First() { return "first"; }
    static Value Second() { return "second \"quoted\" \xC3\xA4"; }
    // The value carries embedded quotes and escaped high bytes; the JSON and text round trips must
    // bring both back unchanged.
    static nlohmann::json SecondJson() { return "second \"quoted\" \xC3\xA4"; }
    static std::vector<nlohmann::json> WrongJson() { return {3, true, nullptr, nlohmann::json::array({"second"})}; }
    static Value Get(const mitk::StringProperty &p) { return p.GetValue(); }
  };

  template <>
  struct PropertyCase<mitk::ColorProperty>
  {
    using Value = mitk::Color;
    static Value First() { return mitk::MakeColor(1.0f, 0.0f, 0.0f); }
    static Value Second() { return mitk::MakeColor(0.25f, 0.5f, 1.0f); }
    // The colour's JSON form is an array of exactly three numbers. The wrong list covers two or
    // four elements, a string or a bool among the numbers, and an object with named channels.
    static nlohmann::json SecondJson() { return nlohmann::json::array({0.25, 0.5, 1.0}); }
    static std::vector<nlohmann::json> WrongJson()
    {
      return {"blue",
              0.5,
              nullptr,
              nlohmann::json::array({0.25, 0.5}),
              nlohmann::json::array({0.25, 0.5, 1.0, 1.0}),
              nlohmann::json::array({0.25, "0.5", 1.0}),
              nlohmann::json::array({0.25, true, 1.0}),
              nlohmann::json::object({{"r", 0.25}, {"g", 0.5}, {"b", 1.0}})};
    }
    static Value Get(const mitk::ColorProperty &p) { return p.GetValue(); }
  };

  // Typed fixture: Make builds every property class the same way, through New and then SetValue,
  // whatever constructors the class offers.
  template <class P>
  class ValuePropertyTest : public ::testing::Test
  {
  protected:
    using Case = PropertyCase<P>;
    typename P::Pointer Make(const typename Case::Value &value)
    {
      auto property = P::New();
      property->SetValue(value);
      return property;
    }
  };

  using ValueProperties = ::testing::Types<mitk::BoolProperty, mitk::IntProperty, mitk::UIntProperty,
                                           mitk::FloatProperty, mitk::DoubleProperty, mitk::StringProperty,
                                           mitk::ColorProperty>;
  // Each TYPED_TEST below runs once for each of the seven classes in ValueProperties.
  TYPED_TEST_SUITE(ValuePropertyTest, ValueProperties);

  // Setting the value a property already holds must leave both the event count and the MTime
  // untouched; only a differing value fires one ModifiedEvent and raises the MTime.
  TYPED_TEST(ValuePropertyTest, OnlyAChangedValueFiresModified)
  {
    using Case = PropertyCase<TypeParam>;
    auto property = this->Make(Case::First());
    ModifiedCounter counter(property);
    // Read after the counter is attached, as the baseline for the unchanged case.
    const auto mtime = property->GetMTime();

    property->SetValue(Case::First());
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_EQ(property->GetMTime(), mtime);

    property->SetValue(Case::Second());
    EXPECT_EQ(counter.Count(), 1);
    EXPECT_GT(property->GetMTime(), mtime);
    EXPECT_EQ(Case::Get(*property), Case::Second());

    property->SetValue(Case::Second());
    EXPECT_EQ(counter.Count(), 1);
  }

  // AssignProperty returns true for a property of the same class even when nothing changes; an
  // event follows only when the value differs. The source keeps its value.
  TYPED_TEST(ValuePropertyTest, AssignPropertyTakesTheValueAndFiresOnlyOnChange)
  {
    using Case = PropertyCase<TypeParam>;
    auto target = this->Make(Case::First());
    auto same = this->Make(Case::First());
    auto other = this->Make(Case::Second());
    ModifiedCounter counter(target);

    EXPECT_TRUE(target->AssignProperty(*same));
    EXPECT_EQ(counter.Count(), 0);

    EXPECT_TRUE(target->AssignProperty(*other));
    EXPECT_EQ(counter.Count(), 1);
    EXPECT_EQ(Case::Get(*target), Case::Second());
    EXPECT_EQ(Case::Get(*other), Case::Second());

    // operator= goes the same way
    *target = *same;
    // The count reaches 2 because the target held Second at this point, so taking First from
    // `same` is a change.
    EXPECT_EQ(counter.Count(), 2);
    EXPECT_EQ(Case::Get(*target), Case::First());
  }

  // Equality needs the same class and the same value. The comparison with the stranger is checked
  // from both sides, so neither class's operator== may accept the other.
  TYPED_TEST(ValuePropertyTest, EqualityComparesClassAndValue)
  {
    using Case = PropertyCase<TypeParam>;
    auto a = this->Make(Case::First());
    auto b = this->Make(Case::First());
    auto c = this->Make(Case::Second());
    EXPECT_TRUE(*a == *b);
    EXPECT_FALSE(*a != *b);
    EXPECT_FALSE(*a == *c);
    EXPECT_TRUE(*a != *c);

    // a property of another class never equals, whatever it holds
    auto stranger = mitk::SmartPointerProperty::New();
    EXPECT_FALSE(*a == *stranger);
    EXPECT_FALSE(*stranger == *a);
  }

  TYPED_TEST(ValuePropertyTest, CloneIsAnIndependentCopy)
  {
    using Case = PropertyCase<TypeParam>;
    auto original = this->Make(Case::First());
    // Clone on the derived class yields a pointer that fits the derived Pointer type directly.
    typename TypeParam::Pointer clone = original->Clone();
    ASSERT_TRUE(clone.IsNotNull());
    EXPECT_NE(clone.GetPointer(), original.GetPointer());
    EXPECT_TRUE(*clone == *original);

    clone->SetValue(Case::Second());
    EXPECT_EQ(Case::Get(*original), Case::First());

    // the polymorphic clone keeps the class
    mitk::BaseProperty::Pointer base = static_cast<mitk::BaseProperty *>(original.GetPointer())->Clone();
    // The clone made through the base pointer still reports the derived class name and compares
    // equal, so Clone dispatches to the property's own class.
    EXPECT_STREQ(base->GetNameOfClass(), original->GetNameOfClass());
    EXPECT_TRUE(*base == *original);
  }

  // ToJSON must produce exactly the JSON listed for the case. Reading it into a property that
  // holds First fires one event, and reading it again fires none.
  TYPED_TEST(ValuePropertyTest, JsonRoundTrip)
  {
    using Case = PropertyCase<TypeParam>;
    auto source = this->Make(Case::Second());
    nlohmann::json j;
    ASSERT_TRUE(source->ToJSON(j));
    EXPECT_EQ(j, Case::SecondJson()) << j.dump();

    auto target = this->Make(Case::First());
    ModifiedCounter counter(target);
    ASSERT_TRUE(target->FromJSON(j));
    EXPECT_EQ(Case::Get(*target), Case::Second());
    EXPECT_EQ(counter.Count(), 1);

    // reading the value it already holds changes nothing
    ASSERT_TRUE(target->FromJSON(j));
    EXPECT_EQ(counter.Count(), 1);

    // and through text, as a scene file stores it
    auto reread = this->Make(Case::First());
    // Going through dump and parse matches how the value is stored as text; for float and double
    // the printed number must parse back to an equal value.
    ASSERT_TRUE(reread->FromJSON(nlohmann::json::parse(j.dump())));
    EXPECT_TRUE(*reread == *source);
  }

  TYPED_TEST(ValuePropertyTest, JsonOfAnotherTypeIsRefusedAndLeavesTheValue)
  {
    using Case = PropertyCase<TypeParam>;
    // For each refused value, FromJSON returns false, keeps First and fires nothing.
    for (const auto &wrong : Case::WrongJson())
    {
      SCOPED_TRACE(wrong.dump());
      // A fresh property per value keeps a partial write by one case from affecting the next.
      auto property = this->Make(Case::First());
      ModifiedCounter counter(property);
      EXPECT_FALSE(property->FromJSON(wrong));
      EXPECT_EQ(Case::Get(*property), Case::First());
      EXPECT_EQ(counter.Count(), 0);
    }
  }

  TEST(PropertyTest, PropertiesOfDifferentClassesNeverEqualOrAssign)
  {
    // All eight hold a value that reads as 1, so only the class tells them apart;
    // GenericProperty<int> holding 1 must still differ from IntProperty holding 1. The loops check
    // all 56 ordered pairs.
    std::vector<mitk::BaseProperty::Pointer> properties{
      mitk::BoolProperty::New(true).GetPointer(),        mitk::IntProperty::New(1).GetPointer(),
      mitk::UIntProperty::New(1u).GetPointer(),          mitk::FloatProperty::New(1.0f).GetPointer(),
      mitk::DoubleProperty::New(1.0).GetPointer(),       mitk::StringProperty::New("1").GetPointer(),
      mitk::ColorProperty::New(1.0f, 1.0f, 1.0f).GetPointer(), mitk::GenericProperty<int>::New(1).GetPointer()};
    for (size_t i = 0; i < properties.size(); ++i)
    {
      for (size_t k = 0; k < properties.size(); ++k)
      {
        if (i == k)
          continue;
        SCOPED_TRACE(std::string(properties[i]->GetNameOfClass()) + " vs " + properties[k]->GetNameOfClass());
        EXPECT_FALSE(*properties[i] == *properties[k]);
        // Working on a clone leaves the originals intact for later pairs. A refused AssignProperty
        // returns false, fires nothing and leaves the copy equal to its source.
        mitk::BaseProperty::Pointer copy = properties[i]->Clone();
        ModifiedCounter counter(copy);
        EXPECT_FALSE(copy->AssignProperty(*properties[k]));
        EXPECT_EQ(counter.Count(), 0);
        EXPECT_TRUE(*copy == *properties[i]);
      }
    }
  }

  // A bool prints as "1"; colour channels are separated by spaces and a zero channel prints as
  // "0"; an empty smart pointer property prints "nullptr".
  TEST(PropertyTest, ValueAsString)
  {
    EXPECT_EQ(mitk::IntProperty::New(-42)->GetValueAsString(), "-42");
    EXPECT_EQ(mitk::BoolProperty::New(true)->GetValueAsString(), "1");
    EXPECT_EQ(mitk::StringProperty::New("a b")->GetValueAsString(), "a b");
    EXPECT_EQ(mitk::ColorProperty::New(0.5f, 0.0f, 1.0f)->GetValueAsString(), "0.5 0 1");
    EXPECT_EQ(mitk::SmartPointerProperty::New()->GetValueAsString(), "nullptr");
  }

  // Both directions report failure for classes that have no JSON form.
  TEST(PropertyTest, PropertiesWithoutJsonFormSayNo)
  {
    nlohmann::json j = "untouched";
    auto property = mitk::SmartPointerProperty::New();
    EXPECT_FALSE(property->ToJSON(j));
    EXPECT_FALSE(property->FromJSON(nlohmann::json(5)));
    EXPECT_FALSE(mitk::LevelWindowProperty::New()->ToJSON(j));
  }

  // A null char pointer counts as an empty string, at construction and in SetValue; going from "x"
  // to empty is a change, so exactly one event fires.
  TEST(PropertyTest, StringPropertyTakesNullAsEmpty)
  {
    auto property = mitk::StringProperty::New(static_cast<const char *>(nullptr));
    EXPECT_STREQ(property->GetValue(), "");
    property->SetValue("x");
    ModifiedCounter counter(property);
    property->SetValue(static_cast<const char *>(nullptr));
    EXPECT_STREQ(property->GetValue(), "");
    EXPECT_EQ(counter.Count(), 1);
  }

  // Equality goes by the identity of the referenced object: c refers to a different new object, so
  // it is unequal.
  TEST(PropertyTest, SmartPointerPropertyComparesTheObjectItRefersTo)
  {
    auto object = itk::Object::New();
    auto a = mitk::SmartPointerProperty::New(object);
    auto b = mitk::SmartPointerProperty::New(object);
    auto c = mitk::SmartPointerProperty::New(itk::Object::New());
    EXPECT_TRUE(*a == *b);
    EXPECT_FALSE(*a == *c);

    ModifiedCounter counter(a);
    // Setting the object the property already refers to fires nothing; AssignProperty then copies
    // c's reference and fires once.
    a->SetSmartPointer(object);
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_TRUE(a->AssignProperty(*c));
    EXPECT_EQ(counter.Count(), 1);
    EXPECT_EQ(a->GetSmartPointer(), c->GetSmartPointer());

    // a clone refers to the same object
    mitk::SmartPointerProperty::Pointer clone = b->Clone();
    // A clone shares the referenced object; it does not copy it.
    EXPECT_EQ(clone->GetSmartPointer().GetPointer(), object.GetPointer());
  }

  TEST(PropertyTest, LevelWindowAndLookupTablePropertiesFireOnlyOnChange)
  {
    // Setting an equal level window fires nothing; changing only the window from 50 to 60 fires
    // once.
    mitk::LevelWindow window(100.0, 50.0);
    auto levelWindow = mitk::LevelWindowProperty::New(window);
    ModifiedCounter levelWindowCounter(levelWindow);
    levelWindow->SetLevelWindow(mitk::LevelWindow(100.0, 50.0));
    EXPECT_EQ(levelWindowCounter.Count(), 0);
    levelWindow->SetLevelWindow(mitk::LevelWindow(100.0, 60.0));
    EXPECT_EQ(levelWindowCounter.Count(), 1);
    EXPECT_DOUBLE_EQ(levelWindow->GetLevelWindow().GetWindow(), 60.0);

    // lookup tables compare by content: another table with the same colours is no change
    auto lookupTable = mitk::LookupTableProperty::New(mitk::LookupTable::New());
    ModifiedCounter lookupTableCounter(lookupTable);
    auto sameContent = mitk::LookupTableProperty::New(mitk::LookupTable::New());
    EXPECT_TRUE(*lookupTable == *sameContent);
    // The assignment is accepted but fires nothing because the contents are equal. Setting a null
    // table is a change, fires once, and breaks equality.
    EXPECT_TRUE(lookupTable->AssignProperty(*sameContent));
    EXPECT_EQ(lookupTableCounter.Count(), 0);
    lookupTable->SetLookupTable(nullptr);
    EXPECT_EQ(lookupTableCounter.Count(), 1);
    EXPECT_FALSE(*lookupTable == *sameContent);
  }

  // --- PropertyList ---

  TEST(PropertyListTest, SettingTheStoredClassAssignsIntoTheStoredObject)
  {
    // When the stored property has the same class as the new one, SetProperty assigns the value
    // into the stored object: the list keeps holding `stored`, and listeners on it see the change.
    auto list = mitk::PropertyList::New();
    auto stored = mitk::IntProperty::New(1);
    list->SetProperty("value", stored);
    ModifiedCounter propertyCounter(stored);

    list->SetProperty("value", mitk::IntProperty::New(5));
    EXPECT_EQ(list->GetProperty("value"), stored.GetPointer());
    EXPECT_EQ(stored->GetValue(), 5);
    EXPECT_EQ(propertyCounter.Count(), 1);

    // an equal value: nothing happens
    const auto mtime = list->GetMTime();
    // An equal value raises neither a property event nor the list's MTime.
    list->SetProperty("value", mitk::IntProperty::New(5));
    EXPECT_EQ(propertyCounter.Count(), 1);
    EXPECT_EQ(list->GetMTime(), mtime);

    // the typed setters go the same way
    list->SetIntProperty("value", 9);
    // Typed setters also write into the existing IntProperty rather than storing a new object.
    EXPECT_EQ(list->GetProperty("value"), stored.GetPointer());
    EXPECT_EQ(stored->GetValue(), 9);
    EXPECT_EQ(propertyCounter.Count(), 2);

    // setting the stored object itself changes nothing
    list->SetProperty("value", stored);
    // Passing the stored object itself is an assignment from itself, which changes nothing.
    EXPECT_EQ(propertyCounter.Count(), 2);
  }

  TEST(PropertyListTest, AnotherClassReplacesTheStoredObject)
  {
    auto list = mitk::PropertyList::New();
    auto stored = mitk::IntProperty::New(1);
    list->SetProperty("value", stored);
    ModifiedCounter propertyCounter(stored);
    ModifiedCounter listCounter(list);

    // A property of another class replaces the stored object. The old object keeps its value and
    // gets no event, and the list fires once.
    auto replacement = mitk::DoubleProperty::New(1.0);
    list->SetProperty("value", replacement);
    EXPECT_EQ(list->GetProperty("value"), replacement.GetPointer());
    EXPECT_EQ(stored->GetValue(), 1);
    EXPECT_EQ(propertyCounter.Count(), 0);
    EXPECT_EQ(listCounter.Count(), 1);

    int intValue = 0;
    double doubleValue = 0.0;
    // The int getter now fails because the key holds a DoubleProperty, while the double getter
    // succeeds.
    EXPECT_FALSE(list->GetIntProperty("value", intValue));
    EXPECT_TRUE(list->GetDoubleProperty("value", doubleValue));
    EXPECT_EQ(doubleValue, 1.0);
  }

  TEST(PropertyListTest, ReplacePropertyAlwaysStoresTheGivenObject)
  {
    auto list = mitk::PropertyList::New();
    auto first = mitk::BoolProperty::New(true);
    list->SetProperty("on", first);
    ModifiedCounter firstCounter(first);

    auto second = mitk::BoolProperty::New(true);
    // ReplaceProperty stores the given object even when its class and value match the stored one,
    // so the old object gets no event; it also adds a key that is not there yet.
    list->ReplaceProperty("on", second);
    EXPECT_EQ(list->GetProperty("on"), second.GetPointer());
    EXPECT_EQ(firstCounter.Count(), 0);

    list->ReplaceProperty("new", first);
    EXPECT_EQ(list->GetProperty("new"), first.GetPointer());
  }

  TEST(PropertyListTest, NullPropertyOrEmptyKeyChangesNothing)
  {
    auto list = mitk::PropertyList::New();
    list->SetBoolProperty("kept", true);
    ModifiedCounter counter(list);

    // Null properties and an empty key are ignored: no event fires and the key list stays
    // {"kept"}.
    list->SetProperty("kept", nullptr);
    list->ReplaceProperty("kept", nullptr);
    list->SetProperty("", mitk::IntProperty::New(1));
    list->ReplaceProperty("", mitk::IntProperty::New(1));

    EXPECT_EQ(counter.Count(), 0);
    EXPECT_EQ(list->GetPropertyKeys(), std::vector<std::string>{"kept"});
    EXPECT_NE(list->GetProperty("kept"), nullptr);
  }

  TEST(PropertyListTest, MTimeCoversTheStoredProperties)
  {
    auto list = mitk::PropertyList::New();
    auto color = mitk::ColorProperty::New(1.0f, 0.0f, 0.0f);
    list->SetProperty("color", color);
    const auto before = list->GetMTime();

    // a change made on the property object itself, not through the list
    color->SetColor(0.0f, 1.0f, 0.0f);
    // The list's MTime includes its properties' MTimes, so a change made on the property object
    // directly shows in the list.
    EXPECT_GT(list->GetMTime(), before);

    const auto afterChange = list->GetMTime();
    // Deleting raises the MTime and returns true; a second delete of the same key returns false.
    EXPECT_TRUE(list->DeleteProperty("color"));
    EXPECT_GT(list->GetMTime(), afterChange);
    EXPECT_FALSE(list->DeleteProperty("color"));
    EXPECT_TRUE(list->IsEmpty());
  }

  TEST(PropertyListTest, CloneIsDeep)
  {
    auto list = mitk::PropertyList::New();
    list->SetIntProperty("int", 1);
    list->SetStringProperty("name", "original");
    list->SetProperty("color", mitk::ColorProperty::New(1.0f, 0.0f, 0.0f));

    mitk::PropertyList::Pointer clone = list->Clone();
    ASSERT_EQ(clone->GetPropertyKeys(), list->GetPropertyKeys());
    for (const auto &key : list->GetPropertyKeys())
    {
      SCOPED_TRACE(key);
      // Each key of the clone holds its own object with an equal value; the changes below,
      // including one made directly on the clone's colour object and a new key, leave the original
      // list as it was.
      EXPECT_NE(clone->GetProperty(key), list->GetProperty(key));
      EXPECT_TRUE(*clone->GetProperty(key) == *list->GetProperty(key));
    }

    clone->SetIntProperty("int", 2);
    clone->SetStringProperty("name", "clone");
    dynamic_cast<mitk::ColorProperty *>(clone->GetProperty("color"))->SetColor(0.0f, 0.0f, 1.0f);
    clone->SetBoolProperty("only in clone", true);

    int intValue = 0;
    std::string name;
    EXPECT_TRUE(list->GetIntProperty("int", intValue));
    EXPECT_EQ(intValue, 1);
    EXPECT_TRUE(list->GetStringProperty("name", name));
    EXPECT_EQ(name, "original");
    EXPECT_EQ(dynamic_cast<mitk::ColorProperty *>(list->GetProperty("color"))->GetColor(),
              mitk::MakeColor(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(list->GetProperty("only in clone"), nullptr);
  }

  TEST(PropertyListTest, ConcatenateKeepsExistingKeysUnlessAskedToReplace)
  {
    auto other = mitk::PropertyList::New();
    other->SetIntProperty("shared", 2);
    other->SetIntProperty("new", 3);

    // Without replace the existing "shared" keeps 1; with replace it takes 2. "new" is added
    // either way, as a copy and not as other's object.
    for (bool replace : {false, true})
    {
      SCOPED_TRACE(replace);
      auto list = mitk::PropertyList::New();
      list->SetIntProperty("shared", 1);
      list->ConcatenatePropertyList(other, replace);

      int shared = 0;
      int added = 0;
      EXPECT_TRUE(list->GetIntProperty("shared", shared));
      EXPECT_EQ(shared, replace ? 2 : 1);
      EXPECT_TRUE(list->GetIntProperty("new", added));
      EXPECT_EQ(added, 3);
      // what came in is a copy
      EXPECT_NE(list->GetProperty("new"), other->GetProperty("new"));
    }
  }

  TEST(PropertyListTest, TypedGettersCheckTheClass)
  {
    auto list = mitk::PropertyList::New();
    list->SetBoolProperty("bool", true);
    list->SetFloatProperty("float", 0.5f);
    list->SetStringProperty("string", "text");

    bool b = false;
    float f = 0.0f;
    int i = 7;
    std::string s;
    EXPECT_TRUE(list->GetBoolProperty("bool", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(list->GetFloatProperty("float", f));
    EXPECT_EQ(f, 0.5f);
    EXPECT_TRUE(list->GetStringProperty("string", s));
    EXPECT_EQ(s, "text");

    // A class mismatch or a missing key returns false and leaves the output untouched, so i stays
    // 7 and s keeps "text".
    EXPECT_FALSE(list->GetIntProperty("float", i));
    EXPECT_FALSE(list->GetIntProperty("missing", i));
    EXPECT_FALSE(list->GetStringProperty("bool", s));
    EXPECT_EQ(i, 7);
    EXPECT_EQ(s, "text");

    list->Clear();
    EXPECT_TRUE(list->IsEmpty());
  }
} // namespace
