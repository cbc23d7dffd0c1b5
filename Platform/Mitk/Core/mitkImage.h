#pragma once
// An image: an ITK image of dimension 2, 3 or 4 held without its type, plus the pixel type.
// The pixels live in the ITK image; nothing is copied on access. The geometry of time step 0 is
// the placement of the image: whenever the ITK image is handed out, its origin, spacing and
// direction are first set from that geometry. Typed access goes through mitkImageAccessByItk.h,
// mitkImageCast.h and mitkITKImageImport.h.
//
// Supported pixel types: int, unsigned int, short, unsigned short, char, unsigned char, long,
// unsigned long, float, double, itk::RGBPixel<unsigned char>, itk::RGBAPixel<unsigned char>.

#include "mitkBaseData.h"
#include "mitkPixelType.h"

namespace itk
{
  class DataObject;
}

namespace mitk
{
  class Image : public BaseData
  {
  public:
    mitkClassMacro(Image, BaseData);
    itkFactorylessNewMacro(Self);
    // Deep copy: pixels and geometry.
    mitkCloneMacro(Self);

    // Size entries GetDimensions() gives; those beyond the dimension are 1.
    static constexpr unsigned int MaxDimension = 8;

    // Allocates a zero-filled image with identity geometry (spacing 1, origin 0).
    // Throws mitk::Exception for an unsupported pixel type or dimension.
    void Initialize(const PixelType &type, unsigned int dimension, const unsigned int *dimensions);
    // Takes an itk::Image of a supported type: its buffer is shared (not copied), its size, pixel
    // type and geometry are taken over. A buffered region not starting at index 0 is moved to 0,
    // the origin following, so every voxel keeps its physical point.
    // Throws mitk::Exception for null or an unsupported image type.
    void InitializeByItkImage(const itk::DataObject *itkImage);

    bool IsInitialized() const { return m_ItkImage.IsNotNull(); }
    // Not initialized, or some size is 0.
    bool IsEmpty() const override;

    unsigned int GetDimension() const { return m_Dimension; }
    // 1 for any axis at or beyond the dimension.
    unsigned int GetDimension(int i) const;
    // MaxDimension entries.
    const unsigned int *GetDimensions() const { return m_Dimensions; }
    PixelType GetPixelType(int channel = 0) const;

    // The pixel buffer: x fastest, then y, z, t. Null when not initialized.
    void *GetData() const;

    // Smallest and largest value over every component of every pixel; computed when asked after
    // a change (call Modified() after writing into the buffer).
    ScalarType GetScalarValueMin() const;
    ScalarType GetScalarValueMax() const;

    // The held itk::Image<TPixel, GetDimension()>, its origin, spacing and direction set from the
    // geometry of time step 0. Null when not initialized.
    itk::DataObject *GetItkImage() const;

  protected:
    Image();
    Image(const Image &other);
    ~Image() override;

  private:
    // Geometry of time step 0 onto the ITK image.
    void SyncItkGeometry() const;
    // Sizes, pixel type and geometry from the held ITK image.
    void TakeOverItkImage(itk::DataObject *itkImage, const PixelType &type, unsigned int dimension);
    void UpdateStatistics() const;

    itk::SmartPointer<itk::DataObject> m_ItkImage;
    PixelType m_PixelType;
    unsigned int m_Dimension = 0;
    unsigned int m_Dimensions[MaxDimension];

    mutable ScalarType m_ScalarMin = 0.0;
    mutable ScalarType m_ScalarMax = 0.0;
    mutable itk::ModifiedTimeType m_StatisticsTime = 0;
    mutable bool m_StatisticsValid = false;
  };
} // namespace mitk
