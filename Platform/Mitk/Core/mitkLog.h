#pragma once
// Log macros: MITK_INFO, MITK_WARN, MITK_ERROR, MITK_DEBUG, optionally with a module name:
//   MITK_INFO("ZeltoFiber") << "text";
// Each statement makes one message, delivered to the current sink when the statement ends.

#include <functional>
#include <sstream>
#include <string>

namespace mitk
{
  enum class LogLevel
  {
    Debug,
    Info,
    Warn,
    Error
  };

  const char *ToString(LogLevel level);

  struct LogMessage
  {
    LogLevel level;
    std::string module;
    std::string text;
    std::string file;
    int line;
  };

  using LogSink = std::function<void(const LogMessage &)>;

  // Replaces the sink; an empty sink restores the default (standard error). Returns the previous one.
  LogSink SetLogSink(LogSink sink);

  class LogStream
  {
  public:
    LogStream(LogLevel level, const char *file, int line) : m_Level(level), m_File(file), m_Line(line) {}
    LogStream(const LogStream &) = delete;
    LogStream &operator=(const LogStream &) = delete;
    ~LogStream();

    LogStream &operator()(const char *module)
    {
      m_Module = module ? module : "";
      return *this;
    }
    LogStream &operator()(const std::string &module)
    {
      m_Module = module;
      return *this;
    }

    template <class T>
    LogStream &operator<<(const T &value)
    {
      m_Stream << value;
      return *this;
    }

  private:
    LogLevel m_Level;
    const char *m_File;
    int m_Line;
    std::string m_Module;
    std::ostringstream m_Stream;
  };
} // namespace mitk

#define MITK_DEBUG mitk::LogStream(mitk::LogLevel::Debug, __FILE__, __LINE__)
#define MITK_INFO mitk::LogStream(mitk::LogLevel::Info, __FILE__, __LINE__)
#define MITK_WARN mitk::LogStream(mitk::LogLevel::Warn, __FILE__, __LINE__)
#define MITK_ERROR mitk::LogStream(mitk::LogLevel::Error, __FILE__, __LINE__)
