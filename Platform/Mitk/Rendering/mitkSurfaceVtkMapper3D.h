#pragma once
// Draws a surface (a selection object among them) in the 3D view as a lit polygonal actor in the
// node's "color" and "opacity"; with "scalar visibility" on, the poly data's scalars colour it.
// A plain surface's poly data is placed by the data's geometry (the actor follows its
// index-to-world transform); a selection object's poly data already lies where its geometry
// puts it, so it is drawn as it is and follows every move of the geometry.

#include "mitkLocalStorageHandler.h"
#include "mitkVtkMapper.h"

namespace mitk
{
  class SurfaceVtkMapper3D : public VtkMapper
  {
  public:
    mitkClassMacro(SurfaceVtkMapper3D, VtkMapper);
    itkFactorylessNewMacro(Self);

    // The renderer's actor.
    vtkProp *GetVtkProp(BaseRenderer *renderer) override;

    // No transform for selection objects (see above), else the geometry's.
    void UpdateVtkTransform(BaseRenderer *renderer) override;

    // The VtkMapper defaults plus "scalar visibility" false.
    static void SetDefaultProperties(DataNode *node, BaseRenderer *renderer = nullptr, bool overwrite = false);

    class LocalStorage;

  protected:
    SurfaceVtkMapper3D();
    ~SurfaceVtkMapper3D() override;

    void GenerateDataForRenderer(BaseRenderer *renderer) override;

  private:
    LocalStorageHandler<LocalStorage> m_LSH;
  };
} // namespace mitk
