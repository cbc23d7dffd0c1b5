// The RGB mapper on a real OpenGL context (run under Xvfb): a 4D image of three volumes shows
// each voxel in the colour its volumes make.

#include "ZeltoRGBMapper.h"

#include <mitkBaseRenderer.h>
#include <mitkDataNode.h>
#include <mitkITKImageImport.h>
#include <mitkStandaloneDataStorage.h>

#include <itkImage.h>

#include <vtkAutoInit.h>
#include <vtkCamera.h>
#include <vtkImageData.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkWindowToImageFilter.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

VTK_MODULE_INIT(vtkRenderingOpenGL2);

TEST(ZeltoRGBMapperGL, VoxelsShowTheColourOfTheirThreeVolumes)
{
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no display";

  // 3 x 2 voxels, one slice; volume t holds the channel t of the voxel's colour.
  const std::array<std::array<int, 3>, 6> colours = {
    {{{255, 0, 0}}, {{0, 255, 0}}, {{0, 0, 255}}, {{255, 255, 0}}, {{0, 255, 255}}, {{200, 100, 50}}}};
  using ImageType = itk::Image<unsigned char, 4>;
  auto itkImage = ImageType::New();
  itkImage->SetRegions(ImageType::SizeType{{3, 2, 1, 3}});
  itkImage->Allocate();
  for (int t = 0; t < 3; ++t)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        itkImage->SetPixel({{x, y, 0, t}}, static_cast<unsigned char>(colours[3 * y + x][t]));
  auto image = mitk::ImportItkImage(itkImage);

  auto node = mitk::DataNode::New();
  node->SetData(image);
  node->SetMapper(mitk::Standard2D, Zelto::Mapper::ZeltoRGBMapper::New());
  Zelto::Mapper::ZeltoRGBMapper::SetDefaultProperties(node);
  auto storage = mitk::StandaloneDataStorage::New();
  storage->Add(node);

  auto window = vtkSmartPointer<vtkRenderWindow>::New();
  window->SetMultiSamples(0);
  window->SetOffScreenRendering(1);
  window->SetSize(200, 200);
  auto renderer = mitk::BaseRenderer::New("rgb-gl", window, mitk::Standard2D);
  renderer->SetDataStorage(storage);
  renderer->GetSliceNavigationController()->SetDefaultViewDirection(mitk::SliceNavigationController::Axial);
  renderer->GetSliceNavigationController()->SetInputWorldTimeGeometry(image->GetTimeGeometry());

  vtkRenderer *vtkRen = renderer->GetVtkRenderer();
  vtkRen->SetBackground(0.0, 0.0, 0.0);
  vtkCamera *camera = vtkRen->GetActiveCamera();
  camera->ParallelProjectionOn();
  camera->SetFocalPoint(1.0, 0.5, 0.0);
  camera->SetPosition(1.0, 0.5, 50.0);
  camera->SetViewUp(0.0, 1.0, 0.0);
  camera->SetParallelScale(1.6);
  vtkRen->ResetCameraClippingRange(-1, 3, -1, 2, -5, 5);

  auto grab = vtkSmartPointer<vtkWindowToImageFilter>::New();
  grab->SetInput(window);
  grab->SetInputBufferTypeToRGB();
  grab->ReadFrontBufferOff();
  renderer->PrepareRender();
  window->Render();
  grab->Modified();
  grab->Update();

  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
    {
      vtkRen->SetWorldPoint(x, y, 0.0, 1.0);
      vtkRen->WorldToDisplay();
      const double *display = vtkRen->GetDisplayPoint();
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(grab->GetOutput()->GetScalarComponentAsDouble(static_cast<int>(display[0]),
                                                                   static_cast<int>(display[1]), 0, c),
                    colours[3 * y + x][c], 2)
          << "voxel " << x << ", " << y << ", channel " << c;
    }
}
