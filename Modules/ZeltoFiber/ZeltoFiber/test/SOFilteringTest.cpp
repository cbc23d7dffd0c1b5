// The selection-object region test: which streamlines touch a cuboid or an ellipsoid, which start
// or end in it, with and without the segment refinement.

#include <SOFiltering.h>
#include <StreamlinePointLocator.h>
#include <StreamlinePointLocatorRegions.h>

#include <LargeArrays.h>
#include <Phantom.h>

#include <mitkCone.h>
#include <mitkCuboid.h>
#include <mitkCylinder.h>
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

#include "FiberTestSupport.h"
#include "SolidReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace
{
  using Zelto::Fiber::IdSet;
  using Zelto::Fiber::Result;
  using Zelto::Fiber::SOFiltering;
  using Vec = std::array<double, 3>;
  using Streamline = std::vector<Vec>;
  using ZeltoFiberTest::IdSetOf;
  using ZeltoFiberTest::Make;
  using ZeltoFiberTest::Gauge;
  using ZeltoFiberTest::LeastGauge;
  using ZeltoFiberTest::MeetsReference;
  using ZeltoFiberTest::UnitOf;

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

  // VTK's own octree, or the tractogram locator whose grid the test takes a faster road through.
  enum class Kind
  {
    Vtk,
    Grid
  };
  const Kind Kinds[] = {Kind::Vtk, Kind::Grid};
  const char *Name(Kind kind) { return kind == Kind::Vtk ? "VTK octree" : "grid"; }

  vtkSmartPointer<vtkOctreePointLocator> Octree(vtkPolyData *polyData, Kind kind = Kind::Vtk)
  {
    vtkSmartPointer<vtkOctreePointLocator> octree;
    if (kind == Kind::Vtk)
      octree = vtkSmartPointer<vtkOctreePointLocator>::New();
    else
      octree = vtkSmartPointer<Zelto::Fiber::StreamlinePointLocator>::New();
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
  for (Kind kind : Kinds)
  {
    SCOPED_TRACE(Name(kind));
    auto octree = Octree(polyData, kind);
    for (bool precise : {false, true})
    {
      SCOPED_TRACE(precise);
      const Result result = SOFiltering().Filter(Data(octree), cuboid, precise);
      EXPECT_EQ(result.anyPart, IdSetOf({0, 1, 2, 3, 5}));
      EXPECT_EQ(result.eitherEnd, IdSetOf({1, 2, 3, 5}));
      EXPECT_EQ(result.bothEnds, IdSetOf({3, 5}));
      EXPECT_EQ(result.noEnd, IdSetOf({0}));
      EXPECT_EQ(result.precise, precise);
    }
    const auto hits = SOFiltering().FibersWithPointsInBox(
      polyData, cuboid, SOFiltering().GetIdsFromBounds(octree, cuboid, 0.0));
    EXPECT_EQ(hits.touched, IdSetOf({0, 1, 2, 3, 5}));
    EXPECT_EQ(hits.firstInside, IdSetOf({1, 3, 5}));
    EXPECT_EQ(hits.lastInside, IdSetOf({2, 3, 5}));
  }
}

TEST(SOFiltering, ASegmentCrossingAThinObjectIsFoundOnlyByThePrecisePassAndNeverAsAnEnd)
{
  // a slab 0.2 mm thick crossed between points 2 mm apart; the other streamline passes beside it
  auto polyData = Lines({{{-3, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {3, 0, 0}}, {{-1, 9, 0}, {1, 9, 0}}});
  for (Kind kind : Kinds)
  {
    SCOPED_TRACE(Name(kind));
    auto octree = Octree(polyData, kind);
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
      EXPECT_EQ(precise.anyPart, IdSetOf({0}));
      EXPECT_EQ(precise.noEnd, IdSetOf({0}));
      EXPECT_TRUE(precise.eitherEnd.isEmpty());
      EXPECT_EQ(SOFiltering().FibersTouchingTheBox(polyData, octree, slab), IdSetOf({0}));
    }
  }
}

TEST(SOFiltering, ARotatedObjectSelectsOnlyPointsInsideItsShape)
{
  // turned 45 degrees about z, the cuboid [-4, 4] x [-1, 1] x [-1, 1] spans +-3.5 mm in x and y, the
  // ellipsoid of the same radii +-2.9 mm: (2.5, -2.5, 0) lies within both bounds but outside both
  // shapes, (2.5, 2.5, 0) lies on their long axis
  auto polyData = Lines({{{2.5, -2.5, 0}, {2.5, -2.5, 0.5}}, {{2.5, 2.5, 0}, {2.5, 2.5, 0.5}}, {{0, 0, 0}}});
  for (Kind kind : Kinds)
  {
    SCOPED_TRACE(Name(kind));
    auto octree = Octree(polyData, kind);
    auto cuboid = Make<mitk::Cuboid>({0, 0, 0}, {4, 1, 1}, 45.0);
    auto ellipsoid = Make<mitk::Ellipsoid>({0, 0, 0}, {4, 1, 1}, 45.0);
    for (mitk::BoundingObject *object : {static_cast<mitk::BoundingObject *>(cuboid), static_cast<mitk::BoundingObject *>(ellipsoid)})
    {
      SCOPED_TRACE(object->GetNameOfClass());
      // the candidates of the bounds include the point outside the shape
      auto candidates = SOFiltering().GetIdsFromBounds(octree, object, 0.0);
      EXPECT_EQ(candidates->GetNumberOfValues(), 6);
      const Result result = SOFiltering().Filter(Data(octree), object, true);
      EXPECT_EQ(result.anyPart, IdSetOf({1, 2})) << object->GetNameOfClass();
    }
  }
}

TEST(SOFiltering, UpdateOnlyTestsSelectionObjects)
{
  auto polyData = Lines({{{0, 0, 0}, {1, 0, 0}}});
  for (Kind kind : Kinds)
  {
    SCOPED_TRACE(Name(kind));
    auto octree = Octree(polyData, kind);
    Result before;
    before.anyPart = IdSetOf({7});
    before.noEnd = IdSetOf({7});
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
    EXPECT_EQ(result.anyPart, IdSetOf({0}));
    EXPECT_EQ(result.eitherEnd, IdSetOf({0}));
    EXPECT_TRUE(result.noEnd.isEmpty());
    EXPECT_TRUE(result.precise);
    EXPECT_EQ(result.updateTime, 42u);
  }
}

TEST(SOFiltering, ARecordWithoutLocatorSelectsNothing)
{
  Zelto::Fiber::DatasetFilteringData never;
  const Result result = SOFiltering().Filter(never, Make<mitk::Cuboid>({0, 0, 0}, {5, 5, 5}), true);
  EXPECT_TRUE(result.anyPart.isEmpty());
  EXPECT_TRUE(result.eitherEnd.isEmpty());

  Result updated;
  updated.anyPart = IdSetOf({3});
  SOFiltering().Update(never, Make<mitk::Cuboid>({0, 0, 0}, {5, 5, 5}), updated, false);
  EXPECT_TRUE(updated.anyPart.isEmpty());
  EXPECT_FALSE(updated.precise);
}

namespace
{
  // Streamlines in no bundle's layout: lines over shuffled point ids, a point listed by two lines,
  // a point listed twice by one line, points no line lists; with vertex cells before the lines
  // when asked.
  vtkSmartPointer<vtkPolyData> Tangle(unsigned int seed, bool vertices)
  {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> step(-1.5, 1.5);
    std::vector<Vec> points;
    std::vector<std::vector<vtkIdType>> lines;
    for (int line = 0; line < 400; ++line)
    {
      Vec p = {step(random) * 12, step(random) * 12, step(random) * 12};
      std::vector<vtkIdType> ids;
      for (int k = 0; k < 1 + line % 17; ++k)
      {
        ids.push_back(static_cast<vtkIdType>(points.size()));
        points.push_back(p);
        for (double &c : p)
          c += step(random);
      }
      lines.push_back(ids);
    }
    for (int i = 0; i < 50; ++i)
      points.push_back({step(random) * 12, step(random) * 12, step(random) * 12});
    std::vector<vtkIdType> order(points.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    auto coordinates = vtkSmartPointer<vtkPoints>::New();
    coordinates->SetDataTypeToFloat();
    coordinates->SetNumberOfPoints(static_cast<vtkIdType>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i)
      coordinates->SetPoint(order[i], points[i].data());
    for (auto &line : lines)
      for (vtkIdType &id : line)
        id = order[static_cast<std::size_t>(id)];
    lines[3].push_back(lines[2][0]);
    lines[7].insert(lines[7].begin() + 1, lines[7].back());
    lines[9].push_back(lines[9][0]);
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    for (const auto &line : lines)
      cells->InsertNextCell(static_cast<vtkIdType>(line.size()), line.data());
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(coordinates);
    polyData->SetLines(cells);
    if (vertices)
    {
      auto verts = vtkSmartPointer<vtkCellArray>::New();
      for (vtkIdType v : {lines[5][0], lines[6][1]})
        verts->InsertNextCell(1, &v);
      polyData->SetVerts(verts);
    }
    return polyData;
  }

  // Lines along x through the integer points of [-4, 4]^3: many points lie exactly on the surface
  // of objects placed at integer positions with integer radii.
  vtkSmartPointer<vtkPolyData> Lattice()
  {
    std::vector<Streamline> streamlines;
    for (int y = -4; y <= 4; ++y)
      for (int z = -4; z <= 4; ++z)
      {
        Streamline line;
        for (int x = -4; x <= 4; ++x)
          line.push_back({static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)});
        streamlines.push_back(line);
      }
    return Lines(streamlines);
  }

  // Where a case puts an object of one of Object's shapes.
  struct Placement
  {
    int shape;
    Vec centre;
    Vec radii;
    double degrees;
    double tilt;
  };

  mitk::BoundingObject::Pointer Object(int shape, const Vec &centre, const Vec &radii, double degrees, double tilt)
  {
    switch (shape)
    {
      case 0:
        return Make<mitk::Cuboid>(centre, radii, degrees, tilt).GetPointer();
      case 1:
        return Make<mitk::Ellipsoid>(centre, radii, degrees, tilt).GetPointer();
      case 2:
        return Make<mitk::Cylinder>(centre, radii, degrees, tilt).GetPointer();
      default:
        return Make<mitk::Cone>(centre, radii, degrees, tilt).GetPointer();
    }
  }
} // namespace

// The grid's road to the hits is its own (whole cells and runs taken at once, the object's own
// coordinates, segments passed over far from the surface, several threads); the hits must be
// those of the points and segments the tests name, found over VTK's octree.
TEST(SOFiltering, TheGridFindsTheHitsFoundOverVtksOctree)
{
  Zelto::Phantom::Options options;
  options.streamlines = 800;
  options.pointsPerStreamline = 50;
  const std::vector<std::pair<std::string, vtkSmartPointer<vtkPolyData>>> tracts = {
    {"phantom", Zelto::Phantom::Generate(options).tracts},
    {"tangle", Tangle(3, false)},
    {"tangle with vertices", Tangle(4, true)},
    {"lattice", Lattice()},
  };
  std::mt19937 random(17);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int cases = 0;
  int selecting = 0;
  int refined = 0;
  for (const auto &tract : tracts)
  {
    auto vtk = Octree(tract.second, Kind::Vtk);
    auto grid = Octree(tract.second, Kind::Grid);
    const auto vtkData = Data(vtk);
    const auto gridData = Data(grid);
    for (int i = 0; i < 40; ++i)
    {
      // the last cases cuboids along the axes, which the grid decides from the runs' boxes
      const bool upright = i >= 32;
      const int shape = upright ? 0 : i % 4;
      Vec centre;
      Vec radii;
      double degrees = 0.0;
      double tilt = 0.0;
      if (tract.first == "lattice")
      {
        // integer placements and radii, upright or turned a quarter
        centre = {static_cast<double>(i % 3 - 1), static_cast<double>(i % 5 - 2), 0.0};
        radii = {static_cast<double>(1 + i % 3), static_cast<double>(1 + (i / 3) % 3), static_cast<double>(1 + (i / 2) % 4)};
        degrees = i % 7 == 0 ? 90.0 : 0.0;
      }
      else
      {
        double p[3];
        tract.second->GetPoint(static_cast<vtkIdType>(unit(random) * (tract.second->GetNumberOfPoints() - 1)), p);
        for (int a = 0; a < 3; ++a)
        {
          centre[a] = p[a] + 4.0 * (unit(random) - 0.5);
          radii[a] = std::exp(std::log(0.3) + unit(random) * std::log(25.0 / 0.3));
        }
        degrees = upright ? 0.0 : 360.0 * unit(random);
        tilt = i % 2 && !upright ? 180.0 * unit(random) : 0.0;
      }
      auto object = Object(shape, centre, radii, degrees, tilt);
      SCOPED_TRACE(::testing::Message() << tract.first << ", " << object->GetNameOfClass() << " at " << centre[0] << " "
                                        << centre[1] << " " << centre[2] << ", radii " << radii[0] << " " << radii[1]
                                        << " " << radii[2] << ", turned " << degrees << " tilted " << tilt);
      // every third case on one thread
      Zelto::Tractogram::SetThreadLimit(i % 3 == 0 ? 1 : 0);
      Result quick;
      for (bool precise : {false, true})
      {
        const Result expected = SOFiltering().Filter(vtkData, object, precise);
        const Result actual = SOFiltering().Filter(gridData, object, precise);
        EXPECT_EQ(actual.anyPart, expected.anyPart) << precise;
        EXPECT_EQ(actual.eitherEnd, expected.eitherEnd) << precise;
        EXPECT_EQ(actual.bothEnds, expected.bothEnds) << precise;
        EXPECT_EQ(actual.noEnd, expected.noEnd) << precise;
        if (precise)
          refined += actual.anyPart.size() > quick.anyPart.size();
        quick = actual;
      }
      EXPECT_EQ(SOFiltering().FibersTouchingTheBox(tract.second, grid, object),
                SOFiltering().FibersTouchingTheBox(tract.second, vtk, object));
      ++cases;
      selecting += !quick.anyPart.isEmpty();
    }
  }
  Zelto::Tractogram::SetThreadLimit(0);
  // the table selects something in most cases, and the segment pass adds streamlines in some
  EXPECT_GT(selecting, cases * 2 / 3);
  EXPECT_GT(refined, cases / 10);
}

// A bundle of thousands of streamlines side by side fills each grid cell with more runs than one
// worker takes at a time: the pieces of a cell, shared out among the workers, must give the hits
// the points give, wherever the object cuts the cells, on one thread and on several.
TEST(SOFiltering, CellsCrowdedWithStreamlinesGiveTheHitsOfTheirPoints)
{
  std::mt19937 random(29);
  std::uniform_real_distribution<double> offset(-1.0, 1.0);
  std::vector<Streamline> streamlines(12000);
  for (Streamline &s : streamlines)
  {
    const double y = offset(random);
    const double z = offset(random);
    for (int x = -6; x <= 5; ++x)
      s.push_back({x + 0.1 * offset(random), y + 0.05 * x * offset(random), z});
  }
  auto polyData = Lines(streamlines);
  auto vtk = Octree(polyData, Kind::Vtk);
  auto grid = Octree(polyData, Kind::Grid);
  auto *locator = Zelto::Fiber::StreamlinePointLocator::SafeDownCast(grid);
  ASSERT_NE(locator, nullptr);
  double everywhere[6] = {-1e3, 1e3, -1e3, 1e3, -1e3, 1e3};
  vtkIdType crowded = 0;
  for (const auto &cell : locator->CellsInArea(everywhere))
    crowded = std::max(crowded, locator->GetCellRuns(cell.cell).size());
  ASSERT_GT(crowded, 2 * 4096) << "the fixture no longer fills a cell with runs";

  const auto vtkData = Data(vtk);
  const auto gridData = Data(grid);
  const Placement cases[] = {
    {0, {0.0, 0.0, 0.0}, {1.3, 0.4, 0.7}, 0.0, 0.0},   // a slab across the bundle
    {0, {-2.0, 0.5, -0.2}, {2.0, 0.6, 3.0}, 30.0, 0.0}, // turned
    {1, {1.0, 0.0, 0.3}, {2.5, 0.8, 0.6}, 10.0, 40.0},  // turned and tilted
    {2, {0.0, -0.5, 0.0}, {0.9, 0.9, 4.0}, 0.0, 90.0},  // lying across
    {3, {3.0, 0.2, 0.0}, {1.5, 1.5, 2.0}, 0.0, 70.0},
    {0, {0.0, 0.0, 0.0}, {10.0, 0.5, 10.0}, 0.0, 0.0},  // holding whole cells along x
  };
  for (const Placement &c : cases)
  {
    auto object = Object(c.shape, c.centre, c.radii, c.degrees, c.tilt);
    SCOPED_TRACE(::testing::Message() << object->GetNameOfClass() << " at " << c.centre[0] << " " << c.centre[1]
                                      << " " << c.centre[2]);
    const Result expected = SOFiltering().Filter(vtkData, object, false);
    EXPECT_FALSE(expected.anyPart.isEmpty());
    for (int threads : {1, 0})
    {
      Zelto::Tractogram::SetThreadLimit(threads);
      const Result actual = SOFiltering().Filter(gridData, object, false);
      EXPECT_EQ(actual.anyPart, expected.anyPart) << threads << " threads";
      EXPECT_EQ(actual.eitherEnd, expected.eitherEnd) << threads << " threads";
      EXPECT_EQ(actual.bothEnds, expected.bothEnds) << threads << " threads";
      EXPECT_EQ(actual.noEnd, expected.noEnd) << threads << " threads";
    }
  }
  Zelto::Tractogram::SetThreadLimit(0);
}

// Segments that pass clear of an object, however near its box, its bounding ball or cylinder
// (beside a cone's apex, by an ellipsoid's or a cylinder's rim), select nothing, and the segments
// that go through it between two points outside select their streamlines, on both roads and in
// the grid's segment pass alone.
TEST(SOFiltering, SegmentsClearOfTheObjectOrThroughItAreToldApart)
{
  const Placement cases[] = {
    {0, {1.0, -2.0, 0.5}, {3.0, 2.0, 4.0}, 0.0, 0.0},
    {0, {1.0, -2.0, 0.5}, {3.0, 2.0, 4.0}, 30.0, 20.0},
    {1, {0.0, 0.0, 0.0}, {4.0, 3.0, 2.0}, 0.0, 0.0},
    {1, {2.0, 1.0, 0.0}, {4.0, 3.0, 2.0}, 50.0, 70.0},
    {2, {0.0, 0.0, 0.0}, {3.0, 3.0, 5.0}, 0.0, 0.0},
    {2, {-1.0, 0.0, 3.0}, {2.0, 4.0, 3.0}, 10.0, 80.0},
    {3, {0.0, 0.0, 0.0}, {4.0, 4.0, 4.0}, 0.0, 0.0},
    {3, {0.0, 0.0, 0.0}, {4.0, 4.0, 4.0}, 0.0, 180.0}, // apex down
    {3, {3.0, -1.0, 2.0}, {5.0, 3.0, 4.0}, 25.0, 60.0},
  };
  std::mt19937 random(41);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (const Placement &c : cases)
  {
    auto object = Object(c.shape, c.centre, c.radii, c.degrees, c.tilt);
    SCOPED_TRACE(::testing::Message() << object->GetNameOfClass() << " turned " << c.degrees << " tilted " << c.tilt);
    const auto &transform = *object->GetGeometry(0)->GetIndexToWorldTransform();
    auto world = [&](const Vec &u)
    {
      Vec x;
      for (unsigned int r = 0; r < 3; ++r)
        x[r] = transform.GetOffset()[r] + transform.GetMatrix()[r][0] * u[0] + transform.GetMatrix()[r][1] * u[1] +
               transform.GetMatrix()[r][2] * u[2];
      return x;
    };
    // the least gauge along the segment from a to b (object coordinates)
    auto least = [&](const Vec &a, const Vec &b)
    {
      double g = std::numeric_limits<double>::infinity();
      for (int k = 0; k <= 400; ++k)
      {
        const double t = k / 400.0;
        g = std::min(g, Gauge(object, {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])}));
      }
      return g;
    };
    // streamlines of 13 points 0.3 apart (object coordinates) clear of the object, then
    // streamlines of two points outside it whose segment goes through it
    std::vector<Streamline> streamlines;
    std::size_t clear = 0;
    while (clear < 400)
    {
      const Vec centre = {1.6 * unit(random), 1.6 * unit(random), 1.6 * unit(random)};
      Vec direction = {unit(random), unit(random), unit(random)};
      const double length = std::hypot(direction[0], direction[1], direction[2]);
      if (length < 0.1)
        continue;
      std::vector<Vec> line;
      for (int k = -6; k <= 6; ++k)
        line.push_back({centre[0] + 0.3 * k * direction[0] / length, centre[1] + 0.3 * k * direction[1] / length,
                        centre[2] + 0.3 * k * direction[2] / length});
      bool far = true;
      for (std::size_t k = 0; k + 1 < line.size() && far; ++k)
        far = least(line[k], line[k + 1]) > 1.08;
      if (!far)
        continue;
      Streamline s;
      for (const Vec &u : line)
        s.push_back(world(u));
      streamlines.push_back(s);
      ++clear;
    }
    IdSet crossing;
    while (crossing.size() < 20)
    {
      const Vec a = {2.0 * unit(random), 2.0 * unit(random), 2.0 * unit(random)};
      const Vec b = {2.0 * unit(random), 2.0 * unit(random), 2.0 * unit(random)};
      if (Gauge(object, a) > 1.08 && Gauge(object, b) > 1.08 && least(a, b) < 0.5)
      {
        crossing.insert(static_cast<vtkIdType>(streamlines.size()));
        streamlines.push_back({world(a), world(b)});
      }
    }
    auto polyData = Lines(streamlines);
    auto grid = Octree(polyData, Kind::Grid);
    auto vtk = Octree(polyData, Kind::Vtk);
    EXPECT_EQ(SOFiltering().Filter(Data(vtk), object, true).anyPart, crossing);
    EXPECT_EQ(SOFiltering().Filter(Data(grid), object, true).anyPart, crossing);

    auto *locator = Zelto::Fiber::StreamlinePointLocator::SafeDownCast(grid);
    ASSERT_NE(locator, nullptr);
    vtkSmartPointer<vtkPolyData> surface = Zelto::Fiber::CorrectSelectionBoxPolyData(object);
    double area[6];
    surface->GetBounds(area);
    const double reach = Data(grid).tolerance;
    for (int a = 0; a < 6; ++a)
      area[a] += a % 2 ? reach : -reach;
    IdSet touched;
    Zelto::Fiber::GridSegmentPass(locator, polyData, object, surface, area, touched);
    EXPECT_EQ(touched, crossing);
  }
}

// One streamline of two points outside the object whose segment clips an edge, a corner or a rim:
// both roads select it on release, and so do the cutter's candidates; the drag, from the points
// alone, does not.
TEST(SOFiltering, ASegmentClippingAnEdgeCornerOrRimIsSelectedOnRelease)
{
  struct Case
  {
    int shape;
    Vec radii;
    Vec a;
    Vec b;
  };
  const Case cases[] = {
    {0, {20.0, 20.0, 20.0}, {-19.89, 19.82, -20.33}, {-20.09, 20.16, -19.41}}, // an edge
    {2, {20.0, 20.0, 20.0}, {20.06, 0.0, 19.4}, {19.8, 0.0, 20.4}},            // the rim of a cap
    {3, {20.0, 20.0, 20.0}, {19.5, 0.0, -20.6}, {20.2, 0.0, -19.6}},           // the rim of the base
    {0, {1.0, 1.0, 1.0}, {1.042, 1.042, 0.84}, {0.932, 0.942, 1.21}},          // a corner
  };
  for (const Case &c : cases)
  {
    auto object = Object(c.shape, {0.0, 0.0, 0.0}, c.radii, 0.0, 0.0);
    SCOPED_TRACE(::testing::Message() << object->GetNameOfClass() << " from " << c.a[0] << " " << c.a[1] << " "
                                      << c.a[2]);
    ASSERT_GT(Gauge(object, UnitOf(object, c.a)), 1.0);
    ASSERT_GT(Gauge(object, UnitOf(object, c.b)), 1.0);
    ASSERT_TRUE(MeetsReference(object, c.a, c.b));
    auto polyData = Lines({{c.a, c.b}});
    for (Kind kind : Kinds)
    {
      SCOPED_TRACE(Name(kind));
      auto octree = Octree(polyData, kind);
      EXPECT_EQ(SOFiltering().Filter(Data(octree), object, true).anyPart, IdSetOf({0}));
      EXPECT_TRUE(SOFiltering().Filter(Data(octree), object, false).anyPart.isEmpty());
      EXPECT_EQ(SOFiltering().FibersTouchingTheBox(polyData, octree, object), IdSetOf({0}));
    }
  }
}

// Streamlines along the axis of a cylinder, from beyond one cap to beyond the other, and across a
// thin disc in steps longer than the disc is thick: the release selects every one on both roads,
// however the cylinder is turned.
TEST(SOFiltering, SegmentsThroughBothCapsOfATurnedCylinderAreSelected)
{
  for (double degrees : {0.0, 20.0, 30.0, 45.0, 60.0, 90.0})
  {
    SCOPED_TRACE(::testing::Message() << "turned " << degrees);
    // a cylinder of radius 10 and half-height 10, and a disc of radius 10, 0.4 mm thick
    auto cylinder = Object(2, {1.0, -2.0, 3.0}, {10.0, 10.0, 10.0}, 0.0, degrees);
    auto disc = Object(2, {1.0, -2.0, 3.0}, {10.0, 10.0, 0.2}, 0.0, degrees);
    std::vector<Streamline> alongAxis;
    for (int i = -3; i <= 3; ++i)
      for (int j = -3; j <= 3; ++j)
        alongAxis.push_back({ZeltoFiberTest::WorldOf(cylinder, {0.2 * i, 0.2 * j, -1.5}),
                             ZeltoFiberTest::WorldOf(cylinder, {0.2 * i, 0.2 * j, 1.5})});
    std::mt19937 random(53);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<Streamline> acrossDisc;
    while (acrossDisc.size() < 400)
    {
      const double x = 0.95 * unit(random);
      const double y = 0.95 * unit(random);
      if (std::hypot(x, y) > 0.95)
        continue;
      // 1 mm steps along the axis (unit z steps of 1 / 0.2), from a random phase
      const double phase = 0.5 * (unit(random) + 1.0);
      Streamline s;
      for (int k = -20; k <= 20; ++k)
        s.push_back(ZeltoFiberTest::WorldOf(disc, {x, y, (k + phase) / 0.2}));
      acrossDisc.push_back(s);
    }
    const std::pair<mitk::BoundingObject *, const std::vector<Streamline> *> cases[] = {{cylinder, &alongAxis},
                                                                                         {disc, &acrossDisc}};
    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.first == disc ? "disc" : "cylinder");
      auto polyData = Lines(*c.second);
      IdSet all;
      for (std::size_t s = 0; s < c.second->size(); ++s)
      {
        ASSERT_TRUE(MeetsReference(c.first, c.second->at(s)[0], c.second->at(s).back()));
        all.insert(static_cast<long long>(s));
      }
      for (Kind kind : Kinds)
      {
        SCOPED_TRACE(Name(kind));
        auto octree = Octree(polyData, kind);
        EXPECT_EQ(SOFiltering().Filter(Data(octree), c.first, true).anyPart, all);
        EXPECT_EQ(SOFiltering().FibersTouchingTheBox(polyData, octree, c.first), all);
      }
    }
  }
}

// Segments through both caps of a turned cylinder just inside their rims, where the facets of its
// surface leave a sliver of the cylinder out: every release selects them all, on one thread and
// on several.
TEST(SOFiltering, ReleasesBesideACapsRimSelectTheSameStreamlinesEveryTime)
{
  auto object = Object(2, {0.0, 0.0, 0.0}, {10.0, 10.0, 10.0}, 0.0, 0.0);
  std::mt19937 random(61);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Streamline> streamlines;
  IdSet all;
  for (int i = 0; i < 3000; ++i)
  {
    const double angle = 2.0 * vtkMath::Pi() * unit(random);
    const double radius = 0.99 + 0.00999 * unit(random);
    const Vec at = {radius * std::cos(angle), radius * std::sin(angle), 0.0};
    streamlines.push_back({ZeltoFiberTest::WorldOf(object, {at[0], at[1], -1.3}),
                           ZeltoFiberTest::WorldOf(object, {at[0], at[1], 1.3})});
    ASSERT_TRUE(MeetsReference(object, streamlines.back()[0], streamlines.back()[1]));
    all.insert(i);
  }
  auto polyData = Lines(streamlines);
  for (Kind kind : Kinds)
  {
    SCOPED_TRACE(Name(kind));
    auto octree = Octree(polyData, kind);
    const auto data = Data(octree);
    const IdSet first = SOFiltering().Filter(data, object, true).anyPart;
    EXPECT_EQ(first, all);
    for (int release = 1; release < 20; ++release)
    {
      Zelto::Tractogram::SetThreadLimit(release % 2 ? 1 : 0);
      ASSERT_EQ(SOFiltering().Filter(data, object, true).anyPart, first) << "release " << release;
    }
  }
  Zelto::Tractogram::SetThreadLimit(0);
}

namespace
{
  // Streamlines about the surface of the object, whose solid is the unit solid of `gauge` (in the
  // object's coordinates): two-point segments through points just inside or just outside it
  // (clipping edges, corners and rims, or passing a hair beside them), streamlines of 1 mm steps
  // grazing it, and streamlines ending just inside or just outside it. Both roads select what the
  // solid's own equation selects: on release the streamlines with a point inside or a segment
  // meeting the solid, while dragging those with a point inside, and as ends those whose first or
  // last point is inside.
  void ExpectBothRoadsSelectWhatTheEquationSelects(const mitk::BoundingObject *object,
                                                   const std::function<double(const Vec &)> &gauge,
                                                   unsigned int seed)
  {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::normal_distribution<double> normal;
    // a point of the object's coordinates at the given gauge, in a random direction
    auto atGauge = [&](double g)
    {
      Vec u = {normal(random), normal(random), normal(random)};
      const double scale = g / gauge(u);
      for (double &c : u)
        c *= scale;
      return ZeltoFiberTest::WorldOf(object, u);
    };
    auto gaugeAt = [&](const Vec &x) { return gauge(UnitOf(object, x)); };
    // whether the gauge is clear of 1 (rounding cannot tell the points a hair from the surface)
    auto clear = [&](const Vec &x) { return std::abs(gaugeAt(x) - 1.0) > 1e-7; };
    // the least gauge along a segment (convex along it)
    auto least = [&](const Vec &a, const Vec &b)
    {
      const Vec ua = UnitOf(object, a);
      const Vec ub = UnitOf(object, b);
      return ZeltoFiberTest::LeastOfConvex(
        [&](double t) { return gauge({ua[0] + t * (ub[0] - ua[0]), ua[1] + t * (ub[1] - ua[1]), ua[2] + t * (ub[2] - ua[2])}); });
    };
    auto along = [&](const Vec &m, double from, double to, int steps)
    {
      Vec w = {normal(random), normal(random), normal(random)};
      const double norm = std::hypot(w[0], w[1], w[2]);
      Streamline s;
      for (int k = 0; k <= steps; ++k)
      {
        const double t = from + (to - from) * k / steps;
        s.push_back({m[0] + t * w[0] / norm, m[1] + t * w[1] / norm, m[2] + t * w[2] / norm});
      }
      return s;
    };
    std::vector<Streamline> streamlines;
    while (streamlines.size() < 3000)
    {
      const std::size_t kind = streamlines.size() % 3;
      Streamline s;
      if (kind == 0)
      {
        // a segment of 0.2 to 2 mm between two points outside, through a point within 2 % of the
        // surface
        const double length = 0.1 + 0.9 * std::abs(unit(random));
        s = along(atGauge(1.0 + 0.02 * unit(random)), -length, length, 1);
        if (gaugeAt(s[0]) <= 1.0 || gaugeAt(s[1]) <= 1.0)
          continue;
      }
      else if (kind == 1)
      {
        // 1 mm steps along a line through a point within 1 % of the surface
        const double phase = unit(random);
        s = along(atGauge(1.0 + 0.01 * unit(random)), phase - 4.0, phase + 4.0, 8);
      }
      else
      {
        // from far outside to an end a hair inside or outside
        s = ZeltoFiberTest::Line(atGauge(1.5), atGauge(1.0 + 0.002 * unit(random)), 6);
        if (streamlines.size() % 2)
          std::reverse(s.begin(), s.end());
      }
      if (std::all_of(s.begin(), s.end(), clear))
        streamlines.push_back(s);
    }
    IdSet touched;
    IdSet pointInside;
    IdSet firstInside;
    IdSet lastInside;
    auto inside = [&](const Vec &x) { return gaugeAt(x) <= 1.0; };
    for (std::size_t i = 0; i < streamlines.size(); ++i)
    {
      const Streamline &s = streamlines[i];
      bool meets = false;
      for (std::size_t k = 0; k + 1 < s.size(); ++k)
      {
        const double g = least(s[k], s[k + 1]);
        ASSERT_GT(std::abs(g - 1.0), 1e-9) << "a segment too near the surface for the table";
        meets = meets || g <= 1.0;
      }
      const auto id = static_cast<long long>(i);
      if (meets)
        touched.insert(id);
      if (std::any_of(s.begin(), s.end(), inside))
        pointInside.insert(id);
      if (inside(s.front()))
        firstInside.insert(id);
      if (inside(s.back()))
        lastInside.insert(id);
    }
    // the table has streamlines of every kind
    ASSERT_GT((touched - pointInside).size(), 50);
    ASSERT_GT(pointInside.size(), 50);
    ASSERT_GT((lastInside - firstInside).size(), 50);
    auto polyData = Lines(streamlines);
    for (Kind kind : Kinds)
    {
      SCOPED_TRACE(Name(kind));
      auto octree = Octree(polyData, kind);
      const Result release = SOFiltering().Filter(Data(octree), object, true);
      EXPECT_EQ(release.anyPart, touched);
      EXPECT_EQ(release.eitherEnd, firstInside | lastInside);
      EXPECT_EQ(release.bothEnds, firstInside & lastInside);
      const Result drag = SOFiltering().Filter(Data(octree), object, false);
      EXPECT_EQ(drag.anyPart, pointInside);
      EXPECT_EQ(drag.eitherEnd, firstInside | lastInside);
      EXPECT_EQ(SOFiltering().FibersTouchingTheBox(polyData, octree, object), touched);
    }
  }

  // A selection object of a kind the region tests know nothing of: the octahedron |x| + |y| + |z|
  // <= 1 of its coordinates, whose surface's eight facets are exactly its surface.
  class Octahedron : public mitk::BoundingObject
  {
  public:
    mitkClassMacro(Octahedron, mitk::BoundingObject);
    itkFactorylessNewMacro(Self);
    static double Gauge(const Vec &u) { return std::abs(u[0]) + std::abs(u[1]) + std::abs(u[2]); }
    bool IsInside(const mitk::Point3D &world) const override
    {
      const mitk::Point3D u = WorldToUnit(world);
      return Gauge({u[0], u[1], u[2]}) <= 1.0;
    }
    mitk::ScalarType GetVolume() override { return 0.0; }

  protected:
    Octahedron() = default;
    vtkSmartPointer<vtkPolyData> CreateUnitShape() const override
    {
      auto points = vtkSmartPointer<vtkPoints>::New();
      for (int axis = 0; axis < 3; ++axis)
        for (double side : {-1.0, 1.0})
        {
          double p[3] = {0.0, 0.0, 0.0};
          p[axis] = side;
          points->InsertNextPoint(p);
        }
      auto facets = vtkSmartPointer<vtkCellArray>::New();
      for (vtkIdType x : {0, 1})
        for (vtkIdType y : {2, 3})
          for (vtkIdType z : {4, 5})
          {
            const vtkIdType facet[3] = {x, y, z};
            facets->InsertNextCell(3, facet);
          }
      auto shape = vtkSmartPointer<vtkPolyData>::New();
      shape->SetPoints(points);
      shape->SetPolys(facets);
      return shape;
    }
  };
} // namespace

// Every known shape, upright and turned.
TEST(SOFiltering, BothRoadsSelectWhatTheSolidsEquationSelects)
{
  for (int shape = 0; shape < 4; ++shape)
    for (const bool turned : {false, true})
    {
      auto object = Object(shape, {2.0, -3.0, 1.0}, {6.0, 4.0, 9.0}, turned ? 40.0 : 0.0, turned ? 70.0 : 0.0);
      SCOPED_TRACE(::testing::Message() << object->GetNameOfClass() << (turned ? " turned" : " upright"));
      ExpectBothRoadsSelectWhatTheEquationSelects(
        object, [&](const Vec &u) { return Gauge(object, u); }, 71 + 2 * shape + turned);
    }
}

// A kind of object the region tests know nothing of is tested against its own inside test and the
// facets of its surface, on both roads alike, on one thread and on several.
TEST(SOFiltering, BothRoadsSelectWhatAnUnknownObjectSelects)
{
  auto object = Octahedron::New();
  object->GetGeometry(0)->SetIndexToWorldTransform(
    Make<mitk::Cuboid>({2.0, -3.0, 1.0}, {6.0, 4.0, 9.0}, 40.0, 70.0)->GetGeometry(0)->GetIndexToWorldTransform());
  for (int threads : {1, 0})
  {
    Zelto::Tractogram::SetThreadLimit(threads);
    ExpectBothRoadsSelectWhatTheEquationSelects(object, &Octahedron::Gauge, 91);
  }
  Zelto::Tractogram::SetThreadLimit(0);
}

// A flat object (a half-extent of 0, here a square turned 45 degrees) holds no volume, and its
// inside test holds everywhere: it selects nothing, dragged or released, on either road.
TEST(SOFiltering, AFlatObjectSelectsNothing)
{
  std::vector<Streamline> streamlines;
  for (int x = -9; x <= 9; ++x)
    for (int y = -9; y <= 9; ++y)
      streamlines.push_back(ZeltoFiberTest::Line({double(x), double(y), -8.0}, {double(x), double(y), 8.0}, 8));
  auto polyData = Lines(streamlines);
  auto square = Object(0, {0.0, 0.0, 0.0}, {10.0, 10.0, 0.0}, 0.0, 45.0);
  for (Kind kind : Kinds)
  {
    SCOPED_TRACE(Name(kind));
    auto octree = Octree(polyData, kind);
    for (bool precise : {false, true})
    {
      Result result;
      result.anyPart = IdSetOf({1});
      SOFiltering().Update(Data(octree), square, result, precise);
      EXPECT_TRUE(result.anyPart.isEmpty()) << precise;
      EXPECT_TRUE(result.eitherEnd.isEmpty()) << precise;
    }
    EXPECT_TRUE(SOFiltering().FibersTouchingTheBox(polyData, octree, square).isEmpty());
  }
}
