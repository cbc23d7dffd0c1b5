#pragma once
// The colour helper shared by the tractogram's colour arrays (the library's own header).

#include <algorithm>

namespace mitk
{
  // A colour channel from 0 to 255 as a byte: rounded, clamped, 0 for NaN.
  inline unsigned char ColorByte(double value)
  {
    return value > 0.0 ? static_cast<unsigned char>(std::min(value, 255.0) + 0.5) : static_cast<unsigned char>(0);
  }
} // namespace mitk
