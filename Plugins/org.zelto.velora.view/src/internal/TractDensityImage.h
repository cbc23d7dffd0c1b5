#pragma once
// The density and binary images of a tractogram, on the grid of a reference anatomy.

#include <mitkDataNode.h>
#include <mitkFilteredFiberBundle.h>

#include <itkImage.h>
#include <itkSmartPointer.h>

namespace Zelto
{
  namespace Fiber
  {
    // The points of the bundle's streamlines, resampled to a tenth of the smallest voxel spacing,
    // counted per voxel (or, with `binary`, 1 where any falls) on the grid of the anatomy node's
    // image: its size, spacing, origin and direction, start index 0. Without an anatomy the grid
    // is the bundle's bounding box in 1 mm voxels. Null for a null bundle, and, with a message on
    // standard error, when ITK fails. Defined for float and unsigned char.
    template <typename TPixel>
    itk::SmartPointer<itk::Image<TPixel, 3>> GetTractDensityImage(itk::SmartPointer<mitk::FilteredFiberBundle> bundle,
                                                                  const mitk::DataNode *anatomy, bool binary);

    extern template itk::SmartPointer<itk::Image<float, 3>> GetTractDensityImage<float>(
      itk::SmartPointer<mitk::FilteredFiberBundle>, const mitk::DataNode *, bool);
    extern template itk::SmartPointer<itk::Image<unsigned char, 3>> GetTractDensityImage<unsigned char>(
      itk::SmartPointer<mitk::FilteredFiberBundle>, const mitk::DataNode *, bool);
  } // namespace Fiber
} // namespace Zelto
