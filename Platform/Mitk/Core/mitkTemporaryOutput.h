#pragma once
// Writing a file so that the file it replaces stays whole until the new one is: the new content
// goes to a fresh file beside the target (same folder, so that the final rename is atomic, and
// the same extension, so that writers choosing the format by the name choose the same one), and
// only a write that succeeds renames it over the target. A temporary file that is not committed
// is removed, so a failed or refused write leaves the folder as it was.

#include <functional>
#include <string>

namespace mitk
{
  class TemporaryOutput
  {
  public:
    // Creates the temporary file, empty, beside `target` (beside the file a symbolic link points
    // to, whether that file exists yet or not). An existing target's permissions are given to it.
    // A target that exists and is no regular file (a device, a pipe) is written directly. Throws
    // mitk::Exception naming the target and the cause when it is a folder, an existing target
    // this process may not write, or its folder takes no new file.
    explicit TemporaryOutput(const std::string &target);
    // Removes the temporary file unless it was committed.
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput &) = delete;
    TemporaryOutput &operator=(const TemporaryOutput &) = delete;

    // Where to write.
    const std::string &GetPath() const { return m_Path; }
    // The file that is replaced.
    const std::string &GetTarget() const { return m_Target; }
    // The message with every mention of the temporary file's path made a mention of the target.
    std::string InTermsOfTarget(const std::string &message) const;

    // Renames the temporary file over the target. Throws mitk::Exception naming the target when
    // the rename fails (the temporary file is then removed).
    void Commit();

  private:
    std::string m_Target;
    // The target, or the file it links to.
    std::string m_Destination;
    std::string m_Path;
    bool m_Committed = false;
  };

  // Why a writer that does not report its errors (ITK's NIfTI IO) may have left a file short:
  // the error text of appending more bytes to it (no space left on the device, a file size
  // limit, no permission to write it), or empty when it takes them. The bytes are appended: for
  // a temporary file that is removed afterwards.
  std::string WriteFailureCause(const std::string &path);

  // Runs `write` on a temporary file beside `target` and renames the result over the target when
  // it returns. When it throws, the temporary file is removed and the target is left untouched;
  // an itk::ExceptionObject (mitk::Exception included) comes out as an mitk::Exception whose text
  // names the target instead of the temporary file, other exceptions pass through as they are.
  void WriteReplacing(const std::string &target, const std::function<void(const std::string &path)> &write);
} // namespace mitk
