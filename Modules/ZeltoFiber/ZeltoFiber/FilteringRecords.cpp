/*
 * Implements the per-tractogram records: waiting for a tractogram's point locator, labelling
 * selection modes, deriving a region's four selections from the raw hits of its test, and checking
 * a result against its region's modification time.
 */
#include "FilteringRecords.h"

#include <mitkBaseData.h>

namespace Zelto
{
  namespace Fiber
  {
    vtkOctreePointLocator *DatasetFilteringData::GetOctree() const
    {
      // Starts a deferred build first, so the wait below does not block on a build still waiting
      // for the windows.
      if (startBuild)
        startBuild();
      // a default future (a record never filled) is finished without result
      QFuture<vtkSmartPointer<vtkOctreePointLocator>> future = octree;
      future.waitForFinished();
      if (future.resultCount() == 0)
        return nullptr;
      return future.result().GetPointer();
    }

    const char *SelectionModeLabel(SelectionMode mode)
    {
      switch (mode)
      {
        case AnyPart:
          return "Any part";
        case EitherEnd:
          return "Either end";
        case BothEnds:
          return "Both end";
        case NoEnd:
          return "No end";
      }
      throw "Invalid SelectionMode for OutputFiberIndexes";
    }

    Result::Result(const SelectedByROIFiberIndexes &hits)
    {
      // Example: a streamline whose first point is inside but whose last is not lands in eitherEnd
      // and anyPart, not in bothEnds or noEnd.
      eitherEnd = hits.firstInside | hits.lastInside;
      anyPart = hits.touched | eitherEnd;
      bothEnds = hits.firstInside & hits.lastInside;
      // noEnd keeps the streamlines touched with neither end inside.
      noEnd = hits.touched - eitherEnd;
    }

    // A null region is never up to date.
    bool Result::IsUpToDate(const mitk::BaseData *region) const { return region && updateTime >= region->GetMTime(); }

    bool Result::IsUpToDate(const mitk::BaseData *region, bool needPrecise) const
    {
      return IsUpToDate(region) && (precise || !needPrecise);
    }

    const IdSet &Result::GetSelected(SelectionMode mode) const
    {
      // The cast lets the default branch catch a value outside 0-3.
      switch (static_cast<int>(mode))
      {
        case AnyPart:
          return anyPart;
        case EitherEnd:
          return eitherEnd;
        case BothEnds:
          return bothEnds;
        case NoEnd:
          return noEnd;
        default:
          throw "Invalid SelectionMode for OutputFiberIndexes";
      }
    }

    QSet<long long> Result::GetSelectedIndexes(SelectionMode mode) const { return GetSelected(mode).ToQSet(); }
  } // namespace Fiber
} // namespace Zelto
