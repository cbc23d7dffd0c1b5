/*
 * Reads and writes TrackVis .trk tractograms and keeps their header in a poly data's field data so
 * it can be written back. Reading parses the fixed 1000-byte header, takes the file's byte order
 * from hdr_size, and builds one affine from the file's voxmm coordinates to world LPS out of the
 * voxel sizes, voxel order and vox_to_ras. The streamline records are then read in buffered
 * chunks: a serial pass finds each record's bytes and its place in the output, and a parallel pass
 * copies, byte-swaps and transforms points, scalars and properties into arrays sized for the most
 * the data could hold, which are shrunk at the end. Writing picks a header (the one given, the one
 * kept in the poly data, or one fitted to the point bounds), checks every line and array, and
 * works out each streamline's byte offset, so that blocks of streamlines can be converted in
 * parallel and written at their own places. WriteTrk hands this work a path chosen by
 * mitk::WriteReplacing.
 */
#include "TrkFile.h"

#include "ByteOrder.h"
#include "LargeArrays.h"
#include "TractogramFileHelpers.h"

#include <mitkException.h>
#include <mitkImage.h>
#include <mitkTemporaryOutput.h>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFieldData.h>
#include <vtkFloatArray.h>
#include <vtkDoubleArray.h>
#include <vtkIntArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStringArray.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace Zelto
{
  namespace Tractogram
  {
    namespace
    {
      using Matrix4 = std::array<std::array<double, 4>, 4>;

      // The header always has this size: hdr_size must equal it in one byte order or the other,
      // and the streamline records start right after it.
      constexpr std::size_t HeaderSize = 1000;
      // Each name table holds 10 fields of 20 bytes, 200 bytes in all: the scalar names at 38 run
      // to 237, just before the property count at 238.
      constexpr int MaxNamedArrays = 10;
      constexpr std::size_t NameLength = 20;

      // Byte offsets of the header fields.
      constexpr std::size_t OffsetIdString = 0;
      // Three int16 dimensions take bytes 6 to 11, three float voxel sizes 12 to 23 and three
      // float origin values 24 to 35.
      constexpr std::size_t OffsetDimensions = 6;
      constexpr std::size_t OffsetVoxelSizes = 12;
      constexpr std::size_t OffsetOrigin = 24;
      constexpr std::size_t OffsetScalarCount = 36;
      // 38 + 10 * 20 = 238, so the property count follows the scalar names directly; the property
      // names likewise end at 440.
      constexpr std::size_t OffsetScalarNames = 38;
      constexpr std::size_t OffsetPropertyCount = 238;
      constexpr std::size_t OffsetPropertyNames = 240;
      // Sixteen floats in row order, bytes 440 to 503.
      constexpr std::size_t OffsetVoxelToRas = 440;
      // Read as up to 4 bytes up to the first NUL; only 3 bytes are written.
      constexpr std::size_t OffsetVoxelOrder = 948;
      // n_count, version and hdr_size are int32 values, the last 12 bytes of the header.
      constexpr std::size_t OffsetStreamlineCount = 988;
      constexpr std::size_t OffsetVersion = 992;
      constexpr std::size_t OffsetHeaderSize = 996;

      // Names of the field-data arrays that keep the header in a poly data.
      constexpr const char *FieldDimensions = "TrkDimensions";
      // SetTrkHeader writes these five arrays and GetTrkHeader reads them; a header is found only
      // when all five are present with the expected type and size.
      constexpr const char *FieldVoxelSizes = "TrkVoxelSizes";
      constexpr const char *FieldOrigin = "TrkOrigin";
      constexpr const char *FieldVoxelToRas = "TrkVoxelToRas";
      constexpr const char *FieldVoxelOrder = "TrkVoxelOrder";

      // Reverses the byte representation through memcpy, so it works for int16, int32 and float
      // alike without aliasing a value through another type.
      template <typename T>
      T SwapBytes(T value)
      {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        std::reverse(bytes, bytes + sizeof(T));
        std::memcpy(&value, bytes, sizeof(T));
        return value;
      }

      // Values of a given byte order in a byte buffer.
      class ByteView
      {
      public:
        // m_Swap is true when the data's byte order differs from the host's, so Get always returns
        // values in host order.
        ByteView(const unsigned char *data, bool littleEndian)
          : m_Data(data), m_Swap(littleEndian != HostIsLittleEndian())
        {
        }

        // The bytes from offset to offset + sizeof(T) must lie inside the buffer; memcpy reads
        // them whatever their alignment.
        template <typename T>
        T Get(std::size_t offset) const
        {
          T value;
          std::memcpy(&value, m_Data + offset, sizeof(T));
          return m_Swap ? SwapBytes(value) : value;
        }

      private:
        const unsigned char *m_Data;
        bool m_Swap;
      };

      // Little-endian values into a byte buffer.
      template <typename T>
      void PutLittleEndian(std::vector<unsigned char> &buffer, std::size_t offset, T value)
      {
        // The buffer must hold offset + sizeof(T) bytes; the value is swapped first on a
        // big-endian host, so the file is little-endian on every host.
        if (!HostIsLittleEndian())
          value = SwapBytes(value);
        std::memcpy(buffer.data() + offset, &value, sizeof(T));
      }

      // Owns a stdio file opened for binary reading, the file's size taken at opening and the
      // number of bytes taken through Read; ReadTrk reads only the header through Read and the
      // rest by position through Descriptor, so Position stays at the end of the header.
      class InputFile
      {
      public:
        explicit InputFile(const std::string &path) : m_Path(path)
        {
          std::error_code error;
          // False covers a missing path, a directory and a failed query alike, all reported with
          // the same message.
          if (!std::filesystem::is_regular_file(path, error))
            mitkThrow() << "TrackVis file \"" << path << "\" does not exist or is not a regular file.";
          // The size is taken once; Remaining, the header size check and every bound in ReadTrk
          // use this value.
          m_Size = std::filesystem::file_size(path, error);
          if (error)
            mitkThrow() << "Cannot read the size of TrackVis file \"" << path << "\": " << error.message();
          m_File = std::fopen(path.c_str(), "rb");
          if (!m_File)
            mitkThrow() << "Cannot open TrackVis file \"" << path << "\" for reading: " << std::strerror(errno);
          // A 1 MiB stdio buffer for the reads through Read.
          std::setvbuf(m_File, nullptr, _IOFBF, 1 << 20);
        }
        // Every constructed object holds an open file: each failure in the constructor throws
        // before construction finishes, so the destructor never sees a null m_File.
        ~InputFile() { std::fclose(m_File); }
        InputFile(const InputFile &) = delete;
        InputFile &operator=(const InputFile &) = delete;

        std::uint64_t Size() const { return m_Size; }
        // The descriptor lets ReadTrk read at explicit offsets, apart from the stdio position.
        int Descriptor() const { return fileno(m_File); }
        std::uint64_t Position() const { return m_Position; }
        // Unsigned: it assumes Position never exceeds Size, which holds while callers check the
        // size before reading.
        std::uint64_t Remaining() const { return m_Size - m_Position; }

        // Callers check Remaining() first, so a short read means the file changed or failed.
        void Read(void *destination, std::size_t bytes)
        {
          if (bytes == 0)
            return;
          // Any short read throws with the byte where it began; m_Position only advances after a
          // full read.
          if (std::fread(destination, 1, bytes, m_File) != bytes)
            mitkThrow() << "Reading TrackVis file \"" << m_Path << "\" failed at byte " << m_Position << ".";
          m_Position += bytes;
        }

      private:
        // Kept only for the messages of the exceptions Read throws.
        std::string m_Path;
        std::FILE *m_File = nullptr;
        std::uint64_t m_Size = 0;
        std::uint64_t m_Position = 0;
      };

      // The 4x4 identity, the starting point of every affine built here.
      Matrix4 Identity()
      {
        Matrix4 m{};
        for (int i = 0; i < 4; ++i)
          m[i][i] = 1.;
        return m;
      }

      // Returns a * b, so applied to a point b acts first; ComputeVoxmmToRas relies on this order
      // when it chains its steps.
      Matrix4 Multiply(const Matrix4 &a, const Matrix4 &b)
      {
        Matrix4 m{};
        for (int i = 0; i < 4; ++i)
          for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
              m[i][j] += a[i][k] * b[k][j];
        return m;
      }

      // Cofactor expansion along the first row.
      double Determinant3(const double m[3][3])
      {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
      }

      // Inverse of a 3x3 matrix with a determinant that is not 0.
      void Invert3(const double m[3][3], double inverse[3][3])
      {
        // The adjugate divided by the determinant; a determinant of 0 gives infinite or NaN
        // entries, so callers first rule it out (OrientationOfAffine checks it before its
        // iterations).
        const double det = Determinant3(m);
        inverse[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
        inverse[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
        inverse[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
        inverse[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
        inverse[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
        inverse[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
        inverse[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
        inverse[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
        inverse[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
      }

      // Inverse of an affine matrix (last row 0 0 0 1) whose 3x3 block is invertible.
      Matrix4 InvertAffine(const Matrix4 &m)
      {
        // For an affine [A t] the inverse is [A^-1, -A^-1 t]; for example A = 2I and t = (4, 0, 0)
        // give 0.5I and (-2, 0, 0).
        double linear[3][3];
        double inverse[3][3];
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j)
            linear[i][j] = m[i][j];
        Invert3(linear, inverse);
        Matrix4 result = Identity();
        for (int i = 0; i < 3; ++i)
        {
          for (int j = 0; j < 3; ++j)
            result[i][j] = inverse[i][j];
          // The translation of the inverse: minus the inverted 3x3 block applied to the original
          // translation column.
          result[i][3] = -(inverse[i][0] * m[0][3] + inverse[i][1] * m[1][3] + inverse[i][2] * m[2][3]);
        }
        return result;
      }

      // An orientation: for each input (voxel) axis, the world axis it runs along and its sign.
      struct Orientation
      {
        // axis[i] is the world axis (0 x, 1 y, 2 z) of voxel axis i, and flip[i] is +1 or -1 for
        // the sense it runs along that axis.
        int axis[3];
        int flip[3];
      };

      // The orientation of the voxel axes of `affine`, found as nibabel finds it: the orthogonal
      // polar factor of the column-normalised 3x3 block, then per voxel axis the world axis
      // with the largest component, each world axis used once. False when the directions are not
      // distinct.
      bool OrientationOfAffine(const Matrix4 &affine, Orientation &orientation)
      {
        // Each column is divided by its length, which removes the voxel size and leaves only the
        // direction: a column (0, -2, 0) becomes (0, -1, 0).
        double rs[3][3];
        for (int j = 0; j < 3; ++j)
        {
          double zoom = 0.;
          for (int i = 0; i < 3; ++i)
            zoom += affine[i][j] * affine[i][j];
          zoom = std::sqrt(zoom);
          // A zero column has no direction, and dividing by its zero length would give NaN.
          if (zoom == 0.)
            return false;
          for (int i = 0; i < 3; ++i)
            rs[i][j] = affine[i][j] / zoom;
        }
        // A near-singular block would make Invert3 in the iteration below divide by almost zero.
        if (std::abs(Determinant3(rs)) < 1e-12)
          return false;
        // Newton iteration X <- (X + X^-T) / 2 converges to the orthogonal polar factor.
        double r[3][3];
        std::memcpy(r, rs, sizeof(r));
        // inverse[j][i] is the transpose of the inverse, X^-T; an already orthogonal matrix equals
        // its X^-T and is unchanged on the first step. At most 100 steps, stopping once no entry
        // moves by 1e-15 or more.
        for (int iteration = 0; iteration < 100; ++iteration)
        {
          double inverse[3][3];
          Invert3(r, inverse);
          double change = 0.;
          for (int i = 0; i < 3; ++i)
          {
            for (int j = 0; j < 3; ++j)
            {
              const double next = 0.5 * (r[i][j] + inverse[j][i]);
              change = std::max(change, std::abs(next - r[i][j]));
              r[i][j] = next;
            }
          }
          if (change < 1e-15)
            break;
        }
        // Greedy over voxel axes 0, 1, 2 in turn: each takes the world row with the largest
        // absolute value in its column, with ties kept on the lower row since the comparison is
        // strict. The chosen row is then zeroed so no later axis can take it. Example: columns (0,
        // -1, 0), (0, 0, 1), (1, 0, 0) give axis 0 on y with flip -1, axis 1 on z with +1 and axis
        // 2 on x with +1.
        for (int in = 0; in < 3; ++in)
        {
          int out = 0;
          bool allZero = true;
          for (int i = 0; i < 3; ++i)
          {
            // With earlier rows zeroed, a column may be left with only near-zero values and no
            // world axis of its own, so the orientation fails.
            if (std::abs(r[i][in]) > 1e-8)
              allZero = false;
            if (std::abs(r[i][in]) > std::abs(r[out][in]))
              out = i;
          }
          if (allZero)
            return false;
          orientation.axis[in] = out;
          orientation.flip[in] = r[out][in] < 0 ? -1 : 1;
          for (int j = 0; j < 3; ++j)
            r[out][j] = 0.;
        }
        return true;
      }

      // "LAS" and the like; false for anything that is not three distinct axes.
      bool OrientationOfVoxelOrder(const std::string &order, Orientation &orientation)
      {
        // Anything but exactly three letters is refused, so an order string of length 0 or 4 never
        // gets here as valid.
        if (order.size() != 3)
          return false;
        bool used[3] = {false, false, false};
        for (int i = 0; i < 3; ++i)
        {
          const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(order[i])));
          const char *labels = "LRPAIS";
          // std::strchr would find the string's own terminating NUL for '\0', so a NUL is turned
          // away before the search.
          const char *found = c != '\0' ? std::strchr(labels, c) : nullptr;
          if (!found)
            return false;
          const int index = static_cast<int>(found - labels);
          orientation.axis[i] = index / 2;
          orientation.flip[i] = index % 2 == 0 ? -1 : 1;
          // A repeated axis such as "LRS" is refused; each world axis must be used exactly once.
          if (used[orientation.axis[i]])
            return false;
          used[orientation.axis[i]] = true;
        }
        return true;
      }

      // Builds the affine from voxmm coordinates (millimetres in the header's voxel order) to RAS:
      // scale to voxel units, shift by half a voxel to voxel centres, reorder and flip to the
      // voxel axes of vox_to_ras, then apply vox_to_ras. On failure it returns false with a reason
      // in `error` and leaves `result` untouched.
      bool ComputeVoxmmToRas(const TrkHeader &header, Matrix4 &result, std::string &error)
      {
        for (int i = 0; i < 3; ++i)
        {
          // A zero or negative size would break the 1 / size scale below; NaN and infinity are
          // refused too.
          if (!std::isfinite(header.voxelSizes[i]) || header.voxelSizes[i] <= 0.f)
          {
            error = "voxel size " + std::to_string(header.voxelSizes[i]) + " along axis " + std::to_string(i) +
                    " is not a positive finite number";
            return false;
          }
        }
        for (const auto &row : header.voxelToRas)
        {
          for (double value : row)
          {
            // A NaN or infinite entry would spread through the products and the polar iteration.
            if (!std::isfinite(value))
            {
              error = "vox_to_ras holds a value that is not finite";
              return false;
            }
          }
        }
        Orientation affineOrientation;
        if (!OrientationOfAffine(header.voxelToRas, affineOrientation))
        {
          error = "vox_to_ras is singular or its axis directions cannot be determined";
          return false;
        }
        Orientation headerOrientation;
        if (!OrientationOfVoxelOrder(header.voxelOrder, headerOrientation))
        {
          error = "voxel order \"" + header.voxelOrder + "\" is not a valid orientation";
          return false;
        }

        // voxmm -> voxel corner coordinates -> voxel centre coordinates.
        Matrix4 scale = Identity();
        // Example: voxel size 2, voxmm 3 becomes 1.5 voxels, and the shift below makes it 1.0, the
        // centre of voxel 1, which covers voxmm 2 to 4.
        for (int i = 0; i < 3; ++i)
          scale[i][i] = 1. / static_cast<double>(header.voxelSizes[i]);
        Matrix4 shift = Identity();
        for (int i = 0; i < 3; ++i)
          shift[i][3] = -0.5;

        // The reordering from the header's voxel order to the affine's: for each header axis,
        // the affine axis it corresponds to and whether it is flipped.
        int transpose[3] = {0, 0, 0};
        int flip[3] = {1, 1, 1};
        // For each axis of the affine, the header axis that runs along the same world axis; both
        // orientations use each world axis once, so every header axis is matched once. Example:
        // header "LPS" against an identity vox_to_ras gives transpose {0, 1, 2} and flip {-1, -1,
        // 1}.
        for (int end = 0; end < 3; ++end)
        {
          for (int start = 0; start < 3; ++start)
          {
            if (headerOrientation.axis[start] == affineOrientation.axis[end])
            {
              transpose[start] = end;
              flip[start] = headerOrientation.flip[start] == affineOrientation.flip[end] ? 1 : -1;
              break;
            }
          }
        }
        // The affine that undoes this reordering (flips about the volume's centre).
        Matrix4 reorder{};
        for (int i = 0; i < 3; ++i)
          reorder[i][transpose[i]] = 1.;
        reorder[3][3] = 1.;
        Matrix4 undoFlip = Identity();
        for (int i = 0; i < 3; ++i)
        {
          // With this centre, a flip of -1 maps c to -c + (dimension - 1): for dimension 100,
          // voxel 0 goes to 99 and 99 to 0; a flip of +1 leaves the offset at 0.
          const double centre = -(static_cast<double>(header.dimensions[i]) - 1.) / 2.;
          undoFlip[i][i] = flip[i];
          undoFlip[i][3] = flip[i] * centre - centre;
        }
        const Matrix4 toAffineVoxels = Multiply(undoFlip, reorder);

        // Applied to a point, the steps run in the order scale, shift, reorder with flips, then
        // vox_to_ras, because Multiply(a, b) applies b first.
        Matrix4 affine = Multiply(shift, scale);
        affine = Multiply(toAffineVoxels, affine);
        affine = Multiply(header.voxelToRas, affine);
        // Every entry is rounded to float precision, so reading and writing use the same values a
        // float header would hold.
        for (auto &row : affine)
          for (double &value : row)
            value = static_cast<double>(static_cast<float>(value));
        result = affine;
        return true;
      }

      // From RAS+ to LPS: negate the first two rows.
      Matrix4 RasToLps(Matrix4 m)
      {
        // The same as multiplying on the left by diag(-1, -1, 1, 1): the x and y outputs change
        // sign, translation included.
        for (int i = 0; i < 2; ++i)
          for (int j = 0; j < 4; ++j)
            m[i][j] = -m[i][j];
        return m;
      }

      // In place on `count` packed xyz triplets; the three coordinates are copied into doubles
      // first, so overwriting x does not alter the y and z results.
      void TransformPoints(const Matrix4 &m, float *xyz, std::size_t count)
      {
        for (std::size_t p = 0; p < count; ++p, xyz += 3)
        {
          const double x = xyz[0];
          const double y = xyz[1];
          const double z = xyz[2];
          for (int i = 0; i < 3; ++i)
            xyz[i] = static_cast<float>(m[i][0] * x + m[i][1] * y + m[i][2] * z + m[i][3]);
        }
      }

      // A named run of columns (scalars per point or properties per streamline).
      struct Column
      {
        // Unique among the names of one table, see UniqueName.
        std::string name;
        int count;
      };

      // Appends _2, _3 and so on until the name is unused, then records it: "fa", "fa", "fa"
      // become "fa", "fa_2", "fa_3".
      std::string UniqueName(std::string name, std::set<std::string> &used)
      {
        std::string candidate = name;
        for (int i = 2; used.count(candidate); ++i)
          candidate = name + "_" + std::to_string(i);
        used.insert(candidate);
        return candidate;
      }

      // The columns named in a scalar_name or property_name table: a field holds a name, or a name,
      // a NUL and the number of columns (in decimal, as nibabel writes it, or as one byte); an
      // empty field names nothing. Columns left unnamed are kept under `restName`.
      std::vector<Column> DecodeColumns(const unsigned char *names, int total, const std::string &restName,
                                        const std::string &path, const char *what)
      {
        std::vector<Column> columns;
        // A count of zero or less gives no columns, whatever the name fields hold.
        if (total <= 0)
          return columns;
        std::set<std::string> used;
        int named = 0;
        for (int f = 0; f < MaxNamedArrays; ++f)
        {
          // Field f starts f * 20 bytes into the table.
          const char *field = reinterpret_cast<const char *>(names + f * NameLength);
          std::size_t length = NameLength;
          // Trailing NULs are dropped: "fa" padded with NULs gives "fa" with no suffix, while
          // "md", NUL, "3" keeps the inner NUL and reads as suffix "3".
          while (length > 0 && field[length - 1] == '\0')
            --length;
          if (length == 0)
            continue;
          const std::string text(field, length);
          const std::size_t nul = text.find('\0');
          std::string name = text.substr(0, nul);
          int count = 1;
          if (nul != std::string::npos)
          {
            const std::string suffix = text.substr(nul + 1);
            // At most five digits keep std::stoi within range (99999 at most). A single decimal
            // digit is read as its number, not as its byte value, since the digits test comes
            // first.
            const bool digits = !suffix.empty() && suffix.size() <= 5 && // up to the header's 16-bit count
                                std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (digits)
              count = std::stoi(suffix);
            else if (suffix.size() == 1)
              count = static_cast<unsigned char>(suffix[0]);
            else
              mitkThrow() << "TrackVis file \"" << path << "\": " << what << " field " << f
                          << " holds characters after its name that are not a column count.";
          }
          // A field with count 0 names nothing and takes no columns.
          if (count == 0)
            continue;
          named += count;
          // The running total is checked after each field, so the throw happens at the first field
          // that overshoots.
          if (named > total)
            mitkThrow() << "TrackVis file \"" << path << "\": the " << what << " names describe more columns than the "
                        << total << " the header declares.";
          // A field with an empty name before its NUL takes restName.
          columns.push_back({UniqueName(name.empty() ? restName : name, used), count});
        }
        // Columns not claimed by any name go into one more column under restName: a total of 5
        // with "fa" and "md" with count 2 gives fa (1), md (2) and scalars (2).
        if (named < total)
          columns.push_back({UniqueName(restName, used), total - named});
        return columns;
      }

      // Holds everything ReadTrk needs from the header; voxmmToLps maps file coordinates straight
      // to world LPS.
      struct ParsedHeader
      {
        TrkHeader header;
        bool littleEndian = true;
        int version = 2;
        std::int64_t streamlineCount = 0;
        int scalarCount = 0;
        int propertyCount = 0;
        std::vector<Column> scalars;
        std::vector<Column> properties;
        Matrix4 voxmmToLps;
      };

      ParsedHeader ParseTrkHeader(InputFile &file, const std::string &path)
      {
        // Checked before reading, so a short file gets a clear message rather than a failed read.
        if (file.Size() < HeaderSize)
          mitkThrow() << "TrackVis file \"" << path << "\" has " << file.Size() << " bytes, fewer than its "
                      << HeaderSize << "-byte header.";
        unsigned char bytes[HeaderSize];
        file.Read(bytes, HeaderSize);
        // Only the five letters are compared; byte 5 of the id string is not checked.
        if (std::memcmp(bytes + OffsetIdString, "TRACK", 5) != 0)
          mitkThrow() << "File \"" << path << "\" is not a TrackVis file: its id string is not \"TRACK\".";

        ParsedHeader parsed;
        parsed.littleEndian = true;
        // hdr_size read little-endian; when it is not 1000 the big-endian reading is tried, and
        // when neither matches both readings go into the message.
        if (ByteView(bytes, true).Get<std::int32_t>(OffsetHeaderSize) != static_cast<std::int32_t>(HeaderSize))
        {
          parsed.littleEndian = false;
          const auto size = ByteView(bytes, false).Get<std::int32_t>(OffsetHeaderSize);
          if (size != static_cast<std::int32_t>(HeaderSize))
            mitkThrow() << "TrackVis file \"" << path << "\": hdr_size is "
                        << ByteView(bytes, true).Get<std::int32_t>(OffsetHeaderSize) << " (or " << size
                        << " in the other byte order), not " << HeaderSize << ".";
        }
        // Every later field is read in the byte order found above.
        const ByteView view(bytes, parsed.littleEndian);

        // Checked before vox_to_ras is read, since version 1 decides whether vox_to_ras is used.
        parsed.version = view.Get<std::int32_t>(OffsetVersion);
        if (parsed.version != 1 && parsed.version != 2)
          mitkThrow() << "TrackVis file \"" << path << "\": version " << parsed.version
                      << " is not supported (only 1 and 2 are).";
        // n_count 0 means the count was not recorded: ReadTrk then reads records until the end of
        // the file.
        parsed.streamlineCount = view.Get<std::int32_t>(OffsetStreamlineCount);
        if (parsed.streamlineCount < 0)
          mitkThrow() << "TrackVis file \"" << path << "\": n_count is negative (" << parsed.streamlineCount << ").";
        // Both counts are int16 in the header; a negative one is refused below.
        parsed.scalarCount = view.Get<std::int16_t>(OffsetScalarCount);
        parsed.propertyCount = view.Get<std::int16_t>(OffsetPropertyCount);
        if (parsed.scalarCount < 0 || parsed.propertyCount < 0)
          mitkThrow() << "TrackVis file \"" << path << "\": n_scalars (" << parsed.scalarCount << ") or n_properties ("
                      << parsed.propertyCount << ") is negative.";

        TrkHeader &header = parsed.header;
        for (int i = 0; i < 3; ++i)
        {
          header.dimensions[i] = view.Get<std::int16_t>(OffsetDimensions + 2 * i);
          header.voxelSizes[i] = view.Get<float>(OffsetVoxelSizes + 4 * i);
          header.origin[i] = view.Get<float>(OffsetOrigin + 4 * i);
        }
        for (int i = 0; i < 4; ++i)
          for (int j = 0; j < 4; ++j)
            header.voxelToRas[i][j] = view.Get<float>(OffsetVoxelToRas + 4 * (4 * i + j));
        // Version 1 has no vox_to_ras; a 0 at [3][3] means it was not recorded.
        if (parsed.version == 1 || header.voxelToRas[3][3] == 0.)
          header.voxelToRas = Identity();

        // Up to four bytes, stopping at the first NUL; trailing spaces are dropped and the letters
        // upper-cased, so "las " becomes "LAS".
        const char *order = reinterpret_cast<const char *>(bytes + OffsetVoxelOrder);
        std::size_t orderLength = 0;
        while (orderLength < 4 && order[orderLength] != '\0')
          ++orderLength;
        header.voxelOrder.assign(order, orderLength);
        while (!header.voxelOrder.empty() && header.voxelOrder.back() == ' ')
          header.voxelOrder.pop_back();
        std::transform(header.voxelOrder.begin(), header.voxelOrder.end(), header.voxelOrder.begin(),
                       [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
        if (header.voxelOrder.empty())
          header.voxelOrder = "LPS";

        Matrix4 voxmmToRas;
        std::string error;
        // Bad voxel sizes, a non-finite or singular vox_to_ras and an invalid voxel order all end
        // here.
        if (!ComputeVoxmmToRas(header, voxmmToRas, error))
          mitkThrow() << "TrackVis file \"" << path << "\": " << error << ".";
        parsed.voxmmToLps = RasToLps(voxmmToRas);

        // Decoded after the affine, so a header with a bad geometry throws before its names are
        // looked at.
        parsed.scalars = DecodeColumns(bytes + OffsetScalarNames, parsed.scalarCount, "scalars", path, "scalar_name");
        parsed.properties =
          DecodeColumns(bytes + OffsetPropertyNames, parsed.propertyCount, "properties", path, "property_name");
        return parsed;
      }

      // All tuples are allocated up front, so threads can write values through raw pointers at
      // places worked out before the parallel pass.
      vtkSmartPointer<vtkFloatArray> NewFloatArray(const std::string &name, int components, vtkIdType tuples)
      {
        auto array = vtkSmartPointer<vtkFloatArray>::New();
        array->SetName(name.c_str());
        array->SetNumberOfComponents(components);
        array->SetNumberOfTuples(tuples);
        AdviseHugePages(array);
        return array;
      }

      // The data are read in chunks of about this size; streamlines per block of the work split
      // over the cores when reading and writing.
      constexpr std::size_t TrkChunkBytes = 16 << 20;
      // Records per parallel block when converting on reading.
      constexpr std::int64_t RecordGrain = 512;
      // Lines per parallel block when writing; blockBounds has one entry per such block.
      constexpr std::int64_t TrkCellGrain = 4096;

      // Fits `name` (and the column count when above 1, after a NUL) into a 20-byte field.
      void EncodeName(std::string name, int count, unsigned char *field)
      {
        const std::string suffix = count > 1 ? std::to_string(count) : std::string();
        const std::size_t room = NameLength - (suffix.empty() ? 0 : suffix.size() + 1);
        if (name.size() > room)
          name.resize(room);
        std::memset(field, 0, NameLength);
        std::memcpy(field, name.data(), name.size());
        if (!suffix.empty())
          std::memcpy(field + name.size() + 1, suffix.data(), suffix.size());
      }

      // A float array to write and its number of components (columns per value).
      struct OutputArray
      {
        vtkFloatArray *array;
        int components;
      };

      // The float arrays of `data` to write, with their names encoded into `fields`.
      std::vector<OutputArray> CollectArrays(vtkFieldData *data, const std::string &path, const char *what,
                                             const char *fallbackName, unsigned char *fields, int &columns)
      {
        std::vector<OutputArray> arrays;
        columns = 0;
        for (int i = 0; i < data->GetNumberOfArrays(); ++i)
        {
          auto *array = vtkFloatArray::SafeDownCast(data->GetAbstractArray(i));
          if (!array || array->GetNumberOfComponents() < 1)
            continue;
          // The table has 10 fields, so an eleventh float array throws before its name would be
          // written past the table.
          if (static_cast<int>(arrays.size()) == MaxNamedArrays)
            mitkThrow() << "Cannot write TrackVis file \"" << path << "\": the tractogram has more than "
                        << MaxNamedArrays << " float " << what << " arrays.";
          const int components = array->GetNumberOfComponents();
          std::string name = array->GetName() ? array->GetName() : "";
          if (name.empty())
            name = fallbackName + std::to_string(arrays.size());
          EncodeName(name, components, fields + arrays.size() * NameLength);
          arrays.push_back({array, components});
          columns += components;
        }
        // The header stores the column count as int16, so more than 32767 columns cannot be
        // described.
        if (columns > std::numeric_limits<std::int16_t>::max())
          mitkThrow() << "Cannot write TrackVis file \"" << path << "\": " << columns << " " << what
                      << " columns do not fit the header.";
        return arrays;
      }

      void WriteTrkBytes(std::FILE *file, const void *data, std::size_t bytes, const std::string &path)
      {
        // A zero-byte write is skipped, since fwrite would return 0 for it.
        if (bytes > 0 && std::fwrite(data, 1, bytes, file) != bytes)
          mitkThrow() << "Writing TrackVis file \"" << path << "\" failed: " << std::strerror(errno);
      }

      void WriteTrkBlock(int file, const void *data, std::size_t bytes, std::uint64_t offset, const std::string &path)
      {
        // Each block is written at its own offset through the descriptor, so threads writing at
        // once do not share a file position.
        if (!WriteAt(file, data, bytes, offset))
          mitkThrow() << "Writing TrackVis file \"" << path << "\" failed: " << std::strerror(errno);
      }

    } // namespace

    bool TrkHeader::operator==(const TrkHeader &other) const
    {
      // Floats and doubles are compared exactly, so headers with a NaN in any field never compare
      // equal.
      return dimensions == other.dimensions && voxelSizes == other.voxelSizes && origin == other.origin &&
             voxelToRas == other.voxelToRas && voxelOrder == other.voxelOrder;
    }

    // The voxmm-to-RAS affine (RAS, not LPS) with the same checks as the reader; throws where
    // those checks fail.
    std::array<std::array<double, 4>, 4> TrkHeader::GetVoxmmToRasAffine() const
    {
      Matrix4 affine;
      std::string error;
      if (!ComputeVoxmmToRas(*this, affine, error))
        mitkThrow() << "TrackVis header: " << error << ".";
      return affine;
    }

    // Reads and checks only the header, with the same exceptions ReadTrk throws for a bad header;
    // the streamline records are not looked at.
    TrkHeader ReadTrkHeader(const std::string &path)
    {
      InputFile file(path);
      return ParseTrkHeader(file, path).header;
    }

    vtkSmartPointer<vtkPolyData> ReadTrk(const std::string &path)
    {
      InputFile file(path);
      const ParsedHeader parsed = ParseTrkHeader(file, path);

      // Each point takes 3 coordinates plus the scalar columns, 4 bytes each. With 2 scalar
      // columns and 1 property, a point takes 20 bytes and a streamline of 10 points takes 4 + 200
      // + 4 = 208 bytes.
      const int stride = 3 + parsed.scalarCount;
      const std::uint64_t pointBytes = 4ull * static_cast<std::uint64_t>(stride);
      const std::uint64_t propertyBytes = 4ull * static_cast<std::uint64_t>(parsed.propertyCount);
      const std::uint64_t fileSize = file.Size();
      const std::uint64_t dataBytes = file.Remaining();
      // Each streamline takes at least its point count and its properties.
      if (static_cast<std::uint64_t>(parsed.streamlineCount) > dataBytes / (4 + propertyBytes))
        mitkThrow() << "TrackVis file \"" << path << "\": n_count " << parsed.streamlineCount
                    << " is more streamlines than its " << dataBytes << " bytes of data can hold.";

      // Room for as many points and streamlines as the data could hold: only the pages written are
      // taken, the rest is given back at the end.
      const bool untilEnd = parsed.streamlineCount == 0;
      // No more points than the data bytes divided by the bytes of one point can be present, so
      // this bounds every array written below.
      const auto maxPoints = static_cast<vtkIdType>(dataBytes / pointBytes);
      const auto maxStreamlines =
        static_cast<vtkIdType>(untilEnd ? dataBytes / (4 + propertyBytes) : static_cast<std::uint64_t>(parsed.streamlineCount));
      auto points = NewFloatArray("Points", 3, maxPoints);
      std::vector<vtkSmartPointer<vtkFloatArray>> scalarArrays;
      for (const Column &column : parsed.scalars)
        scalarArrays.push_back(NewFloatArray(column.name, column.count, maxPoints));
      std::vector<vtkSmartPointer<vtkFloatArray>> propertyArrays;
      for (const Column &column : parsed.properties)
        propertyArrays.push_back(NewFloatArray(column.name, column.count, maxStreamlines));
      vtkSmartPointer<vtkDataArray> offsets = NewIdArray(maxPoints);
      // One offset more than there are streamlines; offset 0 is 0 and each streamline adds its
      // end.
      offsets->SetNumberOfTuples(maxStreamlines + 1);
      const IdWriter setOffset(offsets);
      setOffset(0, 0);

      // The streamlines in chunks of the file: each chunk is read by all threads, its streamlines
      // are found in order, then converted by all threads into their final places.
      struct Record
      {
        std::size_t at;         // the point count's byte in the buffer
        std::int32_t n;         // points
        std::int64_t firstPoint;
        std::int64_t streamline; // its cell
      };
      // Set when the file's byte order differs from the host's.
      const bool swap = parsed.littleEndian != HostIsLittleEndian();
      float *pointData = points->GetPointer(0);
      // The smaller of 16 MiB and the data size, but at least 4 bytes so a point count always
      // fits.
      PageBuffer buffer(
        static_cast<std::size_t>(std::max<std::uint64_t>(std::min<std::uint64_t>(TrkChunkBytes, dataBytes), 4)));
      std::vector<Record> records;
      // Starts at the end of the header.
      std::uint64_t position = file.Position(); // the file byte of buffer[0]
      std::size_t have = 0;                     // bytes in the buffer
      std::int64_t index = 0;
      vtkIdType pointCount = 0;
      vtkIdType streamlineCount = 0;
      for (bool done = false; !done;)
      {
        // Fills the buffer's free space, but never past the end of the file.
        const std::size_t more =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() - have, fileSize - position - have));
        // Positional read through the descriptor, at the file byte that follows the bytes already
        // held.
        if (!ReadAt(file.Descriptor(), buffer.data() + have, more, position + have))
          mitkThrow() << "Reading TrackVis file \"" << path << "\" failed at byte " << position + have << ".";
        have += more;

        records.clear();
        std::size_t at = 0;
        // Set when a record does not fit in the bytes held; the buffer grows to it after this
        // chunk.
        std::size_t needed = 0; // the bytes of a streamline larger than the buffer
        while (true)
        {
          // With a recorded n_count, reading stops after that many records, counting empty ones.
          if (!untilEnd && index == parsed.streamlineCount)
          {
            done = true;
            break;
          }
          // The file bytes from this record's start to the end of the file, whatever is in the
          // buffer.
          const std::uint64_t remaining = fileSize - position - at;
          // Without n_count, the end of the file is the normal end.
          if (remaining == 0 && untilEnd)
          {
            done = true;
            break;
          }
          // Fewer than 4 bytes left: none means fewer streamlines than n_count, one to three means
          // a point count cut short.
          if (remaining < 4)
          {
            if (remaining == 0)
              mitkThrow() << "TrackVis file \"" << path << "\" holds " << index
                          << " streamlines, fewer than its n_count " << parsed.streamlineCount << ".";
            mitkThrow() << "TrackVis file \"" << path << "\" ends inside the point count of streamline " << index
                        << ".";
          }
          // The file has more, but the buffer does not hold this count: leave the loop to move the
          // tail and refill.
          if (have - at < 4)
            break;
          std::int32_t n = 0;
          std::memcpy(&n, buffer.data() + at, 4);
          if (swap)
            n = SwapBytes(n);
          if (n < 0)
            mitkThrow() << "TrackVis file \"" << path << "\": streamline " << index << " has a negative point count ("
                        << n << ").";
          // The record's body: its points, then its properties.
          const std::uint64_t bytes = static_cast<std::uint64_t>(n) * pointBytes + propertyBytes;
          // Checked against the file, not the buffer, so a bad count throws rather than waiting
          // for bytes that never come.
          if (bytes > remaining - 4)
            mitkThrow() << "TrackVis file \"" << path << "\": streamline " << index << " has " << n << " points, "
                        << bytes << " bytes that run past the end of the file (" << remaining - 4
                        << " bytes left); the file is truncated or corrupt.";
          // The record runs past the bytes held: stop, and after moving the tail to the front grow
          // the buffer to fit the whole record before the next read.
          if (at + 4 + bytes > have)
          {
            needed = static_cast<std::size_t>(4 + bytes);
            break;
          }
          // A record of 0 points counts against n_count but makes no cell, and its properties are
          // passed over.
          if (n > 0)
          {
            // Point and streamline positions are given out here in file order, so the parallel
            // pass writes disjoint ranges.
            records.push_back({at, n, pointCount, streamlineCount});
            pointCount += n;
            setOffset(++streamlineCount, pointCount);
          }
          at += static_cast<std::size_t>(4 + bytes);
          ++index;
        }

        // Converts the records found in this chunk; the buffer is not changed until every block is
        // done.
        ParallelFor(static_cast<std::int64_t>(records.size()), RecordGrain,
                    [&](std::int64_t begin, std::int64_t end)
                    {
                      for (std::int64_t r = begin; r < end; ++r)
                      {
                        const Record &record = records[static_cast<std::size_t>(r)];
                        const char *source = buffer.data() + record.at + 4;
                        const auto n = static_cast<std::size_t>(record.n);
                        float *xyz = pointData + 3 * record.firstPoint;
                        // Without scalars the points are packed 12 bytes apart, so one copy moves
                        // them all.
                        if (scalarArrays.empty())
                        {
                          std::memcpy(xyz, source, n * 12);
                          if (swap)
                            SwapFloats(xyz, n * 3);
                        }
                        else
                        {
                          // With scalars each point's xyz goes to the points and its columns are
                          // split across the scalar arrays in column order.
                          for (std::size_t k = 0; k < n; ++k)
                          {
                            const char *point = source + k * pointBytes;
                            std::memcpy(xyz + 3 * k, point, 12);
                            std::size_t column = 3;
                            for (std::size_t a = 0; a < scalarArrays.size(); ++a)
                            {
                              const int count = parsed.scalars[a].count;
                              float *values = scalarArrays[a]->GetPointer((record.firstPoint + static_cast<vtkIdType>(k)) * count);
                              std::memcpy(values, point + 4 * column, 4 * static_cast<std::size_t>(count));
                              if (swap)
                                SwapFloats(values, static_cast<std::size_t>(count));
                              column += static_cast<std::size_t>(count);
                            }
                          }
                          // The coordinates are swapped after the loop; the scalars are swapped as
                          // each run is copied.
                          if (swap)
                            SwapFloats(xyz, n * 3);
                        }
                        // After swapping, since the transform needs host-order floats.
                        TransformPoints(parsed.voxmmToLps, xyz, n);
                        // The properties follow the record's last point.
                        const char *properties = source + n * pointBytes;
                        for (std::size_t a = 0; a < propertyArrays.size(); ++a)
                        {
                          const int count = parsed.properties[a].count;
                          float *values = propertyArrays[a]->GetPointer(record.streamline * count);
                          std::memcpy(values, properties, 4 * static_cast<std::size_t>(count));
                          if (swap)
                            SwapFloats(values, static_cast<std::size_t>(count));
                          properties += 4 * count;
                        }
                      }
                    });

        // The bytes not used yet go to the front; a streamline larger than the buffer gets room.
        std::memmove(buffer.data(), buffer.data() + at, have - at);
        position += at;
        have -= at;
        // Grows only for a record larger than the buffer.
        if (needed > buffer.size())
          buffer.resize(needed);
      }
      // With n_count recorded, bytes left after its last streamline are refused; without it the
      // loop only ends at the end of the file.
      if (!untilEnd && fileSize > position)
        mitkThrow() << "TrackVis file \"" << path << "\" has " << fileSize - position << " bytes after its n_count "
                    << parsed.streamlineCount << " streamlines.";

      // The arrays were sized for the most the data could hold; now they are cut to what was read.
      Shrink(points, pointCount);
      for (auto &array : scalarArrays)
        Shrink(array, pointCount);
      for (auto &array : propertyArrays)
        Shrink(array, streamlineCount);
      offsets->SetNumberOfTuples(streamlineCount + 1);
      // Built from the point array and the offsets made during the serial pass.
      auto polyData = ContiguousPolyLines(points, offsets);
      for (auto &array : scalarArrays)
        polyData->GetPointData()->AddArray(array);
      for (auto &array : propertyArrays)
        polyData->GetCellData()->AddArray(array);
      // Kept so that writing this tractogram again can reuse the same header.
      SetTrkHeader(polyData, parsed.header);
      return polyData;
    }

    // Writes the file at `path` itself, whatever it replaces.
    static void WriteTrkInPlace(const std::string &path, vtkPolyData *polyData, const TrkHeader *reference,
                                const SinglePointLines *singlePoint)
    {
      if (!polyData)
        mitkThrow() << "Cannot write TrackVis file \"" << path << "\": no tractogram given.";
      vtkPoints *points = polyData->GetPoints();
      // The line cells only; vertices and polygons are not written.
      const CellIds cells = GetCellIds(polyData->GetLines());
      const vtkIdType lineCount = cells.cells;
      const vtkIdType pointTotal = points ? points->GetNumberOfPoints() : 0;
      // Gives each point as doubles through point(id, p).
      const PointCoordinates point(points);

      // The points each streamline writes (one for a single-point streamline), checked, and the
      // bounds of the finite points, on every core in blocks of streamlines (combined in block
      // order, the same on any number of threads).
      std::vector<std::int64_t> written(static_cast<std::size_t>(lineCount), 0);
      // The first Add sets low and high to the point; later points widen them.
      struct Bounds
      {
        double low[3] = {0., 0., 0.};
        double high[3] = {0., 0., 0.};
        bool any = false;
        void Add(const double *p)
        {
          for (int i = 0; i < 3; ++i)
          {
            low[i] = any ? std::min(low[i], p[i]) : p[i];
            high[i] = any ? std::max(high[i], p[i]) : p[i];
          }
          any = true;
        }
      };
      // One entry per block of TrkCellGrain lines, rounded up: 10000 lines give 3 entries.
      std::vector<Bounds> blockBounds(static_cast<std::size_t>((lineCount + TrkCellGrain - 1) / TrkCellGrain));
      cells.Visit(
        [&](const auto *offsets, const auto *connectivity)
        {
          ParallelFor(lineCount, TrkCellGrain,
                      [&](std::int64_t begin, std::int64_t end)
                      {
                        Bounds bounds;
                        for (vtkIdType cell = begin; cell < end; ++cell)
                        {
                          vtkIdType n = offsets[cell + 1] - offsets[cell];
                          if (n == 0)
                            continue;
                          // A line of two entries marked in `singlePoint` writes only its first
                          // point.
                          if (n == 2 && IsSinglePointLine(singlePoint, cell))
                            n = 1;
                          // The point count is written as int32 in the file.
                          if (n > std::numeric_limits<std::int32_t>::max())
                            mitkThrow() << "Cannot write TrackVis file \"" << path << "\": streamline " << cell
                                        << " has too many points.";
                          written[static_cast<std::size_t>(cell)] = n;
                          for (vtkIdType k = 0; k < n; ++k)
                          {
                            const auto id = static_cast<vtkIdType>(connectivity[offsets[cell] + k]);
                            // Point ids are checked here, so the second pass can read points by id
                            // without checking again.
                            if (id < 0 || id >= pointTotal)
                              mitkThrow() << "Cannot write TrackVis file \"" << path << "\": streamline " << cell
                                          << " refers to point " << id << ", which does not exist.";
                            double p[3];
                            point(id, p);
                            // points that are not finite are written as they are but place no frame
                            if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))
                              bounds.Add(p);
                          }
                        }
                        // Each block writes only its own entry, so no lock is needed.
                        blockBounds[static_cast<std::size_t>(begin / TrkCellGrain)] = bounds;
                      });
        });
      // Empty lines are left out of the file and of n_count.
      std::int64_t streamlineCount = 0;
      for (const std::int64_t n : written)
        streamlineCount += n > 0 ? 1 : 0;
      Bounds all;
      // Adding each block's low and high corners gives the same box as adding every point.
      for (const Bounds &bounds : blockBounds)
      {
        if (bounds.any)
        {
          all.Add(bounds.low);
          all.Add(bounds.high);
        }
      }
      const bool anyPoint = all.any;
      const double *lpsMin = all.low;
      const double *lpsMax = all.high;
      // n_count is an int32 field.
      if (streamlineCount > std::numeric_limits<std::int32_t>::max())
        mitkThrow() << "Cannot write TrackVis file \"" << path << "\": too many streamlines.";

      // The header is chosen in this order: the one passed in, the one kept in the poly data, or
      // one fitted to the points.
      TrkHeader header;
      std::optional<TrkHeader> kept;
      if (reference)
        header = *reference;
      else if ((kept = GetTrkHeader(polyData)))
        header = *kept;
      else
      {
        // Voxel size 1, "RAS": voxmm = ras - shift + 0.5, so a shift at or below the smallest
        // RAS coordinate keeps every voxmm coordinate at 0.5 or more.
        header = TrkHeader();
        // Example: LPS x from -10.3 to 5 is RAS x from -5 to 10.3, so the shift is floor(-5) = -5
        // and the dimension is ceil(10.3 + 5 + 0.5) = 16. Dimensions are held between 1 and 32767;
        // with no finite point the default header is used as is.
        if (anyPoint)
        {
          // RAS bounds from LPS bounds: x and y change sign.
          const double rasMin[3] = {-lpsMax[0], -lpsMax[1], lpsMin[2]};
          const double rasMax[3] = {-lpsMin[0], -lpsMin[1], lpsMax[2]};
          for (int i = 0; i < 3; ++i)
          {
            const double shift = std::floor(rasMin[i]);
            header.voxelToRas[i][3] = shift;
            const double extent = std::ceil(rasMax[i] - shift + 0.5);
            header.dimensions[i] =
              static_cast<int>(std::clamp(extent, 1., static_cast<double>(std::numeric_limits<std::int16_t>::max())));
          }
        }
      }
      Matrix4 voxmmToRas;
      std::string error;
      // A header passed in or kept in the poly data is checked here too, before anything is
      // written.
      if (!ComputeVoxmmToRas(header, voxmmToRas, error))
        mitkThrow() << "Cannot write TrackVis file \"" << path << "\": the header is not usable: " << error << ".";
      // The inverse of the reader's voxmm-to-LPS affine, so a point written and read back comes
      // out where it was, up to float rounding.
      const Matrix4 lpsToVoxmm = InvertAffine(RasToLps(voxmmToRas));

      // All zero, so unused name fields, the rest of the voxel order and the reserved bytes are
      // written as zeros.
      std::vector<unsigned char> bytes(HeaderSize, 0);
      int scalarColumns = 0;
      int propertyColumns = 0;
      const std::vector<OutputArray> scalars = CollectArrays(polyData->GetPointData(), path, "point-data", "scalar",
                                                             bytes.data() + OffsetScalarNames, scalarColumns);
      const std::vector<OutputArray> properties = CollectArrays(polyData->GetCellData(), path, "cell-data", "property",
                                                                bytes.data() + OffsetPropertyNames, propertyColumns);
      // The writer reads scalars by point id without bounds checks, so each array must have a
      // value for every point.
      for (const OutputArray &array : scalars)
        if (array.array->GetNumberOfTuples() < pointTotal)
          mitkThrow() << "Cannot write TrackVis file \"" << path << "\": point-data array \"" << array.array->GetName()
                      << "\" has fewer values than there are points.";
      // Cell data lists vertices first, then lines.
      const vtkIdType firstLineCell = polyData->GetVerts() ? polyData->GetVerts()->GetNumberOfCells() : 0;
      for (const OutputArray &array : properties)
        if (array.array->GetNumberOfTuples() < firstLineCell + lineCount)
          mitkThrow() << "Cannot write TrackVis file \"" << path << "\": cell-data array \"" << array.array->GetName()
                      << "\" has fewer values than there are cells.";

      std::memcpy(bytes.data() + OffsetIdString, "TRACK", 5);
      for (int i = 0; i < 3; ++i)
      {
        // Held to the int16 range of the field.
        PutLittleEndian(bytes, OffsetDimensions + 2 * i,
                        static_cast<std::int16_t>(std::clamp(header.dimensions[i], -32768, 32767)));
        PutLittleEndian(bytes, OffsetVoxelSizes + 4 * i, header.voxelSizes[i]);
        PutLittleEndian(bytes, OffsetOrigin + 4 * i, header.origin[i]);
      }
      PutLittleEndian(bytes, OffsetScalarCount, static_cast<std::int16_t>(scalarColumns));
      PutLittleEndian(bytes, OffsetPropertyCount, static_cast<std::int16_t>(propertyColumns));
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
          PutLittleEndian(bytes, OffsetVoxelToRas + 4 * (4 * i + j), static_cast<float>(header.voxelToRas[i][j]));
      // At most three bytes; a shorter order leaves the remaining bytes zero.
      std::memcpy(bytes.data() + OffsetVoxelOrder, header.voxelOrder.data(),
                  std::min<std::size_t>(header.voxelOrder.size(), 3));
      PutLittleEndian(bytes, OffsetStreamlineCount, static_cast<std::int32_t>(streamlineCount));
      // The file is always version 2 and little-endian, whatever the host.
      PutLittleEndian(bytes, OffsetVersion, std::int32_t(2));
      PutLittleEndian(bytes, OffsetHeaderSize, static_cast<std::int32_t>(HeaderSize));

      // "wb" empties any file already at `path`.
      std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
      if (!file)
        mitkThrow() << "Cannot open TrackVis file \"" << path << "\" for writing: " << std::strerror(errno);
      WriteTrkBytes(file.get(), bytes.data(), bytes.size(), path);
      // The header sits in the stdio buffer; flushing it before the positional writes through the
      // descriptor keeps the two from landing out of order.
      if (std::fflush(file.get()) != 0)
        mitkThrow() << "Writing TrackVis file \"" << path << "\" failed: " << std::strerror(errno);

      // Where each streamline's bytes start; then blocks of streamlines converted on every core,
      // each written at its place in the file.
      const int stride = 3 + scalarColumns;
      // Running sums from byte 1000: a line of 10 points with no scalars and no properties takes 4
      // * (1 + 30) = 124 bytes, so the next one starts at 1124. Empty lines take 0 bytes.
      std::vector<std::uint64_t> starts(static_cast<std::size_t>(lineCount) + 1, HeaderSize);
      for (std::size_t cell = 0; cell < written.size(); ++cell)
      {
        const auto n = static_cast<std::uint64_t>(written[cell]);
        starts[cell + 1] = starts[cell] + (n > 0 ? 4 * (1 + n * static_cast<std::uint64_t>(stride) +
                                                        static_cast<std::uint64_t>(propertyColumns))
                                                 : 0);
      }
      const int descriptor = fileno(file.get());
      const bool swap = !HostIsLittleEndian();
      cells.Visit(
        [&](const auto *offsets, const auto *connectivity)
        {
          ParallelFor(lineCount, TrkCellGrain,
                      [&](std::int64_t begin, std::int64_t end)
                      {
                        // The bytes of this block's lines counted in floats; every record is a
                        // multiple of 4 bytes.
                        std::vector<float> buffer(static_cast<std::size_t>((starts[end] - starts[begin]) / 4));
                        float *out = buffer.data();
                        for (vtkIdType cell = begin; cell < end; ++cell)
                        {
                          const std::int64_t n = written[static_cast<std::size_t>(cell)];
                          if (n == 0)
                            continue;
                          const auto count = static_cast<std::int32_t>(n);
                          // The int32 count's bytes are stored in a float slot.
                          std::memcpy(out++, &count, 4);
                          for (std::int64_t k = 0; k < n; ++k, out += stride)
                          {
                            const auto id = static_cast<vtkIdType>(connectivity[offsets[cell] + k]);
                            double p[3];
                            point(id, p);
                            for (int i = 0; i < 3; ++i)
                              out[i] = static_cast<float>(lpsToVoxmm[i][0] * p[0] + lpsToVoxmm[i][1] * p[1] +
                                                          lpsToVoxmm[i][2] * p[2] + lpsToVoxmm[i][3]);
                            int column = 3;
                            for (const OutputArray &array : scalars)
                            {
                              // Scalars are read by point id, so a point shared by two lines
                              // writes the same values in both.
                              const float *values = array.array->GetPointer(id * array.components);
                              std::copy(values, values + array.components, out + column);
                              column += array.components;
                            }
                          }
                          for (const OutputArray &array : properties)
                          {
                            // Properties are read by cell number, offset past the vertex cells.
                            const float *values = array.array->GetPointer((firstLineCell + cell) * array.components);
                            out = std::copy(values, values + array.components, out);
                          }
                        }
                        // the counts are integers: swapping them as floats swaps their bytes alike
                        if (swap)
                          SwapFloats(buffer.data(), buffer.size());
                        // Each block lands at its first line's precomputed offset, so the blocks
                        // may finish in any order.
                        WriteTrkBlock(descriptor, buffer.data(), buffer.size() * 4, starts[begin], path);
                      });
        });
      // Released first, so FileCloser does not close it a second time; after fclose the file is
      // closed whether the check passes or throws.
      std::FILE *raw = file.release();
      if (std::ferror(raw) != 0 || std::fclose(raw) != 0)
        mitkThrow() << "Writing TrackVis file \"" << path << "\" failed: " << std::strerror(errno);
    }

    // Writes through mitk::WriteReplacing: the full write goes to the path it passes, and any
    // exception from WriteTrkInPlace is thrown through it.
    void WriteTrk(const std::string &path, vtkPolyData *polyData, const TrkHeader *reference,
                  const SinglePointLines *singlePoint)
    {
      mitk::WriteReplacing(path, [&](const std::string &temporary)
                           { WriteTrkInPlace(temporary, polyData, reference, singlePoint); });
    }

    std::optional<TrkHeader> GetTrkHeader(vtkPolyData *polyData)
    {
      // Returns no header for a null poly data, like the missing-array case below.
      if (!polyData)
        return std::nullopt;
      vtkFieldData *fields = polyData->GetFieldData();
      auto *dimensions = vtkIntArray::SafeDownCast(fields->GetAbstractArray(FieldDimensions));
      auto *voxelSizes = vtkFloatArray::SafeDownCast(fields->GetAbstractArray(FieldVoxelSizes));
      auto *origin = vtkFloatArray::SafeDownCast(fields->GetAbstractArray(FieldOrigin));
      auto *voxelToRas = vtkDoubleArray::SafeDownCast(fields->GetAbstractArray(FieldVoxelToRas));
      auto *voxelOrder = vtkStringArray::SafeDownCast(fields->GetAbstractArray(FieldVoxelOrder));
      // A missing array, one of another type or one with the wrong number of values all give no
      // header, never a partial one.
      if (!dimensions || !voxelSizes || !origin || !voxelToRas || !voxelOrder || dimensions->GetNumberOfValues() != 3 ||
          voxelSizes->GetNumberOfValues() != 3 || origin->GetNumberOfValues() != 3 ||
          voxelToRas->GetNumberOfValues() != 16 || voxelOrder->GetNumberOfValues() != 1)
        return std::nullopt;
      TrkHeader header;
      for (int i = 0; i < 3; ++i)
      {
        header.dimensions[i] = dimensions->GetValue(i);
        header.voxelSizes[i] = voxelSizes->GetValue(i);
        header.origin[i] = origin->GetValue(i);
      }
      for (int i = 0; i < 16; ++i)
        header.voxelToRas[i / 4][i % 4] = voxelToRas->GetValue(i);
      header.voxelOrder = voxelOrder->GetValue(0);
      return header;
    }

    void SetTrkHeader(vtkPolyData *polyData, const TrkHeader &header)
    {
      // A null poly data is passed over without an exception.
      if (!polyData)
        return;
      auto dimensions = vtkSmartPointer<vtkIntArray>::New();
      dimensions->SetName(FieldDimensions);
      auto voxelSizes = vtkSmartPointer<vtkFloatArray>::New();
      voxelSizes->SetName(FieldVoxelSizes);
      auto origin = vtkSmartPointer<vtkFloatArray>::New();
      origin->SetName(FieldOrigin);
      for (int i = 0; i < 3; ++i)
      {
        dimensions->InsertNextValue(header.dimensions[i]);
        voxelSizes->InsertNextValue(header.voxelSizes[i]);
        origin->InsertNextValue(header.origin[i]);
      }
      auto voxelToRas = vtkSmartPointer<vtkDoubleArray>::New();
      voxelToRas->SetName(FieldVoxelToRas);
      for (int i = 0; i < 16; ++i)
        voxelToRas->InsertNextValue(header.voxelToRas[i / 4][i % 4]);
      auto voxelOrder = vtkSmartPointer<vtkStringArray>::New();
      voxelOrder->SetName(FieldVoxelOrder);
      voxelOrder->InsertNextValue(header.voxelOrder);
      // vtkFieldData::AddArray replaces an array of the same name, so setting a header again does
      // not add a second set.
      vtkFieldData *fields = polyData->GetFieldData();
      fields->AddArray(dimensions);
      fields->AddArray(voxelSizes);
      fields->AddArray(origin);
      fields->AddArray(voxelToRas);
      fields->AddArray(voxelOrder);
    }

    void CopyTrkHeader(vtkPolyData *source, vtkPolyData *destination)
    {
      // Copying onto the same object would only rewrite the same arrays.
      if (source == destination)
        return;
      // A source without a header leaves the destination as it was.
      if (const auto header = GetTrkHeader(source))
        SetTrkHeader(destination, *header);
    }

    std::optional<TrkHeader> CommonTrkHeader(const std::vector<vtkPolyData *> &polyData)
    {
      // Stays empty for an empty vector, so no poly data at all gives no common header.
      std::optional<TrkHeader> common;
      for (vtkPolyData *each : polyData)
      {
        const auto header = GetTrkHeader(each);
        // One poly data without a header, or two with different headers, means there is no common
        // one.
        if (!header || (common && *common != *header))
          return std::nullopt;
        common = header;
      }
      return common;
    }

    TrkHeader TrkHeaderOfImage(const mitk::Image *image)
    {
      // Throws for a null or uninitialized image.
      if (!image || !image->IsInitialized())
        mitkThrow() << "Cannot take a TrackVis header from an image that is not initialized";
      TrkHeader header;
      const mitk::BaseGeometry *geometry = image->GetGeometry();
      const auto &matrix = geometry->GetIndexToWorldTransform()->GetMatrix();
      const mitk::Point3D origin = geometry->GetOrigin();
      for (int i = 0; i < 3; ++i)
      {
        // Held to the int16 range of the header's dimensions.
        header.dimensions[i] = static_cast<int>(
          std::min<unsigned int>(image->GetDimension(i), static_cast<unsigned int>(std::numeric_limits<std::int16_t>::max())));
        header.voxelSizes[i] = static_cast<float>(geometry->GetSpacing()[i]);
        // Rows 0 and 1 of the image's world LPS matrix and origin change sign to give vox_to_ras
        // in RAS.
        const double flip = i < 2 ? -1.0 : 1.0; // LPS to RAS
        for (int j = 0; j < 3; ++j)
          header.voxelToRas[i][j] = flip * matrix[i][j];
        header.voxelToRas[i][3] = flip * origin[i];
      }
      // Each voxel axis is named after the world axis it runs closest to, and its sense.
      header.voxelOrder.clear();
      const char positive[] = {'R', 'A', 'S'}, negative[] = {'L', 'P', 'I'};
      // Each voxel axis gets the letter of its largest component and its sign, ties going to the
      // lower axis: a column (-2, 0, 0) gives 'L', a column (0, 0, 1.5) gives 'S'.
      for (int j = 0; j < 3; ++j)
      {
        int closest = 0;
        for (int i = 1; i < 3; ++i)
          if (std::abs(header.voxelToRas[i][j]) > std::abs(header.voxelToRas[closest][j]))
            closest = i;
        header.voxelOrder += header.voxelToRas[closest][j] < 0 ? negative[closest] : positive[closest];
      }
      return header;
    }
  } // namespace Tractogram
} // namespace Zelto
