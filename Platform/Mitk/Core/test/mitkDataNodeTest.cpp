// Data nodes: property storage and look-up through renderer, node and data lists, names,
// visibility, modification times, mappers and the interactor.

#include "mitkTestSupport.h"
#include <gtest/gtest.h>

#include "mitkBaseData.h"
#include "mitkColorProperty.h"
#include "mitkDataInteractor.h"
#include "mitkDataNode.h"
#include "mitkLevelWindowProperty.h"
#include "mitkMapper.h"
#include "mitkProperties.h"
#include "mitkStringProperty.h"

#include <string>
#include <vector>

namespace
{
  using mitk::test::TestData;
  using mitk::test::ModifiedCounter;

  // A Mapper subclass that adds nothing of its own, so a node has concrete objects to put in its
  // mapper slots. The constructor is protected, so instances come only from New().
  class TestMapper : public mitk::Mapper
  {
  public:
    mitkClassMacro(TestMapper, mitk::Mapper);
    itkFactorylessNewMacro(Self);

  protected:
    TestMapper() = default;
  };

  // A DataInteractor subclass that adds nothing of its own, so a node has a concrete interactor to
  // hold. Like TestMapper, it is made only through New().
  class TestInteractor : public mitk::DataInteractor
  {
  public:
    mitkClassMacro(TestInteractor, mitk::DataInteractor);
    itkFactorylessNewMacro(Self);

  protected:
    TestInteractor() = default;
  };

  // Renderers serve only as keys here, so any distinct non-null address will do.
  int rendererKeyA = 0;
  int rendererKeyB = 0;
  // Each pointer is the address of its own int, so rendererA and rendererB differ from each other
  // and from nullptr. In these tests, nullptr selects the node's own list rather than a renderer's
  // list.
  const mitk::BaseRenderer *const rendererA = reinterpret_cast<const mitk::BaseRenderer *>(&rendererKeyA);
  const mitk::BaseRenderer *const rendererB = reinterpret_cast<const mitk::BaseRenderer *>(&rendererKeyB);

  // Returns -1 when the look-up fails. EXPECT_TRUE records a failure tagged with the key and the
  // test goes on, unlike ASSERT. For example, a missing key gives a failure plus -1, which then
  // also fails the caller's comparison.
  int IntValue(const mitk::DataNode &node, const char *key, const mitk::BaseRenderer *renderer = nullptr)
  {
    int value = -1;
    EXPECT_TRUE(node.GetIntProperty(key, value, renderer)) << key;
    return value;
  }

  // The test runs once with the node's list (nullptr) and once with rendererA's list. For each, a
  // setter of the class already stored must write into that object instead of swapping it.
  TEST(DataNodeTest, SettingTheStoredClassAssignsIntoTheStoredObject)
  {
    for (const mitk::BaseRenderer *renderer : {static_cast<const mitk::BaseRenderer *>(nullptr), rendererA})
    {
      SCOPED_TRACE(renderer ? "renderer list" : "node list");
      auto node = mitk::DataNode::New();
      node->SetBoolProperty("visible", true, renderer);
      auto *stored = dynamic_cast<mitk::BoolProperty *>(node->GetProperty("visible", renderer));
      ASSERT_NE(stored, nullptr);
      ModifiedCounter counter(stored);

      node->SetBoolProperty("visible", false, renderer);
      EXPECT_EQ(node->GetProperty("visible", renderer), stored);
      EXPECT_FALSE(stored->GetValue());
      // Changing true to false gives one counted modification of the object first stored.
      EXPECT_EQ(counter.Count(), 1);

      // A new BoolProperty that holds the same false value leaves the count at 1. SetVisibility
      // then goes through the same stored object and raises the count to 2.
      node->SetProperty("visible", mitk::BoolProperty::New(false), renderer);
      EXPECT_EQ(counter.Count(), 1);
      node->SetVisibility(true, renderer);
      EXPECT_EQ(node->GetProperty("visible", renderer), stored);
      EXPECT_EQ(counter.Count(), 2);

      // another class replaces the object; the old one hears nothing
      node->SetIntProperty("visible", 1, renderer);
      EXPECT_NE(node->GetProperty("visible", renderer), stored);
      EXPECT_TRUE(stored->GetValue());
      EXPECT_EQ(counter.Count(), 2);

      // ReplaceProperty always stores the object given
      auto replacement = mitk::IntProperty::New(1);
      node->ReplaceProperty("visible", replacement, renderer);
      EXPECT_EQ(node->GetProperty("visible", renderer), replacement.GetPointer());
    }
  }

  // The first round of setters creates the color, opacity, name and level-window objects, and
  // their addresses are kept. The second round, which uses the array and std::string overloads,
  // must write into those same objects, and the getters must read back the second values.
  TEST(DataNodeTest, TypedSettersAssignIntoExistingObjects)
  {
    auto node = mitk::DataNode::New();
    node->SetColor(1.0f, 0.0f, 0.0f);
    node->SetOpacity(0.5f);
    node->SetName("first");
    node->SetLevelWindow(mitk::LevelWindow(10.0, 4.0));
    mitk::BaseProperty *color = node->GetProperty("color");
    mitk::BaseProperty *opacity = node->GetProperty("opacity");
    mitk::BaseProperty *name = node->GetProperty("name");
    mitk::BaseProperty *levelWindow = node->GetProperty("levelwindow");

    const float rgb[3] = {0.0f, 0.5f, 1.0f};
    node->SetColor(rgb);
    node->SetOpacity(0.25f);
    node->SetName(std::string("second"));
    node->SetLevelWindow(mitk::LevelWindow(20.0, 8.0));

    EXPECT_EQ(node->GetProperty("color"), color);
    EXPECT_EQ(node->GetProperty("opacity"), opacity);
    EXPECT_EQ(node->GetProperty("name"), name);
    EXPECT_EQ(node->GetProperty("levelwindow"), levelWindow);

    float readColor[3] = {-1.0f, -1.0f, -1.0f};
    float readOpacity = -1.0f;
    mitk::LevelWindow readLevelWindow;
    ASSERT_TRUE(node->GetColor(readColor));
    EXPECT_EQ(readColor[0], 0.0f);
    EXPECT_EQ(readColor[1], 0.5f);
    EXPECT_EQ(readColor[2], 1.0f);
    ASSERT_TRUE(node->GetOpacity(readOpacity));
    EXPECT_EQ(readOpacity, 0.25f);
    EXPECT_EQ(node->GetName(), "second");
    ASSERT_TRUE(node->GetLevelWindow(readLevelWindow));
    // LevelWindow(20.0, 8.0) is level 20 and window 8. EXPECT_DOUBLE_EQ allows for rounding in the
    // conversion.
    EXPECT_DOUBLE_EQ(readLevelWindow.GetLevel(), 20.0);
    EXPECT_DOUBLE_EQ(readLevelWindow.GetWindow(), 8.0);
  }

  // "layer" is set on three levels: the data holds 1, the node's list holds 2 and rendererA's list
  // holds 3. Each other key lives on one level only.
  TEST(DataNodeTest, LookUpGoesFromRendererToNodeToData)
  {
    auto data = TestData::New();
    data->SetProperty("layer", mitk::IntProperty::New(1));
    data->SetProperty("only data", mitk::IntProperty::New(10));
    auto node = mitk::DataNode::New();
    node->SetData(data);
    node->SetIntProperty("layer", 2);
    node->SetIntProperty("only node", 20);
    node->SetIntProperty("layer", 3, rendererA);

    struct Case
    {
      const char *key;
      const mitk::BaseRenderer *renderer;
      int expected;
    };
    // Trace for {"layer", rendererB}: rendererB has no list, so that step finds nothing. The
    // node's 2 is then found before the data's 1 is reached.
    const Case cases[] = {
      {"layer", nullptr, 2},     // node list before data list
      {"layer", rendererA, 3},   // renderer list before node list
      {"layer", rendererB, 2},   // a renderer without its own value sees the node's
      {"only node", rendererA, 20},
      {"only data", nullptr, 10},
      {"only data", rendererA, 10},
    };
    for (const auto &c : cases)
    {
      SCOPED_TRACE(std::string(c.key) + (c.renderer == rendererA ? " A" : c.renderer ? " B" : " global"));
      EXPECT_EQ(IntValue(*node, c.key, c.renderer), c.expected);
    }

    // Passing false as the third argument stops the search before the data's list. So "only data"
    // is null both without a renderer and for rendererA, while "only node" is still found through
    // the node's list.
    EXPECT_EQ(node->GetProperty("only data", nullptr, false), nullptr);
    EXPECT_EQ(node->GetProperty("only data", rendererA, false), nullptr);
    EXPECT_NE(node->GetProperty("only node", rendererA, false), nullptr);
    EXPECT_EQ(node->GetProperty("missing", rendererA), nullptr);
    // A null key yields null rather than a match.
    EXPECT_EQ(node->GetProperty(nullptr), nullptr);

    // a value set for one renderer stays out of the node's list
    EXPECT_EQ(node->GetPropertyList()->GetProperty("layer"), node->GetProperty("layer"));
    // The node's list still holds 2, not rendererA's 3.
    EXPECT_EQ(dynamic_cast<mitk::IntProperty *>(node->GetPropertyList()->GetProperty("layer"))->GetValue(), 2);

    // looking up does not make lists for renderers
    EXPECT_EQ(node->GetPropertyListRenderers().size(), 1u);
    EXPECT_EQ(node->GetPropertyListRenderers().front(), rendererA);
    EXPECT_NE(node->GetPropertyList(rendererB), nullptr);
    EXPECT_EQ(node->GetPropertyListRenderers().size(), 2u);
  }

  TEST(DataNodeTest, AddPropertyKeepsWhatIsFoundUnlessOverwriting)
  {
    auto data = TestData::New();
    data->SetProperty("from data", mitk::IntProperty::New(1));
    auto node = mitk::DataNode::New();
    node->SetData(data);
    node->SetIntProperty("layer", 1);

    // Without the overwrite flag, the existing 1 is kept and the new 2 is dropped.
    node->AddProperty("layer", mitk::IntProperty::New(2));
    EXPECT_EQ(IntValue(*node, "layer"), 1);
    node->AddProperty("layer", mitk::IntProperty::New(3), nullptr, true);
    EXPECT_EQ(IntValue(*node, "layer"), 3);

    // for a renderer, a value the renderer sees through the node's list counts as found
    node->AddProperty("layer", mitk::IntProperty::New(4), rendererA);
    // rendererA already sees the node's 3, so nothing is added to its own list.
    EXPECT_EQ(node->GetPropertyList(rendererA)->GetProperty("layer"), nullptr);
    // With overwrite, 5 goes into rendererA's list, and the node's list keeps 3.
    node->AddProperty("layer", mitk::IntProperty::New(5), rendererA, true);
    EXPECT_EQ(IntValue(*node, "layer", rendererA), 5);
    EXPECT_EQ(IntValue(*node, "layer"), 3);

    // so does a value of the data
    node->AddProperty("from data", mitk::IntProperty::New(6));
    // "from data" is found in the data, so the node's own list receives nothing.
    EXPECT_EQ(node->GetPropertyList()->GetProperty("from data"), nullptr);

    // A key found on no level is added.
    node->AddProperty("new", mitk::IntProperty::New(7));
    EXPECT_EQ(IntValue(*node, "new"), 7);
  }

  TEST(DataNodeTest, Name)
  {
    auto node = mitk::DataNode::New();
    EXPECT_EQ(node->GetName(), "");
    std::string name = "unchanged";
    // With no name set, GetName(std::string&) returns false and leaves the argument untouched. The
    // no-argument form returns an empty string instead.
    EXPECT_FALSE(node->GetName(name));
    EXPECT_EQ(name, "unchanged");

    node->SetName("fibers");
    EXPECT_EQ(node->GetName(), "fibers");
    EXPECT_TRUE(node->GetName(name));
    EXPECT_EQ(name, "fibers");

    // A null char pointer is ignored, so the earlier name stays.
    node->SetName(static_cast<const char *>(nullptr));
    EXPECT_EQ(node->GetName(), "fibers");

    // a name of another class under "name" is no name
    node->ReplaceProperty("name", mitk::IntProperty::New(3));
    EXPECT_EQ(node->GetName(), "");

    // The third argument names the key to read. Here the key is "title", found in rendererA's
    // list.
    node->SetStringProperty("title", "shown", rendererA);
    EXPECT_TRUE(node->GetName(name, rendererA, "title"));
    EXPECT_EQ(name, "shown");
  }

  TEST(DataNodeTest, IsOnAndIsVisibleDefaults)
  {
    auto node = mitk::DataNode::New();
    EXPECT_TRUE(node->IsVisible());
    EXPECT_TRUE(node->IsVisible(rendererA));
    // The third argument is the result used when "visible" is missing. The default form gives
    // true, so an empty node counts as visible unless false is passed.
    EXPECT_FALSE(node->IsVisible(nullptr, "visible", false));
    EXPECT_TRUE(node->IsOn("anything", nullptr));
    EXPECT_FALSE(node->IsOn("anything", rendererA, false));
    EXPECT_FALSE(node->IsSelected());

    bool visible = true;
    // GetVisibility returns false when no "visible" property exists.
    EXPECT_FALSE(node->GetVisibility(visible, nullptr));

    node->SetVisibility(false);
    node->SetVisibility(true, rendererA);
    EXPECT_FALSE(node->IsVisible());
    EXPECT_TRUE(node->IsVisible(rendererA));
    // rendererB has no list of its own and falls back to the node's false. GetVisibility reports
    // true because a value was found.
    EXPECT_FALSE(node->IsVisible(rendererB));
    EXPECT_TRUE(node->GetVisibility(visible, rendererB));
    EXPECT_FALSE(visible);

    // a property of another class does not count as on or off
    node->SetIntProperty("flag", 0);
    // An IntProperty of 0 under "flag" is treated as missing, so the default decides the result.
    EXPECT_TRUE(node->IsOn("flag", nullptr));
    EXPECT_FALSE(node->IsOn("flag", nullptr, false));

    // Selection set for rendererA does not reach the node's list.
    node->SetSelected(true, rendererA);
    EXPECT_TRUE(node->IsSelected(rendererA));
    EXPECT_FALSE(node->IsSelected());
  }

  // RemoveRendererPropertyLists is static. It drops one renderer's list from every node alive at
  // the call, and leaves the lists of other renderers and the nodes' own lists in place.
  TEST(DataNodeTest, ARenderersListsGoFromEveryNodeAtOnce)
  {
    auto first = mitk::DataNode::New();
    auto second = mitk::DataNode::New();
    auto bare = mitk::DataNode::New();
    first->SetIntProperty("layer", 1);
    first->SetIntProperty("layer", 5, rendererA);
    first->SetIntProperty("layer", 6, rendererB);
    second->SetIntProperty("layer", 7, rendererA);
    {
      auto gone = mitk::DataNode::New(); // a node that dies first is not reached afterwards
      gone->SetIntProperty("layer", 8, rendererA);
    }

    mitk::DataNode::RemoveRendererPropertyLists(nullptr); // nothing to drop
    mitk::DataNode::RemoveRendererPropertyLists(rendererA);
    EXPECT_EQ(first->GetPropertyListRenderers(), std::vector<const mitk::BaseRenderer *>{rendererB});
    EXPECT_TRUE(second->GetPropertyListRenderers().empty());
    EXPECT_TRUE(bare->GetPropertyListRenderers().empty());
    // With rendererA's list gone, look-ups for rendererA fall back to the node's 1.
    EXPECT_EQ(IntValue(*first, "layer", rendererA), 1); // back to the node's own value
    EXPECT_EQ(IntValue(*first, "layer", rendererB), 6);

    // a list made afterwards for the same address starts empty, and goes again in turn
    EXPECT_TRUE(second->GetPropertyList(rendererA)->IsEmpty());
    second->SetIntProperty("layer", 9, rendererA);
    EXPECT_EQ(IntValue(*second, "layer", rendererA), 9);
    mitk::DataNode::RemoveRendererPropertyLists(rendererA);
    mitk::DataNode::RemoveRendererPropertyLists(rendererB);
    EXPECT_TRUE(first->GetPropertyListRenderers().empty());
    EXPECT_TRUE(second->GetPropertyListRenderers().empty());
  }

  TEST(DataNodeTest, MTimeCoversThePropertyLists)
  {
    auto node = mitk::DataNode::New();
    node->SetIntProperty("global", 1);
    node->SetIntProperty("per renderer", 1, rendererA);
    auto *global = dynamic_cast<mitk::IntProperty *>(node->GetProperty("global"));
    auto *perRenderer = dynamic_cast<mitk::IntProperty *>(node->GetProperty("per renderer", rendererA));
    ASSERT_NE(global, nullptr);
    ASSERT_NE(perRenderer, nullptr);

    auto mtime = node->GetMTime();
    // Changing a value inside a stored property raises the node's MTime. This holds for both the
    // node's list and a renderer's list.
    global->SetValue(2);
    EXPECT_GT(node->GetMTime(), mtime);

    mtime = node->GetMTime();
    perRenderer->SetValue(2);
    EXPECT_GT(node->GetMTime(), mtime);

    mtime = node->GetMTime();
    // The stored object already holds 2, so no modification reaches the node and its MTime stays
    // the same.
    node->SetIntProperty("global", 2); // equal value
    EXPECT_EQ(node->GetMTime(), mtime);

    // Setting data raises the MTime even though no property changed.
    node->SetData(TestData::New());
    EXPECT_GT(node->GetMTime(), mtime);
  }

  TEST(DataNodeTest, MappersAndInteractorKnowTheirNode)
  {
    // The mapper and interactor are made outside the inner scope, so they outlive the node. This
    // lets the test check their node pointers after the node is destroyed.
    auto mapper2D = TestMapper::New();
    auto mapper3D = TestMapper::New();
    auto interactor = TestInteractor::New();
    {
      auto node = mitk::DataNode::New();
      EXPECT_EQ(node->GetMapper(mitk::Standard2D), nullptr);

      node->SetMapper(mitk::Standard2D, mapper2D);
      node->SetMapper(mitk::Standard3D, mapper3D);
      node->SetDataInteractor(interactor);
      EXPECT_EQ(node->GetMapper(mitk::Standard2D), mapper2D.GetPointer());
      EXPECT_EQ(node->GetMapper(mitk::Standard3D), mapper3D.GetPointer());
      // An id for which no mapper was set gives null.
      EXPECT_EQ(node->GetMapper(7), nullptr);
      EXPECT_EQ(mapper2D->GetDataNode(), node.GetPointer());
      EXPECT_EQ(mapper3D->GetDataNode(), node.GetPointer());
      EXPECT_EQ(node->GetDataInteractor(), interactor.GetPointer());
      EXPECT_EQ(interactor->GetDataNode(), node.GetPointer());

      // a replaced mapper or interactor lets go of the node
      auto replacement = TestMapper::New();
      node->SetMapper(mitk::Standard3D, replacement);
      EXPECT_EQ(mapper3D->GetDataNode(), nullptr);
      EXPECT_EQ(replacement->GetDataNode(), node.GetPointer());
      node->SetDataInteractor(nullptr);
      EXPECT_EQ(interactor->GetDataNode(), nullptr);
      // The interactor is set again, so that only the node's destruction can clear its pointer
      // below.
      node->SetDataInteractor(interactor);
    }
    // a destroyed node leaves no dangling node pointer behind
    EXPECT_EQ(mapper2D->GetDataNode(), nullptr);
    EXPECT_EQ(interactor->GetDataNode(), nullptr);
  }

  TEST(DataNodeTest, MapperDefaultPropertiesDoNotOverwrite)
  {
    auto node = mitk::DataNode::New();
    // Visibility is set before the defaults, to show that a plain SetDefaultProperties call keeps
    // the existing false. Missing keys such as "layer" (0) and the name are still added.
    node->SetVisibility(false);
    mitk::Mapper::SetDefaultProperties(node);
    EXPECT_FALSE(node->IsVisible());
    EXPECT_EQ(IntValue(*node, "layer"), 0);
    EXPECT_EQ(node->GetName(), mitk::DataNode::NO_NAME_VALUE());

    // Passing true as the third argument lets the defaults overwrite, so visibility becomes true
    // again.
    mitk::Mapper::SetDefaultProperties(node, nullptr, true);
    EXPECT_TRUE(node->IsVisible());
    // A null node is passed as well. The test only requires that the call returns.
    mitk::Mapper::SetDefaultProperties(nullptr);
  }
} // namespace
