#include "LargeArrays.h"

#include <vtkDataArray.h>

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
  } // namespace Tractogram
} // namespace Zelto
