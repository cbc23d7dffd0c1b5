#pragma once
// Definitions of itk::TractDensityImageFilter; included where the filter is instantiated.

#include "itkTractDensityImageFilter.h"

#include <LargeArrays.h>

#include <mitkException.h>
#include <mitkLog.h>
#include <mitkProgressBar.h>

#include <itkMacro.h>

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace itk
{
  namespace TractDensity
  {
    constexpr const char *LogModule = "org_zelto_velora_view";

    // The output grid as the splatting sees it: physical point to index, the region's start and size.
    struct Grid
    {
      double toIndex[3][3];
      double origin[3];
      std::int64_t start[3];
      std::int64_t size[3];

      // The continuous index of a point on one axis, as ITK images form it for a single-precision
      // point: products in double precision summed into a single-precision total.
      float Continuous(const float p[3], int axis) const
      {
        float sum = 0.0f;
        for (int j = 0; j < 3; ++j)
          sum = static_cast<float>(sum + toIndex[axis][j] * (static_cast<double>(p[j]) - origin[j]));
        return sum;
      }

      // The nearest voxel, rounded half up (floor of x + 0.5, exactly), relative to the region's
      // start; false when it lies outside the grid (also for coordinates that are not finite).
      bool Nearest(const float p[3], std::int64_t index[3]) const
      {
        for (int i = 0; i < 3; ++i)
        {
          // x + 0.5 is exact in double precision for a single-precision x; its floor lies in
          // [start, start + size) exactly when x + 0.5 - start does in [0, size) (false for NaN)
          const double relative = static_cast<double>(Continuous(p, i)) + 0.5 - static_cast<double>(start[i]);
          if (!(relative >= 0.0 && relative < static_cast<double>(size[i])))
            return false;
          index[i] = static_cast<std::int64_t>(relative); // truncation is the floor here
        }
        return true;
      }

      // The continuous index on one axis with the products summed in double precision.
      double ContinuousDouble(const float p[3], int axis) const
      {
        double sum = 0.0;
        for (int j = 0; j < 3; ++j)
          sum += toIndex[axis][j] * (static_cast<double>(p[j]) - origin[j]);
        return sum;
      }

      std::int64_t Offset(const std::int64_t index[3]) const
      {
        return index[0] + size[0] * (index[1] + size[1] * index[2]);
      }
    };

    // The grid of an image, its physical-point-to-index matrix formed as ITK images form theirs.
    template <class TImage>
    Grid GridOf(const TImage *image)
    {
      Grid grid;
      typename TImage::DirectionType scale;
      scale.SetIdentity();
      for (unsigned int i = 0; i < 3; ++i)
        scale[i][i] = image->GetSpacing()[i];
      const typename TImage::DirectionType indexToPhysical = image->GetDirection() * scale;
      const vnl_matrix_fixed<double, 3, 3> toIndex = indexToPhysical.GetInverse();
      for (unsigned int i = 0; i < 3; ++i)
      {
        for (unsigned int j = 0; j < 3; ++j)
          grid.toIndex[i][j] = toIndex[i][j];
        grid.origin[i] = image->GetOrigin()[i];
        grid.start[i] = image->GetLargestPossibleRegion().GetIndex()[i];
        grid.size[i] = static_cast<std::int64_t>(image->GetLargestPossibleRegion().GetSize()[i]);
      }
      return grid;
    }

    // The point range of every streamline: streamline i holds the points first(i) .. first(i) + count(i) - 1.
    // A streamline of one point, held by the bundle as two identical points and marked, is its one
    // point.
    class Streamlines
    {
    public:
      explicit Streamlines(const mitk::FiberBundle *bundle)
        : Streamlines(bundle->GetFiberPolyData(), &bundle->GetSinglePointFibers())
      {
      }

      // `singlePoints`: ascending ids of the streamlines of one point (may be null).
      Streamlines(vtkPolyData *polyData, const std::vector<vtkIdType> *singlePoints)
        : m_SinglePoints(singlePoints && !singlePoints->empty() ? singlePoints : nullptr)
      {
        vtkCellArray *lines = polyData ? polyData->GetLines() : nullptr;
        vtkPoints *points = polyData ? polyData->GetPoints() : nullptr;
        if (!lines || !points || points->GetDataType() != VTK_FLOAT)
          return;
        m_Points = static_cast<const float *>(points->GetData()->GetVoidPointer(0));
        m_Count = lines->GetNumberOfCells();
        if (lines->IsStorage64Bit())
        {
          m_Offsets64 = lines->GetOffsetsArray64()->GetPointer(0);
          m_Connectivity64 = lines->GetConnectivityArray64()->GetPointer(0);
        }
        else
        {
          m_Offsets32 = lines->GetOffsetsArray32()->GetPointer(0);
          m_Connectivity32 = lines->GetConnectivityArray32()->GetPointer(0);
        }
      }

      // One streamline of `count` points.
      Streamlines(const float *points, std::int64_t count) : m_Points(points), m_Count(1), m_Single(count) {}

      std::int64_t Count() const { return m_Count; }
      const float *Points() const { return m_Points; }

      // The first point id and the number of points of streamline i.
      void Range(std::int64_t i, std::int64_t &first, std::int64_t &count) const
      {
        if (m_Single >= 0)
        {
          first = 0;
          count = m_Single;
        }
        else if (m_Offsets64)
        {
          count = m_Offsets64[i + 1] - m_Offsets64[i];
          first = count > 0 ? m_Connectivity64[m_Offsets64[i]] : 0;
        }
        else
        {
          count = m_Offsets32[i + 1] - m_Offsets32[i];
          first = count > 0 ? m_Connectivity32[m_Offsets32[i]] : 0;
        }
        if (count == 2 && m_SinglePoints &&
            std::binary_search(m_SinglePoints->begin(), m_SinglePoints->end(), static_cast<vtkIdType>(i)))
          count = 1;
      }

    private:
      const float *m_Points = nullptr;
      std::int64_t m_Count = 0;
      const vtkTypeInt64 *m_Offsets64 = nullptr;
      const vtkTypeInt64 *m_Connectivity64 = nullptr;
      const vtkTypeInt32 *m_Offsets32 = nullptr;
      const vtkTypeInt32 *m_Connectivity32 = nullptr;
      std::int64_t m_Single = -1;
      const std::vector<vtkIdType> *m_SinglePoints = nullptr;
    };

    // One streamline resampled as mitk::FiberBundle::ResampleLinear resamples it: at equal arc
    // length along its polyline with steps of at most `spacing` mm, its end points kept exactly; a
    // streamline of fewer than two points or with a coordinate that is not finite stays as it is.
    // Throws mitk::Exception where the bundle would refuse the spacing.
    inline void ResampleStreamline(const float *q, std::int64_t count, double spacing, std::vector<float> &out,
                                   std::vector<double> &arc)
    {
      out.clear();
      const bool finite = std::all_of(q, q + 3 * count, [](float v) { return std::isfinite(v); });
      if (count < 2 || !finite)
      {
        out.assign(q, q + 3 * count);
        return;
      }
      arc.assign(static_cast<std::size_t>(count), 0.0);
      for (std::int64_t i = 1; i < count; ++i)
      {
        const double dx = static_cast<double>(q[3 * i]) - q[3 * i - 3];
        const double dy = static_cast<double>(q[3 * i + 1]) - q[3 * i - 2];
        const double dz = static_cast<double>(q[3 * i + 2]) - q[3 * i - 1];
        arc[static_cast<std::size_t>(i)] = arc[static_cast<std::size_t>(i - 1)] + std::sqrt(dx * dx + dy * dy + dz * dz);
      }
      const double length = arc.back();
      std::int64_t segments = 1;
      if (length > 0.0)
      {
        const double wanted = std::ceil(length / spacing - 1e-9);
        if (!(wanted < static_cast<double>(std::numeric_limits<vtkIdType>::max() / 8)))
          mitkThrow() << "Cannot resample streamlines of " << length << " mm at a spacing of " << spacing
                      << " mm: too many points.";
        segments = std::max<std::int64_t>(1, static_cast<std::int64_t>(wanted));
      }
      const double step = length / static_cast<double>(segments);
      out.reserve(static_cast<std::size_t>(3 * (segments + 1)));
      out.insert(out.end(), q, q + 3);
      std::size_t j = 0;
      const auto n = static_cast<std::size_t>(count);
      for (std::int64_t k = 1; k < segments; ++k)
      {
        const double s = step * static_cast<double>(k);
        while (j + 2 < n && arc[j + 1] < s)
          ++j;
        const double span = arc[j + 1] - arc[j];
        const double t = span > 0.0 ? std::clamp((s - arc[j]) / span, 0.0, 1.0) : 0.0;
        for (int d = 0; d < 3; ++d)
        {
          const double from = q[3 * j + d];
          out.push_back(static_cast<float>(from + t * (static_cast<double>(q[3 * j + 3 + d]) - from)));
        }
      }
      out.insert(out.end(), q + 3 * (count - 1), q + 3 * count);
    }

    // Adds a weight to a voxel value: in single precision, 8-bit values stopping at 255.
    template <class TPixel>
    TPixel AddWeight(TPixel value, float weight)
    {
      const float sum = static_cast<float>(value) + weight;
      if constexpr (std::is_same_v<TPixel, unsigned char>)
        return sum >= 255.0f ? TPixel(255) : static_cast<TPixel>(sum);
      else
        return static_cast<TPixel>(sum);
    }

    // A count of points as a voxel value: the value adding 1 that many times in the pixel type
    // reaches (single precision stops at 2^24, 8 bits at 255).
    template <class TPixel>
    TPixel FromCount(std::uint32_t count)
    {
      if constexpr (std::is_same_v<TPixel, unsigned char>)
        return static_cast<TPixel>(std::min<std::uint32_t>(count, 255u));
      else if constexpr (std::is_same_v<TPixel, float>)
        return static_cast<TPixel>(std::min<std::uint32_t>(count, 16777216u));
      else
        return static_cast<TPixel>(count);
    }

    template <class TPixel>
    TPixel Invert(TPixel value)
    {
      if constexpr (std::is_integral_v<TPixel>)
        return value > TPixel(1) ? TPixel(0) : static_cast<TPixel>(TPixel(1) - value);
      else
        return static_cast<TPixel>(TPixel(1) - value);
    }

    // Streamlines per parallel block.
    constexpr std::int64_t Grain = 256;
    // Private per-worker count images are used while they take at most this many bytes in all;
    // beyond, the workers count into one shared image with atomic increments.
    constexpr double PrivateCountBudget = 512.0 * 1024 * 1024;
  } // namespace TractDensity

  template <class OutputImageType>
  TractDensityImageFilter<OutputImageType>::TractDensityImageFilter() = default;

  template <class OutputImageType>
  TractDensityImageFilter<OutputImageType>::~TractDensityImageFilter() = default;

  template <class OutputImageType>
  void TractDensityImageFilter<OutputImageType>::MakeGrid()
  {
    using namespace TractDensity;
    OutputImageType *output = this->GetOutput();
    const mitk::BaseGeometry *geometry = m_FiberBundle->GetGeometry();

    typename OutputImageType::SpacingType spacing;
    typename OutputImageType::PointType origin;
    typename OutputImageType::DirectionType direction;
    typename OutputImageType::IndexType start;
    typename OutputImageType::SizeType size;
    // A size from a real number of voxels: at least one voxel, so that points of a bundle without
    // extent on an axis (an empty or flat bundle) still have a voxel; refused past 2^40 voxels.
    const auto toSize = [this](double voxels) -> SizeValueType
    {
      if (!(voxels < 1099511627776.0))
        itkExceptionMacro("TractDensityImageFilter: output grid too large (" << voxels << " voxels on an axis)");
      return static_cast<SizeValueType>(std::max(1.0, voxels));
    };

    if (m_UseImageGeometry && m_InputImage)
    {
      MITK_INFO(LogModule) << "TractDensityImageFilter: using image geometry";
      const auto &region = m_InputImage->GetLargestPossibleRegion();
      for (unsigned int i = 0; i < 3; ++i)
      {
        spacing[i] = m_InputImage->GetSpacing()[i] / static_cast<double>(m_UpsamplingFactor);
        start[i] = region.GetIndex()[i];
        const float scaled = static_cast<float>(region.GetSize()[i]) * m_UpsamplingFactor;
        size[i] = toSize(std::trunc(static_cast<double>(scaled)));
      }
      origin = m_InputImage->GetOrigin();
      direction = m_InputImage->GetDirection();
    }
    else
    {
      MITK_INFO(LogModule) << "TractDensityImageFilter: using fiber bundle geometry";
      const mitk::Point3D geometryOrigin = geometry->GetOrigin();
      const mitk::Vector3D geometrySpacing = geometry->GetSpacing();
      const auto &bounds = geometry->GetBounds();
      for (unsigned int i = 0; i < 3; ++i)
      {
        spacing[i] = geometrySpacing[i] / static_cast<double>(m_UpsamplingFactor);
        origin[i] = geometryOrigin[i] + bounds[2 * i] + spacing[i] / 2.0;
        const mitk::Vector3D column = geometry->GetMatrixColumn(i);
        for (unsigned int r = 0; r < 3; ++r)
          direction[r][i] = column[r];
        start[i] = 0;
        size[i] = toSize(std::ceil(static_cast<double>(m_UpsamplingFactor) * geometry->GetExtent(i)));
      }
    }
    const double voxels = static_cast<double>(size[0]) * static_cast<double>(size[1]) * static_cast<double>(size[2]);
    if (!(voxels * sizeof(OutPixelType) < static_cast<double>(std::numeric_limits<std::ptrdiff_t>::max() / 4)))
      itkExceptionMacro("TractDensityImageFilter: output grid too large (" << voxels << " voxels)");

    output->SetSpacing(spacing);
    output->SetOrigin(origin);
    output->SetDirection(direction);
    typename OutputImageType::RegionType region(start, size);
    output->SetLargestPossibleRegion(region);
    output->SetBufferedRegion(region);
    output->SetRequestedRegion(region);
    output->Allocate();
    output->FillBuffer(OutPixelType(0));
  }

  template <class OutputImageType>
  std::uint64_t TractDensityImageFilter<OutputImageType>::SplatNearest(double resampling)
  {
    using namespace TractDensity;
    OutputImageType *output = this->GetOutput();
    const Grid grid = GridOf(output);
    const std::int64_t numVoxels = grid.size[0] * grid.size[1] * grid.size[2];

    const Streamlines streamlines(m_FiberBundle.GetPointer());
    const std::int64_t numFibers = streamlines.Count();
    const float *points = streamlines.Points();

    // Points per voxel: each worker counts into a private image, or all into one shared image with
    // atomic increments when private images would take too much memory. Integer sums do not
    // depend on the order of the additions, so any number of threads gives the same counts.
    const unsigned int threads = std::max(1u, std::thread::hardware_concurrency());
    const bool privateCounts =
      static_cast<double>(numVoxels) * sizeof(std::uint32_t) * threads <= PrivateCountBudget;
    std::vector<std::uint32_t> shared(static_cast<std::size_t>(numVoxels), 0u);
    std::vector<std::vector<std::uint32_t>> pool;
    std::mutex poolMutex;
    std::uint64_t skipped = 0;

    const auto splat = [&](std::int64_t begin, std::int64_t end)
    {
      std::vector<std::uint32_t> mine;
      if (privateCounts)
      {
        std::lock_guard<std::mutex> lock(poolMutex);
        if (!pool.empty())
        {
          mine.swap(pool.back());
          pool.pop_back();
        }
      }
      if (privateCounts && mine.empty())
        mine.assign(static_cast<std::size_t>(numVoxels), 0u);
      std::uint32_t *counts = privateCounts ? mine.data() : shared.data();

      const Grid local = grid;
      const auto count = [&](auto atomic, const Streamlines &source, std::int64_t from, std::int64_t to)
      {
        const float *sourcePoints = source.Points();
        std::uint64_t outside = 0;
        for (std::int64_t i = from; i < to; ++i)
        {
          std::int64_t first = 0;
          std::int64_t n = 0;
          source.Range(i, first, n);
          for (const float *p = sourcePoints + 3 * first, *last = sourcePoints + 3 * (first + n); p < last; p += 3)
          {
            std::int64_t index[3];
            if (!local.Nearest(p, index))
            {
              ++outside;
              continue;
            }
            std::uint32_t &voxel = counts[local.Offset(index)];
            if constexpr (decltype(atomic)::value)
              __atomic_fetch_add(&voxel, 1u, __ATOMIC_RELAXED);
            else
              ++voxel;
          }
        }
        return outside;
      };
      const auto countAll = [&](const Streamlines &source, std::int64_t from, std::int64_t to)
      {
        return privateCounts ? count(std::false_type(), source, from, to) : count(std::true_type(), source, from, to);
      };

      std::uint64_t outside = 0;
      if (resampling > 0.0)
      {
        // Each streamline of the block resampled on its own into a small buffer, then splatted:
        // the resampled tractogram is never held whole.
        std::vector<float> resampled;
        std::vector<double> arc;
        for (std::int64_t i = begin; i < end; ++i)
        {
          std::int64_t first = 0;
          std::int64_t n = 0;
          streamlines.Range(i, first, n);
          ResampleStreamline(points + 3 * first, n, resampling, resampled, arc);
          const Streamlines one(resampled.data(), static_cast<std::int64_t>(resampled.size() / 3));
          outside += countAll(one, 0, 1);
        }
      }
      else
        outside = countAll(streamlines, begin, end);
      __atomic_fetch_add(&skipped, outside, __ATOMIC_RELAXED);
      if (privateCounts)
      {
        std::lock_guard<std::mutex> lock(poolMutex);
        pool.push_back(std::move(mine));
      }
    };

    // In rounds of about 1 % of the streamlines, each shared out over the cores, so that the
    // progress bar advances on the calling thread.
    const auto step = static_cast<std::int64_t>(std::ceil(static_cast<float>(numFibers) / 100.0f));
    for (std::int64_t done = 0; done < numFibers;)
    {
      const std::int64_t end = std::min(numFibers, done + std::max<std::int64_t>(step, Grain));
      Zelto::Tractogram::ParallelFor(end - done, Grain,
                                     [&](std::int64_t b, std::int64_t e) { splat(done + b, done + e); });
      for (std::int64_t i = done; i < end; ++i)
        if (step > 0 && (i + 1) % step == 0)
          mitk::ProgressBar::GetInstance()->Progress();
      done = end;
    }

    // Sum of the private images, in parallel over the voxels.
    if (privateCounts && !pool.empty())
    {
      std::uint32_t *total = shared.data();
      Zelto::Tractogram::ParallelFor(numVoxels, 1 << 16,
                                     [&](std::int64_t begin, std::int64_t end)
                                     {
                                       for (const auto &counts : pool)
                                         for (std::int64_t v = begin; v < end; ++v)
                                         {
                                           const std::uint64_t sum = std::uint64_t(total[v]) + counts[v];
                                           total[v] = static_cast<std::uint32_t>(
                                             std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
                                         }
                                     });
    }

    // The image and the voxels reached (each counted once: the write that found it at 0).
    OutPixelType *buffer = output->GetBufferPointer();
    const std::uint32_t *total = shared.data();
    const bool binary = m_BinaryOutput;
    std::vector<std::uint64_t> covered(static_cast<std::size_t>((numVoxels + (1 << 16) - 1) >> 16), 0);
    Zelto::Tractogram::ParallelFor(numVoxels, 1 << 16,
                                   [&](std::int64_t begin, std::int64_t end)
                                   {
                                     std::uint64_t reached = 0;
                                     for (std::int64_t v = begin; v < end; ++v)
                                     {
                                       if (total[v] == 0)
                                         continue;
                                       ++reached;
                                       buffer[v] = binary ? OutPixelType(1) : FromCount<OutPixelType>(total[v]);
                                     }
                                     covered[static_cast<std::size_t>(begin >> 16)] = reached;
                                   });
    for (const std::uint64_t reached : covered)
      m_NumCoveredVoxels += reached;
    return skipped;
  }

  template <class OutputImageType>
  std::uint64_t TractDensityImageFilter<OutputImageType>::SplatTrilinear()
  {
    using namespace TractDensity;
    OutputImageType *output = this->GetOutput();
    const Grid grid = GridOf(output);
    OutPixelType *buffer = output->GetBufferPointer();
    const Streamlines streamlines(m_FiberBundle.GetPointer());
    const std::int64_t numFibers = streamlines.Count();
    const float *points = streamlines.Points();
    const auto step = static_cast<std::int64_t>(std::ceil(static_cast<float>(numFibers) / 100.0f));

    std::uint64_t outside = 0;
    for (std::int64_t i = 0; i < numFibers; ++i)
    {
      if (step > 0 && (i + 1) % step == 0)
        mitk::ProgressBar::GetInstance()->Progress();
      std::int64_t first = 0;
      std::int64_t count = 0;
      streamlines.Range(i, first, count);
      for (const float *p = points + 3 * first; p < points + 3 * (first + count); p += 3)
      {
        std::int64_t corner[3];
        if (!grid.Nearest(p, corner))
        {
          ++outside;
          continue;
        }
        float fraction[3];
        bool inside = true;
        for (int a = 0; a < 3; ++a)
        {
          // fraction against the nearest index (both counted from the region's start)
          const auto continuous = static_cast<float>(grid.ContinuousDouble(p, a));
          fraction[a] = continuous - static_cast<float>(corner[a] + grid.start[a]);
          if (fraction[a] < 0.0f)
          {
            fraction[a] += 1.0f;
            corner[a] -= 1;
          }
          if (corner[a] < 0 || corner[a] >= grid.size[a] - 1)
            inside = false;
        }
        if (!inside)
          continue;
        std::int64_t offsets[8];
        float weights[8];
        for (int k = 0; k < 8; ++k)
        {
          const std::int64_t at[3] = {corner[0] + (k & 1), corner[1] + ((k >> 1) & 1), corner[2] + ((k >> 2) & 1)};
          offsets[k] = grid.Offset(at);
          float weight = 1.0f;
          for (int a = 0; a < 3; ++a)
            weight *= ((k >> a) & 1) ? fraction[a] : 1.0f - fraction[a];
          weights[k] = weight;
          if (buffer[offsets[k]] == OutPixelType(0))
            ++m_NumCoveredVoxels;
        }
        for (int k = 0; k < 8; ++k)
          buffer[offsets[k]] = m_BinaryOutput ? OutPixelType(1) : AddWeight(buffer[offsets[k]], weights[k]);
      }
    }
    return outside;
  }

  template <class OutputImageType>
  void TractDensityImageFilter<OutputImageType>::GenerateData()
  {
    using namespace TractDensity;
    if (!m_FiberBundle)
      itkExceptionMacro("TractDensityImageFilter: no fiber bundle set");
    if (!(m_UpsamplingFactor > 0.0f) || !std::isfinite(m_UpsamplingFactor))
      itkExceptionMacro("TractDensityImageFilter: the upsampling factor must be a positive number, not "
                        << m_UpsamplingFactor);

    MakeGrid();
    OutputImageType *output = this->GetOutput();
    const auto &size = output->GetLargestPossibleRegion().GetSize();
    const auto &spacing = output->GetSpacing();
    const float minSpacing = static_cast<float>(std::min({spacing[0], spacing[1], spacing[2]}));

    // With nearest splatting, a copy is resampled block by block while splatting (on every core,
    // never held whole); otherwise the copy, or the caller's bundle, is resampled first.
    double blockResampling = 0.0;
    if (m_DoFiberResampling)
    {
      MITK_INFO(LogModule) << "TractDensityImageFilter: resampling fibers to ensure sufficient voxel coverage";
      const auto step = static_cast<double>(minSpacing / 10.0f);
      if (m_WorkOnFiberCopy && !m_UseTrilinearInterpolation)
        blockResampling = step;
      else
      {
        if (m_WorkOnFiberCopy)
          m_FiberBundle = m_FiberBundle->GetDeepCopy();
        m_FiberBundle->ResampleLinear(step);
      }
    }

    MITK_INFO(LogModule) << "TractDensityImageFilter: starting image generation";
    const int numFibers = m_FiberBundle->GetNumFibers();
    MITK_INFO(LogModule) << "Number of fibers to process: " << numFibers;
    MITK_INFO(LogModule) << "Output image size: " << static_cast<std::int64_t>(size[0]) << " x "
                         << static_cast<std::int64_t>(size[1]) << " x " << static_cast<std::int64_t>(size[2]);

    mitk::ProgressBar *progress = mitk::ProgressBar::GetInstance();
    const auto step = static_cast<unsigned int>(std::ceil(static_cast<float>(numFibers) / 100.0f));
    progress->Reset();
    if (step > 0)
      progress->AddStepsToDo(static_cast<unsigned int>(std::ceil(static_cast<float>(numFibers) / step)) + 3);
    progress->Progress();

    const std::uint64_t outside = m_UseTrilinearInterpolation ? SplatTrilinear() : SplatNearest(blockResampling);
    if (outside > 0)
      MITK_WARN(LogModule) << "Warning: fiber points outside of output image, skipped " << outside << " points";
    progress->Progress();

    OutPixelType *buffer = output->GetBufferPointer();
    const std::int64_t numVoxels = static_cast<std::int64_t>(size[0] * size[1] * size[2]);
    m_MaxDensity = OutPixelType(0);
    for (std::int64_t v = 0; v < numVoxels; ++v)
      if (buffer[v] > m_MaxDensity)
        m_MaxDensity = buffer[v];

    if (!m_OutputAbsoluteValues && !m_BinaryOutput)
    {
      MITK_INFO(LogModule) << "TractDensityImageFilter: max-normalizing output image";
      if (m_MaxDensity > OutPixelType(0))
        for (std::int64_t v = 0; v < numVoxels; ++v)
          buffer[v] = static_cast<OutPixelType>(buffer[v] / m_MaxDensity);
    }
    if (m_InvertImage)
    {
      MITK_INFO(LogModule) << "TractDensityImageFilter: inverting image";
      for (std::int64_t v = 0; v < numVoxels; ++v)
        buffer[v] = Invert(buffer[v]);
    }

    progress->Progress(2);
    MITK_INFO(LogModule) << "TractDensityImageFilter: finished processing";
    MITK_INFO(LogModule) << "TractDensityImageFilter: Max density = " << static_cast<double>(m_MaxDensity);
    MITK_INFO(LogModule) << "TractDensityImageFilter: Covered voxels = " << m_NumCoveredVoxels;
  }
} // namespace itk
