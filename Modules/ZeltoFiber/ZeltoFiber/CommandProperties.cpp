/*
 * Keeps a table of the command properties, the nodes each applies to and a factory for its idle
 * value, and both public functions look a key up by name in it. IsPendingCommand compares a node's
 * property with a freshly made idle value, while IdleCommand writes that idle value onto the node.
 * A namespace-scope SessionProperties object registers IsPendingCommand for as long as the library
 * is loaded.
 */
#include "CommandProperties.h"

#include "GroupNodes.h"

#include <mitkColorProperty.h>
#include <mitkDataNode.h>
#include <mitkProperties.h>
#include <mitkSceneIO.h>
#include <mitkStringProperty.h>

#include <cstring>

namespace Zelto
{
  namespace Fiber
  {
    namespace
    {
      // The nodes a command is one on.
      enum class On
      {
        AnyNode,
        Categories, // the "Tracts" and "ROIs" category nodes
        Tracts      // the "Tracts" category node
      };

      struct Command
      {
        const char *key;
        On on;
        // A new property holding the idle value.
        mitk::BaseProperty::Pointer (*idle)();
      };

      // Each factory makes a new property on every call, so the table shares no property object
      // with any node.
      mitk::BaseProperty::Pointer False() { return mitk::BoolProperty::New(false).GetPointer(); }
      mitk::BaseProperty::Pointer NoAxis() { return mitk::IntProperty::New(-1).GetPointer(); }
      mitk::BaseProperty::Pointer Empty() { return mitk::StringProperty::New("").GetPointer(); }
      mitk::BaseProperty::Pointer Zero() { return mitk::IntProperty::New(0).GetPointer(); }
      mitk::BaseProperty::Pointer NoColor() { return mitk::ColorProperty::New(-1.f, -1.f, -1.f).GetPointer(); }

      const Command Commands[] = {
        {"CreateNewTractGroup", On::AnyNode, False},
        {"EditActiveROIs", On::AnyNode, False},
        {"Duplicate", On::AnyNode, False},
        {"ShuffleFibers", On::AnyNode, False},
        {"TogglePeaks", On::AnyNode, False},
        {"CutWithMeSenpai!", On::AnyNode, False},
        {"MirrorFibers", On::AnyNode, NoAxis},
        {"Save", On::AnyNode, Empty},
        {"Cut", On::AnyNode, Empty},
        {"Create", On::AnyNode, Empty},
        {"ShuffleColor", On::Categories, Zero},
        {"ColorType", On::Tracts, NoAxis},
        {"color", On::Tracts, NoColor},
      };

      // Linear strcmp search; an unknown key gives null, which both callers check.
      const Command *CommandNamed(const char *key)
      {
        for (const Command &command : Commands)
          if (std::strcmp(command.key, key) == 0)
            return &command;
        return nullptr;
      }

      bool IsOn(const Command &command, const mitk::DataNode &node)
      {
        switch (command.on)
        {
          case On::AnyNode:
            return true;
          case On::Categories:
            return IsTractsCategory(&node) || IsROIsCategory(&node);
          case On::Tracts:
            return IsTractsCategory(&node);
        }
        // Reached only for a value outside the three enumerators.
        return false;
      }

      // Held while the library is loaded: scenes keep no request of a session.
      const mitk::SceneIO::SessionProperties PendingCommandsStayInTheirSession(&IsPendingCommand);
    } // namespace

    bool IsPendingCommand(const mitk::DataNode &node, const std::string &key, const mitk::BaseProperty &property)
    {
      const Command *command = CommandNamed(key.c_str());
      // An unknown key, or a node the command is not on, is never pending; for example
      // "MirrorFibers" at 2 is pending and at -1 is not.
      return command && IsOn(*command, node) && property != *command->idle();
    }

    mitk::BaseProperty *IdleCommand(mitk::DataNode *node, const char *key)
    {
      if (!node || !key)
        return nullptr;
      if (const Command *command = CommandNamed(key))
        node->SetProperty(key, command->idle());
      // Returns what the node holds under the key after the set, so the handler watches the object
      // now on the node.
      return node->GetProperty(key);
    }
  } // namespace Fiber
} // namespace Zelto
