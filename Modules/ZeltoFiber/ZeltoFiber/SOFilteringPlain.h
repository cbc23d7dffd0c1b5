#pragma once
// The selection-object test as it is written down: the locator's points in the object's bounds,
// each mapped to its streamline and tested against the object itself, and the segments next to
// them tested against the object's surface. It answers over any point locator and any poly data;
// the grid of a StreamlinePointLocator gives the same answers faster
// (StreamlinePointLocatorRegions.h). SOFiltering's point and segment tests are defined beside
// these.

#include "FiberIdSet.h"

class vtkOctreePointLocator;
class vtkPolyData;

namespace mitk
{
  class BoundingObject;
} // namespace mitk

namespace Zelto
{
  namespace Fiber
  {
    class SOFiltering;

    // Whether the object holds the point (the object's own test).
    bool Inside(const mitk::BoundingObject *object, const double p[3]);
    // The area the object's points are looked for in (xmin, xmax, ymin, ...), grown by `margin`
    // on every side: the world bounds of its solid for a cuboid, ellipsoid, cylinder or cone (the
    // facets of its surface lie within the solid and may fall short of its bounds when it is
    // turned), the bounds of its world surface for any other object. False when there is none,
    // and for an object that holds no volume (a half-extent of 0, SelectionSolid::HasVolume()):
    // such an object selects nothing.
    bool ObjectBounds(const mitk::BoundingObject *object, double margin, double area[6]);
    // SOFiltering::FibersTouchingTheBox over any locator: the streamlines with a point inside the
    // object or a segment crossing its surface.
    IdSet PlainFibersTouching(const SOFiltering &filtering, vtkPolyData *polyData, vtkOctreePointLocator *octree,
                              const mitk::BoundingObject *object);
  } // namespace Fiber
} // namespace Zelto
