// The 2D image mapper without a window: default properties, the slice it reslices for each view
// direction and image placement, the colours of the slice, and regeneration only on change.

#include <gtest/gtest.h>

#include "mitkBaseRenderer.h"
#include "mitkColorProperty.h"
#include "mitkDataNode.h"
#include "mitkException.h"
#include "mitkITKImageImport.h"
#include "mitkImageVtkMapper2D.h"
#include "mitkLevelWindowProperty.h"
#include "mitkLookupTableProperty.h"
#include "mitkProperties.h"
#include "mitkVtkResliceInterpolationProperty.h"

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <vtkActor.h>
#include <vtkImageData.h>
#include <vtkImageReslice.h>
#include <vtkLookupTable.h>
#include <vtkProperty.h>
#include <vtkTexture.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
  using SNC = mitk::SliceNavigationController;

  // Value of voxel (x, y, z) of the test images.
  double VoxelValue(int x, int y, int z) { return x + 10 * y + 100 * z; }

  // A 3 x 4 x 5 image of VoxelValue, spacing (1, 2, 3), first voxel centre at (5, 6, 7); with
  // `swapXY` index axis 0 runs along world y and index axis 1 along world x.
  template <class TPixel = short>
  mitk::Image::Pointer TestImage(bool swapXY = false)
  {
    using ImageType = itk::Image<TPixel, 3>;
    // ITK images are created empty, so the regions must be set and the buffer allocated before any
    // SetPixel call.
    auto image = ImageType::New();
    typename ImageType::SizeType size = {{3, 4, 5}};
    image->SetRegions(size);
    image->Allocate();
    // Each voxel gets a distinct value, so a wrong voxel shows up as a wrong number. The largest
    // is voxel (2, 3, 4) with 2 + 30 + 400 = 432, well inside short, and it is the upper bound the
    // default window test expects.
    for (int z = 0; z < 5; ++z)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
          image->SetPixel({{x, y, z}}, static_cast<TPixel>(VoxelValue(x, y, z)));
    // Unequal spacing per axis lets the reslice tests check which image axis ends up along each
    // plane axis from the pixel size alone.
    typename ImageType::SpacingType spacing;
    spacing[0] = 1;
    spacing[1] = 2;
    spacing[2] = 3;
    image->SetSpacing(spacing);
    // The origin is the world position of voxel (0, 0, 0)'s centre, so index x maps to world 5 + x
    // before any axis swap.
    typename ImageType::PointType origin;
    origin[0] = 5;
    origin[1] = 6;
    origin[2] = 7;
    image->SetOrigin(origin);
    // Column k of the direction matrix is the world direction of index axis k.
    if (swapXY)
    {
      // Here column 0 is world y and column 1 is world x, so index axis 0 (3 voxels, spacing 1)
      // lies along world y and index axis 1 (4 voxels, spacing 2) lies along world x; z is
      // unchanged.
      typename ImageType::DirectionType direction;
      direction.Fill(0.0);
      direction[1][0] = 1.0;
      direction[0][1] = 1.0;
      direction[2][2] = 1.0;
      image->SetDirection(direction);
    }
    return mitk::ImportItkImage(image);
  }

  // A line of four voxels along x, spacing 1, with the given values.
  template <class TPixel = short>
  mitk::Image::Pointer LineImage(const std::array<TPixel, 4> &values)
  {
    using ImageType = itk::Image<TPixel, 3>;
    // No spacing or origin is set, so ITK's defaults apply: spacing 1 and the first voxel at the
    // origin.
    auto image = ImageType::New();
    typename ImageType::SizeType size = {{4, 1, 1}};
    image->SetRegions(size);
    image->Allocate();
    // Only x varies; the single y and z index is 0, so the axial slice 0 of this image is the
    // whole line.
    for (int x = 0; x < 4; ++x)
      image->SetPixel({{x, 0, 0}}, values[x]);
    return mitk::ImportItkImage(image);
  }

  // Bundles one node, the mapper under test and a renderer. The renderer's slice navigation
  // controller gets the image's time geometry, so it has slices to step through. Show picks the
  // plane and Update runs the mapper for that renderer.
  struct Scene
  {
    mitk::DataNode::Pointer node = mitk::DataNode::New();
    mitk::ImageVtkMapper2D::Pointer mapper = mitk::ImageVtkMapper2D::New();
    mitk::BaseRenderer::Pointer renderer;

    Scene(mitk::Image *image, const std::string &name)
    {
      // Each scene builds its own named renderer. The mapper keeps separate storage per renderer,
      // so scenes do not share a slice.
      renderer = mitk::BaseRenderer::New(name.c_str());
      node->SetData(image);
      node->SetMapper(mitk::Standard2D, mapper);
      renderer->GetSliceNavigationController()->SetInputWorldTimeGeometry(image->GetTimeGeometry());
    }

    // Sets the direction first, then the position, so the slice number counts along the new
    // direction. Sagittal slice 1, for example, is the plane at index x = 1 in the reslice test.
    void Show(SNC::ViewDirection direction, unsigned int slice)
    {
      renderer->GetSliceNavigationController()->SetDefaultViewDirection(direction);
      renderer->GetSliceNavigationController()->SetSlicePosition(slice);
    }

    // Runs the mapper for this renderer, then returns that renderer's storage, which holds the
    // resliced image, the texture image and the actor that the tests inspect.
    mitk::ImageVtkMapper2D::LocalStorage *Update()
    {
      mapper->Update(renderer);
      return mapper->GetLocalStorage(renderer);
    }

    // The modified time of m_LastGenerateDataTime changes only when the mapper regenerates. Tests
    // compare it before and after an update to see whether one took place.
    itk::ModifiedTimeType Generated() const
    {
      return mapper->FindLocalStorage(renderer)->m_LastGenerateDataTime.GetMTime();
    }
  };

  // Reads the four components of pixel (i, j) in slice 0 of an RGBA texture image. The values are
  // whole numbers in 0..255, so the cast to int loses nothing.
  std::array<int, 4> Rgba(vtkImageData *texture, int i, int j)
  {
    std::array<int, 4> rgba;
    for (int c = 0; c < 4; ++c)
      rgba[c] = static_cast<int>(texture->GetScalarComponentAsDouble(i, j, 0, c));
    return rgba;
  }

  // A tolerance of 1 covers rounding, for example 0.5 × 255 = 127.5, which may land on 127 or 128.
  void ExpectRgba(const std::array<int, 4> &actual, const std::array<int, 4> &expected, const std::string &what)
  {
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(actual[c], expected[c], 1) << what << ", channel " << c;
  }
} // namespace

TEST(ImageVtkMapper2D, DefaultPropertiesKeepWhatIsThereUnlessOverwritten)
{
  auto image = TestImage();
  auto node = mitk::DataNode::New();
  node->SetData(image);
  // Set before the defaults are applied, to show that they do not replace an opacity the node
  // already has.
  node->SetOpacity(0.3f);
  mitk::ImageVtkMapper2D::SetDefaultProperties(node);

  float opacity = 0.0f;
  EXPECT_TRUE(node->GetOpacity(opacity));
  EXPECT_FLOAT_EQ(opacity, 0.3f) << "an existing property is kept";
  float color[3] = {0, 0, 0};
  EXPECT_TRUE(node->GetColor(color));
  EXPECT_EQ(color[0], 1.0f);
  EXPECT_EQ(color[1], 1.0f);
  EXPECT_EQ(color[2], 1.0f);
  bool flag = true;
  EXPECT_TRUE(node->GetBoolProperty("binary", flag));
  EXPECT_FALSE(flag);
  flag = true;
  EXPECT_TRUE(node->GetBoolProperty("texture interpolation", flag));
  EXPECT_FALSE(flag);
  EXPECT_TRUE(node->IsVisible(nullptr, "visible", false));
  int layer = -1;
  EXPECT_TRUE(node->GetIntProperty("layer", layer));
  EXPECT_EQ(layer, 0);
  mitk::LevelWindow levelWindow;
  ASSERT_TRUE(node->GetLevelWindow(levelWindow));
  EXPECT_EQ(levelWindow.GetLowerWindowBound(), 0.0);
  // The default window spans the image's full range: 0 from voxel (0, 0, 0) up to 432 from voxel
  // (2, 3, 4).
  EXPECT_EQ(levelWindow.GetUpperWindowBound(), VoxelValue(2, 3, 4));
  EXPECT_EQ(levelWindow.GetRangeMin(), 0.0);
  EXPECT_EQ(levelWindow.GetRangeMax(), VoxelValue(2, 3, 4));

  // A level window the node has stays; overwriting puts every default back.
  node->SetLevelWindow(mitk::LevelWindow(10, 4));
  mitk::ImageVtkMapper2D::SetDefaultProperties(node);
  ASSERT_TRUE(node->GetLevelWindow(levelWindow));
  EXPECT_EQ(levelWindow.GetLowerWindowBound(), 8.0);
  // With the third argument true the defaults overwrite: the window goes back to 0..432 and the
  // opacity from 0.3 to 1.
  mitk::ImageVtkMapper2D::SetDefaultProperties(node, nullptr, true);
  ASSERT_TRUE(node->GetLevelWindow(levelWindow));
  EXPECT_EQ(levelWindow.GetLowerWindowBound(), 0.0);
  EXPECT_TRUE(node->GetOpacity(opacity));
  EXPECT_EQ(opacity, 1.0f);

  // Grey values map through a table that runs from black to white; binary images get none.
  auto *table = dynamic_cast<mitk::LookupTableProperty *>(node->GetProperty("LookupTable"));
  ASSERT_NE(table, nullptr);
  ASSERT_NE(table->GetLookupTable(), nullptr);
  vtkLookupTable *colours = table->GetLookupTable()->GetVtkLookupTable();
  ASSERT_EQ(colours->GetNumberOfTableValues(), 256);
  // Entry i of the 256-entry table is grey i / 255 at full alpha, so entry 100 is about 0.392 in
  // each channel.
  for (vtkIdType i : {vtkIdType(0), vtkIdType(100), vtkIdType(255)})
  {
    double rgba[4];
    colours->GetTableValue(i, rgba);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(rgba[c], static_cast<double>(i) / 255.0, 1e-9) << i;
    EXPECT_EQ(rgba[3], 1.0);
  }
  // The same image marked binary gets no LookupTable property at all, since its colour comes from
  // the node colour.
  auto mask = mitk::DataNode::New();
  mask->SetData(image);
  mask->SetBoolProperty("binary", true);
  mitk::ImageVtkMapper2D::SetDefaultProperties(mask);
  EXPECT_EQ(mask->GetProperty("LookupTable"), nullptr);

  // Without an image there is no window to take.
  auto empty = mitk::DataNode::New();
  // A node with no data has no image range, so no level window is set, yet the other defaults such
  // as opacity still are.
  mitk::ImageVtkMapper2D::SetDefaultProperties(empty);
  EXPECT_FALSE(empty->GetLevelWindow(levelWindow));
  EXPECT_TRUE(empty->GetOpacity(opacity));

  // A flat image gets a window one wide.
  auto flat = LineImage<short>({{7, 7, 7, 7}});
  levelWindow = mitk::ImageVtkMapper2D::LevelWindowOfImage(flat);
  EXPECT_EQ(levelWindow.GetLowerWindowBound(), 7.0);
  EXPECT_EQ(levelWindow.GetUpperWindowBound(), 8.0);
}

TEST(ImageVtkMapper2D, ResliceFollowsThePlaneOfEachViewDirection)
{
  using PixelOf = std::function<std::array<int, 3>(int i, int j, int slice)>;
  // Each case gives the expected slice size in pixels, the pixel size in millimetres, which comes
  // from the spacings of the two in-plane image axes, and the voxel each pixel should show.
  struct Case
  {
    bool swapXY;
    SNC::ViewDirection direction;
    unsigned int slice;
    int width, height;
    double pixelSize[2];
    PixelOf voxel; // the voxel that pixel (i, j) of the slice shows
  } cases[] = {
    {false, SNC::Axial, 3, 3, 4, {1, 2}, [](int i, int j, int s) { return std::array<int, 3>{i, j, s}; }},
    {false, SNC::Sagittal, 1, 4, 5, {2, 3}, [](int i, int j, int s) { return std::array<int, 3>{s, i, j}; }},
    {false, SNC::Coronal, 2, 3, 5, {1, 3}, [](int i, int j, int s) { return std::array<int, 3>{i, s, j}; }},
    // Index axis 0 along world y: the axial plane's first axis is the image's second.
    {true, SNC::Axial, 1, 4, 3, {2, 1}, [](int i, int j, int s) { return std::array<int, 3>{j, i, s}; }},
    {true, SNC::Sagittal, 3, 3, 5, {1, 3}, [](int i, int j, int s) { return std::array<int, 3>{i, s, j}; }},
    {true, SNC::Coronal, 0, 4, 5, {2, 3}, [](int i, int j, int s) { return std::array<int, 3>{s, i, j}; }},
  };
  // The trace labels cases from 0. Because index is incremented inside the trace, each renderer
  // name then carries the numbers 1 to 6.
  int index = 0;
  for (const Case &c : cases)
  {
    SCOPED_TRACE("case " + std::to_string(index++));
    auto image = TestImage(c.swapXY);
    Scene scene(image, "reslice-" + std::to_string(index));
    scene.Show(c.direction, c.slice);
    auto *storage = scene.Update();
    // A missing slice would leave the resliced image without the expected extent, so the size
    // checks below assume this holds.
    ASSERT_TRUE(storage->m_HasSlice);
    // The resliced image holds raw voxel values, not colours, so pixels compare directly with
    // VoxelValue.
    vtkImageData *slice = storage->m_ReslicedImage;
    int dims[3];
    slice->GetDimensions(dims);
    ASSERT_EQ(dims[0], c.width);
    ASSERT_EQ(dims[1], c.height);
    EXPECT_DOUBLE_EQ(storage->m_PixelSize[0], c.pixelSize[0]);
    EXPECT_DOUBLE_EQ(storage->m_PixelSize[1], c.pixelSize[1]);
    // For example, the swapped axial case at slice 1 has 4 × 3 pixels of size (2, 1), and pixel
    // (i, j) shows index voxel (j, i, 1).
    for (int j = 0; j < c.height; ++j)
      for (int i = 0; i < c.width; ++i)
      {
        const auto v = c.voxel(i, j, static_cast<int>(c.slice));
        EXPECT_EQ(slice->GetScalarComponentAsDouble(i, j, 0, 0), VoxelValue(v[0], v[1], v[2]))
          << "pixel " << i << ", " << j;
      }
  }
}

TEST(ImageVtkMapper2D, PlaneOfALargerGeometryShowsTheImageInPlaceAndNothingAroundIt)
{
  auto image = TestImage();
  Scene scene(image, "larger-reference");
  // Two voxels more on each side in x and three slices more above the image.
  auto reference = image->GetGeometry()->Clone();
  mitk::BoundsArrayType bounds = reference->GetBounds();
  bounds[1] = 7;
  bounds[5] = 8;
  reference->SetBounds(bounds);
  // Moving the origin 2 mm along x, with x spacing 1, puts the image's three columns at plane
  // pixels 2 to 4.
  mitk::Point3D origin = reference->GetOrigin();
  origin[0] -= 2;
  reference->SetOrigin(origin);
  scene.renderer->GetSliceNavigationController()->SetInputWorldGeometry3D(reference);

  scene.Show(SNC::Axial, 2);
  auto *storage = scene.Update();
  ASSERT_TRUE(storage->m_HasSlice);
  int dims[3];
  storage->m_TextureImage->GetDimensions(dims);
  ASSERT_EQ(dims[0], 7);
  ASSERT_EQ(dims[1], 4);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 7; ++i)
    {
      // Pixels outside the image get alpha 0, so the area around it stays transparent. Inside,
      // pixel i shows voxel i − 2; pixel (3, 1), for example, holds 1 + 10 + 200 = 211.
      const bool inside = i >= 2 && i <= 4;
      EXPECT_EQ(Rgba(storage->m_TextureImage, i, j)[3], inside ? 255 : 0) << "pixel " << i << ", " << j;
      if (inside)
      {
        EXPECT_EQ(storage->m_ReslicedImage->GetScalarComponentAsDouble(i, j, 0, 0), VoxelValue(i - 2, j, 2));
      }
    }
  EXPECT_NE(storage->m_Actor->GetTexture(), nullptr);

  // A slice above the image draws nothing.
  scene.Show(SNC::Axial, 6);
  storage = scene.Update();
  EXPECT_FALSE(storage->m_HasSlice);
  EXPECT_EQ(storage->m_Actor->GetMapper(), nullptr);
  EXPECT_EQ(storage->m_Actor->GetTexture(), nullptr);

  // Back on the image it draws again.
  scene.Show(SNC::Axial, 4);
  EXPECT_TRUE(scene.Update()->m_HasSlice);
}

TEST(ImageVtkMapper2D, TextureInterpolationReslicesLinearlyExceptForBinaryImages)
{
  // Float pixels keep the fractional values that linear interpolation produces, which short would
  // truncate.
  auto image = TestImage<float>();
  Scene scene(image, "interpolation");
  // The plane's samples a quarter voxel along x from the voxel centres.
  auto reference = image->GetGeometry()->Clone();
  // A 0.25 mm shift along x, with spacing 1, puts every sample a quarter voxel past a voxel
  // centre.
  mitk::Point3D origin = reference->GetOrigin();
  origin[0] += 0.25;
  reference->SetOrigin(origin);
  scene.renderer->GetSliceNavigationController()->SetInputWorldGeometry3D(reference);
  scene.Show(SNC::Axial, 1);

  struct Case
  {
    bool interpolation, binary;
    // Pixel (0, 2) in slice 1 is voxel (0, 2, 1) with value 120. Voxel (1, 2, 1) is one higher, so
    // the linear result is 0.75 × 120 + 0.25 × 121 = 120.25.
    double expected; // at pixel (0, 2)
  } cases[] = {{false, false, VoxelValue(0, 2, 1)},
               {true, false, VoxelValue(0, 2, 1) + 0.25},
               {true, true, VoxelValue(0, 2, 1)}};
  // All cases share one scene, so each one sets both flags to keep the previous case's values out.
  for (const Case &c : cases)
  {
    scene.node->SetBoolProperty("texture interpolation", c.interpolation);
    scene.node->SetBoolProperty("binary", c.binary);
    auto *storage = scene.Update();
    EXPECT_NEAR(storage->m_ReslicedImage->GetScalarComponentAsDouble(0, 2, 0, 0), c.expected, 1e-4)
      << "interpolation " << c.interpolation << ", binary " << c.binary;
    // Binary images stay on nearest even with texture interpolation on.
    EXPECT_EQ(storage->m_Reslicer->GetInterpolationMode(),
              c.interpolation && !c.binary ? VTK_RESLICE_LINEAR : VTK_RESLICE_NEAREST);
  }
}

TEST(ImageVtkMapper2D, ResliceInterpolationPicksTheReslicingAndTheTextureInterpolation)
{
  auto image = TestImage<float>();
  Scene scene(image, "reslice interpolation");
  // The plane's samples a quarter voxel along x from the voxel centres.
  auto reference = image->GetGeometry()->Clone();
  mitk::Point3D origin = reference->GetOrigin();
  origin[0] += 0.25;
  reference->SetOrigin(origin);
  scene.renderer->GetSliceNavigationController()->SetInputWorldGeometry3D(reference);
  scene.Show(SNC::Axial, 1);

  const double nearest = VoxelValue(0, 2, 1);
  const double linear = VoxelValue(0, 2, 1) + 0.25;
  struct Case
  {
    const char *name;
    // A negative value makes the loop delete the property, so the mapper falls back to the texture
    // interpolation flag.
    int property; // -1: none
    bool textureInterpolation, binary;
    int mode;
    bool smooth;
    // The cubic case's value is left unchecked, so only its modes are tested.
    double expected; // at pixel (0, 2); NaN: not checked
  } cases[] = {
    {"nearest", VTK_RESLICE_NEAREST, false, false, VTK_RESLICE_NEAREST, false, nearest},
    {"nearest over texture interpolation", VTK_RESLICE_NEAREST, true, false, VTK_RESLICE_NEAREST, false, nearest},
    {"linear", VTK_RESLICE_LINEAR, false, false, VTK_RESLICE_LINEAR, true, linear},
    {"cubic", VTK_RESLICE_CUBIC, false, false, VTK_RESLICE_CUBIC, true, std::nan("")},
    {"linear on a binary image", VTK_RESLICE_LINEAR, false, true, VTK_RESLICE_NEAREST, true, nearest},
    {"none", -1, false, false, VTK_RESLICE_NEAREST, false, nearest},
    {"none, texture interpolation", -1, true, false, VTK_RESLICE_LINEAR, true, linear},
  };
  // Per the cases, an explicit reslice interpolation property overrides the texture flag. Linear
  // and cubic also smooth the texture. On a binary image the reslicer stays nearest while the
  // texture is still smoothed.
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    if (c.property < 0)
      scene.node->GetPropertyList()->DeleteProperty("reslice interpolation");
    else
      scene.node->SetProperty("reslice interpolation", mitk::VtkResliceInterpolationProperty::New(c.property));
    scene.node->SetBoolProperty("texture interpolation", c.textureInterpolation);
    scene.node->SetBoolProperty("binary", c.binary);
    auto *storage = scene.Update();
    ASSERT_TRUE(storage->m_HasSlice);
    EXPECT_EQ(c.mode, storage->m_Reslicer->GetInterpolationMode());
    EXPECT_EQ(c.smooth, storage->m_Texture->GetInterpolate() != 0);
    if (!std::isnan(c.expected))
    {
      EXPECT_NEAR(c.expected, storage->m_ReslicedImage->GetScalarComponentAsDouble(0, 2, 0, 0), 1e-4);
    }
  }

  // Changing the property's value redraws the slice.
  auto property = mitk::VtkResliceInterpolationProperty::New(VTK_RESLICE_NEAREST);
  scene.node->SetProperty("reslice interpolation", property);
  scene.node->SetBoolProperty("binary", false);
  EXPECT_EQ(VTK_RESLICE_NEAREST, scene.Update()->m_Reslicer->GetInterpolationMode());
  property->SetInterpolationToLinear();
  EXPECT_EQ(VTK_RESLICE_LINEAR, scene.Update()->m_Reslicer->GetInterpolationMode());
}

TEST(ImageVtkMapper2D, ImagesOfTwoAndFourDimensionsShowTheirFirstVolume)
{
  using Image2D = itk::Image<unsigned char, 2>;
  // An itk image of two dimensions with 2 × 3 pixels. Values reach at most 1 + 20 = 21, which fits
  // unsigned char.
  auto flat = Image2D::New();
  flat->SetRegions(Image2D::SizeType{{2, 3}});
  flat->Allocate();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x)
      flat->SetPixel({{x, y}}, static_cast<unsigned char>(VoxelValue(x, y, 0)));
  auto image2D = mitk::ImportItkImage(flat);
  Scene scene2D(image2D, "two-d");
  scene2D.Show(SNC::Axial, 0);
  auto *storage = scene2D.Update();
  ASSERT_TRUE(storage->m_HasSlice);
  // Pixel (1, 2) must hold 21, so the 2D image's only plane is the axial slice 0.
  EXPECT_EQ(storage->m_ReslicedImage->GetScalarComponentAsDouble(1, 2, 0, 0), VoxelValue(1, 2, 0));

  using Image4D = itk::Image<short, 4>;
  auto series = Image4D::New();
  series->SetRegions(Image4D::SizeType{{2, 2, 2, 3}});
  series->Allocate();
  for (int t = 0; t < 3; ++t)
    for (int z = 0; z < 2; ++z)
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
          series->SetPixel({{x, y, z, t}}, static_cast<short>(VoxelValue(x, y, z) + 1000 * t));
  auto image4D = mitk::ImportItkImage(series);
  Scene scene4D(image4D, "four-d");
  // Coronal slice 1 is the plane at index y = 1, so pixel (i, j) shows voxel (i, 1, j) of the
  // first time step.
  scene4D.Show(SNC::Coronal, 1);
  storage = scene4D.Update();
  ASSERT_TRUE(storage->m_HasSlice);
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(storage->m_ReslicedImage->GetScalarComponentAsDouble(i, j, 0, 0), VoxelValue(i, 1, j));
}

namespace
{
  // The slice of a line image of pixel type T holds its values.
  template <class T>
  void ExpectLineResliced(const char *type)
  {
    // The values stop at 120 so that signed char, whose largest value is 127, can hold them too.
    auto image = LineImage<T>({{0, 50, 100, 120}});
    Scene scene(image, std::string("pixel type ") + type);
    scene.Show(SNC::Axial, 0);
    auto *storage = scene.Update();
    ASSERT_TRUE(storage->m_HasSlice) << type;
    const double expected[4] = {0, 50, 100, 120};
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(storage->m_ReslicedImage->GetScalarComponentAsDouble(i, 0, 0, 0), expected[i]) << type;
    // The default window spans 0 to 120.
    EXPECT_EQ(Rgba(storage->m_TextureImage, 2, 0)[0], 213) << type;
  }
} // namespace

TEST(ImageVtkMapper2D, EveryScalarPixelTypeIsResliced)
{
  // Each call builds its own image and scene, so one pixel type's failure is reported under its
  // own type name.
  ExpectLineResliced<char>("char");
  ExpectLineResliced<unsigned char>("unsigned char");
  ExpectLineResliced<short>("short");
  ExpectLineResliced<unsigned short>("unsigned short");
  ExpectLineResliced<int>("int");
  ExpectLineResliced<unsigned int>("unsigned int");
  ExpectLineResliced<long>("long");
  ExpectLineResliced<unsigned long>("unsigned long");
  ExpectLineResliced<float>("float");
  ExpectLineResliced<double>("double");
}

TEST(ImageVtkMapper2D, SliceColoursFollowLevelWindowLookupTableBinaryAndRgb)
{
  // Four table entries spread evenly over the window. Entry 3 is white at alpha 0.5, which becomes
  // 128 in the texture.
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  table->SetNumberOfTableValues(4);
  table->SetTableValue(0, 1, 0, 0, 1);
  table->SetTableValue(1, 0, 1, 0, 1);
  table->SetTableValue(2, 0, 0, 1, 1);
  table->SetTableValue(3, 1, 1, 1, 0.5);
  auto lookupTable = mitk::LookupTable::New();
  lookupTable->SetVtkLookupTable(table);

  using Setup = std::function<void(mitk::DataNode *)>;
  struct Case
  {
    const char *name;
    Setup setup;
    // Level 100 with width 200 gives the window 0 to 200. Values 0, 50, 100 and 200 map to 0,
    // 63.75, 127.5 and 255, which round to 0, 64, 128 and 255.
    std::array<std::array<int, 4>, 4> expected; // for the values 0, 50, 100, 200
  } cases[] = {
    {"level window over the values", [](mitk::DataNode *n) { n->SetLevelWindow(mitk::LevelWindow(100, 200)); },
     {{{0, 0, 0, 255}, {64, 64, 64, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}}}},
    {"narrow level window", [](mitk::DataNode *n) { n->SetLevelWindow(mitk::LevelWindow(75, 50)); },
     {{{0, 0, 0, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}}}},
    {"no level window: the image's range", [](mitk::DataNode *) {},
     {{{0, 0, 0, 255}, {64, 64, 64, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}}}},
    {"lookup table over the window",
     [&](mitk::DataNode *n) {
       // Over 0 to 200 the table's four entries each cover 50 units: 0 is red, 50 green and 100
       // blue. 200 lands past the last entry and shows entry 3, white at half alpha.
       n->SetLevelWindow(mitk::LevelWindow(100, 200));
       n->SetProperty("LookupTable", mitk::LookupTableProperty::New(lookupTable));
     },
     {{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 128}}}},
    {"binary in the node's colour",
     [](mitk::DataNode *n) {
       n->SetBoolProperty("binary", true);
       n->SetColor(1.0f, 0.5f, 0.0f);
       // The window 995 to 1005 excludes every value, yet the expected colours ignore it. A zero
       // voxel is fully transparent, and every non-zero voxel takes the node colour (255, 127.5 →
       // 128, 0).
       n->SetLevelWindow(mitk::LevelWindow(1000, 10));
     },
     {{{0, 0, 0, 0}, {255, 128, 0, 255}, {255, 128, 0, 255}, {255, 128, 0, 255}}}},
  };
  for (const Case &c : cases)
  {
    // A new image and scene for each case keep properties set by an earlier case out of later
    // ones.
    auto image = LineImage<short>({{0, 50, 100, 200}});
    Scene scene(image, c.name);
    c.setup(scene.node);
    scene.Show(SNC::Axial, 0);
    auto *storage = scene.Update();
    ASSERT_TRUE(storage->m_HasSlice) << c.name;
    for (int i = 0; i < 4; ++i)
      ExpectRgba(Rgba(storage->m_TextureImage, i, 0), c.expected[i],
                 std::string(c.name) + ", voxel " + std::to_string(i));
  }

  // RGB pixels show their own colours whatever the window; opacity goes to the actor.
  using RGB = itk::RGBPixel<unsigned char>;
  using RGBImage = itk::Image<RGB, 3>;
  auto rgb = RGBImage::New();
  rgb->SetRegions(RGBImage::SizeType{{2, 1, 1}});
  rgb->Allocate();
  RGB a, b;
  a.Set(10, 20, 30);
  b.Set(200, 100, 0);
  rgb->SetPixel({{0, 0, 0}}, a);
  rgb->SetPixel({{1, 0, 0}}, b);
  auto rgbImage = mitk::ImportItkImage(rgb);
  Scene scene(rgbImage, "rgb");
  // A window is set on purpose, to show that RGB pixels pass into the texture unchanged.
  scene.node->SetLevelWindow(mitk::LevelWindow(0, 2));
  scene.node->SetOpacity(0.25f);
  scene.Show(SNC::Axial, 0);
  auto *storage = scene.Update();
  ASSERT_TRUE(storage->m_HasSlice);
  ExpectRgba(Rgba(storage->m_TextureImage, 0, 0), {10, 20, 30, 255}, "rgb voxel 0");
  ExpectRgba(Rgba(storage->m_TextureImage, 1, 0), {200, 100, 0, 255}, "rgb voxel 1");
  // Opacity lives on the actor's property, while the texture keeps alpha 255.
  EXPECT_DOUBLE_EQ(storage->m_Actor->GetProperty()->GetOpacity(), 0.25);
}

TEST(ImageVtkMapper2D, RegeneratesOnlyWhenSomethingItWasMadeFromChanged)
{
  auto image = TestImage();
  Scene scene(image, "regeneration");
  scene.Show(SNC::Axial, 1);
  scene.Update();
  auto table = mitk::LookupTable::New();
  // The first case below changes nothing itself; the table set here must trigger its regeneration.
  scene.node->SetProperty("LookupTable", mitk::LookupTableProperty::New(table));

  struct Case
  {
    const char *change;
    std::function<void()> apply;
    bool regenerates;
  } cases[] = {
    {"lookup table set", [] {}, true},
    {"nothing", [] {}, false},
    {"opacity", [&] { scene.node->SetOpacity(0.5f); }, true},
    {"the same opacity again", [&] { scene.node->SetOpacity(0.5f); }, false},
    {"slice", [&] { scene.renderer->GetSliceNavigationController()->SetSlicePosition(2); }, true},
    {"view direction", [&] { scene.Show(SNC::Sagittal, 1); }, true},
    {"image modified", [&] { image->Modified(); }, true},
    {"image moved", [&] { image->GetGeometry()->Translate(mitk::Vector3D(1.0)); }, true},
    {"lookup table colours", [&] { table->GetVtkLookupTable()->SetTableValue(0, 1, 0, 0, 1); }, true},
    {"another image", [&] { scene.node->SetData(TestImage(true)); }, true},
    {"nothing again", [] {}, false},
  };
  // The cases run in order, and each reads the generation time left by the one before. Reordering
  // them changes which ones expect a regeneration.
  for (const Case &c : cases)
  {
    // The time is taken before the change, so the comparison sees only the regeneration that this
    // case causes.
    const itk::ModifiedTimeType before = scene.Generated();
    c.apply();
    scene.Update();
    EXPECT_EQ(scene.Generated() != before, c.regenerates) << c.change;
  }

  // Hidden, the node is not regenerated; shown again, it catches up.
  scene.node->SetVisibility(false, scene.renderer);
  itk::ModifiedTimeType before = scene.Generated();
  scene.node->SetOpacity(0.7f);
  scene.Update();
  EXPECT_EQ(scene.Generated(), before);
  scene.node->SetVisibility(true, scene.renderer);
  scene.Update();
  EXPECT_NE(scene.Generated(), before);

  // Each renderer keeps its own slice.
  auto second = mitk::BaseRenderer::New("regeneration-second");
  second->GetSliceNavigationController()->SetInputWorldTimeGeometry(scene.node->GetData()->GetTimeGeometry());
  before = scene.Generated();
  // The first renderer's generation time must stay unchanged while the second renderer gets its
  // own slice and its own prop.
  scene.mapper->Update(second);
  EXPECT_EQ(scene.Generated(), before);
  EXPECT_TRUE(scene.mapper->FindLocalStorage(second)->m_HasSlice);
  EXPECT_NE(scene.mapper->GetVtkProp(second), scene.mapper->GetVtkProp(scene.renderer));
}

namespace
{
  // A mapper whose image cannot be had.
  class FailingMapper : public mitk::ImageVtkMapper2D
  {
  public:
    // Differs from the real mapper only in GetInput, which throws when fail is set.
    mitkClassMacro(FailingMapper, mitk::ImageVtkMapper2D);
    itkFactorylessNewMacro(Self);
    const mitk::Image *GetInput() override
    {
      if (fail)
        mitkThrow() << "no image";
      return mitk::ImageVtkMapper2D::GetInput();
    }
    bool fail = false;
  };
} // namespace

TEST(ImageVtkMapper2D, AnImageThatCannotBeHadDrawsNothing)
{
  auto image = TestImage();
  auto node = mitk::DataNode::New();
  node->SetData(image);
  auto mapper = FailingMapper::New();
  node->SetMapper(mitk::Standard2D, mapper);
  auto renderer = mitk::BaseRenderer::New("failing");
  renderer->GetSliceNavigationController()->SetInputWorldTimeGeometry(image->GetTimeGeometry());

  // First a normal update, so the later failure has a drawn slice to clear.
  mapper->Update(renderer);
  ASSERT_TRUE(mapper->FindLocalStorage(renderer)->m_HasSlice);
  mapper->fail = true;
  // The throw from GetInput must not escape Update. Instead the storage shows no slice and the
  // actor has no texture.
  EXPECT_NO_THROW(mapper->Update(renderer));
  EXPECT_FALSE(mapper->FindLocalStorage(renderer)->m_HasSlice);
  EXPECT_EQ(mapper->FindLocalStorage(renderer)->m_Actor->GetTexture(), nullptr);
  // With the input available again, the next update draws the slice once more.
  mapper->fail = false;
  mapper->Update(renderer);
  EXPECT_TRUE(mapper->FindLocalStorage(renderer)->m_HasSlice);
}
