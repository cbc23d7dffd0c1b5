#pragma once
// The one file a scene travels in: a zip archive of the scene folder's files (the index, the node
// files and the data files), all at its top level.
//
// A scene file is outside input. Opening one unpacks only the files the scene names, one at a
// time into a private temporary folder, each counted as it inflates (never trusting the sizes the
// archive declares). What one archive may unpack is bounded: the index and each node file at most
// MaxDocumentBytes, and all it unpacks together (the voxels of its images included, see
// Reader::Charge) at most UnpackRatio times the archive's size, or MinUnpackBudget when that is
// more.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mitk
{
  namespace SceneArchive
  {
    // The index and each node file of a scene, unpacked.
    constexpr std::uint64_t MaxDocumentBytes = std::uint64_t(16) << 20;
    // What a scene file may unpack to in all: UnpackRatio times its size, at least MinUnpackBudget.
    constexpr std::uint64_t UnpackRatio = 100;
    constexpr std::uint64_t MinUnpackBudget = std::uint64_t(512) << 20;

    // Whether a file name from a scene is a plain name at the scene's top level: not empty, no
    // folder part, neither "." nor "..".
    bool IsPlainFileName(const std::string &name);

    // Writes all the bytes to the file descriptor, going on after interruptions: 0, or the errno of
    // the write that failed (ENOSPC on a full disk).
    int WriteAll(int descriptor, const char *bytes, std::size_t size);
    // Opens the file for writing with the further open flags (O_CREAT, O_TRUNC, O_EXCL,
    // O_NOFOLLOW...; a file made gets `mode`), writes all the bytes and closes it: 0, or the errno
    // of the step that failed.
    int WriteFile(const std::string &path, int flags, unsigned int mode, const char *bytes, std::size_t size);

    // The bytes the file system holding the folder has free for this process's user; false when
    // that cannot be told.
    bool FreeBytes(const std::string &folder, std::uint64_t &free);

    // Packs every regular file of the folder (not its subfolders) into the archive, entries dated
    // with the time of packing. The archive is written beside its place under a fresh name and
    // renamed over it only when complete (mitk::TemporaryOutput: an existing file keeps its mode,
    // a link keeps pointing where it did). Throws mitk::Exception naming the archive and the cause;
    // the file there before is then left as it was.
    void Pack(const std::string &folder, const std::string &archive);

    // A scene file opened for reading. Its list of entries is checked when it is opened: every
    // entry has a plain file name (IsPlainFileName), appears once, is stored or deflated without
    // encryption, and has bytes of the archive of its own (entries sharing compressed data are
    // refused). Throws mitk::Exception naming the archive otherwise.
    class Reader
    {
    public:
      // The folder, which exists, is where Extract puts the entries.
      Reader(const std::string &archive, const std::string &folder);
      ~Reader();
      Reader(const Reader &) = delete;
      Reader &operator=(const Reader &) = delete;

      const std::string &GetArchive() const { return m_Archive; }
      bool Contains(const std::string &name) const { return m_Entries.count(name) != 0; }

      // Unpacks the entry of that name into the folder, unless it was unpacked already. Returns
      // why the entry cannot be had (the archive does not hold it, or it does not inflate to
      // exactly the size it declares: nothing of it is left in the folder), else empty. Throws
      // mitk::Exception naming the archive, the entry and the cause when it would go beyond
      // `limit` or what is left of the archive's budget, or when the temporary folder has no
      // room for it (a full temporary folder is named as such).
      std::string Extract(const std::string &name, std::uint64_t limit = UINT64_MAX);

      // Counts bytes that something unpacked makes (the voxels an image file inflates to) against
      // the archive's budget. Throws mitk::Exception naming the archive and `what` beyond it.
      void Charge(std::uint64_t bytes, const std::string &what);

    private:
      struct Entry
      {
        std::uint64_t position = 0; // of its record in the archive's list of entries
        std::uint64_t number = 0;
        std::uint64_t size = 0; // declared, unpacked
        bool extracted = false;
        std::string damage; // why it cannot be unpacked, once tried
      };

      void ReadEntries();
      [[noreturn]] void Refuse(const std::string &cause) const;

      std::string m_Archive;
      std::string m_Folder;
      void *m_File = nullptr;
      std::map<std::string, Entry> m_Entries;
      std::vector<char> m_Buffer; // for unpacking, made once
      std::uint64_t m_Budget = 0;
      std::uint64_t m_Used = 0;
    };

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
