/*
 * Turns a 4D NIfTI file of unsigned bytes into a 3D RGB image. GetConfidenceLevel and DoRead both
 * read only the file's header information first and test it with the same dimension and component
 * check, so a file of the wrong kind is refused before any voxel is loaded. DoRead then loads the
 * whole 4D image, builds an RGB image on its first three axes and fills each voxel from the first
 * three volumes at that position.
 */
#include "RGBNiftiFileReader.h"

#include "ZeltoIOMimeTypes.h"

#include <mitkException.h>
#include <mitkITKImageImport.h>
#include <mitkImageCast.h>
#include <mitkItkImageIO.h>
#include <mitkLog.h>
#include <mitkProperties.h>

#include <itkImageIOBase.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkRGBPixel.h>
#include <usModule.h>

namespace Zelto
{
  namespace IO
  {
    namespace
    {
      using Image4D = itk::Image<unsigned char, 4>;
      using RGBImage = itk::Image<itk::RGBPixel<unsigned char>, 3>;

      // True only for a 4D image with one unsigned 8-bit component per voxel; each caller checks
      // the number of volumes on its own.
      bool IsFourDimensionalBytes(const itk::ImageIOBase &io)
      {
        return io.GetNumberOfDimensions() == 4 && io.GetComponentType() == itk::IOComponentEnum::UCHAR &&
               io.GetNumberOfComponents() == 1;
      }
    } // namespace

    RGBNiftiFileReader::RGBNiftiFileReader()
      : AbstractFileReader(GetRGBNiftiImageMimeType(), GetRGBNiftiImageDescription())
    {
      SetDescription("4D NIfTI as RGB image");
      SetRanking(1000);
      RegisterService(us::ModuleRegistry::GetModule("ZeltoIO")->GetModuleContext());
    }

    RGBNiftiFileReader::RGBNiftiFileReader(const RGBNiftiFileReader &other) : AbstractFileReader(other) {}

    RGBNiftiFileReader::~RGBNiftiFileReader() = default;

    RGBNiftiFileReader *RGBNiftiFileReader::Clone() const { return new RGBNiftiFileReader(*this); }

    mitk::IFileReader::ConfidenceLevel RGBNiftiFileReader::GetConfidenceLevel() const
    {
      const std::string path = GetInputLocation();
      // The extension test comes first, so files of other kinds are never opened. Any exception
      // while reading the header, such as one from a corrupt file, counts as Unsupported.
      if (path.empty() || !GetMimeType()->MatchesExtension(path))
        return Unsupported;
      try
      {
        const auto io = mitk::ItkImageIO::ReadImageInformation(path);
        return IsFourDimensionalBytes(*io) && io->GetDimensions(3) == 3 ? Supported : Unsupported;
      }
      catch (const std::exception &)
      {
        return Unsupported;
      }
    }

    std::vector<itk::SmartPointer<mitk::BaseData>> RGBNiftiFileReader::DoRead()
    {
      const std::string path = GetInputLocation();
      if (path.empty())
      {
        MITK_ERROR("ZeltoIO") << "RGBNiftiFileReader: empty input filename";
        return {};
      }

      itk::ImageIOBase::Pointer io;
      try
      {
        io = mitk::ItkImageIO::ReadImageInformation(path);
      }
      catch (const std::exception &error)
      {
        MITK_ERROR("ZeltoIO") << "Failed to read file: " << error.what();
        return {};
      }
      // Checked before any voxel is read: reading converts other component types silently.
      if (!IsFourDimensionalBytes(*io))
        mitkThrow() << "Not an RGB NIfTI: " << path << " holds a " << io->GetNumberOfDimensions() << "D image of "
                    << io->GetNumberOfComponents() << " " << itk::ImageIOBase::GetComponentTypeAsString(io->GetComponentType())
                    << " component(s) per voxel, not a 4D image of unsigned 8-bit values";
      if (io->GetDimensions(3) < 3)
      {
        MITK_INFO("ZeltoIO") << "t smaller than 3.\n";
        mitkThrow() << "Not an RGB NIfTI";
      }

      // From here on, a failure in reading or in the cast to the 4D byte image type is logged and
      // gives an empty result rather than an exception.
      Image4D::Pointer volumes;
      try
      {
        const mitk::Image::Pointer read = mitk::ItkImageIO::ReadImage(path);
        mitk::CastToItkImage(read.GetPointer(), volumes);
      }
      catch (const std::exception &error)
      {
        MITK_ERROR("ZeltoIO") << "Failed to read file: " << error.what();
        return {};
      }

      const Image4D::SizeType size = volumes->GetLargestPossibleRegion().GetSize();
      RGBImage::SizeType rgbSize;
      RGBImage::SpacingType spacing;
      RGBImage::PointType origin;
      RGBImage::DirectionType direction;
      // Only the first three axes of size, spacing, origin and direction are copied. The fourth
      // axis holds the colour channels, and the RGB direction is the upper-left 3x3 block of the
      // 4x4 direction.
      for (unsigned int i = 0; i < 3; ++i)
      {
        rgbSize[i] = size[i];
        spacing[i] = volumes->GetSpacing()[i];
        origin[i] = volumes->GetOrigin()[i];
        for (unsigned int j = 0; j < 3; ++j)
          direction(i, j) = volumes->GetDirection()(i, j);
      }
      auto rgb = RGBImage::New();
      rgb->SetRegions(RGBImage::RegionType(rgbSize));
      // The first volume's placement.
      rgb->SetSpacing(spacing);
      rgb->SetOrigin(origin);
      rgb->SetDirection(direction);
      rgb->Allocate();

      itk::ImageRegionIteratorWithIndex<RGBImage> it(rgb, rgb->GetLargestPossibleRegion());
      // Each RGB voxel gathers its channels from the same x, y, z in volumes 0, 1 and 2: voxel (2,
      // 5, 7) takes red from (2, 5, 7, 0), green from (2, 5, 7, 1) and blue from (2, 5, 7, 2).
      // Volumes from index 3 on are never read.
      for (it.GoToBegin(); !it.IsAtEnd(); ++it)
      {
        const RGBImage::IndexType &index = it.GetIndex();
        Image4D::IndexType source{{index[0], index[1], index[2], 0}};
        itk::RGBPixel<unsigned char> pixel;
        for (unsigned int c = 0; c < 3; ++c)
        {
          source[3] = c;
          pixel[c] = volumes->GetPixel(source);
        }
        it.Set(pixel);
      }

      // The returned image takes over the ITK image's pixel buffer.
      mitk::Image::Pointer image = mitk::GrabItkImageMemory(rgb);
      image->SetProperty("binary", mitk::BoolProperty::New(false));
      return {image.GetPointer()};
    }
  } // namespace IO
} // namespace Zelto
