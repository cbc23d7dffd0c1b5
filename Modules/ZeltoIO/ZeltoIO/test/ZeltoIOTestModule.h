#pragma once
// The module started once for the tests that go through the reader and writer registries.

#include <IOModuleActivator.h>

#include <usModule.h>

#include <filesystem>
#include <string>

namespace ZeltoIOTest
{
  inline us::ModuleContext *IOContext() { return us::ModuleRegistry::GetModule("ZeltoIO")->GetModuleContext(); }

  // A fresh folder for one test, removed with the object.
  class TempFolder
  {
  public:
    explicit TempFolder(const std::string &name)
      : m_Path(std::filesystem::temp_directory_path() / ("zelto-io-" + name + "-" + std::to_string(::getpid())))
    {
      std::filesystem::remove_all(m_Path);
      std::filesystem::create_directories(m_Path);
    }
    ~TempFolder()
    {
      std::error_code ignored;
      std::filesystem::remove_all(m_Path, ignored);
    }
    std::string File(const std::string &name) const { return (m_Path / name).string(); }

  private:
    std::filesystem::path m_Path;
  };

  // Starts the module for the lifetime of the object.
  class StartedModule
  {
  public:
    StartedModule() { m_Activator.Load(IOContext()); }
    ~StartedModule() { m_Activator.Unload(IOContext()); }

  private:
    Zelto::IO::IOModuleActivator m_Activator;
  };
} // namespace ZeltoIOTest
