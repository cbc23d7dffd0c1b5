#pragma once
// The data interactor of a selection-object node: in a 2D render window, dragging inside the
// object's outline moves the object in the window's plane, and dragging one of the handles on its
// outline (the midpoints of its sides along the object's two axes nearest to the plane) moves that
// side with the pointer, the opposite side staying where it is. HasBeenChanged is emitted on every step that
// changed the object, Unselected once when the button is released.

#include <mitkBoundingObject.h>
#include <mitkMapper.h>
#include <mitkPointerInteraction.h>

#include <QObject>

namespace Zelto
{
  namespace BoundingObject
  {
    class InteractorEmitter : public QObject, public mitk::DataInteractor, public mitk::PointerInteraction
    {
      Q_OBJECT

    public:
      mitkClassMacro(InteractorEmitter, mitk::DataInteractor);
      itkFactorylessNewMacro(Self);

      // Pick tolerance around a handle, in screen pixels.
      static constexpr double HandleTolerance = 6.0;
      // The smallest half-extent a resize leaves (millimetres).
      static constexpr double MinimumRadius = 0.5;

      bool HandlePointerEvent(const mitk::PointerEvent &event) override;

    signals:
      void HasBeenChanged(mitk::BoundingObject *object);
      void Unselected(mitk::BoundingObject *object);

    protected:
      InteractorEmitter() = default;
      ~InteractorEmitter() override = default;

    private:
      enum class Mode
      {
        None,
        Move,
        Resize
      };

      bool Press(const mitk::PointerEvent &event);
      void Move(const mitk::PointerEvent &event);

      Mode m_Mode = Mode::None;
      itk::SmartPointer<mitk::BoundingObject> m_Object;
      mitk::Point3D m_Last;
      // Resize: the object's axis (0..2), the side (+1 or -1) and where the opposite side stays.
      unsigned int m_Axis = 0;
      double m_Side = 1.0;
      mitk::Point3D m_Anchor;
      mitk::Point3D m_Press;
      double m_PressLength = 0.0;
      // How much smaller the outline is in the plane than through the centre (ellipsoids).
      double m_Shrink = 1.0;
    };
  } // namespace BoundingObject
} // namespace Zelto
