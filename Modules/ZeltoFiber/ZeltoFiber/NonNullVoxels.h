#pragma once
// The voxels of a mask image that select something: values greater than 0 for signed and
// floating-point pixel types (negative values and NaN do not count), values other than 0 for
// unsigned ones. Called through mitk's typed image access for every scalar pixel type.
//
// A voxel is named by a 64-bit key, x + dimX * (y + dimY * z), its index counted from the start
// of the image's largest possible region on a grid of dimX x dimY x dimZ voxels.

#include <mitkBaseGeometry.h>

#include <itkImage.h>
#include <itkImageScanlineConstIterator.h>

#include <QSet>
#include <QtGlobal>

#include <type_traits>
#include <vector>

namespace Zelto::Geometry
{
  using VoxelKey = quint64;
  using VoxelKeySet = QSet<VoxelKey>;

  // The key of voxel (x, y, z) of a dimX x dimY x dimZ grid; false, and `key` untouched, when the
  // voxel lies outside the grid.
  inline bool GetVoxelKey(long long x, long long y, long long z, VoxelKey dimX, VoxelKey dimY, VoxelKey dimZ,
                          VoxelKey &key)
  {
    if (x < 0 || y < 0 || z < 0 || VoxelKey(x) >= dimX || VoxelKey(y) >= dimY || VoxelKey(z) >= dimZ)
      return false;
    key = VoxelKey(x) + dimX * (VoxelKey(y) + dimY * VoxelKey(z));
    return true;
  }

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

  namespace detail
  {
    // Calls `visit(key)` for every non-null voxel of the requested region, x fastest.
    template <typename TPixel, typename Visit>
    void ForEachNonNullVoxelKey(const itk::Image<TPixel, 3> *image, Visit visit)
    {
      using ImageType = itk::Image<TPixel, 3>;
      const typename ImageType::RegionType &grid = image->GetLargestPossibleRegion();
      const itk::Index<3> start = grid.GetIndex();
      const VoxelKey dimX = grid.GetSize(0), dimY = grid.GetSize(1), dimZ = grid.GetSize(2);
      itk::ImageScanlineConstIterator<ImageType> it(image, image->GetRequestedRegion());
      while (!it.IsAtEnd())
      {
        const itk::Index<3> index = it.GetIndex();
        while (!it.IsAtEndOfLine())
        {
          VoxelKey key;
          if (IsNonNullVoxel(it.Get()) &&
              GetVoxelKey(it.GetIndex()[0] - start[0], index[1] - start[1], index[2] - start[2], dimX, dimY, dimZ,
                          key))
            visit(key);
          ++it;
        }
        it.NextLine();
      }
    }
  } // namespace detail

  // Inserts the key of every non-null voxel of the requested region into `keys`.
  template <typename TPixel>
  void GetNonNullIndexes(const itk::Image<TPixel, 3> *image, VoxelKeySet &keys)
  {
    detail::ForEachNonNullVoxelKey(image, [&](VoxelKey key) { keys.insert(key); });
  }

  // Inserts the key of every non-null voxel of the requested region that is not in `exclude`.
  template <typename TPixel>
  void GetUniqueNonNullIndexes(const itk::Image<TPixel, 3> *image, const VoxelKeySet &exclude, VoxelKeySet &keys)
  {
    detail::ForEachNonNullVoxelKey(image,
                                   [&](VoxelKey key)
                                   {
                                     if (!exclude.contains(key))
                                       keys.insert(key);
                                   });
  }
} // namespace Zelto::Geometry
