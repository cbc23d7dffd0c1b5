/*
 * Tests the DICOM writer by reading its files back through ITK's GDCM image IO. A 3-D short image
 * must come back as MR storage with its spacing, origin, direction and values. Direction columns
 * are normalized to unit vectors, and RGB pixels are kept. Every voxel keeps its world point
 * whether the axes are right- or left-handed, and also for a mirrored 2-D image. Images DICOM
 * cannot hold are refused with a reason, and any file already at the path is left as it was.
 */
#include <gtest/gtest.h>

#include "ZeltoIOTestModule.h"

#include <DicomWriter.h>
#include <mitkITKImageImport.h>
#include <mitkIOUtil.h>

#include <itkGDCMImageIO.h>
#include <itkImageFileReader.h>
#include <itkImageRegionIterator.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkMetaDataObject.h>
#include <itkRGBAPixel.h>
#include <itkRGBPixel.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <vector>

namespace
{
  // The region starts at index zero with the given size. Allocate(true) fills every voxel with
  // zero.
  template <class TPixel, unsigned int VDim>
  typename itk::Image<TPixel, VDim>::Pointer MakeItkImage(const std::array<unsigned int, VDim> &size)
  {
    using ImageType = itk::Image<TPixel, VDim>;
    auto image = ImageType::New();
    typename ImageType::SizeType itkSize;
    for (unsigned int i = 0; i < VDim; ++i)
      itkSize[i] = size[i];
    image->SetRegions(typename ImageType::RegionType(itkSize));
    image->Allocate(true);
    return image;
  }

  // The file read back through ITK's GDCM image IO.
  template <class TImage>
  typename TImage::Pointer ReadBack(const std::string &path, std::string *sopClass = nullptr)
  {
    // The IO object is kept so that its metadata dictionary can be read after Update.
    auto io = itk::GDCMImageIO::New();
    auto reader = itk::ImageFileReader<TImage>::New();
    reader->SetImageIO(io);
    reader->SetFileName(path);
    reader->Update();
    if (sopClass)
      itk::ExposeMetaData<std::string>(io->GetMetaDataDictionary(), "0008|0016", *sopClass);
    return reader->GetOutput();
  }
} // namespace

TEST(DicomWriterTest, A3DImageIsWrittenAsAnMRImageWithItsPlacementAndValues)
{
  ZeltoIOTest::StartedModule module;
  ZeltoIOTest::TempFolder folder("dicom");

  using ShortImage = itk::Image<short, 3>;
  auto source = MakeItkImage<short, 3>({5, 4, 3});
  short value = -300;
  for (itk::ImageRegionIterator<ShortImage> it(source, source->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
    it.Set(value += 17);
  ShortImage::SpacingType spacing;
  spacing[0] = 2, spacing[1] = 2, spacing[2] = 3;
  source->SetSpacing(spacing);
  ShortImage::PointType origin;
  origin[0] = -10.5, origin[1] = 20.25, origin[2] = 7;
  source->SetOrigin(origin);
  ShortImage::DirectionType direction;
  // A rotation of 0.3 radians about z, so the test also shows the direction survives, not just the
  // axes.
  const double c = std::cos(0.3), s = std::sin(0.3);
  direction(0, 0) = c, direction(0, 1) = -s, direction(0, 2) = 0;
  direction(1, 0) = s, direction(1, 1) = c, direction(1, 2) = 0;
  direction(2, 0) = 0, direction(2, 1) = 0, direction(2, 2) = 1;
  source->SetDirection(direction);

  const std::string path = folder.File("image.dcm");
  mitk::IOUtil::Save(mitk::ImportItkImage(source), path);

  std::string sopClass;
  auto read = ReadBack<ShortImage>(path, &sopClass);
  // Only the first 25 characters are compared, since the stored UID may extend the MR Image
  // Storage one.
  EXPECT_EQ(sopClass.substr(0, 25), "1.2.840.10008.5.1.4.1.1.4") << "MR Image Storage";
  EXPECT_EQ(read->GetLargestPossibleRegion().GetSize(), source->GetLargestPossibleRegion().GetSize());
  for (unsigned int i = 0; i < 3; ++i)
  {
    EXPECT_NEAR(read->GetSpacing()[i], spacing[i], 1e-6) << i;
    EXPECT_NEAR(read->GetOrigin()[i], origin[i], 1e-4) << i;
    for (unsigned int j = 0; j < 3; ++j)
      EXPECT_NEAR(read->GetDirection()(i, j), direction(i, j), 1e-5) << i << "," << j;
  }
  itk::ImageRegionConstIterator<ShortImage> a(source, source->GetLargestPossibleRegion());
  itk::ImageRegionConstIterator<ShortImage> b(read, read->GetLargestPossibleRegion());
  // Both iterators walk their regions in the same order, and the sizes were compared above, so
  // voxels are compared pairwise.
  for (; !a.IsAtEnd(); ++a, ++b)
    ASSERT_EQ(a.Get(), b.Get()) << a.GetIndex();

  // gdcm's own tools see an MR image (GDCM stores the volume as an enhanced, multi-frame MR image,
  // whose UID extends the one handed over).
  if (std::system("command -v gdcmdump > /dev/null 2>&1") == 0)
  {
    const std::string out = folder.File("dump.txt");
    ASSERT_EQ(std::system(("gdcmdump " + path + " > " + out).c_str()), 0);
    std::ifstream dump(out);
    const std::string text((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("(0008,0016) ?? (UI) [1.2.840.10008.5.1.4.1.1.4"), std::string::npos) << text.substr(0, 2000);
  }
}

TEST(DicomWriterTest, DirectionsAreUnitVectorsWhateverTheSpacingAndRGBPixelsAreKept)
{
  ZeltoIOTest::TempFolder folder("dicom-rgb");
  Zelto::IO::DicomWriter writer;

  using RGBImage = itk::Image<itk::RGBPixel<unsigned char>, 3>;
  auto source = MakeItkImage<itk::RGBPixel<unsigned char>, 3>({3, 2, 2});
  unsigned char n = 0;
  for (itk::ImageRegionIterator<RGBImage> it(source, source->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
  {
    itk::RGBPixel<unsigned char> pixel;
    // Three values per pixel for 12 pixels gives 0 to 35, all within unsigned char, so every
    // channel value is unique.
    pixel[0] = n++, pixel[1] = n++, pixel[2] = n++;
    it.Set(pixel);
  }
  auto image = mitk::ImportItkImage(source);
  // A matrix whose columns are longer than the spacing the geometry reports.
  mitk::AffineTransform3D::MatrixType matrix;
  matrix.Fill(0);
  // The columns are (0,2,0), (-3,0,0) and (0,0,4). Divided by their lengths 2, 3 and 4 they become
  // (0,1,0), (-1,0,0) and (0,0,1), which are the columns of `expected` below.
  matrix(1, 0) = 2, matrix(0, 1) = -3, matrix(2, 2) = 4;
  auto transform = mitk::AffineTransform3D::New();
  transform->SetMatrix(matrix);
  image->GetGeometry()->SetIndexToWorldTransform(transform);

  const std::string path = folder.File("rgb.dcm");
  writer.SetInput(image);
  writer.SetOutputLocation(path);
  // A 3-channel unsigned char image is one the writer accepts.
  EXPECT_EQ(writer.GetConfidenceLevel(), mitk::IFileWriter::Supported);
  writer.Write();

  auto read = ReadBack<RGBImage>(path);
  const double expected[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
  for (unsigned int i = 0; i < 3; ++i)
    for (unsigned int j = 0; j < 3; ++j)
      EXPECT_NEAR(read->GetDirection()(i, j), expected[i][j], 1e-6) << i << "," << j;
  itk::ImageRegionConstIterator<RGBImage> a(source, source->GetLargestPossibleRegion());
  itk::ImageRegionConstIterator<RGBImage> b(read, read->GetLargestPossibleRegion());
  for (; !a.IsAtEnd(); ++a, ++b)
    ASSERT_EQ(a.Get(), b.Get()) << a.GetIndex();
}

namespace
{
  // Every voxel of `read` holds the value of the voxel of `source` at the same world point, and
  // every voxel of `source` is met once.
  template <class TImage>
  void ExpectSameVoxelsAtSameWorldPoints(const TImage *source, const TImage *read)
  {
    ASSERT_EQ(read->GetLargestPossibleRegion().GetNumberOfPixels(), source->GetLargestPossibleRegion().GetNumberOfPixels());
    // An ITK index has no ordering of its own. The set compares indices lexicographically over
    // their components, so each source voxel is counted once.
    std::set<typename TImage::IndexType, std::function<bool(const typename TImage::IndexType &, const typename TImage::IndexType &)>>
      met([](const auto &a, const auto &b) { return std::lexicographical_compare(&a[0], &a[0] + TImage::ImageDimension, &b[0], &b[0] + TImage::ImageDimension); });
    int away = 0;
    for (itk::ImageRegionConstIteratorWithIndex<TImage> it(read, read->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
    {
      typename TImage::PointType world;
      // Each read voxel goes to its world point and then back to a continuous index in the source.
      read->TransformIndexToPhysicalPoint(it.GetIndex(), world);
      typename TImage::IndexType index;
      itk::ContinuousIndex<double, TImage::ImageDimension> continuous;
      source->TransformPhysicalPointToContinuousIndex(world, continuous);
      bool onGrid = true;
      for (unsigned int i = 0; i < TImage::ImageDimension; ++i)
      {
        index[i] = std::lround(continuous[i]);
        // The point counts as on the grid only if every coordinate lies within 1e-3 of a whole
        // voxel index.
        onGrid = onGrid && std::abs(continuous[i] - index[i]) < 1e-3;
      }
      // A voxel that is off the grid, outside the source, or holding a different value counts as
      // away, and it is not recorded as met.
      if (!onGrid || !source->GetLargestPossibleRegion().IsInside(index) || source->GetPixel(index) != it.Get())
      {
        ++away;
        continue;
      }
      met.insert(index);
    }
    EXPECT_EQ(away, 0) << "voxels away from their world point";
    // The read image has as many voxels as the source, and every match was in place. A set as
    // large as the source therefore means each source voxel was met exactly once.
    EXPECT_EQ(met.size(), source->GetLargestPossibleRegion().GetNumberOfPixels());
  }
} // namespace

TEST(DicomWriterTest, EveryVoxelKeepsItsWorldPointWhateverTheHandednessOfTheAxes)
{
  ZeltoIOTest::TempFolder folder("dicom-handedness");
  Zelto::IO::DicomWriter writer;

  using ShortImage = itk::Image<short, 3>;
  struct Case
  {
    const char *what;
    double direction[3][3];
  };
  const double c = std::cos(0.4), s = std::sin(0.4);
  const Case cases[] = {
    {"right-handed", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    // Stored left to right (as NIfTI images in LAS order come in LPS): determinant -1.
    {"LAS", {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},
    {"left-handed rotated", {{c, -s, 0}, {s, c, 0}, {0, 0, -1}}},
  };
  for (const Case &testCase : cases)
  {
    SCOPED_TRACE(testCase.what);
    auto source = MakeItkImage<short, 3>({4, 3, 5});
    short value = 0;
    // The values 1 to 60 are distinct, so a voxel landing anywhere other than its own place fails
    // the value check.
    for (itk::ImageRegionIterator<ShortImage> it(source, source->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
      it.Set(++value);
    ShortImage::SpacingType spacing;
    spacing[0] = 2, spacing[1] = 1.5, spacing[2] = 3;
    source->SetSpacing(spacing);
    ShortImage::PointType origin;
    origin[0] = 12.5, origin[1] = -7, origin[2] = 30;
    source->SetOrigin(origin);
    ShortImage::DirectionType direction;
    for (unsigned int i = 0; i < 3; ++i)
      for (unsigned int j = 0; j < 3; ++j)
        direction(i, j) = testCase.direction[i][j];
    source->SetDirection(direction);

    // Each case writes its own file, named after the case.
    const std::string path = folder.File(std::string(testCase.what) + ".dcm");
    const auto image = mitk::ImportItkImage(source);
    writer.SetInput(image);
    writer.SetOutputLocation(path);
    writer.Write();
    auto read = ReadBack<ShortImage>(path);
    ExpectSameVoxelsAtSameWorldPoints<ShortImage>(source, read);
  }

  // A 2-D image, mirrored in its plane, away from the origin: no slice order to reverse. Read
  // back as a volume of one slice (ITK's 2-D reading of a DICOM file drops a mirrored
  // orientation).
  using FlatImage = itk::Image<short, 2>;
  auto flat = MakeItkImage<short, 2>({5, 3});
  // The one-slice volume holds the same values at z = 0 with the same mirrored x axis and origin.
  // It is the reference for the file read back as 3-D.
  auto asVolume = MakeItkImage<short, 3>({5, 3, 1});
  short value = 0;
  for (itk::ImageRegionIteratorWithIndex<FlatImage> it(flat, flat->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
  {
    // Values 3, 6, ... 45 for the 15 pixels, each written to the flat image and the volume alike.
    it.Set(value += 3);
    asVolume->SetPixel({{it.GetIndex()[0], it.GetIndex()[1], 0}}, value);
  }
  FlatImage::DirectionType mirrored;
  mirrored(0, 0) = -1, mirrored(0, 1) = 0, mirrored(1, 0) = 0, mirrored(1, 1) = 1;
  flat->SetDirection(mirrored);
  ShortImage::DirectionType mirroredVolume;
  mirroredVolume.SetIdentity();
  mirroredVolume(0, 0) = -1;
  asVolume->SetDirection(mirroredVolume);
  FlatImage::PointType flatOrigin;
  flatOrigin[0] = 4, flatOrigin[1] = -2;
  flat->SetOrigin(flatOrigin);
  ShortImage::PointType volumeOrigin;
  volumeOrigin[0] = 4, volumeOrigin[1] = -2, volumeOrigin[2] = 0;
  asVolume->SetOrigin(volumeOrigin);
  const std::string path = folder.File("flat.dcm");
  const auto flatImage = mitk::ImportItkImage(flat);
  writer.SetInput(flatImage);
  writer.SetOutputLocation(path);
  writer.Write();
  auto read = ReadBack<ShortImage>(path);
  ExpectSameVoxelsAtSameWorldPoints<ShortImage>(asVolume, read);
}

namespace
{
  // An image whose region claims 1024 x 1024 x 4097 bytes (just over 4 GiB) while its buffer holds
  // one slice: refused from its size alone, without a voxel read.
  mitk::Image::Pointer ClaimedOverFourGiB(std::vector<unsigned char> &slice)
  {
    using ImageType = itk::Image<unsigned char, 3>;
    // The container borrows the vector's memory without owning it (the false argument), so `slice`
    // must outlive the image. Its 1 MiB holds one slice of the claimed 1024·1024·4097 = 4296015872
    // bytes.
    auto image = ImageType::New();
    image->SetRegions(ImageType::RegionType(ImageType::SizeType{{1024, 1024, 4097}}));
    image->GetPixelContainer()->SetImportPointer(slice.data(), slice.size(), false);
    return mitk::ImportItkImage(image.GetPointer());
  }
} // namespace

TEST(DicomWriterTest, ImagesDicomCannotHoldAreRefusedWithAClearMessage)
{
  ZeltoIOTest::TempFolder folder("dicom-bad");
  Zelto::IO::DicomWriter writer;
  // Declared before the cases, so the borrowed buffer outlives the oversized image.
  std::vector<unsigned char> slice(1024 * 1024);

  struct Case
  {
    const char *what;
    mitk::Image::Pointer image;
    const char *message;
  };
  const Case cases[] = {
    {"4D", mitk::ImportItkImage(MakeItkImage<short, 4>({2, 2, 2, 2})), "the image has 4 dimensions"},
    {"float", mitk::ImportItkImage(MakeItkImage<float, 3>({2, 2, 2})), "float pixels have no integer type"},
    {"double", mitk::ImportItkImage(MakeItkImage<double, 2>({2, 2})), "double pixels have no integer type"},
    {"RGBA", mitk::ImportItkImage(MakeItkImage<itk::RGBAPixel<unsigned char>, 3>({2, 2, 2})), "its pixels have 4 components"},
    // nibabel's default integer type
    {"int64", mitk::ImportItkImage(MakeItkImage<long, 3>({2, 2, 2})), "long pixels are wider than the 32-bit integers"},
    {"uint64", mitk::ImportItkImage(MakeItkImage<unsigned long, 2>({2, 2})), "pixels are wider than the 32-bit integers"},
    // DICOM's columns and rows are 16-bit numbers
    {"wide", mitk::ImportItkImage(MakeItkImage<unsigned char, 2>({65536, 1})), "the image has 65536 columns, DICOM stores at most 65535"},
    {"tall", mitk::ImportItkImage(MakeItkImage<unsigned char, 3>({1, 70000, 2})), "the image has 70000 rows, DICOM stores at most 65535"},
    // the pixel data's length is a 32-bit number
    {"over 4 GiB", ClaimedOverFourGiB(slice),
     "its voxels take 4296015872 bytes, more than the 4294967294 bytes whose length the pixel data of a DICOM file can "
     "state"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // a file of that name from before, which a refused write leaves as it was
    const std::string path = folder.File(std::string(c.what) + ".dcm");
    const std::string before = "an earlier image";
    // An earlier file at each path. A refused write must leave this content as it was.
    std::ofstream(path, std::ios::binary) << before;
    writer.SetInput(c.image);
    writer.SetOutputLocation(path);
    try
    {
      writer.Write();
      FAIL() << "the image was written";
    }
    catch (const mitk::Exception &error)
    {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    std::ifstream kept(path, std::ios::binary);
    // Every refusal happens before the old content is touched.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), before);
  }
  std::size_t files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder.File("")))
    files += entry.is_regular_file() ? 1 : 0;
  // Counting regular files proves no refused write left a new or temporary file behind.
  EXPECT_EQ(files, std::size(cases)) << "a file besides the ones that were there";

  const auto flat = mitk::ImportItkImage(MakeItkImage<short, 2>({2, 2}));
  writer.SetInput(flat);
  writer.SetOutputLocation(folder.File("missing/image.dcm"));
  // Even a valid 2-D image is refused when the folder of its path does not exist.
  EXPECT_THROW(writer.Write(), mitk::Exception) << "a folder that does not exist";
}
