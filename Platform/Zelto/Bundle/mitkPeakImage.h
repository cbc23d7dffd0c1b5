#pragma once
// A peak image: a 4D float image whose fourth axis holds 3, 6, 9, 12 or 15 volumes, three per
// peak: the components of each peak direction along the image's voxel axes (index space, not
// world space: the geometry's index-to-world transform for vectors turns them into world
// directions), its length the peak's size. Volumes 3p, 3p+1, 3p+2 hold peak p.
//
// The checked ways in are InitializeByItkImage, Initialize and InitializeByImage of this class;
// called through an mitk::Image pointer, Image's own unchecked versions run.

#include "mitkImage.h"
#include "mitkTypes.h"

#include <itkIndex.h>

namespace mitk
{
  class PeakImage : public Image
  {
  public:
    mitkClassMacro(PeakImage, Image);
    itkFactorylessNewMacro(Self);
    // Deep copy: pixels and geometry.
    mitkCloneMacro(Self);

    using ItkPeakImageType = itk::Image<float, 4>;

    static constexpr unsigned int MaxNumberOfPeaks = 5;

    // Whether a 4D image with that many volumes holds peaks: 3, 6, 9, 12 or 15.
    static bool IsPeakVolumeCount(unsigned int volumes);

    // Takes an itk::Image<float, 4> with a peak volume count, sharing its buffer (see
    // mitk::Image). Throws mitk::Exception for any other image.
    void InitializeByItkImage(const itk::DataObject *itkImage);
    // Allocates a zero-filled peak image. Throws mitk::Exception unless the type is float, the
    // dimension 4 and the fourth size a peak volume count.
    void Initialize(const PixelType &type, unsigned int dimension, const unsigned int *dimensions);
    // Takes the voxels and geometry of a 4D float image (sharing its buffer) or of a 4D double
    // image (converted to float) with a peak volume count. Throws mitk::Exception otherwise.
    void InitializeByImage(const Image *image);

    // 0 when not initialized.
    unsigned int GetNumberOfPeaks() const;

    // The held ITK image, its geometry set from this image's; null when not initialized.
    ItkPeakImageType *GetItkPeakImage() const;

    // Peak `peak` at a voxel, as stored. Throws mitk::Exception for a voxel outside the image or
    // a peak it does not have.
    Vector3D GetPeak(const itk::Index<3> &voxel, unsigned int peak) const;

  protected:
    PeakImage() = default;
    PeakImage(const PeakImage &other) = default;
    ~PeakImage() override = default;
  };
} // namespace mitk
