/*
 * Reports node changes by hanging ITK modified-event observers on the node, on its property list
 * and on each property in that list, all calling the stored function. When the node or the list
 * changes, every list and property observer is dropped and attached again, so added or replaced
 * properties are followed from then on; a property change only reports. Each tag is kept to detach
 * exactly what was attached.
 */
#include "mitkDataNodeObserver.h"

#include <itkCommand.h>

namespace mitk
{
  DataNodeObserver::DataNodeObserver(DataNode *node, std::function<void(const DataNode *)> changed)
    : m_Node(node), m_Changed(std::move(changed))
  {
    auto command = itk::SimpleMemberCommand<DataNodeObserver>::New();
    command->SetCallbackFunction(this, &DataNodeObserver::NodeModified);
    // Only the destructor removes this tag; watching the properties again after a change leaves
    // the node observer in place.
    m_NodeTag = m_Node->AddObserver(itk::ModifiedEvent(), command);
    WatchProperties();
  }

  DataNodeObserver::~DataNodeObserver()
  {
    UnwatchProperties();
    m_Node->RemoveObserver(m_NodeTag);
  }

  void DataNodeObserver::WatchProperties()
  {
    m_List = m_Node->GetPropertyList();
    auto listCommand = itk::SimpleMemberCommand<DataNodeObserver>::New();
    listCommand->SetCallbackFunction(this, &DataNodeObserver::ListModified);
    m_ListTag = m_List->AddObserver(itk::ModifiedEvent(), listCommand);

    auto propertyCommand = itk::SimpleMemberCommand<DataNodeObserver>::New();
    propertyCommand->SetCallbackFunction(this, &DataNodeObserver::PropertyModified);
    for (const auto &entry : *m_List->GetMap())
    {
      BaseProperty *property = entry.second;
      // Null entries in the map are skipped.
      if (property)
        m_Properties.emplace_back(property, property->AddObserver(itk::ModifiedEvent(), propertyCommand));
    }
  }

  void DataNodeObserver::UnwatchProperties()
  {
    for (const auto &entry : m_Properties)
      entry.first->RemoveObserver(entry.second);
    m_Properties.clear();
    if (m_List)
      m_List->RemoveObserver(m_ListTag);
    m_List = nullptr;
  }

  void DataNodeObserver::NodeModified()
  {
    // The node may have a new property list.
    UnwatchProperties();
    WatchProperties();
    m_Changed(m_Node);
  }

  void DataNodeObserver::ListModified()
  {
    UnwatchProperties();
    WatchProperties();
    m_Changed(m_Node);
  }

  void DataNodeObserver::PropertyModified()
  {
    m_Changed(m_Node);
  }
} // namespace mitk
