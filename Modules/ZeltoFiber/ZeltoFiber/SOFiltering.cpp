#include "SOFiltering.h"

#include <mitkBoundingObject.h>

#include <mitkBaseData.h>

#include <vtkAbstractCellLocator.h>
#include <vtkCellArray.h>
#include <vtkGenericCell.h>
#include <vtkIdList.h>
#include <vtkIdTypeArray.h>
#include <vtkMath.h>
#include <vtkOctreePointLocator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <vtkOBBTree.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace Zelto
{
  namespace Fiber
  {
    vtkSmartPointer<vtkPolyData> CorrectSelectionBoxPolyData(const mitk::BoundingObject *object)
    {
      auto world = vtkSmartPointer<vtkPolyData>::New();
      // a selection object's poly data is its shape already placed in the world by its geometry
      if (object)
        if (vtkPolyData *shape = object->GetVtkPolyData(0))
          world->DeepCopy(shape);
      return world;
    }

    bool IsIntersected(vtkAbstractCellLocator *locator, double *p1, double *p2, vtkGenericCell *cell)
    {
      double t = 0.0;
      double x[3];
      double pcoords[3];
      int subId = 0;
      vtkIdType cellId = -1;
      return locator->IntersectWithLine(p1, p2, 0.0, t, x, pcoords, subId, cellId, cell) != 0;
    }

    bool IntersectionExists(vtkIdType streamline, vtkPolyData *polyData, vtkIdType point, vtkAbstractCellLocator *locator,
                            vtkGenericCell *cell)
    {
      vtkIdType count = 0;
      const vtkIdType *ids = nullptr;
      polyData->GetCellPoints(streamline, count, ids);
      const vtkIdType *found = std::find(ids, ids + count, point);
      if (found == ids + count)
        return false;
      const vtkIdType j = found - ids;
      double p[3];
      double q[3];
      polyData->GetPoint(point, p);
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

    std::pair<double, double> ComputeSegmentProperties(vtkPolyData *polyData)
    {
      vtkPoints *points = polyData ? polyData->GetPoints() : nullptr;
      if (!points || points->GetNumberOfPoints() == 0)
        return {0.0, 0.0};
      double sum = 0.0;
      double longest = 0.0;
      vtkCellArray *lines = polyData->GetLines();
      if (lines)
      {
        auto ids = vtkSmartPointer<vtkIdList>::New();
        for (vtkIdType cell = 0; cell < lines->GetNumberOfCells(); ++cell)
        {
          lines->GetCellAtId(cell, ids);
          double previous[3];
          double current[3];
          for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k)
          {
            points->GetPoint(ids->GetId(k), current);
            if (k > 0)
            {
              const double d = std::sqrt(vtkMath::Distance2BetweenPoints(previous, current));
              // a segment through a point that is not finite has no length
              if (std::isfinite(d))
              {
                sum += d;
                longest = std::max(longest, d);
              }
            }
            std::copy(current, current + 3, previous);
          }
        }
      }
      return {sum / static_cast<double>(points->GetNumberOfPoints()), longest};
    }

    void FindPointsInArea(vtkOctreePointLocator *octree, double *area, vtkIdTypeArray *ids, bool clearArray)
    {
      if (!octree || !area || !ids)
        return;
      octree->FindPointsInArea(area, ids, clearArray);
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
          std::vector<bool> wanted(static_cast<size_t>(pointCount), false);
          vtkIdType missing = 0;
          for (vtkIdType i = 0; i < count; ++i)
          {
            const vtkIdType p = points->GetValue(i);
            if (p >= 0 && p < pointCount && !wanted[static_cast<size_t>(p)])
            {
              wanted[static_cast<size_t>(p)] = true;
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
            for (vtkIdType c = 0; c < cells->GetNumberOfCells() && missing > 0; ++c, ++cellId)
            {
              cells->GetCellAtId(c, ids);
              for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k)
              {
                const vtkIdType p = ids->GetId(k);
                if (p >= 0 && p < pointCount && wanted[static_cast<size_t>(p)])
                {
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
          return found == m_Cells.end() ? -1 : found->second;
        }

      private:
        std::unordered_map<vtkIdType, vtkIdType> m_Cells;
      };

      bool Inside(const mitk::BoundingObject *object, const double p[3])
      {
        mitk::Point3D world;
        world[0] = p[0];
        world[1] = p[1];
        world[2] = p[2];
        return object->IsInside(world);
      }

      // The first position of the point in the cell's point list, -1 when absent.
      vtkIdType PositionInCell(vtkPolyData *polyData, vtkIdType cell, vtkIdType point, vtkIdType &count)
      {
        const vtkIdType *ids = nullptr;
        count = 0;
        polyData->GetCellPoints(cell, count, ids);
        const vtkIdType *found = std::find(ids, ids + count, point);
        return found == ids + count ? -1 : found - ids;
      }
    } // namespace

    vtkSmartPointer<vtkIdTypeArray> SOFiltering::GetIdsFromBounds(vtkOctreePointLocator *octree,
                                                                  const mitk::BoundingObject *object,
                                                                  double margin) const
    {
      auto ids = vtkSmartPointer<vtkIdTypeArray>::New();
      if (!octree || !object)
        return ids;
      vtkSmartPointer<vtkPolyData> surface = CorrectSelectionBoxPolyData(object);
      if (surface->GetNumberOfPoints() == 0)
        return ids;
      double area[6];
      surface->GetBounds(area);
      for (int axis = 0; axis < 3; ++axis)
      {
        area[2 * axis] -= margin;
        area[2 * axis + 1] += margin;
      }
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
      hits.touched.reserve(polyData->GetNumberOfCells());
      const FirstCells firstCells(polyData, pointIds);
      const vtkIdType count = pointIds ? pointIds->GetNumberOfValues() : 0;
      for (vtkIdType i = 0; i < count; ++i)
      {
        const vtkIdType p = pointIds->GetValue(i);
        const vtkIdType s = firstCells(p);
        if (s < 0)
          continue;
        double x[3];
        polyData->GetPoint(p, x);
        if (!Inside(object, x))
          continue;
        hits.touched.insert(s);
        vtkIdType points = 0;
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
                                                 vtkOBBTree *tree) const
    {
      if (!polyData || !pointIds || !tree)
        return;
      const FirstCells firstCells(polyData, pointIds);
      auto cell = vtkSmartPointer<vtkGenericCell>::New();
      for (vtkIdType i = 0; i < pointIds->GetNumberOfValues(); ++i)
      {
        const vtkIdType p = pointIds->GetValue(i);
        const vtkIdType s = firstCells(p);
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
      vtkSmartPointer<vtkIdTypeArray> candidates = GetIdsFromBounds(octree, object, margin);
      vtkSmartPointer<vtkPolyData> surface = CorrectSelectionBoxPolyData(object);
      if (candidates->GetNumberOfValues() == 0 || surface->GetNumberOfCells() == 0)
        return;
      auto tree = vtkSmartPointer<vtkOBBTree>::New();
      tree->SetDataSet(surface);
      tree->BuildLocator();
      DetectIntersectionsWithBox(streamlines, polyData, candidates, tree);
    }

    IdSet SOFiltering::FibersTouchingTheBox(vtkPolyData *polyData, vtkOctreePointLocator *octree,
                                            const mitk::BoundingObject *object) const
    {
      IdSet touched;
      if (!polyData || !octree || !object)
        return touched;
      vtkSmartPointer<vtkIdTypeArray> candidates = GetIdsFromBounds(octree, object, 0.0);
      touched.reserve(polyData->GetNumberOfCells());
      const FirstCells firstCells(polyData, candidates);
      for (vtkIdType i = 0; i < candidates->GetNumberOfValues(); ++i)
      {
        const vtkIdType p = candidates->GetValue(i);
        const vtkIdType s = firstCells(p);
        if (s < 0 || touched.contains(s))
          continue;
        double x[3];
        polyData->GetPoint(p, x);
        if (Inside(object, x))
          touched.insert(s);
      }
      const double margin = 0.5 * ComputeSegmentProperties(polyData).second;
      EnhanceWithLineBasedResults(polyData, object, octree, margin, touched);
      return touched;
    }

    Result SOFiltering::Filter(const DatasetFilteringData &data, const mitk::BoundingObject *object, bool precise) const
    {
      vtkOctreePointLocator *octree = data.GetOctree();
      // a record whose locator was never started selects nothing
      if (!octree || !object)
        return Result();
      vtkPolyData *polyData = vtkPolyData::SafeDownCast(octree->GetDataSet());
      if (!polyData)
        return Result();
      vtkSmartPointer<vtkIdTypeArray> candidates = GetIdsFromBounds(octree, object, 0.0);
      SelectedByROIFiberIndexes hits = FibersWithPointsInBox(polyData, object, candidates);
      if (precise)
        EnhanceWithLineBasedResults(polyData, object, octree, data.tolerance, hits.touched);
      Result result(hits);
      result.precise = precise;
      return result;
    }

    void SOFiltering::Update(const DatasetFilteringData &data, const mitk::BaseData *region, Result &result,
                             bool precise)
    {
      const auto *object = dynamic_cast<const mitk::BoundingObject *>(region);
      if (!object)
        return;
      Result filtered = Filter(data, object, precise);
      result.anyPart = std::move(filtered.anyPart);
      result.eitherEnd = std::move(filtered.eitherEnd);
      result.bothEnds = std::move(filtered.bothEnds);
      result.noEnd = std::move(filtered.noEnd);
      result.precise = precise;
    }
  } // namespace Fiber
} // namespace Zelto
