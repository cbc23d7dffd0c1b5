/*
 * Writes a file in full beside its target and then renames it over the target, so the target is
 * either left as it was or replaced whole. TemporaryOutput resolves links and creates a uniquely
 * named hidden file in the target's folder. On Commit it renames that file over the destination;
 * otherwise its destructor removes it. WriteReplacing wraps a write function in this, and
 * WriteFailureCause probes a file for the error that stopped a write.
 */
#include "mitkTemporaryOutput.h"

#include "mitkException.h"
#include "mitkSceneArchive.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mitk
{
  namespace
  {
    // "tracts.trk" -> ("tracts", ".trk"); "anatomy.nii.gz" -> ("anatomy", ".nii.gz"); a leading
    // dot belongs to the stem.
    std::pair<std::string, std::string> SplitExtension(const std::string &name)
    {
      // Searching from index 1 keeps a leading dot in the stem: ".bashrc" gives (".bashrc", "")
      // and ".a.txt" gives (".a", ".txt").
      const std::size_t dot = name.find('.', 1);
      if (dot == std::string::npos)
        return {name, std::string()};
      return {name.substr(0, dot), name.substr(dot)};
    }

    std::string RandomTag()
    {
      static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
      thread_local std::mt19937 generator(std::random_device{}());
      // sizeof is 63 with the terminating zero, so indices run from 0 to 61 over the 62 letters.
      std::uniform_int_distribution<std::size_t> pick(0, sizeof(letters) - 2);
      std::string tag(8, ' ');
      for (char &c : tag)
        c = letters[pick(generator)];
      return tag;
    }
  } // namespace

  TemporaryOutput::TemporaryOutput(const std::string &target) : m_Target(target)
  {
    namespace fs = std::filesystem;
    fs::path place(target);
    std::error_code error;
    // Replace the file a link points to, not the link, also when that file is yet to be made.
    for (int hops = 0; hops < 40 && fs::is_symlink(place, error); ++hops)
    {
      const fs::path to = fs::read_symlink(place, error);
      if (error)
        break;
      place = to.is_absolute() ? to : place.parent_path() / to;
    }
    if (const fs::path resolved = fs::weakly_canonical(place, error); !error)
      place = resolved;
    if (place.filename().empty() || fs::is_directory(place, error))
      mitkThrow() << "Cannot write " << target << ": it is a folder";
    struct stat existing;
    const bool exists = ::stat(place.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode))
    {
      // A device or a pipe is written as it is: it cannot be replaced.
      m_Path = m_Destination = place.string();
      // Marked committed, so the destructor never removes the device or pipe and Commit does
      // nothing.
      m_Committed = true;
      return;
    }
    // A file this process may not write is not replaced either (root writes any).
    if (exists && ::faccessat(AT_FDCWD, place.c_str(), W_OK, AT_EACCESS) != 0)
      mitkThrow() << "Cannot write " << target << ": " << std::strerror(errno);

    const auto [stem, extension] = SplitExtension(place.filename().string());
    const fs::path folder = place.parent_path();
    // O_EXCL makes creation fail when the name exists, so no existing file is taken over. A taken
    // name is retried with a new tag, up to 100 times.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
      // For "tracts.trk" this is ".tracts.tmp-" plus eight letters and ".trk", in the target's
      // folder, so the rename stays within one file system.
      const fs::path candidate = folder / ("." + stem + ".tmp-" + RandomTag() + extension);
      const int descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (descriptor < 0)
      {
        if (errno == EEXIST)
          continue;
        mitkThrow() << "Cannot write " << target << ": " << std::strerror(errno);
      }
      if (exists)
      {
        // best effort: a file system without modes keeps the default ones
        const int kept = ::fchmod(descriptor, existing.st_mode & 07777);
        static_cast<void>(kept);
      }
      ::close(descriptor);
      m_Path = candidate.string();
      m_Destination = place.string();
      return;
    }
    mitkThrow() << "Cannot write " << target << ": no free name for a temporary file beside it";
  }

  TemporaryOutput::~TemporaryOutput()
  {
    if (!m_Committed && !m_Path.empty())
      std::remove(m_Path.c_str());
  }

  std::string TemporaryOutput::InTermsOfTarget(const std::string &message) const
  {
    std::string text = message;
    if (m_Path.empty())
      return text;
    // The search resumes after the inserted target, so the replacement itself is not searched
    // again.
    for (std::size_t at = text.find(m_Path); at != std::string::npos; at = text.find(m_Path, at + m_Target.size()))
      text.replace(at, m_Path.size(), m_Target);
    return text;
  }

  void TemporaryOutput::Commit()
  {
    // The two paths are equal only for a device or pipe that is written in place.
    if (m_Path == m_Destination)
      return;
    if (std::rename(m_Path.c_str(), m_Destination.c_str()) != 0)
      mitkThrow() << "Cannot write " << m_Target << ": " << std::strerror(errno);
    m_Committed = true;
  }

  std::string WriteFailureCause(const std::string &path)
  {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (descriptor < 0)
      return std::strerror(errno);
    // Appends 64 KiB of zeros and syncs them, so a full disk or a failing device shows up as an
    // errno. The file grows by that much.
    const std::vector<char> zeros(1 << 16, '\0');
    int cause = SceneArchive::WriteAll(descriptor, zeros.data(), zeros.size());
    if (cause == 0 && ::fsync(descriptor) != 0)
      cause = errno;
    if (::close(descriptor) != 0 && cause == 0)
      cause = errno;
    return cause == 0 ? std::string() : std::strerror(cause);
  }

  void WriteReplacing(const std::string &target, const std::function<void(const std::string &path)> &write)
  {
    TemporaryOutput output(target);
    try
    {
      // A throwing write skips Commit, so the destructor removes the temporary file and the target
      // is untouched.
      write(output.GetPath());
    }
    catch (const itk::ExceptionObject &error)
    {
      mitkThrow() << output.InTermsOfTarget(error.GetDescription());
    }
    output.Commit();
  }
} // namespace mitk
