#pragma once
// Tract groups as nodes of the data storage. A tract group is a child node of its tractogram with
// one active-region child node per active line; this class keeps those nodes and the records of
// the filtering state in step: it installs the handlers of regions, the "Tracts" category,
// tractograms, tract groups and active-region nodes, carries out the commands "CreateNewTractGroup",
// "EditActiveROIs" and "Duplicate", rebuilds the groups of a loaded scene from their nodes, and
// keeps groups consistent when nodes are removed. It asks its owner to re-filter a tractogram or
// to recompute statistics through two signals, which must reach the owner directly (same thread).

#include "FilteringRecords.h"

#include <mitkDataNode.h>

#include <QObject>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace mitk
{
  class Surface;
}

namespace Zelto
{
  class Callback;
  class DataManager;

  namespace Fiber
  {
    class FibersColors;
    class Filtering;

    class FilteringUI : public QObject
    {
      Q_OBJECT

    public:
      // Key of the unsigned-int property of a tract-group node counting its active-region nodes.
      static const char *NbActiveROIsPropertyName; // "NbActiveROIs"

      FilteringUI(Zelto::Callback &callback, Zelto::DataManager &dataManager, FibersColors &fibersColors,
                  Filtering &filtering);
      ~FilteringUI() override;

      // --- Node set-up

      // Offers the node as a region of tract groups ("SelectionROI" true) unless it is a helper or
      // hidden object.
      void SetROIProperties(mitk::DataNode *node) const;
      // The region's handlers: its active-region nodes follow its name; a mask whose image changes
      // re-filters the tractograms that use it. Registering again replaces them.
      void AddActionsToROI(mitk::DataNode *region);
      // Showing or hiding the category, or a tractogram, shows or hides every node below it
      // without running their own handlers: the lines of the tract groups then follow their
      // active-region nodes (a shown node's line is active), the region results are brought up
      // to date, and the tractograms that changed are re-filtered.
      void AddActionsToTractsCategory(mitk::DataNode *category);
      // The same for one tractogram; the "CreateNewTractGroup" command.
      void AddActionsToDataset(mitk::DataNode *tractogram);
      // Showing and hiding the group (withVisibility, with its tractogram), the commands
      // "EditActiveROIs" and "Duplicate" (whatever the group's place: a handler that finds the
      // group under no filed tractogram only idles its command). Registering again replaces them.
      void AddActionsToTractGroup(bool withVisibility, mitk::DataNode *tractogram, mitk::DataNode *group);
      // Showing and hiding the active-region node activates and deactivates its line. Registering
      // again replaces it.
      void AddActionsToActiveROI(mitk::DataNode *tractogram, mitk::DataNode *group, mitk::DataNode *active);

      itk::SmartPointer<mitk::DataNode> NewTractGroupNode(const std::string &name) const;
      itk::SmartPointer<mitk::DataNode> NewActiveROINode(const mitk::DataNode *region, const TractGroup::Line &line);

      // The region an active-region node links to through its "ROI_UUID"; null when none.
      mitk::DataNode *GetROILinkedTo(const mitk::DataNode *active) const;
      // Every node of the storage offered as a region, in storage order.
      std::vector<mitk::DataNode *> GetAllROIs() const;

      // Lets the user choose the group's regions (the dialog, or the preset lines without a
      // window) and rebuilds the group's active-region nodes. True when the group has at least one
      // active line afterwards; false when nothing was chosen or changed (a new group then keeps
      // no record) or no line is active.
      bool ManageTractGroupSelection(mitk::DataNode *tractogram, mitk::DataNode *group);

      // --- Scene loading

      // Called for every tract-group node filed: a group unknown to the filtering state (read
      // from a scene, or a duplicate) makes a rebuild pending.
      void LoadingSceneCheck(const mitk::DataNode *group);
      // Nodes come in bulk from here on (a scene, or the session handed to a view that opens):
      // the rebuild waits for SceneLoaded or SessionReplayed, which end it.
      void LoadingStarted();
      // Called after every node added: when a rebuild is pending and nodes do not come in bulk,
      // every tract group, active region and region is present and every tractogram holding a
      // group is filed, rebuilds the records and handlers of the tract groups the filtering
      // state does not know yet (emptied ones too) from their nodes and returns true.
      bool FinishedLoading();
      // Called once a whole scene has been added: when a rebuild is still pending, rebuilds the
      // tract groups that can be rebuilt, leaves out the others (a group whose "NbActiveROIs"
      // differs from its active-region nodes, an active-region node whose region is missing) and
      // names them to the user. True when tract groups were rebuilt.
      bool SceneLoaded();
      // Called once the nodes a session already held have been handed over: the tract groups are
      // rebuilt from what they hold, as the removals made meanwhile would have left them (an
      // active-region node whose region has gone goes, and its group with its last one; a
      // group's count follows its active-region nodes). True when tract groups were rebuilt.
      bool SessionReplayed();
      bool IsRebuildPending() const { return rebuildPending; }
      bool IsLoading() const { return loading > 0; }
      // True while a group's active-region nodes are being re-created: the owner's re-filtering
      // waits for the end.
      bool IsEditing() const { return editing; }

      // --- Removal

      // Called for every node the storage removes: a tract group takes its record and its
      // active-region nodes with it, an active-region node its line (and the group with its last
      // one), a region every line and active-region node that uses it, a tractogram its tract
      // groups. Returns the tractograms to re-filter.
      std::set<mitk::DataNode *> FilteringNodeRemoved(const mitk::DataNode *node);
      // A surface made again from the same mask: the older region node takes the new surface over
      // and its lines follow. True when it did (the caller then drops the new node).
      bool SurfaceNodeUpdated(const mitk::DataNode *node, mitk::Surface *surface);

    public Q_SLOTS:
      void SetMinLength(float min);
      void SetMaxLength(float max);

    Q_SIGNALS:
      // Re-filter and redraw this tractogram.
      void RequestUpdateDataset(mitk::DataNode *tractogram);
      // Recompute the statistics of every tractogram.
      void RequestGenerateStats();

    private:
      // Showing and hiding the group enables and disables it.
      void AddGroupVisibility(mitk::DataNode *tractogram, mitk::DataNode *group);
      void CreateTractGroup(mitk::DataNode *tractogram);
      void EditTractGroup(mitk::DataNode *group);
      void DuplicateTractGroup(mitk::DataNode *source);
      // Whether the storage holds the group under the tractogram: a handler bound to both acts
      // only then, so that it never reaches a tractogram that has gone.
      bool IsGroupOf(const mitk::DataNode *tractogram, const mitk::DataNode *group) const;
      // Whether the node is a tract group under a filed tractogram: the only place where the scene
      // rebuild takes up active-region nodes, and where a removal may act on a group.
      bool IsTractGroupOfTractogram(const mitk::DataNode *group, const mitk::DataNode *tractogram) const;
      // Whether the filtering state has a record of the tractogram (without making one).
      bool IsRegistered(const mitk::DataNode *tractogram) const;
      bool HasGroupRecord(const mitk::DataNode *tractogram, const mitk::DataNode *group) const;
      // The key of the active-region node's line: its region's data, or, when the link no longer
      // resolves, the line of the group's record that holds the node; null when neither.
      const mitk::BaseData *LineKeyOf(const mitk::DataNode *tractogram, const mitk::DataNode *group,
                                      const mitk::DataNode *active) const;
      // Registers the command on its property, put back to idle first (CommandProperties.h).
      void RegisterCommand(const char *key, mitk::DataNode *node, std::function<void(mitk::DataNode *)> handler);
      void RefilterAndStats(mitk::DataNode *tractogram);
      // A tract group or active-region node of the tractogram was shown or hidden (its own
      // handler has run): the other lines follow their nodes, the tractogram is re-filtered.
      void GroupNodeShownOrHidden(mitk::DataNode *tractogram, const mitk::DataNode *group);
      // The tractograms (other nodes are passed over) were shown with their families.
      void TractogramsShown(const std::vector<mitk::DataNode *> &nodes);
      // The tractograms (other nodes are passed over) were hidden with their families.
      void TractogramsHidden(const std::vector<mitk::DataNode *> &nodes);
      // Activates or deactivates each line of the tractogram's tract groups whose active-region
      // node is shown or hidden (a line of a hidden group is inactive); true when a line changed.
      // Showing or hiding a node shows or hides its family without running the family's
      // handlers: whoever shows or hides a tractogram, a group or an active-region node brings
      // the lines in step afterwards.
      bool FollowGroupNodes(mitk::DataNode *tractogram);
      // Removes the node from the storage after withdrawing its commands.
      void Remove(mitk::DataNode *node);
      void SetNbActiveROIs(mitk::DataNode *group, unsigned long count);
      enum class Rebuild
      {
        // FinishedLoading: nothing happens until every group and link is complete
        WhenComplete,
        // SceneLoaded: what is incomplete is left out and named
        Scene,
        // SessionReplayed: what the groups hold is rebuilt, links that no longer resolve go
        Session
      };
      // Rebuilds the tract groups the filtering state has no record of, each region's result
      // computed once per tractogram (and kept when it is up to date).
      bool RebuildTractGroups(Rebuild how);

      Zelto::Callback &callback;
      Zelto::DataManager &dataManager;
      // held for the owner
      FibersColors &fibersColors;
      Filtering &filtering;
      bool rebuildPending = false;
      bool editing = false;
      // Nested bulk loads under way (LoadingStarted not yet ended).
      int loading = 0;
    };
  } // namespace Fiber
} // namespace Zelto
