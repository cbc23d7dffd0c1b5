#pragma once
// The pixel-typed side of the ITK image IO: ITK's image readers and writers instantiated for every
// pixel type mitk::Image holds and every dimension (2 to 4). They are most of the IO's compile
// time, so reading and writing each have a file of their own and build beside the rest.

#include "mitkImage.h"

#include <string>

namespace itk
{
  class ImageIOBase;
}

namespace mitk
{
  namespace ItkImageIOTyped
  {
    // Whether the file's pixels (as the IO read them from its header) are read in a pixel type
    // mitk::Image holds.
    bool HasImagePixelType(const itk::ImageIOBase &io);

    // Reads the file's image in its pixel type, as an image of the given dimension (2, 3, or 4 for
    // anything above); null when the pixel type is not one mitk::Image holds.
    Image::Pointer Read(itk::ImageIOBase *io, const std::string &path, unsigned int dimension);

    // Writes the image in its own pixel type and dimension; false when it has none of them.
    bool Write(const Image *image, itk::ImageIOBase *io, const std::string &path);
  } // namespace ItkImageIOTyped
} // namespace mitk
