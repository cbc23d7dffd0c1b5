#include "SurfaceFiltering.h"

#include "SOFiltering.h"
#include "SelectionSolid.h"
#include "SurfaceConversions.h"

#include <LargeArrays.h>
#include <mitkBoundingObject.h>
#include <mitkFiberBundle.h>
#include <mitkImage.h>
#include <mitkImageAccessByItk.h>
#include <mitkSurface.h>

#include <itkBinaryBallStructuringElement.h>
#include <itkBinaryDilateImageFilter.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>

#include <vtkCellArray.h>
#include <vtkCellLocator.h>
#include <vtkGenericCell.h>
#include <vtkIdTypeArray.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <mutex>
#include <vector>

namespace Zelto
{
  namespace Fiber
  {
    namespace
    {
      using Geometry::VoxelKey;
      using Geometry::VoxelKeySet;
      using Word = IdSet::Word;

      // Streamlines per block of the parallel passes: whole words of the id sets, so that each
      // block writes only words of its own.
      constexpr std::int64_t StreamlinesPerBlock = 64 * 32;

      // One bit per id in [0, size).
      class IdBits
      {
      public:
        explicit IdBits(std::uint64_t size) : m_Size(size), m_Words((size + 63) / 64, 0) {}
        std::uint64_t Size() const { return m_Size; }
        bool Test(std::uint64_t id) const { return id < m_Size && (m_Words[id / 64] >> (id % 64) & 1u); }
        void Set(std::uint64_t id) { m_Words[id / 64] |= Word(1) << (id % 64); }
        // Sets the given bits of one word; several threads may do so at once.
        void OrShared(std::uint64_t word, Word bits)
        {
          if (bits)
            __atomic_fetch_or(&m_Words[word], bits, __ATOMIC_RELAXED);
        }

      private:
        std::uint64_t m_Size;
        std::vector<Word> m_Words;
      };

      // The candidate points among the `points` points of the poly data (ids beyond it ignored).
      IdBits MarkPoints(vtkIdTypeArray *ids, vtkIdType points)
      {
        IdBits marks(static_cast<std::uint64_t>(std::max<vtkIdType>(points, 0)));
        if (!ids)
          return marks;
        const vtkIdType *values = ids->GetPointer(0);
        Tractogram::ParallelFor(ids->GetNumberOfTuples(), 1 << 16,
                                [&](std::int64_t begin, std::int64_t end)
                                {
                                  // ids mostly come in ascending runs: gather the bits of one word
                                  // before writing them
                                  std::uint64_t word = 0;
                                  Word bits = 0;
                                  for (std::int64_t i = begin; i < end; ++i)
                                  {
                                    const auto id = static_cast<std::uint64_t>(values[i]);
                                    if (values[i] < 0 || id >= marks.Size())
                                      continue;
                                    if (id / 64 != word)
                                    {
                                      marks.OrShared(word, bits);
                                      word = id / 64;
                                      bits = 0;
                                    }
                                    bits |= Word(1) << (id % 64);
                                  }
                                  marks.OrShared(word, bits);
                                });
        return marks;
      }

      // The voxel keys of a set, looked up as bits over the grid.
      IdBits MarkVoxels(const VoxelKeySet &keys, std::uint64_t voxels)
      {
        IdBits marks(voxels);
        for (const VoxelKey key : keys)
          if (key < voxels)
            marks.Set(key);
        return marks;
      }

      // The key of the voxel nearest to a world point, on a dimX x dimY x dimZ grid placed by an
      // image geometry: the geometry's world-to-index conversion with its inverse taken once.
      class VoxelFinder
      {
      public:
        VoxelFinder(const mitk::BaseGeometry *geometry, const std::uint64_t dims[3])
          : m_Origin(geometry->GetOrigin())
        {
          WorldToIndexMatrix(geometry, m_Inverse);
          for (unsigned int c = 0; c < 3; ++c)
          {
            m_Dims[c] = dims[c];
            m_Extent[c] = static_cast<double>(dims[c]);
          }
        }

        // False for a point outside the grid (or not finite).
        bool Find(const double world[3], VoxelKey &key) const
        {
          const double d[3] = {world[0] - m_Origin[0], world[1] - m_Origin[1], world[2] - m_Origin[2]};
          long long index[3];
          for (unsigned int r = 0; r < 3; ++r)
          {
            // rounded half up: floor(c + 0.5), which is its truncation where it lies in the grid
            const double shifted = m_Inverse[r][0] * d[0] + m_Inverse[r][1] * d[1] + m_Inverse[r][2] * d[2] + 0.5;
            // also refuses NaN, before any conversion to an integer
            if (!(shifted >= 0.0 && shifted < m_Extent[r]))
              return false;
            index[r] = static_cast<long long>(shifted);
          }
          return Geometry::GetVoxelKey(index[0], index[1], index[2], m_Dims[0], m_Dims[1], m_Dims[2], key);
        }

      private:
        mitk::Point3D m_Origin;
        double m_Inverse[3][3];
        std::uint64_t m_Dims[3];
        double m_Extent[3];
      };

      // Gives every thread of a parallel pass a cell locator of its own over a private copy of the
      // surface cut into triangles (vtkCellLocator answers one query at a time, and VTK's test of
      // a line against a polygon draws from VTK's shared random sequence). The copies are made
      // one at a time, the locators built at once.
      class LocatorPool
      {
      public:
        struct Entry
        {
          vtkSmartPointer<vtkPolyData> surface;
          vtkSmartPointer<vtkCellLocator> locator;
          vtkSmartPointer<vtkGenericCell> cell;
        };

        explicit LocatorPool(vtkPolyData *surface) : m_Surface(Triangulated(surface)) {}

        Entry Take()
        {
          Entry entry;
          {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (!m_Free.empty())
            {
              entry = std::move(m_Free.back());
              m_Free.pop_back();
              return entry;
            }
            entry.surface = vtkSmartPointer<vtkPolyData>::New();
            entry.surface->DeepCopy(m_Surface);
          }
          entry.locator = vtkSmartPointer<vtkCellLocator>::New();
          entry.locator->SetDataSet(entry.surface);
          entry.locator->BuildLocator();
          entry.cell = vtkSmartPointer<vtkGenericCell>::New();
          return entry;
        }

        void Give(Entry entry)
        {
          std::lock_guard<std::mutex> lock(m_Mutex);
          m_Free.push_back(std::move(entry));
        }

      private:
        vtkSmartPointer<vtkPolyData> m_Surface;
        std::mutex m_Mutex;
        std::vector<Entry> m_Free;
      };

      // The words of an id set, made to hold every streamline id below `streamlines`.
      std::vector<Word> &WordsOfSet(IdSet &set, vtkIdType streamlines)
      {
        set.reserve(streamlines);
        return set.MutableWords();
      }

      // The set voxels, their ring and whether the corners are all set, for one image type.
      template <typename TPixel>
      void PrepareVoxels(itk::Image<TPixel, 3> *image, double tolerance, VoxelKeySet &inside, VoxelKeySet &ring,
                         std::uint64_t dims[3], bool &fills)
      {
        using ImageType = itk::Image<TPixel, 3>;
        using MaskType = itk::Image<unsigned char, 3>;
        const typename ImageType::RegionType grid = image->GetLargestPossibleRegion();
        for (unsigned int i = 0; i < 3; ++i)
          dims[i] = grid.GetSize(i);
        fills = false;
        if (grid.GetNumberOfPixels() == 0)
          return;

        fills = true;
        for (int corner = 0; corner < 8 && fills; ++corner)
        {
          typename ImageType::IndexType index = grid.GetIndex();
          for (unsigned int i = 0; i < 3; ++i)
            if (corner >> i & 1)
              index[i] += static_cast<itk::IndexValueType>(grid.GetSize(i)) - 1;
          fills = image->GetPixel(index) != TPixel(0); // NaN too
        }

        unsigned int count = 0;
        Geometry::GetNbNonNullVoxels(static_cast<const ImageType *>(image), count);
        inside.reserve(count);
        Geometry::GetNonNullIndexes(static_cast<const ImageType *>(image), inside);
        if (inside.isEmpty())
          return;

        // The ring reaches the tolerance in millimetres along each axis: round(tolerance / spacing)
        // voxels (halves up) per axis, a ball on cubic voxels and an ellipsoid on others, so that
        // it is as wide in millimetres on fine voxels as on coarse ones.
        using Ball = itk::BinaryBallStructuringElement<unsigned char, 3>;
        Ball::SizeType radius;
        bool any = false;
        for (unsigned int i = 0; i < 3; ++i)
        {
          const double spacing = std::abs(image->GetSpacing()[i]);
          const double voxels = spacing > 0.0 ? tolerance / spacing : 0.0;
          const double wanted = std::isfinite(voxels) && voxels > 0.0 ? std::floor(voxels + 0.5) : 0.0;
          // any radius past the image is capped far beyond it: the everything-ring test below
          // catches those cases before a kernel is ever made
          radius[i] = static_cast<Ball::SizeValueType>(std::min(wanted, 1e9));
          any = any || radius[i] > 0;
        }
        if (!any)
          return;
        // The structuring element holds the offsets d with sum((d_i / (r_i + 1/2))^2) <= 1. When
        // the farthest offset within the image is among them, every voxel is reached from any set
        // one. A kernel many times larger than the image is not built either: every voxel then
        // belongs to the ring, which only widens the area the segment pass looks at (it keeps the
        // streamlines whose segments cross the surface, wherever it looks).
        double farthest = 0.0;
        double kernel = 1.0;
        for (unsigned int i = 0; i < 3; ++i)
        {
          const double extent = static_cast<double>(dims[i]) - 1.0;
          const double semiAxis = static_cast<double>(radius[i]) + 0.5;
          farthest += (extent / semiAxis) * (extent / semiAxis);
          kernel *= 2.0 * static_cast<double>(radius[i]) + 1.0;
        }
        if (farthest <= 1.0 || kernel > 64.0 * static_cast<double>(grid.GetNumberOfPixels()))
        {
          ring.reserve(static_cast<qsizetype>(grid.GetNumberOfPixels() - inside.size()));
          for (VoxelKey key = 0; key < grid.GetNumberOfPixels(); ++key)
            if (!inside.contains(key))
              ring.insert(key);
          return;
        }

        // the binary form of the mask: every set voxel is dilated, whatever its value
        auto binary = MaskType::New();
        binary->CopyInformation(image);
        binary->SetRegions(grid);
        binary->Allocate();
        itk::ImageRegionConstIterator<ImageType> in(image, grid);
        itk::ImageRegionIterator<MaskType> out(binary, grid);
        for (; !in.IsAtEnd(); ++in, ++out)
          out.Set(Geometry::IsNonNullVoxel(in.Get()) ? 1 : 0);

        Ball ball;
        ball.SetRadius(radius);
        ball.CreateStructuringElement();
        using Dilate = itk::BinaryDilateImageFilter<MaskType, MaskType, Ball>;
        auto dilate = Dilate::New();
        dilate->SetInput(binary);
        dilate->SetKernel(ball);
        dilate->SetForegroundValue(1);
        dilate->SetBackgroundValue(0);
        dilate->UpdateLargestPossibleRegion();
        const MaskType *dilated = dilate->GetOutput();

        count = 0;
        Geometry::GetNbNonNullVoxels(dilated, count);
        ring.reserve(count);
        Geometry::GetUniqueNonNullIndexes(dilated, inside, ring);
      }

      // The world box (xmin, xmax, ymin, ...) of the cells of the set voxels `keys` of a dimX x
      // dimY x dimZ grid placed by `geometry`: a point falls in a voxel within half a voxel of its
      // centre along each of the grid's axes, so the box reaches half a voxel past the outer
      // centres, and a hair more against rounding. False when no key names a voxel of the grid.
      bool SetVoxelsBox(const VoxelKeySet &keys, const std::uint64_t dims[3], const mitk::BaseGeometry *geometry,
                        double box[6])
      {
        std::uint64_t low[3] = {dims[0], dims[1], dims[2]};
        std::uint64_t high[3] = {0, 0, 0};
        bool any = false;
        const std::uint64_t slice = dims[0] * dims[1];
        for (const VoxelKey key : keys)
        {
          if (dims[0] == 0 || dims[1] == 0 || key >= slice * dims[2])
            continue;
          const std::uint64_t index[3] = {key % dims[0], key / dims[0] % dims[1], key / slice};
          for (unsigned int i = 0; i < 3; ++i)
          {
            low[i] = std::min(low[i], index[i]);
            high[i] = std::max(high[i], index[i]);
          }
          any = true;
        }
        if (!any)
          return false;
        for (unsigned int i = 0; i < 3; ++i)
        {
          box[2 * i] = std::numeric_limits<double>::max();
          box[2 * i + 1] = std::numeric_limits<double>::lowest();
        }
        for (int corner = 0; corner < 8; ++corner)
        {
          mitk::Point3D index;
          for (unsigned int i = 0; i < 3; ++i)
            index[i] = (corner >> i & 1) ? static_cast<double>(high[i]) + 0.5 : static_cast<double>(low[i]) - 0.5;
          mitk::Point3D world;
          geometry->IndexToWorld(index, world);
          for (unsigned int i = 0; i < 3; ++i)
          {
            box[2 * i] = std::min(box[2 * i], world[i]);
            box[2 * i + 1] = std::max(box[2 * i + 1], world[i]);
          }
        }
        for (unsigned int i = 0; i < 3; ++i)
        {
          const double hair =
            1e-9 * (std::abs(box[2 * i]) + std::abs(box[2 * i + 1]) + (box[2 * i + 1] - box[2 * i])) + 1e-12;
          box[2 * i] -= hair;
          box[2 * i + 1] += hair;
        }
        return true;
      }

      // What both passes read: the streamlines, their points, the candidate points and where
      // a point's voxel is.
      struct PassInput
      {
        Tractogram::CellIds cells;
        const Tractogram::PointCoordinates &coordinates;
        const IdBits &candidates;
        const IdBits &voxels;
        const VoxelFinder &finder;
      };

      // The point pass: the streamlines with a candidate point in a marked voxel (and, with an
      // area, inside that area, bounds included), and those whose first or last point is one.
      void PointPass(const PassInput &in, const double *area, SelectedByROIFiberIndexes &hits)
      {
        std::vector<Word> &touched = WordsOfSet(hits.touched, in.cells.cells);
        std::vector<Word> &first = WordsOfSet(hits.firstInside, in.cells.cells);
        std::vector<Word> &last = WordsOfSet(hits.lastInside, in.cells.cells);
        in.cells.Visit(
          [&](const auto *offsets, const auto *connectivity)
          {
            Tractogram::ParallelFor(
              in.cells.cells, StreamlinesPerBlock,
              [&](std::int64_t begin, std::int64_t end)
              {
                const VoxelFinder finder = in.finder;
                for (std::int64_t s = begin; s < end; ++s)
                {
                  const auto *ids = connectivity + offsets[s];
                  const std::int64_t count = offsets[s + 1] - offsets[s];
                  bool isTouched = false;
                  bool isFirst = false;
                  bool isLast = false;
                  for (std::int64_t j = 0; j < count; ++j)
                  {
                    if (!in.candidates.Test(static_cast<std::uint64_t>(ids[j])))
                      continue;
                    double p[3];
                    in.coordinates(ids[j], p);
                    if (area && !(area[0] <= p[0] && p[0] <= area[1] && area[2] <= p[1] && p[1] <= area[3] &&
                                  area[4] <= p[2] && p[2] <= area[5]))
                      continue;
                    VoxelKey key;
                    if (!finder.Find(p, key) || !in.voxels.Test(key))
                      continue;
                    isTouched = true;
                    // a point counts at its first place along the streamline
                    if (j == 0)
                      isFirst = true;
                    if (j == count - 1 && std::find(ids, ids + j, ids[j]) == ids + j)
                      isLast = true;
                  }
                  const Word bit = Word(1) << (s % 64);
                  if (isTouched)
                    touched[s / 64] |= bit;
                  if (isFirst)
                    first[s / 64] |= bit;
                  if (isLast)
                    last[s / 64] |= bit;
                }
              });
          });
      }

      // The segment pass: adds to hits.touched the streamlines, not touched yet, with a candidate
      // point in a marked voxel whose segment to the previous or the next point crosses the
      // surface.
      void SegmentPass(const PassInput &in, vtkPolyData *surface, SelectedByROIFiberIndexes &hits)
      {
        std::vector<Word> &touched = WordsOfSet(hits.touched, in.cells.cells);
        LocatorPool pool(surface);
        in.cells.Visit(
          [&](const auto *offsets, const auto *connectivity)
          {
            Tractogram::ParallelFor(
              in.cells.cells, StreamlinesPerBlock,
              [&](std::int64_t begin, std::int64_t end)
              {
                LocatorPool::Entry entry;
                for (std::int64_t s = begin; s < end; ++s)
                {
                  const Word bit = Word(1) << (s % 64);
                  if (touched[s / 64] & bit)
                    continue;
                  const auto *ids = connectivity + offsets[s];
                  const std::int64_t count = offsets[s + 1] - offsets[s];
                  for (std::int64_t j = 0; j < count; ++j)
                  {
                    if (!in.candidates.Test(static_cast<std::uint64_t>(ids[j])))
                      continue;
                    double p[3];
                    in.coordinates(ids[j], p);
                    VoxelKey key;
                    if (!in.finder.Find(p, key) || !in.voxels.Test(key))
                      continue;
                    if (!entry.locator)
                      entry = pool.Take();
                    // the segments from the previous point and to the next one
                    double q[3];
                    bool crosses = false;
                    if (j > 0)
                    {
                      in.coordinates(ids[j - 1], q);
                      crosses = IsIntersected(entry.locator, q, p, entry.cell);
                    }
                    if (!crosses && j + 1 < count)
                    {
                      in.coordinates(ids[j + 1], q);
                      crosses = IsIntersected(entry.locator, p, q, entry.cell);
                    }
                    if (crosses)
                    {
                      touched[s / 64] |= bit;
                      break;
                    }
                  }
                }
                if (entry.locator)
                  pool.Give(std::move(entry));
              });
          });
      }

      // Reads the streamlines of a poly data; false when it has none.
      bool HasStreamlines(vtkPolyData *polyData, Tractogram::CellIds &cells)
      {
        if (!polyData || !polyData->GetPoints())
          return false;
        cells = Tractogram::GetCellIds(polyData->GetLines());
        return cells.cells > 0;
      }

      // Replaces the sets of `result` by those of the hits.
      void SetResult(const SelectedByROIFiberIndexes &hits, Result &result)
      {
        Result computed(hits);
        result.anyPart = std::move(computed.anyPart);
        result.eitherEnd = std::move(computed.eitherEnd);
        result.bothEnds = std::move(computed.bothEnds);
        result.noEnd = std::move(computed.noEnd);
        result.precise = true;
      }
    } // namespace

    void SurfaceFiltering::Update(const mitk::FiberBundle *bundle, const DatasetFilteringData &data,
                                  const mitk::BaseData *region, Result &result)
    {
      if (!region || !bundle)
        return;

      mitk::Image::ConstPointer image;
      mitk::Surface::ConstPointer surface;
      bool isMask = false;
      if (const auto *mask = dynamic_cast<const mitk::Image *>(region))
      {
        image = mask;
        isMask = true;
      }
      else if (const auto *shape = dynamic_cast<const mitk::Surface *>(region))
      {
        // selection objects have a test of their own; a surface has voxels only on an anatomy
        if (dynamic_cast<const mitk::BoundingObject *>(region) || !anatomy)
          return;
        surface = shape;
        image = Surface::SurfaceToImage(anatomy, shape);
      }
      if (!image)
        return;

      VoxelKeySet inside;
      VoxelKeySet ring;
      bool fills = false;
      try
      {
        fills = PrepareSurface(data, image, inside, ring);
      }
      catch (const mitk::AccessByItkException &)
      {
        // not a 3D image of scalar voxels: not a region
        return;
      }

      SelectedByROIFiberIndexes hits;
      if (inside.isEmpty())
      {
        // no voxel, no ring: nothing is selected
        SetResult(hits, result);
        return;
      }
      // A mask's surface is made on its own grid, whatever the reference anatomy: resampled to a
      // coarser anatomy, a mask one voxel thin would thin out or vanish, and streamlines stepping
      // over it would be lost.
      if (isMask)
        surface = Surface::ImageToSurface(image, image);
      if (!surface)
        return;

      mitk::BaseGeometry *geometry = image->GetGeometry(0);
      mitk::BoundsArrayType bounds;
      mitk::BoundsArrayType grown;
      if (fills)
      {
        std::cout << "Mask almost fills the anatomy. You should reverse your mask.\n\n" << std::flush;
        // the box of the whole image, however it is turned
        bounds = grown = geometry->GetBoundsInWorld();
      }
      else
      {
        bounds = grown = surface->GetGeometry(0)->GetBoundsInWorld();
        // A region's surface may end short of its outer voxels (a surface's voxels are those whose
        // centres it holds, each reaching half a voxel beyond): the points of every set voxel are
        // looked for in the box of the voxels themselves.
        const std::uint64_t dims[3] = {dimX, dimY, dimZ};
        double box[6];
        if (SetVoxelsBox(inside, dims, geometry, box))
          for (unsigned int i = 0; i < 3; ++i)
          {
            bounds[2 * i] = box[2 * i];
            bounds[2 * i + 1] = box[2 * i + 1];
            grown[2 * i] = std::min(grown[2 * i], box[2 * i]);
            grown[2 * i + 1] = std::max(grown[2 * i + 1], box[2 * i + 1]);
          }
        for (unsigned int i = 0; i < 3; ++i)
        {
          grown[2 * i] -= data.tolerance;
          grown[2 * i + 1] += data.tolerance;
        }
      }

      vtkOctreePointLocator *octree = data.GetOctree();
      vtkPolyData *polyData = bundle->GetFiberPolyData();
      Tractogram::CellIds cells;
      if (octree && HasStreamlines(polyData, cells))
      {
        // one search over the grown area: the points of the exact area are among them
        double exactArea[6];
        double nearArea[6];
        for (unsigned int i = 0; i < 6; ++i)
        {
          exactArea[i] = bounds[i];
          nearArea[i] = grown[i];
        }
        IdBits candidates(0);
        {
          auto nearby = vtkSmartPointer<vtkIdTypeArray>::New();
          FindPointsInArea(octree, nearArea, nearby, true);
          candidates = MarkPoints(nearby, polyData->GetNumberOfPoints());
        }
        const Tractogram::PointCoordinates coordinates(polyData->GetPoints());
        const std::uint64_t dims[3] = {dimX, dimY, dimZ};
        const VoxelFinder finder(geometry, dims);
        const IdBits insideVoxels = MarkVoxels(inside, dimX * dimY * dimZ);
        PointPass({cells, coordinates, candidates, insideVoxels, finder}, exactArea, hits);
        vtkPolyData *shape = surface->GetVtkPolyData(0);
        if (!ring.isEmpty() && shape && shape->GetNumberOfCells() > 0)
        {
          const IdBits ringVoxels = MarkVoxels(ring, dimX * dimY * dimZ);
          SegmentPass({cells, coordinates, candidates, ringVoxels, finder}, shape, hits);
        }
      }
      SetResult(hits, result);
    }

    bool SurfaceFiltering::PrepareSurface(const DatasetFilteringData &data, const mitk::Image *image,
                                          VoxelKeySet &inside, VoxelKeySet &ring)
    {
      bool fills = false;
      std::uint64_t dims[3] = {0, 0, 0};
      AccessFixedDimensionByItk_n(image, PrepareVoxels, 3, (data.tolerance, inside, ring, dims, fills));
      dimX = dims[0];
      dimY = dims[1];
      dimZ = dims[2];
      return fills;
    }

    SelectedByROIFiberIndexes SurfaceFiltering::FibersWithPointsInSurface(vtkPolyData *polyData,
                                                                          vtkIdTypeArray *pointIds,
                                                                          const VoxelKeySet &inside,
                                                                          mitk::BaseGeometry *geometry)
    {
      SelectedByROIFiberIndexes hits;
      Tractogram::CellIds cells;
      if (!pointIds || !geometry || inside.isEmpty() || !HasStreamlines(polyData, cells))
        return hits;
      const IdBits candidates = MarkPoints(pointIds, polyData->GetNumberOfPoints());
      const IdBits voxels = MarkVoxels(inside, dimX * dimY * dimZ);
      const std::uint64_t dims[3] = {dimX, dimY, dimZ};
      const VoxelFinder finder(geometry, dims);
      const Tractogram::PointCoordinates coordinates(polyData->GetPoints());
      PointPass({cells, coordinates, candidates, voxels, finder}, nullptr, hits);
      return hits;
    }

    void SurfaceFiltering::DetectIntersectionsWithSurface(vtkPolyData *polyData, SelectedByROIFiberIndexes &hits,
                                                          vtkIdTypeArray *pointIds, const mitk::Surface *surface,
                                                          const VoxelKeySet &ring, mitk::BaseGeometry *geometry)
    {
      Tractogram::CellIds cells;
      if (!pointIds || !surface || !geometry || ring.isEmpty() || !HasStreamlines(polyData, cells))
        return;
      vtkPolyData *shape = surface->GetVtkPolyData(0);
      if (!shape || shape->GetNumberOfCells() == 0)
        return;
      const IdBits candidates = MarkPoints(pointIds, polyData->GetNumberOfPoints());
      const IdBits voxels = MarkVoxels(ring, dimX * dimY * dimZ);
      const std::uint64_t dims[3] = {dimX, dimY, dimZ};
      const VoxelFinder finder(geometry, dims);
      const Tractogram::PointCoordinates coordinates(polyData->GetPoints());
      SegmentPass({cells, coordinates, candidates, voxels, finder}, shape, hits);
    }
  } // namespace Fiber
} // namespace Zelto
