#pragma once
// The filtering state of every tractogram the fibers manager registered: the streamlines that pass
// the length window and the thinning window (the subset), the point locator built in the
// background, the tract groups with their lines, and the result of each region of interest; and
// from these, the streamlines each tractogram shows.
//
// Streamline id sets are IdSets (bitsets in ascending id order, converting to and from
// QSet<long long>), so that dragging a region through a million-streamline tractogram re-selects
// and redraws in milliseconds: the region's result, the join of a group's lines, the intersection
// with the subset and the index buffer all work on bits. Only the bundle's visible set, written
// when the drag ends, is a QSet.
//
// Everything runs on the GUI thread except the builds of the point locators, which run on Qt's
// global thread pool. The filtering observes each registered bundle: before the bundle changes its
// points or the order of its streamlines in place (mirroring, shuffling, resampling), it waits for
// the build still reading them. The locator of a changed bundle is rebuilt, and the region results
// of its tractogram are out of date, from the next use on (region tests, the cutter's query).

#include "FiberIdSet.h"
#include "FiberNodeData.h"
#include "FilteringRecords.h"
#include "SOFiltering.h"
#include "SurfaceFiltering.h"

#include <mitkFilteredFiberBundle.h>

#include <QDeadlineTimer>
#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <QSet>

#include <vtkOctreePointLocator.h>
#include <vtkSmartPointer.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

class vtkPolyData;

namespace mitk
{
  class BaseData;
  class BoundingObject;
  class DataNode;
  class Image;
  class Surface;
} // namespace mitk

namespace Zelto
{
  namespace Fiber
  {
    // The filtering record of one tractogram. Not copied: it observes its bundle while it lives.
    struct DataSetInfo
    {
      itk::SmartPointer<const mitk::FilteredFiberBundle> bundle;
      DatasetFilteringData filteringData;
      std::map<const mitk::DataNode *, TractGroup> tractGroups;
      std::map<const mitk::BaseData *, Result> results;

      DataSetInfo() = default;
      DataSetInfo(const DataSetInfo &) = delete;
      DataSetInfo &operator=(const DataSetInfo &) = delete;
      // Stops observing the bundle; a build still running goes on and its locator is dropped.
      ~DataSetInfo();

    private:
      friend class Filtering;
      // The observer of the bundle's in-place changes, when m_Observing.
      unsigned long m_ChangeObserver = 0;
      bool m_Observing = false;
      // Builds started before the current one that may still read the bundle's poly data.
      std::vector<QFuture<vtkSmartPointer<vtkOctreePointLocator>>> m_EarlierBuilds;
    };

    // Builds the point locator of the bundle's poly data, a StreamlinePointLocator (run on Qt's pool
    // by the filtering).
    vtkSmartPointer<vtkOctreePointLocator> GetReadyOctree(itk::SmartPointer<const mitk::FilteredFiberBundle> bundle);

    class Filtering
    {
    public:
      // The length window starts as [0, +infinity] mm and the thinning window keeps everything
      // (fraction 1, no maximum count).
      explicit Filtering(FiberNodeMap &fiberNodes);
      // Waits for the locator builds still running. The precise results still up to date are
      // left for the next filtering, which takes them up in RealFiltering for the same bundles and
      // regions unchanged, instead of testing the regions again (a view closed and opened again).
      ~Filtering();
      Filtering(const Filtering &) = delete;
      Filtering &operator=(const Filtering &) = delete;

      // --- Tractograms, windows and subsets

      // Registers a tractogram: FillDatasetInfo.
      void AddDataset(const mitk::DataNode *node, mitk::FilteredFiberBundle *bundle);
      // Fills or refills the record: the bundle, its subset under the current windows, a new
      // locator build, and the tolerance (half the longest segment), which a record filled
      // before keeps.
      void FillDatasetInfo(const mitk::DataNode *node, mitk::FilteredFiberBundle *bundle);
      // Gives a registered tractogram a new bundle and recomputes every result of its record
      // (precise); the tract groups stay.
      void UpdateDataset(const mitk::DataNode *node, mitk::FilteredFiberBundle *bundle);
      // Forgets the tractogram (nothing for an unregistered node); returns without waiting for
      // its build. The fibre-node map is the caller's.
      void DeleteDataset(const mitk::DataNode *node);

      // The length window in mm, both ends included; each recomputes every subset.
      void SetLengths(float min, float max);
      void SetMinLength(float min);
      void SetMaxLength(float max);
      float GetMinLength() const { return minLength; }
      float GetMaxLength() const { return maxLength; }
      // The thinning window: the fraction of the streamlines kept, at most maxCount of them
      // (4294967295: no maximum); `all` keeps everything whatever the other two. Recomputes every
      // subset.
      void SetSkipParameters(float fraction, unsigned int maxCount, bool all);
      float GetSkipFraction() const { return skipFraction; }
      unsigned int GetSkipMaxCount() const { return skipMaxCount; }
      // Replaces the tractogram's subset (its record is created when absent).
      void RecalculateSubset(const mitk::DataNode *node);
      void RecalculateSubsetOfAllDatasets();
      // The streamlines of the bundle that pass the windows: a run of consecutive ids (wrapping
      // around after the last) at a random start, of round-down(n x fraction) ids at most and at
      // most maxCount, whose lengths lie in the length window (a length that is not a number
      // never does). Draws the start from the random engine unless everything is kept.
      IdSet SubsetOf(const mitk::FilteredFiberBundle *bundle);
      // Seeds the random engine behind the thinning window's start (for tests and reproducible
      // sessions).
      void SeedRandomEngine(std::uint32_t seed) { randomEngine.seed(seed); }

      // Starts the builds that wait for the windows and waits until every build's task has ended.
      void WaitForAllFutures() const;
      // The reference anatomy of the surface test (the grid a surface gets its voxels on). Another
      // anatomy than the last makes every surface result out of date; a mask is tested on its own
      // grid.
      void SetAnat(const mitk::Image *anatomy);

      // --- Region results

      // Computes one region's result in the record: the selection-object test and the surface and
      // mask test, with the segment refinement of a selection object when `precise`; stamps the
      // region's modification time and whether the result is precise (surfaces and masks always
      // are). A record that holds no bundle selects nothing. A surface tested while no reference
      // anatomy is set has no voxels: its result is left as it was, out of date.
      void RealFiltering(DataSetInfo &record, const mitk::BaseData *region, Result &result, bool precise);
      // Recomputes the region's result in one tractogram when its node is visible and the region
      // is in an active line of its groups; true when it did.
      bool UpdateResults(const mitk::BaseData *region, const mitk::DataNode *node, DataSetInfo &record, bool precise);
      // The same in every tractogram whose result for the region is missing or out of date (for a
      // precise pass, also one computed without the refinement); true when any was recomputed.
      // The tractograms recomputed are added to `recomputedIn` when given.
      bool UpdateResults(const mitk::BaseData *region, bool precise,
                         std::set<const mitk::DataNode *> *recomputedIn = nullptr);
      // UpdateResults(region, true) for every region of LinkedROIs(node). A region linked to
      // several tractograms is recomputed in all of them at once, so a caller that goes through
      // several tractograms learns from `recomputedIn` which ones to re-filter: a later call for
      // another tractogram finds its results fresh and returns false.
      bool UpdateResultsLinkedTo(const mitk::DataNode *node, std::set<const mitk::DataNode *> *recomputedIn = nullptr);
      // Marks out of date the results of the regions linked to the tractogram, in every visible
      // tractogram that uses them in an active line.
      void ForceUpdateForResultsLinkedTo(const mitk::DataNode *node);
      // After the lines of a group were edited (`changed`): computes the results of its active
      // lines that are missing or not up to date, then clears `changed`.
      void UpdateTractGroup(const mitk::DataNode *node, TractGroup &group);

      // --- Tract groups (records created when absent unless said otherwise)

      TractGroup &GetTractGroup(const mitk::DataNode *node, const mitk::DataNode *group);
      // Activates the region's line, computes its result when it is not up to date (precise) and
      // enables the group's part of the mapper data.
      void EnableROIInTractGroup(const mitk::DataNode *node, const mitk::DataNode *group,
                                 const mitk::BaseData *region);
      void EnableTractGroup(const mitk::DataNode *node, const mitk::DataNode *group);
      // Deactivates the region's line; when the group has no active line left, hides the group
      // node and disables its part of the mapper data.
      void DisableROIInTractGroup(const mitk::DataNode *node, mitk::DataNode *group, const mitk::BaseData *region);
      void DisableTractGroup(const mitk::DataNode *node, mitk::DataNode *group);
      // Erases the group and its part of the mapper data; the results of its regions stay.
      void DeleteTractGroup(const mitk::DataNode *node, const mitk::DataNode *group);
      // Removes the region's line and returns its node (null when the group has none); the group
      // goes with its last line.
      const mitk::DataNode *DeleteROIInTractGroup(const mitk::DataNode *node, const mitk::DataNode *group,
                                                  const mitk::BaseData *region);
      // The destination group becomes a copy of the source group (lines and `changed`).
      TractGroup &DuplicateDataset(const mitk::DataNode *node, mitk::DataNode *source, mitk::DataNode *destination);
      // Moves every line of the old surface to the replacement, erases the old result and
      // computes the new one; returns the tractograms concerned.
      std::vector<mitk::DataNode *> ReplaceROI(const mitk::Surface *old, const mitk::Surface *replacement);
      // Removes the region from every group of every tractogram and erases its results; returns the
      // nodes of the removed lines.
      std::vector<const mitk::DataNode *> DeleteROI(const mitk::BaseData *region);

      // --- Queries (the group and tractogram forms throw std::out_of_range for an unknown one)

      // Whether the tractogram has a record holding the group (without making either).
      bool HasTractGroup(const mitk::DataNode *node, const mitk::DataNode *group) const;
      bool HasAnyActiveROI(const mitk::DataNode *node, const mitk::DataNode *group) const;
      bool HasAnyActiveTractGroup() const;
      bool IsInAnyActiveTractGroup(const mitk::BaseData *region, const DataSetInfo &record,
                                   const mitk::DataNode *group) const;
      bool IsInAnyActiveTractGroup(const mitk::BaseData *region, const DataSetInfo &record) const;
      bool IsInAnyActiveTractGroup(const mitk::BaseData *region) const;
      bool IsInAnyTractGroup(const mitk::BaseData *region, const DataSetInfo &record,
                             const mitk::DataNode *group) const;
      bool IsInAnyTractGroup(const mitk::BaseData *region, const DataSetInfo &record) const;
      // The regions with a result in the tractogram that are in an active line of its groups.
      std::set<const mitk::BaseData *> LinkedROIs(const mitk::DataNode *node) const;
      // The tractograms in which the region is in an active line.
      std::vector<mitk::DataNode *> LinkedDatasets(const mitk::BaseData *region) const;

      // --- Visible streamlines

      // Adds the streamlines the group selects to `ids`: the intersection of the selections of its
      // active lines, less the union of those of its active NOT lines (every streamline of the
      // bundle when all its active lines are NOT lines). True when the group has an active line.
      // Throws std::out_of_range for an unknown tractogram or group or an active line without
      // result, and the C string "Invalid SelectionMode for OutputFiberIndexes" for a bad mode.
      bool JoinAndExclude(const mitk::DataNode *node, const mitk::DataNode *group, IdSet &ids) const;
      bool JoinAndExclude(const mitk::DataNode *node, const mitk::DataNode *group, QSet<long long> &ids) const;
      // Writes the tractogram's visible streamlines into its mapper data (each group from the
      // first active one on, as the subset's part of its selection; or the whole subset when no
      // group is active) and, when updateShown, into the bundle's visible set. True when the
      // mapper data was rewritten. Right after a region's results were recomputed, a tractogram in
      // which that region is in no active line is left as it is (false).
      bool FilterDataset(const mitk::DataNode *node, mitk::FilteredFiberBundle *bundle, bool updateShown);
      // Draws the whole subset, whatever the groups, and makes it the bundle's visible set.
      void ForceFilterDataset(const mitk::DataNode *node, mitk::FilteredFiberBundle *bundle);
      // The streamlines of the tractogram the selection object touches, for the cutter: the
      // object's stored selection when it is precise and up to date, else the direct test.
      IdSet FibersToCut(const mitk::DataNode *node, vtkPolyData *polyData, const mitk::BoundingObject *object);

      // --- State (reached directly by the rebuild of tract groups after a scene load)

      FiberNodeMap &fiberNodes;
      SOFiltering soFiltering;
      SurfaceFiltering surfaceFiltering;
      std::mt19937 randomEngine;
      std::map<const mitk::DataNode *, DataSetInfo> datasets;
      float minLength = 0.0f;
      float maxLength = std::numeric_limits<float>::infinity();
      float skipFraction = 1.0f;
      unsigned int skipMaxCount = 4294967295u;
      // The region whose results were recomputed last (cleared by FilterDataset).
      const mitk::BaseData *lastRegion = nullptr;
      // How many region tests (RealFiltering) ran, for tests and benchmarks that count them.
      std::uint64_t regionTests = 0;

    private:
      // Launches a locator build over the record's bundle, stamped with the poly data's points and
      // lines modification time. With a Qt event loop on this thread the build starts on its next
      // turn, once the render windows have no request pending (the frame that shows a new
      // tractogram is drawn first: a build beside it takes the cores and the memory bandwidth that
      // frame needs), or after BuildDeferralLimitMs at the latest; whoever needs the locator
      // earlier starts it at once. Without an event loop it starts at once.
      void LaunchBuild(DataSetInfo &record);
      // Calls `start` as LaunchBuild says: on the next turn (nextTurn) or when no request is
      // pending, or at the deadline.
      void StartAfterPendingRenders(const std::function<void()> &start, QDeadlineTimer deadline, bool nextTurn);
      // When the bundle's points or lines changed since the build started: builds again and marks
      // every result of the record out of date. True when it did.
      bool RefreshLocator(DataSetInfo &record);
      // The precise result the filtering before this one left for the record's bundle and the
      // region, when both are as they were then; false when there is none.
      bool TakeLeftResult(DataSetInfo &record, const mitk::BaseData *region, Result &result);
      // Observes the record's bundle: its in-place changes wait for the record's builds.
      void ObserveBundle(DataSetInfo &record);
      bool IsVisible(const mitk::DataNode *node) const;
      // Lets go of the builds whose task has ended (with wait, waits for all of them first): on
      // every new build, region test and removal of a tractogram, and at the filtering's end.
      void ReleaseEndedBuilds(bool wait);

      // Every build started and not yet let go of. A build's task holds the bundle it reads and the
      // promise of its locator; the filtering deletes the task, on its own thread, once the task
      // has ended, so that neither a locator nor a bundle is ever released on a worker (VTK's
      // reference collection must not run on two threads at once).
      class BuildTask;
      std::vector<std::unique_ptr<BuildTask>> m_Builds;
      // The context of the waits for the windows (their timers end with the filtering).
      QObject m_DeferralContext;

    public:
      static constexpr int BuildDeferralLimitMs = 3000;
      // The threads that build locators, kept for that (tests hold them to keep a build queued).
      static QThreadPool &BuildThreads();
    };
  } // namespace Fiber
} // namespace Zelto
