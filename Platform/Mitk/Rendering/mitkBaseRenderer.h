#pragma once
// One view of the scene: a VTK renderer in a render window, the data storage it shows, the mapper
// slot it draws with (Standard2D or Standard3D) and, for 2D views, the slice it shows.
// Renderers are found by their render window.

#include "mitkDataStorage.h"
#include "mitkMapper.h"
#include "mitkSliceNavigationController.h"

#include <vtkSmartPointer.h>

#include <set>
#include <string>
#include <vector>

class vtkProp;
class vtkRenderer;
class vtkRenderWindow;

namespace mitk
{
  class BaseLocalStorageHandler;

  class BaseRenderer : public itk::Object
  {
  public:
    mitkClassMacroItkParent(BaseRenderer, itk::Object);

    // A renderer drawing into the window (a new window when null), registered under it. A second
    // renderer of the same window takes over the registration.
    static Pointer New(const char *name, vtkRenderWindow *window = nullptr, MapperSlotId id = Standard2D);

    // The renderer of a render window; null when it has none.
    static BaseRenderer *GetInstance(vtkRenderWindow *window);
    // The renderer of the given name; null when none is registered under it.
    static BaseRenderer *GetByName(const std::string &name);
    // Every registered renderer, in the order they were made.
    static std::vector<BaseRenderer *> GetAll();

    const char *GetName() const { return m_Name.c_str(); }
    vtkRenderer *GetVtkRenderer() const;
    vtkRenderWindow *GetRenderWindow() const;

    MapperSlotId GetMapperID() const { return m_MapperID; }
    void SetMapperID(MapperSlotId id);

    DataStorage *GetDataStorage() const { return m_DataStorage; }
    // The storage whose nodes this renderer shows; a node added to it or removed from it asks
    // for a render of this renderer's window.
    void SetDataStorage(DataStorage *storage);

    // slice selection (meaningful for 2D renderers)
    SliceNavigationController *GetSliceNavigationController() const { return m_SliceNavigationController; }
    const PlaneGeometry *GetCurrentWorldPlaneGeometry() const;
    itk::ModifiedTimeType GetCurrentWorldPlaneGeometryUpdateTime() const;

    // time: a single time step for now
    TimeStepType GetTimeStep() const { return m_TimeStep; }
    // The renderer's step, limited to the steps the data has.
    TimeStepType GetTimeStep(const BaseData *data) const;
    ScalarType GetTime() const { return static_cast<ScalarType>(m_TimeStep); }

    // Brings every node's prop up to date before a render: for each node of the data storage with
    // a VTK mapper in this renderer's slot, updates the mapper, adds its prop to the VTK renderer
    // and shows it when the node is visible here. Props of nodes that left are removed.
    void PrepareRender();

    // Mappers' per-renderer storages: released when the renderer goes away, as are the nodes'
    // property lists for this renderer.
    void RegisterLocalStorageHandler(BaseLocalStorageHandler *handler);
    void UnregisterLocalStorageHandler(BaseLocalStorageHandler *handler);

  protected:
    BaseRenderer(const char *name, vtkRenderWindow *window, MapperSlotId id);
    ~BaseRenderer() override;

  private:
    void WatchDataStorage(bool watch);
    void DataStorageChanged(const DataNode *node);

    std::string m_Name;
    vtkSmartPointer<vtkRenderWindow> m_RenderWindow;
    vtkSmartPointer<vtkRenderer> m_VtkRenderer;
    MapperSlotId m_MapperID;
    DataStorage::Pointer m_DataStorage;
    SliceNavigationController::Pointer m_SliceNavigationController;
    TimeStepType m_TimeStep = 0;
    std::set<BaseLocalStorageHandler *> m_LocalStorageHandlers;
    std::vector<vtkSmartPointer<vtkProp>> m_Props;
  };
} // namespace mitk
