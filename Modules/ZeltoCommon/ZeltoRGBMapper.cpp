/*
 * Turns a 4D scalar image whose fourth axis holds red, green and blue volumes into a 3D image of
 * 8-bit RGB pixels, and serves that image as the mapper's input. GetInput checks the node's image
 * and dispatches through ConvertFirstMatching, which calls ToRGBImage for the matching pixel type.
 * It then copies the source's index-to-world transform onto the result, caches the result in
 * rgbImage and records it on the node. SetDataNode clears the cache, so the next GetInput converts
 * again. ToRGBImage is explicitly instantiated for the same eight types the dispatcher tries.
 */
#include "ZeltoRGBMapper.h"

#include <mitkAccessByItkException.h>
#include <mitkDataNode.h>
#include <mitkITKImageImport.h>
#include <mitkPixelType.h>
#include <mitkSmartPointerProperty.h>

#include <itkImage.h>
#include <itkImageLinearConstIteratorWithIndex.h>
#include <itkRGBPixel.h>

#include <cstdint>
#include <type_traits>

namespace Zelto
{
  namespace Mapper
  {
    namespace
    {
      // One value as an 8-bit channel.
      template <typename T>
      unsigned char ToChannel(T value)
      {
        // Converting a floating value straight to unsigned char is undefined when the truncated
        // value does not fit, so it goes through a 32-bit integer first. For example, 300.7
        // becomes 300 and then 44, and -1.5 becomes -1 and then 255.
        if constexpr (std::is_floating_point_v<T>)
        {
          const double v = static_cast<double>(value);
          // Outside the 32-bit range (and NaN) the truncation has no value: 0x80000000, low byte 0.
          if (!(v > -2147483649.0 && v < 2147483648.0))
            return 0;
          return static_cast<unsigned char>(static_cast<std::int32_t>(v));
        }
        else
        {
          // Integer-to-unsigned-char conversion is modular: 300 gives 44, and -1 gives 255.
          return static_cast<unsigned char>(value);
        }
      }

      // An empty tag type that only carries the list of pixel types into ConvertFirstMatching.
      template <class... T>
      struct PixelTypes
      {
      };

      // The pixel types tried, in this order.
      using RGBSourcePixelTypes =
        PixelTypes<int, unsigned int, short, unsigned short, char, unsigned char, double, float>;

      // Runs ToRGBImage for the first pixel type whose scalar pixel type (with the image's number
      // of components) is the image's; false when none is.
      template <class... T>
      bool ConvertFirstMatching(const mitk::Image *image, itk::SmartPointer<mitk::Image> &output, PixelTypes<T...>)
      {
        const mitk::PixelType type = image->GetPixelType(0);
        // The tag is a value-initialized Pixel and is used only for its type.
        auto tryType = [&](auto tag) {
          using Pixel = decltype(tag);
          // The candidate copies the scalar IO type and the image's component count, so only the
          // component type and size decide the match. A short image matches the short candidate,
          // not the unsigned short one.
          const mitk::PixelType candidate(mitk::detail::ComponentTypeOf<Pixel>(),
                                          itk::IOPixelEnum::SCALAR,
                                          sizeof(Pixel),
                                          type.GetNumberOfComponents());
          if (candidate != type)
            return false;
          // The cast confirms that the ITK image really has this pixel type and four dimensions.
          // On failure the fold goes on to the next type.
          auto *itkImage = dynamic_cast<itk::Image<Pixel, 4> *>(image->GetItkImage());
          if (!itkImage)
            return false;
          ToRGBImage<Pixel>(itkImage, output);
          return true;
        };
        // The fold over || stops at the first lambda that returns true, so at most one conversion
        // runs. The result is false only when every type was refused.
        return (tryType(T{}) || ...);
      }
    } // namespace

    template <typename TPixel>
    void ToRGBImage(const itk::Image<TPixel, 4> *source, itk::SmartPointer<mitk::Image> &output)
    {
      using SourceType = itk::Image<TPixel, 4>;
      using RGBPixelType = itk::RGBPixel<unsigned char>;
      using RGBImageType = itk::Image<RGBPixelType, 3>;

      if (!source)
        mitkThrowException(mitk::AccessByItkException) << "Cannot make an RGB image of a null image";
      // The largest region gives the output size, and the buffered region bounds what is read.
      // Both need at least three volumes, so the two increments in the loop always stay on a line.
      const typename SourceType::RegionType largest = source->GetLargestPossibleRegion();
      const typename SourceType::RegionType buffered = source->GetBufferedRegion();
      if (largest.GetSize(3) < 3 || buffered.GetSize(3) < 3)
        mitkThrowException(mitk::AccessByItkException)
          << "An RGB image needs three volumes (red, green, blue) along the fourth axis; the image has "
          << buffered.GetSize(3);

      // The output always starts at index 0, whatever start index the source has.
      typename RGBImageType::IndexType index;
      index.Fill(0);
      typename RGBImageType::SizeType size;
      for (unsigned int i = 0; i < 3; ++i)
        size[i] = largest.GetSize(i);
      auto rgb = RGBImageType::New();
      rgb->SetRegions(typename RGBImageType::RegionType(index, size));
      rgb->Allocate();
      const typename RGBImageType::RegionType rgbRegion = rgb->GetLargestPossibleRegion();

      // Lines run along the fourth axis. Each line is one (x, y, z) position, and its first three
      // values become red, green and blue.
      itk::ImageLinearConstIteratorWithIndex<SourceType> it(source, buffered);
      it.SetDirection(3);
      for (it.GoToBegin(); !it.IsAtEnd(); it.NextLine())
      {
        const typename SourceType::IndexType at = it.GetIndex();
        typename RGBImageType::IndexType pixelIndex;
        for (unsigned int i = 0; i < 3; ++i)
          pixelIndex[i] = at[i];
        RGBPixelType pixel;
        pixel[0] = ToChannel(it.Get());
        // Incrementing moves along the line, that is, to the next volume at the same position.
        ++it;
        pixel[1] = ToChannel(it.Get());
        ++it;
        pixel[2] = ToChannel(it.Get());
        // Positions of the buffered region that fall outside the output region are skipped rather
        // than written.
        if (rgbRegion.IsInside(pixelIndex))
          rgb->SetPixel(pixelIndex, pixel);
      }

      // The RGB buffer is handed to a new framework image, which becomes the output.
      output = mitk::GrabItkImageMemory(rgb);
    }

    // Explicit instantiations let other files call ToRGBImage through its declaration for these
    // eight pixel types, since the template body exists only here.
    template void ToRGBImage<int>(const itk::Image<int, 4> *, itk::SmartPointer<mitk::Image> &);
    template void ToRGBImage<unsigned int>(const itk::Image<unsigned int, 4> *, itk::SmartPointer<mitk::Image> &);
    template void ToRGBImage<short>(const itk::Image<short, 4> *, itk::SmartPointer<mitk::Image> &);
    template void ToRGBImage<unsigned short>(const itk::Image<unsigned short, 4> *,
                                             itk::SmartPointer<mitk::Image> &);
    template void ToRGBImage<char>(const itk::Image<char, 4> *, itk::SmartPointer<mitk::Image> &);
    template void ToRGBImage<unsigned char>(const itk::Image<unsigned char, 4> *, itk::SmartPointer<mitk::Image> &);
    template void ToRGBImage<double>(const itk::Image<double, 4> *, itk::SmartPointer<mitk::Image> &);
    template void ToRGBImage<float>(const itk::Image<float, 4> *, itk::SmartPointer<mitk::Image> &);

    ZeltoRGBMapper::ZeltoRGBMapper() = default;

    // Releases the cached image's reference before the base class is destroyed.
    ZeltoRGBMapper::~ZeltoRGBMapper() { rgbImage = nullptr; }

    void ZeltoRGBMapper::SetDataNode(mitk::DataNode *node)
    {
      // Modified is called only on a real change of node. The cache is dropped even when the same
      // node is set again, which forces a new conversion.
      if (node != GetDataNode())
      {
        Superclass::SetDataNode(node);
        Modified();
      }
      rgbImage = nullptr;
    }

    const mitk::Image *ZeltoRGBMapper::GetInput()
    {
      // A cached image is returned without looking at the node, so later changes to the node's
      // image are not seen.
      if (rgbImage)
        return rgbImage;

      mitk::DataNode *node = GetDataNode();
      // A null node and data that is not an image both end in the same exception below.
      const auto *image = node ? dynamic_cast<const mitk::Image *>(node->GetData()) : nullptr;
      if (!image || !image->IsInitialized())
        mitkThrowException(mitk::AccessByItkException) << "The node holds no image to show in colour";
      if (image->GetDimension() != 4)
        mitkThrowException(mitk::AccessByItkException)
          << "Dimension " << image->GetDimension() << " is not in " << "(4)";

      itk::SmartPointer<mitk::Image> converted;
      if (!ConvertFirstMatching(image, converted, RGBSourcePixelTypes{}))
        mitkThrowException(mitk::AccessByItkException)
          << "Pixel type " << image->GetPixelType().GetTypeAsString()
          << " is not in (int)( unsigned int)( short)( unsigned short)( char)( unsigned char)(double)( float)";

      // The converted image has the ITK image's identity placement. Copying the transform makes it
      // lie where the source image lies.
      converted->GetGeometry()->SetIndexToWorldTransform(image->GetGeometry()->GetIndexToWorldTransform());
      rgbImage = converted;
      // The cache and the node property are set only after every check has passed, so any
      // exception above leaves both untouched.
      node->SetProperty(RGBImagePropertyName(), mitk::SmartPointerProperty::New(rgbImage));
      return rgbImage;
    }
  } // namespace Mapper
} // namespace Zelto
