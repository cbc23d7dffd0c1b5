/*
 * Packs a folder's files into a zip scene and unpacks them back one at a time on demand. Pack
 * writes every regular file of the folder as a deflated entry into a temporary output, which is
 * committed only after the archive closes without error. Reader checks the whole entry list when
 * it is opened, refusing unsafe names, encryption, unknown compression, duplicate names and
 * overlapping data, and sets an unpack budget. Extract then unpacks named entries into the folder,
 * charges each against the budget and remembers any damage. TemporaryFolder makes a private folder
 * and removes it with its contents on destruction.
 */
#include "mitkSceneArchive.h"

#include "mitkException.h"
#include "mitkTemporaryOutput.h"

#include <unzip.h>
#include <zip.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <tuple>
#include <vector>

namespace mitk
{
  namespace SceneArchive
  {
    namespace fs = std::filesystem;

    namespace
    {
      constexpr std::size_t ChunkSize = 1 << 20;

      struct ZipCloser
      {
        // Closes the zip when fail throws in the middle of packing; Pack clears file after its own
        // checked close so the zip is never closed twice.
        zipFile file;
        ~ZipCloser()
        {
          if (file)
            zipClose(file, nullptr);
        }
      };

      struct DescriptorCloser
      {
        // Closes the output when Refuse throws during unpacking; Extract sets it to -1 after its
        // own checked close.
        int descriptor;
        ~DescriptorCloser()
        {
          if (descriptor >= 0)
            ::close(descriptor);
        }
      };

      // The date an entry packed now carries (local time, as zip dates are; DOS dates span the
      // years 1980 to 2107).
      tm_zip PackingDate()
      {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        tm_zip date{};
        date.tm_sec = static_cast<uInt>(local.tm_sec);
        date.tm_min = static_cast<uInt>(local.tm_min);
        date.tm_hour = static_cast<uInt>(local.tm_hour);
        date.tm_mday = static_cast<uInt>(local.tm_mday);
        date.tm_mon = static_cast<uInt>(local.tm_mon);
        // Example: a clock set before 1980 still yields 1980, the earliest year a DOS date can
        // hold.
        date.tm_year = static_cast<uInt>(std::clamp(local.tm_year + 1900, 1980, 2107));
        return date;
      }

      // The cause of a failed write, from errno right after it.
      std::string WriteFailure(int error)
      {
        // An errno of 0 means the zip library failed without an operating system error. Callers
        // clear errno before each zip call so that an older value is not reported.
        return error != 0 ? std::string(std::strerror(error)) : std::string("the file cannot be written");
      }

      // Running out of space, exceeding a quota and exceeding the file size limit all get the
      // full-disk message.
      bool IsFullDisk(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

      // The deflate window for a file of that size: no larger than the file (at least 512 bytes),
      // so that the many small files of a scene do not each set up the largest one.
      int WindowBits(std::uintmax_t size)
      {
        int bits = 9;
        // Example: 300 bytes give 9 bits (512 bytes) and 5000 bytes give 13 bits (8192 bytes). A
        // file_size error returns the largest value and so gives MAX_WBITS.
        while (bits < MAX_WBITS && (std::uintmax_t(1) << bits) < size)
          ++bits;
        return bits;
      }

      std::string Bytes(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }
    } // namespace

    bool IsPlainFileName(const std::string &name)
    {
      // Rejects empty names, . and .., any slash or backslash, and embedded NUL, so a name joined
      // to a folder names a file directly inside it.
      return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
             name.find('\0') == std::string::npos;
    }

    int WriteAll(int descriptor, const char *bytes, std::size_t size)
    {
      for (std::size_t done = 0; done < size;)
      {
        const ssize_t put = ::write(descriptor, bytes + done, size - done);
        // EINTR is retried, and a partial write continues from where it stopped. The result is 0
        // or the errno.
        if (put < 0 && errno != EINTR)
          return errno;
        if (put > 0)
          done += static_cast<std::size_t>(put);
      }
      return 0;
    }

    int WriteFile(const std::string &path, int flags, unsigned int mode, const char *bytes, std::size_t size)
    {
      const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, static_cast<mode_t>(mode));
      if (descriptor < 0)
        return errno;
      int error = WriteAll(descriptor, bytes, size);
      // A close error is reported only when the writes succeeded, so the first failure is the one
      // returned.
      if (::close(descriptor) != 0 && error == 0)
        error = errno;
      return error;
    }

    bool FreeBytes(const std::string &folder, std::uint64_t &free)
    {
      struct statvfs space{};
      if (::statvfs(folder.c_str(), &space) != 0)
        return false;
      // f_bavail counts the blocks available to unprivileged users, in units of f_frsize.
      free = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
      return true;
    }

    void Pack(const std::string &folder, const std::string &archive)
    {
      std::vector<fs::path> files;
      std::error_code error;
      for (const auto &entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file())
          files.push_back(entry.path());
      // On an iteration error the loop stops, and the error is reported here after it.
      if (error)
        mitkThrow() << "Cannot write the scene " << archive << ": " << error.message();
      // Sorting fixes the entry order regardless of the order the directory lists files in.
      std::sort(files.begin(), files.end());

      TemporaryOutput output(archive);
      auto fail = [&](const std::string &cause)
      { mitkThrow() << "Cannot write the scene " << archive << ": " << cause; };
      {
        ZipCloser zip{zipOpen64(output.GetPath().c_str(), APPEND_STATUS_CREATE)};
        if (!zip.file)
          fail(WriteFailure(errno));
        std::vector<char> buffer(ChunkSize);
        zip_fileinfo info{};
        info.tmz_date = PackingDate();
        for (const fs::path &path : files)
        {
          const std::string name = path.filename().string();
          std::error_code sizeError;
          const int windowBits = WindowBits(fs::file_size(path, sizeError));
          errno = 0;
          // Negative window bits request the raw deflate stream that zip entries hold. The memory
          // level follows the window, so 9 bits give 2 and 15 give 8. The final 1 enables zip64.
          if (zipOpenNewFileInZip4_64(zip.file, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION, 0, -windowBits, std::max(1, windowBits - 7),
                                      Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0, 1) != ZIP_OK)
            fail(name + " cannot be added: " + WriteFailure(errno));
          std::ifstream in(path, std::ios::binary);
          if (!in)
            fail(name + " cannot be read from the temporary folder");
          // The last read sets eofbit and failbit together, which ends the loop after its partial
          // chunk has been written.
          while (in)
          {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto count = static_cast<unsigned int>(in.gcount());
            errno = 0;
            if (count > 0 && zipWriteInFileInZip(zip.file, buffer.data(), count) != ZIP_OK)
              fail(name + " cannot be added: " + WriteFailure(errno));
          }
          // Leaving the loop without reaching end of file means a read error.
          if (!in.eof())
            fail(name + " cannot be read from the temporary folder");
          errno = 0;
          if (zipCloseFileInZip(zip.file) != ZIP_OK)
            fail(name + " cannot be added: " + WriteFailure(errno));
        }
        errno = 0;
        const int closed = zipClose(zip.file, nullptr);
        // errno is saved at once, before anything else can change it.
        const int closeError = errno;
        // Cleared so that ZipCloser does not close the zip again.
        zip.file = nullptr;
        if (closed != ZIP_OK)
          fail("the file cannot be completed: " + WriteFailure(closeError));
      }
      // Reached only when every entry and the final close succeeded.
      output.Commit();
    }

    Reader::Reader(const std::string &archive, const std::string &folder) : m_Archive(archive), m_Folder(folder)
    {
      unzFile zip = unzOpen64(archive.c_str());
      if (!zip)
        Refuse("it is not a scene file (no zip archive)");
      // Stored before ReadEntries, which reads it.
      m_File = zip;
      try
      {
        ReadEntries();
      }
      catch (...)
      {
        // A constructor that throws runs no destructor, so the zip is closed here before
        // rethrowing.
        unzClose(zip);
        m_File = nullptr;
        throw;
      }
    }

    void Reader::ReadEntries()
    {
      unzFile zip = static_cast<unzFile>(m_File);
      std::error_code error;
      const std::uint64_t archiveSize = fs::file_size(m_Archive, error);
      if (error)
        Refuse(error.message());
      // The budget is the archive size times UnpackRatio, but at least MinUnpackBudget. Comparing
      // against MinUnpackBudget / UnpackRatio picks the larger without first multiplying.
      m_Budget = archiveSize > MinUnpackBudget / UnpackRatio ? archiveSize * UnpackRatio : MinUnpackBudget;

      // (first byte, end, name) of each entry's compressed data
      std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> extents;
      for (int status = unzGoToFirstFile(zip); status != UNZ_END_OF_LIST_OF_FILE; status = unzGoToNextFile(zip))
      {
        if (status != UNZ_OK)
          Refuse("its list of files is damaged");
        unz_file_info64 info{};
        char nameBuffer[256] = {};
        if (unzGetCurrentFileInfo64(zip, &info, nameBuffer, sizeof(nameBuffer), nullptr, 0, nullptr, 0) != UNZ_OK)
          Refuse("its list of files is damaged");
        // A name of 256 bytes or more did not fit the buffer and would have been cut short.
        if (info.size_filename >= sizeof(nameBuffer))
          Refuse("it holds a file with too long a name");
        const std::string name(nameBuffer, info.size_filename);
        if (!IsPlainFileName(name))
          Refuse("it holds \"" + name + "\", which is no plain file name of the scene");
        // Bit 0 of the general purpose flag marks an encrypted entry.
        if ((info.flag & 1) != 0)
          Refuse(name + " is encrypted");
        // Only stored entries (method 0) and deflated entries are accepted.
        if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
          Refuse(name + " is compressed in a way scenes are not (method " + std::to_string(info.compression_method) +
                 ")");
        unz64_file_pos position{};
        unzGetFilePos64(zip, &position);
        Entry entry;
        // The directory position lets Extract jump straight back to this entry.
        entry.position = position.pos_in_zip_directory;
        entry.number = position.num_of_file;
        entry.size = info.uncompressed_size;
        if (!m_Entries.emplace(name, entry).second)
          Refuse("it holds " + name + " twice");
        // Where its compressed data starts, behind its local header (opened raw: nothing inflates).
        if (unzOpenCurrentFile2(zip, nullptr, nullptr, 1) != UNZ_OK)
          Refuse(name + " is damaged");
        const std::uint64_t start = unzGetCurrentFileZStreamPos64(zip);
        unzCloseCurrentFile(zip);
        // Written as a subtraction so that start plus size cannot overflow.
        if (start > archiveSize || info.compressed_size > archiveSize - start)
          Refuse(name + " lies beyond the end of the file");
        extents.emplace_back(start, start + info.compressed_size, name);
      }
      // Entries that share compressed data unpack the same bytes again and again.
      std::sort(extents.begin(), extents.end());
      // Checking neighbours is enough: after sorting by start, if any range begins before an
      // earlier one ends, so does the range right after that earlier one. Example: [100, 600) and
      // [500, 900) overlap.
      for (std::size_t i = 1; i < extents.size(); ++i)
        if (std::get<0>(extents[i]) == std::get<0>(extents[i - 1]) ||
            std::get<0>(extents[i]) < std::get<1>(extents[i - 1]))
          Refuse(std::get<2>(extents[i - 1]) + " and " + std::get<2>(extents[i]) + " share bytes of the file");
    }

    Reader::~Reader()
    {
      if (m_File)
        unzClose(static_cast<unzFile>(m_File));
    }

    void Reader::Refuse(const std::string &cause) const
    {
      mitkThrow() << "Cannot read the scene " << m_Archive << ": " << cause;
    }

    void Reader::Charge(std::uint64_t bytes, const std::string &what)
    {
      // Subtracting avoids overflowing m_Used + bytes; m_Used never exceeds m_Budget, because only
      // a charge that fits is added.
      if (bytes > m_Budget - m_Used)
        Refuse(what + " makes it unpack to more than " + Bytes(m_Budget) + " (" + std::to_string(UnpackRatio) +
               " times its size, at least " + Bytes(MinUnpackBudget) + ")");
      m_Used += bytes;
    }

    std::string Reader::Extract(const std::string &name, std::uint64_t limit)
    {
      const auto found = m_Entries.find(name);
      // A missing entry is reported as text rather than thrown.
      if (found == m_Entries.end())
        return "the scene holds no file " + name;
      Entry &entry = found->second;
      // A second call after a success returns empty without unpacking again; a damaged entry
      // returns its stored text.
      if (entry.extracted || !entry.damage.empty())
        return entry.damage;
      if (entry.size > limit)
        Refuse(name + " unpacks to " + Bytes(entry.size) + ", a file of its kind may have " + Bytes(limit) +
               " at most");
      // The declared size is charged before unpacking, so a damaged entry still uses up its share.
      Charge(entry.size, name);

      const std::string temporary = fs::path(m_Folder).parent_path().string();
      std::uint64_t free = 0;
      // When the free space cannot be read, the check is skipped and the write itself reports a
      // full disk.
      if (FreeBytes(m_Folder, free) && free < entry.size)
        Refuse("the temporary folder " + temporary + " is full (" + name + " unpacks to " + Bytes(entry.size) +
               ", " + Bytes(free) + " are free)");

      unzFile zip = static_cast<unzFile>(m_File);
      const unz64_file_pos position{entry.position, entry.number};
      if (unzGoToFilePos64(zip, &position) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK)
        return entry.damage = name + " is damaged";
      const fs::path target = fs::path(m_Folder) / name;
      // O_EXCL and O_NOFOLLOW make the open fail on an existing file or link instead of writing
      // through it; mode 0600 limits the file to its owner.
      DescriptorCloser out{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
      if (out.descriptor < 0)
      {
        const int error = errno;
        unzCloseCurrentFile(zip);
        Refuse(name + " cannot be unpacked into the temporary folder " + temporary + ": " + std::strerror(error));
      }
      // The buffer belongs to the reader and is reused by every extraction.
      std::vector<char> &buffer = m_Buffer;
      buffer.resize(ChunkSize);
      std::uint64_t written = 0;
      bool intact = true;
      int writeError = 0;
      for (;;)
      {
        const int count = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned int>(buffer.size()));
        if (count < 0)
          intact = false;
        if (count <= 0)
          break;
        written += static_cast<std::uint64_t>(count);
        // Data beyond the declared size stops the read before that chunk is written, so the file
        // never grows past the size that was charged.
        if (written > entry.size)
        {
          intact = false;
          break;
        }
        writeError = WriteAll(out.descriptor, buffer.data(), static_cast<std::size_t>(count));
        if (writeError != 0)
          break;
      }
      // Closing the entry after a full read also reports a checksum mismatch.
      intact = unzCloseCurrentFile(zip) == UNZ_OK && intact;
      if (writeError == 0 && ::close(out.descriptor) != 0)
        writeError = errno;
      out.descriptor = -1;
      if (writeError != 0)
      {
        // A write failure refuses the whole scene, while bad data only marks this entry damaged
        // below.
        if (IsFullDisk(writeError))
          Refuse("the temporary folder " + temporary + " is full (" + name + " unpacks to " + Bytes(entry.size) +
                 ": " + std::strerror(writeError) + ")");
        Refuse(name + " cannot be unpacked into the temporary folder " + temporary + ": " + std::strerror(writeError));
      }
      if (!intact || written != entry.size)
      {
        std::error_code ignored;
        // The partial file is removed so that no truncated copy stays in the folder.
        fs::remove(target, ignored);
        return entry.damage = name + " is damaged";
      }
      entry.extracted = true;
      return {};
    }

    TemporaryFolder::TemporaryFolder()
    {
      // mkdtemp replaces the six trailing X's with a unique suffix and creates the folder with
      // owner-only access.
      std::string pattern = (fs::temp_directory_path() / "zelto-scene-XXXXXX").string();
      std::vector<char> text(pattern.begin(), pattern.end());
      text.push_back('\0');
      if (!mkdtemp(text.data()))
        mitkThrow() << "Cannot make a folder for the scene in the temporary folder "
                    << fs::temp_directory_path().string() << ": " << std::strerror(errno);
      m_Path = text.data();
    }

    TemporaryFolder::~TemporaryFolder()
    {
      std::error_code error;
      // Errors are ignored, because a destructor cannot report them.
      fs::remove_all(m_Path, error);
    }
  } // namespace SceneArchive
} // namespace mitk
