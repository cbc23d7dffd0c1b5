#pragma once
// Which streamlines of a tractogram a surface or a mask selects: those with a point in a voxel of
// the region, those whose first or last point is in one, and those that cross the region's
// surface between two points near it.
//
// Every region is used in two forms: as voxels (a mask as it is, a surface turned into a binary
// image on the reference anatomy's grid) and as a surface (a surface as it is, a mask turned into
// one on its own grid, so that a mask selects the same streamlines whatever the reference anatomy).
// The point pass keeps every point that falls in a set voxel, wherever the surface ends; the
// segment pass looks at the points in a ring of voxels around the region, about one tolerance
// wide, and intersects the segments on either side of them with the region's surface.
//
// A voxel is set when its value is greater than 0 (negative values and NaN are not); every set
// voxel is dilated, whatever its value. A point falls in the voxel nearest to it (its continuous
// index rounded half up); a point outside the region image is in no voxel.
//
// The poly data handed to the passes is a tractogram's: one poly-line cell per streamline, the
// cell id being the streamline id, every point on at most one streamline (mitk::FiberBundle keeps
// it so). The passes split the streamlines over every core; the result is the same on one thread.

#include "FilteringRecords.h"
#include "NonNullVoxels.h"

#include <cstdint>

class vtkIdTypeArray;
class vtkPolyData;

namespace mitk
{
  class BaseData;
  class BaseGeometry;
  class FiberBundle;
  class Image;
  class Surface;
} // namespace mitk

namespace Zelto
{
  namespace Fiber
  {
    class SurfaceFiltering
    {
    public:
      SurfaceFiltering() = default;

      // The reference anatomy: the grid a surface is turned into voxels on (a mask needs none). Not
      // owned; null until set.
      void SetAnat(const mitk::Image *anatomy) { this->anatomy = anatomy; }
      const mitk::Image *GetAnat() const { return anatomy; }

      // Tests the tractogram against a mask (a 3D image of scalar pixels) or a surface and replaces
      // the four sets of `result` (marking it precise; its update time is the caller's). Leaves
      // `result` as it is for a null region or bundle, a selection object, a surface while no
      // reference anatomy is set, and any other data. A record whose locator was never built
      // finds nothing. Writes "Mask almost fills the anatomy. You should reverse your mask.\n\n"
      // to standard output when the eight corner voxels of the region image are all set, and then
      // looks for points over the whole image box.
      void Update(const mitk::FiberBundle *bundle, const DatasetFilteringData &data, const mitk::BaseData *region,
                  Result &result);

      // Fills `inside` with the keys of the set voxels of the image (a 3D image of scalar pixels)
      // and `ring` with those that a dilation adds around them, by round(data.tolerance / spacing)
      // voxels along each axis (the tolerance in millimetres, whatever the voxels), and stores the
      // image's dimensions for the keys. True when the eight corner voxels
      // all hold a value other than 0 (NaN included). Throws mitk::AccessByItkException for an
      // image it cannot read.
      bool PrepareSurface(const DatasetFilteringData &data, const mitk::Image *image,
                          Geometry::VoxelKeySet &inside, Geometry::VoxelKeySet &ring);

      // The point pass over the candidate points `pointIds`: the streamlines with a candidate in
      // a voxel of `inside` (touched), those whose first point is such a candidate (firstInside)
      // and those whose last point is (lastInside). Voxels are those of `geometry` on the grid of
      // the last PrepareSurface.
      SelectedByROIFiberIndexes FibersWithPointsInSurface(vtkPolyData *polyData, vtkIdTypeArray *pointIds,
                                                          const Geometry::VoxelKeySet &inside,
                                                          mitk::BaseGeometry *geometry);

      // The segment pass: adds to hits.touched the streamlines, not touched yet, with a candidate
      // point in a voxel of `ring` whose segment to the previous or the next point of its
      // streamline crosses the surface.
      void DetectIntersectionsWithSurface(vtkPolyData *polyData, SelectedByROIFiberIndexes &hits,
                                          vtkIdTypeArray *pointIds, const mitk::Surface *surface,
                                          const Geometry::VoxelKeySet &ring, mitk::BaseGeometry *geometry);

    private:
      const mitk::Image *anatomy = nullptr;
      // The dimensions of the region image the voxel keys are made on.
      std::uint64_t dimX = 0;
      std::uint64_t dimY = 0;
      std::uint64_t dimZ = 0;
    };
  } // namespace Fiber
} // namespace Zelto
