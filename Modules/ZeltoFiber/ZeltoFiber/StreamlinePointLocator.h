#pragma once
// The point locator of a tractogram: a uniform grid of cubic cells over the points, each cell
// holding runs of points (first point id, number of points, streamline id) rather than single
// points.
//
// The filtering keeps one locator per tractogram and hands it around as a vtkOctreePointLocator,
// but VTK's own octree takes seconds to build over a million streamlines and more than 16 bytes a
// point, and it knows nothing of streamlines. This one builds in a fraction of a second on every
// core (the result is the same on any number of threads), takes a few bytes a point, and answers
// "which streamlines have points in this box" without mapping each point to its streamline.
//
// What it holds:
// - every point of the data set with finite coordinates; a point with a coordinate that is NaN or
//   infinite is never found by any query;
// - for a vtkPolyData, the streamline of a point is the first line cell listing it (the lowest cell
//   id, as VTK's point-to-cell links give it; vertices, polygons and strips are not streamlines),
//   and the point's place in it is its first position there. A run is a stretch of consecutive
//   point ids at consecutive positions of that streamline, in one grid cell; a tractogram whose
//   streamlines hold consecutive point ids (the bundle's layout) gives long runs, any other layout
//   of line cells gives correct, shorter ones. Points that no line lists form runs without
//   streamline.
// - each run carries the box of its points (to 1/255 of the cell's edge) and each cell the longest
//   segment from one of its points, so that a region test decides most runs without reading their
//   points; 11 bytes a run in the bundle's layout (a run names its streamline and its place there
//   in one word), 15 in any other, about 4.5 bytes a point for a tractogram of 50-point
//   streamlines;
// - cells about three mean streamline steps wide (never more cells than a quarter of the points);
// - ids in 32 bits while the point ids and cell ids fit, in 64 bits beyond.
//
// The grid follows its data set: a query finds it stale when the points, the line cells, the data
// set or the locator itself changed since the build, and builds again first. Like VTK's
// locators, the queries are thread-safe once the locator is built; the first query after a change
// rebuilds under a lock.
//
// VTK's region calls of vtkOctreePointLocator (GetRegionBounds, FindClosestPointInRegion,
// GetPointsInRegion, ...) are not virtual and see no region: the locator has no octree leaves
// (GetNumberOfLeafNodes() is 0). Every virtual query answers from the grid.

#include <vtkOctreePointLocator.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class vtkIdList;
class vtkIdTypeArray;
class vtkPolyData;

namespace Zelto
{
  namespace Fiber
  {
    class StreamlinePointLocator : public vtkOctreePointLocator
    {
    public:
      vtkTypeMacro(StreamlinePointLocator, vtkOctreePointLocator)
      static StreamlinePointLocator *New();
      void PrintSelf(ostream &os, vtkIndent indent) override;

      // Builds the grid over the data set; does nothing when it is current. A null data set or one
      // without points builds an empty grid.
      void BuildLocator() override;
      void FreeSearchStructure() override;
      // The bounds of the finite points; (1, -1, 1, -1, 1, -1) when there is none.
      double *GetBounds() override;
      void GetBounds(double *bounds) override;

      // The ids of the points inside the area (xmin, xmax, ymin, ymax, zmin, zmax), bounds
      // included, in ascending order, appended to `ids` (cleared first when asked): the points of
      // vtkOctreePointLocator::FindPointsInArea, which is not virtual; call this one through
      // Zelto::Fiber::FindPointsInArea when the locator's type is not known.
      void FindPointsInArea(double *area, vtkIdTypeArray *ids, bool clearArray = true);

      // The nearest point (the lowest id among equally near ones); -1 without points.
      using vtkAbstractPointLocator::FindClosestPoint;
      vtkIdType FindClosestPoint(const double x[3]) override;
      vtkIdType FindClosestPoint(double x, double y, double z, double &dist2);
      // The nearest point within the radius, its squared distance in dist2; -1 (dist2 untouched)
      // when no point is that near.
      vtkIdType FindClosestPointWithinRadius(double radius, const double x[3], double &dist2) override;
      // The n nearest points, nearest first (equally near ones by id); all points when there are
      // fewer.
      using vtkAbstractPointLocator::FindClosestNPoints;
      void FindClosestNPoints(int n, const double x[3], vtkIdList *result) override;
      // The points within the radius, bounds included, in ascending id order.
      using vtkAbstractPointLocator::FindPointsWithinRadius;
      void FindPointsWithinRadius(double radius, const double x[3], vtkIdList *result) override;
      // Level 0: the box of the bounds; any other level: the boxes of the grid cells holding points.
      void GenerateRepresentation(int level, vtkPolyData *pd) override;

      // --- The grid itself, for the region tests.

      // The runs are held in four arrays, so that a pass needing only the streamlines reads 4
      // bytes a run: the streamline id with the two end marks in its top bits, the first point id,
      // the number of points (at most 255), and the box of the run's points in 1/255ths of the
      // cell's edge from the cell's low corner (x min, x max, y min, ...), rounded outwards, held
      // per cell as six planes of one bound each. 15 bytes a run with 32-bit ids. In the bundle's
      // layout (HasPackedRuns) the streamline word also holds the place of the run's first point
      // in its streamline, in its low bits, and there is no array of first points: 11 bytes a run.
      static constexpr int BoxSteps = 255;
      template <class Id> static constexpr Id StartsBit() { return Id(1) << (8 * sizeof(Id) - 2); }
      template <class Id> static constexpr Id EndsBit() { return Id(1) << (8 * sizeof(Id) - 1); }
      template <class Id> static constexpr Id NoStreamline() { return StartsBit<Id>() - 1; }

      // `count` points with the consecutive ids firstPoint, firstPoint + 1, ... at consecutive
      // positions of their streamline (the poly data's cell id; -1 for points that no line lists).
      struct Run
      {
        vtkIdType firstPoint;
        vtkIdType count;
        vtkIdType streamline;
        // The run's first point is the streamline's first point.
        bool startsStreamline;
        // The run's last point is the streamline's last point.
        bool endsStreamline;
      };

      // The runs of one grid cell, in a fixed order (the same on any number of threads).
      class CellRuns
      {
      public:
        vtkIdType size() const { return m_Size; }
        Run operator[](vtkIdType i) const
        {
          if (m_Streamlines32)
          {
            const std::uint32_t word = m_Streamlines32[i];
            if (m_First32)
              return Decode(word, m_First32[i], m_Lengths[i]);
            // packed: the streamline above the place, whose first point the grid keeps
            const std::uint32_t streamline = (word & NoStreamline<std::uint32_t>()) >> m_PlaceBits;
            const std::uint32_t place = word & ((std::uint32_t(1) << m_PlaceBits) - 1);
            return Decode(word, m_LineStarts[streamline - m_Verts] + place, m_Lengths[i], m_PlaceBits);
          }
          return Decode(m_Streamlines64[i], m_First64[i], m_Lengths[i]);
        }
        // Run i's streamline and end marks alone (firstPoint and count 0): from its streamline
        // word, without the look-up of a packed run's first point.
        Run MarksOf(vtkIdType i) const
        {
          if (m_Streamlines32)
            return Decode(m_Streamlines32[i], std::uint32_t(0), 0, m_PlaceBits);
          return Decode(m_Streamlines64[i], std::uint64_t(0), 0);
        }
        // A box holding the points of run i with room to spare (xmin, xmax, ymin, ...).
        void GetBounds(vtkIdType i, double bounds[6]) const
        {
          for (int axis = 0; axis < 3; ++axis)
          {
            bounds[2 * axis] = LowBound(axis, GetBoxStep(i, 2 * axis));
            bounds[2 * axis + 1] = HighBound(axis, GetBoxStep(i, 2 * axis + 1));
          }
        }
        // The run boxes in steps of 1/255 of the cell's edge: bound b (x min, x max, y min, ...)
        // of run i, and the bounds GetBounds makes of a step along an axis: both grow with the
        // step, so a test of a bound against a limit is a test of the step against a threshold.
        int GetBoxStep(vtkIdType i, int b) const { return m_Boxes[b * m_Size + i]; }
        // Bound b of every run of the cell, in run order (size() bytes): a cell's boxes are held as
        // six such planes, so that a pass testing one bound of every run reads them in order.
        const std::uint8_t *GetBoxPlane(int b) const { return m_Boxes + b * m_Size; }
        // Calls f(words, shift) with the runs' streamline words as stored, in 32 or 64 bits:
        // StartsBit and EndsBit, and below them the streamline id (or NoStreamline) shifted left
        // by `shift` bits, so that (word & NoStreamline) >> shift is the id (or NoStreamline >>
        // shift).
        template <class F> void VisitStreamlineWords(F &&f) const
        {
          if (m_Streamlines32)
            f(m_Streamlines32, m_PlaceBits);
          else
            f(m_Streamlines64, 0);
        }
        double LowBound(int axis, int step) const { return m_Low[axis] + step * m_Step - m_Margin; }
        double HighBound(int axis, int step) const { return m_Low[axis] + step * m_Step + m_Margin; }

      private:
        friend class StreamlinePointLocator;
        template <class Id> static Run Decode(Id streamline, Id first, std::uint8_t length, int shift = 0)
        {
          const Id id = (streamline & NoStreamline<Id>()) >> shift;
          return {static_cast<vtkIdType>(first), static_cast<vtkIdType>(length),
                  id == (NoStreamline<Id>() >> shift) ? -1 : static_cast<vtkIdType>(id),
                  (streamline & StartsBit<Id>()) != 0, (streamline & EndsBit<Id>()) != 0};
        }
        const std::uint32_t *m_Streamlines32 = nullptr;
        const std::uint32_t *m_First32 = nullptr;
        const std::uint64_t *m_Streamlines64 = nullptr;
        const std::uint64_t *m_First64 = nullptr;
        const std::uint8_t *m_Lengths = nullptr;
        const std::uint8_t *m_Boxes = nullptr;
        // packed runs: the first point of each streamline (from streamline m_Verts on), and the
        // bits of the place below the streamline id
        const std::uint32_t *m_LineStarts = nullptr;
        vtkIdType m_Verts = 0;
        int m_PlaceBits = 0;
        vtkIdType m_Size = 0;
        double m_Low[3] = {0, 0, 0};
        double m_Step = 0.0;
        double m_Margin = 0.0;
      };

      // A grid cell that may hold points of an area; when `insideArea` holds, every point of the
      // cell lies inside the area.
      struct AreaCell
      {
        vtkIdType cell;
        bool insideArea;
      };

      // The grid cells holding points that may lie in the area (bounds included), by ascending
      // cell index; rebuilds a stale grid first. Cells outside the list hold no point of the area.
      std::vector<AreaCell> CellsInArea(const double area[6]);
      CellRuns GetCellRuns(vtkIdType cell) const;
      // A box holding every point of the cell with room to spare: the cell's box grown by a margin
      // far above the rounding of the coordinates.
      void GetCellBounds(vtkIdType cell, double bounds[6]) const;
      // The longest segment from a point of the cell to a neighbour in its streamline (at the
      // point's place there, neighbours with an id beyond the points not counted); infinite when
      // one of them is not finite, 0 for a cell without segments.
      double GetCellReach(vtkIdType cell) const;

      // The edge of the grid cells, in millimetres; 0 before the build.
      double GetCellSize() const;
      vtkIdType GetNumberOfRuns() const;
      // The memory the built grid holds, in bytes.
      std::size_t GetGridMemorySize() const;
      // Whether the runs hold 64-bit ids.
      bool HasWideIds() const;
      // Whether each run names its first point by its place in its streamline (4 bytes a run
      // less): 32-bit ids, the bundle's layout (HasConsecutiveLines), every point listed by a
      // line, and the streamline ids and places fitting the 30 bits below the end marks together.
      bool HasPackedRuns() const;
      // Whether the built grid's lines each list consecutive point ids and no point is listed
      // twice (the bundle's layout): the place of a point in its streamline is then its id less
      // the streamline's first id.
      bool HasConsecutiveLines() const;
      // Keeps 64-bit ids even where 32 bits would do (takes effect at the next build).
      void SetForceWideIds(bool wide);

      StreamlinePointLocator(const StreamlinePointLocator &) = delete;
      void operator=(const StreamlinePointLocator &) = delete;

    protected:
      StreamlinePointLocator();
      ~StreamlinePointLocator() override;

    public:
      // The built grid (defined in the source file).
      struct Grid;

    private:
      // Builds when the grid is missing or stale; returns the current grid (may be empty).
      const Grid &Current();
      bool IsStale();
      void Build();
      template <class Visit> void VisitCellsInBox(const double box[6], Visit &&visit) const;

      std::mutex m_Mutex;
      std::unique_ptr<Grid> m_Grid;
      bool m_ForceWideIds = false;
    };
  } // namespace Fiber
} // namespace Zelto
