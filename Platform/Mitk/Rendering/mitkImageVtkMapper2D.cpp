#include "mitkImageVtkMapper2D.h"

#include "mitkBaseRenderer.h"
#include "mitkColorProperty.h"
#include "mitkDataNode.h"
#include "mitkImage.h"
#include "mitkLevelWindowProperty.h"
#include "mitkLookupTableProperty.h"
#include "mitkPlaneGeometry.h"
#include "mitkProperties.h"

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkImageReslice.h>
#include <vtkLookupTable.h>
#include <vtkMatrix4x4.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkTexture.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>
#include <vector>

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
      double m[3][3] = {};
      bool invertible = false;

      explicit Inverse3(const AffineTransform3D::MatrixType &a)
      {
        const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
        const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
        const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
        const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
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
      out->SetNumberOfTuples(count / out->GetNumberOfComponents());
      auto *doubles = static_cast<double *>(out->GetVoidPointer(0));
      for (vtkIdType i = 0; i < count; ++i)
        doubles[i] = static_cast<double>(values[i]);
    }

    // How the values of a slice become colours.
    struct Colouring
    {
      enum class Mode
      {
        Grey,
        Table,
        Binary,
        Rgb,
        Rgba
      };
      Mode mode = Mode::Grey;
      double lower = 0.0;
      double upper = 255.0;
      std::vector<std::array<unsigned char, 4>> table;
      std::array<unsigned char, 3> colour{{255, 255, 255}};
    };

    // Which sample positions fall inside the image: the index point of sample (i, j) is
    // first + i * stepI + j * stepJ; the image spans [-0.5, size - 0.5] on each index axis.
    struct InsideTest
    {
      Vec3 first, stepI, stepJ;
      double upper[3];

      bool operator()(int i, int j) const
      {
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

    unsigned char ToByte(double unit) { return static_cast<unsigned char>(std::clamp(unit, 0.0, 1.0) * 255.0 + 0.5); }

    // Colours the samples of a slice into RGBA; answers how many lie inside the image.
    template <class T>
    vtkIdType ColourSlice(const T *values, int components, int width, int height, const InsideTest &inside,
                          const Colouring &colouring, unsigned char *rgba)
    {
      vtkIdType insideCount = 0;
      const double window = colouring.upper - colouring.lower;
      for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
        {
          const std::size_t pixel = static_cast<std::size_t>(j) * width + i;
          const T *value = values + pixel * components;
          unsigned char *out = rgba + pixel * 4;
          out[0] = out[1] = out[2] = out[3] = 0;
          if (!inside(i, j))
            continue;
          ++insideCount;
          const double v = static_cast<double>(value[0]);
          if constexpr (std::is_floating_point_v<T>)
            if (std::isnan(v))
              continue;
          switch (colouring.mode)
          {
            case Colouring::Mode::Rgb:
            case Colouring::Mode::Rgba:
              for (int c = 0; c < 3; ++c)
                out[c] = static_cast<unsigned char>(value[c]);
              out[3] = colouring.mode == Colouring::Mode::Rgba ? static_cast<unsigned char>(value[3]) : 255;
              break;
            case Colouring::Mode::Binary:
              if (v != 0.0)
              {
                std::copy(colouring.colour.begin(), colouring.colour.end(), out);
                out[3] = 255;
              }
              break;
            case Colouring::Mode::Table:
            {
              const auto n = static_cast<double>(colouring.table.size());
              double unit = window > 0.0 ? (v - colouring.lower) / window : (v < colouring.lower ? 0.0 : 1.0);
              unit = std::clamp(unit, 0.0, 1.0);
              const auto index = std::min(static_cast<std::size_t>(unit * n), colouring.table.size() - 1);
              std::copy(colouring.table[index].begin(), colouring.table[index].end(), out);
              break;
            }
            case Colouring::Mode::Grey:
            default:
            {
              const double unit =
                window > 0.0 ? (v - colouring.lower) / window : (v < colouring.lower ? 0.0 : 1.0);
              out[0] = out[1] = out[2] = ToByte(unit);
              out[3] = 255;
              break;
            }
          }
        }
      return insideCount;
    }

    // The node's lookup table for the renderer; null when it has none.
    LookupTable *LookupTableOf(const DataNode *node, const BaseRenderer *renderer)
    {
      auto *property = dynamic_cast<LookupTableProperty *>(node->GetProperty("LookupTable", renderer));
      return property ? property->GetLookupTable().GetPointer() : nullptr;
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
    m_Reslicer->SetOutputDimensionality(2);
    m_Reslicer->SetBackgroundLevel(0.0);
    m_Reslicer->AutoCropOutputOff();
    m_Texture->RepeatOff();
    m_Texture->SetColorModeToDirectScalars();
    m_Texture->SetInputData(m_TextureImage);
    if (m_Mapper)
    {
      m_Mapper->SetInputData(m_Plane);
      m_Mapper->ScalarVisibilityOff();
    }
    vtkProperty *property = m_Actor->GetProperty();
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
    storage->m_Actor->SetMapper(nullptr);
    storage->m_Actor->SetTexture(nullptr);
    storage->m_ReslicedImage->Initialize();
    storage->m_HasSlice = false;
  }

  void ImageVtkMapper2D::Update(BaseRenderer *renderer)
  {
    DataNode *node = GetDataNode();
    if (!renderer || !node || !node->IsVisible(renderer))
      return;
    LocalStorage *storage = m_LSH.GetLocalStorage(renderer);

    const Image *image = nullptr;
    try
    {
      image = GetInput();
    }
    catch (const itk::ExceptionObject &)
    {
      // Nothing to draw; asked again at the next update.
      ClearSlice(storage);
      storage->m_Valid = false;
      return;
    }

    const itk::ModifiedTimeType generated = storage->m_LastGenerateDataTime.GetMTime();
    LookupTable *lookupTable = LookupTableOf(node, renderer);
    bool stale = !storage->m_Valid || storage->m_Node != node || storage->m_Image != image ||
                 storage->m_TimeStep != renderer->GetTimeStep(image) || generated < node->GetMTime() ||
                 generated < renderer->GetCurrentWorldPlaneGeometryUpdateTime() ||
                 (image && generated < image->GetMTime()) || storage->m_LookupTable != lookupTable;
    if (!stale && lookupTable)
      stale = generated < lookupTable->GetMTime() ||
              storage->m_LookupTableTime != lookupTable->GetVtkLookupTable()->GetMTime();
    if (stale)
      GenerateDataForRenderer(renderer);
    ApplyLayer(renderer, storage);
  }

  void ImageVtkMapper2D::ApplyLayer(BaseRenderer *renderer, LocalStorage *storage)
  {
    int layer = 0;
    GetDataNode()->GetIntProperty("layer", layer, renderer);
    const PlaneGeometry *plane = renderer->GetCurrentWorldPlaneGeometry();
    if (!plane || layer == 0)
    {
      storage->m_Actor->SetPosition(0.0, 0.0, 0.0);
      return;
    }
    // Towards the camera: the side of the plane the camera looks from (the normal's side when
    // the renderer has no camera yet).
    Vector3D normal = plane->GetNormal();
    vtkRenderer *vtkRen = renderer->GetVtkRenderer();
    if (vtkRen && vtkRen->IsActiveCameraCreated())
    {
      const double *projection = vtkRen->GetActiveCamera()->GetDirectionOfProjection();
      if (projection[0] * normal[0] + projection[1] * normal[1] + projection[2] * normal[2] > 0.0)
        normal *= -1.0;
    }
    const double shift = LayerSpacing * layer;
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
    try
    {
      image = GetInput();
    }
    catch (const itk::ExceptionObject &)
    {
      ClearSlice(storage);
      storage->m_Valid = false;
      return;
    }
    Image::ConstPointer holdImage = image;

    // What this generation is made from, drawn or not.
    LookupTable *lookupTable = LookupTableOf(node, renderer);
    storage->m_Valid = true;
    storage->m_Node = node;
    storage->m_Image = image;
    storage->m_TimeStep = renderer->GetTimeStep(image);
    storage->m_LookupTable = lookupTable;
    storage->m_LookupTableTime = lookupTable ? lookupTable->GetVtkLookupTable()->GetMTime() : 0;
    storage->m_LastGenerateDataTime.Modified();

    const PlaneGeometry *plane = renderer->GetCurrentWorldPlaneGeometry();
    const unsigned int dimension = image ? image->GetDimension() : 0;
    if (!plane || !image || !image->IsInitialized() || image->IsEmpty() || dimension < 2 || dimension > 4)
    {
      ClearSlice(storage);
      return;
    }
    const PixelType pixelType = image->GetPixelType();
    const int scalarType = VtkScalarTypeOf(pixelType.GetComponentType());
    const int components = static_cast<int>(pixelType.GetNumberOfComponents());
    if (scalarType == 0 || components < 1)
    {
      ClearSlice(storage);
      return;
    }

    const TimeStepType timeStep = storage->m_TimeStep;
    const BaseGeometry *geometry = image->GetGeometry(timeStep);
    if (!geometry)
      geometry = image->GetGeometry(0);
    if (!geometry)
    {
      ClearSlice(storage);
      return;
    }
    const Inverse3 worldToIndex(geometry->GetIndexToWorldTransform()->GetMatrix());
    if (!worldToIndex.invertible)
    {
      ClearSlice(storage);
      return;
    }

    // The plane: its corner, unit in-plane axes and normal, and its side lengths in millimetres.
    const BoundsArrayType &planeBounds = plane->GetBounds();
    const double edge = plane->GetImageGeometry() ? 0.5 : 0.0;
    Point3D cornerIndex;
    FillVector3D(cornerIndex, planeBounds[0] - edge, planeBounds[2] - edge, 0.0);
    Point3D cornerPoint;
    plane->IndexToWorld(cornerIndex, cornerPoint);
    const Vec3 corner = ToVec(cornerPoint);
    Vec3 axes[2] = {ToVec(plane->GetMatrixColumn(0)), ToVec(plane->GetMatrixColumn(1))};
    double lengths[2];
    for (int a = 0; a < 2; ++a)
    {
      const double norm = Norm(axes[a]);
      lengths[a] = norm * (planeBounds[2 * a + 1] - planeBounds[2 * a]);
      if (!(norm > 0.0) || !(lengths[a] > 0.0))
      {
        ClearSlice(storage);
        return;
      }
      for (double &c : axes[a])
        c /= norm;
    }
    const Vec3 normal = ToVec(plane->GetNormal());
    if (!(Norm(normal) > 0.0))
    {
      ClearSlice(storage);
      return;
    }

    // Samples: along each plane axis as far apart as the image's voxels are along it, fitted to
    // the plane's side.
    int samples[2];
    Vec3 indexAxes[2];
    for (int a = 0; a < 2; ++a)
    {
      indexAxes[a] = worldToIndex * axes[a];
      const double voxelSize = 1.0 / Norm(indexAxes[a]);
      const double count = std::round(lengths[a] / voxelSize);
      samples[a] = static_cast<int>(std::clamp(count, 1.0, static_cast<double>(MaxSamplesPerSide)));
      storage->m_PixelSize[a] = lengths[a] / samples[a];
    }
    const Vec3 imageOrigin = ToVec(geometry->GetOrigin());
    const Vec3 cornerOffset = {corner[0] - imageOrigin[0], corner[1] - imageOrigin[1], corner[2] - imageOrigin[2]};
    const Vec3 cornerInIndex = worldToIndex * cornerOffset;
    const Vec3 normalInIndex = worldToIndex * normal;

    // The image (the volume of the time step) in index coordinates, on its own buffer.
    const unsigned int sizeX = image->GetDimension(0), sizeY = image->GetDimension(1), sizeZ = image->GetDimension(2);
    const vtkIdType voxelsPerVolume = static_cast<vtkIdType>(sizeX) * sizeY * sizeZ;
    const TimeStepType volume = dimension == 4 ? std::min<TimeStepType>(timeStep, image->GetDimension(3) - 1) : 0;
    auto *buffer = static_cast<unsigned char *>(image->GetData());
    if (!buffer)
    {
      ClearSlice(storage);
      return;
    }
    buffer += static_cast<std::size_t>(volume) * voxelsPerVolume * pixelType.GetSize();
    const vtkIdType valueCount = voxelsPerVolume * components;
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
        scalars->SetVoidArray(buffer, valueCount, 1);
        break;
    }
    auto input = vtkSmartPointer<vtkImageData>::New();
    input->SetExtent(0, static_cast<int>(sizeX) - 1, 0, static_cast<int>(sizeY) - 1, 0, static_cast<int>(sizeZ) - 1);
    input->SetOrigin(0.0, 0.0, 0.0);
    input->SetSpacing(1.0, 1.0, 1.0);
    input->GetPointData()->SetScalars(scalars);

    bool binary = false;
    node->GetBoolProperty("binary", binary, renderer);
    bool interpolate = false;
    node->GetBoolProperty("texture interpolation", interpolate, renderer);

    // Output coordinates: millimetres along the plane's axes from its corner, and along its
    // normal; the reslice axes take them to the image's index coordinates.
    auto resliceAxes = vtkSmartPointer<vtkMatrix4x4>::New();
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
    if (interpolate && !binary)
      reslicer->SetInterpolationModeToLinear();
    else
      reslicer->SetInterpolationModeToNearestNeighbor();
    reslicer->SetOutputExtent(0, samples[0] - 1, 0, samples[1] - 1, 0, 0);
    reslicer->SetOutputSpacing(storage->m_PixelSize[0], storage->m_PixelSize[1], 1.0);
    reslicer->SetOutputOrigin(storage->m_PixelSize[0] / 2.0, storage->m_PixelSize[1] / 2.0, 0.0);
    reslicer->Update();
    storage->m_ReslicedImage = vtkSmartPointer<vtkImageData>::New();
    storage->m_ReslicedImage->ShallowCopy(reslicer->GetOutput());
    // The reslicer must not keep the image's buffer.
    reslicer->SetInputData(nullptr);

    // Colours.
    Colouring colouring;
    const itk::IOPixelEnum kind = pixelType.GetPixelType();
    if (kind == itk::IOPixelEnum::RGB && scalarType == VTK_UNSIGNED_CHAR && components == 3)
      colouring.mode = Colouring::Mode::Rgb;
    else if (kind == itk::IOPixelEnum::RGBA && scalarType == VTK_UNSIGNED_CHAR && components == 4)
      colouring.mode = Colouring::Mode::Rgba;
    else if (binary)
    {
      colouring.mode = Colouring::Mode::Binary;
      float rgb[3] = {1.0f, 1.0f, 1.0f};
      node->GetColor(rgb, renderer);
      for (int c = 0; c < 3; ++c)
        colouring.colour[c] = ToByte(rgb[c]);
    }
    else
    {
      LevelWindow levelWindow;
      if (!node->GetLevelWindow(levelWindow, renderer))
        levelWindow = LevelWindowOfImage(image);
      colouring.lower = levelWindow.GetLowerWindowBound();
      colouring.upper = levelWindow.GetUpperWindowBound();
      vtkLookupTable *table = lookupTable ? lookupTable->GetVtkLookupTable() : nullptr;
      if (table && table->GetNumberOfTableValues() > 0)
      {
        colouring.mode = Colouring::Mode::Table;
        colouring.table.resize(static_cast<std::size_t>(table->GetNumberOfTableValues()));
        for (vtkIdType i = 0; i < table->GetNumberOfTableValues(); ++i)
        {
          double rgba[4];
          table->GetTableValue(i, rgba);
          for (int c = 0; c < 4; ++c)
            colouring.table[static_cast<std::size_t>(i)][c] = ToByte(rgba[c]);
        }
      }
    }

    InsideTest inside;
    for (int k = 0; k < 3; ++k)
    {
      inside.stepI[k] = indexAxes[0][k] * storage->m_PixelSize[0];
      inside.stepJ[k] = indexAxes[1][k] * storage->m_PixelSize[1];
      inside.first[k] = cornerInIndex[k] + (inside.stepI[k] + inside.stepJ[k]) / 2.0;
    }
    inside.upper[0] = sizeX - 0.5;
    inside.upper[1] = sizeY - 0.5;
    inside.upper[2] = sizeZ - 0.5;

    vtkImageData *textureImage = storage->m_TextureImage;
    textureImage->SetExtent(0, samples[0] - 1, 0, samples[1] - 1, 0, 0);
    textureImage->AllocateScalars(VTK_UNSIGNED_CHAR, 4);
    auto *rgba = static_cast<unsigned char *>(textureImage->GetScalarPointer());
    vtkDataArray *sliceValues = storage->m_ReslicedImage->GetPointData()->GetScalars();
    vtkIdType insideCount = 0;
    if (sliceValues)
    {
      switch (sliceValues->GetDataType())
      {
        vtkTemplateMacro(insideCount = ColourSlice(static_cast<const VTK_TT *>(sliceValues->GetVoidPointer(0)),
                                                   components, samples[0], samples[1], inside, colouring, rgba));
      }
    }
    textureImage->Modified();
    if (insideCount == 0)
    {
      // The plane does not cut the image.
      ClearSlice(storage);
      return;
    }

    // The rectangle of the plane, textured with the slice.
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToDouble();
    const double along[4][2] = {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}};
    auto textureCoordinates = vtkSmartPointer<vtkFloatArray>::New();
    textureCoordinates->SetNumberOfComponents(2);
    textureCoordinates->SetName("TextureCoordinates");
    for (const auto &st : along)
    {
      double p[3];
      for (int k = 0; k < 3; ++k)
        p[k] = corner[k] + st[0] * lengths[0] * axes[0][k] + st[1] * lengths[1] * axes[1][k];
      points->InsertNextPoint(p);
      const float tc[2] = {static_cast<float>(st[0]), static_cast<float>(st[1])};
      textureCoordinates->InsertNextTypedTuple(tc);
    }
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    const vtkIdType quad[4] = {0, 1, 2, 3};
    polys->InsertNextCell(4, quad);
    vtkPolyData *rectangle = storage->m_Plane;
    rectangle->Initialize();
    rectangle->SetPoints(points);
    rectangle->SetPolys(polys);
    rectangle->GetPointData()->SetTCoords(textureCoordinates);

    float opacity = 1.0f;
    node->GetOpacity(opacity, renderer);
    storage->m_Texture->SetInterpolate(interpolate ? 1 : 0);
    vtkActor *actor = storage->m_Actor;
    actor->GetProperty()->SetOpacity(std::clamp(static_cast<double>(opacity), 0.0, 1.0));
    actor->SetTexture(storage->m_Texture);
    actor->SetMapper(storage->m_Mapper);
    storage->m_HasSlice = true;
  }

  LevelWindow ImageVtkMapper2D::LevelWindowOfImage(const Image *image)
  {
    LevelWindow levelWindow;
    if (!image || !image->IsInitialized())
      return levelWindow;
    const ScalarType min = image->GetScalarValueMin();
    const ScalarType max = image->GetScalarValueMax();
    levelWindow.SetRangeMinMax(min, max);
    levelWindow.SetDefaultBoundaries(levelWindow.GetRangeMin(), levelWindow.GetRangeMax());
    levelWindow.SetWindowBounds(levelWindow.GetRangeMin(), levelWindow.GetRangeMax());
    const auto component = image->GetPixelType().GetComponentType();
    levelWindow.SetFloatingValues(component == itk::IOComponentEnum::FLOAT ||
                                  component == itk::IOComponentEnum::DOUBLE);
    return levelWindow;
  }

  void ImageVtkMapper2D::SetDefaultProperties(DataNode *node, BaseRenderer *renderer, bool overwrite)
  {
    if (!node)
      return;
    VtkMapper::SetDefaultProperties(node, renderer, overwrite);
    node->AddProperty("opacity", FloatProperty::New(1.0f), renderer, overwrite);
    node->AddProperty("color", ColorProperty::New(1.0f, 1.0f, 1.0f), renderer, overwrite);
    node->AddProperty("binary", BoolProperty::New(false), renderer, overwrite);
    node->AddProperty("texture interpolation", BoolProperty::New(false), renderer, overwrite);
    if (overwrite || !node->GetProperty("levelwindow", renderer))
      if (const auto *image = dynamic_cast<const Image *>(node->GetData()))
        if (image->IsInitialized())
          node->SetProperty("levelwindow", LevelWindowProperty::New(LevelWindowOfImage(image)), renderer);
    node->AddProperty("layer", IntProperty::New(0), renderer, overwrite);
  }
} // namespace mitk
