#pragma once
// Mouse interaction with data in the 2D render windows. A node's data interactor that also
// derives from PointerInteraction is offered the left button's presses in the 2D windows showing
// the node, top-most node first, before the crosshair takes them. An interactor that takes a press
// gets the moves until the release, and the release.

#include "mitkPoint.h"

namespace mitk
{
  class BaseRenderer;
  class PlaneGeometry;

  struct PointerEvent
  {
    enum Type
    {
      Press,
      Move,
      Release
    };
    Type type = Press;
    // The point under the pointer, on the window's plane (millimetres).
    Point3D world;
    const BaseRenderer *renderer = nullptr;
    const PlaneGeometry *plane = nullptr;
    // The size of a screen pixel on the plane (millimetres), for pick tolerances.
    double mmPerPixel = 1.0;
  };

  class PointerInteraction
  {
  public:
    virtual ~PointerInteraction() = default;
    // For a press: true takes the drag. The answer for moves and releases is not used.
    virtual bool HandlePointerEvent(const PointerEvent &event) = 0;
  };
} // namespace mitk
