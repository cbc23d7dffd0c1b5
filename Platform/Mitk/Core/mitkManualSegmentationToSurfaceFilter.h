#pragma once
// The surface of a segmentation: marching cubes at a threshold over a 3D image, in world
// coordinates through the image's geometry of time step 0.
//
// With SetInterpolation(x, y, z) the image is first resampled (linearly) to that spacing in
// millimetres along its own axes. The smoothing and decimation switches can be set, but only
// their off state is supported: Update() refuses any of them switched on with an mitk::Exception,
// as it refuses a missing or non-3D input and an interpolation spacing that is not positive.

#include "mitkCommon.h"
#include "mitkImage.h"
#include "mitkSurface.h"

namespace mitk
{
  class ManualSegmentationToSurfaceFilter : public itk::Object
  {
  public:
    mitkClassMacroItkParent(ManualSegmentationToSurfaceFilter, itk::Object);
    itkFactorylessNewMacro(Self);

    enum DecimationType
    {
      NoDecimation,
      DecimatePro,
      QuadricDecimation
    };

    void SetInput(const Image *image) { m_Input = image; }
    const Image *GetInput() const { return m_Input; }

    // The iso-value of the surface.
    itkSetMacro(Threshold, double);
    itkGetConstMacro(Threshold, double);

    // Resample to this spacing before extracting the surface.
    void SetInterpolation(double x, double y, double z);
    void InterpolationOff() { m_Interpolation = false; }
    bool GetInterpolation() const { return m_Interpolation; }

    // Only false is supported.
    itkSetMacro(UseGaussianImageSmooth, bool);
    itkGetConstMacro(UseGaussianImageSmooth, bool);
    itkSetMacro(MedianFilter3D, bool);
    itkGetConstMacro(MedianFilter3D, bool);
    itkSetMacro(Smooth, bool);
    itkGetConstMacro(Smooth, bool);
    // Only NoDecimation is supported.
    void SetDecimate(DecimationType type) { m_Decimate = type; }
    DecimationType GetDecimate() const { return m_Decimate; }

    // Computes a new output from the current settings.
    void Update();
    void UpdateLargestPossibleRegion() { Update(); }
    // The output of the last Update(); null before.
    Surface *GetOutput() const { return m_Output; }

  protected:
    ManualSegmentationToSurfaceFilter() = default;
    ~ManualSegmentationToSurfaceFilter() override = default;

  private:
    Image::ConstPointer m_Input;
    double m_Threshold = 1.0;
    bool m_Interpolation = false;
    double m_InterpolationSpacing[3] = {1.0, 1.0, 1.0};
    bool m_UseGaussianImageSmooth = false;
    bool m_MedianFilter3D = false;
    bool m_Smooth = false;
    DecimationType m_Decimate = NoDecimation;
    Surface::Pointer m_Output;
  };
} // namespace mitk
