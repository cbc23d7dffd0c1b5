#pragma once
// A module: a library (or the executable) that registers and uses services under its name.
// Modules are made on first request and live as long as the process.

#include <string>
#include <vector>

namespace us
{
  class ModuleContext;

  class Module
  {
  public:
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    std::string GetName() const { return m_Name; }
    // 1 for the first module made, then increasing.
    long GetModuleId() const { return m_Id; }
    ModuleContext *GetModuleContext() const { return m_Context; }

  private:
    friend class ModuleRegistry;
    Module(const std::string &name, long id);
    ~Module();

    std::string m_Name;
    long m_Id;
    ModuleContext *m_Context;
  };

  class ModuleRegistry
  {
  public:
    // The module of that name, made when missing.
    static Module *GetModule(const std::string &name);
    // Every module made so far, in the order they were made.
    static std::vector<Module *> GetModules();
  };
} // namespace us
