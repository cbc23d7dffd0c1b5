#pragma once
// The GL_LINES pairs a mapper record holds for whole streamlines: the segment pairs of each
// streamline's points, one streamline after the other.

#include <mitkFilteredFiberBundle.h>

#include <vtkCellArray.h>
#include <vtkPolyData.h>

#include <cstdint>
#include <vector>

namespace Zelto::Fiber::test
{
  inline std::vector<std::uint32_t> Pairs(const mitk::FilteredFiberBundle *bundle, const std::vector<long long> &ids)
  {
    std::vector<std::uint32_t> pairs;
    for (long long id : ids)
    {
      vtkIdType n = 0;
      const vtkIdType *pts = nullptr;
      bundle->GetFiberPolyData()->GetLines()->GetCellAtId(id, n, pts);
      for (vtkIdType j = 0; j + 1 < n; ++j)
      {
        pairs.push_back(static_cast<std::uint32_t>(pts[j]));
        pairs.push_back(static_cast<std::uint32_t>(pts[j + 1]));
      }
    }
    return pairs;
  }
} // namespace Zelto::Fiber::test
