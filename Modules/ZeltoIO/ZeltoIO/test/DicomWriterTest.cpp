#include <gtest/gtest.h>

#include "ZeltoIOTestModule.h"

#include <DicomWriter.h>
#include <mitkITKImageImport.h>
#include <mitkIOUtil.h>

#include <itkGDCMImageIO.h>
#include <itkImageFileReader.h>
#include <itkImageRegionIterator.h>
#include <itkMetaDataObject.h>
#include <itkRGBAPixel.h>
#include <itkRGBPixel.h>

#include <cmath>
#include <fstream>

namespace
{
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
  const double c = std::cos(0.3), s = std::sin(0.3);
  direction(0, 0) = c, direction(0, 1) = -s, direction(0, 2) = 0;
  direction(1, 0) = s, direction(1, 1) = c, direction(1, 2) = 0;
  direction(2, 0) = 0, direction(2, 1) = 0, direction(2, 2) = 1;
  source->SetDirection(direction);

  const std::string path = folder.File("image.dcm");
  mitk::IOUtil::Save(mitk::ImportItkImage(source), path);

  std::string sopClass;
  auto read = ReadBack<ShortImage>(path, &sopClass);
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
    pixel[0] = n++, pixel[1] = n++, pixel[2] = n++;
    it.Set(pixel);
  }
  auto image = mitk::ImportItkImage(source);
  // A matrix whose columns are longer than the spacing the geometry reports.
  mitk::AffineTransform3D::MatrixType matrix;
  matrix.Fill(0);
  matrix(1, 0) = 2, matrix(0, 1) = -3, matrix(2, 2) = 4;
  auto transform = mitk::AffineTransform3D::New();
  transform->SetMatrix(matrix);
  image->GetGeometry()->SetIndexToWorldTransform(transform);

  const std::string path = folder.File("rgb.dcm");
  writer.SetInput(image);
  writer.SetOutputLocation(path);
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

TEST(DicomWriterTest, ImagesDicomCannotHoldAreRefusedWithAClearMessage)
{
  ZeltoIOTest::TempFolder folder("dicom-bad");
  Zelto::IO::DicomWriter writer;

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
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string path = folder.File(std::string(c.what) + ".dcm");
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
    EXPECT_FALSE(std::filesystem::exists(path));
  }

  const auto flat = mitk::ImportItkImage(MakeItkImage<short, 2>({2, 2}));
  writer.SetInput(flat);
  writer.SetOutputLocation(folder.File("missing/image.dcm"));
  EXPECT_THROW(writer.Write(), mitk::Exception) << "a folder that does not exist";
}
