/*
 * Gathers the streamlines on screen from the fiber node maps handed to one shared Saver and stores
 * them as a single tractogram, either as a new data manager node or in a file. AddNodes registers
 * the ordinary and tracking maps. Each Save first builds a bundle from one node, from one group of
 * a node, or from all maps. Warn then stops on an empty result, and KeepSpace gives a bundle
 * without a header the anatomy's grid. Only after that is the bundle added or written. The toDM
 * flag also sets whether the node and group paths ask for colors.
 */
#include "Saver.h"

#include "FiberNodeData.h"
#include "FiberUtilities.h"

#include <DataManager.h>
#include <SaveDialog.h>
#include <TrkFile.h>
#include <ZeltoFiberProperties.h>

#include <mitkDataNode.h>
#include <mitkImage.h>
#include <mitkIOUtil.h>
#include <mitkLog.h>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkUnsignedCharArray.h>

#include <QMessageBox>

#include <exception>

namespace Zelto
{
  namespace Fiber
  {
    const QString Saver::DEFAULT_DIR = QStringLiteral("Zelto.NuroAnalysisView.DefaultDir");

    namespace
    {
      bool IsVisible(const mitk::DataNode *node)
      {
        bool visible = true;
        // A node without a visible property counts as visible, since the value starts out true.
        node->GetBoolProperty("visible", visible);
        return visible;
      }

      std::string NamePropertyOf(const mitk::DataNode *node)
      {
        std::string name;
        if (node)
          node->GetStringProperty("name", name);
        return name;
      }

      // The tractogram a tracking output shows: the node's data, else its record's bundle.
      mitk::FilteredFiberBundle *TrackingBundle(const mitk::DataNode *node, const FiberNodeData &data)
      {
        if (auto *bundle = dynamic_cast<mitk::FilteredFiberBundle *>(node->GetData()))
          return bundle;
        return data.mapperData.bundle;
      }

      // Streamlines saved keep the space of the tractogram they come from (the header its file
      // gave it); those without one take the reference anatomy's grid, when there is one.
      void KeepSpace(mitk::FilteredFiberBundle *bundle, const Zelto::DataManager &dataManager)
      {
        vtkPolyData *polyData = bundle->GetFiberPolyData();
        // A bundle that already has a header keeps it.
        if (Zelto::Tractogram::GetTrkHeader(polyData))
          return;
        const mitk::DataNode *anatomy = dataManager.GetAnat();
        const auto *image = anatomy ? dynamic_cast<const mitk::Image *>(anatomy->GetData()) : nullptr;
        // No anatomy, or an image that is not initialized, leaves the bundle without a header.
        if (image && image->IsInitialized())
          Zelto::Tractogram::SetTrkHeader(polyData, Zelto::Tractogram::TrkHeaderOfImage(image));
      }
    } // namespace

    Saver &Saver::Instance()
    {
      // Built on the first call and shared by every caller afterwards.
      static Saver saver;
      return saver;
    }

    void Saver::AddNodes(FiberNodeMap *map, bool tracking)
    {
      // Only the pointer is kept, so the map must stay alive while the Saver may read it; a later
      // call of the same kind replaces it.
      if (tracking)
        trackingFiberNodes = map;
      else
        fiberNodes = map;
    }

    void Saver::Save(const mitk::DataNode *node, bool toDM, Zelto::DataManager &dataManager)
    {
      // toDM doubles as the colors flag: only the data manager copy asks for colors here.
      const mitk::FilteredFiberBundle::Pointer bundle = FiberBundleFromVisibleStreamlines(node, toDM);
      if (Warn(bundle))
        return;
      KeepSpace(bundle, dataManager);
      if (toDM)
        SaveToDM(bundle, dataManager);
      else
        SaveToFile(bundle, NamePropertyOf(node));
    }

    void Saver::Save(const mitk::DataNode *node, const mitk::DataNode *group, bool toDM,
                     Zelto::DataManager &dataManager)
    {
      const mitk::FilteredFiberBundle::Pointer bundle = FiberBundleFromVisibleStreamlines(node, group, toDM);
      if (Warn(bundle))
        return;
      KeepSpace(bundle, dataManager);
      // For a file, the default name is the group's, not the tractogram node's.
      if (toDM)
        SaveToDM(bundle, dataManager);
      else
        SaveToFile(bundle, NamePropertyOf(group));
    }

    void Saver::Save(bool toDM, Zelto::DataManager &dataManager)
    {
      const mitk::FilteredFiberBundle::Pointer bundle = FiberBundleFromVisibleStreamlines();
      if (Warn(bundle))
        return;
      KeepSpace(bundle, dataManager);
      if (toDM)
      {
        SaveToDM(bundle, dataManager);
        return;
      }
      std::string defaultName;
      // A default file name is given only when exactly one tractogram is registered, visible or
      // not.
      if (fiberNodes && fiberNodes->Size() == 1)
        defaultName = NamePropertyOf(fiberNodes->Keys().front());
      SaveToFile(bundle, defaultName);
    }

    mitk::FilteredFiberBundle::Pointer Saver::FiberBundleFromVisibleStreamlines(const mitk::DataNode *node,
                                                                                bool withColors) const
    {
      if (!node || !fiberNodes || !IsVisible(node))
        return nullptr;
      // Find, not [], so that asking for a node the map does not know adds nothing to it.
      const FiberNodeData *data = fiberNodes->Find(node);
      // An unregistered node or a record without a bundle gives null, which Warn reports as
      // nothing visible.
      if (!data || !data->mapperData.bundle)
        return nullptr;
      return data->mapperData.FiberBundleFromData(withColors, true);
    }

    mitk::FilteredFiberBundle::Pointer Saver::FiberBundleFromVisibleStreamlines(const mitk::DataNode *node,
                                                                                const mitk::DataNode *group,
                                                                                bool withColors) const
    {
      if (!node || !group || !fiberNodes || !IsVisible(node) || !IsVisible(group))
        return nullptr;
      const FiberNodeData *data = fiberNodes->Find(node);
      if (!data || !data->mapperData.bundle)
        return nullptr;
      const FiberMapperData &record = data->mapperData;
      // A group without a record yet has no streamline.
      const auto part = record.parts.find(group);
      if (part == record.parts.end())
        return nullptr;
      // Colors are exported whenever the tractogram is not colored by local direction, whatever
      // withColors says.
      const bool colored = record.bundle->GetColoring() != mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION;
      return part->second.FiberBundleFromData(record.bundle, withColors || colored, true);
    }

    mitk::FilteredFiberBundle::Pointer Saver::FiberBundleFromVisibleStreamlines() const
    {
      auto lines = vtkSmartPointer<vtkCellArray>::New();
      auto points = vtkSmartPointer<vtkPoints>::New();
      points->SetDataTypeToFloat();
      // Sized from TotalNbPoints, which counts every registered point, visible or not, so it
      // covers any subset merged below.
      vtkSmartPointer<vtkUnsignedCharArray> colors = mitk::FiberBundle::GetNewColorArray(TotalNbPoints());

      std::vector<std::pair<const mitk::DataNode *, const FiberNodeData *>> visible;
      if (fiberNodes)
        for (const mitk::DataNode *node : fiberNodes->Keys())
        {
          const FiberNodeData *data = fiberNodes->Find(node);
          if (IsVisible(node) && data->mapperData.bundle)
            visible.emplace_back(node, data);
        }
      // Tracking outputs are merged whenever a tracking map holds any node, without a visibility
      // check.
      const bool noTracking = !trackingFiberNodes || trackingFiberNodes->IsEmpty();

      if (visible.size() == 1 && noTracking)
      {
        // One tractogram alone keeps its per-streamline values.
        const FiberMapperData &record = visible.front().second->mapperData;
        auto polyData = vtkSmartPointer<vtkPolyData>::New();
        CopyPropertiesSettings(record.bundle->GetFiberPolyData(), polyData);
        // Coloring by local direction exports no colors: the array is dropped and null is passed
        // on.
        if (record.bundle->GetColoring() == mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION)
          colors = nullptr;
        // The new poly data's cell data receives the per-streamline values.
        record.FiberBundleFromData(lines, points, colors, polyData->GetCellData());
        Zelto::Tractogram::CopyTrkHeader(record.bundle->GetFiberPolyData(), polyData);
        return NewFiberBundle(polyData, lines, points, colors);
      }

      // Tractograms all in one space keep it together.
      std::vector<vtkPolyData *> sources;
      for (const auto &entry : visible)
      {
        // Null cell data: a merge carries over only points, lines and colors.
        entry.second->mapperData.FiberBundleFromData(lines, points, colors, nullptr);
        sources.push_back(entry.second->mapperData.bundle->GetFiberPolyData());
      }
      if (trackingFiberNodes)
        for (const mitk::DataNode *node : trackingFiberNodes->Keys())
          if (const mitk::FilteredFiberBundle *bundle = TrackingBundle(node, *trackingFiberNodes->Find(node)))
          {
            bundle->ExportDataTo(lines, points, colors);
            sources.push_back(bundle->GetFiberPolyData());
          }
      auto merged = mitk::FilteredFiberBundle::New(lines.GetPointer(), points.GetPointer(), colors.GetPointer());
      // Without a header common to all sources the merge gets none here; KeepSpace later gives it
      // the anatomy's grid when there is one.
      if (const auto header = Zelto::Tractogram::CommonTrkHeader(sources))
        Zelto::Tractogram::SetTrkHeader(merged->GetFiberPolyData(), *header);
      return merged;
    }

    std::uint64_t Saver::TotalNbPoints() const
    {
      std::uint64_t total = 0;
      if (fiberNodes)
        for (const mitk::DataNode *node : fiberNodes->Keys())
        {
          const long long points = fiberNodes->Find(node)->mapperData.TotalNbPoints();
          // A negative count adds nothing.
          total += points > 0 ? static_cast<std::uint64_t>(points) : 0;
        }
      if (trackingFiberNodes)
        for (const mitk::DataNode *node : trackingFiberNodes->Keys())
          if (const mitk::FilteredFiberBundle *bundle = TrackingBundle(node, *trackingFiberNodes->Find(node)))
            total += bundle->GetNumberOfPoints();
      return total;
    }

    bool Saver::Warn(const mitk::FilteredFiberBundle *bundle) const
    {
      // A null bundle or one of zero points shows the message and returns true, and the caller
      // stops.
      if (bundle && bundle->GetNumberOfPoints() > 0)
        return false;
      ShowMessage(QMessageBox::Information, "There's no visible fiber on the screen.");
      return true;
    }

    void Saver::SaveToFile(const mitk::FilteredFiberBundle *bundle, const std::string &defaultName)
    {
      std::string path;
      // A preset path skips the dialog, and the swap leaves outputPath empty for the next save.
      if (!outputPath.empty())
      {
        // used once, whatever becomes of the save
        path.swap(outputPath);
      }
      else
      {
        Zelto::FileSystem::SaveDialog dialog(nullptr);
        path = dialog.Run(DEFAULT_DIR, mitk::FiberBundle::Filter(), QString::fromStdString(defaultName))
                 .toUtf8()
                 .toStdString();
        // An empty path means the dialog was cancelled, so nothing is written or reported.
        if (path.empty())
          return;
      }

      QString reason;
      try
      {
        mitk::IOUtil::Save(bundle, path);
        // Success returns before the error report.
        return;
      }
      catch (const std::exception &e)
      {
        reason = QString::fromUtf8(e.what());
      }
      catch (...)
      {
        reason = "unknown error";
      }
      // Any exception, standard or not, is logged and shown with its reason, and nothing more is
      // tried.
      MITK_ERROR("ZeltoFiber") << "Could not save the streamlines to " << path << ": " << reason.toStdString();
      ShowMessage(QMessageBox::Warning,
                  QString("Could not save the streamlines to %1:\n%2").arg(QString::fromStdString(path), reason));
    }

    void Saver::SaveToDM(mitk::FilteredFiberBundle *bundle, Zelto::DataManager &dataManager) const
    {
      auto node = mitk::DataNode::New();
      node->SetName("Fiber bundle");
      node->SetData(bundle);
      dataManager.AddNode(node, nullptr);
    }
  } // namespace Fiber
} // namespace Zelto
