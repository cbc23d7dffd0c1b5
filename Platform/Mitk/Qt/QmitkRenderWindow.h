#pragma once
// A widget showing one renderer of the scene. VTK draws into the widget's own framebuffer through
// a render window that borrows the widget's OpenGL context. The window is registered with the
// rendering manager: update requests for it repaint the widget on the next turn of the event loop.
// 2D windows show the slice chosen by their slice navigation controller, seen as the radiological
// convention says (mitk::SliceNavigationController::GetViewOrientation) and fitted to the window,
// and scroll through the slices with the mouse wheel; every window keeps a crosshair position in
// world coordinates.
// Windows whose contexts share their OpenGL objects (the widgets of one top-level window) keep one
// cache of VTK's vertex buffers: data shown in several of them is held once in GL memory.

#include "mitkBaseRenderer.h"

#include <QOpenGLWidget>

class QOpenGLContextGroup;
class vtkRenderWindow;
class vtkRenderer;

class QmitkRenderWindow : public QOpenGLWidget
{
public:
  // A window whose renderer has the given name and mapper slot (mitk::Standard2D or
  // mitk::Standard3D); 2D windows look along the view direction.
  explicit QmitkRenderWindow(const QString &name,
                             mitk::MapperSlotId id = mitk::Standard2D,
                             mitk::SliceNavigationController::ViewDirection direction =
                               mitk::SliceNavigationController::Axial,
                             QWidget *parent = nullptr);
  ~QmitkRenderWindow() override;

  QmitkRenderWindow(const QmitkRenderWindow &) = delete;
  QmitkRenderWindow &operator=(const QmitkRenderWindow &) = delete;

  mitk::BaseRenderer *GetRenderer() const;
  vtkRenderWindow *GetRenderWindow() const;
  vtkRenderer *GetVtkRenderer() const;
  mitk::SliceNavigationController *GetSliceNavigationController() const;

  bool Is2D() const;
  void SetViewDirection(mitk::SliceNavigationController::ViewDirection direction);
  mitk::SliceNavigationController::ViewDirection GetViewDirection() const;

  // The world point the crosshair marks. In 2D windows setting it also moves to the slice through
  // it, and scrolling keeps it on the shown slice.
  void SetCrosshairPosition(const mitk::Point3D &position);
  mitk::Point3D GetCrosshairPosition() const { return m_CrosshairPosition; }

  // Zoom and pan of a 2D window, kept while scrolling through the slices: a factor above 1
  // enlarges, a pan moves the picture by widget pixels. Reset shows the whole plane again, fitted
  // to the window's width and height.
  void ZoomBy(double factor);
  void PanBy(const QPointF &pixels);
  void ResetZoomAndPan();
  double GetZoom() const { return m_Zoom; }
  // The world point shown at a widget position, on the shown plane (2D windows); the crosshair
  // position for 3D windows and before a plane is known.
  mitk::Point3D DisplayToWorld(const QPointF &position);
  // The widget position at which a world point is shown (2D windows).
  QPointF WorldToDisplay(const mitk::Point3D &world);

  // How many times VTK has drawn into the widget.
  unsigned long GetRenderCount() const { return m_RenderCount; }

protected:
  void initializeGL() override;
  void resizeGL(int width, int height) override;
  void paintGL() override;
  // One slice per wheel notch (120 eighths of a degree), forward for a positive angle.
  void wheelEvent(QWheelEvent *event) override;

private:
  class WidgetRenderWindow;

  // Makes the rendering manager's requests end in a pass on the next turn of the event loop, in
  // which a render outside paintGL becomes a repaint of the widget.
  static void InstallRequestScheduler();
  void UpdateCameraToPlane();
  void MakeContextCurrent();
  // Takes the vertex-buffer cache of the windows in the share group of the widget's context.
  void JoinBufferGroup();
  // Gives the window a cache of its own again (its context is gone or going).
  void LeaveBufferGroup();

  mitk::BaseRenderer::Pointer m_Renderer;
  vtkSmartPointer<WidgetRenderWindow> m_RenderWindow;
  mitk::Point3D m_CrosshairPosition;
  QMetaObject::Connection m_ContextConnection;
  unsigned long m_RenderCount = 0;
  // The plane and the widget size the 2D camera was last set up for.
  itk::ModifiedTimeType m_CameraPlaneTime = 0;
  QSize m_CameraSize;
  int m_WheelRemainder = 0;
  double m_Zoom = 1.0;
  mitk::Vector3D m_Pan;
  bool m_Painting = false;
  QOpenGLContextGroup *m_BufferGroup = nullptr;
};
