/*
 * Stores a node's data, a common property list, per-renderer lists made on demand, mappers by slot
 * and an interactor, and tells each mapper and the interactor which node they serve. Lookups go
 * from the renderer's list to the common list, then to the data. Setters write to the list the
 * renderer picks. A process-wide, mutex-guarded set records the nodes holding renderer lists, so
 * that one static call can drop a renderer's lists across all nodes.
 */
#include "mitkDataNode.h"

#include "mitkColorProperty.h"
#include "mitkCoreObjectFactory.h"
#include "mitkLevelWindowProperty.h"
#include "mitkProperties.h"
#include "mitkStringProperty.h"

#include <algorithm>
#include <mutex>
#include <typeinfo>
#include <unordered_set>

namespace mitk
{
  namespace
  {
    // The nodes that hold at least one per-renderer list. Never destroyed: nodes may outlive
    // the other statics.
    struct NodesWithRendererLists
    {
      // Held while the set changes and while RemoveRendererPropertyLists edits other nodes' lists.
      std::mutex mutex;
      // Only nodes with a non-empty renderer map, so the static removal visits no others.
      std::unordered_set<const DataNode *> nodes;
    };

    NodesWithRendererLists &RendererListHolders()
    {
      static auto *holders = new NodesWithRendererLists;
      return *holders;
    }
  } // namespace

  // The common list exists from construction on; GetProperty, GetPropertyList and GetMTime use it
  // without a null check.
  DataNode::DataNode() : m_PropertyList(PropertyList::New()) {}

  DataNode::~DataNode()
  {
    {
      // under the lock even when the node holds no list now: a renderer going away on another
      // thread may be changing its lists
      auto &holders = RendererListHolders();
      std::lock_guard<std::mutex> lock(holders.mutex);
      holders.nodes.erase(this);
    }
    // Mappers and the interactor are told to drop this node before it is gone.
    for (auto &slot : m_Mappers)
      if (slot.mapper)
        slot.mapper->SetDataNode(nullptr);
    if (m_DataInteractor)
      m_DataInteractor->SetDataNode(nullptr);
  }

  void DataNode::SetData(BaseData *data)
  {
    // Setting the same data again neither drops mappers nor marks the node modified.
    if (m_Data.GetPointer() == data)
      return;
    // default mappers were chosen for the data's type
    const bool sameType = m_Data && data && typeid(*m_Data) == typeid(*data);
    // One image for another keeps default mappers; a change of type, or to or from null, empties
    // them with explicitlySet false, so the next GetMapper asks the factory again.
    if (!sameType)
      for (auto &slot : m_Mappers)
        if (!slot.explicitlySet && slot.mapper)
        {
          slot.mapper->SetDataNode(nullptr);
          slot.mapper = nullptr;
        }
    m_Data = data;
    Modified();
  }

  std::string DataNode::GetName() const
  {
    std::string name;
    // Empty when "name" is missing or not a string property; the data's properties are searched
    // too.
    GetStringProperty("name", name);
    return name;
  }

  bool DataNode::GetName(std::string &name, const BaseRenderer *renderer, const char *key) const
  {
    return GetStringProperty(key, name, renderer);
  }

  void DataNode::SetName(const char *name)
  {
    if (!name)
      return;
    SetProperty("name", StringProperty::New(name));
  }

  PropertyList *DataNode::GetPropertyList(const BaseRenderer *renderer) const
  {
    // Never null: the common list for no renderer, otherwise an existing or new list that the map
    // keeps owning.
    if (!renderer)
      return m_PropertyList;
    auto it = m_RendererPropertyLists.find(renderer);
    if (it != m_RendererPropertyLists.end())
      return it->second;
    // An empty map means this is the node's first renderer list, so the node joins the set here.
    if (m_RendererPropertyLists.empty())
    {
      auto &holders = RendererListHolders();
      std::lock_guard<std::mutex> lock(holders.mutex);
      holders.nodes.insert(this);
    }
    PropertyList::Pointer list = PropertyList::New();
    m_RendererPropertyLists.emplace(renderer, list);
    return list;
  }

  void DataNode::RemoveRendererPropertyLists(const BaseRenderer *renderer)
  {
    // A null renderer returns at once; the common list is not among the renderer lists.
    if (!renderer)
      return;
    // the lists die after the lock is released: their properties' observers may run and
    // destroy nodes in turn
    std::vector<PropertyList::Pointer> dropped;
    {
      auto &holders = RendererListHolders();
      std::lock_guard<std::mutex> lock(holders.mutex);
      for (auto it = holders.nodes.begin(); it != holders.nodes.end();)
      {
        auto &lists = (*it)->m_RendererPropertyLists;
        auto entry = lists.find(renderer);
        if (entry != lists.end())
        {
          dropped.push_back(entry->second);
          lists.erase(entry);
        }
        // Nodes left without lists leave the set; erase returns the following element.
        it = lists.empty() ? holders.nodes.erase(it) : std::next(it);
      }
    }
  }

  std::vector<const BaseRenderer *> DataNode::GetPropertyListRenderers() const
  {
    std::vector<const BaseRenderer *> renderers;
    for (const auto &entry : m_RendererPropertyLists)
      renderers.push_back(entry.first);
    return renderers;
  }

  // A renderer list holding the key hides the common list: red there and green in common gives red
  // for that renderer, green for others.
  BaseProperty *DataNode::GetProperty(const char *key, const BaseRenderer *renderer, bool fallBackOnDataProperties) const
  {
    if (!key)
      return nullptr;
    if (renderer)
    {
      // find, not GetPropertyList, so a read never creates a renderer list.
      auto it = m_RendererPropertyLists.find(renderer);
      if (it != m_RendererPropertyLists.end())
        if (BaseProperty *property = it->second->GetProperty(key))
          return property;
    }
    if (BaseProperty *property = m_PropertyList->GetProperty(key))
      return property;
    if (fallBackOnDataProperties && m_Data.IsNotNull())
      return m_Data->GetProperty(key);
    return nullptr;
  }

  void DataNode::SetProperty(const char *key, BaseProperty *property, const BaseRenderer *renderer)
  {
    if (!key)
      return;
    // With a renderer this may create its list and enter the node in the set.
    GetPropertyList(renderer)->SetProperty(key, property);
  }

  void DataNode::ReplaceProperty(const char *key, BaseProperty *property, const BaseRenderer *renderer)
  {
    if (!key)
      return;
    GetPropertyList(renderer)->ReplaceProperty(key, property);
  }

  void DataNode::AddProperty(const char *key, BaseProperty *property, const BaseRenderer *renderer, bool overwrite)
  {
    // The check runs through the whole fallback chain, so a renderer-specific add is skipped when
    // the common list or the data has the key.
    if (overwrite || GetProperty(key, renderer) == nullptr)
      SetProperty(key, property, renderer);
  }

  // Each typed getter leaves value untouched when the property is missing or not a GenericProperty
  // of that type.
  bool DataNode::GetBoolProperty(const char *key, bool &value, const BaseRenderer *renderer) const
  {
    return GetPropertyValue<bool>(key, value, renderer);
  }

  bool DataNode::GetIntProperty(const char *key, int &value, const BaseRenderer *renderer) const
  {
    return GetPropertyValue<int>(key, value, renderer);
  }

  bool DataNode::GetUIntProperty(const char *key, unsigned int &value, const BaseRenderer *renderer) const
  {
    return GetPropertyValue<unsigned int>(key, value, renderer);
  }

  bool DataNode::GetFloatProperty(const char *key, float &value, const BaseRenderer *renderer) const
  {
    return GetPropertyValue<float>(key, value, renderer);
  }

  bool DataNode::GetDoubleProperty(const char *key, double &value, const BaseRenderer *renderer) const
  {
    return GetPropertyValue<double>(key, value, renderer);
  }

  bool DataNode::GetStringProperty(const char *key, std::string &value, const BaseRenderer *renderer) const
  {
    auto *property = dynamic_cast<StringProperty *>(GetProperty(key, renderer));
    if (!property)
      return false;
    value = property->GetValue();
    return true;
  }

  bool DataNode::GetColor(float rgb[3], const BaseRenderer *renderer, const char *key) const
  {
    auto *property = dynamic_cast<ColorProperty *>(GetProperty(key, renderer));
    if (!property)
      return false;
    const Color &c = property->GetColor();
    rgb[0] = c[0];
    rgb[1] = c[1];
    rgb[2] = c[2];
    return true;
  }

  bool DataNode::GetOpacity(float &opacity, const BaseRenderer *renderer, const char *key) const
  {
    return GetFloatProperty(key, opacity, renderer);
  }

  bool DataNode::GetLevelWindow(LevelWindow &levelWindow, const BaseRenderer *renderer, const char *key) const
  {
    auto *property = dynamic_cast<LevelWindowProperty *>(GetProperty(key, renderer));
    if (!property)
      return false;
    levelWindow = property->GetLevelWindow();
    return true;
  }

  bool DataNode::GetVisibility(bool &visible, const BaseRenderer *renderer, const char *key) const
  {
    return GetBoolProperty(key, visible, renderer);
  }

  // Each typed setter builds a new property for the value and stores it through SetProperty in the
  // list the renderer picks.
  void DataNode::SetBoolProperty(const char *key, bool value, const BaseRenderer *renderer)
  {
    SetProperty(key, BoolProperty::New(value), renderer);
  }

  void DataNode::SetIntProperty(const char *key, int value, const BaseRenderer *renderer)
  {
    SetProperty(key, IntProperty::New(value), renderer);
  }

  void DataNode::SetUIntProperty(const char *key, unsigned int value, const BaseRenderer *renderer)
  {
    SetProperty(key, UIntProperty::New(value), renderer);
  }

  void DataNode::SetFloatProperty(const char *key, float value, const BaseRenderer *renderer)
  {
    SetProperty(key, FloatProperty::New(value), renderer);
  }

  void DataNode::SetDoubleProperty(const char *key, double value, const BaseRenderer *renderer)
  {
    SetProperty(key, DoubleProperty::New(value), renderer);
  }

  void DataNode::SetStringProperty(const char *key, const char *value, const BaseRenderer *renderer)
  {
    SetProperty(key, StringProperty::New(value), renderer);
  }

  void DataNode::SetColor(const Color &color, const BaseRenderer *renderer, const char *key)
  {
    SetProperty(key, ColorProperty::New(color), renderer);
  }

  void DataNode::SetColor(float red, float green, float blue, const BaseRenderer *renderer, const char *key)
  {
    SetColor(MakeColor(red, green, blue), renderer, key);
  }

  void DataNode::SetColor(const float rgb[3], const BaseRenderer *renderer, const char *key)
  {
    SetColor(MakeColor(rgb[0], rgb[1], rgb[2]), renderer, key);
  }

  void DataNode::SetOpacity(float opacity, const BaseRenderer *renderer, const char *key)
  {
    SetFloatProperty(key, opacity, renderer);
  }

  void DataNode::SetLevelWindow(const LevelWindow &levelWindow, const BaseRenderer *renderer, const char *key)
  {
    SetProperty(key, LevelWindowProperty::New(levelWindow), renderer);
  }

  void DataNode::SetVisibility(bool visible, const BaseRenderer *renderer, const char *key)
  {
    SetBoolProperty(key, visible, renderer);
  }

  bool DataNode::IsOn(const char *key, const BaseRenderer *renderer, bool defaultIsOn) const
  {
    bool value = defaultIsOn;
    // The result is ignored: a failed read leaves value at defaultIsOn, so IsOn("selected", r,
    // false) is false for a node without that property.
    GetBoolProperty(key, value, renderer);
    return value;
  }

  Mapper *DataNode::GetMapper(MapperSlotId id) const
  {
    // A slot set explicitly, even to null, or already holding a default mapper is returned without
    // asking the factory.
    if (id < m_Mappers.size() && (m_Mappers[id].explicitlySet || m_Mappers[id].mapper))
      return m_Mappers[id].mapper;
    // Without data nothing is made or stored, so the next call asks again.
    if (m_Data.IsNull())
      return nullptr;
    // Creators take a non-const node; the slots are mutable, so filling in a default keeps
    // GetMapper const.
    auto *self = const_cast<DataNode *>(this);
    Mapper::Pointer mapper = CoreObjectFactory::GetInstance()->CreateMapper(self, id);
    if (mapper.IsNull())
      return nullptr;
    // a creator may have set the slot meanwhile (through the node it was given)
    if (id >= m_Mappers.size())
      m_Mappers.resize(id + 1);
    MapperSlot &slot = m_Mappers[id];
    // If a creator filled the slot meanwhile, its choice stands, and the mapper made here is
    // released when it goes out of scope.
    if (slot.explicitlySet || slot.mapper)
      return slot.mapper;
    slot.mapper = mapper;
    mapper->SetDataNode(self);
    return mapper;
  }

  void DataNode::SetMapper(MapperSlotId id, Mapper *mapper)
  {
    // Growing to id + 1 adds empty slots: id 2 on an empty vector gives three, with slots 0 and 1
    // undecided.
    if (id >= m_Mappers.size())
      m_Mappers.resize(id + 1);
    MapperSlot &slot = m_Mappers[id];
    // Marked explicit even when the mapper is unchanged, so a default mapper handed back here
    // survives a later change of data type.
    slot.explicitlySet = true;
    if (slot.mapper.GetPointer() == mapper)
      return;
    // The old mapper is told it no longer serves this node before the new one is attached.
    if (slot.mapper)
      slot.mapper->SetDataNode(nullptr);
    slot.mapper = mapper;
    if (mapper)
      mapper->SetDataNode(this);
    Modified();
  }

  void DataNode::SetDataInteractor(DataInteractor *interactor)
  {
    if (m_DataInteractor.GetPointer() == interactor)
      return;
    if (m_DataInteractor)
      m_DataInteractor->SetDataNode(nullptr);
    m_DataInteractor = interactor;
    if (interactor)
      interactor->SetDataNode(this);
    Modified();
  }

  itk::ModifiedTimeType DataNode::GetMTime() const
  {
    // A property change in any list makes the node newer without a Modified call; the data's own
    // time is not included.
    itk::ModifiedTimeType time = std::max(Superclass::GetMTime(), m_PropertyList->GetMTime());
    for (const auto &entry : m_RendererPropertyLists)
      time = std::max(time, entry.second->GetMTime());
    return time;
  }
} // namespace mitk
