// The selection-object region test: which streamlines touch a cuboid or an ellipsoid, which start
// or end in it, with and without the segment refinement.

#include <SOFiltering.h>

#include <mitkCuboid.h>
#include <mitkEllipsoid.h>
#include <mitkImage.h>
#include <mitkSurface.h>

#include <QFuture>

#include <vtkCellArray.h>
#include <vtkIdTypeArray.h>
#include <vtkMath.h>
#include <vtkOctreePointLocator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace
{
  using Zelto::Fiber::IdSet;
  using Zelto::Fiber::Result;
  using Zelto::Fiber::SOFiltering;
  using Vec = std::array<double, 3>;
  using Streamline = std::vector<Vec>;

  // One poly line per streamline over consecutive float points, as a bundle holds them; a
  // streamline of one point is held as two identical points.
  vtkSmartPointer<vtkPolyData> Lines(const std::vector<Streamline> &streamlines)
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (const Streamline &s : streamlines)
    {
      const Streamline held = s.size() == 1 ? Streamline{s[0], s[0]} : s;
      lines->InsertNextCell(static_cast<int>(held.size()));
      for (const Vec &p : held)
        lines->InsertCellPoint(points->InsertNextPoint(p.data()));
    }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    return polyData;
  }

  // Places the object: centre, half-extents along its own axes, turned by `degrees` about the z
  // axis and then by `tilt` degrees about the x axis.
  template <class T>
  typename T::Pointer Make(const Vec &centre, const Vec &radii, double degrees = 0.0, double tilt = 0.0)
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

  vtkSmartPointer<vtkOctreePointLocator> VtkOctree(vtkPolyData *polyData)
  {
    auto octree = vtkSmartPointer<vtkOctreePointLocator>::New();
    octree->SetDataSet(polyData);
    octree->BuildLocator();
    return octree;
  }

  Zelto::Fiber::DatasetFilteringData Data(vtkOctreePointLocator *octree)
  {
    Zelto::Fiber::DatasetFilteringData data;
    data.octree = QtFuture::makeReadyFuture(vtkSmartPointer<vtkOctreePointLocator>(octree));
    data.tolerance = 0.5 * Zelto::Fiber::ComputeSegmentProperties(vtkPolyData::SafeDownCast(octree->GetDataSet())).second;
    return data;
  }

  IdSet Ids(std::initializer_list<long long> ids) { return IdSet(ids); }
} // namespace

TEST(SOFiltering, SegmentPropertiesAreTheMeanOverPointsAndTheLongestSegment)
{
  auto empty = vtkSmartPointer<vtkPolyData>::New();
  EXPECT_EQ(Zelto::Fiber::ComputeSegmentProperties(empty), std::make_pair(0.0, 0.0));
  EXPECT_EQ(Zelto::Fiber::ComputeSegmentProperties(nullptr), std::make_pair(0.0, 0.0));
  const auto properties = Zelto::Fiber::ComputeSegmentProperties(Lines({{{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}}));
  EXPECT_DOUBLE_EQ(properties.first, 1.0);
  EXPECT_DOUBLE_EQ(properties.second, 2.0);
}

// Streamlines 0 to 4 against the cuboid [-5, 5]^3.
TEST(SOFiltering, PointPassFindsTouchedStreamlinesAndTheirEndsInACuboid)
{
  auto polyData = Lines({
    {{-20, 0, 0}, {-10, 0, 0}, {0, 0, 0}, {10, 0, 0}, {20, 0, 0}}, // 0: through, ends outside
    {{0, 1, 0}, {10, 1, 0}, {20, 1, 0}},                          // 1: starts inside
    {{20, 2, 0}, {10, 2, 0}, {0, 2, 0}},                          // 2: ends inside
    {{1, 1, 1}},                                                  // 3: one point inside
    {{20, 20, 20}, {30, 20, 20}},                                 // 4: far away
    {{-1, -1, -1}, {1, 1, 1}},                                    // 5: wholly inside
  });
  auto cuboid = Make<mitk::Cuboid>({0, 0, 0}, {5, 5, 5});
  auto octree = VtkOctree(polyData);
  for (bool precise : {false, true})
  {
    SCOPED_TRACE(precise);
    const Result result = SOFiltering().Filter(Data(octree), cuboid, precise);
    EXPECT_EQ(result.anyPart, Ids({0, 1, 2, 3, 5}));
    EXPECT_EQ(result.eitherEnd, Ids({1, 2, 3, 5}));
    EXPECT_EQ(result.bothEnds, Ids({3, 5}));
    EXPECT_EQ(result.noEnd, Ids({0}));
    EXPECT_EQ(result.precise, precise);
  }
  const auto hits = SOFiltering().FibersWithPointsInBox(
    polyData, cuboid, SOFiltering().GetIdsFromBounds(octree, cuboid, 0.0));
  EXPECT_EQ(hits.touched, Ids({0, 1, 2, 3, 5}));
  EXPECT_EQ(hits.firstInside, Ids({1, 3, 5}));
  EXPECT_EQ(hits.lastInside, Ids({2, 3, 5}));
}

TEST(SOFiltering, ASegmentCrossingAThinObjectIsFoundOnlyByThePrecisePassAndNeverAsAnEnd)
{
  // a slab 0.2 mm thick crossed between points 2 mm apart; the other streamline passes beside it
  auto polyData = Lines({{{-3, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {3, 0, 0}}, {{-1, 9, 0}, {1, 9, 0}}});
  auto octree = VtkOctree(polyData);
  for (bool ellipsoid : {false, true})
  {
    SCOPED_TRACE(ellipsoid);
    mitk::BoundingObject::Pointer slab;
    if (ellipsoid)
      slab = Make<mitk::Ellipsoid>({0, 0, 0}, {0.1, 5, 5}).GetPointer();
    else
      slab = Make<mitk::Cuboid>({0, 0, 0}, {0.1, 5, 5}).GetPointer();
    const Result quick = SOFiltering().Filter(Data(octree), slab, false);
    EXPECT_TRUE(quick.anyPart.isEmpty());
    const Result precise = SOFiltering().Filter(Data(octree), slab, true);
    EXPECT_EQ(precise.anyPart, Ids({0}));
    EXPECT_EQ(precise.noEnd, Ids({0}));
    EXPECT_TRUE(precise.eitherEnd.isEmpty());
    EXPECT_EQ(SOFiltering().FibersTouchingTheBox(polyData, octree, slab), Ids({0}));
  }
}

TEST(SOFiltering, ARotatedObjectSelectsOnlyPointsInsideItsShape)
{
  // turned 45 degrees about z, the cuboid [-4, 4] x [-1, 1] x [-1, 1] spans +-3.5 mm in x and y, the
  // ellipsoid of the same radii +-2.9 mm: (2.5, -2.5, 0) lies within both bounds but outside both
  // shapes, (2.5, 2.5, 0) lies on their long axis
  auto polyData = Lines({{{2.5, -2.5, 0}, {2.5, -2.5, 0.5}}, {{2.5, 2.5, 0}, {2.5, 2.5, 0.5}}, {{0, 0, 0}}});
  auto octree = VtkOctree(polyData);
  auto cuboid = Make<mitk::Cuboid>({0, 0, 0}, {4, 1, 1}, 45.0);
  auto ellipsoid = Make<mitk::Ellipsoid>({0, 0, 0}, {4, 1, 1}, 45.0);
  for (mitk::BoundingObject *object : {static_cast<mitk::BoundingObject *>(cuboid), static_cast<mitk::BoundingObject *>(ellipsoid)})
  {
    SCOPED_TRACE(object->GetNameOfClass());
    // the candidates of the bounds include the point outside the shape
    auto candidates = SOFiltering().GetIdsFromBounds(octree, object, 0.0);
    EXPECT_EQ(candidates->GetNumberOfValues(), 6);
    const Result result = SOFiltering().Filter(Data(octree), object, true);
    EXPECT_EQ(result.anyPart, Ids({1, 2})) << object->GetNameOfClass();
  }
}

TEST(SOFiltering, UpdateOnlyTestsSelectionObjects)
{
  auto polyData = Lines({{{0, 0, 0}, {1, 0, 0}}});
  auto octree = VtkOctree(polyData);
  Result before;
  before.anyPart = Ids({7});
  before.noEnd = Ids({7});
  before.updateTime = 42;
  before.precise = false;
  auto surface = mitk::Surface::New();
  surface->SetVtkPolyData(polyData);
  auto image = mitk::Image::New();
  const std::vector<std::pair<std::string, const mitk::BaseData *>> regions = {
    {"surface", surface}, {"image", image}, {"null", nullptr}};
  for (const auto &region : regions)
  {
    Result result = before;
    SOFiltering().Update(Data(octree), region.second, result, true);
    EXPECT_EQ(result.anyPart, before.anyPart) << region.first;
    EXPECT_EQ(result.noEnd, before.noEnd) << region.first;
    EXPECT_TRUE(result.eitherEnd.isEmpty()) << region.first;
    EXPECT_EQ(result.updateTime, 42u) << region.first;
    EXPECT_FALSE(result.precise) << region.first;
  }

  // a selection object replaces the sets and notes whether the result is precise
  Result result = before;
  SOFiltering().Update(Data(octree), Make<mitk::Cuboid>({0, 0, 0}, {0.5, 0.5, 0.5}), result, true);
  EXPECT_EQ(result.anyPart, Ids({0}));
  EXPECT_EQ(result.eitherEnd, Ids({0}));
  EXPECT_TRUE(result.noEnd.isEmpty());
  EXPECT_TRUE(result.precise);
  EXPECT_EQ(result.updateTime, 42u);
}

TEST(SOFiltering, ARecordWithoutLocatorSelectsNothing)
{
  Zelto::Fiber::DatasetFilteringData never;
  const Result result = SOFiltering().Filter(never, Make<mitk::Cuboid>({0, 0, 0}, {5, 5, 5}), true);
  EXPECT_TRUE(result.anyPart.isEmpty());
  EXPECT_TRUE(result.eitherEnd.isEmpty());

  Result updated;
  updated.anyPart = Ids({3});
  SOFiltering().Update(never, Make<mitk::Cuboid>({0, 0, 0}, {5, 5, 5}), updated, false);
  EXPECT_TRUE(updated.anyPart.isEmpty());
  EXPECT_FALSE(updated.precise);
}
