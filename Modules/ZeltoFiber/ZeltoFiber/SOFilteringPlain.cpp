/*
 * Carries out the selection-object test over any point locator and poly data. ObjectBounds gives
 * the search area and GetIdsFromBounds the locator's points in it. FirstCells maps each point to
 * the first cell that lists it, and Inside tests the point against the object. For the segment
 * pass, IntersectionExists tests the segments on either side of a candidate point against a
 * segment locator. CellPoints reads a cell's point list straight from the four cell arrays, so
 * every lookup here counts cell ids in the order vertices, lines, polygons, strips.
 * PlainFibersTouching chains these steps for SOFiltering::FibersTouchingTheBox.
 */
#include "SOFilteringPlain.h"

#include "SOFiltering.h"
#include "SelectionSolid.h"

#include <mitkBoundingObject.h>

#include <vtkAbstractCellLocator.h>
#include <vtkCellArray.h>
#include <vtkGenericCell.h>
#include <vtkIdList.h>
#include <vtkIdTypeArray.h>
#include <vtkOctreePointLocator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace Zelto
{
  namespace Fiber
  {
    namespace
    {
      // The point ids of a cell of the poly data, read from its cell arrays (vertices, lines,
      // polygons, strips: VTK's order of cell ids) rather than through VTK's cell map, which
      // refuses to be built over a line of one point; empty for an id beyond the cells.
      void CellPoints(vtkPolyData *polyData, vtkIdType cellId, vtkIdList *ids)
      {
        // Reset first, so an id past every array leaves the list empty.
        ids->Reset();
        vtkCellArray *arrays[] = {polyData->GetVerts(), polyData->GetLines(), polyData->GetPolys(),
                                  polyData->GetStrips()};
        for (vtkCellArray *cells : arrays)
        {
          const vtkIdType count = cells ? cells->GetNumberOfCells() : 0;
          if (cellId >= 0 && cellId < count)
          {
            cells->GetCellAtId(cellId, ids);
            return;
          }
          cellId -= count;
        }
      }
    } // namespace

    bool IntersectionExists(vtkIdType streamline, vtkPolyData *polyData, vtkIdType point, vtkAbstractCellLocator *locator,
                            vtkGenericCell *cell)
    {
      auto list = vtkSmartPointer<vtkIdList>::New();
      CellPoints(polyData, streamline, list);
      const vtkIdType count = list->GetNumberOfIds();
      const vtkIdType *ids = list->GetPointer(0);
      // Only the first place the point appears in the streamline is tested; a point the streamline
      // does not list gives false.
      const vtkIdType *found = std::find(ids, ids + count, point);
      if (found == ids + count)
        return false;
      const vtkIdType j = found - ids;
      double p[3];
      double q[3];
      polyData->GetPoint(point, p);
      // A first point has no segment before it and a last point none after it, so a one-point
      // streamline has nothing to test.
      if (j > 0)
      {
        polyData->GetPoint(ids[j - 1], q);
        if (IsIntersected(locator, q, p, cell))
          return true;
      }
      if (j + 1 < count)
      {
        polyData->GetPoint(ids[j + 1], q);
        return IsIntersected(locator, p, q, cell);
      }
      return false;
    }

    namespace
    {
      // The streamline of each point: the first cell listing it, in the cell order of the poly
      // data (vertices, lines, polygons, strips), -1 for a point that no cell lists. Only the
      // points asked for are looked up; the poly data is read, never changed.
      class FirstCells
      {
      public:
        FirstCells(vtkPolyData *polyData, vtkIdTypeArray *points)
        {
          const vtkIdType pointCount = polyData->GetNumberOfPoints();
          const vtkIdType count = points ? points->GetNumberOfValues() : 0;
          if (count == 0 || pointCount == 0)
            return;
          // One flag per point of the poly data; requested ids out of range are never flagged and
          // so map to -1.
          std::vector<bool> wanted(static_cast<size_t>(pointCount), false);
          vtkIdType missing = 0;
          for (vtkIdType i = 0; i < count; ++i)
          {
            const vtkIdType p = points->GetValue(i);
            if (p >= 0 && p < pointCount && !wanted[static_cast<size_t>(p)])
            {
              wanted[static_cast<size_t>(p)] = true;
              // missing counts each distinct requested point once, however often it is asked for.
              ++missing;
            }
          }
          m_Cells.reserve(static_cast<size_t>(missing));
          vtkIdType cellId = 0;
          vtkCellArray *arrays[] = {polyData->GetVerts(), polyData->GetLines(), polyData->GetPolys(),
                                    polyData->GetStrips()};
          auto ids = vtkSmartPointer<vtkIdList>::New();
          for (vtkCellArray *cells : arrays)
          {
            if (!cells)
              continue;
            // cellId keeps counting across the four arrays so it matches the ids CellPoints reads,
            // and the scan stops as soon as every requested point has its cell.
            for (vtkIdType c = 0; c < cells->GetNumberOfCells() && missing > 0; ++c, ++cellId)
            {
              cells->GetCellAtId(c, ids);
              for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k)
              {
                const vtkIdType p = ids->GetId(k);
                if (p >= 0 && p < pointCount && wanted[static_cast<size_t>(p)])
                {
                  // Clearing the flag keeps the first cell for a point that later cells list
                  // again, and stops a point repeated within one cell from being counted twice.
                  wanted[static_cast<size_t>(p)] = false;
                  m_Cells.emplace(p, cellId);
                  --missing;
                }
              }
            }
            if (missing == 0)
              break;
          }
        }

        vtkIdType operator()(vtkIdType point) const
        {
          const auto found = m_Cells.find(point);
          // -1 both for a point not asked for at construction and for one that no cell lists.
          return found == m_Cells.end() ? -1 : found->second;
        }

      private:
        std::unordered_map<vtkIdType, vtkIdType> m_Cells;
      };
    } // namespace

    bool Inside(const mitk::BoundingObject *object, const double p[3])
    {
      mitk::Point3D world;
      world[0] = p[0];
      world[1] = p[1];
      world[2] = p[2];
      return object->IsInside(world);
    }

    bool ObjectBounds(const mitk::BoundingObject *object, double margin, double area[6])
    {
      // A flat object (a half-extent of 0) holds no volume and selects nothing: its inside test
      // would hold everywhere.
      const SelectionSolid solid(object);
      // A flat object returns false before any area is written.
      if (!solid.HasVolume())
        return false;
      if (solid.Known())
        solid.WorldBounds(area);
      else
      {
        vtkSmartPointer<vtkPolyData> surface = CorrectSelectionBoxPolyData(object);
        if (surface->GetNumberOfPoints() == 0)
          return false;
        surface->GetBounds(area);
      }
      // Example: x bounds of 0 to 10 with a margin of 2 become -2 to 12.
      for (int axis = 0; axis < 3; ++axis)
      {
        area[2 * axis] -= margin;
        area[2 * axis + 1] += margin;
      }
      return true;
    }

    namespace
    {
      // The first position of the point in the cell's point list, -1 when absent.
      vtkIdType PositionInCell(vtkPolyData *polyData, vtkIdType cell, vtkIdType point, vtkIdType &count)
      {
        auto list = vtkSmartPointer<vtkIdList>::New();
        CellPoints(polyData, cell, list);
        count = list->GetNumberOfIds();
        const vtkIdType *ids = list->GetPointer(0);
        const vtkIdType *found = std::find(ids, ids + count, point);
        // count is set even when the point is absent.
        return found == ids + count ? -1 : found - ids;
      }
    } // namespace

    vtkSmartPointer<vtkIdTypeArray> SOFiltering::GetIdsFromBounds(vtkOctreePointLocator *octree,
                                                                  const mitk::BoundingObject *object,
                                                                  double margin) const
    {
      auto ids = vtkSmartPointer<vtkIdTypeArray>::New();
      double area[6];
      // An empty array, never null, for a missing locator or an object that ObjectBounds refuses,
      // so callers can read its size without a check.
      if (!octree || !ObjectBounds(object, margin, area))
        return ids;
      FindPointsInArea(octree, area, ids, true);
      return ids;
    }

    SelectedByROIFiberIndexes SOFiltering::FibersWithPointsInBox(vtkPolyData *polyData,
                                                                 const mitk::BoundingObject *object,
                                                                 vtkSmartPointer<vtkIdTypeArray> pointIds) const
    {
      SelectedByROIFiberIndexes hits;
      if (!polyData || !object)
        return hits;
      // Room for the case where every streamline is touched.
      hits.touched.reserve(polyData->GetNumberOfCells());
      const FirstCells firstCells(polyData, pointIds);
      const vtkIdType count = pointIds ? pointIds->GetNumberOfValues() : 0;
      for (vtkIdType i = 0; i < count; ++i)
      {
        const vtkIdType p = pointIds->GetValue(i);
        // s is the point's first cell, so a point shared by several streamlines selects only the
        // first of them.
        const vtkIdType s = firstCells(p);
        if (s < 0)
          continue;
        double x[3];
        polyData->GetPoint(p, x);
        if (!Inside(object, x))
          continue;
        hits.touched.insert(s);
        vtkIdType points = 0;
        // The position is where the point first appears in s. A streamline whose last point
        // repeats its first counts only as first inside, and a one-point streamline counts as
        // both.
        const vtkIdType j = PositionInCell(polyData, s, p, points);
        if (j < 0)
          continue;
        if (j == 0)
          hits.firstInside.insert(s);
        if (j == points - 1)
          hits.lastInside.insert(s);
      }
      return hits;
    }

    void SOFiltering::DetectIntersectionsWithBox(IdSet &streamlines, vtkPolyData *polyData, vtkIdTypeArray *pointIds,
                                                 vtkAbstractCellLocator *tree) const
    {
      if (!polyData || !pointIds || !tree)
        return;
      const FirstCells firstCells(polyData, pointIds);
      auto cell = vtkSmartPointer<vtkGenericCell>::New();
      for (vtkIdType i = 0; i < pointIds->GetNumberOfValues(); ++i)
      {
        const vtkIdType p = pointIds->GetValue(i);
        const vtkIdType s = firstCells(p);
        // A streamline already selected skips its segment tests; one generic cell serves as
        // scratch for every test.
        if (s < 0 || streamlines.contains(s))
          continue;
        if (IntersectionExists(s, polyData, p, tree, cell))
          streamlines.insert(s);
      }
    }

    void SOFiltering::EnhanceWithLineBasedResults(vtkPolyData *polyData, const mitk::BoundingObject *object,
                                                  vtkOctreePointLocator *octree, double margin,
                                                  IdSet &streamlines) const
    {
      if (!polyData || !object || !octree)
        return;
      // The grown area also catches points whose segments reach the object without any point of
      // theirs lying inside it.
      vtkSmartPointer<vtkIdTypeArray> candidates = GetIdsFromBounds(octree, object, margin);
      // With no candidates, return before building a segment locator.
      if (candidates->GetNumberOfValues() == 0)
        return;
      // the object's own equation for a known solid, otherwise the facets of its surface
      vtkSmartPointer<vtkAbstractCellLocator> locator = NewSegmentLocator(object);
      // Null for an object without volume or facets, which leaves the set as it was.
      if (locator)
        DetectIntersectionsWithBox(streamlines, polyData, candidates, locator);
    }

    IdSet PlainFibersTouching(const SOFiltering &filtering, vtkPolyData *polyData, vtkOctreePointLocator *octree,
                              const mitk::BoundingObject *object)
    {
      IdSet touched;
      vtkSmartPointer<vtkIdTypeArray> candidates = filtering.GetIdsFromBounds(octree, object, 0.0);
      // polyData must not be null; candidates never is, since GetIdsFromBounds always returns an
      // array.
      touched.reserve(polyData->GetNumberOfCells());
      const FirstCells firstCells(polyData, candidates);
      for (vtkIdType i = 0; i < candidates->GetNumberOfValues(); ++i)
      {
        const vtkIdType p = candidates->GetValue(i);
        const vtkIdType s = firstCells(p);
        // Skipping a streamline already touched saves its remaining inside tests.
        if (s < 0 || touched.contains(s))
          continue;
        double x[3];
        polyData->GetPoint(p, x);
        if (Inside(object, x))
          touched.insert(s);
      }
      // Half the longest segment: every point of a segment is within half its length of an end, so
      // each segment meeting the object has a candidate end.
      const double margin = 0.5 * ComputeSegmentProperties(polyData).second;
      filtering.EnhanceWithLineBasedResults(polyData, object, octree, margin, touched);
      return touched;
    }
  } // namespace Fiber
} // namespace Zelto
