#pragma once
// Loads a shared library as a module: opens it, makes its activator (US_EXPORT_MODULE_ACTIVATOR)
// and calls Load with the context of the module's name. Stopping calls Unload, frees the
// activator and closes the library.
//
//   us::ModuleLoader io("/usr/lib/libZeltoIO.so", "ZeltoIO");   // throws when it cannot
//   ...
//   io.Stop();   // or when io is destroyed

#include "usModuleContext.h"

#include <memory>
#include <string>

namespace us
{
  class ModuleActivator;

  class ModuleLoader
  {
  public:
    // Throws std::runtime_error naming the library when it cannot be opened or has no activator
    // for the module; an exception from the activator's Load propagates (the library is closed).
    ModuleLoader(const std::string &libraryPath, const std::string &moduleName);
    ~ModuleLoader();
    ModuleLoader(const ModuleLoader &) = delete;
    ModuleLoader &operator=(const ModuleLoader &) = delete;

    Module *GetModule() const { return m_Module; }
    bool IsLoaded() const { return m_Handle != nullptr; }
    // Unloads the module; does nothing the second time.
    void Stop();

  private:
    void *m_Handle = nullptr;
    Module *m_Module = nullptr;
    std::unique_ptr<ModuleActivator> m_Activator;
  };
} // namespace us
