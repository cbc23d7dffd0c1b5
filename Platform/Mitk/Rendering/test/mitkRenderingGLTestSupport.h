#pragma once
// What the pixel tests on a real OpenGL context (under Xvfb) share: VTK's OpenGL classes behind
// its factories, an offscreen render window with a renderer and the picture it shows, a camera
// looking down the world's -z axis, world points on the screen, pixels and brightness of a
// picture, and VTK's error output.

#include "mitkBaseRenderer.h"

#include <vtkAutoInit.h>
#include <vtkCamera.h>
#include <vtkImageData.h>
#include <vtkObjectFactory.h>
#include <vtkOutputWindow.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkWindowToImageFilter.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

// The render window, renderer and mappers VTK's factories make are OpenGL's, in every program
// that includes this.
VTK_MODULE_INIT(vtkRenderingOpenGL2);

namespace mitk
{
  namespace test
  {
    using Rgb = std::array<int, 3>;

    // The display position (pixels from the lower left corner) of a world point.
    inline std::array<double, 2> WorldToDisplay(vtkRenderer *renderer, double x, double y, double z)
    {
      renderer->SetWorldPoint(x, y, z, 1.0);
      renderer->WorldToDisplay();
      const double *display = renderer->GetDisplayPoint();
      return {display[0], display[1]};
    }

    // The pixel showing a world point.
    inline std::array<int, 2> PixelOf(vtkRenderer *renderer, double x, double y, double z)
    {
      const auto display = WorldToDisplay(renderer, x, y, z);
      return {static_cast<int>(display[0]), static_cast<int>(display[1])};
    }

    // The colour of a pixel of a picture; {-1, -1, -1} outside it.
    inline Rgb PixelAt(vtkImageData *image, int x, int y)
    {
      int dims[3];
      image->GetDimensions(dims);
      if (x < 0 || y < 0 || x >= dims[0] || y >= dims[1])
        return {-1, -1, -1};
      Rgb rgb;
      for (int c = 0; c < 3; ++c)
        rgb[c] = static_cast<int>(image->GetScalarComponentAsDouble(x, y, 0, c));
      return rgb;
    }

    // The largest channel value of the pixels of the picture in columns [x0, x1) and rows
    // [y0, y1); 0 when none lies in the picture.
    inline int Brightness(vtkImageData *image, int x0, int x1, int y0, int y1)
    {
      int dims[3];
      image->GetDimensions(dims);
      int best = 0;
      for (int y = std::max(0, y0); y < std::min(dims[1], y1); ++y)
        for (int x = std::max(0, x0); x < std::min(dims[0], x1); ++x)
          for (int c = 0; c < 3; ++c)
            best = std::max(best, static_cast<int>(image->GetScalarComponentAsDouble(x, y, 0, c)));
      return best;
    }

    // The largest channel value in the square of pixels within `radius` of a display position.
    inline int BrightnessAround(vtkImageData *image, double x, double y, int radius = 2)
    {
      const int px = static_cast<int>(x), py = static_cast<int>(y);
      return Brightness(image, px - radius, px + radius + 1, py - radius, py + radius + 1);
    }

    // Points the camera down the world's -z axis at (x, y, z) from `distance` above, with a
    // parallel projection `halfHeight` millimetres from the centre to the top edge and y up. The
    // clipping range is left to the caller.
    inline void LookDown(vtkCamera *camera, double x, double y, double z, double halfHeight, double distance = 50.0)
    {
      camera->ParallelProjectionOn();
      camera->SetFocalPoint(x, y, z);
      camera->SetPosition(x, y, z + distance);
      camera->SetViewUp(0.0, 1.0, 0.0);
      camera->SetParallelScale(halfHeight);
    }

    // Makes an X render window draw through the one display connection the program shares, opened
    // once (and retried when refused) rather than a connection of its own per window. Other kinds
    // of window are left as they are.
    void UseSharedDisplay(vtkRenderWindow *window);

    // An offscreen render window without multisampling (so that pixels are exact), a renderer of
    // the given mapper slot in it, and what it shows, read back from the back buffer as RGB.
    class OffscreenView
    {
    public:
      OffscreenView(const char *name, MapperSlotId slot, DataStorage *storage = nullptr, int width = 200,
                    int height = 200)
      {
        UseSharedDisplay(m_Window);
        m_Window->SetMultiSamples(0);
        m_Window->SetOffScreenRendering(1);
        m_Window->SetSize(width, height);
        m_Renderer = BaseRenderer::New(name, m_Window, slot);
        if (storage)
          m_Renderer->SetDataStorage(storage);
        m_Grab->SetInput(m_Window);
        m_Grab->SetInputBufferTypeToRGB();
        m_Grab->ReadFrontBufferOff();
      }

      BaseRenderer *Renderer() const { return m_Renderer; }
      vtkRenderer *VtkRenderer() const { return m_Renderer->GetVtkRenderer(); }
      vtkRenderWindow *Window() const { return m_Window; }

      // Prepares the renderer's props (the storage's nodes through their mappers) and renders;
      // the picture.
      vtkImageData *Render()
      {
        m_Renderer->PrepareRender();
        return Capture();
      }

      // Renders the window as its props are and reads it back; the picture.
      vtkImageData *Capture()
      {
        m_Window->Render();
        // The filter would keep its last picture otherwise.
        m_Grab->Modified();
        m_Grab->Update();
        return m_Grab->GetOutput();
      }

      // The last picture.
      vtkImageData *Picture() const { return m_Grab->GetOutput(); }

      // The pixel showing a world point.
      std::array<int, 2> PixelOf(double x, double y, double z) const { return test::PixelOf(VtkRenderer(), x, y, z); }

      // The colour the last picture shows at a world point; {-1, -1, -1} off the picture.
      Rgb At(double x, double y, double z) const
      {
        const auto pixel = PixelOf(x, y, z);
        return PixelAt(Picture(), pixel[0], pixel[1]);
      }

    private:
      vtkSmartPointer<vtkRenderWindow> m_Window = vtkSmartPointer<vtkRenderWindow>::New();
      vtkSmartPointer<vtkWindowToImageFilter> m_Grab = vtkSmartPointer<vtkWindowToImageFilter>::New();
      BaseRenderer::Pointer m_Renderer;
    };

    // Collects VTK's error messages (shader compile and link errors among them) while it lives.
    class VtkErrorCollector
    {
    public:
      VtkErrorCollector() { vtkOutputWindow::SetInstance(m_Output); }
      ~VtkErrorCollector() { Stop(); }
      VtkErrorCollector(const VtkErrorCollector &) = delete;
      VtkErrorCollector &operator=(const VtkErrorCollector &) = delete;

      // Gives VTK its own output back; the messages collected.
      const std::vector<std::string> &Stop()
      {
        if (vtkOutputWindow::GetInstance() == m_Output.GetPointer())
          vtkOutputWindow::SetInstance(nullptr);
        return m_Output->errors;
      }

    private:
      class Output : public vtkOutputWindow
      {
      public:
        static Output *New() { VTK_STANDARD_NEW_BODY(Output); }
        vtkTypeMacro(Output, vtkOutputWindow)
        void DisplayErrorText(const char *text) override { errors.emplace_back(text ? text : ""); }
        std::vector<std::string> errors;
      };

      vtkSmartPointer<Output> m_Output = vtkSmartPointer<Output>::New();
    };
  } // namespace test
} // namespace mitk
