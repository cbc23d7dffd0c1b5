// The streamline cutter: pieces inside or outside a selection object, the crossings it inserts,
// their colours, the streamlines it copies whole, and a new bundle holding exactly the points its
// streamlines use.

#include <StreamlinesCutter.h>

#include <LargeArrays.h>
#include <Phantom.h>

#include <mitkCone.h>
#include <mitkCuboid.h>
#include <mitkCylinder.h>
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
#include "SolidReference.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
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

  // The ids of the first `count` streamlines.
  QSet<long long> FirstIds(long long count)
  {
    QSet<long long> ids;
    for (long long id = 0; id < count; ++id)
      ids.insert(id);
    return ids;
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
// segment meeting the object anywhere (also between its points at 1/4, 1/2 and 3/4, none of which
// lies inside from -12 to 100), 0 otherwise.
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
    {60, -20, 2}, {-12, 100, 2}, {100, -12, 2}, {20, 40, 0}, {-30, -11, 0}, {10.0001, 40, 0},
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

// Both ends outside and the segment only touching the object: the box's edge x = y = 10 (z = 3) a
// quarter or three quarters of the way, or, in the middle of a two-point streamline 5.66 mm long,
// the edge, a cylinder's rim, a cone's apex, a ball's surface (tangent), or a chord of the box's
// corner 0.00007 mm long (two crossings closer than 0.0001 count as one). The selection counts the
// streamline in (the segment meets the solid by its equation), but nothing of it lies inside:
// nothing is kept inside, and kept outside the streamline stays whole with its own colours.
TEST(StreamlinesCutter, KeepsAStreamlineThatOnlyTouchesTheObjectWholeOutside)
{
  using ZeltoFiberTest::Gauge;
  using ZeltoFiberTest::LeastGauge;
  using ZeltoFiberTest::UnitOf;
  mitk::BoundingObject::Pointer box = Box().GetPointer();
  mitk::BoundingObject::Pointer ball = Make<mitk::Ellipsoid>({0, 0, 0}, {10, 10, 10}).GetPointer();
  mitk::BoundingObject::Pointer cylinder = Make<mitk::Cylinder>({0, 0, 0}, {10, 10, 5}).GetPointer();
  mitk::BoundingObject::Pointer cone = Make<mitk::Cone>({0, 0, 0}, {5, 5, 5}).GetPointer();
  // the chord across the box's corner x = y = 10 on the line x + y = 20 - 0.00005
  const double clip = 0.00005;
  struct Case
  {
    const char *name;
    const mitk::BoundingObject *object;
    Streamline streamline;
    // how many segments touch (the others lie away from the object)
    int touching;
  };
  const Case cases[] = {
    {"box's edge a quarter of the way", box, {{15, 5, 3}, {-5, 25, 3}}, 1},
    {"box's edge three quarters of the way", box, {{25, -5, 3}, {5, 15, 3}}, 1},
    {"box's edge in the middle", box, {{12, 8, 3}, {8, 12, 3}}, 1},
    {"box's edge on the first of three segments", box, {{12, 8, 3}, {8, 12, 3}, {8, 20, 3}, {20, 20, 3}}, 1},
    {"box's edge on the last of three segments", box, {{20, 0, 3}, {14, 6, 3}, {12, 8, 3}, {8, 12, 3}}, 1},
    {"ball's surface, tangent", ball, {{10, -4, 0}, {10, 4, 0}}, 1},
    {"ball's surface, tangent, then on", ball, {{10, -4, 0}, {10, 4, 0}, {12, 6, 0}}, 1},
    {"cylinder's rim", cylinder, {{12, 0, 3}, {8, 0, 7}}, 1},
    {"cone's apex", cone, {{-2, 0, 7}, {2, 0, 3}}, 1},
    {"a chord shorter than 0.0001", box, {{12, 8 - clip, 3}, {8, 12 - clip, 3}}, 1},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    // by the solid's own equation: every point outside, and the segments touching it but never
    // reaching 0.0001 into it
    for (const Vec &p : c.streamline)
      ASSERT_GT(Gauge(c.object, UnitOf(c.object, p)), 1.0);
    int touching = 0;
    for (std::size_t k = 0; k + 1 < c.streamline.size(); ++k)
    {
      const double least = LeastGauge(c.object, c.streamline[k], c.streamline[k + 1]);
      ASSERT_GT(least, 1.0 - 1e-5);
      touching += least <= 1.0 + 1e-12;
    }
    ASSERT_EQ(c.touching, touching);

    Colors source(c.streamline.size(), Green);
    source.front() = Red;
    source.back() = Blue;
    const std::vector<Colors> colors = {source};
    mitk::FilteredFiberBundle::Pointer bundle = Bundle({c.streamline}, &colors);
    StreamlinesCutter probe(bundle, c.object, false);
    for (std::size_t k = 0; k + 1 < c.streamline.size(); ++k)
    {
      const mitk::Point3D a(c.streamline[k].data());
      const mitk::Point3D b(c.streamline[k + 1].data());
      const int state = probe.GetLineState(a, b, probe.IsInside(a), probe.IsInside(b));
      EXPECT_TRUE(state == 0 || state == 2) << "segment " << k;
      EXPECT_LE(probe.GetIntersectingPoints(a, b)->GetNumberOfPoints(), 1) << "segment " << k;
    }
    const Pieces inside = Cut(bundle, c.object, false, {0}, true);
    EXPECT_TRUE(inside.lines.empty()) << Show(inside.lines);
    const Pieces outside = Cut(bundle, c.object, true, {0}, true);
    // (the points as the bundle stores them, in single precision)
    EXPECT_TRUE(Same({c.streamline}, outside.lines, 1e-6));
    EXPECT_EQ(colors, outside.colors);
  }
}

// A segment with both ends outside that crosses the object between its points at 1/4, 1/2 and
// 3/4: a cylinder of radius 10 and half-height 0.1 crossed by a streamline in 1 mm steps along z
// (chord 0.2), a cuboid of half-size 0.1 by a segment of 1.6 mm (chord 0.2), a ball of radius 0.5
// by a segment of 8 mm (chord 0.98) and a cone of base radius 5 by a segment of 40 mm near its
// base (chord 9). Kept inside: the chord; kept outside: the two pieces beside it. The chord's ends
// are those of the solid's own equation.
TEST(StreamlinesCutter, CutsASegmentCrossingTheObjectBetweenItsSampledPoints)
{
  using ZeltoFiberTest::ChordReference;
  mitk::BoundingObject::Pointer disc = Make<mitk::Cylinder>({3, 4, 0}, {10, 10, 0.1}).GetPointer();
  mitk::BoundingObject::Pointer cube = Make<mitk::Cuboid>({0, 0, 0}, {0.1, 0.1, 0.1}).GetPointer();
  mitk::BoundingObject::Pointer ball = Make<mitk::Ellipsoid>({0, 0, 0}, {0.5, 0.5, 0.5}).GetPointer();
  mitk::BoundingObject::Pointer cone = Make<mitk::Cone>({0, 0, 0}, {5, 5, 5}).GetPointer();
  const double ballEnd = std::sqrt(0.25 - 0.01);
  struct Case
  {
    const char *name;
    const mitk::BoundingObject *object;
    Streamline streamline;
    std::vector<Streamline> inside;
    std::vector<Streamline> outside;
    double chord;
  };
  const Case cases[] = {
    {"cylinder, 1 mm steps",
     disc,
     {{5, 5, -2.125}, {5, 5, -1.125}, {5, 5, -0.125}, {5, 5, 0.875}, {5, 5, 1.875}},
     {{{5, 5, -0.1}, {5, 5, 0.1}}},
     {{{5, 5, -2.125}, {5, 5, -1.125}, {5, 5, -0.125}, {5, 5, -0.1}}, {{5, 5, 0.1}, {5, 5, 0.875}, {5, 5, 1.875}}},
     0.2},
    {"cuboid, 1.6 mm",
     cube,
     {{-1, 0.05, 0}, {0.6, 0.05, 0}},
     {{{-0.1, 0.05, 0}, {0.1, 0.05, 0}}},
     {{{-1, 0.05, 0}, {-0.1, 0.05, 0}}, {{0.1, 0.05, 0}, {0.6, 0.05, 0}}},
     0.2},
    {"ball, 8 mm",
     ball,
     {{-3, 0.1, 0}, {5, 0.1, 0}},
     {{{-ballEnd, 0.1, 0}, {ballEnd, 0.1, 0}}},
     {{{-3, 0.1, 0}, {-ballEnd, 0.1, 0}}, {{ballEnd, 0.1, 0}, {5, 0.1, 0}}},
     2 * ballEnd},
    // at z = -4 the cone's radius is 4.5
    {"cone, 40 mm",
     cone,
     {{-15, 0, -4}, {25, 0, -4}},
     {{{-4.5, 0, -4}, {4.5, 0, -4}}},
     {{{-15, 0, -4}, {-4.5, 0, -4}}, {{4.5, 0, -4}, {25, 0, -4}}},
     9},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    mitk::FilteredFiberBundle::Pointer bundle = Bundle({c.streamline});
    StreamlinesCutter probe(bundle, c.object, false);
    for (std::size_t k = 0; k + 1 < c.streamline.size(); ++k)
    {
      const Vec &a = c.streamline[k];
      const Vec &b = c.streamline[k + 1];
      double t0 = 0;
      double t1 = 0;
      const bool meets = ChordReference(c.object, a, b, t0, t1);
      const mitk::Point3D pa(a.data());
      const mitk::Point3D pb(b.data());
      ASSERT_FALSE(probe.IsInside(pa) || probe.IsInside(pb));
      // the cutter's classification is the solid's
      EXPECT_EQ(meets ? 2 : 0, probe.GetLineState(pa, pb, false, false)) << "segment " << k;
      if (!meets)
        continue;
      // the chord by the solid's equation, and none of the segment's points at 1/4, 1/2 and 3/4
      // inside it
      EXPECT_NEAR(c.chord, (t1 - t0) * std::sqrt(vtkMath::Distance2BetweenPoints(a.data(), b.data())), 1e-6);
      for (const double t : {0.25, 0.5, 0.75})
        EXPECT_FALSE(t0 <= t && t <= t1) << t;
      const Vec x0 = {a[0] + t0 * (b[0] - a[0]), a[1] + t0 * (b[1] - a[1]), a[2] + t0 * (b[2] - a[2])};
      const Vec x1 = {a[0] + t1 * (b[0] - a[0]), a[1] + t1 * (b[1] - a[1]), a[2] + t1 * (b[2] - a[2])};
      EXPECT_TRUE(Same({{x0, x1}}, c.inside, 1e-6)) << "the expected chord is the solid's";
    }
    EXPECT_TRUE(Same(c.inside, Cut(bundle, c.object, false, {0}, true).lines, 1e-5)) << "kept inside";
    EXPECT_TRUE(Same(c.outside, Cut(bundle, c.object, true, {0}, true).lines, 1e-5)) << "kept outside";
  }
}

// Two-point streamlines through small turned objects of the four shapes, both ends outside, checked
// against the solids' own equations: every one whose segment crosses the solid (by more than
// 0.001) is cut at the chord's ends, kept inside as the chord and kept outside as the two pieces
// beside it; every one that misses it is kept whole outside and gives nothing inside.
TEST(StreamlinesCutter, CutsWhereTheSolidsOwnEquationSaysOnRandomSegments)
{
  using ZeltoFiberTest::ChordReference;
  using ZeltoFiberTest::Gauge;
  using ZeltoFiberTest::UnitOf;
  std::mt19937 random(45);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> positive(0.0, 1.0);
  const std::vector<mitk::BoundingObject::Pointer> objects = {
    Make<mitk::Cuboid>({1, 2, 3}, {0.3, 1.5, 0.1}, 30, 20).GetPointer(),
    Make<mitk::Ellipsoid>({-1, 0, 2}, {0.5, 2, 0.2}, 50, 70).GetPointer(),
    Make<mitk::Cylinder>({0, 1, -2}, {1.5, 0.3, 0.2}, 10, 40).GetPointer(),
    Make<mitk::Cone>({2, -1, 0}, {1, 2, 1.5}, 80, 25).GetPointer(),
  };
  int crossing = 0;
  int missing = 0;
  for (const mitk::BoundingObject::Pointer &object : objects)
  {
    std::vector<Streamline> streamlines;
    std::vector<std::array<double, 2>> chords;
    while (streamlines.size() < 300)
    {
      // a segment of 1 to 8 mm through a point of the object's box grown by a third
      Vec inBox;
      Vec direction;
      for (int k = 0; k < 3; ++k)
      {
        inBox[k] = 1.3 * unit(random);
        direction[k] = unit(random);
      }
      const Vec through = ZeltoFiberTest::WorldOf(object, inBox);
      const double norm = std::sqrt(vtkMath::Dot(direction.data(), direction.data()));
      const double length = 1.0 + 7.0 * positive(random);
      const double before = length * positive(random);
      Vec a;
      Vec b;
      for (int k = 0; k < 3; ++k)
      {
        a[k] = through[k] - before * direction[k] / norm;
        b[k] = through[k] + (length - before) * direction[k] / norm;
      }
      if (Gauge(object, UnitOf(object, a)) <= 1.001 || Gauge(object, UnitOf(object, b)) <= 1.001)
        continue;
      double t0 = 0;
      double t1 = 0;
      const bool meets = ChordReference(object, a, b, t0, t1);
      // no segment within a hair of touching: clearly crossing or clearly missing
      if (meets && (t1 - t0) * length < 1e-3)
        continue;
      if (!meets && ZeltoFiberTest::LeastGauge(object, a, b) < 1.001)
        continue;
      streamlines.push_back({a, b});
      chords.push_back(meets ? std::array<double, 2>{t0, t1} : std::array<double, 2>{-1, -1});
    }
    mitk::FilteredFiberBundle::Pointer bundle = Bundle(streamlines);
    const QSet<long long> ids = FirstIds(static_cast<long long>(streamlines.size()));
    std::vector<Streamline> inside;
    std::vector<Streamline> outside;
    for (std::size_t i = 0; i < streamlines.size(); ++i)
    {
      const Vec &a = streamlines[i][0];
      const Vec &b = streamlines[i][1];
      if (chords[i][0] < 0)
      {
        ++missing;
        outside.push_back(streamlines[i]);
        continue;
      }
      ++crossing;
      Vec x0;
      Vec x1;
      for (int k = 0; k < 3; ++k)
      {
        x0[k] = a[k] + chords[i][0] * (b[k] - a[k]);
        x1[k] = a[k] + chords[i][1] * (b[k] - a[k]);
      }
      inside.push_back({x0, x1});
      outside.push_back({a, x0});
      outside.push_back({x1, b});
    }
    SCOPED_TRACE(object->GetNameOfClass());
    EXPECT_TRUE(Same(inside, Cut(bundle, object, false, ids, true).lines, 1e-5)) << "kept inside";
    EXPECT_TRUE(Same(outside, Cut(bundle, object, true, ids, true).lines, 1e-5)) << "kept outside";
  }
  // both kinds well represented
  EXPECT_GT(crossing, 200);
  EXPECT_GT(missing, 200);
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

namespace
{
  double LengthOf(const Streamline &s)
  {
    double length = 0;
    for (std::size_t k = 1; k < s.size(); ++k)
      length += std::sqrt(vtkMath::Distance2BetweenPoints(s[k - 1].data(), s[k].data()));
    return length;
  }
} // namespace

// A streamline that meets the solid only at one of its own points, or whose end lies a hair
// (0.00002 mm) inside it, leaves nothing inside but points within 0.0001 of each other: no piece
// is kept inside, and kept outside the pieces add up to the whole streamline, each one long. The
// touching point lies on the solid by its own equation.
TEST(StreamlinesCutter, KeepsNoPieceShorterThanATouch)
{
  using ZeltoFiberTest::Gauge;
  using ZeltoFiberTest::UnitOf;
  mitk::BoundingObject::Pointer box = Box().GetPointer();
  mitk::BoundingObject::Pointer ball = Make<mitk::Ellipsoid>({0, 0, 0}, {10, 10, 10}).GetPointer();
  mitk::BoundingObject::Pointer cylinder = Make<mitk::Cylinder>({0, 0, 0}, {10, 10, 5}).GetPointer();
  mitk::BoundingObject::Pointer cone = Make<mitk::Cone>({0, 0, 0}, {5, 5, 5}).GetPointer();
  const double hair = 0.00002;
  struct Case
  {
    const char *name;
    const mitk::BoundingObject *object;
    Streamline streamline;
    // the point on or a hair inside the solid
    std::size_t touching;
  };
  const Case cases[] = {
    {"box's face at a point", box, {{15, 1, 3}, {10, 1, 3}, {15, 2, 3}}, 1},
    {"box's edge at a point", box, {{15, 12, 3}, {10, 10, 3}, {12, 15, 3}}, 1},
    {"ball's surface at a point", ball, {{14, -3, 0}, {10, 0, 0}, {14, 3, 0}}, 1},
    {"cylinder's rim at a point", cylinder, {{12, 0, 3}, {10, 0, 5}, {12, 0, 7}}, 1},
    {"cone's apex at a point", cone, {{-2, 0, 7}, {0, 0, 5}, {2, 0, 7}}, 1},
    {"the last point a hair inside a face", box, {{15, 1, 3}, {10 - hair, 1, 3}}, 1},
    {"the first point a hair inside a face", box, {{10 - hair, 1, 3}, {15, 1, 3}, {15, 5, 3}}, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    for (std::size_t k = 0; k < c.streamline.size(); ++k)
    {
      const double gauge = Gauge(c.object, UnitOf(c.object, c.streamline[k]));
      if (k == c.touching)
        ASSERT_TRUE(gauge <= 1.0 && gauge > 1.0 - 1e-5) << gauge;
      else
        ASSERT_GT(gauge, 1.0);
    }
    mitk::FilteredFiberBundle::Pointer bundle = Bundle({c.streamline});
    const Pieces inside = Cut(bundle, c.object, false, {0}, true);
    EXPECT_TRUE(inside.lines.empty()) << Show(inside.lines);
    const Pieces outside = Cut(bundle, c.object, true, {0}, true);
    double total = 0;
    for (const Streamline &piece : outside.lines)
    {
      EXPECT_GE(LengthOf(piece), 1e-4) << Show({piece});
      total += LengthOf(piece);
    }
    EXPECT_NEAR(LengthOf(c.streamline), total, 1e-4);
  }
}

// Cutting by an object keeping one side, then cutting the result by the same object keeping the
// other side, leaves no piece that cannot be seen: the pieces of the first cut end on the solid's
// surface, and what the second cut finds beyond it is no longer than the rounding of those ends.
// The one thing that may stay is rare: a chord that grazes an edge, a little over 0.0001 mm long
// when first cut, whose ends rounded to single precision make it a touch the second time, kept
// whole outside. Polylines of 1 to 3 mm steps through turned objects of the four shapes, cut both
// ways round.
TEST(StreamlinesCutter, CuttingAgainWithTheOtherSideKeptLeavesNothing)
{
  std::mt19937 random(54);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> positive(0.0, 1.0);
  const std::vector<mitk::BoundingObject::Pointer> objects = {
    Make<mitk::Cuboid>({1, 2, 3}, {3, 5, 2}, 30, 20).GetPointer(),
    Make<mitk::Ellipsoid>({-1, 0, 2}, {4, 6, 3}, 50, 70).GetPointer(),
    Make<mitk::Cylinder>({0, 1, -2}, {5, 3, 4}, 10, 40).GetPointer(),
    Make<mitk::Cone>({2, -1, 0}, {4, 6, 5}, 80, 25).GetPointer(),
  };
  for (const mitk::BoundingObject::Pointer &object : objects)
  {
    SCOPED_TRACE(object->GetNameOfClass());
    std::vector<Streamline> streamlines;
    for (int s = 0; s < 2000; ++s)
    {
      // through a point of the object's box grown by a fifth, bending a little at every step
      Vec through = ZeltoFiberTest::WorldOf(object, {1.2 * unit(random), 1.2 * unit(random), 1.2 * unit(random)});
      Vec direction = {unit(random), unit(random), unit(random)};
      const double step = 1.0 + 2.0 * positive(random);
      const int points = 8 + static_cast<int>(12 * positive(random));
      Streamline streamline;
      Vec p = through;
      for (int k = 0; k < 3; ++k)
        p[k] -= 0.5 * points * step * direction[k] / std::sqrt(vtkMath::Dot(direction.data(), direction.data()));
      for (int j = 0; j < points; ++j)
      {
        streamline.push_back(p);
        const double norm = std::sqrt(vtkMath::Dot(direction.data(), direction.data()));
        for (int k = 0; k < 3; ++k)
        {
          p[k] += step * direction[k] / norm;
          direction[k] += 0.2 * unit(random);
        }
      }
      streamlines.push_back(streamline);
    }
    mitk::FilteredFiberBundle::Pointer bundle = Bundle(streamlines);
    const QSet<long long> ids = FirstIds(static_cast<long long>(streamlines.size()));
    for (const bool keepOutsideFirst : {true, false})
    {
      SCOPED_TRACE(keepOutsideFirst ? "outside, then inside" : "inside, then outside");
      mitk::FilteredFiberBundle::Pointer first =
        StreamlinesCutter(bundle, object, keepOutsideFirst).GenerateCuttedStreamlines(ids, true);
      ASSERT_GT(first->GetNumFibers(), 100);
      const Pieces again = Cut(first, object, !keepOutsideFirst, FirstIds(first->GetNumFibers()), true);
      EXPECT_LE(again.lines.size(), 2u) << Show(again.lines);
      for (const Streamline &piece : again.lines)
      {
        EXPECT_GE(LengthOf(piece), 1e-4) << Show({piece});
        EXPECT_LT(LengthOf(piece), 1e-3) << Show({piece});
      }
    }
  }
}
