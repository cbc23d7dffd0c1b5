#pragma once
// Internal to the file registries: one lock per shared reader or writer, and the registration
// of the framework's own IO services.

#include <algorithm>
#include <mutex>
#include <vector>

namespace mitk
{
  namespace detail
  {
    // The lock guarding the state (input, output) of a shared reader or writer object.
    std::mutex &IOServiceLock(const void *service);

    // Registers the framework's built-in readers and writers, once. Every reader and writer
    // registering itself calls it first, so that the framework's own come before those of any
    // module, whenever the module is loaded: the registry's order among equals (earlier
    // registration first) does not depend on when the first file was read or written.
    void EnsureCoreIOServices();
    // The ITK image readers and writers, once; only EnsureCoreIOServices calls it.
    void RegisterItkImageServices();

    // A reader or writer that could handle a file, and how well.
    template <class TService>
    struct IOCandidate
    {
      TService *service;
      int confidence;
      int ranking;
      long serviceId;
    };

    // Best first: higher confidence, then higher ranking, then the earlier registration.
    template <class TService>
    void SortCandidates(std::vector<IOCandidate<TService>> &candidates)
    {
      std::stable_sort(candidates.begin(),
                       candidates.end(),
                       [](const IOCandidate<TService> &a, const IOCandidate<TService> &b)
                       {
                         if (a.confidence != b.confidence)
                           return a.confidence > b.confidence;
                         if (a.ranking != b.ranking)
                           return a.ranking > b.ranking;
                         return a.serviceId < b.serviceId;
                       });
    }
  } // namespace detail
} // namespace mitk
