#pragma once
// Cuts streamlines of a tractogram with a selection object (cuboid, ellipsoid, ...) and makes a new
// tractogram of the pieces inside the object or of the pieces outside it.
//
// Each streamline is walked point by point: every segment is classified against the object, the
// crossings of its surface are inserted, and a piece is closed whenever the walk leaves the kept
// side. Inside and crossing have one definition, the object's own inside test (for a cuboid,
// ellipsoid, cylinder or cone its equation, SelectionSolid.h): a crossing is the point between an
// inside and an outside point of a segment where the test changes its answer, found by halving the
// segment, never a facet of the object's surface, which only approximates the solid. A segment with
// one end inside has exactly one crossing. A segment with both ends outside is cut wherever the
// selection's own segment test says it meets the solid, so that every streamline the selection
// hands over for crossing the object is cut; one that only touches the solid (an edge, a rim, the
// apex, a tangent) has nothing inside and runs on whole in a piece kept outside. A piece shorter
// than 0.0001 mm (a single point, or points a touch of the solid leaves, such as a streamline
// meeting it at one of its own points, or the end of a piece cut before lying on the surface) is
// dropped together with its points, in either fill, so that the new bundle holds no piece that
// cannot be seen and exactly the points its streamlines use. Cutting a whole tractogram in
// keep-outside mode also copies the streamlines the object does not touch, whole.
//
// Crossing colours: when the source's colouring is COLOR_CUSTOM (5) the pieces keep the source
// colours; a crossing point gets, channel by channel (red, green, blue), the colour of its position
// along the segment between the colours of the segment's ends; alpha is that of the segment's start.
// Otherwise the new bundle colours itself and the caller recolours it.
//
// Streamlines of one point (held by the bundle as two identical points) and streamlines of fewer
// than two points yield nothing when cut; copied whole, a one-point streamline stays one point.
// Coordinates that are not finite lie outside every object and cross no surface.
//
// The streamlines are walked in ascending id order, on every core, in blocks whose results are
// joined in block order: the new bundle is the same on any number of threads.
//
// An object that holds no volume (a half-extent of 0) holds no point: nothing is kept inside it.

#include "FiberIdSet.h"
#include "SelectionSolid.h"

#include <mitkFilteredFiberBundle.h>
#include <mitkTypes.h>

#include <QSet>

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <cstddef>
#include <vector>

class vtkPoints;

namespace mitk
{
  class BoundingObject;
} // namespace mitk

namespace Zelto
{
  namespace Fiber
  {
    class StreamlinesCutter
    {
    public:
      // Neither argument is owned; both must outlive the cutter.
      StreamlinesCutter(const mitk::FilteredFiberBundle *bundle, const mitk::BoundingObject *object,
                        bool keepOutside);
      ~StreamlinesCutter();
      StreamlinesCutter(const StreamlinesCutter &) = delete;
      StreamlinesCutter &operator=(const StreamlinesCutter &) = delete;

      // A new bundle of the pieces of the streamlines `ids` (ids that name no streamline are
      // ignored), in ascending id order, each streamline's pieces in walk order. Unless `onlyCut`
      // is set, keep-outside mode then appends every streamline not in `ids`, whole, in ascending
      // id order (a tract group's cut passes true: the tractogram's other streamlines stay out).
      mitk::FilteredFiberBundle::Pointer GenerateCuttedStreamlines(const QSet<long long> &ids, bool onlyCut);
      mitk::FilteredFiberBundle::Pointer GenerateCuttedStreamlines(const IdSet &ids, bool onlyCut);

      // Whether the new bundle carries the source colours (the source's colouring code is 5); when
      // it does not, the caller colours the new bundle.
      bool GetKeepColors() const { return keepColors; }
      bool GetKeepOutside() const { return keepOutside; }

      // 0: no crossing to handle (both ends on one side and, both outside, the segment missing the
      // object); 1: exactly one end inside; 2: both ends outside and the segment meeting the
      // object, by the segment test the selection uses (SelectionSolid::Meets; for an object
      // without an equation, its inside test at 1/2, 1/4 or 3/4 of the segment).
      int GetLineState(const mitk::Point3D &a, const mitk::Point3D &b, bool aInside, bool bInside) const;
      // The crossings of the segment a-b with the object's surface, ordered from a towards b: one
      // when exactly one end is inside, none or two when both are outside (the segment passing
      // through the object; two closer than 0.0001 count as one), none when both are inside or
      // an end is not finite.
      vtkSmartPointer<vtkPoints> GetIntersectingPoints(const mitk::Point3D &a, const mitk::Point3D &b) const;
      // Whether the point lies inside the object, its boundary included (the object's own test);
      // a point that is not finite does not, nor does any point of an object without volume.
      bool IsInside(const mitk::Point3D &p) const;
      // The source colour (4 bytes, RGBA) of the first point of streamline `id`; null when the
      // source holds no colour for it.
      const unsigned char *GetStreamlineColors(long long id) const;

    private:
      // What one block of streamlines builds: the walk's state and the points, colours and piece
      // ends made so far.
      struct Work;

      mitk::FilteredFiberBundle::Pointer Generate(const std::vector<long long> &ids, bool onlyCut);
      // Cuts one streamline into the block's output.
      void GenerateCuttedStreamline(Work &work, vtkIdType id) const;
      // Appends, whole, every streamline of the ids from `begin` to `end` - 1 that is not in the
      // ascending `ids`.
      void AddUncuttedStreamlines(Work &work, const std::vector<long long> &ids, vtkIdType begin,
                                  vtkIdType end) const;
      // One end inside: the crossing ends the piece on a's side (kept when a is) and starts the
      // piece on b's side.
      void DoIntersect(Work &work, const mitk::Point3D &a, const mitk::Point3D &b, bool aInside) const;
      // Both ends outside and the segment meeting the object: the two crossings bound the part
      // inside; with one crossing (the segment only touches the object, or its two crossings lie
      // closer than 0.0001) or none found, nothing of it is kept inside and a piece kept outside
      // runs on through it whole.
      void DoTraverse(Work &work, const mitk::Point3D &a, const mitk::Point3D &b) const;
      // The crossings of GetIntersectingPoints, for ends whose inside tests are known, into `out`
      // (cleared).
      void Crossings(const mitk::Point3D &a, const mitk::Point3D &b, bool aInside, bool bInside,
                     std::vector<mitk::Point3D> &out) const;
      // The point between a point inside and a point outside where the inside test changes.
      mitk::Point3D Boundary(const mitk::Point3D &inside, const mitk::Point3D &outside) const;
      // A point of the segment a-b inside the object, when the segment meets it: the point deepest
      // inside for a known solid, otherwise the first of the points at 1/2, 1/4 and 3/4 of it
      // inside.
      bool InnerPoint(const mitk::Point3D &a, const mitk::Point3D &b, mitk::Point3D &inner) const;

      // Appends a point (and its colour when colours are kept) to the piece being built.
      void Append(Work &work, const mitk::Point3D &p, const unsigned char *color) const;
      // Appends a crossing point with its colour interpolated between the segment's ends.
      void AppendCrossing(Work &work, const mitk::Point3D &x, const mitk::Point3D &a, const mitk::Point3D &b) const;
      // Closes the piece being built: kept with two points or more and a length of 0.0001 mm or more,
      // dropped with its points otherwise.
      void NewLine(Work &work) const;
      // Drops the piece being built with its points.
      void DropLine(Work &work) const;
      bool IsKept(bool inside) const { return inside ? keepInside : keepOutside; }
      // The source colour of a point id; white where the source holds none.
      const unsigned char *PointColor(vtkIdType pointId) const;

      const mitk::FilteredFiberBundle *bundle;
      const mitk::BoundingObject *object;
      bool keepColors = false;
      bool keepOutside;
      bool keepInside;
      // The source colours (4 bytes a point) and how many points they cover.
      const unsigned char *sourceColors = nullptr;
      vtkIdType sourceColorCount = 0;
      SelectionSolid solid;
    };
  } // namespace Fiber
} // namespace Zelto
