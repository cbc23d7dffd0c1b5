#include "ZeltoIONumbers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace Zelto
{
  namespace IO
  {
    std::string FormatDouble(double value)
    {
      char buffer[64];
      const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 17);
      return std::string(buffer, result.ptr);
    }

    std::optional<double> ParseFiniteDouble(const char *text)
    {
      if (!text)
        return std::nullopt;
      const char *first = text;
      const char *last = text + std::strlen(text);
      auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
      while (first < last && blank(*first))
        ++first;
      while (last > first && blank(last[-1]))
        --last;
      // from_chars takes no plus sign; one plus before the digits is the C form too.
      if (first < last && *first == '+' && first + 1 < last && first[1] != '-' && first[1] != '+')
        ++first;
      double value = 0;
      const auto result = std::from_chars(first, last, value, std::chars_format::general);
      if (first == last || result.ec != std::errc() || result.ptr != last || !std::isfinite(value))
        return std::nullopt;
      return value;
    }
  } // namespace IO
} // namespace Zelto
