/*
 * Keeps a process-wide registry of renderers keyed by render window, and ties the renderer's life
 * cycle to it. The constructor adds a VTK renderer to the given or a new window and registers
 * itself, displacing any earlier entry for that window. The destructor stops watching the data
 * storage, clears local storages and property lists, unregisters, and detaches its props and VTK
 * renderer. A set data storage's node add and remove events each request a render of the window.
 * PrepareRender walks the storage's nodes before each render, updating mappers and keeping the VTK
 * renderer's props in step with them.
 */
#include "mitkBaseRenderer.h"

#include "mitkRenderingManager.h"

#include "mitkDataNode.h"
#include "mitkLocalStorageHandler.h"
#include "mitkVtkMapper.h"

#include <vtkProp.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <utility>

namespace mitk
{
  namespace
  {
    // Registered renderers by window, in the order they were registered.
    std::vector<std::pair<vtkRenderWindow *, BaseRenderer *>> &Registry()
    {
      // A function-local static, so the registry exists before its first use from any constructor,
      // whatever order static objects are made in.
      static std::vector<std::pair<vtkRenderWindow *, BaseRenderer *>> registry;
      return registry;
    }
  } // namespace

  BaseRenderer::Pointer BaseRenderer::New(const char *name, vtkRenderWindow *window, MapperSlotId id)
  {
    // The raw new starts the ITK reference count, and the smart pointer raises it again.
    // UnRegister drops the extra count, so the returned pointer is the only owner.
    Pointer renderer = new BaseRenderer(name, window, id);
    renderer->UnRegister();
    return renderer;
  }

  BaseRenderer::BaseRenderer(const char *name, vtkRenderWindow *window, MapperSlotId id)
    : m_Name(name ? name : ""),
      m_RenderWindow(window),
      m_VtkRenderer(vtkSmartPointer<vtkRenderer>::New()),
      m_MapperID(id),
      m_SliceNavigationController(SliceNavigationController::New())
  {
    // With no window given, the renderer makes one. The smart pointer keeps either kind of window
    // alive for the renderer's life.
    if (!m_RenderWindow)
      m_RenderWindow = vtkSmartPointer<vtkRenderWindow>::New();
    m_RenderWindow->AddRenderer(m_VtkRenderer);

    auto &registry = Registry();
    // Drops any entry for the same window before adding this one, so a window has at most one
    // entry. A second renderer of a window takes over lookups by window, while the older one's VTK
    // renderer stays in the window.
    registry.erase(std::remove_if(registry.begin(), registry.end(),
                                  [this](const auto &entry) { return entry.first == m_RenderWindow.Get(); }),
                   registry.end());
    registry.emplace_back(m_RenderWindow.Get(), this);
  }

  BaseRenderer::~BaseRenderer()
  {
    // Stops listening first, so no storage event reaches a renderer that is being destroyed.
    WatchDataStorage(false);
    // Iterates over a copy, so the loop stays valid even if clearing leads to
    // UnregisterLocalStorageHandler changing the set.
    const auto handlers = m_LocalStorageHandlers;
    for (BaseLocalStorageHandler *handler : handlers)
      handler->ClearLocalStorage(this, false);
    // the nodes' settings for this view go with it
    DataNode::RemoveRendererPropertyLists(this);

    auto &registry = Registry();
    // Removes by renderer rather than by window. A renderer displaced by a newer one of the same
    // window therefore leaves the newer entry in place.
    registry.erase(std::remove_if(registry.begin(), registry.end(),
                                  [this](const auto &entry) { return entry.second == this; }),
                   registry.end());

    // Takes its props and VTK renderer out of the window, which can outlive this renderer when it
    // was passed in.
    for (const auto &prop : m_Props)
      m_VtkRenderer->RemoveViewProp(prop);
    m_RenderWindow->RemoveRenderer(m_VtkRenderer);
  }

  BaseRenderer *BaseRenderer::GetInstance(vtkRenderWindow *window)
  {
    if (!window)
      return nullptr;
    // Linear search. With one entry per window, the first match is the only one.
    for (const auto &entry : Registry())
      if (entry.first == window)
        return entry.second;
    return nullptr;
  }

  BaseRenderer *BaseRenderer::GetByName(const std::string &name)
  {
    // Names need not be unique, and the earliest-registered renderer of that name is returned.
    for (const auto &entry : Registry())
      if (entry.second->m_Name == name)
        return entry.second;
    return nullptr;
  }

  std::vector<BaseRenderer *> BaseRenderer::GetAll()
  {
    std::vector<BaseRenderer *> renderers;
    for (const auto &entry : Registry())
      renderers.push_back(entry.second);
    return renderers;
  }

  vtkRenderer *BaseRenderer::GetVtkRenderer() const { return m_VtkRenderer; }

  vtkRenderWindow *BaseRenderer::GetRenderWindow() const { return m_RenderWindow; }

  void BaseRenderer::SetMapperID(MapperSlotId id)
  {
    // An unchanged slot returns early, so no Modified event is sent.
    if (id == m_MapperID)
      return;
    m_MapperID = id;
    Modified();
  }

  void BaseRenderer::SetDataStorage(DataStorage *storage)
  {
    // The same storage returns early, which also keeps the listeners from being added twice.
    if (storage == m_DataStorage.GetPointer())
      return;
    // Unsubscribes from the old storage before the pointer changes and subscribes to the new one
    // afterwards. WatchDataStorage does nothing for a null storage, so setting null only
    // unsubscribes.
    WatchDataStorage(false);
    m_DataStorage = storage;
    WatchDataStorage(true);
    Modified();
    RenderingManager::GetInstance()->RequestUpdate(m_RenderWindow);
  }

  void BaseRenderer::WatchDataStorage(bool watch)
  {
    if (!m_DataStorage)
      return;
    // Subscribing and unsubscribing build the same delegate from this object and
    // DataStorageChanged.
    const MessageDelegate1<BaseRenderer, const DataNode *> changed(this, &BaseRenderer::DataStorageChanged);
    if (watch)
    {
      m_DataStorage->AddNodeEvent.AddListener(changed);
      m_DataStorage->RemoveNodeEvent.AddListener(changed);
    }
    else
    {
      m_DataStorage->AddNodeEvent.RemoveListener(changed);
      m_DataStorage->RemoveNodeEvent.RemoveListener(changed);
    }
  }

  void BaseRenderer::DataStorageChanged(const DataNode *)
  {
    // A node came or goes: what the window shows changes with it.
    RenderingManager::GetInstance()->RequestUpdate(m_RenderWindow);
  }

  const PlaneGeometry *BaseRenderer::GetCurrentWorldPlaneGeometry() const
  {
    return m_SliceNavigationController->GetCurrentPlaneGeometry();
  }

  itk::ModifiedTimeType BaseRenderer::GetCurrentWorldPlaneGeometryUpdateTime() const
  {
    return m_SliceNavigationController->GetCurrentGeometryUpdateTime();
  }

  TimeStepType BaseRenderer::GetTimeStep(const BaseData *data) const
  {
    // Null data and data with no time steps both give step 0; this also keeps the unsigned
    // subtraction below from wrapping.
    if (!data || data->GetTimeSteps() == 0)
      return 0;
    // Clamps to the data's last step. With the renderer at step 5 and data of 3 steps, the result
    // is step 2.
    return std::min(m_TimeStep, data->GetTimeSteps() - 1);
  }

  void BaseRenderer::PrepareRender()
  {
    // The props of this render are collected anew and compared with m_Props afterwards to find the
    // props to remove.
    std::vector<vtkSmartPointer<vtkProp>> props;
    if (m_DataStorage)
    {
      auto nodes = m_DataStorage->GetAll();
      for (const auto &node : *nodes)
      {
        // Only VTK mappers in this renderer's slot contribute. Nodes without one are skipped, and
        // their earlier props are removed below.
        auto *mapper = dynamic_cast<VtkMapper *>(node->GetMapper(m_MapperID));
        if (!mapper)
          continue;
        // The node's visibility here goes on the prop first; a mapper may then hide the prop in
        // its update (a fibre mapper shows a tractogram only where it is visible both overall and
        // in this window) but never shows what the node hides here.
        const bool visible = node->IsVisible(this);
        if (vtkProp *prop = mapper->GetVtkProp(this))
          prop->SetVisibility(visible ? 1 : 0);
        mapper->Update(this);
        // Fetched again after the update, because the prop available before the update may differ
        // from the one after it.
        vtkProp *prop = mapper->GetVtkProp(this);
        if (!prop)
          continue;
        prop->SetVisibility(visible && prop->GetVisibility() ? 1 : 0);
        // HasViewProp keeps a prop from being added twice across renders.
        if (!m_VtkRenderer->HasViewProp(prop))
          m_VtkRenderer->AddViewProp(prop);
        props.emplace_back(prop);
      }
    }
    // Props of nodes that left the storage, lost their mapper or now give no prop are taken out of
    // the VTK renderer.
    for (const auto &old : m_Props)
      if (std::find(props.begin(), props.end(), old) == props.end())
        m_VtkRenderer->RemoveViewProp(old);
    // The kept props become the list the next render and the destructor work from.
    m_Props = std::move(props);
  }

  void BaseRenderer::RegisterLocalStorageHandler(BaseLocalStorageHandler *handler)
  {
    // Null handlers are ignored, and the set keeps each handler once however often it registers.
    if (handler)
      m_LocalStorageHandlers.insert(handler);
  }

  void BaseRenderer::UnregisterLocalStorageHandler(BaseLocalStorageHandler *handler)
  {
    m_LocalStorageHandlers.erase(handler);
  }
} // namespace mitk
