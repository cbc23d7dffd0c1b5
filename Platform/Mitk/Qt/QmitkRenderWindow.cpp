#include "QmitkRenderWindow.h"

#include "mitkRenderingManager.h"

#include <itkCommand.h>

#include <vtkAutoInit.h>
#include <vtkCamera.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkMatrix4x4.h>
#include <vtkObjectFactory.h>
#include <vtkOpenGLState.h>
#include <vtkOpenGLVertexBufferObjectCache.h>
#include <vtkRenderer.h>

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

// The OpenGL implementations of VTK's rendering classes: without them vtkRenderer::New() and
// vtkRenderWindow::New() have nothing to create.
VTK_MODULE_INIT(vtkRenderingOpenGL2);

// The VTK side of the widget: draws only from the widget's paintGL, in the widget's context.
class QmitkRenderWindow::WidgetRenderWindow : public vtkGenericOpenGLRenderWindow
{
public:
  static WidgetRenderWindow *New();
  vtkTypeMacro(WidgetRenderWindow, vtkGenericOpenGLRenderWindow)

  QmitkRenderWindow *m_Widget = nullptr;

  // Outside paintGL a render becomes a repaint of the widget.
  void Render() override
  {
    if (m_Widget && !m_Widget->m_Painting)
    {
      m_Widget->update();
      return;
    }
    Superclass::Render();
  }

  void MakeCurrent() override
  {
    if (m_Widget)
      m_Widget->MakeContextCurrent();
  }

  bool IsCurrent() override
  {
    return m_Widget && m_Widget->context() && QOpenGLContext::currentContext() == m_Widget->context();
  }

protected:
  WidgetRenderWindow() = default;
  ~WidgetRenderWindow() override = default;
};

vtkStandardNewMacro(QmitkRenderWindow::WidgetRenderWindow);

namespace
{
  // The initialised windows of each context share group, the first one's cache the group's.
  std::map<const QOpenGLContextGroup *, std::vector<QmitkRenderWindow *>> &BufferGroups()
  {
    static std::map<const QOpenGLContextGroup *, std::vector<QmitkRenderWindow *>> groups;
    return groups;
  }
} // namespace

QmitkRenderWindow::QmitkRenderWindow(const QString &name,
                                     mitk::MapperSlotId id,
                                     mitk::SliceNavigationController::ViewDirection direction,
                                     QWidget *parent)
  : QOpenGLWidget(parent), m_RenderWindow(vtkSmartPointer<WidgetRenderWindow>::New())
{
  m_CrosshairPosition.Fill(0.0);
  m_Pan.Fill(0.0);

  m_RenderWindow->m_Widget = this;
  m_RenderWindow->SetReadyForRendering(false);
  m_RenderWindow->SetOwnContext(0);
  m_RenderWindow->SetMultiSamples(0);
  // At the end of a frame VTK copies its image into the framebuffer bound when the render began:
  // the widget's.
  m_RenderWindow->SetFrameBlitModeToBlitToCurrent();

  const QByteArray rendererName = name.toUtf8();
  m_Renderer = mitk::BaseRenderer::New(rendererName.constData(), m_RenderWindow, id);
  m_Renderer->GetSliceNavigationController()->SetDefaultViewDirection(direction);

  mitk::RenderingManager::GetInstance()->AddRenderWindow(m_RenderWindow);
  InstallRequestScheduler();

  setFocusPolicy(Qt::WheelFocus);
  setMinimumSize(16, 16);
}

QmitkRenderWindow::~QmitkRenderWindow()
{
  auto *manager = mitk::RenderingManager::GetInstance();
  QObject::disconnect(m_ContextConnection);

  // Free VTK's GL objects while their context still exists.
  if (context() && context()->isValid())
  {
    makeCurrent();
    m_RenderWindow->Finalize();
    doneCurrent();
  }
  LeaveBufferGroup();
  m_RenderWindow->m_Widget = nullptr;
  manager->RemoveRenderWindow(m_RenderWindow);
  m_Renderer = nullptr;
}

mitk::BaseRenderer *QmitkRenderWindow::GetRenderer() const
{
  return m_Renderer;
}

vtkRenderWindow *QmitkRenderWindow::GetRenderWindow() const
{
  return m_RenderWindow;
}

vtkRenderer *QmitkRenderWindow::GetVtkRenderer() const
{
  return m_Renderer->GetVtkRenderer();
}

mitk::SliceNavigationController *QmitkRenderWindow::GetSliceNavigationController() const
{
  return m_Renderer->GetSliceNavigationController();
}

bool QmitkRenderWindow::Is2D() const
{
  return m_Renderer->GetMapperID() == mitk::Standard2D;
}

void QmitkRenderWindow::SetViewDirection(mitk::SliceNavigationController::ViewDirection direction)
{
  GetSliceNavigationController()->SetDefaultViewDirection(direction);
  m_CameraPlaneTime = 0;
  mitk::RenderingManager::GetInstance()->RequestUpdate(m_RenderWindow);
}

mitk::SliceNavigationController::ViewDirection QmitkRenderWindow::GetViewDirection() const
{
  return GetSliceNavigationController()->GetDefaultViewDirection();
}

void QmitkRenderWindow::SetCrosshairPosition(const mitk::Point3D &position)
{
  m_CrosshairPosition = position;
  if (Is2D())
    GetSliceNavigationController()->SelectSliceByPoint(position);
  mitk::RenderingManager::GetInstance()->RequestUpdate(m_RenderWindow);
}

void QmitkRenderWindow::InstallRequestScheduler()
{
  // Once for the process: a pass over the rendering manager's requests on the next turn of the
  // event loop whenever the manager asks for one. Queued, because requests arrive in the middle of
  // other work and several of them make one pass; queued on the application, because a window
  // closed before the pass must not take the pass of the others with it. Our windows turn the
  // pass's renders into repaints.
  static const bool installed = [] {
    auto command = itk::CStyleCommand::New();
    command->SetCallback([](itk::Object *, const itk::EventObject &, void *) {
      if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(
          application, [] { mitk::RenderingManager::GetInstance()->ExecutePendingRequests(); },
          Qt::QueuedConnection);
    });
    mitk::RenderingManager::GetInstance()->AddObserver(mitk::RenderingRequestEvent(), command);
    return true;
  }();
  (void)installed;
}

void QmitkRenderWindow::MakeContextCurrent()
{
  // Binding again during a render would leave VTK's framebuffer incomplete.
  if (context() && QOpenGLContext::currentContext() != context())
    makeCurrent();
}

void QmitkRenderWindow::initializeGL()
{
  m_RenderWindow->SetReadyForRendering(true);
  m_RenderWindow->InitializeFromCurrentContext();
  m_RenderWindow->SetReadyForRendering(false);
  JoinBufferGroup();

  // Qt drops the context when the widget moves to another top-level window.
  QObject::disconnect(m_ContextConnection);
  m_ContextConnection = QObject::connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
    makeCurrent();
    m_RenderWindow->Finalize();
    doneCurrent();
    LeaveBufferGroup();
  });
}

void QmitkRenderWindow::JoinBufferGroup()
{
  LeaveBufferGroup();
  QOpenGLContextGroup *group = context() ? context()->shareGroup() : nullptr;
  if (!group)
    return;
  std::vector<QmitkRenderWindow *> &members = BufferGroups()[group];
  if (!members.empty())
    m_RenderWindow->GetState()->SetVBOCache(members.front()->m_RenderWindow->GetVBOCache());
  members.push_back(this);
  m_BufferGroup = group;
}

void QmitkRenderWindow::LeaveBufferGroup()
{
  if (!m_BufferGroup)
    return;
  auto found = BufferGroups().find(m_BufferGroup);
  m_BufferGroup = nullptr;
  if (found == BufferGroups().end())
    return;
  std::vector<QmitkRenderWindow *> &members = found->second;
  members.erase(std::remove(members.begin(), members.end(), this), members.end());
  m_RenderWindow->GetState()->SetVBOCache(vtkSmartPointer<vtkOpenGLVertexBufferObjectCache>::New());
  if (members.empty())
    BufferGroups().erase(found);
}

void QmitkRenderWindow::resizeGL(int width, int height)
{
  const qreal ratio = devicePixelRatioF();
  m_RenderWindow->SetSize(static_cast<int>(std::lround(width * ratio)), static_cast<int>(std::lround(height * ratio)));
}

void QmitkRenderWindow::paintGL()
{
  const qreal ratio = devicePixelRatioF();
  m_RenderWindow->SetSize(static_cast<int>(std::lround(width() * ratio)), static_cast<int>(std::lround(height() * ratio)));
  UpdateCameraToPlane();

  vtkOpenGLState *state = m_RenderWindow->GetState();
  state->Reset();
  state->Push();
  m_Painting = true;
  m_RenderWindow->SetReadyForRendering(true);
  // Prepares the renderer's props, renders and clears this window's pending request.
  mitk::RenderingManager::GetInstance()->ForceImmediateUpdate(m_RenderWindow);
  m_RenderWindow->SetReadyForRendering(false);
  m_Painting = false;
  state->Pop();
  ++m_RenderCount;
}

void QmitkRenderWindow::UpdateCameraToPlane()
{
  if (!Is2D())
    return;
  const mitk::PlaneGeometry *plane = m_Renderer->GetCurrentWorldPlaneGeometry();
  const QSize size(width(), height());
  if (!plane || (m_Renderer->GetCurrentWorldPlaneGeometryUpdateTime() == m_CameraPlaneTime && size == m_CameraSize))
    return;
  m_CameraPlaneTime = m_Renderer->GetCurrentWorldPlaneGeometryUpdateTime();
  m_CameraSize = size;

  // The plane is seen face on from the side the view's convention looks from, with the plane's
  // axis nearest to the convention's up pointing up: whatever the order and sense of the image's
  // axes, the patient shows as the convention says (see mitk::SliceNavigationController).
  const auto orientation = mitk::SliceNavigationController::GetViewOrientation(GetViewDirection());
  mitk::Vector3D look = plane->GetNormal();
  if (look * orientation.look < 0.0)
    look *= -1.0;
  mitk::Vector3D axes[2] = {plane->GetAxisVector(0), plane->GetAxisVector(1)};
  for (mitk::Vector3D &axis : axes)
    if (axis.GetNorm() > 0.0)
      axis.Normalize();
  const unsigned int upAxis = std::abs(axes[1] * orientation.up) >= std::abs(axes[0] * orientation.up) ? 1 : 0;
  mitk::Vector3D up = axes[upAxis];
  if (up * orientation.up < 0.0)
    up *= -1.0;
  const double sliceWidth = plane->GetExtentInMM(1 - upAxis);
  const double sliceHeight = plane->GetExtentInMM(upAxis);
  const double distance = std::max(1.0, 2.0 * std::max(sliceWidth, sliceHeight));

  const mitk::Point3D centre = plane->GetCenter() + m_Pan;
  vtkCamera *camera = m_Renderer->GetVtkRenderer()->GetActiveCamera();
  camera->ParallelProjectionOn();
  camera->SetFocalPoint(centre[0], centre[1], centre[2]);
  camera->SetPosition(centre[0] - distance * look[0], centre[1] - distance * look[1], centre[2] - distance * look[2]);
  camera->SetViewUp(up[0], up[1], up[2]);
  // The whole slice fits: its height into the window's height and its width into the window's
  // width (the parallel scale is half the height shown).
  const double aspect = size.width() > 0 && size.height() > 0 ? static_cast<double>(size.height()) / size.width() : 1.0;
  camera->SetParallelScale(0.5 * std::max(sliceHeight, sliceWidth * aspect) / m_Zoom);
  // Everything within 90 % of the camera's distance on either side of the plane: the slab of
  // streamlines in front, the image slices lying behind the plane (see mitk::ImageVtkMapper2D).
  camera->SetClippingRange(0.1 * distance, 1.9 * distance);
}

void QmitkRenderWindow::wheelEvent(QWheelEvent *event)
{
  mitk::SliceNavigationController *navigation = GetSliceNavigationController();
  const unsigned int count = navigation->GetSliceCount();
  if (!Is2D() || count == 0)
  {
    QOpenGLWidget::wheelEvent(event);
    return;
  }
  event->accept();

  // High-resolution wheels send fractions of a notch: collect them.
  m_WheelRemainder += event->angleDelta().y();
  const int steps = m_WheelRemainder / 120;
  m_WheelRemainder %= 120;
  if (steps == 0)
    return;

  const long target = std::clamp(static_cast<long>(navigation->GetSlicePosition()) + steps, 0L,
                                 static_cast<long>(count) - 1);
  navigation->SetSlicePosition(static_cast<unsigned int>(target));
  if (const mitk::PlaneGeometry *plane = navigation->GetCurrentPlaneGeometry())
    m_CrosshairPosition = plane->Project(m_CrosshairPosition);
  mitk::RenderingManager::GetInstance()->RequestUpdate(m_RenderWindow);
}

void QmitkRenderWindow::ZoomBy(double factor)
{
  if (!Is2D() || !(factor > 0.0) || !std::isfinite(factor))
    return;
  m_Zoom = std::clamp(m_Zoom * factor, 0.01, 100.0);
  m_CameraPlaneTime = 0;
  mitk::RenderingManager::GetInstance()->RequestUpdate(m_RenderWindow);
}

void QmitkRenderWindow::PanBy(const QPointF &pixels)
{
  if (!Is2D() || height() <= 0)
    return;
  UpdateCameraToPlane();
  vtkCamera *camera = m_Renderer->GetVtkRenderer()->GetActiveCamera();
  vtkMatrix4x4 *view = camera->GetViewTransformMatrix();
  const double mmPerPixel = 2.0 * camera->GetParallelScale() / height();
  // Dragging to the right moves the picture to the right: the camera goes the other way.
  for (int i = 0; i < 3; ++i)
    m_Pan[i] -= mmPerPixel * (pixels.x() * view->GetElement(0, i) - pixels.y() * view->GetElement(1, i));
  m_CameraPlaneTime = 0;
  mitk::RenderingManager::GetInstance()->RequestUpdate(m_RenderWindow);
}

void QmitkRenderWindow::ResetZoomAndPan()
{
  m_Zoom = 1.0;
  m_Pan.Fill(0.0);
  m_CameraPlaneTime = 0;
  mitk::RenderingManager::GetInstance()->RequestUpdate(m_RenderWindow);
}

mitk::Point3D QmitkRenderWindow::DisplayToWorld(const QPointF &position)
{
  const mitk::PlaneGeometry *plane = Is2D() ? m_Renderer->GetCurrentWorldPlaneGeometry() : nullptr;
  if (!plane || width() <= 0 || height() <= 0)
    return m_CrosshairPosition;
  UpdateCameraToPlane();
  vtkCamera *camera = m_Renderer->GetVtkRenderer()->GetActiveCamera();
  vtkMatrix4x4 *view = camera->GetViewTransformMatrix();
  // Parallel projection: the parallel scale is half the height of the view in millimetres.
  const double mmPerPixel = 2.0 * camera->GetParallelScale() / height();
  const double right = (position.x() - 0.5 * width()) * mmPerPixel;
  const double up = (0.5 * height() - position.y()) * mmPerPixel;
  double focal[3];
  camera->GetFocalPoint(focal);
  mitk::Point3D world;
  for (int i = 0; i < 3; ++i)
    world[i] = focal[i] + right * view->GetElement(0, i) + up * view->GetElement(1, i);
  return plane->Project(world);
}

QPointF QmitkRenderWindow::WorldToDisplay(const mitk::Point3D &world)
{
  if (!Is2D() || height() <= 0)
    return {};
  UpdateCameraToPlane();
  vtkCamera *camera = m_Renderer->GetVtkRenderer()->GetActiveCamera();
  vtkMatrix4x4 *view = camera->GetViewTransformMatrix();
  const double mmPerPixel = 2.0 * camera->GetParallelScale() / height();
  double focal[3];
  camera->GetFocalPoint(focal);
  double right = 0.0;
  double up = 0.0;
  for (int i = 0; i < 3; ++i)
  {
    right += (world[i] - focal[i]) * view->GetElement(0, i);
    up += (world[i] - focal[i]) * view->GetElement(1, i);
  }
  return {0.5 * width() + right / mmPerPixel, 0.5 * height() - up / mmPerPixel};
}
