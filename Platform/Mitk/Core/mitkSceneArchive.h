#pragma once
// The one file a scene travels in: a zip archive of the scene folder's files (the index, the node
// files and the data files), all at its top level.

#include <string>

namespace mitk
{
  namespace SceneArchive
  {
    // Whether a file name from a scene is a plain name at the scene's top level: not empty, no
    // folder part, neither "." nor "..".
    bool IsPlainFileName(const std::string &name);

    // Packs every regular file of the folder (not its subfolders) into the archive, written next
    // to it under a temporary name and renamed over it only when complete. Throws mitk::Exception
    // naming the archive.
    void Pack(const std::string &folder, const std::string &archive);

    // Unpacks the archive into the folder, which exists. Every entry must have a plain file name
    // (IsPlainFileName), appear once and inflate to exactly the size it declares. Throws
    // mitk::Exception naming the archive and the entry otherwise.
    void Unpack(const std::string &archive, const std::string &folder);

    // A new empty folder of this process's own under the temporary folder, removed with
    // everything in it when the object goes.
    class TemporaryFolder
    {
    public:
      TemporaryFolder();
      ~TemporaryFolder();
      TemporaryFolder(const TemporaryFolder &) = delete;
      TemporaryFolder &operator=(const TemporaryFolder &) = delete;
      const std::string &Path() const { return m_Path; }

    private:
      std::string m_Path;
    };
  } // namespace SceneArchive
} // namespace mitk
