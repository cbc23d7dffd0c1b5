#include "FiberNodeData.h"

#include <LargeArrays.h>
#include <TrkFile.h>
#include <ZeltoFiberProperties.h>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace Zelto
{
  namespace Fiber
  {
    namespace
    {
      vtkIdType CellCount(const mitk::FilteredFiberBundle *bundle)
      {
        if (!bundle)
          return 0;
        vtkPolyData *polyData = bundle->GetFiberPolyData();
        return polyData && polyData->GetLines() ? polyData->GetLines()->GetNumberOfCells() : 0;
      }

      // Calls f(id) for the members of `ids` that name one of the `cellCount` streamlines, in
      // ascending order.
      template <class F> void ForEachStreamline(const IdSet &ids, vtkIdType cellCount, F &&f)
      {
        ids.ForEach(
          [&](long long id)
          {
            if (id < cellCount)
              f(static_cast<vtkIdType>(id));
          });
      }

      IdSet WithoutNegativeIds(const QSet<long long> &ids)
      {
        if (std::none_of(ids.begin(), ids.end(), [](long long id) { return id < 0; }))
          return IdSet(ids);
        IdSet kept;
        for (long long id : ids)
          if (id >= 0)
            kept.insert(id);
        return kept;
      }

      // Words of the id set per block of the parallel passes (2048 streamlines): a region selects
      // streamlines in runs of ids (the bundles of a tractogram), and small blocks share them out
      // evenly.
      constexpr std::size_t BlockWords = 32;

      // The stores of the segment pairs. With `stream` they bypass the caches: for a vector far
      // larger than they are, which nothing reads before its upload to the GPU, reading each line
      // in before overwriting it would only add to the memory traffic. Streamed pairs are made
      // visible by StreamedPairs().
      template <bool stream> std::uint32_t *StorePair(std::uint32_t *out, std::uint32_t a, std::uint32_t b)
      {
#if defined(__SSE2__) && defined(__x86_64__)
        if constexpr (stream)
        {
          _mm_stream_si64(reinterpret_cast<long long *>(out),
                          static_cast<long long>((static_cast<std::uint64_t>(b) << 32) | a));
          return out + 2;
        }
#endif
        out[0] = a;
        out[1] = b;
        return out + 2;
      }
#ifdef __SSE2__
      // Four pairs, as two vectors of two pairs each; `out` on a 16-byte boundary (see AlignPairs).
      template <bool stream> std::uint32_t *StoreFourPairs(std::uint32_t *out, __m128i low, __m128i high)
      {
#if defined(__x86_64__)
        if constexpr (stream)
        {
          _mm_stream_si128(reinterpret_cast<__m128i *>(out), low);
          _mm_stream_si128(reinterpret_cast<__m128i *>(out + 4), high);
          return out + 8;
        }
#endif
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), low);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4), high);
        return out + 8;
      }
      // Whether a pair goes first on its own: a pair is 8 bytes, and the vectors of pairs are stored
      // on 16-byte boundaries.
      bool AlignPairs(const std::uint32_t *out) { return (reinterpret_cast<std::uintptr_t>(out) & 15u) != 0; }
#endif

      // Writes the segment pairs (p0, p1), (p1, p2) ... of the `size` point ids from `ids`.
      template <bool stream, class Id>
      std::uint32_t *WritePairs(const Id *ids, vtkIdType size, std::uint32_t *out)
      {
        vtkIdType j = 0;
#ifdef __SSE2__
        if constexpr (sizeof(Id) == sizeof(std::uint32_t))
        {
          if (AlignPairs(out) && j + 1 < size)
          {
            out = StorePair<stream>(out, static_cast<std::uint32_t>(ids[j]), static_cast<std::uint32_t>(ids[j + 1]));
            ++j;
          }
          // four pairs at a time: the ids j to j + 3 interleaved with the ids j + 1 to j + 4
          for (; j + 4 < size; j += 4)
          {
            const __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ids + j));
            const __m128i to = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ids + j + 1));
            out = StoreFourPairs<stream>(out, _mm_unpacklo_epi32(from, to), _mm_unpackhi_epi32(from, to));
          }
        }
#endif
        for (; j + 1 < size; ++j)
          out = StorePair<stream>(out, static_cast<std::uint32_t>(ids[j]), static_cast<std::uint32_t>(ids[j + 1]));
        return out;
      }

      // The same for point ids that run consecutively from `first` (the pairs (first, first + 1),
      // (first + 1, first + 2) ...), made rather than read.
      template <bool stream>
      std::uint32_t *WriteConsecutivePairs(std::uint32_t first, vtkIdType size, std::uint32_t *out)
      {
        vtkIdType j = 0;
#ifdef __SSE2__
        if (AlignPairs(out) && j + 1 < size)
        {
          out = StorePair<stream>(out, first, first + 1);
          ++j;
        }
        // four pairs at a time: (a, a + 1, a + 1, a + 2) and (a + 2, a + 3, a + 3, a + 4)
        __m128i low = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(first + static_cast<std::uint32_t>(j))),
                                    _mm_setr_epi32(0, 1, 1, 2));
        __m128i high = _mm_add_epi32(low, _mm_set1_epi32(2));
        const __m128i four = _mm_set1_epi32(4);
        for (; j + 4 < size; j += 4)
        {
          out = StoreFourPairs<stream>(out, low, high);
          low = _mm_add_epi32(low, four);
          high = _mm_add_epi32(high, four);
        }
#endif
        for (; j + 1 < size; ++j)
          out = StorePair<stream>(out, first + static_cast<std::uint32_t>(j), first + static_cast<std::uint32_t>(j + 1));
        return out;
      }

      // Orders the streamed stores of this thread before whatever it does next.
      void StreamedPairs()
      {
#if defined(__SSE2__) && defined(__x86_64__)
        _mm_sfence();
#endif
      }
    } // namespace

    std::size_t FiberMapperData::streamedPairsFrom = std::size_t(8) << 20; // 64 MB of pairs

    bool FiberMapperData::ColorsDrawnPointsOf(const mitk::FiberBundle *drawn) const
    {
      return drawn && bundle.GetPointer() == drawn && !drawn->HoldsFiberColors();
    }

    void FiberMapperData::SetIndices(const mitk::DataNode *node, const IdSet &ids)
    {
      long long count = 0;
      if (bundle)
      {
        const Zelto::Tractogram::CellIds cells = Zelto::Tractogram::GetCellIds(bundle->GetFiberPolyData()->GetLines());
        const vtkIdType cellCount = cells.cells;
        const std::vector<IdSet::Word> &words = ids.Words();
        // the words that hold streamlines of the bundle; the last one may reach beyond them
        const std::size_t usedWords =
          std::min(words.size(), static_cast<std::size_t>((cellCount + IdSet::WordBits - 1) / IdSet::WordBits));
        const std::size_t blocks = (usedWords + BlockWords - 1) / BlockWords;
        const std::vector<vtkIdType> &singles = bundle->GetSinglePointFibers();
        // a streamline of one point, held as two identical points, counts one point and no pair
        const auto single = [&singles](vtkIdType id)
        { return !singles.empty() && std::binary_search(singles.begin(), singles.end(), id); };
        // calls f(id) for the streamlines of block b, in ascending order
        const auto forEachInBlock = [&](std::size_t b, auto &&f)
        {
          const std::size_t last = std::min(usedWords, (b + 1) * BlockWords);
          for (std::size_t w = b * BlockWords; w < last; ++w)
          {
            IdSet::Word bits = words[w];
            while (bits)
            {
              const auto id = static_cast<vtkIdType>(w * IdSet::WordBits + static_cast<std::size_t>(__builtin_ctzll(bits)));
              bits &= bits - 1;
              if (id >= cellCount)
                return;
              f(id);
            }
          }
        };

        const IdLayout layout = LineLayout(bundle->GetFiberPolyData()->GetLines());
        // first the pairs and points of every block, then each block writes at its own place
        std::vector<std::size_t> pairEnds(blocks + 1, 0);
        std::vector<long long> points(blocks, 0);
        cells.Visit(
          [&](const auto *offsets, const auto *connectivity)
          {
            Zelto::Tractogram::ParallelFor(
              static_cast<std::int64_t>(blocks), 1,
              [&](std::int64_t begin, std::int64_t end)
              {
                for (auto b = static_cast<std::size_t>(begin); b < static_cast<std::size_t>(end); ++b)
                {
                  std::size_t pairs = 0;
                  long long n = 0;
                  forEachInBlock(b,
                                 [&](vtkIdType id)
                                 {
                                   if (single(id))
                                   {
                                     n += 1;
                                     return;
                                   }
                                   const auto size = static_cast<vtkIdType>(offsets[id + 1] - offsets[id]);
                                   n += size;
                                   pairs += size > 1 ? static_cast<std::size_t>(size - 1) : 0;
                                 });
                  pairEnds[b + 1] = pairs;
                  points[b] = n;
                }
              });
            for (std::size_t b = 0; b < blocks; ++b)
            {
              pairEnds[b + 1] += pairEnds[b];
              count += points[b];
            }

            const std::size_t start = IsRewriting() ? m_RewriteEnd : indices.size();
            const std::size_t end = start + 2 * pairEnds[blocks];
            if (end > indices.capacity())
            {
              // Room for a quarter more (never beyond the pairs the lines can give), so that a
              // region dragged back and forth grows the vector once rather than at every step that
              // draws a few streamlines more. The pairs of the pass before, beyond `start`, are
              // overwritten: only those before it move.
              const auto allPairs = static_cast<std::size_t>(std::max<std::int64_t>(
                0, static_cast<std::int64_t>(offsets[cellCount]) - static_cast<std::int64_t>(cellCount)));
              const std::size_t room = std::max(end, std::min(end + end / 4, 2 * allPairs));
              std::vector<std::uint32_t> grown;
              grown.reserve(room);
              // large pages: a first write faults once per 2 MB instead of once per 4 kB
              Zelto::Tractogram::AdviseHugePages(grown.data(), room * sizeof(std::uint32_t));
              grown.assign(indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(std::min(start, indices.size())));
              indices.swap(grown);
            }
            // only room beyond the present size is initialised; the rest is overwritten
            if (end > indices.size())
              indices.resize(end);
            if (IsRewriting())
              m_RewriteEnd = end;
            std::uint32_t *out = indices.data() + start;
            const auto writeBlocks = [&](auto stream)
            {
              Zelto::Tractogram::ParallelFor(
                static_cast<std::int64_t>(blocks), 1,
                [&](std::int64_t begin, std::int64_t finish)
                {
                  for (auto b = static_cast<std::size_t>(begin); b < static_cast<std::size_t>(finish); ++b)
                  {
                    std::uint32_t *write = out + 2 * pairEnds[b];
                    forEachInBlock(b,
                                   [&](vtkIdType id)
                                   {
                                     if (single(id))
                                       return;
                                     const auto size = static_cast<vtkIdType>(offsets[id + 1] - offsets[id]);
                                     if (layout == IdLayout::Offsets && size > 0)
                                       write = WriteConsecutivePairs<decltype(stream)::value>(
                                         static_cast<std::uint32_t>(offsets[id]), size, write);
                                     else if (layout == IdLayout::Consecutive && size > 0)
                                       write = WriteConsecutivePairs<decltype(stream)::value>(
                                         static_cast<std::uint32_t>(connectivity[offsets[id]]), size, write);
                                     else
                                       write = WritePairs<decltype(stream)::value>(connectivity + offsets[id], size, write);
                                   });
                  }
                  if (decltype(stream)::value)
                    StreamedPairs();
                });
            };
            if (pairEnds[blocks] >= streamedPairsFrom)
              writeBlocks(std::true_type());
            else
              writeBlocks(std::false_type());
          });
      }

      PartMapperData &part = node ? parts[node] : whole;
      part.ids = ids;
      part.enabled = true;
      part.nbPoints = count;
      useWhole = (node == nullptr);
    }

    void FiberMapperData::SetIndices(const mitk::DataNode *node, const QSet<long long> &ids)
    {
      SetIndices(node, WithoutNegativeIds(ids));
    }

    void FiberMapperData::SetIndices(const mitk::DataNode *node, std::initializer_list<long long> ids)
    {
      IdSet set;
      for (long long id : ids)
        if (id >= 0)
          set.insert(id);
      SetIndices(node, set);
    }

    FiberMapperData::IdLayout FiberMapperData::LineLayout(vtkCellArray *lines)
    {
      const vtkMTimeType time = Zelto::Tractogram::CellsTime(lines);
      if (lines == m_CheckedLines && time == m_CheckedLinesTime)
        return m_LineLayout;
      IdLayout layout = IdLayout::Offsets;
      const Zelto::Tractogram::CellIds cells = Zelto::Tractogram::GetCellIds(lines);
      cells.Visit(
        [&](const auto *offsets, const auto *connectivity)
        {
          std::atomic<bool> scattered{false};
          std::atomic<bool> moved{false};
          Zelto::Tractogram::ParallelFor(
            cells.cells, 4096,
            [&](std::int64_t begin, std::int64_t end)
            {
              for (auto cell = begin; cell < end && !scattered.load(std::memory_order_relaxed); ++cell)
              {
                const auto from = offsets[cell];
                if (from < offsets[cell + 1] && connectivity[from] != from)
                  moved.store(true, std::memory_order_relaxed);
                for (auto k = from + 1; k < offsets[cell + 1]; ++k)
                  if (static_cast<std::uint64_t>(connectivity[k]) != static_cast<std::uint64_t>(connectivity[k - 1]) + 1u)
                  {
                    scattered = true;
                    return;
                  }
              }
            });
          layout = scattered ? IdLayout::Any : moved ? IdLayout::Consecutive : IdLayout::Offsets;
        });
      m_CheckedLines = lines;
      m_CheckedLinesTime = time;
      m_LineLayout = layout;
      return layout;
    }

    void FiberMapperData::BeginRewrite() { m_RewriteEnd = 0; }

    void FiberMapperData::EndRewrite()
    {
      if (!IsRewriting())
        return;
      indices.resize(std::min(m_RewriteEnd, indices.size()));
      m_RewriteEnd = NotRewriting;
    }

    long long FiberMapperData::TotalNbPoints() const
    {
      if (useWhole)
        return whole.nbPoints;
      long long total = 0;
      for (const auto &entry : parts)
        total += entry.second.nbPoints;
      return total;
    }

    void PartMapperData::FiberBundleFromData(mitk::FilteredFiberBundle *source, vtkCellArray *lines,
                                             vtkPoints *points, vtkUnsignedCharArray *colors, vtkCellData *cellData,
                                             QSet<const float *> *written) const
    {
      if (!source)
        return;
      vtkPolyData *polyData = source->GetFiberPolyData();
      auto *coordinates = vtkFloatArray::SafeDownCast(polyData->GetPoints()->GetData());
      // colours by local direction that the bundle does not hold: those of the copied points alone
      const bool computedColors = colors && !source->HoldsFiberColors();
      std::vector<std::pair<vtkIdType, vtkIdType>> run(1);
      std::vector<unsigned char> computed;
      auto *sourceColors = computedColors ? nullptr : vtkUnsignedCharArray::SafeDownCast(
        polyData->GetPointData()->GetArray(mitk::FiberBundle::COLOR_ARRAY_NAME));
      const int colorComponents = colors ? colors->GetNumberOfComponents() : 0;
      const int sourceComponents = sourceColors ? sourceColors->GetNumberOfComponents() : 0;
      PropertiesHelperToWriteTrk properties(polyData->GetCellData(), cellData);

      vtkCellArray *sourceLines = polyData->GetLines();
      auto pointIds = vtkSmartPointer<vtkIdList>::New();
      ForEachStreamline(ids, CellCount(source), [&](vtkIdType id)
      {
        sourceLines->GetCellAtId(id, pointIds);
        // a streamline of one point goes as its one point; a bundle made of it holds it again
        const vtkIdType n = source->IsSinglePointFiber(id) ? std::min<vtkIdType>(pointIds->GetNumberOfIds(), 1)
                                                            : pointIds->GetNumberOfIds();
        if (written && n > 0 && coordinates)
        {
          const float *first = coordinates->GetPointer(3 * pointIds->GetId(0));
          if (written->contains(first))
            return;
          written->insert(first);
        }
        lines->InsertNextCell(n);
        if (computedColors && n > 0)
        {
          // the bundle's streamlines run over consecutive point ids
          run[0] = {pointIds->GetId(0), n};
          computed.resize(static_cast<std::size_t>(4 * n));
          source->GetPointColors(run, computed.data());
        }
        for (vtkIdType i = 0; i < n; ++i)
        {
          const vtkIdType sourceId = pointIds->GetId(i);
          lines->InsertCellPoint(points->InsertNextPoint(polyData->GetPoint(sourceId)));
          if (computedColors)
          {
            for (int c = 0; c < colorComponents; ++c)
              colors->InsertNextValue(c < 4 ? computed[static_cast<std::size_t>(4 * i + c)]
                                            : static_cast<unsigned char>(255));
          }
          else if (colors)
          {
            for (int c = 0; c < colorComponents; ++c)
              colors->InsertNextValue(c < sourceComponents ? sourceColors->GetValue(sourceId * sourceComponents + c)
                                                           : static_cast<unsigned char>(255));
          }
        }
        if (cellData)
          properties.Save(id);
      });
    }

    mitk::FilteredFiberBundle::Pointer PartMapperData::FiberBundleFromData(mitk::FilteredFiberBundle *source,
                                                                           bool withColors, bool withCellData) const
    {
      if (nbPoints == 0 || !source)
        return nullptr;
      auto lines = vtkSmartPointer<vtkCellArray>::New();
      auto points = vtkSmartPointer<vtkPoints>::New();
      points->SetDataTypeToFloat();
      vtkSmartPointer<vtkUnsignedCharArray> colors;
      if (withColors)
        colors = mitk::FiberBundle::GetNewColorArray(static_cast<std::uint64_t>(nbPoints));
      auto polyData = vtkSmartPointer<vtkPolyData>::New();
      vtkCellData *cellData = nullptr;
      if (withCellData)
      {
        CopyPropertiesSettings(source->GetFiberPolyData(), polyData);
        cellData = polyData->GetCellData();
      }
      FiberBundleFromData(source, lines, points, colors, cellData, nullptr);
      // the group stays in its tractogram's space
      Zelto::Tractogram::CopyTrkHeader(source->GetFiberPolyData(), polyData);
      return NewFiberBundle(polyData, lines, points, colors);
    }

    void FiberMapperData::FiberBundleFromData(vtkCellArray *lines, vtkPoints *points, vtkUnsignedCharArray *colors,
                                              vtkCellData *cellData) const
    {
      if (useWhole)
      {
        whole.FiberBundleFromData(bundle, lines, points, colors, cellData, nullptr);
        return;
      }
      QSet<const float *> written;
      for (const auto &entry : parts)
        if (entry.second.enabled)
          entry.second.FiberBundleFromData(bundle, lines, points, colors, cellData, &written);
    }

    mitk::FilteredFiberBundle::Pointer FiberMapperData::FiberBundleFromData(bool withColors, bool withCellData) const
    {
      auto lines = vtkSmartPointer<vtkCellArray>::New();
      auto points = vtkSmartPointer<vtkPoints>::New();
      points->SetDataTypeToFloat();
      vtkSmartPointer<vtkUnsignedCharArray> colors;
      const bool coloured = bundle && bundle->GetColoring() != mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION;
      if (withColors || coloured)
        colors = mitk::FiberBundle::GetNewColorArray(static_cast<std::uint64_t>(TotalNbPoints()));
      auto polyData = vtkSmartPointer<vtkPolyData>::New();
      vtkCellData *cellData = nullptr;
      if (withCellData && bundle)
      {
        CopyPropertiesSettings(bundle->GetFiberPolyData(), polyData);
        cellData = polyData->GetCellData();
      }
      FiberBundleFromData(lines, points, colors, cellData);
      if (bundle)
        Zelto::Tractogram::CopyTrkHeader(bundle->GetFiberPolyData(), polyData);
      return NewFiberBundle(polyData, lines, points, colors);
    }

    FiberNodeData &FiberNodeMap::operator[](const mitk::DataNode *node) { return m_Entries[node]; }

    FiberNodeData *FiberNodeMap::Find(const mitk::DataNode *node)
    {
      auto it = m_Entries.find(node);
      return it == m_Entries.end() ? nullptr : &it->second;
    }

    bool FiberNodeMap::Remove(const mitk::DataNode *node) { return m_Entries.erase(node) > 0; }

    std::vector<const mitk::DataNode *> FiberNodeMap::Keys() const
    {
      std::vector<const mitk::DataNode *> keys;
      keys.reserve(m_Entries.size());
      for (const auto &entry : m_Entries)
        keys.push_back(entry.first);
      return keys;
    }

    void ForEachFiberNode(FiberNodeMap &map, std::function<void(mitk::DataNode *, FiberNodeData &)> function)
    {
      for (auto &entry : map.m_Entries)
        function(const_cast<mitk::DataNode *>(entry.first), entry.second);
    }

    mitk::FilteredFiberBundle::Pointer NewFiberBundle(vtkSmartPointer<vtkPolyData> polyData, vtkCellArray *lines,
                                                      vtkPoints *points, vtkUnsignedCharArray *colors)
    {
      polyData->SetPoints(points);
      polyData->SetLines(lines);
      auto bundle = mitk::FilteredFiberBundle::New(polyData.GetPointer());
      if (colors)
        bundle->SetColorArray(vtkSmartPointer<vtkUnsignedCharArray>(colors));
      return bundle;
    }
  } // namespace Fiber
} // namespace Zelto
