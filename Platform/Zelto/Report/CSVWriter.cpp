/*
 * Writes CSV text built by the caller in the stream. Cell() quotes a field only when it holds the
 * separator, a double quote, a carriage return or a line feed. Save() writes the text to a
 * temporary output beside the target and commits it once writing and closing have both succeeded.
 * Every failure is logged and answered false.
 */
#include "CSVWriter.h"

#include <mitkLog.h>
#include <mitkTemporaryOutput.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace Zelto
{
  namespace Report
  {
    // The out-of-line definition gives the abstract base's virtual destructor a single home.
    Document::~Document() = default;

    const char *const CSVWriter::FILTER = "CSV files (*.csv)";

    CSVWriter::CSVWriter(char separator) : separator(separator) {}

    std::string CSVWriter::Cell(const std::string &text) const
    {
      // The final '\0' ends the character set, which find_first_of reads as a C string. Any other
      // character, the separator included, is searched for.
      const char special[] = {separator, '"', '\n', '\r', '\0'};
      if (text.find_first_of(special) == std::string::npos)
        return text;
      std::string quoted;
      quoted.reserve(text.size() + 2);
      quoted += '"';
      // Each double quote is written twice. For example, say "hi" becomes "say ""hi""" with the
      // enclosing quotes.
      for (char c : text)
      {
        if (c == '"')
          quoted += '"';
        quoted += c;
      }
      quoted += '"';
      return quoted;
    }

    bool CSVWriter::Save(const std::string &path) const
    {
      if (path.empty())
      {
        MITK_WARN("ZeltoReport") << "CSV not written: no file name";
        return false;
      }
      // The file it replaces stays whole until the new one is.
      std::optional<mitk::TemporaryOutput> output;
      try
      {
        // Construction can throw, for example for a folder that does not exist, and that is
        // answered false.
        output.emplace(path);
      }
      catch (const std::exception &error)
      {
        MITK_WARN("ZeltoReport") << "CSV not written: " << error.what();
        return false;
      }
      // Binary mode writes the stream's bytes unchanged, so line ends are not translated.
      std::FILE *file = std::fopen(output->GetPath().c_str(), "wb");
      if (!file)
      {
        MITK_WARN("ZeltoReport") << "CSV not written to " << path << ": " << std::strerror(errno);
        return false;
      }
      const std::string text = stream.str();
      const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
      // errno is kept now because fclose may overwrite it.
      const int writeError = written ? 0 : errno;
      const bool closed = std::fclose(file) == 0;
      if (!written || !closed)
      {
        MITK_WARN("ZeltoReport") << "CSV not written completely to " << path << ": "
                                 << std::strerror(written ? errno : writeError);
        return false;
      }
      try
      {
        // The target is replaced only here, after the text is fully on disk.
        output->Commit();
      }
      catch (const std::exception &error)
      {
        MITK_WARN("ZeltoReport") << "CSV not written: " << error.what();
        return false;
      }
      return true;
    }
  } // namespace Report
} // namespace Zelto
