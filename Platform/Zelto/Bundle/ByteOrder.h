/*
 * Detects the host's byte order and reverses, in place, the bytes of float and double arrays that
 * are held in the other order.
 */
#pragma once
// Byte-order helpers of the tractogram file formats.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Zelto
{
  namespace Tractogram
  {
    inline bool HostIsLittleEndian()
    {
      const std::uint16_t one = 1;
      unsigned char first = 0;
      // Only a little-endian host stores the low byte of the value 1 first.
      std::memcpy(&first, &one, 1);
      return first == 1;
    }

    inline void SwapFloats(float *values, std::size_t count)
    {
      for (std::size_t i = 0; i < count; ++i)
      {
        std::uint32_t bits;
        // The swap is done on an integer copied with memcpy, so no float is read while its bytes
        // are reversed.
        std::memcpy(&bits, values + i, 4);
        bits = __builtin_bswap32(bits);
        std::memcpy(values + i, &bits, 4);
      }
    }

    inline void SwapDoubles(double *values, std::size_t count)
    {
      for (std::size_t i = 0; i < count; ++i)
      {
        std::uint64_t bits;
        std::memcpy(&bits, values + i, 8);
        bits = __builtin_bswap64(bits);
        std::memcpy(values + i, &bits, 8);
      }
    }
  } // namespace Tractogram
} // namespace Zelto
