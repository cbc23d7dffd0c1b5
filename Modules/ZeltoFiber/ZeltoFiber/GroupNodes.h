#pragma once
// The three category nodes under which every filed node of the scene goes ("Anatomies",
// "Tracts", "ROIs"), and the manager that adds them to the storage, installs their commands and
// lets a category node brought by a loaded scene take the place of the current one.

#include <mitkDataNode.h>

#include <functional>

namespace Zelto
{
  class Callback;
  class DataManager;

  namespace Fiber
  {
    class FibersColors;
    class FilteringUI;

    class GroupNodes
    {
    public:
      static const char *TractsCategoryName;    // "Tracts"
      static const char *ROIsCategoryName;      // "ROIs"
      static const char *AnatomiesCategoryName; // "Anatomies"
      static const char *CategoryPropertyName;  // "CategoryGroup"

      // Makes the Tracts, ROIs and Anatomies nodes; none of them enters the storage here.
      GroupNodes(Zelto::Callback &callback, Zelto::DataManager &dataManager);
      ~GroupNodes();
      GroupNodes(const GroupNodes &) = delete;
      GroupNodes &operator=(const GroupNodes &) = delete;

      // A new category node of that name: group data, visible, undeletable, fixed name, outside
      // the scene bounds.
      itk::SmartPointer<mitk::DataNode> NewCategoryNode(const char *name) const;

      itk::SmartPointer<mitk::DataNode> AnatomiesNode;
      itk::SmartPointer<mitk::DataNode> TractsNode;
      itk::SmartPointer<mitk::DataNode> ROIsNode;

    private:
      // held for the owner
      Zelto::Callback &callback;
      Zelto::DataManager &dataManager;
    };

    class GroupNodeManager
    {
    public:
      GroupNodeManager(Zelto::Callback &callback, Zelto::DataManager &dataManager, FibersColors &fibersColors,
                       FilteringUI &filteringUI, GroupNodes &groupNodes,
                       std::function<void(mitk::DataNode *)> createROICallback);
      // Stops following the Tracts node's "visible", which stays in the storage.
      ~GroupNodeManager();
      GroupNodeManager(const GroupNodeManager &) = delete;
      GroupNodeManager &operator=(const GroupNodeManager &) = delete;

      bool IsGroupNodePresent(mitk::DataNode *node) const;
      // Adds the node at top level and sets up its category, unless the storage holds it already.
      void InitializeGroupNode(mitk::DataNode *node);
      // Anatomies, then ROIs, then Tracts.
      void EnsureAllGroupsExist();
      // A node carrying "CategoryGroup" that the storage just reported: it becomes the category
      // node of its kind, taking over the children of the node it replaces. False without the
      // property; the current category node reported again changes nothing.
      bool SetupGroupIfRequired(mitk::DataNode *node);

      void SetupAnatomiesGroup(mitk::DataNode *node);
      void SetupTractsGroup(mitk::DataNode *node);
      void SetupROIsGroup(mitk::DataNode *node);

    private:
      // Per-2D-renderer "visible" of the Tracts node's direct children, after its "visible" changed.
      void TractsVisibilityChanged(mitk::DataNode *node);
      // The Tracts node is shown or hidden by whoever shows or hides it, also by a command that
      // shows a node's parents while the callback registry is busy (a tractogram, a tract group
      // or an active-region node ticked): the per-renderer visibility of its children follows
      // then too, so that no "false" its hide wrote survives its showing.
      void FollowTractsVisibility(mitk::DataNode *node);
      void StopFollowingTractsVisibility();

      Zelto::Callback &callback;
      Zelto::DataManager &dataManager;
      FibersColors &fibersColors;
      FilteringUI &filteringUI;
      GroupNodes &groupNodes;
      std::function<void(mitk::DataNode *)> createROICallback;
      // The followed "visible" of the Tracts node and the tag of its observer.
      itk::SmartPointer<itk::Object> followedVisibility;
      unsigned long followedVisibilityTag = 0;
    };

    // The node's "CategoryGroup" names that category (a node without it is of none).
    bool IsAnatomiesCategory(const mitk::DataNode *node);
    bool IsROIsCategory(const mitk::DataNode *node);
    bool IsTractsCategory(const mitk::DataNode *node);
  } // namespace Fiber
} // namespace Zelto
