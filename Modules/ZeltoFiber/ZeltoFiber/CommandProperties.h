#pragma once
// The one-shot commands the context-menu entries write on nodes: a request that the handler
// watching the property carries out, putting the property back to its idle value. A request never
// outlives that. Set-up puts a command it finds pending back to idle before its handler watches
// it (a request left by an older scene, or written while nothing handled it), so that the next
// request is a change again; and scenes neither store nor restore a pending command (the library
// registers IsPendingCommand with the scene writer while it is loaded).
//
// The commands and their idle values, on any node unless said:
//   bool "CreateNewTractGroup", "EditActiveROIs", "Duplicate", "ShuffleFibers", "TogglePeaks" and
//        the cutting mark "CutWithMeSenpai!": false
//   int "MirrorFibers": -1
//   string "Save", "Cut", "Create": empty
//   on the "Tracts" and "ROIs" category nodes, int "ShuffleColor": 0
//   on the "Tracts" category node, int "ColorType": -1 and colour "color": (-1, -1, -1)
// A tractogram's "ColorType" and "color" are no commands: they hold its colouring applied last.

#include <string>

namespace mitk
{
  class BaseProperty;
  class DataNode;
} // namespace mitk

namespace Zelto
{
  namespace Fiber
  {
    // Whether the property is a command of the node holding a request: a value other than the
    // command's idle one, or a property of another type than the command's.
    bool IsPendingCommand(const mitk::DataNode &node, const std::string &key, const mitk::BaseProperty &property);

    // Puts the command `key`, which the caller is about to handle on the node, to its idle value
    // (adding it when missing, assigning into the object there when it is of the command's type)
    // and returns the property object its handler is to watch. A key that names no command changes
    // nothing: the node's property, or null.
    mitk::BaseProperty *IdleCommand(mitk::DataNode *node, const char *key);
  } // namespace Fiber
} // namespace Zelto
