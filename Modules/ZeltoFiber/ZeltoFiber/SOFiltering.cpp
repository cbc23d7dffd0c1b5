/*
 * Answers which streamlines a selection object selects for one dataset record. Filter takes the
 * record's locator and its poly data. When GridApplies accepts them, it runs GridPointPass for
 * points inside the object and, in the precise pass, GridSegmentPass for segments crossing it.
 * Otherwise it uses the plain point and segment tests of SOFilteringPlain. FibersTouchingTheBox
 * builds only the touched set, always tests segments, and uses half the longest segment from
 * ComputeSegmentProperties as its margin. Update accepts any region and leaves the result
 * untouched for one that is not a bounding object.
 */
#include "SOFiltering.h"

#include "SOFilteringPlain.h"
#include "StreamlinePointLocator.h"
#include "StreamlinePointLocatorRegions.h"

#include <mitkBaseData.h>
#include <mitkBoundingObject.h>

#include <vtkAbstractCellLocator.h>
#include <vtkCellArray.h>
#include <vtkIdTypeArray.h>
#include <vtkMath.h>
#include <vtkOctreePointLocator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTriangleFilter.h>

#include <LargeArrays.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Zelto
{
  namespace Fiber
  {
    vtkSmartPointer<vtkPolyData> CorrectSelectionBoxPolyData(const mitk::BoundingObject *object)
    {
      // Left empty for a null object or one without poly data; callers test for zero points rather
      // than for null.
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
      // The tolerance is 0, and the hit's parameter, position, sub-id and cell id are filled but
      // thrown away: only whether IntersectWithLine reported a hit counts.
      return locator->IntersectWithLine(p1, p2, 0.0, t, x, pcoords, subId, cellId, cell) != 0;
    }

    vtkSmartPointer<vtkPolyData> Triangulated(vtkPolyData *surface)
    {
      auto triangles = vtkSmartPointer<vtkTriangleFilter>::New();
      triangles->SetInputData(surface);
      triangles->Update();
      auto copy = vtkSmartPointer<vtkPolyData>::New();
      // A deep copy keeps the triangles alive after the filter's smart pointer releases the filter
      // on return.
      copy->DeepCopy(triangles->GetOutput());
      return copy;
    }

    std::pair<double, double> ComputeSegmentProperties(vtkPolyData *polyData)
    {
      vtkPoints *points = polyData ? polyData->GetPoints() : nullptr;
      // No poly data or zero points gives (0, 0), which also keeps the division at the end from
      // dividing by zero.
      if (!points || points->GetNumberOfPoints() == 0)
        return {0.0, 0.0};
      // per block of streamlines on every core: the sum and the longest of its segments, combined
      // in block order so that any number of threads gives the same values
      const Zelto::Tractogram::CellIds cells = Zelto::Tractogram::GetCellIds(polyData->GetLines());
      const Zelto::Tractogram::PointCoordinates coordinates(points);
      constexpr std::int64_t grain = 4096;
      // One slot per block of grain cells, rounded up: 10000 cells give (10000 + 4095) / 4096 = 3
      // slots.
      std::vector<std::pair<double, double>> blocks(static_cast<std::size_t>((cells.cells + grain - 1) / grain),
                                                    {0.0, 0.0});
      cells.Visit(
        [&](const auto *offsets, const auto *connectivity)
        {
          Zelto::Tractogram::ParallelFor(
            cells.cells, grain,
            [&](std::int64_t begin, std::int64_t end)
            {
              double sum = 0.0;
              double longest = 0.0;
              for (std::int64_t cell = begin; cell < end; ++cell)
              {
                if (offsets[cell] >= offsets[cell + 1])
                  continue;
                double previous[3];
                double current[3];
                coordinates(static_cast<vtkIdType>(connectivity[offsets[cell]]), previous);
                for (auto k = offsets[cell] + 1; k < offsets[cell + 1]; ++k)
                {
                  coordinates(static_cast<vtkIdType>(connectivity[k]), current);
                  const double d = std::sqrt(vtkMath::Distance2BetweenPoints(previous, current));
                  // a segment through a point that is not finite has no length
                  if (std::isfinite(d))
                  {
                    sum += d;
                    longest = std::max(longest, d);
                  }
                  // The next segment starts here, so a point that is not finite drops both
                  // segments that meet it.
                  std::copy(current, current + 3, previous);
                }
              }
              // Each range writes slot begin / grain, so the ranges ParallelFor hands out must
              // start on multiples of grain for no two of them to share a slot.
              blocks[static_cast<std::size_t>(begin / grain)] = {sum, longest};
            });
        });
      double sum = 0.0;
      double longest = 0.0;
      for (const auto &block : blocks)
      {
        sum += block.first;
        longest = std::max(longest, block.second);
      }
      // The mean divides by all points, not by segments: two streamlines of three points with unit
      // segments give 4 / 6, about 0.67.
      return {sum / static_cast<double>(points->GetNumberOfPoints()), longest};
    }

    void FindPointsInArea(vtkOctreePointLocator *octree, double *area, vtkIdTypeArray *ids, bool clearArray)
    {
      if (!octree || !area || !ids)
        return;
      // Calling through the subclass pointer makes its own query run instead of the base class's.
      if (auto *locator = StreamlinePointLocator::SafeDownCast(octree))
        locator->FindPointsInArea(area, ids, clearArray);
      else
        octree->FindPointsInArea(area, ids, clearArray);
    }

    IdSet SOFiltering::FibersTouchingTheBox(vtkPolyData *polyData, vtkOctreePointLocator *octree,
                                            const mitk::BoundingObject *object) const
    {
      IdSet touched;
      if (!polyData || !octree || !object)
        return touched;
      auto *locator = StreamlinePointLocator::SafeDownCast(octree);
      if (GridApplies(locator, polyData))
      {
        vtkSmartPointer<vtkPolyData> surface = CorrectSelectionBoxPolyData(object);
        double area[6];
        if (surface->GetNumberOfPoints() == 0 || !ObjectBounds(object, 0.0, area))
          return touched;
        touched = std::move(GridPointPass(locator, polyData, object, area).touched);
        // Every point of a segment lies within half its length of one of its ends. So a segment
        // meeting the object has an end within half the longest segment of the object's bounds: a
        // longest segment of 4 grows the area by 2 on every side.
        ObjectBounds(object, 0.5 * ComputeSegmentProperties(polyData).second, area);
        GridSegmentPass(locator, polyData, object, surface, area, touched);
        return touched;
      }
      // Any other locator, or a grid that GridApplies rejects, takes the plain path.
      return PlainFibersTouching(*this, polyData, octree, object);
    }

    Result SOFiltering::Filter(const DatasetFilteringData &data, const mitk::BoundingObject *object, bool precise) const
    {
      Result nothing;
      nothing.precise = precise;
      vtkOctreePointLocator *octree = data.GetOctree();
      // a record whose locator was never started selects nothing
      if (!octree || !object)
        return nothing;
      vtkPolyData *polyData = vtkPolyData::SafeDownCast(octree->GetDataSet());
      if (!polyData)
        return nothing;
      SelectedByROIFiberIndexes hits;
      auto *locator = StreamlinePointLocator::SafeDownCast(octree);
      // the tractogram locator's grid gives the same hits on a faster road
      if (GridApplies(locator, polyData))
      {
        vtkSmartPointer<vtkPolyData> surface = CorrectSelectionBoxPolyData(object);
        double area[6];
        // An object without surface or volume selects nothing, and the returned value still
        // records the precise flag.
        if (surface->GetNumberOfPoints() == 0 || !ObjectBounds(object, 0.0, area))
          return nothing;
        hits = GridPointPass(locator, polyData, object, area);
        if (precise)
        {
          // The precise pass grows the area by the record's tolerance, not by half the longest
          // segment as FibersTouchingTheBox does.
          ObjectBounds(object, data.tolerance, area);
          GridSegmentPass(locator, polyData, object, surface, area, hits.touched);
        }
      }
      else
      {
        // Plain path: the locator's points inside the object's bounds, each then checked with the
        // object's own inside test.
        vtkSmartPointer<vtkIdTypeArray> candidates = GetIdsFromBounds(octree, object, 0.0);
        hits = FibersWithPointsInBox(polyData, object, candidates);
        if (precise)
          EnhanceWithLineBasedResults(polyData, object, octree, data.tolerance, hits.touched);
      }
      Result result(hits);
      result.precise = precise;
      return result;
    }

    void SOFiltering::Update(const DatasetFilteringData &data, const mitk::BaseData *region, Result &result,
                             bool precise)
    {
      const auto *object = dynamic_cast<const mitk::BoundingObject *>(region);
      // A region that is not a bounding object leaves the result as it was.
      if (!object)
        return;
      Result filtered = Filter(data, object, precise);
      // Only the four selection sets and the precise flag are replaced; any other member of result
      // keeps its value.
      result.anyPart = std::move(filtered.anyPart);
      result.eitherEnd = std::move(filtered.eitherEnd);
      result.bothEnds = std::move(filtered.bothEnds);
      result.noEnd = std::move(filtered.noEnd);
      result.precise = precise;
    }
  } // namespace Fiber
} // namespace Zelto
