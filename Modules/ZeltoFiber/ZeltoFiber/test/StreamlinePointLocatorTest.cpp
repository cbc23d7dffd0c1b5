// The tractogram point locator: the same points as VTK's octree, each point once in the run of its
// streamline, nearest-point queries, and a grid that follows its data set.

#include <SOFiltering.h>
#include <StreamlinePointLocator.h>

#include <LargeArrays.h>
#include <Phantom.h>

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkIdTypeArray.h>
#include <vtkMath.h>
#include <vtkOctreePointLocator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "FiberTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace
{
  using Zelto::Fiber::StreamlinePointLocator;
  using Vec = std::array<double, 3>;
  using Ids = std::vector<vtkIdType>;
  constexpr double Inf = std::numeric_limits<double>::infinity();
  using ZeltoFiberTest::NaN;

  // The phantom's streamlines, made once (the phantom's images take a while, more so in a
  // sanitizer build); the tests only read them.
  vtkPolyData *Phantom()
  {
    // A function-local static is built once, on the first call, and the smart pointer keeps the
    // poly data alive until the program ends, so the raw pointer returned stays valid for every
    // test.
    static const vtkSmartPointer<vtkPolyData> tracts = []
    {
      Zelto::Phantom::Options options;
      options.streamlines = 800;
      options.pointsPerStreamline = 50;
      return Zelto::Phantom::Generate(options).tracts;
    }();
    return tracts;
  }

  // Poly data over the given points, with one line cell per list of point ids (any ids, in any
  // order) after `vertices` vertex cells of point 0.
  vtkSmartPointer<vtkPolyData> Cells(const std::vector<Vec> &points, const std::vector<Ids> &lines,
                                     int vertices = 0)
  {
    auto coordinates = vtkSmartPointer<vtkPoints>::New();
    // Coordinates are stored in single precision, so the doubles given are rounded; NaN and the
    // infinities survive the conversion, which the tests rely on to place non-finite points.
    coordinates->SetDataTypeToFloat();
    for (const Vec &p : points)
      coordinates->InsertNextPoint(p.data());
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    for (const Ids &line : lines)
      cells->InsertNextCell(static_cast<vtkIdType>(line.size()), line.data());
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(coordinates);
    polyData->SetLines(cells);
    if (vertices > 0)
    {
      auto verts = vtkSmartPointer<vtkCellArray>::New();
      for (int v = 0; v < vertices; ++v)
      {
        const vtkIdType zero = 0;
        // Every vertex cell names point 0; the vertices only push the line cells to later cell
        // ids.
        verts->InsertNextCell(1, &zero);
      }
      // VTK numbers cells vertices first, then lines, so these vertex cells shift each line's cell
      // id by `vertices`; line l becomes cell l + vertices, as the run check expects.
      polyData->SetVerts(verts);
    }
    return polyData;
  }

  // The id width is forced before the data set is set and the grid built, so the build already
  // uses the chosen width.
  vtkSmartPointer<StreamlinePointLocator> Locator(vtkDataSet *data, bool wide = false)
  {
    auto locator = vtkSmartPointer<StreamlinePointLocator>::New();
    locator->SetForceWideIds(wide);
    locator->SetDataSet(data);
    locator->BuildLocator();
    return locator;
  }

  // Copies the array's values in stored order; an array with no values gives an empty vector.
  Ids Values(vtkIdTypeArray *ids)
  {
    return Ids(ids->GetPointer(0), ids->GetPointer(0) + ids->GetNumberOfValues());
  }

  // Returns the locator's ids in the order it produced them, unsorted, so that callers can check
  // that order themselves.
  Ids InArea(StreamlinePointLocator *locator, const std::array<double, 6> &area)
  {
    auto ids = vtkSmartPointer<vtkIdTypeArray>::New();
    double a[6];
    std::copy(area.begin(), area.end(), a);
    locator->FindPointsInArea(a, ids);
    return Values(ids);
  }

  // The octree's ids are sorted here because it returns them in its own order; only the set of ids
  // is compared.
  Ids VtkInArea(vtkOctreePointLocator *octree, const std::array<double, 6> &area)
  {
    auto ids = vtkSmartPointer<vtkIdTypeArray>::New();
    double a[6];
    std::copy(area.begin(), area.end(), a);
    octree->FindPointsInArea(a, ids);
    Ids values = Values(ids);
    std::sort(values.begin(), values.end());
    return values;
  }

  // Every run of the grid, decoded.
  struct RunOf
  {
    // The run as the grid stores it, with the bounds of its points and the reach of the cell that
    // holds it.
    StreamlinePointLocator::Run run;
    double bounds[6];
    // The cell's reach is shared by every run in that cell.
    double reach;
  };
  std::vector<RunOf> AllRuns(StreamlinePointLocator *locator)
  {
    std::vector<RunOf> all;
    // An area reaching to infinity on every axis covers every cell, so each cell must report
    // itself as wholly inside it.
    const double everywhere[6] = {-Inf, Inf, -Inf, Inf, -Inf, Inf};
    for (const auto &cell : locator->CellsInArea(everywhere))
    {
      EXPECT_TRUE(cell.insideArea);
      const StreamlinePointLocator::CellRuns runs = locator->GetCellRuns(cell.cell);
      for (vtkIdType r = 0; r < runs.size(); ++r)
      {
        RunOf of{runs[r], {}, locator->GetCellReach(cell.cell)};
        runs.GetBounds(r, of.bounds);
        all.push_back(of);
      }
    }
    return all;
  }

  bool Holds(const double bounds[6], const double p[3])
  {
    // A closed box: points on a face count as held. A NaN coordinate fails every comparison and so
    // is never held.
    return bounds[0] <= p[0] && p[0] <= bounds[1] && bounds[2] <= p[1] && p[1] <= bounds[3] && bounds[4] <= p[2] &&
           p[2] <= bounds[5];
  }

  // Areas over the given bounds: random boxes of many sizes, the whole bounds, boxes beyond the
  // bounds, a box reaching to infinity, a flat box through a point, an empty box and NaN.
  std::vector<std::array<double, 6>> Areas(const double bounds[6], vtkPoints *points, unsigned int seed)
  {
    std::mt19937 random(seed);
    std::vector<std::array<double, 6>> areas;
    for (int i = 0; i < 40; ++i)
    {
      std::array<double, 6> area;
      // The size is log-uniform between 0.5 and 60, so small and large boxes are equally common on
      // a log scale; for example, size 10 gives a half-width of 3 to 10, a box 6 to 20 wide.
      const double size = std::exp(std::uniform_real_distribution<double>(std::log(0.5), std::log(60.0))(random));
      // around a point, so that most areas hold some
      double at[3];
      points->GetPoint(std::uniform_int_distribution<vtkIdType>(0, points->GetNumberOfPoints() - 1)(random), at);
      for (int a = 0; a < 3; ++a)
      {
        // The centre lies within 5 of a data point on each axis, so most random boxes overlap some
        // points.
        const double centre = at[a] + std::uniform_real_distribution<double>(-5.0, 5.0)(random);
        const double half = size * std::uniform_real_distribution<double>(0.3, 1.0)(random);
        area[2 * a] = centre - half;
        area[2 * a + 1] = centre + half;
      }
      areas.push_back(area);
    }
    // The whole data bounds, which must return every finite point.
    areas.push_back({bounds[0], bounds[1], bounds[2], bounds[3], bounds[4], bounds[5]});
    // A box wholly beyond the largest x, which must return nothing.
    areas.push_back({bounds[1] + 1, bounds[1] + 5, bounds[2], bounds[3], bounds[4], bounds[5]});
    // Half-infinite on x and z, open on y: infinite bounds must be handled like any other.
    areas.push_back({-Inf, 0.0, -Inf, Inf, 0.0, Inf});
    double p[3];
    points->GetPoint(points->GetNumberOfPoints() / 2, p);
    // A flat slab of zero width in x through the middle point; the closed comparison must still
    // find that point.
    areas.push_back({p[0], p[0], bounds[2], bounds[3], bounds[4], bounds[5]});
    areas.push_back({p[0], p[0], p[1], p[1], p[2], p[2]});
    // Minimum above maximum: an empty box. The next area has a NaN bound; both must agree with the
    // octree.
    areas.push_back({5.0, -5.0, bounds[2], bounds[3], bounds[4], bounds[5]});
    areas.push_back({NaN, 5.0, bounds[2], bounds[3], bounds[4], bounds[5]});
    return areas;
  }
  // Checks that the runs hold each finite point of the lines once, in the first line listing it
  // at its first place there, within the run's box and the cell's reach.
  void ExpectRunsHoldEachPointAtItsPlace(StreamlinePointLocator *locator, vtkPolyData *polyData,
                                         const std::vector<Ids> &lines, int vertices)
  {
    const auto pointCount = static_cast<std::size_t>(polyData->GetNumberOfPoints());
    struct Place
    {
      vtkIdType line = -1;
      vtkIdType position = -1;
      vtkIdType size = 0;
    };
    // For each point, the first line that lists it and its first position there; points that no
    // line lists keep line -1.
    std::vector<Place> places(pointCount);
    for (std::size_t l = 0; l < lines.size(); ++l)
      for (std::size_t k = 0; k < lines[l].size(); ++k)
      {
        Place &place = places[static_cast<std::size_t>(lines[l][k])];
        if (place.line < 0)
          place = {static_cast<vtkIdType>(l), static_cast<vtkIdType>(k), static_cast<vtkIdType>(lines[l].size())};
      }
    // How many runs hold each point; each finite point must end at exactly 1 and each non-finite
    // point at 0.
    std::vector<int> seen(pointCount, 0);
    for (const RunOf &of : AllRuns(locator))
    {
      const StreamlinePointLocator::Run &run = of.run;
      ASSERT_GE(run.count, 1);
      ASSERT_GE(run.firstPoint, 0);
      // A run covers consecutive point ids firstPoint to firstPoint + count - 1, which must all
      // exist.
      ASSERT_LE(static_cast<std::size_t>(run.firstPoint + run.count), pointCount);
      const Place &first = places[static_cast<std::size_t>(run.firstPoint)];
      // A run starts its streamline only when its first point is at position 0 of the first line
      // listing it; an orphan point never starts one.
      EXPECT_EQ(run.startsStreamline, first.line >= 0 && first.position == 0) << run.firstPoint;
      const Place &last = places[static_cast<std::size_t>(run.firstPoint + run.count - 1)];
      // Likewise a run ends its streamline only when its last point is the last position of that
      // line.
      EXPECT_EQ(run.endsStreamline, last.line >= 0 && last.position == last.size - 1) << run.firstPoint;
      for (vtkIdType k = 0; k < run.count; ++k)
      {
        const vtkIdType p = run.firstPoint + k;
        const Place &place = places[static_cast<std::size_t>(p)];
        ++seen[static_cast<std::size_t>(p)];
        // The run names the point's line by cell id, the line index shifted by the vertex cells,
        // or -1 for a point no line lists.
        EXPECT_EQ(run.streamline, place.line < 0 ? -1 : place.line + vertices) << p;
        if (place.line >= 0)
        {
          // Within a run, consecutive ids must also be consecutive places in one line: the point
          // at offset k sits k places after the run's first point.
          EXPECT_EQ(place.line, first.line) << p;
          EXPECT_EQ(place.position, first.position + k) << p;
        }
        double x[3];
        polyData->GetPoint(p, x);
        // Each point lies inside the bounds reported for its run.
        EXPECT_TRUE(Holds(of.bounds, x)) << p;
        // the segments from the point's place reach no farther than the cell's reach
        if (place.line >= 0)
          for (vtkIdType n : {place.position - 1, place.position + 1})
            if (n >= 0 && n < place.size)
            {
              double y[3];
              polyData->GetPoint(lines[static_cast<std::size_t>(place.line)][static_cast<std::size_t>(n)], y);
              const double d = std::sqrt(vtkMath::Distance2BetweenPoints(x, y));
              // A NaN distance means a neighbour is not finite; then the cell's reach must be
              // infinite, since no finite reach bounds that segment.
              EXPECT_TRUE(std::isnan(d) ? std::isinf(of.reach) : d <= of.reach) << p;
            }
      }
    }
    for (std::size_t p = 0; p < pointCount; ++p)
    {
      double x[3];
      polyData->GetPoint(static_cast<vtkIdType>(p), x);
      // Non-finite points must appear in no run; every finite point in exactly one, even when two
      // lines list it or none does.
      const bool finite = std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]);
      EXPECT_EQ(seen[p], finite ? 1 : 0) << p;
    }
  }
} // namespace

TEST(StreamlinePointLocator, FindsThePointsOfVtksOctreeInAscendingOrder)
{
  vtkPolyData *tracts = Phantom();
  auto octree = vtkSmartPointer<vtkOctreePointLocator>::New();
  octree->SetDataSet(tracts);
  octree->BuildLocator();
  double bounds[6];
  tracts->GetBounds(bounds);
  const auto areas = Areas(bounds, tracts->GetPoints(), 7);
  // Both id widths must give the same answers; the phantom is small enough that it gets 32-bit ids
  // unless they are forced.
  for (bool wide : {false, true})
  {
    SCOPED_TRACE(wide ? "64-bit ids" : "32-bit ids");
    auto locator = Locator(tracts, wide);
    // The width reported follows the forcing flag, so without forcing this data set keeps 32-bit
    // ids.
    EXPECT_EQ(locator->HasWideIds(), wide);
    std::size_t nonEmpty = 0;
    for (std::size_t i = 0; i < areas.size(); ++i)
    {
      const Ids ours = InArea(locator, areas[i]);
      // The locator returns ids in ascending order without sorting; the octree's ids are sorted
      // before comparing.
      EXPECT_TRUE(std::is_sorted(ours.begin(), ours.end())) << "area " << i;
      EXPECT_EQ(ours, VtkInArea(octree, areas[i])) << "area " << i;
      nonEmpty += !ours.empty();
    }
    // Of the 47 areas, more than 23 must hold points, so the comparison is not passed merely by
    // both sides finding nothing.
    EXPECT_GT(nonEmpty, areas.size() / 2);
  }

  // appended after what the array holds, and through the free function for either locator
  auto locator = Locator(tracts);
  auto ids = vtkSmartPointer<vtkIdTypeArray>::New();
  // A value already in the array, to show that a call with false appends after it instead of
  // clearing.
  ids->InsertNextValue(-7);
  double p[3];
  tracts->GetPoint(1000, p);
  double area[6] = {p[0] - 10, p[0] + 10, p[1] - 10, p[1] + 10, p[2] - 10, p[2] + 10};
  // The free function takes either kind of locator; with false it appends to the array.
  Zelto::Fiber::FindPointsInArea(locator, area, ids, false);
  ASSERT_GT(ids->GetNumberOfValues(), 1);
  EXPECT_EQ(ids->GetValue(0), -7);
  Ids appended = Values(ids);
  appended.erase(appended.begin());
  // Everything after the kept -7 equals what the octree finds in the same box.
  EXPECT_EQ(appended, VtkInArea(octree, {area[0], area[1], area[2], area[3], area[4], area[5]}));
  // With true the array is emptied first: afterwards it no longer holds the -7, only the octree's
  // ids.
  Zelto::Fiber::FindPointsInArea(octree, area, ids, true);
  Ids fromVtk = Values(ids);
  // Sorted because the octree's order is its own; the set must equal the locator's.
  std::sort(fromVtk.begin(), fromVtk.end());
  EXPECT_EQ(fromVtk, appended);
}

TEST(StreamlinePointLocator, TheGridIsTheSameOnOneThreadAndOnMany)
{
  vtkPolyData *tracts = Phantom();
  auto runsOn = [&](int threads)
  {
    // The limit is set before the build, so the whole grid is made under it.
    Zelto::Tractogram::SetThreadLimit(threads);
    auto locator = Locator(tracts);
    // Each run flattened into ten numbers, some of its bounds among them, so that vectors compare
    // element by element.
    std::vector<std::array<double, 10>> runs;
    for (const RunOf &of : AllRuns(locator))
      runs.push_back({static_cast<double>(of.run.firstPoint), static_cast<double>(of.run.count),
                      static_cast<double>(of.run.streamline), static_cast<double>(of.run.startsStreamline),
                      static_cast<double>(of.run.endsStreamline), of.bounds[0], of.bounds[1], of.bounds[3],
                      of.bounds[5], of.reach});
    return runs;
  };
  const auto one = runsOn(1);
  // Zero is the setting used for many threads; it is restored after the call so later tests are
  // not left on one thread.
  const auto many = runsOn(0);
  Zelto::Tractogram::SetThreadLimit(0);
  EXPECT_EQ(one, many);
}

// A tractogram in no particular layout: lines over shuffled point ids, a point listed by two
// lines, a point listed twice by one line, points no line lists, points that are not finite,
// vertices before the lines, and lines long enough to leave their grid cell.
TEST(StreamlinePointLocator, RunsHoldEachFinitePointOnceInItsFirstLineAtItsFirstPlace)
{
  std::mt19937 random(11);
  std::vector<Vec> points;
  std::uniform_real_distribution<double> step(-1.5, 1.5);
  std::vector<Ids> lines;
  for (int line = 0; line < 60; ++line)
  {
    // A random start within 30 of the origin on each axis, then steps of up to 1.5 per axis per
    // point.
    Vec p = {step(random) * 20, step(random) * 20, step(random) * 20};
    Ids ids;
    // Line lengths cycle through 1 to 23 points, so one-point lines and lines of many cells both
    // occur.
    const int count = 1 + line % 23;
    for (int k = 0; k < count; ++k)
    {
      ids.push_back(static_cast<vtkIdType>(points.size()));
      points.push_back(p);
      for (double &c : p)
        c += step(random);
    }
    lines.push_back(ids);
  }
  // orphans and points that are not finite, some listed by lines
  for (int i = 0; i < 30; ++i)
    points.push_back({step(random) * 20, step(random) * 20, step(random) * 20});
  // Points 5 and 40 lie on lines, so runs must skip them mid-line; the last point is one of the
  // orphans added above.
  points[5] = {NaN, 0, 0};
  points[40] = {0, Inf, 0};
  points[points.size() - 1] = {-Inf, 0, 0};
  // shuffle the point ids under the lines
  std::vector<vtkIdType> order(points.size());
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), random);
  std::vector<Vec> shuffled(points.size());
  for (std::size_t i = 0; i < points.size(); ++i)
    shuffled[static_cast<std::size_t>(order[i])] = points[i];
  for (Ids &line : lines)
    for (vtkIdType &id : line)
      id = order[static_cast<std::size_t>(id)];
  // shared and repeated points
  lines[3].push_back(lines[2][0]);
  lines[7].insert(lines[7].begin() + 1, lines[7].back());
  lines[9].push_back(lines[9][0]);
  lines.push_back({lines[20][1], lines[20][2], lines[21][0]});
  const int vertices = 2;
  auto polyData = Cells(shuffled, lines, vertices);

  for (bool wide : {false, true})
  {
    SCOPED_TRACE(wide ? "64-bit ids" : "32-bit ids");
    auto locator = Locator(polyData, wide);
    // Shuffled ids are not consecutive within lines, so runs cannot be packed as streamline and
    // place.
    EXPECT_FALSE(locator->HasPackedRuns());
    ExpectRunsHoldEachPointAtItsPlace(locator, polyData, lines, vertices);
  }
}

// In the bundle's layout a run is named by its streamline and its place there, in one word, as
// long as both fit; long stretches of points in one cell are cut into runs of at most 255.
TEST(StreamlinePointLocator, RunsOfTheBundlesLayoutNameTheirStreamlineAndPlace)
{
  // `lines` lines over consecutive ids after `longest` points of tiny steps, each other line two
  // points far apart (so that the long line has thousands of points in a cell)
  auto layout = [](vtkIdType longest, vtkIdType lines, bool orphan, std::vector<Vec> &points, std::vector<Ids> &ids)
  {
    // A fixed seed, so each case builds the same layout.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> at(-40.0, 40.0);
    Ids first;
    for (vtkIdType k = 0; k < longest; ++k)
    {
      first.push_back(static_cast<vtkIdType>(points.size()));
      // Steps of 0.001 along x: thousands of the long line's points fall in one grid cell.
      points.push_back({1e-3 * static_cast<double>(k), 0.5, 0.25});
    }
    ids.push_back(first);
    for (vtkIdType l = 1; l < lines; ++l)
    {
      const Vec p = {at(random), at(random), at(random)};
      ids.push_back({static_cast<vtkIdType>(points.size()), static_cast<vtkIdType>(points.size()) + 1});
      points.push_back(p);
      // Each short line is two points 10 apart in x, beginning anywhere within 40 of the origin.
      points.push_back({p[0] + 10.0, p[1], p[2]});
    }
    if (orphan)
      points.push_back({0, 0, 0});
  };
  const struct
  {
    const char *name;
    vtkIdType longest;
    vtkIdType lines;
    int vertices;
    bool orphan;
    bool packed;
  } cases[] = {
    {"50-point lines", 50, 300, 0, false, true},
    // places of 17 bits leave 13 for the ids: 8,191 of them at most
    {"places and ids filling the word", 65537, 8190, 1, false, true},
    {"one streamline too many for the word", 65537, 8191, 1, false, false},
    {"a point that no line lists", 50, 300, 0, true, false},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<Vec> points;
    std::vector<Ids> lines;
    layout(c.longest, c.lines, c.orphan, points, lines);
    // A non-finite point inside the first line, so a run must end before it and another begin
    // after it.
    points[3] = {NaN, 0, 0};
    auto polyData = Cells(points, lines, c.vertices);
    auto locator = Locator(polyData);
    EXPECT_TRUE(locator->HasConsecutiveLines());
    EXPECT_EQ(locator->HasPackedRuns(), c.packed);
    ExpectRunsHoldEachPointAtItsPlace(locator, polyData, lines, c.vertices);
    // Only a line longer than 255 points can reach the cap, which the long line in one cell must
    // hit exactly.
    if (c.longest > 255)
    {
      vtkIdType longestRun = 0;
      for (const RunOf &of : AllRuns(locator))
        longestRun = std::max(longestRun, of.run.count);
      EXPECT_EQ(longestRun, 255);
    }
  }
}

// Only where each line lists consecutive ids and no point is listed twice does a point's id give
// its place in its streamline.
TEST(StreamlinePointLocator, TellsWhetherEveryLineListsConsecutiveIdsOfItsOwn)
{
  // Six coinciding points: only the ids the lines list matter here.
  const std::vector<Vec> points(6, Vec{0, 0, 0});
  const struct
  {
    const char *name;
    std::vector<Ids> lines;
    bool consecutive;
  } cases[] = {
    {"the bundle's layout", {{0, 1, 2}, {3, 4}, {5}}, true},
    {"ids out of order", {{0, 2, 1}, {3, 4}}, false},
    {"a point in two lines", {{0, 1, 2}, {2, 3, 4}}, false},
    {"one line listed twice", {{0, 1, 2}, {0, 1, 2}}, false},
    {"ids beyond the points", {{4, 5, 6}}, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Locator(Cells(points, c.lines))->HasConsecutiveLines(), c.consecutive) << c.name;
  // The phantom's streamlines list consecutive ids of their own, so its runs are packed.
  EXPECT_TRUE(Locator(Phantom())->HasConsecutiveLines());
  EXPECT_TRUE(Locator(Phantom())->HasPackedRuns());
}

TEST(StreamlinePointLocator, EmptyAndNonFiniteDataSetsFindNothing)
{
  // Each case must give empty answers from every query rather than failing.
  const std::vector<std::pair<std::string, vtkSmartPointer<vtkPolyData>>> cases = {
    {"null", nullptr},
    {"no points", vtkSmartPointer<vtkPolyData>::New()},
    {"not finite", Cells({{NaN, 0, 0}, {0, Inf, 0}, {0, 0, -Inf}}, {{0, 1, 2}})},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.first);
    auto locator = Locator(c.second);
    EXPECT_TRUE(InArea(locator, {-Inf, Inf, -Inf, Inf, -Inf, Inf}).empty());
    EXPECT_EQ(locator->FindClosestPoint(0.0, 0.0, 0.0), -1);
    // A miss leaves the distance argument as it was.
    double dist2 = 5.0;
    const double origin[3] = {0, 0, 0};
    EXPECT_EQ(locator->FindClosestPointWithinRadius(1e9, origin, dist2), -1);
    EXPECT_EQ(dist2, 5.0);
    auto ids = vtkSmartPointer<vtkIdList>::New();
    locator->FindClosestNPoints(3, origin, ids);
    EXPECT_EQ(ids->GetNumberOfIds(), 0);
    locator->FindPointsWithinRadius(1e9, origin, ids);
    EXPECT_EQ(ids->GetNumberOfIds(), 0);
    // With no finite point the bounds stay uninitialised, and the grid has no run.
    EXPECT_FALSE(vtkMath::AreBoundsInitialized(locator->GetBounds()));
    EXPECT_EQ(locator->GetNumberOfRuns(), 0);
  }

  // one finite point among points that are not: found alone, and its bounds are its own
  auto locator = Locator(Cells({{NaN, 0, 0}, {1, 2, 3}, {0, Inf, 0}}, {{0, 1, 2}}));
  // The NaN and infinite points are skipped, so the one finite point is found alone.
  EXPECT_EQ(InArea(locator, {-Inf, Inf, -Inf, Inf, -Inf, Inf}), Ids({1}));
  EXPECT_EQ(locator->FindClosestPoint(100.0, 100.0, 100.0), 1);
  const double *bounds = locator->GetBounds();
  EXPECT_EQ(std::vector<double>(bounds, bounds + 6), std::vector<double>({1, 1, 2, 2, 3, 3}));
}

TEST(StreamlinePointLocator, FollowsChangesOfItsDataSet)
{
  auto polyData = Cells({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}});
  auto locator = Locator(polyData);
  EXPECT_EQ(InArea(locator, {-0.5, 0.5, -1, 1, -1, 1}), Ids({0}));

  // moved points
  polyData->GetPoints()->SetPoint(0, 50, 0, 0);
  // Marking the points modified is what lets the next query see the moved point without calling
  // BuildLocator again.
  polyData->GetPoints()->Modified();
  EXPECT_TRUE(InArea(locator, {-0.5, 0.5, -1, 1, -1, 1}).empty());
  EXPECT_EQ(InArea(locator, {49, 51, -1, 1, -1, 1}), Ids({0}));

  // new points and lines
  auto other = Cells({{0, 0, 0}, {7, 7, 7}, {8, 8, 8}, {9, 9, 9}}, {{1, 2}, {3}});
  // Points and lines replaced in the same poly data; the next query must use both.
  polyData->SetPoints(other->GetPoints());
  polyData->SetLines(other->GetLines());
  EXPECT_EQ(InArea(locator, {6, 10, 6, 10, 6, 10}), Ids({1, 2, 3}));
  bool found = false;
  for (const RunOf &of : AllRuns(locator))
    if (of.run.firstPoint <= 3 && 3 < of.run.firstPoint + of.run.count)
    {
      found = true;
      // With no vertex cells, point 3 is in the second line cell, streamline 1.
      EXPECT_EQ(of.run.streamline, 1);
    }
  EXPECT_TRUE(found);

  // another data set
  locator->SetDataSet(Cells({{5, 5, 5}}, {{0}}));
  EXPECT_EQ(InArea(locator, {4, 6, 4, 6, 4, 6}), Ids({0}));

  // freed and built again (VTK's own octree needs a Modified() here, or its next query crashes)
  locator->FreeSearchStructure();
  locator->BuildLocator();
  EXPECT_EQ(InArea(locator, {4, 6, 4, 6, 4, 6}), Ids({0}));
  locator->FreeSearchStructure();
  // After freeing, a query still answers, building the grid again as needed.
  EXPECT_EQ(locator->FindClosestPoint(0.0, 0.0, 0.0), 0);
}

TEST(StreamlinePointLocator, NearestPointQueriesAnswerAsASearchOfEveryPoint)
{
  vtkPolyData *tracts = Phantom();
  auto locator = Locator(tracts);
  const vtkIdType count = tracts->GetNumberOfPoints();
  std::mt19937 random(5);
  std::uniform_real_distribution<double> coordinate(-90.0, 90.0);
  // The origin, a point far outside the tracts and a corner of the sampled range.
  std::vector<Vec> queries = {{0, 0, 0}, {500, 0, 0}, {-90, 80, -70}};
  double p[3];
  tracts->GetPoint(123, p);
  // A data point itself, so the nearest distance is 0.
  queries.push_back({p[0], p[1], p[2]});
  for (int i = 0; i < 12; ++i)
    queries.push_back({coordinate(random), coordinate(random) * 0.5, coordinate(random) * 0.5});
  for (const Vec &q : queries)
  {
    SCOPED_TRACE(::testing::Message() << q[0] << " " << q[1] << " " << q[2]);
    std::vector<std::pair<double, vtkIdType>> all;
    for (vtkIdType i = 0; i < count; ++i)
    {
      double x[3];
      tracts->GetPoint(i, x);
      all.emplace_back(vtkMath::Distance2BetweenPoints(x, q.data()), i);
    }
    // Sorted by squared distance, then by id, so ties go to the lower id and the N nearest are in
    // that order.
    std::sort(all.begin(), all.end());

    double dist2 = -1.0;
    EXPECT_EQ(locator->FindClosestPoint(q[0], q[1], q[2], dist2), all[0].second);
    // The squared distance must equal the brute-force value exactly, not merely be close.
    EXPECT_EQ(dist2, all[0].first);
    EXPECT_EQ(locator->FindClosestPoint(q.data()), all[0].second);

    // The distance to the 41st nearest point, so at least 41 points lie within this radius.
    const double radius = std::sqrt(all[40].first);
    EXPECT_EQ(locator->FindClosestPointWithinRadius(radius, q.data(), dist2), all[0].second);
    // Skipped when the query is a data point: a radius of 0.99 times zero would still find it.
    if (all[0].first > 0.0)
    {
      EXPECT_EQ(locator->FindClosestPointWithinRadius(0.99 * std::sqrt(all[0].first), q.data(), dist2), -1);
    }

    auto ids = vtkSmartPointer<vtkIdList>::New();
    locator->FindClosestNPoints(25, q.data(), ids);
    ASSERT_EQ(ids->GetNumberOfIds(), 25);
    for (vtkIdType i = 0; i < 25; ++i)
      EXPECT_EQ(ids->GetId(i), all[static_cast<std::size_t>(i)].second) << i;

    locator->FindPointsWithinRadius(radius, q.data(), ids);
    Ids within;
    for (const auto &entry : all)
      if (entry.first <= radius * radius)
        within.push_back(entry.second);
    std::sort(within.begin(), within.end());
    // The ids within a radius come in ascending id order, not by distance.
    EXPECT_EQ(Ids(ids->GetPointer(0), ids->GetPointer(0) + ids->GetNumberOfIds()), within);
  }

  // more points asked for than there are
  auto ids = vtkSmartPointer<vtkIdList>::New();
  auto small = Locator(Cells({{0, 0, 0}, {3, 0, 0}, {1, 0, 0}}, {{0, 1, 2}}));
  const double origin[3] = {0, 0, 0};
  small->FindClosestNPoints(10, origin, ids);
  // All three points, nearest first: 0 at distance 0, 2 at 1, 1 at 3.
  EXPECT_EQ(Ids(ids->GetPointer(0), ids->GetPointer(0) + ids->GetNumberOfIds()), Ids({0, 2, 1}));
}

TEST(StreamlinePointLocator, TakesFewBytesAPointAndDrawsItsCells)
{
  vtkPolyData *tracts = Phantom();
  auto locator = Locator(tracts);
  // The grid needs at most 8 bytes for each point.
  EXPECT_LE(locator->GetGridMemorySize(), 8u * static_cast<std::size_t>(tracts->GetNumberOfPoints()));
  EXPECT_GT(locator->GetCellSize(), 0.0);

  auto representation = vtkSmartPointer<vtkPolyData>::New();
  // Level 0 draws one box, six faces, which must match the data's bounds up to float rounding.
  locator->GenerateRepresentation(0, representation);
  EXPECT_EQ(representation->GetNumberOfPolys(), 6);
  double bounds[6];
  representation->GetBounds(bounds);
  tracts->ComputeBounds();
  for (int i = 0; i < 6; ++i)
    EXPECT_FLOAT_EQ(bounds[i], tracts->GetBounds()[i]);
  locator->GenerateRepresentation(1, representation);
  const double everywhere[6] = {-Inf, Inf, -Inf, Inf, -Inf, Inf};
  // Level 1 draws each grid cell as a six-face box.
  EXPECT_EQ(representation->GetNumberOfPolys(), 6 * static_cast<vtkIdType>(locator->CellsInArea(everywhere).size()));
}
