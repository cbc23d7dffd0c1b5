// The dialog in which the regions of a tract group are chosen: row order, the rows' widgets, the
// preset lines used without a window, and the modal dialog itself under the offscreen platform.

#include "FiberTestApplication.h"
#include "FiberTestSupport.h"
#include <ActiveROIsDialogBox.h>

#include <mitkCuboid.h>
#include <mitkDataNode.h>
#include <mitkEllipsoid.h>
#include <mitkSurface.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
  using Zelto::Fiber::ActiveROIsDialogBox;
  using Zelto::Fiber::SelectionMode;
  using Zelto::Fiber::TractGroup;

  using ZeltoFiberTest::EnsureApplication;
  using ZeltoFiberTest::MakeLine;

  // Wraps data in a named node. The name is what the dialog's rows show and what the ordering
  // compares, and the data is the key under which the group's lines are stored.
  mitk::DataNode::Pointer Region(const std::string &name, mitk::BaseData *data)
  {
    auto node = mitk::DataNode::New();
    node->SetName(name);
    node->SetData(data);
    return node;
  }
  // Cuboids stand for regions that never need a reference anatomy. Surfaces stand for regions that
  // need one when none is given, as the case table further down checks.
  mitk::DataNode::Pointer Cuboid(const std::string &name) { return Region(name, mitk::Cuboid::New()); }
  mitk::DataNode::Pointer Surface(const std::string &name) { return Region(name, mitk::Surface::New()); }

  // Reduces nodes to their names, so orderings compare as plain string vectors and print readably
  // when they differ.
  std::vector<std::string> Names(const std::vector<mitk::DataNode *> &nodes)
  {
    std::vector<std::string> names;
    for (const mitk::DataNode *node : nodes)
      names.push_back(node->GetName());
    return names;
  }

  // Takes raw pointers without holding the nodes, so the caller's vector of smart pointers must
  // outlive the result.
  std::vector<mitk::DataNode *> Raw(const std::vector<mitk::DataNode::Pointer> &nodes)
  {
    return std::vector<mitk::DataNode *>(nodes.begin(), nodes.end());
  }

  // What the open dialog shows, read from its grid of rows.
  struct Shown
  {
    // Null when no modal dialog of this type is active; the accessors below must not be used then.
    ActiveROIsDialogBox *dialog = nullptr;
    // Row 0 holds the column headings and each later row holds one region. Columns 0 to 4 hold the
    // check box, name, colour, mode and NOT box.
    QGridLayout *rows = nullptr;

    static Shown Find()
    {
      Shown shown;
      // Only a modal dialog is found, so this works only from inside the dialog's own event loop.
      shown.dialog = qobject_cast<ActiveROIsDialogBox *>(QApplication::activeModalWidget());
      if (shown.dialog)
        shown.rows = qobject_cast<QGridLayout *>(shown.dialog->findChild<QScrollArea *>()->widget()->layout());
      return shown;
    }
    template <class W> W *At(int row, int column) const
    {
      QLayoutItem *item = rows->itemAtPosition(row, column);
      // Gives null for an empty cell or for a widget of another type, so a wrong column shows up
      // as a failing null check rather than a bad cast.
      return item ? qobject_cast<W *>(item->widget()) : nullptr;
    }
    QCheckBox *Active(int row) const { return At<QCheckBox>(row, 0); }
    QString Name(int row) const { return At<QLabel>(row, 1)->text(); }
    QComboBox *Mode(int row) const { return At<QComboBox>(row, 3); }
    QCheckBox *Not(int row) const { return At<QCheckBox>(row, 4); }
    // Clicks the first push button findChild returns, which these tests take to be the one that
    // accepts the dialog.
    void Confirm() const { dialog->findChild<QPushButton *>()->click(); }
  };

  // Runs the dialog over the group; `act` works on it once it is open.
  bool RunDialog(TractGroup &group, const std::vector<mitk::DataNode *> &regions, bool hasAnatomy,
                 const std::function<void(const Shown &)> &act)
  {
    // Stays false if the queued callback never finds the dialog, which the expectation after the
    // call reports.
    bool opened = false;
    // A zero timeout queues the callback until events are processed. The expectation after the
    // call requires it to run while GenerateDialogBox holds the dialog open.
    QTimer::singleShot(0,
                       [&]
                       {
                         const Shown shown = Shown::Find();
                         opened = shown.dialog != nullptr;
                         if (!opened)
                           return;
                         // The action may accept the dialog itself. A failed ASSERT inside it
                         // returns from this lambda only, and the dialog is then closed below.
                         act(shown);
                         // a dialog still open is closed: the user gave up
                         if (shown.dialog->isVisible())
                           shown.dialog->reject();
                       });
    ActiveROIsDialogBox dialog(nullptr);
    // The second argument is passed null here. The return value is what the confirming cases
    // compare with their expected result.
    const bool result = dialog.GenerateDialogBox(group, nullptr, regions, hasAnatomy);
    EXPECT_TRUE(opened);
    return result;
  }

  class ActiveROIsDialogBoxTest : public ::testing::Test
  {
  protected:
    // Every widget needs an application object, so one is ensured once before any test of the
    // suite runs.
    static void SetUpTestSuite() { EnsureApplication(); }
  };
} // namespace

TEST_F(ActiveROIsDialogBoxTest, RowsAreSortedByNameWithSurfacesNeedingAnAnatomyLast)
{
  // Three cuboids with mixed-case names and one surface whose name alone would not put it last.
  const std::vector<mitk::DataNode::Pointer> regions = {Cuboid("b"), Cuboid("A"), Cuboid("c"), Surface("a")};

  // Without an anatomy the surface "a" goes after all the cuboids, which keep name order among
  // themselves.
  EXPECT_EQ(Names(Zelto::Fiber::GetOrderedIndexes(Raw(regions), false)),
            (std::vector<std::string>{"A", "b", "c", "a"}));
  // With an anatomy the surface needs nothing and sorts by name with the rest, so only "b" and "c"
  // have fixed places at the end.
  const auto withAnatomy = Names(Zelto::Fiber::GetOrderedIndexes(Raw(regions), true));
  ASSERT_EQ(withAnatomy.size(), 4u);
  EXPECT_EQ((std::vector<std::string>{withAnatomy[2], withAnatomy[3]}), (std::vector<std::string>{"b", "c"}));
  // "a" and "A" may come in either order, so both orders are accepted.
  EXPECT_TRUE((withAnatomy[0] == "a" && withAnatomy[1] == "A") || (withAnatomy[0] == "A" && withAnatomy[1] == "a"));
}

TEST_F(ActiveROIsDialogBoxTest, OnlySurfacesThatAreNoSelectionObjectNeedAnAnatomy)
{
  struct Case
  {
    const char *what;
    mitk::DataNode::Pointer node;
    // The expected answer when no anatomy is given; with an anatomy every case answers false.
    bool withoutAnatomy;
  };
  const std::vector<Case> cases = {
    {"surface", Surface("s"), true},
    {"cuboid", Cuboid("c"), false},
    {"ellipsoid", Region("e", mitk::Ellipsoid::New()), false},
    {"node without data", mitk::DataNode::New(), false},
  };
  for (const Case &c : cases)
  {
    // The second argument tells whether a reference anatomy exists. Without one only the surface
    // answers true, and a node without data answers false.
    EXPECT_EQ(Zelto::Fiber::IsSurfaceAndWeCare(c.node, false), c.withoutAnatomy) << c.what;
    EXPECT_FALSE(Zelto::Fiber::IsSurfaceAndWeCare(c.node, true)) << c.what;
  }
}

TEST_F(ActiveROIsDialogBoxTest, PresetLinesStandInForTheDialog)
{
  const auto x = Cuboid("x");
  const auto y = Cuboid("y");
  const std::vector<mitk::DataNode *> regions = {x, y};

  // Preset lines are keyed by node, while the group's lines are keyed by the node's data.
  std::map<mitk::DataNode *, TractGroup::Line> presets;
  // The preset pointer is static and shared, so each place that sets it resets it to null before
  // the first ASSERT that could end the test early.
  ActiveROIsDialogBox::LinesToAutoSetup = &presets;
  TractGroup group;
  // An active line for y that the presets must leave alone as long as they are empty.
  group.lines[y->GetData()] = MakeLine(true, Zelto::Fiber::NoEnd, true);

  // without preset lines the group is left as it was
  ActiveROIsDialogBox::AutoSetup(group, regions, false);
  EXPECT_FALSE(group.changed);
  EXPECT_EQ(group.lines.size(), 1u);
  EXPECT_TRUE(group.lines.at(y->GetData()).active);
  // A null pointer behaves like the empty map above: the group and its flag stay untouched.
  ActiveROIsDialogBox::LinesToAutoSetup = nullptr;
  ActiveROIsDialogBox::AutoSetup(group, regions, false);
  EXPECT_FALSE(group.changed);

  // Only x gets a preset. y, which has none, is reset below to the default line: inactive,
  // AnyPart, no NOT.
  presets[x] = MakeLine(true, Zelto::Fiber::EitherEnd, false);
  ActiveROIsDialogBox::LinesToAutoSetup = &presets;
  // Once a preset exists, both regions end up with a line and `changed` is set.
  ActiveROIsDialogBox::AutoSetup(group, regions, false);
  ActiveROIsDialogBox::LinesToAutoSetup = nullptr;
  EXPECT_TRUE(group.changed);
  ASSERT_EQ(group.lines.size(), 2u);
  const TractGroup::Line &lx = group.lines.at(x->GetData());
  const TractGroup::Line &ly = group.lines.at(y->GetData());
  EXPECT_TRUE(lx.active);
  EXPECT_EQ(lx.mode, Zelto::Fiber::EitherEnd);
  EXPECT_FALSE(ly.active);
  EXPECT_EQ(ly.mode, Zelto::Fiber::AnyPart);
  EXPECT_FALSE(ly.isNot);
}

TEST_F(ActiveROIsDialogBoxTest, ARowShowsItsLineAndItsRegion)
{
  const auto a = Cuboid("region a");
  // Colour components 1, 0.5 and 0 appear in the swatch as 255, 127 and 0.
  a->SetColor(1.0f, 0.5f, 0.0f);
  const auto b = Cuboid("b");
  ActiveROIsDialogBox dialog(nullptr);

  // with one region the box is ticked even for an inactive line; with two it follows the line
  auto single = dialog.GetUILine({a}, MakeLine(false, Zelto::Fiber::BothEnds, true), a);
  EXPECT_TRUE(single.activeCheckBox->isChecked());
  auto two = dialog.GetUILine({a, b}, MakeLine(false, Zelto::Fiber::BothEnds, true), a);
  EXPECT_FALSE(two.activeCheckBox->isChecked());

  EXPECT_EQ(two.nameLabel->text(), QStringLiteral("region a"));
  EXPECT_EQ(two.colorSwatch->palette().color(QPalette::Window), QColor(255, 127, 0));
  // The combo index equals the mode's value: BothEnds shows as index 2 here, and NoEnd as index 3
  // in a later test.
  ASSERT_EQ(two.modeComboBox->count(), 4);
  const QStringList items = {"Any part", "Either end", "Both end", "No end"};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(two.modeComboBox->itemText(i), items[i]);
  EXPECT_EQ(two.modeComboBox->currentIndex(), 2);
  EXPECT_TRUE(two.notCheckBox->isChecked());

  // releasing the mouse button over the name toggles the box, both ways
  for (bool expected : {true, false})
  {
    // A left-button release inside the label with no button still held, as at the end of a click.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // sendEvent delivers the event at once, so the box can be checked right after. From unticked,
    // the first release ticks the box and the second unticks it.
    QApplication::sendEvent(two.nameLabel, &release);
    EXPECT_EQ(two.activeCheckBox->isChecked(), expected);
  }

  // Each widget of both rows is deleted by hand before the dialog is destroyed. Deleting a QObject
  // also removes it from any parent's children, so nothing is deleted twice.
  for (auto *ui : {&single, &two})
  {
    delete ui->activeCheckBox;
    delete ui->nameLabel;
    delete ui->colorSwatch;
    delete ui->modeComboBox;
    delete ui->notCheckBox;
  }
}

TEST_F(ActiveROIsDialogBoxTest, TheDialogShowsOneRowPerRegionInOrder)
{
  // The rows come out as A, b and then the surface a, which is last because no anatomy is given.
  const std::vector<mitk::DataNode::Pointer> regions = {Cuboid("b"), Cuboid("A"), Surface("a")};
  TractGroup group;
  // Only b has a line, so A's row shows an unticked box.
  group.lines[regions[0]->GetData()] = MakeLine(true, Zelto::Fiber::NoEnd, true);

  RunDialog(group, Raw(regions), false,
            [](const Shown &shown)
            {
              ASSERT_NE(shown.rows, nullptr);
              EXPECT_EQ(shown.At<QLabel>(0, 1)->text(), QStringLiteral("ROI name"));
              EXPECT_EQ(shown.At<QLabel>(0, 2)->text(), QStringLiteral("Color"));
              EXPECT_EQ(shown.At<QLabel>(0, 3)->text(), QStringLiteral("Segment selection"));
              EXPECT_EQ(shown.At<QLabel>(0, 4)->text(), QStringLiteral("NOT?"));
              EXPECT_EQ(shown.Name(1), QStringLiteral("A"));
              EXPECT_EQ(shown.Name(2), QStringLiteral("b"));
              EXPECT_EQ(shown.Name(3), QStringLiteral("a"));
              EXPECT_TRUE(shown.Active(2)->isChecked());
              // b's NoEnd shows as combo index 3.
              EXPECT_EQ(shown.Mode(2)->currentIndex(), 3);
              EXPECT_TRUE(shown.Not(2)->isChecked());
              EXPECT_FALSE(shown.Active(1)->isChecked());

              // the surface's row is disabled and says why across the last three columns
              EXPECT_FALSE(shown.Active(3)->isEnabled());
              EXPECT_FALSE(shown.At<QLabel>(3, 1)->isEnabled());
              auto *note = shown.At<QLabel>(3, 2);
              ASSERT_NE(note, nullptr);
              EXPECT_EQ(note->text(), QStringLiteral(" Need a reference anatomy."));
              int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
              shown.rows->getItemPosition(shown.rows->indexOf(note), &row, &column, &rowSpan, &columnSpan);
              EXPECT_EQ(rowSpan, 1);
              EXPECT_EQ(columnSpan, 3);
            });
}

TEST_F(ActiveROIsDialogBoxTest, ConfirmingWritesTheRowsAndTellsWhetherAnythingChanged)
{
  struct Case
  {
    const char *what;
    std::function<void(const Shown &)> act;
    // What GenerateDialogBox returns: true only when the dialog is confirmed and some row differs
    // from the group's line.
    bool result;
    // The value of `changed` after the call. Confirming sets it to whether a row differed, and
    // closing leaves it true.
    bool changed;
    bool activeA, activeB;
    int modeB;
  };
  // rows: 1 = "a" (line inactive), 2 = "b" (active, mode 1)
  const std::vector<Case> cases = {
    {"confirmed untouched", [](const Shown &s) { s.Confirm(); }, false, false, false, true, 1},
    {"mode of one row changed",
     [](const Shown &s)
     {
       s.Mode(2)->setCurrentIndex(2);
       s.Confirm();
     },
     true, true, false, true, 2},
    {"one row ticked",
     [](const Shown &s)
     {
       s.Active(1)->setChecked(true);
       s.Confirm();
     },
     true, true, true, true, 1},
    {"changed, then closed", [](const Shown &s) { s.Active(1)->setChecked(true); }, false, true, false, true, 1},
  };
  for (const Case &c : cases)
  {
    const auto a = Cuboid("a");
    const auto b = Cuboid("b");
    TractGroup group;
    group.lines[b->GetData()] = MakeLine(true, Zelto::Fiber::EitherEnd, false);
    // Starting from true lets the untouched confirmation show that confirming writes false rather
    // than leaving the flag alone.
    group.changed = true;

    // Each case's action runs inside the open dialog through RunDialog.
    EXPECT_EQ(RunDialog(group, {a, b}, false, c.act), c.result) << c.what;
    // closing leaves `changed` as it was
    EXPECT_EQ(group.changed, c.changed) << c.what;
    // Even a dialog closed without confirming leaves a line for a, inactive, beside b's line.
    ASSERT_EQ(group.lines.size(), 2u) << c.what;
    EXPECT_EQ(group.lines.at(a->GetData()).active, c.activeA) << c.what;
    EXPECT_EQ(group.lines.at(b->GetData()).active, c.activeB) << c.what;
    EXPECT_EQ(group.lines.at(b->GetData()).mode, c.modeB) << c.what;
  }
}

TEST_F(ActiveROIsDialogBoxTest, ARowThatNeedsAnAnatomyKeepsTheStateItShows)
{
  // Without a reference anatomy the surface's row is disabled: the user changes another row and
  // confirms, and the surface's line stays as its row shows it.
  for (const bool surfaceActive : {true, false})
  {
    SCOPED_TRACE(surfaceActive ? "surface ticked" : "surface not ticked");
    const auto b = Cuboid("b");
    const auto surface = Surface("s");
    TractGroup group;
    group.lines[b->GetData()] = MakeLine(true, Zelto::Fiber::EitherEnd, false);
    // The surface's line is tried in both states, to see that the disabled row writes back what it
    // shows.
    group.lines[surface->GetData()] = MakeLine(surfaceActive, Zelto::Fiber::AnyPart, false);

    EXPECT_TRUE(RunDialog(group, {b, surface}, false,
                          [&](const Shown &s)
                          {
                            // Surfaces without an anatomy sort last, so the surface is row 2,
                            // after b.
                            ASSERT_EQ(s.Name(2), QStringLiteral("s"));
                            EXPECT_FALSE(s.Active(2)->isEnabled());
                            EXPECT_EQ(s.Active(2)->isChecked(), surfaceActive);
                            // the next mode of b's row, chosen with the keyboard
                            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
                            // From EitherEnd at index 1, the Down key moves the combo to index 2,
                            // which is BothEnds.
                            QApplication::sendEvent(s.Mode(1), &down);
                            EXPECT_EQ(s.Mode(1)->currentIndex(), Zelto::Fiber::BothEnds);
                            s.Confirm();
                          }));
    EXPECT_EQ(group.lines.at(b->GetData()).mode, Zelto::Fiber::BothEnds);
    // The disabled row's box is written back as shown, so the surface's line keeps its state in
    // both loops.
    EXPECT_EQ(group.lines.at(surface->GetData()).active, surfaceActive);
  }
}

TEST_F(ActiveROIsDialogBoxTest, RegionsChangedWhileTheDialogIsOpenAreHeldAndLeftOut)
{
  auto kept = Cuboid("kept");
  auto released = Cuboid("released");
  auto replaced = Cuboid("replaced");
  // Raw data pointers are taken up front, because the nodes' data is dropped or replaced while the
  // dialog runs.
  const mitk::BaseData *releasedData = released->GetData();
  const mitk::BaseData *replacedData = replaced->GetData();
  TractGroup group;

  EXPECT_TRUE(RunDialog(group, {kept, released, replaced}, false,
                        [&](const Shown &s)
                        {
                          // Rows 1 to 3 are kept, released and replaced in name order; all three
                          // are ticked regardless.
                          for (int row = 1; row <= 3; ++row)
                            s.Active(row)->setChecked(true);
                          // while the dialog runs, one region loses its last outside holder and
                          // another one is given new data
                          released = nullptr;
                          replaced->SetData(mitk::Cuboid::New());
                          s.Confirm();
                        }));
  EXPECT_TRUE(group.lines.at(kept->GetData()).active);
  // the dialog kept the released region alive: its line is written under the data it showed
  EXPECT_TRUE(group.lines.at(releasedData).active);
  // A line exists under the replaced region's old data but stays inactive, so the tick given to
  // that row is not written.
  EXPECT_FALSE(group.lines.at(replacedData).active);
  // No line is made for the new data the region received.
  EXPECT_EQ(group.lines.count(replaced->GetData()), 0u);
}
