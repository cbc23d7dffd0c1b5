/*
 * Drives FibersColors through the node properties it watches, then checks what its handlers leave
 * behind. The fixture builds a standalone storage, a DataManager on it, a Callback and a
 * FiberNodeMap, and a FibersColors over all three. AddTractogram files a bundle node the way the
 * fibers manager does and installs the tractogram commands with SetFibersActions. Each test writes
 * "color", "ColorType" or "ShuffleColor" on a tractogram or a category node. It then reads back
 * the bundle's coloring, its colour bytes and the properties, which the handlers rewrite to show
 * what was applied, -1 meaning idle. Colouring from the anatomy needs SetAnat first and then
 * follows the anatomy's level window.
 */
#include "FiberNodeData.h"
#include "FibersColors.h"
#include "FiberTestSupport.h"

#include <Callback.h>
#include <Color.h>
#include <DataManager.h>

#include <mitkColorProperty.h>
#include <mitkImage.h>
#include <mitkLevelWindow.h>
#include <mitkLookupTable.h>
#include <mitkLookupTableProperty.h>
#include <mitkPixelType.h>
#include <mitkProperties.h>
#include <mitkStandaloneDataStorage.h>
#include <mitkSurface.h>

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <QColor>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

using Zelto::Fiber::FibersColors;
using Coloring = mitk::FilteredFiberBundle::Coloring;

namespace
{
  using ZeltoFiberTest::BundleOf;
  using ZeltoFiberTest::ColorOf;
  using ZeltoFiberTest::Rgba;

  // n streamlines of two points from x = 10 (inside the anatomy below) along directions that
  // change with the index, so that end-point, local, uniform and anatomy colours all differ.
  mitk::FilteredFiberBundle::Pointer SpreadBundle(int n)
  {
    // Each streamline inserts its own start point, so streamline i owns points 2i and 2i + 1.
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (int i = 0; i < n; ++i)
    {
      lines->InsertNextCell(2);
      lines->InsertCellPoint(points->InsertNextPoint(10, 0, 0));
      // Worked ends: i = 0 gives (11, 1, 0), i = 1 gives (12, 2, 0.5) and i = 4 gives (15, 2, 2).
      // The moduli 7, 3 and 5 repeat together only every 105 streamlines, so neighbouring
      // streamlines point in different directions.
      lines->InsertCellPoint(points->InsertNextPoint(10 + 1 + i % 7, 1 + i % 3, 0.5 * (i % 5)));
    }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    return mitk::FilteredFiberBundle::New(polyData.GetPointer());
  }

  std::array<float, 3> ColorProperty(const mitk::DataNode *node, const char *key = "color")
  {
    // 9 lies outside both the 0..1 colour range and the idle -1, so a 9 in the result shows that
    // no colour was read under the key.
    std::array<float, 3> rgb = {9.f, 9.f, 9.f};
    node->GetColor(rgb.data(), nullptr, key);
    return rgb;
  }

  int IntProperty(const mitk::DataNode *node, const char *key)
  {
    // -99 is neither an idle value nor a code, so it marks a missing property.
    int value = -99;
    node->GetIntProperty(key, value);
    return value;
  }

  // 4 x 2 x 2 float voxels of 2 mm from (10, 0, 0); the value is 10 times the x index.
  mitk::Image::Pointer AnatomyImage()
  {
    const unsigned int size[3] = {4, 2, 2};
    auto image = mitk::Image::New();
    image->Initialize(mitk::MakeScalarPixelType<float>(), 3, size);
    auto *voxels = static_cast<float *>(image->GetData());
    // The buffer runs x fastest, so i % 4 is the x index: every row of four reads 0, 10, 20, 30,
    // whatever its y and z.
    for (unsigned int i = 0; i < 16; ++i)
      voxels[i] = 10.0f * static_cast<float>(i % 4);
    // Writes through the raw buffer do not touch the image's modification time; Modified() makes
    // the new pixels visible to readers that go by it.
    image->Modified();
    mitk::Vector3D spacing;
    mitk::FillVector3D(spacing, 2.0, 2.0, 2.0);
    // The tests rely on the start point (10, 0, 0) falling in a voxel of value 0 and on (12, 2,
    // 0.5) falling in the voxel of x index 1, whose value is 10.
    image->GetGeometry()->SetSpacing(spacing);
    mitk::Point3D origin;
    mitk::FillVector3D(origin, 10.0, 0.0, 0.0);
    image->GetGeometry()->SetOrigin(origin);
    return image;
  }

  void SetWindow(mitk::DataNode *anatomy, double lower, double upper)
  {
    mitk::LevelWindow levelWindow;
    levelWindow.SetWindowBounds(lower, upper);
    // The window is stored on the node as its level window; a new window is the change that
    // bundles coloured from this anatomy follow.
    anatomy->SetLevelWindow(levelWindow);
  }

  class FibersColorsTest : public ::testing::Test
  {
  protected:
    // Members are built in declaration order. The storage exists before the DataManager takes it,
    // and FibersColors comes last because it is built from the three members above it.
    mitk::StandaloneDataStorage::Pointer storage = mitk::StandaloneDataStorage::New();
    Zelto::DataManager dataManager{storage};
    Zelto::Callback callback;
    // The map is filled by hand in AddTractogram, in place of a fibers manager.
    Zelto::Fiber::FiberNodeMap fiberNodes;
    FibersColors colors{dataManager, callback, fiberNodes};

    // A tractogram as the fibers manager files it: white "color" from its mappers' defaults,
    // an entry in the map and its colour commands.
    mitk::DataNode::Pointer AddTractogram(int streamlines, mitk::DataNode *parent = nullptr)
    {
      auto node = mitk::DataNode::New();
      node->SetData(SpreadBundle(streamlines));
      node->SetColor(1.f, 1.f, 1.f);
      dataManager.AddNode(node, parent);
      // The bundle is recorded in the node's map entry, as the fibers manager does when it files a
      // tractogram.
      fiberNodes[node].mapperData.bundle = BundleOf(node);
      // Installs the "color" and "ColorType" handlers. The first test shows that "ColorType" is
      // left at -1 right after.
      colors.SetFibersActions(node);
      return node;
    }

    // An anatomy with the properties images get by default.
    mitk::DataNode::Pointer MakeAnatomy()
    {
      auto node = mitk::DataNode::New();
      node->SetData(AnatomyImage());
      // A window of 0..30 spans all voxel values, so grey maps value 0 to 0 and value 10 to 10 /
      // 30 × 255 = 85.
      SetWindow(node, 0, 30);
      // Images carry a lookup-table property. One test modifies it to show that a new table
      // recolours bundles.
      node->SetProperty("LookupTable", mitk::LookupTableProperty::New(mitk::LookupTable::New()));
      dataManager.AddNode(node, nullptr);
      return node;
    }

    // Whether a change of the anatomy's level window recolours the bundle now.
    static bool Recolored(const mitk::FilteredFiberBundle *bundle, const std::function<void()> &change)
    {
      // Compares the colour array's modification time before and after the change. A greater time
      // means the bundle wrote colours during the call itself.
      const auto before = bundle->GetFiberColors()->GetMTime();
      change();
      return bundle->GetFiberColors()->GetMTime() > before;
    }
  };
} // namespace

TEST_F(FibersColorsTest, TractogramTriggersApplyTheirCodeAndPutTheOtherToIdle)
{
  auto node = AddTractogram(3);
  mitk::FilteredFiberBundle *bundle = BundleOf(node);
  // Freshly filed, the node's "ColorType" is already idle.
  EXPECT_EQ(IntProperty(node, "ColorType"), -1) << "added idle";

  // a uniform colour
  node->SetColor(0.2f, 0.4f, 0.6f);
  EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_UNIFORM);
  // 0.2, 0.4 and 0.6 times 255 give 51, 102 and 153, with full alpha.
  EXPECT_EQ(ColorOf(bundle, 3), (Rgba{51, 102, 153, 255}));
  EXPECT_EQ(IntProperty(node, "ColorType"), -1);
  EXPECT_EQ(ColorProperty(node), (std::array<float, 3>{0.2f, 0.4f, 0.6f}));

  // a code: end points
  node->SetIntProperty("ColorType", 1);
  EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_END_POINTS);
  EXPECT_EQ(IntProperty(node, "ColorType"), 1);
  // Applying a code writes -1 into "color", so the earlier uniform colour no longer reads as
  // requested.
  EXPECT_EQ(ColorProperty(node), (std::array<float, 3>{-1.f, -1.f, -1.f}));
  // Kept to show that the idle writes below leave these colours untouched.
  const Rgba endPoints = ColorOf(bundle, 3);

  // idle values change nothing
  node->SetColor(-1.f, 0.5f, 0.5f);
  // A colour with a negative component and a "ColorType" of -1 are both idle values, so the
  // end-point colouring stays.
  node->SetIntProperty("ColorType", -1);
  EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_END_POINTS);
  EXPECT_EQ(ColorOf(bundle, 3), endPoints);

  // back to local direction
  node->SetIntProperty("ColorType", 0);
  // Code 0 is local direction, and the code stays recorded on the node.
  EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION);
  EXPECT_EQ(IntProperty(node, "ColorType"), 0);
}

TEST_F(FibersColorsTest, CodesThatNameNoColouringAreIgnoredAndFromTheAnatomyNeedsOne)
{
  auto node = AddTractogram(3);
  mitk::FilteredFiberBundle *bundle = BundleOf(node);
  // Starts from end points, so ignored codes have a coloring to leave in place.
  node->SetIntProperty("ColorType", 1);
  const Rgba endPoints = ColorOf(bundle, 1);

  // unknown codes: the colours and the recorded code stay, the trigger shows the code applied
  for (int code : {2, 5, 7, -2, 1000})
  {
    SCOPED_TRACE(code);
    // Codes 2, 5, 7, -2 and 1000 name no colouring, and the handler puts the recorded code 1 back.
    node->SetIntProperty("ColorType", code);
    EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_END_POINTS);
    EXPECT_EQ(ColorOf(bundle, 1), endPoints);
    EXPECT_EQ(IntProperty(node, "ColorType"), 1);
  }
  // after a uniform colour from "color" the trigger goes back to idle
  node->SetColor(0.f, 1.f, 0.f);
  // With the node coloured uniformly, an unknown code has no code to put back and writes -1.
  node->SetIntProperty("ColorType", 9);
  EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_UNIFORM);
  EXPECT_EQ(IntProperty(node, "ColorType"), -1);
  EXPECT_EQ(ColorProperty(node), (std::array<float, 3>{0.f, 1.f, 0.f}));
  // and directly
  colors.UpdateColorCoding(node, static_cast<Coloring>(2));
  // UpdateColorCoding called with the unnamed value 2 leaves the uniform colouring in place as
  // well.
  EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_UNIFORM);

  // from the anatomy without one: by local direction, and the trigger says so
  node->SetIntProperty("ColorType", 3);
  // Code 3 without an anatomy falls back to local direction and rewrites the trigger to 0.
  EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION);
  EXPECT_EQ(IntProperty(node, "ColorType"), 0);

  // with one: grey values (the first point lies in the voxel of value 0)
  auto anatomy = MakeAnatomy();
  colors.SetAnat(anatomy);
  node->SetIntProperty("ColorType", 3);
  // Once FibersColors knows an anatomy, code 3 applies and stays recorded.
  EXPECT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY);
  EXPECT_EQ(IntProperty(node, "ColorType"), 3);
  // Point 0 is (10, 0, 0), in a voxel of value 0, which the 0..30 window maps to black.
  EXPECT_EQ(ColorOf(bundle, 0), (Rgba{0, 0, 0, 255}));
}

TEST_F(FibersColorsTest, TractsCategoryHandsEachRequestToItsDirectChildrenAndGoesIdle)
{
  // A bare node serves as the tracts category. Its children are filed below it before
  // SetTractsCategoryActions is installed.
  auto category = mitk::DataNode::New();
  dataManager.AddNode(category, nullptr);
  auto first = AddTractogram(2, category);
  auto second = AddTractogram(3, category);
  // a tract group below a tractogram is no direct child
  auto group = mitk::DataNode::New();
  // The group starts idle with its own grey, so the test can see that category requests leave it
  // alone.
  group->SetIntProperty("ColorType", -1);
  group->SetColor(0.5f, 0.5f, 0.5f);
  dataManager.AddNode(group, first);
  colors.SetTractsCategoryActions(category);

  // After every request the category's three triggers must read idle: "ShuffleColor" 0, a -1
  // colour and "ColorType" -1.
  const auto expectIdle = [&]
  {
    EXPECT_EQ(IntProperty(category, "ShuffleColor"), 0);
    EXPECT_EQ(ColorProperty(category), (std::array<float, 3>{-1.f, -1.f, -1.f}));
    EXPECT_EQ(IntProperty(category, "ColorType"), -1);
  };
  expectIdle();

  // the first request for white is a change like any other, also for a child whose "color" is
  // white already (the second, from its mappers' defaults, coloured by local direction)
  first->SetIntProperty("ColorType", 1);
  // second was never given a code, so it still has its default local-direction colouring while its
  // "color" holds white.
  ASSERT_EQ(BundleOf(second)->GetColoring(), mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION);
  category->SetColor(1.f, 1.f, 1.f);
  for (const auto &child : {first, second})
  {
    // Each child ends uniformly white, with 255 on every channel.
    EXPECT_EQ(BundleOf(child)->GetColoring(), mitk::FilteredFiberBundle::COLOR_UNIFORM);
    EXPECT_EQ(ColorOf(BundleOf(child), 1), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(ColorProperty(child), (std::array<float, 3>{1.f, 1.f, 1.f}));
  }
  expectIdle();

  // Code 1 on the category applies end points to both tractograms.
  category->SetIntProperty("ColorType", 1);
  for (const auto &child : {first, second})
  {
    EXPECT_EQ(BundleOf(child)->GetColoring(), mitk::FilteredFiberBundle::COLOR_END_POINTS);
    EXPECT_EQ(IntProperty(child, "ColorType"), 1);
  }
  // The group below first keeps its idle code and its grey: only direct children are reached.
  EXPECT_EQ(IntProperty(group, "ColorType"), -1);
  EXPECT_EQ(ColorProperty(group), (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
  expectIdle();

  // an unknown code reaches no child
  category->SetIntProperty("ColorType", 7);
  // first still records code 1.
  EXPECT_EQ(IntProperty(first, "ColorType"), 1);
  expectIdle();

  // any non-zero shuffle: distinct new colours, each child coloured uniformly
  Zelto::Color::Seed(3);
  // A shuffle of 2 gives each child its own uniform colour and an idle "ColorType".
  category->SetIntProperty("ShuffleColor", 2);
  const auto firstColor = ColorProperty(first);
  const auto secondColor = ColorProperty(second);
  EXPECT_NE(firstColor, secondColor);
  // A non-negative red shows a real colour rather than the idle -1.
  EXPECT_GE(firstColor[0], 0.f);
  for (const auto &child : {first, second})
  {
    EXPECT_EQ(BundleOf(child)->GetColoring(), mitk::FilteredFiberBundle::COLOR_UNIFORM);
    EXPECT_EQ(IntProperty(child, "ColorType"), -1);
  }
  // The bundle's red byte is the float colour scaled by 255 and rounded: 0.5 would give 128.
  EXPECT_EQ(ColorOf(BundleOf(first), 0)[0], static_cast<int>(firstColor[0] * 255.f + 0.5f));
  EXPECT_EQ(ColorProperty(group), (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
  expectIdle();
}

TEST_F(FibersColorsTest, RoisShuffleTakesEveryChildOrOnlyTheMasksWithoutRunningTheirCommands)
{
  auto category = mitk::DataNode::New();
  // The category carries a code and a colour of its own, so the test can show that a shuffle
  // leaves them.
  category->SetIntProperty("ColorType", 5);
  category->SetColor(0.3f, 0.3f, 0.3f);
  dataManager.AddNode(category, nullptr);

  auto mask = mitk::DataNode::New();
  mask->SetData(AnatomyImage());
  // Only this image is flagged binary, and it is the one a shuffle of 2 recolours.
  mask->SetBoolProperty("binary", true);
  auto image = mitk::DataNode::New();
  image->SetData(AnatomyImage());
  auto surface = mitk::DataNode::New();
  surface->SetData(mitk::Surface::New());
  // The surface shows scalars and has code 4, so a run of its own colour handlers would be
  // visible.
  surface->SetBoolProperty("scalar visibility", true);
  surface->SetIntProperty("ColorType", 4);
  for (const auto &node : {mask, image, surface})
  {
    node->SetColor(0.5f, 0.5f, 0.5f);
    dataManager.AddNode(node, category);
  }
  // Surface handlers are installed as a separate SurfaceColors over the same members; the
  // category's shuffle must not set them off.
  Zelto::Fiber::SurfaceColors surfaceColors(dataManager, callback, fiberNodes);
  surfaceColors.SetSurfaceActions(surface);
  colors.SetROIsCategoryActions(category);
  EXPECT_EQ(IntProperty(category, "ShuffleColor"), 0);

  const std::array<float, 3> grey = {0.5f, 0.5f, 0.5f};
  // Shuffle 2 takes only the binary mask. The plain image and the surface keep their grey, and the
  // trigger returns to 0.
  category->SetIntProperty("ShuffleColor", 2);
  EXPECT_NE(ColorProperty(mask), grey);
  EXPECT_EQ(ColorProperty(image), grey);
  EXPECT_EQ(ColorProperty(surface), grey);
  EXPECT_EQ(IntProperty(category, "ShuffleColor"), 0);

  // Shuffle 1 takes every child, the mask included.
  category->SetIntProperty("ShuffleColor", 1);
  EXPECT_NE(ColorProperty(image), grey);
  EXPECT_NE(ColorProperty(surface), grey);
  EXPECT_EQ(IntProperty(category, "ShuffleColor"), 0);
  // the surface's own command did not run; the category keeps its other properties
  bool scalars = false;
  // Scalar visibility still true and code 4 kept: the surface's colour changed without its
  // handlers running.
  EXPECT_TRUE(surface->GetBoolProperty("scalar visibility", scalars) && scalars);
  EXPECT_EQ(IntProperty(surface, "ColorType"), 4);
  EXPECT_EQ(IntProperty(category, "ColorType"), 5);
  EXPECT_EQ(ColorProperty(category), (std::array<float, 3>{0.3f, 0.3f, 0.3f}));

  // a colour set on the surface itself switches its scalar colouring off
  surface->SetColor(0.1f, 0.2f, 0.3f);
  // Written on the surface itself, the colour goes through its handlers, which switch scalars off
  // and set its code idle.
  EXPECT_TRUE(surface->GetBoolProperty("scalar visibility", scalars) && !scalars);
  EXPECT_EQ(IntProperty(surface, "ColorType"), -1);
}

TEST_F(FibersColorsTest, FollowsTheLevelWindowDuringAChangeUpToTheLimitAndAtItsEndAbove)
{
  auto anatomy = MakeAnatomy();
  colors.SetAnat(anatomy);
  // Starts true, so the read below shows the property was written false.
  bool ended = true;

  struct Case
  {
    int streamlines;
    bool duringChange;
    bool atItsEnd;
  };
  // Bundles of up to 5000 streamlines are recoloured at each window change. From 5001 on, they are
  // recoloured only when "LevelWindowChangeEnded" turns true.
  const Case cases[] = {{4000, true, false}, {5000, true, false}, {5001, false, true}, {6000, false, true}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.streamlines);
    auto node = AddTractogram(c.streamlines);
    mitk::FilteredFiberBundle *bundle = BundleOf(node);
    // Requesting anatomy colours sets the anatomy's "LevelWindowChangeEnded" to false, the state
    // in which window changes arrive.
    node->SetIntProperty("ColorType", 3);
    ASSERT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY);
    EXPECT_TRUE(anatomy->GetBoolProperty("LevelWindowChangeEnded", ended));
    EXPECT_FALSE(ended);

    // First a window change while the change has not ended, then the end of the change with the
    // window unchanged.
    EXPECT_EQ(Recolored(bundle, [&] { SetWindow(anatomy, 10, 20); }), c.duringChange);
    EXPECT_EQ(Recolored(bundle, [&] { anatomy->SetBoolProperty("LevelWindowChangeEnded", true); }), c.atItsEnd);
    // Set back to false, so the next window change counts as under way again.
    anatomy->SetBoolProperty("LevelWindowChangeEnded", false);
    // whichever way it follows, it ends with the grey values of the last window: the end of
    // streamline 1, (12, 2, 0.5), lies in a voxel of value 10
    SetWindow(anatomy, 0, 30);
    // The window goes back to 0..30 and runs through a full change cycle, so either kind of bundle
    // has followed it.
    anatomy->SetBoolProperty("LevelWindowChangeEnded", true);
    anatomy->SetBoolProperty("LevelWindowChangeEnded", false);
    // Value 10 in a 0..30 window: 10 / 30 × 255 = 85 on each colour channel.
    EXPECT_EQ(ColorOf(bundle, 3), (Rgba{85, 85, 85, 255}));

    // FiberDeleted drops the node's commands before its map entry and the node go, so the next
    // case's bundle is the only one following the anatomy.
    colors.FiberDeleted(node);
    fiberNodes.Remove(node);
    dataManager.RemoveNode(node);
  }
}

TEST_F(FibersColorsTest, LevelWindowCommandsBelongToEachTractogramAndGoWithItsCodeItsRemovalOrTheAnatomy)
{
  auto anatomy = MakeAnatomy();
  colors.SetAnat(anatomy);
  auto first = AddTractogram(10);
  auto second = AddTractogram(20);
  auto third = AddTractogram(30);
  // All three are coloured from the anatomy, each with its own level-window commands.
  for (const auto &node : {first, second, third})
    node->SetIntProperty("ColorType", 3);
  mitk::FilteredFiberBundle *firstBundle = BundleOf(first);
  mitk::FilteredFiberBundle *secondBundle = BundleOf(second);
  mitk::FilteredFiberBundle *thirdBundle = BundleOf(third);

  // removing one leaves the others following
  colors.FiberDeleted(first);
  fiberNodes.Remove(first);
  dataManager.RemoveNode(first);
  // The removed bundle no longer changes, while the other two still follow; each window differs
  // from the one before, so each is a change.
  EXPECT_FALSE(Recolored(firstBundle, [&] { SetWindow(anatomy, 10, 20); }));
  EXPECT_TRUE(Recolored(secondBundle, [&] { SetWindow(anatomy, 0, 20); }));
  EXPECT_TRUE(Recolored(thirdBundle, [&] { SetWindow(anatomy, 0, 10); }));

  // another code: its colours are no longer replaced by grey values
  second->SetIntProperty("ColorType", 1);
  // Code 1 replaces the anatomy colours with end points; later windows must leave these bytes
  // alone.
  const Rgba endPoints = ColorOf(secondBundle, 1);
  EXPECT_FALSE(Recolored(secondBundle, [&] { SetWindow(anatomy, 10, 30); }));
  EXPECT_EQ(secondBundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_END_POINTS);
  EXPECT_EQ(ColorOf(secondBundle, 1), endPoints);
  // third still follows, so only second's commands were withdrawn.
  EXPECT_TRUE(Recolored(thirdBundle, [&] { SetWindow(anatomy, 0, 30); }));
  // and back to the anatomy: it follows again
  second->SetIntProperty("ColorType", 3);
  // Code 3 again reinstalls second's commands.
  EXPECT_TRUE(Recolored(secondBundle, [&] { SetWindow(anatomy, 10, 20); }));
  // colours given by other means than these commands are kept as well
  auto values = vtkSmartPointer<vtkFloatArray>::New();
  for (int i = 0; i < 20; ++i)
    values->InsertNextValue(static_cast<float>(i));
  // One value for each of second's 20 streamlines gives custom colours, applied outside
  // FibersColors.
  secondBundle->ColorFibersByArray(values);
  const Rgba custom = ColorOf(secondBundle, 1);
  SetWindow(anatomy, 0, 25);
  // A full change cycle with a new window: the custom colouring and its bytes survive it.
  anatomy->SetBoolProperty("LevelWindowChangeEnded", true);
  EXPECT_EQ(secondBundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_CUSTOM);
  EXPECT_EQ(ColorOf(secondBundle, 1), custom);
  anatomy->SetBoolProperty("LevelWindowChangeEnded", false);
  // Writing -1 and then 3 makes the request a change again and puts second back on anatomy
  // colours.
  second->SetIntProperty("ColorType", -1);
  second->SetIntProperty("ColorType", 3);

  // a new anatomy: every tractogram coloured from the anatomy now follows the new one alone
  auto other = MakeAnatomy();
  // SetAnat recolours at once from the new anatomy.
  EXPECT_TRUE(Recolored(thirdBundle, [&] { colors.SetAnat(other); }));
  EXPECT_EQ(thirdBundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY);
  // The former anatomy's windows are no longer followed.
  EXPECT_FALSE(Recolored(thirdBundle, [&] { SetWindow(anatomy, 0, 30); }));
  EXPECT_TRUE(Recolored(thirdBundle, [&] { SetWindow(other, 5, 25); }));
  // second follows the new anatomy too, because it was coloured from the anatomy when the anatomy
  // was set.
  EXPECT_TRUE(Recolored(secondBundle, [&] { SetWindow(other, 10, 30); }));

  // a new lookup table recolours them from the anatomy
  EXPECT_TRUE(Recolored(thirdBundle, [&] { other->GetProperty("LookupTable")->Modified(); }));

  // a tractogram with another code is left alone; without anatomy the others go to local direction
  auto uniform = AddTractogram(5);
  // uniform is coloured blue before the anatomy goes, so it must be left out of the fall-back.
  uniform->SetColor(0.f, 0.f, 1.f);
  // Without an anatomy, both anatomy-coloured bundles go to local direction, and windows of the
  // former anatomy change nothing.
  colors.SetAnat(nullptr);
  EXPECT_EQ(secondBundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION);
  EXPECT_EQ(thirdBundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION);
  EXPECT_EQ(BundleOf(uniform)->GetColoring(), mitk::FilteredFiberBundle::COLOR_UNIFORM);
  EXPECT_EQ(ColorOf(BundleOf(uniform), 0), (Rgba{0, 0, 255, 255}));
  EXPECT_FALSE(Recolored(thirdBundle, [&] { SetWindow(other, 10, 20); }));
}

TEST_F(FibersColorsTest, ACutTakesTheColouringOfItsSource)
{
  auto uniform = AddTractogram(3);
  uniform->SetColor(0.f, 1.f, 0.f);
  auto cut = mitk::DataNode::New();
  cut->SetData(SpreadBundle(2));
  // SetColorsAfterCut takes the source node, its bundle and the new node; the cut node here is
  // never added to the storage.
  colors.SetColorsAfterCut(uniform, BundleOf(uniform), cut);
  EXPECT_EQ(BundleOf(cut)->GetColoring(), mitk::FilteredFiberBundle::COLOR_UNIFORM);
  EXPECT_EQ(ColorProperty(cut), (std::array<float, 3>{0.f, 1.f, 0.f}));
  EXPECT_EQ(ColorOf(BundleOf(cut), 1), (Rgba{0, 255, 0, 255}));

  auto endPoints = AddTractogram(3);
  endPoints->SetIntProperty("ColorType", 1);
  auto cut2 = mitk::DataNode::New();
  cut2->SetData(SpreadBundle(2));
  colors.SetColorsAfterCut(endPoints, BundleOf(endPoints), cut2);
  // An end-point source gives an end-point cut, and no "color" is written on the cut node.
  EXPECT_EQ(BundleOf(cut2)->GetColoring(), mitk::FilteredFiberBundle::COLOR_END_POINTS);
  EXPECT_EQ(cut2->GetProperty("color"), nullptr);
}

TEST(GetInitialColorTest, StartsFromTheNodesColourOrTheGroupsUniformColour)
{
  // Builds a node with a colour; negative values stand for the idle -1.
  const auto node = [](float r, float g, float b)
  {
    auto n = mitk::DataNode::New();
    n->SetColor(r, g, b);
    return n;
  };
  const QColor white(255, 255, 255, 255);
  // White comes back for an idle colour, a node without a colour, a null node, and a "color" that
  // holds an integer.
  EXPECT_EQ(Zelto::Fiber::GetInitialColor(node(-1.f, -1.f, -1.f)), white);
  EXPECT_EQ(Zelto::Fiber::GetInitialColor(node(0.f, 1.f, 0.f)), QColor(0, 255, 0));
  EXPECT_EQ(Zelto::Fiber::GetInitialColor(mitk::DataNode::New()), white);
  EXPECT_EQ(Zelto::Fiber::GetInitialColor(nullptr), white);
  auto notAColour = mitk::DataNode::New();
  notAColour->SetIntProperty("color", 3);
  EXPECT_EQ(Zelto::Fiber::GetInitialColor(notAColour), white);

  auto group = mitk::DataNode::New();
  // A group without "uniformColor" leaves the node's colour in force; a group with one overrides
  // the node, idle or not.
  EXPECT_EQ(Zelto::Fiber::GetInitialColor(node(0.f, 1.f, 0.f), group), QColor(0, 255, 0));
  group->SetProperty("uniformColor", mitk::ColorProperty::New(0.f, 0.f, 1.f));
  EXPECT_EQ(Zelto::Fiber::GetInitialColor(node(0.f, 1.f, 0.f), group), QColor(0, 0, 255));
  EXPECT_EQ(Zelto::Fiber::GetInitialColor(node(-1.f, -1.f, -1.f), group), QColor(0, 0, 255));
}
