#pragma once
// Colour commands of tractograms, of the "Tracts" and "ROIs" category nodes and of surfaces: the
// context-menu actions write trigger properties on a node, these commands apply the colouring and
// put the triggers back to their idle values. Tractograms coloured from the reference anatomy
// follow its level window and lookup table.

#include <mitkFilteredFiberBundle.h>

#include <QColor>

#include <map>
#include <string>

namespace mitk
{
  class DataNode;
}

namespace Zelto
{
  class Callback;
  class DataManager;

  namespace Fiber
  {
    class FiberNodeMap;

    class FibersColors
    {
    public:
      // Streamline count up to which a tractogram coloured from the anatomy follows every change
      // of its level window; a larger one is recoloured once, when the change ends.
      static constexpr int LevelWindowFollowLimit = 5000;

      FibersColors(Zelto::DataManager &dataManager, Zelto::Callback &callback, FiberNodeMap &fiberNodes);
      FibersColors(const FibersColors &) = delete;
      FibersColors &operator=(const FibersColors &) = delete;

      // The tractogram's "color" and "ColorType" commands ("ColorType" added as -1 when missing).
      void SetFibersActions(mitk::DataNode *node);
      // The "Tracts" category's "ShuffleColor", "color" and "ColorType" commands: each hands its
      // request to every direct child and goes back to idle.
      void SetTractsCategoryActions(mitk::DataNode *node);
      // The "ROIs" category's "ShuffleColor" command: 1 shuffles every direct child, any other
      // non-zero value the direct children that are masks.
      void SetROIsCategoryActions(mitk::DataNode *node);

      // Applies a colouring code to the tractogram's bundle: 0 local direction, 1 end points,
      // 3 from the reference anatomy (local direction while none is set), 4 uniform from the
      // node's "color". Any other code changes nothing. A tractogram coloured from the anatomy
      // follows its level window until its code changes, the anatomy changes or it is removed.
      void UpdateColorCoding(mitk::DataNode *node, mitk::FilteredFiberBundle::Coloring code) const;
      void SetColorCoding(mitk::DataNode *node, mitk::FilteredFiberBundle::Coloring code) const;
      // Gives the tractogram made by a cut the colouring of its source (and its "color" when the
      // source is coloured uniformly).
      void SetColorsAfterCut(const mitk::DataNode *source, const mitk::FilteredFiberBundle *sourceBundle,
                             mitk::DataNode *newNode) const;
      // Applies the code to every tractogram of the map now coloured from the anatomy, then asks
      // for one redraw of all views when there was one.
      void UpdateColorsOfDatasetsColoredByAnat(mitk::FilteredFiberBundle::Coloring code);
      // Changes the reference anatomy (null: none). Tractograms coloured from the anatomy are
      // recoloured from the new one, or by local direction when there is none.
      void SetAnat(mitk::DataNode *anat);
      // Drops the level-window commands of a tractogram being removed.
      void FiberDeleted(mitk::DataNode *node);
      // Drops the level-window commands registered for this bundle, wherever they sit; those of
      // other tractograms stay.
      void DeleteLevelWindowCallbacks(mitk::FilteredFiberBundle *bundle) const;
      // Recolours the bundle from the anatomy when its size fits the moment: during a change up
      // to LevelWindowFollowLimit streamlines, at its end above. A bundle whose colours no longer
      // come from the anatomy is left alone.
      void UpdateForLevelWindow(mitk::FilteredFiberBundle *bundle, bool during) const;

      mitk::DataNode *GetAnat() const { return anatomy; }

    private:
      // The anatomy node that holds a bundle's level-window commands, and their names there.
      struct LevelWindowCommands
      {
        mitk::DataNode *anatomy = nullptr;
        std::string levelWindowName;
        std::string changeEndedName;
      };

      // The code actually applied for a requested one: 3 without an anatomy gives 0; false for a
      // code that names no colouring.
      bool EffectiveCode(int requested, mitk::FilteredFiberBundle::Coloring &code) const;
      void AddLevelWindowCallbacks(mitk::FilteredFiberBundle *bundle) const;

      Zelto::DataManager &dataManager;
      Zelto::Callback &callback;
      FiberNodeMap &fiberNodes;
      mitk::DataNode *anatomy = nullptr;
      // Per bundle coloured from the anatomy; keyed by address (the commands hold the bundle).
      mutable std::map<const mitk::FilteredFiberBundle *, LevelWindowCommands> levelWindowCommands;
      // Numbers the command names, so that each bundle's commands can be removed alone.
      mutable unsigned long long nextCommandNumber = 0;
    };

    class SurfaceColors
    {
    public:
      SurfaceColors(Zelto::DataManager &dataManager, Zelto::Callback &callback, FiberNodeMap &fiberNodes);
      SurfaceColors(const SurfaceColors &) = delete;
      SurfaceColors &operator=(const SurfaceColors &) = delete;

      void SetAnat(mitk::DataNode *anat) { anatomy = anat; }
      // The surface's "color" command: a new colour switches its scalar colouring off.
      void SetSurfaceActions(mitk::DataNode *node);

    private:
      Zelto::DataManager &dataManager;
      Zelto::Callback &callback;
      FiberNodeMap &fiberNodes;
      mitk::DataNode *anatomy = nullptr;
    };

    // Requests through a tractogram's colour triggers: a colouring code through its "ColorType", a
    // uniform colour through its "color". A trigger keeps the value applied last while the
    // colouring may have changed since by another road (colours from a file, the anatomy gone), so
    // a trigger holding the value asked for is put idle first: the request is always a change.
    void RequestColorCoding(mitk::DataNode *node, int code);
    void RequestUniformColor(mitk::DataNode *node, float red, float green, float blue);

    // The colour a uniform-colour dialog starts from: the node's "color" when its red component
    // is not negative, else opaque white.
    QColor GetInitialColor(const mitk::DataNode *node);
    // The tract group's "uniformColor" when it has one, else GetInitialColor(node).
    QColor GetInitialColor(const mitk::DataNode *node, const mitk::DataNode *tractGroup);
  } // namespace Fiber
} // namespace Zelto
