#pragma once
// Saves what the views show: the visible streamlines of one tractogram, of one tract group, or of
// everything under "Tracts" (the tracking outputs whole), to a file chosen by the user or as a
// new tractogram node. One saver serves the process; the views register their node maps with it.
// What is saved keeps the space of the tractogram it comes from (the TrackVis header its file
// gave it, so that a .trk written lines up with the same anatomy); streamlines without one, or
// from tractograms of different spaces, take the reference anatomy's grid when there is one.

#include <mitkFilteredFiberBundle.h>

#include <QString>

#include <cstdint>
#include <string>

namespace mitk
{
  class DataNode;
}

namespace Zelto
{
  class DataManager;

  namespace Fiber
  {
    class FiberNodeMap;

    class Saver
    {
    public:
      // Settings key of the folder the save dialogs start in.
      static const QString DEFAULT_DIR;

      // The analysis view's map and the tracking view's map; not owned, null when unregistered.
      FiberNodeMap *fiberNodes = nullptr;
      FiberNodeMap *trackingFiberNodes = nullptr;
      // When not empty, the next save to a file writes here without asking, then forgets it.
      std::string outputPath;

      Saver() = default;
      Saver(const Saver &) = delete;
      Saver &operator=(const Saver &) = delete;

      // The one saver of the process, defined in this library alone.
      static Saver &Instance();

      // Registers a map (tracking: the tracking view's, else the analysis view's); null
      // unregisters it. A later registration replaces an earlier one.
      void AddNodes(FiberNodeMap *map, bool tracking);

      // The visible streamlines of a tractogram of the analysis map.
      void Save(const mitk::DataNode *node, bool toDM, Zelto::DataManager &dataManager);
      // The streamlines of one tract group of that tractogram.
      void Save(const mitk::DataNode *node, const mitk::DataNode *group, bool toDM, Zelto::DataManager &dataManager);
      // Everything visible, merged, with the tracking outputs whole.
      void Save(bool toDM, Zelto::DataManager &dataManager);

      // Null when the tractogram is hidden or not in the analysis map.
      mitk::FilteredFiberBundle::Pointer FiberBundleFromVisibleStreamlines(const mitk::DataNode *node,
                                                                           bool withColors) const;
      // Null when the tractogram or the group is hidden, or the group holds no streamline.
      mitk::FilteredFiberBundle::Pointer FiberBundleFromVisibleStreamlines(const mitk::DataNode *node,
                                                                           const mitk::DataNode *group,
                                                                           bool withColors) const;
      mitk::FilteredFiberBundle::Pointer FiberBundleFromVisibleStreamlines() const;
      // Points of every record of the analysis map and of every tracking output.
      std::uint64_t TotalNbPoints() const;
      // True, after telling the user, when the bundle is null or holds no point.
      bool Warn(const mitk::FilteredFiberBundle *bundle) const;
      // Writes the bundle to outputPath or to a file chosen by the user; a failure is shown to the
      // user and nothing else happens.
      void SaveToFile(const mitk::FilteredFiberBundle *bundle, const std::string &defaultName);
      // Adds the bundle to the scene as the top-level node "Fiber bundle".
      void SaveToDM(mitk::FilteredFiberBundle *bundle, Zelto::DataManager &dataManager) const;
    };
  } // namespace Fiber
} // namespace Zelto
