#pragma once
// The workbench's four render windows in a 2 x 2 grid: axial, sagittal and coronal slices and a 3D
// view, with a crosshair shared by them. In a 2D window the left button puts the crosshair where
// it is pressed and drags it (the other 2D windows follow to the slices through it) unless a node's
// interactor takes the press (mitk::PointerInteraction), the wheel
// scrolls through the slices, the middle button pans and the right button zooms (drag up to
// enlarge). In the 3D window the left button turns the camera. When the rendering manager
// initialises the views, zoom and pan are reset, the crosshair goes to the centre and the 3D
// camera looks at the data from the front, fitted to it, again whenever the 3D window changes size
// until the user turns it. The 2D windows follow the radiological convention
// (mitk::SliceNavigationController::GetViewOrientation).

#include "mitkIRenderWindowPart.h"

#include <QPointF>
#include <QWidget>

#include <itkObject.h>
#include <vtkSmartPointer.h>

#include <array>

class QmitkRenderWindow;
class vtkActor2D;
class vtkPoints;
class vtkPolyData;

namespace mitk
{
  class DataStorage;
  class PointerInteraction;
} // namespace mitk

class QmitkRenderWindowPart : public QWidget, public mitk::IRenderWindowPart
{
  Q_OBJECT

public:
  explicit QmitkRenderWindowPart(QWidget *parent = nullptr);
  ~QmitkRenderWindowPart() override;

  // Every window shows the nodes of this storage.
  void SetDataStorage(mitk::DataStorage *storage);

  mitk::Point3D GetSelectedPosition() const override { return m_Position; }
  void SetSelectedPosition(const mitk::Point3D &position) override;
  QHash<QString, QmitkRenderWindow *> GetQmitkRenderWindows() const override;
  QmitkRenderWindow *GetQmitkRenderWindow(const QString &name) const override;
  QmitkRenderWindow *GetActiveQmitkRenderWindow() const override { return m_Active; }

  // Moves the 2D windows to the slices nearest to the position and the crosshair to where they
  // meet (mitk::IRenderWindowPart).
  // In the order axial, sagittal, coronal, 3d.
  std::array<QmitkRenderWindow *, 4> GetWindows() const { return m_Windows; }

signals:
  void SelectedPositionChanged(const mitk::Point3D &position);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  enum class Drag
  {
    None,
    Crosshair,
    Pan,
    Zoom,
    Rotate,
    Interactor
  };

  void ViewsInitialized();
  // Fits the 3D window's camera to the geometry the views were initialised on, for the window's
  // present size; nothing once the user has turned the camera since.
  void Fit3DCamera();
  // Offers a press to the interactors of the nodes the window shows; true when one took it.
  bool OfferPress(QmitkRenderWindow *window, const QPointF &position);
  void SendToInteractor(QmitkRenderWindow *window, const QPointF &position, int type);
  void UpdateCrosshairLines();

  std::array<QmitkRenderWindow *, 4> m_Windows{};
  std::array<vtkSmartPointer<vtkPolyData>, 3> m_CrosshairLines;
  std::array<vtkSmartPointer<vtkActor2D>, 3> m_CrosshairActors;
  QmitkRenderWindow *m_Active = nullptr;
  mitk::Point3D m_Position;
  Drag m_Drag = Drag::None;
  QPointF m_LastMouse;
  unsigned long m_InitializedTag = 0;
  // The 3D camera shows the initialised geometry whole (kept so when the window is resized).
  bool m_Fit3D = false;
  // The interactor holding the drag and its node (kept while the drag lasts).
  mitk::PointerInteraction *m_Interactor = nullptr;
  itk::SmartPointer<itk::Object> m_InteractorNode;
};
