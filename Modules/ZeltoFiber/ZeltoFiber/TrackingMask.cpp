/*
 * Defines the mask's constructor, which binds the threshold by reference, and its defaulted
 * destructor.
 */
#include "TrackingMask.h"

namespace Zelto
{
  namespace Fiber
  {
    TrackingMask::TrackingMask(const float &threshold) : threshold(threshold) {}

    TrackingMask::~TrackingMask() = default;
  } // namespace Fiber
} // namespace Zelto
