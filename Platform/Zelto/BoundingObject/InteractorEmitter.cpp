#include "InteractorEmitter.h"

#include <mitkDataNode.h>
#include <mitkEllipsoid.h>
#include <mitkPlaneGeometry.h>
#include <mitkRenderingManager.h>

#include <algorithm>
#include <cmath>

namespace Zelto
{
  namespace BoundingObject
  {
    namespace
    {
      mitk::Vector3D Unit(mitk::Vector3D v)
      {
        const double norm = v.GetNorm();
        if (norm > 0.0)
          v /= norm;
        return v;
      }

      double Dot(const mitk::Vector3D &a, const mitk::Vector3D &b)
      {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
      }
    } // namespace

    bool InteractorEmitter::HandlePointerEvent(const mitk::PointerEvent &event)
    {
      switch (event.type)
      {
        case mitk::PointerEvent::Press:
          return Press(event);
        case mitk::PointerEvent::Move:
          Move(event);
          return true;
        case mitk::PointerEvent::Release:
          if (m_Mode != Mode::None)
          {
            m_Mode = Mode::None;
            itk::SmartPointer<mitk::BoundingObject> object = m_Object;
            m_Object = nullptr;
            emit Unselected(object);
            // What the release changed (a precise selection, say) is drawn too.
            mitk::RenderingManager::GetInstance()->RequestUpdateAll();
          }
          return true;
      }
      return false;
    }

    bool InteractorEmitter::Press(const mitk::PointerEvent &event)
    {
      m_Mode = Mode::None;
      m_Object = nullptr;
      mitk::DataNode *node = GetDataNode();
      auto *object = node ? dynamic_cast<mitk::BoundingObject *>(node->GetData()) : nullptr;
      if (!object || !event.plane)
        return false;
      const mitk::BaseGeometry *geometry = object->GetGeometry();
      const mitk::Point3D centre = geometry->GetOrigin();
      const mitk::Vector3D normal = Unit(event.plane->GetNormal());
      const mitk::Vector3D radii = geometry->GetSpacing();

      // The object's axis nearest to the plane's normal crosses the plane; the other two lie (about)
      // in it and carry the handles.
      unsigned int across = 0;
      double best = -1.0;
      mitk::Vector3D axes[3];
      for (unsigned int i = 0; i < 3; ++i)
      {
        axes[i] = Unit(geometry->GetMatrixColumn(i));
        const double alignment = std::abs(Dot(axes[i], normal));
        if (alignment > best)
        {
          best = alignment;
          across = i;
        }
      }
      // Where the plane cuts the object, relative to its extent across the plane.
      const double offset = Dot(event.world - centre, axes[across]) / std::max(radii[across], 1e-12);
      if (std::abs(offset) > 1.0)
        return false;
      // An ellipsoid's outline shrinks away from its centre; a box's does not.
      const double shrink = dynamic_cast<mitk::Ellipsoid *>(object) ? std::sqrt(1.0 - offset * offset) : 1.0;

      const mitk::Point3D centreInPlane = event.plane->Project(centre);
      const double tolerance = HandleTolerance * event.mmPerPixel;
      for (unsigned int i = 0; i < 3; ++i)
      {
        if (i == across)
          continue;
        for (double side : {1.0, -1.0})
        {
          const mitk::Point3D handle = centreInPlane + axes[i] * (side * radii[i] * shrink);
          if ((event.world - handle).GetNorm() <= tolerance)
          {
            m_Mode = Mode::Resize;
            m_Axis = i;
            m_Side = side;
            m_Anchor = centre - axes[i] * (side * radii[i]);
            m_PressLength = 2.0 * radii[i];
            m_Shrink = std::max(shrink, 1e-3);
            m_Press = event.world;
            m_Object = object;
            m_Last = event.world;
            return true;
          }
        }
      }
      if (!object->IsInside(event.world))
        return false;
      m_Mode = Mode::Move;
      m_Object = object;
      m_Last = event.world;
      return true;
    }

    void InteractorEmitter::Move(const mitk::PointerEvent &event)
    {
      if (m_Mode == Mode::None || !m_Object)
        return;
      mitk::BaseGeometry *geometry = m_Object->GetGeometry();
      if (m_Mode == Mode::Move)
      {
        // Within the plane only: the pointer stays on it.
        mitk::Vector3D delta = event.world - m_Last;
        if (event.plane)
        {
          const mitk::Vector3D normal = Unit(event.plane->GetNormal());
          delta -= normal * Dot(delta, normal);
        }
        m_Last = event.world;
        if (delta.GetNorm() == 0.0)
          return;
        geometry->SetOrigin(geometry->GetOrigin() + delta);
      }
      else
      {
        const mitk::Vector3D axis = Unit(geometry->GetMatrixColumn(m_Axis));
        // The side follows the pointer's travel along the axis, so that the outline stays under it.
        const double travel = m_Side * Dot(event.world - m_Press, axis) / m_Shrink;
        const double length = std::max(m_PressLength + travel, 2.0 * MinimumRadius);
        mitk::Vector3D radii = geometry->GetSpacing();
        const mitk::Point3D centre = m_Anchor + axis * (m_Side * 0.5 * length);
        if (radii[m_Axis] == 0.5 * length && centre == geometry->GetOrigin())
          return;
        radii[m_Axis] = 0.5 * length;
        geometry->SetSpacing(radii);
        geometry->SetOrigin(centre);
        m_Last = event.world;
      }
      m_Object->Modified();
      emit HasBeenChanged(m_Object);
      // The object moved in every window, and whatever follows it (a selection, tracked
      // streamlines) changed with it: all windows draw again.
      mitk::RenderingManager::GetInstance()->RequestUpdateAll();
    }
  } // namespace BoundingObject
} // namespace Zelto
