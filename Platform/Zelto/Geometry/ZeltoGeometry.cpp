/*
 * Implements the geometry helpers. The bounding box copies the geometry's world bounds, and one
 * time step of a 4D image is cut out with an ITK extract filter, chosen by pixel type, then
 * wrapped back into an MITK image.
 */
#include "ZeltoGeometry.h"

#include "mitkBaseGeometry.h"
#include "mitkException.h"
#include "mitkITKImageImport.h"
#include "mitkImageAccessByItk.h"

#include <itkExtractImageFilter.h>

namespace Zelto::Geometry
{
  std::array<double, 6> GetBoundingBox(const mitk::BaseGeometry *geometry)
  {
    const mitk::BoundsArrayType bounds = geometry->GetBoundsInWorld();
    std::array<double, 6> box;
    for (unsigned int i = 0; i < 6; ++i)
      box[i] = bounds[i];
    return box;
  }

  namespace
  {
    // Called through AccessFixedDimensionByItk_n with the image cast to its 4D ITK type. The
    // volume comes back through result.
    template <typename TPixel>
    void ExtractVolume(itk::Image<TPixel, 4> *image, unsigned int t, mitk::Image::Pointer &result)
    {
      using InputType = itk::Image<TPixel, 4>;
      using OutputType = itk::Image<TPixel, 3>;
      typename InputType::RegionType region = image->GetLargestPossibleRegion();
      // The time axis keeps its start index, offset by t, so a region that does not begin at step
      // zero is still handled.
      region.SetIndex(3, region.GetIndex(3) + t);
      region.SetSize(3, 0); // a zero size collapses the axis
      auto extract = itk::ExtractImageFilter<InputType, OutputType>::New();
      extract->SetInput(image);
      extract->SetExtractionRegion(region);
      // The 4D direction matrix is cut to its upper-left 3x3 part for the 3D output.
      extract->SetDirectionCollapseToSubmatrix();
      extract->Update();
      typename OutputType::Pointer volume = extract->GetOutput();
      // Detaching the output lets the volume outlive the filter, whose pipeline would otherwise
      // own its buffer.
      volume->DisconnectPipeline();
      result = mitk::GrabItkImageMemory(volume);
    }
  } // namespace

  mitk::Image::Pointer GetImageForSelectedTime(const mitk::Image *image, unsigned int t)
  {
    if (!image || image->GetDimension() < 3)
      mitkThrow() << "An image of at least three dimensions is needed";
    if (t >= image->GetDimension(3))
      mitkThrow() << "Time step " << t << " is past the image's last (" << image->GetDimension(3) - 1 << ")";
    // A 3D image is the same object, not a copy, so changes to the result reach the caller's
    // image.
    if (image->GetDimension() == 3)
      return const_cast<mitk::Image *>(image);
    mitk::Image::Pointer result;
    AccessFixedDimensionByItk_n(image, ExtractVolume, 4, (t, result));
    return result;
  }
} // namespace Zelto::Geometry
