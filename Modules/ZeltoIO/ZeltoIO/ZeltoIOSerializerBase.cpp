/*
 * Writes and reads the files behind a scene's data nodes. Save picks a name with UniqueFileName,
 * which uses SafeHint, and writes through IOUtil::Save. It confirms a regular file exists, then
 * returns only that name for the scene to store. Load takes such a name back, rejects anything
 * that could point outside the directory, reads through IOUtil::Load and lets the caller's
 * predicate check the kind of data. Both report failures through the log and the error string and
 * return an empty result.
 */
#include "ZeltoIOSerializerBase.h"

#include <mitkIOUtil.h>
#include <mitkLog.h>

#include <filesystem>
#include <random>

namespace mitk
{
  namespace ZeltoIOSerializer
  {
    namespace fs = std::filesystem;

    namespace
    {
      bool IsSafe(char c)
      {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_';
      }
    } // namespace

    std::string SafeHint(const std::string &hint)
    {
      std::string safe = hint;
      for (char &c : safe)
        if (!IsSafe(c))
          c = '_';
      return safe;
    }

    std::string UniqueFileName(const std::string &directory, const std::string &hint, const std::string &extension)
    {
      static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
      // The generator is seeded once per thread from random_device and then reused for later names
      // in that thread.
      thread_local std::mt19937 random{std::random_device{}()};
      // sizeof(letters) counts the terminating null, so subtracting 2 gives 35, the index of the
      // last of the 36 letters and digits. Eight picks allow 36^8 names.
      std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof(letters)) - 2);
      const std::string tail = "_" + SafeHint(hint) + extension;
      for (;;)
      {
        std::string name;
        for (int i = 0; i < 8; ++i)
          name += letters[pick(random)];
        name += tail;
        std::error_code error;
        // The loop draws again only when the name is known to exist. Any error checking for it
        // ends the loop.
        if (!fs::exists(fs::path(directory) / name, error) && !error)
          return name;
        if (error)
          return name; // the save reports what is wrong with the directory
      }
    }

    std::string Save(const BaseData *data, const std::string &directory, const std::string &hint,
                     const std::string &extension, std::string &error)
    {
      const std::string name = UniqueFileName(directory, hint, extension);
      const std::string path = (fs::path(directory) / name).string();
      auto fail = [&](const std::string &cause)
      {
        MITK_ERROR("ZeltoIO") << " Error serializing object at " << static_cast<const void *>(data) << " to " << path
                              << ": " << cause;
        error = cause;
        return std::string();
      };
      try
      {
        IOUtil::Save(data, path);
      }
      catch (const std::exception &e)
      {
        return fail(e.what());
      }
      std::error_code ignored;
      // After a save that did not throw, this check makes sure a regular file actually exists at
      // the path before the name is returned.
      if (!fs::is_regular_file(path, ignored))
        return fail("no file was written");
      // Only the bare name is returned, so the scene refers to the file relative to its directory.
      return name;
    }

    BaseData::Pointer Load(const std::string &directory, const std::string &fileName,
                           const std::function<bool(const BaseData &)> &isExpected, const std::string &expected,
                           std::string &error)
    {
      const std::string path = (fs::path(directory) / fileName).string();
      auto fail = [&](const std::string &cause)
      {
        MITK_ERROR("ZeltoIO") << cause;
        error = cause;
        return BaseData::Pointer();
      };
      // The check rejects an empty name, "." and "..", and any name containing a forward or back
      // slash. The read therefore stays a direct child of the directory: "../x.bdo" and
      // "sub/x.bdo" both fail.
      const bool plain = !fileName.empty() && fileName != "." && fileName != ".." &&
                         fileName.find_first_of("/\\") == std::string::npos;
      if (!plain)
        return fail("Cannot read the scene file \"" + fileName + "\": it is not a file name of the scene folder");
      try
      {
        const auto data = IOUtil::Load(path);
        if (data.empty())
          return fail("Cannot read the scene file " + path + ": it holds no data");
        // A scene names the kind of each node's data; a file of another kind must not stand in for it.
        if (!data.front() || !isExpected(*data.front()))
          return fail("Cannot read the scene file " + path + ": it holds " +
                      (data.front() ? data.front()->GetNameOfClass() : "nothing") + " data, not " + expected);
        // Only the first data object of the file is used. Any further objects are ignored.
        return data.front();
      }
      catch (const std::exception &e)
      {
        return fail("Cannot read the scene file " + path + ": " + e.what());
      }
    }
  } // namespace ZeltoIOSerializer
} // namespace mitk
