/*
 * Google Test cases check the MITK image layer: pixel type names and equality, Image
 * initialization, the typed ITK access macros, geometry taken over from ITK images, casts to ITK,
 * buffer import, cloning and the scalar range. Helpers in the anonymous namespace build MITK
 * images from a pixel type and size list, and build ITK images with chosen size and an oblique
 * grid. Access callbacks record what they received into a Probe. AccessError turns an
 * AccessByItkException into its description so messages can be compared as text. Each test builds
 * its own images, so the tests share no state beyond the static ScalarCases list.
 */
#include <gtest/gtest.h>

#include "mitkITKImageImport.h"
#include "mitkImage.h"
#include "mitkImageAccessByItk.h"
#include "mitkImageCast.h"

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
  // Scalar type list the error tests expect after "is not in "; its order and spelling must match
  // the messages the access and cast calls produce.
  const char *const kScalarList = "(int, unsigned int, short, unsigned short, char, unsigned char, double, float)";

  // Pairs a scalar pixel type with the component name GetComponentTypeAsString is expected to
  // return, spelled with underscores such as "unsigned_int".
  struct ScalarCase
  {
    mitk::PixelType type;
    const char *componentName;
  };

  // Function-local static built on the first call and reused by every later call; its eight
  // entries are in the same order as kScalarList.
  const std::vector<ScalarCase> &ScalarCases()
  {
    static const std::vector<ScalarCase> cases = {
      {mitk::MakeScalarPixelType<int>(), "int"},
      {mitk::MakeScalarPixelType<unsigned int>(), "unsigned_int"},
      {mitk::MakeScalarPixelType<short>(), "short"},
      {mitk::MakeScalarPixelType<unsigned short>(), "unsigned_short"},
      {mitk::MakeScalarPixelType<char>(), "char"},
      {mitk::MakeScalarPixelType<unsigned char>(), "unsigned_char"},
      {mitk::MakeScalarPixelType<double>(), "double"},
      {mitk::MakeScalarPixelType<float>(), "float"},
    };
    return cases;
  }

  // The length of size becomes the image dimension, so {5, 6} makes a 2D image. The vector is
  // taken by value so braced lists can be passed, and it stays alive while Initialize reads
  // size.data().
  mitk::Image::Pointer MakeImage(const mitk::PixelType &type, std::vector<unsigned int> size)
  {
    auto image = mitk::Image::New();
    image->Initialize(type, static_cast<unsigned int>(size.size()), size.data());
    return image;
  }

  // The region starts at index zero and keeps ITK's default spacing, origin and direction;
  // Allocate(true) zero-fills the buffer.
  template <class TPixel, unsigned int VDim>
  typename itk::Image<TPixel, VDim>::Pointer MakeItkImage(const std::array<unsigned int, VDim> &size)
  {
    using ImageType = itk::Image<TPixel, VDim>;
    typename ImageType::SizeType itkSize;
    for (unsigned int i = 0; i < VDim; ++i)
      itkSize[i] = size[i];
    auto image = ImageType::New();
    image->SetRegions(typename ImageType::RegionType(itkSize));
    image->Allocate(true);
    return image;
  }

  // Rz(30 deg) * Rx(20 deg): a rotation mixing every axis.
  itk::Matrix<double, 3, 3> Rotation()
  {
    // Angles in radians: a is about 0.5236 and b about 0.3491.
    const double a = 30.0 * M_PI / 180.0;
    const double b = 20.0 * M_PI / 180.0;
    // Both start as identity, so only the 2x2 block of each rotation is overwritten below.
    itk::Matrix<double, 3, 3> rz, rx;
    rz.SetIdentity();
    rx.SetIdentity();
    rz[0][0] = std::cos(a);
    rz[0][1] = -std::sin(a);
    rz[1][0] = std::sin(a);
    rz[1][1] = std::cos(a);
    rx[1][1] = std::cos(b);
    rx[1][2] = -std::sin(b);
    rx[2][1] = std::sin(b);
    rx[2][2] = std::cos(b);
    // A product of two rotations is orthonormal, so the result is usable as an ITK direction
    // matrix.
    return rz * rx;
  }

  // A 3D float image with rotated direction, anisotropic spacing and an origin away from 0.
  itk::Image<float, 3>::Pointer MakeObliqueItkImage()
  {
    // Other tests hard-code this 4x5x6 size (120 voxels) and the origin (-10, 20, 5) set below.
    auto image = MakeItkImage<float, 3>({4, 5, 6});
    itk::Image<float, 3>::SpacingType spacing;
    spacing[0] = 0.5;
    spacing[1] = 1.5;
    spacing[2] = 2.0;
    itk::Image<float, 3>::PointType origin;
    origin[0] = -10.0;
    origin[1] = 20.0;
    origin[2] = 5.0;
    image->SetSpacing(spacing);
    image->SetOrigin(origin);
    image->SetDirection(Rotation());
    return image;
  }

  // Builds index-space or world points from doubles, so fractional indices such as -0.5 can be
  // passed to IndexToWorld.
  mitk::Point3D MakePoint(double x, double y, double z)
  {
    mitk::Point3D p;
    mitk::FillVector3D(p, x, y, z);
    return p;
  }

  // Compares only the first three coordinates through operator[], so it accepts mitk::Point3D,
  // itk::Point and itk::Vector alike, and also the spatial part of a 4D point.
  template <class TActual, class TExpected>
  void ExpectNear(const TActual &actual, const TExpected &expected, double tolerance = 1e-9)
  {
    for (unsigned int i = 0; i < 3; ++i)
      EXPECT_NEAR(actual[i], expected[i], tolerance) << "coordinate " << i;
  }

  // What a typed access saw.
  struct Probe
  {
    // Rebuilt from the template parameter TPixel, so comparing it with the image's pixel type
    // shows which instantiation the macro chose.
    mitk::PixelType type;
    unsigned int dimension = 0;
    // Compared with image->GetData() to check that the callback's ITK image shares the MITK
    // buffer.
    const void *buffer = nullptr;
    std::vector<unsigned int> size;
  };

  // Access callback; the Probe arrives as the extra argument of the _n macro forms.
  template <typename TPixel, unsigned int VDim>
  void Record(itk::Image<TPixel, VDim> *image, Probe &probe)
  {
    probe.type = mitk::MakePixelType<TPixel>();
    probe.dimension = VDim;
    probe.buffer = image->GetBufferPointer();
    // Cleared first because one Probe object is reused for several macro calls within a test
    // iteration.
    probe.size.clear();
    for (unsigned int i = 0; i < VDim; ++i)
      probe.size.push_back(static_cast<unsigned int>(image->GetBufferedRegion().GetSize()[i]));
  }

  // No-op callback for checks where only the dispatch or its exception matters.
  template <typename TPixel, unsigned int VDim>
  void DoNothing(itk::Image<TPixel, VDim> *)
  {
  }

  // VDim must equal the fixed dimension given to the macro, since the out-parameter has that
  // dimension.
  template <typename TPixel, unsigned int VDim>
  void ReadOrigin(itk::Image<TPixel, VDim> *image, itk::Point<double, VDim> &origin)
  {
    origin = image->GetOrigin();
  }

  // Uses a private member template as the access callback. Visit stores VDim times factor in
  // m_Seen, which Run returns; for example, a 3D image with factor 10 gives 30.
  class MemberAccess
  {
  public:
    unsigned int Run(const mitk::Image *image, unsigned int factor)
    {
      // The parenthesised (factor) is the macro's list of extra callback arguments.
      AccessByItk_n(image, Visit, (factor));
      return m_Seen;
    }

  private:
    template <typename TPixel, unsigned int VDim>
    void Visit(itk::Image<TPixel, VDim> *, unsigned int factor)
    {
      m_Seen = VDim * factor;
    }

    // Holds the value from the last Run; it stays 0 until a Visit happens.
    unsigned int m_Seen = 0;
  };

  // Returns the description of an AccessByItkException, or "no exception" when the call completes,
  // so an expected message gives a readable mismatch. Other exception types are not caught.
  std::string AccessError(const std::function<void()> &access)
  {
    try
    {
      access();
    }
    catch (const mitk::AccessByItkException &e)
    {
      return e.GetDescription();
    }
    return "no exception";
  }
} // namespace

// For each case, checks the component name, kind, full string, component count, byte size and bit
// size. The bit size is 8 times the bytes, e.g. Vector<float, 3> is 12 bytes and 96 bits.
TEST(PixelTypeTest, NamesFollowItk)
{
  struct Case
  {
    mitk::PixelType type;
    const char *component;
    const char *kind;
    const char *full;
    unsigned int components;
    std::size_t bytes;
  };
  // The last entry shows that MakePixelType of an itk::Image type describes its elements, here
  // scalar int of 4 bytes.
  const Case cases[] = {
    {mitk::MakeScalarPixelType<unsigned char>(), "unsigned_char", "scalar", "scalar (unsigned_char)", 1, 1},
    {mitk::MakePixelType<short>(), "short", "scalar", "scalar (short)", 1, 2},
    {mitk::MakePixelType<unsigned short>(), "unsigned_short", "scalar", "scalar (unsigned_short)", 1, 2},
    {mitk::MakePixelType<double>(), "double", "scalar", "scalar (double)", 1, 8},
    {mitk::MakePixelType<itk::RGBPixel<unsigned char>>(), "unsigned_char", "rgb", "rgb (unsigned_char)", 3, 3},
    {mitk::MakePixelType<itk::RGBAPixel<unsigned char>>(), "unsigned_char", "rgba", "rgba (unsigned_char)", 4, 4},
    {mitk::MakePixelType<itk::Vector<float, 3>>(), "float", "vector", "vector (float)", 3, 12},
    {mitk::MakePixelType<itk::Image<int, 3>>(), "int", "scalar", "scalar (int)", 1, 4},
  };
  for (const auto &c : cases)
  {
    // Labels each failure with the case's full type string.
    SCOPED_TRACE(c.full);
    EXPECT_EQ(c.type.GetComponentTypeAsString(), c.component);
    EXPECT_EQ(c.type.GetPixelTypeAsString(), c.kind);
    EXPECT_EQ(c.type.GetTypeAsString(), c.full);
    EXPECT_EQ(c.type.GetNumberOfComponents(), c.components);
    EXPECT_EQ(c.type.GetSize(), c.bytes);
    EXPECT_EQ(c.type.GetBpe(), 8 * c.bytes);
  }
  // Checks the names of all eight scalar cases that the later tests rely on.
  for (const auto &c : ScalarCases())
    EXPECT_EQ(c.type.GetComponentTypeAsString(), c.componentName);

  // Checks the ITK IO enums behind the strings.
  EXPECT_EQ(mitk::MakePixelType<itk::RGBPixel<unsigned char>>().GetPixelType(), itk::IOPixelEnum::RGB);
  EXPECT_EQ(mitk::MakePixelType<float>().GetComponentType(), itk::IOComponentEnum::FLOAT);
}

// Pixel types from an image type and from its scalar are equal. Signedness, component count and
// vector length each make types differ.
TEST(PixelTypeTest, Equality)
{
  // Extra parentheses keep the template's comma from splitting the macro arguments.
  EXPECT_EQ((mitk::MakePixelType<itk::Image<short, 3>>()), mitk::MakeScalarPixelType<short>());
  EXPECT_NE(mitk::MakePixelType<short>(), mitk::MakePixelType<unsigned short>());
  EXPECT_NE(mitk::MakePixelType<unsigned char>(), mitk::MakePixelType<itk::RGBPixel<unsigned char>>());
  EXPECT_NE(mitk::MakePixelType<itk::RGBPixel<unsigned char>>(), mitk::MakePixelType<itk::RGBAPixel<unsigned char>>());
  EXPECT_NE((mitk::MakePixelType<itk::Vector<float, 3>>()), (mitk::MakePixelType<itk::Vector<float, 6>>()));
}

// Runs for all eight scalar types plus RGB and RGBA pixels.
TEST(ImageTest, InitializeZeroFillsWithIdentityGeometry)
{
  const std::vector<unsigned int> size = {7, 6, 5};
  std::vector<mitk::PixelType> types;
  for (const auto &c : ScalarCases())
    types.push_back(c.type);
  types.push_back(mitk::MakePixelType<itk::RGBPixel<unsigned char>>());
  types.push_back(mitk::MakePixelType<itk::RGBAPixel<unsigned char>>());
  for (const auto &type : types)
  {
    SCOPED_TRACE(type.GetTypeAsString());
    // 210 voxels times the pixel size, e.g. 1680 bytes for double or 630 for RGB.
    const std::size_t bytes = 7 * 6 * 5 * type.GetSize();
    {
      // leave dirty memory of the same size behind for the next allocation to pick up
      auto dirty = MakeImage(type, size);
      // The dirty image is destroyed at the closing brace, so its 0xAB-filled block may be reused
      // by the next allocation; the zero check below must hold either way.
      std::memset(dirty->GetData(), 0xAB, bytes);
    }
    auto image = MakeImage(type, size);
    ASSERT_TRUE(image->IsInitialized());
    EXPECT_FALSE(image->IsEmpty());
    EXPECT_EQ(image->GetPixelType(), type);
    const auto *data = static_cast<const unsigned char *>(image->GetData());
    ASSERT_NE(data, nullptr);
    std::size_t nonZero = 0;
    // Counts nonzero bytes over the whole buffer rather than stopping at the first one, so the
    // failure shows how many there are.
    for (std::size_t i = 0; i < bytes; ++i)
      nonZero += data[i] != 0;
    EXPECT_EQ(nonZero, 0u);

    const mitk::BaseGeometry *geometry = image->GetGeometry();
    EXPECT_TRUE(geometry->GetImageGeometry());
    mitk::Point3D world;
    // With identity geometry, index (2,3,4) lands at world (2,3,4): unit spacing, zero origin and
    // no rotation.
    geometry->IndexToWorld(MakePoint(2, 3, 4), world);
    ExpectNear(world, MakePoint(2, 3, 4));
    // Bounds are ordered {min0, max0, min1, max1, min2, max2} in index units, so the odd entries
    // equal the sizes 7, 6 and 5.
    const auto &bounds = geometry->GetBounds();
    EXPECT_EQ(bounds[1], 7.0);
    EXPECT_EQ(bounds[3], 6.0);
    EXPECT_EQ(bounds[5], 5.0);
  }
}

// All four Initialize calls go to one image: vector pixels, long double pixels, dimension 1 and
// dimension 5 each throw.
TEST(ImageTest, InitializeRejectsUnsupportedTypesAndDimensions)
{
  // Five entries, so the dimension-5 call has a size for every axis.
  const unsigned int size[] = {2, 2, 2, 2, 2};
  auto image = mitk::Image::New();
  EXPECT_THROW(image->Initialize(mitk::MakePixelType<itk::Vector<float, 3>>(), 3, size), mitk::Exception);
  EXPECT_THROW(image->Initialize(mitk::MakePixelType<long double>(), 3, size), mitk::Exception);
  EXPECT_THROW(image->Initialize(mitk::MakePixelType<float>(), 1, size), mitk::Exception);
  EXPECT_THROW(image->Initialize(mitk::MakePixelType<float>(), 5, size), mitk::Exception);
  // The failed calls leave the image uninitialized, empty and without data.
  EXPECT_FALSE(image->IsInitialized());
  EXPECT_TRUE(image->IsEmpty());
  EXPECT_EQ(image->GetData(), nullptr);
}

// Axes beyond the image dimension report extent 1, through index 7 of GetDimensions.
TEST(ImageTest, DimensionsArePaddedWithOne)
{
  auto image2D = MakeImage(mitk::MakePixelType<float>(), {5, 6});
  EXPECT_EQ(image2D->GetDimension(), 2u);
  EXPECT_EQ(image2D->GetDimension(0), 5u);
  EXPECT_EQ(image2D->GetDimension(1), 6u);
  EXPECT_EQ(image2D->GetDimension(2), 1u);
  EXPECT_EQ(image2D->GetDimension(3), 1u);
  EXPECT_EQ(image2D->GetDimension(7), 1u);
  for (unsigned int i = 2; i < 8; ++i)
    EXPECT_EQ(image2D->GetDimensions()[i], 1u) << i;
  // A 2D image still has a z extent of 0 to 1 in its bounds.
  EXPECT_EQ(image2D->GetGeometry()->GetBounds()[5], 1.0);

  auto image4D = MakeImage(mitk::MakePixelType<short>(), {2, 3, 4, 5});
  EXPECT_EQ(image4D->GetDimension(3), 5u);
  EXPECT_EQ(image4D->GetDimension(4), 1u);
  EXPECT_EQ(image4D->GetDimensions()[3], 5u);

  // A zero extent on any axis still initializes the image but makes it empty.
  auto empty = MakeImage(mitk::MakePixelType<short>(), {3, 0, 4});
  EXPECT_TRUE(empty->IsInitialized());
  EXPECT_TRUE(empty->IsEmpty());
}

// For every scalar type in 2D, 3D and 4D, each macro that accepts that dimension must pass the
// same pixel type, dimension, buffer and size to Record.
TEST(ImageAccessTest, DispatchesEveryScalarType)
{
  for (const auto &c : ScalarCases())
  {
    for (unsigned int dimension : {2u, 3u, 4u})
    {
      SCOPED_TRACE(c.type.GetTypeAsString() + " " + std::to_string(dimension) + "D");
      std::vector<unsigned int> size = {3, 4, 5, 2};
      // Truncates {3,4,5,2}: 2D gets {3,4}, 3D gets {3,4,5} and 4D keeps all four.
      size.resize(dimension);
      auto image = MakeImage(c.type, size);
      // Lets the macros be tried with a const raw pointer, a smart pointer and GetPointer().
      const mitk::Image *constImage = image;
      std::vector<Probe> probes;
      Probe probe;
      // AccessByItk covers 2D and 3D, and the _3D4D form covers 3D and 4D, matching the dimension
      // lists in the error tests below.
      if (dimension != 4)
      {
        AccessByItk_n(image, Record, (probe));
        probes.push_back(probe);
      }
      if (dimension != 2)
      {
        AccessByItk_3D4D_n(constImage, Record, (probe));
        probes.push_back(probe);
      }
      switch (dimension)
      {
        case 2:
          AccessFixedDimensionByItk_n(constImage, Record, 2, (probe));
          break;
        case 3:
          AccessFixedDimensionByItk_n(image.GetPointer(), Record, 3, (probe));
          break;
        default:
          AccessFixedDimensionByItk_n(image, Record, 4, (probe));
          break;
      }
      // The fixed-dimension probe is always added, so 2D and 4D compare two probes and 3D compares
      // three.
      probes.push_back(probe);
      for (const auto &seen : probes)
      {
        EXPECT_EQ(seen.type, c.type);
        EXPECT_EQ(seen.dimension, dimension);
        EXPECT_EQ(seen.buffer, image->GetData());
        EXPECT_EQ(seen.size, size);
      }
    }
  }
}

// Checks the forms without extra arguments, then the member-template callback in 3D (3*10 = 30)
// and 2D (2*10 = 20).
TEST(ImageAccessTest, MacrosWithoutArgumentsAndMemberFunctions)
{
  auto image3D = MakeImage(mitk::MakePixelType<double>(), {2, 2, 2});
  auto image4D = MakeImage(mitk::MakePixelType<double>(), {2, 2, 2, 2});
  EXPECT_NO_THROW(AccessByItk(image3D, DoNothing));
  EXPECT_NO_THROW(AccessFixedDimensionByItk(image4D, DoNothing, 4));
  EXPECT_NO_THROW(AccessByItk_3D4D(image4D, DoNothing));

  MemberAccess member;
  EXPECT_EQ(member.Run(image3D, 10), 30u);
  auto image2D = MakeImage(mitk::MakePixelType<char>(), {2, 2});
  EXPECT_EQ(member.Run(image2D, 10), 20u);
}

// Each message names the rejected dimension with the accepted list, or the full pixel type string
// with the scalar list.
TEST(ImageAccessTest, ErrorsNameTheProblem)
{
  auto image2D = MakeImage(mitk::MakePixelType<float>(), {2, 2});
  auto image3D = MakeImage(mitk::MakePixelType<float>(), {2, 2, 2});
  auto image4D = MakeImage(mitk::MakePixelType<float>(), {2, 2, 2, 2});
  auto rgb = MakeImage(mitk::MakePixelType<itk::RGBPixel<unsigned char>>(), {2, 2, 2});
  auto longImage = MakeImage(mitk::MakePixelType<long>(), {2, 2, 2});
  // Shared by two cases; at fixed dimension 3 the 3D RGB image passes the dimension check but
  // fails on its pixel type.
  const std::string rgbError = std::string("Pixel type rgb (unsigned_char) is not in ") + kScalarList;

  struct Case
  {
    const char *name;
    std::function<void()> access;
    std::string message;
  };
  const Case cases[] = {
    {"4D through AccessByItk", [&] { AccessByItk(image4D, DoNothing); }, "Dimension 4 is not in (2, 3)"},
    {"3D at fixed 4", [&] { AccessFixedDimensionByItk(image3D, DoNothing, 4); }, "Dimension 3 is not in (4)"},
    {"4D at fixed 3", [&] { AccessFixedDimensionByItk(image4D, DoNothing, 3); }, "Dimension 4 is not in (3)"},
    {"2D through 3D4D", [&] { AccessByItk_3D4D(image2D, DoNothing); }, "Dimension 2 is not in (3, 4)"},
    {"rgb", [&] { AccessByItk(rgb, DoNothing); }, rgbError},
    {"rgb at fixed 3", [&] { AccessFixedDimensionByItk(rgb, DoNothing, 3); }, rgbError},
    {"long",
     [&] { AccessByItk_3D4D(longImage, DoNothing); },
     std::string("Pixel type scalar (long) is not in ") + kScalarList},
  };
  for (const auto &c : cases)
    EXPECT_EQ(AccessError(c.access), c.message) << c.name;

  // A null pointer and an image never initialized both throw AccessByItkException.
  const mitk::Image *null = nullptr;
  EXPECT_THROW(AccessByItk(null, DoNothing), mitk::AccessByItkException);
  EXPECT_THROW(AccessFixedDimensionByItk(null, DoNothing, 3), mitk::AccessByItkException);
  auto uninitialized = mitk::Image::New();
  EXPECT_THROW(AccessByItk(uninitialized, DoNothing), mitk::AccessByItkException);
  // an access error is an mitk::Exception too
  EXPECT_THROW(AccessByItk(rgb, DoNothing), mitk::Exception);
}

TEST(ImageGeometryTest, IndexToWorldMatchesItkPhysicalPoints)
{
  // The imported image should keep the ITK grid: its bounds stay in index units (0 to size per
  // axis), not world units.
  auto itkImage = MakeObliqueItkImage();
  auto image = mitk::ImportItkImage(itkImage);
  const mitk::BaseGeometry *geometry = image->GetGeometry();
  ASSERT_NE(geometry, nullptr);
  EXPECT_TRUE(geometry->GetImageGeometry());
  const auto &bounds = geometry->GetBounds();
  const double expectedBounds[] = {0, 4, 0, 5, 0, 6};
  for (unsigned int i = 0; i < 6; ++i)
    EXPECT_EQ(bounds[i], expectedBounds[i]) << i;

  // The origin voxel, one far corner per axis, the opposite corner and one inner voxel.
  const itk::Index<3> indices[] = {{{0, 0, 0}}, {{3, 0, 0}}, {{0, 4, 0}}, {{0, 0, 5}}, {{3, 4, 5}}, {{1, 2, 3}}};
  for (const auto &index : indices)
  {
    SCOPED_TRACE(::testing::Message() << index);
    mitk::Point3D world;
    // Forward mapping must match ITK's physical point within 1e-9, and mapping back must return
    // the exact integer index.
    geometry->IndexToWorld(index, world);
    ExpectNear(world, itkImage->TransformIndexToPhysicalPoint<double>(index));
    itk::Index<3> back;
    geometry->WorldToIndex(world, back);
    EXPECT_EQ(back, index);
  }

  // the box reaches half a voxel beyond the outer voxel centres
  itk::ContinuousIndex<double, 3> lowEdge, highEdge;
  for (unsigned int i = 0; i < 3; ++i)
  {
    lowEdge[i] = -0.5;
    // The upper edge is size - 0.5, giving 3.5, 4.5 and 5.5.
    highEdge[i] = static_cast<double>(itkImage->GetBufferedRegion().GetSize()[i]) - 0.5;
  }
  itk::Point<double, 3> lowWorld, highWorld;
  itkImage->TransformContinuousIndexToPhysicalPoint(lowEdge, lowWorld);
  itkImage->TransformContinuousIndexToPhysicalPoint(highEdge, highWorld);
  // Corner 0 is the low edge on all three axes and corner 7 the high edge on all three.
  ExpectNear(geometry->GetCornerPoint(0), lowWorld);
  ExpectNear(geometry->GetCornerPoint(7), highWorld);

  // Maps a continuous index to world, so the IsInside checks below can be written in index terms.
  auto worldOf = [&](double x, double y, double z)
  {
    mitk::Point3D world;
    geometry->IndexToWorld(MakePoint(x, y, z), world);
    return world;
  };
  // Points 1e-6 inside each edge count as inside and points 1e-3 outside do not, at -0.5 on x, 4.5
  // on y (size 5) and 5.5 on z (size 6).
  EXPECT_TRUE(geometry->IsInside(worldOf(-0.5 + 1e-6, 2, 2)));
  EXPECT_FALSE(geometry->IsInside(worldOf(-0.5 - 1e-3, 2, 2)));
  EXPECT_TRUE(geometry->IsInside(worldOf(1, 4.5 - 1e-6, 2)));
  EXPECT_FALSE(geometry->IsInside(worldOf(1, 4.5 + 1e-3, 2)));
  EXPECT_TRUE(geometry->IsInside(worldOf(1, 2, 5.5 - 1e-6)));
  EXPECT_FALSE(geometry->IsInside(worldOf(1, 2, 5.5 + 1e-3)));
}

// A rotated, anisotropic 2D ITK image should keep its x and y mapping, get z bounds of 0 to 1, and
// have world z = 0.
TEST(ImageGeometryTest, TwoDimensionalImageLiesInThePlaneZ0)
{
  auto itkImage = MakeItkImage<unsigned char, 2>({6, 3});
  itk::Image<unsigned char, 2>::DirectionType direction;
  const double a = 0.4;
  direction[0][0] = std::cos(a);
  direction[0][1] = -std::sin(a);
  direction[1][0] = std::sin(a);
  direction[1][1] = std::cos(a);
  itkImage->SetDirection(direction);
  itk::Image<unsigned char, 2>::SpacingType spacing;
  spacing[0] = 0.7;
  spacing[1] = 1.3;
  itkImage->SetSpacing(spacing);
  itk::Image<unsigned char, 2>::PointType origin;
  origin[0] = 3.0;
  origin[1] = -4.0;
  itkImage->SetOrigin(origin);

  auto image = mitk::ImportItkImage(itkImage);
  const mitk::BaseGeometry *geometry = image->GetGeometry();
  EXPECT_EQ(geometry->GetBounds()[4], 0.0);
  EXPECT_EQ(geometry->GetBounds()[5], 1.0);
  // Corners and an inner voxel of the 6x3 grid.
  const itk::Index<2> indices[] = {{{0, 0}}, {{5, 0}}, {{5, 2}}, {{2, 1}}};
  for (const auto &index : indices)
  {
    const auto expected = itkImage->TransformIndexToPhysicalPoint<double>(index);
    mitk::Point3D world;
    geometry->IndexToWorld(index, world);
    ExpectNear(world, MakePoint(expected[0], expected[1], 0.0));
  }
}

// The ITK region starts at (2,-1,3). MITK index 0 should map to ITK index start, so MITK (3,4,5)
// lands where ITK (5,3,8) does.
TEST(ImageGeometryTest, RegionAwayFromIndexZeroKeepsPhysicalPoints)
{
  auto itkImage = MakeObliqueItkImage();
  itk::Image<float, 3>::IndexType start = {{2, -1, 3}};
  itk::Image<float, 3>::RegionType region(start, itkImage->GetBufferedRegion().GetSize());
  itkImage->SetRegions(region);
  auto image = mitk::ImportItkImage(itkImage);
  // The extent is unchanged by the shifted start.
  EXPECT_EQ(image->GetDimension(0), 4u);
  const itk::Offset<3> offsets[] = {{{0, 0, 0}}, {{3, 4, 5}}, {{1, 0, 2}}};
  for (const auto &offset : offsets)
  {
    mitk::Point3D world;
    image->GetGeometry()->IndexToWorld(itk::Index<3>() + offset, world);
    ExpectNear(world, itkImage->TransformIndexToPhysicalPoint<double>(start + offset));
  }
  // the given ITK image is left as it was
  EXPECT_EQ(itkImage->GetBufferedRegion().GetIndex(), start);
  // Import shares the ITK buffer rather than copying it.
  EXPECT_EQ(image->GetData(), itkImage->GetBufferPointer());
}

// The 3x3 spatial block of the direction comes from Rotation, while the time row and column stay
// identity. The time axis has spacing 0.25 and origin 10.
TEST(ImageGeometryTest, FourDimensionalImageHasOneGeometryPerTimeStep)
{
  auto itkImage = MakeItkImage<float, 4>({3, 4, 5, 7});
  itk::Image<float, 4>::SpacingType spacing;
  spacing[0] = 1.0;
  spacing[1] = 2.0;
  spacing[2] = 3.0;
  spacing[3] = 0.25;
  itkImage->SetSpacing(spacing);
  itk::Image<float, 4>::DirectionType direction;
  direction.SetIdentity();
  const auto rotation = Rotation();
  for (unsigned int r = 0; r < 3; ++r)
    for (unsigned int c = 0; c < 3; ++c)
      direction[r][c] = rotation[r][c];
  itkImage->SetDirection(direction);
  itk::Image<float, 4>::PointType origin;
  origin[0] = 1.0;
  origin[1] = 2.0;
  origin[2] = 3.0;
  origin[3] = 10.0;
  itkImage->SetOrigin(origin);

  auto image = mitk::ImportItkImage(itkImage);
  // The fourth extent, 7, becomes the number of time steps.
  ASSERT_EQ(image->GetTimeSteps(), 7u);
  const mitk::BaseGeometry *first = image->GetGeometry(0);
  // Time index 0; only the spatial part of the ITK point is compared for every step.
  const itk::Index<4> index = {{2, 3, 4, 0}};
  const auto expected = itkImage->TransformIndexToPhysicalPoint<double>(index);
  for (mitk::TimeStepType t = 0; t < 7; ++t)
  {
    const mitk::BaseGeometry *geometry = image->GetGeometry(t);
    ASSERT_NE(geometry, nullptr) << t;
    if (t > 0)
    {
      // Each step must own a separate geometry object, which is what lets step 3 move alone below.
      EXPECT_NE(geometry, first) << "time steps share a geometry object";
    }
    mitk::Point3D world;
    geometry->IndexToWorld(MakePoint(2, 3, 4), world);
    ExpectNear(world, MakePoint(expected[0], expected[1], expected[2]));
    EXPECT_EQ(geometry->GetBounds(), first->GetBounds());
  }
  // A time step past the last one returns null.
  EXPECT_EQ(image->GetGeometry(7), nullptr);

  // moving one step leaves the others; the time axis of the ITK image survives access
  image->GetGeometry(3)->SetOrigin(MakePoint(100, 100, 100));
  // Step 0 keeps origin (1,2,3) after step 3 moves.
  ExpectNear(image->GetGeometry(0)->GetOrigin(), MakePoint(1, 2, 3));
  itk::Point<double, 4> seen;
  // The 4D ITK view reports the spatial origin x of step 0, which is 1, and keeps the time origin
  // 10.
  AccessFixedDimensionByItk_n(image, ReadOrigin, 4, (seen));
  EXPECT_NEAR(seen[0], 1.0, 1e-12);
  EXPECT_EQ(seen[3], 10.0);
  itk::Image<float, 4>::Pointer shared;
  mitk::CastToItkImage(image, shared);
  // The time spacing 0.25 is kept too.
  EXPECT_EQ(shared->GetSpacing()[3], 0.25);
}

// With the same pixel type, the cast hands out the very ITK image the MITK image holds.
TEST(ImageCastTest, SamePixelTypeSharesTheImage)
{
  auto image = MakeImage(mitk::MakePixelType<float>(), {3, 3, 3});
  itk::Image<float, 3>::Pointer itkImage;
  mitk::CastToItkImage(image, itkImage);
  ASSERT_TRUE(itkImage);
  EXPECT_EQ(itkImage.GetPointer(), image->GetItkImage());
  EXPECT_EQ(itkImage->GetBufferPointer(), image->GetData());
  itkImage->SetPixel({{1, 2, 0}}, 4.5f);
  // Index (1,2,0) is linear offset 1 + 2*3 = 7 with x fastest, so the write made through ITK shows
  // up in the MITK buffer.
  EXPECT_EQ(static_cast<float *>(image->GetData())[1 + 2 * 3], 4.5f);

  auto rgb = MakeImage(mitk::MakePixelType<itk::RGBPixel<unsigned char>>(), {2, 2});
  itk::Image<itk::RGBPixel<unsigned char>, 2>::Pointer itkRgb;
  mitk::CastToItkImage(rgb, itkRgb);
  // RGB casts share the buffer too.
  EXPECT_EQ(itkRgb->GetBufferPointer(), rgb->GetData());
}

TEST(ImageCastTest, OtherPixelTypeConvertsOnTheSameGrid)
{
  // Supplies only the oblique grid, which CopyInformation copies into source.
  auto itkShort = MakeObliqueItkImage();
  auto source = MakeItkImage<short, 3>({4, 5, 6});
  source->CopyInformation(itkShort);
  // Cycles through six values, including both ends of the short range, over all 120 voxels.
  const short values[] = {-3, 0, 7, 300, -32768, 32767};
  for (std::size_t i = 0; i < 4 * 5 * 6; ++i)
    source->GetBufferPointer()[i] = values[i % 6];
  auto image = mitk::ImportItkImage(source);

  itk::Image<float, 3>::Pointer converted;
  mitk::CastToItkImage(image, converted);
  ASSERT_TRUE(converted);
  // A different pixel type forces a copy, yet region, spacing, origin and direction must match the
  // source.
  EXPECT_NE(static_cast<void *>(converted->GetBufferPointer()), image->GetData());
  EXPECT_EQ(converted->GetBufferedRegion(), source->GetBufferedRegion());
  ExpectNear(converted->GetSpacing(), source->GetSpacing());
  ExpectNear(converted->GetOrigin(), source->GetOrigin());
  for (unsigned int r = 0; r < 3; ++r)
    for (unsigned int c = 0; c < 3; ++c)
      EXPECT_NEAR(converted->GetDirection()[r][c], source->GetDirection()[r][c], 1e-12);
  for (std::size_t i = 0; i < 4 * 5 * 6; ++i)
    ASSERT_EQ(converted->GetBufferPointer()[i], static_cast<float>(values[i % 6])) << i;

  // narrowing follows static_cast
  auto floats = MakeImage(mitk::MakePixelType<double>(), {2, 1});
  static_cast<double *>(floats->GetData())[0] = 2.7;
  static_cast<double *>(floats->GetData())[1] = -2.7;
  itk::Image<int, 2>::Pointer ints;
  mitk::CastToItkImage(floats, ints);
  // Truncation toward zero: 2.7 becomes 2 and -2.7 becomes -2.
  EXPECT_EQ(ints->GetBufferPointer()[0], 2);
  EXPECT_EQ(ints->GetBufferPointer()[1], -2);
}

TEST(ImageCastTest, Errors)
{
  auto image3D = MakeImage(mitk::MakePixelType<float>(), {2, 2, 2});
  auto rgb = MakeImage(mitk::MakePixelType<itk::RGBPixel<unsigned char>>(), {2, 2, 2});
  itk::Image<float, 2>::Pointer out2D;
  itk::Image<float, 3>::Pointer out3D;
  // A dimension mismatch and an unaccepted pixel type give the same messages as the access macros.
  EXPECT_EQ(AccessError([&] { mitk::CastToItkImage(image3D, out2D); }), "Dimension 3 is not in (2)");
  EXPECT_EQ(AccessError([&] { mitk::CastToItkImage(rgb, out3D); }),
            std::string("Pixel type rgb (unsigned_char) is not in ") + kScalarList);
  const mitk::Image *null = nullptr;
  EXPECT_THROW(mitk::CastToItkImage(null, out3D), mitk::AccessByItkException);
  // After the failed casts the output pointer is still null.
  EXPECT_FALSE(out3D);
}

TEST(ImageImportTest, SharesTheBuffer)
{
  auto itkImage = MakeItkImage<unsigned short, 3>({4, 3, 2});
  // Written before import, then read back through the MITK image to check that the buffer is
  // shared.
  itkImage->GetBufferPointer()[5] = 1234;
  auto image = mitk::ImportItkImage(itkImage);
  EXPECT_EQ(image->GetPixelType(), mitk::MakePixelType<unsigned short>());
  EXPECT_EQ(image->GetDimension(), 3u);
  EXPECT_EQ(image->GetDimension(0), 4u);
  EXPECT_EQ(image->GetDimension(2), 2u);
  EXPECT_EQ(image->GetData(), itkImage->GetBufferPointer());
  EXPECT_EQ(static_cast<unsigned short *>(image->GetData())[5], 1234);

  // GrabItkImageMemory also ends up with the ITK buffer address.
  auto grabbed = mitk::GrabItkImageMemory(itkImage.GetPointer());
  EXPECT_EQ(grabbed->GetData(), itkImage->GetBufferPointer());

  // the buffer outlives the ITK image handed in
  const void *buffer = itkImage->GetBufferPointer();
  // Drops the test's reference; the MITK image must still hold the same buffer with 1234 at
  // element 5.
  itkImage = nullptr;
  EXPECT_EQ(image->GetData(), buffer);
  EXPECT_EQ(static_cast<unsigned short *>(image->GetData())[5], 1234);

  // A temporary RGBA ITK image imports as four components.
  auto rgba = mitk::ImportItkImage(MakeItkImage<itk::RGBAPixel<unsigned char>, 2>({2, 2}));
  EXPECT_EQ(rgba->GetPixelType().GetNumberOfComponents(), 4u);
}

// A null pointer, vector pixels and a 5D image each throw mitk::Exception on import.
TEST(ImageImportTest, RejectsNullAndUnsupportedImages)
{
  itk::Image<float, 3>::Pointer null;
  EXPECT_THROW(mitk::ImportItkImage(null), mitk::Exception);
  auto vectors = MakeItkImage<itk::Vector<float, 3>, 3>({2, 2, 2});
  EXPECT_THROW(mitk::ImportItkImage(vectors), mitk::Exception);
  auto fiveD = MakeItkImage<float, 5>({2, 2, 2, 2, 2});
  EXPECT_THROW(mitk::ImportItkImage(fiveD), mitk::Exception);
}

TEST(ImageTest, CloneIsDeep)
{
  auto image = mitk::ImportItkImage(MakeObliqueItkImage());
  // Marker value at element 3, used to check that data is copied and kept apart.
  static_cast<float *>(image->GetData())[3] = 9.0f;
  auto clone = image->Clone();
  ASSERT_TRUE(clone);
  EXPECT_NE(clone->GetData(), image->GetData());
  EXPECT_NE(clone->GetItkImage(), image->GetItkImage());
  EXPECT_EQ(clone->GetPixelType(), image->GetPixelType());
  EXPECT_EQ(clone->GetDimension(), 3u);
  EXPECT_EQ(clone->GetDimension(2), 6u);
  // All 120 floats match right after cloning.
  EXPECT_EQ(std::memcmp(clone->GetData(), image->GetData(), 4 * 5 * 6 * sizeof(float)), 0);

  static_cast<float *>(clone->GetData())[3] = -1.0f;
  // Writing to the clone leaves the original's 9.0 in place.
  EXPECT_EQ(static_cast<float *>(image->GetData())[3], 9.0f);

  EXPECT_NE(clone->GetGeometry(), image->GetGeometry());
  ExpectNear(clone->GetGeometry()->GetOrigin(), image->GetGeometry()->GetOrigin());
  // Translating by (5,5,5) moves the clone's origin from (-10,20,5) to (-5,25,10) while the
  // original stays put.
  clone->GetGeometry()->Translate(mitk::Vector3D(5.0));
  ExpectNear(image->GetGeometry()->GetOrigin(), MakePoint(-10, 20, 5));

  // the clone hands its own geometry to ITK code
  itk::Image<float, 3>::Pointer itkClone;
  mitk::CastToItkImage(clone, itkClone);
  // Hence the ITK view of the clone reports origin x of -5.
  EXPECT_NEAR(itkClone->GetOrigin()[0], -5.0, 1e-12);
  ExpectNear(itkClone->GetSpacing(), MakeObliqueItkImage()->GetSpacing());
}

TEST(ImageTest, MovingTheGeometryIsSeenByItkCode)
{
  auto itkImage = MakeObliqueItkImage();
  auto image = mitk::ImportItkImage(itkImage);
  // while the geometry stays put, handing out the ITK image does not write to it
  const auto itkTime = image->GetItkImage()->GetMTime();
  AccessByItk(image, DoNothing);
  EXPECT_EQ(image->GetItkImage()->GetMTime(), itkTime);

  // Changing the geometry must raise the image's modification time.
  const auto before = image->GetMTime();
  mitk::BaseGeometry *geometry = image->GetGeometry();
  geometry->SetOrigin(MakePoint(1, 2, 3));
  EXPECT_GT(image->GetMTime(), before);

  mitk::Vector3D spacing;
  mitk::FillVector3D(spacing, 2.0, 3.0, 4.0);
  geometry->SetSpacing(spacing);
  auto transform = mitk::AffineTransform3D::New();
  // Copies the current index-to-world matrix and offset, rotates by 0.3 rad about z, and installs
  // the result as the new transform.
  transform->SetMatrix(geometry->GetIndexToWorldTransform()->GetMatrix());
  transform->SetOffset(geometry->GetIndexToWorldTransform()->GetOffset());
  mitk::AffineTransform3D::OutputVectorType axis;
  mitk::FillVector3D(axis, 0.0, 0.0, 1.0);
  transform->Rotate3D(axis, 0.3, false);
  geometry->SetIndexToWorldTransform(transform);

  itk::Image<float, 3>::Pointer seen;
  // A cast made after the changes must show the new spacing and the rotated index-to-world
  // mapping.
  mitk::CastToItkImage(image, seen);
  EXPECT_NEAR(seen->GetSpacing()[0], 2.0, 1e-12);
  EXPECT_NEAR(seen->GetSpacing()[2], 4.0, 1e-12);
  const itk::Index<3> indices[] = {{{0, 0, 0}}, {{3, 4, 5}}, {{2, 0, 1}}};
  for (const auto &index : indices)
  {
    mitk::Point3D world;
    geometry->IndexToWorld(index, world);
    ExpectNear(world, seen->TransformIndexToPhysicalPoint<double>(index), 1e-9);
  }

  // typed access sees the move too
  geometry->Translate(mitk::Vector3D(1.0));
  itk::Point<double, 3> origin;
  // After a (1,1,1) translation, a fixed-dimension access must report the geometry's new origin.
  AccessFixedDimensionByItk_n(image, ReadOrigin, 3, (origin));
  ExpectNear(geometry->GetOrigin(), origin);
}

TEST(ImageTest, ScalarRangeFollowsModified)
{
  auto image = MakeImage(mitk::MakePixelType<short>(), {3, 2, 2});
  // A freshly initialized image is all zeros, so both ends of the range are 0.
  EXPECT_EQ(image->GetScalarValueMin(), 0.0);
  EXPECT_EQ(image->GetScalarValueMax(), 0.0);
  auto *data = static_cast<short *>(image->GetData());
  data[4] = -7;
  data[11] = 250;
  // The raw-pointer writes are followed by Modified(), and only then is the range expected to read
  // -7 and 250.
  image->Modified();
  EXPECT_EQ(image->GetScalarValueMin(), -7.0);
  EXPECT_EQ(image->GetScalarValueMax(), 250.0);

  auto rgb = MakeImage(mitk::MakePixelType<itk::RGBPixel<unsigned char>>(), {2, 2});
  // Byte 5 is the third component of the second RGB pixel; the maximum is taken over components
  // and gives 200.
  static_cast<unsigned char *>(rgb->GetData())[5] = 200;
  rgb->Modified();
  EXPECT_EQ(rgb->GetScalarValueMax(), 200.0);
}
