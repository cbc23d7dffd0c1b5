#pragma once
// The process-wide list of render windows and their pending render requests. Requests are
// collected (RequestUpdate*) and carried out together (ExecutePendingRequests), or a render is
// forced at once. InitializeViews points every 2D view at the centre slice of a geometry and fits
// every 3D view's camera to it, seen from the front.

#include "mitkBaseGeometry.h"
#include "mitkTimeGeometry.h"

#include <itkEventObject.h>
#include <vtkSmartPointer.h>

#include <utility>
#include <vector>

class vtkRenderWindow;
class vtkRenderer;

namespace mitk
{
  class DataStorage;

  // Base of the rendering manager's events.
  class RenderingManagerEvent : public itk::AnyEvent
  {
  public:
    using Self = RenderingManagerEvent;
    using Superclass = itk::AnyEvent;
    RenderingManagerEvent() = default;
    RenderingManagerEvent(const Self &) = default;
    ~RenderingManagerEvent() override = default;
    const char *GetEventName() const override { return "RenderingManagerEvent"; }
    bool CheckEvent(const itk::EventObject *e) const override { return dynamic_cast<const Self *>(e) != nullptr; }
    itk::EventObject *MakeObject() const override { return new Self; }
  };

  // Sent after InitializeViews changed the views.
  class RenderingManagerViewsInitializedEvent : public RenderingManagerEvent
  {
  public:
    using Self = RenderingManagerViewsInitializedEvent;
    using Superclass = RenderingManagerEvent;
    RenderingManagerViewsInitializedEvent() = default;
    RenderingManagerViewsInitializedEvent(const Self &) = default;
    ~RenderingManagerViewsInitializedEvent() override = default;
    const char *GetEventName() const override { return "RenderingManagerViewsInitializedEvent"; }
    bool CheckEvent(const itk::EventObject *e) const override { return dynamic_cast<const Self *>(e) != nullptr; }
    itk::EventObject *MakeObject() const override { return new Self; }
  };

  // Sent when a request arrives and no pass over the requests is scheduled yet (none since the
  // last ExecutePendingRequests began): the GUI then schedules ExecutePendingRequests on its event
  // loop. Requests made during a render, of the window being rendered or of any other, are sent
  // alike. Only sent while somebody listens.
  class RenderingRequestEvent : public RenderingManagerEvent
  {
  public:
    using Self = RenderingRequestEvent;
    using Superclass = RenderingManagerEvent;
    RenderingRequestEvent() = default;
    RenderingRequestEvent(const Self &) = default;
    ~RenderingRequestEvent() override = default;
    const char *GetEventName() const override { return "RenderingRequestEvent"; }
    bool CheckEvent(const itk::EventObject *e) const override { return dynamic_cast<const Self *>(e) != nullptr; }
    itk::EventObject *MakeObject() const override { return new Self; }
  };

  class RenderingManager : public itk::Object
  {
  public:
    mitkClassMacroItkParent(RenderingManager, itk::Object);

    enum RequestType
    {
      REQUEST_UPDATE_ALL = 0,
      REQUEST_UPDATE_2DWINDOWS,
      REQUEST_UPDATE_3DWINDOWS
    };

    // The one manager of the process.
    static RenderingManager *GetInstance();

    // Windows are kept alive while registered; adding a registered window changes nothing.
    void AddRenderWindow(vtkRenderWindow *window);
    void RemoveRenderWindow(vtkRenderWindow *window);
    bool IsRenderWindowRegistered(vtkRenderWindow *window) const;
    // In the order they were added.
    std::vector<vtkRenderWindow *> GetAllRegisteredRenderWindows() const;

    // Marks windows for rendering. 2D and 3D are told apart by the window's renderer (a window
    // without a renderer counts only for REQUEST_UPDATE_ALL).
    void RequestUpdate(vtkRenderWindow *window);
    void RequestUpdateAll(RequestType type = REQUEST_UPDATE_ALL);
    bool IsRenderingRequested(vtkRenderWindow *window) const;
    bool HasPendingRequests() const;

    // Renders now: prepares the window's renderer (its props) and renders the window, clearing its
    // request.
    void ForceImmediateUpdate(vtkRenderWindow *window);
    void ForceImmediateUpdateAll(RequestType type = REQUEST_UPDATE_ALL);
    // Renders every window with a pending request.
    void ExecutePendingRequests();

    // Gives every 2D renderer of the chosen windows the geometry to slice (centre slice) and, when
    // resetCamera, fits every 3D renderer's camera to its world bounds (FitCamera3D); then
    // requests an update of those windows and sends RenderingManagerViewsInitializedEvent. False,
    // changing nothing, for a null geometry.
    bool InitializeViews(const BaseGeometry *geometry, RequestType type = REQUEST_UPDATE_ALL,
                         bool resetCamera = true);
    bool InitializeViews(const TimeGeometry *geometry, RequestType type = REQUEST_UPDATE_ALL,
                         bool resetCamera = true);
    // Points a 3D renderer's camera at the geometry's world box as a 3D view first shows it: from
    // the front, as the coronal view shows the patient (superior up, the patient's left on the
    // screen's right; see SliceNavigationController::GetViewOrientation), the whole box in view
    // for the renderer's present viewport.
    static void FitCamera3D(vtkRenderer *renderer, const BaseGeometry *geometry);

    // InitializeViews with the bounding geometry of the storage's visible data.
    bool InitializeViewsByBoundingObjects(const DataStorage *storage);

    // The box around the data of every node that is visible and has "includeInBoundingBox" on (or
    // unset), with the smallest voxel spacing of its images (1 without images); null when there is
    // no such data.
    static BaseGeometry::Pointer ComputeBoundingGeometry3D(const DataStorage *storage);

    // The geometry of the last InitializeViews; null before.
    const BaseGeometry *GetLastInitializedGeometry() const { return m_LastGeometry; }

  protected:
    RenderingManager() = default;
    ~RenderingManager() override;

  private:
    struct WindowEntry
    {
      vtkSmartPointer<vtkRenderWindow> window;
      bool requested = false;
    };

    static bool Matches(vtkRenderWindow *window, RequestType type);
    void MarkRequested(WindowEntry &entry);
    void ScheduleExecution();

    std::vector<WindowEntry> m_Windows;
    BaseGeometry::ConstPointer m_LastGeometry;
    // A RenderingRequestEvent went out and its pass has not begun.
    bool m_ExecutionScheduled = false;
  };
} // namespace mitk
