#pragma once
// Loading and saving files through the registered readers and writers (see
// mitkFileReaderRegistry.h and mitkFileWriterRegistry.h for how they are chosen).
//
//   auto data = mitk::IOUtil::Load("/data/brain.nii.gz");                  // every object read
//   auto image = mitk::IOUtil::Load<mitk::Image>("/data/brain.nii.gz");    // typed, throws if not
//   auto nodes = mitk::IOUtil::Load("/data/brain.nii.gz", *storage);       // node "brain"
//   mitk::IOUtil::Save(image, "/tmp/copy.nrrd");
//
// Every failure throws mitk::Exception with a message naming the file.

#include "mitkBaseData.h"
#include "mitkDataStorage.h"
#include "mitkException.h"

#include <string>
#include <vector>

namespace mitk
{
  class IOUtil
  {
  public:
    IOUtil() = delete;

    // Every data object the best reader finds in the file.
    static std::vector<BaseData::Pointer> Load(const std::string &path);

    // Adds one node per data object read to the storage, named after the file without directory
    // and extension ("brain" for "brain.nii.gz"), and returns the nodes added. A scene file
    // (mitk::SceneIO::IsSceneFile) adds its nodes as they were saved.
    static DataStorage::SetOfObjects::Pointer Load(const std::string &path, DataStorage &storage);
    // The same for several files, in order; stops at the first file that fails (the nodes of
    // the files before it stay in the storage).
    static DataStorage::SetOfObjects::Pointer Load(const std::vector<std::string> &paths, DataStorage &storage);

    // The first data object read, as a T. Throws when it is not a T.
    template <class T>
    static typename T::Pointer Load(const std::string &path)
    {
      const std::vector<BaseData::Pointer> data = Load(path);
      typename T::Pointer result = dynamic_cast<T *>(data.front().GetPointer());
      if (result.IsNull())
        mitkThrow() << "Cannot load " << path << " as " << T::GetStaticNameOfClass() << ": it holds "
                    << data.front()->GetNameOfClass();
      return result;
    }

    // Writes the data with the best writer for its type and the path's extension.
    static void Save(const BaseData *data, const std::string &path);

    // The node name a file gets: its name without directory and without the extension of the
    // reader that takes it (else its last extension).
    static std::string GetNodeName(const std::string &path);
  };
} // namespace mitk
