#pragma once
// Chooses among the registered IFileWriter services. For data and a path, the candidates are
// the writers whose mime type has an extension the path ends in; each is given the data and the
// path and asked for its confidence, which by default is Supported when the data's class name
// is the writer's base data type (writers for a family of classes say so in their confidence).
// Writers that answer Unsupported drop out; the rest are ordered by confidence, then ranking,
// then registration (earlier first). The framework's own image writers are registered on first
// use.

#include "mitkIFileWriter.h"

#include <string>
#include <vector>

namespace mitk
{
  class CustomMimeType;

  class FileWriterRegistry
  {
  public:
    FileWriterRegistry() = delete;

    // The writers for the data and path, best first. They are shared services (their input is
    // left unset): to write a file, use Write().
    static std::vector<IFileWriter *> GetWriters(const BaseData *data, const std::string &path);
    // Every writer that takes the data, whatever the file's name, best first (a save dialog
    // offers their kinds of file).
    static std::vector<IFileWriter *> GetWriters(const BaseData *data);
    // The best writer; null when there is none.
    static IFileWriter *GetWriter(const BaseData *data, const std::string &path);

    // Writes the data with the best writer and, when asked, gives that writer's mime type.
    // Throws mitk::Exception naming the file for null data, when no writer takes the data and
    // path, or when the writer fails.
    static void Write(const BaseData *data, const std::string &path, CustomMimeType *usedMimeType = nullptr);
  };
} // namespace mitk
