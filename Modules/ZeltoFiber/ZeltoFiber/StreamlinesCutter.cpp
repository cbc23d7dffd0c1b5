#include "StreamlinesCutter.h"

#include <LargeArrays.h>
#include <TrkFile.h>

#include <mitkBoundingObject.h>

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Zelto
{
  namespace Fiber
  {
    namespace
    {
      const unsigned char White[4] = {255, 255, 255, 255};

      bool IsFinite(const mitk::Point3D &p)
      {
        return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
      }

      // The ends of a segment in the object's own coordinates.
      void SegmentToUnit(const SelectionSolid &solid, const mitk::Point3D &a, const mitk::Point3D &b, double ua[3],
                         double ub[3])
      {
        const double pa[3] = {a[0], a[1], a[2]};
        const double pb[3] = {b[0], b[1], b[2]};
        solid.ToUnit(pa, ua);
        solid.ToUnit(pb, ub);
      }

      // The least length of a piece, and the distance under which two crossings of a segment are one:
      // a streamline that only touches the solid has nothing inside it.
      constexpr double TouchLength = 0.0001;

      // Streamlines per block of the parallel walk: blocks stay few and large.
      constexpr std::int64_t MinBlockSize = 2048;
      constexpr std::int64_t MaxBlocks = 64;
    } // namespace

    struct StreamlinesCutter::Work
    {
      // The source streamlines: their cells and coordinates.
      const Zelto::Tractogram::CellIds *cells = nullptr;
      const Zelto::Tractogram::PointCoordinates *coordinates = nullptr;

      // The streamline being cut: its points, point ids and inside flags.
      std::vector<mitk::Point3D> points;
      std::vector<vtkIdType> pointIds;
      std::vector<bool> isInside;
      // The colours of the ends of the segment being processed.
      const unsigned char *colorA = White;
      const unsigned char *colorB = White;
      std::vector<mitk::Point3D> crossings;

      // The output of the block: 3 floats and (colours kept) 4 bytes a point, and the end (point
      // count within the block) of every piece closed.
      std::vector<float> coords;
      std::vector<unsigned char> colors;
      std::vector<std::int64_t> ends;
      // Points of the piece being built (the last ones of `coords`).
      std::size_t current = 0;

      std::size_t NumberOfPoints() const { return coords.size() / 3; }
      // Whether the piece being built is shorter than `length`.
      bool CurrentShorterThan(double length) const;

      // The point ids of cell `id` into `pointIds`.
      void ReadCell(vtkIdType id)
      {
        pointIds.clear();
        cells->Visit(
          [&](const auto *offsets, const auto *connectivity)
          {
            for (auto k = offsets[id]; k < offsets[id + 1]; ++k)
              pointIds.push_back(static_cast<vtkIdType>(connectivity[k]));
          });
      }
    };

    StreamlinesCutter::StreamlinesCutter(const mitk::FilteredFiberBundle *bundle_, const mitk::BoundingObject *object_,
                                         bool keepOutside_)
      : bundle(bundle_), object(object_), keepOutside(keepOutside_), keepInside(!keepOutside_), solid(object_)
    {
      if (bundle)
      {
        keepColors = bundle->GetColoring() == mitk::FilteredFiberBundle::COLOR_CUSTOM;
        vtkUnsignedCharArray *colors = bundle->GetFiberColors();
        if (colors && colors->GetNumberOfComponents() == 4 && colors->GetNumberOfTuples() > 0)
        {
          sourceColors = colors->GetPointer(0);
          sourceColorCount = colors->GetNumberOfTuples();
        }
      }
    }

    StreamlinesCutter::~StreamlinesCutter() = default;

    bool StreamlinesCutter::IsInside(const mitk::Point3D &p) const
    {
      if (!object || !IsFinite(p) || !solid.HasVolume())
        return false;
      if (!solid.Known())
        return object->IsInside(p);
      const double x[3] = {p[0], p[1], p[2]};
      double u[3];
      solid.ToUnit(x, u);
      return solid.Contains(u);
    }

    const unsigned char *StreamlinesCutter::PointColor(vtkIdType pointId) const
    {
      return pointId >= 0 && pointId < sourceColorCount ? sourceColors + 4 * pointId : White;
    }

    const unsigned char *StreamlinesCutter::GetStreamlineColors(long long id) const
    {
      if (!bundle || id < 0 || id >= bundle->GetNumFibers())
        return nullptr;
      auto pointIds = vtkSmartPointer<vtkIdList>::New();
      bundle->GetFiberPolyData()->GetLines()->GetCellAtId(static_cast<vtkIdType>(id), pointIds);
      if (pointIds->GetNumberOfIds() == 0 || pointIds->GetId(0) < 0 || pointIds->GetId(0) >= sourceColorCount)
        return nullptr;
      return sourceColors + 4 * pointIds->GetId(0);
    }

    int StreamlinesCutter::GetLineState(const mitk::Point3D &a, const mitk::Point3D &b, bool aInside,
                                        bool bInside) const
    {
      if (aInside && bInside)
        return 0;
      if (aInside != bInside)
        return 1;
      if (!object || !IsFinite(a) || !IsFinite(b) || !solid.HasVolume())
        return 0;
      if (solid.Known())
      {
        // the segment test of the selection itself: whatever streamline it selects for crossing
        // the object between two points is cut there
        double ua[3];
        double ub[3];
        SegmentToUnit(solid, a, b, ua, ub);
        return solid.Meets(ua, ub) ? 2 : 0;
      }
      // an object without an equation: its inside test at 1/2, 1/4 and 3/4 of the segment
      mitk::Point3D inner;
      return InnerPoint(a, b, inner) ? 2 : 0;
    }

    mitk::Point3D StreamlinesCutter::Boundary(const mitk::Point3D &inside, const mitk::Point3D &outside) const
    {
      // the point at t along the segment lies inside at `low` and outside at `high`
      double low = 0.0;
      double high = 1.0;
      auto at = [&](double t)
      {
        mitk::Point3D x;
        for (unsigned int k = 0; k < 3; ++k)
          x[k] = inside[k] + t * (outside[k] - inside[k]);
        return x;
      };
      // far below the rounding of the coordinates
      for (int step = 0; step < 60; ++step)
      {
        const double t = 0.5 * (low + high);
        (IsInside(at(t)) ? low : high) = t;
      }
      return at(0.5 * (low + high));
    }

    bool StreamlinesCutter::InnerPoint(const mitk::Point3D &a, const mitk::Point3D &b, mitk::Point3D &inner) const
    {
      if (solid.Known())
      {
        double ua[3];
        double ub[3];
        SegmentToUnit(solid, a, b, ua, ub);
        const double t = solid.Deepest(ua, ub);
        for (unsigned int k = 0; k < 3; ++k)
          inner[k] = a[k] + t * (b[k] - a[k]);
        return IsInside(inner);
      }
      for (double t : {0.5, 0.25, 0.75})
      {
        for (unsigned int k = 0; k < 3; ++k)
          inner[k] = a[k] + t * (b[k] - a[k]);
        if (IsInside(inner))
          return true;
      }
      return false;
    }

    void StreamlinesCutter::Crossings(const mitk::Point3D &a, const mitk::Point3D &b, bool aInside, bool bInside,
                                      std::vector<mitk::Point3D> &out) const
    {
      out.clear();
      if (!IsFinite(a) || !IsFinite(b))
        return;
      if (aInside != bInside)
      {
        out.push_back(aInside ? Boundary(a, b) : Boundary(b, a));
        return;
      }
      mitk::Point3D inner;
      if (aInside || !InnerPoint(a, b, inner))
        return;
      out.push_back(Boundary(inner, a));
      out.push_back(Boundary(inner, b));
      if (out[0].EuclideanDistanceTo(out[1]) < TouchLength)
        out.pop_back();
    }

    vtkSmartPointer<vtkPoints> StreamlinesCutter::GetIntersectingPoints(const mitk::Point3D &a,
                                                                        const mitk::Point3D &b) const
    {
      std::vector<mitk::Point3D> found;
      Crossings(a, b, IsInside(a), IsInside(b), found);
      auto points = vtkSmartPointer<vtkPoints>::New();
      points->SetDataTypeToDouble();
      for (const mitk::Point3D &p : found)
        points->InsertNextPoint(p[0], p[1], p[2]);
      return points;
    }

    void StreamlinesCutter::Append(Work &work, const mitk::Point3D &p, const unsigned char *color) const
    {
      work.coords.push_back(static_cast<float>(p[0]));
      work.coords.push_back(static_cast<float>(p[1]));
      work.coords.push_back(static_cast<float>(p[2]));
      if (keepColors)
        work.colors.insert(work.colors.end(), color, color + 4);
      ++work.current;
    }

    void StreamlinesCutter::AppendCrossing(Work &work, const mitk::Point3D &x, const mitk::Point3D &a,
                                           const mitk::Point3D &b) const
    {
      if (!keepColors)
      {
        Append(work, x, White);
        return;
      }
      // the crossing's position along the segment, 0 at a and 1 at b
      const double length = a.EuclideanDistanceTo(b);
      double t = length > 0.0 ? x.EuclideanDistanceTo(a) / length : 0.0;
      if (!(t >= 0.0))
        t = 0.0;
      t = std::min(t, 1.0);
      unsigned char color[4];
      std::memcpy(color, work.colorA, 4);
      for (int k = 0; k < 3; ++k)
      {
        if (work.colorA[k] == work.colorB[k])
          continue;
        const float value = static_cast<float>(t) * static_cast<float>(work.colorB[k] - work.colorA[k]) +
                            static_cast<float>(work.colorA[k]);
        color[k] = static_cast<unsigned char>(std::clamp(value, 0.0f, 255.0f));
      }
      Append(work, x, color);
    }

    bool StreamlinesCutter::Work::CurrentShorterThan(double length) const
    {
      // the points as the new bundle holds them, in single precision; a piece through a point that
      // is not finite has no length to compare and is not short
      const float *p = coords.data() + 3 * (NumberOfPoints() - current);
      double walked = 0.0;
      for (std::size_t k = 1; k < current && walked < length; ++k, p += 3)
      {
        const double d[3] = {double(p[3]) - double(p[0]), double(p[4]) - double(p[1]), double(p[5]) - double(p[2])};
        walked += std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      }
      return walked < length;
    }

    void StreamlinesCutter::NewLine(Work &work) const
    {
      if (work.current >= 2 && !work.CurrentShorterThan(TouchLength))
      {
        work.ends.push_back(static_cast<std::int64_t>(work.NumberOfPoints()));
        work.current = 0;
      }
      else
        DropLine(work);
    }

    void StreamlinesCutter::DropLine(Work &work) const
    {
      const std::size_t keep = work.NumberOfPoints() - work.current;
      work.coords.resize(3 * keep);
      if (keepColors)
        work.colors.resize(4 * keep);
      work.current = 0;
    }

    void StreamlinesCutter::DoIntersect(Work &work, const mitk::Point3D &a, const mitk::Point3D &b,
                                        bool aInside) const
    {
      std::vector<mitk::Point3D> &found = work.crossings;
      Crossings(a, b, aInside, !aInside, found);
      // (none only when the end outside is not finite)
      if (found.empty())
      {
        NewLine(work);
        return;
      }
      // The piece on a's side ends at the crossing, the one on b's side starts there; so too when
      // the crossing lies next to an end and the streamline crosses back at once: a kept piece
      // holds only points of its own side.
      AppendCrossing(work, found[0], a, b);
      if (IsKept(aInside))
        NewLine(work);
    }

    void StreamlinesCutter::DoTraverse(Work &work, const mitk::Point3D &a, const mitk::Point3D &b) const
    {
      std::vector<mitk::Point3D> &found = work.crossings;
      Crossings(a, b, false, false, found);
      // With fewer than two crossings the segment only touches the object (an edge, a rim, the
      // apex, tangent to the surface, or two crossings closer than TouchLength counting as one): nothing
      // of it lies inside, so nothing goes into a piece kept inside, and a piece kept outside runs
      // on through it whole.
      if (found.size() != 2)
        return;
      // the part inside from the first crossing to the second
      AppendCrossing(work, found[0], a, b);
      if (keepOutside)
        NewLine(work);
      AppendCrossing(work, found[1], a, b);
      if (keepInside)
        NewLine(work);
    }

    void StreamlinesCutter::GenerateCuttedStreamline(Work &work, vtkIdType id) const
    {
      work.ReadCell(id);
      // a streamline of one point is held as two identical points: it is one point
      const std::size_t n = bundle->IsSinglePointFiber(id) ? 1 : work.pointIds.size();
      work.points.resize(n);
      work.isInside.clear();
      work.isInside.reserve(n);
      for (std::size_t k = 0; k < n; ++k)
      {
        double p[3];
        (*work.coordinates)(work.pointIds[k], p);
        work.points[k][0] = p[0];
        work.points[k][1] = p[1];
        work.points[k][2] = p[2];
        work.isInside.push_back(IsInside(work.points[k]));
      }
      work.current = 0;
      if (n < 2)
        return;

      std::size_t j = 0;
      while (j < n - 1)
      {
        work.colorA = PointColor(work.pointIds[j]);
        work.colorB = PointColor(work.pointIds[j + 1]);
        const mitk::Point3D &a = work.points[j];
        const mitk::Point3D &b = work.points[j + 1];
        const bool aInside = work.isInside[j];
        const bool bInside = work.isInside[j + 1];
        if (IsKept(aInside))
          Append(work, a, work.colorA);
        switch (GetLineState(a, b, aInside, bInside))
        {
          case 1:
            DoIntersect(work, a, b, aInside);
            ++j;
            break;
          case 2:
            DoTraverse(work, a, b);
            ++j;
            break;
          default:
            ++j;
        }
      }
      if (work.current == 0)
        return;
      if (IsKept(work.isInside[n - 1]))
      {
        Append(work, work.points[n - 1], PointColor(work.pointIds[n - 1]));
        NewLine(work);
      }
      else
        DropLine(work);
    }

    void StreamlinesCutter::AddUncuttedStreamlines(Work &work, const std::vector<long long> &ids, vtkIdType begin,
                                                   vtkIdType end) const
    {
      auto next = std::lower_bound(ids.begin(), ids.end(), static_cast<long long>(begin));
      for (vtkIdType id = begin; id < end; ++id)
      {
        while (next != ids.end() && *next < id)
          ++next;
        if (next != ids.end() && *next == id)
          continue;
        work.ReadCell(id);
        // a one-point streamline goes as one point: the new bundle holds it as its own again
        const std::size_t n = bundle->IsSinglePointFiber(id) ? 1 : work.pointIds.size();
        for (std::size_t k = 0; k < n; ++k)
        {
          double p[3];
          (*work.coordinates)(work.pointIds[k], p);
          mitk::Point3D point;
          point[0] = p[0];
          point[1] = p[1];
          point[2] = p[2];
          Append(work, point, PointColor(work.pointIds[k]));
        }
        if (n > 0)
          work.ends.push_back(static_cast<std::int64_t>(work.NumberOfPoints()));
        work.current = 0;
      }
    }

    mitk::FilteredFiberBundle::Pointer StreamlinesCutter::GenerateCuttedStreamlines(const QSet<long long> &ids,
                                                                                    bool onlyCut)
    {
      std::vector<long long> sorted;
      sorted.reserve(static_cast<std::size_t>(ids.size()));
      const long long count = bundle ? bundle->GetNumFibers() : 0;
      for (const long long id : ids)
        if (id >= 0 && id < count)
          sorted.push_back(id);
      std::sort(sorted.begin(), sorted.end());
      return Generate(sorted, onlyCut);
    }

    mitk::FilteredFiberBundle::Pointer StreamlinesCutter::GenerateCuttedStreamlines(const IdSet &ids, bool onlyCut)
    {
      std::vector<long long> sorted = ids.ToVector();
      const long long count = bundle ? bundle->GetNumFibers() : 0;
      sorted.erase(std::lower_bound(sorted.begin(), sorted.end(), count), sorted.end());
      return Generate(sorted, onlyCut);
    }

    mitk::FilteredFiberBundle::Pointer StreamlinesCutter::Generate(const std::vector<long long> &ids, bool onlyCut)
    {
      vtkPolyData *source = bundle ? bundle->GetFiberPolyData().GetPointer() : nullptr;
      const bool hasStreamlines = source && source->GetPoints() && bundle->GetNumFibers() > 0;
      const Zelto::Tractogram::CellIds cells =
        Zelto::Tractogram::GetCellIds(hasStreamlines ? source->GetLines() : nullptr);
      const Zelto::Tractogram::PointCoordinates coordinates(hasStreamlines ? source->GetPoints() : nullptr);

      // Blocks of consecutive ids, walked on every core and joined in block order.
      std::vector<Work> blocks;
      const auto numIds = static_cast<std::int64_t>(ids.size());
      if (hasStreamlines && numIds > 0)
      {
        const std::int64_t grain = std::max(MinBlockSize, (numIds + MaxBlocks - 1) / MaxBlocks);
        blocks.resize(static_cast<std::size_t>((numIds - 1) / grain + 1));
        for (std::size_t b = 0; b < blocks.size(); ++b)
        {
          blocks[b].cells = &cells;
          blocks[b].coordinates = &coordinates;
        }
        Zelto::Tractogram::ParallelFor(numIds, grain,
                                       [&](std::int64_t begin, std::int64_t end)
                                       {
                                         Work &work = blocks[static_cast<std::size_t>(begin / grain)];
                                         for (std::int64_t i = begin; i < end; ++i)
                                           GenerateCuttedStreamline(work, static_cast<vtkIdType>(ids[i]));
                                       });
      }
      if (hasStreamlines && !onlyCut && keepOutside)
      {
        // the streamlines left whole, in blocks of consecutive ids after those of the pieces
        const std::int64_t count = bundle->GetNumFibers();
        const std::int64_t grain = std::max(MinBlockSize, (count + MaxBlocks - 1) / MaxBlocks);
        const std::size_t first = blocks.size();
        blocks.resize(first + static_cast<std::size_t>((count - 1) / grain + 1));
        for (std::size_t b = first; b < blocks.size(); ++b)
        {
          blocks[b].cells = &cells;
          blocks[b].coordinates = &coordinates;
        }
        Zelto::Tractogram::ParallelFor(count, grain,
                                       [&](std::int64_t begin, std::int64_t end)
                                       {
                                         AddUncuttedStreamlines(blocks[first + static_cast<std::size_t>(begin / grain)],
                                                                ids, static_cast<vtkIdType>(begin),
                                                                static_cast<vtkIdType>(end));
                                       });
      }

      std::int64_t numPoints = 0;
      std::int64_t numLines = 0;
      for (const Work &work : blocks)
      {
        numPoints += static_cast<std::int64_t>(work.NumberOfPoints());
        numLines += static_cast<std::int64_t>(work.ends.size());
      }
      auto coords = vtkSmartPointer<vtkFloatArray>::New();
      coords->SetNumberOfComponents(3);
      coords->SetNumberOfTuples(numPoints);
      vtkSmartPointer<vtkUnsignedCharArray> colors;
      if (keepColors)
      {
        colors = mitk::FiberBundle::GetNewColorArray(static_cast<std::uint64_t>(numPoints));
        colors->SetNumberOfTuples(numPoints);
      }
      vtkSmartPointer<vtkDataArray> offsets = Zelto::Tractogram::NewIdArray(numPoints);
      offsets->SetNumberOfTuples(numLines + 1);
      {
        const Zelto::Tractogram::IdWriter setOffset(offsets);
        setOffset(0, 0);
        std::int64_t pointBase = 0;
        std::int64_t line = 0;
        for (const Work &work : blocks)
        {
          if (!work.coords.empty())
            std::memcpy(coords->GetPointer(3 * pointBase), work.coords.data(), work.coords.size() * sizeof(float));
          if (keepColors && !work.colors.empty())
            std::memcpy(colors->GetPointer(4 * pointBase), work.colors.data(), work.colors.size());
          for (const std::int64_t end : work.ends)
            setOffset(++line, pointBase + end);
          pointBase += static_cast<std::int64_t>(work.NumberOfPoints());
        }
      }
      auto points = vtkSmartPointer<vtkPoints>::New();
      points->SetData(coords);
      vtkSmartPointer<vtkCellArray> lines = Zelto::Tractogram::ConsecutiveCells(offsets);
      auto cut = mitk::FilteredFiberBundle::New(lines, points, colors);
      // the pieces stay in their tractogram's space
      Zelto::Tractogram::CopyTrkHeader(source, cut->GetFiberPolyData());
      return cut;
    }
  } // namespace Fiber
} // namespace Zelto
