#pragma once
// The 2D mapper of a tractogram node: draws the parts of the visible streamlines that lie in a
// slab around each 2D view's slice, one actor per renderer. The segments come from the node's
// FiberMapperData through a vtkFiberMapper; the slab test runs in the shaders of
// mitkFiberShaderController.h.

#include <mitkLocalStorageHandler.h>
#include <mitkVtkMapper.h>

#include <vtkSmartPointer.h>

#include <cstdint>

class vtkActor;
class vtkFiberMapper;
class vtkLookupTable;

namespace Zelto
{
  namespace Fiber
  {
    struct FiberMapperData;
  }
} // namespace Zelto

namespace mitk
{
  class FiberBundle;
  class mitkFiberShaderController;

  class MitkFiberMapper2D : public VtkMapper
  {
  public:
    mitkClassMacro(MitkFiberMapper2D, VtkMapper);
    itkFactorylessNewMacro(Self);

    // What the mapper keeps for one renderer.
    class FBXLocalStorage : public Mapper::BaseLocalStorage
    {
    public:
      FBXLocalStorage();
      ~FBXLocalStorage() override;
      FBXLocalStorage(const FBXLocalStorage &) = delete;
      FBXLocalStorage &operator=(const FBXLocalStorage &) = delete;

      vtkSmartPointer<vtkActor> m_Actor;
      vtkSmartPointer<vtkFiberMapper> m_Mapper;
      // The one controller observing m_Mapper's shader updates; null until the first generation.
      vtkSmartPointer<mitkFiberShaderController> m_ShaderController;
      // The index generation (see UpdateIndices) this renderer's buffer last asked for.
      std::uint64_t m_IndexGeneration = 0;
    };

    // The record of what to draw; not owned, it must outlive the mapper.
    void SetFiberMapperData(const Zelto::Fiber::FiberMapperData *data) { m_MapperData = data; }
    void SetMapperData(const Zelto::Fiber::FiberMapperData *data) { SetFiberMapperData(data); }
    const Zelto::Fiber::FiberMapperData *GetFiberMapperData() const { return m_MapperData; }
    const Zelto::Fiber::FiberMapperData *GetMapperData() const { return m_MapperData; }

    // The record's indices changed (re-filtered or shuffled): every renderer showing the node
    // uploads them again at its next update, whatever its view direction.
    void UpdateIndices() { ++m_IndexGeneration; }

    // The node's data as a fibre bundle; null when it is not one.
    FiberBundle *GetInput() const;

    // Brings the renderer's actor up to date: visibility, line width, index buffer, and
    // regeneration when the slice plane or the bundle's 2D update time moved.
    void Update(BaseRenderer *renderer) override;
    // Runs Update for the renderer and returns its actor.
    vtkProp *GetVtkProp(BaseRenderer *renderer) override;
    // The actor keeps its own position.
    void UpdateVtkTransform(BaseRenderer *) override {}

    // The renderer's storage when there is one, else null.
    FBXLocalStorage *FindLocalStorage(const BaseRenderer *renderer) const
    {
      return m_LocalStorageHandler.FindLocalStorage(renderer);
    }

    // The base defaults plus "Fiber2DSliceThickness" 1.0, "Fiber2DfadeEFX" true and "color" white.
    static void SetDefaultProperties(DataNode *node, BaseRenderer *renderer = nullptr, bool overwrite = false);

  protected:
    MitkFiberMapper2D();
    ~MitkFiberMapper2D() override;

    void GenerateDataForRenderer(BaseRenderer *renderer) override;

  private:
    LocalStorageHandler<FBXLocalStorage> m_LocalStorageHandler;
    const Zelto::Fiber::FiberMapperData *m_MapperData = nullptr;
    // Counts UpdateIndices calls; a storage behind it uploads.
    std::uint64_t m_IndexGeneration = 0;
    vtkSmartPointer<vtkLookupTable> m_LookupTable;
    int m_LineWidth = 1;
  };
} // namespace mitk
