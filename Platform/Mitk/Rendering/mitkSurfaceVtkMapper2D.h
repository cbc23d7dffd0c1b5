#pragma once
// Draws a surface (a selection object among them) in a 2D view: the cut of its poly data with the
// renderer's current world plane, as lines in the node's "color", "opacity" and "line width".
// The cut is made per renderer and remade when the data, the node's properties or the plane
// change. Without a plane, or where the plane misses the surface, nothing is drawn.

#include "mitkLocalStorageHandler.h"
#include "mitkVtkMapper.h"

namespace mitk
{
  class SurfaceVtkMapper2D : public VtkMapper
  {
  public:
    mitkClassMacro(SurfaceVtkMapper2D, VtkMapper);
    itkFactorylessNewMacro(Self);

    // The renderer's actor; the input of its mapper is the cut in world coordinates (lines).
    vtkProp *GetVtkProp(BaseRenderer *renderer) override;

    // The VtkMapper defaults plus "line width" 1 (float, in pixels).
    static void SetDefaultProperties(DataNode *node, BaseRenderer *renderer = nullptr, bool overwrite = false);

    class LocalStorage;

  protected:
    SurfaceVtkMapper2D();
    ~SurfaceVtkMapper2D() override;

    void GenerateDataForRenderer(BaseRenderer *renderer) override;

  private:
    LocalStorageHandler<LocalStorage> m_LSH;
  };
} // namespace mitk
