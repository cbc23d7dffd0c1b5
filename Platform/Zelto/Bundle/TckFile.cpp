/*
 * Reads and writes MRtrix track files: a text header closed by END, then float or double triplets
 * that are either points, NaN delimiters ending a streamline, or an Inf triplet ending the data.
 * ReadTck parses the header with ParseTckHeader, then takes the data in chunks of about 16 MiB.
 * Each chunk is read and scanned in 1 MiB slices on every core. A serial pass over the slice
 * scans, in file order, places the streamline ends and each slice's first point. A second parallel
 * pass then converts the points into one float array. WriteTck checks and counts each streamline's
 * triplets in parallel, sums them into file positions, writes a header padded to a multiple of 64
 * bytes, writes blocks of streamlines at their positions from every core, and adds the end marker.
 */
#include "TckFile.h"

#include "ByteOrder.h"
#include "LargeArrays.h"
#include "TractogramFileHelpers.h"

#include <mitkException.h>
#include <mitkTemporaryOutput.h>
#include <mitkLog.h>

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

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
#include <vector>

namespace Zelto
{
  namespace Tractogram
  {
    namespace
    {
      constexpr const char *Magic = "mrtrix tracks";
      // A header larger than this is taken for a file without an END line.
      constexpr std::uint64_t MaxHeaderBytes = 16ull << 20;

      // The end is searched backwards only as far as begin, so an all-whitespace line yields an
      // empty string.
      std::string Trim(const std::string &text)
      {
        const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
        auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
        auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), isSpace).base();
        return std::string(begin, end);
      }

      // A non-negative decimal integer and nothing else.
      bool ParseCount(const std::string &text, std::uint64_t &value)
      {
        // Up to 19 digits always fit in 64 bits, so stoull cannot overflow; signs, spaces and
        // empty text are refused.
        if (text.empty() || text.size() > 19 ||
            !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
          return false;
        value = std::stoull(text);
        return true;
      }

      using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

      struct TckHeader
      {
        // Where the triplets start: just after the END line, unless a "file: . N" entry gives N.
        std::uint64_t dataOffset = 0;
        bool hasCount = false;
        std::uint64_t count = 0;
        bool doublePrecision = false;
        // The defaults match the Float32LE datatype assumed when the header names none.
        bool littleEndian = true;
      };

      TckHeader ParseTckHeader(std::FILE *file, std::uint64_t fileSize, const std::string &path)
      {
        // The header text, read in chunks as far as needed (at most MaxHeaderBytes).
        const std::size_t limit = static_cast<std::size_t>(std::min(fileSize, MaxHeaderBytes));
        std::string text;
        const auto readMore = [&]()
        {
          if (text.size() >= limit)
            return false;
          const std::size_t start = text.size();
          // Grows by 64 KiB at a time, so a small header costs a single read.
          text.resize(std::min(limit, start + 65536));
          if (std::fread(&text[start], 1, text.size() - start, file) != text.size() - start)
            mitkThrow() << "Reading MRtrix track file \"" << path << "\" failed.";
          return true;
        };
        // The end of the line starting at `from`, reading more text as needed; npos for a last
        // line without a newline.
        const auto lineEnd = [&](std::size_t from)
        {
          std::size_t end = text.find('\n', from);
          // Keeps reading until a newline turns up or the limit is reached.
          while (end == std::string::npos && readMore())
            end = text.find('\n', from);
          return end;
        };

        std::size_t position = lineEnd(0);
        // The first line must be the magic string once trimmed, which also accepts a CR LF line
        // ending.
        if (position == std::string::npos || Trim(text.substr(0, position)) != Magic)
          mitkThrow() << "File \"" << path << "\" is not an MRtrix track file: it does not start with \"" << Magic
                      << "\".";
        ++position;

        TckHeader header;
        bool foundEnd = false;
        bool hasFile = false;
        std::string datatype = "Float32LE";
        std::string fileEntry;
        std::string key;
        // Goes on reading past the text read so far, and stops when the limit is reached without
        // an END line.
        while (position < text.size() || readMore())
        {
          std::size_t end = lineEnd(position);
          const bool lastLine = end == std::string::npos;
          // A last line without a newline runs to the end of the text read.
          if (lastLine)
            end = text.size();
          const std::string line = Trim(text.substr(position, end - position));
          position = lastLine ? end : end + 1;
          if (line.empty())
            continue;
          if (line == "END")
          {
            foundEnd = true;
            break;
          }
          const std::size_t colon = line.find(':');
          // A line without a colon continues the previous key's value and is skipped; it is an
          // error only before any key.
          std::string value = line;
          if (colon != std::string::npos)
          {
            key = Trim(line.substr(0, colon));
            value = Trim(line.substr(colon + 1));
          }
          else if (key.empty())
            mitkThrow() << "MRtrix track file \"" << path << "\": header line \"" << line
                        << "\" is not \"key: value\".";
          else
            continue; // A continuation of a multi-line value we do not use.
          // Only datatype, file and count are used, and a repeated key keeps its last value.
          if (key == "datatype")
            datatype = value;
          else if (key == "file")
          {
            hasFile = true;
            fileEntry = value;
          }
          else if (key == "count")
          {
            if (!ParseCount(value, header.count))
              mitkThrow() << "MRtrix track file \"" << path << "\": count \"" << value << "\" is not a number.";
            header.hasCount = true;
          }
        }
        if (!foundEnd)
        {
          // Tells a header longer than the limit apart from a file that ends without an END line.
          if (fileSize > MaxHeaderBytes)
            mitkThrow() << "MRtrix track file \"" << path << "\" has no END line in its first " << MaxHeaderBytes
                        << " bytes.";
          mitkThrow() << "MRtrix track file \"" << path << "\" has no END line ending its header.";
        }

        // Compared in lower case. The first seven characters give the width and the next two the
        // byte order: "float64be" means double precision, big-endian.
        const std::string type = Lower(datatype);
        if (type == "float32le" || type == "float32be" || type == "float64le" || type == "float64be")
        {
          header.doublePrecision = type.compare(0, 7, "float64") == 0;
          header.littleEndian = type.compare(7, 2, "le") == 0;
        }
        else
          mitkThrow() << "MRtrix track file \"" << path << "\": datatype \"" << datatype
                      << "\" is not supported (Float32LE, Float32BE, Float64LE or Float64BE).";

        // Without a file entry the data start right after the END line.
        header.dataOffset = position;
        if (hasFile)
        {
          // "file: . 1024" splits into the name "." and the offset "1024". A missing offset leaves
          // empty text, which ParseCount refuses.
          const std::size_t space = fileEntry.find_first_of(" \t");
          const std::string name = fileEntry.substr(0, space);
          const std::string offset = space == std::string::npos ? std::string() : Trim(fileEntry.substr(space));
          if (name != ".")
            mitkThrow() << "MRtrix track file \"" << path << "\": its data are in another file (\"" << fileEntry
                        << "\"), which is not supported.";
          if (!ParseCount(offset, header.dataOffset))
            mitkThrow() << "MRtrix track file \"" << path << "\": \"file: " << fileEntry
                        << "\" does not give a data offset.";
          // The offset may leave a gap after END but may not point back into the header.
          if (header.dataOffset < position)
            mitkThrow() << "MRtrix track file \"" << path << "\": data offset " << header.dataOffset
                        << " lies inside the header (which ends at byte " << position << ").";
        }
        // An offset equal to the file size is accepted; it leaves no triplets, so ReadTck then
        // reports a missing end marker.
        if (header.dataOffset > fileSize)
          mitkThrow() << "MRtrix track file \"" << path << "\": data offset " << header.dataOffset
                      << " lies past the end of the file (" << fileSize << " bytes).";
        return header;
      }

      // The data are read in chunks of about this size, each split into slices for the threads.
      constexpr std::int64_t TckChunkBytes = 16 << 20;
      constexpr std::int64_t SliceBytes = 1 << 20;

      void Swap(float *values, std::int64_t count) { SwapFloats(values, static_cast<std::size_t>(count)); }
      void Swap(double *values, std::int64_t count) { SwapDoubles(values, static_cast<std::size_t>(count)); }

      // What one slice of triplets holds, up to its first problem or the end marker.
      struct SliceScan
      {
        std::int64_t points = 0;
        // the number of the slice's points before each delimiter
        std::vector<std::int64_t> delimiters;
        // the triplet of the end marker, of the first triplet that is no point, no delimiter and
        // no marker, and of a value out of float range (badValue); -1 for none
        std::int64_t end = -1;
        std::int64_t bad = -1;
        double badValue = 0;
        // where the slice's first point goes
        std::int64_t firstPoint = 0;
      };

      // Puts the slice in host byte order and scans it.
      template <class T>
      void ScanSlice(T *values, std::int64_t count, bool swap, SliceScan &scan)
      {
        // The whole slice is swapped before the scan, even past where the scan stops, so
        // ConvertSlice later reads it in host byte order.
        if (swap)
          Swap(values, 3 * count);
        for (std::int64_t t = 0; t < count; ++t)
        {
          const T *v = values + 3 * t;
          // Only doubles are checked here: a finite value beyond the float range would become
          // infinite once stored as a float, so it is reported with its value.
          if (sizeof(T) > sizeof(float))
          {
            for (int i = 0; i < 3; ++i)
            {
              if (std::isfinite(v[i]) && std::abs(v[i]) > std::numeric_limits<float>::max())
              {
                scan.bad = t;
                scan.badValue = static_cast<double>(v[i]);
                return;
              }
            }
          }
          // A delimiter is three NaNs. The count of points before it is recorded, so consecutive
          // delimiters record the same number.
          if (std::isnan(v[0]) && std::isnan(v[1]) && std::isnan(v[2]))
            scan.delimiters.push_back(scan.points);
          else if (std::isinf(v[0]) && std::isinf(v[1]) && std::isinf(v[2]))
          {
            scan.end = t;
            return;
          }
          else if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
          {
            scan.bad = t;
            return;
          }
          else
            ++scan.points;
        }
      }

      // Writes the points among the first `count` triplets of a scanned slice as LPS floats.
      template <class T>
      void ConvertSlice(const T *values, std::int64_t count, float *out)
      {
        for (std::int64_t t = 0; t < count; ++t)
        {
          const T *v = values + 3 * t;
          if (std::isnan(v[0]))
            continue; // a delimiter: the scan let no other NaN through
          const float x = static_cast<float>(v[0]);
          const float y = static_cast<float>(v[1]);
          // Negating x and y gives the LPS coordinates the bundle stores; WriteTckInPlace negates
          // them back.
          out[0] = -x;
          out[1] = -y;
          out[2] = static_cast<float>(v[2]);
          out += 3;
        }
      }

      // Streamlines per block of the work split over the cores.
      constexpr std::int64_t TckCellGrain = 4096;

      void WriteTckBlock(int file, const void *data, std::size_t bytes, std::uint64_t offset, const std::string &path)
      {
        if (!WriteAt(file, data, bytes, offset))
          mitkThrow() << "Writing MRtrix track file \"" << path << "\" failed: " << std::strerror(errno);
      }

      void WriteTckBytes(std::FILE *file, const void *data, std::size_t bytes, const std::string &path)
      {
        // An empty write is skipped.
        if (bytes > 0 && std::fwrite(data, 1, bytes, file) != bytes)
          mitkThrow() << "Writing MRtrix track file \"" << path << "\" failed: " << std::strerror(errno);
      }
    } // namespace

    vtkSmartPointer<vtkPolyData> ReadTck(const std::string &path)
    {
      std::error_code error;
      // The error_code overloads make a missing or unreadable file give the messages below instead
      // of a filesystem exception.
      if (!std::filesystem::is_regular_file(path, error))
        mitkThrow() << "MRtrix track file \"" << path << "\" does not exist or is not a regular file.";
      const std::uint64_t fileSize = std::filesystem::file_size(path, error);
      if (error)
        mitkThrow() << "Cannot read the size of MRtrix track file \"" << path << "\": " << error.message();
      FilePointer file(std::fopen(path.c_str(), "rb"));
      if (!file)
        mitkThrow() << "Cannot open MRtrix track file \"" << path << "\" for reading: " << std::strerror(errno);

      const TckHeader header = ParseTckHeader(file.get(), fileSize, path);
      const std::uint64_t elementSize = header.doublePrecision ? 8 : 4;
      const std::uint64_t tripletBytes = 3 * elementSize;
      // A trailing partial triplet is ignored. Bytes after the end marker in its chunk are read
      // but not used, and later chunks are never read.
      const auto triplets = static_cast<std::int64_t>((fileSize - header.dataOffset) / tripletBytes);

      // Room for every triplet as a point and for a streamline per two triplets: only the pages
      // written are taken; the rest is given back at the end.
      auto coordinates = vtkSmartPointer<vtkFloatArray>::New();
      coordinates->SetName("Points");
      coordinates->SetNumberOfComponents(3);
      // An upper bound: every triplet counted as a point.
      coordinates->SetNumberOfTuples(triplets);
      AdviseHugePages(coordinates);
      float *points = coordinates->GetPointer(0);
      // Point ids and offsets stay below the triplet count, so the triplet count decides the id
      // width.
      vtkSmartPointer<vtkDataArray> offsets = NewIdArray(triplets);
      // Every streamline takes at least one point and one delimiter, so 7 triplets hold at most 3
      // streamlines and need 4 offsets.
      offsets->SetNumberOfTuples(triplets / 2 + 1);
      const IdWriter setOffset(offsets);
      setOffset(0, 0);

      // The data in chunks; each chunk is read, scanned and converted by all threads, in slices.
      const bool swap = header.littleEndian != HostIsLittleEndian();
      // For Float32 a chunk holds 16 MiB / 12 = 1,398,101 triplets and a slice holds 87,381.
      const std::int64_t chunkTriplets =
        std::max<std::int64_t>(1, TckChunkBytes / static_cast<std::int64_t>(tripletBytes));
      const std::int64_t sliceTriplets = std::max<std::int64_t>(1, SliceBytes / static_cast<std::int64_t>(tripletBytes));
      // The buffer holds one chunk, or all the data if they are smaller, and at least one triplet,
      // so its size is never 0.
      PageBuffer buffer(static_cast<std::size_t>(std::min(chunkTriplets, std::max<std::int64_t>(triplets, 1))) *
                        tripletBytes);
      std::vector<SliceScan> scans;
      std::int64_t pointCount = 0;
      std::int64_t streamlineCount = 0;
      std::int64_t streamlineStart = 0;
      bool foundEnd = false;
      // The loop stops after the chunk that holds the end marker.
      for (std::int64_t first = 0; first < triplets && !foundEnd;)
      {
        const std::int64_t count = std::min(chunkTriplets, triplets - first);
        if (!ReadAt(fileno(file.get()), buffer.data(), static_cast<std::size_t>(count) * tripletBytes,
                    header.dataOffset + static_cast<std::uint64_t>(first) * tripletBytes))
          mitkThrow() << "Reading MRtrix track file \"" << path << "\" failed.";
        const std::int64_t sliceCount = (count - 1) / sliceTriplets + 1;
        // Each chunk gets fresh scans. Each slice writes only its own SliceScan, so the parallel
        // scan needs no lock.
        scans.assign(static_cast<std::size_t>(sliceCount), SliceScan());
        ParallelFor(sliceCount, 1,
                    [&](std::int64_t begin, std::int64_t end)
                    {
                      for (std::int64_t s = begin; s < end; ++s)
                      {
                        const std::int64_t from = s * sliceTriplets;
                        const std::int64_t n = std::min(sliceTriplets, count - from);
                        char *slice = buffer.data() + static_cast<std::size_t>(from) * tripletBytes;
                        SliceScan &scan = scans[static_cast<std::size_t>(s)];
                        if (header.doublePrecision)
                          ScanSlice(reinterpret_cast<double *>(slice), n, swap, scan);
                        else
                          ScanSlice(reinterpret_cast<float *>(slice), n, swap, scan);
                      }
                    });

        // In file order up to the end marker: the first problem, the streamline ends, where each
        // slice's points go.
        std::int64_t slicesWithPoints = 0;
        // This pass runs serially and in file order because a streamline may span slices and
        // chunks: pointCount and streamlineStart carry over between them.
        for (std::int64_t s = 0; s < sliceCount; ++s)
        {
          SliceScan &scan = scans[static_cast<std::size_t>(s)];
          const std::int64_t at = first + s * sliceTriplets;
          // A problem after the end marker is never reported, because this loop stops at the
          // marker's slice.
          if (scan.bad >= 0)
          {
            // Only the range check sets badValue, and its values exceed the float range, so a
            // nonzero value tells the two errors apart.
            if (scan.badValue != 0)
              mitkThrow() << "MRtrix track file \"" << path << "\": coordinate " << scan.badValue << " of triplet "
                          << at + scan.bad << " is out of range.";
            mitkThrow() << "MRtrix track file \"" << path << "\": triplet " << at + scan.bad
                        << " is neither a point nor a delimiter (some but not all of its values are not finite).";
          }
          // Each slice's points follow those of all earlier slices, so this running sum is where
          // ConvertSlice writes them.
          scan.firstPoint = pointCount;
          for (const std::int64_t before : scan.delimiters)
          {
            const std::int64_t end = pointCount + before;
            // A delimiter with no point since the last end adds no streamline. For A B NaN NaN C
            // NaN the delimiters record 2, 2 and 3 points, which give the offsets 2 and 3.
            if (end > streamlineStart)
            {
              setOffset(++streamlineCount, end);
              streamlineStart = end;
            }
          }
          pointCount += scan.points;
          // Only slices up to the one holding the marker are converted.
          slicesWithPoints = s + 1;
          if (scan.end >= 0)
          {
            foundEnd = true;
            break;
          }
        }

        // Each slice writes its own range, starting at points + 3 * firstPoint, so the slices
        // convert at the same time without overlapping.
        ParallelFor(slicesWithPoints, 1,
                    [&](std::int64_t begin, std::int64_t end)
                    {
                      for (std::int64_t s = begin; s < end; ++s)
                      {
                        const SliceScan &scan = scans[static_cast<std::size_t>(s)];
                        const std::int64_t from = s * sliceTriplets;
                        // In the marker's slice only the triplets before the marker hold points.
                        const std::int64_t n = scan.end >= 0 ? scan.end : std::min(sliceTriplets, count - from);
                        const char *slice = buffer.data() + static_cast<std::size_t>(from) * tripletBytes;
                        float *out = points + 3 * scan.firstPoint;
                        if (header.doublePrecision)
                          ConvertSlice(reinterpret_cast<const double *>(slice), n, out);
                        else
                          ConvertSlice(reinterpret_cast<const float *>(slice), n, out);
                      }
                    });
        first += count;
      }
      if (!foundEnd)
        mitkThrow() << "MRtrix track file \"" << path
                    << "\" has no end-of-data marker (an Inf triplet): the file is truncated or corrupt.";
      // Points after the last delimiter would belong to no streamline.
      if (pointCount > streamlineStart)
        mitkThrow() << "MRtrix track file \"" << path
                    << "\": the last streamline is not ended by a NaN triplet before the end-of-data marker.";
      // Some tools never update the count of a file they extend; its end marker is what counts.
      if (header.hasCount && header.count != static_cast<std::uint64_t>(streamlineCount))
        MITK_WARN("ZeltoBundle") << "MRtrix track file \"" << path << "\": its header counts " << header.count
                                 << " streamlines but the data before its end marker hold " << streamlineCount
                                 << "; all " << streamlineCount << " are read.";

      // The coordinates array, sized for every triplet, is cut down to the points read and its
      // spare memory returned; the offsets array is only resized.
      Shrink(coordinates, pointCount);
      offsets->SetNumberOfTuples(streamlineCount + 1);
      return ContiguousPolyLines(coordinates, offsets);
    }

    // Writes the file at `path` itself, whatever it replaces.
    static void WriteTckInPlace(const std::string &path, vtkPolyData *polyData, const SinglePointLines *singlePoint)
    {
      if (!polyData)
        mitkThrow() << "Cannot write MRtrix track file \"" << path << "\": no tractogram given.";
      vtkPoints *points = polyData->GetPoints();
      // Without points the total is 0, so any point id fails the range check below.
      const vtkIdType pointTotal = points ? points->GetNumberOfPoints() : 0;
      const CellIds cells = GetCellIds(polyData->GetLines());
      const vtkIdType lineCount = cells.cells;

      // The triplets each streamline writes (its points and a delimiter; one point for a
      // single-point streamline, none for an empty one), checked on every core; then where each
      // streamline's triplets start.
      std::vector<std::int64_t> starts(static_cast<std::size_t>(lineCount) + 1, 0);
      const PointCoordinates point(points);
      cells.Visit(
        [&](const auto *offsets, const auto *connectivity)
        {
          ParallelFor(lineCount, TckCellGrain,
                      [&](std::int64_t begin, std::int64_t end)
                      {
                        for (vtkIdType cell = begin; cell < end; ++cell)
                        {
                          vtkIdType n = offsets[cell + 1] - offsets[cell];
                          // A flagged cell of two identical points is written as its first point
                          // alone.
                          if (n == 2 && IsSinglePointLine(singlePoint, cell))
                            n = 1;
                          for (vtkIdType k = 0; k < n; ++k)
                          {
                            const auto id = static_cast<vtkIdType>(connectivity[offsets[cell] + k]);
                            // Ids are checked here so the second pass can read them unchecked.
                            if (id < 0 || id >= pointTotal)
                              mitkThrow() << "Cannot write MRtrix track file \"" << path << "\": streamline " << cell
                                          << " refers to point " << id << ", which does not exist.";
                            double p[3];
                            point(id, p);
                            // A NaN or infinite coordinate would read back as a delimiter or an
                            // end marker, so it is refused.
                            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
                              mitkThrow() << "Cannot write MRtrix track file \"" << path << "\": point " << id
                                          << " of streamline " << cell << " is not finite.";
                          }
                          // Cell i's count goes into starts[i + 1]: its points plus one delimiter,
                          // and nothing for an empty cell. An exception thrown in a block reaches
                          // the caller once every block has run.
                          starts[static_cast<std::size_t>(cell) + 1] = n > 0 ? n + 1 : 0;
                        }
                      });
        });
      std::uint64_t streamlineCount = 0;
      // The running sum turns counts into starting triplets: cells of 3, 0 and 2 points give
      // starts {0, 4, 4, 7} and a streamline count of 2.
      for (std::size_t cell = 1; cell < starts.size(); ++cell)
      {
        streamlineCount += starts[cell] > 0 ? 1 : 0;
        starts[cell] += starts[cell - 1];
      }

      // The data start at an offset rounded up to 64 bytes; the gap after END is zero-filled.
      char count[32];
      // Counts with more than ten digits widen the header, which the offset loop below absorbs.
      std::snprintf(count, sizeof(count), "%010llu", static_cast<unsigned long long>(streamlineCount));
      const std::string start = std::string(Magic) + "\ncount: " + count + "\ndatatype: Float32LE\n";
      std::uint64_t offset = 0;
      std::string text;
      do
      {
        // The offset is written into the header it ends, and its own digits change the header's
        // length, so it is rounded up and recomputed until the header fits. With a count of 3 the
        // text before "file:" is 52 bytes: offset 0 gives 66 bytes, so 128 is tried, and its 68
        // bytes fit.
        offset = (std::max<std::uint64_t>(offset, text.size()) + 63) / 64 * 64;
        text = start + "file: . " + std::to_string(offset) + "\nEND\n";
      } while (text.size() > offset);
      text.resize(static_cast<std::size_t>(offset), '\0');

      FilePointer file(std::fopen(path.c_str(), "wb"));
      if (!file)
        mitkThrow() << "Cannot open MRtrix track file \"" << path << "\" for writing: " << std::strerror(errno);
      WriteTckBytes(file.get(), text.data(), text.size(), path);
      // The header must leave the stream's buffer before the data go through the descriptor with
      // pwrite.
      if (std::fflush(file.get()) != 0)
        mitkThrow() << "Writing MRtrix track file \"" << path << "\" failed: " << std::strerror(errno);

      // Blocks of streamlines converted on every core, each written at its place in the file.
      const int descriptor = fileno(file.get());
      // The header declares Float32LE, so a big-endian host swaps every block.
      const bool swap = !HostIsLittleEndian();
      const float nan = std::numeric_limits<float>::quiet_NaN();
      cells.Visit(
        [&](const auto *offsets, const auto *connectivity)
        {
          ParallelFor(lineCount, TckCellGrain,
                      [&](std::int64_t begin, std::int64_t end)
                      {
                        // Each block builds its bytes in its own buffer and writes them at its own
                        // position, so no two blocks touch the same bytes of the file.
                        std::vector<float> buffer(static_cast<std::size_t>(3 * (starts[end] - starts[begin])));
                        float *out = buffer.data();
                        for (vtkIdType cell = begin; cell < end; ++cell)
                        {
                          // n is the cell's point count. An empty cell has a difference of 0 in
                          // starts, so n is -1 and it writes neither points nor a delimiter.
                          const std::int64_t n = starts[cell + 1] - starts[cell] - 1;
                          for (std::int64_t k = 0; k < n; ++k, out += 3)
                          {
                            double p[3];
                            point(static_cast<vtkIdType>(connectivity[offsets[cell] + k]), p);
                            // Negating x and y again undoes ConvertSlice, from the bundle's LPS
                            // points back to the file's coordinates.
                            out[0] = static_cast<float>(-p[0]);
                            out[1] = static_cast<float>(-p[1]);
                            out[2] = static_cast<float>(p[2]);
                          }
                          if (n >= 0)
                          {
                            out[0] = out[1] = out[2] = nan;
                            out += 3;
                          }
                        }
                        if (swap)
                          SwapFloats(buffer.data(), buffer.size());
                        WriteTckBlock(descriptor, buffer.data(), buffer.size() * 4,
                                offset + 12 * static_cast<std::uint64_t>(starts[begin]), path);
                      });
        });
      float end[3];
      end[0] = end[1] = end[2] = std::numeric_limits<float>::infinity();
      if (swap)
        SwapFloats(end, 3);
      // The Inf triplet follows the last delimiter; with no streamlines it sits right at the data
      // offset.
      WriteTckBlock(descriptor, end, sizeof(end), offset + 12 * static_cast<std::uint64_t>(starts.back()), path);
      // Released from the FilePointer so its deleter does not run on the stream closed here.
      // fclose also reports what the stream failed to write.
      std::FILE *raw = file.release();
      if (std::ferror(raw) != 0 || std::fclose(raw) != 0)
        mitkThrow() << "Writing MRtrix track file \"" << path << "\" failed: " << std::strerror(errno);
    }

    void WriteTck(const std::string &path, vtkPolyData *polyData, const SinglePointLines *singlePoint)
    {
      // WriteTckInPlace writes to the path that WriteReplacing hands the callback, not necessarily
      // to path itself.
      mitk::WriteReplacing(path, [&](const std::string &temporary) { WriteTckInPlace(temporary, polyData, singlePoint); });
    }
  } // namespace Tractogram
} // namespace Zelto
