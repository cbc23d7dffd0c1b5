#pragma once
// The module started once for the tests that go through the reader and writer registries.

#include <IOModuleActivator.h>

#include <mitkIFileReader.h>
#include <mitkFileSizeLimit.h>
#include <usModule.h>

#include <any>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <sys/resource.h>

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

  // The reader option of that name as a T; std::runtime_error when there is none,
  // std::bad_any_cast when it holds another type.
  template <class T>
  T OptionAs(const mitk::IFileReader::Options &options, const std::string &name)
  {
    const auto found = options.find(name);
    if (found == options.end())
      throw std::runtime_error("no option " + name);
    return std::any_cast<T>(found->second);
  }

  // Starts the module for the lifetime of the object.
  class StartedModule
  {
  public:
    StartedModule() { m_Activator.Load(IOContext()); }
    ~StartedModule() { m_Activator.Unload(IOContext()); }

  private:
    Zelto::IO::IOModuleActivator m_Activator;
  };

  using mitk::test::FileSizeLimit;
} // namespace ZeltoIOTest
