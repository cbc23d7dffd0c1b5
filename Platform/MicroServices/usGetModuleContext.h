#pragma once
// GetModuleContext(): the context of the module the calling code is compiled into, named by the
// compile definition US_MODULE_NAME (each library sets its own; "main" when unset).
// GetModuleContext("Name") names the module explicitly.

#include "usModuleContext.h"

#ifndef US_MODULE_NAME
#define US_MODULE_NAME main
#endif

#define US_STRINGIFY_NAME_(x) #x
#define US_STRINGIFY_NAME(x) US_STRINGIFY_NAME_(x)

namespace us
{
  inline ModuleContext *GetModuleContext(const std::string &moduleName)
  {
    return ModuleRegistry::GetModule(moduleName)->GetModuleContext();
  }

  // Internal linkage: each library's copy answers for that library.
  static inline ModuleContext *GetModuleContext()
  {
    return GetModuleContext(US_STRINGIFY_NAME(US_MODULE_NAME));
  }
} // namespace us
