#pragma once
// Makes what the core asks for but does not know itself: the mapper a node gets in a slot that
// was never set. Libraries that provide mappers register a creator when they load; a node asks
// the creators in the order they were registered, and the first mapper returned is used.

#include "mitkMapper.h"

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace mitk
{
  class DataNode;

  class CoreObjectFactory : public itk::Object
  {
  public:
    mitkClassMacroItkParent(CoreObjectFactory, itk::Object);

    // A mapper for the node's data in the slot, or null when the creator has none for it.
    using MapperCreator = std::function<Mapper::Pointer(DataNode *node, MapperSlotId id)>;
    using CreatorId = unsigned long;

    // The one factory of the process.
    static CoreObjectFactory *GetInstance();

    // Adds a creator after those already registered; the id unregisters it.
    CreatorId RegisterMapperCreator(MapperCreator creator);
    void UnregisterMapperCreator(CreatorId id);

    // The first mapper a creator makes for the node's slot; null when none does (or for a null
    // node). Creators are called without the factory's lock held.
    Mapper::Pointer CreateMapper(DataNode *node, MapperSlotId id) const;

  protected:
    CoreObjectFactory() = default;
    ~CoreObjectFactory() override = default;

  private:
    mutable std::mutex m_Mutex;
    std::vector<std::pair<CreatorId, MapperCreator>> m_MapperCreators;
    CreatorId m_NextId = 1;
  };
} // namespace mitk
