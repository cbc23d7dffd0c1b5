/*
 * Enforces the peak layout on each initialization path of this class before handing over to
 * mitk::Image, and reads single peak vectors from the float buffer. InitializeByImage converts a
 * double image to float and then goes through InitializeByItkImage, so the volume count is checked
 * there.
 */
#include "mitkPeakImage.h"

#include "mitkException.h"
#include "mitkImageCast.h"

#include <itkImage.h>

namespace mitk
{
  bool PeakImage::IsPeakVolumeCount(unsigned int volumes)
  {
    // Example: 15 volumes give 5 peaks and pass; 18 give 6, above MaxNumberOfPeaks; 0 and 7 fail.
    return volumes > 0 && volumes % 3 == 0 && volumes / 3 <= MaxNumberOfPeaks;
  }

  void PeakImage::InitializeByItkImage(const itk::DataObject *itkImage)
  {
    const auto *peaks = dynamic_cast<const ItkPeakImageType *>(itkImage);
    if (!peaks)
      mitkThrow() << "A peak image needs a 4D float image, not "
                  << (itkImage ? itkImage->GetNameOfClass() : "null");
    const auto volumes = peaks->GetBufferedRegion().GetSize()[3];
    if (!IsPeakVolumeCount(static_cast<unsigned int>(volumes)))
      mitkThrow() << "A peak image needs 3, 6, 9, 12 or 15 volumes, not " << volumes;
    Image::InitializeByItkImage(itkImage);
  }

  void PeakImage::Initialize(const PixelType &type, unsigned int dimension, const unsigned int *dimensions)
  {
    // The dimensions pointer is checked before dimensions[3] is read.
    if (type != MakeScalarPixelType<float>() || dimension != 4 || !dimensions)
      mitkThrow() << "A peak image needs a 4D float image, not " << type.GetTypeAsString() << " of dimension "
                  << dimension;
    if (!IsPeakVolumeCount(dimensions[3]))
      mitkThrow() << "A peak image needs 3, 6, 9, 12 or 15 volumes, not " << dimensions[3];
    Image::Initialize(type, dimension, dimensions);
  }

  void PeakImage::InitializeByImage(const Image *image)
  {
    if (!image || !image->IsInitialized())
      mitkThrow() << "A peak image cannot be made from an image that is not initialized";
    const PixelType type = image->GetPixelType();
    if (image->GetDimension() != 4 ||
        (type != MakeScalarPixelType<float>() && type != MakeScalarPixelType<double>()))
      mitkThrow() << "A peak image needs a 4D float image, not " << type.GetTypeAsString() << " of dimension "
                  << image->GetDimension();
    ItkPeakImageType::Pointer peaks;
    // CastToItkImage converts double voxels to float; the checks above keep every other pixel type
    // out.
    CastToItkImage(image, peaks);
    InitializeByItkImage(peaks);
  }

  // Three volumes per peak, e.g. 9 volumes give 3 peaks.
  unsigned int PeakImage::GetNumberOfPeaks() const { return IsInitialized() ? GetDimension(3) / 3 : 0; }

  PeakImage::ItkPeakImageType *PeakImage::GetItkPeakImage() const
  {
    return dynamic_cast<ItkPeakImageType *>(GetItkImage());
  }

  Vector3D PeakImage::GetPeak(const itk::Index<3> &voxel, unsigned int peak) const
  {
    if (!IsInitialized())
      mitkThrow() << "The peak image is not initialized";
    if (peak >= GetNumberOfPeaks())
      mitkThrow() << "The peak image has " << GetNumberOfPeaks() << " peaks, there is no peak " << peak;
    for (unsigned int i = 0; i < 3; ++i)
      if (voxel[i] < 0 || voxel[i] >= static_cast<itk::IndexValueType>(GetDimension(i)))
        mitkThrow() << "Voxel " << voxel << " is outside the peak image";
    // This class's initialization paths accept only float or convert to it, so the buffer is read
    // as float.
    const auto *data = static_cast<const float *>(GetData());
    const std::size_t volumeSize = static_cast<std::size_t>(GetDimension(0)) * GetDimension(1) * GetDimension(2);
    const std::size_t offset =
      static_cast<std::size_t>(voxel[0]) +
      GetDimension(0) * (static_cast<std::size_t>(voxel[1]) + GetDimension(1) * static_cast<std::size_t>(voxel[2]));
    Vector3D direction;
    for (unsigned int c = 0; c < 3; ++c)
      direction[c] = data[(3 * peak + c) * volumeSize + offset];
    return direction;
  }
} // namespace mitk
