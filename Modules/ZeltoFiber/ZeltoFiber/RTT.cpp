#include "RTT.h"

#include "Maxima.h"
#include "MaximaData.h"
#include "NonNullVoxels.h"
#include "TrackingMask.h"

#include <ZeltoGeometry.h>
#include <mitkBoundingObject.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkImageAccessByItk.h>

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Zelto
{
  namespace Fiber
  {
    RTT::Parameters RTT::parameters{};
    TrackingMask RTT::trackingMask(RTT::parameters.minTrackingMask);

    namespace
    {
      constexpr double Pi = 3.14159265358979323846;

      bool StepIsUsable(double step) { return std::isfinite(step) && step > 0.0; }

      // Whether a grid point lies in the box of the geometry. The grid's coordinates are rounded
      // to single precision, which puts the points on the box's faces up to a few 1e-7 of their
      // magnitude outside: a point counts as inside when it is, or when moving it towards the
      // centre by a hundred-thousandth of its distance brings it in.
      bool InsideBox(const mitk::BaseGeometry *geometry, const mitk::Point3D &world)
      {
        if (geometry->IsInside(world))
          return true;
        const mitk::Point3D nudged = world + (geometry->GetCenter() - world) * 1e-5;
        return geometry->IsInside(nudged);
      }

      // A geometry's box in world coordinates: its eight corners (by corner id) and its three edges
      // from corner 0.
      struct Box
      {
        mitk::Point3D corners[8];
        mitk::Vector3D edges[3];
      };

      // False when a corner is not a finite point.
      bool WorldBox(const mitk::BaseGeometry &geometry, Box &box)
      {
        for (int id = 0; id < 8; ++id)
        {
          box.corners[id] = geometry.GetCornerPoint(id);
          for (int i = 0; i < 3; ++i)
            if (!std::isfinite(box.corners[id][i]))
              return false;
        }
        box.edges[0] = box.corners[4] - box.corners[0];
        box.edges[1] = box.corners[2] - box.corners[0];
        box.edges[2] = box.corners[1] - box.corners[0];
        return true;
      }

      // Whether the projections of the two boxes on the axis leave a gap between them (touching is
      // no gap). An axis too short to carry a direction separates nothing.
      bool SeparatedAlong(const mitk::Vector3D &axis, const Box &a, const Box &b)
      {
        const double length = axis.GetNorm();
        if (!(length > 1e-12))
          return false;
        const mitk::Vector3D unit = axis / length;
        double aMin = std::numeric_limits<double>::max(), aMax = std::numeric_limits<double>::lowest();
        double bMin = aMin, bMax = aMax, magnitude = 1.0;
        for (int id = 0; id < 8; ++id)
        {
          const double pa = unit * a.corners[id].GetVectorFromOrigin();
          const double pb = unit * b.corners[id].GetVectorFromOrigin();
          aMin = std::min(aMin, pa);
          aMax = std::max(aMax, pa);
          bMin = std::min(bMin, pb);
          bMax = std::max(bMax, pb);
          magnitude = std::max({magnitude, std::fabs(pa), std::fabs(pb)});
        }
        const double tolerance = 1e-9 * magnitude;
        return aMax < bMin - tolerance || bMax < aMin - tolerance;
      }

      // Whether two boxes (parallelepipeds, oblique or not) have no point in common: some axis
      // separates them. For convex boxes it is enough to try the faces' normals of both and the
      // cross products of an edge of each; the world axes are tried as well, so a flat box that
      // lost a normal is still told apart by its world bounds. Missing an axis can only answer
      // "not apart", which the per-point tests of the seeding then settle.
      bool Apart(const Box &a, const Box &b)
      {
        for (int i = 0; i < 3; ++i)
        {
          mitk::Vector3D world(0.0);
          world[i] = 1.0;
          if (SeparatedAlong(world, a, b))
            return true;
        }
        for (const Box *box : {&a, &b})
          for (int i = 0; i < 3; ++i)
            if (SeparatedAlong(itk::CrossProduct(box->edges[i], box->edges[(i + 1) % 3]), a, b))
              return true;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j)
            if (SeparatedAlong(itk::CrossProduct(a.edges[i], b.edges[j]), a, b))
              return true;
        return false;
      }

      // The integer part of v as a 64-bit integer, low 32 bits kept; values beyond the 64-bit
      // range saturate, NaN gives 0.
      std::uint32_t LowBitsOfIntegerPart(double v)
      {
        if (std::isnan(v))
          return 0;
        constexpr double limit = 9.2e18; // within the int64 range
        const auto whole = static_cast<std::int64_t>(std::clamp(v, -limit, limit));
        return static_cast<std::uint32_t>(whole);
      }

      // The test "the turn between two unit directions exceeds the limit" on the cosine of the
      // turn: acos only when the cosine lies next to the cosine of the limit, where rounding could
      // decide, so the answer is that of acos(cosine) * 180 / pi > limit.
      class TurnLimit
      {
      public:
        explicit TurnLimit(double degrees)
          : m_Degrees(degrees),
            m_Fast(degrees >= 0.0 && degrees <= 180.0),
            m_Cosine(m_Fast ? std::cos(degrees * Pi / 180.0) : 0.0)
        {
        }

        // `cosine` lies in [-1, 1] or is NaN; NaN (a direction that is no number) exceeds.
        bool Exceeded(double cosine) const
        {
          constexpr double band = 1e-9;
          if (m_Fast && cosine > m_Cosine + band)
            return false;
          if (m_Fast && cosine < m_Cosine - band)
            return true;
          return !(std::acos(cosine) * 180.0 / Pi <= m_Degrees);
        }

      private:
        double m_Degrees;
        bool m_Fast;
        double m_Cosine;
      };

      // Marks a seeding as holding prepared grids for as long as it runs.
      class GridsScope
      {
      public:
        explicit GridsScope(bool &flag) : m_Flag(flag) { m_Flag = true; }
        ~GridsScope() { m_Flag = false; }
        GridsScope(const GridsScope &) = delete;
        GridsScope &operator=(const GridsScope &) = delete;

      private:
        bool &m_Flag;
      };

      // Appends one cell of `count` consecutive point ids starting at `first`.
      template <class ArrayT>
      void AppendCell(ArrayT *offsets, ArrayT *connectivity, vtkIdType first, vtkIdType count)
      {
        const vtkIdType start = connectivity->GetNumberOfValues();
        auto *ids = connectivity->WritePointer(start, count);
        for (vtkIdType k = 0; k < count; ++k)
          ids[k] = static_cast<typename ArrayT::ValueType>(first + k);
        offsets->InsertNextValue(static_cast<typename ArrayT::ValueType>(start + count));
      }
    } // namespace

    inline bool RTT::GridMap::Offset(const mitk::Point3D &world, std::uint64_t &offset) const
    {
      if (!valid)
        return false;
      const double d[3] = {world[0] - origin[0], world[1] - origin[1], world[2] - origin[2]};
      std::uint64_t index[3];
      for (int r = 0; r < 3; ++r)
      {
        double c = 0.0;
        c += inverse[r][0] * d[0];
        c += inverse[r][1] * d[1];
        c += inverse[r][2] * d[2];
        // the voxel floor(c + 0.5); within [0, dim) the floor is the truncation
        const double shifted = c + 0.5;
        if (!(shifted >= 0.0 && shifted < static_cast<double>(dim[r]))) // NaN falls outside
          return false;
        index[r] = static_cast<std::uint64_t>(shifted);
      }
      offset = (index[0] + dim[0] * (index[1] + dim[1] * index[2])) * vectorsPerVoxel;
      return true;
    }

    namespace
    {
      // The world-to-index mapping of the image's time-step-0 geometry, computed as the geometry
      // does (closed-form inverse of the index-to-world matrix, applied to world - origin).
      template <class GridMap, class GridT>
      void TakeTransform(GridMap &map, const GridT &grid)
      {
        map.valid = false;
        const mitk::BaseGeometry *geometry = grid.image.IsNotNull() ? grid.image->GetGeometry(0) : nullptr;
        if (!geometry)
          return;
        const auto &m = geometry->GetIndexToWorldTransform()->GetMatrix();
        const auto &o = geometry->GetIndexToWorldTransform()->GetOffset();
        const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
        const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
        const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
        const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
        if (det == 0.0 || !std::isfinite(det))
          return;
        const double r = 1.0 / det;
        map.inverse[0][0] = c00 * r;
        map.inverse[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * r;
        map.inverse[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * r;
        map.inverse[1][0] = c01 * r;
        map.inverse[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * r;
        map.inverse[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * r;
        map.inverse[2][0] = c02 * r;
        map.inverse[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * r;
        map.inverse[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * r;
        for (int i = 0; i < 3; ++i)
          map.origin[i] = o[i];
        map.dim[0] = grid.dimX;
        map.dim[1] = grid.dimY;
        map.dim[2] = grid.dimZ;
        map.vectorsPerVoxel = grid.vectorsPerVoxel;
        map.valid = true;
      }
    } // namespace

    RTT::RTT() = default;

    RTT::~RTT() = default;

    void RTT::SetRTTFibers(const mitk::FilteredFiberBundle *bundle)
    {
      output = bundle;
      points = nullptr;
      lines = nullptr;
      colors = nullptr;
      if (!bundle)
        return;
      vtkPolyData *polyData = bundle->GetFiberPolyData();
      points = polyData->GetPoints();
      lines = polyData->GetLines();
      colors = bundle->GetFiberColors();
    }

    void RTT::SetTrackingMaskGeometry(const mitk::BaseGeometry *geometry) { trackingMaskGeometry = geometry; }

    void RTT::SetTensorsData(const mitk::Image *) {}

    void RTT::Clear()
    {
      // Reset keeps the allocated memory for the next seeding
      if (points)
        points->Reset();
      if (lines)
        lines->Reset();
      if (colors)
        colors->Reset();
    }

    void RTT::Init(unsigned int count)
    {
      seedCount = count;
      const double step = parameters.stepLength;
      if (StepIsUsable(step))
      {
        minPts = LowBitsOfIntegerPart(parameters.minFiberLength / step) + 2u;
        if (minPts < 3u)
          minPts = 3u;
        maxPts = LowBitsOfIntegerPart(parameters.maxFiberLength / step + 2.0);
      }
      else
      {
        // no step, no streamline: an empty range of point counts
        minPts = 3u;
        maxPts = 0u;
      }
      Clear();
    }

    bool RTT::BoxIsInAnat(mitk::BaseGeometry *regionGeometry) const
    {
      if (!regionGeometry || !trackingMaskGeometry)
        return false;
      Box region, mask;
      if (!WorldBox(*regionGeometry, region) || !WorldBox(*trackingMaskGeometry, mask))
        return false;
      return !Apart(region, mask);
    }

    bool RTT::PrepareGrids()
    {
      if (!StepIsUsable(parameters.stepLength))
        return false;
      // the registry may have dropped the grid: its address is compared, never followed
      if (!maxima || !MaximaData::Instance().Contains(maxima))
        return false;
      if (trackingMask.values.empty() || trackingMask.image.IsNull() || maxima->values.empty() ||
          maxima->image.IsNull())
        return false;
#pragma omp critical
      {
        TakeTransform(m_PeakMap, *maxima);
        TakeTransform(m_MaskMap, trackingMask);
      }
      return m_PeakMap.valid && m_MaskMap.valid;
    }

    bool RTT::CanSeed() { return output && points && lines && colors && trackingMaskGeometry && PrepareGrids(); }

    void RTT::ComputeHARDI(const mitk::Point3D &start, Direction direction, const mitk::Vector3D &startDirection)
    {
      if (m_GridsReady)
      {
        TrackRun(start, direction, startDirection);
        return;
      }
      if (!PrepareGrids())
        return;
      GridsScope scope(m_GridsReady);
      TrackRun(start, direction, startDirection);
    }

    void RTT::TrackRun(const mitk::Point3D &start, Direction direction, const mitk::Vector3D &startDirection)
    {
      const double step = parameters.stepLength;
      const TurnLimit turnLimit(parameters.curvatureThreshold);
      const double puncture = parameters.puncture;
      const double sense = static_cast<double>(direction);
      const std::vector<float> &maskValues = trackingMask.values;
      const std::size_t limit = maxPts;

      mitk::Point3D pos = start;
      mitk::Vector3D dir = startDirection;
      for (;;)
      {
        const mitk::Point3D next = pos + dir * step;
        std::uint64_t peakOffset = 0;
        std::uint64_t maskOffset = 0;
        if (!Trackable(next, peakOffset, maskOffset))
          break;

        mitk::Vector3D turned =
          maxima->AdvecIntegrate(dir, peakOffset, static_cast<double>(maskValues[maskOffset]), puncture);
        turned *= sense;
        const double dot = turned * dir;
        if (dot < 0.0)
          turned = -turned;
        // rounding can push the cosine of parallel unit vectors past 1
        if (turnLimit.Exceeded(std::clamp(std::fabs(dot), -1.0, 1.0)))
          break;

        streamlinePoints.push_back(pos);
        // written in place: a copied pixel would be read back right after its byte stores; a
        // start direction longer than 1 saturates
        itk::RGBPixel<unsigned char> &colour = streamlineColors.emplace_back();
        for (unsigned int i = 0; i < 3; ++i)
          colour[i] = static_cast<unsigned char>(std::min(std::fabs(dir[i]) * 255.0, 255.0));
        if (streamlinePoints.size() > limit)
          break;

        pos = next;
        dir = turned;
      }
    }

    bool RTT::Trackable(const mitk::Point3D &world, std::uint64_t &peakOffset, std::uint64_t &maskOffset) const
    {
      bool inPeaks;
      bool inMask;
      // both conversions (peak grid, then mask grid) in one pass through the section
#pragma omp critical
      {
        inPeaks = m_PeakMap.Offset(world, peakOffset);
        inMask = m_MaskMap.Offset(world, maskOffset);
      }
      return inMask && inPeaks && maxima->ValidOffset(peakOffset) && trackingMask.WithinMapThreshold(maskOffset);
    }

    void RTT::Seed(const mitk::Point3D &world)
    {
      if (m_GridsReady)
      {
        SeedPoint(world);
        return;
      }
      if (!CanSeed())
        return;
      GridsScope scope(m_GridsReady);
      SeedPoint(world);
    }

    void RTT::SeedPoint(const mitk::Point3D &world)
    {
      std::uint64_t peakOffset = 0;
      std::uint64_t maskOffset = 0;
      if (!Trackable(world, peakOffset, maskOffset))
        return;

      mitk::Vector3D d = maxima->PickDirection(peakOffset);
      if (d[0] != 0.0 || d[1] != 0.0 || d[2] != 0.0)
        d = Maxima::Normalized(d);

      streamlinePoints.clear();
      streamlineColors.clear();
      TrackRun(world, Backward, -d);
      const std::size_t backward = streamlinePoints.size();
      TrackRun(world, Forward, d);
      const std::size_t total = streamlinePoints.size();
      if (total < minPts || total > maxPts)
        return;
      AppendStreamline(backward);
    }

    void RTT::AppendStreamline(std::size_t backward)
    {
      const std::size_t total = streamlinePoints.size();
      // both runs: the backward run reversed (it ends at the seed), then the forward run without
      // its copy of the seed; otherwise the buffer as it is
      const bool joined = backward > 0 && total > backward;
      const std::size_t count = joined ? total - 1 : total;
      auto order = [&](std::size_t k) -> std::size_t
      {
        if (!joined)
          return k;
        return k < backward ? backward - 1 - k : k + 1;
      };

      const vtkIdType first = points->GetNumberOfPoints();
      if (auto *coordinates = vtkFloatArray::FastDownCast(points->GetData()))
      {
        float *out = coordinates->WritePointer(3 * first, 3 * static_cast<vtkIdType>(count));
        for (std::size_t k = 0; k < count; ++k)
        {
          const mitk::Point3D &p = streamlinePoints[order(k)];
          out[3 * k] = static_cast<float>(p[0]);
          out[3 * k + 1] = static_cast<float>(p[1]);
          out[3 * k + 2] = static_cast<float>(p[2]);
        }
      }
      else
      {
        for (std::size_t k = 0; k < count; ++k)
          points->InsertNextPoint(streamlinePoints[order(k)].GetDataPointer());
      }

      const vtkIdType firstColour = colors->GetNumberOfTuples();
      unsigned char *rgba = colors->WritePointer(4 * firstColour, 4 * static_cast<vtkIdType>(count));
      for (std::size_t k = 0; k < count; ++k)
      {
        const itk::RGBPixel<unsigned char> &c = streamlineColors[order(k)];
        rgba[4 * k] = c[0];
        rgba[4 * k + 1] = c[1];
        rgba[4 * k + 2] = c[2];
        rgba[4 * k + 3] = 255;
      }

      if (lines->IsStorage64Bit())
        AppendCell(lines->GetOffsetsArray64(), lines->GetConnectivityArray64(), first, static_cast<vtkIdType>(count));
      else
        AppendCell(lines->GetOffsetsArray32(), lines->GetConnectivityArray32(), first, static_cast<vtkIdType>(count));
    }

    void RTT::SeedFromSelectionObject(const mitk::BoundingObject *object)
    {
      mitk::BaseGeometry *geometry = object ? object->GetGeometry(0) : nullptr;
      if (!geometry || !BoxIsInAnat(geometry))
        return;
      const std::uint32_t n = parameters.seedsPerAxis;
      Init(n * n * n);
      if (n == 0 || !CanSeed())
        return;
      GridsScope scope(m_GridsReady);
      if (n == 1)
      {
        SeedPoint(geometry->GetCenter());
        return;
      }

      const std::array<double, 6> box = Zelto::Geometry::GetBoundingBox(geometry);
      const float stepX = static_cast<float>((box[1] - box[0]) / (n - 1));
      const float stepY = static_cast<float>((box[3] - box[2]) / (n - 1));
      const float stepZ = static_cast<float>((box[5] - box[4]) / (n - 1));
      for (std::uint32_t i = 0; i < n; ++i)
      {
        const float x = static_cast<float>(box[0] + static_cast<float>(i) * stepX);
        for (std::uint32_t j = 0; j < n; ++j)
        {
          const float y = static_cast<float>(box[2] + static_cast<float>(j) * stepY);
          for (std::uint32_t k = 0; k < n; ++k)
          {
            const float z = static_cast<float>(box[4] + static_cast<float>(k) * stepZ);
            mitk::Point3D p;
            mitk::FillVector3D(p, x, y, z);
            if (InsideBox(geometry, p))
              SeedPoint(p);
          }
        }
      }
    }

    void RTT::SeedFromMask(const mitk::Image *mask)
    {
      unsigned int count = 0;
      AccessFixedDimensionByItk_n(mask, Zelto::Geometry::GetNbNonNullVoxels, 3, (count));
      Init(count);
      if (!CanSeed())
        return;
      GridsScope scope(m_GridsReady);
      m_SeedPoints.clear();
      AccessFixedDimensionByItk_n(mask, Zelto::Geometry::GetNonNullPoints, 3, (mask->GetGeometry(0), m_SeedPoints));
      const std::size_t seeds = std::min<std::size_t>(count, m_SeedPoints.size());
      for (std::size_t s = 0; s < seeds; ++s)
        SeedPoint(m_SeedPoints[s]);
    }
  } // namespace Fiber
} // namespace Zelto
