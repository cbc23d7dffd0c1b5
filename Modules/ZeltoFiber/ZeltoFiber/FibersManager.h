#pragma once
// The object through which the analysis view drives the fiber library: it files every node the
// storage reports under its category node and wires it (tractograms get their mappers, filtering
// state, colour and save commands; selection objects, masks, label images and surfaces become
// regions), forgets what belonged to a node when it goes, and carries out the operations on
// tractograms: re-filtering, following a moving selection object, statistics, mirroring,
// shuffling and cutting.

#include "FibersColors.h"
#include "Filtering.h"
#include "FilteringUI.h"
#include "GroupNodes.h"
#include "Mapper/FiberNodeData.h"

#include <mitkDataNode.h>

#include <QObject>

#include <functional>
#include <vector>

namespace mitk
{
  class BoundingObject;
  class FilteredFiberBundle;
  class Image;
  class Surface;
} // namespace mitk

using SelectionObject = mitk::BoundingObject;

namespace Zelto
{
  class Callback;
  class DataManager;

  namespace Fiber
  {
    class FibersManager : public QObject
    {
      Q_OBJECT

    public:
      // The function is the analysis view's create-region command, handed on to the category nodes.
      FibersManager(Zelto::DataManager &dataManager, Zelto::Callback &callback, GroupNodes &groupNodes,
                    std::function<void(mitk::DataNode *)> createROICallback);
      // Takes the map's mappers off the tractograms, which stay in the storage, and withdraws the
      // map from the saver and from the 2D settings widget.
      ~FibersManager() override;
      FibersManager(const FibersManager &) = delete;
      FibersManager &operator=(const FibersManager &) = delete;

      // Whether a fibers manager files the storage holding the node, so that the commands the
      // context-menu entries write on it have their handlers. The analysis view owns the manager
      // of its storage: none files it while the view is closed.
      static bool FilesStorageOf(const mitk::DataNode *node);

      // --- Filing. The host hands each added node to UpdateGroupIfRequired, then to GroupAdded when
      // that returned true and to NodeAdded otherwise, and each removed node to NodeRemoved; it
      // does not deliver the storage events these calls raise themselves. The removal and addition
      // of the members of a subtree moved by DataManager::ChangeParent leave the filing as it was.
      void NodeAdded(mitk::DataNode *node);
      void NodeRemoved(mitk::DataNode *node);
      // Nodes come in bulk (a scene, or the nodes a session already holds, handed to a view that
      // opens over it) until SceneLoaded or SessionReplayed: they are filed as they are, and the
      // tract groups they bring are rebuilt once, at the end of it.
      void LoadingStarted();
      // Once a whole scene is in: tract groups still waiting for missing nodes are rebuilt as far
      // as they can be, the rest named to the user.
      void SceneLoaded();
      // Once the nodes a session held are all filed: its tract groups are rebuilt from what they
      // hold.
      void SessionReplayed();
      void GroupAdded(mitk::DataNode *node);
      bool UpdateGroupIfRequired(mitk::DataNode *node);
      void ROIAdded(mitk::DataNode *node);
      void SurfaceAdded(mitk::DataNode *node, mitk::Surface *surface);
      void FibersAdded(mitk::DataNode *node, mitk::FilteredFiberBundle *bundle);
      void RemoveFibersNode(mitk::DataNode *node);

      // --- Operations
      // Re-filters the tractogram and refreshes its mappers; with updateShown also its visible
      // set and the statistics over it.
      void ComputeFibersVisibility(const mitk::DataNode *dataset, bool updateShown);
      void UpdateAllFibers();
      void MirrorFibers(mitk::DataNode *dataset, mitk::FilteredFiberBundle *bundle, unsigned int axis);
      void ShuffleFibers(mitk::DataNode *dataset, mitk::FilteredFiberBundle *bundle);
      // Handler of "Cut": cuts with the marked selection object, then idles "Cut" and the mark.
      void CutStreamlines(mitk::DataNode *target);
      void CutStreamlines(const mitk::DataNode *cutter, const mitk::DataNode *target, bool keepOutside);
      void SetAnat(mitk::DataNode *anatomyNode, mitk::Image *anatomyImage);
      std::vector<const mitk::DataNode *> FibersNodesToTransform(const std::vector<const mitk::DataNode *> &selection) const;

      FiberNodeMap &GetFiberNodes() { return fiberNodes; }
      Filtering &GetFiltering() { return filtering; }
      FilteringUI &GetFilteringUI() { return filteringUI; }
      FibersColors &GetFibersColors() { return fibersColors; }
      GroupNodeManager &GetGroupNodeManager() { return groupNodeManager; }

    Q_SIGNALS:
      void DisplayStats();

    public Q_SLOTS:
      void SelectionObjectMoved(SelectionObject *object, bool final = false);
      void SelectionObjectReleased(SelectionObject *object);
      void UpdateAlltats();

    private:
      // Moves the node under the category, filed hidden when the category is hidden; nothing for
      // a node already there.
      void FileUnder(mitk::DataNode *node, mitk::DataNode *category);
      // Showing the node (a region, an anatomy, with a "visible" property) shows its category and
      // what is under it.
      void AddShowCategoryCallback(mitk::DataNode *node);
      // Registers the string command "Save" of a tractogram (group null) or of a tract group.
      void AddSaveCommand(mitk::DataNode *node, bool tractGroup);
      void AddCutCommand(mitk::DataNode *node);
      // Both mappers of the tractogram upload its rewritten mapper data again.
      void UpdateMapperIndices(const mitk::DataNode *dataset);
      // Forgets one node leaving the storage: its commands, map entry, filtering record and the
      // tract groups' use of it; the tractograms to re-filter join `refilter`.
      void ForgetNode(mitk::DataNode *node, std::vector<mitk::DataNode *> &refilter);

      Zelto::DataManager &dataManager;
      Zelto::Callback &callback;
      FibersColors fibersColors;
      SurfaceColors surfaceColors;
      GroupNodes *groupNodes;
      itk::SmartPointer<mitk::DataNode> anatomy;
      FiberNodeMap fiberNodes;
      Filtering filtering;
      FilteringUI filteringUI;
      GroupNodeManager groupNodeManager;
    };

    // The selection unchanged when not empty, else every tractogram of the map in map order.
    std::vector<const mitk::DataNode *> GetFiberNodesToTransform(const std::vector<const mitk::DataNode *> &selection,
                                                                 const FiberNodeMap &map);
  } // namespace Fiber
} // namespace Zelto
