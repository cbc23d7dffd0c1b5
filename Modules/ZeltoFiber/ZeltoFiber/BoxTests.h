#pragma once
// Tests on axis-aligned boxes given as bounds {xmin, xmax, ymin, ymax, zmin, zmax} (the library's
// own header).

namespace Zelto
{
  namespace Fiber
  {
    // Whether the two boxes share a point (touching counts).
    inline bool BoxesOverlap(const double a[6], const double b[6])
    {
      return a[0] <= b[1] && b[0] <= a[1] && a[2] <= b[3] && b[2] <= a[3] && a[4] <= b[5] && b[4] <= a[5];
    }

    // Whether the box `outer` holds the box `inner`.
    inline bool BoxHolds(const double outer[6], const double inner[6])
    {
      return outer[0] <= inner[0] && inner[1] <= outer[1] && outer[2] <= inner[2] && inner[3] <= outer[3] &&
             outer[4] <= inner[4] && inner[5] <= outer[5];
    }
  } // namespace Fiber
} // namespace Zelto
