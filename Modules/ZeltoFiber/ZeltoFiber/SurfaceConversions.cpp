/*
 * Converts a mask image into a surface mesh and a surface back into a binary image on a reference
 * image's grid; the two functions share no state and can be called in either order.
 */
#include "SurfaceConversions.h"

#include <mitkManualSegmentationToSurfaceFilter.h>
#include <mitkSurfaceToImageFilter.h>

#include <vtkCellArray.h>
#include <vtkSmartPointer.h>
#include <vtkPolyData.h>

namespace Zelto
{
  namespace Surface
  {
    mitk::Surface::Pointer ImageToSurface(const mitk::Image *reference, const mitk::Image *mask)
    {
      if (!mask)
        return nullptr;
      // Smoothing, median filtering and decimation are all switched off, so the mesh follows the
      // mask's voxels as thresholded at 0.1.
      auto filter = mitk::ManualSegmentationToSurfaceFilter::New();
      filter->SetInput(mask);
      filter->SetThreshold(0.1);
      filter->SetUseGaussianImageSmooth(false);
      filter->SetSmooth(false);
      filter->SetMedianFilter3D(false);
      filter->SetDecimate(mitk::ManualSegmentationToSurfaceFilter::NoDecimation);
      // Without a reference, the mask's own spacing sets the interpolation.
      const mitk::Vector3D spacing = (reference ? reference : mask)->GetGeometry(0)->GetSpacing();
      filter->SetInterpolation(spacing[0], spacing[1], spacing[2]);
      filter->UpdateLargestPossibleRegion();

      mitk::Surface::Pointer surface = filter->GetOutput();
      if (vtkPolyData *polyData = surface->GetVtkPolyData(0))
      {
        // Empty vertex and line arrays leave only polygons and strips; the bounding box is then
        // recomputed from the changed cells.
        polyData->SetVerts(vtkSmartPointer<vtkCellArray>::New());
        polyData->SetLines(vtkSmartPointer<vtkCellArray>::New());
        surface->CalculateBoundingBox();
      }
      return surface;
    }

    mitk::Image::Pointer SurfaceToImage(const mitk::Image *reference, const mitk::Surface *surface)
    {
      // Both inputs are required; either one missing yields null.
      if (!reference || !surface)
        return nullptr;
      auto filter = mitk::SurfaceToImageFilter::New();
      filter->SetBackgroundValue(0);
      filter->SetMakeOutputBinary(true);
      filter->SetImage(reference);
      filter->SetInput(surface);
      filter->SetTolerance(0.1);
      filter->Update();
      return filter->GetOutput();
    }
  } // namespace Surface
} // namespace Zelto
