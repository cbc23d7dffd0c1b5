/*
 * Holds one process-wide, mutex-guarded list of mapper creators and asks them in registration
 * order for a node's mapper.
 */
#include "mitkCoreObjectFactory.h"

#include <algorithm>

namespace mitk
{
  CoreObjectFactory *CoreObjectFactory::GetInstance()
  {
    static const Pointer instance = [] {
      Pointer factory = new CoreObjectFactory;
      // new starts the reference count at one and the smart pointer adds one; dropping the extra
      // leaves the static pointer as sole owner.
      factory->UnRegister();
      return factory;
    }();
    return instance;
  }

  CoreObjectFactory::CreatorId CoreObjectFactory::RegisterMapperCreator(MapperCreator creator)
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // An empty creator still uses up an id, but it is not stored.
    const CreatorId id = m_NextId++;
    if (creator)
      m_MapperCreators.emplace_back(id, std::move(creator));
    return id;
  }

  void CoreObjectFactory::UnregisterMapperCreator(CreatorId id)
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_MapperCreators.erase(std::remove_if(m_MapperCreators.begin(), m_MapperCreators.end(),
                                          [id](const auto &entry) { return entry.first == id; }),
                           m_MapperCreators.end());
  }

  Mapper::Pointer CoreObjectFactory::CreateMapper(DataNode *node, MapperSlotId id) const
  {
    if (!node)
      return nullptr;
    std::vector<std::pair<CreatorId, MapperCreator>> creators;
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      // Working on a copy lets a creator call back into the factory without locking the mutex
      // twice.
      creators = m_MapperCreators;
    }
    for (const auto &entry : creators)
      if (Mapper::Pointer mapper = entry.second(node, id))
        return mapper;
    return nullptr;
  }
} // namespace mitk
