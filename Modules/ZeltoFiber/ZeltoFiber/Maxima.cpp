/*
 * Binds a peak image to the grid and turns its stored peaks into a segment bundle that is cached.
 * SetImage drops the cached bundle, takes the geometry and sizes, then reads the values.
 * ToFiberBundle walks the voxels x fastest, so the voxel counter times vectorsPerVoxel gives each
 * voxel's first slot. The bundle is kept until the next SetImage.
 */
#include "Maxima.h"

#include <mitkFilteredFiberBundle.h>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>

namespace Zelto
{
  namespace Fiber
  {
    Maxima::~Maxima() = default;

    void Maxima::SetImage(const mitk::Image *newImage)
    {
      peaksBundle = nullptr;
      if (!newImage)
        return;
      loader.geometry = newImage->GetGeometry(0);
      image = newImage;
      // A fourth size of 9 gives 3 peak vectors per voxel; a 3D image holds one.
      vectorsPerVoxel = newImage->GetDimension() > 3 ? newImage->GetDimension(3) / 3 : 1;
      dimX = newImage->GetDimension(0);
      dimY = newImage->GetDimension(1);
      dimZ = newImage->GetDimension(2);
      Read();
    }

    mitk::FiberBundle::Pointer Maxima::ToFiberBundle()
    {
      if (peaksBundle.IsNotNull())
        return peaksBundle;
      const mitk::BaseGeometry *imageGeometry = image.IsNotNull() ? image->GetGeometry(0) : nullptr;
      if (!imageGeometry || !loader.geometry)
        mitkThrow() << "The peak grid has no image to draw";

      // 0.495 of the spacing on each side of the centre makes each segment 0.99 voxel long per
      // axis: a spacing of 2 gives 0.99 each way.
      const mitk::Vector3D half = imageGeometry->GetSpacing() * 0.495;
      auto points = vtkSmartPointer<vtkPoints>::New();
      auto lines = vtkSmartPointer<vtkCellArray>::New();
      const std::size_t size = values.size();
      // Advances with x so that it counts voxels in the same order as the stored values.
      std::size_t voxel = 0;
      for (std::uint32_t z = 0; z < dimZ; ++z)
      {
        for (std::uint32_t y = 0; y < dimY; ++y)
        {
          for (std::uint32_t x = 0; x < dimX; ++x, ++voxel)
          {
            mitk::Point3D index;
            mitk::FillVector3D(index, x, y, z);
            mitk::Point3D centre;
            loader.geometry->IndexToWorld(index, centre);
            const std::size_t offset = voxel * vectorsPerVoxel;
            for (std::uint32_t k = 0; k < vectorsPerVoxel; ++k)
            {
              // sizes of a newer image than the values were read from end the walk
              if (offset + k >= size || !IsPeak(values[offset + k]))
                break;
              mitk::Vector3D d = Normalized(values[offset + k]);
              // Each axis is scaled by its own half spacing, so on anisotropic grids the segment
              // is not a uniform length in world units.
              for (unsigned int i = 0; i < 3; ++i)
                d[i] *= half[i];
              vtkIdType ids[2];
              ids[0] = points->InsertNextPoint((centre - d).GetDataPointer());
              ids[1] = points->InsertNextPoint((centre + d).GetDataPointer());
              lines->InsertNextCell(2, ids);
            }
          }
        }
      }
      // The result is cached: later calls return this bundle without walking the grid again.
      peaksBundle = mitk::FilteredFiberBundle::New(lines, points, nullptr).GetPointer();
      return peaksBundle;
    }
  } // namespace Fiber
} // namespace Zelto
