/*
 * Keeps the registered render windows, each with a flag telling whether it waits for a render, and
 * turns requests into deferred renders: marking a window raises RenderingRequestEvent once per
 * pass, and the listener later calls ExecutePendingRequests to render the marked windows. Forced
 * updates render at once and clear the mark. m_ExecutionScheduled ties the two together: it is set
 * when the event goes out and cleared when the pass starts or when a forced update leaves nothing
 * pending. It also sets up views for a geometry and can compute one that encloses a data storage's
 * visible nodes.
 */
#include "mitkRenderingManager.h"

#include "mitkBaseRenderer.h"
#include "mitkDataStorage.h"

#include <vtkCamera.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mitk
{
  RenderingManager *RenderingManager::GetInstance()
  {
    // A function-local static, made once on first call; new already gives the object one
    // reference, which UnRegister hands back, so the static Pointer is its only owner.
    static const Pointer instance = [] {
      Pointer manager = new RenderingManager;
      manager->UnRegister();
      return manager;
    }();
    return instance;
  }

  RenderingManager::~RenderingManager() = default;

  void RenderingManager::AddRenderWindow(vtkRenderWindow *window)
  {
    // Null and already registered windows are ignored, so each window has at most one entry; a new
    // entry starts unrequested.
    if (!window || IsRenderWindowRegistered(window))
      return;
    m_Windows.push_back({window, false});
  }

  void RenderingManager::RemoveRenderWindow(vtkRenderWindow *window)
  {
    // Removing a window that was never added changes nothing.
    m_Windows.erase(std::remove_if(m_Windows.begin(), m_Windows.end(),
                                   [window](const WindowEntry &entry) { return entry.window.Get() == window; }),
                    m_Windows.end());
  }

  bool RenderingManager::IsRenderWindowRegistered(vtkRenderWindow *window) const
  {
    return std::any_of(m_Windows.begin(), m_Windows.end(),
                       [window](const WindowEntry &entry) { return entry.window.Get() == window; });
  }

  std::vector<vtkRenderWindow *> RenderingManager::GetAllRegisteredRenderWindows() const
  {
    // A copy in registration order, for loops that may render and so add or remove windows.
    std::vector<vtkRenderWindow *> windows;
    for (const auto &entry : m_Windows)
      windows.push_back(entry.window);
    return windows;
  }

  bool RenderingManager::Matches(vtkRenderWindow *window, RequestType type)
  {
    // REQUEST_UPDATE_ALL takes every window, even one without a BaseRenderer; other types need a
    // renderer, and any type other than the 2D one means mapper slot Standard3D.
    if (type == REQUEST_UPDATE_ALL)
      return true;
    BaseRenderer *renderer = BaseRenderer::GetInstance(window);
    if (!renderer)
      return false;
    return type == REQUEST_UPDATE_2DWINDOWS ? renderer->GetMapperID() == Standard2D
                                            : renderer->GetMapperID() == Standard3D;
  }

  void RenderingManager::MarkRequested(WindowEntry &entry)
  {
    // Repeated requests only set the flag again; the scheduling sends at most one event per pass.
    entry.requested = true;
    ScheduleExecution();
  }

  void RenderingManager::ScheduleExecution()
  {
    // One pass is enough for any number of requests, so the event goes out once until the pass
    // starts. Whether other windows are marked says nothing about a pass being scheduled: a
    // request made while a window renders finds its own or other windows marked again.
    if (m_ExecutionScheduled)
      return;
    // Without a listener nobody would run the pass: stay unscheduled, so that the first request
    // after one arrives is heard.
    if (!HasObserver(RenderingRequestEvent()))
      return;
    m_ExecutionScheduled = true;
    InvokeEvent(RenderingRequestEvent());
  }

  void RenderingManager::RequestUpdate(vtkRenderWindow *window)
  {
    // A window that is not registered is not marked and raises no event.
    for (auto &entry : m_Windows)
      if (entry.window.Get() == window)
        MarkRequested(entry);
  }

  void RenderingManager::RequestUpdateAll(RequestType type)
  {
    for (auto &entry : m_Windows)
      if (Matches(entry.window, type))
        MarkRequested(entry);
  }

  bool RenderingManager::IsRenderingRequested(vtkRenderWindow *window) const
  {
    return std::any_of(m_Windows.begin(), m_Windows.end(), [window](const WindowEntry &entry) {
      return entry.window.Get() == window && entry.requested;
    });
  }

  bool RenderingManager::HasPendingRequests() const
  {
    return std::any_of(m_Windows.begin(), m_Windows.end(), [](const WindowEntry &entry) { return entry.requested; });
  }

  void RenderingManager::ForceImmediateUpdate(vtkRenderWindow *window)
  {
    if (!window)
      return;
    // The window is rendered whether or not it is registered; only registered entries carry a flag
    // to clear.
    for (auto &entry : m_Windows)
      if (entry.window.Get() == window)
        entry.requested = false;
    // Nothing left to carry out: the next request schedules a pass of its own (a pass already on
    // its way then finds nothing, which costs nothing).
    if (!HasPendingRequests())
      m_ExecutionScheduled = false;
    // The BaseRenderer prepares its state before VTK draws the window.
    if (BaseRenderer *renderer = BaseRenderer::GetInstance(window))
      renderer->PrepareRender();
    window->Render();
  }

  void RenderingManager::ForceImmediateUpdateAll(RequestType type)
  {
    // A copy: rendering may add or remove windows.
    for (vtkRenderWindow *window : GetAllRegisteredRenderWindows())
      if (Matches(window, type))
        ForceImmediateUpdate(window);
  }

  void RenderingManager::ExecutePendingRequests()
  {
    // From here on a request, made by a render of this pass or later, needs a pass of its own.
    m_ExecutionScheduled = false;
    // The marked windows are copied first: rendering may add or remove entries, which would
    // invalidate iterators over m_Windows.
    std::vector<vtkRenderWindow *> pending;
    for (const auto &entry : m_Windows)
      if (entry.requested)
        pending.push_back(entry.window);
    // Checked again at render time: a window that was removed, or already rendered by a forced
    // update during this pass, is skipped.
    for (vtkRenderWindow *window : pending)
      if (IsRenderingRequested(window))
        ForceImmediateUpdate(window);
  }

  bool RenderingManager::InitializeViews(const BaseGeometry *geometry, RequestType type, bool resetCamera)
  {
    // Without a geometry nothing changes and no event is raised.
    if (!geometry)
      return false;
    m_LastGeometry = geometry;
    for (vtkRenderWindow *window : GetAllRegisteredRenderWindows())
    {
      if (!Matches(window, type))
        continue;
      BaseRenderer *renderer = BaseRenderer::GetInstance(window);
      if (!renderer)
        continue;
      // 2D renderers get the geometry to slice through; 3D cameras are moved only when resetCamera
      // is set.
      if (renderer->GetMapperID() == Standard2D)
        renderer->GetSliceNavigationController()->SetInputWorldGeometry3D(geometry);
      else if (renderer->GetMapperID() == Standard3D && resetCamera)
        FitCamera3D(renderer->GetVtkRenderer(), geometry);
    }
    // Renders are requested for the same window type, and listeners hear of the initialization
    // only after every matching renderer took the geometry.
    RequestUpdateAll(type);
    InvokeEvent(RenderingManagerViewsInitializedEvent());
    return true;
  }

  void RenderingManager::FitCamera3D(vtkRenderer *renderer, const BaseGeometry *geometry)
  {
    if (!renderer || !geometry)
      return;
    const BoundsArrayType bounds = geometry->GetBoundsInWorld();
    double vtkBounds[6];
    for (unsigned int i = 0; i < 6; ++i)
      vtkBounds[i] = bounds[i];
    // The coronal view's orientation gives the direction the 3D camera looks in and which way is
    // up.
    const auto front = SliceNavigationController::GetViewOrientation(SliceNavigationController::Coronal);
    const double centre[3] = {0.5 * (vtkBounds[0] + vtkBounds[1]), 0.5 * (vtkBounds[2] + vtkBounds[3]),
                              0.5 * (vtkBounds[4] + vtkBounds[5])};
    vtkCamera *camera = renderer->GetActiveCamera();
    camera->SetFocalPoint(centre);
    // One unit behind the centre along that direction: position and focal point must differ so
    // that ResetCamera has a direction to keep.
    camera->SetPosition(centre[0] - front.look[0], centre[1] - front.look[1], centre[2] - front.look[2]);
    camera->SetViewUp(front.up[0], front.up[1], front.up[2]);
    // Keeps the direction and moves the camera back until the box is in view.
    renderer->ResetCamera(vtkBounds);
  }

  bool RenderingManager::InitializeViews(const TimeGeometry *geometry, RequestType type, bool resetCamera)
  {
    // Only the geometry of time step 0 is used; a null geometry reaches the other overload and
    // gives false.
    return InitializeViews(geometry ? geometry->GetGeometryForTimeStep(0) : nullptr, type, resetCamera);
  }

  bool RenderingManager::InitializeViewsByBoundingObjects(const DataStorage *storage)
  {
    BaseGeometry::Pointer geometry = ComputeBoundingGeometry3D(storage);
    // False when no node qualifies, since the bounding geometry is null then.
    return InitializeViews(geometry.GetPointer());
  }

  BaseGeometry::Pointer RenderingManager::ComputeBoundingGeometry3D(const DataStorage *storage)
  {
    if (!storage)
      return nullptr;
    BoundsArrayType box;
    bool any = false;
    double spacing = std::numeric_limits<double>::max();
    auto nodes = storage->GetAll();
    for (const auto &node : *nodes)
    {
      BaseData *data = node->GetData();
      // Skipped: nodes without data, without a time geometry or with no time steps, nodes not
      // visible in general, and nodes whose includeInBoundingBox is false (absent counts as true).
      if (!data || !data->GetTimeGeometry() || data->GetTimeSteps() == 0)
        continue;
      if (!node->IsVisible(nullptr) || !node->IsOn("includeInBoundingBox", nullptr, true))
        continue;
      const BoundsArrayType bounds = data->GetTimeGeometry()->GetBoundsInWorld();
      for (unsigned int i = 0; i < 3; ++i)
      {
        // The first qualifying node sets the box; later ones only widen it.
        box[2 * i] = any ? std::min(box[2 * i], bounds[2 * i]) : bounds[2 * i];
        box[2 * i + 1] = any ? std::max(box[2 * i + 1], bounds[2 * i + 1]) : bounds[2 * i + 1];
      }
      any = true;
      const BaseGeometry *geometry = data->GetGeometry(0);
      // Only image geometries of time step 0 contribute a spacing, and only their positive sides.
      if (geometry && geometry->GetImageGeometry())
      {
        const Vector3D s = geometry->GetSpacing();
        for (unsigned int i = 0; i < 3; ++i)
          if (s[i] > 0.0)
            spacing = std::min(spacing, s[i]);
      }
    }
    if (!any)
      return nullptr;
    // No image among the nodes: a spacing of 1.
    if (spacing == std::numeric_limits<double>::max())
      spacing = 1.0;

    auto geometry = Geometry3D::New();
    Vector3D spacingVector;
    spacingVector.Fill(spacing);
    geometry->SetSpacing(spacingVector);
    Point3D origin;
    FillVector3D(origin, box[0], box[2], box[4]);
    geometry->SetOrigin(origin);
    BoundsArrayType bounds;
    for (unsigned int i = 0; i < 3; ++i)
    {
      bounds[2 * i] = 0.0;
      // Index bounds run from 0 to the extent in units of spacing: x from -50 to 150 with spacing
      // 0.5 gives bounds 0 to 400, that is 200 mm from the origin at the box's minimum corner.
      bounds[2 * i + 1] = (box[2 * i + 1] - box[2 * i]) / spacing;
    }
    geometry->SetBounds(bounds);
    return geometry.GetPointer();
  }
} // namespace mitk
