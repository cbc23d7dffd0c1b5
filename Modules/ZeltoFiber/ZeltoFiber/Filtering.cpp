#include "Filtering.h"

#include "StreamlinePointLocator.h"

#include <LargeArrays.h>

#include <mitkBoundingObject.h>
#include <mitkDataNode.h>
#include <mitkImage.h>
#include <mitkRenderingManager.h>
#include <mitkSurface.h>

#include <QCoreApplication>
#include <QException>
#include <QFutureInterface>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QTimer>


#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <thread>
#include <utility>

namespace Zelto
{
  namespace Fiber
  {
    namespace
    {
      // When the bundle's points or streamlines last changed: the locator built after it is
      // current.
      vtkMTimeType PointsAndLinesTime(const mitk::FilteredFiberBundle *bundle)
      {
        vtkPolyData *polyData = bundle ? bundle->GetFiberPolyData().GetPointer() : nullptr;
        if (!polyData)
          return 0;
        vtkMTimeType time = 0;
        if (vtkPoints *points = polyData->GetPoints())
          time = std::max(time, points->GetMTime());
        if (vtkCellArray *lines = polyData->GetLines())
          time = std::max(time, lines->GetMTime());
        return time;
      }

      void Wait(QFuture<vtkSmartPointer<vtkOctreePointLocator>> future) { future.waitForFinished(); }

      // A region's precise result that a filtering held when it went (its view closed), for the
      // next filtering (the view opened again over the session) to take up instead of testing the
      // region again. Keyed by the objects' addresses and never read through them: a result is
      // taken only for a live bundle and region at those addresses whose modification times are
      // the ones stamped, which no object made later at a freed address has.
      struct LeftResult
      {
        const mitk::FilteredFiberBundle *bundle = nullptr;
        vtkMTimeType bundleTime = 0;
        double tolerance = 0.0;
        const mitk::BaseData *region = nullptr;
        std::uint64_t regionTime = 0;
        Result result;
      };

      // Those of the last filtering that went; what one filtering held at most.
      std::vector<LeftResult> &LeftResults()
      {
        static std::vector<LeftResult> left;
        return left;
      }

      // Ends the mapper data's rewrite pass when the pass leaves, thrown out or not.
      class RewriteEnd
      {
      public:
        explicit RewriteEnd(FiberMapperData &data) : m_Data(data) {}
        ~RewriteEnd() { m_Data.EndRewrite(); }
        RewriteEnd(const RewriteEnd &) = delete;
        RewriteEnd &operator=(const RewriteEnd &) = delete;

      private:
        FiberMapperData &m_Data;
      };
    } // namespace

    DataSetInfo::~DataSetInfo()
    {
      if (m_Observing && bundle)
        const_cast<mitk::FilteredFiberBundle *>(bundle.GetPointer())->RemoveObserver(m_ChangeObserver);
    }

    QThreadPool &Filtering::BuildThreads()
    {
      // A build is background work, below the threads that draw the new tractogram and answer
      // the user, and on workers of its own. Never destroyed: its threads may still wait on it as
      // the process ends.
      static QThreadPool *pool = new QThreadPool();
      return *pool;
    }

    vtkSmartPointer<vtkOctreePointLocator> GetReadyOctree(itk::SmartPointer<const mitk::FilteredFiberBundle> bundle)
    {
      vtkSmartPointer<vtkOctreePointLocator> locator = vtkSmartPointer<StreamlinePointLocator>::New();
      if (vtkPolyData *polyData = bundle ? bundle->GetFiberPolyData().GetPointer() : nullptr)
      {
        locator->SetDataSet(polyData);
        locator->BuildLocator();
      }
      return locator;
    }

    Filtering::Filtering(FiberNodeMap &fiberNodes) : fiberNodes(fiberNodes)
    {
      std::random_device device("default");
      randomEngine.seed(device());
    }

    class Filtering::BuildTask : public QRunnable
    {
    public:
      explicit BuildTask(itk::SmartPointer<const mitk::FilteredFiberBundle> bundle)
        : m_Bundle(std::move(bundle)), m_Queued(std::make_shared<std::atomic<bool>>(false))
      {
        setAutoDelete(false);
        m_Promise.reportStarted();
      }

      QFuture<vtkSmartPointer<vtkOctreePointLocator>> Future() { return m_Promise.future(); }
      // A function that hands the task to the build threads, the first time it is called. It may
      // outlive the task: a task is let go of only once it ran, and then the function does nothing.
      std::function<void()> Starter()
      {
        std::shared_ptr<std::atomic<bool>> queued = m_Queued;
        BuildTask *task = this;
        return [queued, task]
        {
          if (!queued->exchange(true))
            Filtering::BuildThreads().start(task);
        };
      }
      bool Ended() const { return m_Ended.load(std::memory_order_acquire); }
      void WaitForEnd()
      {
        Starter()();
        m_Promise.future().waitForFinished();
        // the task touches nothing of itself after this flag, a moment after its future ended
        while (!Ended())
          std::this_thread::yield();
      }

      void run() override
      {
        const Tractogram::BackgroundWork background;
        try
        {
          vtkSmartPointer<vtkOctreePointLocator> locator = GetReadyOctree(m_Bundle);
          m_Promise.reportResult(locator);
        }
        catch (const QException &e)
        {
          m_Promise.reportException(e);
        }
        catch (...)
        {
          m_Promise.reportException(QUnhandledException(std::current_exception()));
        }
        m_Promise.reportFinished();
        m_Ended.store(true, std::memory_order_release);
      }

    private:
      itk::SmartPointer<const mitk::FilteredFiberBundle> m_Bundle;
      QFutureInterface<vtkSmartPointer<vtkOctreePointLocator>> m_Promise;
      std::shared_ptr<std::atomic<bool>> m_Queued;
      std::atomic<bool> m_Ended{false};
    };

    Filtering::~Filtering()
    {
      WaitForAllFutures();
      ReleaseEndedBuilds(true);
      // The precise results still up to date stay for the next filtering of these tractograms.
      std::vector<LeftResult> &left = LeftResults();
      left.clear();
      for (auto &entry : datasets)
      {
        DataSetInfo &record = entry.second;
        const vtkMTimeType bundleTime = PointsAndLinesTime(record.bundle);
        if (!record.bundle || bundleTime > record.filteringData.octreeBuildTime)
          continue;
        for (auto &result : record.results)
        {
          // stamped with the region's time when computed, never read through the region here; a
          // result on the anatomy (a surface's) depends on an image this filtering cannot vouch
          // for any more, and is tested again
          if (!result.first || !result.second.precise || result.second.updateTime == 0 || result.second.onAnatomy)
            continue;
          LeftResult kept;
          kept.bundle = record.bundle.GetPointer();
          kept.bundleTime = bundleTime;
          kept.tolerance = record.filteringData.tolerance;
          kept.region = result.first;
          kept.regionTime = result.second.updateTime;
          kept.result = std::move(result.second);
          left.push_back(std::move(kept));
        }
      }
    }

    bool Filtering::TakeLeftResult(DataSetInfo &record, const mitk::BaseData *region, Result &result)
    {
      std::vector<LeftResult> &left = LeftResults();
      if (left.empty() || !record.bundle)
        return false;
      const auto found = std::find_if(left.begin(), left.end(), [&](const LeftResult &kept) {
        return kept.bundle == record.bundle.GetPointer() && kept.region == region &&
               kept.bundleTime == PointsAndLinesTime(record.bundle) &&
               kept.tolerance == record.filteringData.tolerance && kept.regionTime == region->GetMTime();
      });
      if (found == left.end())
        return false;
      result = std::move(found->result);
      left.erase(found);
      return true;
    }

    void Filtering::ReleaseEndedBuilds(bool wait)
    {
      if (wait)
        for (const auto &build : m_Builds)
          build->WaitForEnd();
      m_Builds.erase(std::remove_if(m_Builds.begin(), m_Builds.end(), [](const auto &build) { return build->Ended(); }),
                     m_Builds.end());
    }

    // --- Tractograms, windows and subsets

    void Filtering::AddDataset(const mitk::DataNode *node, mitk::FilteredFiberBundle *bundle)
    {
      FillDatasetInfo(node, bundle);
    }

    void Filtering::FillDatasetInfo(const mitk::DataNode *node, mitk::FilteredFiberBundle *bundle)
    {
      // a record made by a lookup before its tractogram was registered was never filled: its
      // tolerance is computed like a new record's
      const auto found = datasets.find(node);
      const bool filledBefore = found != datasets.end() && found->second.bundle;
      DataSetInfo &record = datasets[node];
      const double tolerance = filledBefore ? record.filteringData.tolerance
                                            : 0.5 * ComputeSegmentProperties(bundle->GetFiberPolyData()).second;
      if (record.bundle != bundle)
      {
        if (record.m_Observing)
        {
          const_cast<mitk::FilteredFiberBundle *>(record.bundle.GetPointer())->RemoveObserver(record.m_ChangeObserver);
          record.m_Observing = false;
        }
        record.bundle = bundle;
      }
      ObserveBundle(record);
      IdSet subset = SubsetOf(bundle);
      LaunchBuild(record);
      record.filteringData.subset = std::move(subset);
      record.filteringData.tolerance = tolerance;
    }

    void Filtering::UpdateDataset(const mitk::DataNode *node, mitk::FilteredFiberBundle *bundle)
    {
      FillDatasetInfo(node, bundle);
      DataSetInfo &record = datasets[node];
      for (auto &entry : record.results)
        RealFiltering(record, entry.first, entry.second, true);
    }

    void Filtering::DeleteDataset(const mitk::DataNode *node)
    {
      datasets.erase(node);
      ReleaseEndedBuilds(false);
    }

    void Filtering::SetLengths(float min, float max)
    {
      minLength = min;
      maxLength = max;
      RecalculateSubsetOfAllDatasets();
    }

    void Filtering::SetMinLength(float min)
    {
      minLength = min;
      RecalculateSubsetOfAllDatasets();
    }

    void Filtering::SetMaxLength(float max)
    {
      maxLength = max;
      RecalculateSubsetOfAllDatasets();
    }

    void Filtering::SetSkipParameters(float fraction, unsigned int maxCount, bool all)
    {
      skipFraction = all ? 1.0f : fraction;
      skipMaxCount = all ? 4294967295u : maxCount;
      RecalculateSubsetOfAllDatasets();
    }

    void Filtering::RecalculateSubset(const mitk::DataNode *node)
    {
      DataSetInfo &record = datasets[node];
      record.filteringData.subset = SubsetOf(record.bundle);
    }

    void Filtering::RecalculateSubsetOfAllDatasets()
    {
      for (auto &entry : datasets)
        entry.second.filteringData.subset = SubsetOf(entry.second.bundle);
    }

    IdSet Filtering::SubsetOf(const mitk::FilteredFiberBundle *bundle)
    {
      IdSet subset;
      vtkPolyData *polyData = bundle ? bundle->GetFiberPolyData().GetPointer() : nullptr;
      if (!polyData)
        return subset;
      const auto n = static_cast<std::uint32_t>(polyData->GetNumberOfCells());

      // the thinning window: [start, start + k), wrapping around after n - 1
      std::uint64_t start = 0;
      std::uint64_t k = n;
      if (!(skipFraction == 1.0f && skipMaxCount >= n))
      {
        if (n == 0)
          return subset;
        const float wanted = static_cast<float>(n) * skipFraction;
        // truncated toward zero; never more than n, nothing for a fraction that is not a number
        k = wanted >= static_cast<float>(n) ? n : (wanted > 0.0f ? static_cast<std::uint64_t>(wanted) : 0);
        k = std::min<std::uint64_t>(k, skipMaxCount);
        std::uniform_int_distribution<std::uint32_t> draw(0, n - 1);
        start = draw(randomEngine);
      }

      // the length window, both ends included; a length that is not a number fails both tests
      const std::vector<float> &lengths = bundle->GetFiberLengths();
      const auto inWindow = [&](std::uint64_t id)
      {
        const float length = id < lengths.size() ? lengths[static_cast<std::size_t>(id)] : 0.0f;
        return minLength <= length && length <= maxLength;
      };
      subset.reserve(n);
      std::vector<IdSet::Word> &words = subset.MutableWords();
      const auto keep = [&](std::uint64_t begin, std::uint64_t end)
      {
        for (std::uint64_t id = begin; id < end; ++id)
          if (inWindow(id))
            words[static_cast<std::size_t>(id / IdSet::WordBits)] |= IdSet::Word(1) << (id % IdSet::WordBits);
      };
      keep(start, std::min<std::uint64_t>(start + k, n));
      if (start + k > n)
        keep(0, start + k - n);
      return subset;
    }

    void Filtering::WaitForAllFutures() const
    {
      // Every build not yet let go of, the records' current and earlier ones among them, to the
      // end of its task.
      for (const auto &build : m_Builds)
        build->WaitForEnd();
    }

    void Filtering::SetAnat(const mitk::Image *anatomy)
    {
      if (anatomy == surfaceFiltering.GetAnat())
        return;
      surfaceFiltering.SetAnat(anatomy);
      // surfaces get their voxels from the anatomy
      for (auto &entry : datasets)
        for (auto &result : entry.second.results)
          if (result.second.onAnatomy)
            result.second.updateTime = 0;
    }

    void Filtering::LaunchBuild(DataSetInfo &record)
    {
      DatasetFilteringData &data = record.filteringData;
      auto &earlier = record.m_EarlierBuilds;
      earlier.erase(std::remove_if(earlier.begin(), earlier.end(), [](const auto &f) { return f.isFinished(); }),
                    earlier.end());
      if (!data.octree.isFinished())
      {
        // (every earlier build runs or ran: its waiters have no start of their own)
        if (data.startBuild)
          data.startBuild();
        earlier.push_back(data.octree);
      }
      data.octreeBuildTime = PointsAndLinesTime(record.bundle);
      ReleaseEndedBuilds(false);
      m_Builds.push_back(std::make_unique<BuildTask>(record.bundle));
      data.octree = m_Builds.back()->Future();
      data.startBuild = m_Builds.back()->Starter();
      StartAfterPendingRenders(data.startBuild, QDeadlineTimer(BuildDeferralLimitMs), true);
    }

    void Filtering::StartAfterPendingRenders(const std::function<void()> &start, QDeadlineTimer deadline, bool nextTurn)
    {
      const QCoreApplication *application = QCoreApplication::instance();
      const bool eventLoop = application && QThread::currentThread() == application->thread();
      if (!eventLoop || deadline.hasExpired() ||
          (!nextTurn && !mitk::RenderingManager::GetInstance()->HasPendingRequests()))
      {
        start();
        return;
      }
      // The next turn first: the change that launched the build makes its requests after it.
      QTimer::singleShot(nextTurn ? 0 : 10, &m_DeferralContext,
                         [this, start, deadline] { StartAfterPendingRenders(start, deadline, false); });
    }

    bool Filtering::RefreshLocator(DataSetInfo &record)
    {
      // (every region test passes here: builds that ended meanwhile let go of their bundles)
      ReleaseEndedBuilds(false);
      if (!record.bundle || PointsAndLinesTime(record.bundle) <= record.filteringData.octreeBuildTime)
        return false;
      LaunchBuild(record);
      for (auto &entry : record.results)
        entry.second.updateTime = 0;
      return true;
    }

    void Filtering::ObserveBundle(DataSetInfo &record)
    {
      if (record.m_Observing || !record.bundle)
        return;
      DataSetInfo *observed = &record;
      // the bundle is about to change its points or its order: let the builds reading them end
      record.m_ChangeObserver = record.bundle->AddObserver(mitk::FiberBundleChangeEvent(),
                                                           [observed](const itk::EventObject &)
                                                           {
                                                             if (observed->filteringData.startBuild)
                                                               observed->filteringData.startBuild();
                                                             Wait(observed->filteringData.octree);
                                                             for (const auto &earlier : observed->m_EarlierBuilds)
                                                               Wait(earlier);
                                                             observed->m_EarlierBuilds.clear();
                                                           });
      record.m_Observing = true;
    }

    bool Filtering::IsVisible(const mitk::DataNode *node) const { return !node || node->IsVisible(nullptr, "visible", true); }

    // --- Region results

    void Filtering::RealFiltering(DataSetInfo &record, const mitk::BaseData *region, Result &result, bool precise)
    {
      if (!region)
        return;
      RefreshLocator(record);
      // the same test made by the filtering before (a view closed and opened again) is not made again
      if (precise && TakeLeftResult(record, region, result))
        return;
      ++regionTests;
      if (record.bundle)
      {
        soFiltering.Update(record.filteringData, region, result, precise);
        surfaceFiltering.Update(record.bundle, record.filteringData, region, result);
      }
      else
      {
        // a record never filled has no streamline to select
        result.anyPart.clear();
        result.eitherEnd.clear();
        result.bothEnds.clear();
        result.noEnd.clear();
      }
      // only a selection object's test leaves out the segment refinement
      const bool selectionObject = dynamic_cast<const mitk::BoundingObject *>(region) != nullptr;
      result.precise = selectionObject ? precise : true;
      const bool surface = !selectionObject && dynamic_cast<const mitk::Surface *>(region);
      // a surface's voxels are on the anatomy's grid; a mask is tested on its own
      result.onAnatomy = surface;
      // without an anatomy a surface was not tested: the result stays to be computed
      result.updateTime = surface && !surfaceFiltering.GetAnat() ? 0 : region->GetMTime();
    }

    bool Filtering::UpdateResults(const mitk::BaseData *region, const mitk::DataNode *node, DataSetInfo &record,
                                  bool precise)
    {
      if (!IsVisible(node) || !IsInAnyActiveTractGroup(region, record))
        return false;
      lastRegion = region;
      RealFiltering(record, region, record.results[region], precise);
      return true;
    }

    bool Filtering::UpdateResults(const mitk::BaseData *region, bool precise,
                                  std::set<const mitk::DataNode *> *recomputedIn)
    {
      bool updated = false;
      for (auto &entry : datasets)
      {
        DataSetInfo &record = entry.second;
        RefreshLocator(record);
        const auto found = record.results.find(region);
        if (found != record.results.end() && found->second.IsUpToDate(region, precise))
          continue;
        if (!UpdateResults(region, entry.first, record, precise))
          continue;
        updated = true;
        if (recomputedIn)
          recomputedIn->insert(entry.first);
      }
      return updated;
    }

    bool Filtering::UpdateResultsLinkedTo(const mitk::DataNode *node, std::set<const mitk::DataNode *> *recomputedIn)
    {
      bool updated = false;
      for (const mitk::BaseData *region : LinkedROIs(node))
        updated = UpdateResults(region, true, recomputedIn) || updated;
      return updated;
    }

    void Filtering::ForceUpdateForResultsLinkedTo(const mitk::DataNode *node)
    {
      for (const mitk::BaseData *region : LinkedROIs(node))
      {
        for (auto &entry : datasets)
        {
          DataSetInfo &record = entry.second;
          const auto found = record.results.find(region);
          if (found == record.results.end() || !IsVisible(entry.first) || !IsInAnyActiveTractGroup(region, record))
            continue;
          found->second.updateTime = 0;
        }
      }
    }

    void Filtering::UpdateTractGroup(const mitk::DataNode *node, TractGroup &group)
    {
      if (!group.changed)
        return;
      DataSetInfo &record = datasets[node];
      RefreshLocator(record);
      for (const auto &entry : group.lines)
      {
        if (!entry.second.active)
          continue;
        const mitk::BaseData *region = entry.first;
        const auto found = record.results.find(region);
        if (found != record.results.end() && found->second.IsUpToDate(region, true))
          continue;
        RealFiltering(record, region, record.results[region], true);
      }
      group.changed = false;
    }

    // --- Tract groups

    TractGroup &Filtering::GetTractGroup(const mitk::DataNode *node, const mitk::DataNode *group)
    {
      return datasets[node].tractGroups[group];
    }

    void Filtering::EnableROIInTractGroup(const mitk::DataNode *node, const mitk::DataNode *group,
                                          const mitk::BaseData *region)
    {
      DataSetInfo &record = datasets[node];
      record.tractGroups[group].lines[region].active = true;
      RefreshLocator(record);
      if (!record.results[region].IsUpToDate(region, true))
        UpdateResults(region, node, record, true);
      fiberNodes[node].mapperData.parts[group].enabled = true;
    }

    void Filtering::EnableTractGroup(const mitk::DataNode *node, const mitk::DataNode *group)
    {
      std::vector<const mitk::BaseData *> regions;
      for (const auto &entry : GetTractGroup(node, group).lines)
        regions.push_back(entry.first);
      for (const mitk::BaseData *region : regions)
        EnableROIInTractGroup(node, group, region);
    }

    void Filtering::DisableROIInTractGroup(const mitk::DataNode *node, mitk::DataNode *group,
                                           const mitk::BaseData *region)
    {
      TractGroup &tractGroup = GetTractGroup(node, group);
      tractGroup.lines[region].active = false;
      if (std::any_of(tractGroup.lines.begin(), tractGroup.lines.end(),
                      [](const auto &entry) { return entry.second.active; }))
        return;
      if (group)
        group->SetVisibility(false);
      fiberNodes[node].mapperData.parts[group].enabled = false;
    }

    void Filtering::DisableTractGroup(const mitk::DataNode *node, mitk::DataNode *group)
    {
      std::vector<const mitk::BaseData *> regions;
      for (const auto &entry : GetTractGroup(node, group).lines)
        regions.push_back(entry.first);
      for (const mitk::BaseData *region : regions)
        DisableROIInTractGroup(node, group, region);
    }

    void Filtering::DeleteTractGroup(const mitk::DataNode *node, const mitk::DataNode *group)
    {
      datasets[node].tractGroups.erase(group);
      fiberNodes[node].mapperData.parts.erase(group);
    }

    const mitk::DataNode *Filtering::DeleteROIInTractGroup(const mitk::DataNode *node, const mitk::DataNode *group,
                                                           const mitk::BaseData *region)
    {
      TractGroup &tractGroup = GetTractGroup(node, group);
      const auto found = tractGroup.lines.find(region);
      if (found == tractGroup.lines.end())
        return nullptr;
      const mitk::DataNode *lineNode = found->second.node;
      if (tractGroup.lines.size() == 1)
        DeleteTractGroup(node, group);
      else
        tractGroup.lines.erase(found);
      return lineNode;
    }

    TractGroup &Filtering::DuplicateDataset(const mitk::DataNode *node, mitk::DataNode *source,
                                            mitk::DataNode *destination)
    {
      DataSetInfo &record = datasets[node];
      const TractGroup &from = record.tractGroups[source];
      TractGroup &to = record.tractGroups[destination];
      if (&to != &from)
        to = from;
      return to;
    }

    std::vector<mitk::DataNode *> Filtering::ReplaceROI(const mitk::Surface *old, const mitk::Surface *replacement)
    {
      std::vector<mitk::DataNode *> concerned;
      if (old == replacement)
        return concerned;
      for (auto &entry : datasets)
      {
        DataSetInfo &record = entry.second;
        bool changed = false;
        for (auto &group : record.tractGroups)
        {
          auto &lines = group.second.lines;
          const auto found = lines.find(old);
          if (found == lines.end())
            continue;
          lines[replacement] = found->second;
          lines.erase(old);
          changed = true;
        }
        if (!changed)
          continue;
        record.results.erase(old);
        RealFiltering(record, replacement, record.results[replacement], true);
        concerned.push_back(const_cast<mitk::DataNode *>(entry.first));
      }
      return concerned;
    }

    std::vector<const mitk::DataNode *> Filtering::DeleteROI(const mitk::BaseData *region)
    {
      std::vector<const mitk::DataNode *> removed;
      for (auto &entry : datasets)
      {
        DataSetInfo &record = entry.second;
        if (!IsInAnyTractGroup(region, record))
        {
          // a result outlives the groups that used the region (deleted or edited without it):
          // it goes with the region all the same
          record.results.erase(region);
          continue;
        }
        std::vector<const mitk::DataNode *> groups;
        for (const auto &group : record.tractGroups)
          if (group.second.lines.count(region))
            groups.push_back(group.first);
        for (const mitk::DataNode *group : groups)
          removed.push_back(DeleteROIInTractGroup(entry.first, group, region));
        record.results.erase(region);
      }
      return removed;
    }

    // --- Queries

    bool Filtering::HasTractGroup(const mitk::DataNode *node, const mitk::DataNode *group) const
    {
      const auto record = datasets.find(node);
      return record != datasets.end() && record->second.tractGroups.count(group) != 0;
    }

    bool Filtering::HasAnyActiveROI(const mitk::DataNode *node, const mitk::DataNode *group) const
    {
      const TractGroup &tractGroup = datasets.at(node).tractGroups.at(group);
      return std::any_of(tractGroup.lines.begin(), tractGroup.lines.end(),
                         [](const auto &entry) { return entry.second.active; });
    }

    bool Filtering::HasAnyActiveTractGroup() const
    {
      for (const auto &entry : datasets)
        for (const auto &group : entry.second.tractGroups)
          for (const auto &line : group.second.lines)
            if (line.second.active)
              return true;
      return false;
    }

    bool Filtering::IsInAnyActiveTractGroup(const mitk::BaseData *region, const DataSetInfo &record,
                                            const mitk::DataNode *group) const
    {
      const auto &lines = record.tractGroups.at(group).lines;
      const auto found = lines.find(region);
      return found != lines.end() && found->second.active;
    }

    bool Filtering::IsInAnyActiveTractGroup(const mitk::BaseData *region, const DataSetInfo &record) const
    {
      for (const auto &group : record.tractGroups)
      {
        const auto found = group.second.lines.find(region);
        if (found != group.second.lines.end() && found->second.active)
          return true;
      }
      return false;
    }

    bool Filtering::IsInAnyActiveTractGroup(const mitk::BaseData *region) const
    {
      return std::any_of(datasets.begin(), datasets.end(),
                         [&](const auto &entry) { return IsInAnyActiveTractGroup(region, entry.second); });
    }

    bool Filtering::IsInAnyTractGroup(const mitk::BaseData *region, const DataSetInfo &record,
                                      const mitk::DataNode *group) const
    {
      return record.tractGroups.at(group).lines.count(region) > 0;
    }

    bool Filtering::IsInAnyTractGroup(const mitk::BaseData *region, const DataSetInfo &record) const
    {
      return std::any_of(record.tractGroups.begin(), record.tractGroups.end(),
                         [&](const auto &group) { return group.second.lines.count(region) > 0; });
    }

    std::set<const mitk::BaseData *> Filtering::LinkedROIs(const mitk::DataNode *node) const
    {
      const DataSetInfo &record = datasets.at(node);
      std::set<const mitk::BaseData *> regions;
      for (const auto &entry : record.results)
        if (IsInAnyActiveTractGroup(entry.first, record))
          regions.insert(entry.first);
      return regions;
    }

    std::vector<mitk::DataNode *> Filtering::LinkedDatasets(const mitk::BaseData *region) const
    {
      std::vector<mitk::DataNode *> nodes;
      for (const auto &entry : datasets)
        if (IsInAnyActiveTractGroup(region, entry.second))
          nodes.push_back(const_cast<mitk::DataNode *>(entry.first));
      return nodes;
    }

    // --- Visible streamlines

    bool Filtering::JoinAndExclude(const mitk::DataNode *node, const mitk::DataNode *group, IdSet &ids) const
    {
      const DataSetInfo &record = datasets.at(node);
      const TractGroup &tractGroup = record.tractGroups.at(group);
      IdSet included;
      IdSet excluded;
      bool active = false;
      bool including = false;
      for (const auto &entry : tractGroup.lines)
      {
        const TractGroup::Line &line = entry.second;
        if (!line.active)
          continue;
        active = true;
        const IdSet &selected = record.results.at(entry.first).GetSelected(line.mode);
        if (line.isNot)
          excluded |= selected;
        else if (!including)
        {
          included = selected;
          including = true;
        }
        else
          included &= selected;
      }
      if (active && !including)
        included = IdSet::Range(record.bundle ? record.bundle->GetNumFibers() : 0);
      included -= excluded;
      ids |= included;
      return active;
    }

    bool Filtering::JoinAndExclude(const mitk::DataNode *node, const mitk::DataNode *group,
                                   QSet<long long> &ids) const
    {
      IdSet selected;
      const bool active = JoinAndExclude(node, group, selected);
      if (!selected.isEmpty())
        ids.unite(selected.ToQSet());
      return active;
    }

    bool Filtering::FilterDataset(const mitk::DataNode *node, mitk::FilteredFiberBundle *bundle, bool updateShown)
    {
      DataSetInfo &record = datasets.at(node);
      FiberMapperData &mapperData = fiberNodes[node].mapperData;
      // right after a region's results were recomputed only the tractograms that use it change
      const mitk::BaseData *changedRegion = lastRegion;
      lastRegion = nullptr;
      if (changedRegion && !IsInAnyActiveTractGroup(changedRegion, record))
        return false;

      const IdSet &subset = record.filteringData.subset;
      RewriteEnd end(mapperData);
      bool anyActive = false;
      const mitk::DataNode *firstWritten = nullptr;
      IdSet shown;
      for (const auto &entry : record.tractGroups)
      {
        IdSet selected;
        anyActive = JoinAndExclude(node, entry.first, selected) || anyActive;
        if (!anyActive)
          continue;
        if (!firstWritten)
        {
          mapperData.BeginRewrite();
          firstWritten = entry.first;
        }
        selected &= subset;
        mapperData.SetIndices(entry.first, selected);
        if (updateShown)
          shown |= selected;
      }
      // The parts this pass did not write (the groups before the first active one, or every group
      // when none is active) select nothing now: none keeps the streamlines of an earlier pass for
      // the saver while the views no longer draw them.
      const auto emptyPartsNotWritten = [&]
      {
        for (auto &part : mapperData.parts)
        {
          const bool written = firstWritten && record.tractGroups.count(part.first) &&
                               !std::less<const mitk::DataNode *>()(part.first, firstWritten);
          if (written)
            continue;
          part.second.ids = IdSet();
          part.second.nbPoints = 0;
        }
      };
      if (anyActive)
      {
        emptyPartsNotWritten();
        if (updateShown && bundle)
          bundle->SetVisibleFibers(shown.ToQSet());
        return true;
      }

      // Unchanged only when the mapper data already draws the whole subset: a group that selected
      // every streamline of the subset leaves the visible set equal to it, but its part, not the
      // whole tractogram, in the mapper data.
      if (bundle && mapperData.useWhole && mapperData.whole.ids == subset && subset == bundle->GetVisibleFibers())
        return false;
      if (updateShown && bundle)
        bundle->SetVisibleFibers(subset.ToQSet());
      mapperData.BeginRewrite();
      mapperData.SetIndices(nullptr, subset);
      emptyPartsNotWritten();
      return true;
    }

    void Filtering::ForceFilterDataset(const mitk::DataNode *node, mitk::FilteredFiberBundle *bundle)
    {
      const DataSetInfo &record = datasets.at(node);
      FiberMapperData &mapperData = fiberNodes[node].mapperData;
      RewriteEnd end(mapperData);
      mapperData.BeginRewrite();
      mapperData.SetIndices(nullptr, record.filteringData.subset);
      if (bundle)
        bundle->SetVisibleFibers(record.filteringData.subset.ToQSet());
    }

    IdSet Filtering::FibersToCut(const mitk::DataNode *node, vtkPolyData *polyData, const mitk::BoundingObject *object)
    {
      DataSetInfo &record = datasets.at(node);
      RefreshLocator(record);
      const auto found = record.results.find(object);
      if (found != record.results.end() && found->second.IsUpToDate(object, true))
        return found->second.anyPart;
      vtkOctreePointLocator *octree = record.filteringData.GetOctree();
      if (!octree || !polyData)
        return IdSet();
      return soFiltering.FibersTouchingTheBox(polyData, octree, object);
    }
  } // namespace Fiber
} // namespace Zelto
