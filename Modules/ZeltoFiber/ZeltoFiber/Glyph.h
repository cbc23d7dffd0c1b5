#pragma once
// Voxel grids read from an image into one flat array, for constant-time queries while tracking.
//
// Glyph<T, N, Loader, Value> holds `vectorsPerVoxel` values of type Value per voxel of a
// dimX x dimY x dimZ grid. The entry of voxel (x, y, z), slot k, is at
//   ((z * dimY + y) * dimX + x) * vectorsPerVoxel + k;
// the index of slot 0 is the voxel's offset. Callers set `image`, `vectorsPerVoxel` and the sizes,
// then call Read(), which takes the image as a float image of dimension N (float images as they
// are, every other scalar type rescaled to 0..1) and lets the loader fill the array.
//
// Two loaders: VectorLoader turns a 4-D peak image into peak directions (three volumes per peak),
// RawMemoryLoader copies the pixel buffer of a 3-D image.

#include "RescaleToFloat.h"

#include <mitkException.h>
#include <mitkImage.h>
#include <mitkImageCast.h>
#include <mitkTypes.h>

#include <itkImage.h>
#include <itkImageLinearConstIteratorWithIndex.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace Zelto
{
  namespace Fiber
  {
    // The entry of a slot that holds no peak: (+inf, +inf, +inf).
    inline mitk::Vector3D NoPeak()
    {
      mitk::Vector3D marker;
      marker.Fill(std::numeric_limits<double>::infinity());
      return marker;
    }

    // Whether a stored entry is a peak; only x is tested.
    inline bool IsPeak(const mitk::Vector3D &entry)
    {
      return !(entry[0] > std::numeric_limits<double>::max());
    }

    template <typename T, unsigned int N, typename Loader, typename Value>
    class Glyph
    {
    public:
      Glyph() = default;
      Glyph(const Glyph &) = default;
      Glyph(Glyph &&) = default;
      Glyph &operator=(const Glyph &) = default;
      Glyph &operator=(Glyph &&) = default;
      virtual ~Glyph() = default;

      // Replaces `values` with vectorsPerVoxel x dimX x dimY x dimZ entries read from `image`.
      // Throws mitk::AccessByItkException for a null image or one of another dimension or pixel
      // type, mitk::Exception when the image holds fewer values than the sizes say; `values` then
      // keep their old content.
      virtual void Read();

      Loader loader;
      mitk::Image::ConstPointer image;
      std::uint32_t vectorsPerVoxel = 0;
      std::uint32_t dimX = 0;
      std::uint32_t dimY = 0;
      std::uint32_t dimZ = 0;
      std::vector<Value> values;
    };

    // Peaks of a 4-D peak image: the fourth axis holds three volumes (x, y, z) per peak. With a
    // geometry, peaks are turned into world directions and their lengths rescaled against the
    // longest peak of the image.
    template <typename T, unsigned int N>
    struct VectorLoader
    {
      static_assert(N == 4, "peaks are read from 4-D images");

      using ImageType = itk::Image<T, N>;

      // Maps index directions to world directions; not owned, may be null.
      const mitk::BaseGeometry *geometry = nullptr;

      // One entry per voxel and peak, in voxel order (x fastest), then peak order. Triplets whose
      // x is NaN or whose absolute components sum (in single precision) below 0.01 become
      // NoPeak(). Throws mitk::Exception when the fourth size is not a multiple of 3 or when the
      // image holds fewer than 3 x count values.
      std::vector<mitk::Vector3D> Load(itk::SmartPointer<ImageType> image, unsigned int count) const;
    };

    // The first `count` values of a float image's pixel buffer (x fastest, then y, then z).
    template <typename T, unsigned int N>
    struct RawMemoryLoader
    {
      using ImageType = itk::Image<T, N>;

      // Throws mitk::Exception when the image has fewer than `count` pixels.
      std::vector<T> Load(itk::SmartPointer<ImageType> image, unsigned int count) const;
    };

    template <typename T, unsigned int N, typename Loader, typename Value>
    void Glyph<T, N, Loader, Value>::Read()
    {
      static_assert(std::is_same_v<T, float>, "the grids read float images");
      typename itk::Image<T, N>::Pointer floatImage;
      if (image.IsNotNull() && image->GetPixelType().GetComponentTypeAsString() == "float")
        mitk::CastToItkImage(image.GetPointer(), floatImage);
      else
        AccessFixedDimensionByItk_n(image.GetPointer(), Common::RescaleToFloat, N, (floatImage));
      const std::uint32_t count = vectorsPerVoxel * dimX * dimY * dimZ;
      std::vector<Value> loaded = loader.Load(floatImage, count);
      values.swap(loaded);
    }

    template <typename T, unsigned int N>
    std::vector<mitk::Vector3D> VectorLoader<T, N>::Load(itk::SmartPointer<ImageType> image, unsigned int count) const
    {
      if (image.IsNull())
        mitkThrow() << "No peak image to read";
      const typename ImageType::RegionType region = image->GetLargestPossibleRegion();
      const auto volumes = region.GetSize(3);
      if (volumes % 3 != 0)
        mitkThrow() << "A peak image needs three volumes per peak, this one has " << volumes << " volumes";
      if (region.GetNumberOfPixels() < 3 * static_cast<std::uint64_t>(count))
        mitkThrow() << "The peak image holds " << region.GetNumberOfPixels() << " values, " << 3 * std::uint64_t(count)
                    << " are needed";

      std::vector<mitk::Vector3D> peaks;
      peaks.reserve(count);
      double longest = 0.0;
      itk::ImageLinearConstIteratorWithIndex<ImageType> it(image, region);
      it.SetDirection(3);
      for (it.GoToBegin(); !it.IsAtEnd(); it.NextLine())
      {
        it.GoToBeginOfLine();
        while (!it.IsAtEndOfLine())
        {
          const T a = it.Get();
          ++it;
          const T b = it.Get();
          ++it;
          const T c = it.Get();
          ++it;
          const float sum = std::fabs(a) + std::fabs(b) + std::fabs(c);
          if (std::isnan(a) || sum < 0.01)
          {
            peaks.push_back(NoPeak());
            continue;
          }
          mitk::Vector3D peak;
          mitk::FillVector3D(peak, a, b, c);
          if (geometry)
          {
            mitk::Vector3D world;
            geometry->IndexToWorld(peak, world);
            peak = world;
            longest = std::max(longest, peak.GetNorm());
          }
          peaks.push_back(peak);
        }
      }

      if (geometry && longest > 0.0)
      {
        for (auto &peak : peaks)
        {
          if (IsPeak(peak))
            peak *= peak.GetNorm() / longest;
        }
      }
      return peaks;
    }

    template <typename T, unsigned int N>
    std::vector<T> RawMemoryLoader<T, N>::Load(itk::SmartPointer<ImageType> image, unsigned int count) const
    {
      if (image.IsNull())
        mitkThrow() << "No image to read";
      const auto pixels = image->GetBufferedRegion().GetNumberOfPixels();
      if (count > pixels)
        mitkThrow() << "The image has " << pixels << " pixels, " << count << " are needed";
      const T *buffer = image->GetBufferPointer();
      return std::vector<T>(buffer, buffer + count);
    }
  } // namespace Fiber
} // namespace Zelto
