#pragma once
// Helpers for the large arrays of tractograms (hundreds of megabytes of points): work split by
// streamline over every core, cell arrays of 32-bit ids where the points allow, files read in
// bounded chunks.

#include <vtkType.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <vtkSmartPointer.h>

class vtkCellArray;
class vtkDataArray;
class vtkPoints;
class vtkPolyData;

namespace Zelto
{
  namespace Tractogram
  {
    // Asks for huge pages under a freshly allocated, not yet written buffer: far fewer page
    // faults when it is filled. Does nothing for small buffers or where the system declines.
    void AdviseHugePages(void *data, std::size_t bytes);
    void AdviseHugePages(vtkDataArray *array);

    // Calls work(begin, end) for the blocks [0, grain), [grain, 2 grain) ... of [0, count), on every
    // core (at most SetThreadLimit's number of threads); inside another parallel region, on the
    // calling thread. Blocks run in any order and at once, so work may write only what belongs to
    // its own items (or its block): the result is then the same on any number of threads. An
    // exception thrown by a block is rethrown once every block ran (the one of the lowest block).
    void ParallelFor(std::int64_t count, std::int64_t grain,
                     const std::function<void(std::int64_t begin, std::int64_t end)> &work);

    // At most `threads` threads for ParallelFor; 0, the default, uses every core.
    void SetThreadLimit(int threads);

    // Marks what the calling thread does from now until the end of the scope as background work
    // (an index built while the windows draw, say): the thread runs at a lower scheduling priority
    // (nice 10; it stays lowered after the scope, so use it on threads kept for such work), and
    // its ParallelFor runs on workers of their own at that priority, never on the ones the other
    // threads share. The threads that draw and answer the user keep the cores and their workers.
    class BackgroundWork
    {
    public:
      BackgroundWork();
      ~BackgroundWork();
      BackgroundWork(const BackgroundWork &) = delete;
      BackgroundWork &operator=(const BackgroundWork &) = delete;

      // The scheduling priority (nice value) of background work.
      static constexpr int Niceness = 10;

    private:
      bool m_WasBackground;
    };

    // A new, empty id array for ids up to `maxId`: vtkTypeInt32Array where they fit, else
    // vtkTypeInt64Array (the two storages a vtkCellArray takes).
    vtkSmartPointer<vtkDataArray> NewIdArray(std::int64_t maxId);

    // Writes into an id array made by NewIdArray, of either width; its size must not change while
    // the writer is used.
    class IdWriter
    {
    public:
      explicit IdWriter(vtkDataArray *ids);
      void operator()(vtkIdType index, std::int64_t value) const
      {
        if (m_Ids32)
          m_Ids32[index] = static_cast<vtkTypeInt32>(value);
        else
          m_Ids64[index] = value;
      }

    private:
      vtkTypeInt32 *m_Ids32 = nullptr;
      vtkTypeInt64 *m_Ids64 = nullptr;
    };

    // Sets the tuple count and gives the memory beyond it back (large arrays are remapped, not
    // copied).
    void Shrink(vtkDataArray *array, vtkIdType tuples);

    // Line cells over consecutive point ids: cell i holds the points offsets[i] to offsets[i + 1]
    // - 1. `offsets` (cells + 1 values from 0) is a vtkTypeInt32Array or vtkTypeInt64Array, as
    // made by NewIdArray for the point count; the connectivity is made of the same type.
    vtkSmartPointer<vtkCellArray> ConsecutiveCells(vtkDataArray *offsets);
    // The same into an existing cell array.
    void SetConsecutiveCells(vtkCellArray *cells, vtkDataArray *offsets);

    // Poly data of one poly line per streamline over contiguous points: streamline i holds the
    // points offsets[i] to offsets[i + 1] - 1 of `coordinates` (three floats a point).
    vtkSmartPointer<vtkPolyData> ContiguousPolyLines(vtkDataArray *coordinates, vtkDataArray *offsets);

    // A buffer of pages taken from the system and given back whole when it goes or grows (the
    // allocator would keep a large freed block resident for later).
    class PageBuffer
    {
    public:
      explicit PageBuffer(std::size_t bytes);
      ~PageBuffer();
      PageBuffer(const PageBuffer &) = delete;
      PageBuffer &operator=(const PageBuffer &) = delete;

      char *data() const { return m_Data; }
      std::size_t size() const { return m_Size; }
      // Keeps the first min(size(), bytes) bytes.
      void resize(std::size_t bytes);

    private:
      char *m_Data = nullptr;
      std::size_t m_Size = 0;
    };

    // Reads `bytes` bytes at `offset` of an open file into `buffer`, in slices read at once by
    // several threads. False when the file ends before or a read fails.
    bool ReadAt(int file, void *buffer, std::size_t bytes, std::uint64_t offset);
    // Writes `bytes` bytes at `offset` of an open file. False when a write fails (errno tells).
    bool WriteAt(int file, const void *data, std::size_t bytes, std::uint64_t offset);

    // The raw ids of a cell array, in whichever storage it uses: one pair of pointers is set,
    // neither for a null array or one without cells.
    struct CellIds
    {
      vtkIdType cells = 0;
      const vtkTypeInt32 *offsets32 = nullptr;
      const vtkTypeInt32 *connectivity32 = nullptr;
      const vtkTypeInt64 *offsets64 = nullptr;
      const vtkTypeInt64 *connectivity64 = nullptr;

      // Calls f(offsets, connectivity) with the pointers of the storage in use.
      template <class F>
      void Visit(F &&f) const
      {
        if (offsets64)
          f(offsets64, connectivity64);
        else if (offsets32)
          f(offsets32, connectivity32);
      }
    };
    CellIds GetCellIds(vtkCellArray *cells);
    // The latest modification of the cell array or of its offsets or connectivity (0 for null):
    // what was derived from the cells is stale once it changes.
    vtkMTimeType CellsTime(vtkCellArray *cells);

    // The coordinates of points by id, read straight from the array when they are stored as
    // floats (the bundle's own storage), through vtkPoints otherwise.
    class PointCoordinates
    {
    public:
      explicit PointCoordinates(vtkPoints *points);
      void operator()(vtkIdType id, double p[3]) const
      {
        if (!m_Floats)
        {
          GetSlow(id, p);
          return;
        }
        const float *f = m_Floats + 3 * id;
        p[0] = f[0];
        p[1] = f[1];
        p[2] = f[2];
      }

    private:
      void GetSlow(vtkIdType id, double p[3]) const;
      vtkPoints *m_Points;
      const float *m_Floats = nullptr;
    };

    // Ascending ids of the line cells that hold a streamline of one point as two identical
    // points (mitk::FiberBundle::GetSinglePointFibers): the file writers write their first point.
    using SinglePointLines = std::vector<vtkIdType>;

    inline bool IsSinglePointLine(const SinglePointLines *lines, vtkIdType id)
    {
      return lines && !lines->empty() && std::binary_search(lines->begin(), lines->end(), id);
    }
  } // namespace Tractogram
} // namespace Zelto
