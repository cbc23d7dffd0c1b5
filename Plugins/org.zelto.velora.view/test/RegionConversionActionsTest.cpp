// The conversions between binary region masks and multi-label segmentations, run on a storage the
// way the data manager runs them; what they report goes to standard output.

#include "ActionTestFixture.h"
#include "RegionConversionActions.h"

#include <DataManager.h>
#include <GroupNodes.h>

#include <mitkITKImageImport.h>
#include <mitkImageCast.h>
#include <mitkLabelSetImage.h>
#include <mitkLabelSetImageConverter.h>
#include <mitkLevelWindowProperty.h>
#include <mitkStandaloneDataStorage.h>
#include <mitkStringProperty.h>

#include <itkImage.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
  using Nodes = QList<mitk::DataNode::Pointer>;

  // A 3-D image of 2 x 2 x 1 voxels (x fastest) with spacing (1, 2, 3) and origin (10, 20, 30).
  template <class TPixel>
  mitk::Image::Pointer MakeImage(const std::vector<TPixel> &values)
  {
    using ImageType = itk::Image<TPixel, 3>;
    // Allocate(true) zero-fills the buffer, and the values are then copied in buffer order with x
    // fastest, so entry i lands at x = i % 2, y = i / 2, and any voxel past the end of a shorter
    // vector stays 0.
    auto itkImage = ImageType::New();
    typename ImageType::SizeType size = {{2, 2, 1}};
    itkImage->SetRegions(typename ImageType::RegionType(size));
    itkImage->Allocate(true);
    const double spacing[3] = {1.0, 2.0, 3.0};
    const double origin[3] = {10.0, 20.0, 30.0};
    itkImage->SetSpacing(spacing);
    itkImage->SetOrigin(origin);
    std::copy(values.begin(), values.end(), itkImage->GetBufferPointer());
    return mitk::ImportItkImage(itkImage);
  }

  // A zero-filled float image with a fourth axis of length 2; the binary ROI test passes it as an
  // input the action reports with an exception line instead of converting.
  mitk::Image::Pointer Make4DImage()
  {
    using ImageType = itk::Image<float, 4>;
    auto itkImage = ImageType::New();
    ImageType::SizeType size = {{2, 2, 1, 2}};
    itkImage->SetRegions(ImageType::RegionType(size));
    itkImage->Allocate(true);
    return mitk::ImportItkImage(itkImage);
  }

  // Gives back the first four voxels only when the data is an unsigned char image, and an empty
  // vector otherwise, so a mask of any other pixel type fails the comparison against the expected
  // values instead of being misread.
  std::vector<int> MaskValues(const mitk::DataNode *node)
  {
    const auto *image = dynamic_cast<const mitk::Image *>(node->GetData());
    if (!image || image->GetPixelType() != mitk::MakeScalarPixelType<unsigned char>())
      return {};
    const auto *voxels = static_cast<const unsigned char *>(image->GetData());
    return std::vector<int>(voxels, voxels + 4);
  }

  mitk::DataNode::Pointer MakeNode(const std::string &name, mitk::BaseData *data)
  {
    auto node = mitk::DataNode::New();
    node->SetName(name);
    node->SetData(data);
    return node;
  }

  // The storage is declared before the data manager, so it is already built when the data manager
  // is constructed from it.
  class RegionConversionActions : public ::testing::Test
  {
  protected:
    mitk::StandaloneDataStorage::Pointer storage = mitk::StandaloneDataStorage::New();
    Zelto::DataManager dataManager{storage};

    // The local smart pointer is released on return, so the returned raw pointer relies on the
    // data manager having stored the node.
    mitk::DataNode *Add(const std::string &name, mitk::BaseData *data, mitk::DataNode *parent = nullptr)
    {
      auto node = MakeNode(name, data);
      dataManager.AddNode(node, parent);
      return node;
    }

    // A data-less node whose name is the ROIs category name and whose category property holds that
    // same name; binary masks are expected to be filed under it.
    mitk::DataNode *AddROIsCategory()
    {
      mitk::DataNode *category = Add(Zelto::Fiber::GroupNodes::ROIsCategoryName, nullptr);
      category->SetProperty(Zelto::Fiber::GroupNodes::CategoryPropertyName,
                            mitk::StringProperty::New(Zelto::Fiber::GroupNodes::ROIsCategoryName));
      return category;
    }

    // Returns null when no node has the name, which the tests use to check that nothing was
    // created.
    mitk::DataNode *Named(const std::string &name) const { return storage->GetNamedNode(name); }

    // The run's standard output.
    template <class TAction>
    std::string Run(const Nodes &selection)
    {
      ::testing::internal::CaptureStdout();
      // Standard output is captured only around the action, so an empty result means the action
      // printed nothing.
      ActionTest::RunAction<TAction>(storage, selection);
      return ::testing::internal::GetCapturedStdout();
    }
  };
} // namespace

TEST_F(RegionConversionActions, BinaryROIThresholdsAtOneHalfUnderTheROIsCategory)
{
  struct Case
  {
    const char *name;
    mitk::BaseData::Pointer data;
    std::vector<int> mask;
  };
  // The threshold is at 0.5: the float case gives 0, 0.49, 0.5, 2 → 0, 0, 1, 1, the short case
  // gives -3, 1, 0, -1 → 0, 1, 0, 0, and label 7 counts as inside like 1.
  const std::vector<Case> cases = {
    {"float image", MakeImage<float>({0.f, 0.49f, 0.5f, 2.f}).GetPointer(), {0, 0, 1, 1}},
    {"negative values", MakeImage<short>({-3, 1, 0, -1}).GetPointer(), {0, 1, 0, 0}},
    {"label image", MakeImage<unsigned short>({0, 1, 7, 0}).GetPointer(), {0, 1, 1, 0}},
    {"segmentation",
     mitk::ConvertImageToLabelSetImage(MakeImage<unsigned char>({7, 0, 1, 0})).GetPointer(),
     {1, 0, 1, 0}},
  };
  // One category serves every case; each pass adds a new source and looks up the mask named after
  // it with " (Binary ROI)" appended.
  mitk::DataNode *category = AddROIsCategory();
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    mitk::DataNode *source = Add(c.name, c.data);
    EXPECT_EQ("", Run<ConvertToBinaryROIAction>({source}));

    mitk::DataNode *mask = Named(std::string(c.name) + " (Binary ROI)");
    ASSERT_TRUE(mask);
    EXPECT_EQ(category, dataManager.GetParent(mask));
    EXPECT_EQ(c.mask, MaskValues(mask));
    const auto *image = dynamic_cast<const mitk::Image *>(mask->GetData());
    EXPECT_STREQ("Image", image->GetNameOfClass());
    // Origin z = 30 and spacing y = 2 come from MakeImage, showing the mask keeps the source
    // geometry.
    EXPECT_EQ(30.0, image->GetGeometry()->GetOrigin()[2]);
    EXPECT_EQ(2.0, image->GetGeometry()->GetSpacing()[1]);
    // Each key must be present and set to true; a missing key and a false value both fail.
    for (const char *key : {"binary", "SelectionROI", "segmentation", "org.mitk.views.segmentation.ismask"})
    {
      bool flag = false;
      EXPECT_TRUE(mask->GetBoolProperty(key, flag) && flag) << key;
    }
    const auto *levelWindow = dynamic_cast<const mitk::LevelWindowProperty *>(mask->GetProperty("levelwindow"));
    ASSERT_TRUE(levelWindow);
    EXPECT_EQ(0.0, levelWindow->GetLevelWindow().GetLowerWindowBound());
    EXPECT_EQ(1.0, levelWindow->GetLevelWindow().GetUpperWindowBound());
  }
}

TEST_F(RegionConversionActions, BinaryROIGoesOnPastNodesItCannotConvert)
{
  // No "ROIs" category: the masks are added at the top level.
  auto brokenSegmentation = mitk::LabelSetImage::New(); // holds no image
  // A converts to 1, 0, 0, 0 and B's single label 3 in the last voxel to 0, 0, 0, 1; the other
  // three produce no mask.
  const Nodes selection = {
    Add("A", MakeImage<float>({1.f, 0.f, 0.f, 0.f})),
    Add("empty", nullptr),
    Add("broken", brokenSegmentation),
    Add("4-D", Make4DImage()),
    Add("B", mitk::ConvertImageToLabelSetImage(MakeImage<unsigned char>({0, 0, 0, 3}))),
  };
  const std::string output = Run<ConvertToBinaryROIAction>(selection);

  ASSERT_TRUE(Named("A (Binary ROI)"));
  ASSERT_TRUE(Named("B (Binary ROI)"));
  EXPECT_EQ(nullptr, dataManager.GetParent(Named("A (Binary ROI)")));
  EXPECT_EQ((std::vector<int>{1, 0, 0, 0}), MaskValues(Named("A (Binary ROI)")));
  EXPECT_EQ((std::vector<int>{0, 0, 0, 1}), MaskValues(Named("B (Binary ROI)")));
  EXPECT_FALSE(Named("broken (Binary ROI)"));
  EXPECT_FALSE(Named("4-D (Binary ROI)"));
  // Seven nodes: the five selected sources plus the two masks.
  EXPECT_EQ(7u, storage->GetAll()->size());

  // One line per node left out, in selection order.
  std::vector<std::string> lines;
  // Only text ending in a newline counts as a line; a trailing fragment without one is dropped.
  // The three lines expected are for empty, broken and 4-D, in that order.
  for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(output.substr(start, end - start));
  ASSERT_EQ(3u, lines.size()) << output;
  EXPECT_EQ("ConvertToBinaryROIAction: Node empty is neither an Image nor a MultiLabelSegmentation.", lines[0]);
  EXPECT_EQ(0u, lines[1].find("ConvertToBinaryROIAction: Exception: ")) << lines[1];
  EXPECT_NE(std::string::npos, lines[1].find("holds no image")) << lines[1];
  EXPECT_EQ(0u, lines[2].find("ConvertToBinaryROIAction: Exception: ")) << lines[2];
}

TEST_F(RegionConversionActions, MultiLabelNeedsAReferenceAnatomy)
{
  // No anatomy was set, so the action refuses and adds nothing; the storage still holds just the
  // mask.
  mitk::DataNode *mask = Add("mask", MakeImage<unsigned char>({0, 1, 1, 0}));
  const std::string output = Run<ConvertToMultiLabelAction>({mask});
  EXPECT_EQ("ConvertToMultiLabelAction: No reference anatomy selected in the Fiber Analysis plugin. Cannot convert.\n",
            output);
  EXPECT_EQ(1u, storage->GetAll()->size());

  // An empty selection does nothing at all, anatomy or not.
  EXPECT_EQ("", Run<ConvertToMultiLabelAction>({}));
}

TEST_F(RegionConversionActions, MultiLabelSegmentationsGoUnderTheAnatomy)
{
  mitk::DataNode *anatomy = Add("T1", MakeImage<short>({100, 200, 300, 400}));
  // The anatomy set here becomes the parent of every converted segmentation.
  dataManager.SetAnat(anatomy);
  const Nodes selection = {
    Add("mask", MakeImage<unsigned char>({0, 1, 1, 0})),
    Add("empty", nullptr),
    Add("fractions", MakeImage<float>({0.f, 0.5f, 1.f, 0.f})),
    Add("labels", MakeImage<short>({4, 0, 2, 4})),
  };
  // The output is mask's success line, then the exception for fractions, then labels' success
  // line; the node without data adds no line.
  const std::string output = Run<ConvertToMultiLabelAction>(selection);

  const std::string exceptionLine = "ConvertToMultiLabelAction: Exception: ";
  const std::size_t exceptionAt = output.find(exceptionLine);
  // If no exception line is found, substr(0, npos) compares the whole output, so this check still
  // reports before the assertion below stops the test.
  EXPECT_EQ("ConvertToMultiLabelAction: Converted mask to Multi-Label Segmentation as child of T1.\n", output.substr(0, exceptionAt));
  ASSERT_NE(std::string::npos, exceptionAt) << output;
  const std::size_t exceptionEnd = output.find('\n', exceptionAt);
  // The exception text for fractions must mention 0.5, the value that is neither 0 nor 1 in that
  // image.
  EXPECT_NE(std::string::npos, output.substr(exceptionAt, exceptionEnd - exceptionAt).find("0.5"));
  // Everything after the exception line must be exactly the labels line, so no further output is
  // allowed.
  EXPECT_EQ("ConvertToMultiLabelAction: Converted labels to Multi-Label Segmentation as child of T1.\n",
            output.substr(exceptionEnd + 1));

  EXPECT_FALSE(Named("fractions (Multi-Label)"));
  struct Expected
  {
    const char *name;
    std::vector<unsigned short> values;
    std::vector<mitk::LabelSetImage::LabelValueType> labels;
  };
  // Voxel values are kept as they are; labels 4, 0, 2, 4 give the label values 2 and 4, and the
  // 0/1 mask gives label 1.
  for (const Expected &e : {Expected{"mask (Multi-Label)", {0, 1, 1, 0}, {1}},
                            Expected{"labels (Multi-Label)", {4, 0, 2, 4}, {2, 4}}})
  {
    SCOPED_TRACE(e.name);
    mitk::DataNode *node = Named(e.name);
    ASSERT_TRUE(node);
    EXPECT_EQ(anatomy, dataManager.GetParent(node));
    bool selectionROI = false;
    EXPECT_TRUE(node->GetBoolProperty("SelectionROI", selectionROI) && selectionROI);
    const auto *segmentation = dynamic_cast<const mitk::MultiLabelSegmentation *>(node->GetData());
    ASSERT_TRUE(segmentation);
    // The segmentation data is read as unsigned short voxels, four of them, matching the 2 x 2 x 1
    // source.
    const auto *voxels = static_cast<const unsigned short *>(segmentation->GetData());
    EXPECT_EQ(e.values, std::vector<unsigned short>(voxels, voxels + 4));
    EXPECT_EQ(e.labels, segmentation->GetLabelValues());
  }

  // Back to a mask: the round trip keeps the region.
  EXPECT_EQ("", Run<ConvertToBinaryROIAction>({Named("mask (Multi-Label)")}));
  // The converted node is itself named "mask (Multi-Label)", so its mask gets a second suffix and
  // must hold the original 0, 1, 1, 0.
  EXPECT_EQ((std::vector<int>{0, 1, 1, 0}), MaskValues(Named("mask (Multi-Label) (Binary ROI)")));
}
