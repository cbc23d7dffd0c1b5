#include "LargeArrays.h"

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTypeInt64Array.h>

#include <sys/mman.h>

#include <cstdint>

namespace Zelto
{
  namespace Tractogram
  {
    void AdviseHugePages(void *data, std::size_t bytes)
    {
      constexpr std::uintptr_t huge = 2u << 20;
      if (!data || bytes < 4 * huge)
        return;
      const auto begin = reinterpret_cast<std::uintptr_t>(data);
      const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
      const std::uintptr_t last = (begin + bytes) & ~(huge - 1);
      if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
    }

    void AdviseHugePages(vtkDataArray *array)
    {
      if (!array)
        return;
      AdviseHugePages(array->GetVoidPointer(0),
                      static_cast<std::size_t>(array->GetDataSize()) * static_cast<std::size_t>(array->GetDataTypeSize()));
    }

    void ShrinkIfWasteful(vtkDataArray *array, vtkIdType tuples)
    {
      const vtkIdType allocatedTuples = array->GetNumberOfComponents() > 0
                                          ? array->GetSize() / array->GetNumberOfComponents()
                                          : 0;
      array->SetNumberOfTuples(tuples);
      if (4 * (allocatedTuples - tuples) > allocatedTuples)
        array->Squeeze();
    }

    vtkSmartPointer<vtkPolyData> ContiguousPolyLines(vtkDataArray *coordinates, vtkTypeInt64Array *offsets)
    {
      offsets->Squeeze();
      const vtkIdType pointCount = coordinates->GetNumberOfTuples();
      auto connectivity = vtkSmartPointer<vtkTypeInt64Array>::New();
      connectivity->SetNumberOfValues(pointCount);
      AdviseHugePages(connectivity);
      vtkTypeInt64 *ids = connectivity->GetPointer(0);
      for (vtkIdType i = 0; i < pointCount; ++i)
        ids[i] = i;
      auto lines = vtkSmartPointer<vtkCellArray>::New();
      lines->SetData(offsets, connectivity);
      auto points = vtkSmartPointer<vtkPoints>::New();
      points->SetData(coordinates);
      auto polyData = vtkSmartPointer<vtkPolyData>::New();
      polyData->SetPoints(points);
      polyData->SetLines(lines);
      return polyData;
    }
  } // namespace Tractogram
} // namespace Zelto
