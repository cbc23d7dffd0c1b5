#pragma once
// The typed ITK image of a mitk::Image, shared or converted.

#include "mitkImageAccessByItk.h"

#include <type_traits>

namespace mitk
{
  namespace detail
  {
    // A new image on the same grid, each value static_cast to the output pixel type.
    template <class TOutputImage, class TInputImage>
    typename TOutputImage::Pointer ConvertItkImage(const TInputImage *input)
    {
      using OutputPixelType = typename TOutputImage::PixelType;
      auto output = TOutputImage::New();
      output->CopyInformation(input);
      output->SetRegions(input->GetBufferedRegion());
      output->Allocate();
      const auto count = input->GetBufferedRegion().GetNumberOfPixels();
      const auto *in = input->GetBufferPointer();
      auto *out = output->GetBufferPointer();
      for (itk::SizeValueType i = 0; i < count; ++i)
        out[i] = static_cast<OutputPixelType>(in[i]);
      return output;
    }
  } // namespace detail

  // When the image's pixel type is TPixel, `itkOutputImage` is the ITK image the mitk image holds
  // (same buffer; its geometry set from the mitk image's). Otherwise it is a new image with the
  // same grid and the values static_cast to TPixel; the source must then have one of the pixel
  // types of AccessByItk. Throws mitk::AccessByItkException for null, a dimension other than VDim
  // or a pixel type that cannot be converted.
  template <typename TPixel, unsigned int VDim>
  void CastToItkImage(const Image *mitkImage, itk::SmartPointer<itk::Image<TPixel, VDim>> &itkOutputImage)
  {
    using OutputImageType = itk::Image<TPixel, VDim>;
    detail::CheckAccess<VDim>(mitkImage);
    if (mitkImage->GetPixelType() == MakePixelType<TPixel>())
    {
      if (auto *same = dynamic_cast<OutputImageType *>(mitkImage->GetItkImage()))
      {
        itkOutputImage = same;
        return;
      }
    }
    if constexpr (std::is_arithmetic_v<TPixel>)
    {
      detail::AccessImage<detail::AccessScalarPixelTypes, VDim>(
        mitkImage, [&](auto *input) { itkOutputImage = detail::ConvertItkImage<OutputImageType>(input); });
    }
    else
    {
      mitkThrowException(mitk::AccessByItkException) << "Pixel type " << mitkImage->GetPixelType().GetTypeAsString()
                                                     << " is not in (" << MakePixelType<TPixel>().GetTypeAsString()
                                                     << ")";
    }
  }
} // namespace mitk
