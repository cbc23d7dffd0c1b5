/*
 * Delivers each finished log message to a single process-wide sink guarded by a mutex, or prints
 * it to standard error when no sink is set.
 */
#include "mitkLog.h"

#include <iostream>
#include <mutex>

namespace mitk
{
  namespace
  {
    std::mutex &SinkMutex()
    {
      // Function-local statics are built on their first call, so they exist whatever order static
      // setup runs in.
      static std::mutex mutex;
      return mutex;
    }

    LogSink &CurrentSink()
    {
      static LogSink sink;
      return sink;
    }

    void DefaultSink(const LogMessage &message)
    {
      std::cerr << "[" << ToString(message.level) << "]";
      if (!message.module.empty())
        std::cerr << "[" << message.module << "]";
      std::cerr << " " << message.text << std::endl;
    }
  } // namespace

  const char *ToString(LogLevel level)
  {
    switch (level)
    {
      case LogLevel::Debug: return "DEBUG";
      case LogLevel::Info: return "INFO";
      case LogLevel::Warn: return "WARNING";
      case LogLevel::Error: return "ERROR";
    }
    return "";
  }

  LogSink SetLogSink(LogSink sink)
  {
    std::lock_guard<std::mutex> lock(SinkMutex());
    // The sinks are swapped under the lock, so a message never sees a half-replaced sink.
    LogSink previous = std::move(CurrentSink());
    CurrentSink() = std::move(sink);
    return previous;
  }

  LogStream::~LogStream()
  {
    LogMessage message{m_Level, m_Module, m_Stream.str(), m_File ? m_File : "", m_Line};
    LogSink sink;
    {
      std::lock_guard<std::mutex> lock(SinkMutex());
      // The sink is copied under the lock and called only after the lock is released. Because the
      // mutex is not recursive, this stops a sink that logs or calls SetLogSink from deadlocking.
      sink = CurrentSink();
    }
    try
    {
      if (sink)
        sink(message);
      else
        DefaultSink(message);
    }
    catch (...)
    {
      // a failing sink must not throw out of a destructor
    }
  }
} // namespace mitk
