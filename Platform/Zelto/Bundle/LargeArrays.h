#pragma once
// Helpers for the large arrays of tractograms (hundreds of megabytes of points).

#include <vtkType.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include <vtkSmartPointer.h>

class vtkDataArray;
class vtkPolyData;
class vtkTypeInt64Array;

namespace Zelto
{
  namespace Tractogram
  {
    // Asks for huge pages under a freshly allocated, not yet written buffer: far fewer page
    // faults when it is filled. Does nothing for small buffers or where the system declines.
    void AdviseHugePages(void *data, std::size_t bytes);
    void AdviseHugePages(vtkDataArray *array);

    // Sets the tuple count; gives unused memory back only when more than a quarter of the
    // buffer is unused, since giving it back copies the whole array.
    void ShrinkIfWasteful(vtkDataArray *array, vtkIdType tuples);

    // Poly data of one poly line per streamline over contiguous points: streamline i holds the
    // points offsets[i] to offsets[i + 1] - 1 of `coordinates` (three floats a point).
    vtkSmartPointer<vtkPolyData> ContiguousPolyLines(vtkDataArray *coordinates, vtkTypeInt64Array *offsets);

    // Ascending ids of the line cells that hold a streamline of one point as two identical
    // points (mitk::FiberBundle::GetSinglePointFibers): the file writers write their first point.
    using SinglePointLines = std::vector<vtkIdType>;

    inline bool IsSinglePointLine(const SinglePointLines *lines, vtkIdType id)
    {
      return lines && !lines->empty() && std::binary_search(lines->begin(), lines->end(), id);
    }
  } // namespace Tractogram
} // namespace Zelto
