#pragma once
// Conversions between masks and surfaces, so that a region can be used both as voxels and as a
// surface.

#include <mitkImage.h>
#include <mitkSurface.h>

namespace Zelto
{
  namespace Surface
  {
    // The surface of a mask (marching cubes at 0.1), resampled to the reference image's spacing,
    // or to the mask's own without a reference; only its polygons and strips are kept. Null
    // without a mask.
    mitk::Surface::Pointer ImageToSurface(const mitk::Image *reference, const mitk::Image *mask);

    // A binary unsigned-char image on the reference image's grid: 1 where the voxel centre lies
    // inside the surface, 0 elsewhere. Null without a reference or a surface.
    mitk::Image::Pointer SurfaceToImage(const mitk::Image *reference, const mitk::Surface *surface);
  } // namespace Surface
} // namespace Zelto
