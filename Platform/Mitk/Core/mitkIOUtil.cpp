/*
 * Loads files as data objects or into a data storage, and saves data objects, all through the
 * reader and writer registries. Loading into a storage takes one of two paths. A scene file is
 * loaded whole by SceneIO, and the new nodes are found by comparing the storage before and after
 * the load. Any other file is read by the registry, and each object read gets its own node, named
 * after the file without the extension of the mime type that read it.
 */
#include "mitkIOUtil.h"

#include "mitkCustomMimeType.h"
#include "mitkFileReaderRegistry.h"
#include "mitkFileWriterRegistry.h"
#include "mitkIFileReader.h"
#include "mitkSceneIO.h"

#include <filesystem>
#include <system_error>
#include <unordered_set>

namespace mitk
{
  namespace
  {
    // With a matching mime type, that type's whole extension is removed; otherwise
    // std::filesystem's stem drops only the last extension, so "brain.nii.gz" gives "brain.nii".
    std::string NodeName(const std::string &path, const CustomMimeType *mimeType)
    {
      if (mimeType && mimeType->MatchesExtension(path))
        return mimeType->GetFilenameWithoutExtension(path);
      return std::filesystem::path(path).stem().string();
    }

    void AddNodes(const std::string &path, DataStorage &storage, DataStorage::SetOfObjects *added)
    {
      if (SceneIO::IsSceneFile(path))
      {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error))
          mitkThrow() << "Cannot read " << path << ": the file does not exist";
        // The existing nodes are recorded before loading, so that only nodes the scene added are
        // reported even when the storage already held nodes.
        const auto before = storage.GetAll();
        const std::unordered_set<const DataNode *> existing(before->begin(), before->end());
        SceneIO::New()->LoadScene(path, &storage);
        const auto after = storage.GetAll();
        for (const auto &node : *after)
          if (!existing.count(node.GetPointer()))
            added->push_back(node);
        return;
      }
      CustomMimeType mimeType;
      // Read fills mimeType with the type it used, and that type names every node from this file
      // alike.
      const std::vector<BaseData::Pointer> data = FileReaderRegistry::Read(path, &mimeType);
      const std::string name = NodeName(path, &mimeType);
      for (const auto &object : data)
      {
        auto node = DataNode::New();
        node->SetData(object);
        node->SetName(name);
        storage.Add(node);
        added->push_back(node);
      }
    }
  } // namespace

  std::vector<BaseData::Pointer> IOUtil::Load(const std::string &path) { return FileReaderRegistry::Read(path); }

  DataStorage::SetOfObjects::Pointer IOUtil::Load(const std::string &path, DataStorage &storage)
  {
    auto added = DataStorage::SetOfObjects::New();
    AddNodes(path, storage, added);
    return added;
  }

  DataStorage::SetOfObjects::Pointer IOUtil::Load(const std::vector<std::string> &paths, DataStorage &storage)
  {
    auto added = DataStorage::SetOfObjects::New();
    for (const auto &path : paths)
      AddNodes(path, storage, added);
    return added;
  }

  void IOUtil::Save(const BaseData *data, const std::string &path)
  {
    if (!data)
      mitkThrow() << "Cannot save null data to " << path;
    if (path.empty())
      mitkThrow() << "Cannot save " << data->GetNameOfClass() << " data to a file without a name";
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code error;
    // The error_code overload keeps a failing check from throwing. An empty folder means a bare
    // file name and is not checked.
    if (!folder.empty() && !std::filesystem::is_directory(folder, error))
      mitkThrow() << "Cannot save " << path << ": the folder " << folder.string() << " does not exist";
    FileWriterRegistry::Write(data, path);
  }

  std::string IOUtil::GetNodeName(const std::string &path)
  {
    const auto readers = FileReaderRegistry::GetReadersForName(path);
    const CustomMimeType *best = nullptr;
    for (auto *reader : readers)
    {
      const CustomMimeType *mimeType = reader->GetMimeType();
      // Among the readers that take the path, the mime type with the longest matching extension
      // wins, so "nii.gz" beats a plain "gz".
      if (mimeType->MatchesExtension(path) &&
          (!best || mimeType->GetExtension(path).size() > best->GetExtension(path).size()))
        best = mimeType;
    }
    return NodeName(path, best);
  }
} // namespace mitk
