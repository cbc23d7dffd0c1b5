/*
 * Installs commands that react to changes of trigger properties on tractogram, category and
 * surface nodes, and recolours tractograms through ApplyColorCoding. Each trigger holds an idle
 * value (-1 for "ColorType", red -1 for "color", 0 for "ShuffleColor") until a request writes
 * another. The command then applies that request and writes idle back, and a command reached with
 * an idle value returns at once. Category commands forward their request to each node
 * GetNodesInTree returns, through RequestColorCoding and RequestUniformColor. Bundles coloured
 * from the reference anatomy get two more commands on the anatomy node, tracked per bundle in
 * levelWindowCommands. UpdateColorCoding, SetAnat and FiberDeleted remove those commands before
 * they can outlive the colouring or the anatomy they were made for.
 */
#include "FibersColors.h"

#include "CommandProperties.h"
#include "FiberNodeData.h"
#include "FilteredBundleOf.h"
#include "FiberPredicates.h"

#include <Callback.h>
#include <Color.h>
#include <DataManager.h>

#include <mitkDataNode.h>
#include <mitkColorProperty.h>
#include <mitkImageVtkMapper2D.h>
#include <mitkProperties.h>
#include <mitkRenderingManager.h>

#include <vtkUnsignedCharArray.h>

#include <string>
#include <vector>

namespace Zelto
{
  namespace Fiber
  {
    namespace
    {
      using Coloring = mitk::FilteredFiberBundle::Coloring;

      // Names of the trigger properties, and of the anatomy properties that the level-window and
      // lookup-table commands watch.
      const char *const ColorKey = "color";
      const char *const ColorTypeKey = "ColorType";
      const char *const ShuffleColorKey = "ShuffleColor";
      const char *const LevelWindowKey = "levelwindow";
      const char *const LevelWindowChangeEndedKey = "LevelWindowChangeEnded";
      const char *const LookupTableKey = "LookupTable";

      // Idle values. No colouring code is -1 and no colour has a red of -1, so any real request
      // differs from them.
      constexpr int IdleColorType = -1;
      constexpr float IdleRed = -1.f;

      // The property the commands watch: the node's, else its data's.
      mitk::BaseProperty *Watched(mitk::DataNode *node, const char *key) { return node->GetProperty(key); }

      int ReadInt(const mitk::DataNode *node, const char *key)
      {
        // Stays 0 when the node has no such int property.
        int value = 0;
        node->GetIntProperty(key, value);
        return value;
      }

      // The red component of the node's "color" (0 when unreadable).
      float ReadRed(const mitk::DataNode *node, float rgb[3])
      {
        // Zeroed first, so a node without a colour reads as black and is never taken for idle.
        rgb[0] = rgb[1] = rgb[2] = 0.f;
        node->GetColor(rgb);
        return rgb[0];
      }

      void SetIdleColor(mitk::DataNode *node) { node->SetColor(IdleRed, IdleRed, IdleRed); }

      void AddIntIfMissing(mitk::DataNode *node, const char *key, int value)
      {
        // An existing value, idle or not, is left as it is.
        if (!node->GetProperty(key))
          node->SetIntProperty(key, value);
      }

      // Marking the array modified lets the array's VTK consumers see the new colours.
      void ColorsModified(mitk::FilteredFiberBundle *bundle)
      {
        // colours by local direction not held yet are computed when drawn: nothing to mark
        if (bundle->HoldsFiberColors())
          if (vtkUnsignedCharArray *colors = bundle->GetFiberColors())
            colors->Modified();
      }
    } // namespace

    FibersColors::FibersColors(Zelto::DataManager &dataManager, Zelto::Callback &callback, FiberNodeMap &fiberNodes)
      : dataManager(dataManager), callback(callback), fiberNodes(fiberNodes)
    {
    }

    bool FibersColors::EffectiveCode(int requested, Coloring &code) const
    {
      switch (requested)
      {
        case mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION:
        case mitk::FilteredFiberBundle::COLOR_END_POINTS:
        case mitk::FilteredFiberBundle::COLOR_UNIFORM:
          code = static_cast<Coloring>(requested);
          return true;
        case mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY:
          // The anatomy set at the time decides. A request for anatomy colours with none set
          // becomes local direction, and the reply is still true.
          code = anatomy ? mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY
                         : mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION;
          return true;
        default:
          return false;
      }
    }

    void FibersColors::SetFibersActions(mitk::DataNode *node)
    {
      // The uniform-colour command. A real colour switches the bundle to uniform colouring and
      // idles "ColorType", whose command then returns on -1. The colour itself stays in "color" as
      // the one applied last.
      callback.SetCallback(ColorKey, node, Watched(node, ColorKey),
                           [this](mitk::DataNode *n)
                           {
                             float rgb[3];
                             if (ReadRed(n, rgb) == IdleRed)
                               return;
                             SetColorCoding(n, mitk::FilteredFiberBundle::COLOR_UNIFORM);
                             n->SetIntProperty(ColorTypeKey, IdleColorType);
                           });

      // Created idle before the command is installed, so there is a property to watch and a first
      // request is a change.
      AddIntIfMissing(node, ColorTypeKey, IdleColorType);
      callback.SetCallback(ColorTypeKey, node, Watched(node, ColorTypeKey),
                           [this](mitk::DataNode *n)
                           {
                             const int requested = ReadInt(n, ColorTypeKey);
                             if (requested == IdleColorType)
                               return;
                             Coloring code;
                             if (!EffectiveCode(requested, code))
                             {
                               // Not a colouring: the trigger shows the code applied last again.
                               const mitk::FilteredFiberBundle *bundle = FilteredBundleOf(n);
                               float rgb[3];
                               int shown = IdleColorType;
                               // The last code is written back only when "color" is idle, that is,
                               // when no uniform colour was applied after it. Example: an invalid
                               // 7 on a bundle last coloured by end points writes back the
                               // end-points code; otherwise -1 is written.
                               if (bundle && ReadRed(n, rgb) == IdleRed && EffectiveCode(bundle->GetColoring(), code))
                                 shown = bundle->GetColoring();
                               n->SetIntProperty(ColorTypeKey, shown);
                               return;
                             }
                             // The effective code is stored, not the requested one: an anatomy
                             // request with no anatomy is stored as local direction. "color" then
                             // goes idle, so a later request for the colour used before is a
                             // change again.
                             SetColorCoding(n, code);
                             n->SetIntProperty(ColorTypeKey, code);
                             SetIdleColor(n);
                           });
    }

    void FibersColors::SetTractsCategoryActions(mitk::DataNode *node)
    {
      // Every trigger back to idle, in this order; the category's own commands then find idle values.
      const auto toIdle = [](mitk::DataNode *n)
      {
        n->SetIntProperty(ShuffleColorKey, 0);
        SetIdleColor(n);
        n->SetIntProperty(ColorTypeKey, IdleColorType);
      };

      callback.SetCallback(ShuffleColorKey, node, IdleCommand(node, ShuffleColorKey),
                           [this, toIdle](mitk::DataNode *n)
                           {
                             if (ReadInt(n, ShuffleColorKey) == 0)
                               return;
                             callback.running = false;
                             // ShuffleColors gets the nodes GetNodesInTree returns for the
                             // category; after that all three triggers go idle.
                             Zelto::Color::ShuffleColors(dataManager.GetNodesInTree(n, true, false));
                             toIdle(n);
                           });

      // Idle from the start, so that a first request for any colour (white included) is a change.
      callback.SetCallback(ColorKey, node, IdleCommand(node, ColorKey),
                           [this, toIdle](mitk::DataNode *n)
                           {
                             float rgb[3];
                             if (ReadRed(n, rgb) == IdleRed)
                               return;
                             callback.running = false;
                             for (mitk::DataNode *child : dataManager.GetNodesInTree(n, true, false))
                               RequestUniformColor(child, rgb[0], rgb[1], rgb[2]);
                             toIdle(n);
                           });

      callback.SetCallback(ColorTypeKey, node, IdleCommand(node, ColorTypeKey),
                           [this, toIdle](mitk::DataNode *n)
                           {
                             const int requested = ReadInt(n, ColorTypeKey);
                             if (requested == IdleColorType)
                               return;
                             Coloring code;
                             if (EffectiveCode(requested, code))
                             {
                               callback.running = false;
                               // The request is forwarded as asked, not as mapped, and each
                               // child's command maps it again. An invalid code reaches no child
                               // but still idles the triggers.
                               for (mitk::DataNode *child : dataManager.GetNodesInTree(n, true, false))
                                 RequestColorCoding(child, requested);
                             }
                             toIdle(n);
                           });
    }

    void FibersColors::SetROIsCategoryActions(mitk::DataNode *node)
    {
      callback.SetCallback(ShuffleColorKey, node, IdleCommand(node, ShuffleColorKey),
                           [this](mitk::DataNode *n)
                           {
                             const int value = ReadInt(n, ShuffleColorKey);
                             if (value == 0)
                               return;
                             std::vector<mitk::DataNode *> nodes;
                             // A value of 1 takes the nodes GetNodesInTree returns; any other
                             // non-zero value takes the masks GetAll finds under the category.
                             // Only "ShuffleColor" is reset here.
                             if (value == 1)
                               nodes = dataManager.GetNodesInTree(n, true, false);
                             else
                               nodes = dataManager.GetAll(IsMaskPredicate(), n);
                             Zelto::Color::ShuffleColors(nodes);
                             n->SetIntProperty(ShuffleColorKey, 0);
                           });
    }

    void FibersColors::UpdateColorCoding(mitk::DataNode *node, Coloring requested) const
    {
      mitk::FilteredFiberBundle *bundle = FilteredBundleOf(node);
      Coloring code;
      // An invalid code, or a node without a bundle, returns before the old level-window commands
      // are dropped, so those commands keep running.
      if (!bundle || !EffectiveCode(requested, code))
        return;
      // Whatever the new code, the commands that recoloured this bundle from the anatomy go.
      DeleteLevelWindowCallbacks(bundle);
      bundle->ApplyColorCoding(node, anatomy, code);
      // Only an anatomy colouring gets level-window commands. Because the old ones are deleted
      // first, a repeated request replaces the pair instead of adding a second one.
      if (code == mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY)
        AddLevelWindowCallbacks(bundle);
      ColorsModified(bundle);
    }

    void FibersColors::SetColorCoding(mitk::DataNode *node, Coloring code) const { UpdateColorCoding(node, code); }

    void FibersColors::AddLevelWindowCallbacks(mitk::FilteredFiberBundle *bundle) const
    {
      // Without an anatomy nothing is registered; the effective code then cannot be the anatomy
      // one anyway.
      if (!anatomy)
        return;
      // Names of this bundle's own, so that they can be removed without touching the others'.
      const std::string number = std::to_string(nextCommandNumber++);
      LevelWindowCommands commands;
      commands.anatomy = anatomy;
      // Example: counter value 7 gives "levelwindow#7" and "LevelWindowChangeEnded#7" on the
      // anatomy.
      commands.levelWindowName = std::string(LevelWindowKey) + "#" + number;
      commands.changeEndedName = std::string(LevelWindowChangeEndedKey) + "#" + number;

      // The commands hold the bundle: it cannot go while they can run.
      const mitk::FilteredFiberBundle::Pointer held = bundle;
      // Runs on every change of the anatomy's level window, with during set to true.
      callback.SetCallback(commands.levelWindowName, anatomy, Watched(anatomy, LevelWindowKey),
                           [this, held](mitk::DataNode *) { UpdateForLevelWindow(held, true); });

      // Created as false when missing, so that there is a property to watch.
      if (!anatomy->GetProperty(LevelWindowChangeEndedKey))
        anatomy->SetBoolProperty(LevelWindowChangeEndedKey, false);
      callback.SetCallback(commands.changeEndedName, anatomy, Watched(anatomy, LevelWindowChangeEndedKey),
                           [this, held](mitk::DataNode *a)
                           {
                             bool ended = false;
                             a->GetBoolProperty(LevelWindowChangeEndedKey, ended);
                             // Only a change to true counts as the end of a level-window change.
                             if (ended)
                               UpdateForLevelWindow(held, false);
                           });
      // One entry per bundle. UpdateColorCoding always deletes before adding, so no registered
      // pair is left without an entry.
      levelWindowCommands[bundle] = commands;
    }

    void FibersColors::DeleteLevelWindowCallbacks(mitk::FilteredFiberBundle *bundle) const
    {
      const auto found = levelWindowCommands.find(bundle);
      if (found == levelWindowCommands.end())
        return;
      // Copied before the erase, which invalidates the iterator. Removal uses the anatomy recorded
      // at registration, which during SetAnat is no longer the one about to be used.
      const LevelWindowCommands commands = found->second;
      levelWindowCommands.erase(found);
      callback.Remove(commands.anatomy, commands.levelWindowName);
      callback.Remove(commands.anatomy, commands.changeEndedName);
    }

    void FibersColors::UpdateForLevelWindow(mitk::FilteredFiberBundle *bundle, bool during) const
    {
      // colours given since by other means (values per streamline, a file) are kept
      if (!bundle || !anatomy || bundle->GetColoring() != mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY)
        return;
      const int n = bundle->GetNumFibers();
      // Example with the limit of 5000: 3000 streamlines are recoloured on each level-window
      // change and not at its end; 20000 are recoloured only when the change ends.
      if (during == (n <= LevelWindowFollowLimit))
      {
        bundle->ApplyColorCoding(anatomy, anatomy, mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY);
        ColorsModified(bundle);
      }
    }

    void FibersColors::SetColorsAfterCut(const mitk::DataNode *source, const mitk::FilteredFiberBundle *sourceBundle,
                                         mitk::DataNode *newNode) const
    {
      if (!sourceBundle || !newNode)
        return;
      const Coloring code = sourceBundle->GetColoring();
      // A uniform colouring reads the node's "color", so the source's colour is copied before the
      // code is applied.
      if (code == mitk::FilteredFiberBundle::COLOR_UNIFORM && source)
      {
        float rgb[3];
        ReadRed(source, rgb);
        newNode->SetColor(rgb);
      }
      SetColorCoding(newNode, code);
    }

    void FibersColors::UpdateColorsOfDatasetsColoredByAnat(Coloring code)
    {
      bool updated = false;
      for (const mitk::DataNode *key : fiberNodes.Keys())
      {
        const mitk::FilteredFiberBundle *bundle = FilteredBundleOf(key);
        if (!bundle || bundle->GetColoring() != mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY)
          continue;
        // the map's keys are the tractogram nodes the commands were installed on
        UpdateColorCoding(const_cast<mitk::DataNode *>(key), code);
        // Records that at least one tractogram was recoloured, so all views are redrawn once at
        // the end, and not at all when none was.
        updated = true;
      }
      if (updated)
        mitk::RenderingManager::GetInstance()->RequestUpdateAll();
    }

    void FibersColors::SetAnat(mitk::DataNode *anat)
    {
      // The level-window commands sit on the anatomy they colour from: none stays on the old one.
      while (!levelWindowCommands.empty())
        DeleteLevelWindowCallbacks(const_cast<mitk::FilteredFiberBundle *>(levelWindowCommands.begin()->first));

      // Set after the old commands are gone and before recolouring, because UpdateColorCoding
      // reads it and registers the new commands on it.
      anatomy = anat;
      if (!anat)
      {
        // With no anatomy, every tractogram still coloured from the anatomy is switched to local
        // direction.
        UpdateColorsOfDatasetsColoredByAnat(mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION);
        return;
      }
      // The commands watch the anatomy's "levelwindow" and "LookupTable", which an image gets
      // when it is first drawn: one chosen before that gets them now (drawing keeps them).
      mitk::ImageVtkMapper2D::SetDefaultProperties(anat, nullptr, false);
      UpdateColorsOfDatasetsColoredByAnat(mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY);

      // Removed first, so choosing the same anatomy again does not leave two lookup-table commands
      // on it.
      callback.Remove(anat, LookupTableKey);
      // A new lookup table recolours every anatomy-coloured tractogram at once, whatever its size.
      callback.SetCallback(LookupTableKey, anat, Watched(anat, LookupTableKey), [this](mitk::DataNode *)
                           { UpdateColorsOfDatasetsColoredByAnat(mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY); });
    }

    void FibersColors::FiberDeleted(mitk::DataNode *node)
    {
      // The level-window commands hold the bundle, so they must go with its node; otherwise they
      // would keep the bundle alive and keep running.
      if (mitk::FilteredFiberBundle *bundle = FilteredBundleOf(node))
        DeleteLevelWindowCallbacks(bundle);
    }

    SurfaceColors::SurfaceColors(Zelto::DataManager &dataManager, Zelto::Callback &callback, FiberNodeMap &fiberNodes)
      : dataManager(dataManager), callback(callback), fiberNodes(fiberNodes)
    {
    }

    void SurfaceColors::SetSurfaceActions(mitk::DataNode *node)
    {
      // The surface's command: turning scalar visibility off lets the uniform "color" show, and
      // "ColorType" is set idle.
      callback.SetCallback(ColorKey, node, Watched(node, ColorKey),
                           [](mitk::DataNode *n)
                           {
                             n->SetBoolProperty("scalar visibility", false);
                             n->Modified();
                             n->SetIntProperty(ColorTypeKey, IdleColorType);
                           });
    }

    void RequestColorCoding(mitk::DataNode *node, int code)
    {
      if (!node)
        return;
      int current = IdleColorType;
      // Example: "ColorType" holds 1 and 1 is requested, so -1 is written, then 1, and the command
      // sees a change. A request for -1 only writes -1, and a node without the property gets the
      // code directly.
      if (code != IdleColorType && node->GetIntProperty(ColorTypeKey, current) && current == code)
        node->SetIntProperty(ColorTypeKey, IdleColorType);
      node->SetIntProperty(ColorTypeKey, code);
    }

    void RequestUniformColor(mitk::DataNode *node, float red, float green, float blue)
    {
      if (!node)
        return;
      float current[3];
      // The same for colours, compared per component. An idle request, or an idle current colour,
      // skips the extra write.
      if (red != IdleRed && ReadRed(node, current) != IdleRed && current[0] == red && current[1] == green &&
          current[2] == blue)
        SetIdleColor(node);
      node->SetColor(red, green, blue);
    }

    QColor GetInitialColor(const mitk::DataNode *node)
    {
      QColor white(255, 255, 255, 255);
      if (!node)
        return white;
      auto *color = dynamic_cast<mitk::ColorProperty *>(node->GetProperty(ColorKey));
      if (!color)
        return white;
      const mitk::Color value = color->GetValue();
      // A negative red is the idle colour, not one a dialog can show, so white is offered.
      if (value[0] < 0.f)
        return white;
      QColor result;
      // The components are taken as fractions in 0..1.
      result.setRgbF(value[0], value[1], value[2]);
      return result;
    }

    QColor GetInitialColor(const mitk::DataNode *node, const mitk::DataNode *tractGroup)
    {
      // The group's colour takes precedence over the node's and is used as is, without the idle
      // check.
      auto *color = tractGroup ? dynamic_cast<mitk::ColorProperty *>(tractGroup->GetProperty("uniformColor")) : nullptr;
      if (color)
      {
        const mitk::Color value = color->GetValue();
        QColor result;
        result.setRgbF(value[0], value[1], value[2]);
        return result;
      }
      return GetInitialColor(node);
    }
  } // namespace Fiber
} // namespace Zelto
