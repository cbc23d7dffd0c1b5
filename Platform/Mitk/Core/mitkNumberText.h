#pragma once
// Numbers as text in the "C" form (a period as decimal separator, no digit grouping), whatever
// the process's C or C++ locale: formatted and parsed without consulting any locale, so that no
// code ever needs to switch the global locale (which would race every other thread).
//  - integers in decimal; bool as "1" or "0";
//  - floating-point numbers in the shortest form that reads back to the same value ("2.5",
//    "0.1", "1e+20"), "inf", "-inf" and "nan" for the non-finite ones.
// Reading takes the whole text, blanks around it allowed, one leading '+' allowed (never on an
// unsigned type, which also refuses any '-'), and refuses empty, partly numeric and out-of-range
// text; floating-point text may be "inf", "infinity" or "nan" in any case, with a sign.

#include <charconv>
#include <cstring>
#include <string>
#include <system_error>
#include <type_traits>

namespace mitk
{
  template <class T>
  std::string NumberToText(T value)
  {
    static_assert(std::is_arithmetic_v<T>, "numbers only");
    if constexpr (std::is_same_v<T, bool>)
      return value ? "1" : "0";
    else
    {
      char buffer[64];
      const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
      return std::string(buffer, result.ptr);
    }
  }

  template <class T>
  bool TextToNumber(const char *text, T &value)
  {
    static_assert(std::is_arithmetic_v<T>, "numbers only");
    if (!text)
      return false;
    const char *first = text;
    const char *last = text + std::strlen(text);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (first < last && blank(*first))
      ++first;
    while (last > first && blank(last[-1]))
      --last;
    if (first == last)
      return false;
    if constexpr (std::is_same_v<T, bool>)
    {
      if (last - first != 1 || (*first != '0' && *first != '1'))
        return false;
      value = *first == '1';
      return true;
    }
    else
    {
      if constexpr (std::is_unsigned_v<T>)
      {
        if (*first == '-' || *first == '+')
          return false;
      }
      else if (*first == '+')
      {
        // from_chars takes no plus sign; one before the number is the C form too.
        ++first;
        if (first == last || *first == '-' || *first == '+')
          return false;
      }
      T parsed{};
      std::from_chars_result result;
      if constexpr (std::is_floating_point_v<T>)
        result = std::from_chars(first, last, parsed, std::chars_format::general);
      else
        result = std::from_chars(first, last, parsed, 10);
      if (result.ec != std::errc() || result.ptr != last)
        return false;
      value = parsed;
      return true;
    }
  }
} // namespace mitk
