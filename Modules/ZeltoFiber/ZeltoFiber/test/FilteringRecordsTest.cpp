// Streamline id sets and the records the filtering and the region tests exchange: the four
// selections of a region result, its freshness, and the filtering data's locator.

#include <FilteringRecords.h>

#include <mitkCuboid.h>

#include <QFuture>
#include <QPromise>

#include <vtkOctreePointLocator.h>
#include <vtkSmartPointer.h>

#include "FiberTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
  using Zelto::Fiber::IdSet;
  using Zelto::Fiber::Result;
  using Zelto::Fiber::SelectedByROIFiberIndexes;
  using Zelto::Fiber::SelectionMode;
  using Ids = std::vector<long long>;
  using ZeltoFiberTest::IdSetOf;

  // The C string thrown, or "" when nothing is thrown.
  std::string ThrownBy(const Result &result, int mode)
  {
    try
    {
      result.GetSelectedIndexes(static_cast<SelectionMode>(mode));
    }
    catch (const char *message)
    {
      return message;
    }
    return "";
  }
} // namespace

TEST(IdSetTest, SetAlgebraOverSetsOfDifferentRoom)
{
  struct Case
  {
    Ids a, b, unite, intersect, subtract;
  };
  // ids in different words, one set reaching much further than the other
  const std::vector<Case> cases = {
    {{}, {}, {}, {}, {}},
    {{0, 63, 64}, {}, {0, 63, 64}, {}, {0, 63, 64}},
    {{}, {5, 1000}, {5, 1000}, {}, {}},
    {{1, 2, 3, 200}, {2, 3, 4}, {1, 2, 3, 4, 200}, {2, 3}, {1, 200}},
    {{2, 3, 4}, {1, 2, 3, 200}, {1, 2, 3, 4, 200}, {2, 3}, {4}},
    {{0, 64, 128, 129}, {0, 64, 128, 129}, {0, 64, 128, 129}, {0, 64, 128, 129}, {}},
  };
  for (const Case &c : cases)
  {
    const IdSet a = IdSetOf(c.a);
    const IdSet b = IdSetOf(c.b);
    EXPECT_EQ((a | b).ToVector(), c.unite);
    EXPECT_EQ((a & b).ToVector(), c.intersect);
    EXPECT_EQ((a - b).ToVector(), c.subtract);
    IdSet inPlace = a;
    inPlace &= b;
    EXPECT_EQ(inPlace, IdSetOf(c.intersect));
    EXPECT_EQ(inPlace.size(), static_cast<long long>(c.intersect.size()));
    EXPECT_EQ(inPlace.isEmpty(), c.intersect.empty());
  }
}

TEST(IdSetTest, ConvertsToAndFromQSetAndWalksInAscendingOrder)
{
  const QSet<long long> given{700, 3, 64, 0, 63};
  IdSet set = given;
  EXPECT_EQ(set.ToVector(), (Ids{0, 3, 63, 64, 700}));
  EXPECT_EQ(set, given);
  EXPECT_TRUE(set.SameAs(given));
  // the QSet given is handed out again, not rebuilt
  EXPECT_EQ(&*set.ToQSet().constBegin(), &*given.constBegin());

  Ids walked;
  set.ForEach([&](long long id) { walked.push_back(id); });
  EXPECT_EQ(walked, (Ids{0, 3, 63, 64, 700}));

  // every change is seen by the QSet handed out next
  set.insert(5);
  set.remove(700);
  set.remove(9999);
  EXPECT_EQ(set.ToQSet(), (QSet<long long>{0, 3, 5, 63, 64}));
  set.MutableWords()[0] = 0;
  EXPECT_EQ(set.ToQSet(), (QSet<long long>{64}));
  const QSet<long long> back = set;
  EXPECT_EQ(back, (QSet<long long>{64}));
  set.clear();
  EXPECT_TRUE(set.isEmpty());
  EXPECT_TRUE(set.ToQSet().isEmpty());
  EXPECT_NE(set, given);
}

TEST(IdSetTest, MembershipRoomAndRanges)
{
  IdSet set;
  EXPECT_FALSE(set.contains(-1));
  EXPECT_FALSE(set.contains(0));
  EXPECT_THROW(set.insert(-1), std::out_of_range);
  EXPECT_THROW(IdSet(QSet<long long>{1, -2}), std::out_of_range);
  EXPECT_THROW(set.InsertRange(-1, 3), std::out_of_range);

  // room is not membership
  set.reserve(1000);
  EXPECT_GE(set.Capacity(), 1000);
  EXPECT_TRUE(set.isEmpty());
  EXPECT_EQ(set, IdSet());

  struct Case
  {
    long long begin, end;
  };
  for (const Case &c : std::vector<Case>{{0, 0}, {0, 1}, {0, 64}, {63, 129}, {5, 3}, {60, 260}})
  {
    IdSet range;
    range.InsertRange(c.begin, c.end);
    Ids expected;
    for (long long id = c.begin; id < c.end; ++id)
      expected.push_back(id);
    EXPECT_EQ(range.ToVector(), expected) << c.begin << " to " << c.end;
  }
  EXPECT_EQ(IdSet::Range(130).size(), 130);
  EXPECT_TRUE(IdSet::Range(0).isEmpty());
  EXPECT_EQ((IdSet{3, 1, 3}).ToVector(), (Ids{1, 3}));
}

TEST(ResultTest, FourSelectionsFromTheHits)
{
  struct Case
  {
    Ids touched, first, last;
    Ids any, either, both, noEnd;
  };
  const std::vector<Case> cases = {
    // touched {1, 2, 3, 4}, first {1, 2}, last {2, 3}
    {{1, 2, 3, 4}, {1, 2}, {2, 3}, {1, 2, 3, 4}, {1, 2, 3}, {2}, {4}},
    // only a first point inside: any part and either end, neither both ends nor no end
    {{}, {7}, {}, {7}, {7}, {}, {}},
    // touched alone: any part and no end
    {{9}, {}, {}, {9}, {}, {}, {9}},
    // a single point inside is in all three hit sets
    {{5}, {5}, {5}, {5}, {5}, {5}, {}},
    {{}, {}, {}, {}, {}, {}, {}},
  };
  for (const Case &c : cases)
  {
    SelectedByROIFiberIndexes hits;
    hits.touched = IdSetOf(c.touched);
    hits.firstInside = IdSetOf(c.first);
    hits.lastInside = IdSetOf(c.last);
    const Result result(hits);
    EXPECT_EQ(result.anyPart.ToVector(), c.any);
    EXPECT_EQ(result.eitherEnd.ToVector(), c.either);
    EXPECT_EQ(result.bothEnds.ToVector(), c.both);
    EXPECT_EQ(result.noEnd.ToVector(), c.noEnd);
    EXPECT_EQ(result.updateTime, 0u);
    // by mode, in value order
    const Ids *byMode[] = {&c.any, &c.either, &c.both, &c.noEnd};
    for (int mode = 0; mode < 4; ++mode)
      EXPECT_EQ(IdSet(result.GetSelectedIndexes(static_cast<SelectionMode>(mode))).ToVector(), *byMode[mode]);
  }
}

TEST(ResultTest, ModesOutsideTheFourThrowTheCString)
{
  const Result result;
  for (int mode : {4, -1, 100})
    EXPECT_EQ(ThrownBy(result, mode), "Invalid SelectionMode for OutputFiberIndexes") << mode;
  EXPECT_EQ(ThrownBy(result, 3), "");
  EXPECT_STREQ(Zelto::Fiber::SelectionModeLabel(Zelto::Fiber::BothEnds), "Both end");
}

TEST(ResultTest, FreshnessFollowsTheRegionAndThePrecision)
{
  auto cuboid = mitk::Cuboid::New();
  ASSERT_GT(cuboid->GetMTime(), 0u);
  Result result;
  EXPECT_FALSE(result.IsUpToDate(cuboid));
  EXPECT_FALSE(result.IsUpToDate(nullptr));

  result.updateTime = cuboid->GetMTime();
  EXPECT_TRUE(result.IsUpToDate(cuboid));
  EXPECT_TRUE(result.IsUpToDate(cuboid, true));

  // computed from the points alone while the object was dragged: not what a precise pass wants
  result.precise = false;
  EXPECT_TRUE(result.IsUpToDate(cuboid, false));
  EXPECT_FALSE(result.IsUpToDate(cuboid, true));

  // moving the object makes it stale
  result.precise = true;
  mitk::Point3D origin = cuboid->GetGeometry(0)->GetOrigin();
  origin[0] += 1.0;
  cuboid->GetGeometry(0)->SetOrigin(origin);
  EXPECT_FALSE(result.IsUpToDate(cuboid));
}

TEST(DatasetFilteringDataTest, LocatorOnlyWhenABuildWasStarted)
{
  Zelto::Fiber::DatasetFilteringData never;
  EXPECT_EQ(never.GetOctree(), nullptr);
  EXPECT_EQ(never.tolerance, 0.0);
  EXPECT_EQ(never.octreeBuildTime, 0u);

  Zelto::Fiber::DatasetFilteringData built;
  auto locator = vtkSmartPointer<vtkOctreePointLocator>::New();
  QPromise<vtkSmartPointer<vtkOctreePointLocator>> promise;
  built.octree = promise.future();
  promise.start();
  promise.addResult(locator);
  promise.finish();
  EXPECT_EQ(built.GetOctree(), locator.GetPointer());
}
