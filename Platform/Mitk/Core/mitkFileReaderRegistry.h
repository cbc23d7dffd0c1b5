#pragma once
// Chooses among the registered IFileReader services. For a path, the candidates are the readers
// whose mime type applies to it; each is given the path as input and asked for its confidence.
// Readers that answer Unsupported drop out; the rest are ordered by confidence, then ranking,
// then registration (earlier first). The framework's own image readers are registered on first
// use.

#include "mitkIFileReader.h"

#include <string>
#include <vector>

namespace mitk
{
  class CustomMimeType;

  class FileReaderRegistry
  {
  public:
    FileReaderRegistry() = delete;

    // The readers for the path, best first, each with the path as input. They are shared
    // services: to read a file, use Read().
    static std::vector<IFileReader *> GetReaders(const std::string &path);
    // The best reader for the path; null when there is none.
    static IFileReader *GetReader(const std::string &path);
    // Every registered reader whose mime type applies to the path, whatever its confidence, in
    // ranking order.
    static std::vector<IFileReader *> GetReadersForName(const std::string &path);
    // Every registered reader, in the order GetReadersForName keeps (for the formats a file
    // dialog offers).
    static std::vector<IFileReader *> GetAllReaders();

    // Reads the file with the best reader and, when asked, gives that reader's mime type. Throws
    // mitk::Exception naming the file when the file does not exist, when no reader takes it, or
    // when the reader fails.
    static std::vector<itk::SmartPointer<BaseData>> Read(const std::string &path,
                                                         CustomMimeType *usedMimeType = nullptr);
  };
} // namespace mitk
