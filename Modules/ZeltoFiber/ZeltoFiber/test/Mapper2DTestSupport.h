#pragma once
// What the tests of the 2D mappers without a display share: VTK's OpenGL classes behind its
// factories (the shader properties and the renderers' windows; no window is ever rendered), and a
// 2D renderer over a reference geometry.

#include <mitkBaseRenderer.h>
#include <mitkSliceNavigationController.h>

#include <vtkAutoInit.h>

VTK_MODULE_INIT(vtkRenderingOpenGL2);

namespace ZeltoFiberTest
{
  // A 2D renderer without a window looking along the direction at the reference geometry.
  inline mitk::BaseRenderer::Pointer Renderer2D(const char *name,
                                                mitk::SliceNavigationController::ViewDirection direction,
                                                const mitk::BaseGeometry *reference)
  {
    auto renderer = mitk::BaseRenderer::New(name, nullptr, mitk::Standard2D);
    renderer->GetSliceNavigationController()->SetDefaultViewDirection(direction);
    renderer->GetSliceNavigationController()->SetInputWorldGeometry3D(reference);
    return renderer;
  }
} // namespace ZeltoFiberTest
