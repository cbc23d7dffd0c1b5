#include "mitkItkImageIOTyped.h"

#include "mitkITKImageImport.h"

#include <itkImage.h>
#include <itkImageFileWriter.h>
#include <itkImageIOBase.h>
#include <itkRGBAPixel.h>
#include <itkRGBPixel.h>

namespace mitk
{
  namespace
  {
    template <class... T>
    struct TypeList
    {
    };

    // The pixel types mitk::Image holds.
    using ImagePixelTypes = TypeList<int,
                                     unsigned int,
                                     short,
                                     unsigned short,
                                     char,
                                     unsigned char,
                                     long,
                                     unsigned long,
                                     float,
                                     double,
                                     itk::RGBPixel<unsigned char>,
                                     itk::RGBAPixel<unsigned char>>;

    template <class TPixel, unsigned int VDim>
    bool WriteIfTyped(const Image *image, itk::ImageIOBase *io, const std::string &path)
    {
      using ImageType = itk::Image<TPixel, VDim>;
      if (image->GetDimension() != VDim || image->GetPixelType() != MakePixelType<TPixel>())
        return false;
      auto *itkImage = dynamic_cast<ImageType *>(image->GetItkImage());
      if (!itkImage)
        return false;
      auto writer = itk::ImageFileWriter<ImageType>::New();
      writer->SetImageIO(io);
      writer->SetFileName(path);
      writer->SetInput(itkImage);
      writer->Update();
      return true;
    }

    template <unsigned int VDim, class... T>
    bool WriteAnyOf(const Image *image, itk::ImageIOBase *io, const std::string &path, TypeList<T...>)
    {
      return (WriteIfTyped<T, VDim>(image, io, path) || ...);
    }
  } // namespace

  bool ItkImageIOTyped::Write(const Image *image, itk::ImageIOBase *io, const std::string &path)
  {
    return WriteAnyOf<2>(image, io, path, ImagePixelTypes{}) || WriteAnyOf<3>(image, io, path, ImagePixelTypes{}) ||
           WriteAnyOf<4>(image, io, path, ImagePixelTypes{});
  }
} // namespace mitk
