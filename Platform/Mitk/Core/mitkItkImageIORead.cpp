/*
 * Turns the pixel and component type that an ITK image IO reports into a C++ pixel type, then
 * reads the file with itk::ImageFileReader for that type at dimension 2, 3 or 4 and imports the
 * result as an mitk::Image. HasImagePixelType and Read both go through ForFilePixelType, so any
 * file the check accepts is one Read can instantiate a reader for.
 */
#include "mitkItkImageIOTyped.h"

#include "mitkITKImageImport.h"

#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkImageIOBase.h>
#include <itkRGBAPixel.h>
#include <itkRGBPixel.h>

namespace mitk
{
  namespace
  {
    template <class T>
    struct Tag
    {
      using Type = T;
    };

    // Calls f(Tag<TPixel>) for the pixel type in which the file's pixels are read; false when
    // there is none.
    template <class F>
    bool ForFilePixelType(const itk::ImageIOBase &io, F &&f)
    {
      using C = itk::IOComponentEnum;
      const C component = io.GetComponentType();
      switch (io.GetPixelType())
      {
        case itk::IOPixelEnum::SCALAR:
          switch (component)
          {
            case C::UCHAR:
              // The comma operator runs f and then yields true, so each case both reads and
              // reports success.
              return f(Tag<unsigned char>{}), true;
            case C::CHAR:
              return f(Tag<char>{}), true;
            case C::USHORT:
              return f(Tag<unsigned short>{}), true;
            case C::SHORT:
              return f(Tag<short>{}), true;
            case C::UINT:
              return f(Tag<unsigned int>{}), true;
            case C::INT:
              return f(Tag<int>{}), true;
            case C::ULONG:
            // Both unsigned 64-bit-capable codes share the unsigned long instantiation, as the
            // signed pair below shares long.
            case C::ULONGLONG:
              return f(Tag<unsigned long>{}), true;
            case C::LONG:
            case C::LONGLONG:
              return f(Tag<long>{}), true;
            case C::FLOAT:
              return f(Tag<float>{}), true;
            case C::DOUBLE:
              return f(Tag<double>{}), true;
            default:
              return false;
          }
        case itk::IOPixelEnum::RGB:
          // RGB is taken only with exactly three unsigned char components; any other RGB layout is
          // refused rather than read as scalars.
          return component == C::UCHAR && io.GetNumberOfComponents() == 3
                   ? (f(Tag<itk::RGBPixel<unsigned char>>{}), true)
                   : false;
        case itk::IOPixelEnum::RGBA:
          return component == C::UCHAR && io.GetNumberOfComponents() == 4
                   ? (f(Tag<itk::RGBAPixel<unsigned char>>{}), true)
                   : false;
        default:
          return false;
      }
    }

    template <class TPixel, unsigned int VDim>
    Image::Pointer ReadTyped(itk::ImageIOBase *io, const std::string &path)
    {
      using ImageType = itk::Image<TPixel, VDim>;
      auto reader = itk::ImageFileReader<ImageType>::New();
      // The given IO, whose header is already read, is used instead of a factory search.
      reader->SetImageIO(io);
      reader->SetFileName(path);
      reader->Update();
      typename ImageType::Pointer output = reader->GetOutput();
      // Detaching the output lets the image outlive the reader without the pipeline running again.
      output->DisconnectPipeline();
      return ImportItkImage(output.GetPointer());
    }

    template <class TPixel>
    Image::Pointer ReadWithDimension(itk::ImageIOBase *io, const std::string &path, unsigned int dimension)
    {
      switch (dimension)
      {
        case 2:
          return ReadTyped<TPixel, 2>(io, path);
        case 3:
          return ReadTyped<TPixel, 3>(io, path);
        default:
          // Every dimension other than 2 or 3 is read as 4D, so callers must pass 2, 3 or 4.
          return ReadTyped<TPixel, 4>(io, path);
      }
    }
  } // namespace

  bool ItkImageIOTyped::HasImagePixelType(const itk::ImageIOBase &io)
  {
    // The empty callback reads nothing; only the type switch's result matters.
    return ForFilePixelType(io, [](auto) {});
  }

  Image::Pointer ItkImageIOTyped::Read(itk::ImageIOBase *io, const std::string &path, unsigned int dimension)
  {
    Image::Pointer image;
    ForFilePixelType(*io,
                     [&](auto tag)
                     {
                       using PixelType = typename decltype(tag)::Type;
                       image = ReadWithDimension<PixelType>(io, path, dimension);
                     });
    // Null when the pixel type has no mapping.
    return image;
  }
} // namespace mitk
