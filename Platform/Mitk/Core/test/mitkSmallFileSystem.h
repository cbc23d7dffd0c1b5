#pragma once
// A full disk for the tests of what writes and unpacks files: a file system of its own, a few
// kilobytes large (tmpfs), mounted on a fresh folder while the object lives. Mounting needs root
// (CI runs as root); where it is refused, Mounted() is false and Why() says why, for the test to
// skip itself with.

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace mitk
{
  namespace test
  {
    class SmallFileSystem
    {
    public:
      explicit SmallFileSystem(std::size_t kilobytes)
      {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelto-small-fs-XXXXXX").string();
        std::vector<char> text(pattern.begin(), pattern.end());
        text.push_back('\0');
        if (!::mkdtemp(text.data()))
        {
          m_Why = std::string("no folder to mount on: ") + std::strerror(errno);
          return;
        }
        m_Path = text.data();
        const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0755";
        if (::mount("tmpfs", m_Path.c_str(), "tmpfs", 0, options.c_str()) != 0)
          m_Why = std::string("a small file system cannot be mounted (") + std::strerror(errno) +
                  "); the test needs root";
        else
          m_Mounted = true;
      }

      ~SmallFileSystem()
      {
        if (m_Mounted)
          ::umount2(m_Path.c_str(), MNT_DETACH);
        if (!m_Path.empty())
          ::rmdir(m_Path.c_str());
      }

      SmallFileSystem(const SmallFileSystem &) = delete;
      SmallFileSystem &operator=(const SmallFileSystem &) = delete;

      bool Mounted() const { return m_Mounted; }
      const std::string &Why() const { return m_Why; }
      const std::string &Path() const { return m_Path; }

      // Makes the file system read only; false when it cannot.
      bool MakeReadOnly() { return ::mount(nullptr, m_Path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

    private:
      std::string m_Path;
      std::string m_Why;
      bool m_Mounted = false;
    };

    // Points the temporary folder (TMPDIR) somewhere else while the object lives.
    class TemporaryFolderAt
    {
    public:
      explicit TemporaryFolderAt(const std::string &path)
      {
        if (const char *previous = std::getenv("TMPDIR"))
          m_Previous = previous;
        m_HadPrevious = std::getenv("TMPDIR") != nullptr;
        ::setenv("TMPDIR", path.c_str(), 1);
      }
      ~TemporaryFolderAt()
      {
        if (m_HadPrevious)
          ::setenv("TMPDIR", m_Previous.c_str(), 1);
        else
          ::unsetenv("TMPDIR");
      }
      TemporaryFolderAt(const TemporaryFolderAt &) = delete;
      TemporaryFolderAt &operator=(const TemporaryFolderAt &) = delete;

    private:
      std::string m_Previous;
      bool m_HadPrevious = false;
    };
  } // namespace test
} // namespace mitk
