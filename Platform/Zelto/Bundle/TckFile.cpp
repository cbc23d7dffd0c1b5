#include "TckFile.h"

#include "ByteOrder.h"
#include "LargeArrays.h"

#include <mitkException.h>
#include <mitkLog.h>

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTypeInt64Array.h>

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

      std::string Trim(const std::string &text)
      {
        const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
        auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
        auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), isSpace).base();
        return std::string(begin, end);
      }

      std::string Lower(std::string text)
      {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        return text;
      }

      // A non-negative decimal integer and nothing else.
      bool ParseCount(const std::string &text, std::uint64_t &value)
      {
        if (text.empty() || text.size() > 19 ||
            !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
          return false;
        value = std::stoull(text);
        return true;
      }

      struct FileCloser
      {
        void operator()(std::FILE *file) const { std::fclose(file); }
      };
      using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

      struct TckHeader
      {
        std::uint64_t dataOffset = 0;
        bool hasCount = false;
        std::uint64_t count = 0;
        bool doublePrecision = false;
        bool littleEndian = true;
      };

      TckHeader ParseHeader(std::FILE *file, std::uint64_t fileSize, const std::string &path)
      {
        // The header text, read in chunks as far as needed (at most MaxHeaderBytes).
        const std::size_t limit = static_cast<std::size_t>(std::min(fileSize, MaxHeaderBytes));
        std::string text;
        const auto readMore = [&]()
        {
          if (text.size() >= limit)
            return false;
          const std::size_t start = text.size();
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
          while (end == std::string::npos && readMore())
            end = text.find('\n', from);
          return end;
        };

        std::size_t position = lineEnd(0);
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
        while (position < text.size() || readMore())
        {
          std::size_t end = lineEnd(position);
          const bool lastLine = end == std::string::npos;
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
          if (fileSize > MaxHeaderBytes)
            mitkThrow() << "MRtrix track file \"" << path << "\" has no END line in its first " << MaxHeaderBytes
                        << " bytes.";
          mitkThrow() << "MRtrix track file \"" << path << "\" has no END line ending its header.";
        }

        const std::string type = Lower(datatype);
        if (type == "float32le" || type == "float32be" || type == "float64le" || type == "float64be")
        {
          header.doublePrecision = type.compare(0, 7, "float64") == 0;
          header.littleEndian = type.compare(7, 2, "le") == 0;
        }
        else
          mitkThrow() << "MRtrix track file \"" << path << "\": datatype \"" << datatype
                      << "\" is not supported (Float32LE, Float32BE, Float64LE or Float64BE).";

        header.dataOffset = position;
        if (hasFile)
        {
          const std::size_t space = fileEntry.find_first_of(" \t");
          const std::string name = fileEntry.substr(0, space);
          const std::string offset = space == std::string::npos ? std::string() : Trim(fileEntry.substr(space));
          if (name != ".")
            mitkThrow() << "MRtrix track file \"" << path << "\": its data are in another file (\"" << fileEntry
                        << "\"), which is not supported.";
          if (!ParseCount(offset, header.dataOffset))
            mitkThrow() << "MRtrix track file \"" << path << "\": \"file: " << fileEntry
                        << "\" does not give a data offset.";
          if (header.dataOffset < position)
            mitkThrow() << "MRtrix track file \"" << path << "\": data offset " << header.dataOffset
                        << " lies inside the header (which ends at byte " << position << ").";
        }
        if (header.dataOffset > fileSize)
          mitkThrow() << "MRtrix track file \"" << path << "\": data offset " << header.dataOffset
                      << " lies past the end of the file (" << fileSize << " bytes).";
        return header;
      }

      void WriteBytes(std::FILE *file, const void *data, std::size_t bytes, const std::string &path)
      {
        if (bytes > 0 && std::fwrite(data, 1, bytes, file) != bytes)
          mitkThrow() << "Writing MRtrix track file \"" << path << "\" failed: " << std::strerror(errno);
      }
    } // namespace

    vtkSmartPointer<vtkPolyData> ReadTck(const std::string &path)
    {
      std::error_code error;
      if (!std::filesystem::is_regular_file(path, error))
        mitkThrow() << "MRtrix track file \"" << path << "\" does not exist or is not a regular file.";
      const std::uint64_t fileSize = std::filesystem::file_size(path, error);
      if (error)
        mitkThrow() << "Cannot read the size of MRtrix track file \"" << path << "\": " << error.message();
      FilePointer file(std::fopen(path.c_str(), "rb"));
      if (!file)
        mitkThrow() << "Cannot open MRtrix track file \"" << path << "\" for reading: " << std::strerror(errno);

      const TckHeader header = ParseHeader(file.get(), fileSize, path);
      if (std::fseek(file.get(), static_cast<long>(header.dataOffset), SEEK_SET) != 0)
        mitkThrow() << "MRtrix track file \"" << path << "\": cannot seek to the data at byte " << header.dataOffset
                    << ".";

      // Every triplet of the data, read straight into the point buffer as floats; points are then
      // moved down over the delimiters and the buffer is cut to the points found.
      const std::uint64_t elementSize = header.doublePrecision ? 8 : 4;
      const vtkIdType triplets = static_cast<vtkIdType>((fileSize - header.dataOffset) / (3 * elementSize));
      auto coordinates = vtkSmartPointer<vtkFloatArray>::New();
      coordinates->SetName("Points");
      coordinates->SetNumberOfComponents(3);
      coordinates->SetNumberOfTuples(triplets);
      AdviseHugePages(coordinates);
      float *values = coordinates->GetPointer(0);
      const bool swap = header.littleEndian != HostIsLittleEndian();
      if (!header.doublePrecision)
      {
        const std::size_t bytes = static_cast<std::size_t>(triplets) * 12;
        if (bytes > 0 && std::fread(values, 1, bytes, file.get()) != bytes)
          mitkThrow() << "Reading MRtrix track file \"" << path << "\" failed.";
        if (swap)
          SwapFloats(values, static_cast<std::size_t>(triplets) * 3);
      }
      else
      {
        std::vector<double> chunk(3 * 65536);
        for (vtkIdType done = 0; done < triplets;)
        {
          const std::size_t count = static_cast<std::size_t>(std::min<vtkIdType>(triplets - done, 65536)) * 3;
          if (std::fread(chunk.data(), 8, count, file.get()) != count)
            mitkThrow() << "Reading MRtrix track file \"" << path << "\" failed.";
          if (swap)
            SwapDoubles(chunk.data(), count);
          float *out = values + 3 * done;
          for (std::size_t i = 0; i < count; ++i)
          {
            if (std::isfinite(chunk[i]) && std::abs(chunk[i]) > std::numeric_limits<float>::max())
              mitkThrow() << "MRtrix track file \"" << path << "\": coordinate " << chunk[i] << " of triplet "
                          << done + static_cast<vtkIdType>(i / 3) << " is out of range.";
            out[i] = static_cast<float>(chunk[i]);
          }
          done += static_cast<vtkIdType>(count / 3);
        }
      }

      auto offsets = vtkSmartPointer<vtkTypeInt64Array>::New();
      if (header.hasCount && header.count < static_cast<std::uint64_t>(triplets))
        offsets->Allocate(static_cast<vtkIdType>(header.count) + 1);
      offsets->InsertNextValue(0);
      vtkIdType pointCount = 0;
      vtkIdType streamlineStart = 0;
      bool foundEnd = false;
      for (vtkIdType t = 0; t < triplets; ++t)
      {
        const float *source = values + 3 * t;
        const bool nan = std::isnan(source[0]) && std::isnan(source[1]) && std::isnan(source[2]);
        if (nan)
        {
          if (pointCount > streamlineStart)
          {
            offsets->InsertNextValue(pointCount);
            streamlineStart = pointCount;
          }
          continue;
        }
        if (std::isinf(source[0]) && std::isinf(source[1]) && std::isinf(source[2]))
        {
          foundEnd = true;
          break;
        }
        if (!std::isfinite(source[0]) || !std::isfinite(source[1]) || !std::isfinite(source[2]))
          mitkThrow() << "MRtrix track file \"" << path << "\": triplet " << t
                      << " is neither a point nor a delimiter (some but not all of its values are not finite).";
        float *target = values + 3 * pointCount;
        const float x = source[0];
        const float y = source[1];
        const float z = source[2];
        target[0] = -x;
        target[1] = -y;
        target[2] = z;
        ++pointCount;
      }
      if (!foundEnd)
        mitkThrow() << "MRtrix track file \"" << path
                    << "\" has no end-of-data marker (an Inf triplet): the file is truncated or corrupt.";
      if (pointCount > streamlineStart)
        mitkThrow() << "MRtrix track file \"" << path
                    << "\": the last streamline is not ended by a NaN triplet before the end-of-data marker.";
      // Some tools never update the count of a file they extend; its end marker is what counts.
      const vtkIdType streamlineCount = offsets->GetNumberOfValues() - 1;
      if (header.hasCount && header.count != static_cast<std::uint64_t>(streamlineCount))
        MITK_WARN("ZeltoBundle") << "MRtrix track file \"" << path << "\": its header counts " << header.count
                                 << " streamlines but the data before its end marker hold " << streamlineCount
                                 << "; all " << streamlineCount << " are read.";

      ShrinkIfWasteful(coordinates, pointCount);
      return ContiguousPolyLines(coordinates, offsets);
    }

    void WriteTck(const std::string &path, vtkPolyData *polyData, const SinglePointLines *singlePoint)
    {
      if (!polyData)
        mitkThrow() << "Cannot write MRtrix track file \"" << path << "\": no tractogram given.";
      vtkPoints *points = polyData->GetPoints();
      vtkCellArray *lines = polyData->GetLines();
      const vtkIdType lineCount = lines ? lines->GetNumberOfCells() : 0;
      const vtkIdType pointTotal = points ? points->GetNumberOfPoints() : 0;

      std::uint64_t streamlineCount = 0;
      for (vtkIdType cell = 0; cell < lineCount; ++cell)
      {
        vtkIdType n = 0;
        const vtkIdType *ids = nullptr;
        lines->GetCellAtId(cell, n, ids);
        if (n == 2 && IsSinglePointLine(singlePoint, cell))
          n = 1;
        for (vtkIdType k = 0; k < n; ++k)
        {
          if (ids[k] < 0 || ids[k] >= pointTotal)
            mitkThrow() << "Cannot write MRtrix track file \"" << path << "\": streamline " << cell
                        << " refers to point " << ids[k] << ", which does not exist.";
          double p[3];
          points->GetPoint(ids[k], p);
          if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            mitkThrow() << "Cannot write MRtrix track file \"" << path << "\": point " << ids[k] << " of streamline "
                        << cell << " is not finite.";
        }
        if (n > 0)
          ++streamlineCount;
      }

      // The data start at an offset rounded up to 64 bytes; the gap after END is zero-filled.
      char count[32];
      std::snprintf(count, sizeof(count), "%010llu", static_cast<unsigned long long>(streamlineCount));
      const std::string start = std::string(Magic) + "\ncount: " + count + "\ndatatype: Float32LE\n";
      std::uint64_t offset = 0;
      std::string text;
      do
      {
        offset = (std::max<std::uint64_t>(offset, text.size()) + 63) / 64 * 64;
        text = start + "file: . " + std::to_string(offset) + "\nEND\n";
      } while (text.size() > offset);
      text.resize(static_cast<std::size_t>(offset), '\0');

      FilePointer file(std::fopen(path.c_str(), "wb"));
      if (!file)
        mitkThrow() << "Cannot open MRtrix track file \"" << path << "\" for writing: " << std::strerror(errno);
      std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 20);
      WriteBytes(file.get(), text.data(), text.size(), path);

      const bool swap = !HostIsLittleEndian();
      std::vector<float> buffer;
      buffer.reserve(3 * 65536 + 6);
      const auto flush = [&]()
      {
        if (swap)
          SwapFloats(buffer.data(), buffer.size());
        WriteBytes(file.get(), buffer.data(), buffer.size() * 4, path);
        buffer.clear();
      };
      const float nan = std::numeric_limits<float>::quiet_NaN();
      const float inf = std::numeric_limits<float>::infinity();
      for (vtkIdType cell = 0; cell < lineCount; ++cell)
      {
        vtkIdType n = 0;
        const vtkIdType *ids = nullptr;
        lines->GetCellAtId(cell, n, ids);
        if (n == 0)
          continue;
        if (n == 2 && IsSinglePointLine(singlePoint, cell))
          n = 1;
        for (vtkIdType k = 0; k < n; ++k)
        {
          double p[3];
          points->GetPoint(ids[k], p);
          buffer.insert(buffer.end(), {static_cast<float>(-p[0]), static_cast<float>(-p[1]), static_cast<float>(p[2])});
          if (buffer.size() >= 3 * 65536)
            flush();
        }
        buffer.insert(buffer.end(), {nan, nan, nan});
      }
      buffer.insert(buffer.end(), {inf, inf, inf});
      flush();
      std::FILE *raw = file.release();
      if (std::ferror(raw) != 0 || std::fclose(raw) != 0)
        mitkThrow() << "Writing MRtrix track file \"" << path << "\" failed: " << std::strerror(errno);
    }
  } // namespace Tractogram
} // namespace Zelto
