#pragma once
// A node property holding a signed 64-bit integer.

#include <mitkGenericProperty.h>

namespace mitk
{
  namespace detail
  {
    // The JSON reading of the 64-bit integer properties: true, with the value, for a boolean or a
    // number within the type's range (floating point truncated toward zero); false, leaving value
    // alone, for a number outside the range or NaN. Other JSON types throw nlohmann's type_error 302.
    bool JsonToInteger64(const nlohmann::json &j, long long &value);
    bool JsonToInteger64(const nlohmann::json &j, unsigned long long &value);
  } // namespace detail

  // JSON: written as a signed integer. Read from a boolean (0 or 1), an integer or a
  // floating-point number (truncated toward zero); a number outside the 64-bit range, or NaN,
  // is refused (false, value unchanged). Any other JSON type throws the JSON library's type
  // error 302 ("type must be number, but is ...").
  mitkDeclareGenericProperty(Int64Property, long long, )
} // namespace mitk
