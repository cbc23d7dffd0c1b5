#include "SurfaceFiltering.h"

#include "SOFiltering.h"
#include "SurfaceConversions.h"

#include <LargeArrays.h>
#include <Phantom.h>
#include <mitkCuboid.h>
#include <mitkFiberBundle.h>
#include <mitkImage.h>
#include <mitkSurface.h>

#include <itkImage.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <mitkImageCast.h>

#include <vtkCellArray.h>
#include <vtkCellLocator.h>
#include <vtkCubeSource.h>
#include <vtkCylinderSource.h>
#include <vtkGenericCell.h>
#include <vtkIdList.h>
#include <vtkIdTypeArray.h>
#include <vtkMath.h>
#include <vtkOctreePointLocator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSphereSource.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include <QFuture>

#include "FiberTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using Zelto::Fiber::DatasetFilteringData;
using Zelto::Fiber::IdSet;
using Zelto::Fiber::Result;
using Zelto::Fiber::SelectedByROIFiberIndexes;
using Zelto::Fiber::SurfaceFiltering;
using Zelto::Geometry::VoxelKeySet;

namespace
{
  using Point = std::array<double, 3>;
  using Streamline = std::vector<Point>;
  using ZeltoFiberTest::Line;
  using FloatImage = itk::Image<float, 3>;

  const std::string FillsMessage = "Mask almost fills the anatomy. You should reverse your mask.\n\n";

  mitk::FiberBundle::Pointer DoublePointBundle(const std::vector<Streamline> &streamlines)
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (const Streamline &streamline : streamlines)
    {
      lines->InsertNextCell(static_cast<vtkIdType>(streamline.size()));
      for (const Point &p : streamline)
        lines->InsertCellPoint(points->InsertNextPoint(p.data()));
    }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    return mitk::FiberBundle::New(polyData);
  }

  // The filtering data of a bundle: a finished point locator over its poly data.
  DatasetFilteringData MakeData(const mitk::FiberBundle *bundle, double tolerance)
  {
    auto octree = vtkSmartPointer<vtkOctreePointLocator>::New();
    octree->SetDataSet(bundle->GetFiberPolyData());
    octree->BuildLocator();
    DatasetFilteringData data;
    data.octree = QtFuture::makeReadyFuture(octree);
    data.tolerance = tolerance;
    return data;
  }

  // An n x n x n float image of 1 mm voxels with its first voxel centre at the origin, turned by
  // `direction`, holding `value(x, y, z)`.
  mitk::Image::Pointer MakeImage(unsigned int n, const std::function<float(int, int, int)> &value,
                                 const FloatImage::DirectionType *direction = nullptr)
  {
    auto image = FloatImage::New();
    image->SetRegions(FloatImage::SizeType{{n, n, n}});
    image->Allocate();
    if (direction)
      image->SetDirection(*direction);
    for (int z = 0; z < int(n); ++z)
      for (int y = 0; y < int(n); ++y)
        for (int x = 0; x < int(n); ++x)
          image->SetPixel({{x, y, z}}, value(x, y, z));
    auto result = mitk::Image::New();
    result->InitializeByItkImage(image);
    return result;
  }

  // A result none of the tests computes, to see that it is left alone.
  Result Untouched()
  {
    Result result;
    result.anyPart = IdSet{7};
    result.noEnd = IdSet{7};
    result.updateTime = 42;
    result.precise = false;
    return result;
  }

  void ExpectUntouched(const Result &result)
  {
    EXPECT_EQ(result.anyPart, IdSet{7});
    EXPECT_EQ(result.eitherEnd, IdSet{});
    EXPECT_EQ(result.bothEnds, IdSet{});
    EXPECT_EQ(result.noEnd, IdSet{7});
    EXPECT_EQ(result.updateTime, 42u);
    EXPECT_FALSE(result.precise);
  }

  struct ExpectedSets
  {
    IdSet anyPart, eitherEnd, bothEnds, noEnd;
  };

  // The sets a region gives streamlines of three points, from whether each point falls in one of
  // its voxels.
  ExpectedSets SetsOfThreePointStreamlines(const std::vector<Streamline> &streamlines,
                                           const std::function<bool(const Point &)> &inRegion)
  {
    ExpectedSets expected;
    for (std::size_t s = 0; s < streamlines.size(); ++s)
    {
      const bool first = inRegion(streamlines[s][0]);
      const bool middle = inRegion(streamlines[s][1]);
      const bool last = inRegion(streamlines[s][2]);
      const auto id = static_cast<long long>(s);
      if (first || middle || last)
        expected.anyPart.insert(id);
      if (first || last)
        expected.eitherEnd.insert(id);
      if (first && last)
        expected.bothEnds.insert(id);
      if (middle && !first && !last)
        expected.noEnd.insert(id);
    }
    return expected;
  }

  // How many points of the streamlines fall in the region's voxels outside the box (xmin, xmax,
  // ymin, ...; bounds included).
  int PointsInRegionOutside(const std::vector<Streamline> &streamlines,
                            const std::function<bool(const Point &)> &inRegion, const mitk::BoundsArrayType &box)
  {
    int outside = 0;
    for (const Streamline &streamline : streamlines)
      for (const Point &p : streamline)
        if (inRegion(p) && !(box[0] <= p[0] && p[0] <= box[1] && box[2] <= p[1] && p[1] <= box[3] && box[4] <= p[2] &&
                             p[2] <= box[5]))
          ++outside;
    return outside;
  }

  void ExpectSets(const Result &result, const ExpectedSets &expected)
  {
    EXPECT_EQ(result.anyPart.ToVector(), expected.anyPart.ToVector());
    EXPECT_EQ(result.eitherEnd.ToVector(), expected.eitherEnd.ToVector());
    EXPECT_EQ(result.bothEnds.ToVector(), expected.bothEnds.ToVector());
    EXPECT_EQ(result.noEnd.ToVector(), expected.noEnd.ToVector());
  }

  // Runs Update and returns what it wrote to standard output.
  std::string UpdateCapturing(SurfaceFiltering &filtering, const mitk::FiberBundle *bundle,
                              const DatasetFilteringData &data, const mitk::BaseData *region, Result &result)
  {
    testing::internal::CaptureStdout();
    filtering.Update(bundle, data, region, result);
    return testing::internal::GetCapturedStdout();
  }

  size_t Occurrences(const std::string &text, const std::string &part)
  {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
      ++count;
    return count;
  }
} // namespace

TEST(SurfaceFilteringTest, MaskSelectsByPointsAndEnds)
{
  // a cube of voxels 3..6 in a 12^3 mask, stored as 255 in one half and as 1 in the other
  auto mask = MakeImage(12,
                        [](int x, int y, int z)
                        {
                          if (x >= 3 && x <= 6 && y >= 3 && y <= 6 && z >= 3 && z <= 6)
                            return x < 5 ? 255.0f : 1.0f;
                          return 0.0f;
                        });
  auto bundle = DoublePointBundle({
    Line({0, 4, 4}, {10, 4, 4}, 10), // 0: through, both ends out
    Line({4, 5, 4}, {4, 5, 11}, 7),  // 1: starts inside
    Line({9, 9, 9}, {5, 5, 5}, 4),   // 2: ends inside
    Line({3, 3, 3}, {6, 6, 6}, 3),   // 3: wholly inside
    Line({9, 9, 1}, {9, 1, 9}, 8),   // 4: passes by
    {{5, 4, 5}},                     // 5: one point inside
  });
  // a tolerance below half a voxel: no ring, points only
  const auto data = MakeData(bundle, 0.4);

  SurfaceFiltering filtering; // no anatomy: the mask's own spacing
  Result result = Untouched();
  const std::string out = UpdateCapturing(filtering, bundle, data, mask, result);
  EXPECT_EQ(out, "");
  ExpectSets(result, {{0, 1, 2, 3, 5}, {1, 2, 3, 5}, {3, 5}, {0}});
  EXPECT_TRUE(result.precise);
  EXPECT_EQ(result.updateTime, 42u); // stamped by the caller
}

TEST(SurfaceFilteringTest, VoxelSetsOfAMask)
{
  // set voxels of any positive value are inside and dilated alike; negative values and NaN are
  // not inside; a tolerance rounds half up to a radius in voxels
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case
  {
    const char *name;
    float value;
    double tolerance;
    int inside;
    int ring;
  };
  // one voxel at the centre of a 9^3 image; a ball of radius 1 adds the rest of its 3 x 3 x 3
  // block but the 8 corners, one of radius 2 the rest of its 5 x 5 x 5 block but the 44 voxels
  // farthest out
  const Case cases[] = {
    {"one", 1.0f, 1.0, 1, 18},      {"255", 255.0f, 1.0, 1, 18},      {"2.5", 2.5f, 1.5, 1, 80},
    {"small", 0.25f, 0.5, 1, 18},   {"radius 0", 1.0f, 0.49, 1, 0},   {"negative", -1.0f, 1.0, 0, 0},
    {"NaN", nan, 1.0, 0, 0},        {"zero", 0.0f, 1.0, 0, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    auto mask = MakeImage(9, [&](int x, int y, int z) { return x == 4 && y == 4 && z == 4 ? c.value : 0.0f; });
    DatasetFilteringData data;
    data.tolerance = c.tolerance;
    SurfaceFiltering filtering;
    VoxelKeySet inside, ring;
    EXPECT_FALSE(filtering.PrepareSurface(data, mask, inside, ring));
    EXPECT_EQ(inside.size(), c.inside);
    EXPECT_EQ(ring.size(), c.ring);
    if (c.inside)
    {
      EXPECT_TRUE(inside.contains(4 + 9 * (4 + 9 * 4)));
    }
    if (c.ring)
    {
      EXPECT_TRUE(ring.contains(5 + 9 * (4 + 9 * 4)) && ring.contains(4 + 9 * (4 + 9 * 3)));
      EXPECT_FALSE(ring.contains(4 + 9 * (4 + 9 * 4)));
    }
  }
}

TEST(SurfaceFilteringTest, SegmentCrossingAThinMask)
{
  // a one-voxel slab at z = 5; a streamline with points at z = 3 and z = 7 crosses it between
  // two points: found by the segment pass when a ring grows around the slab, whatever value the
  // slab is stored as, and never in an end set
  struct Case
  {
    const char *name;
    float value;
    double tolerance;
    bool touched;
  };
  const Case cases[] = {
    {"one", 1.0f, 2.0, true},
    {"255", 255.0f, 2.0, true},
    {"half", 0.5f, 2.0, true},
    {"no ring", 1.0f, 0.4, false},
  };
  auto bundle = DoublePointBundle({
    {{4, 4, 3}, {4, 4, 7}},         // 0: crosses the slab
    {{4, 4, 7}, {4, 4, 11}},        // 1: beside it, in the ring, not crossing
    Line({4, 4, 0}, {4, 4, 10}, 10), // 2: a point inside
  });
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    auto mask = MakeImage(12,
                          [&](int x, int y, int z)
                          { return z == 5 && x >= 2 && x <= 7 && y >= 2 && y <= 7 ? c.value : 0.0f; });
    const auto data = MakeData(bundle, c.tolerance);
    SurfaceFiltering filtering;
    Result result = Untouched();
    filtering.Update(bundle, data, mask, result);
    if (c.touched)
      ExpectSets(result, {{0, 2}, {}, {}, {0, 2}});
    else
      ExpectSets(result, {{2}, {}, {}, {2}});
  }
}

TEST(SurfaceFilteringTest, SurfaceOnTheAnatomyGrid)
{
  // a thin box x in [7.6, 8.4] (the voxel centres at x = 8 inside), y and z in [5.5, 10.5]
  auto anatomy = MakeImage(20, [](int, int, int) { return 0.0f; });
  auto cube = vtkSmartPointer<vtkCubeSource>::New();
  cube->SetBounds(7.6, 8.4, 5.5, 10.5, 5.5, 10.5);
  cube->Update();
  auto surface = mitk::Surface::New();
  surface->SetVtkPolyData(cube->GetOutput());

  auto bundle = DoublePointBundle({
    Line({2, 8, 8}, {14, 8, 8}, 12), // 0: points in the slab
    {{5, 8, 8}, {11, 8, 8}},         // 1: crosses between two points
    {{7, 8, 12}, {9, 8, 12}},        // 2: in the ring, passes over it
    Line({8, 7, 7}, {8, 7, 17}, 10), // 3: starts inside
    {{8, 9, 9}},                     // 4: one point inside
    {{2, 2, 2}, {3, 3, 3}},          // 5: far away
  });
  const auto data = MakeData(bundle, 3.0);

  SurfaceFiltering filtering;
  Result result = Untouched();
  // without an anatomy a surface has no voxels: nothing changes
  filtering.Update(bundle, data, surface, result);
  ExpectUntouched(result);

  filtering.SetAnat(anatomy);
  filtering.Update(bundle, data, surface, result);
  ExpectSets(result, {{0, 1, 3, 4}, {3, 4}, {4}, {0, 1}});
  EXPECT_TRUE(result.precise);
}

TEST(SurfaceFilteringTest, MaskFillingItsImage)
{
  // every voxel set: the message once per Update, and points looked for in the image's whole
  // world box, however the image is turned; a point of that box outside a turned image is in no
  // voxel
  FloatImage::DirectionType identity, flipped, turned;
  identity.SetIdentity();
  flipped.SetIdentity();
  flipped[0][0] = flipped[1][1] = -1.0;
  turned.SetIdentity();
  const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
  turned[0][0] = turned[1][1] = c;
  turned[0][1] = -s;
  turned[1][0] = s;
  struct Case
  {
    const char *name;
    const FloatImage::DirectionType *direction;
  };
  const Case cases[] = {{"identity", &identity}, {"flipped", &flipped}, {"turned", &turned}};
  for (const Case &test : cases)
  {
    SCOPED_TRACE(test.name);
    auto mask = MakeImage(10, [](int, int, int) { return 255.0f; }, test.direction);
    mitk::BaseGeometry *geometry = mask->GetGeometry(0);
    // a streamline between the centres of two voxels, and one at a point of the box outside the
    // turned image
    mitk::Point3D a, b;
    geometry->IndexToWorld(itk::Index<3>{{2, 3, 4}}, a);
    geometry->IndexToWorld(itk::Index<3>{{6, 3, 4}}, b);
    mitk::Point3D outside;
    outside[0] = 5.0;
    outside[1] = 0.0;
    outside[2] = 4.0;
    const auto box = geometry->GetBoundsInWorld();
    if (test.direction == &turned)
    {
      ASSERT_FALSE(geometry->IsInside(outside));
      ASSERT_TRUE(box[0] <= 5.0 && 5.0 <= box[1] && box[2] <= 0.0 && 0.0 <= box[3]);
    }
    else
      outside[0] = outside[1] = outside[2] = 20.0;
    auto bundle = DoublePointBundle({{{a[0], a[1], a[2]}, {b[0], b[1], b[2]}},
                              {{outside[0], outside[1], outside[2]}, {outside[0], outside[1], outside[2] + 1}}});
    const auto data = MakeData(bundle, 0.4);
    SurfaceFiltering filtering;
    for (int update = 0; update < 2; ++update)
    {
      Result result = Untouched();
      const std::string out = UpdateCapturing(filtering, bundle, data, mask, result);
      EXPECT_EQ(Occurrences(out, FillsMessage), 1u);
      ExpectSets(result, {{0}, {0}, {0}, {}});
    }
  }
}

TEST(SurfaceFilteringTest, NothingToSelect)
{
  // an empty mask, a mask of negative values and a record whose locator was never built give
  // empty sets
  auto bundle = DoublePointBundle({Line({0, 4, 4}, {8, 4, 4}, 8)});
  auto empty = MakeImage(8, [](int, int, int) { return 0.0f; });
  auto negative = MakeImage(8, [](int x, int, int) { return x < 6 ? -1.0f : 0.0f; });
  auto full = MakeImage(8, [](int x, int y, int z) { return x > 2 && y > 2 && z > 2 ? 1.0f : 0.0f; });
  const auto data = MakeData(bundle, 1.0);
  const DatasetFilteringData never;

  struct Case
  {
    const char *name;
    const mitk::Image *mask;
    const DatasetFilteringData *data;
  };
  const Case cases[] = {{"empty", empty, &data}, {"negative", negative, &data}, {"no locator", full, &never}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    SurfaceFiltering filtering;
    Result result = Untouched();
    filtering.Update(bundle, *c.data, c.mask, result);
    ExpectSets(result, {});
    EXPECT_TRUE(result.precise);
  }
}

TEST(SurfaceFilteringTest, OtherRegionsLeaveTheResult)
{
  auto bundle = DoublePointBundle({Line({0, 4, 4}, {8, 4, 4}, 8)});
  const auto data = MakeData(bundle, 1.0);
  auto cuboid = mitk::Cuboid::New();
  auto mask2D = mitk::Image::New();
  const unsigned int size[] = {8, 8};
  mask2D->Initialize(mitk::MakeScalarPixelType<float>(), 2, size);
  auto anatomy = MakeImage(8, [](int, int, int) { return 0.0f; });

  const mitk::BaseData *regions[] = {nullptr, cuboid, bundle, mask2D};
  for (const mitk::BaseData *region : regions)
  {
    SCOPED_TRACE(region ? region->GetNameOfClass() : "null");
    SurfaceFiltering filtering;
    filtering.SetAnat(anatomy);
    Result result = Untouched();
    filtering.Update(bundle, data, region, result);
    ExpectUntouched(result);
  }
}

namespace
{
  // The region test point by point, on one thread, through the point locator's own search and
  // VTK's point-to-cell links: every point is looked up in the voxels, and the points near the
  // surface are the segment pass's candidates. `bySegments` counts the streamlines the segment
  // pass adds.
  Result LiteralTest(const mitk::FiberBundle *bundle, const DatasetFilteringData &data, const mitk::Image *image,
                     const mitk::Surface *surface, long long &bySegments)
  {
    SurfaceFiltering prepare;
    VoxelKeySet inside, ring;
    const bool fills = prepare.PrepareSurface(data, image, inside, ring);
    EXPECT_FALSE(fills);
    mitk::BaseGeometry *geometry = image->GetGeometry(0);
    const long long dims[3] = {image->GetDimension(0), image->GetDimension(1), image->GetDimension(2)};
    const auto keyOf = [&](const double *world, Zelto::Geometry::VoxelKey &key)
    {
      mitk::Point3D p;
      p[0] = world[0];
      p[1] = world[1];
      p[2] = world[2];
      itk::Index<3> index;
      geometry->WorldToIndex(p, index);
      return Zelto::Geometry::GetVoxelKey(index[0], index[1], index[2], dims[0], dims[1], dims[2], key);
    };

    double bounds[6], grown[6];
    surface->GetVtkPolyData(0)->GetBounds(bounds);
    for (int i = 0; i < 6; ++i)
      grown[i] = bounds[i] + (i % 2 ? data.tolerance : -data.tolerance);
    vtkOctreePointLocator *octree = data.GetOctree();
    auto nearby = vtkSmartPointer<vtkIdTypeArray>::New();
    octree->FindPointsInArea(grown, nearby);

    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->DeepCopy(bundle->GetFiberPolyData());
    polyData->BuildLinks();
    auto cells = vtkSmartPointer<vtkIdList>::New();
    SelectedByROIFiberIndexes hits;
    for (vtkIdType p = 0; p < polyData->GetNumberOfPoints(); ++p)
    {
      polyData->GetPointCells(p, cells);
      const vtkIdType s = cells->GetId(0);
      Zelto::Geometry::VoxelKey key;
      if (!keyOf(polyData->GetPoint(p), key) || !inside.contains(key))
        continue;
      hits.touched.insert(s);
      vtkIdType count;
      const vtkIdType *ids;
      polyData->GetCellPoints(s, count, ids);
      const vtkIdType j = std::find(ids, ids + count, p) - ids;
      if (j == 0)
        hits.firstInside.insert(s);
      if (j == count - 1)
        hits.lastInside.insert(s);
    }

    auto locator = vtkSmartPointer<vtkCellLocator>::New();
    locator->SetDataSet(surface->GetVtkPolyData(0));
    locator->BuildLocator();
    auto cell = vtkSmartPointer<vtkGenericCell>::New();
    for (vtkIdType k = 0; k < nearby->GetNumberOfTuples(); ++k)
    {
      const vtkIdType p = nearby->GetValue(k);
      polyData->GetPointCells(p, cells);
      const vtkIdType s = cells->GetId(0);
      Zelto::Geometry::VoxelKey key;
      if (hits.touched.contains(s) || !keyOf(polyData->GetPoint(p), key) || !ring.contains(key))
        continue;
      if (Zelto::Fiber::IntersectionExists(s, polyData, p, locator, cell))
      {
        hits.touched.insert(s);
        ++bySegments;
      }
    }
    return Result(hits);
  }
} // namespace

TEST(SurfaceFilteringTest, PhantomRegionsAsPointByPoint)
{
  // long segments (a wide ring) so that many streamlines are found by the segment pass alone;
  // the parallel passes give the point-by-point answer, on any number of threads
  Zelto::Phantom::Options options;
  options.streamlines = 3000;
  options.pointsPerStreamline = 14;
  const Zelto::Phantom::Data phantom = Zelto::Phantom::Generate(options);
  auto bundle = mitk::FiberBundle::New(phantom.tracts);
  const auto data = MakeData(bundle, 0.5 * Zelto::Fiber::ComputeSegmentProperties(bundle->GetFiberPolyData()).second);
  ASSERT_GE(data.tolerance, 3.0);

  double centre[3], tangent[3];
  Zelto::Phantom::CentreAt(Zelto::Phantom::Bundles()[0], 0.5, centre, tangent);
  // a ball of voxels around the middle of the first bundle, stored as 255, on the anatomy grid
  mitk::Image::Pointer ball = phantom.mask->Clone();
  {
    mitk::BaseGeometry *grid = ball->GetGeometry(0);
    auto *voxels = static_cast<unsigned char *>(ball->GetData());
    const unsigned int *size = Zelto::Phantom::ImageSize;
    for (unsigned int z = 0; z < size[2]; ++z)
      for (unsigned int y = 0; y < size[1]; ++y)
        for (unsigned int x = 0; x < size[0]; ++x)
        {
          mitk::Point3D world;
          grid->IndexToWorld(itk::Index<3>{{x, y, z}}, world);
          const double d2 = std::pow(world[0] - centre[0], 2) + std::pow(world[1] - centre[1], 2) +
                            std::pow(world[2] - centre[2], 2);
          voxels[x + size[0] * (y + size[1] * z)] = d2 < 5.0 * 5.0 ? 255 : 0;
        }
    ball->Modified();
  }
  // a sphere around the start of the second bundle
  Zelto::Phantom::CentreAt(Zelto::Phantom::Bundles()[1], 0.0, centre, tangent);
  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->SetCenter(centre);
  sphere->SetRadius(6.0);
  sphere->SetThetaResolution(24);
  sphere->SetPhiResolution(24);
  sphere->Update();
  auto surface = mitk::Surface::New();
  surface->SetVtkPolyData(sphere->GetOutput());

  struct Case
  {
    const char *name;
    const mitk::BaseData *region;
    mitk::Image::ConstPointer image;
    mitk::Surface::ConstPointer surface;
    // what the region shows of the passes: streamlines found by their segments alone, ends
    bool bySegments;
    bool ends;
  };
  const Case cases[] = {
    {"mask", ball, ball, Zelto::Surface::ImageToSurface(ball, ball), true, false},
    {"surface", surface, Zelto::Surface::SurfaceToImage(phantom.anatomy, surface), surface, false, true},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    long long bySegments = 0;
    const Result expected = LiteralTest(bundle, data, c.image, c.surface, bySegments);
    ASSERT_GT(expected.anyPart.size(), 100);
    if (c.bySegments)
    {
      ASSERT_GT(bySegments, 20);
    }
    if (c.ends)
    {
      ASSERT_GT(expected.eitherEnd.size(), 100);
    }

    SurfaceFiltering filtering;
    filtering.SetAnat(phantom.anatomy);
    for (int threads : {0, 1})
    {
      SCOPED_TRACE(threads);
      Zelto::Tractogram::SetThreadLimit(threads);
      Result result;
      filtering.Update(bundle, data, c.region, result);
      ExpectSets(result, {expected.anyPart, expected.eitherEnd, expected.bothEnds, expected.noEnd});
    }
    Zelto::Tractogram::SetThreadLimit(0);
  }
}

// A mask selects every streamline with a point in a set voxel, whatever the reference anatomy's
// grid, also in voxels a surface made at the anatomy's spacing would leave out. An ellipsoid of
// voxels of 1 x 1.5 x 0.8 mm (and of 1 mm) with a rod of voxels beside it, with an anatomy of 3 mm
// (and without one); short streamlines scattered over the mask and around it, and through the rod.
// The expected sets come from the mask's own voxels, a point falling in the voxel whose centre is
// nearest (halves up). A tolerance below half a voxel leaves no ring: only points select.
TEST(SurfaceFilteringTest, AMaskSelectsEveryPointInASetVoxelWhateverTheAnatomysGrid)
{
  struct Case
  {
    const char *name;
    std::array<double, 3> spacing;
    bool withAnatomy;
  };
  const Case cases[] = {
    {"1 x 1.5 x 0.8 mm, anatomy of 3 mm", {1, 1.5, 0.8}, true},
    {"1 mm, anatomy of 3 mm", {1, 1, 1}, true},
    {"1 x 1.5 x 0.8 mm, no anatomy", {1, 1.5, 0.8}, false},
  };
  const std::array<double, 3> origin = {-3.2, 1.1, 0.7};
  const itk::Size<3> size = {{16, 12, 20}};
  // an ellipsoid of voxels and a rod of three voxels beside it, which the resampling of the
  // surface at 3 mm passes over
  const std::array<long long, 3> rod = {13, 9, 17};
  const auto isSet = [&](const std::array<long long, 3> &v)
  {
    if (v[0] >= rod[0] && v[0] <= rod[0] + 2 && v[1] == rod[1] && v[2] == rod[2])
      return true;
    const double dx = (v[0] - 7.3) / 6.2;
    const double dy = (v[1] - 5.4) / 4.6;
    const double dz = (v[2] - 9.6) / 8.3;
    return dx * dx + dy * dy + dz * dz <= 1.0;
  };
  // a reference anatomy of 3 mm voxels covering it
  auto anatomyImage = FloatImage::New();
  anatomyImage->SetRegions(FloatImage::SizeType{{12, 12, 12}});
  anatomyImage->SetSpacing(FloatImage::SpacingType(3.0));
  FloatImage::PointType anatomyOrigin;
  anatomyOrigin[0] = -10;
  anatomyOrigin[1] = -8;
  anatomyOrigin[2] = -9;
  anatomyImage->SetOrigin(anatomyOrigin);
  anatomyImage->Allocate(true);
  auto anatomy = mitk::Image::New();
  anatomy->InitializeByItkImage(anatomyImage);

  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    auto image = FloatImage::New();
    image->SetRegions(size);
    FloatImage::SpacingType spacing;
    FloatImage::PointType corner;
    for (unsigned int i = 0; i < 3; ++i)
    {
      spacing[i] = c.spacing[i];
      corner[i] = origin[i];
    }
    image->SetSpacing(spacing);
    image->SetOrigin(corner);
    image->Allocate(true);
    for (long long z = 0; z < 20; ++z)
      for (long long y = 0; y < 12; ++y)
        for (long long x = 0; x < 16; ++x)
          if (isSet({x, y, z}))
            image->SetPixel({{x, y, z}}, 1.0f);
    auto mask = mitk::Image::New();
    mask->InitializeByItkImage(image);

    // the voxel of a point by the mask's own grid
    const auto inSetVoxel = [&](const Point &p)
    {
      std::array<long long, 3> v;
      for (unsigned int i = 0; i < 3; ++i)
      {
        v[i] = static_cast<long long>(std::floor((p[i] - origin[i]) / c.spacing[i] + 0.5));
        if (v[i] < 0 || v[i] >= static_cast<long long>(size[i]))
          return false;
      }
      return isSet(v);
    };

    // three-point streamlines of 0.7 mm steps over the mask's box and 2 mm around it
    std::mt19937 random(118);
    std::vector<Streamline> streamlines;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int s = 0; s < 1500; ++s)
    {
      Point start;
      Point step;
      for (unsigned int i = 0; i < 3; ++i)
      {
        const double low = origin[i] - 0.5 * c.spacing[i] - 2.0;
        const double high = origin[i] + (static_cast<double>(size[i]) - 0.5) * c.spacing[i] + 2.0;
        start[i] = low + (high - low) * unit(random);
        step[i] = 0.4 * (2.0 * unit(random) - 1.0);
      }
      streamlines.push_back(Line(start, {start[0] + 2 * step[0], start[1] + 2 * step[1], start[2] + 2 * step[2]}, 2));
    }
    // and through the rod's voxels, the middle point anywhere in one
    for (int s = 0; s < 60; ++s)
    {
      Point middle;
      Point step;
      for (unsigned int i = 0; i < 3; ++i)
      {
        const double index = static_cast<double>(rod[i] + (i == 0 ? s % 3 : 0)) + unit(random) - 0.5;
        middle[i] = origin[i] + index * c.spacing[i];
        step[i] = 0.4 * (2.0 * unit(random) - 1.0);
      }
      streamlines.push_back(Line({middle[0] - step[0], middle[1] - step[1], middle[2] - step[2]},
                                 {middle[0] + step[0], middle[1] + step[1], middle[2] + step[2]}, 2));
    }
    const ExpectedSets expected = SetsOfThreePointStreamlines(streamlines, inSetVoxel);
    // points in set voxels outside the box of the surface made at 3 mm are among them
    if (c.withAnatomy)
    {
      const mitk::BoundsArrayType surfaceBox =
        Zelto::Surface::ImageToSurface(anatomy, mask)->GetGeometry(0)->GetBoundsInWorld();
      ASSERT_GT(PointsInRegionOutside(streamlines, inSetVoxel, surfaceBox), 0);
    }
    ASSERT_GT(expected.anyPart.size(), 100);

    auto bundle = DoublePointBundle(streamlines);
    const auto data = MakeData(bundle, 0.3);
    SurfaceFiltering filtering;
    if (c.withAnatomy)
      filtering.SetAnat(anatomy);
    Result result = Untouched();
    filtering.Update(bundle, data, mask, result);
    ExpectSets(result, expected);
  }
}

TEST(SurfaceFilteringTest, TheRingCoversTheToleranceInMillimetresOnFineAndAnisotropicVoxels)
{
  // A one-voxel slab at z = 5 mm over x and y 2 to 6 mm, on voxels of the given spacing; the
  // tolerance is 1 mm. A streamline with points at z = 4 and z = 6 crosses the slab between them:
  // the ring must reach 1 mm on either side, however many voxels that is.
  struct Case
  {
    const char *name;
    std::array<double, 3> spacing;
    // the ring's reach from the slab's middle voxel along x, y and z, in voxels
    std::array<int, 3> reach;
  };
  const Case cases[] = {
    {"1 mm", {1, 1, 1}, {1, 1, 1}},
    {"0.5 mm", {0.5, 0.5, 0.5}, {2, 2, 2}},
    {"fine across the slab", {1, 1, 0.5}, {1, 1, 2}},
    {"coarse across the slab", {0.5, 0.5, 1}, {2, 2, 1}},
    {"2 mm beside it", {2, 0.5, 0.5}, {1, 2, 2}},
  };
  auto bundle = DoublePointBundle({
    {{4, 4, 4}, {4, 4, 6}},   // 0: crosses the slab between two points
    {{4, 4, 6}, {4, 4, 8}},   // 1: beside it, not crossing
    {{4, 4, 9}, {4, 4, 10}},  // 2: away from it
  });
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    auto image = FloatImage::New();
    FloatImage::SizeType size;
    FloatImage::SpacingType spacing;
    for (unsigned int i = 0; i < 3; ++i)
    {
      size[i] = static_cast<itk::SizeValueType>(std::lround((i == 2 ? 10.0 : 12.0) / c.spacing[i])) + 1;
      spacing[i] = c.spacing[i];
    }
    image->SetRegions(size);
    image->SetSpacing(spacing);
    image->Allocate(true);
    itk::Index<3> middle = {{0, 0, 0}};
    for (itk::IndexValueType z = 0; z < static_cast<itk::IndexValueType>(size[2]); ++z)
      for (itk::IndexValueType y = 0; y < static_cast<itk::IndexValueType>(size[1]); ++y)
        for (itk::IndexValueType x = 0; x < static_cast<itk::IndexValueType>(size[0]); ++x)
        {
          const double px = x * c.spacing[0], py = y * c.spacing[1], pz = z * c.spacing[2];
          if (std::abs(pz - 5.0) < 1e-9 && px >= 2 && px <= 6 && py >= 2 && py <= 6)
            image->SetPixel({{x, y, z}}, 1.0f);
          if (std::abs(px - 4.0) < 1e-9 && std::abs(py - 4.0) < 1e-9 && std::abs(pz - 5.0) < 1e-9)
            middle = {{x, y, z}};
        }
    auto mask = mitk::Image::New();
    mask->InitializeByItkImage(image);
    const auto data = MakeData(bundle, 1.0);

    SurfaceFiltering filtering;
    VoxelKeySet inside, ring;
    filtering.PrepareSurface(data, mask, inside, ring);
    const auto key = [&](const std::array<itk::IndexValueType, 3> &offset)
    {
      const itk::IndexValueType x = middle[0] + offset[0], y = middle[1] + offset[1], z = middle[2] + offset[2];
      return static_cast<unsigned int>(x + static_cast<itk::IndexValueType>(size[0]) *
                                             (y + static_cast<itk::IndexValueType>(size[1]) * z));
    };
    // across the slab from its middle voxel: the ring up to the reach and no farther
    EXPECT_TRUE(ring.contains(key({0, 0, c.reach[2]})));
    EXPECT_TRUE(ring.contains(key({0, 0, -c.reach[2]})));
    EXPECT_FALSE(ring.contains(key({0, 0, c.reach[2] + 1})));
    // beyond the slab's edge along x and y (the edge at 6 mm)
    const auto edge = [&](unsigned int axis)
    {
      std::array<itk::IndexValueType, 3> offset = {0, 0, 0};
      offset[axis] = static_cast<itk::IndexValueType>(std::lround(2.0 / c.spacing[axis]));
      return offset;
    };
    for (unsigned int axis : {0u, 1u})
    {
      std::array<itk::IndexValueType, 3> within = edge(axis), beyond = edge(axis);
      within[axis] += c.reach[axis];
      beyond[axis] += c.reach[axis] + 1;
      EXPECT_TRUE(ring.contains(key(within))) << axis;
      EXPECT_FALSE(ring.contains(key(beyond))) << axis;
    }

    Result result = Untouched();
    filtering.Update(bundle, data, mask, result);
    ExpectSets(result, {{0}, {}, {}, {0}});
  }
}

// A thin disc whose caps are polygons of 32 sides, crossed along its axis by segments between two
// points in its ring, many of them just inside or just outside the polygons' sides: every update
// selects the same streamlines, on one thread and on several.
TEST(SurfaceFilteringTest, SegmentsBesideThePolygonsOfASurfaceGiveTheSameResultEveryTime)
{
  auto anatomy = MakeImage(20, [](int, int, int) { return 0.0f; });
  auto source = vtkSmartPointer<vtkCylinderSource>::New();
  source->SetCenter(9.5, 10.0, 9.5);
  source->SetRadius(5.0);
  source->SetHeight(0.8);
  source->SetResolution(32);
  source->CappingOn();
  source->Update();
  vtkPolyData *disc = source->GetOutput();
  ASSERT_EQ(disc->GetCellType(disc->GetNumberOfCells() - 1), VTK_POLYGON);
  auto surface = mitk::Surface::New();
  surface->SetVtkPolyData(disc);

  // along the cylinder's axis (y), from 3 mm before the disc to 3 mm past it, at 4.95 to 5 mm
  // from the axis
  std::vector<Streamline> streamlines;
  for (int i = 0; i < 3000; ++i)
  {
    const double angle = 2.0 * vtkMath::Pi() * (i * 0.618034 - std::floor(i * 0.618034));
    const double radius = 4.95 + 0.05 * (i % 97) / 96.0;
    const double x = 9.5 + radius * std::cos(angle);
    const double z = 9.5 + radius * std::sin(angle);
    streamlines.push_back({{x, 7.0, z}, {x, 13.0, z}});
  }
  auto bundle = DoublePointBundle(streamlines);
  const auto data = MakeData(bundle, 3.0);
  SurfaceFiltering filtering;
  filtering.SetAnat(anatomy);
  Result first;
  filtering.Update(bundle, data, surface, first);
  EXPECT_GT(first.anyPart.size(), 1000u);
  EXPECT_LT(first.anyPart.size(), 3000u);
  for (int update = 1; update < 20; ++update)
  {
    Zelto::Tractogram::SetThreadLimit(update % 2 ? 1 : 0);
    Result result;
    filtering.Update(bundle, data, surface, result);
    ASSERT_EQ(result.anyPart.ToVector(), first.anyPart.ToVector()) << "update " << update;
  }
  Zelto::Tractogram::SetThreadLimit(0);
}

namespace
{
  // A float image of the given grid (its direction turned by `degrees` about `axis`), voxels 0 or
  // `value(index)`, as a region or an anatomy.
  mitk::Image::Pointer GridImage(const itk::Size<3> &size, const std::array<double, 3> &spacing,
                                 const std::array<double, 3> &origin, const std::array<double, 3> &axis, double degrees,
                                 const std::function<float(const itk::Index<3> &)> &value = {})
  {
    auto image = FloatImage::New();
    image->SetRegions(size);
    FloatImage::SpacingType s;
    FloatImage::PointType o;
    for (unsigned int i = 0; i < 3; ++i)
    {
      s[i] = spacing[i];
      o[i] = origin[i];
    }
    image->SetSpacing(s);
    image->SetOrigin(o);
    // Rodrigues' rotation about the unit axis
    const double a = vtkMath::RadiansFromDegrees(degrees);
    const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const double u[3] = {axis[0] / n, axis[1] / n, axis[2] / n};
    FloatImage::DirectionType direction;
    for (unsigned int r = 0; r < 3; ++r)
      for (unsigned int c = 0; c < 3; ++c)
      {
        double cross = 0;
        if (r != c)
        {
          const unsigned int k = 3 - r - c;
          const double sign = (c == (r + 1) % 3) ? -1.0 : 1.0;
          cross = sign * u[k];
        }
        direction[r][c] = (r == c ? std::cos(a) : 0.0) + (1 - std::cos(a)) * u[r] * u[c] + std::sin(a) * cross;
      }
    image->SetDirection(direction);
    image->Allocate(true);
    if (value)
      for (itk::IndexValueType z = 0; z < static_cast<itk::IndexValueType>(size[2]); ++z)
        for (itk::IndexValueType y = 0; y < static_cast<itk::IndexValueType>(size[1]); ++y)
          for (itk::IndexValueType x = 0; x < static_cast<itk::IndexValueType>(size[0]); ++x)
            image->SetPixel({{x, y, z}}, value({{x, y, z}}));
    auto result = mitk::Image::New();
    result->InitializeByItkImage(image);
    return result;
  }

  // The index of the voxel whose centre is nearest to a world point (halves up), by ITK's own
  // placement of the grid; false outside it.
  bool NearestVoxel(const mitk::Image *image, const Point &p, itk::Index<3> &index)
  {
    FloatImage::Pointer grid;
    mitk::CastToItkImage(image, grid);
    FloatImage::PointType world;
    for (unsigned int i = 0; i < 3; ++i)
      world[i] = p[i];
    const auto continuous = grid->TransformPhysicalPointToContinuousIndex<double>(world);
    for (unsigned int i = 0; i < 3; ++i)
    {
      index[i] = static_cast<itk::IndexValueType>(std::floor(continuous[i] + 0.5));
      if (index[i] < 0 || index[i] >= static_cast<itk::IndexValueType>(image->GetDimension(i)))
        return false;
    }
    return true;
  }
} // namespace

// A waypoint plane one voxel (1 mm) thick and 20 x 20 mm wide, crossed by straight streamlines of
// 1.5, 2 and 3 mm steps, up to 60 degrees from its normal, their points at any phase, most of them
// stepping over the plane. Each tractogram's tolerance is the filtering's (half its longest step).
// Whatever the reference anatomy (none, the mask's grid, 3 mm, 0.5 mm, 1 x 1 x 3 mm, 2 mm turned
// obliquely), the mask selects the same streamlines: every one that passes through the plane's
// voxels 1 mm or more inside its edges, and none that passes 3 mm or more beside them.
TEST(SurfaceFilteringTest, AThinMaskSelectsTheSameStreamlinesOnAnyAnatomy)
{
  // voxels x, y 5 to 24 and z 10 of a 30 x 30 x 21 grid of 1 mm from the origin: the plane's cells
  // cover x and y from 4.5 to 24.5 and z from 9.5 to 10.5
  auto mask = GridImage({{30, 30, 21}}, {1, 1, 1}, {0, 0, 0}, {0, 0, 1}, 0,
                        [](const itk::Index<3> &v)
                        { return v[2] == 10 && v[0] >= 5 && v[0] <= 24 && v[1] >= 5 && v[1] <= 24 ? 1.0f : 0.0f; });
  struct Anatomy
  {
    const char *name;
    mitk::Image::Pointer image;
  };
  const Anatomy anatomies[] = {
    {"none", nullptr},
    {"the mask's grid", GridImage({{30, 30, 21}}, {1, 1, 1}, {0, 0, 0}, {0, 0, 1}, 0)},
    {"3 mm", GridImage({{12, 12, 9}}, {3, 3, 3}, {-2, -2, -1}, {0, 0, 1}, 0)},
    {"0.5 mm", GridImage({{64, 64, 44}}, {0.5, 0.5, 0.5}, {-1, -1, -1}, {0, 0, 1}, 0)},
    {"1 x 1 x 3 mm", GridImage({{32, 32, 9}}, {1, 1, 3}, {-1, -1, -2}, {0, 0, 1}, 0)},
    {"2 mm turned", GridImage({{24, 24, 24}}, {2, 2, 2}, {15, -10, -6}, {1, 2, 3}, 35)},
  };

  std::mt19937 random(54);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const double step : {1.5, 2.0, 3.0})
  {
    SCOPED_TRACE("steps of " + std::to_string(step) + " mm");
    std::vector<Streamline> streamlines;
    IdSet through;
    IdSet beside;
    for (long long s = 0; s < 600; ++s)
    {
      // where it crosses z = 10, and its direction
      const Point crossing = {-2 + 33 * unit(random), -2 + 33 * unit(random), 10};
      const double tilt = std::acos(1 - unit(random) * (1 - std::cos(vtkMath::RadiansFromDegrees(60.0))));
      const double turn = 2 * vtkMath::Pi() * unit(random);
      const Point d = {std::sin(tilt) * std::cos(turn), std::sin(tilt) * std::sin(turn), std::cos(tilt)};
      const double phase = unit(random);
      Streamline streamline;
      const int points = static_cast<int>(std::ceil(20.0 / step)) + 1;
      for (int j = 0; j < points; ++j)
      {
        const double t = (j - points / 2 + phase) * step;
        streamline.push_back({crossing[0] + t * d[0], crossing[1] + t * d[1], crossing[2] + t * d[2]});
      }
      streamlines.push_back(streamline);
      // within the cells' z (9.5 to 10.5) it moves at most 0.87 mm aside, within 0.9 mm of them
      // at most 1.56 mm
      const auto within = [&](double low, double high)
      { return crossing[0] >= low && crossing[0] <= high && crossing[1] >= low && crossing[1] <= high; };
      if (within(5.5, 23.5))
        through.insert(s);
      else if (!within(1.5, 27.5))
        beside.insert(s);
    }
    ASSERT_GT(through.size(), 150);
    ASSERT_GT(beside.size(), 150);
    auto bundle = DoublePointBundle(streamlines);
    const auto data = MakeData(bundle, 0.5 * Zelto::Fiber::ComputeSegmentProperties(bundle->GetFiberPolyData()).second);

    Result first;
    for (const Anatomy &anatomy : anatomies)
    {
      SCOPED_TRACE(anatomy.name);
      SurfaceFiltering filtering;
      filtering.SetAnat(anatomy.image);
      Result result;
      filtering.Update(bundle, data, mask, result);
      IdSet lost = through;
      lost.subtract(result.anyPart);
      EXPECT_TRUE(lost.isEmpty()) << lost.size() << " crossing the plane not selected: " << testing::PrintToString(lost);
      IdSet taken = beside;
      taken.intersect(result.anyPart);
      EXPECT_TRUE(taken.isEmpty()) << taken.size() << " beside the plane selected: " << testing::PrintToString(taken);
      if (!anatomy.image)
        first = result;
      else
        ExpectSets(result, {first.anyPart, first.eitherEnd, first.bothEnds, first.noEnd});
    }
  }
}

// A surface selects every streamline with a point in a voxel it sets on the reference anatomy's
// grid, also where that voxel reaches beyond the surface (a voxel is set whole when the surface
// holds its centre). Boxes, upright and turned, on anatomies of 1 x 2 x 0.7 mm and of 1 mm turned;
// short streamlines scattered over and around them. The set voxels are those the surface's image
// holds, which agree with the box's own equation wherever a voxel centre lies clear of its faces;
// a point falls in the voxel whose centre is nearest (halves up). A tolerance below half a voxel
// leaves no ring: only points select.
TEST(SurfaceFilteringTest, ASurfaceSelectsEveryPointInTheVoxelsItSets)
{
  struct Case
  {
    const char *name;
    mitk::Image::Pointer anatomy;
    // the box: its centre, half-sizes, and a turn about x
    Point centre;
    Point half;
    double degrees;
  };
  const Case cases[] = {
    {"upright box, 1 x 2 x 0.7 mm", GridImage({{24, 12, 30}}, {1, 2, 0.7}, {0, 0, 0}, {0, 0, 1}, 0), {8.8, 9.6, 3.85},
     {4.5, 5.0, 2.1}, 0},
    {"upright box, 1 mm turned", GridImage({{26, 26, 16}}, {1, 1, 1}, {2, -8, 0}, {0, 0, 1}, 30), {8.8, 9.6, 6},
     {4.5, 5.0, 3.2}, 0},
    {"turned box, 1 x 2 x 0.7 mm", GridImage({{24, 12, 30}}, {1, 2, 0.7}, {0, 0, 0}, {0, 0, 1}, 0), {8.8, 9.6, 10},
     {4.5, 5.0, 2.1}, 25},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const double a = vtkMath::RadiansFromDegrees(c.degrees);
    // a point in the box's own frame, and the box's equation (in when every coordinate is within
    // its half-size)
    const auto local = [&](const Point &p)
    {
      const double y = p[1] - c.centre[1];
      const double z = p[2] - c.centre[2];
      return Point{p[0] - c.centre[0], std::cos(a) * y + std::sin(a) * z, -std::sin(a) * y + std::cos(a) * z};
    };
    auto cube = vtkSmartPointer<vtkCubeSource>::New();
    cube->SetBounds(-c.half[0], c.half[0], -c.half[1], c.half[1], -c.half[2], c.half[2]);
    auto place = vtkSmartPointer<vtkTransform>::New();
    place->Translate(c.centre.data());
    place->RotateX(c.degrees);
    auto placed = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
    placed->SetInputConnection(cube->GetOutputPort());
    placed->SetTransform(place);
    placed->Update();
    auto surface = mitk::Surface::New();
    surface->SetVtkPolyData(placed->GetOutput());

    // the voxels the surface sets, checked against the equation where it is clear
    mitk::Image::Pointer voxels = Zelto::Surface::SurfaceToImage(c.anatomy, surface);
    FloatImage::Pointer set;
    mitk::CastToItkImage(voxels, set);
    const auto isSet = [&](const itk::Index<3> &v) { return set->GetPixel(v) > 0; };
    int agreeing = 0;
    for (itk::ImageRegionConstIteratorWithIndex<FloatImage> it(set, set->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
    {
      FloatImage::PointType world;
      set->TransformIndexToPhysicalPoint(it.GetIndex(), world);
      const Point u = local({world[0], world[1], world[2]});
      double margin = std::numeric_limits<double>::max();
      for (unsigned int i = 0; i < 3; ++i)
        margin = std::min(margin, std::abs(std::abs(u[i]) - c.half[i]));
      if (margin < 0.15)
        continue;
      const bool in = std::abs(u[0]) < c.half[0] && std::abs(u[1]) < c.half[1] && std::abs(u[2]) < c.half[2];
      ASSERT_EQ(in, it.Get() > 0) << "voxel " << it.GetIndex();
      agreeing += in;
    }
    ASSERT_GT(agreeing, 100);

    // three-point streamlines of 0.7 mm steps over the box and 2 mm around it
    std::mt19937 random(45);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Streamline> streamlines;
    for (int s = 0; s < 3000; ++s)
    {
      Point start;
      Point step;
      for (unsigned int i = 0; i < 3; ++i)
      {
        const double reach = std::max(c.half[1], c.half[2]) * (i == 0 ? 0 : 1) + (i == 0 ? c.half[0] : 0) + 2.0;
        start[i] = c.centre[i] + reach * (2 * unit(random) - 1);
        step[i] = 0.4 * (2 * unit(random) - 1);
      }
      streamlines.push_back(Line(start, {start[0] + 2 * step[0], start[1] + 2 * step[1], start[2] + 2 * step[2]}, 2));
    }
    const auto inSetVoxel = [&](const Point &p)
    {
      itk::Index<3> v;
      return NearestVoxel(c.anatomy, p, v) && isSet(v);
    };
    const ExpectedSets expected = SetsOfThreePointStreamlines(streamlines, inSetVoxel);
    // points in set voxels beyond the surface's own box are among them
    ASSERT_GT(PointsInRegionOutside(streamlines, inSetVoxel, surface->GetGeometry(0)->GetBoundsInWorld()), 0);
    ASSERT_GT(expected.anyPart.size(), 300);

    auto bundle = DoublePointBundle(streamlines);
    const auto data = MakeData(bundle, 0.3);
    SurfaceFiltering filtering;
    filtering.SetAnat(c.anatomy);
    Result result;
    filtering.Update(bundle, data, surface, result);
    ExpectSets(result, expected);
  }
}
