#pragma once
// Per-renderer storage of a mapper: one L (a mitk::Mapper::BaseLocalStorage) for each renderer,
// made on first use and released when the renderer or the handler goes away.
//   mitk::LocalStorageHandler<LocalStorage> m_LSH;
//   LocalStorage *ls = m_LSH.GetLocalStorage(renderer);

#include "mitkBaseRenderer.h"

#include <map>
#include <memory>

namespace mitk
{
  class BaseLocalStorageHandler
  {
  public:
    virtual ~BaseLocalStorageHandler() = default;
    // Drops the renderer's storage; unregisterFromBaseRenderer false when the renderer itself is
    // going away.
    virtual void ClearLocalStorage(BaseRenderer *renderer, bool unregisterFromBaseRenderer = true) = 0;
  };

  template <class L>
  class LocalStorageHandler : public BaseLocalStorageHandler
  {
  public:
    LocalStorageHandler() = default;
    LocalStorageHandler(const LocalStorageHandler &) = delete;
    LocalStorageHandler &operator=(const LocalStorageHandler &) = delete;

    ~LocalStorageHandler() override
    {
      for (auto &entry : m_Storages)
        entry.first->UnregisterLocalStorageHandler(this);
    }

    // The renderer's storage, made (and the handler registered with the renderer) on first use.
    L *GetLocalStorage(BaseRenderer *renderer)
    {
      auto it = m_Storages.find(renderer);
      if (it != m_Storages.end())
        return it->second.get();
      L *storage = new L;
      m_Storages.emplace(renderer, std::unique_ptr<L>(storage));
      renderer->RegisterLocalStorageHandler(this);
      return storage;
    }

    // The renderer's storage when there is one, else null.
    L *FindLocalStorage(const BaseRenderer *renderer) const
    {
      auto it = m_Storages.find(const_cast<BaseRenderer *>(renderer));
      return it == m_Storages.end() ? nullptr : it->second.get();
    }

    std::size_t GetNumberOfLocalStorages() const { return m_Storages.size(); }

    void ClearLocalStorage(BaseRenderer *renderer, bool unregisterFromBaseRenderer = true) override
    {
      auto it = m_Storages.find(renderer);
      if (it == m_Storages.end())
        return;
      if (unregisterFromBaseRenderer)
        renderer->UnregisterLocalStorageHandler(this);
      m_Storages.erase(it);
    }

  private:
    std::map<BaseRenderer *, std::unique_ptr<L>> m_Storages;
  };
} // namespace mitk
