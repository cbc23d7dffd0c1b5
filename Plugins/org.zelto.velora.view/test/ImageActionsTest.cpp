// The actions that make images: binary and density maps of the visible tractograms on the reference
// anatomy's grid, and masks of selection objects, with their nodes' names, properties and level
// windows, and the refusals told to the user.

#include "ActionTestFixture.h"
#include "ImageActions.h"
#include "TractDensityImage.h"

#include <Phantom.h>
#include <SurfaceConversions.h>

#include <mitkCuboid.h>
#include <mitkDialogProvider.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkImage.h>
#include <mitkLevelWindowProperty.h>
#include <mitkStandaloneDataStorage.h>

#include <vtkPolyData.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
  using Nodes = QList<mitk::DataNode::Pointer>;

  using ActionTest::RunAction;

  // The phantom that the helper and the tests draw their streamlines, anatomy and peak image from.
  const Zelto::Phantom::Data &PhantomOf60Streamlines() { return ActionTest::PhantomWith(60, 20); }

  // The phantom's streamlines first..first + count - 1, as a tractogram of their own.
  mitk::FilteredFiberBundle::Pointer Streamlines(vtkIdType first, vtkIdType count)
  {
    // A deep copy, so the bundle built here does not share its polydata with the phantom used by
    // every other call.
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->DeepCopy(PhantomOf60Streamlines().tracts);
    auto all = mitk::FilteredFiberBundle::New(polyData.GetPointer());
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    auto points = vtkSmartPointer<vtkPoints>::New();
    // Fills lines and points with every streamline of the phantom. Each cell holds indices into
    // the shared points array.
    all->ExportDataTo(lines, points, nullptr);
    auto part = vtkSmartPointer<vtkCellArray>::New();
    // Copies cells first..first + count - 1. For example, Streamlines(30, 30) takes cells 30..59
    // of the 60, and first + count must not exceed the number of cells.
    for (vtkIdType i = first; i < first + count; ++i)
    {
      vtkIdType n = 0;
      const vtkIdType *ids = nullptr;
      lines->GetCellAtId(i, n, ids);
      part->InsertNextCell(n, ids);
    }
    // The whole points array is passed on, and only the chosen cells refer into it.
    return mitk::FilteredFiberBundle::New(part, points, nullptr);
  }

  template <class TPixel>
  std::vector<TPixel> Voxels(const mitk::Image *image)
  {
    // The caller must name the image's real pixel type, because the buffer is reinterpreted
    // without a check.
    const auto *data = static_cast<const TPixel *>(image->GetData());
    // Counts the first three dimensions. For example, a 10×12×8 grid yields 960 values, which can
    // be compared with == against the ITK overload's buffer.
    return std::vector<TPixel>(data, data + image->GetDimension(0) * image->GetDimension(1) * image->GetDimension(2));
  }

  template <class TPixel>
  std::vector<TPixel> Voxels(const itk::Image<TPixel, 3> *image)
  {
    // Counts every pixel of the largest possible region, giving a flat buffer in the same layout
    // as the mitk::Image overload.
    return std::vector<TPixel>(image->GetBufferPointer(),
                               image->GetBufferPointer() + image->GetLargestPossibleRegion().GetNumberOfPixels());
  }

  // Each test gets a fresh data storage. The installed dialogs record the message boxes that the
  // actions raise, so tests read their texts from dialogs.boxes instead of waiting on a user.
  class ImageActionsTest : public testing::Test
  {
  protected:
    void SetUp() override { ActionTest::EnsureApplication(); }

    mitk::DataNode::Pointer Add(const std::string &name, mitk::BaseData *data, mitk::DataNode *parent = nullptr,
                                bool visible = true)
    {
      return ActionTest::AddNode(storage, name, data, parent, visible);
    }
    mitk::DataNode::Pointer Anatomy()
    {
      // The image is cloned so that the node owns its own copy. The "Anat" flag is what marks a
      // node as the reference anatomy, as the peak-image test shows.
      auto node = Add("anatomy", PhantomOf60Streamlines().anatomy->Clone());
      node->SetBoolProperty("Anat", true);
      return node;
    }
    mitk::DataNode::Pointer TractsCategory()
    {
      // A data-less node whose CategoryGroup makes it the Tracts category. Selecting it selects
      // its tractogram children.
      auto node = Add("Tracts", nullptr);
      node->SetStringProperty("CategoryGroup", "Tracts");
      return node;
    }

    // The nodes the actions added, in the order added.
    std::vector<mitk::DataNode *> Named(const std::string &name) const { return ActionTest::NodesNamed(storage, name); }

    mitk::StandaloneDataStorage::Pointer storage = mitk::StandaloneDataStorage::New();
    ActionTest::InstalledDialogs dialogs;
  };

  // The map an action should make of a bundle: the density map resamples its union along a spline first.
  template <class TPixel>
  std::vector<TPixel> ExpectedMap(mitk::FilteredFiberBundle::Pointer bundle, const mitk::DataNode *anatomy, bool binary)
  {
    // Works on a deep copy, because ResampleSpline would otherwise change the node's bundle and
    // break the later point-count check.
    mitk::FilteredFiberBundle::Pointer copy = bundle->GetDeepCopy();
    if (!binary)
      copy->ResampleSpline(1.0f);
    // Rasterises onto the anatomy's grid, with binary choosing between a 0/1 mask and counts.
    return Voxels(Zelto::Fiber::GetTractDensityImage<TPixel>(copy, anatomy, binary).GetPointer());
  }
} // namespace

// Binary and density maps of the selected tractograms (the hidden one adds nothing) and of the
// Tracts category's visible children: a top-level node on the anatomy's grid with the name,
// pixel type, properties and level window of its kind; the tractograms are left as they were.
TEST_F(ImageActionsTest, MapsOfTheVisibleTractograms)
{
  // The fixture's storage starts empty for every test, so this anatomy is the only reference that
  // the maps can use.
  auto anatomy = Anatomy();
  auto tracts = TractsCategory();
  auto visible = Add("visible", Streamlines(0, 30), tracts);
  // Cells 30..59 go under the category hidden. The expected maps are built from the visible bundle
  // alone, so equality below shows that the hidden tractogram adds nothing.
  auto hidden = Add("hidden", Streamlines(30, 30), tracts, false);
  // Recorded so the final check can show that neither action resampled the node's own bundle in
  // place.
  const auto pointsBefore = static_cast<mitk::FiberBundle *>(visible->GetData())->GetNumberOfPoints();
  const auto *reference = static_cast<const mitk::Image *>(anatomy->GetData());
  const auto visibleBundle = static_cast<mitk::FilteredFiberBundle *>(visible->GetData());
  const std::vector<unsigned char> binaryExpected = ExpectedMap<unsigned char>(visibleBundle, anatomy, true);
  const std::vector<float> densityExpected = ExpectedMap<float>(visibleBundle, anatomy, false);
  // Guards against an empty grid, where the equality checks below would pass trivially.
  ASSERT_FALSE(binaryExpected.empty());

  struct Case
  {
    const char *name;
    Nodes selection;
  };
  const std::vector<Case> cases = {{"two tractograms, one hidden", {visible, hidden}},
                                   {"the Tracts category", {tracts}}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    // Each case must add exactly two nodes, one per action, and raise no message box.
    const std::size_t before = storage->GetAll()->size();
    RunAction<BinaryImageAction>(storage, c.selection);
    RunAction<DensityImageAction>(storage, c.selection);
    ASSERT_EQ(storage->GetAll()->size(), before + 2);
    EXPECT_TRUE(dialogs.boxes.empty());

    // The second case adds nodes with the same names as the first, and Named returns them in the
    // order added, so back() is the newest.
    mitk::DataNode *binary = Named("Binary Map").back();
    mitk::DataNode *density = Named("Density Map").back();
    for (mitk::DataNode *node : {binary, density})
    {
      // A node with no sources sits at the top level, not under the tractograms or the category.
      EXPECT_TRUE(storage->GetSources(node)->empty());
      const auto *image = dynamic_cast<const mitk::Image *>(node->GetData());
      ASSERT_TRUE(image);
      EXPECT_EQ(image->GetDimension(), 3u);
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(image->GetDimension(i), reference->GetDimension(i));
      EXPECT_EQ(image->GetGeometry()->GetOrigin(), reference->GetGeometry()->GetOrigin());
      EXPECT_EQ(image->GetGeometry()->GetSpacing(), reference->GetGeometry()->GetSpacing());
    }
    EXPECT_EQ(binary->GetData()->GetNameOfClass(), std::string("Image"));
    EXPECT_EQ(static_cast<mitk::Image *>(binary->GetData())->GetPixelType().GetComponentTypeAsString(),
              "unsigned_char");
    EXPECT_EQ(static_cast<mitk::Image *>(density->GetData())->GetPixelType().GetComponentTypeAsString(), "float");
    EXPECT_EQ(Voxels<unsigned char>(static_cast<mitk::Image *>(binary->GetData())), binaryExpected);
    EXPECT_EQ(Voxels<float>(static_cast<mitk::Image *>(density->GetData())), densityExpected);

    // value starts as the opposite of the expected flag. If GetBoolProperty found nothing and left
    // it untouched, EXPECT_EQ would fail even if the EXPECT_TRUE were ignored.
    for (const auto &[node, flag] : {std::pair{binary, true}, std::pair{density, false}})
    {
      bool value = !flag;
      EXPECT_TRUE(node->GetBoolProperty("binary", value));
      EXPECT_EQ(value, flag);
      value = !flag;
      EXPECT_TRUE(node->GetBoolProperty("outline binary", value));
      EXPECT_EQ(value, flag);
    }
    auto *binaryWindow = dynamic_cast<mitk::LevelWindowProperty *>(binary->GetProperty("levelwindow"));
    auto *densityWindow = dynamic_cast<mitk::LevelWindowProperty *>(density->GetProperty("levelwindow"));
    ASSERT_TRUE(binaryWindow && densityWindow);
    EXPECT_EQ(binaryWindow->GetLevelWindow().GetLowerWindowBound(), 0.0);
    EXPECT_EQ(binaryWindow->GetLevelWindow().GetUpperWindowBound(), 1.0);
    // The density window spans 0 to the largest voxel. For example, if streamlines overlapped
    // three deep at most, the window would be 0..3. Requiring more than 1 shows that the density
    // map really counts overlaps rather than repeating the binary map.
    const float largest = *std::max_element(densityExpected.begin(), densityExpected.end());
    EXPECT_GT(largest, 1.0f);
    EXPECT_EQ(densityWindow->GetLevelWindow().GetLowerWindowBound(), 0.0);
    EXPECT_EQ(densityWindow->GetLevelWindow().GetUpperWindowBound(), largest);
  }
  // One binary map per case: the second run added a node rather than replacing the first.
  EXPECT_EQ(Named("Binary Map").size(), 2u);
  EXPECT_EQ(static_cast<mitk::FiberBundle *>(visible->GetData())->GetNumberOfPoints(), pointsBefore);
}

// Refusals: without a reference anatomy, or with only hidden tractograms, the user is told and no
// node is made; an empty selection does nothing.
TEST_F(ImageActionsTest, RefusalsMakeNoNode)
{
  // The hidden tractogram sits at the top level, and no anatomy exists yet for the first three
  // cases.
  auto hidden = Add("hidden", Streamlines(0, 10), nullptr, false);
  // An untransformed cuboid serves as the selection object for the mask action.
  auto cuboid = Add("cube", mitk::Cuboid::New());
  struct Case
  {
    const char *name;
    bool anatomy;
    // A std::function so that the three lambdas of different types fit one field.
    std::function<void(const Nodes &)> run;
    Nodes selection;
    std::vector<QString> texts;
  };
  const QString noAnatomy = "Can't run this action if you haven't loaded a reference anatomy.";
  const QString noFiber = "There's no visible fiber on the screen.";
  const auto binary = [this](const Nodes &nodes) { RunAction<BinaryImageAction>(storage, nodes); };
  const auto density = [this](const Nodes &nodes) { RunAction<DensityImageAction>(storage, nodes); };
  const auto mask = [this](const Nodes &nodes) { RunAction<SOToImageAction>(storage, nodes); };
  // The order matters. The anatomy is added lazily on the first case that wants it and is never
  // removed, so every no-anatomy case must come before any case that has one. An empty texts list
  // means no message box at all.
  const std::vector<Case> cases = {
    {"binary, no anatomy", false, binary, {hidden}, {noAnatomy}},
    {"density, no anatomy", false, density, {hidden}, {noAnatomy}},
    {"mask, no anatomy", false, mask, {cuboid}, {noAnatomy}},
    {"binary, hidden only", true, binary, {hidden}, {noFiber}},
    {"density, hidden only", true, density, {hidden}, {noFiber}},
    {"binary, nothing selected", true, binary, {}, {}},
    {"density, nothing selected", true, density, {}, {}},
    {"mask, nothing selected", true, mask, {}, {}},
  };
  mitk::DataNode::Pointer anatomy;
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    if (c.anatomy && !anatomy)
      anatomy = Anatomy();
    const std::size_t before = storage->GetAll()->size();
    // Cleared per case so that each case is judged only on the boxes it raised.
    dialogs.boxes.clear();
    c.run(c.selection);
    EXPECT_EQ(dialogs.Texts(), c.texts);
    // Whether the action refuses with a message or does nothing, the storage keeps the same node
    // count.
    EXPECT_EQ(storage->GetAll()->size(), before);
  }
}

// One mask per selected selection object, named after it, on the anatomy's grid, at the top level.
TEST_F(ImageActionsTest, MasksOfSelectionObjects)
{
  auto anatomy = Anatomy();
  const auto *reference = static_cast<const mitk::Image *>(anatomy->GetData());
  std::vector<mitk::DataNode::Pointer> objects;
  for (const char *name : {"first cube", "second cube"})
  {
    auto cuboid = mitk::Cuboid::New();
    mitk::Vector3D radii;
    // The two cubes get different geometry spacings, 10 and 20, so each mask must match its own
    // object rather than a shared one.
    radii.Fill(std::strcmp(name, "first cube") == 0 ? 10.0 : 20.0);
    cuboid->GetGeometry()->SetSpacing(radii);
    objects.push_back(Add(name, cuboid));
  }
  // Both objects are selected in one run, and the action must make a separate mask for each.
  RunAction<SOToImageAction>(storage, {objects[0], objects[1]});
  EXPECT_TRUE(dialogs.boxes.empty());
  for (const auto &object : objects)
  {
    SCOPED_TRACE(object->GetName());
    // Each mask is named after its object with " mask" appended, for example "first cube mask".
    const auto masks = Named(object->GetName() + " mask");
    ASSERT_EQ(masks.size(), 1u);
    EXPECT_TRUE(storage->GetSources(masks[0])->empty());
    const auto *mask = dynamic_cast<const mitk::Image *>(masks[0]->GetData());
    ASSERT_TRUE(mask);
    // The expected mask is the object's surface rasterised onto the anatomy's grid by the same
    // conversion helper.
    auto expected =
      Zelto::Surface::SurfaceToImage(reference, static_cast<const mitk::Surface *>(object->GetData()));
    const std::vector<unsigned char> voxels = Voxels<unsigned char>(mask);
    EXPECT_EQ(voxels, Voxels<unsigned char>(expected.GetPointer()));
    // At least one voxel must be 1, so the match cannot be two all-zero masks.
    EXPECT_GT(std::count(voxels.begin(), voxels.end(), 1), 0);
    // Unlike the binary map, a mask node gets no "binary" property.
    EXPECT_EQ(masks[0]->GetProperty("binary"), nullptr);
  }
}

// A peak image as the reference anatomy: binary and density maps are refused with the reason and
// make no node, masks of selection objects are made on the peak image's grid.
TEST_F(ImageActionsTest, APeakImageAsReferenceRefusesMapsButMakesMasks)
{
  // The peak image is flagged "Anat", so it is the only reference anatomy the actions can find.
  auto peaks = Add("peaks", PhantomOf60Streamlines().peaks->Clone());
  peaks->SetBoolProperty("Anat", true);
  // The tractogram is visible, so the refusal below can only come from the kind of reference, not
  // from a lack of visible fibres.
  auto tractogram = Add("T", Streamlines(0, 10));
  auto cuboid = mitk::Cuboid::New();
  mitk::Vector3D radii;
  radii.Fill(10.0);
  cuboid->GetGeometry()->SetSpacing(radii);
  auto object = Add("cube", cuboid);

  const QString refused = "Maxima image can't be used as a reference anatomy for this operation.";
  const std::function<void(const Nodes &)> binary = [this](const Nodes &nodes)
  { RunAction<BinaryImageAction>(storage, nodes); };
  const std::function<void(const Nodes &)> density = [this](const Nodes &nodes)
  { RunAction<DensityImageAction>(storage, nodes); };
  // Both map actions must give the same single refusal text and add no node.
  for (const auto &run : {binary, density})
  {
    const std::size_t before = storage->GetAll()->size();
    dialogs.boxes.clear();
    run({tractogram});
    EXPECT_EQ(dialogs.Texts(), std::vector<QString>{refused});
    EXPECT_EQ(storage->GetAll()->size(), before);
  }

  dialogs.boxes.clear();
  // The same peak reference that refused the maps is accepted for a selection-object mask, without
  // a message box.
  RunAction<SOToImageAction>(storage, {object});
  EXPECT_TRUE(dialogs.boxes.empty());
  const auto masks = Named("cube mask");
  ASSERT_EQ(masks.size(), 1u);
  const auto *mask = dynamic_cast<const mitk::Image *>(masks[0]->GetData());
  ASSERT_TRUE(mask);
  const auto *reference = static_cast<const mitk::Image *>(peaks->GetData());
  // The expected mask is rasterised onto the peak image's grid.
  auto expected = Zelto::Surface::SurfaceToImage(reference, cuboid.GetPointer());
  const std::vector<unsigned char> voxels = Voxels<unsigned char>(mask);
  EXPECT_EQ(voxels, Voxels<unsigned char>(expected.GetPointer()));
  EXPECT_GT(std::count(voxels.begin(), voxels.end(), 1), 0);
  // The axis is streamed into the failure message so that a mismatch names which dimension
  // differs.
  for (unsigned int axis = 0; axis < 3; ++axis)
    EXPECT_EQ(mask->GetDimension(axis), reference->GetDimension(axis)) << axis;
}
