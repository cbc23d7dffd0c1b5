// The save and cut actions run on a storage filed by the fibers manager: what the fiber library's
// save and cut commands produce for each selection, the file dialog answered by the test and the
// file read back, and the refusals with their warnings.

#include "ActionTestFixture.h"

#include <CutActions.h>
#include <PropertyTriggerActions.h>
#include <SaveActions.h>

#include <FibersStatsExport.h>

#include <Phantom.h>

#include "QmitkDataManagerView.h"
#include "QtTestInput.h"

#include <mitkFiberBundle.h>
#include <mitkIOUtil.h>

#include <QFile>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace
{
  using namespace ActionTest;

  const char *const Mixed = "You must select either only the Tracts node, or one or more tract groups or one or more "
                            "tracts. You can't mix them.";
  const char *const ManyROIs = "We haven't decided yet the proper behavior when applying many ROI to one or many "
                               "datasets.\nPlease drag and drop only one ROI.";
  const char *const Mark = "CutWithMeSenpai!";

  // The rows (y of the first point) of a bundle's streamlines, sorted.
  std::vector<double> RowsOf(const mitk::FiberBundle *bundle)
  {
    std::vector<double> rows;
    vtkPolyData *polyData = bundle->GetFiberPolyData();
    for (vtkIdType i = 0; i < polyData->GetNumberOfCells(); ++i)
    {
      vtkIdType count = 0;
      const vtkIdType *ids = nullptr;
      polyData->GetCellPoints(i, count, ids);
      rows.push_back(count > 0 ? polyData->GetPoint(ids[0])[1] : -1.0);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Ticks or unticks the node's row in the data manager as a user does: a click on the row, then
  // the space bar.
  void ToggleRow(QmitkDataManagerView &manager, const mitk::DataNode *node)
  {
    QTreeWidget *tree = manager.GetTree();
    QTreeWidgetItem *item = manager.GetItem(node);
    ASSERT_NE(item, nullptr) << node->GetName();
    tree->scrollToItem(item);
    QCoreApplication::processEvents();
    QtTestInput::Click(tree->viewport(), tree->visualItemRect(item).center());
    ASSERT_EQ(tree->currentItem(), item) << node->GetName();
    const Qt::CheckState before = item->checkState(0);
    QtTestInput::Key(tree, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    ASSERT_NE(item->checkState(0), before) << node->GetName();
  }

  class SaveCutActionsTest : public ManagedStorageTest
  {
  protected:
    template <typename Action>
    void Run(const QList<mitk::DataNode::Pointer> &selection)
    {
      RunAction<Action>(storage, selection);
    }

    QString Path(const char *name) const { return folder.filePath(name); }
  };
} // namespace

TEST_F(SaveCutActionsTest, SaveToTheDataStorageTakesTheShownStreamlinesOfEachKind)
{
  auto a = Tractogram("A", {0.0, 1.0, 10.0});
  auto b = Tractogram("B", {20.0, 21.0});
  auto region = Add("cube", MakeCuboid({0, 0.5, 0.5}, {11, 1, 1}));
  mitk::DataNode *group = CreateGroup(a, region);
  ASSERT_NE(group, nullptr);

  struct Case
  {
    const char *name;
    QList<mitk::DataNode::Pointer> selection;
    std::vector<std::vector<double>> saved; // rows of each new node, in order
    bool mixed;
  };
  const Case cases[] = {
    // A shows what its tract group selects: rows 0 and 1.
    {"a tractogram", {a}, {{0.0, 1.0}}, false},
    {"two tractograms", {b, a}, {{20.0, 21.0}, {0.0, 1.0}}, false},
    {"a tract group", {group}, {{0.0, 1.0}}, false},
    {"the category", {TractsNode()}, {{0.0, 1.0, 20.0, 21.0}}, false},
    {"a tractogram and an image", {Add("image", MakeImage<short>(3)), b}, {{20.0, 21.0}}, false},
    {"a tractogram and a tract group", {a, group}, {}, true},
    {"the category and a tractogram", {TractsNode(), a}, {}, true},
    {"the category and a tract group", {group, TractsNode()}, {}, true},
    {"nothing that can be saved", {region}, {}, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    dialogs.boxes.clear();
    Run<SaveFibersToDMAction>(c.selection);

    const auto saved = Named("Fiber bundle");
    ASSERT_EQ(saved.size(), c.saved.size());
    for (std::size_t i = 0; i < saved.size(); ++i)
    {
      EXPECT_EQ(RowsOf(BundleOf(saved[i])), c.saved[i]) << i;
      EXPECT_EQ(dataManager.GetParent(saved[i]), TractsNode()) << "filed as a tractogram";
      storage->Remove(saved[i]);
    }
    if (c.mixed)
    {
      ASSERT_EQ(dialogs.boxes.size(), 1u);
      EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Warning);
      EXPECT_EQ(dialogs.boxes[0].title, "Velora");
      EXPECT_EQ(dialogs.boxes[0].text, Mixed);
      EXPECT_TRUE(dialogs.boxes[0].onlyOk);
    }
    else
      EXPECT_TRUE(dialogs.boxes.empty());
    for (mitk::DataNode *node : {a.GetPointer(), b.GetPointer(), group, TractsNode()})
      EXPECT_EQ(String(node, "Save"), "") << node->GetName();
  }
  EXPECT_TRUE(dialogs.saveRequests.empty());
}

// A tract group hidden, then its tractogram (or the category) hidden and shown again in the data
// manager: the group comes back ticked, and what is ticked is drawn and saved.
TEST_F(SaveCutActionsTest, AGroupTickedAgainWithItsTractogramIsDrawnAndSaved)
{
  auto tractogram = Tractogram("A", {0.0, 1.0, 10.0});
  auto region = Add("cube", MakeCuboid({0, 0.5, 0.5}, {11, 1, 1}));
  mitk::DataNode::Pointer group = CreateGroup(tractogram, region);
  ASSERT_NE(group, nullptr);
  QmitkDataManagerView tree;
  tree.SetDataStorage(storage);
  tree.resize(400, 600);
  tree.show();

  for (mitk::DataNode *family : {tractogram.GetPointer(), TractsNode()})
  {
    SCOPED_TRACE(family->GetName());
    ToggleRow(tree, group); // hidden: the tractogram shows all its streamlines
    ASSERT_EQ(tree.GetItem(group)->checkState(0), Qt::Unchecked);
    ToggleRow(tree, family);
    ToggleRow(tree, family);
    EXPECT_EQ(tree.GetItem(group)->checkState(0), Qt::Checked);

    const Zelto::Fiber::FiberNodeData *drawn = manager->GetFiberNodes().Find(tractogram);
    ASSERT_NE(drawn, nullptr);
    const auto part = drawn->mapperData.parts.find(group);
    ASSERT_NE(part, drawn->mapperData.parts.end());
    EXPECT_TRUE(part->second.enabled);
    EXPECT_EQ(part->second.ids.ToVector(), (std::vector<long long>{0, 1}));

    dialogs.boxes.clear();
    Run<SaveFibersToDMAction>({group});
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text.toStdString();
    const auto saved = Named("Fiber bundle");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(RowsOf(BundleOf(saved[0])), (std::vector<double>{0.0, 1.0}));
    storage->Remove(saved[0]);
  }
}

// Tractogram T1 of rows 0 to 9, R1 over rows 0 to 3 and R2 over rows 6 to 8. A group on R1; then
// T1 (or the category) unticked in the data manager, which unticks the group; then a second group
// on R1 and R2, which together select nothing: it ticks T1 and the category again, not the first
// group. What is unticked selects nothing: nothing is drawn, counted, exported or saved.
TEST_F(SaveCutActionsTest, AGroupUntickedWithItsFamilyStopsCounting)
{
  Zelto::Fiber::TractGroup::Line line;
  line.active = true;
  line.mode = Zelto::Fiber::AnyPart;
  line.isNot = false;
  for (const bool category : {false, true})
  {
    SCOPED_TRACE(category ? "the category unticked" : "the tractogram unticked");
    auto tractogram = Tractogram("T1", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    auto r1 = Add("R1", MakeCuboid({0, 1.5, 0.5}, {11, 1.8, 1}));
    auto r2 = Add("R2", MakeCuboid({0, 7, 0.5}, {11, 1.3, 1}));
    mitk::DataNode::Pointer first = CreateGroup(tractogram, r1);
    ASSERT_NE(first, nullptr);
    const Zelto::Fiber::FiberNodeData *fibers = manager->GetFiberNodes().Find(tractogram);
    ASSERT_NE(fibers, nullptr);
    const auto drawn = [fibers] {
      const Zelto::Fiber::FiberMapperData &data = fibers->mapperData;
      Zelto::Fiber::IdSet ids = data.useWhole ? data.whole.ids : Zelto::Fiber::IdSet();
      if (!data.useWhole)
        for (const auto &part : data.parts)
          if (part.second.enabled)
            ids |= part.second.ids;
      return ids.ToVector();
    };
    ASSERT_EQ(drawn(), (std::vector<long long>{0, 1, 2, 3}));

    QmitkDataManagerView tree;
    tree.SetDataStorage(storage);
    tree.resize(400, 600);
    tree.show();
    mitk::DataNode *family = category ? TractsNode() : tractogram.GetPointer();
    ToggleRow(tree, family);
    ASSERT_EQ(tree.GetItem(first)->checkState(0), Qt::Unchecked);

    // the preset lines stand in for the dialog, which opens only over an active window
    tree.hide();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    presets = {{r1.GetPointer(), line}, {r2.GetPointer(), line}};
    RunAction<CreateTractGroupAction>(storage, {tractogram});
    tree.show();
    const auto made = dataManager.GetAll(Zelto::Fiber::GetTractGroupPredicate(), tractogram);
    ASSERT_EQ(made.size(), 2u);
    mitk::DataNode *second = made.back();
    EXPECT_EQ(tree.GetItem(tractogram)->checkState(0), Qt::Checked);
    EXPECT_EQ(tree.GetItem(TractsNode())->checkState(0), Qt::Checked);
    EXPECT_EQ(tree.GetItem(second)->checkState(0), Qt::Checked);
    EXPECT_EQ(tree.GetItem(first)->checkState(0), Qt::Unchecked);

    // drawn, counted, exported and saved: nothing
    EXPECT_EQ(drawn(), std::vector<long long>{});
    auto *bundle = BundleOf(tractogram);
    EXPECT_TRUE(bundle->GetVisibleFibers().isEmpty());
    const QString csv = Path(category ? "category.csv" : "tractogram.csv");
    dialogs.saveAnswers = {csv};
    Zelto::Fiber::ExportFibersStatsToCSV({tractogram.GetPointer()}, false);
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = file.readAll().split('\n');
    ASSERT_GE(rows.size(), 2);
    EXPECT_TRUE(rows[1].startsWith("T1,0/10,")) << rows[1].toStdString();
    dialogs.boxes.clear();
    Run<SaveFibersToDMAction>({tractogram});
    for (mitk::DataNode *saved : Named("Fiber bundle"))
    {
      EXPECT_EQ(BundleOf(saved)->GetNumFibers(), 0);
      storage->Remove(saved);
    }

    // the first group ticked again selects again
    ToggleRow(tree, first);
    EXPECT_EQ(drawn(), (std::vector<long long>{0, 1, 2, 3}));
    EXPECT_EQ(bundle->GetVisibleFibers(), (QSet<long long>{0, 1, 2, 3}));

    storage->Remove(tractogram);
    storage->Remove(r1);
    storage->Remove(r2);
  }
}

TEST_F(SaveCutActionsTest, SaveToFileAsksOncePerNodeInSelectionOrderAndWritesTheFiles)
{
  auto a = Tractogram("A", {0.0, 1.0, 10.0});
  auto b = Tractogram("B", {20.0, 21.0});

  // the category: one dialog, one file with every shown streamline
  dialogs.saveAnswers = {Path("all.fib")};
  Run<SaveFibersToFileAction>({TractsNode()});
  ASSERT_EQ(dialogs.saveRequests.size(), 1u);
  EXPECT_EQ(dialogs.saveRequests[0].filter, mitk::FiberBundle::Filter());
  EXPECT_EQ(RowsOf(mitk::IOUtil::Load<mitk::FiberBundle>(Path("all.fib").toStdString())),
            (std::vector<double>{0.0, 1.0, 10.0, 20.0, 21.0}));

  // two tractograms: two dialogs, in selection order, each starting from the node's name
  dialogs.saveRequests.clear();
  dialogs.saveAnswers = {Path("b.vtk"), Path("a.tck")};
  Run<SaveFibersToFileAction>({b, a});
  ASSERT_EQ(dialogs.saveRequests.size(), 2u);
  EXPECT_TRUE(dialogs.saveRequests[0].dir.endsWith("/B"));
  EXPECT_TRUE(dialogs.saveRequests[1].dir.endsWith("/A"));
  EXPECT_EQ(RowsOf(mitk::IOUtil::Load<mitk::FiberBundle>(Path("b.vtk").toStdString())),
            (std::vector<double>{20.0, 21.0}));
  EXPECT_EQ(RowsOf(mitk::IOUtil::Load<mitk::FiberBundle>(Path("a.tck").toStdString())),
            (std::vector<double>{0.0, 1.0, 10.0}));

  // a mixed selection: the warning and no dialog
  dialogs.saveRequests.clear();
  Run<SaveFibersToFileAction>({a, TractsNode()});
  EXPECT_TRUE(dialogs.saveRequests.empty());
  EXPECT_EQ(dialogs.Texts(), (std::vector<QString>{Mixed}));
  EXPECT_TRUE(Named("Fiber bundle").empty());
}

TEST_F(SaveCutActionsTest, APhantomTractogramSavedToAFileReadsBackPointForPoint)
{
  Zelto::Phantom::Options options;
  options.streamlines = 300;
  options.pointsPerStreamline = 20;
  const Zelto::Phantom::Data phantom = Zelto::Phantom::Generate(options);
  auto node = Add("phantom", mitk::FilteredFiberBundle::New(phantom.tracts.GetPointer()));

  dialogs.saveAnswers = {Path("phantom.fib")};
  Run<SaveFibersToFileAction>({node});
  ASSERT_EQ(dialogs.saveRequests.size(), 1u);

  auto read = mitk::IOUtil::Load<mitk::FiberBundle>(Path("phantom.fib").toStdString());
  vtkPolyData *original = phantom.tracts;
  vtkPolyData *written = read->GetFiberPolyData();
  ASSERT_EQ(written->GetNumberOfLines(), original->GetNumberOfLines());
  ASSERT_EQ(written->GetNumberOfPoints(), original->GetNumberOfPoints());
  double largest = 0.0;
  for (vtkIdType i = 0; i < original->GetNumberOfPoints(); ++i)
    for (int k = 0; k < 3; ++k)
      largest = std::max(largest, std::abs(original->GetPoint(i)[k] - written->GetPoint(i)[k]));
  EXPECT_LT(largest, 1e-4);
}

TEST_F(SaveCutActionsTest, CutInsideAndOutsideEachTarget)
{
  struct Case
  {
    const char *name;
    bool inside;
    const char *target; // "tractogram", "group", "category"
    // per source tractogram: streamlines and points of its " cut" node
    long long streamlines;
    long long points;
  };
  // The cuboid spans x -2.5..2.5 across rows 0 and 1; a piece keeps its points on the kept side
  // and the crossings of the surface.
  const Case cases[] = {
    {"inside, tractogram", true, "tractogram", 2, 2 * (5 + 2)},
    {"outside, tractogram", false, "tractogram", 6, 2 * 2 * (8 + 1) + 2 * 21},
    {"inside, tract group", true, "group", 2, 2 * (5 + 2)},
    {"inside, category of three tractograms", true, "category", 2, 2 * (5 + 2)},
    {"outside, category of three tractograms", false, "category", 6, 2 * 2 * (8 + 1) + 2 * 21},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string target = c.target;
    std::vector<mitk::DataNode::Pointer> sources{Tractogram("T")};
    if (target == "category")
      for (const char *name : {"U", "V"})
        sources.push_back(Tractogram(name));
    auto cutter = Add("cutter", MakeCuboid({0, 0.5, 0.5}, {2.5, 1, 1}));
    mitk::DataNode::Pointer dropTarget = sources[0];
    mitk::DataNode::Pointer selector;
    if (target == "group")
    {
      selector = Add("selector", MakeCuboid({0, 0.5, 0.5}, {11, 1, 1}));
      dropTarget = CreateGroup(sources[0], selector);
      ASSERT_NE(dropTarget, nullptr);
    }
    else if (target == "category")
      dropTarget = TractsNode();

    if (c.inside)
      Run<CutFibersInsideAction>({cutter, dropTarget});
    else
      Run<CutFibersOutsideAction>({cutter, dropTarget});

    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(cutter->GetProperty(Mark), nullptr);
    EXPECT_EQ(String(dropTarget, "Cut"), "");
    for (const auto &source : sources)
    {
      const auto results = Named(source->GetName() + " cut");
      ASSERT_EQ(results.size(), 1u) << source->GetName();
      EXPECT_EQ(BundleOf(results[0])->GetFiberPolyData()->GetNumberOfLines(), c.streamlines);
      EXPECT_EQ(BundleOf(results[0])->GetFiberPolyData()->GetNumberOfPoints(), c.points);
      storage->Remove(results[0]);
      storage->Remove(source);
    }
    storage->Remove(cutter);
    if (selector)
      storage->Remove(selector);
  }
}

TEST_F(SaveCutActionsTest, TheCategoryIsKnownByItsPropertyNotByItsName)
{
  // a tractogram named like the category is cut itself
  auto named = Tractogram("Tracts");
  auto other = Tractogram("T");
  auto cutter = Add("cutter", MakeCuboid({0, 0.5, 0.5}, {2.5, 1, 1}));
  Run<CutFibersInsideAction>({cutter, named});
  EXPECT_EQ(Named("Tracts cut").size(), 1u);
  EXPECT_TRUE(Named("T cut").empty());
  storage->Remove(Named("Tracts cut").front());
  storage->Remove(named);

  // the category renamed still hands the cut to its tractograms
  TractsNode()->SetName("All my tracts");
  Run<CutFibersInsideAction>({cutter, TractsNode()});
  EXPECT_EQ(Named("T cut").size(), 1u);
  EXPECT_EQ(cutter->GetProperty(Mark), nullptr);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(SaveCutActionsTest, RefusedCutsWarnAndLeaveNoMark)
{
  auto tractogram = Tractogram("T");
  auto cutter = Add("cutter", MakeCuboid({0, 0.5, 0.5}, {2.5, 1, 1}));
  auto second = Add("second", MakeCuboid({0, 10.5, 0.5}, {2.5, 1, 1}));
  auto mask = Mask("mask");
  struct Case
  {
    const char *name;
    QList<mitk::DataNode::Pointer> selection;
    QString warning;
  };
  const Case cases[] = {
    {"two cutting objects", {cutter, second, tractogram}, ManyROIs},
    {"no cutting object", {tractogram}, "Please drag and drop one ROI on the tracts to cut."},
    {"nothing", {}, "Please drag and drop one ROI on the tracts to cut."},
    {"a mask as cutter", {mask, tractogram}, "Only a selection object can cut tracts."},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    dialogs.boxes.clear();
    Run<CutFibersOutsideAction>(c.selection);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(dialogs.boxes[0].title, "Velora");
    EXPECT_EQ(dialogs.boxes[0].text, c.warning);
    EXPECT_TRUE(dialogs.boxes[0].onlyOk);
    EXPECT_TRUE(Named("T cut").empty());
    for (const auto &node : {cutter, second, mask})
      EXPECT_EQ(node->GetProperty(Mark), nullptr) << node->GetName();
    EXPECT_EQ(String(tractogram, "Cut"), "");
  }

  // a target that nothing cuts (an image) only receives the command; the mark is still taken off
  dialogs.boxes.clear();
  warnings.clear();
  Run<CutFibersInsideAction>({cutter, mask});
  EXPECT_EQ(cutter->GetProperty(Mark), nullptr);
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_TRUE(Named("mask cut").empty());
  EXPECT_TRUE(warnings.empty());
}
