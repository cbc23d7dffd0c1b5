#pragma once
// The standard 2D mapper of images: shows the image cut by each renderer's current world plane.
//
// For every renderer the image is resliced on the plane (vtkImageReslice), coloured, and drawn as
// a textured rectangle that lies exactly in the plane, in world coordinates, over the plane's
// extent. The node's "reslice interpolation" (mitk::VtkResliceInterpolationProperty) picks the
// reslicing, nearest neighbour, linear or cubic, and the texture is interpolated unless it is
// nearest neighbour: blocky voxels or a smooth slice. A node without it is resliced with nearest
// neighbour, or linearly with the bool "texture interpolation", which then switches the texture's
// interpolation too.
// Samples lie as far apart along each of the plane's axes as the image's voxels do (at most
// MaxSamplesPerSide a side); for a plane cut from the image itself they are the voxel centres.
// Pixels of the plane outside the image are transparent; a plane that does not cut the image
// draws nothing.
//
// Colours:
//  - scalar images map through the node's "levelwindow" (mitk::LevelWindowProperty; when there
//    is none, a window over the image's minimum and maximum): the lower bound is black, the
//    upper white, or, when the node has a "LookupTable" (mitk::LookupTableProperty), the
//    table's first and last colours, the table spread over the window;
//  - a "binary" image draws its non-zero voxels in the node's "color", the rest transparent
//    (binary images are always resliced with nearest neighbour);
//  - images with RGB (or RGBA) pixels of unsigned char show their own colours.
// The node's "opacity" applies to the whole slice. Slices lie behind the plane, so that outlines
// and streamlines drawn on or about the plane show over them; slices of nodes with a higher
// "layer" lie a little nearer to the camera (LayerSpacing per step), so that they cover those
// below them.
// Properties are read for the renderer (its own list, then the node's).
//
// Images of dimension 2, 3 or 4 and any pixel type an image holds (64-bit integers are resliced
// as doubles; NaN is transparent); of a 4D image the volume of the renderer's time step (the
// first volume, as renderers have a single time step). Each renderer regenerates only when
// something the slice was made from changed: the image (or which image GetInput() gives), the
// node's properties, the lookup table's colours, the renderer's plane or time step.
// Every use of the image goes through GetInput(), which subclasses may override to show
// another image than the node's data.

#include "mitkLocalStorageHandler.h"
#include "mitkVtkMapper.h"

#include <vtkSmartPointer.h>
#include <vtkType.h>

class vtkActor;
class vtkImageData;
class vtkImageReslice;
class vtkPolyData;
class vtkPolyDataMapper;
class vtkTexture;

namespace mitk
{
  class Image;
  class LevelWindow;

  class ImageVtkMapper2D : public VtkMapper
  {
  public:
    mitkClassMacro(ImageVtkMapper2D, VtkMapper);
    itkFactorylessNewMacro(Self);

    // What the mapper keeps for one renderer.
    class LocalStorage : public Mapper::BaseLocalStorage
    {
    public:
      LocalStorage();
      ~LocalStorage() override;
      LocalStorage(const LocalStorage &) = delete;
      LocalStorage &operator=(const LocalStorage &) = delete;

      // The prop of the renderer: the textured slice. Without mapper and texture when nothing
      // is drawn.
      vtkSmartPointer<vtkActor> m_Actor;
      vtkSmartPointer<vtkImageReslice> m_Reslicer;
      // The image values on the plane (the reslice output; the image's scalar type and
      // components), one pixel per sample: pixel (i, j) is the sample at
      // origin + (i + 0.5) * m_PixelSize[0] along the plane's first axis and likewise along the
      // second, in millimetres from the plane's corner.
      vtkSmartPointer<vtkImageData> m_ReslicedImage;
      // The colours of the slice, RGBA unsigned char, on the same pixels.
      vtkSmartPointer<vtkImageData> m_TextureImage;
      vtkSmartPointer<vtkTexture> m_Texture;
      // The rectangle of the plane with texture coordinates.
      vtkSmartPointer<vtkPolyData> m_Plane;
      // Null when VTK's OpenGL classes were never registered (nothing could draw then).
      vtkSmartPointer<vtkPolyDataMapper> m_Mapper;
      double m_PixelSize[2] = {1.0, 1.0};
      // Whether the last generation drew a slice.
      bool m_HasSlice = false;

      // What the last generation was made from.
      bool m_Valid = false;
      const DataNode *m_Node = nullptr;
      const Image *m_Image = nullptr;
      TimeStepType m_TimeStep = 0;
      const void *m_LookupTable = nullptr;
      vtkMTimeType m_LookupTableTime = 0;
    };

    // The image to draw: the node's data as an image (null when it is none). May throw
    // (mitk::Exception) when a subclass cannot provide its image; Update then draws nothing.
    virtual const Image *GetInput();

    // The renderer's slice actor.
    vtkProp *GetVtkProp(BaseRenderer *renderer) override;
    // Regenerates the renderer's slice when the node is visible there and something it was
    // made from changed (see the top of this file).
    void Update(BaseRenderer *renderer) override;
    // The slice is placed in world coordinates already.
    void UpdateVtkTransform(BaseRenderer *renderer) override;

    // The renderer's storage, made on first use.
    LocalStorage *GetLocalStorage(BaseRenderer *renderer) { return m_LSH.GetLocalStorage(renderer); }
    // The renderer's storage when there is one, else null.
    LocalStorage *FindLocalStorage(const BaseRenderer *renderer) const { return m_LSH.FindLocalStorage(renderer); }

    // The base's defaults, then "opacity" 1, "color" white, "binary" false, "texture
    // interpolation" false, "levelwindow" over the image's minimum and maximum (when the node
    // holds an image), "layer" 0, and for images that are not binary a "LookupTable" from black to
    // white; existing properties are kept unless overwrite.
    static void SetDefaultProperties(DataNode *node, BaseRenderer *renderer = nullptr, bool overwrite = false);

    // Most samples along one side of a slice.
    static constexpr int MaxSamplesPerSide = 4096;

    // How far (mm) the slice is lifted towards the camera per step of the node's "layer".
    static constexpr double LayerSpacing = 0.001;
    // Where slices lie, as a fraction of the camera's distance from the plane, behind the plane
    // (lifted by their layer up to 80 % of the way back): whatever else the view draws on or
    // near the plane lies in front of them.
    static constexpr double BackgroundDepth = 0.25;

    // The window over an image's smallest and largest value: range, default and window bounds
    // all span them (a range of 1 above the value when they are equal).
    static LevelWindow LevelWindowOfImage(const Image *image);

  protected:
    ImageVtkMapper2D();
    ~ImageVtkMapper2D() override;

    // Reslices and colours the slice of the renderer, whatever changed.
    void GenerateDataForRenderer(BaseRenderer *renderer) override;

  private:
    // Leaves the renderer's actor drawing nothing.
    static void ClearSlice(LocalStorage *storage);
    // The image GetInput() gives; false, with the slice cleared and to be made again at the next
    // update, when it throws.
    bool FetchInput(LocalStorage *storage, const Image *&image);
    // Lifts the slice of a node of a higher "layer" towards the renderer's camera, so that it
    // covers the slices of lower layers in the same plane.
    void ApplyLayer(BaseRenderer *renderer, LocalStorage *storage);

    LocalStorageHandler<LocalStorage> m_LSH;
  };
} // namespace mitk
