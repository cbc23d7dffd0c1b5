#include "FibersManager.h"

#include "CommandProperties.h"
#include "FiberPredicates.h"
#include "FiberUtilities.h"
#include "FilteredBundleOf.h"
#include "Mapper/FiberRenderingSetup.h"
#include "Mapper/Mappers2DSettingsWidget.h"
#include "Saver.h"
#include "StreamlinesCutter.h"

#include <Callback.h>
#include <DataManager.h>
#include <Predicate.h>
#include <ZeltoViewRenderers.h>

#include <mitkBoundingObject.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkImage.h>
#include <mitkLog.h>
#include <mitkPlaneGeometryData.h>
#include <mitkProperties.h>
#include <mitkRenderingManager.h>
#include <mitkStringProperty.h>
#include <mitkSurface.h>
#include <mitkTimeGeometry.h>
#include <mitkVtkResliceInterpolationProperty.h>

#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <set>
#include <string>

namespace Zelto
{
  namespace Fiber
  {
    namespace
    {
      const char *CuttingMark = "CutWithMeSenpai!";

      bool BoolOf(const mitk::DataNode *node, const char *key)
      {
        bool value = false;
        if (node)
          node->GetBoolProperty(key, value);
        return value;
      }

      std::string StringOf(const mitk::DataNode *node, const char *key)
      {
        std::string value;
        if (node)
          node->GetStringProperty(key, value);
        return value;
      }

      void RequestUpdateAll() { mitk::RenderingManager::GetInstance()->RequestUpdateAll(); }

      // The managers alive, in the order made.
      std::vector<const FibersManager *> &Managers()
      {
        static std::vector<const FibersManager *> managers;
        return managers;
      }
    } // namespace

    FibersManager::FibersManager(Zelto::DataManager &dataManager, Zelto::Callback &callback, GroupNodes &groupNodes,
                                 std::function<void(mitk::DataNode *)> createROICallback)
      : QObject(nullptr), dataManager(dataManager), callback(callback),
        fibersColors(dataManager, callback, fiberNodes), surfaceColors(dataManager, callback, fiberNodes),
        groupNodes(&groupNodes), filtering(fiberNodes), filteringUI(callback, dataManager, fibersColors, filtering),
        groupNodeManager(callback, dataManager, fibersColors, filteringUI, groupNodes, std::move(createROICallback))
    {
      Saver::Instance().AddNodes(&fiberNodes, false);
      connect(
        &filteringUI, &FilteringUI::RequestUpdateDataset, &filteringUI,
        [this](mitk::DataNode *node) { ComputeFibersVisibility(node, true); }, Qt::DirectConnection);
      connect(&filteringUI, &FilteringUI::RequestGenerateStats, this, &FibersManager::UpdateAlltats);
      Managers().push_back(this);
    }

    FibersManager::~FibersManager()
    {
      auto &managers = Managers();
      managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
      // The tractograms stay in the storage: none keeps mappers pointing into the map.
      ForEachFiberNode(fiberNodes, [](mitk::DataNode *node, FiberNodeData &entry) { DetachNodeMappers(node, entry); });
      // Neither keeps the address of a map that is about to go.
      if (Saver::Instance().fiberNodes == &fiberNodes)
        Saver::Instance().AddNodes(nullptr, false);
      if (Mappers2DSettingsWidget::Instance)
        Mappers2DSettingsWidget::Instance->RemoveNodes(&fiberNodes);
    }

    bool FibersManager::FilesStorageOf(const mitk::DataNode *node)
    {
      const auto &managers = Managers();
      return node && std::any_of(managers.begin(), managers.end(), [node](const FibersManager *manager) {
               const mitk::DataStorage *storage = manager->dataManager.GetDataStorage();
               return storage && storage->Exists(node);
             });
    }

    // --- Filing

    bool FibersManager::UpdateGroupIfRequired(mitk::DataNode *node)
    {
      return groupNodeManager.SetupGroupIfRequired(node);
    }

    void FibersManager::GroupAdded(mitk::DataNode *node) { groupNodeManager.InitializeGroupNode(node); }

    void FibersManager::NodeAdded(mitk::DataNode *node)
    {
      // A node put back by a move of its subtree is filed already.
      if (!node || dataManager.IsBeingMoved(node))
        return;
      dataManager.GiveUUID(node);

      // A plane (a render window's slice) is no scene content: no category check and no filing.
      const bool plane = dynamic_cast<mitk::PlaneGeometryData *>(node->GetData()) != nullptr;
      if (!plane && (!groupNodeManager.IsGroupNodePresent(groupNodes->AnatomiesNode) ||
                     !groupNodeManager.IsGroupNodePresent(groupNodes->ROIsNode) ||
                     !groupNodeManager.IsGroupNodePresent(groupNodes->TractsNode)))
      {
        MITK_INFO << "One of the groups is missing, adding them back.\n";
        groupNodeManager.EnsureAllGroupsExist();
      }

      mitk::BaseData *data = node->GetData();
      if (dynamic_cast<mitk::BoundingObject *>(data))
        ROIAdded(node);
      else if (auto *surface = dynamic_cast<mitk::Surface *>(data))
        SurfaceAdded(node, surface);
      else if (auto *image = dynamic_cast<mitk::Image *>(data))
      {
        const bool binary = BoolOf(node, "binary");
        if (binary)
        {
          node->SetBoolProperty("segmentation", true);
          node->SetBoolProperty("org.mitk.views.segmentation.ismask", true);
        }
        if (binary || IsLabelsImage(image))
        {
          MITK_INFO << "Binary or labels image loaded; setting interpolation to NN.\n";
          node->SetProperty("reslice interpolation",
                            mitk::VtkResliceInterpolationProperty::New(mitk::VtkResliceInterpolationProperty::Nearest));
        }
        if (GetROIPredicate()->CheckNode(node))
          ROIAdded(node);
        else
        {
          FileUnder(node, groupNodes->AnatomiesNode);
          AddShowCategoryCallback(node);
        }
      }
      else if (auto *bundle = dynamic_cast<mitk::FilteredFiberBundle *>(data))
      {
        if (!BoolOf(node, "helper object"))
        {
          MITK_INFO << "FibersManager: Adding fibers node " << node->GetName() << "\n";
          FileUnder(node, groupNodes->TractsNode);
          FibersAdded(node, bundle);
          AddSaveCommand(node, false);
        }
      }
      else if (IsTractGroup(node))
      {
        AddSaveCommand(node, true);
        AddCutCommand(node);
        // its entries answer from the start, also for a group a scene's rebuild leaves out (editing
        // it makes it anew)
        filteringUI.AddActionsToTractGroup(false, dataManager.GetParent(node), node);
        filteringUI.LoadingSceneCheck(node);
      }

      if (filteringUI.FinishedLoading())
        UpdateAllFibers();
    }

    void FibersManager::LoadingStarted() { filteringUI.LoadingStarted(); }

    void FibersManager::SceneLoaded()
    {
      if (filteringUI.SceneLoaded())
        UpdateAllFibers();
    }

    void FibersManager::SessionReplayed()
    {
      if (filteringUI.SessionReplayed())
        UpdateAllFibers();
    }

    void FibersManager::AddSaveCommand(mitk::DataNode *node, bool tractGroup)
    {
      callback.SetCallback("Save", node, IdleCommand(node, "Save"),
                           [this, tractGroup](mitk::DataNode *target)
                           {
                             const std::string value = StringOf(target, "Save");
                             if (value.empty())
                               return;
                             target->SetStringProperty("Save", "");
                             if (tractGroup)
                               Saver::Instance().Save(dataManager.GetParent(target), target, value == "dm", dataManager);
                             else
                               Saver::Instance().Save(target, value == "dm", dataManager);
                           });
    }

    void FibersManager::AddCutCommand(mitk::DataNode *node)
    {
      callback.SetCallback("Cut", node, IdleCommand(node, "Cut"),
                           [this](mitk::DataNode *target) { CutStreamlines(target); });
    }

    void FibersManager::FileUnder(mitk::DataNode *node, mitk::DataNode *category)
    {
      if (dataManager.GetParent(node) != category)
        dataManager.ChangeParent(node, category);
      // Shown as the user sees it: a node that joins the storage under a category the user hid is
      // filed hidden (its handlers are not registered yet, so nothing else follows). The nodes of
      // a scene, and those of a session handed to a view that opens, keep what they show.
      if (!filteringUI.IsLoading() && category && !category->IsVisible(nullptr))
        node->SetVisibility(false);
    }

    void FibersManager::AddShowCategoryCallback(mitk::DataNode *node)
    {
      // shown, it shows its category, as a tractogram does (a node that has no "visible" yet is
      // left as it is)
      if (node->GetProperty("visible"))
        callback.AddVisibilityCallback(node, dataManager);
    }

    void FibersManager::ROIAdded(mitk::DataNode *node)
    {
      FileUnder(node, groupNodes->ROIsNode);
      callback.Remove(node, "visible");
      AddShowCategoryCallback(node);
      filteringUI.SetROIProperties(node);
      // a mark left on the node would take it for the object of the next cut
      if (node->GetProperty(CuttingMark))
        IdleCommand(node, CuttingMark);
      node->SetIntProperty("layer", 899);
      node->SetBoolProperty("fixedLayer", true);
    }

    void FibersManager::SurfaceAdded(mitk::DataNode *node, mitk::Surface *surface)
    {
      surfaceColors.SetSurfaceActions(node);
      for (mitk::BaseRenderer *renderer : Zelto::View::Get2DRenderers())
        node->SetFloatProperty("line width", 7.0f, renderer);
      mitk::DataNode *parent = dataManager.GetParent(node);
      if (parent && parent != groupNodes->ROIsNode.GetPointer() && BoolOf(parent, "binary"))
      {
        dataManager.CopyUUID(parent, node, "MASK_UUID");
        if (filteringUI.SurfaceNodeUpdated(node, surface))
        {
          node->SetData(nullptr);
          dataManager.RemoveNode(node);
          return;
        }
      }
      ROIAdded(node);
    }

    void FibersManager::FibersAdded(mitk::DataNode *node, mitk::FilteredFiberBundle *bundle)
    {
      // a .trk saved from a tractogram without a space of its own takes the anatomy's grid
      bundle->SetReferenceImage(anatomy ? dynamic_cast<const mitk::Image *>(anatomy->GetData()) : nullptr);
      SetupNodeDataAndMappers(node, bundle, fiberNodes[node]);
      fibersColors.SetFibersActions(node);

      // The handlers take the node's data when they run: the node may hold another bundle by then.
      callback.SetCallback("MirrorFibers", node, IdleCommand(node, "MirrorFibers"),
                           [this](mitk::DataNode *target)
                           {
                             int axis = -1;
                             target->GetIntProperty("MirrorFibers", axis);
                             if (axis == -1)
                               return;
                             if (auto *current = FilteredBundleOf(target); current && axis >= 0 && axis <= 2)
                               MirrorFibers(target, current, static_cast<unsigned int>(axis));
                             target->SetIntProperty("MirrorFibers", -1);
                           });
      callback.SetCallback("ShuffleFibers", node, IdleCommand(node, "ShuffleFibers"),
                           [this](mitk::DataNode *target)
                           {
                             if (!BoolOf(target, "ShuffleFibers"))
                               return;
                             if (auto *current = FilteredBundleOf(target))
                               ShuffleFibers(target, current);
                             target->SetBoolProperty("ShuffleFibers", false);
                           });
      AddCutCommand(node);

      filtering.AddDataset(node, bundle);

      if (auto *geometry = bundle->GetTimeGeometry())
        mitk::RenderingManager::GetInstance()->InitializeViews(geometry->GetGeometryForTimeStep(0));
      RequestUpdateAll();

      ComputeFibersVisibility(node, true);
      emit DisplayStats();

      callback.AddVisibilityCallback(
        node, [] {}, [] {}, [] { RequestUpdateAll(); }, dataManager);
      filteringUI.AddActionsToDataset(node);
    }

    void FibersManager::RemoveFibersNode(mitk::DataNode *node)
    {
      if (!fiberNodes.Contains(node))
        return;
      fibersColors.FiberDeleted(node);
      filtering.DeleteDataset(node);
      // The node may be drawn again (it stays in the storage, or another holds it): its mappers
      // point into the entry about to go.
      DetachNodeMappers(node, fiberNodes[node]);
      fiberNodes.Remove(node);
    }

    void FibersManager::ForgetNode(mitk::DataNode *node, std::vector<mitk::DataNode *> &refilter)
    {
      // Kept alive while its records go, whatever the storage does with it meanwhile.
      mitk::DataNode::Pointer keep = node;
      const bool fibers = dynamic_cast<mitk::FiberBundle *>(node->GetData()) != nullptr;
      if (fibers)
      {
        RemoveFibersNode(node);
        // Every node below goes with the tractogram; none of their events reaches the manager, so
        // each gets the clean-up it would have had as a removal of its own.
        std::vector<mitk::DataNode::Pointer> below;
        for (mitk::DataNode *child : dataManager.GetNodesInTree(node, false, false))
          below.emplace_back(child);
        for (const auto &child : below)
          if (dataManager.GetDataStorage()->Exists(child))
          {
            ForgetNode(child, refilter);
            dataManager.RemoveNode(child);
          }
      }
      else if (dynamic_cast<mitk::Image *>(node->GetData()))
      {
        std::vector<mitk::DataNode::Pointer> images;
        for (mitk::DataNode *child : dataManager.GetNodesInTree(node, true, false))
          if (dynamic_cast<mitk::Image *>(child->GetData()))
            images.emplace_back(child);
        for (const auto &child : images)
          if (dataManager.GetDataStorage()->Exists(child))
          {
            ForgetNode(child, refilter);
            dataManager.RemoveNode(child);
          }
      }
      else if (fiberNodes.Contains(node))
        RemoveFibersNode(node);

      callback.Remove(node, "");
      for (mitk::DataNode *dataset : filteringUI.FilteringNodeRemoved(node))
        refilter.push_back(dataset);
    }

    void FibersManager::NodeRemoved(mitk::DataNode *node)
    {
      // A move takes the node out only to put it back: what it has stays.
      if (!node || dataManager.IsBeingMoved(node))
        return;
      mitk::DataNode::Pointer keep = node;
      std::vector<mitk::DataNode *> refilter;
      ForgetNode(node, refilter);
      dataManager.RemoveNode(node);
      std::sort(refilter.begin(), refilter.end());
      refilter.erase(std::unique(refilter.begin(), refilter.end()), refilter.end());
      bool refiltered = false;
      for (mitk::DataNode *dataset : refilter)
        if (fiberNodes.Contains(dataset))
        {
          ComputeFibersVisibility(dataset, true);
          refiltered = true;
        }
      if (refiltered)
        emit DisplayStats();
    }

    // --- Operations

    void FibersManager::ComputeFibersVisibility(const mitk::DataNode *dataset, bool updateShown)
    {
      if (filteringUI.IsEditing())
        return;
      // A node that was never filed (or has gone) has no filtering state to refresh.
      mitk::FilteredFiberBundle *bundle = FilteredBundleOf(dataset);
      if (!bundle || !fiberNodes.Contains(dataset) || !filtering.datasets.count(dataset))
        return;
      const bool rewritten = filtering.FilterDataset(dataset, bundle, updateShown);
      // The statistics describe the visible set: they follow it here, before anyone is told.
      if (updateShown)
        bundle->CalculateStatsUsingVisibility();
      if (rewritten)
        UpdateMapperIndices(dataset);
    }

    void FibersManager::UpdateMapperIndices(const mitk::DataNode *dataset)
    {
      if (FiberNodeData *entry = fiberNodes.Find(dataset))
      {
        if (entry->mapper2D)
          entry->mapper2D->UpdateIndices();
        if (entry->mapper3D)
          entry->mapper3D->UpdateIndices();
      }
    }

    void FibersManager::SelectionObjectMoved(SelectionObject *object, bool final)
    {
      if (!object || !filtering.UpdateResults(object, final))
        return;
      const std::vector<mitk::DataNode *> datasets = filtering.LinkedDatasets(object);
      for (mitk::DataNode *dataset : datasets)
        ComputeFibersVisibility(dataset, final);
      if (final)
        emit DisplayStats();
    }

    void FibersManager::SelectionObjectReleased(SelectionObject *object)
    {
      if (!object)
        return;
      SelectionObjectMoved(object, true);
      emit DisplayStats();
    }

    void FibersManager::UpdateAllFibers()
    {
      // each re-filtering recomputed its tractogram's statistics
      for (const mitk::DataNode *dataset : fiberNodes.Keys())
        ComputeFibersVisibility(dataset, true);
      emit DisplayStats();
      RequestUpdateAll();
    }

    void FibersManager::UpdateAlltats()
    {
      for (const mitk::DataNode *dataset : fiberNodes.Keys())
        if (auto *bundle = FilteredBundleOf(dataset))
          bundle->CalculateStatsUsingVisibility();
      emit DisplayStats();
    }

    void FibersManager::MirrorFibers(mitk::DataNode *dataset, mitk::FilteredFiberBundle *bundle, unsigned int axis)
    {
      const mitk::BaseData *anatomyData = anatomy ? anatomy->GetData() : nullptr;
      const mitk::TimeGeometry *timeGeometry = anatomyData ? anatomyData->GetTimeGeometry() : nullptr;
      const mitk::BaseGeometry *geometry = timeGeometry ? timeGeometry->GetGeometryForTimeStep(0) : nullptr;
      if (!bundle || !geometry || axis > 2)
      {
        MITK_WARN << "Streamlines not mirrored: a reference anatomy is needed to mirror across.";
        return;
      }
      bundle->MirrorFibers(geometry, axis);
      if (vtkPolyData *polyData = bundle->GetFiberPolyData())
        if (vtkPoints *points = polyData->GetPoints())
          points->Modified();
      if (bundle->GetColoring() == mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY)
        bundle->UpdateColorCoding(anatomy);
      filtering.ForceUpdateForResultsLinkedTo(dataset);
      if (filtering.UpdateResultsLinkedTo(dataset))
        ComputeFibersVisibility(dataset, true);
      emit DisplayStats();
    }

    void FibersManager::ShuffleFibers(mitk::DataNode *dataset, mitk::FilteredFiberBundle *bundle)
    {
      if (!bundle)
        return;
      bundle->Shuffle();
      if (fiberNodes.Contains(dataset) && filtering.datasets.count(dataset) && !filteringUI.IsEditing())
      {
        // The subset names streamline ids, which the shuffle has just given to other
        // streamlines: a new one over the new ids, whether or not a tract group selects from it.
        filtering.RecalculateSubset(dataset);
        // the region results follow the new ids; every group of the tractogram is joined again,
        // whichever region was recomputed last
        filtering.UpdateResultsLinkedTo(dataset);
        filtering.lastRegion = nullptr;
        // without a group the subset may hold the same ids as before, now other streamlines:
        // drawn again all the same
        if (!filtering.FilterDataset(dataset, bundle, true))
          filtering.ForceFilterDataset(dataset, bundle);
        bundle->CalculateStatsUsingVisibility();
        UpdateMapperIndices(dataset);
      }
      emit DisplayStats();
      RequestUpdateAll();
    }

    void FibersManager::CutStreamlines(mitk::DataNode *target)
    {
      const std::string value = StringOf(target, "Cut");
      if (!target || value.empty())
        return;
      const std::vector<mitk::DataNode *> marked =
        dataManager.GetAll(Zelto::Predicate::Property(CuttingMark, true), nullptr);
      mitk::DataNode::Pointer cutter = marked.empty() ? nullptr : marked.front();
      if (!cutter)
        MITK_WARN << "Streamlines not cut: no selection object is marked as the cutting object.";
      else
        CutStreamlines(cutter, target, value == "Outside");
      target->SetStringProperty("Cut", "");
      if (cutter)
        cutter->SetBoolProperty(CuttingMark, false);
    }

    void FibersManager::CutStreamlines(const mitk::DataNode *cutter, const mitk::DataNode *target, bool keepOutside)
    {
      if (!cutter || !target)
        return;
      const bool tractGroup = IsTractGroup(target);
      const mitk::DataNode *dataset = tractGroup ? dataManager.GetParent(target) : target;
      mitk::FilteredFiberBundle *bundle = FilteredBundleOf(dataset);
      const auto *object = dynamic_cast<const mitk::BoundingObject *>(cutter->GetData());
      if (!bundle || !object)
        return;

      // A tract group the scene's rebuild left out has no streamlines to cut.
      if (tractGroup && !filtering.HasTractGroup(dataset, target))
      {
        ShowMessage(QMessageBox::Warning,
                    QString("The tract group \"%1\" could not be rebuilt from its scene, so it cannot be cut.")
                      .arg(QString::fromStdString(StringOf(target, "name"))));
        return;
      }

      IdSet ids;
      if (tractGroup)
        filtering.JoinAndExclude(dataset, target, ids);
      else
        ids = filtering.FibersToCut(dataset, bundle->GetFiberPolyData(), object);

      StreamlinesCutter cutterTool(bundle, object, keepOutside);
      mitk::FilteredFiberBundle::Pointer result = cutterTool.GenerateCuttedStreamlines(ids, tractGroup);
      if (!result)
        return;

      auto node = mitk::DataNode::New();
      node->SetName(StringOf(dataset, "name") + " cut");
      node->SetData(result);
      dataManager.AddNode(node, nullptr);
      if (!cutterTool.GetKeepColors())
        fibersColors.SetColorsAfterCut(dataset, bundle, node);
    }

    void FibersManager::SetAnat(mitk::DataNode *anatomyNode, mitk::Image *anatomyImage)
    {
      anatomy = anatomyNode;
      fibersColors.SetAnat(anatomyNode);
      surfaceColors.SetAnat(anatomyNode);
      dataManager.SetAnat(anatomyNode);
      for (const mitk::DataNode *dataset : fiberNodes.Keys())
        if (mitk::FilteredFiberBundle *bundle = FilteredBundleOf(dataset))
          bundle->SetReferenceImage(anatomyImage);
      if (anatomyImage == filtering.surfaceFiltering.GetAnat())
        return;
      // the results of surfaces and masks were made on the former anatomy: each tractogram
      // using one is re-filtered on the new one
      filtering.SetAnat(anatomyImage);
      std::set<const mitk::DataNode *> recomputed;
      for (const mitk::DataNode *dataset : fiberNodes.Keys())
        if (filtering.datasets.count(dataset))
          filtering.UpdateResultsLinkedTo(dataset, &recomputed);
      if (recomputed.empty())
        return;
      // several regions may have been recomputed: every group of each tractogram is joined again
      filtering.lastRegion = nullptr;
      // each re-filtering recomputed its tractogram's statistics
      for (const mitk::DataNode *dataset : recomputed)
        ComputeFibersVisibility(dataset, true);
      emit DisplayStats();
      // the windows draw the new selections
      RequestUpdateAll();
    }

    std::vector<const mitk::DataNode *>
    FibersManager::FibersNodesToTransform(const std::vector<const mitk::DataNode *> &selection) const
    {
      return GetFiberNodesToTransform(selection, fiberNodes);
    }

    std::vector<const mitk::DataNode *> GetFiberNodesToTransform(const std::vector<const mitk::DataNode *> &selection,
                                                                 const FiberNodeMap &map)
    {
      if (!selection.empty())
        return selection;
      return map.Keys();
    }
  } // namespace Fiber
} // namespace Zelto
