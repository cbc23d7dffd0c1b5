/*
 * Keeps an image as one ITK image object behind a type-erased pointer, limited to twelve pixel
 * types in 2, 3 or 4 dimensions. Every operation that needs the concrete type walks these 36
 * combinations with ForImageType or AnyImageType and runs a generic lambda on the match.
 * Initializing or taking over an ITK image records the pixel type, dimension and sizes, and
 * derives the geometry from ITK's spacing, direction and origin before writing it back.
 * GetItkImage writes the geometry back again, so later geometry edits reach ITK. Minimum and
 * maximum pixel values are computed on demand and cached against modification times.
 */
#include "mitkImage.h"

#include "mitkException.h"

#include <itkImage.h>
#include <itkRGBAPixel.h>
#include <itkRGBPixel.h>
#include <vnl/algo/vnl_determinant.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mitk
{
  namespace
  {
    template <class... T>
    struct TypeList
    {
    };

    using SupportedPixelTypes = TypeList<int,
                                         unsigned int,
                                         short,
                                         unsigned short,
                                         char,
                                         unsigned char,
                                         double,
                                         float,
                                         long,
                                         unsigned long,
                                         itk::RGBPixel<unsigned char>,
                                         itk::RGBAPixel<unsigned char>>;

    // Names an ITK image type without an object of it.
    template <class TImage>
    struct Tag
    {
      using Type = TImage;
    };

    template <unsigned int VDim, class F, class... T>
    bool AnyOfDimension(F &f, TypeList<T...>)
    {
      // The fold over || stops at the first f that returns true, so later types are not tried.
      return (f(Tag<itk::Image<T, VDim>>{}) || ...);
    }

    // Calls f(Tag<itk::Image<TPixel, D>>) for every supported image type until f answers true.
    template <class F>
    bool AnyImageType(F &&f)
    {
      // Dimension 2 is tried before 3 and 4, and within each dimension the pixel types are tried
      // in list order.
      return AnyOfDimension<2>(f, SupportedPixelTypes{}) || AnyOfDimension<3>(f, SupportedPixelTypes{}) ||
             AnyOfDimension<4>(f, SupportedPixelTypes{});
    }

    // Calls f(Tag<itk::Image<TPixel, dimension>>) for the supported type matching; false when none does.
    template <class F>
    bool ForImageType(const PixelType &type, unsigned int dimension, F &&f)
    {
      return AnyImageType(
        [&](auto tag)
        {
          using ImageType = typename decltype(tag)::Type;
          // A match needs both the dimension and the exact pixel type, so a 2D short query does
          // not find a 3D short image.
          if (dimension != ImageType::ImageDimension || type != MakePixelType<ImageType>())
            return false;
          f(tag);
          return true;
        });
    }

    template <unsigned int VDim>
    BaseGeometry::Pointer GeometryOf(const itk::ImageBase<VDim> *image)
    {
      // Only the first three axes map into the 3D geometry; a fourth, time axis is left to the
      // time geometry.
      const unsigned int n = std::min(VDim, 3u);
      const auto &direction = image->GetDirection();
      const auto &spacing = image->GetSpacing();
      const auto &itkOrigin = image->GetOrigin();
      const auto &size = image->GetBufferedRegion().GetSize();

      AffineTransform3D::MatrixType matrix;
      matrix.SetIdentity();
      AffineTransform3D::OutputVectorType offset;
      offset.Fill(0.0);
      BoundsArrayType bounds;
      // Bounds run from 0 to the size in index units; a 2D image gets [0, 1] along z, which is one
      // index step.
      for (unsigned int i = 0; i < 3; ++i)
      {
        bounds[2 * i] = 0.0;
        bounds[2 * i + 1] = i < n ? static_cast<ScalarType>(size[i]) : 1.0;
      }
      for (unsigned int r = 0; r < n; ++r)
      {
        // Each matrix column is the direction column scaled by that axis' spacing; with identity
        // direction and spacing (0.5, 0.5, 2), the matrix is diag(0.5, 0.5, 2).
        for (unsigned int c = 0; c < n; ++c)
          matrix[r][c] = direction[r][c] * spacing[c];
        offset[r] = itkOrigin[r];
      }
      auto transform = AffineTransform3D::New();
      transform->SetMatrix(matrix);
      transform->SetOffset(offset);

      BaseGeometry::Pointer geometry = Geometry3D::New().GetPointer();
      geometry->SetIndexToWorldTransform(transform);
      geometry->SetBounds(bounds);
      geometry->SetImageGeometry(true);
      return geometry;
    }

    // Reverses GeometryOf: a column's length is the spacing, and the column divided by that length
    // is the direction. For example, column (0, 0.5, 0) gives spacing 0.5 and direction (0, 1, 0).
    template <unsigned int VDim>
    void WriteGeometry(const BaseGeometry *geometry, itk::ImageBase<VDim> *image)
    {
      const unsigned int n = std::min(VDim, 3u);
      auto spacing = image->GetSpacing();
      auto origin = image->GetOrigin();
      auto direction = image->GetDirection();
      const auto &matrix = geometry->GetIndexToWorldTransform()->GetMatrix();
      const Point3D worldOrigin = geometry->GetOrigin();
      for (unsigned int c = 0; c < n; ++c)
      {
        const ScalarType norm = geometry->GetMatrixColumn(c).GetNorm();
        // Written as a negation so that a NaN norm is skipped as well as zero.
        if (!(norm > 0.0))
          continue; // a degenerate axis keeps what ITK had
        spacing[c] = norm;
        for (unsigned int r = 0; r < n; ++r)
          direction[r][c] = matrix[r][c] / norm;
      }
      for (unsigned int r = 0; r < n; ++r)
        origin[r] = worldOrigin[r];
      image->SetSpacing(spacing);
      image->SetOrigin(origin);
      // A 2D image whose plane stands across z = 0 (a coronal or sagittal slice) has no directions
      // within its first two rows: ITK's image keeps what it had, the geometry holds the plane.
      if (vnl_determinant(direction.GetVnlMatrix()) != 0.0)
        image->SetDirection(direction);
    }

    // lo starts at the largest value and hi at the lowest, so the first valid pixel sets both. NaN
    // pixels are skipped, and when none remain (count 0 or all NaN) both results are 0.
    template <class T>
    void MinMaxOf(const void *data, std::size_t count, ScalarType &min, ScalarType &max)
    {
      const T *values = static_cast<const T *>(data);
      ScalarType lo = std::numeric_limits<ScalarType>::max();
      ScalarType hi = std::numeric_limits<ScalarType>::lowest();
      bool any = false;
      for (std::size_t i = 0; i < count; ++i)
      {
        const auto v = static_cast<ScalarType>(values[i]);
        if (std::isnan(v))
          continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        any = true;
      }
      min = any ? lo : 0.0;
      max = any ? hi : 0.0;
    }
  } // namespace

  Image::Image()
  {
    // Every unused axis holds 1, so it reads as length one.
    std::fill(m_Dimensions, m_Dimensions + MaxDimension, 1u);
  }

  Image::Image(const Image &other)
    : BaseData(other), m_PixelType(other.m_PixelType), m_Dimension(other.m_Dimension)
  {
    std::copy(other.m_Dimensions, other.m_Dimensions + MaxDimension, m_Dimensions);
    // An image without an ITK object is copied as pixel type, dimension and sizes only.
    if (other.m_ItkImage.IsNull())
      return;
    // Unlike GrabItkImageMemory, this allocates a new buffer and copies every pixel, so the two
    // images share no memory afterwards.
    ForImageType(m_PixelType,
                 m_Dimension,
                 [&](auto tag)
                 {
                   using ImageType = typename decltype(tag)::Type;
                   const auto *source = static_cast<const ImageType *>(other.m_ItkImage.GetPointer());
                   auto copy = ImageType::New();
                   copy->CopyInformation(source);
                   copy->SetRegions(source->GetBufferedRegion());
                   copy->Allocate();
                   const auto count = source->GetBufferedRegion().GetNumberOfPixels();
                   std::copy(source->GetBufferPointer(), source->GetBufferPointer() + count, copy->GetBufferPointer());
                   m_ItkImage = copy.GetPointer();
                 });
  }

  Image::~Image() = default;

  void Image::Initialize(const PixelType &type, unsigned int dimension, const unsigned int *dimensions)
  {
    // dimensions must hold at least dimension entries, and only that many are read.
    if (!dimensions)
      mitkThrow() << "Cannot initialize an image without sizes";
    itk::DataObject::Pointer created;
    const bool supported = ForImageType(type,
                                        dimension,
                                        [&](auto tag)
                                        {
                                          using ImageType = typename decltype(tag)::Type;
                                          typename ImageType::SizeType size;
                                          for (unsigned int i = 0; i < ImageType::ImageDimension; ++i)
                                            size[i] = dimensions[i];
                                          auto image = ImageType::New();
                                          image->SetRegions(typename ImageType::RegionType(size));
                                          // Allocate(true) fills the new buffer with zeros.
                                          image->Allocate(true);
                                          created = image.GetPointer();
                                        });
    // An unsupported type throws before any member changes, so the image keeps its previous state.
    if (!supported)
      mitkThrow() << "Cannot initialize an image of pixel type " << type.GetTypeAsString() << " and dimension "
                  << dimension;
    TakeOverItkImage(created, type, dimension);
  }

  void Image::InitializeByItkImage(const itk::DataObject *itkImage)
  {
    if (!itkImage)
      mitkThrow() << "Cannot initialize an image from a null ITK image";
    itk::DataObject::Pointer grafted;
    PixelType type;
    unsigned int dimension = 0;
    const bool supported = AnyImageType(
      [&](auto tag)
      {
        using ImageType = typename decltype(tag)::Type;
        // dynamic_cast finds the one concrete ITK type; every other candidate returns false so the
        // search goes on.
        const auto *source = dynamic_cast<const ImageType *>(itkImage);
        if (!source)
          return false;
        const auto buffered = source->GetBufferedRegion();
        // An empty region without a buffer is accepted; only a non-empty region must have pixels.
        if (buffered.GetNumberOfPixels() > 0 && !source->GetBufferPointer())
          mitkThrow() << "Cannot take an ITK image without pixels";
        // A copy of the image object sharing the pixel container: ours to move.
        auto image = ImageType::New();
        // Graft shares the source's pixel container, so setting the regions and origin below
        // affects only this new object.
        image->Graft(source);
        typename ImageType::PointType origin;
        // The region is moved to start at index 0, so the origin moves to the world point of the
        // old start index to keep the pixels in place. For example, start index (10, 0, 0), origin
        // 0, spacing 1 and identity direction give origin (10, 0, 0).
        source->TransformIndexToPhysicalPoint(buffered.GetIndex(), origin);
        image->SetRegions(typename ImageType::RegionType(buffered.GetSize()));
        image->SetOrigin(origin);
        grafted = image.GetPointer();
        type = MakePixelType<ImageType>();
        dimension = ImageType::ImageDimension;
        return true;
      });
    if (!supported)
      mitkThrow() << "Cannot take an ITK image of type " << itkImage->GetNameOfClass()
                  << ": pixel type or dimension not supported";
    TakeOverItkImage(grafted, type, dimension);
  }

  void Image::TakeOverItkImage(itk::DataObject *itkImage, const PixelType &type, unsigned int dimension)
  {
    m_ItkImage = itkImage;
    m_PixelType = type;
    m_Dimension = dimension;
    // Sizes are reset first so that a smaller dimension leaves no stale entries from a previous
    // image.
    std::fill(m_Dimensions, m_Dimensions + MaxDimension, 1u);

    BaseGeometry::Pointer geometry;
    auto take = [&](const auto *image)
    {
      const auto &size = image->GetBufferedRegion().GetSize();
      for (unsigned int i = 0; i < dimension; ++i)
        m_Dimensions[i] = static_cast<unsigned int>(size[i]);
      geometry = GeometryOf(image);
    };
    switch (dimension)
    {
      case 2:
        take(static_cast<const itk::ImageBase<2> *>(itkImage));
        break;
      case 3:
        take(static_cast<const itk::ImageBase<3> *>(itkImage));
        break;
      // Both callers pass only a dimension that a supported type matched, so only 2, 3 or 4 arrive
      // here and the default handles 4.
      default:
        take(static_cast<const itk::ImageBase<4> *>(itkImage));
        break;
    }

    auto timeGeometry = TimeGeometry::New();
    // Only a 4D image takes its time-step count from its fourth size; every other image gets one
    // step.
    timeGeometry->Initialize(geometry, dimension == 4 ? m_Dimensions[3] : 1);
    // Reset so that the next min or max request recomputes from the new pixels.
    m_StatisticsValid = false;
    // Must come before SyncItkGeometry below, which reads the geometry of time step 0.
    SetTimeGeometry(timeGeometry);
    Modified();
    // Once now, so that later accesses only read the ITK image while the geometry stays put
    // (concurrent readers then never write).
    SyncItkGeometry();
  }

  bool Image::IsEmpty() const
  {
    if (!IsInitialized())
      return true;
    for (unsigned int i = 0; i < m_Dimension; ++i)
      if (m_Dimensions[i] == 0)
        return true;
    return false;
  }

  unsigned int Image::GetDimension(int i) const
  {
    // A negative or unused axis reports 1, for example GetDimension(3) on a 3D image.
    if (i < 0 || static_cast<unsigned int>(i) >= m_Dimension)
      return 1;
    return m_Dimensions[i];
  }

  // The argument is not used; one pixel type serves the whole image.
  PixelType Image::GetPixelType(int) const { return m_PixelType; }

  void *Image::GetData() const
  {
    void *data = nullptr;
    // Stays null when no ITK type matches the stored pixel type and dimension.
    ForImageType(m_PixelType,
                 m_Dimension,
                 [&](auto tag)
                 {
                   using ImageType = typename decltype(tag)::Type;
                   data = static_cast<ImageType *>(m_ItkImage.GetPointer())->GetBufferPointer();
                 });
    return data;
  }

  void Image::SyncItkGeometry() const
  {
    // Only the geometry of time step 0 is written, because the ITK image has one geometry for all
    // steps.
    const BaseGeometry *geometry = GetGeometry(0);
    if (m_ItkImage.IsNull() || !geometry)
      return;
    switch (m_Dimension)
    {
      case 2:
        WriteGeometry(geometry, static_cast<itk::ImageBase<2> *>(m_ItkImage.GetPointer()));
        break;
      case 3:
        WriteGeometry(geometry, static_cast<itk::ImageBase<3> *>(m_ItkImage.GetPointer()));
        break;
      default:
        WriteGeometry(geometry, static_cast<itk::ImageBase<4> *>(m_ItkImage.GetPointer()));
        break;
    }
  }

  itk::DataObject *Image::GetItkImage() const
  {
    // Syncs on every call, so geometry edits made since the last call reach the returned ITK
    // image.
    SyncItkGeometry();
    return m_ItkImage.GetPointer();
  }

  void Image::UpdateStatistics() const
  {
    if (m_ItkImage.IsNull())
    {
      m_ScalarMin = m_ScalarMax = 0.0;
      return;
    }
    // The cache key is the later of the image's and the ITK object's modified times, so editing
    // pixels through the ITK image also invalidates the cache.
    const itk::ModifiedTimeType time = std::max(GetMTime(), m_ItkImage->GetMTime());
    if (m_StatisticsValid && time == m_StatisticsTime)
      return;

    // Counts scalar components, not pixels: a 2D RGB image of 10 by 20 pixels gives 3 × 200 = 600
    // values, scanned as its component type.
    std::size_t count = m_PixelType.GetNumberOfComponents();
    for (unsigned int i = 0; i < m_Dimension; ++i)
      count *= m_Dimensions[i];
    const void *data = GetData();
    switch (m_PixelType.GetComponentType())
    {
      case itk::IOComponentEnum::UCHAR:
        MinMaxOf<unsigned char>(data, count, m_ScalarMin, m_ScalarMax);
        break;
      case itk::IOComponentEnum::CHAR:
        MinMaxOf<char>(data, count, m_ScalarMin, m_ScalarMax);
        break;
      case itk::IOComponentEnum::USHORT:
        MinMaxOf<unsigned short>(data, count, m_ScalarMin, m_ScalarMax);
        break;
      case itk::IOComponentEnum::SHORT:
        MinMaxOf<short>(data, count, m_ScalarMin, m_ScalarMax);
        break;
      case itk::IOComponentEnum::UINT:
        MinMaxOf<unsigned int>(data, count, m_ScalarMin, m_ScalarMax);
        break;
      case itk::IOComponentEnum::INT:
        MinMaxOf<int>(data, count, m_ScalarMin, m_ScalarMax);
        break;
      case itk::IOComponentEnum::ULONG:
        MinMaxOf<unsigned long>(data, count, m_ScalarMin, m_ScalarMax);
        break;
      case itk::IOComponentEnum::LONG:
        MinMaxOf<long>(data, count, m_ScalarMin, m_ScalarMax);
        break;
      case itk::IOComponentEnum::FLOAT:
        MinMaxOf<float>(data, count, m_ScalarMin, m_ScalarMax);
        break;
      case itk::IOComponentEnum::DOUBLE:
        MinMaxOf<double>(data, count, m_ScalarMin, m_ScalarMax);
        break;
      // Component types not listed here get 0 for both minimum and maximum.
      default:
        m_ScalarMin = m_ScalarMax = 0.0;
        break;
    }
    m_StatisticsTime = time;
    m_StatisticsValid = true;
  }

  ScalarType Image::GetScalarValueMin() const
  {
    UpdateStatistics();
    return m_ScalarMin;
  }

  ScalarType Image::GetScalarValueMax() const
  {
    UpdateStatistics();
    return m_ScalarMax;
  }
} // namespace mitk
