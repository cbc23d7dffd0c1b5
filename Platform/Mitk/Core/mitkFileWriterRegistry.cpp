/*
 * Looks up IFileWriter services, ranks the ones whose mime type matches a path's extension and
 * that accept the data, and writes with the best. As for reading, each query first registers the
 * core services. A shared writer gets its input only under its lock from IOServiceLock, and the
 * input is cleared after the query. Write prefers a clone of the best writer. Writer errors come
 * back as a mitk::Exception naming the path.
 */
#include "mitkFileWriterRegistry.h"

#include "mitkCustomMimeType.h"
#include "mitkException.h"
#include "mitkIOServiceAccess.h"

#include <usGetModuleContext.h>

#include <algorithm>
#include <memory>
#include <new>

namespace mitk
{
  namespace
  {
    using WriterCandidate = detail::IOCandidate<IFileWriter>;

    // Every writer whose mime type has an extension the path ends in (every writer with a mime
    // type, without a path), with its confidence for the data; best first.
    std::vector<WriterCandidate> WriterCandidatesFor(const BaseData *data, const std::string *path)
    {
      detail::EnsureCoreIOServices();
      us::ModuleContext *context = us::GetModuleContext();
      std::vector<WriterCandidate> candidates;
      for (const auto &reference : context->GetServiceReferences<IFileWriter>())
      {
        IFileWriter *writer = context->GetService(reference);
        // Without a path the extension test is skipped, so every writer with a mime type is a
        // candidate.
        if (!writer || !writer->GetMimeType() || (path && !writer->GetMimeType()->MatchesExtension(*path)))
          continue;
        IFileWriter::ConfidenceLevel confidence = IFileWriter::Unsupported;
        try
        {
          std::lock_guard<std::mutex> lock(detail::IOServiceLock(writer));
          writer->SetInput(data);
          // Without a path the output location is set to an empty string.
          writer->SetOutputLocation(path ? *path : std::string());
          confidence = writer->GetConfidenceLevel();
          // The input is cleared so the shared writer keeps no reference to the data after the
          // query.
          writer->SetInput(nullptr);
        }
        catch (...)
        {
          // A writer that cannot even judge the data does not take it.
        }
        // A writer that threw stays listed as Unsupported, so Write can name it among the writers
        // that refused.
        candidates.push_back({writer, confidence, writer->GetRanking(), reference.GetServiceId()});
      }
      detail::SortCandidates(candidates);
      return candidates;
    }

    [[noreturn]] void ThrowWriteError(const std::string &path, const std::string &message)
    {
      if (message.find(path) != std::string::npos)
        mitkThrow() << message;
      mitkThrow() << "Cannot write " << path << ": " << message;
    }

    // Keeps the input of a shared writer set only while it writes.
    void WriteWith(IFileWriter *writer, const BaseData *data, const std::string &path)
    {
      // The input is cleared on both the throwing and the normal path; the exception is rethrown
      // for Write to wrap with the path.
      writer->SetInput(data);
      writer->SetOutputLocation(path);
      try
      {
        writer->Write();
      }
      catch (...)
      {
        writer->SetInput(nullptr);
        throw;
      }
      writer->SetInput(nullptr);
    }
  } // namespace

  std::vector<IFileWriter *> FileWriterRegistry::GetWriters(const BaseData *data, const std::string &path)
  {
    std::vector<IFileWriter *> writers;
    // Null data gives an empty list before any service is queried.
    if (!data)
      return writers;
    for (const auto &candidate : WriterCandidatesFor(data, &path))
      if (candidate.confidence != IFileWriter::Unsupported)
        writers.push_back(candidate.service);
    return writers;
  }

  std::vector<IFileWriter *> FileWriterRegistry::GetWriters(const BaseData *data)
  {
    std::vector<IFileWriter *> writers;
    if (!data)
      return writers;
    // Passing no path makes WriterCandidatesFor skip the extension test.
    for (const auto &candidate : WriterCandidatesFor(data, nullptr))
      if (candidate.confidence != IFileWriter::Unsupported)
        writers.push_back(candidate.service);
    return writers;
  }

  IFileWriter *FileWriterRegistry::GetWriter(const BaseData *data, const std::string &path)
  {
    const auto writers = GetWriters(data, path);
    return writers.empty() ? nullptr : writers.front();
  }

  void FileWriterRegistry::Write(const BaseData *data, const std::string &path, CustomMimeType *usedMimeType)
  {
    // The name and the data are checked before any service is queried.
    if (path.empty())
      mitkThrow() << "Cannot write to a file without a name";
    if (!data)
      mitkThrow() << "Cannot write null data to " << path;

    const auto candidates = WriterCandidatesFor(data, &path);
    if (candidates.empty())
      mitkThrow() << "No writer available for " << path << ": no writer makes files named like this";
    // Sorted best first, so an Unsupported front means no candidate takes this data; the message
    // lists every candidate and names the data's class.
    if (candidates.front().confidence == IFileWriter::Unsupported)
    {
      std::string names;
      for (const auto &candidate : candidates)
        names += (names.empty() ? "" : ", ") + candidate.service->GetDescription();
      mitkThrow() << "No writer available for " << path << ": the writers for its file name (" << names
                  << ") do not take data of type " << data->GetNameOfClass();
    }

    IFileWriter *writer = candidates.front().service;
    try
    {
      // A clone writes without a lock; only when Clone gives null is the shared writer used,
      // locked for the whole write.
      std::unique_ptr<IFileWriter> copy(writer->Clone());
      if (copy)
      {
        WriteWith(copy.get(), data, path);
      }
      else
      {
        std::lock_guard<std::mutex> lock(detail::IOServiceLock(writer));
        WriteWith(writer, data, path);
      }
    }
    catch (const itk::ExceptionObject &e)
    {
      ThrowWriteError(path, e.GetDescription());
    }
    catch (const std::bad_alloc &)
    {
      // This handler must stay before the std::exception one, which would otherwise catch
      // bad_alloc.
      ThrowWriteError(path, "not enough memory");
    }
    catch (const std::exception &e)
    {
      ThrowWriteError(path, e.what());
    }
    // Reached only after a successful write; the mime type comes from the chosen shared writer.
    if (usedMimeType)
      *usedMimeType = *writer->GetMimeType();
  }
} // namespace mitk
