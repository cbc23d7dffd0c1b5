#pragma once
// What a module does when it starts and stops. A library that is loaded as a module defines one
// activator and exports it with
//
//   US_EXPORT_MODULE_ACTIVATOR(MyActivator)
//
// at global scope in one of its sources. The export is a C function named after the module
// (US_MODULE_NAME), so several modules can be loaded into one process; us::ModuleLoader finds it.

#include "usGetModuleContext.h"

namespace us
{
  class ModuleActivator
  {
  public:
    virtual ~ModuleActivator() = default;
    // The module starts: register its services with the context.
    virtual void Load(ModuleContext *context) = 0;
    // The module stops: release what Load made.
    virtual void Unload(ModuleContext *context) = 0;
  };
} // namespace us

#define US_ACTIVATOR_SYMBOL_(name) _us_module_activator_instance_##name
#define US_ACTIVATOR_SYMBOL(name) US_ACTIVATOR_SYMBOL_(name)

// Defines the exported function that makes the module's activator (the caller owns it).
#define US_EXPORT_MODULE_ACTIVATOR(_activator_type)                                                \
  extern "C" __attribute__((visibility("default"))) us::ModuleActivator *US_ACTIVATOR_SYMBOL(     \
    US_MODULE_NAME)()                                                                             \
  {                                                                                               \
    return new _activator_type();                                                                 \
  }
