/*
 * Builds a uniform grid over the finite points of a polydata and answers point-locator queries
 * from it: nearest point, nearest n, points within a radius, and points within an axis-aligned
 * area. It also hands out each cell's runs. A run is up to 255 consecutive point ids of one line
 * that fall in one cell, stored with its streamline id and end marks, its first point (or, when
 * packed, its place in the line), its length and a byte-quantized box. Each cell also keeps the
 * longest step reaching out of it. Build sizes the grid from the finite points' bounds and a
 * sampled mean step; RunBuilder then counts and writes the runs in two identical passes over
 * blocks of lines and of unlisted points. Queries reach the grid through Current(), which rebuilds
 * under the mutex whenever IsStale sees the data set, its points, its lines or the locator change;
 * GetCellRuns, GetCellBounds and GetCellReach read the grid as last built.
 */
#include "StreamlinePointLocator.h"

#include "BoxTests.h"

#include <LargeArrays.h>

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkIdList.h>
#include <vtkIdTypeArray.h>
#include <vtkMath.h>
#include <vtkObjectFactory.h>
#include <vtkPointSet.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <queue>
#include <type_traits>
#include <utility>

namespace Zelto
{
  namespace Fiber
  {
    // Defines New() through VTK's object factory, so instances are made by New() and reference
    // counted like other VTK objects.
    vtkStandardNewMacro(StreamlinePointLocator);

    namespace
    {
      using Tractogram::ParallelFor;

      // The edge of a grid cell, in mean streamline steps: runs of about this many points.
      constexpr double CellSizeInSteps = 3.0;
      // At most one grid cell for this many points (the cell index costs memory per cell).
      constexpr double PointsPerGridCell = 4.0;
      // Line cells whose steps are sampled for the mean step.
      constexpr vtkIdType StepSampleLines = 4096;

      bool Finite(const double p[3]) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

      // Squared distance: the queries compare it with squared radii and gaps, so no root is taken
      // there.
      double Distance2(const double a[3], const double b[3])
      {
        const double dx = a[0] - b[0];
        const double dy = a[1] - b[1];
        const double dz = a[2] - b[2];
        return dx * dx + dy * dy + dz * dz;
      }

      // Sets bits [begin, end) of a bitset shared between threads.
      void SetBits(std::uint64_t *words, vtkIdType begin, vtkIdType end)
      {
        // Works one 64-bit word at a time: for begin 70 and end 75 the word is 1, low 6, stop 75
        // and high 11, so the mask holds bits 6 to 10 of that word. The relaxed atomic or lets
        // threads mark ranges that share a word without losing bits; only the final set is read,
        // after the parallel loop.
        while (begin < end)
        {
          const vtkIdType word = begin / 64;
          const int low = static_cast<int>(begin % 64);
          const vtkIdType stop = std::min(end, (word + 1) * 64);
          const int high = static_cast<int>(stop - word * 64);
          // high == 64 takes the all-ones mask directly, because shifting a 64-bit one by 64 is
          // undefined.
          const std::uint64_t mask = (high == 64 ? ~std::uint64_t(0) : ((std::uint64_t(1) << high) - 1)) &
                                     ~((std::uint64_t(1) << low) - 1);
          __atomic_fetch_or(&words[word], mask, __ATOMIC_RELAXED);
          begin = stop;
        }
      }

      // Sets bits [begin, end); true when none of them was set before.
      bool ClaimBits(std::uint64_t *words, vtkIdType begin, vtkIdType end)
      {
        bool fresh = true;
        while (begin < end)
        {
          const vtkIdType word = begin / 64;
          const int low = static_cast<int>(begin % 64);
          const vtkIdType stop = std::min(end, (word + 1) * 64);
          const int high = static_cast<int>(stop - word * 64);
          const std::uint64_t mask = (high == 64 ? ~std::uint64_t(0) : ((std::uint64_t(1) << high) - 1)) &
                                     ~((std::uint64_t(1) << low) - 1);
          // Any mask bit already set means some point of the range was claimed before, by this
          // line or another one.
          if (__atomic_fetch_or(&words[word], mask, __ATOMIC_RELAXED) & mask)
            fresh = false;
          begin = stop;
        }
        return fresh;
      }

      bool TestBit(const std::vector<std::uint64_t> &words, vtkIdType bit)
      {
        // bit / 64 picks the word and bit % 64 the place in it; the bit must be below 64 times the
        // number of words.
        return (words[static_cast<std::size_t>(bit / 64)] >> (bit % 64)) & 1u;
      }

      // Appends the set bits of `words`, ascending, to `ids`.
      void AppendBits(const std::vector<std::uint64_t> &words, vtkIdTypeArray *ids)
      {
        // Two passes over blocks of 16384 words. The first counts the set bits of each block into
        // counts[block + 1], and the prefix sum turns the counts into each block's start. The
        // second pass then writes each block's ids from that start. With block counts 5 and 3 the
        // starts are 0 and 5 and the total is 8, so the output is ascending however the threads
        // run.
        constexpr std::int64_t block = 1 << 14;
        const auto wordCount = static_cast<std::int64_t>(words.size());
        const std::int64_t blocks = (wordCount + block - 1) / block;
        std::vector<vtkIdType> counts(static_cast<std::size_t>(blocks) + 1, 0);
        ParallelFor(wordCount, block,
                    [&](std::int64_t begin, std::int64_t end)
                    {
                      vtkIdType count = 0;
                      for (std::int64_t w = begin; w < end; ++w)
                        count += __builtin_popcountll(words[static_cast<std::size_t>(w)]);
                      counts[static_cast<std::size_t>(begin / block) + 1] = count;
                    });
        for (std::size_t b = 1; b < counts.size(); ++b)
          counts[b] += counts[b - 1];
        const vtkIdType start = ids->GetNumberOfValues();
        // The array grows once by the total; values already there stay in front, which
        // FindPointsInArea relies on when clearArray is false.
        ids->SetNumberOfValues(start + counts.back());
        vtkIdType *out = ids->GetPointer(0) + start;
        ParallelFor(wordCount, block,
                    [&](std::int64_t begin, std::int64_t end)
                    {
                      vtkIdType *next = out + counts[static_cast<std::size_t>(begin / block)];
                      for (std::int64_t w = begin; w < end; ++w)
                      {
                        std::uint64_t bits = words[static_cast<std::size_t>(w)];
                        while (bits)
                        {
                          *next++ = static_cast<vtkIdType>(w * 64 + __builtin_ctzll(bits));
                          bits &= bits - 1;
                        }
                      }
                    });
      }
    } // namespace

    // Everything one build produces. Build fills a fresh Grid and moves it into m_Grid only when
    // finished.
    struct StreamlinePointLocator::Grid
    {
      // what the grid was built over
      vtkDataSet *dataSet = nullptr;
      vtkPoints *points = nullptr;
      // These times and counts, with the pointers above, are what IsStale compares to decide on a
      // rebuild.
      vtkMTimeType pointsTime = 0;
      vtkIdType pointCount = 0;
      vtkCellArray *lines = nullptr;
      vtkMTimeType linesTime = 0;
      // Number of vertex cells: a line's streamline id is verts plus the line's index, matching
      // VTK's cell numbering, where vertex cells precede lines.
      vtkIdType verts = 0;
      vtkMTimeType locatorTime = 0;

      // the finite points
      bool empty = true;
      // Inverted bounds (minimum above maximum) mark the empty grid; Build overwrites them once a
      // finite point exists.
      double bounds[6] = {1, -1, 1, -1, 1, -1};
      double origin[3] = {0, 0, 0};
      double size = 0.0;
      // Reciprocal of size, so Axis multiplies instead of dividing.
      double inverse = 0.0;
      vtkIdType dims[3] = {0, 0, 0};
      // rounding room around a cell's box
      double margin = 0.0;

      // Selects 64-bit offsets and ids instead of 32-bit ones. Build sets it from the point and
      // streamline counts or from SetForceWideIds.
      bool wide = false;
      // Runs offsets[c] up to offsets[c + 1] belong to cell c; the extra last entry closes the
      // last cell.
      std::vector<std::uint32_t> offsets32;
      std::vector<std::uint64_t> offsets64;
      // the runs, as four arrays (see CellRuns)
      std::unique_ptr<std::uint32_t[]> streamlines32;
      std::unique_ptr<std::uint32_t[]> first32;
      std::unique_ptr<std::uint64_t[]> streamlines64;
      std::unique_ptr<std::uint64_t[]> first64;
      // Run length in points, 1 to 255, since Open::Add stops a run at the uint8 maximum.
      std::unique_ptr<std::uint8_t[]> lengths;
      // Six bytes per run, stored as six planes per cell: for a cell whose n runs start at run s,
      // plane b starts at 6 s + b n, so one bound of all the cell's runs is contiguous.
      std::unique_ptr<std::uint8_t[]> boxes;
      // packed runs (no first32): the first point of each line, and the bits of a run's place in
      // its streamline below the streamline id
      bool packed = false;
      // lineStarts[line] is the line's first point id; a packed id holds first minus this in its
      // low placeBits bits.
      std::vector<std::uint32_t> lineStarts;
      int placeBits = 0;
      // per cell, the longest segment from one of its points to a neighbour (float bits)
      std::vector<std::uint32_t> reach;
      vtkIdType runCount = 0;
      // every line over consecutive ids, no point in two lines or twice in one
      bool consecutive = false;

      // Cells run in x-fastest order: cell = i + dims[0] (j + dims[1] k).
      vtkIdType CellCount() const { return dims[0] * dims[1] * dims[2]; }

      // The cell index along one axis: monotonic in x, the same expression for points and areas.
      vtkIdType Axis(double x, int axis) const
      {
        // For origin 0, size 2 (inverse 0.5) and 3 cells: x = 5 gives floor(2.5) = 2; x = -1 gives
        // -1, taken as 0; x = 100 gives 50, clamped to 2. A NaN fails v > 0 and also gives 0, so
        // every input yields an index in range.
        const double v = std::floor((x - origin[axis]) * inverse);
        if (!(v > 0.0))
          return 0;
        const auto last = static_cast<double>(dims[axis] - 1);
        return v >= last ? dims[axis] - 1 : static_cast<vtkIdType>(v);
      }

      vtkIdType CellOf(const double p[3]) const { return Axis(p[0], 0) + dims[0] * (Axis(p[1], 1) + dims[1] * Axis(p[2], 2)); }

      vtkIdType Begin(vtkIdType cell) const
      {
        // Begin(CellCount()) is valid because the offsets hold one more entry than there are
        // cells; End relies on it for the last cell.
        return wide ? static_cast<vtkIdType>(offsets64[static_cast<std::size_t>(cell)])
                    : static_cast<vtkIdType>(offsets32[static_cast<std::size_t>(cell)]);
      }
      vtkIdType End(vtkIdType cell) const { return Begin(cell + 1); }

      void CellLow(vtkIdType cell, double low[3]) const
      {
        // Splits the x-fastest index back into i, j and k; the low corner is origin plus index
        // times size.
        const vtkIdType index[3] = {cell % dims[0], (cell / dims[0]) % dims[1], cell / (dims[0] * dims[1])};
        for (int a = 0; a < 3; ++a)
          low[a] = origin[a] + static_cast<double>(index[a]) * size;
      }

      void CellBox(vtkIdType cell, double box[6]) const
      {
        const vtkIdType index[3] = {cell % dims[0], (cell / dims[0]) % dims[1], cell / (dims[0] * dims[1])};
        for (int a = 0; a < 3; ++a)
        {
          box[2 * a] = origin[a] + static_cast<double>(index[a]) * size - margin;
          // The margin widens every side to cover rounding between a point's coordinate and the
          // cell Axis chose for it.
          box[2 * a + 1] = origin[a] + static_cast<double>(index[a] + 1) * size + margin;
        }
      }

      std::size_t MemorySize() const
      {
        // A packed grid keeps no first-point array, so each run costs one id instead of two, plus
        // its length byte and six box bytes.
        const std::size_t idWords = packed ? 1 : 2;
        return offsets32.capacity() * sizeof(std::uint32_t) + offsets64.capacity() * sizeof(std::uint64_t) +
               reach.capacity() * sizeof(std::uint32_t) + lineStarts.capacity() * sizeof(std::uint32_t) +
               static_cast<std::size_t>(runCount) *
                 (idWords * (wide ? sizeof(std::uint64_t) : sizeof(std::uint32_t)) + sizeof(std::uint8_t) + 6);
      }
    };

    namespace
    {
      // Builds the runs of a grid whose geometry is set. Id: the width of the ids held; Conn: the
      // type of the line cells' ids.
      template <class Id, class Conn> class RunBuilder
      {
      public:
        using Grid = StreamlinePointLocator::Grid;

        // Holds references and pointers only: the grid, the coordinates and the line arrays must
        // outlive Build.
        RunBuilder(Grid &grid, const Tractogram::PointCoordinates &coordinates, vtkIdType points, const Conn *offsets,
                   const Conn *connectivity, vtkIdType lines)
          : m_Grid(grid), m_Coordinates(coordinates), m_Points(points), m_Offsets(offsets),
            m_Connectivity(connectivity), m_Lines(lines)
        {
        }

        void Build()
        {
          // FindLayout must come first: FindPacking reads m_Simple, and both run passes read
          // m_Listed or m_Owner.
          FindLayout();
          m_Grid.consecutive = m_Simple;
          FindPacking();
          const vtkIdType cells = m_Grid.CellCount();
          // Blocks of lines (and of points for the points no line lists), each with its own count
          // of runs per grid cell: no thread writes where another does, and the runs of a cell
          // come out block by block whatever the number of threads. The counts take at most
          // about 2 bytes a point.
          const vtkIdType blocks = std::clamp<vtkIdType>(
            2 * m_Points / std::max<vtkIdType>(1, cells * static_cast<vtkIdType>(sizeof(Id))), 1, 512);
          // One row of per-cell counters per block; after the prefix step below, each counter
          // becomes that block's write cursor in the cell. For 1,000,000 points, 250,000 cells and
          // 32-bit ids, blocks is 2,000,000 / 1,000,000 = 2, and counts takes 2 × 250,000 × 4
          // bytes.
          std::vector<Id> counts(static_cast<std::size_t>(blocks * cells), 0);
          ParallelFor(blocks, 1,
                      [&](std::int64_t begin, std::int64_t end)
                      {
                        for (std::int64_t block = begin; block < end; ++block)
                        {
                          Id *count = counts.data() + block * cells;
                          RunsOfBlock(block, blocks,
                                      [count](vtkIdType cell, vtkIdType, vtkIdType, vtkIdType, bool, bool,
                                              const double *, double) { ++count[cell]; });
                        }
                      });
          // the runs of cell c start at offsets[c]; block b writes its own after those of the
          // blocks before it
          std::vector<Id> &offsets = Offsets();
          // The per-cell totals are written to offsets[c + 1] in parallel; offsets[0] stays 0 for
          // the prefix sum that follows.
          offsets.assign(static_cast<std::size_t>(cells) + 1, 0);
          constexpr std::int64_t cellGrain = 1 << 10;
          ParallelFor(cells, cellGrain,
                      [&](std::int64_t begin, std::int64_t end)
                      {
                        for (std::int64_t c = begin; c < end; ++c)
                        {
                          Id total = 0;
                          for (vtkIdType block = 0; block < blocks; ++block)
                            total += counts[static_cast<std::size_t>(block * cells + c)];
                          offsets[static_cast<std::size_t>(c) + 1] = total;
                        }
                      });
          // Serial prefix sum: cell totals 2, 0 and 3 give offsets 0, 2, 2 and 5.
          for (vtkIdType c = 0; c < cells; ++c)
            offsets[static_cast<std::size_t>(c) + 1] += offsets[static_cast<std::size_t>(c)];
          ParallelFor(cells, cellGrain,
                      [&](std::int64_t begin, std::int64_t end)
                      {
                        for (std::int64_t c = begin; c < end; ++c)
                        {
                          // Each block's count becomes its first slot in the cell. With offsets[c]
                          // = 10 and block counts 2 and 3, block 0 writes from slot 10 and block 1
                          // from slot 12.
                          Id next = offsets[static_cast<std::size_t>(c)];
                          for (vtkIdType block = 0; block < blocks; ++block)
                          {
                            Id &count = counts[static_cast<std::size_t>(block * cells + c)];
                            const Id blockCount = count;
                            count = next;
                            next += blockCount;
                          }
                        }
                      });
          m_Grid.runCount = static_cast<vtkIdType>(offsets.back());
          m_Grid.reach.assign(static_cast<std::size_t>(cells), 0);
          const auto runCount = static_cast<std::size_t>(m_Grid.runCount);
          Id *streamlines = new Id[runCount];
          // A packed grid names a run's first point by its place in the line, so no first-point
          // array is allocated.
          Id *firsts = m_Grid.packed ? nullptr : new Id[runCount];
          // Hands both arrays to the grid's unique_ptrs at once, so they are released with the
          // grid.
          Store(streamlines, firsts);
          std::uint8_t *lengths = new std::uint8_t[runCount];
          m_Grid.lengths.reset(lengths);
          std::uint8_t *boxes = new std::uint8_t[6 * runCount];
          m_Grid.boxes.reset(boxes);
          ParallelFor(blocks, 1,
                      [&](std::int64_t begin, std::int64_t end)
                      {
                        for (std::int64_t block = begin; block < end; ++block)
                        {
                          Id *cursor = counts.data() + block * cells;
                          // This pass must emit exactly the runs of the counting pass, in the same
                          // order per block, or the cursors would overrun a cell or leave holes.
                          // RunsOfBlock reads nothing that either pass writes.
                          RunsOfBlock(block, blocks,
                                      [&, cursor](vtkIdType cell, vtkIdType first, vtkIdType length, vtkIdType streamline,
                                                  bool starts, bool ends, const double *box, double reach)
                                      {
                                        RaiseReach(cell, reach);
                                        // A block takes the cell's slots in the order it emits
                                        // them. No other block uses this block's cursors, so the
                                        // increment needs no atomic.
                                        const std::size_t slot = cursor[cell]++;
                                        // Runs of unlisted points (streamline -1) carry the
                                        // NoStreamline mark instead of an id.
                                        Id id = streamline < 0 ? StreamlinePointLocator::NoStreamline<Id>()
                                                               : static_cast<Id>(streamline);
                                        if (firsts)
                                          firsts[slot] = static_cast<Id>(first);
                                        else
                                          id = static_cast<Id>(id << m_Grid.placeBits) |
                                               static_cast<Id>(first - m_Grid.lineStarts[static_cast<std::size_t>(
                                                                         streamline - m_Grid.verts)]);
                                        if (starts)
                                          id |= StreamlinePointLocator::StartsBit<Id>();
                                        if (ends)
                                          id |= StreamlinePointLocator::EndsBit<Id>();
                                        streamlines[slot] = id;
                                        lengths[slot] = static_cast<std::uint8_t>(length);
                                        // the cell's boxes as six planes of its runs (see CellRuns)
                                        const auto cellBegin = static_cast<std::size_t>(offsets[static_cast<std::size_t>(cell)]);
                                        const auto cellRuns = static_cast<std::size_t>(offsets[static_cast<std::size_t>(cell) + 1]) - cellBegin;
                                        // The run's box goes to position slot - cellBegin of each
                                        // of the cell's six planes, with the cell's run count as
                                        // the stride.
                                        Quantize(cell, box, boxes + 6 * cellBegin + (slot - cellBegin), cellRuns);
                                      });
                        }
                      });
        }

      private:
        // Raises the cell's reach to at least `reach` (rounded up to a float).
        void RaiseReach(vtkIdType cell, double reach) const
        {
          // A zero or NaN reach leaves the cell unchanged; every cell's reach starts at 0.
          if (!(reach > 0.0))
            return;
          float value = static_cast<float>(reach);
          // The conversion to float may round down; stepping to the next float up keeps the stored
          // value an upper bound of the double.
          if (static_cast<double>(value) < reach)
            value = std::nextafter(value, std::numeric_limits<float>::infinity());
          // non-negative floats order as their bits do
          std::uint32_t bits;
          std::memcpy(&bits, &value, sizeof bits);
          std::uint32_t *target = &m_Grid.reach[static_cast<std::size_t>(cell)];
          std::uint32_t seen = __atomic_load_n(target, __ATOMIC_RELAXED);
          // On failure the compare-exchange reloads seen; the loop ends once the stored value is
          // at least bits, so concurrent raises keep the largest. An infinite reach stores float
          // infinity, the largest of these bit patterns.
          while (bits > seen &&
                 !__atomic_compare_exchange_n(target, &seen, bits, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
          {
          }
        }

        // The run's box in steps of the cell's edge from its low corner, rounded outwards, into
        // steps[0], steps[stride], ... steps[5 * stride].
        void Quantize(vtkIdType cell, const double *box, std::uint8_t *steps, std::size_t stride) const
        {
          double low[3];
          m_Grid.CellLow(cell, low);
          // BoxSteps steps per cell edge, counted from the cell's low corner. Lows round down and
          // highs round up, so before clamping the decoded box holds the exact one. The clamp to
          // [0, BoxSteps] keeps each value in a byte.
          const double scale = StreamlinePointLocator::BoxSteps / m_Grid.size;
          for (int b = 0; b < 6; ++b)
          {
            const double v = (box[b] - low[b / 2]) * scale;
            const double q = b % 2 ? std::ceil(v) : std::floor(v);
            steps[static_cast<std::size_t>(b) * stride] =
              static_cast<std::uint8_t>(std::clamp(q, 0.0, static_cast<double>(StreamlinePointLocator::BoxSteps)));
          }
        }

        std::vector<Id> &Offsets()
        {
          if constexpr (std::is_same_v<Id, std::uint32_t>)
            return m_Grid.offsets32;
          else
            return m_Grid.offsets64;
        }
        void Store(Id *streamlines, Id *firsts)
        {
          if constexpr (std::is_same_v<Id, std::uint32_t>)
          {
            m_Grid.streamlines32.reset(streamlines);
            m_Grid.first32.reset(firsts);
          }
          else
          {
            m_Grid.streamlines64.reset(streamlines);
            m_Grid.first64.reset(firsts);
          }
        }

        // Lines use VTK's offsets-and-connectivity layout: line l lists connectivity[offsets[l]]
        // up to connectivity[offsets[l + 1] - 1].
        vtkIdType LineStart(vtkIdType line) const { return static_cast<vtkIdType>(m_Offsets[line]); }
        vtkIdType LineSize(vtkIdType line) const
        {
          return static_cast<vtkIdType>(m_Offsets[line + 1]) - static_cast<vtkIdType>(m_Offsets[line]);
        }
        bool Valid(vtkIdType point) const { return point >= 0 && point < m_Points; }

        // An empty line counts as consecutive. Otherwise the line must list first, first + 1, ...,
        // and end within the points: 7, 8, 9 qualifies, while 7, 9 and 8, 7 do not.
        bool Consecutive(vtkIdType line) const
        {
          const Conn *ids = m_Connectivity + LineStart(line);
          const vtkIdType n = LineSize(line);
          if (n == 0)
            return true;
          const auto first = static_cast<vtkIdType>(ids[0]);
          if (!Valid(first) || first + n > m_Points)
            return false;
          for (vtkIdType k = 1; k < n; ++k)
            if (static_cast<vtkIdType>(ids[k]) != first + k)
              return false;
          return true;
        }

        // In the bundle's layout with every point listed, a run is named by its streamline and
        // its place there when both fit the bits below the end marks (32-bit ids only).
        void FindPacking()
        {
          m_Grid.packed = false;
          m_Grid.placeBits = 0;
          m_Grid.lineStarts = std::vector<std::uint32_t>();
          // Only 32-bit grids with a simple layout and at least one line qualify; any other case
          // keeps the first-point array.
          if (!std::is_same_v<Id, std::uint32_t> || !m_Simple || m_Lines == 0)
            return;
          vtkIdType listed = 0;
          vtkIdType longest = 0;
          for (vtkIdType line = 0; line < m_Lines; ++line)
          {
            listed += LineSize(line);
            longest = std::max(longest, LineSize(line));
          }
          if (listed != m_Points)
            return; // points that no line lists have no streamline to be named by
          int placeBits = 0;
          // placeBits is the fewest bits that hold every place in the longest line: a longest line
          // of 200 points takes 8 bits, since 256 >= 200.
          while ((vtkIdType(1) << placeBits) < longest)
            ++placeBits;
          // Two of the 32 bits hold the end marks; with placeBits 8, every streamline id (verts +
          // line) must stay below 2^22.
          constexpr int idBits = 8 * static_cast<int>(sizeof(Id)) - 2;
          // the largest streamline id stays below the id bits' NoStreamline
          if (placeBits >= idBits || m_Grid.verts + m_Lines >= (vtkIdType(1) << (idBits - placeBits)))
            return;
          m_Grid.lineStarts.resize(static_cast<std::size_t>(m_Lines));
          for (vtkIdType line = 0; line < m_Lines; ++line)
            m_Grid.lineStarts[static_cast<std::size_t>(line)] =
              LineSize(line) > 0 ? static_cast<std::uint32_t>(m_Connectivity[LineStart(line)]) : 0;
          m_Grid.packed = true;
          m_Grid.placeBits = placeBits;
        }

        // The bundle's layout (every line over consecutive ids, no point in two lines) needs no
        // table of owners; any other layout takes one id per point while the grid is built.
        void FindLayout()
        {
          // One bit per point, claimed by the line that lists it; a second claim means a point
          // lies in two lines.
          m_Listed.assign(static_cast<std::size_t>((m_Points + 63) / 64), 0);
          std::atomic<bool> simple{true};
          ParallelFor(m_Lines, 1 << 12,
                      [&](std::int64_t begin, std::int64_t end)
                      {
                        // Threads stop early once any of them finds the layout not simple; only
                        // whether every line passed matters.
                        for (std::int64_t line = begin; line < end && simple.load(std::memory_order_relaxed); ++line)
                        {
                          if (!Consecutive(line))
                          {
                            simple = false;
                            break;
                          }
                          const vtkIdType n = LineSize(line);
                          if (n == 0)
                            continue;
                          const auto first = static_cast<vtkIdType>(m_Connectivity[LineStart(line)]);
                          if (!ClaimBits(m_Listed.data(), first, first + n))
                            simple = false;
                        }
                      });
          m_Simple = simple;
          if (m_Simple)
            return;
          // Not simple: the bitset is dropped and an owner table of one Id per point is filled
          // instead.
          m_Listed = std::vector<std::uint64_t>();
          // the owner of a point: the lowest line listing it
          m_Owner.assign(static_cast<std::size_t>(m_Points), NoOwner);
          ParallelFor(m_Lines, 1 << 10,
                      [&](std::int64_t begin, std::int64_t end)
                      {
                        for (std::int64_t line = begin; line < end; ++line)
                        {
                          const Conn *ids = m_Connectivity + LineStart(line);
                          const vtkIdType n = LineSize(line);
                          for (vtkIdType k = 0; k < n; ++k)
                          {
                            const auto p = static_cast<vtkIdType>(ids[k]);
                            if (!Valid(p))
                              continue;
                            Id *owner = &m_Owner[static_cast<std::size_t>(p)];
                            // Atomic minimum: the lowest line index wins whatever order the
                            // threads run in, so a point is held by at most one run, in its lowest
                            // listing line.
                            Id seen = __atomic_load_n(owner, __ATOMIC_RELAXED);
                            while (static_cast<Id>(line) < seen &&
                                   !__atomic_compare_exchange_n(owner, &seen, static_cast<Id>(line), false,
                                                                __ATOMIC_RELAXED, __ATOMIC_RELAXED))
                            {
                            }
                          }
                        }
                      });
        }

        // A point that no line lists: its bit unset in the simple layout, or its owner still
        // NoOwner in any other.
        bool Orphan(vtkIdType point) const
        {
          return m_Simple ? !TestBit(m_Listed, point) : m_Owner[static_cast<std::size_t>(point)] == NoOwner;
        }

        // Calls emitRun(cell, first point, length, streamline or -1, end marks) for every run; the
        // same runs, in any order, on every call.
        // Calls emitRun(cell, first point, length, streamline or -1, end marks, box) for the runs of one
        // block of lines and of the points no line lists in the matching block of points.
        template <class Emit> void RunsOfBlock(vtkIdType block, vtkIdType blocks, Emit &&emitRun) const
        {
          // Scratch buffers are reused across the block's lines so the repeat check does not
          // allocate per line.
          std::vector<std::pair<vtkIdType, vtkIdType>> scratch;
          std::vector<char> repeated;
          // Block b takes its share of the lines and the same share of point ids for unlisted
          // points, so every line and every id falls in exactly one block.
          const vtkIdType lineEnd = Share(m_Lines, block + 1, blocks);
          for (vtkIdType line = Share(m_Lines, block, blocks); line < lineEnd; ++line)
            RunsOfLine(line, emitRun, scratch, repeated);
          RunsOfOrphans(Share(m_Points, block, blocks), Share(m_Points, block + 1, blocks), emitRun);
        }

        // The start of block b of `blocks` over [0, count).
        static vtkIdType Share(vtkIdType count, vtkIdType b, vtkIdType blocks)
        {
          // Splits [0, count) into nearly equal parts: count 10 over 3 blocks gives starts 0, 3, 6
          // and 10, so the blocks are [0, 3), [3, 6) and [6, 10).
          return count / blocks * b + count % blocks * b / blocks;
        }

        // The run being grown while a line or the unlisted points are walked; Flush emits it.
        template <class Emit> struct Open
        {
          vtkIdType cell = -1;
          vtkIdType first = 0;
          vtkIdType length = 0;
          bool starts = false;
          bool ends = false;
          double box[6] = {0, 0, 0, 0, 0, 0};
          // the longest segment from a point of the run to a neighbour
          double reach = 0.0;

          // Length 0 means no run is open, so Flush then emits nothing.
          void Flush(Emit &emitRun, vtkIdType streamline)
          {
            if (length > 0)
              emitRun(cell, first, length, streamline, starts, ends, box, reach);
            length = 0;
          }
          // Adds the point when it continues the run; otherwise flushes and opens a new run at it.
          void Add(Emit &emitRun, vtkIdType streamline, vtkIdType point, const double x[3], vtkIdType pointCell,
                   bool startsStreamline)
          {
            // A point continues the run only when its id is the next one, it lies in the same cell
            // and the run has fewer than 255 points, so the length fits its uint8. Otherwise the
            // old run is emitted and a new one opened at this point.
            if (length > 0 && point == first + length && pointCell == cell &&
                length < std::numeric_limits<std::uint8_t>::max())
            {
              ++length;
              for (int a = 0; a < 3; ++a)
              {
                box[2 * a] = std::min(box[2 * a], x[a]);
                box[2 * a + 1] = std::max(box[2 * a + 1], x[a]);
              }
              return;
            }
            Flush(emitRun, streamline);
            cell = pointCell;
            first = point;
            length = 1;
            starts = startsStreamline;
            // starts marks a run whose first point is the line's first position; the caller sets
            // ends after each point.
            ends = false;
            reach = 0.0;
            for (int a = 0; a < 3; ++a)
              box[2 * a] = box[2 * a + 1] = x[a];
          }
        };

        template <class Emit>
        void RunsOfLine(vtkIdType line, Emit &emitRun, std::vector<std::pair<vtkIdType, vtkIdType>> &scratch,
                        std::vector<char> &repeated) const
        {
          const Conn *ids = m_Connectivity + LineStart(line);
          const vtkIdType n = LineSize(line);
          // Streamline ids count the vertex cells first, as VTK numbers cells.
          const vtkIdType streamline = m_Grid.verts + line;
          // positions holding a point listed earlier in the same line are not the point's place
          const bool checkRepeats = !m_Simple && !Consecutive(line);
          // Sorting (id, position) pairs puts each id's earliest position first, so every later
          // position of the same id is marked. For ids 4, 6, 4 the sort gives (4,0), (4,2), (6,1),
          // and position 2 is marked repeated.
          if (checkRepeats)
          {
            scratch.clear();
            for (vtkIdType k = 0; k < n; ++k)
              scratch.emplace_back(static_cast<vtkIdType>(ids[k]), k);
            std::sort(scratch.begin(), scratch.end());
            repeated.assign(static_cast<std::size_t>(n), 0);
            for (std::size_t i = 1; i < scratch.size(); ++i)
              if (scratch[i].first == scratch[i - 1].first)
                repeated[static_cast<std::size_t>(scratch[i].second)] = 1;
          }
          Open<Emit> run;
          double previous[3] = {0.0, 0.0, 0.0};
          bool hasPrevious = false;
          for (vtkIdType k = 0; k < n; ++k)
          {
            const auto p = static_cast<vtkIdType>(ids[k]);
            const bool valid = Valid(p);
            double x[3] = {0.0, 0.0, 0.0};
            if (valid)
              m_Coordinates(p, x);
            // the segment from the point before: it reaches from the open run's last point and
            // from this point
            double segment = 0.0;
            // The step is measured from the previous valid id even when that point was not held,
            // so a point dropped as repeated or owned elsewhere still bounds the reach. A
            // non-finite distance becomes infinity.
            if (valid && hasPrevious)
            {
              segment = std::sqrt(Distance2(previous, x));
              if (!std::isfinite(segment))
                segment = std::numeric_limits<double>::infinity();
            }
            // The segment reaches from the open run's last point, so it raises that run's reach
            // before the run may be flushed below; a run closed at the previous point has length 0
            // and is left alone.
            if (run.length > 0)
              run.reach = std::max(run.reach, segment);
            std::copy(x, x + 3, previous);
            hasPrevious = valid;
            bool held = valid && Finite(x);
            // In other layouts only the owner line holds a point, and only at the first position
            // where that line lists it, so no point is stored twice.
            if (held && !m_Simple)
              held = m_Owner[static_cast<std::size_t>(p)] == static_cast<Id>(line) &&
                     !(checkRepeats && repeated[static_cast<std::size_t>(k)]);
            if (!held)
            {
              run.Flush(emitRun, streamline);
              continue;
            }
            run.Add(emitRun, streamline, p, x, m_Grid.CellOf(x), k == 0);
            // The same segment also reaches from this point, so it raises the reach of the run now
            // holding it, whether new or continued.
            run.reach = std::max(run.reach, segment);
            // Rewritten at each held point, so the run keeps ends only if it holds the line's last
            // position.
            run.ends = k == n - 1;
          }
          run.Flush(emitRun, streamline);
        }

        // Unlisted points form runs of consecutive finite ids in one cell, with no streamline (-1)
        // and no end marks.
        template <class Emit> void RunsOfOrphans(vtkIdType begin, vtkIdType end, Emit &emitRun) const
        {
          Open<Emit> run;
          for (vtkIdType p = begin; p < end; ++p)
          {
            double x[3];
            bool held = Orphan(p);
            if (held)
            {
              m_Coordinates(p, x);
              held = Finite(x);
            }
            if (!held)
            {
              run.Flush(emitRun, -1);
              continue;
            }
            run.Add(emitRun, -1, p, x, m_Grid.CellOf(x), false);
          }
          run.Flush(emitRun, -1);
        }

        // All bits set, above any line index, so the first line listing a point replaces it in the
        // atomic minimum.
        static constexpr Id NoOwner = ~Id(0);

        Grid &m_Grid;
        const Tractogram::PointCoordinates &m_Coordinates;
        vtkIdType m_Points;
        const Conn *m_Offsets;
        const Conn *m_Connectivity;
        vtkIdType m_Lines;
        bool m_Simple = true;
        std::vector<std::uint64_t> m_Listed;
        std::vector<Id> m_Owner;
      };

      template <class Id, class Conn>
      void BuildRuns(StreamlinePointLocator::Grid &grid, const Tractogram::PointCoordinates &coordinates,
                     vtkIdType points, const Conn *offsets, const Conn *connectivity, vtkIdType lines)
      {
        // The builder is a temporary, so its bitset and owner table are freed when the build
        // returns.
        RunBuilder<Id, Conn>(grid, coordinates, points, offsets, connectivity, lines).Build();
      }
    } // namespace

    // Bounds stay uninitialized until a build finds a finite point.
    StreamlinePointLocator::StreamlinePointLocator() { vtkMath::UninitializeBounds(this->Bounds); }

    StreamlinePointLocator::~StreamlinePointLocator() = default;

    void StreamlinePointLocator::PrintSelf(ostream &os, vtkIndent indent)
    {
      this->Superclass::PrintSelf(os, indent);
      os << indent << "Grid cell size: " << GetCellSize() << "\n";
      os << indent << "Runs: " << GetNumberOfRuns() << "\n";
      os << indent << "Grid memory: " << GetGridMemorySize() << " bytes\n";
      os << indent << "Wide ids: " << (HasWideIds() ? "yes" : "no") << "\n";
      os << indent << "Packed runs: " << (HasPackedRuns() ? "yes" : "no") << "\n";
    }

    bool StreamlinePointLocator::IsStale()
    {
      // A rebuild is due when there is no grid yet or the data set pointer changed.
      if (!m_Grid)
        return true;
      const Grid &grid = *m_Grid;
      // It is also due when the locator was modified after the build; SetForceWideIds, for one,
      // calls Modified.
      if (grid.dataSet != this->DataSet || grid.locatorTime < this->GetMTime())
        return true;
      auto *pointSet = vtkPointSet::SafeDownCast(this->DataSet);
      vtkPoints *points = pointSet ? pointSet->GetPoints() : nullptr;
      // It is due as well when the points object, its modification time or its point count differ,
      // or, below, the lines array, its time or the number of vertex cells.
      if (points != grid.points || (points && (points->GetMTime() != grid.pointsTime ||
                                               points->GetNumberOfPoints() != grid.pointCount)))
        return true;
      auto *polyData = vtkPolyData::SafeDownCast(this->DataSet);
      vtkCellArray *lines = polyData ? polyData->GetLines() : nullptr;
      return lines != grid.lines || Tractogram::CellsTime(lines) != grid.linesTime ||
             (polyData ? polyData->GetNumberOfVerts() : 0) != grid.verts;
    }

    void StreamlinePointLocator::Build()
    {
      // A data set without explicit points logs the error and yields an empty grid, so its queries
      // find nothing.
      auto grid = std::make_unique<Grid>();
      grid->dataSet = this->DataSet;
      grid->locatorTime = this->GetMTime();
      auto *pointSet = vtkPointSet::SafeDownCast(this->DataSet);
      if (this->DataSet && !pointSet)
        vtkErrorMacro("Only data sets of explicit points can be searched; nothing will be found");
      vtkPoints *points = pointSet ? pointSet->GetPoints() : nullptr;
      auto *polyData = vtkPolyData::SafeDownCast(this->DataSet);
      vtkCellArray *lines = polyData ? polyData->GetLines() : nullptr;
      grid->points = points;
      grid->pointsTime = points ? points->GetMTime() : 0;
      grid->pointCount = points ? points->GetNumberOfPoints() : 0;
      grid->lines = lines;
      grid->linesTime = Tractogram::CellsTime(lines);
      grid->verts = polyData ? polyData->GetNumberOfVerts() : 0;

      const vtkIdType n = grid->pointCount;
      const Tractogram::CellIds cells = Tractogram::GetCellIds(lines);
      const Tractogram::PointCoordinates coordinates(points);

      // the bounds of the finite points
      struct Extent
      {
        double bounds[6] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
        vtkIdType count = 0;
      };
      constexpr std::int64_t pointBlock = 1 << 16;
      // Bounds are taken over blocks of 65536 points, one Extent each, then merged serially.
      // Non-finite points are skipped, so a NaN can neither widen nor spoil the bounds.
      std::vector<Extent> extents(static_cast<std::size_t>((n + pointBlock - 1) / pointBlock));
      ParallelFor(n, pointBlock,
                  [&](std::int64_t begin, std::int64_t end)
                  {
                    Extent e;
                    for (std::int64_t p = begin; p < end; ++p)
                    {
                      double x[3];
                      coordinates(p, x);
                      if (!Finite(x))
                        continue;
                      ++e.count;
                      for (int a = 0; a < 3; ++a)
                      {
                        e.bounds[2 * a] = std::min(e.bounds[2 * a], x[a]);
                        e.bounds[2 * a + 1] = std::max(e.bounds[2 * a + 1], x[a]);
                      }
                    }
                    extents[static_cast<std::size_t>(begin / pointBlock)] = e;
                  });
      Extent all;
      for (const Extent &e : extents)
      {
        all.count += e.count;
        for (int a = 0; a < 3; ++a)
        {
          all.bounds[2 * a] = std::min(all.bounds[2 * a], e.bounds[2 * a]);
          all.bounds[2 * a + 1] = std::max(all.bounds[2 * a + 1], e.bounds[2 * a + 1]);
        }
      }

      // With no finite point the grid stays empty, and every query returns nothing or -1.
      if (all.count > 0)
      {
        grid->empty = false;
        std::copy(all.bounds, all.bounds + 6, grid->bounds);
        double extent = 0.0;
        double magnitude = 0.0;
        for (int a = 0; a < 3; ++a)
        {
          // The grid's origin is the low corner of the finite points.
          grid->origin[a] = all.bounds[2 * a];
          extent = std::max(extent, all.bounds[2 * a + 1] - all.bounds[2 * a]);
          magnitude = std::max({magnitude, std::abs(all.bounds[2 * a]), std::abs(all.bounds[2 * a + 1])});
        }

        // the mean step of a sample of the lines
        double steps = 0.0;
        vtkIdType stepCount = 0;
        cells.Visit(
          [&](const auto *offsets, const auto *connectivity)
          {
            // Every stride-th line is sampled, so about StepSampleLines lines are read: 100,000
            // lines give a stride of 24 and 4,167 sampled lines.
            const vtkIdType stride = std::max<vtkIdType>(1, cells.cells / StepSampleLines);
            for (vtkIdType line = 0; line < cells.cells; line += stride)
            {
              double previous[3] = {0.0, 0.0, 0.0};
              bool hasPrevious = false;
              for (auto k = offsets[line]; k < offsets[line + 1]; ++k)
              {
                const auto p = static_cast<vtkIdType>(connectivity[k]);
                double x[3];
                bool usable = p >= 0 && p < n;
                if (usable)
                {
                  coordinates(p, x);
                  usable = Finite(x);
                }
                // A step needs two consecutive usable points; an invalid or non-finite point
                // breaks the chain.
                if (usable && hasPrevious)
                {
                  steps += std::sqrt(Distance2(previous, x));
                  ++stepCount;
                }
                hasPrevious = usable;
                if (usable)
                  std::copy(x, x + 3, previous);
              }
            }
          });
        const double step = stepCount > 0 ? steps / static_cast<double>(stepCount) : 0.0;

        // cells of a few steps, fewer cells than points
        double size = step > 0.0 ? CellSizeInSteps * step
                                 : extent / std::cbrt(std::max(1.0, static_cast<double>(all.count) / 16.0));
        // Without a mean step the size comes from the extent: 1,600 points over an extent of 100
        // give 100 / cbrt(100), about 21.5. A zero extent (a single distinct point) or a
        // non-finite result falls back to 1.
        if (!(size > 0.0) || !std::isfinite(size))
          size = 1.0;
        const double maxCells = std::max(1.0, static_cast<double>(all.count) / PointsPerGridCell);
        auto cellCount = [&](double edge)
        {
          double count = 1.0;
          for (int a = 0; a < 3; ++a)
            count *= std::floor((all.bounds[2 * a + 1] - all.bounds[2 * a]) / edge) + 1.0;
          return count;
        };
        // With a mean step of 1, 1,000 points and a 30-wide cube, maxCells is 250. Size 3 gives
        // 11^3 = 1,331 cells, 3.75 gives 729, 4.6875 gives 343 and 5.859375 gives 6^3 = 216, which
        // is kept.
        while (cellCount(size) > maxCells)
          size *= 1.25;
        grid->size = size;
        grid->inverse = 1.0 / size;
        // floor(extent / size) + 1 cells cover the span, so the last cell reaches past the highest
        // point: an extent of 30 with size 5.86 gives 6 cells reaching to 35.2.
        for (int a = 0; a < 3; ++a)
          grid->dims[a] = static_cast<vtkIdType>(std::floor((all.bounds[2 * a + 1] - all.bounds[2 * a]) / size)) + 1;
        // The margin scales with the coordinates' magnitude, so it covers the rounding of origin +
        // index × size at any position.
        grid->margin = 1e-9 * (magnitude + extent + size);

        // 32-bit point ids, streamline ids in the 30 bits below the end marks
        grid->wide = m_ForceWideIds || n >= static_cast<vtkIdType>(std::numeric_limits<std::uint32_t>::max()) ||
                     grid->verts + cells.cells >= static_cast<vtkIdType>(NoStreamline<std::uint32_t>());
        // The id width is chosen at run time and the connectivity type by the line array's
        // storage; each combination builds its own RunBuilder.
        auto build = [&](const auto *offsets, const auto *connectivity)
        {
          using Conn = std::remove_cv_t<std::remove_pointer_t<decltype(offsets)>>;
          if (grid->wide)
            BuildRuns<std::uint64_t, Conn>(*grid, coordinates, n, offsets, connectivity, cells.cells);
          else
            BuildRuns<std::uint32_t, Conn>(*grid, coordinates, n, offsets, connectivity, cells.cells);
        };
        // Without lines the builder still runs, with null arrays and no lines, so every finite
        // point lands in an unlisted-point run.
        if (cells.cells > 0)
          cells.Visit(build);
        else
          build(static_cast<const vtkTypeInt32 *>(nullptr), static_cast<const vtkTypeInt32 *>(nullptr));
      }

      // The bounds of the finite points, or uninitialized bounds when there are none.
      std::copy(grid->bounds, grid->bounds + 6, this->Bounds);
      if (grid->empty)
        vtkMath::UninitializeBounds(this->Bounds);
      m_Grid = std::move(grid);
      this->BuildTime.Modified();
    }

    const StreamlinePointLocator::Grid &StreamlinePointLocator::Current()
    {
      // The lock makes the staleness check and the rebuild one step, so concurrent callers see a
      // single build per change.
      std::lock_guard<std::mutex> lock(m_Mutex);
      if (IsStale())
        Build();
      return *m_Grid;
    }

    // Builds only when stale; an up-to-date grid is kept.
    void StreamlinePointLocator::BuildLocator() { Current(); }

    void StreamlinePointLocator::FreeSearchStructure()
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      // The next query rebuilds the grid from the data set.
      m_Grid.reset();
      vtkMath::UninitializeBounds(this->Bounds);
      this->Superclass::FreeSearchStructure();
    }

    double *StreamlinePointLocator::GetBounds() { return this->Bounds; }

    void StreamlinePointLocator::GetBounds(double *bounds) { std::copy(this->Bounds, this->Bounds + 6, bounds); }

    double StreamlinePointLocator::GetCellSize() const { return m_Grid ? m_Grid->size : 0.0; }

    vtkIdType StreamlinePointLocator::GetNumberOfRuns() const { return m_Grid ? m_Grid->runCount : 0; }

    std::size_t StreamlinePointLocator::GetGridMemorySize() const { return m_Grid ? m_Grid->MemorySize() : 0; }

    bool StreamlinePointLocator::HasWideIds() const { return m_Grid && m_Grid->wide; }

    bool StreamlinePointLocator::HasPackedRuns() const { return m_Grid && m_Grid->packed; }

    bool StreamlinePointLocator::HasConsecutiveLines() const { return m_Grid && m_Grid->consecutive; }

    void StreamlinePointLocator::SetForceWideIds(bool wide)
    {
      // An unchanged value leaves the grid as is; a change marks the locator modified, so the next
      // query rebuilds with the new width.
      if (m_ForceWideIds == wide)
        return;
      m_ForceWideIds = wide;
      this->Modified();
    }

    std::vector<StreamlinePointLocator::AreaCell> StreamlinePointLocator::CellsInArea(const double area[6])
    {
      // Current() may rebuild first, so the cells returned refer to the grid as it is after this
      // call.
      const Grid &grid = Current();
      std::vector<AreaCell> cells;
      if (grid.empty || !area)
        return cells;
      vtkIdType low[3];
      vtkIdType high[3];
      for (int a = 0; a < 3; ++a)
      {
        const double from = area[2 * a];
        const double to = area[2 * a + 1];
        // NaN bounds hold nothing
        if (!(from <= to) || to < grid.bounds[2 * a] || from > grid.bounds[2 * a + 1])
          return cells;
        // The area, clipped to the bounds, picks the end cells along each axis.
        low[a] = grid.Axis(std::max(from, grid.bounds[2 * a]), a);
        high[a] = grid.Axis(std::min(to, grid.bounds[2 * a + 1]), a);
      }
      // a cell strictly between the end cells holds only points inside the area along that axis
      // (the cell index is monotonic in the coordinate), and so does an end cell when the area
      // reaches beyond the bounds
      auto inside = [&](int a, vtkIdType i)
      { return (i > low[a] || area[2 * a] <= grid.bounds[2 * a]) && (i < high[a] || area[2 * a + 1] >= grid.bounds[2 * a + 1]); };
      // Only cells holding runs are returned. With x bounds 0 to 30, low 2 and high 4, cell 3 is
      // inside along x; cells 2 and 4 are inside only when the area starts at or below 0 or ends
      // at or above 30, respectively.
      for (vtkIdType k = low[2]; k <= high[2]; ++k)
        for (vtkIdType j = low[1]; j <= high[1]; ++j)
          for (vtkIdType i = low[0]; i <= high[0]; ++i)
          {
            const vtkIdType cell = i + grid.dims[0] * (j + grid.dims[1] * k);
            if (grid.End(cell) > grid.Begin(cell))
              cells.push_back({cell, inside(0, i) && inside(1, j) && inside(2, k)});
          }
      return cells;
    }

    StreamlinePointLocator::CellRuns StreamlinePointLocator::GetCellRuns(vtkIdType cell) const
    {
      CellRuns runs;
      // The result is a view into the grid's arrays, not a copy: it needs a built grid and stays
      // valid only until the next rebuild.
      const Grid &grid = *m_Grid;
      const vtkIdType begin = grid.Begin(cell);
      runs.m_Size = grid.End(cell) - begin;
      grid.CellLow(cell, runs.m_Low);
      runs.m_Step = grid.size / BoxSteps;
      runs.m_Margin = grid.margin;
      if (grid.wide)
      {
        runs.m_Streamlines64 = grid.streamlines64.get() + begin;
        // FindPacking packs only 32-bit grids, so a 64-bit grid always has its first-point array.
        runs.m_First64 = grid.first64.get() + begin;
      }
      else
      {
        runs.m_Streamlines32 = grid.streamlines32.get() + begin;
        // Packed runs decode their first point from lineStarts, verts and placeBits instead.
        runs.m_First32 = grid.packed ? nullptr : grid.first32.get() + begin;
        runs.m_LineStarts = grid.lineStarts.data();
        runs.m_Verts = grid.verts;
        runs.m_PlaceBits = grid.placeBits;
      }
      runs.m_Lengths = grid.lengths.get() + begin;
      runs.m_Boxes = grid.boxes.get() + 6 * begin;
      return runs;
    }

    void StreamlinePointLocator::GetCellBounds(vtkIdType cell, double bounds[6]) const { m_Grid->CellBox(cell, bounds); }

    double StreamlinePointLocator::GetCellReach(vtkIdType cell) const
    {
      // Reads the stored bits back as the float RaiseReach wrote; a cell that no step reached
      // gives 0.
      float value;
      std::memcpy(&value, &m_Grid->reach[static_cast<std::size_t>(cell)], sizeof value);
      return value;
    }

    void StreamlinePointLocator::FindPointsInArea(double *area, vtkIdTypeArray *ids, bool clearArray)
    {
      if (!ids)
        return;
      // With clearArray false the found ids are appended after the existing ones.
      if (clearArray)
        ids->Reset();
      const std::vector<AreaCell> cells = CellsInArea(area);
      if (cells.empty())
        return;
      const Grid &grid = *m_Grid;
      const Tractogram::PointCoordinates coordinates(grid.points);
      // One bit per point collects hits from cells processed in parallel; AppendBits then writes
      // them in ascending order.
      std::vector<std::uint64_t> found(static_cast<std::size_t>((grid.pointCount + 63) / 64), 0);
      ParallelFor(static_cast<std::int64_t>(cells.size()), 16,
                  [&](std::int64_t begin, std::int64_t end)
                  {
                    for (std::int64_t c = begin; c < end; ++c)
                    {
                      const AreaCell &cell = cells[static_cast<std::size_t>(c)];
                      const CellRuns runs = GetCellRuns(cell.cell);
                      for (vtkIdType r = 0; r < runs.size(); ++r)
                      {
                        const Run run = runs[r];
                        double bounds[6];
                        // Runs of a cell lying inside the area are taken whole, without decoding
                        // their boxes.
                        if (!cell.insideArea)
                          runs.GetBounds(r, bounds);
                        if (cell.insideArea || BoxHolds(area, bounds))
                        {
                          // All points of a run whose box passes BoxHolds against the area are
                          // marked without reading their coordinates.
                          SetBits(found.data(), run.firstPoint, run.firstPoint + run.count);
                          continue;
                        }
                        // A run whose box fails BoxesOverlap is skipped; the remaining runs are
                        // tested point by point with the area's closed bounds.
                        if (!BoxesOverlap(area, bounds))
                          continue;
                        for (vtkIdType p = run.firstPoint; p < run.firstPoint + run.count; ++p)
                        {
                          double x[3];
                          coordinates(p, x);
                          if (area[0] <= x[0] && x[0] <= area[1] && area[2] <= x[1] && x[1] <= area[3] &&
                              area[4] <= x[2] && x[2] <= area[5])
                            SetBits(found.data(), p, p + 1);
                        }
                      }
                    }
                  });
      AppendBits(found, ids);
    }

    template <class Visit> void StreamlinePointLocator::VisitCellsInBox(const double box[6], Visit &&visit) const
    {
      // Clips the box to the bounds as CellsInArea does, but without inside flags or the
      // empty-cell filter: the visitor sees every cell of the range.
      const Grid &grid = *m_Grid;
      vtkIdType low[3];
      vtkIdType high[3];
      for (int a = 0; a < 3; ++a)
      {
        if (!(box[2 * a] <= box[2 * a + 1]) || box[2 * a + 1] < grid.bounds[2 * a] || box[2 * a] > grid.bounds[2 * a + 1])
          return;
        low[a] = grid.Axis(std::max(box[2 * a], grid.bounds[2 * a]), a);
        high[a] = grid.Axis(std::min(box[2 * a + 1], grid.bounds[2 * a + 1]), a);
      }
      for (vtkIdType k = low[2]; k <= high[2]; ++k)
        for (vtkIdType j = low[1]; j <= high[1]; ++j)
          for (vtkIdType i = low[0]; i <= high[0]; ++i)
            visit(i + grid.dims[0] * (j + grid.dims[1] * k));
    }

    namespace
    {
      // Calls visit(p, point) for every point of a cell's runs, in run order, with its coordinates.
      template <class Runs, class Visit>
      void ForEachPoint(const Runs &runs, const Tractogram::PointCoordinates &coordinates, Visit &&visit)
      {
        for (vtkIdType r = 0; r < runs.size(); ++r)
        {
          const auto run = runs[r];
          for (vtkIdType p = run.firstPoint; p < run.firstPoint + run.count; ++p)
          {
            double point[3];
            coordinates(p, point);
            visit(p, point);
          }
        }
      }

      // Visits the grid cells in shells of growing index distance around a point until `done`
      // says that no point beyond the visited block can matter, given the least distance from x
      // to a cell outside the block.
      template <class Grid, class Visit, class Done>
      void VisitShells(const Grid &grid, const double x[3], Visit &&visit, Done &&done)
      {
        vtkIdType centre[3];
        for (int a = 0; a < 3; ++a)
          centre[a] = grid.Axis(x[a], a);
        // Shell s holds the cells whose largest index offset from the centre is exactly s, clipped
        // to the grid; shell 0 is the centre cell alone.
        for (vtkIdType s = 0;; ++s)
        {
          vtkIdType low[3];
          vtkIdType high[3];
          bool covered = true;
          for (int a = 0; a < 3; ++a)
          {
            low[a] = std::max<vtkIdType>(centre[a] - s, 0);
            high[a] = std::min<vtkIdType>(centre[a] + s, grid.dims[a] - 1);
            covered = covered && centre[a] - s <= 0 && centre[a] + s >= grid.dims[a] - 1;
          }
          auto visitColumn = [&](vtkIdType i, vtkIdType j, vtkIdType k)
          { visit(i + grid.dims[0] * (j + grid.dims[1] * k)); };
          for (vtkIdType k = low[2]; k <= high[2]; ++k)
            for (vtkIdType j = low[1]; j <= high[1]; ++j)
            {
              // a row on the shell's faces is visited whole, any other row at its two ends
              if (std::abs(k - centre[2]) == s || std::abs(j - centre[1]) == s)
              {
                for (vtkIdType i = low[0]; i <= high[0]; ++i)
                  visitColumn(i, j, k);
                continue;
              }
              // Rows inside the shell contribute only their two end cells, and only those that lie
              // within the grid.
              if (centre[0] - s >= 0)
                visitColumn(centre[0] - s, j, k);
              if (centre[0] + s <= grid.dims[0] - 1)
                visitColumn(centre[0] + s, j, k);
            }
          // Once the visited block spans the whole grid, every cell has been seen.
          if (covered)
            return;
          // gap is the distance from x to the nearest face of the visited block that has cells
          // beyond it. With origin 0, size 2, x = 3 (centre 1) and s = 0, both faces along that
          // axis are 1 away. Sides at the grid's edge are skipped, since no cell lies past them.
          double gap = std::numeric_limits<double>::infinity();
          for (int a = 0; a < 3; ++a)
          {
            if (centre[a] - s > 0)
              gap = std::min(gap, x[a] - (grid.origin[a] + static_cast<double>(centre[a] - s) * grid.size));
            if (centre[a] + s < grid.dims[a] - 1)
              gap = std::min(gap, grid.origin[a] + static_cast<double>(centre[a] + s + 1) * grid.size - x[a]);
          }
          // Less the margin, so a point placed in a cell by rounding just across a face still
          // counts as possibly nearer.
          gap -= grid.margin;
          if (done(gap))
            return;
        }
      }
    } // namespace

    vtkIdType StreamlinePointLocator::FindClosestPoint(const double x[3])
    {
      double dist2 = 0.0;
      return FindClosestPoint(x[0], x[1], x[2], dist2);
    }

    vtkIdType StreamlinePointLocator::FindClosestPoint(double x, double y, double z, double &dist2)
    {
      const Grid &grid = Current();
      const double q[3] = {x, y, z};
      // An empty grid or a NaN or infinite query gives -1.
      if (grid.empty || !Finite(q))
        return -1;
      const Tractogram::PointCoordinates coordinates(grid.points);
      double best = std::numeric_limits<double>::infinity();
      vtkIdType bestId = -1;
      // Stops once a point is held whose squared distance is below gap squared, since every
      // unvisited point is at least gap away.
      VisitShells(
        grid, q,
        [&](vtkIdType cell)
        {
          ForEachPoint(GetCellRuns(cell), coordinates, [&](vtkIdType p, const double point[3])
          {
            const double d2 = Distance2(point, q);
            // Ties go to the lower id, so the result does not depend on the order in which cells
            // are visited.
            if (d2 < best || (d2 == best && p < bestId))
            {
              best = d2;
              bestId = p;
            }
          });
        },
        [&](double gap) { return bestId >= 0 && gap > 0.0 && best < gap * gap; });
      dist2 = best;
      return bestId;
    }

    vtkIdType StreamlinePointLocator::FindClosestPointWithinRadius(double radius, const double x[3], double &dist2)
    {
      const Grid &grid = Current();
      if (grid.empty || !Finite(x) || !(radius >= 0.0))
        return -1;
      const Tractogram::PointCoordinates coordinates(grid.points);
      const double box[6] = {x[0] - radius, x[0] + radius, x[1] - radius, x[1] + radius, x[2] - radius, x[2] + radius};
      // Starting best at radius squared limits hits to the radius; bestId < 0 lets the first point
      // at exactly that distance in.
      double best = radius * radius;
      vtkIdType bestId = -1;
      VisitCellsInBox(box,
                      [&](vtkIdType cell)
                      {
                        ForEachPoint(GetCellRuns(cell), coordinates, [&](vtkIdType p, const double point[3])
                        {
                          const double d2 = Distance2(point, x);
                          if (d2 < best || (d2 == best && (bestId < 0 || p < bestId)))
                          {
                            best = d2;
                            bestId = p;
                          }
                        });
                      });
      // dist2 is left untouched when no point lies within the radius.
      if (bestId >= 0)
        dist2 = best;
      return bestId;
    }

    void StreamlinePointLocator::FindClosestNPoints(int n, const double x[3], vtkIdList *result)
    {
      if (!result)
        return;
      result->Reset();
      const Grid &grid = Current();
      if (grid.empty || n <= 0 || !Finite(x))
        return;
      const Tractogram::PointCoordinates coordinates(grid.points);
      // the n best so far, the farthest on top
      using Entry = std::pair<double, vtkIdType>;
      // Max-heap on (squared distance, id): the top is the worst of the kept points, replaced by
      // any nearer point, or by an equally near point with a lower id.
      std::priority_queue<Entry> best;
      const auto wanted = static_cast<std::size_t>(n);
      // Stops once n points are held and the farthest of them is nearer than any unvisited cell
      // can be.
      VisitShells(
        grid, x,
        [&](vtkIdType cell)
        {
          ForEachPoint(GetCellRuns(cell), coordinates, [&](vtkIdType p, const double point[3])
          {
            const Entry entry(Distance2(point, x), p);
            if (best.size() < wanted)
              best.push(entry);
            else if (entry < best.top())
            {
              best.pop();
              best.push(entry);
            }
          });
        },
        [&](double gap) { return best.size() == wanted && gap > 0.0 && best.top().first < gap * gap; });
      std::vector<vtkIdType> ids(best.size());
      // Popping yields the farthest first, so filling from the back leaves the ids nearest first,
      // ties by lower id; a grid with fewer than n points gives all of them.
      for (std::size_t i = ids.size(); i-- > 0;)
      {
        ids[i] = best.top().second;
        best.pop();
      }
      for (vtkIdType id : ids)
        result->InsertNextId(id);
    }

    void StreamlinePointLocator::FindPointsWithinRadius(double radius, const double x[3], vtkIdList *result)
    {
      if (!result)
        return;
      result->Reset();
      const Grid &grid = Current();
      if (grid.empty || !Finite(x) || !(radius >= 0.0))
        return;
      const Tractogram::PointCoordinates coordinates(grid.points);
      const double box[6] = {x[0] - radius, x[0] + radius, x[1] - radius, x[1] + radius, x[2] - radius, x[2] + radius};
      const double radius2 = radius * radius;
      std::vector<vtkIdType> ids;
      VisitCellsInBox(box,
                      [&](vtkIdType cell)
                      {
                        ForEachPoint(GetCellRuns(cell), coordinates, [&](vtkIdType p, const double point[3])
                        {
                          if (Distance2(point, x) <= radius2)
                            ids.push_back(p);
                        });
                      });
      // Sorted so the ids come out ascending whatever order the cells were visited in.
      std::sort(ids.begin(), ids.end());
      for (vtkIdType id : ids)
        result->InsertNextId(id);
    }

    void StreamlinePointLocator::GenerateRepresentation(int level, vtkPolyData *pd)
    {
      if (!pd)
        return;
      // Level 0 gives one box around the finite points' bounds; any other level gives one box per
      // cell holding runs, margin included. An empty grid gives empty polydata.
      const Grid &grid = Current();
      auto points = vtkSmartPointer<vtkPoints>::New();
      auto polys = vtkSmartPointer<vtkCellArray>::New();
      auto addBox = [&](const double box[6])
      {
        const vtkIdType base = points->GetNumberOfPoints();
        // Corner bits pick low or high: bit 0 for x, bit 1 for y, bit 2 for z. Each face lists
        // four such corners around one side.
        for (int corner = 0; corner < 8; ++corner)
          points->InsertNextPoint(box[corner & 1], box[2 + ((corner >> 1) & 1)], box[4 + ((corner >> 2) & 1)]);
        static const vtkIdType faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                              {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
        for (const auto &face : faces)
        {
          const vtkIdType quad[4] = {base + face[0], base + face[1], base + face[2], base + face[3]};
          polys->InsertNextCell(4, quad);
        }
      };
      if (!grid.empty)
      {
        if (level == 0)
          addBox(grid.bounds);
        else
          for (vtkIdType cell = 0; cell < grid.CellCount(); ++cell)
            if (grid.End(cell) > grid.Begin(cell))
            {
              double box[6];
              grid.CellBox(cell, box);
              addBox(box);
            }
      }
      // Initialize clears what the polydata held before the new points and quads are set.
      pd->Initialize();
      pd->SetPoints(points);
      pd->SetPolys(polys);
    }
  } // namespace Fiber
} // namespace Zelto
