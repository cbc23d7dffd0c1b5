/*
 * Implements the unsigned 64-bit integer property. It reads through the JsonToInteger64 overloads
 * declared with Int64Property and writes an unsigned JSON integer, so values above 2^63 - 1
 * round-trip exactly.
 */
#include "mitkUInt64Property.h"

#include "mitkInt64Property.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace mitk
{
  UInt64Property::UInt64Property() : Superclass(0) {}
  UInt64Property::UInt64Property(const UInt64Property &other) : Superclass(other) {}
  UInt64Property::UInt64Property(unsigned long long value) : Superclass(value) {}

  bool UInt64Property::ToJSON(nlohmann::json &j) const
  {
    j = static_cast<std::uint64_t>(GetValue());
    return true;
  }

  bool UInt64Property::FromJSON(const nlohmann::json &j)
  {
    unsigned long long value = 0;
    // On a refused number the current value is kept.
    if (!detail::JsonToInteger64(j, value))
      return false;
    SetValue(value);
    return true;
  }
} // namespace mitk
