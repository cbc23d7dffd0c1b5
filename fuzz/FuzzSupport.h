#pragma once
// What every fuzz target needs around its reader: a finding that ends the process with a message
// (so the fuzzer or the replay program reports the input), and a private folder for the file the
// input becomes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace Zelto::Fuzz
{
  [[noreturn]] inline void Finding(const std::string &what)
  {
    std::fprintf(stderr, "FUZZ FINDING: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
  }

  // A folder of its own under the system's temporary folder, named <prefix>-XXXXXX, removed with
  // all it holds when this goes.
  class TemporaryFolder
  {
  public:
    explicit TemporaryFolder(const char *prefix)
    {
      std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
      if (!mkdtemp(pattern.data()))
        Finding("cannot make a temporary folder");
      m_Path = pattern;
    }
    ~TemporaryFolder()
    {
      std::error_code ignored;
      std::filesystem::remove_all(m_Path, ignored);
    }
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    const std::filesystem::path &Path() const { return m_Path; }

  private:
    std::filesystem::path m_Path;
  };

  // The input's bytes as the file at `path`, replacing what was there.
  inline void WriteInput(const std::filesystem::path &path, const std::uint8_t *data, std::size_t size)
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    if (!file)
      Finding("cannot write " + path.string());
  }
} // namespace Zelto::Fuzz
