// The streamline cutter: pieces inside or outside a selection object, the crossings it inserts,
// their colours, the streamlines it copies whole, and a new bundle holding exactly the points its
// streamlines use.

#include <StreamlinesCutter.h>

#include <LargeArrays.h>
#include <Phantom.h>

#include <mitkCuboid.h>
#include <mitkEllipsoid.h>
#include <mitkFilteredFiberBundle.h>

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkUnsignedCharArray.h>

#include "FiberTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  using Zelto::Fiber::StreamlinesCutter;
  using Vec = std::array<double, 3>;
  using Streamline = std::vector<Vec>;
  using Color = std::array<unsigned char, 4>;
  using Colors = std::vector<Color>;

  using ZeltoFiberTest::Make;
  using ZeltoFiberTest::NaN;

  const Color Red = {255, 0, 0, 255};
  const Color Green = {0, 255, 0, 255};
  const Color Blue = {0, 0, 255, 255};

  // A bundle of the streamlines (a streamline of one point is handed over as one point: the bundle
  // holds it as two marked points); with colours, one per point, the bundle records code 5.
  mitk::FilteredFiberBundle::Pointer Bundle(const std::vector<Streamline> &streamlines,
                                            const std::vector<Colors> *colors = nullptr)
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    vtkSmartPointer<vtkUnsignedCharArray> rgba;
    if (colors)
      rgba = mitk::FiberBundle::GetNewColorArray(0);
    for (std::size_t i = 0; i < streamlines.size(); ++i)
    {
      lines->InsertNextCell(static_cast<int>(streamlines[i].size()));
      for (std::size_t k = 0; k < streamlines[i].size(); ++k)
      {
        lines->InsertCellPoint(points->InsertNextPoint(streamlines[i][k].data()));
        if (colors)
          rgba->InsertNextTypedTuple((*colors)[i][k].data());
      }
    }
    return mitk::FilteredFiberBundle::New(lines, points, rgba);
  }

  // The box [-10, 10]^3.
  mitk::Cuboid::Pointer Box() { return Make<mitk::Cuboid>({0, 0, 0}, {10, 10, 10}); }

  // A point of the line y = 1, z = 3, which meets the box's faces x = -10 and x = 10 away from
  // their edges and diagonals.
  Vec X(double x) { return {x, 1, 3}; }
  Streamline Along(const std::vector<double> &xs)
  {
    Streamline s;
    for (const double x : xs)
      s.push_back(X(x));
    return s;
  }

  // A new bundle read back: its streamlines (a one-point streamline as one point) and colours.
  struct Pieces
  {
    std::vector<Streamline> lines;
    std::vector<Colors> colors;
    std::vector<vtkIdType> singlePoints;
  };

  // Also checks what every new bundle keeps: its points are exactly those its lines use, in line
  // order, and its colours are parallel to them.
  Pieces Read(const mitk::FilteredFiberBundle *bundle)
  {
    Pieces pieces;
    vtkPolyData *polyData = bundle->GetFiberPolyData();
    vtkUnsignedCharArray *rgba = bundle->GetFiberColors();
    EXPECT_EQ(rgba->GetNumberOfTuples(), polyData->GetNumberOfPoints());
    auto ids = vtkSmartPointer<vtkIdList>::New();
    vtkIdType next = 0;
    for (vtkIdType i = 0; i < bundle->GetNumFibers(); ++i)
    {
      polyData->GetLines()->GetCellAtId(i, ids);
      Streamline s;
      Colors c;
      for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k)
      {
        EXPECT_EQ(ids->GetId(k), next++) << "the points of the lines, in order, with none between";
        double p[3];
        polyData->GetPoint(ids->GetId(k), p);
        Color color;
        rgba->GetTypedTuple(ids->GetId(k), color.data());
        if (k == 0 || !bundle->IsSinglePointFiber(i))
        {
          s.push_back({p[0], p[1], p[2]});
          c.push_back(color);
        }
      }
      pieces.lines.push_back(s);
      pieces.colors.push_back(c);
    }
    EXPECT_EQ(next, polyData->GetNumberOfPoints()) << "no point outside the lines";
    pieces.singlePoints = bundle->GetSinglePointFibers();
    return pieces;
  }

  std::string Show(const std::vector<Streamline> &lines)
  {
    std::ostringstream out;
    for (const Streamline &s : lines)
    {
      out << "[";
      for (const Vec &p : s)
        out << " (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
      out << " ] ";
    }
    return out.str();
  }

  // The same streamlines, point by point within `tolerance` (NaN matching NaN).
  ::testing::AssertionResult Same(const std::vector<Streamline> &expected, const std::vector<Streamline> &actual,
                                  double tolerance = 1e-4)
  {
    bool same = expected.size() == actual.size();
    for (std::size_t i = 0; same && i < expected.size(); ++i)
    {
      same = expected[i].size() == actual[i].size();
      for (std::size_t k = 0; same && k < expected[i].size(); ++k)
        for (int c = 0; same && c < 3; ++c)
        {
          const double e = expected[i][k][c];
          const double a = actual[i][k][c];
          same = std::isnan(e) ? std::isnan(a) : std::abs(e - a) <= tolerance;
        }
    }
    if (same)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << Show(expected) << "\n  actual " << Show(actual);
  }

  std::vector<Streamline> AlongEach(const std::vector<std::vector<double>> &pieces)
  {
    std::vector<Streamline> lines;
    for (const auto &xs : pieces)
      lines.push_back(Along(xs));
    return lines;
  }

  Pieces Cut(const mitk::FilteredFiberBundle *bundle, const mitk::BoundingObject *object, bool keepOutside,
             const QSet<long long> &ids, bool onlyCut)
  {
    StreamlinesCutter cutter(bundle, object, keepOutside);
    mitk::FilteredFiberBundle::Pointer cut = cutter.GenerateCuttedStreamlines(ids, onlyCut);
    return Read(cut);
  }
} // namespace

// One streamline along x (y = 1, z = 3) cut by the box [-10, 10]^3 as a tract group's streamline
// (nothing else copied), kept inside and kept outside. Each row walks the cases of the segment
// classification and of the crossing tables; the expected pieces are worked out by hand.
TEST(StreamlinesCutter, CutsOneStreamlineByTheDecisionTables)
{
  struct Case
  {
    const char *name;
    std::vector<double> xs;
    std::vector<std::vector<double>> inside;
    std::vector<std::vector<double>> outside;
  };
  const Case cases[] = {
    {"inside", {-5, 0, 5}, {{-5, 0, 5}}, {}},
    {"outside", {20, 25, 30}, {}, {{20, 25, 30}}},
    {"entering", {-20, -15, 0, 5}, {{-10, 0, 5}}, {{-20, -15, -10}}},
    {"leaving", {5, 0, -15, -20}, {{5, 0, -10}}, {{-10, -15, -20}}},
    {"entering and leaving", {-20, 0, 20}, {{-10, 0, 10}}, {{-20, -10}, {10, 20}}},
    // both ends outside, the middle point inside
    {"passing through one segment", {-20, 20}, {{-10, 10}}, {{-20, -10}, {10, 20}}},
    // the middle point (20) outside, the point at a quarter (0) inside
    {"passing through, seen at a quarter", {-20, 60}, {{-10, 10}}, {{-20, -10}, {10, 60}}},
    {"passing through twice", {-20, 20, -20}, {{-10, 10}, {10, -10}}, {{-20, -10}, {10, 20, 10}, {-10, -20}}},
    // one end inside on the surface, the segment crossing the object: two crossings
    {"starting on the surface", {-10, 20}, {{-10, 10}}, {{10, 20}}},
    // the segment leaves and the streamline comes straight back, the crossing (10) within 0.01
    // of the segment's start
    {"leaving just after a point inside", {0, 9.995, 15, 5}, {{0, 9.995, 10}, {10, 5}}, {{10, 15, 10}}},
    // ... within 0.01 of the segment's end
    {"leaving just before a point outside", {0, 5, 10.005, 0}, {{0, 5, 10}, {10, 0}}, {{10, 10.005, 10}}},
    // entering, the crossing (-10) within 0.01 of the segment's start, then straight out again
    {"entering just after a point outside", {-10.005, 5, -20}, {{-10, 5, -10}}, {{-10.005, -10}, {-10, -20}}},
    // entering, the crossing within 0.01 of the segment's end, then straight out again
    {"entering just before a point inside", {-15, -9.995, -20}, {{-10, -9.995, -10}}, {{-15, -10}, {-10, -20}}},
    // an end that is not finite lies outside and no crossing is sought towards it
    {"a point that is not finite", {0, 5, NaN, 20}, {{0, 5}}, {{NaN, 20}}},
  };
  mitk::Cuboid::Pointer box = Box();
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    mitk::FilteredFiberBundle::Pointer bundle = Bundle({Along({40, 50}), Along(c.xs), Along({60, 70})});
    const std::vector<Streamline> inside = Cut(bundle, box, false, {1}, true).lines;
    const std::vector<Streamline> outside = Cut(bundle, box, true, {1}, true).lines;
    EXPECT_TRUE(Same(AlongEach(c.inside), inside)) << "kept inside";
    EXPECT_TRUE(Same(AlongEach(c.outside), outside)) << "kept outside";
    // a kept piece holds only points of its own side, its crossings on the surface
    for (const Streamline &piece : inside)
      for (const Vec &p : piece)
        EXPECT_LE(std::abs(p[0]), 10.0 + 1e-4) << "inside piece at x = " << p[0];
    for (const Streamline &piece : outside)
      for (const Vec &p : piece)
        EXPECT_FALSE(std::abs(p[0]) < 10.0 - 1e-4) << "outside piece at x = " << p[0];
  }
}

// The segment classification: 1 for exactly one end inside, 2 for both ends outside with the
// point at 1/4, 1/2 or 3/4 inside, 0 otherwise (a segment that clips the object between those
// points is not seen).
TEST(StreamlinesCutter, ClassifiesSegments)
{
  struct Case
  {
    double a;
    double b;
    int state;
  };
  const Case cases[] = {
    {-5, 5, 0},   {-5, 15, 1},  {15, -5, 1},  {-20, 20, 2}, {-20, 60, 2},
    {60, -20, 2}, {-12, 100, 0}, {20, 40, 0}, {-30, -11, 0},
  };
  mitk::Cuboid::Pointer box = Box();
  mitk::FilteredFiberBundle::Pointer bundle = Bundle({});
  StreamlinesCutter cutter(bundle, box, false);
  for (const Case &c : cases)
  {
    mitk::Point3D a(X(c.a).data());
    mitk::Point3D b(X(c.b).data());
    EXPECT_EQ(c.state, cutter.GetLineState(a, b, cutter.IsInside(a), cutter.IsInside(b))) << c.a << " to " << c.b;
  }
}

// The crossings of a segment come ordered from its start; two closer than 0.0001 count as one
// (a segment clipping the box's edge x = y = 10), two farther apart stay two; an end that is not
// finite gives none.
TEST(StreamlinesCutter, FindsTheCrossingsOfASegment)
{
  struct Case
  {
    const char *name;
    Vec a;
    Vec b;
    std::vector<Vec> crossings;
    double tolerance;
  };
  // the line x + y = 20 - delta clips the edge: it crosses x = 10 at y = 10 - delta and y = 10 at
  // x = 10 - delta, sqrt(2) delta apart
  const double close = 0.00005;
  const double apart = 0.0003;
  const Case cases[] = {
    {"through", X(-20), X(20), {X(-10), X(10)}, 1e-9},
    {"through, backwards", X(20), X(-20), {X(10), X(-10)}, 1e-9},
    {"leaving", X(0), X(20), {X(10)}, 1e-9},
    {"missing", X(20), X(30), {}, 0},
    {"clipping an edge, crossings closer than 0.0001",
     {20 - close, 0, 3},
     {0, 20 - close, 3},
     {{10, 10 - close, 3}},
     1e-9},
    {"clipping an edge, crossings farther apart",
     {20 - apart, 0, 3},
     {0, 20 - apart, 3},
     {{10, 10 - apart, 3}, {10 - apart, 10, 3}},
     1e-9},
    {"an end not finite", X(0), X(NaN), {}, 0},
    {"an end infinite", X(0), X(std::numeric_limits<double>::infinity()), {}, 0},
  };
  mitk::Cuboid::Pointer box = Box();
  mitk::FilteredFiberBundle::Pointer bundle = Bundle({});
  StreamlinesCutter cutter(bundle, box, false);
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    vtkSmartPointer<vtkPoints> found =
      cutter.GetIntersectingPoints(mitk::Point3D(c.a.data()), mitk::Point3D(c.b.data()));
    ASSERT_EQ(static_cast<vtkIdType>(c.crossings.size()), found->GetNumberOfPoints());
    for (vtkIdType i = 0; i < found->GetNumberOfPoints(); ++i)
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(c.crossings[static_cast<std::size_t>(i)][k], found->GetPoint(i)[k], c.tolerance);
  }
}

// With colouring code 5 the pieces keep the source colours; a crossing takes the colour of its
// position along the segment, channel by channel, and the alpha of the segment's start; a segment
// that does not move along y or z still blends green and blue.
TEST(StreamlinesCutter, KeepsAndInterpolatesCustomColors)
{
  struct Case
  {
    const char *name;
    Streamline streamline;
    Colors colors;
    bool keepOutside;
    std::vector<Streamline> pieces;
    std::vector<Colors> expected;
  };
  const Color halfRedBlue = {127, 0, 127, 255};
  const Case cases[] = {
    // crossing at x = 10, half way from 0 to 20
    {"red to blue, leaving", Along({0, 20}), {Red, Blue}, false, {Along({0, 10})}, {{Red, halfRedBlue}}},
    {"red to blue, leaving, kept outside", Along({0, 20}), {Red, Blue}, true, {Along({10, 20})}, {{halfRedBlue, Blue}}},
    // green grows along the segment although the segment does not move along y
    {"red to green along x", Along({-20, 0}), {Red, Green}, false, {Along({-10, 0})}, {{{127, 127, 0, 255}, Green}}},
    // both ends outside, crossings at a quarter (255 - 0.25 * 255 = 191.25, 0.25 * 255 = 63.75) and
    // at three quarters of the way
    {"a quarter of the way", Along({-20, 20}), {Red, Blue}, false, {Along({-10, 10})},
     {{{191, 0, 63, 255}, {63, 0, 191, 255}}}},
    // alpha is the start's, the other channels interpolated
    {"alpha of the start", Along({0, 30}), {{200, 100, 0, 255}, {100, 200, 40, 10}}, false, {Along({0, 10})},
     {{{200, 100, 0, 255}, {166, 133, 13, 255}}}},
    // a slanted segment through the box: crossings at 1/4 and 3/4 of the way
    {"slanted through", {{-20, -4, 1}, {20, 4, 1}}, {{0, 0, 0, 255}, {255, 255, 255, 255}}, false,
     {{{-10, -2, 1}, {10, 2, 1}}}, {{{63, 63, 63, 255}, {191, 191, 191, 255}}}},
  };
  mitk::Cuboid::Pointer box = Box();
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::vector<Colors> colors = {c.colors};
    mitk::FilteredFiberBundle::Pointer bundle = Bundle({c.streamline}, &colors);
    ASSERT_EQ(mitk::FilteredFiberBundle::COLOR_CUSTOM, bundle->GetColoring());
    StreamlinesCutter cutter(bundle, box, c.keepOutside);
    EXPECT_TRUE(cutter.GetKeepColors());
    mitk::FilteredFiberBundle::Pointer cut = cutter.GenerateCuttedStreamlines(QSet<long long>{0}, true);
    EXPECT_EQ(mitk::FilteredFiberBundle::COLOR_CUSTOM, cut->GetColoring());
    const Pieces pieces = Read(cut);
    EXPECT_TRUE(Same(c.pieces, pieces.lines));
    EXPECT_EQ(c.expected, pieces.colors);
  }
}

// A whole tractogram (the touched streamlines cut, the others copied whole in keep-outside mode,
// after the pieces, in id order) and a tract group (its streamlines only), with and without colours.
// One-point streamlines cut yield nothing; copied whole they stay one point. Ids that name no
// streamline are ignored.
TEST(StreamlinesCutter, CutsATractogramOrATractGroup)
{
  const std::vector<Streamline> streamlines = {
    Along({-20, 0, 20}), // 0: through the box
    Along({40, 50, 60}), // 1: away
    Along({-5, 5}),      // 2: inside
    {X(70)},             // 3: one point, away
    {X(0)},              // 4: one point, inside
    Along({30, 35}),     // 5: away
  };
  const Color c0 = {10, 20, 30, 255};
  const Color c3 = {70, 70, 70, 70};
  const Color c4 = {4, 4, 4, 4};
  const std::vector<Colors> colors = {
    {c0, c0, c0}, {{1, 0, 0, 255}, {2, 0, 0, 255}, {3, 0, 0, 255}}, {Green, Blue}, {c3}, {c4}, {Red, Blue}};
  const QSet<long long> touched = {4, 2, 0};

  struct Case
  {
    const char *name;
    QSet<long long> ids;
    bool keepOutside;
    bool onlyCut;
    std::vector<Streamline> pieces;
    std::vector<Colors> colors;
    std::vector<vtkIdType> singlePoints;
  };
  const Case cases[] = {
    {"tractogram kept outside",
     touched,
     true,
     false,
     {Along({-20, -10}), Along({10, 20}), Along({40, 50, 60}), {X(70)}, Along({30, 35})},
     {{c0, c0}, {c0, c0}, colors[1], {c3}, colors[5]},
     {3}},
    {"tract group kept outside", touched, true, true, {Along({-20, -10}), Along({10, 20})}, {{c0, c0}, {c0, c0}}, {}},
    {"tractogram kept inside",
     touched,
     false,
     false,
     {Along({-10, 0, 10}), Along({-5, 5})},
     {{c0, c0, c0}, colors[2]},
     {}},
    {"tract group kept inside", {2}, false, true, {Along({-5, 5})}, {colors[2]}, {}},
    {"ids beyond the tractogram", {-1, 0, 6, 99}, false, true, {Along({-10, 0, 10})}, {{c0, c0, c0}}, {}},
    {"no id, kept inside", {}, false, false, {}, {}, {}},
    {"no id, tractogram kept outside", {}, true, false, streamlines, colors, {3, 4}},
    {"no id, tract group kept outside", {}, true, true, {}, {}, {}},
  };
  for (const bool withColors : {true, false})
  {
    mitk::FilteredFiberBundle::Pointer bundle = Bundle(streamlines, withColors ? &colors : nullptr);
    ASSERT_EQ((std::vector<vtkIdType>{3, 4}), bundle->GetSinglePointFibers());
    mitk::Cuboid::Pointer box = Box();
    for (const Case &c : cases)
    {
      SCOPED_TRACE(std::string(c.name) + (withColors ? ", colours kept" : ", no colours"));
      StreamlinesCutter cutter(bundle, box, c.keepOutside);
      EXPECT_EQ(withColors, cutter.GetKeepColors());
      mitk::FilteredFiberBundle::Pointer cut = cutter.GenerateCuttedStreamlines(c.ids, c.onlyCut);
      const Pieces pieces = Read(cut);
      EXPECT_TRUE(Same(c.pieces, pieces.lines));
      EXPECT_EQ(c.singlePoints, pieces.singlePoints);
      if (withColors)
        EXPECT_EQ(c.colors, pieces.colors);
      else
        EXPECT_NE(mitk::FilteredFiberBundle::COLOR_CUSTOM, cut->GetColoring());

      // the bitset of ids gives the same bundle
      const std::vector<long long> valid(c.ids.begin(), c.ids.end());
      Zelto::Fiber::IdSet set;
      for (const long long id : valid)
        if (id >= 0)
          set.insert(id);
      StreamlinesCutter again(bundle, box, c.keepOutside);
      const Pieces fromSet = Read(again.GenerateCuttedStreamlines(set, c.onlyCut));
      EXPECT_TRUE(Same(pieces.lines, fromSet.lines, 0.0));
      EXPECT_EQ(pieces.colors, fromSet.colors);
    }
  }
}

// A rotated cuboid and an ellipsoid: the crossings lie on their surfaces. The box turned by 45
// degrees about z holds the points (x, 2, 3) for |x| <= 10 sqrt(2) - 2; the ellipsoid of radii
// (10, 4, 4) is met by the line y = 0.3, z = 0.2 at |x| = 10 sqrt(1 - 0.13 / 16), on its surface
// mesh within 0.06.
TEST(StreamlinesCutter, CutsWithARotatedCuboidAndAnEllipsoid)
{
  const double r = 10 * std::sqrt(2.0) - 2;
  const double e = 10 * std::sqrt(1 - 0.13 / 16);
  struct Case
  {
    const char *name;
    mitk::BoundingObject::Pointer object;
    double y;
    double z;
    double crossing;
    double tolerance;
  };
  const Case cases[] = {
    {"rotated cuboid", Make<mitk::Cuboid>({0, 0, 0}, {10, 10, 10}, 45).GetPointer(), 2, 3, r, 1e-4},
    {"ellipsoid", Make<mitk::Ellipsoid>({0, 0, 0}, {10, 4, 4}).GetPointer(), 0.3, 0.2, e, 0.06},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const auto at = [&](double x) { return Vec{x, c.y, c.z}; };
    mitk::FilteredFiberBundle::Pointer bundle = Bundle({{at(-20), at(0), at(20)}, {at(-20), at(20)}});
    const Pieces inside = Cut(bundle, c.object, false, {0, 1}, true);
    EXPECT_TRUE(Same({{at(-c.crossing), at(0), at(c.crossing)}, {at(-c.crossing), at(c.crossing)}}, inside.lines,
                     c.tolerance));
    const Pieces outside = Cut(bundle, c.object, true, {0, 1}, true);
    EXPECT_TRUE(Same({{at(-20), at(-c.crossing)},
                      {at(c.crossing), at(20)},
                      {at(-20), at(-c.crossing)},
                      {at(c.crossing), at(20)}},
                     outside.lines, c.tolerance));
  }
}

// A piece that ends at a point that is not finite has no crossing to end it: kept inside, it is a
// piece of one point, dropped, and its point with it.
TEST(StreamlinesCutter, DropsOnePointPiecesWithTheirPoints)
{
  const std::vector<Colors> colors = {{Red, Blue}, {Green, Green}};
  mitk::FilteredFiberBundle::Pointer bundle = Bundle({{X(5), X(NaN)}, {{30, 0, 0}, {40, 0, 0}}}, &colors);
  for (const bool keepOutside : {false, true})
  {
    SCOPED_TRACE(keepOutside ? "kept outside" : "kept inside");
    mitk::FilteredFiberBundle::Pointer cut =
      StreamlinesCutter(bundle, Box(), keepOutside).GenerateCuttedStreamlines(QSet<long long>{0, 1}, true);
    const Pieces pieces = Read(cut);
    if (keepOutside)
    {
      EXPECT_TRUE(Same({{{30, 0, 0}, {40, 0, 0}}}, pieces.lines));
      EXPECT_EQ((std::vector<Colors>{{Green, Green}}), pieces.colors);
    }
    else
      EXPECT_TRUE(pieces.lines.empty());
    EXPECT_EQ(keepOutside ? 2u : 0u, cut->GetNumberOfPoints());
  }
}

// An ellipsoid's surface mesh only approximates it: around the equator it is a 32-gon whose sides
// lie 10 cos(5.625 degrees) = 9.952 from the centre of a sphere of radius 10. Points between the
// mesh and the sphere are inside, and every crossing lies on the sphere: a piece that reaches such
// a point from 10 mm away ends at the sphere, and a segment that passes between the mesh and the
// sphere is cut where it enters and leaves the sphere.
TEST(StreamlinesCutter, DecidesInsideAndCrossingsByTheEllipsoidsOwnEquation)
{
  const double a = vtkMath::RadiansFromDegrees(5.625);
  const Vec u = {std::cos(a), std::sin(a), 0};
  const Vec v = {-std::sin(a), std::cos(a), 0};
  // the point r along u, s along v
  const auto at = [&](double r, double s = 0.0) { return Vec{r * u[0] + s * v[0], r * u[1] + s * v[1], 0}; };
  mitk::Ellipsoid::Pointer sphere = Make<mitk::Ellipsoid>({0, 0, 0}, {10, 10, 10});
  // where the chord at 9.98 along u meets the sphere
  const double half = std::sqrt(100.0 - 9.98 * 9.98);
  struct Case
  {
    const char *name;
    Streamline streamline;
    std::vector<Streamline> inside;
    std::vector<Streamline> outside;
  };
  const Case cases[] = {
    {"entering 0.03 mm deep", {at(19.97), at(9.97)}, {{at(10), at(9.97)}}, {{at(19.97), at(10)}}},
    {"leaving from 0.03 mm deep", {at(9.97), at(19.97)}, {{at(9.97), at(10)}}, {{at(10), at(19.97)}}},
    {"entering on through a point 0.03 mm deep",
     {at(29.97), at(19.97), at(9.97), at(5)},
     {{at(10), at(9.97), at(5)}},
     {{at(29.97), at(19.97), at(10)}}},
    {"passing between the mesh and the sphere",
     {at(9.98, -5), at(9.98, 5)},
     {{at(9.98, -half), at(9.98, half)}},
     {{at(9.98, -5), at(9.98, -half)}, {at(9.98, half), at(9.98, 5)}}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    mitk::FilteredFiberBundle::Pointer bundle = Bundle({c.streamline});
    EXPECT_TRUE(Same(c.inside, Cut(bundle, sphere, false, {0}, true).lines));
    EXPECT_TRUE(Same(c.outside, Cut(bundle, sphere, true, {0}, true).lines));
  }
}

// The streamlines are cut in blocks on every core: the new bundle is the same, byte for byte, on
// one thread.
TEST(StreamlinesCutter, GivesTheSameBundleOnAnyNumberOfThreads)
{
  Zelto::Phantom::Options options;
  options.streamlines = 9000;
  options.pointsPerStreamline = 40;
  mitk::FilteredFiberBundle::Pointer bundle = mitk::FilteredFiberBundle::New(Zelto::Phantom::Generate(options).tracts);
  // custom colours, so that the pieces carry them
  auto colors = mitk::FiberBundle::GetNewColorArray(0);
  colors->DeepCopy(bundle->GetFiberColors());
  bundle->SetColorArray(colors);
  mitk::Cuboid::Pointer box = Make<mitk::Cuboid>({5, -10, 8}, {30, 20, 25}, 30);
  QSet<long long> ids;
  for (long long id = 0; id < bundle->GetNumFibers(); id += 2)
    ids.insert(id);

  for (const bool keepOutside : {false, true})
  {
    SCOPED_TRACE(keepOutside ? "kept outside" : "kept inside");
    std::vector<mitk::FilteredFiberBundle::Pointer> cuts;
    for (const int threads : {1, 0})
    {
      Zelto::Tractogram::SetThreadLimit(threads);
      cuts.push_back(StreamlinesCutter(bundle, box, keepOutside).GenerateCuttedStreamlines(ids, false));
    }
    Zelto::Tractogram::SetThreadLimit(0);
    vtkPolyData *one = cuts[0]->GetFiberPolyData();
    vtkPolyData *all = cuts[1]->GetFiberPolyData();
    ASSERT_GT(one->GetNumberOfLines(), bundle->GetNumFibers() / 4);
    ASSERT_EQ(one->GetNumberOfPoints(), all->GetNumberOfPoints());
    ASSERT_EQ(one->GetNumberOfLines(), all->GetNumberOfLines());
    auto *p1 = vtkFloatArray::SafeDownCast(one->GetPoints()->GetData());
    auto *p2 = vtkFloatArray::SafeDownCast(all->GetPoints()->GetData());
    ASSERT_TRUE(p1 && p2);
    EXPECT_EQ(0, std::memcmp(p1->GetPointer(0), p2->GetPointer(0), sizeof(float) * 3 * one->GetNumberOfPoints()));
    EXPECT_EQ(0, std::memcmp(cuts[0]->GetFiberColors()->GetPointer(0), cuts[1]->GetFiberColors()->GetPointer(0),
                             4 * one->GetNumberOfPoints()));
    auto ids1 = vtkSmartPointer<vtkIdList>::New();
    auto ids2 = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType i = 0; i < one->GetNumberOfLines(); ++i)
    {
      one->GetLines()->GetCellAtId(i, ids1);
      all->GetLines()->GetCellAtId(i, ids2);
      ASSERT_EQ(ids1->GetNumberOfIds(), ids2->GetNumberOfIds()) << "line " << i;
      ASSERT_EQ(ids1->GetId(0), ids2->GetId(0)) << "line " << i;
    }
  }
}

// Both ends outside and a single crossing: the segment touches the box's edge x = y = 10 (z = 3)
// at the point a quarter or three quarters of the way, which the inside test counts in. Nothing of
// it is kept inside (its part inside is that one point, and the ends lie outside); kept outside,
// the crossing takes the colour of its position like every crossing.
TEST(StreamlinesCutter, CutsASegmentTouchingTheObject)
{
  struct Case
  {
    const char *name;
    Streamline streamline;
    std::vector<Streamline> inside;
    std::vector<Colors> insideColors;
    std::vector<Streamline> outside;
    std::vector<Colors> outsideColors;
  };
  const Vec touch = {10, 10, 3};
  const Color quarter = {191, 0, 63, 255};
  const Color threeQuarters = {63, 0, 191, 255};
  const Case cases[] = {
    // touching nearer the start: kept outside, the piece ends at the crossing and the end point
    // is left (the walk ends there)
    {"touching a quarter of the way",
     {{15, 5, 3}, {-5, 25, 3}},
     {},
     {},
     {{{15, 5, 3}, touch}},
     {{Red, quarter}}},
    // touching nearer the end: kept outside, the start alone is dropped and the piece starts at
    // the crossing
    {"touching three quarters of the way",
     {{25, -5, 3}, {5, 15, 3}},
     {},
     {},
     {{touch, {5, 15, 3}}},
     {{threeQuarters, Blue}}},
  };
  mitk::Cuboid::Pointer box = Box();
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::vector<Colors> colors = {{Red, Blue}};
    mitk::FilteredFiberBundle::Pointer bundle = Bundle({c.streamline}, &colors);
    StreamlinesCutter probe(bundle, box, false);
    const mitk::Point3D a(c.streamline[0].data());
    const mitk::Point3D b(c.streamline[1].data());
    ASSERT_EQ(2, probe.GetLineState(a, b, probe.IsInside(a), probe.IsInside(b)));
    ASSERT_EQ(1, probe.GetIntersectingPoints(a, b)->GetNumberOfPoints());
    const Pieces inside = Cut(bundle, box, false, {0}, true);
    EXPECT_TRUE(Same(c.inside, inside.lines));
    EXPECT_EQ(c.insideColors, inside.colors);
    const Pieces outside = Cut(bundle, box, true, {0}, true);
    EXPECT_TRUE(Same(c.outside, outside.lines));
    EXPECT_EQ(c.outsideColors, outside.colors);
  }
}

// A flat object (a half-extent of 0) holds no point: nothing is kept inside it, and kept outside
// every streamline stays whole.
TEST(StreamlinesCutter, AFlatObjectHoldsNothing)
{
  mitk::FilteredFiberBundle::Pointer bundle = Bundle({Along({-20, 0, 20}), Along({-5, 5})});
  auto square = Make<mitk::Cuboid>({0, 0, 0}, {10, 10, 0}, 0.0, 45.0);
  EXPECT_TRUE(Cut(bundle, square, false, {0, 1}, true).lines.empty());
  EXPECT_TRUE(Same({Along({-20, 0, 20}), Along({-5, 5})}, Cut(bundle, square, true, {0, 1}, true).lines));
}
