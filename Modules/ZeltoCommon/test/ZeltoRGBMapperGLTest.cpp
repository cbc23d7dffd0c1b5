// The RGB mapper on a real OpenGL context (run under Xvfb): a 4D image of three volumes shows
// each voxel in the colour its volumes make.

#include "ZeltoRGBMapper.h"

#include <mitkBaseRenderer.h>
#include <mitkDataNode.h>
#include <mitkITKImageImport.h>
#include <mitkRenderingGLTestSupport.h>
#include <mitkStandaloneDataStorage.h>

#include <itkImage.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

TEST(ZeltoRGBMapperGL, VoxelsShowTheColourOfTheirThreeVolumes)
{
  // Skips rather than fails when no X display is available, because the offscreen view needs a
  // real GL context.
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no display";

  // 3 x 2 voxels, one slice; volume t holds the channel t of the voxel's colour.
  const std::array<std::array<int, 3>, 6> colours = {
    {{{255, 0, 0}}, {{0, 255, 0}}, {{0, 0, 255}}, {{255, 255, 0}}, {{0, 255, 255}}, {{200, 100, 50}}}};
  using ImageType = itk::Image<unsigned char, 4>;
  auto itkImage = ImageType::New();
  // Size order is x, y, z, t: three columns, two rows, one slice and three volumes, which the
  // mapper reads as red, green and blue.
  itkImage->SetRegions(ImageType::SizeType{{3, 2, 1, 3}});
  itkImage->Allocate();
  // For example, voxel (2, 1) takes colours[5], so volumes 0, 1 and 2 hold 200, 100 and 50 there.
  for (int t = 0; t < 3; ++t)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        itkImage->SetPixel({{x, y, 0, t}}, static_cast<unsigned char>(colours[3 * y + x][t]));
  auto image = mitk::ImportItkImage(itkImage);

  auto node = mitk::DataNode::New();
  node->SetData(image);
  // The mapper is set for the 2D slot only, which is the slot the Standard2D offscreen view below
  // draws with.
  node->SetMapper(mitk::Standard2D, Zelto::Mapper::ZeltoRGBMapper::New());
  Zelto::Mapper::ZeltoRGBMapper::SetDefaultProperties(node);
  auto storage = mitk::StandaloneDataStorage::New();
  storage->Add(node);

  mitk::test::OffscreenView view("rgb-gl", mitk::Standard2D, storage);
  mitk::BaseRenderer *renderer = view.Renderer();
  renderer->GetSliceNavigationController()->SetDefaultViewDirection(mitk::SliceNavigationController::Axial);
  // Feeding the image's time geometry to the slice navigation lets the axial view find the image's
  // single slice.
  renderer->GetSliceNavigationController()->SetInputWorldTimeGeometry(image->GetTimeGeometry());

  vtkRenderer *vtkRen = view.VtkRenderer();
  vtkRen->SetBackground(0.0, 0.0, 0.0);
  mitk::test::LookDown(vtkRen->GetActiveCamera(), 1.0, 0.5, 0.0, 1.6);
  vtkRen->ResetCameraClippingRange(-1, 3, -1, 2, -5, 5);
  view.Render();

  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
    {
      // Each channel may differ from the expected colour by at most 2.
      const mitk::test::Rgb shown = view.At(x, y, 0.0);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(shown[c], colours[3 * y + x][c], 2) << "voxel " << x << ", " << y << ", channel " << c;
    }
}
