/*
 * Opens a module library, finds the activator maker it exports under the module's name, and runs
 * its Load with that module's context; Stop undoes this in reverse. Every failing path closes the
 * library before throwing. Stop checks m_Handle, so a second Stop, or destruction after Stop, does
 * nothing.
 */
#include "usModuleLoader.h"

#include "usModuleActivator.h"

#include <dlfcn.h>

#include <stdexcept>

namespace us
{
  ModuleLoader::ModuleLoader(const std::string &libraryPath, const std::string &moduleName)
  {
    // RTLD_NOW resolves all symbols at open, so unresolved ones fail here; RTLD_LOCAL keeps the
    // library's symbols out of later global lookups.
    m_Handle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_Handle)
    {
      const char *error = dlerror();
      throw std::runtime_error("Cannot load the module library " + libraryPath + ": " + (error ? error : "unknown error"));
    }
    // Must match the prefix US_ACTIVATOR_SYMBOL builds.
    const std::string symbol = "_us_module_activator_instance_" + moduleName;
    using Maker = ModuleActivator *(*)();
    auto maker = reinterpret_cast<Maker>(dlsym(m_Handle, symbol.c_str()));
    if (!maker)
    {
      dlclose(m_Handle);
      m_Handle = nullptr;
      throw std::runtime_error("The library " + libraryPath + " has no activator for the module " + moduleName);
    }
    m_Module = ModuleRegistry::GetModule(moduleName);
    try
    {
      m_Activator.reset(maker());
      m_Activator->Load(m_Module->GetModuleContext());
    }
    catch (...)
    {
      // The activator is freed before the library closes, since its destructor's code lives in
      // that library.
      m_Activator.reset();
      dlclose(m_Handle);
      m_Handle = nullptr;
      throw;
    }
  }

  ModuleLoader::~ModuleLoader() { Stop(); }

  void ModuleLoader::Stop()
  {
    if (!m_Handle)
      return;
    m_Activator->Unload(m_Module->GetModuleContext());
    m_Activator.reset();
    dlclose(m_Handle);
    m_Handle = nullptr;
  }
} // namespace us
