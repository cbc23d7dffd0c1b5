/*
 * Checks the predicate factories and NodePredicateImageInfo on nodes built here. The factories are
 * checked on shapes, images, surfaces and nodes carrying string or bool properties.
 * NodePredicateImageInfo is checked on images of chosen pixel types and sizes. Each test builds
 * its nodes directly; only the AtLeastOne test uses a storage.
 */
#include "Predicate.h"

#include <DataNodeGroup.h>
#include <mitkCone.h>
#include <mitkCuboid.h>
#include <mitkCylinder.h>
#include <mitkEllipsoid.h>
#include <mitkImage.h>
#include <mitkPixelType.h>
#include <mitkStandaloneDataStorage.h>
#include <mitkSurface.h>

#include <gtest/gtest.h>

namespace
{
  // Wraps data in a new node that is not added to any storage.
  mitk::DataNode::Pointer NodeWith(mitk::BaseData *data)
  {
    auto node = mitk::DataNode::New();
    node->SetData(data);
    return node;
  }

  // The image's dimension is the number of sizes given, and its pixel type is a scalar TPixel.
  template <typename TPixel>
  mitk::DataNode::Pointer ImageNode(std::vector<unsigned int> sizes)
  {
    auto image = mitk::Image::New();
    image->Initialize(mitk::MakeScalarPixelType<TPixel>(), static_cast<unsigned int>(sizes.size()), sizes.data());
    return NodeWith(image);
  }
} // namespace

TEST(PredicateTest, SelectionObjectTypeMatchesEveryShapeAndNothingElse)
{
  // The "SelectionObject" and "BoundingObject" names both accept each of the four shapes, and
  // "SelectionObject" rejects images and surfaces.
  auto selection = Zelto::Predicate::GetPredicateFor("SelectionObject");
  auto bounding = Zelto::Predicate::GetPredicateFor("BoundingObject");
  for (mitk::BaseData::Pointer shape : std::vector<mitk::BaseData::Pointer>{
         mitk::Cuboid::New().GetPointer(), mitk::Ellipsoid::New().GetPointer(), mitk::Cone::New().GetPointer(),
         mitk::Cylinder::New().GetPointer()})
  {
    auto node = NodeWith(shape);
    EXPECT_TRUE(selection->CheckNode(node)) << shape->GetNameOfClass();
    EXPECT_TRUE(bounding->CheckNode(node)) << shape->GetNameOfClass();
  }
  auto image = ImageNode<float>({4, 4, 4});
  EXPECT_FALSE(selection->CheckNode(image));
  EXPECT_FALSE(selection->CheckNode(NodeWith(mitk::Surface::New())));

  EXPECT_TRUE(Zelto::Predicate::GetPredicateFor("Image")->CheckNode(image));
  EXPECT_FALSE(Zelto::Predicate::GetPredicateFor("Image")->CheckNode(NodeWith(mitk::Cuboid::New())));
  // An empty or unknown class name gives a predicate that matches nothing.
  EXPECT_FALSE(Zelto::Predicate::GetPredicateFor("")->CheckNode(image));
  EXPECT_FALSE(Zelto::Predicate::GetPredicateFor("NoSuchClass")->CheckNode(image));

  // The bounding-object predicate is made of exactly four predicates.
  auto order = Zelto::Predicate::IsBoundingObjectPredicate();
  ASSERT_EQ(order->GetPredicates().size(), 4u);
}

TEST(PredicateTest, PropertyPredicates)
{
  auto without = mitk::DataNode::New();
  auto withString = mitk::DataNode::New();
  withString->SetStringProperty("group_name", "TractGroup");
  auto otherString = mitk::DataNode::New();
  otherString->SetStringProperty("group_name", "ActiveROI");
  auto falseBool = mitk::DataNode::New();
  falseBool->SetBoolProperty("Anat", false);
  auto trueBool = mitk::DataNode::New();
  trueBool->SetBoolProperty("Anat", true);

  auto byChars = Zelto::Predicate::Property("group_name", "TractGroup");
  // The C-string and std::string forms of Property must behave the same: a match needs the
  // property present with that exact value.
  auto byString = Zelto::Predicate::Property("group_name", std::string("TractGroup"));
  for (auto &p : {byChars, byString})
  {
    EXPECT_TRUE(p->CheckNode(withString));
    EXPECT_FALSE(p->CheckNode(otherString));
    EXPECT_FALSE(p->CheckNode(without));
  }

  auto isFalse = Zelto::Predicate::Property("Anat", false);
  EXPECT_TRUE(isFalse->CheckNode(falseBool));
  EXPECT_FALSE(isFalse->CheckNode(without)); // missing does not match, also for false
  EXPECT_FALSE(isFalse->CheckNode(trueBool));

  // NotProperty matches a node without the property as well as one with a different value.
  auto notTrue = Zelto::Predicate::NotProperty<bool>("Anat", true);
  EXPECT_TRUE(notTrue->CheckNode(without));
  EXPECT_TRUE(notTrue->CheckNode(falseBool));
  EXPECT_FALSE(notTrue->CheckNode(trueBool));
}

TEST(PredicateTest, NotHelperObject)
{
  // A node without the "helper object" property, or with it set to false, passes; only true is
  // rejected.
  auto predicate = Zelto::Predicate::NotHelperObject();
  auto plain = mitk::DataNode::New();
  auto notHelper = mitk::DataNode::New();
  notHelper->SetBoolProperty("helper object", false);
  auto helper = mitk::DataNode::New();
  helper->SetBoolProperty("helper object", true);
  EXPECT_TRUE(predicate->CheckNode(plain));
  EXPECT_TRUE(predicate->CheckNode(notHelper));
  EXPECT_FALSE(predicate->CheckNode(helper));
}

TEST(PredicateTest, AtLeastOne)
{
  auto storage = mitk::StandaloneDataStorage::New();
  auto node = NodeWith(Zelto::Common::DataNodeGroup::New());
  node->SetVisibility(false);
  storage->Add(node);

  // The third argument restricts the search to visible nodes and the fourth leaves out helper
  // objects. An unknown type, an empty type or a null storage gives false.
  EXPECT_TRUE(Zelto::Predicate::AtLeastOne("DataNodeGroup", storage, false, false));
  EXPECT_FALSE(Zelto::Predicate::AtLeastOne("DataNodeGroup", storage, true, false));
  node->SetVisibility(true);
  EXPECT_TRUE(Zelto::Predicate::AtLeastOne("DataNodeGroup", storage, true, false));

  node->SetBoolProperty("helper object", true); // a tracking output
  EXPECT_FALSE(Zelto::Predicate::AtLeastOne("DataNodeGroup", storage, true, true));
  EXPECT_TRUE(Zelto::Predicate::AtLeastOne("DataNodeGroup", storage, true, false));

  EXPECT_FALSE(Zelto::Predicate::AtLeastOne("NoSuchClass", storage, false, false));
  EXPECT_FALSE(Zelto::Predicate::AtLeastOne("", storage, false, false));
  EXPECT_FALSE(Zelto::Predicate::AtLeastOne("DataNodeGroup", nullptr, false, false));
}

// The RGB predicate accepts only four-dimensional unsigned char scalar images whose last axis has
// size 3. It rejects four components, a float or signed char pixel, and a three-dimensional image.
TEST(NodePredicateImageInfoTest, RGBPredicate)
{
  auto rgb = Zelto::Predicate::GetRGBPredicate();
  EXPECT_STREQ(rgb->GetNameOfClass(), "NodePredicateImageInfo");
  EXPECT_TRUE(rgb->CheckNode(ImageNode<unsigned char>({10, 10, 10, 3})));
  EXPECT_FALSE(rgb->CheckNode(ImageNode<unsigned char>({10, 10, 10, 4})));
  EXPECT_FALSE(rgb->CheckNode(ImageNode<float>({10, 10, 10, 3})));
  EXPECT_FALSE(rgb->CheckNode(ImageNode<unsigned char>({10, 10, 10})));
  EXPECT_FALSE(rgb->CheckNode(ImageNode<char>({10, 10, 10, 3})));

  // three components per pixel: not a scalar image
  auto rgbPixels = mitk::Image::New();
  unsigned int sizes[4] = {10, 10, 10, 3};
  // The same sizes, but with each pixel holding three components.
  rgbPixels->Initialize(mitk::MakePixelType<itk::RGBPixel<unsigned char>>(), 4, sizes);
  EXPECT_FALSE(rgb->CheckNode(NodeWith(rgbPixels)));
}

// A freshly built predicate accepts an image of any pixel type and any dimension. It rejects a
// node without image data and throws invalid_argument, with a fixed message, for a null node.
TEST(NodePredicateImageInfoTest, AsConstructedAcceptsEveryImageOnly)
{
  auto predicate = mitk::NodePredicateImageInfo::New();
  EXPECT_TRUE(predicate->CheckNode(ImageNode<short>({3, 4})));
  EXPECT_TRUE(predicate->CheckNode(ImageNode<double>({3, 4, 5, 6})));
  EXPECT_FALSE(predicate->CheckNode(NodeWith(mitk::Surface::New())));
  EXPECT_FALSE(predicate->CheckNode(mitk::DataNode::New()));
  EXPECT_THROW(predicate->CheckNode(nullptr), std::invalid_argument);
  try
  {
    predicate->CheckNode(nullptr);
  }
  catch (const std::invalid_argument &e)
  {
    EXPECT_STREQ(e.what(), "NodePredicateImageInfo: invalid node");
  }
}

TEST(NodePredicateImageInfoTest, AxisBeyondTheDimensionIsAskedOfTheImage)
{
  auto predicate = mitk::NodePredicateImageInfo::New();
  // allowedSizes maps an axis to the sizes allowed on it; an axis with no entry accepts any size.
  predicate->allowedSizes[3] = {1};
  EXPECT_TRUE(predicate->CheckNode(ImageNode<float>({5, 5, 5}))); // the image answers 1
  EXPECT_FALSE(predicate->CheckNode(ImageNode<float>({5, 5, 5, 2})));

  // Axis 0 now allows only 4 or 6, so a size of 5 fails even though axis 3 still passes.
  predicate->allowedSizes[0] = {4, 6};
  EXPECT_FALSE(predicate->CheckNode(ImageNode<float>({5, 5, 5})));
  EXPECT_TRUE(predicate->CheckNode(ImageNode<float>({6, 5, 5})));
}

// Setting the same pixel type again leaves the modification time alone; a different one advances
// it. The pixel type then filters by exact type, so unsigned short fails where short passes.
TEST(NodePredicateImageInfoTest, SetPixelTypeModifiesOnlyOnChange)
{
  auto predicate = mitk::NodePredicateImageInfo::New();
  predicate->SetPixelType("float");
  const auto time = predicate->GetMTime();
  predicate->SetPixelType("float");
  EXPECT_EQ(predicate->GetMTime(), time);
  predicate->SetPixelType("short");
  EXPECT_GT(predicate->GetMTime(), time);
  EXPECT_TRUE(predicate->CheckNode(ImageNode<short>({2, 2, 2})));
  EXPECT_FALSE(predicate->CheckNode(ImageNode<unsigned short>({2, 2, 2})));
}
