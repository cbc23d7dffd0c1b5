#include "FilteringUI.h"

#include "ActiveROIsDialogBox.h"
#include "CommandProperties.h"
#include "FiberPredicates.h"
#include "Filtering.h"

#include <Callback.h>
#include <DataManager.h>
#include <DataNodeGroup.h>
#include <Predicate.h>
#include <Property.h>

#include <mitkBoundingObject.h>
#include <mitkDialogProvider.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkImage.h>
#include <mitkLog.h>
#include <mitkProperties.h>
#include <mitkSurface.h>

#include <QApplication>
#include <QMessageBox>
#include <QStringList>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace Zelto
{
  namespace Fiber
  {
    namespace
    {
      // Name of the command that follows the image of a mask region.
      const char *const MaskDataCommand = "FilteringUI.MaskData";
      const char *const RegionLinkKey = "ROI_UUID";
      const char *const MaskLinkKey = "MASK_UUID";

      void Inform(const QString &text)
      {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Velora"), text, QMessageBox::Ok,
                        QApplication::activeWindow());
        mitk::DialogProvider::Instance().Exec(box);
      }

      void CalculateStats(mitk::DataNode *tractogram)
      {
        if (auto *bundle = dynamic_cast<mitk::FilteredFiberBundle *>(tractogram->GetData()))
          bundle->CalculateStatsUsingVisibility();
      }

      // Reads a command's bool; true when it is set (and then puts it back to false when asked).
      bool TakeCommand(mitk::DataNode *node, const char *key, bool reset)
      {
        bool value = false;
        node->GetBoolProperty(key, value);
        if (value && reset)
          node->SetBoolProperty(key, false);
        return value;
      }
    } // namespace

    const char *FilteringUI::NbActiveROIsPropertyName = "NbActiveROIs";

    FilteringUI::FilteringUI(Zelto::Callback &callback, Zelto::DataManager &dataManager, FibersColors &fibersColors,
                             Filtering &filtering)
      : callback(callback), dataManager(dataManager), fibersColors(fibersColors), filtering(filtering)
    {
    }

    FilteringUI::~FilteringUI() = default;

    void FilteringUI::SetMinLength(float min) { filtering.SetMinLength(min); }
    void FilteringUI::SetMaxLength(float max) { filtering.SetMaxLength(max); }

    // --- Helpers

    bool FilteringUI::IsRegistered(const mitk::DataNode *tractogram) const
    {
      return tractogram && filtering.datasets.count(tractogram) != 0;
    }

    bool FilteringUI::IsGroupOf(const mitk::DataNode *tractogram, const mitk::DataNode *group) const
    {
      // only pointer comparisons until the storage vouches for both nodes
      mitk::DataStorage *storage = dataManager.GetDataStorage();
      if (!tractogram || !group || !storage->Exists(group))
        return false;
      return dataManager.GetParent(group) == tractogram && IsRegistered(tractogram);
    }

    bool FilteringUI::IsTractGroupOfTractogram(const mitk::DataNode *group, const mitk::DataNode *tractogram) const
    {
      return group && tractogram && IsTractGroup(group) && IsTract(tractogram) && IsRegistered(tractogram);
    }

    void FilteringUI::RegisterCommand(const char *key, mitk::DataNode *node,
                                      std::function<void(mitk::DataNode *)> handler)
    {
      callback.Remove(node, key);
      callback.SetCallback(key, node, IdleCommand(node, key), std::move(handler));
    }

    void FilteringUI::RefilterAndStats(mitk::DataNode *tractogram)
    {
      emit RequestUpdateDataset(tractogram);
      emit RequestGenerateStats();
    }

    void FilteringUI::GroupNodeShownOrHidden(mitk::DataNode *tractogram, const mitk::DataNode *group)
    {
      if (!IsGroupOf(tractogram, group))
        return;
      // showing the node showed its tractogram and the tractogram's other groups may be hidden
      // still: every line follows its node, whichever came last
      if (FollowGroupNodes(tractogram))
        filtering.lastRegion = nullptr;
      RefilterAndStats(tractogram);
    }

    void FilteringUI::Remove(mitk::DataNode *node)
    {
      callback.Remove(node, "");
      dataManager.RemoveNode(node);
    }

    void FilteringUI::SetNbActiveROIs(mitk::DataNode *group, unsigned long count)
    {
      Zelto::Property::Set<unsigned long>(group, NbActiveROIsPropertyName, count);
    }

    const mitk::BaseData *FilteringUI::LineKeyOf(const mitk::DataNode *tractogram, const mitk::DataNode *group,
                                                 const mitk::DataNode *active) const
    {
      if (const mitk::DataNode *region = GetROILinkedTo(active))
        if (region->GetData())
          return region->GetData();
      // the region is gone or unlinked: the group's record still knows the line by its node
      const auto record = filtering.datasets.find(tractogram);
      if (record == filtering.datasets.end())
        return nullptr;
      const auto found = record->second.tractGroups.find(group);
      if (found == record->second.tractGroups.end())
        return nullptr;
      for (const auto &line : found->second.lines)
        if (line.second.node == active)
          return line.first;
      return nullptr;
    }

    bool FilteringUI::HasGroupRecord(const mitk::DataNode *tractogram, const mitk::DataNode *group) const
    {
      return filtering.HasTractGroup(tractogram, group);
    }

    // --- Node set-up

    void FilteringUI::SetROIProperties(mitk::DataNode *node) const
    {
      if (!node)
        return;
      bool helper = false, hidden = false;
      node->GetBoolProperty("helper object", helper);
      node->GetBoolProperty("hidden object", hidden);
      if (!helper && !hidden)
        node->SetBoolProperty("SelectionROI", true);
    }

    void FilteringUI::AddActionsToROI(mitk::DataNode *region)
    {
      if (!region)
        return;
      // only this object's commands go: other components' commands on the region stay
      callback.Remove(region, "name");
      callback.Remove(region, MaskDataCommand);

      if (itk::Object *name = region->GetProperty("name"))
        callback.SetCallback("name", region, name,
                             [this](mitk::DataNode *node)
                             {
                               const std::string newName = node->GetName();
                               for (mitk::DataNode *active :
                                    dataManager.AllNodesRelatedByUUID(node, DataManager::UUIDPropertyName, RegionLinkKey))
                                 active->SetName(newName);
                             });

      if (region->GetData() && IsMaskPredicate()->CheckNode(region))
        callback.SetCallback(MaskDataCommand, region, region->GetData(),
                             [this](mitk::DataNode *node)
                             {
                               auto *image = dynamic_cast<mitk::Image *>(node->GetData());
                               if (!image || !filtering.UpdateResults(image, true))
                                 return;
                               for (mitk::DataNode *tractogram : filtering.LinkedDatasets(image))
                                 emit RequestUpdateDataset(tractogram);
                               emit RequestGenerateStats();
                             });
    }

    void FilteringUI::AddActionsToTractsCategory(mitk::DataNode *category)
    {
      if (!category)
        return;
      auto nothing = [] {};
      auto shown = [this, category] { TractogramsShown(dataManager.GetNodesInTree(category, true, false)); };
      auto hidden = [this, category] { TractogramsHidden(dataManager.GetNodesInTree(category, true, false)); };
      callback.AddVisibilityCallback(category, shown, hidden, nothing, dataManager);
    }

    void FilteringUI::AddActionsToDataset(mitk::DataNode *tractogram)
    {
      if (!tractogram)
        return;
      auto nothing = [] {};
      auto shown = [this, tractogram] { TractogramsShown({tractogram}); };
      auto hidden = [this, tractogram] { TractogramsHidden({tractogram}); };
      callback.AddVisibilityCallback(tractogram, shown, hidden, nothing, dataManager);
      RegisterCommand("CreateNewTractGroup", tractogram, [this](mitk::DataNode *node) { CreateTractGroup(node); });
    }

    void FilteringUI::TractogramsShown(const std::vector<mitk::DataNode *> &nodes)
    {
      // A region shared by several tractograms is recomputed in all of them by the first
      // tractogram's update: each of them is re-filtered, not only the one that asked.
      std::set<const mitk::DataNode *> refilter;
      std::vector<mitk::DataNode *> tractograms;
      for (mitk::DataNode *node : nodes)
      {
        // only registered tractograms have tract groups and region results
        if (!IsRegistered(node))
          continue;
        tractograms.push_back(node);
        if (FollowGroupNodes(node))
          refilter.insert(node);
        filtering.UpdateResultsLinkedTo(node, &refilter);
      }
      if (refilter.empty())
        return;
      // several regions and lines may have changed: every group of each tractogram is joined
      // again, whichever region came last
      filtering.lastRegion = nullptr;
      for (mitk::DataNode *tractogram : tractograms)
        if (refilter.erase(tractogram))
          emit RequestUpdateDataset(tractogram);
      // tractograms outside those shown that used one of the regions too
      for (const mitk::DataNode *other : refilter)
        emit RequestUpdateDataset(const_cast<mitk::DataNode *>(other));
      emit RequestGenerateStats();
    }

    void FilteringUI::TractogramsHidden(const std::vector<mitk::DataNode *> &nodes)
    {
      // The groups and active-region nodes below were hidden without their own handlers: their
      // lines leave the filtering as those of a group unticked on its own do.
      std::vector<mitk::DataNode *> changed;
      for (mitk::DataNode *node : nodes)
        if (IsRegistered(node) && FollowGroupNodes(node))
          changed.push_back(node);
      if (changed.empty())
        return;
      filtering.lastRegion = nullptr;
      for (mitk::DataNode *tractogram : changed)
        emit RequestUpdateDataset(tractogram);
      emit RequestGenerateStats();
    }

    bool FilteringUI::FollowGroupNodes(mitk::DataNode *tractogram)
    {
      bool changed = false;
      for (mitk::DataNode *group : dataManager.GetNodesInTree(tractogram, true, false))
      {
        if (!IsTractGroup(group) || !HasGroupRecord(tractogram, group))
          continue;
        for (mitk::DataNode *active : dataManager.GetNodesInTree(group, true, false))
        {
          const mitk::BaseData *region = LineKeyOf(tractogram, group, active);
          if (!region)
            continue;
          const auto &lines = filtering.GetTractGroup(tractogram, group).lines;
          const auto line = lines.find(region);
          if (line == lines.end() || line->second.node != active)
            continue;
          // a line selects while its node and its group's node are ticked
          bool visible = true;
          active->GetBoolProperty("visible", visible);
          bool groupVisible = true;
          group->GetBoolProperty("visible", groupVisible);
          visible = visible && groupVisible;
          if (visible == line->second.active)
            continue;
          if (visible)
            filtering.EnableROIInTractGroup(tractogram, group, region);
          else
            filtering.DisableROIInTractGroup(tractogram, group, region);
          changed = true;
        }
      }
      return changed;
    }

    void FilteringUI::AddActionsToTractGroup(bool withVisibility, mitk::DataNode *tractogram, mitk::DataNode *group)
    {
      if (!group)
        return;
      if (withVisibility)
        AddGroupVisibility(tractogram, group);
      RegisterCommand("EditActiveROIs", group, [this](mitk::DataNode *node) { EditTractGroup(node); });
      RegisterCommand("Duplicate", group, [this](mitk::DataNode *node) { DuplicateTractGroup(node); });
    }

    void FilteringUI::AddGroupVisibility(mitk::DataNode *tractogram, mitk::DataNode *group)
    {
      if (!tractogram || !group)
        return;
      callback.Remove(group, "visible");
      auto shown = [this, tractogram, group]
      {
        if (IsGroupOf(tractogram, group))
          filtering.EnableTractGroup(tractogram, group);
      };
      auto hidden = [this, tractogram, group]
      {
        if (IsGroupOf(tractogram, group))
          filtering.DisableTractGroup(tractogram, group);
      };
      auto after = [this, tractogram, group] { GroupNodeShownOrHidden(tractogram, group); };
      callback.AddVisibilityCallback(group, shown, hidden, after, dataManager);
    }

    void FilteringUI::AddActionsToActiveROI(mitk::DataNode *tractogram, mitk::DataNode *group, mitk::DataNode *active)
    {
      if (!tractogram || !group || !active)
        return;
      callback.Remove(active, "visible");
      // the region is looked up through the link each time
      auto region = [this, active]() -> const mitk::BaseData *
      {
        const mitk::DataNode *linked = GetROILinkedTo(active);
        if (!linked || !linked->GetData())
        {
          MITK_WARN("ZeltoFiber") << "The active ROI \"" << active->GetName() << "\" is linked to no ROI; ignored.";
          return nullptr;
        }
        return linked->GetData();
      };
      auto shown = [this, tractogram, group, region]
      {
        if (!IsGroupOf(tractogram, group))
          return;
        if (const mitk::BaseData *data = region())
          filtering.EnableROIInTractGroup(tractogram, group, data);
      };
      auto hidden = [this, tractogram, group, region]
      {
        if (!IsGroupOf(tractogram, group))
          return;
        if (const mitk::BaseData *data = region())
          filtering.DisableROIInTractGroup(tractogram, group, data);
      };
      auto after = [this, tractogram, group] { GroupNodeShownOrHidden(tractogram, group); };
      callback.AddVisibilityCallback(active, shown, hidden, after, dataManager);
    }

    itk::SmartPointer<mitk::DataNode> FilteringUI::NewTractGroupNode(const std::string &name) const
    {
      auto node = mitk::DataNode::New();
      node->SetData(Zelto::Common::DataNodeGroup::New());
      node->SetName(name);
      node->SetVisibility(true);
      node->SetStringProperty(GroupPropertyName, TractGroupName);
      node->SetBoolProperty("EditActiveROIs", false);
      return node;
    }

    itk::SmartPointer<mitk::DataNode> FilteringUI::NewActiveROINode(const mitk::DataNode *region,
                                                                   const TractGroup::Line &line)
    {
      auto node = mitk::DataNode::New();
      node->SetData(Zelto::Common::DataNodeGroup::New());
      node->SetName(region->GetName());
      node->SetStringProperty(GroupPropertyName, ActiveROIName);
      dataManager.CopyUUID(region, node, RegionLinkKey);
      node->SetBoolProperty("fixedName", true);
      node->SetVisibility(true);
      node->SetIntProperty("SegmentSelection", static_cast<int>(line.mode));
      node->SetBoolProperty("NOT", line.isNot);
      return node;
    }

    mitk::DataNode *FilteringUI::GetROILinkedTo(const mitk::DataNode *active) const
    {
      if (!active)
        return nullptr;
      const auto linked = dataManager.AllNodesRelatedByUUID(active, RegionLinkKey, DataManager::UUIDPropertyName);
      return linked.empty() ? nullptr : linked.front();
    }

    std::vector<mitk::DataNode *> FilteringUI::GetAllROIs() const
    {
      return dataManager.GetAll(Zelto::Predicate::Property("SelectionROI", true), nullptr);
    }

    // --- Commands

    void FilteringUI::CreateTractGroup(mitk::DataNode *tractogram)
    {
      if (!TakeCommand(tractogram, "CreateNewTractGroup", true))
        return;
      const std::vector<mitk::DataNode *> regions = GetAllROIs();
      if (regions.empty())
      {
        Inform(QStringLiteral("Can't create a tractGroup because there's no ROI."));
        return;
      }
      // refused when no region can be used: all are surfaces that need a reference anatomy
      const bool hasAnatomy = dataManager.GetAnat() != nullptr;
      if (std::all_of(regions.begin(), regions.end(),
                      [hasAnatomy](const mitk::DataNode *region) { return IsSurfaceAndWeCare(region, hasAnatomy); }))
      {
        Inform(QStringLiteral("Can't create a tractGroup because the only available ROIs are Surfaces and you must "
                              "load a reference anatomy to filter with a surface."));
        return;
      }
      if (!IsRegistered(tractogram))
        return;

      itk::SmartPointer<mitk::DataNode> group = NewTractGroupNode("NewTractGroup");
      if (ManageTractGroupSelection(tractogram, group))
      {
        AddActionsToTractGroup(true, tractogram, group);
        return;
      }
      // the group never entered the storage: no record may outlive its node
      if (!dataManager.GetDataStorage()->Exists(group) && HasGroupRecord(tractogram, group))
        filtering.DeleteTractGroup(tractogram, group);
    }

    void FilteringUI::EditTractGroup(mitk::DataNode *group)
    {
      if (!TakeCommand(group, "EditActiveROIs", false))
        return;
      // the dialog runs an event loop: keep the nodes while it is open
      itk::SmartPointer<mitk::DataNode> keepGroup = group;
      itk::SmartPointer<mitk::DataNode> tractogram = dataManager.GetParent(group);
      // a group a scene's rebuild left out is made anew: it follows its tick from then on
      const bool known = HasGroupRecord(tractogram, group);
      if (IsGroupOf(tractogram, group) && ManageTractGroupSelection(tractogram, group))
      {
        if (!known)
          AddGroupVisibility(tractogram, group);
        group->SetVisibility(true);
      }
      group->SetBoolProperty("EditActiveROIs", false);
    }

    void FilteringUI::DuplicateTractGroup(mitk::DataNode *source)
    {
      if (!TakeCommand(source, "Duplicate", true))
        return;
      itk::SmartPointer<mitk::DataNode> keepSource = source;
      itk::SmartPointer<mitk::DataNode> tractogram = dataManager.GetParent(source);
      if (!IsGroupOf(tractogram, source))
        return;
      // a group a scene's rebuild left out has no lines to copy
      if (!HasGroupRecord(tractogram, source))
      {
        Inform(QStringLiteral("The tract group \"%1\" could not be rebuilt from its scene, so it cannot be "
                              "duplicated. Edit its active ROIs to make it anew.")
                 .arg(QString::fromStdString(source->GetName())));
        return;
      }

      itk::SmartPointer<mitk::DataNode> duplicate = NewTractGroupNode("Dup " + source->GetName());
      AddActionsToTractGroup(true, tractogram, duplicate);
      duplicate->SetVisibility(false);
      dataManager.AddNode(duplicate, tractogram);
      // the handlers of the nodes changed next run
      callback.running = false;

      std::vector<std::pair<const mitk::BaseData *, TractGroup::Line>> lines;
      for (const auto &line : filtering.DuplicateDataset(tractogram, source, duplicate).lines)
        lines.emplace_back(line);
      for (const auto &entry : lines)
      {
        const mitk::BaseData *data = entry.first;
        mitk::DataNode *region = dataManager.GetNodeContainingThis(const_cast<mitk::BaseData *>(data));
        if (!region)
        {
          MITK_WARN("ZeltoFiber") << "Duplicating the tract group \"" << source->GetName()
                                  << "\": a line whose ROI is no longer in the scene is left out.";
          filtering.GetTractGroup(tractogram, duplicate).lines.erase(data);
          continue;
        }
        itk::SmartPointer<mitk::DataNode> active = NewActiveROINode(region, entry.second);
        AddActionsToActiveROI(tractogram, duplicate, active);
        // the line becomes inactive at once
        active->SetVisibility(false);
        if (HasGroupRecord(tractogram, duplicate))
        {
          auto &duplicateLines = filtering.GetTractGroup(tractogram, duplicate).lines;
          const auto found = duplicateLines.find(data);
          if (found != duplicateLines.end())
            found->second.node = active;
        }
        dataManager.AddNode(active, duplicate);
      }
      SetNbActiveROIs(duplicate, dataManager.GetNodesInTree(duplicate, true, false).size());
    }

    bool FilteringUI::ManageTractGroupSelection(mitk::DataNode *tractogram, mitk::DataNode *group)
    {
      if (!IsRegistered(tractogram) || !group)
        return false;
      // regions without data cannot select anything
      std::vector<mitk::DataNode *> regions;
      for (mitk::DataNode *region : GetAllROIs())
        if (region->GetData())
          regions.push_back(region);
      if (regions.empty())
        return false;

      // what the dialog's event loop may release stays alive until the end
      itk::SmartPointer<mitk::DataNode> keepTractogram = tractogram;
      itk::SmartPointer<mitk::DataNode> keepGroup = group;
      std::vector<itk::SmartPointer<mitk::DataNode>> heldRegions(regions.begin(), regions.end());
      std::vector<itk::SmartPointer<mitk::BaseData>> heldData;
      for (mitk::DataNode *region : regions)
        heldData.emplace_back(region->GetData());

      const bool hasAnatomy = dataManager.GetAnat() != nullptr;
      filtering.GetTractGroup(tractogram, group);

      if (QWidget *window = QApplication::activeWindow())
      {
        // the dialog edits a copy: the record may change, or go, while it is open
        TractGroup working = filtering.GetTractGroup(tractogram, group);
        bool confirmed = false;
        {
          ActiveROIsDialogBox dialog(window);
          confirmed = dialog.GenerateDialogBox(working, group, regions, hasAnatomy);
        }
        const bool recordKept = HasGroupRecord(tractogram, group) && IsRegistered(tractogram);
        if (!confirmed || !recordKept)
        {
          if (recordKept && dataManager.GetAll("", group).empty())
            filtering.DeleteTractGroup(tractogram, group);
          return false;
        }
        // regions removed, or given other data, while the dialog was open take no part
        std::vector<mitk::DataNode *> kept;
        for (std::size_t i = 0; i < heldRegions.size(); ++i)
        {
          if (dataManager.GetDataStorage()->Exists(heldRegions[i]) && heldRegions[i]->GetData() == heldData[i])
            kept.push_back(heldRegions[i]);
          else
            working.lines.erase(heldData[i].GetPointer());
        }
        regions = kept;
        filtering.GetTractGroup(tractogram, group) = working;
      }
      else
      {
        if (!ActiveROIsDialogBox::LinesToAutoSetup || ActiveROIsDialogBox::LinesToAutoSetup->empty())
        {
          // nothing to choose from: the group stays as it was, a new one keeps no record
          if (dataManager.GetAll("", group).empty())
            filtering.DeleteTractGroup(tractogram, group);
          return false;
        }
        ActiveROIsDialogBox::AutoSetup(filtering.GetTractGroup(tractogram, group), regions, hasAnatomy);
      }

      filtering.UpdateTractGroup(tractogram, filtering.GetTractGroup(tractogram, group));
      const TractGroup chosen = filtering.GetTractGroup(tractogram, group);

      editing = true;
      for (mitk::DataNode *old : dataManager.GetNodesInTree(group, false, false))
        callback.Remove(old, "");
      dataManager.RemoveAllChildren(group);
      filtering.GetTractGroup(tractogram, group).lines.clear();
      editing = false;

      const bool anyActive = std::any_of(regions.begin(), regions.end(),
                                         [&chosen](const mitk::DataNode *region)
                                         {
                                           const auto found = chosen.lines.find(region->GetData());
                                           return found != chosen.lines.end() && found->second.active;
                                         });
      if (!anyActive)
      {
        emit RequestUpdateDataset(tractogram);
        CalculateStats(tractogram);
        emit RequestGenerateStats();
        return false;
      }

      editing = true;
      if (!dataManager.GetDataStorage()->Exists(group))
        dataManager.AddNode(group, tractogram);
      dataManager.ShowAllParents(group);
      for (mitk::DataNode *region : regions)
      {
        AddActionsToROI(region);
        const auto found = chosen.lines.find(region->GetData());
        if (found == chosen.lines.end() || !found->second.active)
          continue;
        filtering.GetTractGroup(tractogram, group).lines[found->first] = found->second;
        itk::SmartPointer<mitk::DataNode> active = NewActiveROINode(region, found->second);
        dataManager.AddNode(active, group);
        filtering.GetTractGroup(tractogram, group).lines[found->first].node = active;
        AddActionsToActiveROI(tractogram, group, active);
      }
      editing = false;

      SetNbActiveROIs(group, dataManager.GetNodesInTree(group, true, false).size());
      emit RequestUpdateDataset(tractogram);
      CalculateStats(tractogram);
      emit RequestGenerateStats();
      return true;
    }

    // --- Scene loading

    void FilteringUI::LoadingSceneCheck(const mitk::DataNode *group)
    {
      if (rebuildPending || !group)
        return;
      const mitk::DataNode *tractogram = dataManager.GetParent(group);
      if (!HasGroupRecord(tractogram, group))
      {
        rebuildPending = true;
        return;
      }
      const auto *count = dynamic_cast<const mitk::UIntProperty *>(group->GetProperty(NbActiveROIsPropertyName));
      if (count && count->GetValue() == dataManager.GetNodesInTree(group, true, false).size())
        rebuildPending = true;
    }

    void FilteringUI::LoadingStarted() { ++loading; }

    bool FilteringUI::FinishedLoading()
    {
      if (!rebuildPending || loading > 0)
        return false;
      return RebuildTractGroups(Rebuild::WhenComplete);
    }

    bool FilteringUI::SceneLoaded()
    {
      loading = std::max(0, loading - 1);
      if (!rebuildPending || loading > 0)
        return false;
      return RebuildTractGroups(Rebuild::Scene);
    }

    bool FilteringUI::SessionReplayed()
    {
      loading = std::max(0, loading - 1);
      if (!rebuildPending || loading > 0)
        return false;
      return RebuildTractGroups(Rebuild::Session);
    }

    bool FilteringUI::RebuildTractGroups(Rebuild how)
    {
      const bool waitForAll = how == Rebuild::WhenComplete;
      const auto quoted = [](const mitk::DataNode *node)
      { return QStringLiteral("\"%1\"").arg(QString::fromStdString(node ? node->GetName() : std::string())); };

      // The groups to rebuild are those the filtering state does not know: the session's own
      // groups, and their regions' results, stay as they are.
      std::vector<mitk::DataNode *> groups;
      for (mitk::DataNode *group : dataManager.GetAll(GetTractGroupPredicate(), nullptr))
      {
        // a tractogram not filed yet (the nodes of a session handed over one by one) is no
        // missing piece: its groups wait for it
        const mitk::DataNode *parent = dataManager.GetParent(group);
        if (waitForAll && parent && IsTract(parent) && !IsRegistered(parent))
          return false;
        if (!HasGroupRecord(parent, group))
          groups.push_back(group);
      }
      if (groups.empty())
      {
        rebuildPending = false;
        return false;
      }
      const std::set<const mitk::DataNode *> rebuilding(groups.begin(), groups.end());

      // Each link resolves through one map of the storage's identifiers (the first node holding
      // each, as GetROILinkedTo finds it), made once.
      std::map<std::string, mitk::DataNode *> byIdentifier;
      {
        const auto all = dataManager.GetDataStorage()->GetAll();
        for (const auto &node : *all)
        {
          std::string identifier;
          if (node->GetStringProperty(DataManager::UUIDPropertyName, identifier))
            byIdentifier.emplace(identifier, node.GetPointer());
        }
      }
      const auto linkedRegion = [&byIdentifier](const mitk::DataNode *active) -> mitk::DataNode *
      {
        std::string identifier;
        active->GetStringProperty(RegionLinkKey, identifier);
        const auto found = byIdentifier.find(identifier);
        return found == byIdentifier.end() ? nullptr : found->second;
      };

      // a group whose count differs from its active-region nodes waits for the missing ones;
      // once a scene is complete it is left out; a session's group holds what it holds
      std::set<const mitk::DataNode *> leftOutGroups;
      QStringList unresolvedGroups;
      if (how != Rebuild::Session)
        for (mitk::DataNode *group : groups)
        {
          const auto *count = dynamic_cast<const mitk::UIntProperty *>(group->GetProperty(NbActiveROIsPropertyName));
          const std::size_t expected = count ? count->GetValue() : 0;
          if (expected == dataManager.GetNodesInTree(group, true, false).size())
            continue;
          if (waitForAll)
            return false;
          MITK_WARN("ZeltoFiber") << "The tract group " << quoted(group).toStdString()
                                  << " does not hold the active ROIs it lists; skipped.";
          leftOutGroups.insert(group);
          unresolvedGroups << quoted(group);
        }

      // The active-region nodes to take up: those of the groups rebuilt, and those that sit in no
      // tract group of a tractogram (named, left out).
      const std::vector<mitk::DataNode *> allActives = dataManager.GetAll(GetActiveROIPredicate(), nullptr);
      if (allActives.empty() && waitForAll)
        return false;
      std::vector<mitk::DataNode *> actives;
      for (mitk::DataNode *active : allActives)
      {
        mitk::DataNode *group = dataManager.GetParent(active);
        const mitk::DataNode *tractogram = group ? dataManager.GetParent(group) : nullptr;
        if (IsTractGroupOfTractogram(group, tractogram) && !rebuilding.count(group))
          continue;
        if (waitForAll && !linkedRegion(active))
          return false;
        actives.push_back(active);
      }

      // what cannot be rebuilt is left out and named to the user
      QStringList unresolved;
      // the groups of each tractogram, once each, in the order met: they get their handlers
      std::map<mitk::DataNode *, std::vector<mitk::DataNode *>> notedGroups;
      const auto note = [&notedGroups](mitk::DataNode *tractogram, mitk::DataNode *group)
      {
        auto &noted = notedGroups[tractogram];
        if (std::find(noted.begin(), noted.end(), group) == noted.end())
          noted.push_back(group);
      };
      // the groups whose last active-region node went with its region
      std::vector<itk::SmartPointer<mitk::DataNode>> emptied;
      for (mitk::DataNode *active : actives)
      {
        mitk::DataNode *group = dataManager.GetParent(active);
        if (group && leftOutGroups.count(group))
          continue;
        mitk::DataNode *tractogram = group ? dataManager.GetParent(group) : nullptr;
        const mitk::DataNode *regionNode = linkedRegion(active);
        const QString where = QStringLiteral("\"%1\" in \"%2\"")
                                .arg(QString::fromStdString(active->GetName()),
                                     QString::fromStdString(group ? group->GetName() : std::string()));
        if (!regionNode && how == Rebuild::Session && IsTractGroupOfTractogram(group, tractogram))
        {
          // its region was removed while nobody filed the removal: it goes as it would have then
          itk::SmartPointer<mitk::DataNode> keep = active;
          Remove(active);
          if (dataManager.GetNodesInTree(group, true, false).empty())
            emptied.emplace_back(group);
          continue;
        }
        if (!regionNode)
        {
          MITK_WARN("ZeltoFiber") << "The ROI of the active ROI " << where.toStdString() << " is missing; skipped.";
          unresolved << where;
          continue;
        }
        const mitk::BaseData *region = regionNode->GetData();
        if (!IsTractGroupOfTractogram(group, tractogram))
        {
          MITK_WARN("ZeltoFiber") << "The active ROI " << where.toStdString()
                                  << " does not belong to a tract group of a tractogram; skipped.";
          unresolved << where;
          continue;
        }
        int mode = -1;
        if (!active->GetIntProperty("SegmentSelection", mode) || mode < AnyPart || mode > NoEnd)
        {
          MITK_WARN("ZeltoFiber") << "The active ROI " << where.toStdString()
                                  << " has no valid \"SegmentSelection\" (0 to 3); skipped.";
          unresolved << where;
          continue;
        }
        if (!region)
        {
          MITK_WARN("ZeltoFiber") << "The ROI of the active ROI " << where.toStdString() << " holds no data; skipped.";
          unresolved << where;
          continue;
        }

        DataSetInfo &record = filtering.datasets.at(tractogram);
        TractGroup::Line &line = record.tractGroups[group].lines[region];
        note(tractogram, group);
        AddActionsToActiveROI(tractogram, group, active);
        // it bears its region's name, also after a rename nobody filed
        if (active->GetName() != regionNode->GetName())
          active->SetName(regionNode->GetName());

        // a line selects while its node and its group's node are ticked
        bool activeShown = true;
        active->GetBoolProperty("visible", activeShown);
        bool groupShown = true;
        group->GetBoolProperty("visible", groupShown);
        line.node = active;
        line.active = activeShown && groupShown;
        line.mode = static_cast<SelectionMode>(mode);
        active->GetBoolProperty("NOT", line.isNot);
        // each region is tested once per tractogram, however many groups use it
        Result &result = record.results[region];
        if (!result.IsUpToDate(region, true))
          filtering.RealFiltering(record, region, result, true);
      }
      for (const auto &group : emptied)
        if (dataManager.GetDataStorage()->Exists(group) && dataManager.GetNodesInTree(group, true, false).empty())
          Remove(group);

      // a group the user emptied (no active ROI left) is a group all the same: it gets its record
      // and its handlers, as it had them before it was stored
      for (mitk::DataNode *group : groups)
      {
        if (leftOutGroups.count(group) || !dataManager.GetDataStorage()->Exists(group))
          continue;
        mitk::DataNode *tractogram = dataManager.GetParent(group);
        if (!IsRegistered(tractogram))
          continue;
        const std::size_t children = dataManager.GetNodesInTree(group, true, false).size();
        // a session's group counts what it holds now
        if (how == Rebuild::Session && IsTract(tractogram))
          SetNbActiveROIs(group, children);
        if (children != 0)
          continue;
        filtering.datasets.at(tractogram).tractGroups[group];
        note(tractogram, group);
      }

      for (mitk::DataNode *region : GetAllROIs())
        AddActionsToROI(region);
      for (const auto &entry : notedGroups)
        for (mitk::DataNode *group : entry.second)
          AddActionsToTractGroup(true, entry.first, group);
      rebuildPending = false;

      if (!unresolved.isEmpty() || !unresolvedGroups.isEmpty())
      {
        // only a scene opened is spoken of as a scene
        QString text = how == Rebuild::Scene ? QStringLiteral("Some tract groups of the scene could not be rebuilt.")
                                             : QStringLiteral("Some tract groups could not be rebuilt.");
        if (!unresolvedGroups.isEmpty())
          text += QStringLiteral("\nThese tract groups do not hold the active ROIs they list and are left out:\n") +
                  unresolvedGroups.join(QLatin1Char('\n'));
        if (!unresolved.isEmpty())
          text += QStringLiteral("\nThese active ROIs are left out:\n") + unresolved.join(QLatin1Char('\n'));
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Velora"), text, QMessageBox::Ok,
                        QApplication::activeWindow());
        mitk::DialogProvider::Instance().Exec(box);
      }
      return true;
    }

    // --- Removal

    std::set<mitk::DataNode *> FilteringUI::FilteringNodeRemoved(const mitk::DataNode *node)
    {
      std::set<mitk::DataNode *> refilter;
      if (!node)
        return refilter;
      mitk::DataStorage *storage = dataManager.GetDataStorage();

      if (IsTractGroup(node))
      {
        mitk::DataNode *tractogram = dataManager.GetParent(node);
        if (HasGroupRecord(tractogram, node))
          filtering.DeleteTractGroup(tractogram, node);
        std::vector<itk::SmartPointer<mitk::DataNode>> descendants;
        for (mitk::DataNode *descendant : dataManager.GetNodesInTree(node, false, false))
          descendants.emplace_back(descendant);
        for (const auto &descendant : descendants)
          Remove(descendant);
        if (tractogram)
          refilter.insert(tractogram);
        return refilter;
      }

      if (IsActiveROI(node))
      {
        mitk::DataNode *group = dataManager.GetParent(node);
        mitk::DataNode *tractogram = group ? dataManager.GetParent(group) : nullptr;
        // Only the active-region node of a tract group of a filed tractogram has a line and a
        // count to keep, as the scene rebuild has it: one that a scene put anywhere else takes
        // nothing with it, least of all the node above it.
        if (!IsTractGroupOfTractogram(group, tractogram))
          return refilter;
        if (!editing)
        {
          const std::size_t siblings = dataManager.GetNodesInTree(group, true, false).size();
          const mitk::BaseData *region = LineKeyOf(tractogram, group, node);
          if (siblings <= 1)
          {
            itk::SmartPointer<mitk::DataNode> keepGroup = group;
            Remove(group);
            if (region && HasGroupRecord(tractogram, group))
              filtering.DeleteROIInTractGroup(tractogram, group, region);
            // the group node went: its record goes as well, whatever its lines
            if (HasGroupRecord(tractogram, group))
              filtering.DeleteTractGroup(tractogram, group);
            refilter.insert(tractogram);
            return refilter;
          }
          if (region && HasGroupRecord(tractogram, group))
            filtering.DeleteROIInTractGroup(tractogram, group, region);
        }
        const std::size_t children = dataManager.GetNodesInTree(group, true, false).size();
        SetNbActiveROIs(group, children > 0 ? children - 1 : 0);
        refilter.insert(tractogram);
        return refilter;
      }

      if (IsTract(node))
      {
        // the tractogram's groups go with it: no handler of theirs may reach it afterwards
        std::vector<itk::SmartPointer<mitk::DataNode>> descendants;
        for (mitk::DataNode *descendant : dataManager.GetNodesInTree(node, false, false))
          if (IsTractGroup(descendant) || IsActiveROI(descendant))
            descendants.emplace_back(descendant);
        for (const auto &descendant : descendants)
        {
          if (IsTractGroup(descendant) && HasGroupRecord(node, descendant))
            filtering.DeleteTractGroup(node, descendant);
          Remove(descendant);
        }
        return refilter;
      }

      const mitk::BaseData *region = node->GetData();
      if (!region)
        return refilter;
      for (const mitk::DataNode *removedLine : filtering.DeleteROI(region))
      {
        // a line whose node already left the storage has nothing more to remove
        if (!removedLine || !storage->Exists(removedLine))
          continue;
        itk::SmartPointer<mitk::DataNode> active = const_cast<mitk::DataNode *>(removedLine);
        mitk::DataNode *group = dataManager.GetParent(active);
        Remove(active);
        // the line's node sits under its group unless something moved it: a node it was moved
        // under is no group of the line, and stays
        mitk::DataNode *tractogram = group ? dataManager.GetParent(group) : nullptr;
        if (!IsTractGroupOfTractogram(group, tractogram))
          continue;
        refilter.insert(tractogram);
        const std::size_t children = dataManager.GetNodesInTree(group, true, false).size();
        if (children != 0)
          group->SetProperty(NbActiveROIsPropertyName, mitk::UIntProperty::New(static_cast<unsigned int>(children)));
        else
          Remove(group);
      }
      return refilter;
    }

    bool FilteringUI::SurfaceNodeUpdated(const mitk::DataNode *node, mitk::Surface *surface)
    {
      if (!node || !surface)
        return false;
      // Only a surface region made from the same mask takes the new surface over: a node holding
      // a surface (no selection object), neither the new node nor the mask itself, whatever a
      // scene's properties say.
      std::string mask;
      node->GetStringProperty(MaskLinkKey, mask);
      mitk::DataNode *other = nullptr;
      for (mitk::DataNode *candidate : dataManager.AllNodesRelatedByUUID(node, MaskLinkKey, MaskLinkKey))
      {
        const mitk::BaseData *data = candidate->GetData();
        std::string identifier;
        candidate->GetStringProperty(DataManager::UUIDPropertyName, identifier);
        if (candidate == node || !dynamic_cast<const mitk::Surface *>(data) ||
            dynamic_cast<const mitk::BoundingObject *>(data) || identifier == mask)
          continue;
        other = candidate;
        break;
      }
      if (!other)
        return false;
      // the old surface stays alive while its lines move
      itk::SmartPointer<mitk::Surface> old = dynamic_cast<mitk::Surface *>(other->GetData());
      other->SetData(surface);
      const std::vector<mitk::DataNode *> concerned = filtering.ReplaceROI(old, surface);
      for (mitk::DataNode *tractogram : concerned)
        emit RequestUpdateDataset(tractogram);
      if (!concerned.empty())
        emit RequestGenerateStats();
      return true;
    }
  } // namespace Fiber
} // namespace Zelto
