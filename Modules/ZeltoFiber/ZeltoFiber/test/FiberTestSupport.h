#pragma once
// What several of the fiber library's tests share besides the application (FiberTestApplication.h):
// stand-in 2D renderers, small tractograms, straight streamlines, placed selection objects,
// tract-group lines and id sets, node properties and streamline colours read back, and a dialog
// provider that records the message boxes.

#include <FiberIdSet.h>
#include <FilteringRecords.h>

#include <mitkBaseGeometry.h>
#include <mitkBaseRenderer.h>
#include <mitkCuboid.h>
#include <mitkDataNode.h>
#include <mitkDialogProvider.h>
#include <mitkFilteredFiberBundle.h>

#include <QMessageBox>
#include <QSet>
#include <QString>

#include <vtkCellArray.h>
#include <vtkMath.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace Zelto::Fiber
{
  // An id set as its ids in a failure's message.
  inline void PrintTo(const IdSet &set, std::ostream *out)
  {
    *out << "{";
    const std::vector<long long> ids = set.ToVector();
    for (std::size_t i = 0; i < ids.size() && i < 40; ++i)
      *out << (i ? ", " : "") << ids[i];
    if (ids.size() > 40)
      *out << ", ... (" << ids.size() << " ids)";
    *out << "}";
  }
} // namespace Zelto::Fiber

namespace ZeltoFiberTest
{
  using Ids = std::vector<long long>;
  using Point = std::array<double, 3>;
  using Streamline = std::vector<Point>;
  using Rgba = std::array<int, 4>;

  inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

  // Two 2D renderers for the renderers' provider: only their addresses are used, as keys of the
  // nodes' per-renderer properties; they are never dereferenced.
  inline int g_Renderer1 = 0;
  inline int g_Renderer2 = 0;
  inline mitk::BaseRenderer *const kRenderer1 = reinterpret_cast<mitk::BaseRenderer *>(&g_Renderer1);
  inline mitk::BaseRenderer *const kRenderer2 = reinterpret_cast<mitk::BaseRenderer *>(&g_Renderer2);

  // Four streamlines along x from -10 to 10 mm, a point every millimetre: rows y = 0, 1, 10 and 11
  // in the plane at height z.
  inline mitk::FilteredFiberBundle::Pointer FourRows(double z)
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (double y : {0.0, 1.0, 10.0, 11.0})
    {
      lines->InsertNextCell(21);
      for (int x = -10; x <= 10; ++x)
        lines->InsertCellPoint(points->InsertNextPoint(x, y, z));
    }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    return mitk::FilteredFiberBundle::New(polyData.GetPointer());
  }

  // A straight streamline from a to b of `segments` equal segments.
  inline Streamline Line(const Point &a, const Point &b, int segments)
  {
    Streamline line;
    for (int k = 0; k <= segments; ++k)
    {
      const double t = static_cast<double>(k) / segments;
      line.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])});
    }
    return line;
  }

  // Places a selection object: centre, half-extents along its own axes, turned by `degrees` about
  // the z axis and then by `tilt` degrees about the x axis.
  template <class T>
  typename T::Pointer Make(const Point &centre, const Point &radii, double degrees = 0.0, double tilt = 0.0)
  {
    auto object = T::New();
    const double a = vtkMath::RadiansFromDegrees(degrees);
    const double b = vtkMath::RadiansFromDegrees(tilt);
    const double rz[3][3] = {{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}};
    const double rx[3][3] = {{1, 0, 0}, {0, std::cos(b), -std::sin(b)}, {0, std::sin(b), std::cos(b)}};
    auto transform = mitk::AffineTransform3D::New();
    mitk::AffineTransform3D::MatrixType m;
    mitk::AffineTransform3D::OutputVectorType offset;
    for (unsigned int r = 0; r < 3; ++r)
    {
      for (unsigned int c = 0; c < 3; ++c)
      {
        double v = 0.0;
        for (unsigned int k = 0; k < 3; ++k)
          v += rx[r][k] * rz[k][c];
        m[r][c] = v * radii[c];
      }
      offset[r] = centre[r];
    }
    transform->SetMatrix(m);
    transform->SetOffset(offset);
    object->GetGeometry(0)->SetIndexToWorldTransform(transform);
    return object;
  }

  // A cuboid of the given centre and half sizes (mm).
  inline mitk::Cuboid::Pointer MakeCuboid(const std::array<double, 3> &centre, const std::array<double, 3> &radii)
  {
    auto cuboid = mitk::Cuboid::New();
    mitk::Point3D origin;
    mitk::FillVector3D(origin, centre[0], centre[1], centre[2]);
    mitk::Vector3D spacing;
    mitk::FillVector3D(spacing, radii[0], radii[1], radii[2]);
    cuboid->GetGeometry(0)->SetOrigin(origin);
    cuboid->GetGeometry(0)->SetSpacing(spacing);
    return cuboid;
  }

  inline Zelto::Fiber::TractGroup::Line MakeLine(bool active, Zelto::Fiber::SelectionMode mode, bool isNot)
  {
    Zelto::Fiber::TractGroup::Line line;
    line.active = active;
    line.mode = mode;
    line.isNot = isNot;
    return line;
  }

  inline Zelto::Fiber::IdSet IdSetOf(const Ids &ids)
  {
    Zelto::Fiber::IdSet set;
    for (long long id : ids)
      set.insert(id);
    return set;
  }

  inline Ids Sorted(const QSet<long long> &ids)
  {
    Ids sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

  // A bool property of the node (for the renderer, or the node's own); a failure when it has none.
  inline bool Bool(const mitk::DataNode *node, const char *key, const mitk::BaseRenderer *renderer = nullptr)
  {
    bool value = false;
    EXPECT_TRUE(node->GetBoolProperty(key, value, renderer)) << key;
    return value;
  }

  // A string property of the node; empty when it has none.
  inline std::string String(const mitk::DataNode *node, const char *key)
  {
    std::string value;
    node->GetStringProperty(key, value);
    return value;
  }

  inline mitk::FilteredFiberBundle *BundleOf(const mitk::DataNode *node)
  {
    return dynamic_cast<mitk::FilteredFiberBundle *>(node->GetData());
  }

  // The colour of a point of the bundle, as RGBA channels 0..255.
  inline Rgba ColorOf(const mitk::FiberBundle *bundle, vtkIdType point)
  {
    vtkUnsignedCharArray *colors = bundle->GetFiberColors();
    return {colors->GetValue(4 * point), colors->GetValue(4 * point + 1), colors->GetValue(4 * point + 2),
            colors->GetValue(4 * point + 3)};
  }

  // Records the message boxes asked for and clicks their Ok button.
  class RecordingDialogs : public mitk::DialogProvider
  {
  public:
    struct Box
    {
      QString title, text;
      QMessageBox::Icon icon;
      QMessageBox::StandardButtons buttons;
    };
    std::vector<Box> boxes;
    // the boxes' texts alone
    std::vector<QString> texts;

    QAbstractButton *Exec(QMessageBox &box) override
    {
      boxes.push_back({box.windowTitle(), box.text(), box.icon(), box.standardButtons()});
      texts.push_back(box.text());
      return box.button(QMessageBox::Ok);
    }
  };
} // namespace ZeltoFiberTest
