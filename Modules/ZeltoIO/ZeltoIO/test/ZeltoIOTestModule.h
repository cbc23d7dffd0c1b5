#pragma once
// What the IO module's tests share: the module started for the tests that go through the reader
// and writer registries, temporary folders, files' contents, the messages logged, and the Python
// interpreter that writes files with other libraries.

#include <IOModuleActivator.h>

#include <mitkIFileReader.h>
#include <mitkFileSizeLimit.h>
#include <mitkLog.h>
#include <usModule.h>

#include <any>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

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

  // The bytes of a file; empty when it cannot be read.
  inline std::string Contents(const std::string &path)
  {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  // The messages logged while the object lives.
  class LogCapture
  {
  public:
    LogCapture()
    {
      m_Previous = mitk::SetLogSink([this](const mitk::LogMessage &message) { m_Messages.push_back(message); });
    }
    ~LogCapture() { mitk::SetLogSink(m_Previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const std::vector<mitk::LogMessage> &Messages() const { return m_Messages; }

    // The errors, a line each as "module:text".
    std::string Errors() const
    {
      std::string text;
      for (const auto &message : m_Messages)
        if (message.level == mitk::LogLevel::Error)
          text += message.module + ":" + message.text + "\n";
      return text;
    }

  private:
    mitk::LogSink m_Previous;
    std::vector<mitk::LogMessage> m_Messages;
  };

  // The interpreter of the scripts that write test files with numpy and nibabel.
  inline const char *const Python = "/usr/bin/python3";

  // Whether the interpreter can import the Python module.
  inline bool PythonImports(const std::string &module)
  {
    return std::system((std::string(Python) + " -c \"import " + module + "\" > /dev/null 2>&1").c_str()) == 0;
  }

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
