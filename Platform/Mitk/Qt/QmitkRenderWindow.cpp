#include "QmitkRenderWindow.h"

#include "mitkRenderingManager.h"

#include <itkCommand.h>

#include <vtkAutoInit.h>
#include <vtkCamera.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkObjectFactory.h>
#include <vtkOpenGLState.h>
#include <vtkRenderer.h>

#include <QOpenGLContext>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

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

QmitkRenderWindow::QmitkRenderWindow(const QString &name,
                                     mitk::MapperSlotId id,
                                     mitk::SliceNavigationController::ViewDirection direction,
                                     QWidget *parent)
  : QOpenGLWidget(parent), m_RenderWindow(vtkSmartPointer<WidgetRenderWindow>::New())
{
  m_CrosshairPosition.Fill(0.0);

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

  auto *manager = mitk::RenderingManager::GetInstance();
  manager->AddRenderWindow(m_RenderWindow);
  // The first request after an idle spell: carry out every pending request on the next turn of the
  // event loop (our windows turn that into repaints).
  auto command = itk::SimpleMemberCommand<QmitkRenderWindow>::New();
  command->SetCallbackFunction(this, &QmitkRenderWindow::ScheduleRepaint);
  m_RequestObserverTag = manager->AddObserver(mitk::RenderingRequestEvent(), command);

  setFocusPolicy(Qt::WheelFocus);
  setMinimumSize(16, 16);
}

QmitkRenderWindow::~QmitkRenderWindow()
{
  auto *manager = mitk::RenderingManager::GetInstance();
  manager->RemoveObserver(m_RequestObserverTag);
  QObject::disconnect(m_ContextConnection);

  // Free VTK's GL objects while their context still exists.
  if (context() && context()->isValid())
  {
    makeCurrent();
    m_RenderWindow->Finalize();
    doneCurrent();
  }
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

void QmitkRenderWindow::ScheduleRepaint()
{
  // Queued: requests arrive in the middle of other work, and several of them make one pass.
  QMetaObject::invokeMethod(
    this, [] { mitk::RenderingManager::GetInstance()->ExecutePendingRequests(); }, Qt::QueuedConnection);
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

  // Qt drops the context when the widget moves to another top-level window.
  QObject::disconnect(m_ContextConnection);
  m_ContextConnection = QObject::connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
    makeCurrent();
    m_RenderWindow->Finalize();
    doneCurrent();
  });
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
  if (!plane || m_Renderer->GetCurrentWorldPlaneGeometryUpdateTime() == m_CameraPlaneTime)
    return;
  m_CameraPlaneTime = m_Renderer->GetCurrentWorldPlaneGeometryUpdateTime();

  const mitk::Point3D centre = plane->GetCenter();
  const mitk::Vector3D normal = plane->GetNormal();
  mitk::Vector3D up = plane->GetAxisVector(1);
  if (up.GetNorm() > 0.0)
    up.Normalize();
  const double width = plane->GetExtentInMM(0);
  const double height = plane->GetExtentInMM(1);
  const double distance = std::max(1.0, 2.0 * std::max(width, height));

  vtkCamera *camera = m_Renderer->GetVtkRenderer()->GetActiveCamera();
  camera->ParallelProjectionOn();
  camera->SetFocalPoint(centre[0], centre[1], centre[2]);
  camera->SetPosition(centre[0] + distance * normal[0], centre[1] + distance * normal[1],
                      centre[2] + distance * normal[2]);
  camera->SetViewUp(-up[0], -up[1], -up[2]);
  camera->SetParallelScale(0.5 * std::max(width, height));
  m_Renderer->GetVtkRenderer()->ResetCameraClippingRange();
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
