#pragma once
// The mask grid of the tracker: one float per voxel and the threshold a voxel must exceed.

#include "Glyph.h"

namespace Zelto
{
  namespace Fiber
  {
    class TrackingMask : public Glyph<float, 3, RawMemoryLoader<float, 3>, float>
    {
    public:
      // An empty grid bound to `threshold` for good: a change of the referenced value applies to
      // the next query.
      explicit TrackingMask(const float &threshold);
      // The threshold must outlive the grid.
      explicit TrackingMask(const float &&threshold) = delete;
      ~TrackingMask() override;

      // Whether the entry at `offset` exists and is strictly greater than the threshold.
      bool WithinMapThreshold(unsigned long offset) const
      {
        return offset < values.size() && values[offset] > threshold;
      }

      const float &threshold;
    };
  } // namespace Fiber
} // namespace Zelto
