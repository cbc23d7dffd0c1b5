/*
 * Extends FiberBundle with a set of visible streamline ids, a flag that makes statistics cover
 * that set, and the colour coding last applied. Every colouring method resizes the colour array to
 * one RGBA tuple per point and fills it. It then clears the local-direction flag and calls
 * ColorsChanged. Per-streamline colourings walk the line cells through ForEachStreamline, which
 * reads the cell array's offsets and connectivity directly. ApplyColorCoding records the coding
 * before dispatching, so UpdateColorCoding can redo an anatomy coding later. When the base class
 * reorders streamlines, the visible ids are renamed to follow them.
 */
#include "mitkFilteredFiberBundle.h"

#include "ColorByte.h"

#include <mitkDataNode.h>
#include <mitkImage.h>
#include <mitkImageAccessByItk.h>
#include <mitkLevelWindow.h>

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <vnl/vnl_det.h>
#include <vnl/vnl_inverse.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace mitk
{
  namespace
  {
    // Calls f(first point id, point count) for every streamline (consecutive point ids).
    template <class F>
    void ForEachStreamline(vtkCellArray *lines, F &&f)
    {
      // A null cell array counts as no cells, and the early return below happens before lines is
      // dereferenced.
      const vtkIdType numCells = lines ? lines->GetNumberOfCells() : 0;
      auto visit = [&](const auto *offsets, const auto *connectivity)
      {
        for (vtkIdType i = 0; i < numCells; ++i)
        {
          const vtkIdType begin = offsets[i];
          // Offsets hold one more entry than there are cells, so offsets[i + 1] is the end of cell
          // i. An empty cell passes first id 0 and count 0.
          const vtkIdType end = offsets[i + 1];
          f(begin < end ? static_cast<vtkIdType>(connectivity[begin]) : vtkIdType(0), end - begin);
        }
      };
      if (numCells == 0)
        return;
      // The storage width decides the integer type of both arrays, and the generic lambda is
      // instantiated once for each width.
      if (lines->IsStorage64Bit())
        visit(lines->GetOffsetsArray64()->GetPointer(0), lines->GetConnectivityArray64()->GetPointer(0));
      else
        visit(lines->GetOffsetsArray32()->GetPointer(0), lines->GetConnectivityArray32()->GetPointer(0));
    }

    // Blue, cyan, green, yellow, red as t goes from 0 to 1.
    void ColorMap(double t, unsigned char *rgba)
    {
      t = std::clamp(t, 0.0, 1.0);
      const double r = std::clamp(4.0 * t - 2.0, 0.0, 1.0);
      // Worked points: t = 0.25 gives (0, 1, 1), cyan; t = 0.5 gives (0, 1, 0), green; t = 0.75
      // gives (1, 1, 0), yellow.
      const double g = t < 0.25 ? 4.0 * t : t > 0.75 ? 4.0 - 4.0 * t : 1.0;
      const double b = std::clamp(2.0 - 4.0 * t, 0.0, 1.0);
      rgba[0] = ColorByte(255.0 * r);
      rgba[1] = ColorByte(255.0 * g);
      rgba[2] = ColorByte(255.0 * b);
      rgba[3] = 255;
    }
  } // namespace

  FilteredFiberBundle::FilteredFiberBundle(bool drawAll) : FiberBundle() { SetDrawAll(drawAll); }

  // The initial coding follows the loaded data: local direction when the bundle reports
  // local-direction colours, custom otherwise.
  FilteredFiberBundle::FilteredFiberBundle(vtkPolyData *polyData)
    : FiberBundle(polyData), m_Coloring(HasLocalDirectionColors() ? COLOR_LOCAL_DIRECTION : COLOR_CUSTOM)
  {
  }

  FilteredFiberBundle::FilteredFiberBundle(vtkCellArray *lines, vtkPoints *points, vtkUnsignedCharArray *colors)
    : FiberBundle(lines, points, colors),
      m_Coloring(HasLocalDirectionColors() ? COLOR_LOCAL_DIRECTION : COLOR_CUSTOM)
  {
  }

  // The copy keeps the visible set and the statistics mode, so a copy from GetDeepCopy behaves
  // like the original.
  FilteredFiberBundle::FilteredFiberBundle(const FilteredFiberBundle &other)
    : FiberBundle(other),
      m_Coloring(other.m_Coloring),
      m_VisibleFibers(other.m_VisibleFibers),
      m_StatisticsOverVisible(other.m_StatisticsOverVisible)
  {
  }

  FilteredFiberBundle::~FilteredFiberBundle() = default;

  FilteredFiberBundle::Pointer FilteredFiberBundle::GetDeepCopy() const { return Clone(); }

  void FilteredFiberBundle::SetColorArray(vtkSmartPointer<vtkUnsignedCharArray> colors)
  {
    Superclass::SetColorArray(colors);
    // A null array leaves no custom colours, so the coding is recorded as local direction.
    m_Coloring = colors ? COLOR_CUSTOM : COLOR_LOCAL_DIRECTION;
  }

  void FilteredFiberBundle::ApplyColorCoding(DataNode *node, DataNode *anatomy, Coloring coloring)
  {
    m_Coloring = coloring;
    switch (coloring)
    {
      case COLOR_LOCAL_DIRECTION:
        ColorFibersByLocalDirection();
        break;
      case COLOR_END_POINTS:
        ColorFibersByEndPoints();
        break;
      case COLOR_FROM_ANATOMY:
        // When the anatomy cannot be used, COLOR_FROM_ANATOMY stays recorded while the colours
        // follow the local direction. A later UpdateColorCoding with a usable image can still
        // switch to grey levels.
        if (!ColorFibersFromAnatomy(anatomy))
          ColorFibersByLocalDirection();
        break;
      case COLOR_UNIFORM:
        ColorFibersUniformly(node);
        break;
      default:
        break;
    }
  }

  void FilteredFiberBundle::UpdateColorCoding(DataNode *anatomy)
  {
    // Only the uniform coding uses the node argument, so passing null here is enough for the
    // anatomy branch.
    if (m_Coloring == COLOR_FROM_ANATOMY)
      ApplyColorCoding(nullptr, anatomy, COLOR_FROM_ANATOMY);
  }

  void FilteredFiberBundle::ColorFibersByEndPoints()
  {
    vtkPolyData *polyData = GetFiberPolyData();
    vtkUnsignedCharArray *colors = GetFiberColors();
    const vtkIdType numPoints = polyData->GetNumberOfPoints();
    colors->SetNumberOfTuples(numPoints);
    unsigned char *rgba = colors->GetPointer(0);
    // Points that belong to no streamline keep opaque white.
    std::fill(rgba, rgba + 4 * numPoints, 255);
    const float *p = GetPointBuffer();
    ForEachStreamline(polyData->GetLines(),
                      [&](vtkIdType first, vtkIdType count)
                      {
                        if (count == 0)
                          return;
                        const float *a = p + 3 * first;
                        // Only the first and last points set the colour. Example: start (0, 0, 0)
                        // and end (3, 0, 4) give norm 5 and channels 153, 0 and 204 before
                        // ColorByte.
                        const float *b = p + 3 * (first + count - 1);
                        const double dx = static_cast<double>(b[0]) - a[0];
                        const double dy = static_cast<double>(b[1]) - a[1];
                        const double dz = static_cast<double>(b[2]) - a[2];
                        const double norm = std::sqrt(dx * dx + dy * dy + dz * dz);
                        // white also when an end point is not finite
                        unsigned char c[4] = {255, 255, 255, 255};
                        if (norm > 0.0 && std::isfinite(norm))
                        {
                          c[0] = ColorByte(255.0 * std::abs(dx) / norm);
                          c[1] = ColorByte(255.0 * std::abs(dy) / norm);
                          c[2] = ColorByte(255.0 * std::abs(dz) / norm);
                        }
                        for (vtkIdType k = 0; k < count; ++k)
                          std::copy(c, c + 4, rgba + 4 * (first + k));
                      });
    SetLocalDirectionColors(false);
    ColorsChanged();
  }

  void FilteredFiberBundle::ColorFibersUniformly(const DataNode *node)
  {
    float rgb[3] = {1.0f, 1.0f, 1.0f};
    // Without a node, or when the node gives no colour, every channel is white.
    if (!node || !node->GetColor(rgb))
      rgb[0] = rgb[1] = rgb[2] = 1.0f;
    const unsigned char c[4] = {ColorByte(255.0 * rgb[0]), ColorByte(255.0 * rgb[1]), ColorByte(255.0 * rgb[2]), 255};
    vtkUnsignedCharArray *colors = GetFiberColors();
    const vtkIdType numPoints = GetFiberPolyData()->GetNumberOfPoints();
    colors->SetNumberOfTuples(numPoints);
    unsigned char *rgba = colors->GetPointer(0);
    for (vtkIdType i = 0; i < numPoints; ++i)
      std::copy(c, c + 4, rgba + 4 * i);
    SetLocalDirectionColors(false);
    ColorsChanged();
  }

  bool FilteredFiberBundle::ColorFibersFromAnatomy(const DataNode *anatomy)
  {
    const auto *image = anatomy ? dynamic_cast<const Image *>(anatomy->GetData()) : nullptr;
    // Only 3D and 4D images are accepted. For a 4D image the sampling below reads the first
    // volume, since the voxel offset uses three indices.
    if (!image || !image->IsInitialized() || image->GetDimension() < 3 || image->GetDimension() > 4)
      return false;
    const BaseGeometry *geometry = image->GetGeometry();
    if (!geometry)
      return false;

    double lower = 0.0;
    double upper = 0.0;
    LevelWindow levelWindow;
    if (anatomy->GetLevelWindow(levelWindow))
    {
      lower = levelWindow.GetLowerWindowBound();
      upper = levelWindow.GetUpperWindowBound();
    }
    else
    {
      lower = image->GetScalarValueMin();
      upper = image->GetScalarValueMax();
    }

    // world to continuous index: inverse(matrix) * (world - origin); integers are voxel centres
    const auto matrix = geometry->GetIndexToWorldTransform()->GetMatrix().GetVnlMatrix();
    const double det = vnl_det(matrix);
    // A singular or non-finite index-to-world matrix has no inverse, so the anatomy colouring is
    // refused.
    if (det == 0.0 || !std::isfinite(det))
      return false;
    const vnl_matrix_fixed<double, 3, 3> inverse = vnl_inverse(matrix);
    const Point3D origin = geometry->GetOrigin();
    const vtkIdType size[3] = {image->GetDimension(0), image->GetDimension(1), image->GetDimension(2)};

    vtkUnsignedCharArray *colors = GetFiberColors();
    const vtkIdType numPoints = GetFiberPolyData()->GetNumberOfPoints();
    colors->SetNumberOfTuples(numPoints);
    unsigned char *rgba = colors->GetPointer(0);
    const float *p = GetPointBuffer();

    auto sample = [&](auto *itkImage)
    {
      const auto *voxels = itkImage->GetBufferPointer();
      // Example: bounds 100 and 300 give scale 255 / 200 = 1.275, so value 200 becomes 127.5
      // before ColorByte. Equal bounds make the grey level a threshold instead.
      const double scale = upper > lower ? 255.0 / (upper - lower) : 0.0;
      for (vtkIdType i = 0; i < numPoints; ++i)
      {
        const double d[3] = {p[3 * i] - origin[0], p[3 * i + 1] - origin[1], p[3 * i + 2] - origin[2]};
        vtkIdType index[3];
        bool inside = true;
        for (int r = 0; r < 3; ++r)
        {
          // the voxel floor(continuous + 0.5), tested before it is made an integer (a point that
          // is not finite is outside)
          const double continuous = inverse(r, 0) * d[0] + inverse(r, 1) * d[1] + inverse(r, 2) * d[2];
          // Example with size 10: continuous 9.4 rounds to voxel 9 and is inside, 9.5 is outside,
          // and -0.5 maps to voxel 0. Once one axis fails, later axes stay outside with index 0.
          inside = inside && continuous >= -0.5 && continuous < static_cast<double>(size[r]) - 0.5;
          index[r] = inside ? static_cast<vtkIdType>(std::floor(continuous + 0.5)) : 0;
        }
        unsigned char grey = 0;
        if (inside)
        {
          // x varies fastest in the buffer, so this is the flat offset of the voxel within the
          // first volume.
          const double value = static_cast<double>(voxels[index[0] + size[0] * (index[1] + size[1] * index[2])]);
          if (upper > lower)
            grey = ColorByte((value - lower) * scale);
          else
            grey = value >= upper ? 255 : 0;
        }
        unsigned char *c = rgba + 4 * i;
        c[0] = c[1] = c[2] = grey;
        c[3] = 255;
      }
    };
    try
    {
      // The macro instantiates sample for each pixel type it supports for a 3D or 4D image. Any
      // other pixel type throws, which counts as no usable anatomy, and the method then returns
      // before any change notification.
      AccessByItk_3D4D(image, sample);
    }
    catch (const AccessByItkException &)
    {
      return false;
    }
    SetLocalDirectionColors(false);
    ColorsChanged();
    return true;
  }

  void FilteredFiberBundle::ColorFibersByArray(vtkFloatArray *values)
  {
    if (!values)
      return;
    // the first component of tuple i is the value of streamline i; the finite values set the range
    const vtkIdType available = values->GetNumberOfComponents() > 0 ? values->GetNumberOfTuples() : 0;
    float smallest = 0.0f;
    float largest = 0.0f;
    bool any = false;
    for (vtkIdType i = 0; i < available; ++i)
    {
      const float v = values->GetTypedComponent(i, 0);
      if (!std::isfinite(v))
        continue;
      // The first finite value seeds both bounds; NaN and infinities never widen the range.
      smallest = any ? std::min(smallest, v) : v;
      largest = any ? std::max(largest, v) : v;
      any = true;
    }
    const double range = static_cast<double>(largest) - smallest;

    vtkPolyData *polyData = GetFiberPolyData();
    vtkUnsignedCharArray *colors = GetFiberColors();
    const vtkIdType numPoints = polyData->GetNumberOfPoints();
    colors->SetNumberOfTuples(numPoints);
    unsigned char *rgba = colors->GetPointer(0);
    std::fill(rgba, rgba + 4 * numPoints, 255);
    vtkIdType id = 0;
    ForEachStreamline(polyData->GetLines(),
                      [&](vtkIdType first, vtkIdType count)
                      {
                        unsigned char c[4] = {128, 128, 128, 255};
                        // Example: finite values 2 and 6 give range 4, so 4 maps to t = 0.5,
                        // green; +inf is red and -inf is blue. With a single distinct finite value
                        // the range is 0 and that value is blue.
                        const float v = id < available ? values->GetTypedComponent(id, 0) : std::nanf("");
                        if (std::isinf(v))
                          ColorMap(v > 0.0f ? 1.0 : 0.0, c);
                        else if (!std::isnan(v))
                          ColorMap(range > 0.0 ? (v - smallest) / range : 0.0, c);
                        for (vtkIdType k = 0; k < count; ++k)
                          std::copy(c, c + 4, rgba + 4 * (first + k));
                        ++id;
                      });
    m_Coloring = COLOR_CUSTOM;
    SetLocalDirectionColors(false);
    ColorsChanged();
  }

  void FilteredFiberBundle::CalculateStatsUsingVisibility()
  {
    // The flag makes the overridden UpdateStatistics repeat this visibility-based computation
    // whenever statistics are refreshed.
    m_StatisticsOverVisible = true;
    if (GetDrawAll())
    {
      // the tracker writes into the poly data directly
      ComputeLengths();
      UpdateBounds();
      Superclass::UpdateStatistics();
      return;
    }
    std::vector<vtkIdType> ids;
    ids.reserve(static_cast<std::size_t>(m_VisibleFibers.size()));
    for (const long long id : std::as_const(m_VisibleFibers))
      ids.push_back(static_cast<vtkIdType>(id));
    // QSet iteration order is unspecified, so sorting gives the ascending id order the statistics
    // use.
    std::sort(ids.begin(), ids.end());
    ComputeStatistics(ids);
  }

  void FilteredFiberBundle::UpdateStatistics()
  {
    if (m_StatisticsOverVisible)
      CalculateStatsUsingVisibility();
    else
      Superclass::UpdateStatistics();
  }

  void FilteredFiberBundle::StreamlinesReordered(const std::vector<vtkIdType> &newToOld)
  {
    if (m_VisibleFibers.isEmpty())
      return;
    // Inverts the permutation. Example: newToOld {2, 0, 1} gives oldToNew {1, 2, 0}, so visible
    // ids {0, 2} become {1, 0}.
    std::vector<vtkIdType> oldToNew(newToOld.size());
    for (std::size_t i = 0; i < newToOld.size(); ++i)
      oldToNew[static_cast<std::size_t>(newToOld[i])] = static_cast<vtkIdType>(i);
    QSet<long long> renamed;
    renamed.reserve(m_VisibleFibers.size());
    for (const long long id : std::as_const(m_VisibleFibers))
    {
      // Ids outside the old range are dropped from the visible set.
      if (id >= 0 && id < static_cast<long long>(oldToNew.size()))
        renamed.insert(oldToNew[static_cast<std::size_t>(id)]);
    }
    m_VisibleFibers = renamed;
  }
} // namespace mitk
