#pragma once
// The part of the workbench that shows the render windows, as views see it: the windows by name
// ("axial", "sagittal", "coronal", "3d") and the crosshair position shared by them.

#include "mitkPoint.h"

#include <QHash>
#include <QString>

class QmitkRenderWindow;

namespace mitk
{
  class IRenderWindowPart
  {
  public:
    virtual ~IRenderWindowPart() = default;

    // The world position the crosshair marks (millimetres).
    virtual Point3D GetSelectedPosition() const = 0;
    // Moves the crosshair, and the 2D windows to the slices through it.
    virtual void SetSelectedPosition(const Point3D &position) = 0;

    virtual QHash<QString, QmitkRenderWindow *> GetQmitkRenderWindows() const = 0;
    // The window of that name, or null.
    virtual QmitkRenderWindow *GetQmitkRenderWindow(const QString &name) const = 0;
    // The window the user worked in last (the axial one at first).
    virtual QmitkRenderWindow *GetActiveQmitkRenderWindow() const = 0;
  };
} // namespace mitk
