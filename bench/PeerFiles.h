#pragma once
// The files through which a benchmark hands its data to a peer's script (DIPY, nibabel) run in the
// same program: a folder of its own under the temporary folder, raw arrays, and a sample of evenly
// spaced streamlines.

#include <vtkPolyData.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Zelto
{
  namespace Bench
  {
    // The benchmark's folder under the temporary folder, made on first use.
    inline std::filesystem::path PeerFolder(const std::string &name)
    {
      auto folder = std::filesystem::temp_directory_path() / name;
      std::filesystem::create_directories(folder);
      return folder;
    }

    template <typename T> void WriteRaw(const std::filesystem::path &path, const T *data, std::size_t count)
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(count * sizeof(T)));
    }

    // Up to `sample` streamlines evenly spaced over the poly data's lines: their points as float
    // triples in points.raw and their point counts as ints in counts.raw.
    inline void WriteStreamlineSample(vtkPolyData *polyData, std::size_t sample, const std::filesystem::path &folder)
    {
      const vtkIdType n = polyData->GetNumberOfLines();
      std::vector<float> points;
      std::vector<int> counts;
      const std::size_t taken = std::min<std::size_t>(sample, static_cast<std::size_t>(n));
      for (std::size_t k = 0; k < taken; ++k)
      {
        const auto id = static_cast<vtkIdType>(k * static_cast<std::size_t>(n) / taken);
        vtkIdType count = 0;
        const vtkIdType *ids = nullptr;
        polyData->GetCellPoints(id, count, ids);
        for (vtkIdType j = 0; j < count; ++j)
        {
          double p[3];
          polyData->GetPoint(ids[j], p);
          points.insert(points.end(), {float(p[0]), float(p[1]), float(p[2])});
        }
        counts.push_back(static_cast<int>(count));
      }
      WriteRaw(folder / "points.raw", points.data(), points.size());
      WriteRaw(folder / "counts.raw", counts.data(), counts.size());
    }
  } // namespace Bench
} // namespace Zelto
