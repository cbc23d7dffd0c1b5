/*
 * Draws the image in the 3D view as one textured rectangle per matching 2D renderer, all gathered
 * in the 3D renderer's vtkPropAssembly. GenerateDataForRenderer collects the 2D renderers' current
 * planes and drops slices whose renderer no longer matches. For each remaining plane it builds a
 * PlaneGrid with GridFor, fills the RGBA texels through Reslice, which picks the templated Sample
 * by the pixel's component type, and rebuilds the rectangle. Each Slice keeps the image, time step
 * and time stamp of its last generation, so a plane is resampled only when the image, the node or
 * that 2D renderer's plane changed after it.
 */
#include "mitkImageVtkMapper3D.h"

#include "mitkDataNode.h"
#include "mitkImage.h"
#include "mitkImageSliceColoring.h"

#include <vtkActor.h>
#include <vtkImageData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPropAssembly.h>
#include <vtkProperty.h>
#include <vtkTexture.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <map>

namespace mitk
{
  namespace
  {
    // Texels along a side of a plane, at most.
    constexpr int MaxTexels = 2048;

    // What a plane is sampled on: a corner and the two in-plane sides, in world coordinates, and
    // the number of texels along each side.
    struct PlaneGrid
    {
      Point3D corner;
      Vector3D u, v;
      int nu = 0, nv = 0;
    };

    // The plane's face (its index bounds at the slice's centre) with texels about the size of
    // the image's smallest voxel side.
    PlaneGrid GridFor(const PlaneGeometry *plane, const BaseGeometry *imageGeometry)
    {
      PlaneGrid grid;
      const BoundsArrayType &b = plane->GetBounds();
      Point3D index;
      // The plane's index bounds b[0]..b[3] span its face: the corner is index (b[0], b[2]), u
      // runs from it to (b[1], b[2]) and v to (b[0], b[3]), both as world vectors.
      FillVector3D(index, b[0], b[2], 0.0);
      plane->IndexToWorld(index, grid.corner);
      Point3D end;
      FillVector3D(index, b[1], b[2], 0.0);
      plane->IndexToWorld(index, end);
      grid.u = end - grid.corner;
      FillVector3D(index, b[0], b[3], 0.0);
      plane->IndexToWorld(index, end);
      grid.v = end - grid.corner;

      const Vector3D spacing = imageGeometry->GetSpacing();
      // One texel per smallest voxel side: with spacing (0.5, 0.5, 2.0) a texel is 0.5 mm, so a
      // 100 mm side gets 200 texels.
      const double texel = std::min({spacing[0], spacing[1], spacing[2]});
      auto count = [texel](double length) {
        // The negated tests also catch NaN; a non-positive spacing or a degenerate side still
        // gives one texel, so the grid is never empty.
        if (!(texel > 0.0) || !(length > 0.0))
          return 1;
        // The 1e-6 keeps a side that is an exact multiple of the texel from gaining one through
        // rounding (200.0000001 becomes 200, not 201); the result is at most MaxTexels.
        return static_cast<int>(std::clamp(std::ceil(length / texel - 1e-6), 1.0, static_cast<double>(MaxTexels)));
      };
      grid.nu = count(grid.u.GetNorm());
      grid.nv = count(grid.v.GetNorm());
      return grid;
    }

    // Nearest-voxel sampling of time step t at every texel centre into RGBA; alpha 0 outside
    // the image (and for NaN).
    template <class T>
    void Sample(const T *voxels, const Image *image, unsigned int t, const PlaneGrid &grid,
                const ImageSliceColoring &coloring, unsigned char *rgba)
    {
      const BaseGeometry *geometry = image->GetGeometry();
      const long size[3] = {static_cast<long>(image->GetDimension(0)), static_cast<long>(image->GetDimension(1)),
                            static_cast<long>(image->GetDimension(2))};
      const unsigned int components = image->GetPixelType().GetNumberOfComponents();
      const std::size_t volume = static_cast<std::size_t>(size[0]) * size[1] * size[2];
      // The volumes of the time steps follow each other in the buffer, each of size[0] * size[1] *
      // size[2] voxels with components values each, so step t starts t * volume * components
      // values in.
      voxels += static_cast<std::size_t>(t) * volume * components;

      // texel centres in continuous index coordinates: start + (i + 0.5) du + (j + 0.5) dv
      Point3D start;
      geometry->WorldToIndex(grid.corner, start);
      Vector3D du, dv;
      // Vector conversions, without the origin: du and dv are the index-space steps from one texel
      // centre to the next along u and v.
      geometry->WorldToIndex(grid.u / static_cast<double>(grid.nu), du);
      geometry->WorldToIndex(grid.v / static_cast<double>(grid.nv), dv);

      for (int j = 0; j < grid.nv; ++j)
        for (int i = 0; i < grid.nu; ++i, rgba += 4)
        {
          long k[3];
          bool inside = true;
          for (unsigned int a = 0; a < 3; ++a)
          {
            const double c = start[a] + (i + 0.5) * du[a] + (j + 0.5) * dv[a];
            // Rounds to the nearest integer index: c = 2.49 gives 2, -0.4 gives 0 (inside) and
            // -0.6 gives -1 (outside, transparent).
            k[a] = static_cast<long>(std::floor(c + 0.5));
            inside = inside && k[a] >= 0 && k[a] < size[a];
          }
          if (!inside)
          {
            rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
            continue;
          }
          // x varies fastest, then y, then z, the same layout as the time-step offset above; the
          // colouring gets a pointer to the voxel's first component.
          coloring.Colour(voxels + ((static_cast<std::size_t>(k[2]) * size[1] + k[1]) * size[0] + k[0]) * components,
                          rgba);
        }
    }

    // The image on the plane as an nu x nv RGBA image; false for pixel types it cannot read.
    bool Reslice(const Image *image, unsigned int t, const PlaneGrid &grid, const ImageSliceColoring &coloring,
                 vtkImageData *texels)
    {
      // The texels are sized and allocated before the checks, so a false return leaves them
      // unfilled; the caller hides the actor then.
      texels->SetDimensions(grid.nu, grid.nv, 1);
      texels->AllocateScalars(VTK_UNSIGNED_CHAR, 4);
      auto *rgba = static_cast<unsigned char *>(texels->GetScalarPointer());
      const void *buffer = image->GetData();
      if (!buffer)
        return false;
      // Each supported component type instantiates Sample with the matching C++ type; any other
      // type returns false.
      switch (image->GetPixelType().GetComponentType())
      {
        case itk::IOComponentEnum::UCHAR:
          Sample(static_cast<const unsigned char *>(buffer), image, t, grid, coloring, rgba);
          return true;
        case itk::IOComponentEnum::CHAR:
          Sample(static_cast<const char *>(buffer), image, t, grid, coloring, rgba);
          return true;
        case itk::IOComponentEnum::USHORT:
          Sample(static_cast<const unsigned short *>(buffer), image, t, grid, coloring, rgba);
          return true;
        case itk::IOComponentEnum::SHORT:
          Sample(static_cast<const short *>(buffer), image, t, grid, coloring, rgba);
          return true;
        case itk::IOComponentEnum::UINT:
          Sample(static_cast<const unsigned int *>(buffer), image, t, grid, coloring, rgba);
          return true;
        case itk::IOComponentEnum::INT:
          Sample(static_cast<const int *>(buffer), image, t, grid, coloring, rgba);
          return true;
        case itk::IOComponentEnum::ULONG:
          Sample(static_cast<const unsigned long *>(buffer), image, t, grid, coloring, rgba);
          return true;
        case itk::IOComponentEnum::LONG:
          Sample(static_cast<const long *>(buffer), image, t, grid, coloring, rgba);
          return true;
        case itk::IOComponentEnum::FLOAT:
          Sample(static_cast<const float *>(buffer), image, t, grid, coloring, rgba);
          return true;
        case itk::IOComponentEnum::DOUBLE:
          Sample(static_cast<const double *>(buffer), image, t, grid, coloring, rgba);
          return true;
        default:
          return false;
      }
    }
  } // namespace

  class ImageVtkMapper3D::LocalStorage : public Mapper::BaseLocalStorage
  {
  public:
    // The plane shown for one 2D renderer.
    struct Slice
    {
      Slice()
      {
        // texels feed the texture and plane feeds the mapper once; later generations only refill
        // those two objects, so the pipeline is never rewired.
        texture->SetInputData(texels);
        // No texture interpolation, so each texel shows its nearest voxel as a flat square; edge
        // clamping keeps the border from blending with the opposite side, and direct scalars makes
        // the RGBA bytes the colours themselves, with no lookup table.
        texture->InterpolateOff();
        texture->EdgeClampOn();
        texture->SetColorModeToDirectScalars();
        mapper->SetInputData(plane);
        // Colour comes only from the texture: lighting off and a white surface colour keep the
        // texel colours from being shaded or tinted.
        mapper->ScalarVisibilityOff();
        actor->SetMapper(mapper);
        actor->SetTexture(texture);
        actor->GetProperty()->LightingOff();
        actor->GetProperty()->SetColor(1.0, 1.0, 1.0);
      }

      vtkSmartPointer<vtkImageData> texels = vtkSmartPointer<vtkImageData>::New();
      vtkSmartPointer<vtkTexture> texture = vtkSmartPointer<vtkTexture>::New();
      // The textured rectangle.
      vtkSmartPointer<vtkPolyData> plane = vtkSmartPointer<vtkPolyData>::New();
      vtkSmartPointer<vtkPolyDataMapper> mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
      vtkSmartPointer<vtkActor> actor = vtkSmartPointer<vtkActor>::New();
      // The moment of the last generation, compared with the image's, the node's and the 2D
      // plane's modified times.
      itk::TimeStamp generated;
      // The image and time step the texels were last sampled from; another pointer or step forces
      // a resample even when every modified time is older.
      const Image *image = nullptr;
      TimeStepType timeStep = 0;
    };

    vtkSmartPointer<vtkPropAssembly> m_Assembly = vtkSmartPointer<vtkPropAssembly>::New();
    std::map<const BaseRenderer *, Slice> m_Slices;

    void Drop(std::map<const BaseRenderer *, Slice>::iterator it)
    {
      // The actor leaves the assembly before the Slice that owns it is erased, so the 3D view
      // stops drawing it.
      m_Assembly->RemovePart(it->second.actor);
      m_Slices.erase(it);
    }
  };

  ImageVtkMapper3D::ImageVtkMapper3D() = default;
  ImageVtkMapper3D::~ImageVtkMapper3D() = default;

  vtkProp *ImageVtkMapper3D::GetVtkProp(BaseRenderer *renderer)
  {
    // A null renderer gives no prop; otherwise the storage, and with it an empty assembly, is made
    // on first use.
    return renderer ? m_LSH.GetLocalStorage(renderer)->m_Assembly.GetPointer() : nullptr;
  }

  void ImageVtkMapper3D::UpdateVtkTransform(BaseRenderer *) {}

  void ImageVtkMapper3D::GenerateDataForRenderer(BaseRenderer *renderer)
  {
    DataNode *node = GetDataNode();
    if (!renderer || !node)
      return;
    LocalStorage *ls = m_LSH.GetLocalStorage(renderer);
    // The time step must be computed before GetTimestep is read below.
    CalculateTimeStep(renderer);
    auto *image = dynamic_cast<Image *>(GetData());
    // An image that is not drawable leaves planes empty, so every slice is dropped below and
    // nothing is drawn.
    const bool drawable = image && image->IsInitialized() && !image->IsEmpty() && image->GetGeometry();

    // the 2D renderers whose planes are shown
    std::map<const BaseRenderer *, const PlaneGeometry *> planes;
    // Only other renderers in mapper slot Standard2D, with the same data storage and a current
    // plane, count; the 3D renderer itself is never among them.
    if (drawable && renderer->GetDataStorage())
      for (BaseRenderer *other : BaseRenderer::GetAll())
        if (other != renderer && other->GetMapperID() == Standard2D &&
            other->GetDataStorage() == renderer->GetDataStorage())
          if (const PlaneGeometry *plane = other->GetCurrentWorldPlaneGeometry())
            planes.emplace(other, plane);
    for (auto it = ls->m_Slices.begin(); it != ls->m_Slices.end();)
    {
      // next is taken before Drop, which erases the entry and invalidates it.
      auto next = std::next(it);
      if (planes.count(it->first) == 0)
        ls->Drop(it);
      it = next;
    }
    // This return also keeps a null or undrawable image from being read below.
    if (planes.empty())
      return;

    // Clamped to the last volume: time step 5 on an image with 3 volumes samples volume 2.
    const unsigned int t = std::min<unsigned int>(GetTimestep(), image->GetDimension(3) - 1);
    const itk::ModifiedTimeType changed = std::max(image->GetMTime(), node->GetMTime());
    for (const auto &entry : planes)
    {
      const BaseRenderer *other = entry.first;
      const bool added = ls->m_Slices.count(other) == 0;
      // operator[] default-constructs a new Slice, whose constructor wires its pipeline; its actor
      // joins the assembly only then, so never twice.
      LocalStorage::Slice &slice = ls->m_Slices[other];
      if (added)
        ls->m_Assembly->AddPart(slice.actor);
      const itk::ModifiedTimeType generated = slice.generated.GetMTime();
      // Skipped only when the same image and step were sampled and the last generation is newer
      // than the image, the node and that 2D renderer's plane update.
      if (slice.image == image && slice.timeStep == t && generated >= changed &&
          generated >= other->GetCurrentWorldPlaneGeometryUpdateTime())
        continue;

      const PlaneGrid grid = GridFor(entry.second, image->GetGeometry());
      // Colours are chosen from properties read for the 3D renderer, not for the 2D renderer whose
      // plane this is.
      const bool sampled =
        Reslice(image, t, grid, ImageSliceColoring::Of(node, image, renderer, nullptr), slice.texels);
      // Writing through the scalar pointer does not advance the image's modified time; without
      // this the texture could keep showing the previous slice.
      slice.texels->Modified();
      // The rectangle gets the same corner and sides the texels were sampled on.
      MakeTexturedRectangle(slice.plane, grid.corner.GetDataPointer(), grid.u.GetDataPointer(),
                            grid.v.GetDataPointer());
      // Starts at 1 so that a node without an opacity is drawn opaque.
      float opacity = 1.0f;
      node->GetOpacity(opacity, renderer);
      slice.actor->GetProperty()->SetOpacity(opacity);
      // A failed sample leaves unfilled texels, so the plane is hidden; it is still recorded below
      // and so is not retried until something changes.
      slice.actor->SetVisibility(sampled ? 1 : 0);

      slice.image = image;
      slice.timeStep = t;
      // Stamped last, so the next skip check compares against this generation.
      slice.generated.Modified();
    }
  }

  void ImageVtkMapper3D::SetDefaultProperties(DataNode *node, BaseRenderer *renderer, bool overwrite)
  {
    VtkMapper::SetDefaultProperties(node, renderer, overwrite);
  }
} // namespace mitk
