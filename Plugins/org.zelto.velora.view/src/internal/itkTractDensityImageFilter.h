#pragma once
// Rasterises the streamlines of a fibre bundle into a 3-D image: every streamline point adds 1 to
// the voxel that holds it (density) or sets it to 1 (binary), or is spread over the 2x2x2 block
// around it with trilinear weights. The grid is a reference image's (optionally refined by the
// upsampling factor) or the bundle's bounding box. By default the streamlines of a private copy
// are first resampled to a tenth of the smallest voxel spacing, so that every voxel a streamline
// crosses receives its points; with nearest splatting the copy is made and resampled block by
// block of streamlines while splatting, so the resampled tractogram is never held whole.
//
// Nearest-voxel splatting runs on every core, split by streamline, and gives the same image as on
// one thread (integer counts per voxel). Trilinear splatting adds float weights in streamline
// order on the calling thread.
//
// Points whose voxel lies outside the grid are skipped; one warning reports how many. In 8 bits,
// density sums stop at 255 and inversion of a value above 1 gives 0.

#include <mitkFiberBundle.h>

#include <itkImage.h>
#include <itkImageSource.h>

#include <cstdint>

namespace itk
{
  template <class OutputImageType>
  class TractDensityImageFilter : public ImageSource<OutputImageType>
  {
  public:
    ITK_DISALLOW_COPY_AND_MOVE(TractDensityImageFilter);

    using Self = TractDensityImageFilter;
    using Superclass = ImageSource<OutputImageType>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;
    using OutPixelType = typename OutputImageType::PixelType;
    using OutputImagePointer = typename OutputImageType::Pointer;

    itkFactorylessNewMacro(Self);
    itkTypeMacro(TractDensityImageFilter, ImageSource);

    // The grid's spacing is divided by the factor and its size multiplied by it; it must be a
    // positive finite number (Update() throws itk::ExceptionObject otherwise).
    itkSetMacro(UpsamplingFactor, float);
    itkGetMacro(UpsamplingFactor, float);
    itkSetMacro(InvertImage, bool);
    itkGetMacro(InvertImage, bool);
    itkSetMacro(BinaryOutput, bool);
    itkGetMacro(BinaryOutput, bool);
    itkSetMacro(OutputAbsoluteValues, bool);
    itkGetMacro(OutputAbsoluteValues, bool);
    itkSetMacro(UseImageGeometry, bool);
    itkGetMacro(UseImageGeometry, bool);
    itkSetMacro(FiberBundle, mitk::FiberBundle::Pointer);
    itkSetMacro(InputImage, OutputImagePointer);
    itkSetMacro(UseTrilinearInterpolation, bool);
    itkSetMacro(DoFiberResampling, bool);
    itkSetMacro(WorkOnFiberCopy, bool);
    // Largest voxel value after splatting (before normalisation and inversion).
    itkGetMacro(MaxDensity, OutPixelType);
    // Voxel writes that found the voxel at exactly 0 (with nearest splatting: the voxels reached).
    itkGetMacro(NumCoveredVoxels, std::uint64_t);

  protected:
    TractDensityImageFilter();
    ~TractDensityImageFilter() override;

    void GenerateData() override;

  private:
    // Gives the output its grid, allocated and zero-filled.
    void MakeGrid();
    // Nearest-voxel splatting over every core, of the streamlines resampled at steps of at most
    // `resampling` mm when it is positive (each block of streamlines copied and resampled on its
    // own); returns the number of skipped points.
    std::uint64_t SplatNearest(double resampling);
    // Trilinear splatting in streamline order; returns the number of skipped points.
    std::uint64_t SplatTrilinear();

    OutputImagePointer m_InputImage;
    mitk::FiberBundle::Pointer m_FiberBundle;
    float m_UpsamplingFactor = 1.0f;
    bool m_InvertImage = false;
    bool m_BinaryOutput = false;
    bool m_UseImageGeometry = false;
    bool m_OutputAbsoluteValues = false;
    bool m_UseTrilinearInterpolation = false;
    bool m_DoFiberResampling = true;
    bool m_WorkOnFiberCopy = true;
    OutPixelType m_MaxDensity{};
    std::uint64_t m_NumCoveredVoxels = 0;
  };
} // namespace itk
