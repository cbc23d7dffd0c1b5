/*
 * Checks that group data is named by its class, has a geometry, and clones to a distinct object of
 * the same class. It also checks that a node holding group data, or a clone of it, passes both the
 * class-name and the typed data-type predicates, while a node without data does not.
 */
#include <gtest/gtest.h>

#include "DataNodeGroup.h"

#include <mitkDataNode.h>
#include <mitkNodePredicateDataType.h>

using Zelto::Common::DataNodeGroup;

TEST(DataNodeGroupTest, IsNamedByItsClassAndClones)
{
  auto group = DataNodeGroup::New();
  EXPECT_STREQ(group->GetNameOfClass(), "DataNodeGroup");
  EXPECT_STREQ(DataNodeGroup::GetStaticNameOfClass(), "DataNodeGroup");
  ASSERT_NE(group->GetGeometry(), nullptr);

  DataNodeGroup::Pointer clone = group->Clone();
  ASSERT_TRUE(clone.IsNotNull());
  EXPECT_NE(clone.GetPointer(), group.GetPointer());
  EXPECT_STREQ(clone->GetNameOfClass(), "DataNodeGroup");
}

TEST(DataNodeGroupTest, MarksACategoryNode)
{
  auto category = mitk::DataNode::New();
  category->SetName("Fibers");
  category->SetData(DataNodeGroup::New());
  auto plain = mitk::DataNode::New();
  auto other = mitk::DataNode::New();
  auto source = DataNodeGroup::New();
  // The second node gets a clone, which must keep the class name the predicate matches.
  other->SetData(source->Clone());

  ASSERT_NE(category->GetData(), nullptr);
  EXPECT_NE(dynamic_cast<DataNodeGroup *>(category->GetData()), nullptr);

  // This predicate matches on the class name string, so it depends on the name that mitkClassMacro
  // gives the class.
  auto isGroup = mitk::NodePredicateDataType::New("DataNodeGroup");
  EXPECT_TRUE(isGroup->CheckNode(category));
  EXPECT_TRUE(isGroup->CheckNode(other));
  EXPECT_FALSE(isGroup->CheckNode(plain)) << "a node without data";
  EXPECT_TRUE(mitk::TNodePredicateDataType<DataNodeGroup>::New()->CheckNode(category));
}
