#pragma once
// The 2D mapper of a peak image node: draws the image's peaks as short line segments (a fibre
// bundle of two-point lines, one per peak, made from the node's peak grid) in each 2D view,
// clipped to the slab around the view's slice whose thickness is the image's smallest voxel
// spacing. The segments take the bundle's colours; one actor per renderer.

#include <mitkLocalStorageHandler.h>
#include <mitkVtkMapper.h>

#include <vtkSmartPointer.h>

class vtkActor;
class vtkLookupTable;
class vtkOpenGLPolyDataMapper;
class vtkPlane;

namespace mitk
{
  class FiberBundle;
  class PeakImage;

  class PeakImageMapper2D : public VtkMapper
  {
  public:
    mitkClassMacro(PeakImageMapper2D, VtkMapper);
    itkFactorylessNewMacro(Self);

    // What the mapper keeps for one renderer.
    class LocalStorage : public Mapper::BaseLocalStorage
    {
    public:
      LocalStorage();
      ~LocalStorage() override;
      LocalStorage(const LocalStorage &) = delete;
      LocalStorage &operator=(const LocalStorage &) = delete;

      vtkSmartPointer<vtkActor> m_Actor;
      vtkSmartPointer<vtkOpenGLPolyDataMapper> m_Mapper;
      // The slab's faces, m_Mapper's two clipping planes once generated. They are moved in place:
      // replacing a mapper's clipping planes marks it modified, which makes VTK rebuild its
      // vertex buffers at the next draw.
      vtkSmartPointer<vtkPlane> m_LowerFace;
      vtkSmartPointer<vtkPlane> m_UpperFace;
      // m_LastGenerateDataTime (of the base) is marked at the end of each generation.
    };

    // The node's data as a peak image; null when it is not one.
    PeakImage *GetInput() const;

    // Regenerates for the renderer when the mapper has a node that is visible there (the
    // renderer's "visible", else the node's, else visible). Every such update regenerates.
    void Update(BaseRenderer *renderer) override;
    // Runs Update for the renderer and returns its actor.
    vtkProp *GetVtkProp(BaseRenderer *renderer) override;
    // The segments are in world coordinates already.
    void UpdateVtkTransform(BaseRenderer *) override {}

    // The renderer's storage when there is one, else null.
    LocalStorage *FindLocalStorage(const BaseRenderer *renderer) const
    {
      return m_LocalStorageHandler.FindLocalStorage(renderer);
    }

    // The base defaults plus "color" white and the float "shape.linewidth" 1.0, each added for
    // the renderer without replacing an existing value unless overwrite.
    static void SetDefaultProperties(DataNode *node, BaseRenderer *renderer = nullptr, bool overwrite = false);

  protected:
    PeakImageMapper2D();
    ~PeakImageMapper2D() override;

    // Binds the bundle's poly data and colours to the renderer's mapper, sets the two clipping
    // planes of the slab around the renderer's slice and the line width.
    void GenerateDataForRenderer(BaseRenderer *renderer) override;

  private:
    LocalStorageHandler<LocalStorage> m_LocalStorageHandler;
    vtkSmartPointer<vtkLookupTable> m_LookupTable;

  public:
    // The segments to draw (the node's peak grid as a bundle, mitk::FiberBundle::Pointer); null
    // draws nothing. Written directly by whoever gives the node its peak display.
    itk::SmartPointer<FiberBundle> m_PeaksBundle;
  };
} // namespace mitk
