#pragma once
// mitk::Image from an ITK image, sharing its pixel buffer (no copy). Pixel type, size and
// geometry come from the ITK image. The mitk image holds its own image object on that buffer,
// so moving the mitk image does not move the ITK image given. Throws mitk::Exception for null or
// an unsupported pixel type or dimension (see mitkImage.h).

#include "mitkImage.h"

#include <itkImage.h>

namespace mitk
{
  template <typename ItkOutputImageType>
  Image::Pointer ImportItkImage(const ItkOutputImageType *itkImage)
  {
    auto image = Image::New();
    image->InitializeByItkImage(itkImage);
    return image;
  }

  template <typename ItkOutputImageType>
  Image::Pointer ImportItkImage(const itk::SmartPointer<ItkOutputImageType> &itkImage)
  {
    return ImportItkImage(itkImage.GetPointer());
  }

  // The buffer is shared, reference counted: it lives as long as either image does.
  template <typename ItkOutputImageType>
  Image::Pointer GrabItkImageMemory(ItkOutputImageType *itkImage)
  {
    return ImportItkImage(static_cast<const ItkOutputImageType *>(itkImage));
  }

  template <typename ItkOutputImageType>
  Image::Pointer GrabItkImageMemory(const itk::SmartPointer<ItkOutputImageType> &itkImage)
  {
    return ImportItkImage(itkImage.GetPointer());
  }
} // namespace mitk
