#pragma once
// Re-initialises the render windows to the scene when the scene's bounds changed while the guard
// lived: made on the stack before a change that may move data (mirroring a tractogram, say), it
// compares the world bounds of the storage's visible data at its end with those at its start.

#include <mitkDataStorage.h>

#include <array>

namespace Zelto
{
  namespace Geometry
  {
    class ReinitOnBoundsChangeScopeGuard
    {
    public:
      explicit ReinitOnBoundsChangeScopeGuard(mitk::DataStorage *storage);
      ~ReinitOnBoundsChangeScopeGuard();
      ReinitOnBoundsChangeScopeGuard(const ReinitOnBoundsChangeScopeGuard &) = delete;
      ReinitOnBoundsChangeScopeGuard &operator=(const ReinitOnBoundsChangeScopeGuard &) = delete;

    private:
      // The bounds of the visible data; false when there is none.
      static bool SceneBounds(const mitk::DataStorage *storage, std::array<double, 6> &bounds);

      mitk::DataStorage::Pointer m_Storage;
      bool m_HadBounds = false;
      std::array<double, 6> m_Bounds{};
    };
  } // namespace Geometry
} // namespace Zelto
