#include "DicomWriter.h"

#include "ZeltoIOMimeTypes.h"

#include <mitkException.h>
#include <mitkImage.h>
#include <mitkLog.h>
#include <mitkTemporaryOutput.h>

#include <itkGDCMImageIOFactory.h>
#include <itkImageIOFactory.h>
#include <itkMetaDataObject.h>
#include <usModule.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace Zelto
{
  namespace IO
  {
    namespace
    {
      // ITK's factory finds the GDCM image IO for ".dcm" once it is registered.
      void RegisterGdcmImageIO()
      {
        static std::once_flag once;
        std::call_once(once, [] { itk::GDCMImageIOFactory::RegisterOneFactory(); });
      }

      bool IsFloatingPoint(itk::IOComponentEnum type)
      {
        return type == itk::IOComponentEnum::FLOAT || type == itk::IOComponentEnum::DOUBLE;
      }

      // The integer types GDCM stores: 8, 16 and 32 bits, signed or not.
      bool IsStoredInteger(itk::IOComponentEnum type, std::size_t bytes)
      {
        switch (type)
        {
          case itk::IOComponentEnum::UCHAR:
          case itk::IOComponentEnum::CHAR:
          case itk::IOComponentEnum::USHORT:
          case itk::IOComponentEnum::SHORT:
          case itk::IOComponentEnum::UINT:
          case itk::IOComponentEnum::INT:
            return bytes <= 4;
          default:
            return false;
        }
      }
    } // namespace

    DicomWriter::DicomWriter() : AbstractFileWriter("Image", GetDicomMimeType(), GetDicomDescription())
    {
      RegisterGdcmImageIO();
      RegisterService(us::ModuleRegistry::GetModule("ZeltoIO")->GetModuleContext());
    }

    DicomWriter::DicomWriter(const DicomWriter &other) : AbstractFileWriter(other) {}

    DicomWriter::~DicomWriter() = default;

    DicomWriter *DicomWriter::Clone() const { return new DicomWriter(*this); }

    mitk::IFileWriter::ConfidenceLevel DicomWriter::GetConfidenceLevel() const
    {
      const auto *image = dynamic_cast<const mitk::Image *>(GetInput());
      return image && image->IsInitialized() ? Supported : Unsupported;
    }

    void DicomWriter::Write()
    {
      const std::string path = GetOutputLocation();
      MITK_INFO("ZeltoIO") << "Writing image: " << path << "\n";
      const auto *image = dynamic_cast<const mitk::Image *>(GetInput());
      if (!image || !image->IsInitialized() || !image->GetData())
        mitkThrow() << "Cannot write " << path << " as DICOM: no image with voxel data given";

      const unsigned int dimension = image->GetDimension();
      const mitk::PixelType pixelType = image->GetPixelType(0);
      if (dimension < 2 || dimension > 3)
        mitkThrow() << "Cannot write " << path << " as DICOM: the image has " << dimension
                    << " dimensions; only 2D and 3D images are written";
      if (IsFloatingPoint(pixelType.GetComponentType()))
        mitkThrow() << "Cannot write " << path << " as DICOM: its " << pixelType.GetComponentTypeAsString()
                    << " pixels have no integer type to be stored as";
      if (!IsStoredInteger(pixelType.GetComponentType(), pixelType.GetSize() / pixelType.GetNumberOfComponents()))
        mitkThrow() << "Cannot write " << path << " as DICOM: its " << pixelType.GetComponentTypeAsString()
                    << " pixels are wider than the 32-bit integers DICOM stores";
      if (pixelType.GetNumberOfComponents() != 1 && pixelType.GetNumberOfComponents() != 3)
        mitkThrow() << "Cannot write " << path << " as DICOM: its pixels have " << pixelType.GetNumberOfComponents()
                    << " components; only 1 (grey values) or 3 (RGB) are written";
      // Columns and rows are 16-bit numbers in DICOM: a larger size would be cut short silently.
      for (unsigned int i = 0; i < 2; ++i)
        if (image->GetDimension(static_cast<int>(i)) > 65535)
          mitkThrow() << "Cannot write " << path << " as DICOM: the image has " << image->GetDimension(static_cast<int>(i))
                      << (i == 0 ? " columns" : " rows") << ", DICOM stores at most 65535";

      // The pixel data element states its length in 32 bits (all ones meaning "undefined") and
      // holds an even number of bytes: more voxel bytes than that cannot be stored in one file.
      constexpr std::uint64_t MaxPixelDataBytes = 0xFFFFFFFEull;
      std::uint64_t pixelBytes = pixelType.GetSize();
      bool fits = true;
      for (unsigned int i = 0; i < dimension && fits; ++i)
      {
        const std::uint64_t size = image->GetDimension(static_cast<int>(i));
        fits = size == 0 || pixelBytes <= std::numeric_limits<std::uint64_t>::max() / size;
        pixelBytes *= fits ? size : 1;
      }
      if (!fits || pixelBytes + (pixelBytes & 1) > MaxPixelDataBytes)
        mitkThrow() << "Cannot write " << path << " as DICOM: its voxels take "
                    << (fits ? std::to_string(pixelBytes) : std::string("more than 2^64")) << " bytes, more than the "
                    << MaxPixelDataBytes << " bytes whose length the pixel data of a DICOM file can state (32 bits)";

      RegisterGdcmImageIO();
      itk::ImageIOBase::Pointer io = itk::ImageIOFactory::CreateImageIO(path.c_str(), itk::IOFileModeEnum::WriteMode);
      if (io.IsNull())
        mitkThrow() << "Error: Could not create itkImageIO via factory for file " << path;

      const mitk::BaseGeometry *geometry = image->GetGeometry(0);
      const auto spacing = geometry->GetSpacing();
      mitk::Point3D origin = geometry->GetOrigin();
      const auto &matrix = geometry->GetIndexToWorldTransform()->GetMatrix();

      // The axis directions: the matrix columns divided by their own lengths (a spacing that
      // disagrees with the matrix leaves them unit vectors).
      double directions[3][3] = {};
      for (unsigned int i = 0; i < dimension; ++i)
      {
        const double length = std::sqrt(matrix(0, i) * matrix(0, i) + matrix(1, i) * matrix(1, i) + matrix(2, i) * matrix(2, i));
        if (!(length > 0) || !std::isfinite(length))
          mitkThrow() << "Cannot write " << path << " as DICOM: the image's axis " << i << " has no direction";
        for (unsigned int r = 0; r < 3; ++r)
          directions[i][r] = matrix(r, i) / length;
      }

      // DICOM places the frames of a volume along the cross product of the row and column
      // directions, whatever the third direction says. A left-handed volume (determinant -1, as
      // every image stored in LAS order) is written from its last slice to its first, with the
      // third direction reversed: the same voxels at the same world points, right-handed.
      const void *voxels = image->GetData();
      std::vector<char> reversed;
      if (dimension == 3)
      {
        const double *a = directions[0], *b = directions[1], *c = directions[2];
        const double determinant = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                                   a[2] * (b[0] * c[1] - b[1] * c[0]);
        const unsigned int slices = image->GetDimension(2);
        if (determinant < 0 && slices > 1)
        {
          for (unsigned int r = 0; r < 3; ++r)
          {
            origin[r] += (slices - 1) * spacing[2] * directions[2][r];
            directions[2][r] = -directions[2][r];
          }
          const std::size_t sliceBytes =
            std::size_t(image->GetDimension(0)) * image->GetDimension(1) * pixelType.GetSize();
          reversed.resize(sliceBytes * slices);
          const char *from = static_cast<const char *>(voxels);
          for (unsigned int k = 0; k < slices; ++k)
            std::memcpy(reversed.data() + std::size_t(slices - 1 - k) * sliceBytes, from + std::size_t(k) * sliceBytes,
                        sliceBytes);
          voxels = reversed.data();
        }
      }

      io->SetNumberOfDimensions(dimension);
      io->SetPixelType(pixelType.GetPixelType());
      io->SetComponentType(pixelType.GetComponentType());
      io->SetNumberOfComponents(pixelType.GetNumberOfComponents());
      itk::ImageIORegion region(dimension);
      for (unsigned int i = 0; i < dimension; ++i)
      {
        io->SetDimensions(i, image->GetDimension(static_cast<int>(i)));
        io->SetSpacing(i, spacing[i]);
        io->SetOrigin(i, origin[i]);
        io->SetDirection(i, std::vector<double>(directions[i], directions[i] + dimension));
        region.SetSize(i, image->GetDimension(static_cast<int>(i)));
        region.SetIndex(i, 0);
      }
      itk::EncapsulateMetaData<std::string>(io->GetMetaDataDictionary(), "0008|0016", "1.2.840.10008.5.1.4.1.1.4");
      // Uncompressed: GDCM's JPEG 2000 coder here refuses signed 16-bit values and corrupts the
      // heap on small RGB images; its other coders are not offered by ITK's image IO.
      io->UseCompressionOff();
      io->SetIORegion(region);
      // The file it replaces stays whole until the new one is.
      mitk::WriteReplacing(path, [&](const std::string &temporary)
      {
        io->SetFileName(temporary);
        try
        {
          io->Write(voxels);
        }
        catch (const itk::ExceptionObject &error)
        {
          mitkThrow() << "Cannot write " << temporary << " as DICOM: " << error.GetDescription();
        }
      });
    }
  } // namespace IO
} // namespace Zelto
