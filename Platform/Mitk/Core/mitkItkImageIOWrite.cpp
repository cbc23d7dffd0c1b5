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

    template <class ImageType>
    void WriteItkImage(ImageType *itkImage, itk::ImageIOBase *io, const std::string &path)
    {
      auto writer = itk::ImageFileWriter<ImageType>::New();
      writer->SetImageIO(io);
      writer->SetFileName(path);
      writer->SetInput(itkImage);
      writer->Update();
    }

    // Whether ITK's 2D image holds the plane of the geometry: its first two axes and its origin in
    // the plane z = 0.
    bool PlaneHeldIn2D(const BaseGeometry *geometry)
    {
      const auto &matrix = geometry->GetIndexToWorldTransform()->GetMatrix();
      return matrix[2][0] == 0.0 && matrix[2][1] == 0.0 && geometry->GetOrigin()[2] == 0.0;
    }

    // The 2D image as the one slice of a 3D image on the same pixels, placed by the geometry in
    // full.
    template <class TPixel>
    typename itk::Image<TPixel, 3>::Pointer AsSlice(itk::Image<TPixel, 2> *flat, const BaseGeometry *geometry)
    {
      using SliceImage = itk::Image<TPixel, 3>;
      const auto &flatSize = flat->GetBufferedRegion().GetSize();
      typename SliceImage::SizeType size;
      size[0] = flatSize[0];
      size[1] = flatSize[1];
      size[2] = 1;
      auto slice = SliceImage::New();
      slice->SetRegions(size);
      slice->SetPixelContainer(flat->GetPixelContainer());
      const auto &matrix = geometry->GetIndexToWorldTransform()->GetMatrix();
      typename SliceImage::SpacingType spacing;
      typename SliceImage::DirectionType direction;
      typename SliceImage::PointType origin;
      for (unsigned int c = 0; c < 3; ++c)
      {
        spacing[c] = geometry->GetMatrixColumn(c).GetNorm();
        for (unsigned int r = 0; r < 3; ++r)
          direction[r][c] = matrix[r][c] / spacing[c];
        origin[c] = geometry->GetOrigin()[c];
      }
      slice->SetSpacing(spacing);
      slice->SetOrigin(origin);
      slice->SetDirection(direction);
      return slice;
    }

    template <class TPixel, unsigned int VDim>
    bool WriteIfTyped(const Image *image, itk::ImageIOBase *io, const std::string &path)
    {
      using ImageType = itk::Image<TPixel, VDim>;
      if (image->GetDimension() != VDim || image->GetPixelType() != MakePixelType<TPixel>())
        return false;
      auto *itkImage = dynamic_cast<ImageType *>(image->GetItkImage());
      if (!itkImage)
        return false;
      // A 2D image across z = 0 (a coronal, sagittal or tilted slice) is written as the one slice
      // of a 3D image, which keeps its plane.
      if constexpr (VDim == 2)
        if (!PlaneHeldIn2D(image->GetGeometry()))
        {
          WriteItkImage(AsSlice(itkImage, image->GetGeometry()).GetPointer(), io, path);
          return true;
        }
      WriteItkImage(itkImage, io, path);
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
