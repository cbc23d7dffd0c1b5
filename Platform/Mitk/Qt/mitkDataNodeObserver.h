#pragma once
// Calls a function whenever a node changes: the node itself (its data set or replaced) or its own
// property list (a property added, replaced or removed, or a property given a new value, such as a
// rename or a visibility switch). Changes of per-renderer properties and of the data's contents
// are not reported.

#include "mitkDataNode.h"

#include <functional>
#include <vector>

namespace mitk
{
  class DataNodeObserver
  {
  public:
    DataNodeObserver(DataNode *node, std::function<void(const DataNode *)> changed);
    ~DataNodeObserver();
    DataNodeObserver(const DataNodeObserver &) = delete;
    DataNodeObserver &operator=(const DataNodeObserver &) = delete;

    DataNode *GetNode() const { return m_Node; }

  private:
    void NodeModified();
    void ListModified();
    void PropertyModified();
    void WatchProperties();
    void UnwatchProperties();

    DataNode::Pointer m_Node;
    std::function<void(const DataNode *)> m_Changed;
    PropertyList::Pointer m_List;
    unsigned long m_NodeTag = 0;
    unsigned long m_ListTag = 0;
    std::vector<std::pair<BaseProperty::Pointer, unsigned long>> m_Properties;
  };
} // namespace mitk
