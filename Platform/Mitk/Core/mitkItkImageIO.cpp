#include "mitkItkImageIO.h"

#include "mitkException.h"
#include "mitkITKImageImport.h"
#include "mitkIOMimeTypes.h"

#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkImageIOBase.h>
#include <itkImageIOFactory.h>
#include <itkMetaImageIOFactory.h>
#include <itkNiftiImageIOFactory.h>
#include <itkNrrdImageIOFactory.h>
#include <itkRGBAPixel.h>
#include <itkRGBPixel.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>

namespace mitk
{
  namespace
  {
    template <class... T>
    struct TypeList
    {
    };

    // The pixel types mitk::Image holds.
    using ImagePixelTypes = TypeList<int,
                                     unsigned int,
                                     short,
                                     unsigned short,
                                     char,
                                     unsigned char,
                                     long,
                                     unsigned long,
                                     float,
                                     double,
                                     itk::RGBPixel<unsigned char>,
                                     itk::RGBAPixel<unsigned char>>;

    template <class T>
    struct Tag
    {
      using Type = T;
    };

    // Calls f(Tag<TPixel>) for the pixel type in which the file's pixels are read; false when
    // there is none.
    template <class F>
    bool ForFilePixelType(const itk::ImageIOBase &io, F &&f)
    {
      using C = itk::IOComponentEnum;
      const C component = io.GetComponentType();
      switch (io.GetPixelType())
      {
        case itk::IOPixelEnum::SCALAR:
          switch (component)
          {
            case C::UCHAR:
              return f(Tag<unsigned char>{}), true;
            case C::CHAR:
              return f(Tag<char>{}), true;
            case C::USHORT:
              return f(Tag<unsigned short>{}), true;
            case C::SHORT:
              return f(Tag<short>{}), true;
            case C::UINT:
              return f(Tag<unsigned int>{}), true;
            case C::INT:
              return f(Tag<int>{}), true;
            case C::ULONG:
            case C::ULONGLONG:
              return f(Tag<unsigned long>{}), true;
            case C::LONG:
            case C::LONGLONG:
              return f(Tag<long>{}), true;
            case C::FLOAT:
              return f(Tag<float>{}), true;
            case C::DOUBLE:
              return f(Tag<double>{}), true;
            default:
              return false;
          }
        case itk::IOPixelEnum::RGB:
          return component == C::UCHAR && io.GetNumberOfComponents() == 3
                   ? (f(Tag<itk::RGBPixel<unsigned char>>{}), true)
                   : false;
        case itk::IOPixelEnum::RGBA:
          return component == C::UCHAR && io.GetNumberOfComponents() == 4
                   ? (f(Tag<itk::RGBAPixel<unsigned char>>{}), true)
                   : false;
        default:
          return false;
      }
    }

    std::string PixelDescription(const itk::ImageIOBase &io)
    {
      std::ostringstream text;
      text << itk::ImageIOBase::GetPixelTypeAsString(io.GetPixelType()) << " of "
           << itk::ImageIOBase::GetComponentTypeAsString(io.GetComponentType()) << " with "
           << io.GetNumberOfComponents() << " component(s)";
      return text.str();
    }

    // The image dimension a file of that many dimensions is read into.
    unsigned int ImageDimensionFor(unsigned int fileDimension) { return fileDimension < 2 ? 2 : fileDimension; }

    template <class TPixel, unsigned int VDim>
    Image::Pointer ReadTyped(itk::ImageIOBase *io, const std::string &path)
    {
      using ImageType = itk::Image<TPixel, VDim>;
      auto reader = itk::ImageFileReader<ImageType>::New();
      reader->SetImageIO(io);
      reader->SetFileName(path);
      reader->Update();
      typename ImageType::Pointer output = reader->GetOutput();
      output->DisconnectPipeline();
      return ImportItkImage(output.GetPointer());
    }

    template <class TPixel>
    Image::Pointer ReadWithDimension(itk::ImageIOBase *io, const std::string &path, unsigned int dimension)
    {
      switch (dimension)
      {
        case 2:
          return ReadTyped<TPixel, 2>(io, path);
        case 3:
          return ReadTyped<TPixel, 3>(io, path);
        default:
          return ReadTyped<TPixel, 4>(io, path);
      }
    }

    template <class TPixel, unsigned int VDim>
    bool WriteIfTyped(const Image *image, itk::ImageIOBase *io, const std::string &path)
    {
      using ImageType = itk::Image<TPixel, VDim>;
      if (image->GetDimension() != VDim || image->GetPixelType() != MakePixelType<TPixel>())
        return false;
      auto *itkImage = dynamic_cast<ImageType *>(image->GetItkImage());
      if (!itkImage)
        return false;
      auto writer = itk::ImageFileWriter<ImageType>::New();
      writer->SetImageIO(io);
      writer->SetFileName(path);
      writer->SetInput(itkImage);
      writer->Update();
      return true;
    }

    template <unsigned int VDim, class... T>
    bool WriteAnyOf(const Image *image, itk::ImageIOBase *io, const std::string &path, TypeList<T...>)
    {
      return (WriteIfTyped<T, VDim>(image, io, path) || ...);
    }

    // ---- NIfTI-1 header checks ----
    // ITK's NIfTI reader silently repairs some broken headers (a size of 0 becomes 1, a voxel size
    // that is not a number becomes 1) and reads files whose voxel data is cut short without
    // complaint. These checks turn such files into errors.

    class GzFile
    {
    public:
      explicit GzFile(const std::string &path) : m_File(gzopen(path.c_str(), "rb")) {}
      ~GzFile()
      {
        if (m_File)
          gzclose(m_File);
      }
      GzFile(const GzFile &) = delete;
      GzFile &operator=(const GzFile &) = delete;
      gzFile Get() const { return m_File; }

    private:
      gzFile m_File;
    };

    template <class T>
    T HeaderValue(const unsigned char *header, std::size_t offset, bool swap)
    {
      unsigned char bytes[sizeof(T)];
      std::memcpy(bytes, header + offset, sizeof(T));
      if (swap)
        std::reverse(bytes, bytes + sizeof(T));
      T value;
      std::memcpy(&value, bytes, sizeof(T));
      return value;
    }

    // The uncompressed size a gzip file states in its last four bytes (modulo 2^32).
    bool GzipStatedSize(const std::string &path, std::uint32_t &size)
    {
      std::FILE *file = std::fopen(path.c_str(), "rb");
      if (!file)
        return false;
      unsigned char bytes[4];
      const bool ok = std::fseek(file, -4, SEEK_END) == 0 && std::fread(bytes, 1, 4, file) == 4;
      std::fclose(file);
      size = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
             static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
      return ok;
    }

    // Bytes the rest of the stream holds, counting at most up to `limit`; -1 when the compressed
    // data is damaged or cut short.
    std::int64_t RemainingBytes(gzFile file, std::int64_t limit)
    {
      std::vector<char> buffer(1 << 20);
      std::int64_t count = 0;
      while (count < limit)
      {
        const int got = gzread(file, buffer.data(), static_cast<unsigned int>(buffer.size()));
        if (got < 0)
          return -1;
        if (got == 0)
          break;
        count += got;
      }
      if (count < limit)
      {
        int error = Z_OK;
        gzerror(file, &error);
        if (error != Z_OK)
          return -1;
      }
      return count;
    }

    void CheckNiftiFile(const std::string &path)
    {
      GzFile file(path);
      if (!file.Get())
        mitkThrow() << "Cannot read " << path << ": the file cannot be opened";
      unsigned char header[348];
      const int got = gzread(file.Get(), header, sizeof(header));
      if (got < static_cast<int>(sizeof(header)))
        mitkThrow() << "Cannot read " << path << ": the NIfTI header is incomplete (" << std::max(got, 0) << " of "
                    << sizeof(header) << " bytes)";
      bool swap = false;
      if (HeaderValue<std::int32_t>(header, 0, false) != 348)
      {
        swap = true;
        if (HeaderValue<std::int32_t>(header, 0, true) != 348)
          return; // not NIfTI-1 (NIfTI-2 or another format): left to ITK
      }
      const bool singleFile = std::memcmp(header + 344, "n+1", 4) == 0;
      if (!singleFile && std::memcmp(header + 344, "ni1", 4) != 0)
        mitkThrow() << "Cannot read " << path << ": not a NIfTI-1 file (no NIfTI magic in the header)";

      const int dimension = HeaderValue<std::int16_t>(header, 40, swap);
      if (dimension < 1 || dimension > 7)
        mitkThrow() << "Cannot read " << path << ": the header gives " << dimension
                    << " dimensions, it must give 1 to 7";
      std::int64_t voxels = 1;
      for (int i = 1; i <= dimension; ++i)
      {
        const int size = HeaderValue<std::int16_t>(header, 40 + 2 * i, swap);
        if (size <= 0)
          mitkThrow() << "Cannot read " << path << ": the image has size " << size << " along axis " << i - 1;
        voxels *= size;
      }
      for (int i = 1; i <= std::min(dimension, 4); ++i)
      {
        const float spacing = HeaderValue<float>(header, 76 + 4 * i, swap);
        if (!std::isfinite(spacing))
          mitkThrow() << "Cannot read " << path << ": the voxel size along axis " << i - 1 << " is " << spacing
                      << ", it must be a finite number";
      }

      const int bitsPerVoxel = HeaderValue<std::int16_t>(header, 72, swap);
      const float voxelOffset = HeaderValue<float>(header, 108, swap);
      if (!singleFile || bitsPerVoxel <= 0 || bitsPerVoxel % 8 != 0 || !(voxelOffset >= 348.0f))
        return; // voxels elsewhere, or a header ITK will judge
      const std::int64_t offset = static_cast<std::int64_t>(voxelOffset);
      const std::int64_t expected = offset + voxels * (bitsPerVoxel / 8);
      std::int64_t available = -1;
      if (gzdirect(file.Get()))
      {
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        available = error ? -1 : static_cast<std::int64_t>(size);
      }
      else
      {
        std::uint32_t stated = 0;
        if (GzipStatedSize(path, stated) && stated == static_cast<std::uint32_t>(expected))
          return; // the usual case, without decompressing everything twice
        const std::int64_t rest = RemainingBytes(file.Get(), expected - static_cast<std::int64_t>(sizeof(header)));
        available = rest < 0 ? -1 : rest + static_cast<std::int64_t>(sizeof(header));
        if (rest < 0)
          mitkThrow() << "Cannot read " << path << ": the compressed data is damaged or cut short";
      }
      if (available >= 0 && available < expected)
        mitkThrow() << "Cannot read " << path << ": the file is cut short (" << available << " bytes, the header needs "
                    << expected << ")";
    }

    // Reader and writer services of the image mime types, unregistered when the library unloads.
    struct ImageServices
    {
      ImageServices()
      {
        for (const auto &mimeType : IOMimeTypes::GetImageMimeTypes())
        {
          readers.push_back(std::make_unique<ItkImageReader>(mimeType));
          readers.back()->RegisterService();
          writers.push_back(std::make_unique<ItkImageWriter>(mimeType));
          writers.back()->RegisterService();
        }
      }

      std::vector<std::unique_ptr<ItkImageReader>> readers;
      std::vector<std::unique_ptr<ItkImageWriter>> writers;
    };
  } // namespace

  void ItkImageIO::RegisterServices()
  {
    static std::once_flag factoriesRegistered;
    std::call_once(factoriesRegistered,
                   []
                   {
                     itk::NiftiImageIOFactory::RegisterOneFactory();
                     itk::NrrdImageIOFactory::RegisterOneFactory();
                     itk::MetaImageIOFactory::RegisterOneFactory();
                   });
    static ImageServices services;
  }

  itk::SmartPointer<itk::ImageIOBase> ItkImageIO::ReadImageInformation(const std::string &path)
  {
    RegisterServices();
    if (IOMimeTypes::NIFTI_MIMETYPE().MatchesExtension(path))
      CheckNiftiFile(path);
    itk::ImageIOBase::Pointer io =
      itk::ImageIOFactory::CreateImageIO(path.c_str(), itk::ImageIOFactory::IOFileModeEnum::ReadMode);
    if (!io)
      mitkThrow() << "Cannot read " << path << ": not an image file ITK can read (unknown format or unreadable header)";
    try
    {
      io->SetFileName(path);
      io->ReadImageInformation();
    }
    catch (const itk::ExceptionObject &e)
    {
      mitkThrow() << "Cannot read the header of " << path << ": " << e.GetDescription();
    }

    const unsigned int dimension = io->GetNumberOfDimensions();
    if (dimension < 1 || dimension > 4)
      mitkThrow() << "Cannot read " << path << ": the image has " << dimension
                  << " dimensions, images of 1 to 4 dimensions are supported";
    for (unsigned int i = 0; i < dimension; ++i)
    {
      if (io->GetDimensions(i) == 0)
        mitkThrow() << "Cannot read " << path << ": the image has size 0 along axis " << i;
      const double spacing = io->GetSpacing(i);
      if (!std::isfinite(spacing) || spacing <= 0.0)
        mitkThrow() << "Cannot read " << path << ": the voxel size along axis " << i << " is " << spacing
                    << ", it must be a finite number above 0";
      if (!std::isfinite(io->GetOrigin(i)))
        mitkThrow() << "Cannot read " << path << ": the origin is not finite along axis " << i;
    }
    const unsigned int spatial = std::min(dimension, 3u);
    double direction[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (unsigned int c = 0; c < spatial; ++c)
    {
      const auto column = io->GetDirection(c);
      for (unsigned int r = 0; r < spatial; ++r)
      {
        if (r >= column.size() || !std::isfinite(column[r]))
          mitkThrow() << "Cannot read " << path << ": the image directions are not finite";
        direction[r][c] = column[r];
      }
    }
    const auto &d = direction;
    const double determinant = d[0][0] * (d[1][1] * d[2][2] - d[1][2] * d[2][1]) -
                               d[0][1] * (d[1][0] * d[2][2] - d[1][2] * d[2][0]) +
                               d[0][2] * (d[1][0] * d[2][1] - d[1][1] * d[2][0]);
    if (!(std::abs(determinant) > 1e-6))
      mitkThrow() << "Cannot read " << path << ": the image directions are degenerate";
    if (!ForFilePixelType(*io, [](auto) {}))
      mitkThrow() << "Cannot read " << path << ": pixel type " << PixelDescription(*io) << " is not supported";
    return io;
  }

  Image::Pointer ItkImageIO::ReadImage(const std::string &path)
  {
    itk::ImageIOBase::Pointer io = ReadImageInformation(path);
    const unsigned int dimension = ImageDimensionFor(io->GetNumberOfDimensions());
    Image::Pointer image;
    try
    {
      ForFilePixelType(*io,
                       [&](auto tag)
                       {
                         using PixelType = typename decltype(tag)::Type;
                         image = ReadWithDimension<PixelType>(io, path, dimension);
                       });
    }
    catch (const itk::ExceptionObject &e)
    {
      const std::string description = e.GetDescription();
      if (description.find(path) != std::string::npos)
        mitkThrow() << description;
      mitkThrow() << "Cannot read " << path << ": " << description;
    }
    catch (const std::bad_alloc &)
    {
      mitkThrow() << "Cannot read " << path << ": not enough memory for an image of " << io->GetImageSizeInBytes()
                  << " bytes";
    }
    return image;
  }

  void ItkImageIO::WriteImage(const Image *image, const std::string &path)
  {
    RegisterServices();
    if (!image || !image->IsInitialized())
      mitkThrow() << "Cannot write " << path << ": the image is not initialized";
    if (image->IsEmpty())
      mitkThrow() << "Cannot write " << path << ": the image is empty";
    itk::ImageIOBase::Pointer io =
      itk::ImageIOFactory::CreateImageIO(path.c_str(), itk::ImageIOFactory::IOFileModeEnum::WriteMode);
    if (!io)
      mitkThrow() << "Cannot write " << path << ": ITK has no image IO for files named like this";
    bool written = false;
    try
    {
      written = WriteAnyOf<2>(image, io, path, ImagePixelTypes{}) ||
                WriteAnyOf<3>(image, io, path, ImagePixelTypes{}) ||
                WriteAnyOf<4>(image, io, path, ImagePixelTypes{});
    }
    catch (const itk::ExceptionObject &e)
    {
      const std::string description = e.GetDescription();
      if (description.find(path) != std::string::npos)
        mitkThrow() << description;
      mitkThrow() << "Cannot write " << path << ": " << description;
    }
    if (!written)
      mitkThrow() << "Cannot write " << path << ": images of pixel type " << image->GetPixelType().GetTypeAsString()
                  << " and dimension " << image->GetDimension() << " are not supported";
  }

  // ItkImageReader

  ItkImageReader::ItkImageReader(const CustomMimeType &mimeType)
    : AbstractFileReader(mimeType, "ITK " + mimeType.GetComment())
  {
    SetRanking(ItkImageIO::RANKING);
  }

  std::vector<itk::SmartPointer<BaseData>> ItkImageReader::DoRead()
  {
    return {ItkImageIO::ReadImage(GetInputLocation()).GetPointer()};
  }

  // ItkImageWriter

  ItkImageWriter::ItkImageWriter(const CustomMimeType &mimeType)
    : AbstractFileWriter(Image::GetStaticNameOfClass(), mimeType, "ITK " + mimeType.GetComment())
  {
    SetRanking(ItkImageIO::RANKING);
  }

  IFileWriter::ConfidenceLevel ItkImageWriter::GetConfidenceLevel() const
  {
    const auto *image = dynamic_cast<const Image *>(GetInput());
    return image && image->IsInitialized() && !image->IsEmpty() ? Supported : Unsupported;
  }

  void ItkImageWriter::Write()
  {
    const auto *image = dynamic_cast<const Image *>(GetInput());
    if (!image)
      mitkThrow() << "Cannot write " << GetOutputLocation() << ": the data is not an image";
    ItkImageIO::WriteImage(image, GetOutputLocation());
  }
} // namespace mitk
