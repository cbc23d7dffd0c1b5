#pragma once
// Surfaces that inflate far beyond their size, made without inflating them: a VTK XML poly data
// file whose points are all zeros in zlib blocks of 1 MiB (each block compressed once, then
// repeated), and the peak of this process's memory since a mark.

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace mitk
{
  namespace test
  {
    // The .vtp text of `points` points at the origin, Float32, in appended raw zlib blocks.
    inline std::string CompressedZeroPointsVtp(std::uint64_t points)
    {
      const std::uint64_t blockSize = std::uint64_t(1) << 20;
      const std::uint64_t bytes = points * 3 * 4;
      const std::uint64_t blocks = (bytes + blockSize - 1) / blockSize;
      const std::uint64_t lastSize = bytes % blockSize;
      const auto compressed = [](std::uint64_t size)
      {
        const std::string zeros(size, '\0');
        uLongf length = compressBound(static_cast<uLong>(size));
        std::string out(length, '\0');
        compress2(reinterpret_cast<Bytef *>(out.data()), &length, reinterpret_cast<const Bytef *>(zeros.data()),
                  static_cast<uLong>(size), 9);
        out.resize(length);
        return out;
      };
      const std::string full = compressed(blockSize);
      const std::string last = lastSize ? compressed(lastSize) : full;
      std::string data;
      const auto word = [&data](std::uint64_t value)
      {
        for (int i = 0; i < 8; ++i)
          data.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
      };
      word(blocks);
      word(blockSize);
      word(lastSize);
      for (std::uint64_t b = 0; b < blocks; ++b)
        word(b + 1 == blocks ? last.size() : full.size());
      for (std::uint64_t b = 0; b < blocks; ++b)
        data += b + 1 == blocks ? last : full;
      return R"(<?xml version="1.0"?>
<VTKFile type="PolyData" version="1.0" byte_order="LittleEndian" header_type="UInt64" compressor="vtkZLibDataCompressor">
<PolyData><Piece NumberOfPoints=")" +
             std::to_string(points) + R"(" NumberOfVerts="0" NumberOfLines="0" NumberOfStrips="0" NumberOfPolys="0">
<Points><DataArray type="Float32" NumberOfComponents="3" format="appended" offset="0"/></Points>
</Piece></PolyData>
<AppendedData encoding="raw">_)" +
             data + "</AppendedData></VTKFile>\n";
    }

    // A field of /proc/self/status in kB; -1 when it cannot be read.
    inline long long ProcessStatusKilobytes(const std::string &field)
    {
      std::ifstream status("/proc/self/status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
          return std::stoll(line.substr(field.size() + 1));
      return -1;
    }

    // Marks the process's resident memory now as its peak; false when the system does not let it.
    inline bool ResetPeakMemory()
    {
      std::ofstream clear("/proc/self/clear_refs");
      clear << "5";
      clear.flush();
      return clear.good() && ProcessStatusKilobytes("VmHWM") >= 0;
    }
  } // namespace test
} // namespace mitk
