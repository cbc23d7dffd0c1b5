#pragma once
// Geometry helpers shared by the libraries: world bounds of a geometry and one time step of an
// image.

#include "mitkImage.h"

#include <array>

namespace mitk
{
  class BaseGeometry;
}

namespace Zelto::Geometry
{
  // The axis-aligned world bounds (xmin, xmax, ymin, ymax, zmin, zmax) of the geometry's box: the
  // extent of its eight corners.
  std::array<double, 6> GetBoundingBox(const mitk::BaseGeometry *geometry);

  // Time step t of an image as a 3D image (a copy of that volume, with the geometry of the image's
  // first three axes). A 3D image is returned as it is. Throws mitk::Exception for an image of
  // fewer than three dimensions or a step past the image's last.
  mitk::Image::Pointer GetImageForSelectedTime(const mitk::Image *image, unsigned int t);
} // namespace Zelto::Geometry
