/*
 * Checks how nonzero voxels of an ITK float image become integer keys: a set of keys, a count, a
 * set minus an exclusion set, and the check that turns coordinates into a key. Each key is the
 * linear offset x + dimX * (y + dimY * z) from the start of the largest possible region. Only the
 * requested region is walked. In these cases -1, NaN and -0.0 are left out along with zeros.
 */
#include "NonNullVoxels.h"

#include <itkImage.h>

#include <gtest/gtest.h>

#include <limits>

using Zelto::Geometry::VoxelKey;
using Zelto::Geometry::VoxelKeySet;

namespace
{
  using FloatImage = itk::Image<float, 3>;

  // A 5 x 4 x 3 image, zero but for the given voxels.
  struct Voxel
  {
    itk::IndexValueType x, y, z;
    float value;
  };
  FloatImage::Pointer MakeImage(const std::vector<Voxel> &voxels)
  {
    auto image = FloatImage::New();
    FloatImage::RegionType region;
    region.SetSize({{5, 4, 3}});
    image->SetRegions(region);
    image->Allocate();
    image->FillBuffer(0.0f);
    for (const Voxel &v : voxels)
      image->SetPixel({{v.x, v.y, v.z}}, v.value);
    return image;
  }

  // Mirrors the key of the 5 x 4 x 3 grid, e.g. Key(4, 3, 2) = 4 + 5 * (3 + 4 * 2) = 59, its last
  // voxel.
  VoxelKey Key(VoxelKey x, VoxelKey y, VoxelKey z) { return x + 5 * (y + 4 * z); }
} // namespace

TEST(VoxelKeysTest, KeysOfTheSetVoxels)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto image = MakeImage({{1, 0, 0, 1.0f},
                          {4, 3, 2, 255.0f},
                          {0, 1, 0, 2.0f},
                          {2, 2, 1, 0.25f},
                          {3, 0, 2, -1.0f},
                          {0, 0, 1, nan},
                          {4, 0, 0, -0.0f}});
  const VoxelKeySet set{Key(1, 0, 0), Key(4, 3, 2), Key(0, 1, 0), Key(2, 2, 1)};

  // The preset 1000 must survive, showing the call adds to the set rather than replacing it.
  VoxelKeySet keys{1000}; // inserted into, not cleared
  Zelto::Geometry::GetNonNullIndexes(image.GetPointer(), keys);
  EXPECT_EQ(keys, set + VoxelKeySet{1000});

  unsigned int count = 0;
  Zelto::Geometry::GetNbNonNullVoxels(image.GetPointer(), count);
  EXPECT_EQ(count, set.size());

  VoxelKeySet unique;
  // Keys in the exclusion set are dropped from the result; 999 matches no voxel and (3, 0, 2) is
  // not set, so only Key(1, 0, 0) is removed.
  Zelto::Geometry::GetUniqueNonNullIndexes(image.GetPointer(), VoxelKeySet{Key(1, 0, 0), Key(3, 0, 2), 999}, unique);
  EXPECT_EQ(unique, (VoxelKeySet{Key(4, 3, 2), Key(0, 1, 0), Key(2, 2, 1)}));

  // only the requested region is walked
  FloatImage::RegionType part;
  // Only z = 1 and 2 are walked, so the voxels at z = 0 drop out; keys still count from the full
  // grid, e.g. Key(2, 2, 1) = 32.
  part.SetIndex({{0, 0, 1}});
  part.SetSize({{5, 4, 2}});
  image->SetRequestedRegion(part);
  VoxelKeySet inPart;
  Zelto::Geometry::GetNonNullIndexes(image.GetPointer(), inPart);
  EXPECT_EQ(inPart, (VoxelKeySet{Key(4, 3, 2), Key(2, 2, 1)}));
}

TEST(VoxelKeysTest, KeysNeedMoreThan32BitsOnLargeGrids)
{
  // a grid of 70000 x 70000 x 3 voxels starting at (-7, 10, 2), of which only a corner is held
  auto image = FloatImage::New();
  FloatImage::RegionType grid;
  grid.SetIndex({{-7, 10, 2}});
  grid.SetSize({{70000, 70000, 3}});
  FloatImage::RegionType held;
  held.SetIndex({{-7, 10, 2}});
  held.SetSize({{3, 2, 3}});
  image->SetLargestPossibleRegion(grid);
  image->SetBufferedRegion(held);
  image->SetRequestedRegion(held);
  image->Allocate();
  image->FillBuffer(0.0f);
  // Offsets are taken from the region start (-7, 10, 2), so this voxel is (1, 0, 0) and gets key
  // 1.
  image->SetPixel({{-6, 10, 2}}, 1.0f);  // (1, 0, 0) from the start
  image->SetPixel({{-6, 10, 3}}, 1.0f);  // (1, 0, 1)
  image->SetPixel({{-7, 11, 4}}, 1.0f);  // (0, 1, 2)

  // Converting first forms the product in VoxelKey; 4.9e9 does not fit in 32 bits.
  const VoxelKey plane = VoxelKey(70000) * 70000;
  VoxelKeySet keys;
  Zelto::Geometry::GetNonNullIndexes(image.GetPointer(), keys);
  EXPECT_EQ(keys, (VoxelKeySet{1, 1 + plane, 70000 + 2 * plane}));
}

TEST(VoxelKeysTest, VoxelKeyOnlyInsideTheGrid)
{
  struct Case
  {
    long long x, y, z;
    bool inside;
    VoxelKey key;
  };
  const VoxelKey dimX = 70000, dimY = 70000, dimZ = 3;
  const Case cases[] = {
    {0, 0, 0, true, 0},
    {69999, 0, 0, true, 69999},
    {0, 1, 0, true, 70000},
    {0, 0, 1, true, dimX * dimY},
    {69999, 69999, 2, true, dimX * dimY * dimZ - 1},
    {70000, 0, 0, false, 0}, // would alias (0, 1, 0)
    {-1, 1, 0, false, 0},    // would alias (69999, 0, 0)
    {0, 70000, 0, false, 0},
    {0, -1, 1, false, 0},
    {0, 0, 3, false, 0},
    {0, 0, -1, false, 0},
  };
  for (const Case &c : cases)
  {
    // The preset shows whether a rejected coordinate still writes the key.
    VoxelKey key = 12345;
    EXPECT_EQ(Zelto::Geometry::GetVoxelKey(c.x, c.y, c.z, dimX, dimY, dimZ, key), c.inside)
      << c.x << ", " << c.y << ", " << c.z;
    EXPECT_EQ(key, c.inside ? c.key : 12345u) << c.x << ", " << c.y << ", " << c.z;
  }
}
