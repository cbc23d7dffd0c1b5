/*
 * Keeps one node per category ("Tracts", "ROIs", "Anatomies") and files them at the root of the
 * storage. GroupNodes makes the three nodes and GroupNodeManager files them and installs their
 * handlers. SetupGroupIfRequired lets a category node that arrives later, for example from a
 * scene, take over from the one held, moving everything filed under the old node to the new one.
 * On the Tracts category, showing and hiding also sets the 2D visibility of every node below it,
 * through a registered handler and through a direct observer of the category's "visible" property.
 */
#include "GroupNodes.h"

#include "CommandProperties.h"
#include "FibersColors.h"
#include "FilteringUI.h"
#include "Mapper/Mappers2DSettingsWidget.h"
#include "Saver.h"

#include <Callback.h>
#include <DataManager.h>
#include <DataNodeGroup.h>
#include <ZeltoViewRenderers.h>

#include <mitkProperties.h>
#include <mitkRenderingManager.h>
#include <mitkStringProperty.h>

#include <QPushButton>

#include <string>
#include <vector>

namespace Zelto
{
  namespace Fiber
  {
    // Each name is also the value of the node's "CategoryGroup" property, which is what the
    // functions below compare against.
    const char *GroupNodes::TractsCategoryName = "Tracts";
    const char *GroupNodes::ROIsCategoryName = "ROIs";
    const char *GroupNodes::AnatomiesCategoryName = "Anatomies";
    const char *GroupNodes::CategoryPropertyName = "CategoryGroup";

    namespace
    {
      // Empty for a null node or one without the property, so such a node matches none of the
      // three categories.
      std::string CategoryOf(const mitk::DataNode *node)
      {
        std::string value;
        if (node)
          node->GetStringProperty(GroupNodes::CategoryPropertyName, value);
        return value;
      }
    } // namespace

    // The category nodes exist from construction on, but they are only filed in the storage by
    // InitializeGroupNode or EnsureAllGroupsExist.
    GroupNodes::GroupNodes(Zelto::Callback &callback, Zelto::DataManager &dataManager)
      : callback(callback), dataManager(dataManager)
    {
      TractsNode = NewCategoryNode(TractsCategoryName);
      ROIsNode = NewCategoryNode(ROIsCategoryName);
      AnatomiesNode = NewCategoryNode(AnatomiesCategoryName);
    }

    GroupNodes::~GroupNodes()
    {
      ROIsNode = nullptr;
      TractsNode = nullptr;
      AnatomiesNode = nullptr;
    }

    // The node is shown, can be neither deleted nor renamed, and is left out of the bounding box,
    // so an empty category does not change the scene's extent.
    itk::SmartPointer<mitk::DataNode> GroupNodes::NewCategoryNode(const char *name) const
    {
      auto node = mitk::DataNode::New();
      node->SetName(name);
      node->SetData(Zelto::Common::DataNodeGroup::New());
      node->SetBoolProperty("visible", true);
      node->SetStringProperty(CategoryPropertyName, name);
      node->SetBoolProperty("undeletable", true);
      node->SetBoolProperty("fixedName", true);
      node->SetBoolProperty("includeInBoundingBox", false);
      return node;
    }

    GroupNodeManager::GroupNodeManager(Zelto::Callback &callback, Zelto::DataManager &dataManager,
                                       FibersColors &fibersColors, FilteringUI &filteringUI, GroupNodes &groupNodes,
                                       std::function<void(mitk::DataNode *)> createROICallback)
      : callback(callback), dataManager(dataManager), fibersColors(fibersColors), filteringUI(filteringUI),
        groupNodes(groupNodes), createROICallback(std::move(createROICallback))
    {
    }

    GroupNodeManager::~GroupNodeManager() { StopFollowingTractsVisibility(); }

    bool GroupNodeManager::IsGroupNodePresent(mitk::DataNode *node) const
    {
      return node && dataManager.GetDataStorage()->Exists(node);
    }

    // A node that is already filed is skipped, so its handlers are never installed twice.
    void GroupNodeManager::InitializeGroupNode(mitk::DataNode *node)
    {
      if (!node || IsGroupNodePresent(node))
        return;
      dataManager.AddNode(node, nullptr);
      const std::string category = CategoryOf(node);
      if (category == GroupNodes::AnatomiesCategoryName)
        SetupAnatomiesGroup(node);
      else if (category == GroupNodes::TractsCategoryName)
        SetupTractsGroup(node);
      else if (category == GroupNodes::ROIsCategoryName)
        SetupROIsGroup(node);
    }

    void GroupNodeManager::EnsureAllGroupsExist()
    {
      InitializeGroupNode(groupNodes.AnatomiesNode);
      InitializeGroupNode(groupNodes.ROIsNode);
      InitializeGroupNode(groupNodes.TractsNode);
    }

    // Returns true for any node carrying the category property, even one whose category is none of
    // the three. Example: a scene brings a second "Tracts" node. The held node's handlers are
    // withdrawn, its descendants are moved under the new node, and it is removed. The new node
    // then becomes the held one and gets the Tracts handlers.
    bool GroupNodeManager::SetupGroupIfRequired(mitk::DataNode *node)
    {
      if (!node || !node->GetProperty(GroupNodes::CategoryPropertyName))
        return false;
      const std::string category = CategoryOf(node);
      itk::SmartPointer<mitk::DataNode> *current = nullptr;
      void (GroupNodeManager::*setup)(mitk::DataNode *) = nullptr;
      if (category == GroupNodes::AnatomiesCategoryName)
      {
        current = &groupNodes.AnatomiesNode;
        setup = &GroupNodeManager::SetupAnatomiesGroup;
      }
      else if (category == GroupNodes::TractsCategoryName)
      {
        current = &groupNodes.TractsNode;
        setup = &GroupNodeManager::SetupTractsGroup;
      }
      else if (category == GroupNodes::ROIsCategoryName)
      {
        current = &groupNodes.ROIsNode;
        setup = &GroupNodeManager::SetupROIsGroup;
      }
      // The current category node reported again keeps its commands as they are.
      if (!current || current->GetPointer() == node)
        return true;

      // The copy keeps the former node alive until it has been removed, after the pointer in
      // GroupNodes has been overwritten.
      itk::SmartPointer<mitk::DataNode> former = *current;
      if (former)
      {
        callback.Remove(former, "");
        // What was filed under the former node stays filed, under the node that replaces it.
        if (dataManager.GetDataStorage()->Exists(former) && dataManager.GetDataStorage()->Exists(node))
          for (mitk::DataNode *child : dataManager.GetNodesInTree(former, true, false))
            if (child != node)
              dataManager.ChangeParent(child, node);
        dataManager.RemoveNode(former);
      }
      *current = node;
      (this->*setup)(node);
      return true;
    }

    void GroupNodeManager::SetupAnatomiesGroup(mitk::DataNode *node)
    {
      callback.AddVisibilityCallback(node, dataManager);
    }

    void GroupNodeManager::SetupTractsGroup(mitk::DataNode *node)
    {
      // Only the third handler, which runs on a change, does any work. Shown and hidden both go to
      // TractsVisibilityChanged.
      callback.AddVisibilityCallback(
        node, [] {}, [] {}, [this, node] { TractsVisibilityChanged(node); }, dataManager);
      fibersColors.SetTractsCategoryActions(node);
      filteringUI.AddActionsToTractsCategory(node);
      callback.SetCallback("Save", node, IdleCommand(node, "Save"),
                           [this](mitk::DataNode *tracts)
                           {
                             std::string value;
                             // An absent or empty value is the idle state, so the handler does
                             // nothing then.
                             if (!tracts->GetStringProperty("Save", value) || value.empty())
                               return;
                             // The command is put back to idle before saving, so a later change of
                             // the property sees it idle.
                             tracts->SetStringProperty("Save", "");
                             Saver::Instance().Save(value == "dm", dataManager);
                           });
      FollowTractsVisibility(node);
    }

    void GroupNodeManager::FollowTractsVisibility(mitk::DataNode *node)
    {
      // Only one category node is followed at a time. The observer of the previous one is removed
      // first, and the destructor removes the last one, so the observer never outlives this
      // manager.
      StopFollowingTractsVisibility();
      itk::Object *visible = node ? node->GetProperty("visible") : nullptr;
      if (!visible)
        return;
      followedVisibility = visible;
      // Outside the registry: its own command above runs when the registry is free; this one when
      // it is not, and the command cannot.
      followedVisibilityTag = visible->AddObserver(itk::ModifiedEvent(),
                                                   [this, node](const itk::EventObject &)
                                                   {
                                                     if (!callback.running)
                                                       return;
                                                     TractsVisibilityChanged(node);
                                                     mitk::RenderingManager::GetInstance()->RequestUpdateAll();
                                                   });
    }

    void GroupNodeManager::StopFollowingTractsVisibility()
    {
      if (followedVisibility)
        followedVisibility->RemoveObserver(followedVisibilityTag);
      followedVisibility = nullptr;
      followedVisibilityTag = 0;
    }

    void GroupNodeManager::SetupROIsGroup(mitk::DataNode *node)
    {
      callback.AddVisibilityCallback(node, dataManager);
      fibersColors.SetROIsCategoryActions(node);
      // The property is made idle whether or not a create handler was given. Without one, "Create"
      // does nothing.
      mitk::BaseProperty *create = IdleCommand(node, "Create");
      if (createROICallback)
        callback.SetCallback("Create", node, create, createROICallback);
    }

    // The visibility set here is per 2D renderer and goes to every descendant. Hiding the category
    // turns 2D display off. Showing it follows the 2D button of the settings widget.
    void GroupNodeManager::TractsVisibilityChanged(mitk::DataNode *node)
    {
      bool visible = true;
      node->GetBoolProperty("visible", visible);
      bool value = false;
      if (visible)
      {
        const Mappers2DSettingsWidget *widget = Mappers2DSettingsWidget::Instance;
        // Without the widget or its button, showing the category leaves every descendant's 2D
        // visibility as it was.
        if (!widget || !widget->GetForm().btn2D)
          return;
        value = widget->GetForm().btn2D->isChecked();
      }
      const Zelto::View::RendererList renderers = Zelto::View::Get2DRenderers();
      for (mitk::DataNode *child : dataManager.GetNodesInTree(node, true, false))
        for (mitk::BaseRenderer *renderer : renderers)
          child->SetBoolProperty("visible", value, renderer);
    }

    bool IsAnatomiesCategory(const mitk::DataNode *node)
    {
      return CategoryOf(node) == GroupNodes::AnatomiesCategoryName;
    }

    bool IsROIsCategory(const mitk::DataNode *node) { return CategoryOf(node) == GroupNodes::ROIsCategoryName; }

    bool IsTractsCategory(const mitk::DataNode *node) { return CategoryOf(node) == GroupNodes::TractsCategoryName; }
  } // namespace Fiber
} // namespace Zelto
