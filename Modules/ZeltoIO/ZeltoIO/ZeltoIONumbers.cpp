/*
 * Writes a double with std::to_chars, which does not depend on the locale, at 17 significant
 * digits so the text reads back to the same value. Reads a number back through mitk::TextToNumber
 * and rejects infinities and NaN.
 */
#include "ZeltoIONumbers.h"

#include <mitkNumberText.h>

#include <charconv>
#include <cmath>

namespace Zelto
{
  namespace IO
  {
    std::string FormatDouble(double value)
    {
      char buffer[64];
      // Seventeen significant digits plus sign, point and exponent fit easily in the 64-byte
      // buffer.
      const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 17);
      return std::string(buffer, result.ptr);
    }

    std::optional<double> ParseFiniteDouble(const char *text)
    {
      double value = 0;
      if (!mitk::TextToNumber(text, value) || !std::isfinite(value))
        return std::nullopt;
      return value;
    }
  } // namespace IO
} // namespace Zelto
