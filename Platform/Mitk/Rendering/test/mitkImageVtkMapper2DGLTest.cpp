// The 2D image mapper on a real OpenGL context (run under Xvfb): the colours on the screen for a
// level window, a lookup table, an opacity below 1 and a binary image, alone and over another
// image.

#include "mitkBaseRenderer.h"
#include "mitkDataNode.h"
#include "mitkITKImageImport.h"
#include "mitkImageVtkMapper2D.h"
#include "mitkLookupTableProperty.h"
#include "mitkRenderingGLTestSupport.h"
#include "mitkStandaloneDataStorage.h"

#include <itkImage.h>

#include <vtkLookupTable.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>

namespace
{
  using Colour = mitk::test::Rgb;

  // A 4 x 4 x 3 image, spacing 1, first voxel at the origin; voxel (x, y, z) holds Value(x, y)
  // in every slice.
  int Value(int x, int y) { return 10 * (x + 4 * y); }

  mitk::Image::Pointer TestImage(const std::function<int(int, int)> &value)
  {
    using ImageType = itk::Image<short, 3>;
    auto image = ImageType::New();
    image->SetRegions(ImageType::SizeType{{4, 4, 3}});
    image->Allocate();
    for (int z = 0; z < 3; ++z)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          image->SetPixel({{x, y, z}}, static_cast<short>(value(x, y)));
    return mitk::ImportItkImage(image);
  }

  // An offscreen 2D view of the axial middle slice of the images, the camera looking at the
  // slice from above, about 45 screen pixels per voxel.
  class MiddleSliceView
  {
  public:
    MiddleSliceView(const std::string &name, const mitk::Image *reference)
      : m_View(name.c_str(), mitk::Standard2D, m_Storage)
    {
      auto *navigation = m_View.Renderer()->GetSliceNavigationController();
      navigation->SetDefaultViewDirection(mitk::SliceNavigationController::Axial);
      navigation->SetInputWorldTimeGeometry(reference->GetTimeGeometry());
      navigation->SetSlicePosition(1);
      m_Z = 1.0;

      vtkRenderer *renderer = m_View.VtkRenderer();
      renderer->SetBackground(0.0, 0.0, 1.0);
      mitk::test::LookDown(renderer->GetActiveCamera(), 1.5, 1.5, m_Z, 2.2);
      renderer->ResetCameraClippingRange(-1, 5, -1, 5, m_Z - 5, m_Z + 5);
    }

    mitk::DataStorage *Storage() { return m_Storage; }
    mitk::BaseRenderer *Renderer() { return m_View.Renderer(); }

    void Render() { m_View.Render(); }

    // The colour on the screen at the centre of voxel (x, y) of the slice.
    Colour At(int x, int y) { return m_View.At(x, y, m_Z); }

  private:
    mitk::StandaloneDataStorage::Pointer m_Storage = mitk::StandaloneDataStorage::New();
    mitk::test::OffscreenView m_View;
    double m_Z = 0.0;
  };

  mitk::DataNode::Pointer ImageNode(mitk::Image *image)
  {
    auto node = mitk::DataNode::New();
    node->SetData(image);
    node->SetMapper(mitk::Standard2D, mitk::ImageVtkMapper2D::New());
    mitk::ImageVtkMapper2D::SetDefaultProperties(node);
    return node;
  }

  void ExpectColour(const Colour &actual, const Colour &expected, const std::string &what, int tolerance = 3)
  {
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(actual[c], expected[c], tolerance) << what << ", channel " << c;
  }

  int Grey(int value, double lower, double upper)
  {
    const double unit = std::min(1.0, std::max(0.0, (value - lower) / (upper - lower)));
    return static_cast<int>(unit * 255.0 + 0.5);
  }
} // namespace

TEST(ImageVtkMapper2DGL, ScreenShowsLevelWindowLookupTableAndOpacity)
{
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no display";

  auto image = TestImage(Value);
  MiddleSliceView view("image-gl", image);
  auto node = ImageNode(image);
  view.Storage()->Add(node);

  // Grey levels under the window [0, 150] and under [40, 100].
  for (const auto &window : {std::array<double, 2>{0, 150}, std::array<double, 2>{40, 100}})
  {
    mitk::LevelWindow levelWindow;
    levelWindow.SetWindowBounds(window[0], window[1]);
    node->SetLevelWindow(levelWindow);
    view.Render();
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
      {
        const int grey = Grey(Value(x, y), window[0], window[1]);
        ExpectColour(view.At(x, y), {grey, grey, grey},
                     "window " + std::to_string(window[0]) + ".." + std::to_string(window[1]) + ", voxel " +
                       std::to_string(x) + ", " + std::to_string(y));
      }
  }

  // A two-colour table over [0, 150]: red below 75, green from 75 on.
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  table->SetNumberOfTableValues(2);
  table->SetTableValue(0, 1, 0, 0, 1);
  table->SetTableValue(1, 0, 1, 0, 1);
  auto lookupTable = mitk::LookupTable::New();
  lookupTable->SetVtkLookupTable(table);
  node->SetProperty("LookupTable", mitk::LookupTableProperty::New(lookupTable));
  mitk::LevelWindow levelWindow;
  levelWindow.SetWindowBounds(0, 150);
  node->SetLevelWindow(levelWindow);
  view.Render();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      ExpectColour(view.At(x, y), Value(x, y) < 75 ? Colour{255, 0, 0} : Colour{0, 255, 0},
                   "lookup table, voxel " + std::to_string(x) + ", " + std::to_string(y));

  // Half opaque over the blue background.
  node->GetPropertyList()->DeleteProperty("LookupTable");
  node->SetOpacity(0.5f);
  view.Render();
  ExpectColour(view.At(0, 0), {0, 0, 128}, "black at half opacity", 4);
  ExpectColour(view.At(3, 3), {128, 128, 255}, "white at half opacity", 4);
  const int grey = Grey(Value(2, 1), 0, 150);
  ExpectColour(view.At(2, 1), {grey / 2, grey / 2, 128 + grey / 2}, "grey at half opacity", 4);
}

TEST(ImageVtkMapper2DGL, BinaryImageShowsItsColourAloneAndOverAnotherImage)
{
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no display";

  // A checkerboard mask.
  auto mask = TestImage([](int x, int y) { return (x + y) % 2; });
  MiddleSliceView view("binary-gl", mask);
  auto maskNode = ImageNode(mask);
  maskNode->SetBoolProperty("binary", true);
  maskNode->SetColor(1.0f, 1.0f, 0.0f);
  maskNode->SetIntProperty("layer", 1);
  view.Storage()->Add(maskNode);
  view.Render();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      ExpectColour(view.At(x, y), (x + y) % 2 ? Colour{255, 255, 0} : Colour{0, 0, 255},
                   "mask alone, voxel " + std::to_string(x) + ", " + std::to_string(y));

  // Over a grey image the mask's zeros show the image.
  auto anatomy = TestImage(Value);
  auto anatomyNode = ImageNode(anatomy);
  mitk::LevelWindow levelWindow;
  levelWindow.SetWindowBounds(0, 150);
  anatomyNode->SetLevelWindow(levelWindow);
  view.Storage()->Add(anatomyNode);
  view.Render();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
    {
      const int grey = Grey(Value(x, y), 0, 150);
      ExpectColour(view.At(x, y), (x + y) % 2 ? Colour{255, 255, 0} : Colour{grey, grey, grey},
                   "mask over image, voxel " + std::to_string(x) + ", " + std::to_string(y));
    }
}
