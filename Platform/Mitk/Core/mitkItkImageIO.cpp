#include "mitkItkImageIO.h"
#include "mitkIOServiceAccess.h"
#include "mitkItkImageIOTyped.h"

#include "mitkException.h"
#include "mitkIOMimeTypes.h"
#include "mitkSceneArchive.h"
#include "mitkTemporaryOutput.h"

#include <itkImage.h>
#include <itkImageIOBase.h>
#include <itkImageIOFactory.h>
#include <itkMetaImageIOFactory.h>
#include <itkNiftiImageIOFactory.h>
#include <itkNrrdImageIOFactory.h>
#include <itkObjectFactoryBase.h>

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <vector>

namespace mitk
{
  namespace
  {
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

    // ---- what a header promises and a file holds ----
    // A header is outside input. ITK's image IOs allocate the whole image a header describes and
    // only then read the voxels: nifti fills what is missing with zeros, MetaIO leaves it as it
    // was, NrrdIO touches all of the allocation before it notices. So before ITK allocates, the
    // voxel data a header promises must be in the file. ITK's NIfTI IO also runs the orientation
    // of the header through matrix code that aborts the process on values that are not finite and
    // takes minutes on values near the float range, and it silently repairs some broken headers
    // (a size of 0 becomes 1, a voxel size that is not a number becomes 1); such headers are
    // refused before ITK reads them.

    // Deflate's largest expansion: a 258-byte match costs at least two bits.
    constexpr std::int64_t MaxDeflateRatio = 1032;

    // Orientation values in a NIfTI header (voxel sizes, offsets, affine entries; millimetres)
    // beyond a kilometre come from no scanner.
    constexpr double MaxOrientationValue = 1e6;

    constexpr std::int64_t MaxInt64 = std::numeric_limits<std::int64_t>::max();

    // Whatever a header left unused, the grid read must be one that can be written and read again:
    // voxel sizes within the lengths the NIfTI check accepts and not so small that a header's
    // float holds them as 0, origins within those lengths. Why a voxel size or an origin
    // coordinate along one axis is not; empty when it is.
    std::string VoxelSizeProblem(unsigned int axis, double size)
    {
      if (std::isfinite(size) && size <= MaxOrientationValue && static_cast<float>(size) > 0.0f)
        return {};
      std::ostringstream text;
      text << "the voxel size along axis " << axis << " is " << size << " mm, it must be a finite number of at least "
           << std::numeric_limits<float>::denorm_min() << " and at most " << MaxOrientationValue << " mm";
      return text.str();
    }

    std::string OriginProblem(unsigned int axis, double origin)
    {
      if (std::isfinite(origin) && std::abs(origin) <= MaxOrientationValue)
        return {};
      std::ostringstream text;
      text << "the origin along axis " << axis << " is " << origin << ", it must be finite and within "
           << MaxOrientationValue << " mm";
      return text.str();
    }

    std::int64_t SaturatingProduct(std::int64_t a, std::int64_t b) // a, b >= 0
    {
      return a != 0 && b > MaxInt64 / a ? MaxInt64 : a * b;
    }

    std::int64_t SaturatingSum(std::int64_t a, std::int64_t b) // a, b >= 0
    {
      return b > MaxInt64 - a ? MaxInt64 : a + b;
    }

    std::int64_t FileSize(const std::string &path)
    {
      std::error_code error;
      const auto size = std::filesystem::file_size(path, error);
      return error ? -1 : static_cast<std::int64_t>(size);
    }

    bool IsRegularFile(const std::string &path)
    {
      std::error_code error;
      return std::filesystem::is_regular_file(path, error);
    }

    bool EndsWith(const std::string &text, const std::string &end)
    {
      return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    std::string ToLower(std::string text)
    {
      for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return text;
    }

    std::string ToUpper(std::string text)
    {
      for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return text;
    }

    std::string Trim(const std::string &text)
    {
      const auto first = text.find_first_not_of(" \t\r\n");
      if (first == std::string::npos)
        return {};
      return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    }

    // A file named in a header, relative to the header's folder unless absolute.
    std::string PathBeside(const std::string &header, const std::string &name)
    {
      const std::filesystem::path file(name);
      return file.is_absolute() ? name : (std::filesystem::path(header).parent_path() / file).string();
    }

    // The pixel components of the image whose header an ITK image IO has read; MaxInt64 beyond that.
    std::int64_t PromisedValues(const itk::ImageIOBase &io)
    {
      std::int64_t values = static_cast<std::int64_t>(io.GetNumberOfComponents());
      for (unsigned int i = 0; i < io.GetNumberOfDimensions(); ++i)
        values = SaturatingProduct(
          values, static_cast<std::int64_t>(std::min<itk::SizeValueType>(io.GetDimensions(i), MaxInt64)));
      return values;
    }

    // The bytes of that image.
    std::int64_t PromisedBytes(const itk::ImageIOBase &io)
    {
      return SaturatingProduct(PromisedValues(io), static_cast<std::int64_t>(io.GetComponentSize()));
    }

    [[noreturn]] void ThrowCutShort(const std::string &path,
                                    const std::string &voxelFile,
                                    std::int64_t promised,
                                    std::int64_t held,
                                    bool heldIsBound)
    {
      mitkThrow() << "Cannot read " << path << ": "
                  << (voxelFile == path ? std::string("the file") : "its voxel file " + voxelFile)
                  << " is cut short (the header promises " << promised << " bytes of voxel data, the file holds "
                  << (heldIsBound ? "at most " : "") << std::max<std::int64_t>(held, 0) << ")";
    }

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

    class CFile
    {
    public:
      explicit CFile(const std::string &path) : m_File(std::fopen(path.c_str(), "rb")) {}
      ~CFile()
      {
        if (m_File)
          std::fclose(m_File);
      }
      CFile(const CFile &) = delete;
      CFile &operator=(const CFile &) = delete;
      std::FILE *Get() const { return m_File; }

    private:
      std::FILE *m_File;
    };

    // Bytes the rest of a gzip stream yields, counting up to `limit` at most; -1 when the
    // compressed data is damaged or cut short before that.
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

    // Bytes a zlib or gzip stream stored in `stored` bytes of a file from byte `start` inflates
    // to, counting up to `limit` at most; -1 when the data is damaged.
    std::int64_t InflatedBytes(const std::string &path, std::int64_t start, std::int64_t stored, std::int64_t limit)
    {
      CFile file(path);
      if (!file.Get() || std::fseek(file.Get(), static_cast<long>(start), SEEK_SET) != 0)
        return -1;
      z_stream stream{};
      if (inflateInit2(&stream, 15 + 32) != Z_OK) // zlib or gzip header
        return -1;
      std::vector<unsigned char> in(1 << 16), out(1 << 20);
      std::int64_t count = 0;
      int status = Z_OK;
      while (count < limit && status != Z_STREAM_END)
      {
        if (stream.avail_in == 0)
        {
          const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(stored, in.size()));
          const std::size_t got = wanted ? std::fread(in.data(), 1, wanted, file.Get()) : 0;
          if (got == 0)
            break; // the stored bytes end before the stream does
          stored -= static_cast<std::int64_t>(got);
          stream.next_in = in.data();
          stream.avail_in = static_cast<uInt>(got);
        }
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
        {
          inflateEnd(&stream);
          return -1;
        }
        count += static_cast<std::int64_t>(out.size() - stream.avail_out);
      }
      inflateEnd(&stream);
      return count;
    }

    // ---- NIfTI ----
    // Files are found and read by nifti's rules: a name ends in ".nii", ".hdr" or ".img", each
    // perhaps followed by ".gz", all in lower or all in upper case; a file whose name ends in
    // ".gz" goes through zlib (plain contents pass through unchanged), any other is read as it is.

    bool IsGzipName(const std::string &name) { return EndsWith(name, ".gz") || EndsWith(name, ".GZ"); }

    // The NIfTI extension of a file name, as written; empty when it has none.
    std::string NiftiExtension(const std::string &path)
    {
      for (const char *extension : {".nii.gz", ".hdr.gz", ".img.gz", ".nii", ".hdr", ".img"})
      {
        const std::string lower(extension);
        if (path.size() > lower.size() && (EndsWith(path, lower) || EndsWith(path, ToUpper(lower))))
          return path.substr(path.size() - lower.size());
      }
      return {};
    }

    bool HasNiftiExtension(const std::string &path, const char *lowerExtension)
    {
      return ToLower(NiftiExtension(path)).rfind(lowerExtension, 0) == 0;
    }

    // The first file that exists of the base name with one of the extensions (in upper case if asked).
    std::string FirstExisting(const std::string &base, std::initializer_list<const char *> extensions, bool upperCase)
    {
      for (const char *extension : extensions)
      {
        const std::string candidate = base + (upperCase ? ToUpper(extension) : std::string(extension));
        if (IsRegularFile(candidate))
          return candidate;
      }
      return {};
    }

    // The header nifti reads when given `path`: the file itself, or for an .img file its .hdr (or
    // .nii) neighbour. Empty when nifti would read some other file: given a name without a NIfTI
    // extension, or one that does not exist, nifti reads a file of that name with ".nii" or ".hdr"
    // added when there is one ("brain.nrrd" is read from "brain.nrrd.nii").
    std::string NiftiHeaderPath(const std::string &path)
    {
      const std::string extension = NiftiExtension(path);
      if (extension.empty() || !IsRegularFile(path))
        return {};
      if (!HasNiftiExtension(path, ".img"))
        return path;
      return FirstExisting(path.substr(0, path.size() - extension.size()),
                           {".hdr", ".hdr.gz", ".nii", ".nii.gz"},
                           extension != ToLower(extension));
    }

    // The file nifti reads the voxels of a header from: for a single-file header (magic "n+1")
    // first the .nii, for a header of a pair first the .img.
    std::string NiftiVoxelPath(const std::string &header, bool singleFile)
    {
      const std::string extension = NiftiExtension(header);
      const std::string base = header.substr(0, header.size() - extension.size());
      const bool upperCase = extension != ToLower(extension);
      return singleFile ? FirstExisting(base, {".nii", ".nii.gz", ".img", ".img.gz"}, upperCase)
                        : FirstExisting(base, {".img", ".img.gz", ".nii", ".nii.gz"}, upperCase);
    }

    constexpr std::int64_t CannotOpen = -2;

    // Reads the first bytes of a file as nifti does: how many it got, -1 when compressed data is
    // damaged, CannotOpen.
    std::int64_t ReadNiftiStart(const std::string &path, unsigned char *buffer, unsigned int size)
    {
      if (IsGzipName(path))
      {
        GzFile file(path);
        return file.Get() ? gzread(file.Get(), buffer, size) : CannotOpen;
      }
      CFile file(path);
      return file.Get() ? static_cast<std::int64_t>(std::fread(buffer, 1, size, file.Get())) : CannotOpen;
    }

    // Bytes nifti can read from a file, counting the inflated bytes of a compressed file up to
    // `limit` only (or, with `count` false, not inflating: the most its size can inflate to);
    // -1 when the file cannot be read or its compressed data is damaged.
    std::int64_t NiftiReadableBytes(const std::string &path, std::int64_t limit, bool count)
    {
      const std::int64_t size = FileSize(path);
      if (!IsGzipName(path) || size < 0)
        return size;
      GzFile file(path);
      if (!file.Get())
        return -1;
      if (gzdirect(file.Get()))
        return size;
      return count ? RemainingBytes(file.Get(), limit) : SaturatingProduct(size, MaxDeflateRatio);
    }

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

    // Bytes per voxel of a NIfTI-1 datatype code, 0 for codes that name none.
    int NiftiBytesPerVoxel(int datatype)
    {
      switch (datatype)
      {
        case 2:   // unsigned char
        case 256: // signed char
          return 1;
        case 4:   // short
        case 512: // unsigned short
          return 2;
        case 128: // RGB
          return 3;
        case 8:    // int
        case 16:   // float
        case 768:  // unsigned int
        case 2304: // RGBA
          return 4;
        case 32:   // complex of floats
        case 64:   // double
        case 1024: // long long
        case 1280: // unsigned long long
          return 8;
        case 1536: // long double
        case 1792: // complex of doubles
          return 16;
        case 2048: // complex of long doubles
          return 32;
        default:
          return 0;
      }
    }

    template <class T>
    void PutHeaderValue(unsigned char *header, std::size_t offset, T value, bool swap)
    {
      unsigned char bytes[sizeof(T)];
      std::memcpy(bytes, &value, sizeof(T));
      if (swap)
        std::reverse(bytes, bytes + sizeof(T));
      std::memcpy(header + offset, bytes, sizeof(T));
    }

    // ---- where nibabel places a NIfTI-1 image ----
    // By its sform when sform_code is above 0, else by its qform when qform_code is above 0. ITK's
    // NIfTI IO reads otherwise: it prefers the qform, takes an sform only after a numerical test
    // of the whole matrix that fails for many sforms at right angles (small voxels far from the
    // origin), converts the voxel sizes of a header in micrometres or metres but not its offsets,
    // and keeps of a 2D image's orientation only what lies in its first two rows. A header ITK
    // would read otherwise is mended before ITK reads it (see MendNiftiHeader).

    constexpr std::size_t QformCodeAt = 252, SformCodeAt = 254, QuaternionAt = 256, QoffsetAt = 268, SrowAt = 280,
                          PixdimAt = 76, DimAt = 40, UnitsAt = 123;

    // The sform's rows (RAS): columns[c][r] the step of one voxel along axis c, and the offset.
    struct NiftiSform
    {
      double columns[3][3];
      double offset[3];
      bool finite = true;
    };

    NiftiSform ReadSform(const unsigned char *header, bool swap)
    {
      NiftiSform sform;
      for (int row = 0; row < 3; ++row)
      {
        for (int column = 0; column < 4; ++column)
        {
          const double value = HeaderValue<float>(header, SrowAt + 16 * row + 4 * column, swap);
          sform.finite = sform.finite && std::isfinite(value);
          (column < 3 ? sform.columns[column][row] : sform.offset[row]) = value;
        }
      }
      return sform;
    }

    double Length(const double (&column)[3])
    {
      return std::sqrt(column[0] * column[0] + column[1] * column[1] + column[2] * column[2]);
    }

    // nifti's qform: the rotation of the quaternion (b, c, d), the voxel sizes (pixdim 1 to 3, 1
    // where not above 0, the third reversed for a negative qfac in pixdim 0) and the offsets.
    struct NiftiQform
    {
      double rotation[3][3]; // [row][column]
      double size[3];
      double offset[3];
      // How far the rotation's entries may be from the rotation the header's writer meant. The
      // header holds a only as 1 - (b² + c² + d²) of floats, that is to within about 2.5e-7 (twice
      // their rounding); its square root is thus known to sqrt(2.5e-7) near a half turn, where a
      // is near 0, and to 2.5e-7 / a beyond. The rotation's entries are off by up to four times as
      // much.
      double tolerance;
    };

    NiftiQform ReadQform(const unsigned char *header, bool swap)
    {
      NiftiQform qform;
      double b = HeaderValue<float>(header, QuaternionAt, swap), c = HeaderValue<float>(header, QuaternionAt + 4, swap),
             d = HeaderValue<float>(header, QuaternionAt + 8, swap);
      double a = 1.0 - (b * b + c * c + d * d);
      const double held = 2.5e-7;
      qform.tolerance = 1e-5 + 4.0 * (a < 4.0 * held ? 2.0 * std::sqrt(held) : held / std::sqrt(a));
      if (a < 1e-7)
      {
        a = 1.0 / std::sqrt(b * b + c * c + d * d);
        b *= a;
        c *= a;
        d *= a;
        a = 0.0;
      }
      else
        a = std::sqrt(a);
      const double rotation[3][3] = {{a * a + b * b - c * c - d * d, 2 * (b * c - a * d), 2 * (b * d + a * c)},
                                     {2 * (b * c + a * d), a * a + c * c - b * b - d * d, 2 * (c * d - a * b)},
                                     {2 * (b * d - a * c), 2 * (c * d + a * b), a * a + d * d - c * c - b * b}};
      std::memcpy(qform.rotation, rotation, sizeof(rotation));
      for (int i = 0; i < 3; ++i)
      {
        const double pixdim = HeaderValue<float>(header, PixdimAt + 4 + 4 * i, swap);
        qform.size[i] = pixdim > 0 ? pixdim : 1.0;
        qform.offset[i] = HeaderValue<float>(header, QoffsetAt + 4 * i, swap);
      }
      if (HeaderValue<float>(header, PixdimAt, swap) < 0)
        qform.size[2] = -qform.size[2];
      return qform;
    }

    // Whether the qform is in use and places the image where the sform does (files written here
    // have both), to within what the header holds: each value to `tolerance` of the voxel size of
    // its axis (so that an entry near 0 is not held to its own magnitude), or to no more than a
    // float tells apart below its normal range (the forms of a header written with voxels of
    // denormal size differ by the rounding of their entries).
    bool QformAgreesWithSform(const unsigned char *header, bool swap, const NiftiSform &sform)
    {
      if (HeaderValue<std::int16_t>(header, QformCodeAt, swap) <= 0)
        return false;
      auto near = [](double a, double b, double scale, double tolerance)
      {
        return std::abs(a - b) <= tolerance * std::max({std::abs(scale), std::abs(a), std::abs(b)}) +
                                    4.0 * std::numeric_limits<float>::denorm_min();
      };
      const NiftiQform qform = ReadQform(header, swap);
      double scale[3], largest = 0;
      for (int column = 0; column < 3; ++column)
      {
        scale[column] = std::max(std::abs(qform.size[column]), Length(sform.columns[column]));
        largest = std::max(largest, scale[column]);
      }
      for (int row = 0; row < 3; ++row)
      {
        for (int column = 0; column < 3; ++column)
          if (!near(qform.rotation[row][column] * qform.size[column], sform.columns[column][row], scale[column],
                    qform.tolerance))
            return false;
        if (!near(qform.offset[row], sform.offset[row], largest, 1e-5))
          return false;
      }
      return true;
    }

    // Whether nibabel places the image by its sform and no qform in use agrees with it: the
    // placement ITK has to be given as a qform.
    bool PlacedBySformAlone(const unsigned char *header, bool swap)
    {
      return HeaderValue<std::int16_t>(header, SformCodeAt, swap) > 0 &&
             !QformAgreesWithSform(header, swap, ReadSform(header, swap));
    }

    // The affine nibabel places the image by (RAS: rows, the offset in column 3); false when the
    // header uses neither form.
    bool NiftiAffine(const unsigned char *header, bool swap, double affine[3][4])
    {
      if (HeaderValue<std::int16_t>(header, SformCodeAt, swap) > 0)
      {
        const NiftiSform sform = ReadSform(header, swap);
        for (int row = 0; row < 3; ++row)
        {
          for (int column = 0; column < 3; ++column)
            affine[row][column] = sform.columns[column][row];
          affine[row][3] = sform.offset[row];
        }
        return true;
      }
      if (HeaderValue<std::int16_t>(header, QformCodeAt, swap) > 0)
      {
        const NiftiQform qform = ReadQform(header, swap);
        for (int row = 0; row < 3; ++row)
        {
          for (int column = 0; column < 3; ++column)
            affine[row][column] = qform.rotation[row][column] * qform.size[column];
          affine[row][3] = qform.offset[row];
        }
        return true;
      }
      return false;
    }

    // The orientation values the header's codes put to use must be finite, and lengths within
    // MaxOrientationValue; an sform that places the image alone must have axes at right angles.
    void CheckNiftiOrientation(const std::string &path, const unsigned char *header, bool swap)
    {
      auto check = [&](const std::string &field, std::size_t offset, bool isLength)
      {
        const float value = HeaderValue<float>(header, offset, swap);
        if (!std::isfinite(value))
          mitkThrow() << "Cannot read " << path << ": the orientation value " << field << " is " << value
                      << ", it must be a finite number";
        if (isLength && std::abs(value) > MaxOrientationValue)
          mitkThrow() << "Cannot read " << path << ": the orientation value " << field << " is " << value << ", beyond "
                      << MaxOrientationValue << " mm";
      };
      if (HeaderValue<std::int16_t>(header, QformCodeAt, swap) > 0) // quaternion, offset, voxel sizes
      {
        for (int i = 0; i < 3; ++i)
          check(std::string("quatern_") + "bcd"[i], QuaternionAt + 4 * i, false);
        for (int i = 0; i < 3; ++i)
          check(std::string("qoffset_") + "xyz"[i], QoffsetAt + 4 * i, true);
        for (int i = 1; i <= 3; ++i)
          check("pixdim[" + std::to_string(i) + "]", PixdimAt + 4 * i, true);
      }
      if (HeaderValue<std::int16_t>(header, SformCodeAt, swap) > 0) // the affine rows
      {
        for (int row = 0; row < 3; ++row)
          for (int column = 0; column < 4; ++column)
            check(std::string("srow_") + "xyz"[row] + "[" + std::to_string(column) + "]",
                  SrowAt + 16 * row + 4 * column,
                  true);
        const NiftiSform sform = ReadSform(header, swap);
        if (!PlacedBySformAlone(header, swap))
          return;
        for (int column = 0; column < 3; ++column)
          if (!(Length(sform.columns[column]) > 0))
            mitkThrow() << "Cannot read " << path << ": its sform gives axis " << column
                        << " no length (the column srow_x[" << column << "], srow_y[" << column << "], srow_z["
                        << column << "] is 0)";
        if (!ItkImageIO::AxesAtRightAngles(sform.columns))
          mitkThrow() << "Cannot read " << path
                      << ": the image's axes are not perpendicular (its affine is sheared); only images whose axes "
                         "are at right angles can be opened";
      }
    }

    // Checks the header ITK's NIfTI IO reads for `path` (NIfTI-1 or Analyze 7.5, a single file or
    // a pair, compressed or not) before ITK sees it, and that the voxel data it promises is in the
    // voxel file. Compressed voxel data is inflated to count it when `countCompressed` is true;
    // otherwise it only has to be able to inflate to enough.
    void CheckNiftiFile(const std::string &path, bool countCompressed)
    {
      const std::string headerPath = NiftiHeaderPath(path);
      unsigned char header[348];
      const std::int64_t got = ReadNiftiStart(headerPath, header, sizeof(header));
      if (got == CannotOpen)
        mitkThrow() << "Cannot read " << path << ": the file cannot be opened";
      if (got < static_cast<std::int64_t>(sizeof(header)))
        mitkThrow() << "Cannot read " << path << ": the NIfTI header is incomplete (" << std::max<std::int64_t>(got, 0)
                    << " of " << sizeof(header) << " bytes)";
      if (std::memcmp(header, "<nifti_image", 12) == 0)
        mitkThrow() << "Cannot read " << path << ": NIfTI headers in text form are not supported";
      const std::int32_t headerSize = HeaderValue<std::int32_t>(header, 0, false);
      const std::int32_t swappedHeaderSize = HeaderValue<std::int32_t>(header, 0, true);
      const bool swap = headerSize != 348;
      if (swap && swappedHeaderSize != 348)
      {
        if (headerSize == 540 || swappedHeaderSize == 540)
          mitkThrow() << "Cannot read " << path << ": NIfTI-2 files are not supported";
        mitkThrow() << "Cannot read " << path << ": the header gives its size as " << headerSize
                    << " bytes, a NIfTI-1 header has 348";
      }
      const unsigned char *magic = header + 344;
      const bool niftiMagic = magic[0] == 'n' && (magic[1] == '+' || magic[1] == 'i') && magic[2] >= '1' &&
                              magic[2] <= '9' && magic[3] == '\0';
      if (niftiMagic && magic[2] != '1')
        mitkThrow() << "Cannot read " << path << ": the header is of NIfTI version " << magic[2]
                    << ", only version 1 is supported";
      if (!niftiMagic && !HasNiftiExtension(headerPath, ".hdr"))
        mitkThrow() << "Cannot read " << path << ": not a NIfTI-1 file (no NIfTI magic in the header)";
      const bool singleFile = niftiMagic && magic[1] == '+';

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
        voxels = SaturatingProduct(voxels, size);
      }
      for (int i = 1; i <= std::min(dimension, 4); ++i)
      {
        const float spacing = HeaderValue<float>(header, 76 + 4 * i, swap);
        if (!std::isfinite(spacing))
          mitkThrow() << "Cannot read " << path << ": the voxel size along axis " << i - 1 << " is " << spacing
                      << ", it must be a finite number";
      }
      const int datatype = HeaderValue<std::int16_t>(header, 70, swap);
      const int bytesPerVoxel = NiftiBytesPerVoxel(datatype);
      if (bytesPerVoxel == 0)
        mitkThrow() << "Cannot read " << path << ": the header gives the unknown datatype " << datatype;
      if (niftiMagic)
        CheckNiftiOrientation(path, header, swap);

      // nifti takes the offset of the voxels as an int; a single file's voxels start after the header.
      const float voxelOffset = HeaderValue<float>(header, 108, swap);
      if (!(voxelOffset >= -2147483648.0f && voxelOffset < 2147483648.0f))
        mitkThrow() << "Cannot read " << path << ": the voxel offset " << voxelOffset << " is out of range";
      // A single file's voxels start after the header and its four bytes of extension flags: below
      // that nifti would read the header's own bytes as voxels (nibabel refuses such a file).
      if (singleFile && voxelOffset < 352.0f)
        mitkThrow() << "Cannot read " << path << ": the voxel offset " << voxelOffset
                    << " lies inside the header; the voxels of a single-file NIfTI start at byte 352 at the earliest";
      const std::int64_t offset = static_cast<std::int64_t>(voxelOffset);
      const std::string voxelPath = NiftiVoxelPath(headerPath, singleFile);
      if (voxelPath.empty())
        mitkThrow() << "Cannot read " << path << ": the file of voxels for the header " << headerPath << " is missing";
      // A negative offset places the voxels at the end of an uncompressed file.
      if (offset < 0 && IsGzipName(voxelPath))
        mitkThrow() << "Cannot read " << path << ": the voxel offset " << voxelOffset
                    << " is negative, which a compressed file cannot have";
      const std::int64_t needed =
        SaturatingSum(std::max<std::int64_t>(offset, 0), SaturatingProduct(voxels, bytesPerVoxel));
      const std::int64_t available = NiftiReadableBytes(voxelPath, needed, countCompressed);
      if (available < 0)
        mitkThrow() << "Cannot read " << path << ": "
                    << (voxelPath == path ? std::string("the file") : "its voxel file " + voxelPath)
                    << " cannot be read, or its compressed data is damaged or cut short";
      if (available < needed)
        ThrowCutShort(path, voxelPath, needed, available, IsGzipName(voxelPath) && !countCompressed);
    }

    // The quaternion (b, c, d; a at least 0) of a rotation given by its rows.
    void QuaternionOf(const double r[3][3], double quaternion[3])
    {
      double a, b, c, d;
      const double trace = r[0][0] + r[1][1] + r[2][2];
      if (trace > 0)
      {
        const double s = 2.0 * std::sqrt(1.0 + trace);
        a = 0.25 * s;
        b = (r[2][1] - r[1][2]) / s;
        c = (r[0][2] - r[2][0]) / s;
        d = (r[1][0] - r[0][1]) / s;
      }
      else if (r[0][0] > r[1][1] && r[0][0] > r[2][2])
      {
        const double s = 2.0 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);
        a = (r[2][1] - r[1][2]) / s;
        b = 0.25 * s;
        c = (r[0][1] + r[1][0]) / s;
        d = (r[0][2] + r[2][0]) / s;
      }
      else if (r[1][1] > r[2][2])
      {
        const double s = 2.0 * std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]);
        a = (r[0][2] - r[2][0]) / s;
        b = (r[0][1] + r[1][0]) / s;
        c = 0.25 * s;
        d = (r[1][2] + r[2][1]) / s;
      }
      else
      {
        const double s = 2.0 * std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]);
        a = (r[1][0] - r[0][1]) / s;
        b = (r[0][2] + r[2][0]) / s;
        c = (r[1][2] + r[2][1]) / s;
        d = 0.25 * s;
      }
      const double norm = std::sqrt(a * a + b * b + c * c + d * d) * (a < 0 ? -1.0 : 1.0);
      quaternion[0] = b / norm;
      quaternion[1] = c / norm;
      quaternion[2] = d / norm;
    }

    // Places the header's image by a qform holding its sform (whose axes are at right angles): the
    // sform's rotation (the third axis reversed by qfac for a left-handed one), the lengths of its
    // axes and its offset, under the sform's code; the sform is no longer used.
    void WriteSformAsQform(unsigned char *header, bool swap, const NiftiSform &sform)
    {
      double rotation[3][3];
      for (int column = 0; column < 3; ++column)
      {
        const double length = Length(sform.columns[column]);
        for (int row = 0; row < 3; ++row)
          rotation[row][column] = sform.columns[column][row] / length;
        PutHeaderValue<float>(header, PixdimAt + 4 + 4 * column, static_cast<float>(length), swap);
        PutHeaderValue<float>(header, QoffsetAt + 4 * column, static_cast<float>(sform.offset[column]), swap);
      }
      const auto &u = rotation;
      const double determinant = u[0][0] * (u[1][1] * u[2][2] - u[1][2] * u[2][1]) -
                                 u[0][1] * (u[1][0] * u[2][2] - u[1][2] * u[2][0]) +
                                 u[0][2] * (u[1][0] * u[2][1] - u[1][1] * u[2][0]);
      const float qfac = determinant < 0 ? -1.0f : 1.0f;
      for (int row = 0; row < 3; ++row)
        rotation[row][2] *= qfac;
      double quaternion[3];
      QuaternionOf(rotation, quaternion);
      for (int i = 0; i < 3; ++i)
        PutHeaderValue<float>(header, QuaternionAt + 4 * i, static_cast<float>(quaternion[i]), swap);
      PutHeaderValue<float>(header, PixdimAt, qfac, swap);
      PutHeaderValue<std::int16_t>(header, QformCodeAt, HeaderValue<std::int16_t>(header, SformCodeAt, swap), swap);
      PutHeaderValue<std::int16_t>(header, SformCodeAt, 0, swap);
    }

    // Whether an image of `dimension` axes (1 or 2), placed by the affine (rows), lies where ITK's
    // image of that dimension holds it: its axes and its offset within the first `dimension` rows
    // (for a 2D image, in the plane z = 0).
    bool HeldInFirstRows(const double affine[3][4], int dimension)
    {
      for (int row = dimension; row < 3; ++row)
      {
        if (affine[row][3] != 0.0)
          return false;
        for (int column = 0; column < dimension; ++column)
          if (affine[row][column] != 0.0)
            return false;
      }
      return true;
    }

    // Mends a NIfTI-1 header (byte order `swap`) so that ITK reads it as nibabel does (see above),
    // and scales values only where nibabel does (a finite slope other than 0; ITK adds the
    // intercept when the slope is 0 or not a number). False when nothing needed to change.
    // Headers the checks refuse (values that are not finite, sheared sforms) are left as they are.
    bool MendNiftiHeader(unsigned char *header, bool swap)
    {
      bool mended = false;
      const int dimension = HeaderValue<std::int16_t>(header, DimAt, swap);
      double affine[3][4];
      const bool placed = NiftiAffine(header, swap, affine);
      const NiftiSform sform = ReadSform(header, swap);
      if (sform.finite && PlacedBySformAlone(header, swap) && ItkImageIO::AxesAtRightAngles(sform.columns))
      {
        WriteSformAsQform(header, swap, sform);
        mended = true;
      }
      // Voxel sizes and offsets as written (nibabel's affine has no unit): ITK would convert the
      // voxel sizes of micrometres (3) and metres (1), and not the offsets.
      const unsigned char units = header[UnitsAt];
      if ((units & 7) == 1 || (units & 7) == 3)
      {
        header[UnitsAt] = static_cast<unsigned char>((units & ~7) | 2); // millimetres
        mended = true;
      }
      // A 2D (or 1D) image that lies outside the plane ITK's image of its dimension holds is read
      // as one slice of a 3D image, in its place.
      if (placed && (dimension == 1 || dimension == 2) && !HeldInFirstRows(affine, dimension))
      {
        PutHeaderValue<std::int16_t>(header, DimAt, 3, swap);
        for (int axis = dimension + 1; axis <= 3; ++axis)
        {
          PutHeaderValue<std::int16_t>(header, DimAt + 2 * axis, 1, swap);
          if (!(HeaderValue<float>(header, PixdimAt + 4 * axis, swap) > 0))
            PutHeaderValue<float>(header, PixdimAt + 4 * axis, 1.0f, swap);
        }
        mended = true;
      }
      const float slope = HeaderValue<float>(header, 112, swap);
      const float intercept = HeaderValue<float>(header, 116, swap);
      if (!(std::isfinite(slope) && slope != 0.0f) && intercept != 0.0f)
      {
        PutHeaderValue<float>(header, 112, 1.0f, swap);
        PutHeaderValue<float>(header, 116, 0.0f, swap);
        mended = true;
      }
      return mended;
    }

    // ---- NRRD and MetaImage ----

    // The position after `lines` more line ends from byte `start` of a file; the file's size when
    // it has fewer.
    std::int64_t SkipLines(const std::string &path, std::int64_t start, std::int64_t lines)
    {
      if (lines <= 0)
        return start;
      CFile file(path);
      if (!file.Get() || std::fseek(file.Get(), static_cast<long>(start), SEEK_SET) != 0)
        return std::max<std::int64_t>(FileSize(path), 0);
      std::int64_t position = start;
      for (int c = std::fgetc(file.Get()); c != EOF; c = std::fgetc(file.Get()))
      {
        ++position;
        if (c == '\n' && --lines == 0)
          break;
      }
      return position;
    }

    // Counts, from byte `start` of a file, the values of text (separated by white space) or the
    // hex digits, up to `limit`.
    std::int64_t CountInText(const std::string &path, std::int64_t start, std::int64_t limit, bool hexDigits)
    {
      CFile file(path);
      if (!file.Get() || std::fseek(file.Get(), static_cast<long>(start), SEEK_SET) != 0)
        return 0;
      std::int64_t count = 0;
      bool inValue = false;
      for (int c = std::fgetc(file.Get()); c != EOF && count < limit; c = std::fgetc(file.Get()))
      {
        if (hexDigits)
        {
          count += std::isxdigit(c) != 0;
          continue;
        }
        const bool space = std::isspace(c) != 0;
        count += !space && !inValue;
        inValue = !space;
      }
      return count;
    }

    void CheckTextValues(const std::string &path, const std::string &voxelPath, std::int64_t start, std::int64_t values)
    {
      const std::int64_t found = CountInText(voxelPath, start, values, false);
      if (found < values)
        mitkThrow() << "Cannot read " << path << ": "
                    << (voxelPath == path ? std::string("the file") : "its voxel file " + voxelPath)
                    << " is cut short (the header promises " << values << " values, the file holds " << found << ")";
    }

    // Bytes the gzip data from byte `start` of a file inflates to (member after member, as zlib's
    // gzread reads them), counting up to `limit` at most; -1 when it is damaged or cut short
    // before that.
    std::int64_t GzipBytesFrom(const std::string &path, std::int64_t start, std::int64_t limit)
    {
      const int descriptor = ::open(path.c_str(), O_RDONLY);
      if (descriptor < 0)
        return -1;
      if (::lseek(descriptor, static_cast<off_t>(start), SEEK_SET) != static_cast<off_t>(start))
      {
        ::close(descriptor);
        return -1;
      }
      const gzFile file = gzdopen(descriptor, "rb");
      if (!file)
      {
        ::close(descriptor);
        return -1;
      }
      const std::int64_t count = RemainingBytes(file, limit);
      gzclose(file);
      return count;
    }

    struct HeaderFields
    {
      std::map<std::string, std::string> values;
      std::int64_t end = -1; // the byte after the header; -1 when not found
    };

    // The fields of a NRRD header: "name: value" lines after the magic line, up to the first
    // empty line; names in lower case. Comments and "key:=value" pairs are skipped.
    HeaderFields ReadNrrdFields(const std::string &path)
    {
      HeaderFields fields;
      std::ifstream in(path, std::ios::binary);
      std::string line;
      bool magicLine = true;
      while (std::getline(in, line))
      {
        if (!line.empty() && line.back() == '\r')
          line.pop_back();
        if (magicLine)
        {
          magicLine = false;
          continue;
        }
        if (line.empty())
        {
          fields.end = static_cast<std::int64_t>(in.tellg());
          break;
        }
        const auto separator = line.find(": ");
        if (line[0] == '#' || separator == std::string::npos || line.find(":=") < separator)
          continue;
        fields.values[ToLower(Trim(line.substr(0, separator)))] = Trim(line.substr(separator + 2));
      }
      return fields;
    }

    // The fields of a MetaImage header: "Name = Value" lines up to ElementDataFile, which ends it.
    HeaderFields ReadMetaImageFields(const std::string &path)
    {
      HeaderFields fields;
      std::ifstream in(path, std::ios::binary);
      std::string line;
      while (std::getline(in, line))
      {
        const auto separator = line.find('=');
        if (separator == std::string::npos)
          continue;
        const std::string name = Trim(line.substr(0, separator));
        fields.values[name] = Trim(line.substr(separator + 1));
        if (name == "ElementDataFile")
        {
          const std::int64_t position = in.tellg();
          fields.end = position >= 0 ? position : FileSize(path);
          break;
        }
      }
      return fields;
    }

    std::string FieldValue(const HeaderFields &fields, std::initializer_list<const char *> names)
    {
      for (const char *name : names)
      {
        const auto found = fields.values.find(name);
        if (found != fields.values.end())
          return found->second;
      }
      return {};
    }

    // A whole number from a header field: `fallback` when the field is missing, nullopt when it is
    // no number or out of range.
    std::optional<std::int64_t> FieldNumber(const HeaderFields &fields,
                                            std::initializer_list<const char *> names,
                                            std::int64_t fallback)
    {
      const std::string text = FieldValue(fields, names);
      if (text.empty())
        return fallback;
      char *end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      if (end == text.c_str() || !(std::abs(value) < 9.0e18))
        return std::nullopt;
      return static_cast<std::int64_t>(value);
    }

    [[noreturn]] void ThrowSpreadOverFiles(const std::string &path)
    {
      mitkThrow() << "Cannot read " << path << ": voxel data spread over several files is not supported";
    }

    // NrrdIO reports voxel data that is cut short, but only after touching all of the image ITK
    // allocated (and it leaks its reading state then): raw data is measured, text counted in
    // values or hex digits, gzip data inflated to count it (with `countCompressed`; otherwise
    // bounded by deflate's ratio).
    void CheckNrrdData(const std::string &path, const itk::ImageIOBase &io, bool countCompressed)
    {
      const HeaderFields fields = ReadNrrdFields(path);
      const std::string dataFile = FieldValue(fields, {"data file", "datafile"});
      if (dataFile.rfind("LIST", 0) == 0 || dataFile.find('%') != std::string::npos)
        ThrowSpreadOverFiles(path);
      const std::string encoding = ToLower(FieldValue(fields, {"encoding"}));
      if (encoding == "bz2" || encoding == "bzip2")
        mitkThrow() << "Cannot read " << path << ": bzip2-compressed NRRD data is not supported";
      const std::string voxelPath = dataFile.empty() ? path : PathBeside(path, dataFile);
      const std::int64_t size = FileSize(voxelPath);
      if (size < 0)
        mitkThrow() << "Cannot read " << path << ": its voxel file " << voxelPath << " cannot be read";
      const auto lineSkip = FieldNumber(fields, {"line skip", "lineskip"}, 0);
      const auto byteSkip = FieldNumber(fields, {"byte skip", "byteskip"}, 0);
      if (!lineSkip || !byteSkip)
        mitkThrow() << "Cannot read " << path << ": the line or byte skip is not a number";
      // Lines are skipped in the file; bytes in the file for raw and text data, in the inflated
      // data for gzip data; a byte skip of -1 puts raw data at the end of the file.
      const std::int64_t start =
        SkipLines(voxelPath, dataFile.empty() ? std::max<std::int64_t>(fields.end, 0) : 0, *lineSkip);
      const std::int64_t skip = std::max<std::int64_t>(*byteSkip, 0);
      const std::int64_t promised = PromisedBytes(io);

      if (encoding == "raw")
      {
        const std::int64_t held = *byteSkip == -1 ? size - start : size - start - skip;
        if (held < promised)
          ThrowCutShort(path, voxelPath, promised, held, false);
      }
      else if (encoding == "ascii" || encoding == "text" || encoding == "txt")
        CheckTextValues(path, voxelPath, SaturatingSum(start, skip), PromisedValues(io));
      else if (encoding == "hex")
      {
        const std::int64_t needed = SaturatingProduct(promised, 2);
        const std::int64_t held = CountInText(voxelPath, SaturatingSum(start, skip), needed, true);
        if (held < needed)
          ThrowCutShort(path, voxelPath, promised, held / 2, false);
      }
      else // gzip, or an encoding NrrdIO knows by another name: bounded as compressed
      {
        const std::int64_t needed = SaturatingSum(promised, skip);
        const bool gzip = encoding == "gzip" || encoding == "gz";
        const std::int64_t held = gzip && countCompressed
                                    ? GzipBytesFrom(voxelPath, start, needed)
                                    : SaturatingProduct(std::max<std::int64_t>(size - start, 0), MaxDeflateRatio);
        if (held < 0)
          mitkThrow() << "Cannot read " << path << ": the compressed voxel data is damaged or cut short";
        if (held < needed)
          ThrowCutShort(path, voxelPath, needed, held, !(gzip && countCompressed));
      }
    }

    // MetaIO reports voxel data that is cut short or does not inflate, but ITK reads such files as
    // if nothing were wrong: raw data is measured, text data counted in values, compressed data
    // inflated to count it (with `countCompressed`; otherwise bounded by deflate's ratio).
    void CheckMetaImageData(const std::string &path, const itk::ImageIOBase &io, bool countCompressed)
    {
      const HeaderFields fields = ReadMetaImageFields(path);
      if (fields.end < 0)
        mitkThrow() << "Cannot read " << path << ": the header names no ElementDataFile";
      const std::string dataFile = FieldValue(fields, {"ElementDataFile"});
      if (dataFile.rfind("LIST", 0) == 0 || dataFile.find('%') != std::string::npos)
        ThrowSpreadOverFiles(path);
      const bool local = ToLower(dataFile) == "local";
      const std::string voxelPath = local ? path : PathBeside(path, dataFile);
      const std::int64_t size = FileSize(voxelPath);
      if (size < 0)
        mitkThrow() << "Cannot read " << path << ": its voxel file " << voxelPath << " cannot be read";
      auto isTrue = [&](const char *name, bool fallback)
      {
        const std::string value = FieldValue(fields, {name});
        return value.empty() ? fallback : value[0] == 'T' || value[0] == 't';
      };
      const bool binary = isTrue("BinaryData", true);
      const bool compressed = isTrue("CompressedData", false);
      const auto headerSize = FieldNumber(fields, {"HeaderSize"}, 0);
      if (!headerSize)
        mitkThrow() << "Cannot read " << path << ": the HeaderSize is not a number";
      // MetaIO skips a HeaderSize from the start of the voxel file; -1 puts raw voxels at its end.
      const std::int64_t start = *headerSize > 0 ? *headerSize : local ? fields.end : 0;
      const std::int64_t promised = PromisedBytes(io);

      if (!binary)
      {
        if (compressed)
          mitkThrow() << "Cannot read " << path << ": compressed voxel data in text form is not supported";
        CheckTextValues(path, voxelPath, start, PromisedValues(io));
        return;
      }
      if (!compressed)
      {
        const std::int64_t available = *headerSize == -1 ? size : size - start;
        if (available < promised)
          ThrowCutShort(path, voxelPath, promised, available, false);
        return;
      }

      if (*headerSize == -1)
        mitkThrow() << "Cannot read " << path << ": compressed voxel data cannot be placed by a HeaderSize of -1";
      const auto statedSize = FieldNumber(fields, {"CompressedDataSize"}, 0);
      if (!statedSize || *statedSize < 0)
        mitkThrow() << "Cannot read " << path << ": the CompressedDataSize is not a size";
      // Without a stated size MetaIO inflates the whole voxel file from its first byte, which for
      // voxels below the header means inflating the header.
      if (*statedSize == 0 && local)
        mitkThrow() << "Cannot read " << path << ": compressed voxel data after the header needs a CompressedDataSize";
      const std::int64_t dataStart = *statedSize == 0 ? 0 : start;
      const std::int64_t stored = *statedSize == 0 ? size : *statedSize;
      if (stored > size - dataStart)
        mitkThrow() << "Cannot read " << path << ": "
                    << (voxelPath == path ? std::string("the file") : "its voxel file " + voxelPath)
                    << " is cut short (the header promises " << stored
                    << " bytes of compressed voxel data, the file holds " << std::max<std::int64_t>(size - dataStart, 0)
                    << ")";
      const std::int64_t inflated = countCompressed ? InflatedBytes(voxelPath, dataStart, stored, promised)
                                                    : SaturatingProduct(stored, MaxDeflateRatio);
      if (inflated < 0)
        mitkThrow() << "Cannot read " << path << ": the compressed voxel data is damaged or cut short";
      if (inflated < promised)
        ThrowCutShort(path, voxelPath, promised, inflated, !countCompressed);
    }

    // The voxel data checks of the formats whose headers ITK reads itself.
    void CheckVoxelData(const std::string &path, const itk::ImageIOBase &io, bool countCompressed)
    {
      const std::string name = io.GetNameOfClass();
      if (name == "NrrdImageIO")
        CheckNrrdData(path, io, countCompressed);
      else if (name == "MetaImageIO")
        CheckMetaImageData(path, io, countCompressed);
    }

    bool IsNiftiIO(const itk::ImageIOBase &io) { return std::string(io.GetNameOfClass()) == "NiftiImageIO"; }

    // The image IO ITK's factory would choose to read the file, except that the NIfTI IO is only
    // asked about files it reads themselves (see NiftiHeaderPath).
    itk::ImageIOBase::Pointer CreateReadIO(const std::string &path)
    {
      for (const auto &object : itk::ObjectFactoryBase::CreateAllInstance("itkImageIOBase"))
      {
        auto *io = dynamic_cast<itk::ImageIOBase *>(object.GetPointer());
        if (!io || (IsNiftiIO(*io) && NiftiHeaderPath(path).empty()))
          continue;
        if (io->CanReadFile(path.c_str()))
          return io;
      }
      return nullptr;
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
    // The image readers and writers come with the framework's other IO services.
    detail::EnsureCoreIOServices();
  }

  void detail::RegisterItkImageServices()
  {
    static ImageServices services;
  }

  namespace
  {
    // ReadImageInformation, counting compressed voxel data exactly when `countCompressed` is true;
    // with `countNifti` false a NIfTI file's compressed data is only bounded (the caller counts it).
    // `path` is checked; ITK reads `itkPath` when one is given (a NIfTI header mended to read as
    // nibabel reads `path`).
    itk::ImageIOBase::Pointer ReadCheckedImageInformation(const std::string &path, bool countCompressed,
                                                          bool countNifti = true, const std::string &itkPath = {})
    {
      ItkImageIO::RegisterServices();
      itk::ImageIOBase::Pointer io = CreateReadIO(path);
      if (!io)
      {
        // A file named as NIfTI that ITK's NIfTI IO does not take: tell what is wrong with its header.
        if (!NiftiHeaderPath(path).empty())
          CheckNiftiFile(path, false);
        mitkThrow() << "Cannot read " << path
                    << ": not an image file ITK can read (unknown format or unreadable header)";
      }
      if (IsNiftiIO(*io))
        CheckNiftiFile(path, countCompressed && countNifti);
      try
      {
        io->SetFileName(itkPath.empty() ? path : itkPath);
        io->ReadImageInformation();
      }
      catch (const itk::ExceptionObject &e)
      {
        // ITK's NIfTI IO takes only affines whose columns are at right angles.
        if (IsNiftiIO(*io) && std::strstr(e.GetDescription(), "orthonormal direction cosines"))
          mitkThrow() << "Cannot read " << path
                      << ": the image's axes are not perpendicular (its affine is sheared); only images whose axes "
                         "are at right angles can be opened";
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
        std::string problem = VoxelSizeProblem(i, io->GetSpacing(i));
        if (problem.empty())
          problem = OriginProblem(i, io->GetOrigin(i));
        if (!problem.empty())
          mitkThrow() << "Cannot read " << path << ": " << problem;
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
      if (!ItkImageIOTyped::HasImagePixelType(*io))
        mitkThrow() << "Cannot read " << path << ": pixel type " << PixelDescription(*io) << " is not supported";
      CheckVoxelData(path, *io, countCompressed);
      return io;
    }
  } // namespace

  namespace
  {
    // nifti looks for a single file's voxels by its base name, uncompressed first: given
    // "a.nii.gz" it reads the voxels of an "a.nii" lying beside it. Such a file is read through a
    // link of its own in a private folder. A NIfTI-1 header that ITK would place or scale
    // otherwise than nibabel (see MendNiftiHeader) reaches ITK mended, as the header of a pair in
    // the private folder whose voxel file links to the file's voxels; the original header is
    // checked, ITK never reads it. Messages name the file as the user did.
    class NiftiPrivateName
    {
    public:
      explicit NiftiPrivateName(const std::string &path) : m_Path(path)
      {
        const std::string extension = NiftiExtension(path);
        if (ToLower(extension) == ".nii.gz" &&
            IsRegularFile(path.substr(0, path.size() - extension.size()) + extension.substr(0, 4)))
          m_Read = Link(path, "image" + extension);
        Mend();
      }
      ~NiftiPrivateName()
      {
        std::error_code error;
        if (!m_Folder.empty())
          std::filesystem::remove_all(m_Folder, error);
      }
      NiftiPrivateName(const NiftiPrivateName &) = delete;
      NiftiPrivateName &operator=(const NiftiPrivateName &) = delete;

      // The name to check.
      const std::string &Checked() const { return m_Read.empty() ? m_Path : m_Read; }
      // The name ITK reads.
      const std::string &ItkRead() const { return m_Mended.empty() ? Checked() : m_Mended; }

      // Runs `read`, naming the user's file in what it throws.
      template <class F>
      auto Run(F &&read) const
      {
        try
        {
          return read();
        }
        catch (const Exception &e)
        {
          if (m_Folder.empty())
            throw;
          std::string description = e.GetDescription();
          for (const std::string &name : m_Names)
            for (std::size_t at = description.find(name); at != std::string::npos;
                 at = description.find(name, at + m_Path.size()))
              description.replace(at, name.size(), m_Path);
          throw Exception(e.GetFile(), e.GetLine(), description.c_str(), e.GetLocation());
        }
      }

    private:
      void MakeFolder()
      {
        if (!m_Folder.empty())
          return;
        std::string folder = (std::filesystem::temp_directory_path() / "zelto-nifti-XXXXXX").string();
        if (!mkdtemp(folder.data()))
          mitkThrow() << "Cannot read " << m_Path << ": no private folder to read it from (" << std::strerror(errno)
                      << ")";
        m_Folder = folder;
      }

      // A link named `name` in the private folder to `file`.
      std::string Link(const std::string &file, const std::string &name)
      {
        MakeFolder();
        const std::string link = m_Folder + "/" + name;
        std::error_code error;
        std::filesystem::create_symlink(std::filesystem::absolute(file, error), link, error);
        if (error)
          mitkThrow() << "Cannot read " << m_Path << ": " << error.message();
        m_Names.push_back(link);
        return link;
      }

      // Gives ITK a mended header when the file's NIfTI-1 header needs one. A header that cannot
      // be read, or whose voxels are not where nifti looks, is left to the checks to refuse.
      void Mend()
      {
        const std::string headerPath = NiftiHeaderPath(Checked());
        unsigned char header[348];
        if (headerPath.empty() || ReadNiftiStart(headerPath, header, sizeof(header)) != sizeof(header))
          return;
        const bool swap = HeaderValue<std::int32_t>(header, 0, false) != 348;
        if (swap && HeaderValue<std::int32_t>(header, 0, true) != 348)
          return;
        const unsigned char *magic = header + 344;
        if (magic[0] != 'n' || (magic[1] != '+' && magic[1] != 'i') || magic[2] != '1' || magic[3] != '\0')
          return;
        const bool singleFile = magic[1] == '+';
        const float voxelOffset = HeaderValue<float>(header, 108, swap);
        const std::string voxelPath = NiftiVoxelPath(headerPath, singleFile);
        if (voxelPath.empty() || !(voxelOffset >= -2147483648.0f && voxelOffset < 2147483648.0f) ||
            !MendNiftiHeader(header, swap))
          return;
        // The header of a pair, with the voxels where the file's header puts them.
        header[345] = 'i';
        if (singleFile)
          PutHeaderValue<float>(header, 108, std::max(std::trunc(voxelOffset), 348.0f), swap);
        Link(voxelPath, IsGzipName(voxelPath) ? "image.img.gz" : "image.img");
        const std::string mended = m_Folder + "/image.hdr";
        const int cause = SceneArchive::WriteFile(mended, O_CREAT | O_EXCL, 0600, reinterpret_cast<const char *>(header),
                                                  sizeof(header));
        if (cause != 0)
          mitkThrow() << "Cannot read " << m_Path << ": no private copy of its header (" << std::strerror(cause)
                      << ")";
        m_Names.push_back(mended);
        m_Mended = mended;
      }

      std::string m_Path;
      std::string m_Folder;
      std::string m_Read;
      std::string m_Mended;
      // The private names, each standing for the user's file in messages.
      std::vector<std::string> m_Names;
    };
  } // namespace

  namespace
  {
    Image::Pointer ReadCheckedImage(const std::string &path, const std::string &itkPath)
    {
      // Compressed NIfTI voxel data is inflated once more to count it (nifti fills what is missing
      // with zeros); the count runs beside ITK's read, which the deflate bound already made safe to
      // allocate for, and a file cut short is refused once both are done.
      itk::ImageIOBase::Pointer io = ReadCheckedImageInformation(path, true, false, itkPath);
      std::future<void> niftiCount;
      if (IsNiftiIO(*io))
        niftiCount = std::async(std::launch::async, [path] { CheckNiftiFile(path, true); });
      const unsigned int dimension = ImageDimensionFor(io->GetNumberOfDimensions());
      Image::Pointer image;
      try
      {
        try
        {
          image = ItkImageIOTyped::Read(io, itkPath, dimension);
        }
        catch (...)
        {
          if (niftiCount.valid())
            niftiCount.get(); // the count's refusal says more than ITK's failure
          throw;
        }
        if (niftiCount.valid())
          niftiCount.get();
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
  } // namespace

  itk::SmartPointer<itk::ImageIOBase> ItkImageIO::ReadImageInformation(const std::string &path)
  {
    const NiftiPrivateName name(path);
    return name.Run([&] { return ReadCheckedImageInformation(name.Checked(), false, true, name.ItkRead()); });
  }

  Image::Pointer ItkImageIO::ReadImage(const std::string &path)
  {
    const NiftiPrivateName name(path);
    return name.Run([&] { return ReadCheckedImage(name.Checked(), name.ItkRead()); });
  }

  namespace
  {
    // Formats that write a header and a data file which the header names or finds beside it:
    // written in place, since a header written under another name may point to that name.
    bool WritesSeveralFiles(const std::string &path)
    {
      const std::string lower = ToLower(path);
      if (HasNiftiExtension(lower, ".hdr") || HasNiftiExtension(lower, ".img"))
        return true;
      return EndsWith(lower, ".mhd") || EndsWith(lower, ".nhdr");
    }
  } // namespace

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
    const auto write = [&](const std::string &file)
    {
      bool written = false;
      try
      {
        written = ItkImageIOTyped::Write(image, io, file);
      }
      catch (const itk::ExceptionObject &e)
      {
        const std::string description = e.GetDescription();
        if (description.find(file) != std::string::npos)
          mitkThrow() << description;
        mitkThrow() << "Cannot write " << file << ": " << description;
      }
      if (!written)
        mitkThrow() << "Cannot write " << file << ": images of pixel type " << image->GetPixelType().GetTypeAsString()
                    << " and dimension " << image->GetDimension() << " are not supported";
      // ITK's NIfTI and MetaImage IOs report no failed write (a full disk, say): the file must
      // hold all that its header promises.
      try
      {
        ReadCheckedImageInformation(file, true);
      }
      catch (const itk::ExceptionObject &e)
      {
        // The cause the IO did not tell (a full disk), found by writing more to the file.
        const std::string cause = WriteFailureCause(file);
        if (!cause.empty())
          mitkThrow() << "Cannot write " << file << ": " << cause;
        mitkThrow() << "Cannot write " << file << ": the file was not written in full (" << e.GetDescription() << ")";
      }
    };
    // A single file replaces the one it is named after only once it is whole.
    if (WritesSeveralFiles(path))
      write(path);
    else
      WriteReplacing(path, write);
  }

  bool ItkImageIO::AxesAtRightAngles(const double columns[3][3])
  {
    double lengths[3];
    for (int c = 0; c < 3; ++c)
    {
      lengths[c] = Length(columns[c]);
      if (!std::isfinite(lengths[c]) || !(lengths[c] > 0))
        return false;
    }
    // A header holds each value to a float's rounding (a 2^-24 part of it, or below a float's normal
    // range half its smallest step), which leaves the cosine of two axes at right angles within a
    // few 1e-7 of 0; 1e-5 takes what any writer rounds and refuses every visible shear.
    for (int i = 0; i < 3; ++i)
      for (int j = i + 1; j < 3; ++j)
      {
        const double dot = columns[i][0] * columns[j][0] + columns[i][1] * columns[j][1] + columns[i][2] * columns[j][2];
        if (!(std::abs(dot) <= 1e-5 * lengths[i] * lengths[j] +
                                  2.0 * std::numeric_limits<float>::denorm_min() * (lengths[i] + lengths[j])))
          return false;
      }
    return true;
  }

  std::string ItkImageIO::GridProblem(const double columns[3][3], const double origin[3])
  {
    for (unsigned int axis = 0; axis < 3; ++axis)
    {
      std::string problem = VoxelSizeProblem(axis, Length(columns[axis]));
      if (problem.empty())
        problem = OriginProblem(axis, origin[axis]);
      if (!problem.empty())
        return problem;
    }
    if (!AxesAtRightAngles(columns))
      return "the axes are not at right angles, which an image file placed by a rotation and voxel sizes cannot hold";
    return {};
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
