#pragma once
// Internal to the file registries: one lock per shared reader or writer, and the registration
// of the framework's own IO services.

#include <mutex>

namespace mitk
{
  namespace detail
  {
    // The lock guarding the state (input, output) of a shared reader or writer object.
    std::mutex &IOServiceLock(const void *service);

    // Registers the framework's built-in readers and writers, once.
    void EnsureCoreIOServices();
  } // namespace detail
} // namespace mitk
