#pragma once
// The selection-object test over the grid of a StreamlinePointLocator, on every core: whole grid
// cells and runs decided from their boxes, the object's own coordinates for the known solids
// (cuboid, ellipsoid, cylinder, cone, turned or not), segments passed over far from the object.
// The hits are those of the plain test (SOFilteringPlain.h) over the same points and segments.

#include "FiberIdSet.h"
#include "FilteringRecords.h"

class vtkPolyData;

namespace mitk
{
  class BoundingObject;
} // namespace mitk

namespace Zelto
{
  namespace Fiber
  {
    class StreamlinePointLocator;

    // The grid answers for a poly data of lines only: a point listed by a vertex, polygon or
    // strip could have another streamline than its first line.
    bool GridApplies(StreamlinePointLocator *locator, vtkPolyData *polyData);
    // The point pass: a streamline is touched when one of its points in the area is inside the
    // object; the first (last) point of a streamline inside the object puts it in firstInside
    // (lastInside).
    SelectedByROIFiberIndexes GridPointPass(StreamlinePointLocator *locator, vtkPolyData *polyData,
                                            const mitk::BoundingObject *object, const double area[6]);
    // The segment pass: adds the streamlines not yet in `streamlines` whose segment next to one
    // of their points in the area meets the object (NewSegmentLocator, SOFiltering.h).
    // `streamlines` holds at least the point pass's streamlines over the object's bounds
    // (ObjectBounds, SOFilteringPlain.h): a cell wholly inside the object holds no other.
    void GridSegmentPass(StreamlinePointLocator *locator, vtkPolyData *polyData, const mitk::BoundingObject *object,
                         vtkPolyData *surface, const double area[6], IdSet &streamlines);
  } // namespace Fiber
} // namespace Zelto
