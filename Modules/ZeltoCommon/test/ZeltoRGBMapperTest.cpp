// The RGB mapper: the RGB image it builds from three volumes, the conversion of each pixel type,
// the images it refuses, and its cache.

#include "ZeltoRGBMapper.h"

#include <mitkAccessByItkException.h>
#include <mitkBaseRenderer.h>
#include <mitkDataNode.h>
#include <mitkITKImageImport.h>
#include <mitkSmartPointerProperty.h>

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace
{
  using RGBImageType = itk::Image<itk::RGBPixel<unsigned char>, 3>;
  using Channels = std::array<int, 3>;

  // A 4D image of the given size whose voxel (x, y, z, t) holds value(x, y, z, t), spacing
  // (1, 2, 3), origin (4, 5, 6) and a direction that swaps x and y.
  template <typename T>
  mitk::Image::Pointer Image4D(const std::array<unsigned int, 4> &size,
                               const std::function<T(int, int, int, int)> &value)
  {
    using ImageType = itk::Image<T, 4>;
    auto image = ImageType::New();
    typename ImageType::SizeType itkSize;
    for (unsigned int i = 0; i < 4; ++i)
      itkSize[i] = size[i];
    image->SetRegions(itkSize);
    image->Allocate();
    for (int t = 0; t < static_cast<int>(size[3]); ++t)
      for (int z = 0; z < static_cast<int>(size[2]); ++z)
        for (int y = 0; y < static_cast<int>(size[1]); ++y)
          for (int x = 0; x < static_cast<int>(size[0]); ++x)
            image->SetPixel({{x, y, z, t}}, value(x, y, z, t));
    typename ImageType::SpacingType spacing;
    typename ImageType::PointType origin;
    for (unsigned int i = 0; i < 4; ++i)
    {
      spacing[i] = i < 3 ? i + 1.0 : 1.0;
      origin[i] = i < 3 ? i + 4.0 : 0.0;
    }
    typename ImageType::DirectionType direction;
    direction.SetIdentity();
    direction[0][0] = direction[1][1] = 0.0;
    direction[0][1] = direction[1][0] = 1.0;
    image->SetSpacing(spacing);
    image->SetOrigin(origin);
    image->SetDirection(direction);
    return mitk::ImportItkImage(image);
  }

  // A 2 x 1 x 1 image with three volumes holding the given values in both voxels.
  template <typename T>
  mitk::Image::Pointer Volumes(const std::array<T, 3> &values)
  {
    return Image4D<T>({{2, 1, 1, 3}}, [&](int, int, int, int t) { return values[t]; });
  }

  struct Scene
  {
    mitk::DataNode::Pointer node = mitk::DataNode::New();
    Zelto::Mapper::ZeltoRGBMapper::Pointer mapper = Zelto::Mapper::ZeltoRGBMapper::New();

    explicit Scene(mitk::BaseData *data)
    {
      node->SetData(data);
      node->SetMapper(mitk::Standard2D, mapper);
    }
  };

  // The RGB pixel at an index of a framework RGB image.
  Channels PixelOf(const mitk::Image *image, int x, int y, int z)
  {
    auto *rgb = dynamic_cast<RGBImageType *>(image->GetItkImage());
    if (!rgb)
      return {{-1, -1, -1}};
    const auto pixel = rgb->GetPixel({{x, y, z}});
    return {{pixel[0], pixel[1], pixel[2]}};
  }

  // The message of the exception GetInput throws; empty when it throws none.
  std::string GetInputError(Zelto::Mapper::ZeltoRGBMapper *mapper)
  {
    try
    {
      mapper->GetInput();
    }
    catch (const mitk::AccessByItkException &e)
    {
      return e.GetDescription();
    }
    return {};
  }

  bool HasRGBProperty(const mitk::DataNode *node)
  {
    return node->GetProperty(Zelto::Mapper::ZeltoRGBMapper::RGBImagePropertyName()) != nullptr;
  }
} // namespace

TEST(ZeltoRGBMapper, ThreeVolumesBecomeTheChannelsOfEachVoxelInPlace)
{
  // Every voxel holds 10, 20, 30 in its three volumes.
  auto flat = Image4D<unsigned char>({{2, 2, 2, 3}}, [](int, int, int, int t) { return 10 * (t + 1); });
  Scene scene(flat);
  const mitk::Image *rgb = scene.mapper->GetInput();
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb->GetDimension(), 3u);
  EXPECT_EQ(rgb->GetPixelType(), mitk::MakePixelType<itk::RGBPixel<unsigned char>>());
  for (unsigned int i = 0; i < 3; ++i)
    EXPECT_EQ(rgb->GetDimension(i), 2u);
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x)
        EXPECT_EQ(PixelOf(rgb, x, y, z), (Channels{{10, 20, 30}})) << x << ", " << y << ", " << z;
  const auto *source = flat->GetGeometry()->GetIndexToWorldTransform();
  const auto *result = rgb->GetGeometry()->GetIndexToWorldTransform();
  EXPECT_EQ(result->GetMatrix(), source->GetMatrix());
  EXPECT_EQ(result->GetOffset(), source->GetOffset());

  // Distinct voxels keep their place: voxel (x, y, z) of volume t holds x + 2y + 4z + 10t.
  auto ramp = Image4D<short>({{2, 3, 4, 3}},
                             [](int x, int y, int z, int t) { return static_cast<short>(x + 2 * y + 4 * z + 10 * t); });
  Scene rampScene(ramp);
  rgb = rampScene.mapper->GetInput();
  ASSERT_EQ(rgb->GetDimension(0), 2u);
  ASSERT_EQ(rgb->GetDimension(1), 3u);
  ASSERT_EQ(rgb->GetDimension(2), 4u);
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 2; ++x)
      {
        const int v = x + 2 * y + 4 * z;
        EXPECT_EQ(PixelOf(rgb, x, y, z), (Channels{{v, v + 10, v + 20}})) << x << ", " << y << ", " << z;
      }

  // A fourth volume is left out.
  auto four = Image4D<unsigned char>({{2, 1, 1, 4}}, [](int, int, int, int t) { return 1 + t; });
  Scene fourScene(four);
  EXPECT_EQ(PixelOf(fourScene.mapper->GetInput(), 1, 0, 0), (Channels{{1, 2, 3}}));
}

TEST(ZeltoRGBMapper, ValuesBecomeTheirLowEightBitsForEveryPixelType)
{
  struct Case
  {
    const char *type;
    std::function<mitk::Image::Pointer()> image;
    Channels expected;
  } cases[] = {
    {"int", [] { return Volumes<int>({{10, 300, -1}}); }, {{10, 44, 255}}},
    {"int, wide", [] { return Volumes<int>({{0x12345678, -256, 2147483647}}); }, {{0x78, 0, 255}}},
    {"unsigned int", [] { return Volumes<unsigned int>({{255u, 256u, 65537u}}); }, {{255, 0, 1}}},
    {"short", [] { return Volumes<short>({{-2, 511, 128}}); }, {{254, 255, 128}}},
    {"unsigned short", [] { return Volumes<unsigned short>({{1000, 65535, 7}}); }, {{232, 255, 7}}},
    {"char", [] { return Volumes<char>({{-1, 127, -128}}); }, {{255, 127, 128}}},
    {"unsigned char", [] { return Volumes<unsigned char>({{0, 128, 255}}); }, {{0, 128, 255}}},
    {"float", [] { return Volumes<float>({{12.7f, 300.0f, -1.0f}}); }, {{12, 44, 255}}},
    {"double", [] { return Volumes<double>({{12.7, 300.0, -1.0}}); }, {{12, 44, 255}}},
    {"double, towards zero and beyond 32 bits", [] { return Volumes<double>({{-0.9, 255.99, 1e12}}); }, {{0, 255, 0}}},
  };
  for (const Case &c : cases)
  {
    auto image = c.image();
    Scene scene(image);
    const mitk::Image *rgb = nullptr;
    ASSERT_NO_THROW(rgb = scene.mapper->GetInput()) << c.type;
    EXPECT_EQ(PixelOf(rgb, 0, 0, 0), c.expected) << c.type;
    EXPECT_EQ(PixelOf(rgb, 1, 0, 0), c.expected) << c.type;
  }
}

TEST(ZeltoRGBMapper, ImagesItCannotShowThrowAndLeaveNothingBehind)
{
  using Image3D = itk::Image<unsigned char, 3>;
  auto volume = Image3D::New();
  volume->SetRegions(Image3D::SizeType{{2, 2, 2}});
  volume->Allocate(true);

  struct Case
  {
    const char *what;
    mitk::Image::Pointer image;
    std::string message;
  } cases[] = {
    {"3D image", mitk::ImportItkImage(volume), "Dimension 3 is not in (4)"},
    {"64-bit integers", Volumes<long>({{1, 2, 3}}),
     "Pixel type scalar (long) is not in (int)( unsigned int)( short)( unsigned short)( char)( unsigned "
     "char)(double)( float)"},
    {"two volumes", Image4D<unsigned char>({{2, 2, 2, 2}}, [](int, int, int, int t) { return t; }),
     "An RGB image needs three volumes (red, green, blue) along the fourth axis; the image has 2"},
    {"one volume", Image4D<float>({{2, 2, 2, 1}}, [](int, int, int, int) { return 1.0f; }),
     "An RGB image needs three volumes (red, green, blue) along the fourth axis; the image has 1"},
  };
  for (const Case &c : cases)
  {
    Scene scene(c.image);
    EXPECT_EQ(GetInputError(scene.mapper), c.message) << c.what;
    EXPECT_FALSE(HasRGBProperty(scene.node)) << c.what;
    // Nothing was kept: asked again, it fails again.
    EXPECT_EQ(GetInputError(scene.mapper), c.message) << c.what;

    // The framework's rendering draws nothing for it and goes on.
    auto renderer = mitk::BaseRenderer::New(c.what);
    renderer->GetSliceNavigationController()->SetInputWorldTimeGeometry(c.image->GetTimeGeometry());
    EXPECT_NO_THROW(scene.mapper->Update(renderer)) << c.what;
    EXPECT_FALSE(scene.mapper->GetLocalStorage(renderer)->m_HasSlice) << c.what;
  }

  // The conversion itself refuses a short fourth axis before reading.
  using Short4D = itk::Image<short, 4>;
  auto shortAxis = Short4D::New();
  shortAxis->SetRegions(Short4D::SizeType{{1, 1, 1, 2}});
  shortAxis->Allocate(true);
  itk::SmartPointer<mitk::Image> output;
  EXPECT_THROW(Zelto::Mapper::ToRGBImage<short>(shortAxis.GetPointer(), output), mitk::AccessByItkException);
  EXPECT_TRUE(output.IsNull());
  EXPECT_THROW(Zelto::Mapper::ToRGBImage<short>(nullptr, output), mitk::AccessByItkException);
}

TEST(ZeltoRGBMapper, KeepsItsImageUntilTheNodeIsSetAgain)
{
  auto first = Volumes<unsigned char>({{1, 2, 3}});
  Scene scene(first);
  EXPECT_STREQ(scene.mapper->GetNameOfClass(), "ZeltoRGBMapper");
  EXPECT_NE(dynamic_cast<Zelto::Mapper::ZeltoRGBMapper *>(scene.mapper->CreateAnother().GetPointer()), nullptr);

  const mitk::Image *rgb = scene.mapper->GetInput();
  ASSERT_NE(rgb, nullptr);
  const char *key = Zelto::Mapper::ZeltoRGBMapper::RGBImagePropertyName();
  auto *property = dynamic_cast<mitk::SmartPointerProperty *>(scene.node->GetProperty(key));
  ASSERT_NE(property, nullptr);
  EXPECT_EQ(property->GetSmartPointer().GetPointer(), rgb);
  // Recorded for every renderer, not in a renderer's own list.
  EXPECT_NE(scene.node->GetPropertyList()->GetProperty(key), nullptr);

  // Asked again: the same image, even though the node's image has changed meanwhile.
  static_cast<unsigned char *>(first->GetData())[0] = 99;
  first->Modified();
  EXPECT_EQ(scene.mapper->GetInput(), rgb);
  EXPECT_EQ(PixelOf(rgb, 0, 0, 0), (Channels{{1, 2, 3}}));

  // Another node: converted anew, recorded on that node; the mapper counts as modified.
  auto second = Volumes<unsigned char>({{7, 8, 9}});
  auto other = mitk::DataNode::New();
  other->SetData(second);
  const itk::ModifiedTimeType before = scene.mapper->GetMTime();
  scene.mapper->SetDataNode(other);
  EXPECT_GT(scene.mapper->GetMTime(), before);
  const mitk::Image *converted = scene.mapper->GetInput();
  EXPECT_NE(converted, rgb);
  EXPECT_EQ(PixelOf(converted, 0, 0, 0), (Channels{{7, 8, 9}}));
  EXPECT_TRUE(HasRGBProperty(other));

  // The same node again still lets the image go.
  const itk::ModifiedTimeType unchanged = scene.mapper->GetMTime();
  scene.mapper->SetDataNode(other);
  EXPECT_EQ(scene.mapper->GetMTime(), unchanged);
  const mitk::Image *again = scene.mapper->GetInput();
  EXPECT_NE(again, converted);
  EXPECT_EQ(PixelOf(again, 0, 0, 0), (Channels{{7, 8, 9}}));
  // The node's property holds the latest image.
  property = dynamic_cast<mitk::SmartPointerProperty *>(other->GetProperty(key));
  ASSERT_NE(property, nullptr);
  EXPECT_EQ(property->GetSmartPointer().GetPointer(), again);
}
