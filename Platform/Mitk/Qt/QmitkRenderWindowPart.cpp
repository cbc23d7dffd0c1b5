/*
 * Four render windows in a two-by-two grid, three 2D and one 3D, sharing one selected position.
 * SetSelectedPosition spreads it to every window, redraws the crosshair lines of the 2D windows
 * and emits SelectedPositionChanged. An event filter on each window turns a mouse press into a
 * drag mode kept until release: crosshair, pan, zoom, 3D rotation or a node's interactor. When the
 * rendering manager reports views initialised, zoom and pan reset, the 3D camera fits the geometry
 * and the position moves to its centre.
 */
#include "QmitkRenderWindowPart.h"

#include "QmitkRenderWindow.h"
#include "mitkDataStorage.h"
#include "mitkPointerInteraction.h"
#include "mitkRenderingManager.h"

#include <itkCommand.h>

#include <vtkActor2D.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkCoordinate.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper2D.h>
#include <vtkProperty2D.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include <QGridLayout>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
  // Index order matches m_Windows and the direction table below: 0 to 2 are the 2D windows, 3 the
  // 3D one. The names serve as renderer names, object names and lookup keys.
  const char *const WindowNames[4] = {"axial", "sagittal", "coronal", "3d"};
}

QmitkRenderWindowPart::QmitkRenderWindowPart(QWidget *parent) : QWidget(parent)
{
  m_Position.Fill(0.0);
  auto *layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  const mitk::SliceNavigationController::ViewDirection directions[3] = {
    mitk::SliceNavigationController::Axial, mitk::SliceNavigationController::Sagittal,
    mitk::SliceNavigationController::Coronal};
  // Grid cell from i / 2 and i % 2: axial top left, sagittal top right, coronal bottom left, 3D
  // bottom right.
  for (int i = 0; i < 4; ++i)
  {
    const bool is2D = i < 3;
    m_Windows[i] = new QmitkRenderWindow(QString::fromLatin1(WindowNames[i]),
                                         is2D ? mitk::Standard2D : mitk::Standard3D,
                                         is2D ? directions[i] : mitk::SliceNavigationController::Axial, this);
    m_Windows[i]->setObjectName(QString::fromLatin1(WindowNames[i]));
    m_Windows[i]->GetVtkRenderer()->SetBackground(0.0, 0.0, 0.0);
    m_Windows[i]->GetVtkRenderer()->SetBackgroundAlpha(1.0);
    // The part sees each window's events first; a true return from eventFilter keeps them from the
    // window.
    m_Windows[i]->installEventFilter(this);
    layout->addWidget(m_Windows[i], i / 2, i % 2);
  }
  m_Active = m_Windows[0];

  // One colour per 2D window, in window order: reddish, greenish, bluish.
  const double colours[3][3] = {{1.0, 0.3, 0.3}, {0.3, 1.0, 0.3}, {0.4, 0.6, 1.0}};
  for (int i = 0; i < 3; ++i)
  {
    m_CrosshairLines[i] = vtkSmartPointer<vtkPolyData>::New();
    auto coordinate = vtkSmartPointer<vtkCoordinate>::New();
    // The lines' points are world coordinates turned into display positions each frame, so they
    // follow the camera without being rebuilt.
    coordinate->SetCoordinateSystemToWorld();
    auto mapper = vtkSmartPointer<vtkPolyDataMapper2D>::New();
    mapper->SetInputData(m_CrosshairLines[i]);
    mapper->SetTransformCoordinate(coordinate);
    m_CrosshairActors[i] = vtkSmartPointer<vtkActor2D>::New();
    m_CrosshairActors[i]->SetMapper(mapper);
    m_CrosshairActors[i]->GetProperty()->SetColor(colours[i][0], colours[i][1], colours[i][2]);
    m_CrosshairActors[i]->GetProperty()->SetLineWidth(1.0f);
    // Hidden until UpdateCrosshairLines finds a plane for the window.
    m_CrosshairActors[i]->VisibilityOff();
    m_Windows[i]->GetVtkRenderer()->AddViewProp(m_CrosshairActors[i]);
  }

  auto command = itk::SimpleMemberCommand<QmitkRenderWindowPart>::New();
  command->SetCallbackFunction(this, &QmitkRenderWindowPart::ViewsInitialized);
  // The tag is kept for the destructor; left registered, the manager would call back into a
  // destroyed part.
  m_InitializedTag =
    mitk::RenderingManager::GetInstance()->AddObserver(mitk::RenderingManagerViewsInitializedEvent(), command);
}

QmitkRenderWindowPart::~QmitkRenderWindowPart()
{
  mitk::RenderingManager::GetInstance()->RemoveObserver(m_InitializedTag);
  for (int i = 0; i < 3; ++i)
    m_Windows[i]->GetVtkRenderer()->RemoveViewProp(m_CrosshairActors[i]);
}

void QmitkRenderWindowPart::SetDataStorage(mitk::DataStorage *storage)
{
  for (QmitkRenderWindow *window : m_Windows)
    window->GetRenderer()->SetDataStorage(storage);
}

QHash<QString, QmitkRenderWindow *> QmitkRenderWindowPart::GetQmitkRenderWindows() const
{
  QHash<QString, QmitkRenderWindow *> windows;
  for (int i = 0; i < 4; ++i)
    windows.insert(QString::fromLatin1(WindowNames[i]), m_Windows[i]);
  return windows;
}

QmitkRenderWindow *QmitkRenderWindowPart::GetQmitkRenderWindow(const QString &name) const
{
  for (int i = 0; i < 4; ++i)
    if (name == QLatin1String(WindowNames[i]))
      return m_Windows[i];
  return nullptr;
}

void QmitkRenderWindowPart::SetSelectedPosition(const mitk::Point3D &position)
{
  // The 2D windows go to the slices nearest to the position, and the crosshair to where those
  // slices meet.
  m_Position = position;
  // Each window first moves to the slice nearest the position, and the position is then projected
  // onto that slice's plane. With an axial plane at z = 5, for example, (10.3, 20.7, 5.2) becomes
  // (10.3, 20.7, 5), so after three passes the point lies on the three planes shown.
  for (int i = 0; i < 3; ++i)
  {
    m_Windows[i]->SetCrosshairPosition(m_Position);
    if (const mitk::PlaneGeometry *plane = m_Windows[i]->GetSliceNavigationController()->GetCurrentPlaneGeometry())
      m_Position = plane->Project(m_Position);
  }
  // A second pass, because the earlier windows were given the position before the later
  // projections moved it.
  for (int i = 0; i < 3; ++i)
    m_Windows[i]->SetCrosshairPosition(m_Position);
  // The 3D window only stores the position; it has no slice to select.
  m_Windows[3]->SetCrosshairPosition(m_Position);
  UpdateCrosshairLines();
  mitk::RenderingManager::GetInstance()->RequestUpdateAll();
  // Listeners get the projected position, not the one passed in.
  emit SelectedPositionChanged(m_Position);
}

// Two lines through the crosshair along the axes of each 2D window's plane, long enough to cross
// the whole plane at any pan.
void QmitkRenderWindowPart::UpdateCrosshairLines()
{
  for (int i = 0; i < 3; ++i)
  {
    const mitk::PlaneGeometry *plane = m_Windows[i]->GetSliceNavigationController()->GetCurrentPlaneGeometry();
    if (!plane)
    {
      m_CrosshairActors[i]->VisibilityOff();
      continue;
    }
    // The lines cross at the position's projection onto this window's own plane.
    const mitk::Point3D centre = plane->Project(m_Position);
    // A 200 by 150 mm plane gives 4 × 350 + 1 = 1401 mm each way from the centre; the added 1
    // keeps the lines from shrinking to a point on a plane of zero extent.
    const double reach = 4.0 * (plane->GetExtentInMM(0) + plane->GetExtentInMM(1)) + 1.0;
    auto points = vtkSmartPointer<vtkPoints>::New();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (unsigned int axis = 0; axis < 2; ++axis)
    {
      mitk::Vector3D direction = plane->GetAxisVector(axis);
      // A zero axis is left as it is, so nothing is divided by zero; its two points then coincide.
      if (direction.GetNorm() > 0.0)
        direction.Normalize();
      // Points 0 and 1 end the line along axis 0, points 2 and 3 the one along axis 1, each pair
      // one cell.
      const vtkIdType first = points->InsertNextPoint((centre - direction * reach).GetDataPointer());
      const vtkIdType second = points->InsertNextPoint((centre + direction * reach).GetDataPointer());
      const vtkIdType ids[2] = {first, second};
      lines->InsertNextCell(2, ids);
    }
    m_CrosshairLines[i]->SetPoints(points);
    m_CrosshairLines[i]->SetLines(lines);
    m_CrosshairActors[i]->VisibilityOn();
  }
}

void QmitkRenderWindowPart::ViewsInitialized()
{
  const mitk::BaseGeometry *geometry = mitk::RenderingManager::GetInstance()->GetLastInitializedGeometry();
  for (QmitkRenderWindow *window : m_Windows)
    window->ResetZoomAndPan();
  // Each initialisation turns fitting back on, even after a rotation turned it off; without a
  // geometry there is nothing to fit.
  m_Fit3D = geometry != nullptr;
  Fit3DCamera();
  // Without a geometry the selected position stays where it was.
  if (geometry)
    SetSelectedPosition(geometry->GetCenter());
}

void QmitkRenderWindowPart::Fit3DCamera()
{
  const mitk::BaseGeometry *geometry = mitk::RenderingManager::GetInstance()->GetLastInitializedGeometry();
  QmitkRenderWindow *window = m_Windows[3];
  // A window of zero size (hidden or not laid out yet) is skipped; the Resize event fits it once
  // it has a size.
  if (!m_Fit3D || !geometry || window->width() <= 0 || window->height() <= 0)
    return;
  // The fit depends on the window's shape, which VTK learns only when the widget paints: tell it
  // the widget's size now.
  const qreal ratio = window->devicePixelRatioF();
  window->GetRenderWindow()->SetSize(static_cast<int>(std::lround(window->width() * ratio)),
                                     static_cast<int>(std::lround(window->height() * ratio)));
  mitk::RenderingManager::FitCamera3D(window->GetVtkRenderer(), geometry);
  mitk::RenderingManager::GetInstance()->RequestUpdate(window->GetRenderWindow());
}

bool QmitkRenderWindowPart::eventFilter(QObject *watched, QEvent *event)
{
  auto *window = dynamic_cast<QmitkRenderWindow *>(watched);
  const auto found = std::find(m_Windows.begin(), m_Windows.end(), window);
  // Events of anything but the part's own windows go to the base filter.
  if (!window || found == m_Windows.end())
    return QWidget::eventFilter(watched, event);
  const bool is2D = window->Is2D();

  switch (event->type())
  {
    case QEvent::Resize:
      // Until the user turns it, the 3D camera keeps the data fitted to the window.
      if (!is2D)
        Fit3DCamera();
      // False, so the window still handles its own resize.
      return false;
    case QEvent::MouseButtonPress:
    {
      auto *mouse = static_cast<QMouseEvent *>(event);
      m_Active = window;
      m_LastMouse = mouse->position();
      // In a 2D window a node's interactor gets the first chance at a left press; if none takes
      // it, left sets the crosshair in 2D and rotates in 3D. Middle pans and right zooms, in 2D
      // only. Any other press goes on to the window.
      if (mouse->button() == Qt::LeftButton && is2D && OfferPress(window, mouse->position()))
        m_Drag = Drag::Interactor;
      else if (mouse->button() == Qt::LeftButton)
        m_Drag = is2D ? Drag::Crosshair : Drag::Rotate;
      else if (mouse->button() == Qt::MiddleButton && is2D)
        m_Drag = Drag::Pan;
      else if (mouse->button() == Qt::RightButton && is2D)
        m_Drag = Drag::Zoom;
      else
        return false;
      // The crosshair jumps on the press itself, not only once the mouse moves.
      if (m_Drag == Drag::Crosshair)
        SetSelectedPosition(window->DisplayToWorld(mouse->position()));
      return true;
    }
    case QEvent::MouseMove:
    {
      auto *mouse = static_cast<QMouseEvent *>(event);
      // Moves with no button held, or with no drag under way, reach the window.
      if (m_Drag == Drag::None || mouse->buttons() == Qt::NoButton)
        return false;
      // Delta in widget pixels since the last press or move, the unit PanBy expects.
      const QPointF delta = mouse->position() - m_LastMouse;
      m_LastMouse = mouse->position();
      switch (m_Drag)
      {
        case Drag::Crosshair:
          SetSelectedPosition(window->DisplayToWorld(mouse->position()));
          break;
        case Drag::Interactor:
          SendToInteractor(window, mouse->position(), mitk::PointerEvent::Move);
          break;
        case Drag::Pan:
          window->PanBy(delta);
          UpdateCrosshairLines();
          break;
        case Drag::Zoom:
          // Dragging up 10 pixels (delta.y() = -10) gives 1.01^10 ≈ 1.105, an enlargement;
          // dragging down shrinks.
          window->ZoomBy(std::pow(1.01, -delta.y()));
          break;
        case Drag::Rotate:
        {
          vtkCamera *camera = window->GetVtkRenderer()->GetActiveCamera();
          // Once the user turns the camera, resizes no longer refit it until views are initialised
          // again.
          m_Fit3D = false;
          // Half a degree per pixel; after the turn the view-up is made orthogonal again and the
          // clipping range reset, so the data stays between the near and far planes.
          camera->Azimuth(-0.5 * delta.x());
          camera->Elevation(0.5 * delta.y());
          camera->OrthogonalizeViewUp();
          window->GetVtkRenderer()->ResetCameraClippingRange();
          mitk::RenderingManager::GetInstance()->RequestUpdate(window->GetRenderWindow());
          break;
        }
        case Drag::None:
          break;
      }
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (m_Drag == Drag::None)
        return false;
      // The interactor also gets the release, at the release position, before the drag ends.
      if (m_Drag == Drag::Interactor)
        SendToInteractor(window, static_cast<QMouseEvent *>(event)->position(), mitk::PointerEvent::Release);
      m_Drag = Drag::None;
      // Cleared with the drag, so later moves reach no interactor.
      m_Interactor = nullptr;
      m_InteractorNode = nullptr;
      return true;
    case QEvent::Wheel:
    {
      // The 3D window handles its own wheel.
      if (!is2D)
        return false;
      m_Active = window;
      // The window scrolls and keeps its crosshair on the new slice; the others follow.
      static_cast<QObject *>(window)->event(event);
      // Spread only when the crosshair moved: a fraction of a notch scrolls nothing and leaves it
      // equal.
      if (window->GetCrosshairPosition() != m_Position)
        SetSelectedPosition(window->GetCrosshairPosition());
      return true;
    }
    default:
      return false;
  }
}

namespace
{
  mitk::PointerEvent MakePointerEvent(QmitkRenderWindow *window, const QPointF &position, int type)
  {
    // Carries the pointer's world point on the shown plane, the renderer and the plane.
    mitk::PointerEvent event;
    event.type = static_cast<mitk::PointerEvent::Type>(type);
    event.world = window->DisplayToWorld(position);
    event.renderer = window->GetRenderer();
    event.plane = window->GetSliceNavigationController()->GetCurrentPlaneGeometry();
    // Millimetres per pixel, measured as the world distance to the point one pixel to the right: a
    // parallel scale of 100 mm in a 400-pixel-high window gives 0.5.
    const mitk::Point3D next = window->DisplayToWorld(position + QPointF(1.0, 0.0));
    event.mmPerPixel = (next - event.world).GetNorm();
    return event;
  }
} // namespace

bool QmitkRenderWindowPart::OfferPress(QmitkRenderWindow *window, const QPointF &position)
{
  mitk::DataStorage *storage = window->GetRenderer()->GetDataStorage();
  // Without data storage or a plane the press is declined and becomes a crosshair press.
  if (!storage || !window->GetSliceNavigationController()->GetCurrentPlaneGeometry())
    return false;
  const mitk::PointerEvent event = MakePointerEvent(window, position, mitk::PointerEvent::Press);
  const auto all = storage->GetAll();
  // Copied into a vector to walk it backwards; the smart pointers hold the nodes during the walk.
  std::vector<mitk::DataNode::Pointer> nodes(all->begin(), all->end());
  // The node added last is drawn on top: it is asked first.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
  {
    mitk::DataNode *node = *it;
    auto *interaction = dynamic_cast<mitk::PointerInteraction *>(node->GetDataInteractor());
    if (!interaction || !node->IsVisible(window->GetRenderer()))
      continue;
    // Set before asking and cleared if declined, so it names a node only while that node's
    // interactor holds the drag.
    m_InteractorNode = node;
    if (interaction->HandlePointerEvent(event))
    {
      // The first interactor to accept takes the drag; the nodes below it are not asked.
      m_Interactor = interaction;
      return true;
    }
    m_InteractorNode = nullptr;
  }
  return false;
}

void QmitkRenderWindowPart::SendToInteractor(QmitkRenderWindow *window, const QPointF &position, int type)
{
  // Moves and releases go only to the interactor that accepted the press.
  if (m_Interactor)
    m_Interactor->HandlePointerEvent(MakePointerEvent(window, position, type));
}
