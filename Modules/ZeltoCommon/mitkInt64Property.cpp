/*
 * Implements the JSON form of the 64-bit integer properties. Both JsonToInteger64 overloads
 * forward to one template, ReadInteger, which switches on the JSON value's type and range-checks
 * before converting. UInt64Property uses the same overloads. Int64Property defaults to 0 and
 * writes itself as a signed JSON integer.
 */
#include "mitkInt64Property.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace mitk
{
  namespace detail
  {
    namespace
    {
      template <typename T>
      bool ReadInteger(const nlohmann::json &j, T &value)
      {
        // Digits plus sign must total 64. long long (63 + 1) and unsigned long long (64 + 0) pass,
        // and any narrower type fails to compile.
        static_assert(std::numeric_limits<T>::digits + std::is_signed_v<T> == 64, "64-bit integers only");
        using Json = nlohmann::json;
        switch (j.type())
        {
          case Json::value_t::boolean:
            // A boolean reads as 1 or 0.
            value = j.get<bool>() ? 1 : 0;
            return true;
          case Json::value_t::number_integer:
          {
            const auto number = j.get<std::int64_t>();
            // Every int64 fits a signed target, so only an unsigned target refuses: -5 is refused
            // rather than wrapped.
            if (std::is_unsigned_v<T> && number < 0)
              return false;
            value = static_cast<T>(number);
            return true;
          }
          case Json::value_t::number_unsigned:
          {
            const auto number = j.get<std::uint64_t>();
            // Only a signed target can overflow here: 2^63 exceeds its maximum and is refused,
            // while an unsigned target takes any uint64.
            if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
              return false;
            value = static_cast<T>(number);
            return true;
          }
          case Json::value_t::number_float:
          {
            // The range as doubles: [-2^63, 2^63) or [0, 2^64). Both bounds are exact, and NaN
            // fails the comparison.
            constexpr double lower = std::is_unsigned_v<T> ? 0.0 : -9223372036854775808.0;
            // Both bounds are powers of two and exact as doubles. The upper bound is exclusive
            // because 2^63 would overflow a signed target. Truncation makes -0.9 read as 0 for
            // signed. For unsigned, -0.5 fails the lower bound and is refused.
            constexpr double upper = std::is_unsigned_v<T> ? 18446744073709551616.0 : 9223372036854775808.0;
            const auto number = j.get<double>();
            if (!(number >= lower && number < upper))
              return false;
            value = static_cast<T>(number);
            return true;
          }
          default:
            // The same error code and message nlohmann's own get produces for a non-number.
            throw Json::type_error::create(302, std::string("type must be number, but is ") + j.type_name(), &j);
        }
      }
    } // namespace

    bool JsonToInteger64(const nlohmann::json &j, long long &value) { return ReadInteger(j, value); }
    bool JsonToInteger64(const nlohmann::json &j, unsigned long long &value) { return ReadInteger(j, value); }
  } // namespace detail

  Int64Property::Int64Property() : Superclass(0) {}
  Int64Property::Int64Property(const Int64Property &other) : Superclass(other) {}
  Int64Property::Int64Property(long long value) : Superclass(value) {}

  bool Int64Property::ToJSON(nlohmann::json &j) const
  {
    // Stored as a signed JSON integer, so FromJSON reads it back exactly.
    j = static_cast<std::int64_t>(GetValue());
    return true;
  }

  bool Int64Property::FromJSON(const nlohmann::json &j)
  {
    long long value = 0;
    if (!detail::JsonToInteger64(j, value))
      return false;
    SetValue(value);
    return true;
  }
} // namespace mitk
