#pragma once
// Draws an image in the 3D view as the slices the 2D views show: for every 2D renderer (mapper
// slot Standard2D) that shows the same data storage as the 3D renderer and has a plane, the image
// resliced on that renderer's current plane (nearest voxel, texels about the image's smallest
// voxel side), as a textured plane at the plane's place. Colours as in the 2D view: scalar
// values grey through the node's "levelwindow" (without one, ImageVtkMapper2D::LevelWindowOfImage
// over the image's value range), a "binary" image's non-zero voxels in the node's "color",
// unsigned char RGB(A) pixels their own colours; where the plane leaves the image it is
// transparent. The node's "opacity" applies. Properties are read for the 3D renderer. A plane is
// remade when the image, the node's properties or that 2D renderer's plane change; planes of 2D
// renderers that went away are dropped.

#include "mitkLocalStorageHandler.h"
#include "mitkVtkMapper.h"

namespace mitk
{
  class ImageVtkMapper3D : public VtkMapper
  {
  public:
    mitkClassMacro(ImageVtkMapper3D, VtkMapper);
    itkFactorylessNewMacro(Self);

    // The renderer's assembly (a vtkPropAssembly) with one textured plane actor per 2D renderer.
    vtkProp *GetVtkProp(BaseRenderer *renderer) override;

    // Nothing: the planes are placed in world coordinates already.
    void UpdateVtkTransform(BaseRenderer *renderer) override;

    // The VtkMapper defaults.
    static void SetDefaultProperties(DataNode *node, BaseRenderer *renderer = nullptr, bool overwrite = false);

    class LocalStorage;

  protected:
    ImageVtkMapper3D();
    ~ImageVtkMapper3D() override;

    void GenerateDataForRenderer(BaseRenderer *renderer) override;

  private:
    LocalStorageHandler<LocalStorage> m_LSH;
  };
} // namespace mitk
