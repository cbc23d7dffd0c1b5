// The colour actions run on a storage filed by the fibers manager: colour codes on tractograms and
// on the "Tracts" category, shuffled colours, the masks' shuffle, the uniform colour with the
// colour dialog answered or cancelled, and colourings asked for again after other roads changed
// them.

#include "ActionTestFixture.h"

#include <ColorActions.h>

#include <mitkFilteredFiberBundle.h>

#include <vtkFloatArray.h>
#include <vtkSmartPointer.h>

#include <memory>
#include <set>

namespace
{
  using namespace ActionTest;
  using Coloring = mitk::FilteredFiberBundle::Coloring;
  // The colour a node's "color" property holds when no uniform colour governs it: the tests expect
  // it on tractograms after a colour code and on the "Tracts" category at all times, and compare
  // it with ColorOf as three floats.
  const std::array<float, 3> Idle{-1.f, -1.f, -1.f};

  // Runs each action on the fixture's storage, whose nodes the fibers manager files; `dialogs`
  // records every message box and colour dialog an action opens, and supplies the colour dialog's
  // answer.
  class ColorActionsTest : public ManagedStorageTest
  {
  protected:
    // A tractogram in uniform colouring, as after a uniform colour.
    mitk::DataNode::Pointer UniformTractogram(const std::string &name, const QColor &color)
    {
      // SetColor alone is expected to switch the bundle to uniform colouring; EXPECT rather than
      // ASSERT, so a wrong colouring is reported and the calling test still goes on.
      auto node = Tractogram(name);
      SetColor(node, color);
      EXPECT_EQ(BundleOf(node)->GetColoring(), mitk::FilteredFiberBundle::COLOR_UNIFORM);
      return node;
    }

    // A new action for every call, given the storage before Run, so no state of an earlier run
    // carries over into the next one.
    template <typename Action>
    void Run(const QList<mitk::DataNode::Pointer> &selection)
    {
      Action action;
      action.SetDataStorage(storage);
      action.Run(selection);
    }
  };

  // Codes 0 and 1 choose local direction and end points; every other code falls to the default,
  // from the anatomy. The cases pass 3 for it, and the test checks that GetColoring returns the
  // code it was made from, so the from-anatomy action must report 3.
  std::unique_ptr<ColorAbstractAction> MakeCodeAction(int code)
  {
    switch (code)
    {
      case 0:
        return std::make_unique<ColorLocalAction>();
      case 1:
        return std::make_unique<ColorEndPointsAction>();
      default:
        return std::make_unique<ColorFromAnatomyAction>();
    }
  }
} // namespace

TEST_F(ColorActionsTest, ColourCodesOnTractogramsAndOnTheTractsCategory)
{
  struct Case
  {
    int code;
    bool onCategory;
    Coloring expected;
  };
  // Each colour code runs twice: once on tractograms A and C, leaving B between them unselected,
  // and once on the "Tracts" category alone, which is expected to reach all three.
  const Case cases[] = {
    {0, false, mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION},
    {1, false, mitk::FilteredFiberBundle::COLOR_END_POINTS},
    {3, false, mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY},
    {0, true, mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION},
    {1, true, mitk::FilteredFiberBundle::COLOR_END_POINTS},
    {3, true, mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY},
  };
  auto anatomy = Add("anatomy", MakeImage<short>(100));
  // The colour from the anatomy needs a reference anatomy; without one the action changes nothing,
  // as the next test shows.
  manager->SetAnat(anatomy, dynamic_cast<mitk::Image *>(anatomy->GetData()));
  std::vector<mitk::DataNode::Pointer> tractograms;
  for (const char *name : {"A", "B", "C"})
    tractograms.push_back(UniformTractogram(name, Qt::red));

  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::to_string(c.code) + (c.onCategory ? " on the category" : " on two tractograms"));
    // Each case starts from the same uniform colour, so a colouring left by the previous case
    // cannot make this one pass.
    for (const auto &node : tractograms)
      SetColor(node, QColor(10, 20, 30));
    const QList<mitk::DataNode::Pointer> selection =
      c.onCategory ? QList<mitk::DataNode::Pointer>{TractsNode()}
                   : QList<mitk::DataNode::Pointer>{tractograms[0], tractograms[2]};

    auto action = MakeCodeAction(c.code);
    EXPECT_EQ(action->GetColoring(), c.code);
    action->SetDataStorage(storage);
    action->Run(selection);

    for (std::size_t i = 0; i < tractograms.size(); ++i)
    {
      // For example in the case {1, false}, A (i = 0) and C (i = 2) get end points, ColorType 1
      // and the idle colour, while B (i = 1) keeps uniform colouring, ColorType -1 and (10, 20,
      // 30).
      const bool coloured = c.onCategory || i != 1;
      const Coloring expected = coloured ? c.expected : mitk::FilteredFiberBundle::COLOR_UNIFORM;
      EXPECT_EQ(BundleOf(tractograms[i])->GetColoring(), expected) << i;
      EXPECT_EQ(Int(tractograms[i], "ColorType"), coloured ? c.code : -1) << i;
      EXPECT_EQ(ColorOf(tractograms[i]), coloured ? Idle : Rgb(QColor(10, 20, 30))) << i;
    }
    // The colour code is applied to the tractograms below the category; the category's own request
    // properties are expected to be back at their idle values afterwards.
    EXPECT_EQ(Int(TractsNode(), "ColorType"), -1);
    EXPECT_EQ(ColorOf(TractsNode()), Idle);
    EXPECT_EQ(Int(TractsNode(), "ShuffleColor"), 0);
  }
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ColorActionsTest, ColourFromAnatomyWithoutAnAnatomyChangesNothing)
{
  auto tractogram = UniformTractogram("A", Qt::green);
  ColorFromAnatomyAction action;
  EXPECT_TRUE(action.NeedAnat());
  action.SetDataStorage(storage);
  action.Run({tractogram});
  EXPECT_EQ(BundleOf(tractogram)->GetColoring(), mitk::FilteredFiberBundle::COLOR_UNIFORM);
  EXPECT_EQ(Int(tractogram, "ColorType"), -1);
  EXPECT_EQ(ColorOf(tractogram), Rgb(Qt::green));

  // without a storage there is no anatomy either; nothing is read from a missing storage
  ColorFromAnatomyAction unset;
  unset.Run({tractogram});
  EXPECT_EQ(BundleOf(tractogram)->GetColoring(), mitk::FilteredFiberBundle::COLOR_UNIFORM);
}

TEST_F(ColorActionsTest, ShuffleGivesDistinctColoursToTractogramsAndRegionsAndSkipsCategories)
{
  auto a = UniformTractogram("A", Qt::gray);
  auto b = UniformTractogram("B", Qt::gray);
  auto c = Tractogram("C");
  auto cuboid = Add("cube", MakeCuboid({0, 0, 0}, {1, 1, 1}));
  auto anatomy = Add("anatomy", MakeImage<short>(100));
  SetColor(cuboid, Qt::gray);
  SetColor(anatomy, Qt::gray);
  SetColor(c, Qt::gray);

  // two tractograms, a selection object, an image and the category together
  Run<ColorShuffleAction>({a, TractsNode(), cuboid, anatomy, b});
  // A set of three colours has size 3 only when the two tractograms and the cuboid all got
  // different colours.
  std::set<std::array<float, 3>> colours{ColorOf(a), ColorOf(b), ColorOf(cuboid)};
  EXPECT_EQ(colours.size(), 3u);
  EXPECT_EQ(colours.count(Rgb(Qt::gray)), 0u);
  for (const auto &node : {a, b})
  {
    EXPECT_EQ(BundleOf(node)->GetColoring(), mitk::FilteredFiberBundle::COLOR_UNIFORM);
    EXPECT_EQ(Int(node, "ColorType"), -1);
  }
  // Images and categories in the selection are passed over by the shuffle, so the anatomy keeps
  // its grey.
  EXPECT_EQ(ColorOf(anatomy), Rgb(Qt::gray));
  EXPECT_EQ(ColorOf(c), Rgb(Qt::gray)) << "the category was skipped, its children keep their colours";
  EXPECT_EQ(Int(TractsNode(), "ShuffleColor"), 0);

  // one selection object alone gets a new colour of its own
  const auto before = ColorOf(cuboid);
  Run<ColorShuffleAction>({cuboid});
  EXPECT_NE(ColorOf(cuboid), before);

  // the category alone: its command recolours every tractogram below it
  Run<ColorShuffleAction>({TractsNode()});
  colours = {ColorOf(a), ColorOf(b), ColorOf(c)};
  EXPECT_EQ(colours.size(), 3u);
  EXPECT_EQ(BundleOf(c)->GetColoring(), mitk::FilteredFiberBundle::COLOR_UNIFORM);
  EXPECT_EQ(Int(TractsNode(), "ShuffleColor"), 0);
  EXPECT_EQ(ColorOf(TractsNode()), Idle);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ColorActionsTest, ShuffleMasksRecoloursOnlyTheMasksOfTheROIsCategory)
{
  auto mask = Mask("mask");
  auto cuboid = Add("cube", MakeCuboid({0, 0, 0}, {1, 1, 1}));
  SetColor(mask, Qt::white);
  SetColor(cuboid, Qt::white);

  // several nodes: refused
  Run<ColorShuffleMasksAction>({ROIsNode(), mask});
  // The refusal is a warning with only an OK button, and the mask keeps its colour.
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Warning);
  EXPECT_EQ(dialogs.boxes[0].title, "Velora");
  EXPECT_EQ(dialogs.boxes[0].text, "You must select only the ROIs node.");
  EXPECT_TRUE(dialogs.boxes[0].onlyOk);
  EXPECT_EQ(ColorOf(mask), Rgb(Qt::white));

  Run<ColorShuffleMasksAction>({ROIsNode()});
  EXPECT_NE(ColorOf(mask), Rgb(Qt::white));
  // Only the masks below the ROIs category are recoloured; the cuboid, a selection object, keeps
  // its white.
  EXPECT_EQ(ColorOf(cuboid), Rgb(Qt::white));
  EXPECT_EQ(Int(ROIsNode(), "ShuffleColor"), 0);

  // nothing selected: nothing read, nothing shown
  Run<ColorShuffleMasksAction>({});
  Run<ColorShuffleAction>({});
  // Still the one box of the refused selection: neither empty selection opened another.
  EXPECT_EQ(dialogs.boxes.size(), 1u);
}

TEST_F(ColorActionsTest, UniformColourOffersTheSharedColourAndAppliesTheAnswer)
{
  const QColor picked(0, 128, 255);
  struct Case
  {
    const char *name;
    std::vector<QColor> colours; // of the selected tractograms
    QColor offered;
    bool cancel;
  };
  // The dialog offers the colour the selected tractograms share, or opaque white when they differ;
  // a cancelled dialog keeps each tractogram's own colour.
  const Case cases[] = {
    {"one tractogram", {Qt::red}, Qt::red, false},
    {"two of the same colour", {Qt::green, Qt::green}, Qt::green, false},
    {"two of different colours", {Qt::green, Qt::red}, QColor(255, 255, 255, 255), false},
    {"cancelled", {Qt::green, Qt::red}, QColor(255, 255, 255, 255), true},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    QList<mitk::DataNode::Pointer> selection;
    for (std::size_t i = 0; i < c.colours.size(); ++i)
      selection.push_back(UniformTractogram(std::string(c.name) + std::to_string(i), c.colours[i]));
    dialogs.colorsOffered.clear();
    // An invalid QColor as the answer stands for a cancelled dialog.
    dialogs.colorAnswer = c.cancel ? QColor() : picked;

    Run<ColorUniformAction>(selection);

    ASSERT_EQ(dialogs.colorsOffered.size(), 1u);
    EXPECT_EQ(dialogs.colorsOffered[0], c.offered);
    for (int i = 0; i < selection.size(); ++i)
    {
      EXPECT_EQ(ColorOf(selection[i]), Rgb(c.cancel ? c.colours[i] : picked)) << i;
      EXPECT_EQ(BundleOf(selection[i])->GetColoring(), mitk::FilteredFiberBundle::COLOR_UNIFORM);
    }
  }
}

TEST_F(ColorActionsTest, UniformColourOnTheTractsCategoryReachesEveryTractogram)
{
  // without any tractogram below the category: no dialog
  Mask("mask");
  ASSERT_TRUE(storage->Exists(TractsNode()));
  Run<ColorUniformAction>({TractsNode()});
  EXPECT_TRUE(dialogs.colorsOffered.empty());

  auto a = UniformTractogram("A", Qt::red);
  // B gets the same red by SetColor after being created, so the dialog offers the shared red.
  auto b = Tractogram("B");
  SetColor(b, Qt::red);
  const QColor picked(200, 100, 0);
  dialogs.colorAnswer = picked;
  Run<ColorUniformAction>({TractsNode()});
  ASSERT_EQ(dialogs.colorsOffered.size(), 1u);
  EXPECT_EQ(dialogs.colorsOffered[0], QColor(Qt::red));
  for (const auto &node : {a, b})
  {
    EXPECT_EQ(ColorOf(node), Rgb(picked));
    EXPECT_EQ(BundleOf(node)->GetColoring(), mitk::FilteredFiberBundle::COLOR_UNIFORM);
  }
  // The picked colour is set on the tractograms below the category, never on the category itself,
  // which keeps the idle colour.
  EXPECT_EQ(ColorOf(TractsNode()), Idle);
}

TEST_F(ColorActionsTest, UniformColourOnATractGroupStartsFromTheGroupOrItsTractogram)
{
  auto tractogram = UniformTractogram("T", Qt::yellow);
  auto region = Add("cube", MakeCuboid({0, 0.5, 0.5}, {11, 1, 1}));
  mitk::DataNode *group = CreateGroup(tractogram, region);
  ASSERT_NE(group, nullptr);
  // Without "uniformColor" the group's dialog starts from its tractogram's colour, yellow, as the
  // first case expects.
  group->GetPropertyList()->DeleteProperty("uniformColor");

  // A group that lost its tractogram starts from its own colour.
  auto orphan = mitk::DataNode::New();
  orphan->SetName("orphan");
  // Marks the node as a tract group although it was never derived from a tractogram.
  orphan->SetStringProperty(Zelto::Fiber::GroupPropertyName, Zelto::Fiber::TractGroupName);
  SetColor(orphan, Qt::cyan);
  storage->Add(orphan);

  struct Case
  {
    const char *name;
    mitk::DataNode *node;
    bool withUniformColor;
    QColor offered;
  };
  const Case cases[] = {
    {"group without its own colour", group, false, Qt::yellow},
    {"group with its own colour", group, true, Qt::magenta},
    {"group without a tractogram", orphan, false, Qt::cyan},
  };
  const QColor picked(1, 2, 3);
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    // The cases run in order on the same group: the second one gives it "uniformColor" magenta,
    // which the dialog then offers instead of the tractogram's yellow.
    if (c.withUniformColor)
      SetColor(c.node, Qt::magenta, "uniformColor");
    dialogs.colorsOffered.clear();
    dialogs.colorAnswer = picked;
    Run<ColorUniformAction>({c.node});
    ASSERT_EQ(dialogs.colorsOffered.size(), 1u);
    EXPECT_EQ(dialogs.colorsOffered[0], c.offered);
    EXPECT_EQ(ColorOf(c.node), Rgb(picked));
  }
  EXPECT_EQ(ColorOf(tractogram), Rgb(Qt::yellow)) << "the group's colour stays on the group";
}

// A tractogram's triggers keep the colouring applied last. When the colouring changes by another
// road (colours given per streamline, as from a text file; the anatomy removed, which turns
// colours from the anatomy to local direction), asking again for the colouring that was there
// before applies it.
TEST_F(ColorActionsTest, AColouringAskedForAgainAfterAnotherRoadIsApplied)
{
  // Four values from 0 to 0.75 colour the streamlines through an array, which puts the bundle in
  // custom colouring, a road other than the colour actions.
  auto byValues = [](mitk::DataNode *node)
  {
    auto values = vtkSmartPointer<vtkFloatArray>::New();
    for (int i = 0; i < 4; ++i)
      values->InsertNextValue(0.25f * static_cast<float>(i));
    BundleOf(node)->ColorFibersByArray(values);
    ASSERT_EQ(BundleOf(node)->GetColoring(), mitk::FilteredFiberBundle::COLOR_CUSTOM);
  };
  auto firstAnatomy = Add("anatomy", MakeImage<short>(100));
  auto secondAnatomy = Add("other anatomy", MakeImage<short>(50));
  auto *firstImage = dynamic_cast<mitk::Image *>(firstAnatomy->GetData());
  auto *secondImage = dynamic_cast<mitk::Image *>(secondAnatomy->GetData());
  manager->SetAnat(firstAnatomy, firstImage);

  // end points, then colours from values, then end points again
  auto endPoints = Tractogram("end points");
  Run<ColorEndPointsAction>({endPoints});
  ASSERT_EQ(BundleOf(endPoints)->GetColoring(), mitk::FilteredFiberBundle::COLOR_END_POINTS);
  byValues(endPoints);
  Run<ColorEndPointsAction>({endPoints});
  EXPECT_EQ(BundleOf(endPoints)->GetColoring(), mitk::FilteredFiberBundle::COLOR_END_POINTS);
  // 1 is the end-points code, as MakeCodeAction numbers them.
  EXPECT_EQ(Int(endPoints, "ColorType"), 1);

  // a uniform colour, then colours from values, then the colour offered accepted as it is
  auto uniform = UniformTractogram("uniform", QColor(10, 20, 30));
  byValues(uniform);
  // The answer equals the colour offered, so only the colouring changes: custom back to uniform,
  // the colour value the same.
  dialogs.colorAnswer = QColor(10, 20, 30);
  Run<ColorUniformAction>({uniform});
  ASSERT_EQ(dialogs.colorsOffered.size(), 1u);
  EXPECT_EQ(dialogs.colorsOffered[0], QColor(10, 20, 30));
  EXPECT_EQ(BundleOf(uniform)->GetColoring(), mitk::FilteredFiberBundle::COLOR_UNIFORM);
  EXPECT_EQ(ColorOf(uniform), Rgb(QColor(10, 20, 30)));
  EXPECT_EQ(Int(uniform, "ColorType"), -1);

  // colours from the anatomy, the anatomy removed (local direction), another anatomy chosen,
  // then colours from the anatomy again
  auto fromAnatomy = Tractogram("from anatomy");
  Run<ColorFromAnatomyAction>({fromAnatomy});
  ASSERT_EQ(BundleOf(fromAnatomy)->GetColoring(), mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY);
  manager->SetAnat(nullptr, nullptr);
  // Removing the reference anatomy turns colours from the anatomy into local direction, and
  // choosing another anatomy does not bring them back by itself.
  ASSERT_EQ(BundleOf(fromAnatomy)->GetColoring(), mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION);
  manager->SetAnat(secondAnatomy, secondImage);
  ASSERT_EQ(BundleOf(fromAnatomy)->GetColoring(), mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION);
  Run<ColorFromAnatomyAction>({fromAnatomy});
  EXPECT_EQ(BundleOf(fromAnatomy)->GetColoring(), mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY);
  // 3 is the from-anatomy code, as MakeCodeAction numbers them.
  EXPECT_EQ(Int(fromAnatomy, "ColorType"), 3);
  EXPECT_TRUE(dialogs.boxes.empty());
}
