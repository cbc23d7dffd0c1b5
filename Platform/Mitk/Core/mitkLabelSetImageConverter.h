#pragma once
// Conversions between a multi-label segmentation and a plain image.

#include "mitkLabelSetImage.h"

namespace mitk
{
  // A multi-label segmentation of an image of label values (2-D to 4-D, any scalar pixel type):
  // each voxel keeps its value as its label value, on the same grid and geometry, and each
  // distinct non-zero value becomes a label named "Label <value>" with a colour of its own.
  // Throws mitk::Exception for a null or uninitialized image, a pixel type or dimension that
  // cannot be read, and a voxel value that is no label value (not a whole number from 0 to 65535).
  LabelSetImage::Pointer ConvertImageToLabelSetImage(const Image *image);

  // A plain image of the segmentation's label values: same pixel type, grid and geometry, with
  // voxels of its own. Throws mitk::Exception for a null or uninitialized segmentation.
  Image::Pointer ConvertLabelSetImageToImage(const LabelSetImage *labelSetImage);
} // namespace mitk
