#pragma once
// A node property holding an unsigned 64-bit integer.

#include <mitkGenericProperty.h>

namespace mitk
{
  // JSON: written as an unsigned integer. Read as Int64Property reads, into the unsigned range:
  // a negative number is refused (false, value unchanged), it never wraps.
  mitkDeclareGenericProperty(UInt64Property, unsigned long long, )
} // namespace mitk
