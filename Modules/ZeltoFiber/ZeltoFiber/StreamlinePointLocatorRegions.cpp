#include "StreamlinePointLocatorRegions.h"

#include "BoxTests.h"
#include "SOFiltering.h"
#include "SOFilteringPlain.h"
#include "SelectionSolid.h"
#include "StreamlinePointLocator.h"

#include <mitkBoundingObject.h>
#include <mitkCone.h>
#include <mitkCuboid.h>
#include <mitkCylinder.h>
#include <mitkEllipsoid.h>

#include <vtkFloatArray.h>
#include <vtkGenericCell.h>
#include <vtkMath.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <LargeArrays.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <thread>
#include <typeinfo>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace Zelto
{
  namespace Fiber
  {
    namespace
    {
      // Streamline ids as bits, filled by one thread.
      class StreamlineBits
      {
      public:
        StreamlineBits() = default;
        explicit StreamlineBits(vtkIdType end) : m_Words(static_cast<std::size_t>((end + 63) / 64), 0) {}
        bool Test(vtkIdType id) const { return (m_Words[static_cast<std::size_t>(id / 64)] >> (id % 64)) & 1u; }
        const std::uint64_t *Words() const { return m_Words.data(); }
        void Set(vtkIdType id) { m_Words[static_cast<std::size_t>(id / 64)] |= std::uint64_t(1) << (id % 64); }
        // `count` empty sets for ids below `end`, cleared on every core (a set of a million
        // streamlines is 128 kB).
        static std::vector<StreamlineBits> Many(int count, vtkIdType end)
        {
          std::vector<StreamlineBits> sets(static_cast<std::size_t>(count));
          Tractogram::ParallelFor(count, 1,
                                  [&](std::int64_t begin, std::int64_t finish)
                                  {
                                    for (std::int64_t i = begin; i < finish; ++i)
                                      sets[static_cast<std::size_t>(i)] = StreamlineBits(end);
                                  });
          return sets;
        }
        // Adds the bits of every set to `set`, by blocks of words on every core.
        static void Merge(const std::vector<StreamlineBits> &parts, vtkIdType end, IdSet &set)
        {
          set.reserve(end);
          MergeInto(parts, end, set.MutableWords().data());
        }
        // Adds the bits of every set to the words of the ids below `end` at `words`, by blocks
        // of words on every core.
        static void MergeInto(const std::vector<StreamlineBits> &parts, vtkIdType end, std::uint64_t *words)
        {
          const auto count = static_cast<std::int64_t>((end + 63) / 64);
          Tractogram::ParallelFor(count, 2048,
                                  [&](std::int64_t begin, std::int64_t finish)
                                  {
                                    for (const StreamlineBits &part : parts)
                                      for (auto w = static_cast<std::size_t>(begin); w < static_cast<std::size_t>(finish); ++w)
                                        words[w] |= part.m_Words[w];
                                  });
        }

      private:
        std::vector<std::uint64_t> m_Words;
      };

      // Streamline ids as bits that every worker sets and reads while the others do, as hints:
      // each worker keeps what it finds in sets of its own, so a bit seen late, or lost, only
      // costs runs looked at for nothing (relaxed atomics).
      class SharedBits
      {
      public:
        // The ids of every set of `parts` (sets of ids below `end`).
        SharedBits(const std::vector<StreamlineBits> &parts, vtkIdType end)
          : m_Words(static_cast<std::size_t>((end + 63) / 64), 0)
        {
          StreamlineBits::MergeInto(parts, end, m_Words.data());
        }
        bool Test(vtkIdType id) const { return (Word(id) >> (id % 64)) & 1u; }
        void Set(vtkIdType id)
        {
          const std::uint64_t bit = std::uint64_t(1) << (id % 64);
          const auto w = static_cast<std::size_t>(id / 64);
          const std::uint64_t word = WordAt(w);
          // A load and a store rather than an atomic or, which holds the core until the line is
          // its own: a bit another worker sets in the same word meanwhile may be lost.
          if (!(word & bit))
            __atomic_store_n(&m_Words[w], word | bit, __ATOMIC_RELAXED);
        }
        // Word w of the bits.
        std::uint64_t WordAt(std::size_t w) const { return __atomic_load_n(&m_Words[w], __ATOMIC_RELAXED); }

      private:
        std::uint64_t Word(vtkIdType id) const { return WordAt(static_cast<std::size_t>(id / 64)); }
        std::vector<std::uint64_t> m_Words;
      };

      // Runs work(worker, item) for the items [0, count) on every core: each worker (0 to
      // workers - 1) takes items a few at a time until none is left and keeps what it finds in
      // state of its own, so that results merged worker by worker are the same however the items
      // were shared out.
      int Workers(std::int64_t count, std::int64_t chunk)
      {
        const auto cores = static_cast<std::int64_t>(std::max(1u, std::thread::hardware_concurrency()));
        return static_cast<int>(std::max<std::int64_t>(1, std::min(cores, (count + chunk - 1) / chunk)));
      }
      template <class Work> void ShareOut(std::int64_t count, std::int64_t chunk, int workers, Work &&work)
      {
        std::atomic<std::int64_t> next{0};
        Tractogram::ParallelFor(workers, 1,
                                [&](std::int64_t begin, std::int64_t end)
                                {
                                  for (std::int64_t worker = begin; worker < end; ++worker)
                                    for (std::int64_t first = next.fetch_add(chunk); first < count;
                                         first = next.fetch_add(chunk))
                                      for (std::int64_t item = first; item < std::min(count, first + chunk); ++item)
                                        work(static_cast<int>(worker), item);
                                });
      }

      // Asks for the cache line holding `address` ahead of its use. In assembly: the compiler
      // takes a prefetch whose line nothing it sees reads as code without effect, and drops it
      // (whole loops of them).
      inline void PrefetchLine(const void *address)
      {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char *>(address)));
#else
        __builtin_prefetch(address);
#endif
      }

      // Asks for the coordinates of a run ahead of their use: the runs of a grid cell lie on many
      // streamlines, far apart in memory, and waiting for each in turn is what the cells at the
      // edge of a region cost most.
      class Prefetch
      {
      public:
        explicit Prefetch(vtkPoints *points)
        {
          if (auto *floats = points ? vtkFloatArray::FastDownCast(points->GetData()) : nullptr)
          {
            m_Floats = floats->GetPointer(0);
            m_Count = points->GetNumberOfPoints();
          }
        }
        // The coordinates of the points [first, first + count) of the array.
        void operator()(vtkIdType first, vtkIdType count) const
        {
          if (!m_Floats || count <= 0)
            return;
          // (only the addresses are formed; nothing beyond the array is read)
          const auto begin = reinterpret_cast<std::uintptr_t>(m_Floats + 3 * std::max<vtkIdType>(first, 0));
          const auto end = reinterpret_cast<std::uintptr_t>(m_Floats) + 12 * static_cast<std::uintptr_t>(std::min(first + count, m_Count));
          for (std::uintptr_t line = begin & ~std::uintptr_t(63); line < end; line += 64)
            PrefetchLine(reinterpret_cast<const void *>(line));
        }

      private:
        const float *m_Floats = nullptr;
        vtkIdType m_Count = 0;
      };
      constexpr vtkIdType PrefetchAhead = 16;
    } // namespace

    // The grid answers for a poly data of lines only: a point listed by a vertex, polygon or
    // strip could have another streamline than its first line.
    bool GridApplies(StreamlinePointLocator *locator, vtkPolyData *polyData)
    {
      return locator && polyData && locator->GetDataSet() == polyData && polyData->GetNumberOfVerts() == 0 &&
             polyData->GetNumberOfPolys() == 0 && polyData->GetNumberOfStrips() == 0;
    }

    namespace
    {
      bool InArea(const double x[3], const double area[6])
      {
        return area[0] <= x[0] && x[0] <= area[1] && area[2] <= x[1] && x[1] <= area[3] && area[4] <= x[2] &&
               x[2] <= area[5];
      }

      // The least and the largest |c + t| for |t| <= e.
      double Least(double c, double e) { return std::max(0.0, std::abs(c) - e); }
      double Most(double c, double e) { return std::abs(c) + e; }
      double Square(double v) { return v * v; }

      // Where a box lies with respect to the object.
      enum class Side
      {
        Outside,
        Inside,
        Both
      };

      // The object's inside test, answered from the object's own coordinates for the selection
      // objects whose solid is known (a cuboid is the unit cube of those coordinates, an ellipsoid
      // the unit ball, ...), and by the object itself for points within a hair of the surface,
      // where rounding could tell them apart, and for any other kind of object: the answer is
      // always the object's own.
      class InsideTest
      {
      public:
        explicit InsideTest(const mitk::BoundingObject *object) : m_Object(object), m_Solid(object)
        {
          m_Shape = m_Solid.GetShape();
          for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
              // a hair more than the exact half-extents, for the rounding of the centre
              m_Absolute[i][j] = std::abs(m_Solid.Inverse(i, j)) * (1.0 + Hair);
        }

        bool operator()(const double x[3]) const
        {
          if (m_Shape == Shape::Other)
            return Inside(m_Object, x);
          double u[3];
          ToUnit(x, u);
          const double e[3] = {0.0, 0.0, 0.0};
          switch (Decide(u, e))
          {
            case Side::Inside:
              return true;
            case Side::Outside:
              return false;
            default:
              return Inside(m_Object, x);
          }
        }

        // Where every point of the box lies. A box is carried into the object's coordinates as
        // its centre and the half-extents of the parallelepiped it becomes; it is inside (outside)
        // only when all of that is, by more than a hair. Without a known solid, a box whose
        // corners are inside is inside (every selection object is convex) and no box is outside.
        Side Classify(const double box[6]) const
        {
          if (m_Shape == Shape::Other)
          {
            for (int corner = 0; corner < 8; ++corner)
            {
              const double x[3] = {box[corner & 1], box[2 + ((corner >> 1) & 1)], box[4 + ((corner >> 2) & 1)]};
              if (!Inside(m_Object, x))
                return Side::Both;
            }
            return Side::Inside;
          }
          double c[3];
          double e[3];
          ToUnitBox(box, c, e);
          return Decide(c, e);
        }

        // Carries a box into the object's coordinates: the centre and the half-extents of a box
        // there holding the image of the box (a known solid only).
        void ToUnitBox(const double box[6], double c[3], double e[3]) const
        {
          double centre[3];
          double half[3];
          for (int a = 0; a < 3; ++a)
          {
            centre[a] = 0.5 * (box[2 * a] + box[2 * a + 1]);
            half[a] = 0.5 * (box[2 * a + 1] - box[2 * a]);
          }
          ToUnit(centre, c);
          for (int r = 0; r < 3; ++r)
            e[r] = m_Absolute[r][0] * half[0] + m_Absolute[r][1] * half[1] + m_Absolute[r][2] * half[2];
        }

        // Carries a world point into the object's coordinates (a known solid only).
        void ToUnit(const double x[3], double u[3]) const { m_Solid.ToUnit(x, u); }

        // The object's solid and its world-to-object map (a known solid only): u = Inverse (x -
        // Offset).
        const SelectionSolid &Solid() const { return m_Solid; }
        double Inverse(int row, int column) const { return m_Solid.Inverse(row, column); }
        double Offset(int axis) const { return m_Solid.Offset(axis); }

        // The bound on how far the object's coordinate `row` moves when world coordinate
        // `column` moves by one (a hair over |Inverse|, for the rounding of a box's centre).
        double Absolute(int row, int column) const { return m_Absolute[row][column]; }

        // For a cuboid whose edges run along the world axes, the box of the points it surely holds:
        // its own box shrunk by far more than the rounding of the inside test (xmin, xmax, ymin,
        // ...). False for any other object.
        bool SurelyInsideBox(double box[6]) const
        {
          if (m_Shape != Shape::Cuboid)
            return false;
          for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
              if (r != c && Inverse(r, c) != 0.0)
                return false;
          for (int a = 0; a < 3; ++a)
          {
            // |u| = |Inverse(a, a)| |x - offset| <= 1
            const double radius = 1.0 / std::abs(Inverse(a, a));
            const double shrink = 1e-6 * (radius + std::abs(Offset(a))) + 1e-9;
            box[2 * a] = Offset(a) - radius + shrink;
            box[2 * a + 1] = Offset(a) + radius - shrink;
            if (!(box[2 * a] < box[2 * a + 1]))
              return false;
          }
          return true;
        }
        // Whether Classify decides runs cheaply (a known solid) rather than by eight inside tests.
        bool Known() const { return m_Shape != Shape::Other; }

        // The solid of the object's coordinates: the cube, ball, cylinder and cone of side,
        // diameter and height 2 about the origin (the cone's apex at z = 1), or none known.
        using Shape = SelectionSolid::Shape;
        Shape GetShape() const { return m_Shape; }

        // Where the points c + t, |t_i| <= e_i, of the object's coordinates lie (e = 0: the point
        // c), for a known solid.
        __attribute__((always_inline)) Side Decide(const double c[3], const double e[3]) const
        {
          switch (m_Shape)
          {
            case Shape::Cuboid:
              return Compare(std::max({Least(c[0], e[0]), Least(c[1], e[1]), Least(c[2], e[2])}),
                             std::max({Most(c[0], e[0]), Most(c[1], e[1]), Most(c[2], e[2])}), 1.0);
            case Shape::Ellipsoid:
              return Compare(Square(Least(c[0], e[0])) + Square(Least(c[1], e[1])) + Square(Least(c[2], e[2])),
                             Square(Most(c[0], e[0])) + Square(Most(c[1], e[1])) + Square(Most(c[2], e[2])), 1.0);
            case Shape::Cylinder:
              return Both(Compare(Square(Least(c[0], e[0])) + Square(Least(c[1], e[1])),
                                  Square(Most(c[0], e[0])) + Square(Most(c[1], e[1])), 1.0),
                          Compare(Least(c[2], e[2]), Most(c[2], e[2]), 1.0));
            case Shape::Cone:
            {
              // inside: |z| <= 1 and the distance from the axis at most (1 - z) / 2
              const double nearest = std::sqrt(Square(Least(c[0], e[0])) + Square(Least(c[1], e[1])));
              const double farthest = std::sqrt(Square(Most(c[0], e[0])) + Square(Most(c[1], e[1])));
              return Both(Compare(Least(c[2], e[2]), Most(c[2], e[2]), 1.0),
                          Compare(nearest - (1.0 - (c[2] - e[2])) / 2.0, farthest - (1.0 - (c[2] + e[2])) / 2.0, 0.0));
            }
            default:
              return Side::Both;
          }
        }

      private:
        // Far above the rounding of the coordinates (about 1e-16 of their size), far below anything
        // a user could place.
        static constexpr double Hair = 1e-9;

        // Where the values v - e to v + e lie against the limit: below it (Inside), above it
        // (Outside) or across it.
        static Side Compare(double low, double high, double limit)
        {
          if (high < limit - Hair)
            return Side::Inside;
          if (low > limit + Hair)
            return Side::Outside;
          return Side::Both;
        }
        static Side Both(Side a, Side b)
        {
          if (a == Side::Outside || b == Side::Outside)
            return Side::Outside;
          if (a == Side::Inside && b == Side::Inside)
            return Side::Inside;
          return Side::Both;
        }

        const mitk::BoundingObject *m_Object;
        SelectionSolid m_Solid;
        Shape m_Shape = Shape::Other;
        double m_Absolute[3][3] = {};
      };

      // The run boxes of one grid cell in the object's coordinates, from their box steps: a bound
      // of the cell's boxes grows by the same length with every step, so the centre and the
      // half-extents that InsideTest::ToUnitBox makes of a box are affine in the sums and the
      // differences of its low and high steps, with factors worked out once for the cell (a
      // known solid only).
      class StepBoxes
      {
      public:
        StepBoxes(const InsideTest &inside, const StreamlinePointLocator::CellRuns &runs) : m_Inside(inside)
        {
          constexpr int steps = StreamlinePointLocator::BoxSteps;
          double centre[3];
          double margin[3];
          double halfStep[3];
          for (int axis = 0; axis < 3; ++axis)
          {
            // the box of steps 0 to 0, and half of what a step adds
            centre[axis] = 0.5 * (runs.LowBound(axis, 0) + runs.HighBound(axis, 0)) - inside.Offset(axis);
            margin[axis] = 0.5 * (runs.HighBound(axis, 0) - runs.LowBound(axis, 0));
            halfStep[axis] = 0.5 * (runs.LowBound(axis, steps) - runs.LowBound(axis, 0)) / steps;
          }
          for (int row = 0; row < 3; ++row)
          {
            m_Centre[row] = 0.0;
            m_Extent[row] = 0.0;
            for (int axis = 0; axis < 3; ++axis)
            {
              const double m = inside.Inverse(row, axis);
              const double absolute = inside.Absolute(row, axis);
              m_Centre[row] += m * centre[axis];
              m_Extent[row] += absolute * margin[axis];
              m_FromSum[row][axis] = m * halfStep[axis];
              m_FromDifference[row][axis] = absolute * halfStep[axis];
            }
          }
          // the single-precision factors, with each row's half-extents grown by far more than the
          // rounding of its sums (a few units of 6e-8 of the largest value a term can take)
          for (int row = 0; row < 3; ++row)
          {
            double size = std::abs(m_Centre[row]) + m_Extent[row];
            for (int axis = 0; axis < 3; ++axis)
              size += (std::abs(m_FromSum[row][axis]) + m_FromDifference[row][axis]) * 2 * steps;
            m_FloatCentre[row] = static_cast<float>(m_Centre[row]);
            m_FloatExtent[row] = static_cast<float>(m_Extent[row] + 4e-6 * size);
            for (int axis = 0; axis < 3; ++axis)
            {
              m_FloatFromSum[row][axis] = static_cast<float>(m_FromSum[row][axis]);
              m_FloatFromDifference[row][axis] = static_cast<float>(m_FromDifference[row][axis]);
            }
          }
        }

        // Where every point of the box of steps low[a] to high[a] lies.
        Side Classify(const int low[3], const int high[3]) const
        {
          const double sum[3] = {double(low[0] + high[0]), double(low[1] + high[1]), double(low[2] + high[2])};
          const double difference[3] = {double(high[0] - low[0]), double(high[1] - low[1]), double(high[2] - low[2])};
          double c[3];
          double e[3];
          for (int row = 0; row < 3; ++row)
          {
            c[row] = m_Centre[row] + m_FromSum[row][0] * sum[0] + m_FromSum[row][1] * sum[1] + m_FromSum[row][2] * sum[2];
            e[row] = m_Extent[row] + m_FromDifference[row][0] * difference[0] +
                     m_FromDifference[row][1] * difference[1] + m_FromDifference[row][2] * difference[2];
          }
          return m_Inside.Decide(c, e);
        }

#ifdef __SSE2__
        // Passes over the runs first + candidates[i] (i < count) that surely lie outside the
        // object, keeping the others in their order; returns how many are kept. Classify's sums
        // in single precision, four runs at a time, with the half-extents grown by far more than
        // their rounding and the limits raised likewise: a box is passed over only when it lies
        // outside by a clear margin (Classify decides the others). Most runs of a cell across the
        // surface lie outside, and telling them one by one, with a branch the processor cannot
        // foresee, cost more than the rest of their decision.
        std::size_t KeepMayReach(const StreamlinePointLocator::CellRuns &runs, vtkIdType first,
                                 std::uint16_t *candidates, std::size_t count) const
        {
          const std::uint8_t *plane[6];
          for (int b = 0; b < 6; ++b)
            plane[b] = runs.GetBoxPlane(b) + first;
          std::size_t kept = 0;
          std::size_t c = 0;
          for (; c + 4 <= count; c += 4)
          {
            alignas(16) std::int32_t sums[3][4];
            alignas(16) std::int32_t differences[3][4];
            for (int i = 0; i < 4; ++i)
            {
              const std::uint16_t r = candidates[c + static_cast<std::size_t>(i)];
              for (int axis = 0; axis < 3; ++axis)
              {
                const int low = plane[2 * axis][r];
                const int high = plane[2 * axis + 1][r];
                sums[axis][i] = low + high;
                differences[axis][i] = high - low;
              }
            }
            __m128 sv[3];
            __m128 dv[3];
            for (int axis = 0; axis < 3; ++axis)
            {
              sv[axis] = _mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i *>(sums[axis])));
              dv[axis] = _mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i *>(differences[axis])));
            }
            const int mask = MayReach4(sv, dv);
            for (int i = 0; i < 4; ++i)
            {
              candidates[kept] = candidates[c + static_cast<std::size_t>(i)];
              kept += static_cast<std::size_t>((mask >> i) & 1);
            }
          }
          for (; c < count; ++c)
            candidates[kept++] = candidates[c];
          return kept;
        }
#endif

      private:
#ifdef __SSE2__
        // The four-run step of KeepMayReach, from the sums and the differences of the runs' low
        // and high steps along each axis: bit i clear when run i surely lies outside.
        int MayReach4(const __m128 s[3], const __m128 d[3]) const
        {
          const __m128 zero = _mm_setzero_ps();
          const __m128 sign = _mm_set1_ps(-0.0f);
          __m128 c[3];
          __m128 least[3];
          __m128 e[3];
          for (int row = 0; row < 3; ++row)
          {
            c[row] = _mm_add_ps(_mm_set1_ps(m_FloatCentre[row]),
                                _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(m_FloatFromSum[row][0]), s[0]),
                                                      _mm_mul_ps(_mm_set1_ps(m_FloatFromSum[row][1]), s[1])),
                                           _mm_mul_ps(_mm_set1_ps(m_FloatFromSum[row][2]), s[2])));
            e[row] = _mm_add_ps(_mm_set1_ps(m_FloatExtent[row]),
                                _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(m_FloatFromDifference[row][0]), d[0]),
                                                      _mm_mul_ps(_mm_set1_ps(m_FloatFromDifference[row][1]), d[1])),
                                           _mm_mul_ps(_mm_set1_ps(m_FloatFromDifference[row][2]), d[2])));
            least[row] = _mm_max_ps(zero, _mm_sub_ps(_mm_andnot_ps(sign, c[row]), e[row]));
          }
          const __m128 limit = _mm_set1_ps(1.0f + FloatTolerance);
          __m128 outside;
          switch (m_Inside.GetShape())
          {
            case InsideTest::Shape::Cuboid:
              outside = _mm_cmpgt_ps(_mm_max_ps(_mm_max_ps(least[0], least[1]), least[2]), limit);
              break;
            case InsideTest::Shape::Ellipsoid:
              outside = _mm_cmpgt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(least[0], least[0]), _mm_mul_ps(least[1], least[1])),
                                                _mm_mul_ps(least[2], least[2])),
                                     limit);
              break;
            case InsideTest::Shape::Cylinder:
              outside = _mm_or_ps(
                _mm_cmpgt_ps(_mm_add_ps(_mm_mul_ps(least[0], least[0]), _mm_mul_ps(least[1], least[1])), limit),
                _mm_cmpgt_ps(least[2], limit));
              break;
            case InsideTest::Shape::Cone:
            {
              // outside where 2 r + z - 1 > 0 for every point, r at least `nearest`, z at least
              // c - e: the sum's rounding is far below the tolerance of its terms' size
              const __m128 nearest =
                _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(least[0], least[0]), _mm_mul_ps(least[1], least[1])));
              const __m128 twice = _mm_add_ps(nearest, nearest);
              const __m128 lowest = _mm_sub_ps(c[2], e[2]);
              const __m128 one = _mm_set1_ps(1.0f);
              const __m128 size =
                _mm_add_ps(_mm_add_ps(one, twice), _mm_add_ps(_mm_andnot_ps(sign, c[2]), e[2]));
              outside = _mm_or_ps(_mm_cmpgt_ps(least[2], limit),
                                  _mm_cmpgt_ps(_mm_sub_ps(_mm_add_ps(twice, lowest), one),
                                               _mm_mul_ps(_mm_set1_ps(FloatTolerance), size)));
              break;
            }
            default:
              outside = zero;
              break;
          }
          return ~_mm_movemask_ps(outside) & 15;
        }
        // Far above the rounding of single precision (about 6e-8 of a value at each step).
        static constexpr float FloatTolerance = 1e-5f;
#endif

        const InsideTest &m_Inside;
        // the centre and half-extents of the box of steps 0 to 0, and what each unit of the sum
        // (the difference) of the steps along an axis adds to them
        double m_Centre[3];
        double m_Extent[3];
        double m_FromSum[3][3];
        double m_FromDifference[3][3];
        float m_FloatCentre[3];
        float m_FloatExtent[3];
        float m_FloatFromSum[3][3];
        float m_FloatFromDifference[3][3];
      };

      // Tells the segments that may meet the object and the boxes that may hold the end a meeting
      // segment is tested from. For a known solid, from its own equation: a segment meets it when
      // one of its points is inside (SelectionSolid). For any other object, from the world box of
      // its surface, whose facets then decide.
      class SegmentFilter
      {
      public:
        SegmentFilter(vtkPolyData *surface, const InsideTest &inside) : m_Inside(inside), m_Known(inside.Known())
        {
          if (!m_Known)
          {
            surface->GetBounds(m_World);
            const double slack = 1e-3 * surface->GetLength() + 1e-6;
            for (int a = 0; a < 3; ++a)
            {
              m_World[2 * a] -= slack;
              m_World[2 * a + 1] += slack;
            }
            return;
          }
          inside.Solid().WorldBounds(m_World);
          // how far a world step of unit length moves each object coordinate at most (the
          // length of the map's row), and how far it moves the object's point (the map's largest
          // singular value)
          double gram[3][3] = {};
          for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
            {
              m_AxisStretch[r] += Square(inside.Inverse(r, c));
              for (int k = 0; k < 3; ++k)
                gram[c][k] += inside.Inverse(r, c) * inside.Inverse(r, k);
            }
          for (double &stretch : m_AxisStretch)
            stretch = std::sqrt(stretch) * (1.0 + 1e-6);
          double eigenvalues[3];
          double eigenvectors[3][3];
          vtkMath::Diagonalize3x3(gram, eigenvalues, eigenvectors);
          m_Stretch = std::sqrt(std::max({0.0, eigenvalues[0], eigenvalues[1], eigenvalues[2]})) * (1.0 + 1e-6);
          // (never less than any row's length: guards the eigenvalues' rounding)
          m_Stretch = std::max({m_Stretch, m_AxisStretch[0], m_AxisStretch[1], m_AxisStretch[2]});
        }

        // Whether the object's own equation decides (MayCross is then the answer).
        bool Known() const { return m_Known; }

        // Whether the segment p-q may meet the object; for a known solid, whether it does.
        bool MayCross(const double p[3], const double q[3]) const
        {
          for (int a = 0; a < 3; ++a)
            if (std::max(p[a], q[a]) < m_World[2 * a] || std::min(p[a], q[a]) > m_World[2 * a + 1])
              return false;
          if (!m_Known)
            return true;
          double a[3];
          double b[3];
          m_Inside.ToUnit(p, a);
          m_Inside.ToUnit(q, b);
          return m_Inside.Solid().Meets(a, b);
        }

        // Whether the box may hold the end that a meeting segment of at most `reach` is tested
        // from. A segment that meets the object at x has an end within half its length of x, and
        // the segment is tested from that end (it lies in the area, grown by half the longest
        // segment, and its cell and run hold it). That end lies within half the reach of the
        // solid: in the object's coordinates, within half the reach times each coordinate's
        // stretch of the cube [-1, 1]^3 that holds every solid, and within half the reach times
        // the map's stretch of the solid itself. A box farther than that holds no such end.
        bool MayCrossFrom(const double box[6], double reach) const
        {
          const double half = 0.5 * reach;
          for (int a = 0; a < 3; ++a)
            if (box[2 * a + 1] + half < m_World[2 * a] || box[2 * a] - half > m_World[2 * a + 1])
              return false;
          if (!m_Known)
            return true;
          double c[3];
          double e[3];
          m_Inside.ToUnitBox(box, c, e);
          double least[3];
          for (int a = 0; a < 3; ++a)
          {
            least[a] = Least(c[a], e[a]);
            if (least[a] - half * m_AxisStretch[a] > 1.0)
              return false;
          }
          // An ellipsoid's ball allows a far thinner shell. A segment that meets the ball between
          // two ends outside it is nearest the centre at a point m of it within the ball, and its
          // end nearer m, within half the segment of it (the end looked for above), lies within
          // sqrt(1 + (half its length)^2) of the centre. A segment with an end inside is the point
          // pass's.
          if (m_Inside.GetShape() == InsideTest::Shape::Ellipsoid)
            return Square(least[0]) + Square(least[1]) + Square(least[2]) <= 1.0 + Square(half * m_Stretch);
          return DistanceAtLeast(least, c[2] - e[2]) <= half * m_Stretch;
        }

      private:
        // A bound below the distance (object coordinates) from the solid of a box whose points
        // lie at least least[a] from the origin along each axis and whose z is at least `lowest`.
        double DistanceAtLeast(const double least[3], double lowest) const
        {
          auto beyond = [](double v) { return std::max(0.0, v - 1.0); };
          const double round = std::hypot(least[0], least[1]);
          switch (m_Inside.GetShape())
          {
            case InsideTest::Shape::Cuboid:
              return std::sqrt(Square(beyond(least[0])) + Square(beyond(least[1])) + Square(beyond(least[2])));
            case InsideTest::Shape::Cylinder:
              return std::hypot(beyond(round), beyond(least[2]));
            case InsideTest::Shape::Cone:
              // within the cylinder, and where 2 r + z <= 1 (the slant's plane is sqrt(5) / 1 steep)
              return std::max(std::hypot(beyond(round), beyond(least[2])),
                              (2.0 * round + lowest - 1.0) / std::sqrt(5.0));
            default:
              return 0.0;
          }
        }

        const InsideTest &m_Inside;
        bool m_Known;
        double m_World[6];
        double m_AxisStretch[3] = {0.0, 0.0, 0.0};
        double m_Stretch = 0.0;
      };

      // The largest box step s (0 to BoxSteps) for which holds(s) is true, holds being true up to
      // some step and false beyond; -1 when it holds for none.
      template <class Holds> int LastStep(Holds &&holds)
      {
        int last = -1;
        for (int bit = 256; bit > 0; bit >>= 1)
          if (last + bit <= StreamlinePointLocator::BoxSteps && holds(last + bit))
            last += bit;
        return last;
      }
      // The least box step for which holds(s) is true, holds being false up to some step and true
      // beyond; BoxSteps + 1 when it holds for none.
      template <class Holds> int FirstStep(Holds &&holds)
      {
        return LastStep([&holds](int step) { return !holds(step); }) + 1;
      }
    } // namespace

    // The point pass: a streamline is touched when one of its points in the area is inside the
    // object; the first (last) point of a streamline inside the object puts it in firstInside
    // (lastInside). Cells and runs wholly inside both the area and the object are taken whole,
    // those wholly outside either are passed over; only the others read their points.
    SelectedByROIFiberIndexes GridPointPass(StreamlinePointLocator *locator, vtkPolyData *polyData,
                                            const mitk::BoundingObject *object, const double area[6])
    {
      SelectedByROIFiberIndexes hits;
      const vtkIdType streamlines = polyData->GetNumberOfCells();
      const Tractogram::PointCoordinates coordinates(polyData->GetPoints());
      const Prefetch prefetch(polyData->GetPoints());
      const InsideTest inside(object);
      // For a cuboid along the axes, the box of the points surely inside both the object and the
      // area decides most runs near the faces from their boxes: a run within it is wholly
      // inside, and a run within it along two axes holds a point inside when its lowest (highest)
      // point along the third lies within it.
      double sure[6];
      bool surelyInside = inside.SurelyInsideBox(sure);
      for (int a = 0; a < 3 && surelyInside; ++a)
      {
        sure[2 * a] = std::max(sure[2 * a], area[2 * a]);
        sure[2 * a + 1] = std::min(sure[2 * a + 1], area[2 * a + 1]);
        surelyInside = sure[2 * a] < sure[2 * a + 1];
      }
      // the cells wholly inside first: they touch most streamlines of a large region at little
      // cost, and the other cells then pass over the runs of streamlines already touched
      struct Cell
      {
        vtkIdType cell;
        bool insideArea;
        Side side;
      };
      std::vector<Cell> whole;
      std::vector<Cell> edge;
      for (const StreamlinePointLocator::AreaCell &cell : locator->CellsInArea(area))
      {
        double box[6];
        locator->GetCellBounds(cell.cell, box);
        const Side side = inside.Classify(box);
        if (side == Side::Outside)
          continue;
        (cell.insideArea && side == Side::Inside ? whole : edge).push_back({cell.cell, cell.insideArea, side});
      }
      // the work goes out in pieces of at most PieceRuns runs of one cell: a cell holds the runs
      // of thousands of streamlines, and a few large cells would otherwise keep a few workers
      // busy while the others wait
      struct Piece
      {
        const Cell *cell;
        vtkIdType begin;
        vtkIdType end;
      };
      constexpr vtkIdType PieceRuns = 4096;
      auto piecesOf = [&](const std::vector<Cell> &cells)
      {
        std::vector<Piece> pieces;
        for (const Cell &cell : cells)
        {
          const vtkIdType runs = locator->GetCellRuns(cell.cell).size();
          for (vtkIdType begin = 0; begin < runs; begin += PieceRuns)
            pieces.push_back({&cell, begin, std::min(runs, begin + PieceRuns)});
        }
        return pieces;
      };
      const std::vector<Piece> wholePieces = piecesOf(whole);
      // The edge pieces handed out so that the workers work far apart: the streamlines of
      // neighbouring cells are mostly the same, and a worker passes over those another has
      // touched only once the touch is done. Pieces next to each other in this order lie a
      // worker's share of the cells apart (the first pieces of the cells' parts, then the second
      // ones, ...).
      const std::vector<Piece> edgePieces = [&]
      {
        std::vector<Piece> inOrder = piecesOf(edge);
        const std::size_t count = inOrder.size();
        std::size_t stride = count / static_cast<std::size_t>(Workers(static_cast<std::int64_t>(count), 1)) + 1;
        while (count > 1 && std::gcd(stride, count) != 1)
          ++stride;
        std::vector<Piece> spread;
        spread.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
          spread.push_back(inOrder[(i * stride) % count]);
        return spread;
      }();
      // visit(piece index, touched, first, last) for every piece, on every core, each worker
      // with sets of its own, kept from pass to pass and merged into the hits at the end
      const int workers =
        Workers(static_cast<std::int64_t>(std::max(wholePieces.size(), edgePieces.size())), 1);
      std::vector<StreamlineBits> touchedBy = StreamlineBits::Many(workers, streamlines);
      std::vector<StreamlineBits> firstBy = StreamlineBits::Many(workers, streamlines);
      std::vector<StreamlineBits> lastBy = StreamlineBits::Many(workers, streamlines);
      auto pass = [&](const std::vector<Piece> &pieces, auto &&visit)
      {
        ShareOut(static_cast<std::int64_t>(pieces.size()), 1, workers,
                 [&](int worker, std::int64_t c)
                 {
                   const auto w = static_cast<std::size_t>(worker);
                   visit(static_cast<std::size_t>(c), touchedBy[w], firstBy[w], lastBy[w]);
                 });
      };
      auto take =
        [](const StreamlinePointLocator::Run &run, StreamlineBits &touched, StreamlineBits &first, StreamlineBits &last)
        {
          touched.Set(run.streamline);
          if (run.startsStreamline)
            first.Set(run.streamline);
          if (run.endsStreamline)
            last.Set(run.streamline);
        };
      pass(wholePieces,
           [&](std::size_t p, StreamlineBits &touched, StreamlineBits &first, StreamlineBits &last)
           {
             const Piece &piece = wholePieces[p];
             const StreamlinePointLocator::CellRuns runs = locator->GetCellRuns(piece.cell->cell);
             for (vtkIdType r = piece.begin; r < piece.end; ++r)
             {
               const StreamlinePointLocator::Run run = runs.MarksOf(r);
               if (run.streamline >= 0)
                 take(run, touched, first, last);
             }
           });
      // The edge cells in two passes: first every run that its box decides, keeping the runs
      // whose points are to be read piece by piece; then those points, for the runs whose
      // streamline no box has touched meanwhile (or that hold an end of their streamline): about
      // half the runs read in one pass belong to streamlines that a box elsewhere touches.
      // what every worker has touched so far, so that none looks at the runs of a streamline
      // another has touched (the hits do not depend on when a worker sees a bit: only runs of a
      // streamline already touched and holding none of its ends are passed over)
      SharedBits everywhere(touchedBy, streamlines);
      auto known = [&everywhere](vtkIdType s) { return everywhere.Test(s); };
      // touches the streamline in the worker's own set and in everybody's
      auto touch = [&everywhere](StreamlineBits &mine, vtkIdType s)
      {
        mine.Set(s);
        everywhere.Set(s);
      };
      // (runs as their place in the piece)
      std::vector<std::vector<std::uint16_t>> keptRuns(edgePieces.size());
      pass(edgePieces,
           [&](std::size_t index, StreamlineBits &touched, StreamlineBits &first, StreamlineBits &last)
           {
             const Piece &piece = edgePieces[index];
             const Cell &cell = *piece.cell;
             const StreamlinePointLocator::CellRuns runs = locator->GetCellRuns(cell.cell);
             // A run box meets the area when, along every axis, its low bound is at most the
             // area's high end and its high bound at least the area's low end: its low step at
             // most lowest[axis], its high step at least highest[axis].
             int lowest[3];
             int highest[3];
             // the steps of a run box within the sure box: low steps from sureLow, high steps up
             // to sureHigh. A run's lowest point lies below its low bound's next step (the box is
             // rounded outwards by less than a step), its highest above its high bound's step
             // before.
             int sureLow[3];
             int sureHigh[3];
             for (int axis = 0; axis < 3; ++axis)
             {
               lowest[axis] = LastStep([&](int step) { return runs.LowBound(axis, step) <= area[2 * axis + 1]; });
               highest[axis] = FirstStep([&](int step) { return runs.HighBound(axis, step) >= area[2 * axis]; });
               if (surelyInside)
               {
                 sureLow[axis] = FirstStep([&](int step) { return runs.LowBound(axis, step) >= sure[2 * axis]; });
                 sureHigh[axis] = LastStep([&](int step) { return runs.HighBound(axis, step) <= sure[2 * axis + 1]; });
               }
             }
             enum class Sure
             {
               Whole,   // every point of the run is inside
               Touched, // a point of the run is inside
               Unknown
             };
             auto surely = [&](vtkIdType r)
             {
               int across = -1;
               for (int axis = 0; axis < 3; ++axis)
                 if (runs.GetBoxStep(r, 2 * axis) < sureLow[axis] || runs.GetBoxStep(r, 2 * axis + 1) > sureHigh[axis])
                 {
                   if (across >= 0)
                     return Sure::Unknown;
                   across = axis;
                 }
               if (across < 0)
                 return Sure::Whole;
               const int low = runs.GetBoxStep(r, 2 * across);
               const int high = runs.GetBoxStep(r, 2 * across + 1);
               const bool lowestInside = low >= sureLow[across] && low + 1 <= sureHigh[across];
               const bool highestInside = high <= sureHigh[across] && high - 1 >= sureLow[across];
               return lowestInside || highestInside ? Sure::Touched : Sure::Unknown;
             };
             // The steps of a run box within the area: low steps from areaLow, high steps up to
             // areaHigh.
             int areaLow[3];
             int areaHigh[3];
             for (int axis = 0; axis < 3; ++axis)
             {
               areaLow[axis] = FirstStep([&](int step) { return runs.LowBound(axis, step) >= area[2 * axis]; });
               areaHigh[axis] = LastStep([&](int step) { return runs.HighBound(axis, step) <= area[2 * axis + 1]; });
             }
             auto inArea = [&](const int low[3], const int high[3])
             {
               return cell.insideArea || (low[0] >= areaLow[0] && high[0] <= areaHigh[0] && low[1] >= areaLow[1] &&
                                          high[1] <= areaHigh[1] && low[2] >= areaLow[2] && high[2] <= areaHigh[2]);
             };
             // the run boxes of a cell across the surface of a known solid, in its coordinates
             std::optional<StepBoxes> steps;
             if (cell.side == Side::Both && inside.Known())
               steps.emplace(inside, runs);
             // Whether the run of box steps low to high surely holds a point inside the object and
             // the area, from its box alone: its lowest (highest) point along an axis lies in the
             // slab of the box between its low bound's step and the next (its high bound's step and
             // the one before), so a slab wholly inside holds that point. For an object whose solid
             // is known, where a run crossing its surface would otherwise read its points.
             auto holdsAPointInside = [&](const int low[3], const int high[3])
             {
               for (int axis = 0; axis < 3; ++axis)
               {
                 const int slabs[2][2] = {{low[axis], std::min(high[axis], low[axis] + 1)},
                                          {std::max(low[axis], high[axis] - 1), high[axis]}};
                 for (const auto &slab : slabs)
                 {
                   int from[3] = {low[0], low[1], low[2]};
                   int to[3] = {high[0], high[1], high[2]};
                   from[axis] = slab[0];
                   to[axis] = slab[1];
                   if (steps->Classify(from, to) == Side::Inside && inArea(from, to))
                     return true;
                 }
               }
               return false;
             };
             // First the runs worth a look: in the area, of a streamline, and either of a
             // streamline not yet touched or holding one of its ends. Most runs of a large region
             // are not, and they are told apart without a branch (one the processor could not
             // foresee would cost more than the test).
             std::uint16_t candidates[PieceRuns];
             std::size_t candidateCount = 0;
             runs.VisitStreamlineWords(
               [&](const auto *words, int shift)
               {
                 using Id = std::remove_cv_t<std::remove_pointer_t<decltype(words)>>;
                 constexpr Id bits = StreamlinePointLocator::NoStreamline<Id>();
                 const Id none = bits >> shift;
                 constexpr Id ends = StreamlinePointLocator::StartsBit<Id>() | StreamlinePointLocator::EndsBit<Id>();
                 // keeps run r of the area when it is worth a look
                 auto consider = [&](vtkIdType r)
                 {
                   const Id word = words[r];
                   const Id s = (word & bits) >> shift;
                   const bool some = s != none;
                   const std::size_t at = some ? static_cast<std::size_t>(s / 64) : 0;
                   const bool seen = (everywhere.WordAt(at) >> (s % 64)) & 1u;
                   candidates[candidateCount] = static_cast<std::uint16_t>(r - piece.begin);
                   candidateCount += some & (!seen | ((word & ends) != 0));
                 };
                 if (cell.insideArea)
                 {
                   for (vtkIdType r = piece.begin; r < piece.end; ++r)
                     consider(r);
                   return;
                 }
                 for (int axis = 0; axis < 3; ++axis)
                   if (lowest[axis] < 0 || highest[axis] > StreamlinePointLocator::BoxSteps)
                     return; // no run of the cell meets the area
                 const std::uint8_t *plane[6];
                 for (int b = 0; b < 6; ++b)
                   plane[b] = runs.GetBoxPlane(b);
                 vtkIdType r = piece.begin;
#ifdef __SSE2__
                 // sixteen runs at a time: a low step s is at most lowest when min(s, lowest) is
                 // s, a high step at least highest when max(s, highest) is s
                 __m128i below[3];
                 __m128i above[3];
                 for (int axis = 0; axis < 3; ++axis)
                 {
                   below[axis] = _mm_set1_epi8(static_cast<char>(lowest[axis]));
                   above[axis] = _mm_set1_epi8(static_cast<char>(highest[axis]));
                 }
                 for (; r + 16 <= piece.end; r += 16)
                 {
                   __m128i in = _mm_set1_epi8(-1);
                   for (int axis = 0; axis < 3; ++axis)
                   {
                     const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(plane[2 * axis] + r));
                     const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(plane[2 * axis + 1] + r));
                     in = _mm_and_si128(in, _mm_cmpeq_epi8(_mm_min_epu8(low, below[axis]), low));
                     in = _mm_and_si128(in, _mm_cmpeq_epi8(_mm_max_epu8(high, above[axis]), high));
                   }
                   for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(in)); mask != 0; mask &= mask - 1)
                     consider(r + __builtin_ctz(mask));
                 }
#endif
                 for (; r < piece.end; ++r)
                   if ((plane[0][r] <= lowest[0]) & (plane[1][r] >= highest[0]) & (plane[2][r] <= lowest[1]) &
                       (plane[3][r] >= highest[1]) & (plane[4][r] <= lowest[2]) & (plane[5][r] >= highest[2]))
                     consider(r);
               });
             // Then every one of them that its own box decides (most: only the runs near the
             // object's surface need their points), keeping the others for the reading pass.
             std::vector<std::uint16_t> &kept = keptRuns[index];
#ifdef __SSE2__
             if (steps)
               candidateCount = steps->KeepMayReach(runs, piece.begin, candidates, candidateCount);
#endif
             for (std::size_t c = 0; c < candidateCount; ++c)
             {
               const vtkIdType r = piece.begin + candidates[c];
               const StreamlinePointLocator::Run run = runs.MarksOf(r);
               const vtkIdType s = run.streamline;
               // (a run decided since may have touched the streamline)
               if (known(s) && !run.startsStreamline && !run.endsStreamline)
                 continue;
               if (surelyInside)
               {
                 const Sure sureness = surely(r);
                 if (sureness == Sure::Whole)
                 {
                   take(run, touched, first, last);
                   everywhere.Set(s);
                   continue;
                 }
                 if (sureness == Sure::Touched)
                 {
                   touch(touched, s);
                   // only an end point still to read
                   if (run.startsStreamline || run.endsStreamline)
                     kept.push_back(candidates[c]);
                   continue;
                 }
               }
               int low[3];
               int high[3];
               for (int axis = 0; axis < 3; ++axis)
               {
                 low[axis] = runs.GetBoxStep(r, 2 * axis);
                 high[axis] = runs.GetBoxStep(r, 2 * axis + 1);
               }
               Side side = cell.side;
               if (steps)
               {
                 side = steps->Classify(low, high);
                 if (side == Side::Outside)
                   continue;
               }
               if (side == Side::Inside && inArea(low, high))
               {
                 take(run, touched, first, last);
                 everywhere.Set(s);
                 continue;
               }
               if (side == Side::Both && steps && !known(s) && holdsAPointInside(low, high))
               {
                 touch(touched, s);
                 // only an end point still to read
                 if (run.startsStreamline || run.endsStreamline)
                   kept.push_back(candidates[c]);
                 continue;
               }
               kept.push_back(candidates[c]);
             }
           });
      pass(edgePieces,
           [&](std::size_t index, StreamlineBits &touched, StreamlineBits &first, StreamlineBits &last)
           {
             const std::vector<std::uint16_t> &kept = keptRuns[index];
             if (kept.empty())
               return;
             const Piece &piece = edgePieces[index];
             const Cell &cell = *piece.cell;
             const StreamlinePointLocator::CellRuns runs = locator->GetCellRuns(cell.cell);
             auto hit = [&](vtkIdType point)
             {
               double x[3];
               coordinates(point, x);
               return (cell.insideArea || InArea(x, area)) && (cell.side == Side::Inside || inside(x));
             };
             // The runs first: a packed run's first point is looked up in its streamline's entry,
             // far from the others', and these look-ups do not wait for one another here. Then
             // only the ends of a streamline touched meanwhile; the points asked for a few runs
             // ahead (they lie far apart, and waiting for each in turn is what these runs cost
             // most).
             thread_local std::vector<StreamlinePointLocator::Run> decoded;
             decoded.resize(kept.size());
             for (std::size_t i = 0; i < kept.size(); ++i)
               decoded[i] = runs[piece.begin + kept[i]];
             auto ask = [&](std::size_t i)
             {
               if (i >= kept.size())
                 return;
               const StreamlinePointLocator::Run &run = decoded[i];
               if (!known(run.streamline))
                 prefetch(run.firstPoint, run.count);
               else
               {
                 if (run.startsStreamline)
                   prefetch(run.firstPoint, 1);
                 if (run.endsStreamline)
                   prefetch(run.firstPoint + run.count - 1, 1);
               }
             };
             for (std::size_t i = 0; i < PrefetchAhead; ++i)
               ask(i);
             for (std::size_t i = 0; i < kept.size(); ++i)
             {
               ask(i + PrefetchAhead);
               const StreamlinePointLocator::Run &run = decoded[i];
               const vtkIdType s = run.streamline;
               if (known(s) && !run.startsStreamline && !run.endsStreamline)
                 continue;
               if (run.startsStreamline && hit(run.firstPoint))
               {
                 first.Set(s);
                 touch(touched, s);
               }
               if (run.endsStreamline && hit(run.firstPoint + run.count - 1))
               {
                 last.Set(s);
                 touch(touched, s);
               }
               if (known(s))
                 continue;
               for (vtkIdType p = run.firstPoint; p < run.firstPoint + run.count; ++p)
                 if (hit(p))
                 {
                   touch(touched, s);
                   break;
                 }
             }
           });
      StreamlineBits::Merge(touchedBy, streamlines, hits.touched);
      StreamlineBits::Merge(firstBy, streamlines, hits.firstInside);
      StreamlineBits::Merge(lastBy, streamlines, hits.lastInside);
      return hits;
    }

    // The segment pass: adds the streamlines not yet in `streamlines` whose segment next to one
    // of their points in the area meets the object (the segments before and after the point's
    // first position in its streamline, as IntersectionExists tests them). `streamlines` holds
    // the point pass's over the object's bounds, so that cells wholly inside are passed over.
    void GridSegmentPass(StreamlinePointLocator *locator, vtkPolyData *polyData, const mitk::BoundingObject *object,
                         vtkPolyData *surface, const double area[6], IdSet &streamlines)
    {
      if (surface->GetNumberOfCells() == 0)
        return;
      const std::vector<StreamlinePointLocator::AreaCell> cells = locator->CellsInArea(area);
      if (cells.empty())
        return;
      const vtkIdType streamlineCount = polyData->GetNumberOfCells();
      const Tractogram::PointCoordinates coordinates(polyData->GetPoints());
      const Tractogram::CellIds lines = Tractogram::GetCellIds(polyData->GetLines());
      const InsideTest inside(object);
      const SegmentFilter filter(surface, inside);
      // the point pass's area
      double pointArea[6];
      if (!ObjectBounds(object, 0.0, pointArea))
        return;
      constexpr std::int64_t chunk = 2;
      const auto count = static_cast<std::int64_t>(cells.size());
      const int workers = Workers(count, chunk);
      std::vector<StreamlineBits> found = StreamlineBits::Many(workers, streamlineCount);
      // Without a known solid, a locator of its own for each worker over the object's surface
      // (made here: VTK objects are not read from several threads).
      std::vector<vtkSmartPointer<vtkAbstractCellLocator>> locators(static_cast<std::size_t>(filter.Known() ? 0 : workers));
      std::vector<vtkSmartPointer<vtkGenericCell>> scratch(locators.size());
      for (std::size_t w = 0; w < locators.size(); ++w)
      {
        locators[w] = NewSegmentLocator(object);
        scratch[w] = vtkSmartPointer<vtkGenericCell>::New();
        if (!locators[w])
          return;
      }
      auto known = [&](vtkIdType s, const StreamlineBits &mine) { return streamlines.contains(s) || mine.Test(s); };
      std::vector<std::vector<vtkIdType>> keptRuns(static_cast<std::size_t>(workers));
      const Prefetch prefetch(polyData->GetPoints());
      const vtkIdType pointCount = polyData->GetNumberOfPoints();
      auto Valid = [pointCount](vtkIdType id) { return id >= 0 && id < pointCount; };
      // in the bundle's layout the neighbours beyond a run's ends are the ids next to it
      const bool consecutive = locator->HasConsecutiveLines();
      lines.Visit(
        [&](const auto *offsets, const auto *connectivity)
        {
          ShareOut(
            count, chunk, workers,
            [&](int worker, std::int64_t c)
            {
              StreamlineBits &mine = found[static_cast<std::size_t>(worker)];
              auto crosses = [&](double p[3], double q[3])
              {
                if (!filter.MayCross(p, q))
                  return false;
                if (filter.Known())
                  return true;
                const auto w = static_cast<std::size_t>(worker);
                return IsIntersected(locators[w], p, q, scratch[w]);
              };
              const StreamlinePointLocator::AreaCell &cell = cells[static_cast<std::size_t>(c)];
              // no segment from a point of the cell is longer than the cell's reach
              const double reach = locator->GetCellReach(cell.cell);
              const bool bounded = std::isfinite(reach);
              double box[6];
              locator->GetCellBounds(cell.cell, box);
              // every point of a cell within the point pass's area and wholly inside the object is
              // a point the point pass found inside: all its streamlines are known
              if (BoxHolds(pointArea, box) && inside.Classify(box) == Side::Inside)
                return;
              if (bounded && !filter.MayCrossFrom(box, reach))
                return;
              const StreamlinePointLocator::CellRuns runs = locator->GetCellRuns(cell.cell);
              // first the runs whose segments may cross, from the runs alone; then their points,
              // asked for a few runs ahead
              std::vector<vtkIdType> &kept = keptRuns[static_cast<std::size_t>(worker)];
              kept.clear();
              for (vtkIdType r = 0; r < runs.size(); ++r)
              {
                const StreamlinePointLocator::Run run = runs.MarksOf(r);
                const vtkIdType s = run.streamline;
                if (s < 0 || known(s, mine))
                  continue;
                double bounds[6];
                runs.GetBounds(r, bounds);
                if (!cell.insideArea && !BoxesOverlap(bounds, area))
                  continue;
                if (bounded && !filter.MayCrossFrom(bounds, reach))
                  continue;
                kept.push_back(r);
              }
              auto ask = [&](std::size_t i)
              {
                if (i >= kept.size())
                  return;
                const StreamlinePointLocator::Run run = runs[kept[i]];
                prefetch(run.firstPoint - 1, run.count + 2);
                if (!consecutive)
                  PrefetchLine(connectivity + offsets[run.streamline]);
              };
              for (std::size_t i = 0; i < PrefetchAhead; ++i)
                ask(i);
              for (std::size_t i = 0; i < kept.size(); ++i)
              {
                ask(i + PrefetchAhead);
                const StreamlinePointLocator::Run run = runs[kept[i]];
                const vtkIdType s = run.streamline;
                if (mine.Test(s))
                  continue;
                // the streamline's ids, read when a run's end needs them outside the bundle's layout
                const std::remove_cv_t<std::remove_pointer_t<decltype(connectivity)>> *ids = nullptr;
                vtkIdType n = 0;
                // the run's points sit at consecutive positions from its first point's
                vtkIdType position = -1;
                // the segment from the point before was tested from there (forward, the same
                // call) and missed
                bool testedToHere = false;
                for (vtkIdType k = 0; k < run.count; ++k)
                {
                  const bool testedFromBefore = testedToHere;
                  testedToHere = false;
                  const vtkIdType p = run.firstPoint + k;
                  double x[3];
                  coordinates(p, x);
                  if (!cell.insideArea && !InArea(x, area))
                    continue;
                  if (bounded)
                  {
                    // the point's segments lie within its reach
                    const double at[6] = {x[0], x[0], x[1], x[1], x[2], x[2]};
                    if (!filter.MayCrossFrom(at, reach))
                      continue;
                  }
                  double q[3];
                  bool hit = false;
                  // The neighbours of a point within the run are the run's points before and
                  // after it. Beyond the run's ends: in the bundle's layout the ids next to the
                  // run's (a run not holding its streamline's end is followed by more of it);
                  // otherwise the streamline's ids, from the run's place there (known for a run
                  // holding an end of the streamline, searched for otherwise). A neighbour id
                  // beyond the points names no point: no segment.
                  auto neighbour = [&](vtkIdType step, vtkIdType &id)
                  {
                    const vtkIdType inRun = k + step;
                    if (inRun >= 0 && inRun < run.count)
                    {
                      id = run.firstPoint + inRun;
                      return true;
                    }
                    if (step < 0 ? run.startsStreamline : run.endsStreamline)
                      return false;
                    if (consecutive)
                    {
                      id = run.firstPoint + inRun;
                      return true;
                    }
                    if (!ids)
                    {
                      ids = connectivity + offsets[s];
                      n = static_cast<vtkIdType>(offsets[s + 1] - offsets[s]);
                    }
                    if (position < 0)
                      position = run.startsStreamline ? 0
                                 : run.endsStreamline ? n - run.count
                                                      : std::find(ids, ids + n, run.firstPoint) - ids;
                    const vtkIdType j = position + k + step;
                    if (j < 0 || j >= n || !Valid(ids[j]))
                      return false;
                    id = static_cast<vtkIdType>(ids[j]);
                    return true;
                  };
                  vtkIdType id = -1;
                  if (!testedFromBefore && neighbour(-1, id))
                  {
                    coordinates(id, q);
                    hit = crosses(q, x);
                  }
                  if (!hit && neighbour(1, id))
                  {
                    coordinates(id, q);
                    hit = crosses(x, q);
                    testedToHere = true;
                  }
                  if (hit)
                  {
                    mine.Set(s);
                    break;
                  }
                }
              }
            });
        });
      StreamlineBits::Merge(found, streamlineCount, streamlines);
    }
  } // namespace Fiber
} // namespace Zelto
