#pragma once
// Which streamlines of a tractogram a selection object (cuboid, ellipsoid, ...) selects: those
// with a point inside it, those whose first or last point is inside, and, in the precise pass,
// those with a segment that meets it between two points outside it (by the object's own
// equation, SelectionSolid.h). An object that holds no volume (a half-extent of 0) selects
// nothing.

#include "FilteringRecords.h"

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <utility>

class vtkAbstractCellLocator;
class vtkGenericCell;
class vtkIdTypeArray;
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
    // A copy of the surface with its polygons and strips cut into triangles (vertices and lines
    // kept): VTK's test of a line against a polygon draws from VTK's shared random sequence, its
    // test against a triangle does not, so a locator over the copy answers the same on every call
    // and from any thread.
    vtkSmartPointer<vtkPolyData> Triangulated(vtkPolyData *surface);
    // The locator the segment tests of a selection object use. For a cuboid, ellipsoid, cylinder
    // or cone, one that answers from the object's own equation (SelectionSolid.h): a segment
    // crosses when one of its points is inside the solid, whatever the facets of the object's
    // surface, which only approximate it, say. For any other object, an oriented-bounding-box
    // tree over its world surface cut into triangles. Either answers the same on every call (VTK's
    // test of a line against a polygon draws from VTK's shared random sequence) and is queried by
    // one thread at a time. Null for an object without volume (SelectionSolid::HasVolume()) or
    // without facets.
    vtkSmartPointer<vtkAbstractCellLocator> NewSegmentLocator(const mitk::BoundingObject *object);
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
      // The segment pass over the candidate points, with the object's segment locator
      // (NewSegmentLocator, SelectionSolid.h) or any locator of its surface.
      void DetectIntersectionsWithBox(IdSet &streamlines, vtkPolyData *polyData, vtkIdTypeArray *pointIds,
                                      vtkAbstractCellLocator *tree) const;
      void EnhanceWithLineBasedResults(vtkPolyData *polyData, const mitk::BoundingObject *object,
                                       vtkOctreePointLocator *octree, double margin, IdSet &streamlines) const;
      IdSet FibersTouchingTheBox(vtkPolyData *polyData, vtkOctreePointLocator *octree,
                                 const mitk::BoundingObject *object) const;
      Result Filter(const DatasetFilteringData &data, const mitk::BoundingObject *object, bool precise) const;
      void Update(const DatasetFilteringData &data, const mitk::BaseData *region, Result &result, bool precise);
    };
  } // namespace Fiber
} // namespace Zelto
