#pragma once
// The 3D mapper of a tractogram node: draws the visible streamlines of the node's FiberMapperData
// as lit lines, tubes or ribbons, with one optional clipping plane. Lines go through the same
// vtkFiberMapper and index buffer as the 2D mapper; tubes and ribbons are the filter's own output
// drawn through a plain poly data mapper (the record's line indices do not index that output).

#include <mitkLocalStorageHandler.h>
#include <mitkVtkMapper.h>

#include <itkTimeStamp.h>
#include <vtkSmartPointer.h>

class vtkActor;
class vtkFiberMapper;
class vtkLookupTable;
class vtkPolyData;
class vtkPolyDataMapper;
class vtkPropAssembly;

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

  class MitkFiberMapper3D : public VtkMapper
  {
  public:
    mitkClassMacro(MitkFiberMapper3D, VtkMapper);
    itkFactorylessNewMacro(Self);

    // The shape a renderer draws.
    enum class Shape
    {
      Lines,
      Tubes,
      Ribbons
    };

    // What the mapper keeps for one renderer.
    class LocalStorage3D : public Mapper::BaseLocalStorage
    {
    public:
      LocalStorage3D();
      ~LocalStorage3D() override;
      LocalStorage3D(const LocalStorage3D &) = delete;
      LocalStorage3D &operator=(const LocalStorage3D &) = delete;

      vtkSmartPointer<vtkActor> m_Actor;
      vtkSmartPointer<vtkFiberMapper> m_FiberMapper;
      // Draws the tube or ribbon filter's output.
      vtkSmartPointer<vtkPolyDataMapper> m_ShapeMapper;
      // The prop handed to the renderer.
      vtkSmartPointer<vtkPropAssembly> m_Assembly;
      itk::TimeStamp m_LastGenerateDataTime;
      itk::TimeStamp m_LastIndexUploadTime;
      Shape m_Shape = Shape::Lines;
    };

    // The record of what to draw; not owned, it must outlive the mapper.
    void SetFiberMapperData(const Zelto::Fiber::FiberMapperData *data) { m_MapperData = data; }
    void SetMapperData(const Zelto::Fiber::FiberMapperData *data) { SetFiberMapperData(data); }
    const Zelto::Fiber::FiberMapperData *GetFiberMapperData() const { return m_MapperData; }
    const Zelto::Fiber::FiberMapperData *GetMapperData() const { return m_MapperData; }

    // The record's indices changed: every renderer uploads them once at its next update (and
    // tubes or ribbons are rebuilt from the new selection).
    void UpdateIndices();

    // The node's data as a fibre bundle; null when it is not one.
    FiberBundle *GetInput() const;

    // The renderer's prop assembly (its storage made when needed); nothing is updated.
    vtkProp *GetVtkProp(BaseRenderer *renderer) override;
    // The actor keeps its own position.
    void UpdateVtkTransform(BaseRenderer *) override {}

    // The renderer's storage when there is one, else null.
    LocalStorage3D *FindLocalStorage(const BaseRenderer *renderer) const
    {
      return m_LocalStorageHandler.FindLocalStorage(renderer);
    }

    float GetTubeRadius() const { return m_TubeRadius; }
    int GetTubeSides() const { return m_TubeSides; }
    int GetLineWidth() const { return m_LineWidth; }
    float GetRibbonWidth() const { return m_RibbonWidth; }

    // Tubes when the radius is above 0, else ribbons when the width is above 0, else lines.
    static Shape ShapeFor(float tubeRadius, float ribbonWidth);

    // The base defaults plus the clipping plane, shape and lighting properties of the 3D view.
    static void SetDefaultProperties(DataNode *node, BaseRenderer *renderer = nullptr, bool overwrite = false);

  protected:
    MitkFiberMapper3D();
    ~MitkFiberMapper3D() override;

    void GenerateDataForRenderer(BaseRenderer *renderer) override;
    void InternalGenerateData(BaseRenderer *renderer);

  private:
    // The visible streamlines of the record as new poly data (tubes and ribbons are built from it).
    vtkSmartPointer<vtkPolyData> VisiblePolyData() const;

    LocalStorageHandler<LocalStorage3D> m_LocalStorageHandler;
    const Zelto::Fiber::FiberMapperData *m_MapperData = nullptr;
    itk::TimeStamp m_IndicesTime;
    vtkSmartPointer<vtkLookupTable> m_LookupTable;
    float m_TubeRadius = 0.0f;
    int m_TubeSides = 15;
    int m_LineWidth = 1;
    float m_RibbonWidth = 0.0f;
    vtkSmartPointer<vtkPolyData> m_PolyData;
    FiberBundle *m_FiberBundle = nullptr;
  };
} // namespace mitk
