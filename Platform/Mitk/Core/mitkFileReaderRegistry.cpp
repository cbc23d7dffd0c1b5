/*
 * Looks up IFileReader services in the module context, ranks the ones whose mime type applies to a
 * path, and reads with the best. Every lookup first calls EnsureCoreIOServices, so the built-in
 * image and surface services are registered before the query. A shared reader is given its input
 * and asked for its confidence only under that service's mutex from IOServiceLock; Read prefers a
 * clone, so the read itself then runs without that lock. Reader errors come back as
 * mitk::Exception messages that name the path.
 */
#include "mitkFileReaderRegistry.h"

#include "mitkCustomMimeType.h"
#include "mitkException.h"
#include "mitkIOServiceAccess.h"
#include "mitkItkImageIO.h"
#include "mitkRawImageFileReader.h"
#include "mitkSurfaceVtkXmlIO.h"

#include <usGetModuleContext.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <system_error>

namespace mitk
{
  namespace detail
  {
    // Gives one mutex per service address, made on first request; the map has its own guard, and
    // entries are never erased, so a returned reference stays valid.
    std::mutex &IOServiceLock(const void *service)
    {
      // Never destroyed: services may be used from static destructors.
      static auto *guard = new std::mutex;
      static auto *locks = new std::map<const void *, std::unique_ptr<std::mutex>>;
      std::lock_guard<std::mutex> lock(*guard);
      auto &entry = (*locks)[service];
      if (!entry)
        entry = std::make_unique<std::mutex>();
      return *entry;
    }

    void EnsureCoreIOServices()
    {
      // The registrations below come back here through RegisterService; they must not start
      // these registrations again.
      thread_local bool registering = false;
      if (registering)
        return;
      // The guard clears the flag also when a registration throws, so later calls are not turned
      // away.
      struct Registering
      {
        explicit Registering(bool &flag) : flag(flag) { flag = true; }
        ~Registering() { flag = false; }
        Registering(const Registering &) = delete;
        Registering &operator=(const Registering &) = delete;
        bool &flag;
      } scope(registering);
      ItkImageIO::RegisterServices();
      RegisterItkImageServices();
      // Unregistered when the library unloads.
      struct RawImageService
      {
        RawImageService() { reader.RegisterService(); }
        RawImageFileReader reader;
      };
      // Function-local statics are built once, on the first call, with thread-safe initialisation;
      // later calls skip them.
      static RawImageService rawImages;
      struct SurfaceServices
      {
        SurfaceServices()
        {
          reader.RegisterService();
          writer.RegisterService();
        }
        SurfaceVtkXmlReader reader;
        SurfaceVtkXmlWriter writer;
      };
      static SurfaceServices surfaces;
    }
  } // namespace detail

  namespace
  {
    using ReaderCandidate = detail::IOCandidate<IFileReader>;

    // Every reader whose mime type applies to the path, with its confidence for it; best first.
    std::vector<ReaderCandidate> ReaderCandidatesFor(const std::string &path)
    {
      detail::EnsureCoreIOServices();
      us::ModuleContext *context = us::GetModuleContext();
      std::vector<ReaderCandidate> candidates;
      for (const auto &reference : context->GetServiceReferences<IFileReader>())
      {
        IFileReader *reader = context->GetService(reference);
        // Skipped are references with no service, readers without a mime type, and mime types that
        // do not apply to the path.
        if (!reader || !reader->GetMimeType() || !reader->GetMimeType()->AppliesTo(path))
          continue;
        IFileReader::ConfidenceLevel confidence = IFileReader::Unsupported;
        try
        {
          // The reader is shared, so SetInput and GetConfidenceLevel run under its lock and no
          // other thread's input can slip in between them.
          std::lock_guard<std::mutex> lock(detail::IOServiceLock(reader));
          reader->SetInput(path);
          confidence = reader->GetConfidenceLevel();
        }
        catch (...)
        {
          // A reader that cannot even judge the file does not take it.
        }
        // A reader that threw stays listed as Unsupported, so Read can name it among those that
        // refused. Ranking and service id give the sort its tie-breakers.
        candidates.push_back({reader, confidence, reader->GetRanking(), reference.GetServiceId()});
      }
      detail::SortCandidates(candidates);
      return candidates;
    }

    // Rethrows a reader's error as a mitk::Exception whose message names the file.
    [[noreturn]] void ThrowReadError(const std::string &path, const std::string &message)
    {
      // A message that already contains the path is kept as it is, so the path is not named twice.
      if (message.find(path) != std::string::npos)
        mitkThrow() << message;
      mitkThrow() << "Cannot read " << path << ": " << message;
    }
  } // namespace

  std::vector<IFileReader *> FileReaderRegistry::GetReaders(const std::string &path)
  {
    std::vector<IFileReader *> readers;
    for (const auto &candidate : ReaderCandidatesFor(path))
      if (candidate.confidence != IFileReader::Unsupported)
        readers.push_back(candidate.service);
    return readers;
  }

  IFileReader *FileReaderRegistry::GetReader(const std::string &path)
  {
    const auto readers = GetReaders(path);
    return readers.empty() ? nullptr : readers.front();
  }

  std::vector<IFileReader *> FileReaderRegistry::GetReadersForName(const std::string &path)
  {
    detail::EnsureCoreIOServices();
    us::ModuleContext *context = us::GetModuleContext();
    std::vector<IFileReader *> readers;
    // Unlike GetReaders, no path is set and no confidence asked, so no lock is taken and nothing
    // is sorted here.
    for (const auto &reference : context->GetServiceReferences<IFileReader>())
    {
      IFileReader *reader = context->GetService(reference);
      if (reader && reader->GetMimeType() && reader->GetMimeType()->AppliesTo(path))
        readers.push_back(reader);
    }
    return readers;
  }

  std::vector<IFileReader *> FileReaderRegistry::GetAllReaders()
  {
    detail::EnsureCoreIOServices();
    us::ModuleContext *context = us::GetModuleContext();
    std::vector<IFileReader *> readers;
    for (const auto &reference : context->GetServiceReferences<IFileReader>())
      if (IFileReader *reader = context->GetService(reference))
        readers.push_back(reader);
    return readers;
  }

  std::vector<itk::SmartPointer<BaseData>> FileReaderRegistry::Read(const std::string &path,
                                                                    CustomMimeType *usedMimeType)
  {
    // Checks run cheapest first: name, existence, then the reader queries.
    if (path.empty())
      mitkThrow() << "Cannot read a file without a name";
    std::error_code error;
    // The error_code overload reports false instead of throwing on a filesystem error, which is
    // then reported as a missing file.
    if (!std::filesystem::exists(path, error))
      mitkThrow() << "Cannot read " << path << ": the file does not exist";

    const auto candidates = ReaderCandidatesFor(path);
    if (candidates.empty())
      mitkThrow() << "No reader available for " << path << ": no reader knows files named like this";
    // Candidates are sorted best first, so an Unsupported front means all of them answered
    // Unsupported; their descriptions are joined as "A, B".
    if (candidates.front().confidence == IFileReader::Unsupported)
    {
      std::string names;
      for (const auto &candidate : candidates)
        names += (names.empty() ? "" : ", ") + candidate.service->GetDescription();
      mitkThrow() << "No reader available for " << path << ": the readers for its file name (" << names
                  << ") do not support its contents";
    }

    IFileReader *reader = candidates.front().service;
    std::vector<itk::SmartPointer<BaseData>> result;
    try
    {
      // A clone has its own input, so reading it needs no lock; only when Clone gives null is the
      // shared reader used, locked for the whole read.
      std::unique_ptr<IFileReader> copy(reader->Clone());
      if (copy)
      {
        copy->SetInput(path);
        result = copy->Read();
      }
      else
      {
        std::lock_guard<std::mutex> lock(detail::IOServiceLock(reader));
        reader->SetInput(path);
        result = reader->Read();
      }
    }
    catch (const itk::ExceptionObject &e)
    {
      // mitk::Exception is an itk::ExceptionObject too, so it is rewrapped here with the path;
      // exceptions of other types pass through unchanged.
      ThrowReadError(path, e.GetDescription());
    }
    catch (const std::bad_alloc &)
    {
      // This handler must stay before the std::exception one, which would otherwise catch
      // bad_alloc.
      ThrowReadError(path, "not enough memory");
    }
    catch (const std::exception &e)
    {
      ThrowReadError(path, e.what());
    }
    // Null entries are dropped first, so a result holding only nulls counts as no data.
    result.erase(std::remove(result.begin(), result.end(), nullptr), result.end());
    if (result.empty())
      mitkThrow() << "Cannot read " << path << ": the reader \"" << reader->GetDescription() << "\" found no data";
    // The mime type is copied from the chosen shared reader, and only once the read has succeeded.
    if (usedMimeType)
      *usedMimeType = *reader->GetMimeType();
    return result;
  }
} // namespace mitk
