#pragma once
// Numbers in files in the "C" form (a period as decimal separator) whatever the process or C++
// locale: formatted and parsed without consulting any locale, so no locale is ever switched.

#include <optional>
#include <string>

namespace Zelto
{
  namespace IO
  {
    // The text of printf's "%.17g" in the "C" locale.
    std::string FormatDouble(double value);
    // The whole text (surrounding blanks allowed) as a finite decimal number; nothing for an empty,
    // partly numeric, non-finite or out-of-range text.
    std::optional<double> ParseFiniteDouble(const char *text);
  } // namespace IO
} // namespace Zelto
