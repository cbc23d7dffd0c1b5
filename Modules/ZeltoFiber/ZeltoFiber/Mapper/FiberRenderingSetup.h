#pragma once
// Prepares a tractogram node for display: the properties the fibre mappers read, and the node's
// entry in a fibre-node map holding the bundle and both mappers, installed on the node.

namespace mitk
{
  class DataNode;
  class FilteredFiberBundle;
} // namespace mitk

namespace Zelto
{
  namespace Fiber
  {
    struct FiberNodeData;

    // A node without a "visible" of its own is shown; one with it keeps it.
    // `entry` must be the record stored in the map (FiberNodeMap::operator[]): the mappers keep a
    // pointer to its mapperData. A second call replaces the bundle reference and both mappers.
    void SetupNodeDataAndMappers(mitk::DataNode *node, mitk::FilteredFiberBundle *bundle, FiberNodeData &entry);

    // Takes the entry's mappers off the node (where the node still holds them) and has them forget
    // the record they point into; whoever erases an entry or destroys its map calls this first, so
    // that a node left in the storage is never drawn through freed memory.
    void DetachNodeMappers(mitk::DataNode *node, FiberNodeData &entry);
  } // namespace Fiber
} // namespace Zelto
