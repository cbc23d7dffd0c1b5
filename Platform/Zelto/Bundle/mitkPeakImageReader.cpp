/*
 * Claims NIfTI files whose header describes peaks and reads them into a PeakImage.
 * GetConfidenceLevel only inspects the header, while DoRead loads the full image and lets
 * PeakImage::InitializeByImage check and convert it. A static object registers the reader on load
 * and unregisters it on unload.
 */
#include "mitkPeakImageReader.h"

#include "mitkException.h"
#include "mitkIOMimeTypes.h"
#include "mitkItkImageIO.h"
#include "mitkPeakImage.h"

#include <itkImageIOBase.h>

namespace mitk
{
  PeakImageReader::PeakImageReader() : AbstractFileReader(IOMimeTypes::NIFTI_MIMETYPE(), "Peak image")
  {
    SetRanking(RANKING);
  }

  IFileReader::ConfidenceLevel PeakImageReader::GetConfidenceLevel() const
  {
    // The base check runs first, so a header is opened only for files it accepts.
    if (AbstractFileReader::GetConfidenceLevel() == Unsupported)
      return Unsupported;
    try
    {
      const itk::ImageIOBase::Pointer io = ItkImageIO::ReadImageInformation(GetInputLocation());
      const auto component = io->GetComponentType();
      if (io->GetNumberOfDimensions() == 4 && io->GetPixelType() == itk::IOPixelEnum::SCALAR &&
          (component == itk::IOComponentEnum::FLOAT || component == itk::IOComponentEnum::DOUBLE) &&
          PeakImage::IsPeakVolumeCount(static_cast<unsigned int>(io->GetDimensions(3))))
        return Supported;
    }
    catch (const itk::ExceptionObject &)
    {
      // An unreadable header is the image reader's to report.
    }
    return Unsupported;
  }

  std::vector<itk::SmartPointer<BaseData>> PeakImageReader::DoRead()
  {
    const Image::Pointer image = ItkImageIO::ReadImage(GetInputLocation());
    auto peaks = PeakImage::New();
    try
    {
      peaks->InitializeByImage(image);
    }
    catch (const itk::ExceptionObject &e)
    {
      // mitk::Exception derives from itk::ExceptionObject, so failed checks in InitializeByImage
      // are caught here and rethrown with the file name.
      mitkThrow() << "Cannot read " << GetInputLocation() << " as a peak image: " << e.GetDescription();
    }
    return {peaks.GetPointer()};
  }

  namespace
  {
    // The library's peak image reader, a service while the library is loaded.
    struct PeakImageReaderRegistration
    {
      PeakImageReaderRegistration() { reader.RegisterService(us::GetModuleContext("ZeltoBundle")); }
      ~PeakImageReaderRegistration() { reader.UnregisterService(); }

      // As a member, the reader is constructed before the constructor body registers it and
      // destroyed only after the destructor unregisters it.
      PeakImageReader reader;
    };

    PeakImageReaderRegistration peakImageReaderRegistration;
  } // namespace
} // namespace mitk
