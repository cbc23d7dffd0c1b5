// The text colour loader: the text read from files of every shape, the count check, the clamping
// dialog's modes, fences and counts, and the colours handed to the tractogram.

#include "ActionTestFixture.h"

#include <LoadTextAction.h>
#include <LoadTextActionDialog.h>

#include <vtkFloatArray.h>

#include <QDir>
#include <QFile>
#include <QTimer>

#include <functional>
#include <iterator>
#include <limits>

namespace
{
  using namespace ActionTest;

  // Copies the array into a vector by reading value i for each tuple i, so the result can be
  // compared with an expected vector; this matches only when each tuple holds one value.
  std::vector<float> ValuesOf(vtkFloatArray *array)
  {
    std::vector<float> values;
    for (vtkIdType i = 0; i < array->GetNumberOfTuples(); ++i)
      values.push_back(array->GetValue(i));
    return values;
  }

  // Answers the clamping dialog once it is shown modally: looks at it, then accepts or cancels.
  class DialogAnswer
  {
  public:
    // The zero-delay single-shot timer fires on the first event-loop pass, which happens inside
    // the dialog's modal exec. So the object must be built before Run. Only the first timeout
    // answers anything.
    DialogAnswer(bool accept, std::function<void(LoadTextActionDialog &)> look = {})
    {
      timer.setSingleShot(true);
      QObject::connect(&timer, &QTimer::timeout,
                       [this, accept, look]
                       {
                         // Any other modal widget, or none at all, casts to null. The answer is
                         // then skipped and shown stays false, which is how the tests tell that
                         // the clamping dialog never opened.
                         auto *dialog = qobject_cast<LoadTextActionDialog *>(QApplication::activeModalWidget());
                         if (!dialog)
                           return;
                         shown = true;
                         if (look)
                           look(*dialog);
                         if (accept)
                           dialog->accept();
                         else
                           dialog->reject();
                       });
      timer.start(0);
    }
    bool shown = false;

  private:
    // The timer belongs to the object, so a timeout still pending when the object leaves its scope
    // goes with it and never reaches the lambda, which captures this.
    QTimer timer;
  };

  class LoadTextActionTest : public ManagedStorageTest
  {
  protected:
    // Builds the node but never adds it to the storage; the action receives it only through the
    // selection list.
    mitk::DataNode::Pointer Node(const std::string &name, mitk::BaseData *data)
    {
      auto node = mitk::DataNode::New();
      node->SetName(name);
      node->SetData(data);
      return node;
    }

    // Writing to the same name overwrites the earlier file. The path is returned even when opening
    // failed; the EXPECT then records that failure.
    QString Write(const char *name, const QByteArray &content)
    {
      const QString path = folder.filePath(name);
      QFile file(path);
      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(content);
      return path;
    }

    // A fresh action for each run, so the only state carried between runs is QSettings and the
    // fixture's dialog recorder.
    void Run(const QList<mitk::DataNode::Pointer> &selection)
    {
      LoadTextAction action;
      action.SetDataStorage(storage);
      action.Run(selection);
    }
  };
} // namespace

TEST_F(LoadTextActionTest, ValuesReadFromTheFileColourTheStreamlines)
{
  struct Case
  {
    const char *name;
    QByteArray content;
    std::vector<float> values; // handed to the dialog; empty: the count warning
    // The count the warning reports. Reading stops at the first thing that is not a number: "1 2 3
    // x 4" gives 3, "1,2,3,4" gives 1. Any count other than 4 is refused.
    int countRead;
  };
  const Case cases[] = {
    {"blanks, tabs and line ends", "0.1 0.2\n0.3\t\t0.4\n", {0.1f, 0.2f, 0.3f, 0.4f}, 4},
    {"exponents and signs", "1e-1\r\n-2.5E+2 +3 .5", {0.1f, -250.f, 3.f, 0.5f}, 4},
    {"text after the numbers", "4 3 2 1 end 5 6", {4.f, 3.f, 2.f, 1.f}, 4},
    {"all zero", "0 0 0 0", {0.f, 0.f, 0.f, 0.f}, 4},
    {"all one", "1\n1\n1\n1\n", {1.f, 1.f, 1.f, 1.f}, 4},
    {"a stop at the first non-number", "1 2 3 x 4", {}, 3},
    {"commas", "1,2,3,4", {}, 1},
    {"more values than streamlines", "1 2 3 4 5", {}, 5},
    {"no number", "", {}, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    // The expected warning names 4 streamlines, so Rows() with no argument builds four. Four
    // values therefore match and reach the dialog.
    auto node = Node("T", Rows());
    // Cleared on each pass so that the message boxes checked below belong to this case alone.
    dialogs.boxes.clear();
    // The path the stubbed open dialog answers; the action reads this file.
    dialogs.openAnswer = Write("values.txt", c.content);
    QString loaded;
    std::vector<float> array;
    bool automatic = false;
    DialogAnswer answer(true,
                        [&](LoadTextActionDialog &dialog)
                        {
                          loaded = dialog.lblNbLoaded->text();
                          // The dialog opens in raw mode with both bounds locked; only manual mode
                          // enables them.
                          automatic = dialog.rbRaw->isChecked() && !dialog.dsbMin->isEnabled() &&
                                      !dialog.dsbMax->isEnabled();
                          array = ValuesOf(dialog.GetArray());
                        });
    Run({node});

    // The clamping dialog appears exactly when the count matched; a mismatch ends in the warning
    // instead.
    EXPECT_EQ(answer.shown, !c.values.empty());
    if (c.values.empty())
    {
      EXPECT_EQ(dialogs.Texts(), (std::vector<QString>{QString("Your txt file contains %1 values and is incompatible "
                                                               "with the selected tracts (T), which contains 4 "
                                                               "streamlines.")
                                                         .arg(c.countRead)}));
      EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Warning);
      EXPECT_EQ(dialogs.boxes[0].title, "Velora");
      // A refused file leaves the bundle's colouring at local direction.
      EXPECT_EQ(BundleOf(node)->GetColoring(), mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION);
    }
    else
    {
      EXPECT_TRUE(dialogs.boxes.empty());
      EXPECT_EQ(loaded, "4 values loaded ");
      EXPECT_TRUE(automatic);
      EXPECT_EQ(array, c.values);
      // Accepting the dialog switches the bundle to custom colours from the dialog's array.
      EXPECT_EQ(BundleOf(node)->GetColoring(), mitk::FilteredFiberBundle::COLOR_CUSTOM);
    }
  }
  // the open dialog: caption, filter, and the folder of the last file from the second time on
  ASSERT_EQ(dialogs.openRequests.size(), std::size(cases));
  EXPECT_EQ(dialogs.openRequests[0].caption, "Open");
  EXPECT_EQ(dialogs.openRequests[0].filter, "Text files (*.txt)");
  // Nothing has been remembered yet on the first request, so it starts in the home folder.
  EXPECT_EQ(dialogs.openRequests[0].dir, QDir::homePath());
  // Every earlier run stored the folder of its chosen file, here the fixture folder, so later
  // requests start there.
  EXPECT_EQ(dialogs.openRequests.back().dir, folder.path());
}

TEST_F(LoadTextActionTest, CancelledDialogsAndRefusedSelectionsChangeNothing)
{
  auto node = Node("T", Rows());
  dialogs.openAnswer = Write("values.txt", "1 2 3 4");

  // the clamping dialog cancelled: the colours stay
  {
    // Rejects the clamping dialog; the checks below confirm the colours are left alone.
    DialogAnswer answer(false);
    Run({node});
    EXPECT_TRUE(answer.shown);
  }
  EXPECT_EQ(BundleOf(node)->GetColoring(), mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION);

  // the file dialog cancelled: nothing read, no folder remembered
  QSettings().clear();
  // An empty answer stands for the user cancelling the file dialog.
  dialogs.openAnswer.clear();
  Run({node});
  // The settings were cleared just above, so an absent key shows that the cancel stored nothing.
  EXPECT_FALSE(QSettings().contains(LoadTextAction::DEFAULT_DIR));
  EXPECT_TRUE(dialogs.boxes.empty());

  // refused before any file is asked for
  const std::size_t asked = dialogs.openRequests.size();
  struct Case
  {
    const char *name;
    QList<mitk::DataNode::Pointer> selection;
    bool warned;
  };
  const Case cases[] = {
    {"two tractograms", {node, Node("U", Rows())}, true},
    {"an image", {Node("image", MakeImage<short>(1))}, true},
    {"a node without data", {Node("empty", nullptr)}, true},
    {"nothing", {}, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    dialogs.boxes.clear();
    Run(c.selection);
    if (c.warned)
    {
      EXPECT_EQ(dialogs.Texts(), (std::vector<QString>{"You must select only one tracts node."}));
      EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Warning);
    }
    else
      EXPECT_TRUE(dialogs.boxes.empty());
  }
  // None of the refused selections led to a file request, whether or not a warning was shown.
  EXPECT_EQ(dialogs.openRequests.size(), asked);
}

TEST_F(LoadTextActionTest, OneOrNoStreamline)
{
  // one streamline and one value: the dialog opens at that value and colours
  auto one = Node("one", Rows({0.0}));
  dialogs.openAnswer = Write("one.txt", "7");
  float lo = 0.f;
  float hi = 0.f;
  std::vector<float> array;
  {
    DialogAnswer answer(true,
                        [&](LoadTextActionDialog &dialog)
                        {
                          // With one value, both interquartile fences collapse onto it (see the
                          // {5} case of the fence test). Clamping then keeps 7.
                          dialog.rbIQR->setChecked(true);
                          dialog.ReadMinMax(lo, hi);
                          array = ValuesOf(dialog.GetArray());
                        });
    Run({one});
    EXPECT_TRUE(answer.shown);
  }
  EXPECT_EQ(lo, 7.f);
  EXPECT_EQ(hi, 7.f);
  EXPECT_EQ(array, (std::vector<float>{7.f}));
  EXPECT_EQ(BundleOf(one)->GetColoring(), mitk::FilteredFiberBundle::COLOR_CUSTOM);

  // no streamline and no value: nothing to colour, said so
  auto none = Node("none", mitk::FilteredFiberBundle::New());
  // An empty file gives 0 values against 0 streamlines. The counts agree, yet the action reports
  // that there is nothing to colour, and the dialog never opens.
  dialogs.openAnswer = Write("none.txt", "");
  {
    DialogAnswer answer(true);
    Run({none});
    EXPECT_FALSE(answer.shown);
  }
  EXPECT_EQ(dialogs.Texts(), (std::vector<QString>{"The selected tracts (none) contain no streamline to colour."}));
}

TEST_F(LoadTextActionTest, TheFolderOfTheLastFileIsRememberedForTheSaveDialogsToo)
{
  auto node = Node("T", Rows());
  QDir(folder.path()).mkdir("sub");
  dialogs.openAnswer = Write("sub/short.txt", "1 2");
  // The count check fails, yet the folder is stored anyway, because that happens once the file is
  // chosen.
  Run({node}); // the count does not match
  EXPECT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(QSettings().value(LoadTextAction::DEFAULT_DIR).toString(), folder.filePath("sub"));
  // The stored key is a fixed string, so any other code reading the same key finds this folder.
  EXPECT_EQ(LoadTextAction::DEFAULT_DIR, "Zelto.NuroAnalysisView.DefaultDir");
}

// Only IQR is tested here; each row pairs a sorted input with the lower and upper fence expected
// from it.
TEST(LoadTextActionDialogTest, InterquartileFences)
{
  EnsureApplication();
  struct Case
  {
    std::vector<float> sorted;
    float lower, upper;
  };
  const Case cases[] = {
    {{1, 2, 3, 4}, -1.f, 7.f},
    {{1, 2, 3, 4, 5}, -0.5f, 7.5f},
    {{1, 2, 3, 4, 5, 100}, 0.f, 8.f},
    {{5}, 5.f, 5.f},
    {{2, 6}, 6.f, 6.f},
    {{}, 0.f, 0.f},
    // fences beyond the range of float
    {{-1e38f, -1e38f, 1e38f, 1e38f}, -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()},
  };
  const std::vector<float> some{1.f};
  // The dialog's own single value plays no part; IQR works only on the vector it is given.
  LoadTextActionDialog dialog(nullptr, some);
  for (const Case &c : cases)
  {
    // IQR expects its input already sorted, as every case row supplies.
    const auto fences = dialog.IQR(c.sorted);
    EXPECT_EQ(fences.first, c.lower) << c.sorted.size();
    EXPECT_EQ(fences.second, c.upper) << c.sorted.size();
  }
}

TEST(LoadTextActionDialogTest, ModesBoundsCountsAndClampedValues)
{
  EnsureApplication();
  const std::vector<float> values{100.f, 1.f, 2.f, 3.f, 4.f, 5.f};
  LoadTextActionDialog dialog(nullptr, values);
  EXPECT_EQ(dialog.lblNbLoaded->text(), "6 values loaded ");
  EXPECT_TRUE(dialog.rbRaw->isChecked());
  // In raw mode the spin boxes show the smallest and largest values, even though they are locked.
  EXPECT_EQ(dialog.dsbMin->value(), 1.0);
  EXPECT_EQ(dialog.dsbMax->value(), 100.0);
  EXPECT_EQ(ValuesOf(dialog.GetArray()), values);

  // interquartile range: 100 is above the upper fence 8
  dialog.rbIQR->setChecked(true);
  float lo = 0.f;
  float hi = 0.f;
  // ReadMinMax writes the current mode's bounds into its two out-parameters.
  dialog.ReadMinMax(lo, hi);
  EXPECT_EQ(lo, 0.f);
  EXPECT_EQ(hi, 8.f);
  EXPECT_FALSE(dialog.dsbMin->isEnabled());
  // In interquartile mode only the 100 lies beyond a fence and becomes 8; the order of the values
  // is kept.
  EXPECT_EQ(ValuesOf(dialog.GetArray()), (std::vector<float>{8.f, 1.f, 2.f, 3.f, 4.f, 5.f}));

  // manual: the spin boxes keep the fences as they show them, now editable, and the counts follow
  dialog.rbManual->setChecked(true);
  EXPECT_TRUE(dialog.dsbMin->isEnabled());
  EXPECT_TRUE(dialog.dsbMax->isEnabled());
  EXPECT_EQ(dialog.dsbMin->value(), 1.0) << "the lower bound cannot go below the smallest value";
  EXPECT_EQ(dialog.dsbMax->value(), 8.0);
  EXPECT_EQ(dialog.lblLowClamp->text(), "0 values clamped");
  EXPECT_EQ(dialog.lblHighClamp->text(), "1 values clamped");
  // The values 4, 5 and 100 are above 3.5, so three are lowered.
  dialog.dsbMax->setValue(3.5);
  EXPECT_EQ(dialog.lblHighClamp->text(), "3 values clamped");
  EXPECT_EQ(ValuesOf(dialog.GetArray()), (std::vector<float>{3.5f, 1.f, 2.f, 3.f, 3.5f, 3.5f}));
}

TEST(LoadTextActionDialogTest, ManualBoundsTheWrongWayRound)
{
  EnsureApplication();
  const std::vector<float> values{0.05f, 0.5f, 0.9f, 1.0f};
  LoadTextActionDialog dialog(nullptr, values);
  dialog.rbManual->setChecked(true);
  // The lower bound is set above the upper one; nothing reorders them, and each bound is applied
  // as it stands.
  dialog.dsbMin->setValue(0.9);
  dialog.dsbMax->setValue(0.1);
  // below 0.9: raised to 0.9 and counted low; the rest: lowered to 0.1 and counted high
  EXPECT_EQ(ValuesOf(dialog.GetArray()), (std::vector<float>{0.9f, 0.9f, 0.1f, 0.1f}));
  // The 0.05 and 0.5 are below 0.9; the 0.9 and 1.0 are not below 0.9 but are above 0.1.
  EXPECT_EQ(dialog.lblLowClamp->text(), "2 values clamped");
  EXPECT_EQ(dialog.lblHighClamp->text(), "2 values clamped");
  // the spin boxes' other ends: the lower bound stops at 1.0, the upper one at 0
  dialog.dsbMin->setValue(5.0);
  dialog.dsbMax->setValue(-5.0);
  EXPECT_EQ(dialog.dsbMin->value(), 1.0);
  EXPECT_EQ(dialog.dsbMax->value(), 0.0);
}
