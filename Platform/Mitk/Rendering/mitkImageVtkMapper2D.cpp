/*
 * Draws one image node as a textured slice in each 2D renderer. The volume for the renderer's time
 * step is resliced on the renderer's world plane and coloured to RGBA by ImageSliceColoring. The
 * result is shown as the texture of a rectangle covering the plane, all held in that renderer's
 * LocalStorage. Update compares the storage with what the last generation was made from: node,
 * image, time step, plane update time, modification times and lookup table. It calls
 * GenerateDataForRenderer only when something differs, then always lets ApplyLayer move the actor
 * along the plane normal. SetDefaultProperties gives nodes the properties that the colouring and
 * reslicing read.
 */
#include "mitkImageVtkMapper2D.h"

#include "mitkBaseRenderer.h"
#include "mitkColorProperty.h"
#include "mitkDataNode.h"
#include "mitkImage.h"
#include "mitkImageSliceColoring.h"
#include "mitkLevelWindowProperty.h"
#include "mitkLookupTableProperty.h"
#include "mitkPlaneGeometry.h"
#include "mitkProperties.h"
#include "mitkVtkResliceInterpolationProperty.h"

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkImageReslice.h>
#include <vtkLookupTable.h>
#include <vtkMatrix4x4.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkTexture.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace mitk
{
  namespace
  {
    using Vec3 = std::array<double, 3>;

    Vec3 ToVec(const Vector3D &v) { return {v[0], v[1], v[2]}; }
    Vec3 ToVec(const Point3D &p) { return {p[0], p[1], p[2]}; }
    double Norm(const Vec3 &v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

    // A 3 x 3 matrix with its inverse; `invertible` false for a singular one.
    struct Inverse3
    {
      // Row-major inverse. It stays all zero when invertible is false.
      double m[3][3] = {};
      bool invertible = false;

      explicit Inverse3(const AffineTransform3D::MatrixType &a)
      {
        // c00, c01 and c02 are the cofactors of the first row, and det is the expansion along that
        // row. For diag(2, 4, 0.5): c00 = 2, det = 4, and m[0][0] = 0.5.
        const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
        const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
        const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
        const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
        // Written as a negated comparison so a NaN determinant also counts as singular.
        if (!(std::abs(det) > 1e-300))
          return;
        m[0][0] = c00 / det;
        m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
        m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
        m[1][0] = c01 / det;
        m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
        m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
        m[2][0] = c02 / det;
        m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
        m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
        invertible = true;
      }

      // Applies only the 3 x 3 part, with no translation. Callers subtract the image origin before
      // mapping a point.
      Vec3 operator*(const Vec3 &v) const
      {
        Vec3 r;
        for (int i = 0; i < 3; ++i)
          r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
        return r;
      }
    };

    // The VTK scalar type of an image's component type; 0 when VTK has none.
    int VtkScalarTypeOf(itk::IOComponentEnum type)
    {
      // A result of 0 makes MakeSlice draw nothing.
      switch (type)
      {
        case itk::IOComponentEnum::UCHAR:
          return VTK_UNSIGNED_CHAR;
        case itk::IOComponentEnum::CHAR:
          return VTK_CHAR;
        case itk::IOComponentEnum::USHORT:
          return VTK_UNSIGNED_SHORT;
        case itk::IOComponentEnum::SHORT:
          return VTK_SHORT;
        case itk::IOComponentEnum::UINT:
          return VTK_UNSIGNED_INT;
        case itk::IOComponentEnum::INT:
          return VTK_INT;
        // The reslicer takes no 64-bit integers: such images are resliced as doubles.
        case itk::IOComponentEnum::ULONG:
        case itk::IOComponentEnum::LONG:
        case itk::IOComponentEnum::ULONGLONG:
        case itk::IOComponentEnum::LONGLONG:
          return VTK_DOUBLE;
        case itk::IOComponentEnum::FLOAT:
          return VTK_FLOAT;
        case itk::IOComponentEnum::DOUBLE:
          return VTK_DOUBLE;
        default:
          return 0;
      }
    }

    // Copies values into a double array (for the types the reslicer does not take).
    template <class T>
    void CopyAsDouble(const T *values, vtkIdType count, vtkDataArray *out)
    {
      // count is the number of values, voxels times components, so the tuple count divides it
      // back. The array was created as VTK_DOUBLE for every type that reaches here, so the cast
      // below matches its storage.
      out->SetNumberOfTuples(count / out->GetNumberOfComponents());
      auto *doubles = static_cast<double *>(out->GetVoidPointer(0));
      for (vtkIdType i = 0; i < count; ++i)
        doubles[i] = static_cast<double>(values[i]);
    }

    // Which sample positions fall inside the image: the index point of sample (i, j) is
    // first + i * stepI + j * stepJ; the image spans [-0.5, size - 0.5] on each index axis.
    struct InsideTest
    {
      // first is the index position of the centre of sample (0, 0). stepI and stepJ are the index
      // offsets from one sample to the next along each slice axis.
      Vec3 first, stepI, stepJ;
      // The index upper edge per axis, e.g. 9.5 for an image 10 voxels wide, whose voxels cover
      // -0.5 to 9.5.
      double upper[3];

      bool operator()(int i, int j) const
      {
        // Lets samples lying exactly on the image's outer face, within rounding, count as inside.
        constexpr double tolerance = 1e-6;
        for (int k = 0; k < 3; ++k)
        {
          const double x = first[k] + i * stepI[k] + j * stepJ[k];
          if (x < -0.5 - tolerance || x > upper[k] + tolerance)
            return false;
        }
        return true;
      }
    };

    // Colours the samples of a slice into RGBA, those outside the image transparent; answers how
    // many lie inside the image.
    template <class T>
    vtkIdType ColourSlice(const T *values, int components, int width, int height, const InsideTest &inside,
                          const ImageSliceColoring &coloring, unsigned char *rgba)
    {
      vtkIdType insideCount = 0;
      for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
        {
          // Row-major with i fastest, the same layout as the resliced slice and the texture image.
          const std::size_t pixel = static_cast<std::size_t>(j) * width + i;
          unsigned char *out = rgba + pixel * 4;
          if (!inside(i, j))
          {
            out[0] = out[1] = out[2] = out[3] = 0;
            continue;
          }
          ++insideCount;
          // A sample's components are consecutive, starting at pixel * components.
          coloring.Colour(values + pixel * components, out);
        }
      return insideCount;
    }

    // The node's lookup table for the renderer; null when it has none.
    LookupTable *LookupTableOf(const DataNode *node, const BaseRenderer *renderer)
    {
      auto *property = dynamic_cast<LookupTableProperty *>(node->GetProperty("LookupTable", renderer));
      return property ? property->GetLookupTable().GetPointer() : nullptr;
    }

    // Where a slice lies in the world: the corner of its plane, the plane's unit in-plane axes and
    // normal, and its side lengths in millimetres.
    struct SliceFrame
    {
      Vec3 corner;
      Vec3 axes[2];
      double lengths[2];
      Vec3 normal;
    };

    // The frame of a plane; false when the plane is degenerate.
    bool FrameOf(const PlaneGeometry *plane, SliceFrame &frame)
    {
      // With an image geometry the index origin sits at a voxel centre, so the corner moves half
      // an index unit back along both axes.
      const BoundsArrayType &planeBounds = plane->GetBounds();
      const double edge = plane->GetImageGeometry() ? 0.5 : 0.0;
      Point3D cornerIndex;
      FillVector3D(cornerIndex, planeBounds[0] - edge, planeBounds[2] - edge, 0.0);
      Point3D cornerPoint;
      plane->IndexToWorld(cornerIndex, cornerPoint);
      frame.corner = ToVec(cornerPoint);
      // The matrix columns are the plane's axes scaled by the spacing. Their norm is millimetres
      // per index unit, so e.g. a column (0.5, 0, 0) with bounds 0 to 512 gives a 256 mm side
      // along unit axis (1, 0, 0).
      frame.axes[0] = ToVec(plane->GetMatrixColumn(0));
      frame.axes[1] = ToVec(plane->GetMatrixColumn(1));
      for (int a = 0; a < 2; ++a)
      {
        const double norm = Norm(frame.axes[a]);
        frame.lengths[a] = norm * (planeBounds[2 * a + 1] - planeBounds[2 * a]);
        // Negated comparisons also reject NaN lengths.
        if (!(norm > 0.0) || !(frame.lengths[a] > 0.0))
          return false;
        for (double &c : frame.axes[a])
          c /= norm;
      }
      frame.normal = ToVec(plane->GetNormal());
      return Norm(frame.normal) > 0.0;
    }

    // The volume of a time step of the image in index coordinates (origin 0, spacing 1), on the
    // image's own buffer (64-bit integers copied as doubles); null when the image has no buffer.
    vtkSmartPointer<vtkImageData> VolumeOf(const Image *image, TimeStepType timeStep, int scalarType, int components)
    {
      const PixelType pixelType = image->GetPixelType();
      const unsigned int sizeX = image->GetDimension(0), sizeY = image->GetDimension(1), sizeZ = image->GetDimension(2);
      const vtkIdType voxelsPerVolume = static_cast<vtkIdType>(sizeX) * sizeY * sizeZ;
      // A 4D image's time step is clamped to its last volume; images with fewer dimensions use
      // volume 0.
      const TimeStepType volume =
        image->GetDimension() == 4 ? std::min<TimeStepType>(timeStep, image->GetDimension(3) - 1) : 0;
      auto *buffer = static_cast<unsigned char *>(image->GetData());
      if (!buffer)
        return nullptr;
      // Skips whole volumes of pixels. GetSize counts all components of one pixel, e.g. volume 2
      // of a 256 cubed single-component short image starts 2 * 16777216 * 2 bytes in.
      buffer += static_cast<std::size_t>(volume) * voxelsPerVolume * pixelType.GetSize();
      const vtkIdType valueCount = voxelsPerVolume * components;
      // Take adopts the new array without adding a reference, so the smart pointer is its only
      // owner here.
      auto scalars = vtkSmartPointer<vtkDataArray>::Take(vtkDataArray::CreateDataArray(scalarType));
      scalars->SetNumberOfComponents(components);
      switch (pixelType.GetComponentType())
      {
        case itk::IOComponentEnum::ULONG:
          CopyAsDouble(reinterpret_cast<const unsigned long *>(buffer), valueCount, scalars);
          break;
        case itk::IOComponentEnum::LONG:
          CopyAsDouble(reinterpret_cast<const long *>(buffer), valueCount, scalars);
          break;
        case itk::IOComponentEnum::ULONGLONG:
          CopyAsDouble(reinterpret_cast<const unsigned long long *>(buffer), valueCount, scalars);
          break;
        case itk::IOComponentEnum::LONGLONG:
          CopyAsDouble(reinterpret_cast<const long long *>(buffer), valueCount, scalars);
          break;
        default:
          // With save set to 1 the array uses the image's buffer in place and never frees it. This
          // is why MakeSlice detaches the reslicer's input afterwards.
          scalars->SetVoidArray(buffer, valueCount, 1);
          break;
      }
      auto input = vtkSmartPointer<vtkImageData>::New();
      // Index geometry: voxel (i, j, k) sits at point (i, j, k), matching the index coordinates
      // the reslice axes produce.
      input->SetExtent(0, static_cast<int>(sizeX) - 1, 0, static_cast<int>(sizeY) - 1, 0, static_cast<int>(sizeZ) - 1);
      input->SetOrigin(0.0, 0.0, 0.0);
      input->SetSpacing(1.0, 1.0, 1.0);
      input->GetPointData()->SetScalars(scalars);
      return input;
    }

    // Reslices and colours the node's image on the renderer's plane into the storage and points
    // the actor at the textured rectangle; false when there is nothing to draw (the caller then
    // clears the slice).
    bool MakeSlice(DataNode *node, BaseRenderer *renderer, ImageVtkMapper2D::LocalStorage *storage,
                   const Image *image, const LookupTable *lookupTable)
    {
      const PlaneGeometry *plane = renderer->GetCurrentWorldPlaneGeometry();
      const unsigned int dimension = image ? image->GetDimension() : 0;
      // 2D, 3D and 4D images only.
      if (!plane || !image || !image->IsInitialized() || image->IsEmpty() || dimension < 2 || dimension > 4)
        return false;
      const PixelType pixelType = image->GetPixelType();
      const int scalarType = VtkScalarTypeOf(pixelType.GetComponentType());
      const int components = static_cast<int>(pixelType.GetNumberOfComponents());
      if (scalarType == 0 || components < 1)
        return false;

      const TimeStepType timeStep = storage->m_TimeStep;
      // Falls back to the first time step's geometry when the current one has none.
      const BaseGeometry *geometry = image->GetGeometry(timeStep);
      if (!geometry)
        geometry = image->GetGeometry(0);
      if (!geometry)
        return false;
      // Only the rotation and spacing part is inverted; the origin is handled by the offset at
      // 574.
      const Inverse3 worldToIndex(geometry->GetIndexToWorldTransform()->GetMatrix());
      if (!worldToIndex.invertible)
        return false;
      SliceFrame frame;
      if (!FrameOf(plane, frame))
        return false;

      // Samples: along each plane axis as far apart as the image's voxels are along it, fitted to
      // the plane's side.
      int samples[2];
      Vec3 indexAxes[2];
      for (int a = 0; a < 2; ++a)
      {
        // indexAxes[a] is in index units per millimetre along the plane axis, so its inverse norm
        // is the voxel size along that axis. E.g. a 200 mm side with 0.8 mm voxels gives 250
        // samples.
        indexAxes[a] = worldToIndex * frame.axes[a];
        const double voxelSize = 1.0 / Norm(indexAxes[a]);
        const double count = std::round(frame.lengths[a] / voxelSize);
        // The count is rounded, then clamped to at least 1 and at most MaxSamplesPerSide.
        samples[a] = static_cast<int>(std::clamp(count, 1.0, static_cast<double>(ImageVtkMapper2D::MaxSamplesPerSide)));
        // Recomputed so the samples tile the side exactly: 201 mm with 0.8 mm voxels rounds to 251
        // samples of about 0.8008 mm.
        storage->m_PixelSize[a] = frame.lengths[a] / samples[a];
      }
      const Vec3 imageOrigin = ToVec(geometry->GetOrigin());
      const Vec3 cornerOffset = {frame.corner[0] - imageOrigin[0], frame.corner[1] - imageOrigin[1],
                                 frame.corner[2] - imageOrigin[2]};
      const Vec3 cornerInIndex = worldToIndex * cornerOffset;
      const Vec3 normalInIndex = worldToIndex * frame.normal;

      const vtkSmartPointer<vtkImageData> input = VolumeOf(image, timeStep, scalarType, components);
      if (!input)
        return false;

      bool binary = false;
      node->GetBoolProperty("binary", binary, renderer);
      bool interpolate = false;
      node->GetBoolProperty("texture interpolation", interpolate, renderer);
      // An explicit "reslice interpolation" property overrides "texture interpolation" for both
      // the reslicer and the texture.
      int resliceMode = interpolate ? VTK_RESLICE_LINEAR : VTK_RESLICE_NEAREST;
      if (const auto *reslice =
            dynamic_cast<const VtkResliceInterpolationProperty *>(node->GetProperty("reslice interpolation", renderer)))
      {
        resliceMode = reslice->GetInterpolation();
        interpolate = resliceMode != VTK_RESLICE_NEAREST;
      }
      // Binary images are resliced nearest-neighbour so no values between zero and non-zero arise.
      // The texture's interpolate flag stays as chosen above.
      if (binary)
        resliceMode = VTK_RESLICE_NEAREST;

      // Output coordinates: millimetres along the plane's axes from its corner, and along its
      // normal; the reslice axes take them to the image's index coordinates.
      auto resliceAxes = vtkSmartPointer<vtkMatrix4x4>::New();
      // Column 0 and column 1 take one output millimetre along each plane axis into index units,
      // column 2 does the same along the normal, and column 3 holds the corner in index. An output
      // point (x, y, 0) thus lands at cornerInIndex + x * indexAxes[0] + y * indexAxes[1].
      for (int r = 0; r < 3; ++r)
      {
        resliceAxes->SetElement(r, 0, indexAxes[0][r]);
        resliceAxes->SetElement(r, 1, indexAxes[1][r]);
        resliceAxes->SetElement(r, 2, normalInIndex[r]);
        resliceAxes->SetElement(r, 3, cornerInIndex[r]);
      }
      vtkImageReslice *reslicer = storage->m_Reslicer;
      reslicer->SetInputData(input);
      reslicer->SetResliceAxes(resliceAxes);
      reslicer->SetInterpolationMode(resliceMode);
      reslicer->SetOutputExtent(0, samples[0] - 1, 0, samples[1] - 1, 0, 0);
      reslicer->SetOutputSpacing(storage->m_PixelSize[0], storage->m_PixelSize[1], 1.0);
      // Half a pixel in, so each output sample is the centre of its cell in the rectangle drawn
      // from the corner.
      reslicer->SetOutputOrigin(storage->m_PixelSize[0] / 2.0, storage->m_PixelSize[1] / 2.0, 0.0);
      reslicer->Update();
      // A fresh image object sharing the output's arrays is kept as this generation's slice.
      storage->m_ReslicedImage = vtkSmartPointer<vtkImageData>::New();
      storage->m_ReslicedImage->ShallowCopy(reslicer->GetOutput());
      // The reslicer must not keep the image's buffer.
      reslicer->SetInputData(nullptr);

      // Colours.
      const ImageSliceColoring coloring = ImageSliceColoring::Of(node, image, renderer, lookupTable);
      InsideTest inside;
      for (int k = 0; k < 3; ++k)
      {
        inside.stepI[k] = indexAxes[0][k] * storage->m_PixelSize[0];
        inside.stepJ[k] = indexAxes[1][k] * storage->m_PixelSize[1];
        // Matches the half-pixel output origin, so sample (i, j) tests the same point the reslicer
        // sampled.
        inside.first[k] = cornerInIndex[k] + (inside.stepI[k] + inside.stepJ[k]) / 2.0;
      }
      inside.upper[0] = image->GetDimension(0) - 0.5;
      inside.upper[1] = image->GetDimension(1) - 0.5;
      inside.upper[2] = image->GetDimension(2) - 0.5;

      vtkImageData *textureImage = storage->m_TextureImage;
      textureImage->SetExtent(0, samples[0] - 1, 0, samples[1] - 1, 0, 0);
      // The texture image is resized in place; the texture keeps reading it without being
      // reconnected.
      textureImage->AllocateScalars(VTK_UNSIGNED_CHAR, 4);
      auto *rgba = static_cast<unsigned char *>(textureImage->GetScalarPointer());
      vtkDataArray *sliceValues = storage->m_ReslicedImage->GetPointData()->GetScalars();
      vtkIdType insideCount = 0;
      if (sliceValues)
      {
        switch (sliceValues->GetDataType())
        {
          // Dispatches on the resliced scalar type, which follows the input's type. Components per
          // sample are those of the image.
          vtkTemplateMacro(insideCount = ColourSlice(static_cast<const VTK_TT *>(sliceValues->GetVoidPointer(0)),
                                                     components, samples[0], samples[1], inside, coloring, rgba));
        }
      }
      // Marks the texture's input changed so the new colours are used.
      textureImage->Modified();
      if (insideCount == 0)
        return false; // the plane does not cut the image

      // The rectangle of the plane, textured with the slice.
      double sides[2][3];
      for (int a = 0; a < 2; ++a)
        for (int k = 0; k < 3; ++k)
          sides[a][k] = frame.lengths[a] * frame.axes[a][k];
      // The full plane is covered. Samples outside the image are transparent texels rather than
      // clipped geometry.
      MakeTexturedRectangle(storage->m_Plane, frame.corner.data(), sides[0], sides[1]);

      float opacity = 1.0f;
      node->GetOpacity(opacity, renderer);
      storage->m_Texture->SetInterpolate(interpolate ? 1 : 0);
      vtkActor *actor = storage->m_Actor;
      // Node opacity multiplies the texture's own alpha, clamped to [0, 1].
      actor->GetProperty()->SetOpacity(std::clamp(static_cast<double>(opacity), 0.0, 1.0));
      actor->SetTexture(storage->m_Texture);
      actor->SetMapper(storage->m_Mapper);
      return true;
    }
  } // namespace

  ImageVtkMapper2D::LocalStorage::LocalStorage()
    : m_Actor(vtkSmartPointer<vtkActor>::New()),
      m_Reslicer(vtkSmartPointer<vtkImageReslice>::New()),
      m_ReslicedImage(vtkSmartPointer<vtkImageData>::New()),
      m_TextureImage(vtkSmartPointer<vtkImageData>::New()),
      m_Texture(vtkSmartPointer<vtkTexture>::New()),
      m_Plane(vtkSmartPointer<vtkPolyData>::New()),
      m_Mapper(vtkSmartPointer<vtkPolyDataMapper>::New())
  {
    // Produces a single 2D slice. AutoCrop is off so the extent set in MakeSlice is used as given,
    // and the zero background only fills samples the inside test makes transparent anyway.
    m_Reslicer->SetOutputDimensionality(2);
    m_Reslicer->SetBackgroundLevel(0.0);
    m_Reslicer->AutoCropOutputOff();
    m_Texture->RepeatOff();
    // The texture shows the RGBA bytes as they are instead of mapping them through a colour table.
    m_Texture->SetColorModeToDirectScalars();
    m_Texture->SetInputData(m_TextureImage);
    if (m_Mapper)
    {
      m_Mapper->SetInputData(m_Plane);
      m_Mapper->ScalarVisibilityOff();
    }
    vtkProperty *property = m_Actor->GetProperty();
    // Unlit and white, so the texture's colours appear unshaded and untinted.
    property->SetLighting(false);
    property->SetColor(1.0, 1.0, 1.0);
  }

  ImageVtkMapper2D::LocalStorage::~LocalStorage() = default;

  ImageVtkMapper2D::ImageVtkMapper2D() = default;

  ImageVtkMapper2D::~ImageVtkMapper2D() = default;

  const Image *ImageVtkMapper2D::GetInput() { return dynamic_cast<const Image *>(GetData()); }

  vtkProp *ImageVtkMapper2D::GetVtkProp(BaseRenderer *renderer) { return m_LSH.GetLocalStorage(renderer)->m_Actor; }

  void ImageVtkMapper2D::ClearSlice(LocalStorage *storage)
  {
    // The actor stays the renderer's prop but draws nothing until a slice is made again.
    storage->m_Actor->SetMapper(nullptr);
    storage->m_Actor->SetTexture(nullptr);
    storage->m_ReslicedImage->Initialize();
    storage->m_HasSlice = false;
  }

  // GetInput can throw an ITK exception. Then the slice is cleared and m_Valid false forces a new
  // generation on the next Update.
  bool ImageVtkMapper2D::FetchInput(LocalStorage *storage, const Image *&image)
  {
    try
    {
      image = GetInput();
      return true;
    }
    catch (const itk::ExceptionObject &)
    {
      // Nothing to draw; asked again at the next update.
      ClearSlice(storage);
      storage->m_Valid = false;
      return false;
    }
  }

  void ImageVtkMapper2D::Update(BaseRenderer *renderer)
  {
    DataNode *node = GetDataNode();
    // For an invisible node the storage, and whatever it last drew, stays untouched.
    if (!renderer || !node || !node->IsVisible(renderer))
      return;
    LocalStorage *storage = m_LSH.GetLocalStorage(renderer);
    const Image *image = nullptr;
    if (!FetchInput(storage, image))
      return;

    const itk::ModifiedTimeType generated = storage->m_LastGenerateDataTime.GetMTime();
    LookupTable *lookupTable = LookupTableOf(node, renderer);
    // Any difference in node, image, time step or lookup table, or any modification after the last
    // generation, of the node, the image or the renderer's plane, regenerates.
    bool stale = !storage->m_Valid || storage->m_Node != node || storage->m_Image != image ||
                 storage->m_TimeStep != renderer->GetTimeStep(image) || generated < node->GetMTime() ||
                 generated < renderer->GetCurrentWorldPlaneGeometryUpdateTime() ||
                 (image && generated < image->GetMTime()) || storage->m_LookupTable != lookupTable;
    // Compares both the table object's time and the VTK table's time recorded at generation, so a
    // change in either one regenerates.
    if (!stale && lookupTable)
      stale = generated < lookupTable->GetMTime() ||
              storage->m_LookupTableTime != lookupTable->GetVtkLookupTable()->GetMTime();
    if (stale)
      GenerateDataForRenderer(renderer);
    // Runs every update, as the camera can move without the slice being regenerated.
    ApplyLayer(renderer, storage);
  }

  void ImageVtkMapper2D::ApplyLayer(BaseRenderer *renderer, LocalStorage *storage)
  {
    int layer = 0;
    GetDataNode()->GetIntProperty("layer", layer, renderer);
    const PlaneGeometry *plane = renderer->GetCurrentWorldPlaneGeometry();
    vtkRenderer *vtkRen = renderer->GetVtkRenderer();
    const bool camera = vtkRen && vtkRen->IsActiveCameraCreated();
    // No plane, or layer 0 before a camera exists, puts the actor at its unshifted position.
    if (!plane || (layer == 0 && !camera))
    {
      storage->m_Actor->SetPosition(0.0, 0.0, 0.0);
      return;
    }
    // Towards the camera: the side of the plane the camera looks from (the normal's side when
    // the renderer has no camera yet).
    Vector3D normal = plane->GetNormal();
    double shift = LayerSpacing * layer;
    if (camera)
    {
      vtkCamera *active = vtkRen->GetActiveCamera();
      const double *projection = active->GetDirectionOfProjection();
      // When the camera looks along the normal it sees the plane from the negative side, so the
      // normal is flipped to point at the camera.
      if (projection[0] * normal[0] + projection[1] * normal[1] + projection[2] * normal[2] > 0.0)
        normal *= -1.0;
      // Slices are the background: everything else on the plane (outlines, streamlines of the
      // slab on either side) is drawn over them. The picture does not change, the projection
      // being parallel.
      const double behind = BackgroundDepth * active->GetDistance();
      // For a non-negative layer shift s, min(s, 0.8 * behind) - behind lies between -behind and
      // -0.2 * behind. Every such slice therefore sits behind the plane, with higher layers nearer
      // it but never in front.
      shift = std::min(shift, 0.8 * behind) - behind;
    }
    storage->m_Actor->SetPosition(normal[0] * shift, normal[1] * shift, normal[2] * shift);
  }

  // The slice is made in world coordinates already.
  void ImageVtkMapper2D::UpdateVtkTransform(BaseRenderer *) {}

  void ImageVtkMapper2D::GenerateDataForRenderer(BaseRenderer *renderer)
  {
    DataNode *node = GetDataNode();
    if (!renderer || !node)
      return;
    LocalStorage *storage = m_LSH.GetLocalStorage(renderer);
    const Image *image = nullptr;
    if (!FetchInput(storage, image))
      return;
    // Holds a reference so the image stays alive for the whole generation.
    Image::ConstPointer holdImage = image;

    // What this generation is made from, drawn or not.
    LookupTable *lookupTable = LookupTableOf(node, renderer);
    // Recorded before MakeSlice, so a plane that misses the image is not retried on every Update,
    // only when an input changes.
    storage->m_Valid = true;
    storage->m_Node = node;
    storage->m_Image = image;
    storage->m_TimeStep = renderer->GetTimeStep(image);
    storage->m_LookupTable = lookupTable;
    storage->m_LookupTableTime = lookupTable ? lookupTable->GetVtkLookupTable()->GetMTime() : 0;
    // Input changes after this stamp compare as newer in Update's staleness test.
    storage->m_LastGenerateDataTime.Modified();

    if (MakeSlice(node, renderer, storage, image, lookupTable))
      storage->m_HasSlice = true;
    else
      ClearSlice(storage);
  }

  LevelWindow ImageVtkMapper2D::LevelWindowOfImage(const Image *image)
  {
    LevelWindow levelWindow;
    if (!image || !image->IsInitialized())
      return levelWindow;
    const ScalarType min = image->GetScalarValueMin();
    const ScalarType max = image->GetScalarValueMax();
    // The window covers the full range, from the image's minimum to its maximum scalar value.
    levelWindow.SetRangeMinMax(min, max);
    levelWindow.SetDefaultBoundaries(levelWindow.GetRangeMin(), levelWindow.GetRangeMax());
    levelWindow.SetWindowBounds(levelWindow.GetRangeMin(), levelWindow.GetRangeMax());
    const auto component = image->GetPixelType().GetComponentType();
    // Only float and double images get floating values.
    levelWindow.SetFloatingValues(component == itk::IOComponentEnum::FLOAT ||
                                  component == itk::IOComponentEnum::DOUBLE);
    return levelWindow;
  }

  void ImageVtkMapper2D::SetDefaultProperties(DataNode *node, BaseRenderer *renderer, bool overwrite)
  {
    if (!node)
      return;
    // Base defaults are added first, then this mapper's own.
    VtkMapper::SetDefaultProperties(node, renderer, overwrite);
    node->AddProperty("opacity", FloatProperty::New(1.0f), renderer, overwrite);
    node->AddProperty("color", ColorProperty::New(1.0f, 1.0f, 1.0f), renderer, overwrite);
    node->AddProperty("binary", BoolProperty::New(false), renderer, overwrite);
    node->AddProperty("texture interpolation", BoolProperty::New(false), renderer, overwrite);
    // The level window is computed from the image's range, so it is set only when missing or
    // overwriting, and only for initialised image data.
    if (overwrite || !node->GetProperty("levelwindow", renderer))
      if (const auto *image = dynamic_cast<const Image *>(node->GetData()))
        if (image->IsInitialized())
          node->SetProperty("levelwindow", LevelWindowProperty::New(LevelWindowOfImage(image)), renderer);
    node->AddProperty("layer", IntProperty::New(0), renderer, overwrite);
    // Grey values of other images map through a table that can be changed: black to white.
    bool binary = false;
    // Read after the "binary" default is added, so a node already marked binary gets no table.
    node->GetBoolProperty("binary", binary, renderer);
    if (!binary && (overwrite || !node->GetProperty("LookupTable", renderer)))
    {
      // 256 entries ramping linearly from black to white at full alpha. Through Table mode the
      // window's lower bound picks entry 0, black, and the upper bound picks min(256, 255) = 255,
      // white.
      auto table = vtkSmartPointer<vtkLookupTable>::New();
      table->SetNumberOfTableValues(256);
      table->SetHueRange(0.0, 0.0);
      table->SetSaturationRange(0.0, 0.0);
      table->SetValueRange(0.0, 1.0);
      table->SetAlphaRange(1.0, 1.0);
      table->SetRampToLinear();
      table->Build();
      auto lookupTable = LookupTable::New();
      lookupTable->SetVtkLookupTable(table);
      node->SetProperty("LookupTable", LookupTableProperty::New(lookupTable), renderer);
    }
  }
} // namespace mitk
