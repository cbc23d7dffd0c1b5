#pragma once
// The records the filtering of tractograms and the region tests exchange: the filtering data of
// one tractogram, the raw hits of one region test, the selection of one region in one
// tractogram, and the tract group with its lines.
//
// Sets of streamline ids are IdSets (bitsets that convert to and from QSet<long long>), so that
// a region dragged through a million-streamline tractogram is re-selected in milliseconds.

#include "FiberIdSet.h"

#include <QFuture>

#include <vtkOctreePointLocator.h>
#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <cstdint>
#include <functional>
#include <map>

namespace mitk
{
  class BaseData;
  class DataNode;
} // namespace mitk

namespace Zelto
{
  namespace Fiber
  {
    // The filtering data of one tractogram.
    struct DatasetFilteringData
    {
      // Streamlines that pass the length window and the thinning window.
      IdSet subset;
      // The point locator over the bundle's poly data, possibly still being built, or waiting to
      // be built until the windows have drawn (see Filtering). A record that was never filled
      // holds a future without result.
      QFuture<vtkSmartPointer<vtkOctreePointLocator>> octree;
      // Starts the locator's build now if it is still waiting for the windows (nothing when it
      // runs or ran); set with each build. Whoever waits for `octree` calls it first.
      std::function<void()> startBuild;
      // Half the length of the longest segment, in millimetres.
      double tolerance = 0.0;
      // When the locator's build started: the modification time of the poly data's points and
      // lines it was built over (0: no build).
      vtkMTimeType octreeBuildTime = 0;

      // Starts the build if it still waits, waits for the locator and returns it; null when no
      // build was ever launched.
      vtkOctreePointLocator *GetOctree() const;
    };

    enum SelectionMode : int
    {
      AnyPart = 0,
      EitherEnd = 1,
      BothEnds = 2,
      NoEnd = 3
    };

    // The labels the tract-group dialog shows, by mode.
    const char *SelectionModeLabel(SelectionMode mode);

    struct TractGroup
    {
      struct Line
      {
        mitk::DataNode *node = nullptr;
        bool active = false;
        SelectionMode mode = AnyPart;
        bool isNot = false;
      };

      std::map<const mitk::BaseData *, Line> lines;
      bool changed = false;
    };

    // The raw hits of one region test.
    struct SelectedByROIFiberIndexes
    {
      IdSet touched;
      IdSet firstInside;
      IdSet lastInside;
    };

    // The selection of one region in one tractogram.
    struct Result
    {
      IdSet anyPart;
      IdSet eitherEnd;
      IdSet bothEnds;
      IdSet noEnd;
      // The region's modification time when the result was computed; 0: out of date.
      std::uint64_t updateTime = 0;
      // Whether the result holds the segment refinement (false: computed while the region was
      // dragged, from the points alone).
      bool precise = true;
      // Whether it was computed on the reference anatomy (a surface's voxels): a change of anatomy
      // makes it out of date.
      bool onAnatomy = false;

      Result() = default;
      explicit Result(const SelectedByROIFiberIndexes &hits);

      bool IsUpToDate(const mitk::BaseData *region) const;
      // Up to date, and precise when a precise result is asked for.
      bool IsUpToDate(const mitk::BaseData *region, bool needPrecise) const;
      // Throws the C string "Invalid SelectionMode for OutputFiberIndexes" for a mode outside 0-3.
      QSet<long long> GetSelectedIndexes(SelectionMode mode) const;
      const IdSet &GetSelected(SelectionMode mode) const;
    };
  } // namespace Fiber
} // namespace Zelto
