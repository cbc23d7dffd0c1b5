/*
 * Keeps a tractogram as VTK poly data in one form: float points, line cells only, and each
 * streamline's point ids running consecutively. Initialize and UpdateFiberGeometry run Normalize,
 * AdoptColors, ComputeLengths, UpdateBounds and the statistics in that order, and the later steps
 * read the raw point buffer and cell offsets directly. Per-point RGBA colours by local direction
 * can be deferred. While no caller holds the colour array and the connectivity runs 0, 1, 2, ...,
 * the array is emptied and GetPointColors computes colours on demand; HoldColors fills it once it
 * is handed out. A streamline of one point is stored as two equal points, and its id is kept in
 * the sorted m_SinglePointFibers, which ExportDataTo turns back into one point. Edits such as
 * Shuffle, Resample and MirrorFibers fire FiberBundleChangeEvent before changing the data and mark
 * the 2D and 3D update times after.
 */
#include "mitkFiberBundle.h"

#include <mitkLog.h>

#include "ColorByte.h"
#include "LargeArrays.h"

#include <mitkException.h>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkIdTypeArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>
#include <random>
#include <type_traits>

namespace mitk
{
  itkEventMacroDefinition(FiberBundleChangeEvent, itk::AnyEvent);

  namespace
  {
    // Guards the one engine shared by all bundles, so seeding and shuffling from several threads
    // do not interleave.
    std::mutex randomMutex;

    std::mt19937 &RandomEngine()
    {
      // The fixed seed 0 makes Shuffle produce the same sequence of permutations on every run
      // until SetRandomSeed is called.
      static std::mt19937 engine(0);
      return engine;
    }

    // Calls f(id, first point id, point count, point ids) for every cell, reading the cell
    // array's offsets and connectivity in place. The first point id of an empty cell is 0.
    template <class F>
    void ForEachCell(vtkCellArray *cells, F &&f)
    {
      if (!cells)
        return;
      const vtkIdType numCells = cells->GetNumberOfCells();
      auto visit = [&](const auto *offsets, const auto *connectivity)
      {
        for (vtkIdType i = 0; i < numCells; ++i)
        {
          // Cell i spans connectivity[offsets[i]] up to connectivity[offsets[i + 1]]; e.g. offsets
          // 0, 3, 5 give cell 1 the ids at 3 and 4, count 2.
          const vtkIdType begin = offsets[i];
          const vtkIdType end = offsets[i + 1];
          f(i, begin < end ? static_cast<vtkIdType>(connectivity[begin]) : vtkIdType(0), end - begin,
            connectivity + begin);
        }
      };
      // With no cell there is nothing to visit, and the offset and connectivity pointers are never
      // taken.
      if (numCells == 0)
        return;
      // Offsets and connectivity are held either as 32-bit or as 64-bit ids. The generic lambda is
      // instantiated for each, so the loop reads the stored values without a conversion call per
      // id.
      if (cells->IsStorage64Bit())
        visit(cells->GetOffsetsArray64()->GetPointer(0), cells->GetConnectivityArray64()->GetPointer(0));
      else
        visit(cells->GetOffsetsArray32()->GetPointer(0), cells->GetConnectivityArray32()->GetPointer(0));
    }

    // Streamlines and points per block of the work split over the cores.
    constexpr std::int64_t CellGrain = 4096;
    // That is 262144 points per block.
    constexpr std::int64_t PointGrain = 1 << 18;

    // ForEachCell on every core, in blocks of cells: f may write only what belongs to its cell.
    template <class F>
    void ForEachCellInParallel(vtkCellArray *cells, F &&f)
    {
      const Zelto::Tractogram::CellIds cellIds = Zelto::Tractogram::GetCellIds(cells);
      // Blocks of CellGrain cells run at the same time, so f must not write state shared between
      // cells, or must do so atomically.
      cellIds.Visit(
        [&](const auto *offsets, const auto *connectivity)
        {
          Zelto::Tractogram::ParallelFor(
            cellIds.cells, CellGrain,
            [&](std::int64_t begin, std::int64_t end)
            {
              for (vtkIdType i = begin; i < end; ++i)
              {
                const vtkIdType from = offsets[i];
                const vtkIdType to = offsets[i + 1];
                f(i, from < to ? static_cast<vtkIdType>(connectivity[from]) : vtkIdType(0), to - from,
                  connectivity + from);
              }
            });
        });
    }

    // Poly-lines only, each of at least two points with consecutive ids inside the point range,
    // float points.
    bool IsNormalized(vtkPolyData *polyData)
    {
      vtkPoints *points = polyData->GetPoints();
      if (!points || !vtkFloatArray::FastDownCast(points->GetData()) || !polyData->GetLines())
        return false;
      if (polyData->GetNumberOfVerts() > 0 || polyData->GetNumberOfPolys() > 0 || polyData->GetNumberOfStrips() > 0)
        return false;
      const vtkIdType numPoints = points->GetNumberOfPoints();
      // Every block only ever sets the flag to false, so relaxed ordering is enough. Each block
      // checks it first so that work stops soon after any line fails.
      std::atomic<bool> ok{true};
      ForEachCellInParallel(polyData->GetLines(),
                  [&](vtkIdType, vtkIdType first, vtkIdType count, const auto *ids)
                  {
                    if (!ok.load(std::memory_order_relaxed))
                      return;
                    // The last test catches a line running past the last point; e.g. with 10
                    // points, a line starting at 8 with 3 points would need point 10.
                    if (count < 2 || first < 0 || first + count > numPoints)
                    {
                      ok = false;
                      return;
                    }
                    for (vtkIdType k = 1; k < count; ++k)
                    {
                      // Ids must run first, first + 1, ...; a line with ids 4, 5, 7, or one that
                      // goes back over a point, sends the bundle to the rebuild in Normalize.
                      if (static_cast<vtkIdType>(ids[k]) != first + k)
                      {
                        ok = false;
                        return;
                      }
                    }
                  });
      return ok;
    }

    // A new array of the same kind, name and component count holding the tuples `ids` of
    // `array`, in that order.
    vtkSmartPointer<vtkAbstractArray> GatherTuples(vtkAbstractArray *array, vtkIdList *ids)
    {
      vtkSmartPointer<vtkAbstractArray> gathered;
      // NewInstance keeps the concrete array type (float, id, string, ...), so GetTuples can copy
      // between arrays of the same kind.
      gathered.TakeReference(array->NewInstance());
      gathered->SetName(array->GetName());
      gathered->SetNumberOfComponents(array->GetNumberOfComponents());
      gathered->SetNumberOfTuples(ids->GetNumberOfIds());
      // Tuple k of the result is tuple ids[k] of the source; e.g. ids 2, 0 give an array whose
      // first tuple is old tuple 2.
      array->GetTuples(ids, gathered);
      return gathered;
    }

    // |d| / ||d|| as RGB, white for a zero vector and for one that is not finite.
    void DirectionColor(double dx, double dy, double dz, unsigned char *rgba)
    {
      const double norm = std::sqrt(dx * dx + dy * dy + dz * dz);
      // A NaN norm fails norm > 0, so NaN and infinite directions also end up white. E.g. d = (3,
      // 0, 4) has norm 5 and gives about (153, 0, 204, 255).
      if (norm > 0.0 && norm < std::numeric_limits<double>::infinity())
      {
        const double scale = 255.0 / norm;
        rgba[0] = ColorByte(std::abs(dx) * scale);
        rgba[1] = ColorByte(std::abs(dy) * scale);
        rgba[2] = ColorByte(std::abs(dz) * scale);
      }
      else
      {
        rgba[0] = rgba[1] = rgba[2] = 255;
      }
      rgba[3] = 255;
    }

    // The colour by local direction of point k of the `count` points of a streamline from `q`:
    // central difference inside, one-sided at the ends.
    void PointDirectionColor(const float *q, vtkIdType k, vtkIdType count, unsigned char *rgba)
    {
      // At k = 0, a is the point itself and b is the next point; at the last point, a is the
      // previous point and b is the point itself. A streamline of one point gives a zero
      // difference and so white.
      const float *a = q + 3 * (k > 0 ? k - 1 : 0);
      const float *b = q + 3 * (k + 1 < count ? k + 1 : count - 1);
      DirectionColor(b[0] - a[0], b[1] - a[1], b[2] - a[2], rgba);
    }

    // Room for `count` more values at the end of an AOS array (its capacity grows geometrically).
    template <class TArray>
    auto *AppendValues(TArray *array, vtkIdType count)
    {
      // WritePointer grows the value count by `count` and returns the first new slot. The caller
      // must fill every one of them.
      return array->WritePointer(array->GetNumberOfValues(), count);
    }

    // The length of the segments between finite points, each taken in double precision: a
    // segment to a point that is not finite has no length to add.
    double FiniteSegmentsLength(const float *q, vtkIdType count)
    {
      double length = 0.0;
      // This is used only when the plain sum is not finite: there, one NaN point or an overflow
      // spoils the whole length, while here each bad segment is skipped. E.g. (0,0,0), (NaN,0,0),
      // (0,0,3), (0,0,4) give 1.
      for (vtkIdType k = 1; k < count; ++k, q += 3)
      {
        const double dx = static_cast<double>(q[3]) - q[0];
        const double dy = static_cast<double>(q[4]) - q[1];
        const double dz = static_cast<double>(q[5]) - q[2];
        const double segment = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (std::isfinite(segment))
          length += segment;
      }
      return length;
    }

    bool AllFinite(const float *coordinates, vtkIdType points)
    {
      return std::all_of(coordinates, coordinates + 3 * points, [](float v) { return std::isfinite(v); });
    }

    // Whether two points are within the tolerance, or hold the same values where they are not
    // finite (NaN matching NaN).
    bool SamePoint(const float *a, const float *b, double squaredTolerance)
    {
      const double dx = static_cast<double>(a[0]) - b[0];
      const double dy = static_cast<double>(a[1]) - b[1];
      const double dz = static_cast<double>(a[2]) - b[2];
      // A non-finite coordinate makes the distance NaN or infinite, and then this test fails. The
      // loop below then accepts equal infinities and NaN against NaN, but needs the finite
      // coordinates to be exactly equal.
      if (dx * dx + dy * dy + dz * dz <= squaredTolerance)
        return true;
      for (int d = 0; d < 3; ++d)
        if (!(a[d] == b[d] || (std::isnan(a[d]) && std::isnan(b[d]))))
          return false;
      return true;
    }

    // Catmull-Rom point between p1 (u = 0) and p2 (u = 1).
    inline double CatmullRom(double p0, double p1, double p2, double p3, double u)
    {
      // This is the uniform Catmull-Rom form: u = 0 gives p1 and u = 1 gives p2. E.g. p = 0, 1, 2,
      // 3 and u = 0.5 give 1.5.
      return 0.5 * (2.0 * p1 + (p2 - p0) * u + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * u * u +
                    (3.0 * p1 - p0 - 3.0 * p2 + p3) * u * u * u);
    }
  } // namespace

  vtkSmartPointer<vtkUnsignedCharArray> FiberBundle::GetNewColorArray(std::uint64_t n)
  {
    auto colors = vtkSmartPointer<vtkUnsignedCharArray>::New();
    colors->SetName(COLOR_ARRAY_NAME);
    colors->SetNumberOfComponents(4);
    // Allocate only reserves 4n values; the array still holds zero tuples until the caller sets
    // them.
    colors->Allocate(static_cast<vtkIdType>(4 * n));
    return colors;
  }

  QString FiberBundle::Filter()
  {
    return QStringLiteral(
      "Tractograms (*.trk *.tck *.fib *.vtk);;TrackVis (*.trk);;MRtrix (*.tck);;VTK poly data (*.fib *.vtk)");
  }

  void FiberBundle::SetRandomSeed(unsigned int seed)
  {
    std::lock_guard<std::mutex> lock(randomMutex);
    // Seeding under the lock keeps it from happening halfway through a Shuffle drawing from the
    // engine.
    RandomEngine().seed(seed);
  }

  FiberBundle::FiberBundle() { Initialize(nullptr); }

  FiberBundle::FiberBundle(vtkPolyData *polyData) { Initialize(polyData); }

  FiberBundle::FiberBundle(vtkCellArray *lines, vtkPoints *points, vtkUnsignedCharArray *colors)
  {
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    if (points)
      polyData->SetPoints(points);
    if (lines)
      polyData->SetLines(lines);
    if (colors)
    {
      // The check comes before anything reaches the point data. The given array itself is renamed,
      // and the caller sees that name too.
      if (colors->GetNumberOfComponents() != 4)
        mitkThrow() << "A fiber colour array needs 4 components, not " << colors->GetNumberOfComponents();
      colors->SetName(COLOR_ARRAY_NAME);
      polyData->GetPointData()->AddArray(colors);
    }
    Initialize(polyData);
  }

  FiberBundle::FiberBundle(const FiberBundle &other)
    : BaseData(other),
      m_FiberPolyData(vtkSmartPointer<vtkPolyData>::New()),
      m_SinglePointFibers(other.m_SinglePointFibers),
      m_FiberLengths(other.m_FiberLengths),
      m_MaxFiberLengthAll(other.m_MaxFiberLengthAll),
      m_MinFiberLength(other.m_MinFiberLength),
      m_MaxFiberLength(other.m_MaxFiberLength),
      m_MeanFiberLength(other.m_MeanFiberLength),
      m_MedianFiberLength(other.m_MedianFiberLength),
      m_LengthStDev(other.m_LengthStDev),
      m_LocalDirectionColors(other.m_LocalDirectionColors),
      m_DrawAll(other.m_DrawAll)
  {
    // DeepCopy copies points, cells and arrays, so later edits to either bundle do not reach the
    // other.
    m_FiberPolyData->DeepCopy(other.m_FiberPolyData);
    if (!other.HoldsFiberColors())
    {
      // the copy's colours wait as the original's do
      m_FiberColors = GetNewColorArray(0);
      m_ColorsDeferred = true;
    }
    else
      m_FiberColors = vtkUnsignedCharArray::SafeDownCast(m_FiberPolyData->GetPointData()->GetAbstractArray(COLOR_ARRAY_NAME));
    // Held colours that did not come through as a 4-component colour array in the copied point
    // data are copied from the original's m_FiberColors and added, so the copy's held colours sit
    // in its point data.
    if (!m_ColorsDeferred && (!m_FiberColors || m_FiberColors->GetNumberOfComponents() != 4))
    {
      m_FiberColors = GetNewColorArray(0);
      m_FiberColors->DeepCopy(other.m_FiberColors);
      m_FiberColors->SetName(COLOR_ARRAY_NAME);
      m_FiberPolyData->GetPointData()->AddArray(m_FiberColors);
    }
    m_FiberPolyData->BuildCells();
    // Recording the time after setup stops GetMTime from counting the copy's own construction as
    // an outside change.
    m_SeenPolyDataMTime = m_FiberPolyData->GetMTime();
    m_UpdateTime2D.Modified();
    m_UpdateTime3D.Modified();
  }

  FiberBundle::~FiberBundle() = default;

  void FiberBundle::Initialize(vtkPolyData *polyData)
  {
    // A null poly data gives an empty bundle. A given one is used in place and is not copied, so
    // Normalize may rewrite the caller's object.
    m_FiberPolyData = polyData ? polyData : vtkSmartPointer<vtkPolyData>::New().GetPointer();
    GetGeometry()->SetIdentity();
    // Cleared so that AdoptColors keeps a colour array found in the poly data. Only when none is
    // found does it switch to direction colours.
    m_LocalDirectionColors = false;
    // Normalize comes first: AdoptColors fits the colours to the rebuilt points, and lengths,
    // bounds and statistics read the point buffer, which is float only after Normalize.
    Normalize();
    AdoptColors();
    ComputeLengths();
    UpdateBounds();
    // The qualified name calls this class's UpdateStatistics without virtual dispatch.
    FiberBundle::UpdateStatistics();
    // BuildCells prepares the cell lookup for the final cells; Normalize deletes the old one.
    m_FiberPolyData->BuildCells();
    m_SeenPolyDataMTime = m_FiberPolyData->GetMTime();
    m_UpdateTime2D.Modified();
    m_UpdateTime3D.Modified();
  }

  void FiberBundle::Normalize()
  {
    vtkPolyData *polyData = m_FiberPolyData;
    // Already in the right form: only the single-point marks are checked against the present
    // points.
    if (IsNormalized(polyData))
    {
      CheckSinglePointFibers();
      return;
    }

    vtkPoints *oldPoints = polyData->GetPoints();
    const vtkIdType numOldPoints = oldPoints ? oldPoints->GetNumberOfPoints() : 0;
    vtkCellArray *oldLines = polyData->GetLines();
    const vtkIdType numLines = oldLines ? oldLines->GetNumberOfCells() : 0;
    const vtkIdType numVerts = polyData->GetNumberOfVerts();

    // The point ids of every line in order, dropping ids outside the points, and the lines that
    // keep a point: VTK takes no line of one point, so a single point is taken twice and marked.
    // A line marked before stays marked while it holds its two points.
    std::vector<vtkIdType> pointIds;
    pointIds.reserve(static_cast<std::size_t>(oldLines ? oldLines->GetNumberOfConnectivityIds() : 0));
    std::vector<vtkIdType> keptIds;
    std::vector<vtkIdType> ends(1, 0);
    std::vector<vtkIdType> markedBefore;
    markedBefore.swap(m_SinglePointFibers);
    ForEachCell(oldLines,
                [&](vtkIdType id, vtkIdType, vtkIdType count, const auto *ids)
                {
                  const std::size_t start = pointIds.size();
                  for (vtkIdType k = 0; k < count; ++k)
                  {
                    const auto pointId = static_cast<vtkIdType>(ids[k]);
                    // Ids outside the old points are dropped, so a line that refers to missing
                    // points keeps only the points that exist.
                    if (pointId >= 0 && pointId < numOldPoints)
                      pointIds.push_back(pointId);
                  }
                  const std::size_t found = pointIds.size() - start;
                  // A line with no valid point is left out, and keptIds never takes it, so its
                  // cell data goes with it.
                  if (found == 0)
                    return;
                  const auto newId = static_cast<vtkIdType>(keptIds.size());
                  if (found == 1)
                  {
                    pointIds.push_back(pointIds.back());
                    m_SinglePointFibers.push_back(newId);
                  }
                  else if (found == 2 && std::binary_search(markedBefore.begin(), markedBefore.end(), id))
                    m_SinglePointFibers.push_back(newId);
                  keptIds.push_back(numVerts + id);
                  ends.push_back(static_cast<vtkIdType>(pointIds.size()));
                });
    auto order = vtkSmartPointer<vtkIdList>::New();
    order->SetNumberOfIds(static_cast<vtkIdType>(pointIds.size()));
    std::copy(pointIds.begin(), pointIds.end(), order->GetPointer(0));
    auto kept = vtkSmartPointer<vtkIdList>::New();
    kept->SetNumberOfIds(static_cast<vtkIdType>(keptIds.size()));
    std::copy(keptIds.begin(), keptIds.end(), kept->GetPointer(0));
    const auto numKept = static_cast<vtkIdType>(keptIds.size());
    if (numKept < numLines)
      MITK_WARN("ZeltoBundle") << numLines - numKept
                               << " streamline(s) without points left out; the streamlines after them move up in"
                                  " numbering.";
    const vtkIdType numPoints = order->GetNumberOfIds();
    vtkSmartPointer<vtkDataArray> offsets = Zelto::Tractogram::NewIdArray(numPoints);
    // There are numKept + 1 offsets, because ends starts with 0 and gains one end per kept line;
    // e.g. kept lines of 3 and 2 points give 0, 3, 5.
    offsets->SetNumberOfTuples(numKept + 1);
    {
      const Zelto::Tractogram::IdWriter setOffset(offsets);
      for (std::size_t i = 0; i < ends.size(); ++i)
        setOffset(static_cast<vtkIdType>(i), ends[i]);
    }

    auto coordinates = vtkSmartPointer<vtkFloatArray>::New();
    coordinates->SetNumberOfComponents(3);
    coordinates->SetNumberOfTuples(numPoints);
    float *out = coordinates->GetPointer(0);
    // Float points are copied 12 bytes at a time. Any other type goes through GetPoint as double
    // and is narrowed to float.
    if (auto *floats = vtkFloatArray::FastDownCast(oldPoints ? oldPoints->GetData() : nullptr))
    {
      // With no old points, pointIds is empty, so the null pointer is never read.
      const float *in = numOldPoints > 0 ? floats->GetPointer(0) : nullptr;
      for (vtkIdType i = 0; i < numPoints; ++i)
        std::memcpy(out + 3 * i, in + 3 * pointIds[static_cast<std::size_t>(i)], 3 * sizeof(float));
    }
    else
    {
      for (vtkIdType i = 0; i < numPoints; ++i)
      {
        double p[3];
        oldPoints->GetPoint(order->GetId(i), p);
        out[3 * i] = static_cast<float>(p[0]);
        out[3 * i + 1] = static_cast<float>(p[1]);
        out[3 * i + 2] = static_cast<float>(p[2]);
      }
    }

    // Point data follows its points; arrays that do not cover every point are dropped.
    auto pointData = vtkSmartPointer<vtkPointData>::New();
    vtkPointData *oldPointData = polyData->GetPointData();
    for (int a = 0; a < oldPointData->GetNumberOfArrays(); ++a)
    {
      vtkAbstractArray *array = oldPointData->GetAbstractArray(a);
      // An array with fewer tuples than the old points cannot supply a tuple for every gathered
      // id, so it is dropped.
      if (array && array->GetNumberOfTuples() >= numOldPoints)
        pointData->AddArray(GatherTuples(array, order));
    }

    // Cell data of the kept lines; the cell ids of lines follow those of the vertices.
    if (numVerts > 0 || numKept < numLines)
    {
      auto cellData = vtkSmartPointer<vtkCellData>::New();
      vtkCellData *oldCellData = polyData->GetCellData();
      for (int a = 0; a < oldCellData->GetNumberOfArrays(); ++a)
      {
        vtkAbstractArray *array = oldCellData->GetAbstractArray(a);
        // An array must cover every vertex and line so that each kept id has a tuple.
        if (array && array->GetNumberOfTuples() >= numVerts + numLines)
          cellData->AddArray(GatherTuples(array, kept));
      }
      // ShallowCopy replaces the arrays held by the existing cell data object.
      polyData->GetCellData()->ShallowCopy(cellData);
    }

    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetData(coordinates);
    vtkSmartPointer<vtkCellArray> lines = Zelto::Tractogram::ConsecutiveCells(offsets);
    polyData->SetPoints(points);
    polyData->SetVerts(vtkSmartPointer<vtkCellArray>::New());
    polyData->SetLines(lines);
    polyData->SetPolys(vtkSmartPointer<vtkCellArray>::New());
    polyData->SetStrips(vtkSmartPointer<vtkCellArray>::New());
    polyData->GetPointData()->ShallowCopy(pointData);
    // DeleteCells drops the cell lookup built for the old cells; the callers rebuild it with
    // BuildCells.
    polyData->DeleteCells();
    // Marks carried over from markedBefore are checked again, because the two points of a line may
    // no longer match.
    CheckSinglePointFibers();
  }

  // A mark stays only while its line exists, has two points, and the two hold the same
  // coordinates. Any edit that separates them drops the mark.
  void FiberBundle::CheckSinglePointFibers()
  {
    if (m_SinglePointFibers.empty())
      return;
    vtkCellArray *lines = m_FiberPolyData->GetLines();
    const vtkIdType numLines = lines ? lines->GetNumberOfCells() : 0;
    const float *p = GetPointBuffer();
    auto ids = vtkSmartPointer<vtkIdList>::New();
    const auto stale = [&](vtkIdType id)
    {
      if (id < 0 || id >= numLines)
        return true;
      lines->GetCellAtId(id, ids);
      // memcmp compares bits, so two copies of the same NaN still match, while 0 and -0 do not.
      return ids->GetNumberOfIds() != 2 ||
             std::memcmp(p + 3 * ids->GetId(0), p + 3 * ids->GetId(1), 3 * sizeof(float)) != 0;
    };
    m_SinglePointFibers.erase(std::remove_if(m_SinglePointFibers.begin(), m_SinglePointFibers.end(), stale),
                              m_SinglePointFibers.end());
  }

  bool FiberBundle::IsSinglePointFiber(vtkIdType id) const
  {
    // The binary search needs the marks sorted. Normalize adds them in rising new-id order, and
    // Shuffle sorts them again.
    return !m_SinglePointFibers.empty() &&
           std::binary_search(m_SinglePointFibers.begin(), m_SinglePointFibers.end(), id);
  }

  // Returns whether the array was changed. An array with exactly one tuple per point is left
  // alone.
  bool FiberBundle::FitColorsToPoints(vtkUnsignedCharArray *colors) const
  {
    const vtkIdType numPoints = m_FiberPolyData->GetNumberOfPoints();
    const vtkIdType had = colors->GetNumberOfTuples();
    if (had == numPoints)
      return false;
    // the second points of the single-point streamlines
    std::vector<vtkIdType> seconds;
    seconds.reserve(m_SinglePointFibers.size());
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (const vtkIdType id : m_SinglePointFibers)
    {
      m_FiberPolyData->GetLines()->GetCellAtId(id, ids);
      seconds.push_back(ids->GetId(1));
    }
    std::sort(seconds.begin(), seconds.end());
    seconds.erase(std::unique(seconds.begin(), seconds.end()), seconds.end());
    // An array made for the exported form, with one tuple per single-point streamline, lacks
    // exactly one tuple per distinct second point. It is spread out so that each second point
    // repeats its first point's colour. E.g. 5 points with single-point streamline (2,3) turn
    // tuples c0..c3 into c0, c1, c2, c2, c3.
    if (!seconds.empty() && had == numPoints - static_cast<vtkIdType>(seconds.size()))
    {
      // one tuple per point as the streamlines are handed out: the second point of each
      // single-point streamline takes the tuple of its first (Resize keeps the values, a
      // growing SetNumberOfTuples does not)
      colors->Resize(numPoints);
      colors->SetNumberOfTuples(numPoints);
      unsigned char *c = colors->GetPointer(0);
      // from the back: tuple `from` moves to point i (from <= i)
      vtkIdType from = had;
      std::size_t left = seconds.size();
      // Each write goes to position i and reads from a position at or below it that has not been
      // written yet, so no tuple is overwritten before it moves.
      for (vtkIdType i = numPoints - 1; i >= 0; --i)
      {
        if (left > 0 && seconds[left - 1] == i)
        {
          std::memcpy(c + 4 * i, c + 4 * (from - 1), 4);
          --left;
        }
        else
        {
          --from;
          std::memmove(c + 4 * i, c + 4 * from, 4);
        }
      }
      return true;
    }
    // colours that do not fit the points: white for the points without one
    colors->Resize(numPoints);
    colors->SetNumberOfTuples(numPoints);
    if (numPoints > had)
      std::fill(colors->GetPointer(4 * had), colors->GetPointer(0) + 4 * numPoints, 255);
    return true;
  }

  void FiberBundle::AdoptColors()
  {
    vtkPointData *pointData = m_FiberPolyData->GetPointData();
    auto *found = vtkUnsignedCharArray::SafeDownCast(pointData->GetAbstractArray(COLOR_ARRAY_NAME));
    // A colour-named array without 4 components cannot be drawn as RGBA, so it is removed and
    // treated as missing.
    if (found && found->GetNumberOfComponents() != 4)
    {
      pointData->RemoveArray(COLOR_ARRAY_NAME);
      found = nullptr;
    }
    if (found)
    {
      // an array put in the point data by someone else, who may keep it
      if (found != m_FiberColors.GetPointer())
        m_ColorsHandedOut = true;
      m_FiberColors = found;
      m_ColorsDeferred = false;
    }
    else
    {
      // No colours at all: a new empty array, with direction colouring to fill it or defer it.
      if (!m_FiberColors)
      {
        m_FiberColors = GetNewColorArray(0);
        m_LocalDirectionColors = true;
      }
      // A deferred array stays out of the point data until HoldColors fills it.
      if (!m_ColorsDeferred)
        pointData->AddArray(m_FiberColors);
    }

    // Direction colours are recomputed rather than fitted, since the points may have changed.
    if (m_LocalDirectionColors)
    {
      ColorFibersByLocalDirection();
      return;
    }
    if (FitColorsToPoints(m_FiberColors))
      ColorsChanged();
  }

  vtkSmartPointer<vtkPolyData> FiberBundle::GetFiberPolyData() const { return m_FiberPolyData; }

  int FiberBundle::GetNumFibers() const { return static_cast<int>(m_FiberPolyData->GetNumberOfLines()); }

  std::uint64_t FiberBundle::GetNumberOfPoints() const
  {
    return static_cast<std::uint64_t>(m_FiberPolyData->GetNumberOfPoints());
  }

  float FiberBundle::GetFiberLength(vtkIdType id) const
  {
    // An id outside the streamlines gives 0.
    return id >= 0 && id < static_cast<vtkIdType>(m_FiberLengths.size()) ? m_FiberLengths[id] : 0.0f;
  }

  vtkSmartPointer<vtkUnsignedCharArray> FiberBundle::GetFiberColors() const
  {
    std::lock_guard<std::mutex> lock(m_ColorsMutex);
    // HoldColors fills a deferred array first, so the caller never gets an empty one. After this,
    // ColorFibersByLocalDirection fills the array in place rather than deferring it.
    HoldColors();
    // whoever holds the array now may keep reading and writing it
    m_ColorsHandedOut = true;
    return m_FiberColors;
  }

  bool FiberBundle::HoldsFiberColors() const
  {
    std::lock_guard<std::mutex> lock(m_ColorsMutex);
    // Under the lock, so the answer does not race a concurrent HoldColors.
    return !m_ColorsDeferred;
  }

  void FiberBundle::HoldColors() const
  {
    if (!m_ColorsDeferred)
      return;
    // Called with m_ColorsMutex held. The flag is cleared in FillLocalDirectionColors before the
    // array is sized and filled.
    FillLocalDirectionColors();
    m_FiberColors->Modified();
  }

  void FiberBundle::FillLocalDirectionColors() const
  {
    m_ColorsDeferred = false;
    // One tuple per point; ComputeLocalDirectionColors writes every tuple, including white for
    // points outside any streamline.
    m_FiberColors->SetNumberOfTuples(m_FiberPolyData->GetNumberOfPoints());
    Zelto::Tractogram::AdviseHugePages(m_FiberColors);
    ComputeLocalDirectionColors(m_FiberColors->GetNumberOfTuples() > 0 ? m_FiberColors->GetPointer(0) : nullptr);
    vtkPointData *pointData = m_FiberPolyData->GetPointData();
    // The array is added again only when missing, so an array already in the point data keeps its
    // place.
    if (pointData->GetAbstractArray(COLOR_ARRAY_NAME) != m_FiberColors.GetPointer())
      pointData->AddArray(m_FiberColors);
  }

  bool FiberBundle::CoversPointsInOrder() const
  {
    vtkCellArray *lines = m_FiberPolyData->GetLines();
    const vtkIdType numPoints = m_FiberPolyData->GetNumberOfPoints();
    if (!lines)
      return numPoints == 0;
    // Each point can appear once and in order only if there is one connectivity id per point; e.g.
    // 5 points and 6 ids fail at once.
    if (lines->GetNumberOfConnectivityIds() != numPoints)
      return false;
    // the offsets only grow: the connectivity running 0, 1, 2, ... gives streamline i the points
    // from offset i to offset i + 1
    std::atomic<bool> ok{true};
    const Zelto::Tractogram::CellIds cellIds = Zelto::Tractogram::GetCellIds(lines);
    cellIds.Visit(
      [&](const auto *, const auto *connectivity)
      {
        Zelto::Tractogram::ParallelFor(numPoints, PointGrain,
                                       [&](std::int64_t begin, std::int64_t end)
                                       {
                                         // Connectivity k must equal k for every k: 0, 1, 2, 3
                                         // passes, while 0, 2, 1, 3 fails. Blocks stop once any
                                         // block has failed.
                                         for (std::int64_t k = begin; k < end && ok.load(std::memory_order_relaxed); ++k)
                                           if (static_cast<std::int64_t>(connectivity[k]) != k)
                                             ok = false;
                                       });
      });
    return ok;
  }

  // Writes 4 bytes per point of each run (first point, count) into rgba, one after another, run by
  // run. Points outside the bundle are white.
  void FiberBundle::GetPointColors(const std::vector<std::pair<vtkIdType, vtkIdType>> &runs, unsigned char *rgba) const
  {
    std::lock_guard<std::mutex> lock(m_ColorsMutex);
    const vtkIdType numPoints = m_FiberPolyData->GetNumberOfPoints();
    vtkCellArray *lines = m_FiberPolyData->GetLines();
    if (m_ColorsDeferred)
    {
      // the layout the colours were recorded for, checked again after a change of the lines
      bool inOrder = lines && lines->GetNumberOfConnectivityIds() == numPoints;
      // The full in-order scan runs only when the lines have changed since the last passing check.
      // A failing scan leaves the recorded time alone.
      if (inOrder && Zelto::Tractogram::CellsTime(lines) != m_CheckedLayoutTime)
      {
        inOrder = CoversPointsInOrder();
        if (inOrder)
          m_CheckedLayoutTime = Zelto::Tractogram::CellsTime(lines);
      }
      // Out of order, the offsets no longer locate a point's streamline, so the colours are
      // computed whole and held.
      if (!inOrder)
        HoldColors();
    }
    if (!m_ColorsDeferred)
    {
      // Tuples past the array or past the points are white.
      const vtkIdType available = std::min(m_FiberColors->GetNumberOfTuples(), numPoints);
      const unsigned char *from = available > 0 ? m_FiberColors->GetPointer(0) : nullptr;
      for (const auto &run : runs)
        for (vtkIdType point = run.first; point < run.first + run.second; ++point, rgba += 4)
        {
          if (point >= 0 && point < available)
            std::memcpy(rgba, from + 4 * point, 4);
          else
            std::fill(rgba, rgba + 4, 255);
        }
      return;
    }

    // Streamline i holds the points from offset i to offset i + 1.
    const float *p = GetPointBuffer();
    // Deferral is only in effect while the connectivity runs 0, 1, 2, ..., so the offsets alone
    // give each point's streamline.
    const vtkIdType numCells = lines->GetNumberOfCells();
    const Zelto::Tractogram::CellIds cellIds = Zelto::Tractogram::GetCellIds(lines);
    cellIds.Visit(
      [&](const auto *offsets, const auto *)
      {
        for (const auto &run : runs)
        {
          vtkIdType begin = 0;
          vtkIdType end = 0;
          for (vtkIdType point = run.first; point < run.first + run.second; ++point, rgba += 4)
          {
            if (point < 0 || point >= numPoints)
            {
              std::fill(rgba, rgba + 4, 255);
              continue;
            }
            // The located streamline is reused while the run stays inside it, so a run along one
            // streamline needs a single search.
            if (point < begin || point >= end)
            {
              // the last streamline starting at or before the point
              const auto *after = std::upper_bound(offsets, offsets + numCells + 1, point,
                                                   [](vtkIdType id, auto offset) { return id < static_cast<vtkIdType>(offset); });
              const auto cell = static_cast<vtkIdType>(after - offsets) - 1;
              begin = static_cast<vtkIdType>(offsets[cell]);
              end = static_cast<vtkIdType>(offsets[cell + 1]);
            }
            PointDirectionColor(p + 3 * begin, point - begin, end - begin, rgba);
          }
        }
      });
  }

  float *FiberBundle::GetPointBuffer() const
  {
    // Returns null when the points are not float or there are none. Callers depend on Normalize
    // having made them float.
    vtkPoints *points = m_FiberPolyData->GetPoints();
    auto *data = points ? vtkFloatArray::FastDownCast(points->GetData()) : nullptr;
    return data && data->GetNumberOfTuples() > 0 ? data->GetPointer(0) : nullptr;
  }

  void FiberBundle::SetColorArray(vtkSmartPointer<vtkUnsignedCharArray> colors)
  {
    // null: an array of our own, so that the one given before is left as it is
    const bool own = !colors;
    if (own)
      colors = GetNewColorArray(m_FiberPolyData->GetNumberOfPoints());
    if (colors->GetNumberOfComponents() != 4)
      mitkThrow() << "A fiber colour array needs 4 components, not " << colors->GetNumberOfComponents();
    colors->SetName(COLOR_ARRAY_NAME);
    vtkPointData *pointData = m_FiberPolyData->GetPointData();
    // The old colour array is taken out of the point data first, so only the new array holds the
    // name.
    pointData->RemoveArray(COLOR_ARRAY_NAME);
    pointData->AddArray(colors);
    m_FiberColors = colors;
    m_ColorsDeferred = false;
    // an array given is its giver's too; one of our own nobody holds yet
    m_ColorsHandedOut = !own;
    // An array of our own is filled by direction or deferred. A given array is fitted to the
    // points, padded with white, and kept as set colours.
    if (own)
      ColorFibersByLocalDirection();
    else
    {
      FitColorsToPoints(colors);
      m_LocalDirectionColors = false;
      ColorsChanged();
    }
  }

  void FiberBundle::ColorFibersByLocalDirection()
  {
    {
      std::lock_guard<std::mutex> lock(m_ColorsMutex);
      vtkPointData *pointData = m_FiberPolyData->GetPointData();
      vtkCellArray *lines = m_FiberPolyData->GetLines();
      // Deferral needs the in-order layout, because GetPointColors finds each point's streamline
      // through the offsets alone.
      if (!m_ColorsHandedOut && CoversPointsInOrder())
      {
        // Nobody holds the array: the colours are computed when they are asked for, those of the
        // points drawn by the mappers alone.
        m_FiberColors->SetNumberOfTuples(0);
        m_FiberColors->Squeeze();
        pointData->RemoveArray(COLOR_ARRAY_NAME);
        m_ColorsDeferred = true;
        m_CheckedLayoutTime = Zelto::Tractogram::CellsTime(lines);
      }
      else
        FillLocalDirectionColors();
    }
    m_LocalDirectionColors = true;
    // Run after the lock is released; it marks the colour array and both update times.
    ColorsChanged();
  }

  // `colors` needs 4 bytes for every point. Each block writes only the tuples of its own
  // streamline's point range.
  void FiberBundle::ComputeLocalDirectionColors(unsigned char *colors) const
  {
    const vtkIdType numPoints = m_FiberPolyData->GetNumberOfPoints();
    if (numPoints == 0)
      return;
    const float *p = GetPointBuffer();
    ForEachCellInParallel(m_FiberPolyData->GetLines(),
                          [&](vtkIdType, vtkIdType first, vtkIdType count, const auto *)
                          {
                            for (vtkIdType k = 0; k < count; ++k)
                              PointDirectionColor(p + 3 * first, k, count, colors + 4 * (first + k));
                          });
    vtkCellArray *lines = m_FiberPolyData->GetLines();
    const vtkIdType covered = lines ? lines->GetNumberOfConnectivityIds() : 0;
    // Fewer connectivity ids than points means some points belong to no streamline. Those points
    // would otherwise keep whatever bytes the array held.
    if (covered < numPoints)
    {
      // points of no streamline: white, unless a streamline already coloured them
      std::vector<bool> used(static_cast<std::size_t>(numPoints), false);
      // Marks the consecutive range of each streamline as used.
      ForEachCell(m_FiberPolyData->GetLines(),
                  [&](vtkIdType, vtkIdType first, vtkIdType count, const auto *)
                  { std::fill(used.begin() + first, used.begin() + first + count, true); });
      for (vtkIdType i = 0; i < numPoints; ++i)
        if (!used[static_cast<std::size_t>(i)])
          std::fill(colors + 4 * i, colors + 4 * i + 4, 255);
    }
  }

  void FiberBundle::ColorsChanged()
  {
    m_FiberColors->Modified();
    m_UpdateTime2D.Modified();
    m_UpdateTime3D.Modified();
  }

  void FiberBundle::ComputeLengths()
  {
    const vtkIdType numFibers = m_FiberPolyData->GetNumberOfLines();
    m_FiberLengths.assign(static_cast<std::size_t>(numFibers), 0.0f);
    const float *p = GetPointBuffer();
    float *lengths = m_FiberLengths.data();
    ForEachCellInParallel(m_FiberPolyData->GetLines(),
                [&](vtkIdType id, vtkIdType first, vtkIdType count, const auto *)
                {
                  double length = 0.0;
                  const float *q = p + 3 * first;
                  for (vtkIdType k = 1; k < count; ++k, q += 3)
                  {
                    const double dx = q[3] - q[0];
                    const double dy = q[4] - q[1];
                    const double dz = q[5] - q[2];
                    length += std::sqrt(dx * dx + dy * dy + dz * dz);
                  }
                  // A NaN or infinite sum is recomputed with the bad segments skipped.
                  if (!std::isfinite(length))
                    length = FiniteSegmentsLength(p + 3 * first, count);
                  // Clamped to the float maximum, so a huge finite double length does not turn
                  // into infinity as a float.
                  const float stored = static_cast<float>(std::min(length, double(std::numeric_limits<float>::max())));
                  lengths[id] = stored;
                });
    // Lengths are never negative, so 0 is the right start and also the result for a bundle without
    // streamlines.
    float longest = 0.0f;
    for (const float length : m_FiberLengths)
      longest = std::max(longest, length);
    m_MaxFiberLengthAll = longest;
  }

  void FiberBundle::FiniteBounds(double bounds[6]) const
  {
    // Along each axis, the range of the finite values: per block of points on every core, then
    // over the blocks in their order. An axis without a finite value has the range 0 to 0.
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Range
    {
      float low[3] = {inf, inf, inf};
      float high[3] = {-inf, -inf, -inf};

      void Add(int d, float value)
      {
        if (std::isfinite(value))
        {
          low[d] = std::min(low[d], value);
          high[d] = std::max(high[d], value);
        }
      }
    };
    const float *p = GetPointBuffer();
    const vtkIdType numPoints = p ? m_FiberPolyData->GetNumberOfPoints() : 0;
    // There is one Range per block, filled at index begin / PointGrain. Each block writes only its
    // own slot, and the merge below runs in block order.
    std::vector<Range> ranges(static_cast<std::size_t>((numPoints + PointGrain - 1) / PointGrain));
    Zelto::Tractogram::ParallelFor(numPoints, PointGrain,
                                   [&](std::int64_t begin, std::int64_t end)
                                   {
                                     Range range;
                                     for (const float *q = p + 3 * begin; q < p + 3 * end; q += 3)
                                       for (int d = 0; d < 3; ++d)
                                         range.Add(d, q[d]);
                                     ranges[static_cast<std::size_t>(begin / PointGrain)] = range;
                                   });
    Range all;
    for (const Range &range : ranges)
    {
      for (int d = 0; d < 3; ++d)
      {
        // An empty block's infinite limits fail the finite test in Add and so change nothing.
        all.Add(d, range.low[d]);
        all.Add(d, range.high[d]);
      }
    }
    for (int d = 0; d < 3; ++d)
    {
      // Low is at most high only if some finite value was added. An all-NaN x axis keeps inf >
      // -inf and gets the range 0 to 0.
      const bool any = all.low[d] <= all.high[d];
      bounds[2 * d] = any ? all.low[d] : 0.0;
      bounds[2 * d + 1] = any ? all.high[d] : 0.0;
    }
  }

  void FiberBundle::UpdateBounds()
  {
    double bounds[6];
    FiniteBounds(bounds);
    // The geometry takes the finite box, so NaN or infinite points do not spoil the bounds.
    if (BaseGeometry *geometry = GetGeometry())
      geometry->SetFloatBounds(bounds);
  }

  void FiberBundle::UpdateStatistics()
  {
    std::vector<vtkIdType> ids(m_FiberLengths.size());
    // Statistics over every streamline: the ids 0 up to the number of lengths.
    std::iota(ids.begin(), ids.end(), vtkIdType(0));
    ComputeStatistics(ids);
  }

  // Receives the new-to-old order after Shuffle; here it does nothing.
  void FiberBundle::StreamlinesReordered(const std::vector<vtkIdType> &) {}

  void FiberBundle::ComputeStatistics(const std::vector<vtkIdType> &ids)
  {
    std::vector<float> values;
    values.reserve(ids.size());
    const auto numFibers = static_cast<vtkIdType>(m_FiberLengths.size());
    // Ids outside the lengths are ignored, and a repeated id counts once per time it appears.
    for (const vtkIdType id : ids)
      if (id >= 0 && id < numFibers)
        values.push_back(m_FiberLengths[static_cast<std::size_t>(id)]);

    if (values.empty())
    {
      m_MinFiberLength = m_MaxFiberLength = m_MeanFiberLength = m_MedianFiberLength = m_LengthStDev = 0.0f;
      return;
    }
    // Summed in double, so adding many float lengths keeps its precision.
    double sum = 0.0;
    float smallest = values.front();
    float largest = values.front();
    for (const float v : values)
    {
      sum += v;
      smallest = std::min(smallest, v);
      largest = std::max(largest, v);
    }
    const double mean = sum / static_cast<double>(values.size());
    double squares = 0.0;
    for (const float v : values)
      squares += (v - mean) * (v - mean);

    const std::size_t half = values.size() / 2;
    // nth_element puts the half-th smallest value at half, with smaller or equal values before it.
    // For an even count, the largest of those is the other middle value. E.g. 4, 1, 3, 2 give 3
    // and 2, median 2.5.
    std::nth_element(values.begin(), values.begin() + half, values.end());
    double median = values[half];
    if (values.size() % 2 == 0)
      median = (median + *std::max_element(values.begin(), values.begin() + half)) / 2.0;

    m_MinFiberLength = smallest;
    m_MaxFiberLength = largest;
    m_MeanFiberLength = static_cast<float>(mean);
    m_MedianFiberLength = static_cast<float>(median);
    // Divides by n, not n - 1: the spread of the given lengths themselves. E.g. lengths 1 and 3
    // give 1.
    m_LengthStDev = static_cast<float>(std::sqrt(squares / static_cast<double>(values.size())));
  }

  // Used after coordinates change in place: lengths, bounds and statistics are recomputed, and the
  // colours are left as they are.
  void FiberBundle::PointsChanged()
  {
    if (vtkPoints *points = m_FiberPolyData->GetPoints())
      points->Modified();
    m_FiberPolyData->Modified();
    ComputeLengths();
    UpdateBounds();
    UpdateStatistics();
    m_UpdateTime2D.Modified();
    m_UpdateTime3D.Modified();
    Modified();
  }

  void FiberBundle::UpdateFiberGeometry()
  {
    // Normalize may give the poly data new points and cells
    InvokeEvent(FiberBundleChangeEvent());
    Normalize();
    AdoptColors();
    m_FiberPolyData->BuildCells();
    PointsChanged();
  }

  itk::ModifiedTimeType FiberBundle::GetMTime() const
  {
    const vtkMTimeType polyDataTime = m_FiberPolyData->GetMTime();
    // An outside change to the poly data shows as a new MTime. It is turned into a fresh time of
    // m_PolyDataChangeTime, so the bundle's time moves past it without calling Modified on the
    // bundle.
    if (polyDataTime != m_SeenPolyDataMTime)
    {
      m_SeenPolyDataMTime = polyDataTime;
      m_PolyDataChangeTime.Modified();
    }
    return std::max(Superclass::GetMTime(), m_PolyDataChangeTime.GetMTime());
  }

  // Appends the streamlines to the given lines, points and optional colours, renumbered after the
  // points already there. A single-point streamline goes out as its one point.
  void FiberBundle::ExportDataTo(vtkCellArray *lines, vtkPoints *points, vtkUnsignedCharArray *colors) const
  {
    if (!lines || !points)
      return;
    vtkCellArray *source = m_FiberPolyData->GetLines();
    const vtkIdType numCells = source->GetNumberOfCells();
    if (numCells == 0)
      return;
    // a single-point streamline goes as its one point
    const auto exported = [this](vtkIdType id, vtkIdType count)
    { return count == 2 && IsSinglePointFiber(id) ? vtkIdType(1) : count; };
    // Each mark drops one point; e.g. cells of 4, 2 (marked) and 3 ids give 9 - 1 = 8 points.
    const vtkIdType total =
      source->GetNumberOfConnectivityIds() - static_cast<vtkIdType>(m_SinglePointFibers.size());
    const float *p = GetPointBuffer();
    const vtkIdType base = points->GetNumberOfPoints();

    // points: contiguous runs copied whole
    if (auto *target = vtkFloatArray::FastDownCast(points->GetData()))
    {
      float *out = AppendValues(target, 3 * total);
      ForEachCell(source,
                  [&](vtkIdType id, vtkIdType first, vtkIdType count, const auto *)
                  {
                    const vtkIdType n = exported(id, count);
                    if (n == 0)
                      return;
                    // A streamline's points are copied as one block, because their ids run
                    // consecutively from first.
                    std::memcpy(out, p + 3 * first, static_cast<std::size_t>(3 * n) * sizeof(float));
                    out += 3 * n;
                  });
    }
    else
    {
      ForEachCell(source,
                  [&](vtkIdType id, vtkIdType first, vtkIdType count, const auto *)
                  {
                    const vtkIdType n = exported(id, count);
                    for (vtkIdType k = 0; k < n; ++k)
                      points->InsertNextPoint(p + 3 * (first + k));
                  });
    }
    points->Modified();

    // lines over the new point ids
    if (!lines->IsStorage64Bit() && base + total > std::numeric_limits<vtkTypeInt32>::max())
      lines->ConvertTo64BitStorage();
    auto appendCells = [&](auto *offsetsArray, auto *connectivityArray)
    {
      using ValueType = std::remove_pointer_t<decltype(offsetsArray->GetPointer(0))>;
      // An empty offsets array gets its leading 0, so the appended ends follow it.
      if (offsetsArray->GetNumberOfValues() == 0)
        offsetsArray->InsertNextValue(0);
      const vtkIdType connectivityStart = connectivityArray->GetNumberOfValues();
      ValueType *offsets = AppendValues(offsetsArray, numCells);
      ValueType *ids = AppendValues(connectivityArray, total);
      vtkIdType written = 0;
      ForEachCell(source,
                  [&](vtkIdType id, vtkIdType, vtkIdType count, const auto *)
                  {
                    const vtkIdType n = exported(id, count);
                    for (vtkIdType k = 0; k < n; ++k, ++written)
                      ids[written] = static_cast<ValueType>(base + written);
                    // offsets[id] is the end of the new cell: the connectivity already held plus
                    // the ids written so far. E.g. appending cells of 2 and 3 points after 4 ids
                    // gives ends 6 and 9.
                    offsets[id] = static_cast<ValueType>(connectivityStart + written);
                  });
    };
    if (lines->IsStorage64Bit())
      appendCells(lines->GetOffsetsArray64(), lines->GetConnectivityArray64());
    else
      appendCells(lines->GetOffsetsArray32(), lines->GetConnectivityArray32());
    lines->Modified();

    // colours of the same points
    if (colors)
    {
      if (colors->GetNumberOfComponents() < 1)
        colors->SetNumberOfComponents(4);
      const int components = colors->GetNumberOfComponents();
      // At most four components are copied. Extra components stay 255, and a 3-component array
      // gets RGB.
      const int shared = std::min(components, 4);
      unsigned char *out = AppendValues(colors, components * total);
      // Deferred colours are computed streamline by streamline through GetPointColors, which takes
      // the colour lock on each call.
      if (!HoldsFiberColors())
      {
        // colours by local direction not held: those of the exported points alone
        std::vector<std::pair<vtkIdType, vtkIdType>> run(1);
        std::vector<unsigned char> rgba;
        ForEachCell(source,
                    [&](vtkIdType id, vtkIdType first, vtkIdType count, const auto *)
                    {
                      const vtkIdType n = exported(id, count);
                      run[0] = {first, n};
                      rgba.resize(static_cast<std::size_t>(4 * n));
                      GetPointColors(run, rgba.data());
                      for (vtkIdType k = 0; k < n; ++k, out += components)
                      {
                        std::fill(out, out + components, 255);
                        std::memcpy(out, rgba.data() + 4 * k, static_cast<std::size_t>(shared));
                      }
                    });
        colors->Modified();
        return;
      }
      const unsigned char *from = m_FiberColors->GetNumberOfTuples() > 0 ? m_FiberColors->GetPointer(0) : nullptr;
      const vtkIdType available = m_FiberColors->GetNumberOfTuples();
      ForEachCell(source,
                  [&](vtkIdType id, vtkIdType first, vtkIdType count, const auto *)
                  {
                    const vtkIdType n = exported(id, count);
                    if (n == 0)
                      return;
                    // A whole streamline is copied at once when the target has 4 components and
                    // every tuple exists. Otherwise it goes tuple by tuple, with white padding.
                    if (components == 4 && first + n <= available)
                    {
                      std::memcpy(out, from + 4 * first, static_cast<std::size_t>(4 * n));
                      out += 4 * n;
                      return;
                    }
                    for (vtkIdType k = 0; k < n; ++k, out += components)
                    {
                      std::fill(out, out + components, 255);
                      if (first + k < available)
                        std::memcpy(out, from + 4 * (first + k), static_cast<std::size_t>(shared));
                    }
                  });
      colors->Modified();
    }
  }

  void FiberBundle::MirrorFibers(const BaseGeometry *geometry, unsigned int axis)
  {
    if (axis > 2)
      mitkThrow() << "Cannot mirror along axis " << axis << ": the axis is 0, 1 or 2";
    double centre = 0.0;
    if (geometry)
      centre = geometry->GetCenter()[axis];
    else
    {
      double bounds[6];
      FiniteBounds(bounds);
      // Without a geometry, the centre is the middle of the finite bounds; e.g. x from 2 to 10
      // mirrors about 6, so x = 3 becomes 9.
      centre = (bounds[2 * axis] + bounds[2 * axis + 1]) / 2.0;
    }
    InvokeEvent(FiberBundleChangeEvent());
    float *p = GetPointBuffer();
    const vtkIdType numPoints = m_FiberPolyData->GetNumberOfPoints();
    const double twice = 2.0 * centre;
    for (vtkIdType i = 0; i < numPoints; ++i)
      p[3 * i + axis] = static_cast<float>(twice - p[3 * i + axis]);
    // |direction| colours do not change under a reflection
    PointsChanged();
  }

  void FiberBundle::Shuffle()
  {
    const vtkIdType numFibers = GetNumFibers();
    if (numFibers < 2)
      return;
    InvokeEvent(FiberBundleChangeEvent());
    std::vector<vtkIdType> newToOld(static_cast<std::size_t>(numFibers));
    std::iota(newToOld.begin(), newToOld.end(), vtkIdType(0));
    {
      std::lock_guard<std::mutex> lock(randomMutex);
      std::mt19937 &engine = RandomEngine();
      // Each position i swaps with a uniform pick from 0 to i, which gives every order the same
      // chance. newToOld[i] is the old id of new streamline i.
      for (vtkIdType i = numFibers - 1; i > 0; --i)
      {
        std::uniform_int_distribution<vtkIdType> pick(0, i);
        std::swap(newToOld[static_cast<std::size_t>(i)], newToOld[static_cast<std::size_t>(pick(engine))]);
      }
    }

    // New cells over the same points: the points stay where they are.
    vtkCellArray *lines = m_FiberPolyData->GetLines();
    std::vector<vtkIdType> firsts(static_cast<std::size_t>(numFibers));
    std::vector<vtkIdType> counts(static_cast<std::size_t>(numFibers));
    ForEachCell(lines,
                [&](vtkIdType id, vtkIdType first, vtkIdType count, const auto *)
                {
                  firsts[static_cast<std::size_t>(id)] = first;
                  counts[static_cast<std::size_t>(id)] = count;
                });
    const vtkIdType numPoints = m_FiberPolyData->GetNumberOfPoints();
    // Only the connectivity is rebuilt and the points keep their places. Afterwards the
    // connectivity no longer runs 0, 1, 2, ..., which CoversPointsInOrder tests.
    vtkSmartPointer<vtkDataArray> offsets = Zelto::Tractogram::NewIdArray(std::max(numPoints, lines->GetNumberOfConnectivityIds()));
    offsets->SetNumberOfTuples(numFibers + 1);
    vtkSmartPointer<vtkDataArray> connectivity = Zelto::Tractogram::NewIdArray(std::max(numPoints, lines->GetNumberOfConnectivityIds()));
    connectivity->SetNumberOfTuples(lines->GetNumberOfConnectivityIds());
    const Zelto::Tractogram::IdWriter setOffset(offsets);
    const Zelto::Tractogram::IdWriter setId(connectivity);
    vtkIdType written = 0;
    setOffset(0, 0);
    std::vector<float> lengths(m_FiberLengths.size());
    for (vtkIdType i = 0; i < numFibers; ++i)
    {
      const auto old = static_cast<std::size_t>(newToOld[static_cast<std::size_t>(i)]);
      for (vtkIdType k = 0; k < counts[old]; ++k)
        setId(written++, firsts[old] + k);
      setOffset(i + 1, written);
      // Lengths move with their streamlines, so they need no recomputing.
      lengths[static_cast<std::size_t>(i)] = m_FiberLengths[old];
    }
    lines->SetData(offsets, connectivity);
    m_FiberLengths.swap(lengths);

    // Per-streamline cell data follows its streamline.
    auto order = vtkSmartPointer<vtkIdList>::New();
    order->SetNumberOfIds(numFibers);
    std::copy(newToOld.begin(), newToOld.end(), order->GetPointer(0));
    vtkCellData *cellData = m_FiberPolyData->GetCellData();
    for (int a = 0; a < cellData->GetNumberOfArrays(); ++a)
    {
      vtkAbstractArray *array = cellData->GetAbstractArray(a);
      // Only arrays with exactly one tuple per streamline are reordered; any other array is left
      // as it is.
      if (!array || array->GetNumberOfTuples() != numFibers)
        continue;
      const std::string name = array->GetName() ? array->GetName() : "";
      vtkSmartPointer<vtkAbstractArray> shuffled = GatherTuples(array, order);
      // DeepCopy into the existing array keeps the object that others may hold, and the saved name
      // is set again after it.
      array->DeepCopy(shuffled);
      array->SetName(name.empty() ? nullptr : name.c_str());
      array->Modified();
    }

    if (!m_SinglePointFibers.empty())
    {
      std::vector<vtkIdType> oldToNew(newToOld.size());
      for (std::size_t i = 0; i < newToOld.size(); ++i)
        oldToNew[static_cast<std::size_t>(newToOld[i])] = static_cast<vtkIdType>(i);
      for (vtkIdType &id : m_SinglePointFibers)
        id = oldToNew[static_cast<std::size_t>(id)];
      std::sort(m_SinglePointFibers.begin(), m_SinglePointFibers.end());
    }
    StreamlinesReordered(newToOld);
    // The cell lookup is rebuilt for the new connectivity.
    m_FiberPolyData->DeleteCells();
    m_FiberPolyData->BuildCells();
    m_FiberPolyData->Modified();
    UpdateStatistics();
    m_UpdateTime2D.Modified();
    m_UpdateTime3D.Modified();
    Modified();
  }

  void FiberBundle::ResampleLinear(double spacing) { Resample(spacing, false); }

  void FiberBundle::ResampleSpline(float spacing) { Resample(spacing, true); }

  void FiberBundle::Resample(double spacing, bool spline)
  {
    // The negated test also rejects NaN.
    if (!(spacing > 0.0) || !std::isfinite(spacing))
      mitkThrow() << "Cannot resample streamlines with a spacing of " << spacing << " mm";
    const vtkIdType numFibers = GetNumFibers();
    if (numFibers == 0)
      return;
    // Fresh lengths, so that the step estimate below matches the present points.
    ComputeLengths();

    // A number of steps of `spacing` along `length`; refused when no point array could hold them.
    const auto steps = [spacing](double length)
    {
      // The 1e-9 slack keeps a length that is a whole multiple of the spacing from gaining a step
      // through rounding; e.g. 10 mm at 2.5 mm gives 4 steps.
      const double wanted = std::ceil(length / spacing - 1e-9);
      // Refused well below the id maximum, so that the point counts and the later coordinate
      // counts cannot overflow vtkIdType.
      if (!(wanted < static_cast<double>(std::numeric_limits<vtkIdType>::max() / 8)))
        mitkThrow() << "Cannot resample streamlines of " << length << " mm at a spacing of " << spacing
                    << " mm: too many points.";
      return std::max<vtkIdType>(1, static_cast<vtkIdType>(wanted));
    };
    std::size_t estimate = 0;
    for (const float length : m_FiberLengths)
      estimate += static_cast<std::size_t>(steps(length)) + 2;
    std::vector<float> coordinates;
    coordinates.reserve(3 * estimate);
    std::vector<double> params;
    params.reserve(estimate);
    std::vector<vtkIdType> counts(static_cast<std::size_t>(numFibers), 0);

    // the curve to walk: points with their position along the old streamline, and arc lengths
    std::vector<double> curve;
    std::vector<double> curveParams;
    std::vector<double> arc;
    const float *p = GetPointBuffer();

    ForEachCell(
      m_FiberPolyData->GetLines(),
      [&](vtkIdType id, vtkIdType first, vtkIdType count, const auto *)
      {
        const float *q = p + 3 * first;
        // kept as they are: single points, and streamlines with a point that is not finite
        if (count < 2 || IsSinglePointFiber(id) || !AllFinite(q, count))
        {
          for (vtkIdType k = 0; k < count; ++k)
          {
            coordinates.insert(coordinates.end(), q + 3 * k, q + 3 * k + 3);
            // Each new point records its place as a fractional old point id, which
            // ReplaceStreamlines uses to blend the old colours.
            params.push_back(static_cast<double>(first + k));
          }
          counts[static_cast<std::size_t>(id)] = count;
          return;
        }

        curve.clear();
        curveParams.clear();
        if (!spline)
        {
          curve.assign(q, q + 3 * count);
          for (vtkIdType k = 0; k < count; ++k)
            curveParams.push_back(static_cast<double>(first + k));
        }
        else
        {
          for (vtkIdType j = 0; j + 1 < count; ++j)
          {
            const float *p1 = q + 3 * j;
            const float *p2 = p1 + 3;
            double p0[3];
            double p3[3];
            // beyond the ends: the parabola through the last three points (a line for two)
            for (int d = 0; d < 3; ++d)
            {
              if (j > 0)
                p0[d] = p1[d - 3];
              else
                p0[d] = count > 2 ? 3.0 * p1[d] - 3.0 * p2[d] + p2[d + 3] : 2.0 * p1[d] - p2[d];
              if (j + 2 < count)
                p3[d] = p2[d + 3];
              else
                p3[d] = count > 2 ? 3.0 * p2[d] - 3.0 * p1[d] + p1[d - 3] : 2.0 * p2[d] - p1[d];
            }
            const double dx = p2[0] - p1[0];
            const double dy = p2[1] - p1[1];
            const double dz = p2[2] - p1[2];
            const double segment = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Each segment is sampled in about four pieces per spacing along its chord; e.g. a 5
            // mm segment at 1 mm spacing gives 20 pieces.
            const vtkIdType pieces = steps(4.0 * segment);
            for (vtkIdType s = 0; s < pieces; ++s)
            {
              const double u = static_cast<double>(s) / static_cast<double>(pieces);
              for (int d = 0; d < 3; ++d)
                curve.push_back(CatmullRom(p0[d], p1[d], p2[d], p3[d], u));
              curveParams.push_back(static_cast<double>(first + j) + u);
            }
          }
          // The spline pieces stop short of u = 1, so the last point is added once here.
          curve.insert(curve.end(), q + 3 * (count - 1), q + 3 * count);
          curveParams.push_back(static_cast<double>(first + count - 1));
        }

        const std::size_t n = curveParams.size();
        arc.assign(n, 0.0);
        for (std::size_t i = 1; i < n; ++i)
        {
          const double dx = curve[3 * i] - curve[3 * i - 3];
          const double dy = curve[3 * i + 1] - curve[3 * i - 2];
          const double dz = curve[3 * i + 2] - curve[3 * i - 1];
          arc[i] = arc[i - 1] + std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        const double length = arc.back();
        // A zero-length streamline gets one segment, which is just its two end points.
        const vtkIdType segments = length > 0.0 ? steps(length) : 1;
        const double step = length / static_cast<double>(segments);

        // the end points exactly as they were
        coordinates.insert(coordinates.end(), q, q + 3);
        params.push_back(static_cast<double>(first));
        std::size_t j = 0;
        for (vtkIdType k = 1; k < segments; ++k)
        {
          const double s = step * static_cast<double>(k);
          // s only grows, so j only moves forward and the walk is linear in the curve's points.
          // The j + 2 < n test keeps j + 1 a valid point.
          while (j + 2 < n && arc[j + 1] < s)
            ++j;
          const double span = arc[j + 1] - arc[j];
          // The sample lies on the straight piece between curve points j and j + 1; a zero-length
          // piece takes point j.
          const double t = span > 0.0 ? std::clamp((s - arc[j]) / span, 0.0, 1.0) : 0.0;
          for (int d = 0; d < 3; ++d)
            coordinates.push_back(static_cast<float>(curve[3 * j + d] + t * (curve[3 * j + 3 + d] - curve[3 * j + d])));
          params.push_back(curveParams[j] + t * (curveParams[j + 1] - curveParams[j]));
        }
        // The last point is copied exactly rather than interpolated, so rounding does not move the
        // streamline's end.
        coordinates.insert(coordinates.end(), q + 3 * (count - 1), q + 3 * count);
        params.push_back(static_cast<double>(first + count - 1));
        // segments + 1 points: both ends plus segments - 1 inner samples.
        counts[static_cast<std::size_t>(id)] = segments + 1;
      });

    ReplaceStreamlines(coordinates, counts, params);
  }

  // coordinates holds counts[i] consecutive points (3 floats each) per streamline, and params
  // holds one fractional old point id per new point. coordinates is emptied along the way.
  void FiberBundle::ReplaceStreamlines(std::vector<float> &coordinates, std::vector<vtkIdType> &counts,
                                       const std::vector<double> &params)
  {
    InvokeEvent(FiberBundleChangeEvent());
    const auto numPoints = static_cast<vtkIdType>(params.size());
    const auto numFibers = static_cast<vtkIdType>(counts.size());

    // colours of the new points, unless they are recomputed from the directions
    std::vector<unsigned char> colors;
    if (!m_LocalDirectionColors)
    {
      colors.assign(static_cast<std::size_t>(4 * numPoints), 255);
      const vtkIdType available = m_FiberColors->GetNumberOfTuples();
      const unsigned char *from = available > 0 ? m_FiberColors->GetPointer(0) : nullptr;
      for (vtkIdType i = 0; i < numPoints && from; ++i)
      {
        const double param = params[static_cast<std::size_t>(i)];
        // The colour is blended between old tuple floor(param) and the next one, both clamped to
        // the array; e.g. param 2.25 mixes tuples 2 and 3 with t = 0.25.
        const auto i0 = std::min(static_cast<vtkIdType>(param), available - 1);
        const auto i1 = std::min(i0 + 1, available - 1);
        const double t = std::clamp(param - static_cast<double>(i0), 0.0, 1.0);
        for (int c = 0; c < 4; ++c)
          colors[static_cast<std::size_t>(4 * i + c)] =
            ColorByte(from[4 * i0 + c] + t * (static_cast<double>(from[4 * i1 + c]) - from[4 * i0 + c]));
      }
    }

    auto data = vtkSmartPointer<vtkFloatArray>::New();
    data->SetNumberOfComponents(3);
    data->SetNumberOfTuples(numPoints);
    std::copy(coordinates.begin(), coordinates.end(), data->GetPointer(0));
    // Swapping with an empty vector frees the coordinate memory before the colours are resized.
    std::vector<float>().swap(coordinates);

    vtkSmartPointer<vtkDataArray> offsets = Zelto::Tractogram::NewIdArray(numPoints);
    offsets->SetNumberOfTuples(numFibers + 1);
    {
      const Zelto::Tractogram::IdWriter setOffset(offsets);
      vtkIdType end = 0;
      setOffset(0, 0);
      for (vtkIdType i = 0; i < numFibers; ++i)
        setOffset(i + 1, end += counts[static_cast<std::size_t>(i)]);
    }

    // same point and cell objects, new contents
    vtkPoints *points = m_FiberPolyData->GetPoints();
    // The existing points and lines objects take the new arrays, so anyone holding them sees the
    // new streamlines.
    points->SetData(data);
    Zelto::Tractogram::SetConsecutiveCells(m_FiberPolyData->GetLines(), offsets);
    // per-point arrays other than the colours no longer fit
    vtkPointData *pointData = m_FiberPolyData->GetPointData();
    // Initialize removes every point array, the colours included. Held colours are added back.
    pointData->Initialize();
    if (!m_ColorsDeferred)
      pointData->AddArray(m_FiberColors);
    m_FiberPolyData->DeleteCells();
    m_FiberPolyData->BuildCells();

    // Direction colours are recomputed, or deferred, for the new points.
    if (m_LocalDirectionColors)
      ColorFibersByLocalDirection();
    else
    {
      m_FiberColors->SetNumberOfTuples(numPoints);
      Zelto::Tractogram::AdviseHugePages(m_FiberColors);
      std::copy(colors.begin(), colors.end(), m_FiberColors->GetPointer(0));
      ColorsChanged();
    }
    PointsChanged();
  }

  FiberBundle::Pointer FiberBundle::GetDeepCopy() const { return Clone(); }

  bool FiberBundle::Equals(const FiberBundle *other, double tolerance) const
  {
    if (!other)
      return false;
    if (other == this)
      return true;
    // The single-point marks must match exactly, not just within the tolerance.
    if (GetNumFibers() != other->GetNumFibers() || m_SinglePointFibers != other->m_SinglePointFibers)
      return false;
    std::vector<vtkIdType> firsts(static_cast<std::size_t>(other->GetNumFibers()));
    std::vector<vtkIdType> counts(firsts.size());
    // The other bundle's streamline ranges are gathered first, so that both can be walked by id in
    // one pass.
    ForEachCell(other->m_FiberPolyData->GetLines(),
                [&](vtkIdType id, vtkIdType first, vtkIdType count, const auto *)
                {
                  firsts[static_cast<std::size_t>(id)] = first;
                  counts[static_cast<std::size_t>(id)] = count;
                });
    const float *p = GetPointBuffer();
    const float *q = other->GetPointBuffer();
    const double squaredTolerance = tolerance * tolerance;
    bool equal = true;
    ForEachCell(m_FiberPolyData->GetLines(),
                [&](vtkIdType id, vtkIdType first, vtkIdType count, const auto *)
                {
                  if (!equal)
                    return;
                  const auto i = static_cast<std::size_t>(id);
                  if (count != counts[i])
                  {
                    equal = false;
                    return;
                  }
                  const float *a = p + 3 * first;
                  const float *b = q + 3 * firsts[i];
                  // k steps by three floats, one point at a time. The first point outside the
                  // tolerance stops the comparison.
                  for (vtkIdType k = 0; k < 3 * count; k += 3)
                  {
                    if (!SamePoint(a + k, b + k, squaredTolerance))
                    {
                      equal = false;
                      return;
                    }
                  }
                });
    return equal;
  }
} // namespace mitk
