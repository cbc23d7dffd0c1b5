#pragma once
// A report built in memory and written to a file in one go.

#include <string>

namespace Zelto
{
  namespace Report
  {
    class Document
    {
    public:
      Document() = default;
      Document(const Document &) = delete;
      Document &operator=(const Document &) = delete;
      virtual ~Document();

      // Writes the document to the file at the path (UTF-8), replacing it. False, with the reason
      // in the log, when the file could not be written completely (an empty path included).
      virtual bool Save(const std::string &path) const = 0;
    };
  } // namespace Report
} // namespace Zelto
