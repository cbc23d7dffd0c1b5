#pragma once
// The voxels of a mask image that select something: values greater than 0 for signed and
// floating-point pixel types (negative values and NaN do not count), values other than 0 for
// unsigned ones. Called through mitk's typed image access for every scalar pixel type.

#include <mitkBaseGeometry.h>

#include <itkImage.h>
#include <itkImageScanlineConstIterator.h>

#include <type_traits>
#include <vector>

namespace Zelto::Geometry
{
  template <typename TPixel>
  inline bool IsNonNullVoxel(TPixel value)
  {
    if constexpr (std::is_unsigned_v<TPixel>)
      return value != 0;
    else
      return value > 0; // false for NaN
  }

  // Adds the number of non-null voxels in the image's requested region to `count` (not reset).
  template <typename TPixel, unsigned int VDim>
  void GetNbNonNullVoxels(const itk::Image<TPixel, VDim> *image, unsigned int &count)
  {
    using ImageType = itk::Image<TPixel, VDim>;
    itk::ImageScanlineConstIterator<ImageType> it(image, image->GetRequestedRegion());
    while (!it.IsAtEnd())
    {
      while (!it.IsAtEndOfLine())
      {
        if (IsNonNullVoxel(it.Get()))
          ++count;
        ++it;
      }
      it.NextLine();
    }
  }

  // Appends the world point of every non-null voxel of the requested region (its integral index,
  // the voxel centre, through `geometry`), x fastest, then y, then z.
  template <typename TPixel, unsigned int VDim>
  void GetNonNullPoints(const itk::Image<TPixel, VDim> *image, mitk::BaseGeometry *geometry,
                        std::vector<mitk::Point3D> &points)
  {
    static_assert(VDim <= 3, "a voxel centre is a 3D point");
    using ImageType = itk::Image<TPixel, VDim>;
    itk::ImageScanlineConstIterator<ImageType> it(image, image->GetRequestedRegion());
    while (!it.IsAtEnd())
    {
      itk::Index<VDim> index = it.GetIndex();
      while (!it.IsAtEndOfLine())
      {
        if (IsNonNullVoxel(it.Get()))
        {
          index[0] = it.GetIndex()[0];
          mitk::Point3D world;
          geometry->IndexToWorld(index, world);
          points.push_back(world);
        }
        ++it;
      }
      it.NextLine();
    }
  }
} // namespace Zelto::Geometry
