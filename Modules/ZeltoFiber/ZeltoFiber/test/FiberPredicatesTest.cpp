/*
 * Checks the fiber node classifications against a table of nodes. Each Case wraps data from
 * MakeImage or a stock data type in a node, sets properties through Bool or Group, and gives the
 * answer expected from every predicate. ClassifiesNodes asks all the predicates, and the plain
 * IsTract, IsTractGroup and IsActiveROI checks, about each case under a trace of its name, so a
 * failure names the case. GroupMarkers fixes the three marker strings the group cases depend on.
 */
#include "FiberPredicates.h"

#include <DataNodeGroup.h>
#include <mitkCuboid.h>
#include <mitkDataNode.h>
#include <mitkFiberBundle.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkImage.h>
#include <mitkPixelType.h>
#include <mitkSurface.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
  // Stands for the multi-label segmentation, recognised by its class name alone.
  class LabelSetImage : public mitk::Image
  {
  public:
    mitkClassMacro(LabelSetImage, mitk::Image);
    itkFactorylessNewMacro(Self);
  };

  // Shapes a scalar image of TPixel with one dimension per entry of sizes, so {4, 5, 6} gives a 3D
  // image and {3, 3, 3, 9} a 4D one with 9 volumes. Passing an existing object, such as a
  // LabelSetImage, lets the same call shape a subclass; the default makes a new plain image on
  // each call.
  template <typename TPixel>
  mitk::Image::Pointer MakeImage(std::vector<unsigned int> sizes, mitk::Image::Pointer image = mitk::Image::New())
  {
    image->Initialize(mitk::MakeScalarPixelType<TPixel>(), static_cast<unsigned int>(sizes.size()), sizes.data());
    return image;
  }

  // Wraps data, which may be null, in a new node and then runs the optional property setter on it;
  // an empty function is skipped.
  mitk::DataNode::Pointer Node(mitk::BaseData *data, std::function<void(mitk::DataNode &)> properties = {})
  {
    auto node = mitk::DataNode::New();
    node->SetData(data);
    if (properties)
      properties(*node);
    return node;
  }

  // The key is captured as a pointer, so it must outlive the setter; the string literals used here
  // do.
  std::function<void(mitk::DataNode &)> Bool(const char *key, bool value)
  {
    return [=](mitk::DataNode &node) { node.SetBoolProperty(key, value); };
  }

  // Writes the "group_name" property that GroupMarkers checks as GroupPropertyName.
  std::function<void(mitk::DataNode &)> Group(const char *value)
  {
    return [=](mitk::DataNode &node) { node.SetStringProperty("group_name", value); };
  }

  // What each classification says of one node.
  struct ExpectedKinds
  {
    // Fields follow the column order of the table header in Cases, so each brace list below reads
    // across those columns.
    bool mask, roi, tract, tractGroup, activeROI, anat, rgb, tensors, maxima, maximaWithNotAPeaks;
  };

  struct Case
  {
    std::string name;
    mitk::DataNode::Pointer node;
    ExpectedKinds expected;
  };

  std::vector<Case> Cases()
  {
    //                 mask   roi    tract  group  active anat   rgb    tensor maxima +notA
    const ExpectedKinds mask{true, true, false, false, false, false, false, false, false, false};
    const ExpectedKinds roi{false, true, false, false, false, false, false, false, false, false};
    const ExpectedKinds anat{false, false, false, false, false, true, false, false, false, false};
    const ExpectedKinds none{false, false, false, false, false, false, false, false, false, false};
    const ExpectedKinds tract{false, false, true, false, false, false, false, false, false, false};
    // Peak-like float images also count as anatomical images. The NotAPeaks-tolerant maxima answer
    // matches the plain one unless a case changes it.
    const ExpectedKinds peaks{false, false, false, false, false, true, false, false, true, true};
    const ExpectedKinds tensorAndPeaks{false, false, false, false, false, true, false, true, true, true};
    const ExpectedKinds rgb{false, false, false, false, false, true, true, false, false, false};

    // Copies an expected set and applies one change to it. For example, with(tract, ...) sets
    // tractGroup and gives a tract that is also a tract group.
    auto with = [](ExpectedKinds e, auto change)
    {
      change(e);
      return e;
    };
    // A fresh 4 x 5 x 6 image on each call, so no two nodes share data.
    auto image3D = [] { return MakeImage<short>({4, 5, 6}); };

    // The table shows what decides each kind. The binary 4D image is no mask and no ROI, but the
    // same 4D shape as a label-set image is an ROI. Segmentation and helper flags clear every
    // kind, except rgb for the 3-volume unsigned-char helper. Float images with 3 or 9 volumes are
    // maxima, 6 float volumes are also tensors, and 18 float or 6 short volumes are only
    // anatomical.
    return {
      {"binary 3D image", Node(image3D(), Bool("binary", true)), mask},
      {"3D image, binary false", Node(image3D(), Bool("binary", false)), anat},
      {"3D image without binary", Node(image3D()), anat},
      {"binary 4D image", Node(MakeImage<short>({4, 5, 6, 2}), Bool("binary", true)), none},
      {"binary label-set image", Node(MakeImage<short>({4, 5, 6, 2}, LabelSetImage::New().GetPointer()),
                                      Bool("binary", true)),
       roi},
      {"label-set image", Node(MakeImage<unsigned short>({4, 5, 6}, LabelSetImage::New().GetPointer())), roi},
      {"surface", Node(mitk::Surface::New()), roi},
      {"cuboid", Node(mitk::Cuboid::New()), roi},
      {"segmentation image", Node(image3D(), Bool("segmentation", true)), none},
      {"segmentation mask image", Node(image3D(), Bool("org.mitk.views.segmentation.ismask", true)), none},
      {"helper image", Node(image3D(), Bool("helper object", true)), none},
      {"fiber bundle", Node(mitk::FiberBundle::New()), tract},
      {"filtered fiber bundle", Node(mitk::FilteredFiberBundle::New()), tract},
      {"tract group", Node(Zelto::Common::DataNodeGroup::New(), Group("TractGroup")),
       with(none, [](ExpectedKinds &e) { e.tractGroup = true; })},
      {"active ROI", Node(Zelto::Common::DataNodeGroup::New(), Group("ActiveROI")),
       with(none, [](ExpectedKinds &e) { e.activeROI = true; })},
      {"tractogram marked as a group", Node(mitk::FilteredFiberBundle::New(), Group("TractGroup")),
       with(tract, [](ExpectedKinds &e) { e.tractGroup = true; })},
      {"9 float volumes", Node(MakeImage<float>({3, 3, 3, 9})), peaks},
      {"18 float volumes", Node(MakeImage<float>({3, 3, 3, 18})), anat},
      {"6 short volumes", Node(MakeImage<short>({3, 3, 3, 6})), anat},
      {"9 float volumes, NotAPeaks", Node(MakeImage<float>({3, 3, 3, 9}), Bool("NotAPeaks", true)),
       with(peaks, [](ExpectedKinds &e) { e.maxima = false; })},
      {"9 float volumes, NotAPeaks false", Node(MakeImage<float>({3, 3, 3, 9}), Bool("NotAPeaks", false)), peaks},
      {"9 float volumes, helper", Node(MakeImage<float>({3, 3, 3, 9}), Bool("helper object", true)), none},
      {"6 float volumes", Node(MakeImage<float>({3, 3, 3, 6})), tensorAndPeaks},
      {"6 float volumes, helper", Node(MakeImage<float>({3, 3, 3, 6}), Bool("helper object", true)), none},
      {"3 float volumes of 3D vectors", Node(MakeImage<float>({3, 3, 3, 3})), peaks},
      {"3 unsigned-char volumes", Node(MakeImage<unsigned char>({3, 3, 3, 3})), rgb},
      {"3 unsigned-char volumes, helper",
       Node(MakeImage<unsigned char>({3, 3, 3, 3}), Bool("helper object", true)),
       with(none, [](ExpectedKinds &e) { e.rgb = true; })},
      {"4 unsigned-char volumes", Node(MakeImage<unsigned char>({3, 3, 3, 4})), anat},
      {"node without data", Node(nullptr), none},
    };
  }
} // namespace

TEST(FiberPredicatesTest, ClassifiesNodes)
{
  using namespace Zelto::Fiber;
  // The table is a temporary whose lifetime the range loop extends, so every node stays alive
  // through its checks.
  for (const Case &c : Cases())
  {
    SCOPED_TRACE(c.name);
    const ExpectedKinds &e = c.expected;
    // The smart pointer converts to the raw const pointer that the predicates and the plain checks
    // take.
    const mitk::DataNode *node = c.node;
    EXPECT_EQ(IsMaskPredicate()->CheckNode(node), e.mask);
    EXPECT_EQ(GetROIPredicate()->CheckNode(node), e.roi);
    EXPECT_EQ(GetTractPredicate()->CheckNode(node), e.tract);
    // The plain check must agree with the predicate form on every case.
    EXPECT_EQ(IsTract(node), e.tract);
    EXPECT_EQ(GetTractGroupPredicate()->CheckNode(node), e.tractGroup);
    EXPECT_EQ(IsTractGroup(node), e.tractGroup);
    EXPECT_EQ(GetActiveROIPredicate()->CheckNode(node), e.activeROI);
    EXPECT_EQ(IsActiveROI(node), e.activeROI);
    EXPECT_EQ(GetAnatPredicate()->CheckNode(node), e.anat);
    EXPECT_EQ(GetRGBPredicate()->CheckNode(node), e.rgb);
    EXPECT_EQ(GetTensorsPredicate()->CheckNode(node), e.tensors);
    // The NotAPeaks case shows the difference between the two forms: with false a node flagged
    // NotAPeaks is rejected, with true it is still accepted.
    EXPECT_EQ(GetMaximaPredicate(false)->CheckNode(node), e.maxima);
    EXPECT_EQ(GetMaximaPredicate(true)->CheckNode(node), e.maximaWithNotAPeaks);
  }
}

// The marker names are shared with the tract-group nodes stored in scenes.
TEST(FiberPredicatesTest, GroupMarkers)
{
  // These exact strings are what Group writes and what the table expects to be recognised.
  EXPECT_STREQ(Zelto::Fiber::GroupPropertyName, "group_name");
  EXPECT_STREQ(Zelto::Fiber::TractGroupName, "TractGroup");
  EXPECT_STREQ(Zelto::Fiber::ActiveROIName, "ActiveROI");
}
