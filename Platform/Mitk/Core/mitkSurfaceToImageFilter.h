#pragma once
// Rasterises the inside of a closed surface onto the grid of a reference image.
//
// The output takes the reference image's first three axes and its geometry of time step 0; a
// voxel is inside when its centre lies inside the surface (time step 0), within the tolerance, a
// fraction of a voxel. Inside voxels hold 1, the others the background value, in an
// unsigned-char image. Only this binary output is supported: Update() refuses
// SetMakeOutputBinary(false) with an mitk::Exception, as it refuses a missing surface or reference.

#include "mitkCommon.h"
#include "mitkImage.h"
#include "mitkSurface.h"

namespace mitk
{
  class SurfaceToImageFilter : public itk::Object
  {
  public:
    mitkClassMacroItkParent(SurfaceToImageFilter, itk::Object);
    itkFactorylessNewMacro(Self);

    void SetInput(const Surface *surface) { m_Input = surface; }
    const Surface *GetInput() const { return m_Input; }
    // The grid and geometry of the output.
    void SetImage(const Image *reference) { m_Image = reference; }
    const Image *GetImage() const { return m_Image; }

    itkSetMacro(BackgroundValue, double);
    itkGetConstMacro(BackgroundValue, double);
    itkSetMacro(MakeOutputBinary, bool);
    itkGetConstMacro(MakeOutputBinary, bool);
    // Clamped to [0, 1] voxel.
    itkSetClampMacro(Tolerance, double, 0.0, 1.0);
    itkGetConstMacro(Tolerance, double);

    // Computes a new output from the current settings.
    void Update();
    // The output of the last Update(); null before.
    Image *GetOutput() const { return m_Output; }

  protected:
    SurfaceToImageFilter() = default;
    ~SurfaceToImageFilter() override = default;

  private:
    Surface::ConstPointer m_Input;
    Image::ConstPointer m_Image;
    double m_BackgroundValue = 0.0;
    bool m_MakeOutputBinary = true;
    double m_Tolerance = 1e-3;
    Image::Pointer m_Output;
  };
} // namespace mitk
