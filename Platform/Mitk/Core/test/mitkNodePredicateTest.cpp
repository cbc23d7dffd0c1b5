// Node predicates: property, data type, data, and their combinations.

#include "mitkTestSupport.h"
#include <gtest/gtest.h>

#include "mitkBaseData.h"
#include "mitkDataNode.h"
#include "mitkNodePredicates.h"
#include "mitkProperties.h"
#include "mitkStandaloneDataStorage.h"
#include "mitkStringProperty.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace
{
  using mitk::test::TestData;

  // The class name differs from its base, which lets exact-name matching be told apart from
  // class-hierarchy matching. The protected constructor forces creation through New.
  class DerivedTestData : public TestData
  {
  public:
    mitkClassMacro(DerivedTestData, TestData);
    itkFactorylessNewMacro(Self);

  protected:
    DerivedTestData() = default;
  };

  int rendererKey = 0;
  // Gives a non-null renderer pointer, distinct from nullptr, built from the address of a
  // namespace-level int.
  const mitk::BaseRenderer *const renderer = reinterpret_cast<const mitk::BaseRenderer *>(&rendererKey);

  // A predicate with a fixed answer.
  class Fixed : public mitk::NodePredicateBase
  {
  public:
    mitkClassMacro(Fixed, mitk::NodePredicateBase);
    mitkNewMacro1Param(Fixed, bool);
    // The node is ignored, even when it is null. That lets composite logic be tested without
    // building real matching nodes.
    bool CheckNode(const mitk::DataNode *) const override { return m_Answer; }

  protected:
    explicit Fixed(bool answer) : m_Answer(answer) {}

  private:
    bool m_Answer;
  };

  TEST(NodePredicateTest, PropertyWithAndWithoutValue)
  {
    auto node = mitk::DataNode::New();
    node->SetIntProperty("layer", 2);
    node->SetStringProperty("modality", "MR");

    struct Case
    {
      const char *what;
      mitk::NodePredicateProperty::Pointer predicate;
      bool expected;
    };
    // A key-only predicate matches when the key is present. With a value, both the property class
    // and the value must match, so IntProperty 2 differs from UIntProperty 2. String values
    // compare case-sensitively, and a null value behaves like key-only.
    const Case cases[] = {
      {"key present", mitk::NodePredicateProperty::New("layer"), true},
      {"key missing", mitk::NodePredicateProperty::New("opacity"), false},
      {"equal value", mitk::NodePredicateProperty::New("layer", mitk::IntProperty::New(2)), true},
      {"other value", mitk::NodePredicateProperty::New("layer", mitk::IntProperty::New(3)), false},
      {"same number, other class", mitk::NodePredicateProperty::New("layer", mitk::UIntProperty::New(2u)), false},
      {"string value", mitk::NodePredicateProperty::New("modality", mitk::StringProperty::New("MR")), true},
      {"string differs", mitk::NodePredicateProperty::New("modality", mitk::StringProperty::New("mr")), false},
      {"null value means any", mitk::NodePredicateProperty::New("layer", nullptr), true},
    };
    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(c.predicate->CheckNode(node), c.expected);
    }
    // A null node is refused with invalid_argument, not answered false.
    EXPECT_THROW(mitk::NodePredicateProperty::New("layer")->CheckNode(nullptr), std::invalid_argument);
  }

  TEST(NodePredicateTest, PropertyOfARenderer)
  {
    auto data = TestData::New();
    data->SetProperty("from data", mitk::BoolProperty::New(true));
    auto node = mitk::DataNode::New();
    node->SetData(data);
    node->SetBoolProperty("visible", false);
    // The node-wide "visible" is false and the renderer's own is true. Each predicate therefore
    // sees a different answer depending on whether it names the renderer.
    node->SetBoolProperty("visible", true, renderer);
    node->SetBoolProperty("only here", true, renderer);

    auto visibleInRenderer = mitk::NodePredicateProperty::New("visible", mitk::BoolProperty::New(true), renderer);
    auto visibleEverywhere = mitk::NodePredicateProperty::New("visible", mitk::BoolProperty::New(true));
    EXPECT_TRUE(visibleInRenderer->CheckNode(node));
    EXPECT_FALSE(visibleEverywhere->CheckNode(node));

    EXPECT_TRUE(mitk::NodePredicateProperty::New("only here", nullptr, renderer)->CheckNode(node));
    // A property set only for the renderer is invisible to a predicate that names no renderer.
    EXPECT_FALSE(mitk::NodePredicateProperty::New("only here")->CheckNode(node));

    // the renderer's look-up falls back to the node's list and to the data's
    node->SetIntProperty("layer", 1);
    EXPECT_TRUE(mitk::NodePredicateProperty::New("layer", mitk::IntProperty::New(1), renderer)->CheckNode(node));
    // "from data" lives on the data object, not the node.
    EXPECT_TRUE(mitk::NodePredicateProperty::New("from data", nullptr, renderer)->CheckNode(node));
  }

  TEST(NodePredicateTest, DataTypeMatchesTheExactClassName)
  {
    auto plain = mitk::DataNode::New();
    plain->SetData(TestData::New());
    auto derived = mitk::DataNode::New();
    derived->SetData(DerivedTestData::New());
    auto empty = mitk::DataNode::New();

    struct Case
    {
      std::string type;
      bool plain, derived, empty;
    };
    // Only the exact, case-sensitive class name matches. The ancestor name BaseData matches
    // nothing, and the empty string matches nothing either. A node with no data never matches.
    const Case cases[] = {
      {"TestData", true, false, false},
      {"DerivedTestData", false, true, false},
      {"BaseData", false, false, false},
      {"testdata", false, false, false},
      {"", false, false, false},
    };
    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.type);
      auto byString = mitk::NodePredicateDataType::New(c.type);
      // The char-pointer overload must agree with the std::string one.
      auto byChars = mitk::NodePredicateDataType::New(c.type.c_str());
      EXPECT_EQ(byString->CheckNode(plain), c.plain);
      EXPECT_EQ(byString->CheckNode(derived), c.derived);
      EXPECT_EQ(byString->CheckNode(empty), c.empty);
      EXPECT_EQ(byChars->CheckNode(derived), c.derived);
    }
    // A null type name matches nothing instead of throwing.
    EXPECT_FALSE(mitk::NodePredicateDataType::New(static_cast<const char *>(nullptr))->CheckNode(plain));
    EXPECT_THROW(mitk::NodePredicateDataType::New("TestData")->CheckNode(nullptr), std::invalid_argument);

    // the template form follows the class hierarchy instead
    EXPECT_TRUE(mitk::TNodePredicateDataType<TestData>::New()->CheckNode(derived));
    // BaseData is an ancestor of TestData, so a plain TestData node matches.
    EXPECT_TRUE(mitk::TNodePredicateDataType<mitk::BaseData>::New()->CheckNode(plain));
    EXPECT_FALSE(mitk::TNodePredicateDataType<DerivedTestData>::New()->CheckNode(plain));
    // A node without data fails even the template form.
    EXPECT_FALSE(mitk::TNodePredicateDataType<TestData>::New()->CheckNode(empty));
  }

  TEST(NodePredicateTest, DataMatchesTheVeryObject)
  {
    auto data = TestData::New();
    auto node = mitk::DataNode::New();
    node->SetData(data);
    auto twin = mitk::DataNode::New();
    twin->SetData(TestData::New());
    auto empty = mitk::DataNode::New();

    // Identity, not equality: the twin holds a different TestData object and fails. A null-data
    // predicate matches only a node that has no data.
    EXPECT_TRUE(mitk::NodePredicateData::New(data)->CheckNode(node));
    EXPECT_FALSE(mitk::NodePredicateData::New(data)->CheckNode(twin));
    EXPECT_FALSE(mitk::NodePredicateData::New(data)->CheckNode(empty));
    EXPECT_TRUE(mitk::NodePredicateData::New(nullptr)->CheckNode(empty));
    EXPECT_FALSE(mitk::NodePredicateData::New(nullptr)->CheckNode(node));
    EXPECT_THROW(mitk::NodePredicateData::New(data)->CheckNode(nullptr), std::invalid_argument);
  }

  TEST(NodePredicateTest, AndOrNotTruthTables)
  {
    auto node = mitk::DataNode::New();
    auto yes = Fixed::New(true);
    auto no = Fixed::New(false);
    struct Case
    {
      const char *what;
      mitk::NodePredicateBase::Pointer predicate;
      bool expected;
    };
    const Case cases[] = {
      {"and yes yes", mitk::NodePredicateAnd::New(yes, yes).GetPointer(), true},
      {"and yes no", mitk::NodePredicateAnd::New(yes, no).GetPointer(), false},
      {"and no yes", mitk::NodePredicateAnd::New(no, yes).GetPointer(), false},
      {"and yes yes no", mitk::NodePredicateAnd::New(yes, yes, no).GetPointer(), false},
      {"or no no", mitk::NodePredicateOr::New(no, no).GetPointer(), false},
      {"or no yes", mitk::NodePredicateOr::New(no, yes).GetPointer(), true},
      {"or no no yes", mitk::NodePredicateOr::New(no, no, yes).GetPointer(), true},
      {"not yes", mitk::NodePredicateNot::New(yes).GetPointer(), false},
      {"not no", mitk::NodePredicateNot::New(no).GetPointer(), true},
      {"not (or no (and yes no))",
       mitk::NodePredicateNot::New(mitk::NodePredicateOr::New(no, mitk::NodePredicateAnd::New(yes, no))).GetPointer(),
       true},
    };
    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(c.predicate->CheckNode(node), c.expected);
    }
  }

  TEST(NodePredicateTest, CompositesWithoutChildrenThrow)
  {
    auto node = mitk::DataNode::New();
    auto emptyAnd = mitk::NodePredicateAnd::New();
    auto emptyOr = mitk::NodePredicateOr::New();
    // An empty composite throws rather than giving a vacuous true or false.
    EXPECT_THROW(emptyAnd->CheckNode(node), std::invalid_argument);
    EXPECT_THROW(emptyOr->CheckNode(node), std::invalid_argument);

    // null children are not taken
    emptyAnd->AddPredicate(nullptr);
    // The null child was not added, so the And is still empty and still throws.
    EXPECT_THROW(emptyAnd->CheckNode(node), std::invalid_argument);

    // removing the last child makes it empty again
    auto yes = Fixed::New(true);
    emptyOr->AddPredicate(yes);
    EXPECT_TRUE(emptyOr->CheckNode(node));
    emptyOr->RemovePredicate(yes);
    // Removing the only child leaves the Or empty again, so the next check throws.
    EXPECT_TRUE(emptyOr->GetPredicates().empty());
    EXPECT_THROW(emptyOr->CheckNode(node), std::invalid_argument);

    // and a composite that is asked through a storage throws there too
    auto storage = mitk::StandaloneDataStorage::New();
    storage->Add(node);
    // The storage does not catch the exception; it reaches the caller of GetSubset.
    EXPECT_THROW(storage->GetSubset(mitk::NodePredicateAnd::New()), std::invalid_argument);
  }

  TEST(NodePredicateTest, NotHoldsOneChild)
  {
    auto node = mitk::DataNode::New();
    auto yes = Fixed::New(true);
    auto no = Fixed::New(false);
    auto predicate = mitk::NodePredicateNot::New(yes);
    EXPECT_FALSE(predicate->CheckNode(node));
    // The Not holds one child, so adding a second replaces the first rather than growing the list.
    // not(no) is true.
    predicate->AddPredicate(no);
    ASSERT_EQ(predicate->GetPredicates().size(), 1u);
    EXPECT_TRUE(predicate->CheckNode(node));
    predicate->AddPredicate(nullptr);
    // The null is not taken, so the child stays no and the answer stays true.
    EXPECT_TRUE(predicate->CheckNode(node));
    EXPECT_THROW(predicate->CheckNode(nullptr), std::invalid_argument);
  }

  TEST(NodePredicateTest, SelectingFromAStorage)
  {
    auto storage = mitk::StandaloneDataStorage::New();
    std::vector<mitk::DataNode::Pointer> nodes;
    const struct
    {
      const char *name;
      bool derivedData;
      bool visible;
    } scene[] = {{"a", false, true}, {"b", true, true}, {"c", true, false}, {"d", false, false}};
    for (const auto &entry : scene)
    {
      auto node = mitk::DataNode::New();
      node->SetName(entry.name);
      if (entry.derivedData)
        node->SetData(DerivedTestData::New());
      else
        node->SetData(TestData::New());
      // SetVisibility sets the "visible" bool property that the visible predicate below reads.
      node->SetVisibility(entry.visible);
      storage->Add(node);
    }

    auto visible = mitk::NodePredicateProperty::New("visible", mitk::BoolProperty::New(true));
    auto derived = mitk::NodePredicateDataType::New("DerivedTestData");
    // Joins the names of the selected nodes in the order the storage returns them, which the
    // expected strings take as insertion order.
    auto names = [&storage](const mitk::NodePredicateBase *predicate) {
      std::string result;
      const auto subset = storage->GetSubset(predicate);
      for (const auto &node : *subset)
        result += node->GetName();
      return result;
    };
    EXPECT_EQ(names(mitk::NodePredicateAnd::New(visible, derived)), "b");
    EXPECT_EQ(names(mitk::NodePredicateOr::New(visible, derived)), "abc");
    EXPECT_EQ(names(mitk::NodePredicateNot::New(mitk::NodePredicateOr::New(visible, derived))), "d");
    EXPECT_EQ(names(mitk::NodePredicateAnd::New(mitk::NodePredicateNot::New(visible), derived)), "c");
  }
} // namespace
