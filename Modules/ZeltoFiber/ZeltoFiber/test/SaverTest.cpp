/*
 * Tests for the saver, which writes the visible streamlines of tractograms to a file chosen
 * through a dialog or adds them to the scene as a new node. Each test builds tagged tractograms
 * whose point heights name their source streamline. It registers fiber maps with a fresh saver and
 * answers every save dialog and message box through a scripted provider, so the streamlines read
 * back or placed in the scene can be compared with what was shown. Later tests also run python3
 * with nibabel or DIPY to read the files, and skip those checks when the modules cannot be
 * imported.
 */
#include "FiberNodeData.h"
#include "Filtering.h"
#include "Saver.h"
#include "FiberTestApplication.h"
#include "FiberTestSupport.h"
#include "SegmentPairs.h"

#include <DataManager.h>
#include <TrkFile.h>

#include <mitkDialogProvider.h>
#include <mitkImage.h>
#include <mitkIOUtil.h>
#include <mitkStandaloneDataStorage.h>
#include <mitkSurface.h>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using Zelto::Fiber::FiberNodeMap;
using Zelto::Fiber::Saver;

namespace
{
  using ZeltoFiberTest::ColorOf;
  using ZeltoFiberTest::Rgba;

  // Streamline i of tractogram `tag` has counts[i] points along x at height y = 100 tag + i, so
  // that every point tells its source; the per-streamline value "weight" is that height too.
  mitk::FilteredFiberBundle::Pointer TaggedBundle(int tag, const std::vector<int> &counts)
  {
    // Points are stored as floats; the heights 100 tag + i are whole numbers well inside float
    // precision, so they read back exactly. For example, tag 1 and counts {3, 2} give three points
    // at y = 100 with x 0.5, 2, 3.5 and z 0, 0.25, 1, then two points at y = 101.
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    auto weight = vtkSmartPointer<vtkFloatArray>::New();
    weight->SetName("weight");
    for (std::size_t i = 0; i < counts.size(); ++i)
    {
      const double y = 100.0 * tag + static_cast<double>(i);
      // The cell is opened with its point count, so exactly counts[i] ids must follow; the loop
      // below adds them in order.
      lines->InsertNextCell(counts[i]);
      for (int j = 0; j < counts[i]; ++j)
        lines->InsertCellPoint(points->InsertNextPoint(0.5 + 1.5 * j, y, 0.25 * j * j));
      // One weight tuple per cell, in cell order, so weight i belongs to streamline i.
      weight->InsertNextValue(static_cast<float>(y));
    }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    polyData->GetCellData()->AddArray(weight);
    return mitk::FilteredFiberBundle::New(polyData.GetPointer());
  }

  // The height of each streamline: which source streamlines a bundle holds, in order.
  std::vector<int> Heights(const mitk::FiberBundle *bundle)
  {
    std::vector<int> heights;
    // A null bundle gives an empty list rather than failing, so a save that produced nothing
    // compares equal to {}.
    if (!bundle)
      return heights;
    vtkPolyData *polyData = bundle->GetFiberPolyData();
    for (vtkIdType c = 0; c < bundle->GetNumFibers(); ++c)
    {
      vtkIdType n;
      const vtkIdType *pts;
      polyData->GetLines()->GetCellAtId(c, n, pts);
      // Only the first point is read: every point of a streamline shares its height, and the cast
      // recovers 100 tag + index exactly.
      heights.push_back(static_cast<int>(polyData->GetPoint(pts[0])[1]));
    }
    return heights;
  }

  std::vector<float> Weights(const mitk::FiberBundle *bundle)
  {
    std::vector<float> weights;
    // A missing "weight" array, or one that is not float, leaves the list empty; the tests rely on
    // this to show that merged bundles carry no per-streamline values.
    auto *array = vtkFloatArray::SafeDownCast(bundle->GetFiberPolyData()->GetCellData()->GetArray("weight"));
    for (vtkIdType i = 0; array && i < array->GetNumberOfTuples(); ++i)
      weights.push_back(array->GetValue(i));
    return weights;
  }

  // The points of every streamline, in order.
  std::vector<std::vector<std::array<double, 3>>> Streamlines(const mitk::FiberBundle *bundle)
  {
    std::vector<std::vector<std::array<double, 3>>> streamlines;
    vtkPolyData *polyData = bundle->GetFiberPolyData();
    for (vtkIdType c = 0; c < bundle->GetNumFibers(); ++c)
    {
      vtkIdType n;
      const vtkIdType *pts;
      polyData->GetLines()->GetCellAtId(c, n, pts);
      // Each cell gets its own entry even when it has no points, so the result keeps the bundle's
      // streamline count and order.
      streamlines.emplace_back();
      for (vtkIdType k = 0; k < n; ++k)
      {
        const double *p = polyData->GetPoint(pts[k]);
        streamlines.back().push_back({p[0], p[1], p[2]});
      }
    }
    return streamlines;
  }

  // Answers the save dialogs from a script and records what was asked, and the message boxes.
  class ScriptedDialogs : public mitk::DialogProvider
  {
  public:
    struct Request
    {
      QString dir, filter;
    };
    std::vector<Request> requests;
    std::deque<QString> answers; // empty: the user cancels
    std::vector<std::pair<QMessageBox::Icon, QString>> boxes;

    QString GetSaveFileName(QWidget *, const QString &, const QString &dir, const QString &filter,
                            QString *selectedFilter, QFileDialog::Options) override
    {
      // The request is recorded before the answer is taken, so a dialog that was not expected is
      // still counted in requests.
      requests.push_back({dir, filter});
      // Running out of scripted answers fails the test and returns an empty name. A test that
      // wants a cancel pushes an empty QString itself.
      if (answers.empty())
      {
        ADD_FAILURE() << "unexpected save dialog";
        return {};
      }
      const QString answer = answers.front();
      answers.pop_front();
      // The filter the user would have picked is filled in only when the caller left it empty: the
      // first entry of the ";;"-separated list, as a dialog shows it by default.
      if (selectedFilter && selectedFilter->isEmpty())
        *selectedFilter = filter.split(";;").first();
      return answer;
    }

    QAbstractButton *Exec(QMessageBox &box) override
    {
      // Icon and text are kept so tests can check both the kind and the wording of a warning;
      // pressing Ok lets the saver continue without user input.
      boxes.emplace_back(box.icon(), box.text());
      return box.button(QMessageBox::Ok);
    }
  };

  // The exact text the saver shows when there is nothing to save; the tests compare whole strings,
  // so it must match character for character.
  const QString NoVisibleFiber = "There's no visible fiber on the screen.";

  class SaverTest : public ::testing::Test
  {
  protected:
    static void SetUpTestSuite()
    {
      // A Qt application must exist before QSettings and message boxes are used; the settings
      // scope begun here lasts for the whole suite and is closed in TearDownTestSuite.
      ZeltoFiberTest::EnsureApplication();
      settings.Begin("SaverTest");
    }

    static void TearDownTestSuite() { settings.End(); }

    static inline ZeltoFiberTest::PrivateSettings settings;

    void SetUp() override
    {
      ASSERT_TRUE(folder.isValid());
      // Settings are wiped so no test sees a folder remembered by an earlier one. The default
      // folder then points at this test's temporary directory, which is why dialog requests start
      // in folder.path().
      QSettings().clear();
      QSettings().setValue(Saver::DEFAULT_DIR, folder.path());
      // The provider is installed before any save so no real dialog opens. TearDown removes it so
      // the process-wide provider does not keep pointing at this fixture's dialogs once they are
      // destroyed.
      mitk::DialogProvider::SetInstance(&dialogs);
      // Each test gets a new saver with the fixture's fiber map registered as an ordinary,
      // non-tracking map.
      saver.AddNodes(&fiberNodes, false);
    }

    void TearDown() override { mitk::DialogProvider::SetInstance(nullptr); }

    // A tractogram filed like the fibers manager does: a node in the scene and its record, the
    // whole tractogram showing the given streamlines.
    mitk::DataNode::Pointer AddTractogram(FiberNodeMap &map, int tag, const std::vector<int> &counts,
                                          std::initializer_list<long long> shown, const std::string &name)
    {
      auto node = mitk::DataNode::New();
      node->SetName(name);
      node->SetData(TaggedBundle(tag, counts));
      // A null parent makes the tractogram a top-level node, as the manager files it.
      dataManager.AddNode(node, nullptr);
      // Indexing the map creates the record for a new node; the bundle and the shown indices are
      // what the saver reads.
      Zelto::Fiber::FiberMapperData &record = map[node].mapperData;
      record.bundle = dynamic_cast<mitk::FilteredFiberBundle *>(node->GetData());
      // A null group means the tractogram as a whole. Shown indices are taken as a set, so {3, 0,
      // 2} on counts {3, 2, 4, 1} saves streamlines 0, 2 and 3 in ascending order, heights 100,
      // 102, 103.
      record.SetIndices(nullptr, shown);
      return node;
    }

    static mitk::FilteredFiberBundle *BundleOf(const mitk::DataNode *node)
    {
      return dynamic_cast<mitk::FilteredFiberBundle *>(node->GetData());
    }

    static void ColorUniformly(mitk::DataNode *node, float r, float g, float b)
    {
      node->SetColor(r, g, b);
      // Uniform coding writes the node's colour into the bundle's per-point colours, which is what
      // the saver copies and ColorOf reads.
      BundleOf(node)->ApplyColorCoding(node, nullptr, mitk::FilteredFiberBundle::COLOR_UNIFORM);
    }

    // The nodes named "Fiber bundle" that saves into the scene added.
    std::vector<mitk::DataNode *> SavedNodes() const
    {
      std::vector<mitk::DataNode *> saved;
      // Saved nodes are found by name alone, so a test must give no other node the name "Fiber
      // bundle".
      for (mitk::DataNode *node : dataManager.GetAll(std::string(), nullptr))
        if (node->GetName() == "Fiber bundle")
          saved.push_back(node);
      return saved;
    }

    QString Path(const QString &name) const { return folder.filePath(name); }

    void ExpectMessages(const std::vector<QString> &texts)
    {
      std::vector<QString> shown;
      for (const auto &box : dialogs.boxes)
        shown.push_back(box.second);
      EXPECT_EQ(shown, texts);
      // Boxes are cleared after the check, so each call only sees the messages raised since the
      // last one.
      dialogs.boxes.clear();
    }

    // Declared first, the folder exists before SetUp stores its path and outlives every file the
    // test writes.
    QTemporaryDir folder;
    ScriptedDialogs dialogs;
    mitk::StandaloneDataStorage::Pointer storage = mitk::StandaloneDataStorage::New();
    Zelto::DataManager dataManager{storage};
    FiberNodeMap fiberNodes;
    // Stays unregistered unless a test passes it to AddNodes as a tracking map.
    FiberNodeMap trackingNodes;
    Saver saver;
  };
} // namespace

TEST_F(SaverTest, OneTractogramToAFileAndIntoTheScene)
{
  auto node = AddTractogram(fiberNodes, 1, {3, 2, 4, 1}, {3, 0, 2}, "arcuate");
  ColorUniformly(node, 0.f, 1.f, 0.f);

  // to a file: the dialog starts in the remembered folder with the name and the tractogram filter
  dialogs.answers.push_back(Path("arcuate.vtk"));
  // No preset path is set, so the saver asks; the dialog starts in the default folder joined with
  // the node's name.
  saver.Save(node, false, dataManager);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].dir, folder.path() + "/arcuate");
  EXPECT_EQ(dialogs.requests[0].filter, mitk::FiberBundle::Filter());
  ExpectMessages({});
  auto read = mitk::IOUtil::Load<mitk::FiberBundle>(Path("arcuate.vtk").toStdString());
  EXPECT_EQ(Heights(read), (std::vector<int>{100, 102, 103}));
  // Shown streamline 3 has a single point and becomes the third saved streamline, index 2 in the
  // file.
  EXPECT_EQ(read->GetSinglePointFibers(), (std::vector<vtkIdType>{2}));
  // With one tractogram the per-streamline weights follow the kept streamlines.
  EXPECT_EQ(Weights(read), (std::vector<float>{100.f, 102.f, 103.f}));

  // into the scene: a top-level node with the visible streamlines and their colours
  saver.Save(node, true, dataManager);
  const auto saved = SavedNodes();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(dataManager.GetParent(saved[0]), nullptr);
  auto *bundle = BundleOf(saved[0]);
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(Heights(bundle), (std::vector<int>{100, 102, 103}));
  EXPECT_EQ(bundle->GetSinglePointFibers(), (std::vector<vtkIdType>{2}));
  EXPECT_EQ(ColorOf(bundle, 0), (Rgba{0, 255, 0, 255}));
  // The saved bundle has 3 + 4 + 1 = 8 points; index 6 lies in the third kept streamline, so both
  // ends of the data carry the uniform green.
  EXPECT_EQ(ColorOf(bundle, 6), (Rgba{0, 255, 0, 255}));
  // Saving into the scene asks no dialog: the count stays at the one file save.
  EXPECT_EQ(dialogs.requests.size(), 1u);
  ExpectMessages({});
}

TEST_F(SaverTest, OneTractGroupWithItsNameAndNothingWhenHiddenOrEmpty)
{
  auto node = AddTractogram(fiberNodes, 2, {2, 2, 2, 2}, {0, 1, 2, 3}, "cst");
  auto group = mitk::DataNode::New();
  group->SetName("cst & box");
  // The group is a child of the tractogram in the scene; its name, not the tractogram's, seeds the
  // file dialog below.
  dataManager.AddNode(group, node);
  // The group selects streamlines 3 and 1, saved in ascending order as heights 201 and 203.
  fiberNodes[node].mapperData.SetIndices(group, {3, 1});

  dialogs.answers.push_back(Path("group.tck"));
  saver.Save(node, group, false, dataManager);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].dir, folder.path() + "/cst & box");
  auto read = mitk::IOUtil::Load<mitk::FiberBundle>(Path("group.tck").toStdString());
  EXPECT_EQ(Heights(read), (std::vector<int>{201, 203}));

  saver.Save(node, group, true, dataManager);
  ASSERT_EQ(SavedNodes().size(), 1u);
  EXPECT_EQ(Heights(BundleOf(SavedNodes()[0])), (std::vector<int>{201, 203}));
  ExpectMessages({});

  // a hidden tractogram, a hidden group, a group without streamlines, a group never filtered and
  // a tractogram the map does not know: the message, no dialog, no node, no new entry
  auto empty = mitk::DataNode::New();
  // A group registered with no streamlines at all.
  fiberNodes[node].mapperData.SetIndices(empty, {});
  auto unfiltered = mitk::DataNode::New();
  auto unknown = mitk::DataNode::New();
  unknown->SetData(TaggedBundle(9, {2}));
  // Taken after the empty group was added, so the check below shows that none of the failed saves
  // added a part.
  const std::size_t parts = fiberNodes[node].mapperData.parts.size();
  const std::vector<std::function<void()>> saves = {
    [&] {
      node->SetVisibility(false);
      saver.Save(node, group, false, dataManager);
      // Visibility is restored after each call so the next case tests only its own condition.
      node->SetVisibility(true);
    },
    [&] {
      group->SetVisibility(false);
      saver.Save(node, group, true, dataManager);
      group->SetVisibility(true);
    },
    [&] { saver.Save(node, empty, false, dataManager); },
    [&] { saver.Save(node, unfiltered, false, dataManager); },
    [&] { saver.Save(unknown, unfiltered, true, dataManager); },
    [&] { saver.Save(unknown, false, dataManager); },
  };
  // Each case must raise exactly the one message; SCOPED_TRACE names the failing case by its
  // position.
  for (std::size_t i = 0; i < saves.size(); ++i)
  {
    SCOPED_TRACE(i);
    saves[i]();
    ExpectMessages({NoVisibleFiber});
  }
  // The failed saves opened no dialog, added no node, created no part and did not insert the
  // unknown tractogram into the map.
  EXPECT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(SavedNodes().size(), 1u);
  EXPECT_EQ(fiberNodes[node].mapperData.parts.size(), parts);
  EXPECT_EQ(fiberNodes.Size(), 1u);
  EXPECT_FALSE(fiberNodes.Contains(unknown));
}

TEST_F(SaverTest, EverythingVisibleMergedOrOneTractogramAloneWithItsValues)
{
  auto first = AddTractogram(fiberNodes, 1, {2, 3, 2}, {0, 2}, "first");
  auto second = AddTractogram(fiberNodes, 2, {2, 2}, {1}, "second");
  auto hidden = AddTractogram(fiberNodes, 3, {2}, {0}, "hidden");
  hidden->SetVisibility(false);
  ColorUniformly(first, 1.f, 0.f, 0.f);
  ColorUniformly(second, 0.f, 0.f, 1.f);

  // two visible: both merged in the map's order, with colours, without per-streamline values
  std::vector<int> expected;
  // The merge follows the map's key order, which the test does not control, so the expected
  // heights are built in that same order: first keeps 100 and 102, second keeps 201, and the
  // hidden one adds nothing.
  for (const mitk::DataNode *key : fiberNodes.Keys())
  {
    if (key == first.GetPointer())
      expected.insert(expected.end(), {100, 102});
    else if (key == second.GetPointer())
      expected.push_back(201);
  }
  auto merged = saver.FiberBundleFromVisibleStreamlines();
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(Heights(merged), expected);
  EXPECT_TRUE(Weights(merged).empty());
  // First's two kept streamlines have 2 points each and second's one has 2. With first leading,
  // red starts at point 0 and blue at 4; otherwise blue fills points 0 and 1 and red starts at 2.
  const int firstAt = expected.front() == 100 ? 0 : 2;
  EXPECT_EQ(ColorOf(merged, firstAt), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(ColorOf(merged, firstAt == 0 ? 4 : 0), (Rgba{0, 0, 255, 255}));

  // the file gets no default name: several tractograms
  dialogs.answers.push_back(Path("all.fib"));
  // With several tractograms visible the dialog opens in the bare default folder, with no name
  // appended.
  saver.Save(false, dataManager);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].dir, folder.path());
  EXPECT_EQ(Heights(mitk::IOUtil::Load<mitk::FiberBundle>(Path("all.fib").toStdString())), expected);

  // one visible: its streamlines with their values
  second->SetVisibility(false);
  // Once only one tractogram is visible the saver takes its values too, so weights 100 and 102
  // come back.
  auto alone = saver.FiberBundleFromVisibleStreamlines();
  EXPECT_EQ(Heights(alone), (std::vector<int>{100, 102}));
  EXPECT_EQ(Weights(alone), (std::vector<float>{100.f, 102.f}));
  EXPECT_EQ(ColorOf(alone, 2), (Rgba{255, 0, 0, 255}));
  saver.Save(true, dataManager);
  ASSERT_EQ(SavedNodes().size(), 1u);
  EXPECT_EQ(Weights(BundleOf(SavedNodes()[0])), (std::vector<float>{100.f, 102.f}));

  // nothing visible
  first->SetVisibility(false);
  // No tractogram is visible, so nothing is added to the scene and the single earlier saved node
  // remains.
  saver.Save(true, dataManager);
  ExpectMessages({NoVisibleFiber});
  EXPECT_EQ(SavedNodes().size(), 1u);
}

TEST_F(SaverTest, TheOnlyTractogramNamesTheFileAndTrackingOutputsAreMergedWhole)
{
  auto only = AddTractogram(fiberNodes, 1, {2, 2, 2}, {1}, "only");
  // An empty answer is a cancel: no file and no message, yet the dialog was still seeded with the
  // only tractogram's name.
  dialogs.answers.push_back(QString());
  saver.Save(false, dataManager);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].dir, folder.path() + "/only");
  ExpectMessages({});

  // a tracking output, hidden, is merged whole and turns off the single-tractogram way
  auto output = AddTractogram(trackingNodes, 5, {2, 3}, {}, "output");
  output->SetVisibility(false);
  // Registering a tracking map makes the saver read it as well. Its tractogram is taken whole even
  // though it is hidden and shows nothing.
  saver.AddNodes(&trackingNodes, true);
  // 2 points from the kept streamline 1 of "only" plus 2 + 3 from both streamlines of the tracking
  // output.
  EXPECT_EQ(saver.TotalNbPoints(), 2u + 5u);
  auto merged = saver.FiberBundleFromVisibleStreamlines();
  // The whole tracking output follows the visible streamline: 101, then 500 and 501. With two
  // sources merged, the weights are dropped.
  EXPECT_EQ(Heights(merged), (std::vector<int>{101, 500, 501}));
  EXPECT_TRUE(Weights(merged).empty());

  // unregistered, the tracking map is no longer read
  saver.AddNodes(nullptr, true);
  EXPECT_EQ(Heights(saver.FiberBundleFromVisibleStreamlines()), (std::vector<int>{101}));
  only->SetVisibility(false);
  saver.Save(true, dataManager);
  ExpectMessages({NoVisibleFiber});
}

TEST_F(SaverTest, APresetPathIsUsedOnceAndFailuresAreShownNotThrown)
{
  auto node = AddTractogram(fiberNodes, 1, {2, 2}, {0, 1}, "af");

  // A preset path replaces the dialog for one save and is cleared afterwards, as the checks below
  // show.
  saver.outputPath = Path("preset.trk").toStdString();
  saver.Save(node, false, dataManager);
  EXPECT_TRUE(dialogs.requests.empty());
  EXPECT_TRUE(saver.outputPath.empty());
  EXPECT_EQ(Heights(mitk::IOUtil::Load<mitk::FiberBundle>(Path("preset.trk").toStdString())),
            (std::vector<int>{100, 101}));
  ExpectMessages({});

  // the next asks again; a cancelled dialog saves nothing and says nothing
  dialogs.answers.push_back(QString());
  saver.Save(node, false, dataManager);
  EXPECT_EQ(dialogs.requests.size(), 1u);
  ExpectMessages({});

  // a folder that does not exist, a format nobody writes, through the preset path or the dialog
  saver.outputPath = Path("missing/preset.trk").toStdString();
  dialogs.answers.push_back(Path("streamlines.unknownformat"));
  for (int i = 0; i < 2; ++i)
  {
    // A failed write must not escape as an exception; it is reported as a single warning box.
    EXPECT_NO_THROW(saver.Save(node, false, dataManager));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].first, QMessageBox::Warning);
    EXPECT_TRUE(dialogs.boxes[0].second.startsWith("Could not save the streamlines to "))
      << dialogs.boxes[0].second.toStdString();
    dialogs.boxes.clear();
  }
  // A preset path is cleared even when the save through it failed, and neither failed save leaves
  // a file behind.
  EXPECT_TRUE(saver.outputPath.empty());
  EXPECT_FALSE(QFileInfo::exists(Path("missing/preset.trk")));
  EXPECT_FALSE(QFileInfo::exists(Path("streamlines.unknownformat")));
}

TEST_F(SaverTest, TheProcessHasOneSaverWithNothingRegisteredAtFirst)
{
  Saver &saver = Saver::Instance();
  // Instance returns the same object on each call.
  EXPECT_EQ(&saver, &Saver::Instance());
  EXPECT_EQ(Saver::DEFAULT_DIR, "Zelto.NuroAnalysisView.DefaultDir");
  // A separately built saver starts with no maps registered and no preset path, unlike the
  // fixture's saver.
  Saver fresh;
  EXPECT_EQ(fresh.fiberNodes, nullptr);
  EXPECT_EQ(fresh.trackingFiberNodes, nullptr);
  EXPECT_TRUE(fresh.outputPath.empty());
  // with no map registered a save finds nothing to save
  fresh.Save(true, dataManager);
  ExpectMessages({NoVisibleFiber});
}

namespace
{
  const char *Python = "/usr/bin/python3";

  bool NibabelAvailable()
  {
    // The import check runs once per process and is cached in the function-local static.
    static const bool available =
      std::system((std::string(Python) + " -c \"import nibabel\" > /dev/null 2>&1").c_str()) == 0;
    return available;
  }

  std::string RunPython(const std::string &script, const std::string &arguments)
  {
    // The script is wrapped in single quotes for the shell, so scripts passed here must not
    // contain one; they quote with escaped double quotes. Stderr is merged so a python failure
    // shows up in the returned text.
    const std::string command = std::string(Python) + " -c '" + script + "' " + arguments + " 2>&1";
    std::FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
      return "cannot run python";
    std::string output;
    char buffer[4096];
    std::size_t n = 0;
    // Reads until end of file; the output can be longer than the buffer.
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
      output.append(buffer, n);
    // A non-zero exit fails the test and prints python's output, but the text is still returned
    // for the comparison.
    EXPECT_EQ(::pclose(pipe), 0) << output;
    return output;
  }
} // namespace

TEST_F(SaverTest, NibabelReadsTheSavedStreamlines)
{
  if (!NibabelAvailable())
    GTEST_SKIP() << "python3-nibabel is not installed";

  auto node = AddTractogram(fiberNodes, 1, {3, 5, 4, 2}, {3, 0, 2}, "af");
  // nibabel gives RAS+ millimetres: x and y of our LPS points change sign
  std::ostringstream expected;
  // Expected points come from the saver's own bundle for this node, the same streamlines the file
  // saves below receive.
  for (const auto &streamline : Streamlines(saver.FiberBundleFromVisibleStreamlines(node, false)))
  {
    for (const auto &p : streamline)
      expected << -p[0] << " " << -p[1] << " " << p[2] << "\n";
    expected << "end\n";
  }

  const std::string script = "import sys, nibabel as nib\n"
                             "for s in nib.streamlines.load(sys.argv[1]).streamlines:\n"
                             "    for p in s: print(\"%g %g %g\" % tuple(p))\n"
                             "    print(\"end\")\n";
  // The same streamlines are checked in both formats, each through its own scripted dialog answer.
  for (const char *name : {"nib.trk", "nib.tck"})
  {
    SCOPED_TRACE(name);
    dialogs.answers.push_back(Path(name));
    saver.Save(node, false, dataManager);
    ExpectMessages({});
    EXPECT_EQ(RunPython(script, Path(name).toStdString()), expected.str());
  }
}

TEST_F(SaverTest, WhatIsSavedIsWhatIsDrawnAfterAGroupIsHiddenEmptiedOrDeleted)
{
  enum class Action
  {
    Hide,
    Empty,
    Delete
  };
  struct Case
  {
    const char *name;
    // the selections of the groups, in key order (empty optional: one NOT line that touches
    // nothing, which selects every streamline); the second group absent when it has no line
    std::vector<std::optional<std::vector<long long>>> groups;
    std::size_t acted;
    Action action;
    std::vector<long long> drawn;
  };
  const std::vector<Case> cases = {
    {"the only group, selecting everything, hidden", {std::nullopt}, 0, Action::Hide, {0, 1, 2, 3}},
    {"the only group, selecting everything, deleted", {std::nullopt}, 0, Action::Delete, {0, 1, 2, 3}},
    {"the only group, selecting everything, emptied", {std::nullopt}, 0, Action::Empty, {0, 1, 2, 3}},
    {"the only group, selecting some, hidden", {std::vector<long long>{1}}, 0, Action::Hide, {0, 1, 2, 3}},
    {"a group before an active one, hidden", {std::vector<long long>{0}, std::vector<long long>{2}}, 0, Action::Hide, {2}},
    {"a group before an active one, emptied", {std::vector<long long>{0}, std::vector<long long>{2}}, 0, Action::Empty, {2}},
    {"a group before an active one, deleted", {std::vector<long long>{0}, std::vector<long long>{2}}, 0, Action::Delete, {2}},
    {"a group after an active one, emptied", {std::vector<long long>{0}, std::vector<long long>{2}}, 1, Action::Empty, {0}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    FiberNodeMap map;
    saver.AddNodes(&map, false);
    Zelto::Fiber::Filtering filtering(map);
    auto node = AddTractogram(map, 3, {3, 3, 3, 3}, {}, std::string("t ") + c.name);
    auto *bundle = BundleOf(node);
    filtering.AddDataset(node, bundle);

    std::vector<mitk::DataNode::Pointer> groups;
    std::vector<mitk::Surface::Pointer> regions;
    for (std::size_t g = 0; g < c.groups.size(); ++g)
    {
      groups.push_back(mitk::DataNode::New());
      regions.push_back(mitk::Surface::New());
    }
    // Groups are ordered by address so groups[g] matches the key order the case's selections are
    // written in.
    std::sort(groups.begin(), groups.end(),
              [](const mitk::DataNode::Pointer &a, const mitk::DataNode::Pointer &b)
              { return a.GetPointer() < b.GetPointer(); });
    for (std::size_t g = 0; g < c.groups.size(); ++g)
    {
      dataManager.AddNode(groups[g], node);
      // The region's result is written by hand with the case's selection instead of being computed
      // from a real surface.
      Zelto::Fiber::Result &result = filtering.datasets.at(node).results[regions[g]];
      if (c.groups[g])
        for (long long id : *c.groups[g])
          result.anyPart.insert(id);
      result.updateTime = regions[g]->GetMTime();
      Zelto::Fiber::TractGroup::Line &line = filtering.GetTractGroup(node, groups[g]).lines[regions[g]];
      line.active = true;
      // A case with no selection becomes a NOT line with an empty selection, which selects every
      // streamline.
      line.isNot = !c.groups[g];
    }
    // The first filtering computes what the groups draw; the action below is followed by a second
    // filtering, and the checks compare the saver with that second result.
    filtering.FilterDataset(node, bundle, true);

    mitk::DataNode *acted = groups[c.acted];
    switch (c.action)
    {
      case Action::Hide:
        filtering.DisableTractGroup(node, acted);
        break;
      case Action::Empty:
        // what unticking every region of the group in its dialog leaves
        filtering.GetTractGroup(node, acted).lines.clear();
        break;
      case Action::Delete:
        filtering.DeleteTractGroup(node, acted);
        break;
    }
    filtering.FilterDataset(node, bundle, true);

    std::vector<int> heights;
    for (long long id : c.drawn)
      heights.push_back(300 + static_cast<int>(id));
    // The drawn indices must equal the expected ones, and both saver paths must return exactly
    // those streamlines, heights 300 + index.
    EXPECT_EQ(map[node].mapperData.indices, Zelto::Fiber::test::Pairs(bundle, c.drawn));
    EXPECT_EQ(Heights(saver.FiberBundleFromVisibleStreamlines(node, false)), heights);
    EXPECT_EQ(Heights(saver.FiberBundleFromVisibleStreamlines()), heights);
    // the group itself holds nothing to save any more
    EXPECT_EQ(saver.FiberBundleFromVisibleStreamlines(node, acted, false), nullptr);
    // Restores the fixture's map, so the saver does not keep the address of this iteration's local
    // map once it goes out of scope.
    saver.AddNodes(&fiberNodes, false);
  }
}

namespace Zelto::Tractogram
{
  // Headers in failure messages, readable.
  void PrintTo(const TrkHeader &header, std::ostream *out)
  {
    *out << header.dimensions[0] << " x " << header.dimensions[1] << " x " << header.dimensions[2] << " voxels of "
         << header.voxelSizes[0] << " x " << header.voxelSizes[1] << " x " << header.voxelSizes[2] << " mm, "
         << header.voxelOrder << ", vox_to_ras";
    // gtest prints a TrkHeader through this overload, found by argument-dependent lookup in the
    // header's namespace, so failed comparisons show the grid instead of raw bytes.
    for (const auto &row : header.voxelToRas)
      *out << " [" << row[0] << " " << row[1] << " " << row[2] << " " << row[3] << "]";
  }
} // namespace Zelto::Tractogram

namespace
{
  bool DipyAvailable()
  {
    // Same one-time, cached check as for nibabel, requiring both modules.
    static const bool available =
      std::system((std::string(Python) + " -c \"import dipy, nibabel\" > /dev/null 2>&1").c_str()) == 0;
    return available;
  }

  // An anatomy stored left to right, as NIfTI images in LAS order come in (determinant -1):
  // 20 x 24 x 18 voxels of 2 mm covering x 0..38, y 0..46 and z 0..34 mm (LPS).
  mitk::Image::Pointer MakeAnatomy()
  {
    auto anatomy = mitk::Image::New();
    const unsigned int size[3] = {20, 24, 18};
    anatomy->Initialize(mitk::MakeScalarPixelType<short>(), 3, size);
    // Pixel data is zeroed so the written image does not depend on uninitialised memory.
    std::memset(anatomy->GetData(), 0, 20 * 24 * 18 * sizeof(short));
    mitk::AffineTransform3D::MatrixType matrix;
    matrix.Fill(0);
    // The negative y step with the offset of 46 maps index y 0 to 46 mm and index 23 to 0 mm, so
    // voxel (0, 23, 0) sits at the origin.
    matrix(0, 0) = 2, matrix(1, 1) = -2, matrix(2, 2) = 2;
    auto transform = mitk::AffineTransform3D::New();
    transform->SetMatrix(matrix);
    mitk::AffineTransform3D::OutputVectorType offset;
    offset[0] = 0, offset[1] = 46, offset[2] = 0;
    transform->SetOffset(offset);
    anatomy->GetGeometry()->SetIndexToWorldTransform(transform);
    return anatomy;
  }
} // namespace

TEST_F(SaverTest, SavedStreamlinesKeepTheSpaceOfTheirTractogramOrTakeTheAnatomysOne)
{
  const auto anatomy = MakeAnatomy();
  const std::string anatomyPath = Path("anatomy.nii.gz").toStdString();
  mitk::IOUtil::Save(anatomy, anatomyPath);
  const Zelto::Tractogram::TrkHeader anatomyHeader = Zelto::Tractogram::TrkHeaderOfImage(anatomy);
  // The anatomy's own header: the reference every saved file below must carry.
  EXPECT_EQ(anatomyHeader.voxelOrder, "LAS");

  // A tractogram read from a .trk made on the anatomy's grid (its points well inside the grid,
  // not spanning it), and one with no grid of its own.
  auto made = TaggedBundle(0, {3, 5, 4, 2});
  // The header is set on the bundle before saving, so the .trk read back carries the anatomy's
  // grid as its own space.
  Zelto::Tractogram::SetTrkHeader(made->GetFiberPolyData(), anatomyHeader);
  mitk::IOUtil::Save(made, Path("tracts.trk").toStdString());
  auto read = mitk::DataNode::New();
  read->SetName("read");
  read->SetData(mitk::IOUtil::Load<mitk::FilteredFiberBundle>(Path("tracts.trk").toStdString()));
  dataManager.AddNode(read, nullptr);
  fiberNodes[read].mapperData.bundle = BundleOf(read);
  fiberNodes[read].mapperData.SetIndices(nullptr, {0, 1, 2, 3});
  auto group = mitk::DataNode::New();
  group->SetName("group");
  dataManager.AddNode(group, read);
  // The group keeps streamlines 3 and 1, which have 2 and 5 points.
  fiberNodes[read].mapperData.SetIndices(group, {3, 1});

  FiberNodeMap other;
  Saver alone;
  // A separate saver and map hold the tractogram without a grid, so the fixture's saver never sees
  // it.
  alone.AddNodes(&other, false);
  auto bare = AddTractogram(other, 0, {2, 4}, {0, 1}, "bare");
  auto anatomyNode = mitk::DataNode::New();
  anatomyNode->SetName("anatomy");
  anatomyNode->SetData(anatomy);

  struct Case
  {
    const char *name;
    std::function<void()> save;
  };
  const std::vector<Case> cases = {
    {"group.trk", [&] { saver.Save(read, group, false, dataManager); }},
    {"subset.trk", [&] { saver.Save(read, false, dataManager); }},
    {"everything.trk", [&] { saver.Save(false, dataManager); }},
    {"bare.trk", [&] {
       // The anatomy becomes the manager's anatomy only here, after the three cases on the read
       // tractogram, so those outputs can only take the grid from the file they came from.
       dataManager.AddNode(anatomyNode, nullptr);
       dataManager.SetAnat(anatomyNode);
       alone.Save(bare, false, dataManager);
     }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    dialogs.answers.push_back(Path(c.name));
    c.save();
    ExpectMessages({});
    // Every case, whether the group, the shown subset, all visible streamlines or the bare
    // tractogram, must end up with the anatomy's header.
    EXPECT_EQ(Zelto::Tractogram::ReadTrkHeader(Path(c.name).toStdString()), anatomyHeader);

    if (!DipyAvailable())
      continue;
    // DIPY checks the file's space against the anatomy's and loads the streamlines with it; the
    // points it gives in RAS+ millimetres are ours with x and y negated.
    const std::string script =
      "import sys, numpy, nibabel as nib\n"
      "from dipy.io.utils import is_header_compatible\n"
      "from dipy.io.streamline import load_tractogram\n"
      "print(\"compatible\", is_header_compatible(sys.argv[1], sys.argv[2]))\n"
      "header = nib.streamlines.load(sys.argv[1], lazy_load=True).header\n"
      "print(\"affine\", numpy.allclose(header[\"voxel_to_rasmm\"], nib.load(sys.argv[2]).affine, atol=1e-4))\n"
      "sft = load_tractogram(sys.argv[1], sys.argv[2], bbox_valid_check=True)\n"
      "sft.to_rasmm()\n"
      "for s in sft.streamlines:\n"
      "    for p in s: print(\"%g %g %g\" % tuple(p + 0.0))\n"
      "    print(\"end\")\n";
    std::ostringstream expected;
    expected << "compatible True\naffine True\n";
    auto saved = mitk::IOUtil::Load<mitk::FiberBundle>(Path(c.name).toStdString());
    for (const auto &streamline : Streamlines(saved))
    {
      for (const auto &p : streamline)
        expected << -p[0] + 0.0 << " " << -p[1] + 0.0 << " " << p[2] + 0.0 << "\n";
      expected << "end\n";
    }
    EXPECT_EQ(RunPython(script, Path(c.name).toStdString() + " " + anatomyPath), expected.str());
  }
  // the group's own streamlines, 1 and 3, of 5 and 2 points
  std::vector<std::size_t> counts;
  for (const auto &streamline : Streamlines(mitk::IOUtil::Load<mitk::FiberBundle>(Path("group.trk").toStdString())))
    counts.push_back(streamline.size());
  // Streamlines 1 and 3 of the {3, 5, 4, 2} tractogram, in ascending order.
  EXPECT_EQ(counts, (std::vector<std::size_t>{5, 2}));
}

// File > Save writes a node's data through the writer registry. A tractogram read from a file
// without a space of its own (.tck) saved as .trk takes the grid of the reference image it was
// given (the anatomy), so DIPY takes the file with the anatomy; a tractogram read from a .trk keeps
// that file's space even then.
TEST_F(SaverTest, ATractogramWithoutASpaceOfItsOwnIsWrittenOnTheReferenceAnatomysGrid)
{
  const auto anatomy = MakeAnatomy();
  const std::string anatomyPath = Path("anatomy.nii.gz").toStdString();
  mitk::IOUtil::Save(anatomy, anatomyPath);
  const Zelto::Tractogram::TrkHeader anatomyHeader = Zelto::Tractogram::TrkHeaderOfImage(anatomy);

  // A .tck stores no grid, so the tractogram read back has no space of its own.
  mitk::IOUtil::Save(TaggedBundle(0, {3, 5, 2}), Path("tracts.tck").toStdString());
  auto fromTck = mitk::IOUtil::Load<mitk::FilteredFiberBundle>(Path("tracts.tck").toStdString());
  // without a reference: a grid around the streamlines
  mitk::IOUtil::Save(fromTck, Path("alone.trk").toStdString());
  // Without a reference image the writer builds a grid of its own, which differs from the
  // anatomy's.
  EXPECT_NE(Zelto::Tractogram::ReadTrkHeader(Path("alone.trk").toStdString()), anatomyHeader);

  // Once given the anatomy as reference, the same tractogram is written on the anatomy's grid.
  fromTck->SetReferenceImage(anatomy);
  mitk::IOUtil::Save(fromTck, Path("on-anatomy.trk").toStdString());
  EXPECT_EQ(Zelto::Tractogram::ReadTrkHeader(Path("on-anatomy.trk").toStdString()), anatomyHeader);

  Zelto::Tractogram::TrkHeader own;
  own.dimensions = {{40, 50, 60}};
  own.voxelSizes = {{1.5f, 1.5f, 1.5f}};
  auto made = TaggedBundle(1, {4, 2});
  // A header with its own dimensions and voxel sizes, the rest left at their defaults, so the
  // tractogram read back from own.trk has a space of its own.
  Zelto::Tractogram::SetTrkHeader(made->GetFiberPolyData(), own);
  mitk::IOUtil::Save(made, Path("own.trk").toStdString());
  auto fromTrk = mitk::IOUtil::Load<mitk::FilteredFiberBundle>(Path("own.trk").toStdString());
  fromTrk->SetReferenceImage(anatomy);
  mitk::IOUtil::Save(fromTrk, Path("own-again.trk").toStdString());
  // A tractogram with its own space keeps it even when a reference image is set.
  EXPECT_EQ(Zelto::Tractogram::ReadTrkHeader(Path("own-again.trk").toStdString()), own);

  // The header checks above run even without DIPY; only the external load is skipped.
  if (!DipyAvailable())
    GTEST_SKIP() << "python3-dipy is not installed";
  const std::string script = "import sys\n"
                             "from dipy.io.utils import is_header_compatible\n"
                             "from dipy.io.streamline import load_tractogram\n"
                             "print(\"compatible\", is_header_compatible(sys.argv[1], sys.argv[2]))\n"
                             "sft = load_tractogram(sys.argv[1], sys.argv[2], bbox_valid_check=True)\n"
                             "sft.to_rasmm()\n"
                             "for s in sft.streamlines:\n"
                             "    for p in s: print(\"%g %g %g\" % tuple(p + 0.0))\n"
                             "    print(\"end\")\n";
  std::ostringstream expected;
  expected << "compatible True\n";
  // The expected points are those of the tractogram read from .tck, which the file written on the
  // anatomy's grid must reproduce.
  for (const auto &streamline : Streamlines(fromTck))
  {
    for (const auto &p : streamline)
      expected << -p[0] + 0.0 << " " << -p[1] + 0.0 << " " << p[2] + 0.0 << "\n";
    expected << "end\n";
  }
  EXPECT_EQ(RunPython(script, Path("on-anatomy.trk").toStdString() + " " + anatomyPath), expected.str());
}
