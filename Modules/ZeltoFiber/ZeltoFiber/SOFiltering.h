#pragma once
// Which streamlines of a tractogram a selection object (cuboid, ellipsoid, ...) selects: those
// with a point inside it, those whose first or last point is inside, and, in the precise pass,
// those that cross its surface between two points outside it.

#include "FilteringRecords.h"

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <utility>

class vtkAbstractCellLocator;
class vtkGenericCell;
class vtkIdTypeArray;
class vtkOBBTree;
class vtkOctreePointLocator;
class vtkPolyData;

namespace mitk
{
  class BaseData;
  class BoundingObject;
} // namespace mitk

namespace Zelto
{
  namespace Fiber
  {
    // The object's surface in world coordinates.
    vtkSmartPointer<vtkPolyData> CorrectSelectionBoxPolyData(const mitk::BoundingObject *object);
    // Whether one of the two segments of the streamline that end at the point crosses the
    // locator's surface; `cell` is scratch room for the locator.
    bool IntersectionExists(vtkIdType streamline, vtkPolyData *polyData, vtkIdType point, vtkAbstractCellLocator *locator,
                            vtkGenericCell *cell);
    // Whether the segment p1-p2 crosses the locator's surface.
    bool IsIntersected(vtkAbstractCellLocator *locator, double *p1, double *p2, vtkGenericCell *cell);
    // (sum of the segment lengths / number of points, longest segment); (0, 0) without points.
    std::pair<double, double> ComputeSegmentProperties(vtkPolyData *polyData);
    // The ids of the locator's points inside the area (xmin, xmax, ymin, ymax, zmin, zmax),
    // appended to `ids` (cleared first when asked). Dispatches to the fast query of the
    // tractogram locator (vtkOctreePointLocator's own is not virtual).
    void FindPointsInArea(vtkOctreePointLocator *octree, double *area, vtkIdTypeArray *ids, bool clearArray = true);

    class SOFiltering
    {
    public:
      vtkSmartPointer<vtkIdTypeArray> GetIdsFromBounds(vtkOctreePointLocator *octree, const mitk::BoundingObject *object,
                                                       double margin) const;
      SelectedByROIFiberIndexes FibersWithPointsInBox(vtkPolyData *polyData, const mitk::BoundingObject *object,
                                                      vtkSmartPointer<vtkIdTypeArray> pointIds) const;
      void DetectIntersectionsWithBox(IdSet &streamlines, vtkPolyData *polyData, vtkIdTypeArray *pointIds,
                                      vtkOBBTree *tree) const;
      void EnhanceWithLineBasedResults(vtkPolyData *polyData, const mitk::BoundingObject *object,
                                       vtkOctreePointLocator *octree, double margin, IdSet &streamlines) const;
      IdSet FibersTouchingTheBox(vtkPolyData *polyData, vtkOctreePointLocator *octree,
                                 const mitk::BoundingObject *object) const;
      Result Filter(const DatasetFilteringData &data, const mitk::BoundingObject *object, bool precise) const;
      void Update(const DatasetFilteringData &data, const mitk::BaseData *region, Result &result, bool precise);
    };
  } // namespace Fiber
} // namespace Zelto
