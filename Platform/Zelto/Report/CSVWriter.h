#pragma once
// Comma-separated values: the caller writes the rows into `stream`, joining cells with
// `separator` (Cell() quotes a cell that needs it); Save() writes the text to a file.

#include "Document.h"

#include <sstream>
#include <string>

namespace Zelto
{
  namespace Report
  {
    class CSVWriter : public Document
    {
    public:
      // File-dialog filter of CSV files.
      static const char *const FILTER;

      explicit CSVWriter(char separator = ',');

      // The cell as it must be written: unchanged, or, when it holds the separator, a double
      // quote or a line end, between double quotes with each double quote doubled (RFC 4180).
      std::string Cell(const std::string &text) const;

      // Writes the text to a file beside `path` and renames it over `path` once it is whole: a
      // failed save (false, logged) leaves the file that was there as it was.
      bool Save(const std::string &path) const override;

      std::ostringstream stream;
      char separator;
    };
  } // namespace Report
} // namespace Zelto
