/*
 * Checks that converting a plain 2 x 2 x 2 image into a LabelSetImage keeps its grid, stores its
 * voxels as unsigned short and creates one label for each distinct nonzero value. Images whose
 * values cannot serve as labels must be refused with mitk::Exception. Converting back must give a
 * plain Image that owns its own voxel buffer. The last test covers label ordering, replacement of
 * a label with the same value, refusal of value 0, and a Clone that is independent of its source.
 * The anonymous helpers build the test images, read voxels back as doubles and compare grids.
 */
#include <gtest/gtest.h>

#include "mitkException.h"
#include "mitkITKImageImport.h"
#include "mitkImageCast.h"
#include "mitkLabelSetImage.h"
#include "mitkLabelSetImageConverter.h"

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
  // A 3-D image of 2 x 2 x 2 voxels holding the given values (x fastest), spacing (1, 2, 3) and
  // origin (10, 20, 30).
  template <class TPixel>
  mitk::Image::Pointer MakeImage(const std::vector<TPixel> &values)
  {
    using ImageType = itk::Image<TPixel, 3>;
    auto itkImage = ImageType::New();
    typename ImageType::SizeType size;
    size.Fill(2);
    itkImage->SetRegions(typename ImageType::RegionType(size));
    // Allocate(true) zero-fills the buffer, so a values vector with fewer than the 8 voxels leaves
    // the rest at 0. values must never hold more than 8 entries, because the copy below writes
    // straight into the 8-voxel buffer.
    itkImage->Allocate(true);
    const double spacing[3] = {1.0, 2.0, 3.0};
    const double origin[3] = {10.0, 20.0, 30.0};
    itkImage->SetSpacing(spacing);
    itkImage->SetOrigin(origin);
    // The buffer is in ITK order with x fastest, so index 1 is voxel (1, 0, 0).
    std::copy(values.begin(), values.end(), itkImage->GetBufferPointer());
    return mitk::ImportItkImage(itkImage);
  }

  // Casts the image to an ITK image of TPixel and widens every buffered voxel to double, in buffer
  // order. This lets one vector type compare results whatever the pixel type was.
  template <class TPixel>
  std::vector<double> Values(const mitk::Image *image)
  {
    typename itk::Image<TPixel, 3>::Pointer itkImage;
    mitk::CastToItkImage(image, itkImage);
    const auto count = itkImage->GetBufferedRegion().GetNumberOfPixels();
    return std::vector<double>(itkImage->GetBufferPointer(), itkImage->GetBufferPointer() + count);
  }

  void ExpectSameGrid(const mitk::Image *expected, const mitk::Image *actual)
  {
    // EXPECT rather than ASSERT, so a mismatch in any axis is reported without stopping at the
    // first one.
    for (unsigned int i = 0; i < 3; ++i)
    {
      EXPECT_EQ(expected->GetDimension(i), actual->GetDimension(i));
      EXPECT_DOUBLE_EQ(expected->GetGeometry()->GetSpacing()[i], actual->GetGeometry()->GetSpacing()[i]);
      EXPECT_DOUBLE_EQ(expected->GetGeometry()->GetOrigin()[i], actual->GetGeometry()->GetOrigin()[i]);
    }
  }
} // namespace

TEST(LabelSetImageConverter, ImageBecomesSegmentationWithOneLabelPerValue)
{
  // Each case pairs a trace name with a factory, so every pixel type builds its own fresh source
  // image.
  struct Case
  {
    const char *name;
    std::function<mitk::Image::Pointer()> make;
  };
  // The same voxel pattern in four pixel types. The floating types hold only whole numbers, which
  // must be accepted just like the integer types.
  const std::vector<Case> cases = {
    {"unsigned char", [] { return MakeImage<unsigned char>({0, 1, 7, 0, 1, 1, 0, 7}); }},
    {"short", [] { return MakeImage<short>({0, 1, 7, 0, 1, 1, 0, 7}); }},
    {"float", [] { return MakeImage<float>({0.f, 1.f, 7.f, 0.f, 1.f, 1.f, 0.f, 7.f}); }},
    {"double", [] { return MakeImage<double>({0, 1, 7, 0, 1, 1, 0, 7}); }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const mitk::Image::Pointer source = c.make();
    const mitk::LabelSetImage::Pointer segmentation = mitk::ConvertImageToLabelSetImage(source);
    ASSERT_TRUE(segmentation);
    EXPECT_STREQ("LabelSetImage", segmentation->GetNameOfClass());
    // Whatever the source pixel type, the segmentation is expected to store unsigned short.
    EXPECT_EQ("unsigned_short", segmentation->GetPixelType().GetComponentTypeAsString());
    ExpectSameGrid(source, segmentation);
    EXPECT_EQ((std::vector<double>{0, 1, 7, 0, 1, 1, 0, 7}), Values<unsigned short>(segmentation));
    // Labels are the sorted distinct nonzero voxel values. For 0,1,7,0,1,1,0,7 that gives {1, 7},
    // with 0 left as background.
    EXPECT_EQ((std::vector<mitk::LabelSetImage::LabelValueType>{1, 7}), segmentation->GetLabelValues());
    ASSERT_TRUE(segmentation->GetLabel(7));
    EXPECT_EQ("Label 7", segmentation->GetLabel(7)->GetName());
    EXPECT_NE(segmentation->GetLabel(1)->GetColor(), segmentation->GetLabel(7)->GetColor());
    // Value 0 has no label, so GetLabel returns null for it.
    EXPECT_FALSE(segmentation->GetLabel(0));
  }
}

TEST(LabelSetImageConverter, ImageWithoutLabelValuesIsRefused)
{
  // NaN is captured by copy through [=] into the case lambda below.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case
  {
    const char *name;
    std::function<mitk::Image::Pointer()> make;
  };
  // Each case breaks exactly one rule. They are: no image, an uninitialized image, a fraction
  // (1.5), NaN, a negative value (-2), 65536 (one above the unsigned short maximum 65535), and
  // multi-component RGB pixels.
  const std::vector<Case> cases = {
    {"null", [] { return mitk::Image::Pointer(); }},
    {"not initialized", [] { return mitk::Image::New(); }},
    {"fraction", [] { return MakeImage<float>({0.f, 1.5f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f}); }},
    {"NaN", [=] { return MakeImage<float>({0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, nan}); }},
    {"negative", [] { return MakeImage<short>({0, 1, -2, 0, 0, 0, 0, 0}); }},
    {"too large", [] { return MakeImage<int>({0, 1, 65536, 0, 0, 0, 0, 0}); }},
    {"colour pixels",
     [] { return MakeImage<itk::RGBPixel<unsigned char>>(std::vector<itk::RGBPixel<unsigned char>>(8)); }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const mitk::Image::Pointer source = c.make();
    EXPECT_THROW(mitk::ConvertImageToLabelSetImage(source), mitk::Exception);
  }
}

TEST(LabelSetImageConverter, SegmentationBecomesPlainImageOfItsOwn)
{
  // 65535 is the largest value expected to pass, even though it comes from an int source.
  const mitk::Image::Pointer source = MakeImage<int>({0, 3, 65535, 0, 3, 0, 0, 1});
  const mitk::LabelSetImage::Pointer segmentation = mitk::ConvertImageToLabelSetImage(source);
  const mitk::Image::Pointer image = mitk::ConvertLabelSetImageToImage(segmentation);
  ASSERT_TRUE(image);
  EXPECT_STREQ("Image", image->GetNameOfClass());
  ExpectSameGrid(source, image);
  EXPECT_EQ((std::vector<double>{0, 3, 65535, 0, 3, 0, 0, 1}), Values<unsigned short>(image));

  // The voxels are the image's own.
  static_cast<unsigned short *>(image->GetData())[1] = 9;
  // Writing 9 into voxel 1 of the converted image must leave the segmentation's voxel at 3, so the
  // two must not share a buffer.
  EXPECT_EQ(3, static_cast<unsigned short *>(segmentation->GetData())[1]);

  // Both a null segmentation and an uninitialized one must be refused.
  EXPECT_THROW(mitk::ConvertLabelSetImageToImage(nullptr), mitk::Exception);
  EXPECT_THROW(mitk::ConvertLabelSetImageToImage(mitk::LabelSetImage::New()), mitk::Exception);
}

TEST(LabelSetImage, LabelsKeptInValueOrderAndCopiedWithTheImage)
{
  // Voxel values 2 and 5 give default labels "Label 2" and "Label 5".
  auto segmentation = mitk::ConvertImageToLabelSetImage(MakeImage<unsigned char>({0, 2, 0, 0, 0, 0, 0, 5}));
  segmentation->AddLabel(mitk::Label(3, "three", mitk::MakeColor(0.f, 0.f, 1.f)));
  segmentation->AddLabel(mitk::Label(5, "five", mitk::MakeColor(1.f, 0.f, 0.f))); // replaces "Label 5"
  // Label 3 was added after 5 existed, yet it is listed between 2 and 5, so the order follows
  // value, not insertion.
  EXPECT_EQ((std::vector<mitk::LabelSetImage::LabelValueType>{2, 3, 5}), segmentation->GetLabelValues());
  EXPECT_EQ("five", segmentation->GetLabel(5)->GetName());
  // Adding a label with value 0 throws, and no label 0 is created.
  EXPECT_THROW(segmentation->AddLabel(mitk::Label(0, "none", mitk::MakeColor(0.f, 0.f, 0.f))), mitk::Exception);
  EXPECT_FALSE(segmentation->ExistLabel(0));

  // The copy is taken before the source's label set and its voxel 1 (2 → 9) change. Its labels and
  // voxels must stay as they were.
  const mitk::LabelSetImage::Pointer copy = segmentation->Clone();
  segmentation->AddLabel(mitk::Label(9, "nine", mitk::MakeColor(1.f, 1.f, 1.f)));
  static_cast<unsigned short *>(segmentation->GetData())[1] = 9;
  EXPECT_EQ((std::vector<mitk::LabelSetImage::LabelValueType>{2, 3, 5}), copy->GetLabelValues());
  EXPECT_EQ("three", copy->GetLabel(3)->GetName());
  EXPECT_EQ((std::vector<double>{0, 2, 0, 0, 0, 0, 0, 5}), Values<unsigned short>(copy));
}
