/*
 * Reinitialises the views only when a scoped change altered the scene. The constructor records the
 * world bounds of the storage's visible data, and the destructor recomputes them and asks the
 * rendering manager to fit the views to them.
 */
#include "ReinitOnBoundsChangeScopeGuard.h"

#include "ZeltoGeometry.h"

#include <mitkLog.h>
#include <mitkRenderingManager.h>

#include <exception>

namespace Zelto
{
  namespace Geometry
  {
    ReinitOnBoundsChangeScopeGuard::ReinitOnBoundsChangeScopeGuard(mitk::DataStorage *storage) : m_Storage(storage)
    {
      if (m_Storage)
        m_HadBounds = SceneBounds(m_Storage, m_Bounds);
    }

    ReinitOnBoundsChangeScopeGuard::~ReinitOnBoundsChangeScopeGuard()
    {
      if (!m_Storage)
        return;
      // A destructor must not throw, so a failure to recompute or reinitialise is logged and
      // swallowed.
      try
      {
        std::array<double, 6> bounds{};
        const bool hasBounds = SceneBounds(m_Storage, bounds);
        // For example, nothing visible at the start and a node shown inside the scope gives
        // m_HadBounds false with bounds found, so the views are fitted. Nothing visible at the end
        // never reinitialises.
        if (hasBounds && (!m_HadBounds || bounds != m_Bounds))
          mitk::RenderingManager::GetInstance()->InitializeViewsByBoundingObjects(m_Storage);
      }
      catch (const std::exception &e)
      {
        MITK_ERROR("ZeltoGeometry") << "The views could not be re-initialised: " << e.what();
      }
    }

    bool ReinitOnBoundsChangeScopeGuard::SceneBounds(const mitk::DataStorage *storage, std::array<double, 6> &bounds)
    {
      const mitk::BaseGeometry::Pointer geometry = mitk::RenderingManager::ComputeBoundingGeometry3D(storage);
      if (!geometry)
        return false;
      bounds = GetBoundingBox(geometry);
      return true;
    }
  } // namespace Geometry
} // namespace Zelto
