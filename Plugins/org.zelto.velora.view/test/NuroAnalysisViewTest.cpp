// The "Fiber Analysis" view driven through the workbench's storage events: its form, the same
// state whether it opens before or after the data is loaded, the length window and thinning,
// selection objects (placement and naming), the statistics text, the peaks display toggle, and
// what it leaves behind when closed.

#include "NuroAnalysisView.h"

#include "ActionTestFixture.h"
#include "DataStorageSingleton.h"
#include "PropertyTriggerActions.h"
#include "ImageActions.h"
#include "InteractorEmitter.h"
#include "QmitkDataManagerView.h"
#include "QmitkDataStorageComboBox.h"
#include "QmitkShownName.h"
#include "QtTestInput.h"
#include "RegionOfInterestWidget.h"
#include "TractDensityImage.h"
#include "mitkIRenderWindowPart.h"
#include "mitkWorkbenchContext.h"

#include <ActiveROIsDialogBox.h>
#include <FiberPredicates.h>
#include <Filtering.h>
#include <Mappers2DSettingsWidget.h>
#include <MaximaData.h>
#include <Phantom.h>
#include <mitkPeakImageMapper2D.h>

#include <DataNodeGroup.h>

#include <mitkCuboid.h>
#include <mitkDialogProvider.h>
#include <mitkEllipsoid.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkImage.h>
#include <mitkImageVtkMapper2D.h>
#include <mitkLog.h>
#include <mitkLookupTable.h>
#include <mitkLookupTableProperty.h>
#include <mitkProperties.h>
#include <mitkRenderingManager.h>
#include <mitkStandaloneDataStorage.h>

#include <itkImage.h>

#include <vtkCellArray.h>
#include <vtkMath.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFocusEvent>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
  // A phantom for its anatomy, peaks and mask.
  const Zelto::Phantom::Data &ImagesPhantom()
  {
    static const Zelto::Phantom::Data phantom = [] {
      Zelto::Phantom::Options options;
      options.streamlines = 4; // only the images are used
      return Zelto::Phantom::Generate(options);
    }();
    return phantom;
  }

  // Straight streamlines along x, one per length (mm), each of two points.
  mitk::FilteredFiberBundle::Pointer Lines(const std::vector<double> &lengths)
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    double y = 0.0;
    for (double length : lengths)
    {
      lines->InsertNextCell(2);
      lines->InsertCellPoint(points->InsertNextPoint(0.0, y, 0.0));
      lines->InsertCellPoint(points->InsertNextPoint(length, y, 0.0));
      y += 1.0;
    }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    return mitk::FilteredFiberBundle::New(polyData.GetPointer());
  }

  class FixedRenderWindowPart : public mitk::IRenderWindowPart
  {
  public:
    mitk::Point3D position;
    mitk::Point3D GetSelectedPosition() const override { return position; }
    void SetSelectedPosition(const mitk::Point3D &p) override { position = p; }
    QHash<QString, QmitkRenderWindow *> GetQmitkRenderWindows() const override { return {}; }
    QmitkRenderWindow *GetQmitkRenderWindow(const QString &) const override { return nullptr; }
    QmitkRenderWindow *GetActiveQmitkRenderWindow() const override { return nullptr; }
  };

  // Opens no dialog: counts what would have been asked and answers a file name from the test.
  class NoDialogs : public mitk::DialogProvider
  {
  public:
    int asked = 0;
    QString saveAnswer; // empty: the user cancels
    QString GetSaveFileName(QWidget *, const QString &, const QString &, const QString &, QString *,
                            QFileDialog::Options) override
    {
      ++asked;
      return saveAnswer;
    }
    QAbstractButton *Exec(QMessageBox &box) override
    {
      ++asked;
      texts << box.text();
      return box.button(QMessageBox::Ok);
    }
    QStringList texts;
  };

  // The node's bool property; a failure when the node has none.
  bool RequiredBool(const mitk::DataNode *node, const char *key)
  {
    bool value = false;
    EXPECT_TRUE(node->GetBoolProperty(key, value)) << key;
    return value;
  }

  class NuroAnalysisViewTest : public testing::Test
  {
  protected:
    void SetUp() override
    {
      if (!QCoreApplication::instance())
      {
        static int argc = 1;
        static char name[] = "NuroAnalysisViewTests";
        static char *argv[] = {name, nullptr};
        static QApplication application(argc, argv);
      }
      storage = mitk::StandaloneDataStorage::New();
      mitk::WorkbenchContext::GetInstance()->SetDataStorage(storage);
      mitk::WorkbenchContext::GetInstance()->SetRenderWindowPart(nullptr);
      mitk::DialogProvider::SetInstance(&dialogs);
      previousSink = mitk::SetLogSink([this](const mitk::LogMessage &message) {
        if (message.level >= mitk::LogLevel::Warn)
          warnings.push_back(message.text);
        else if (message.level == mitk::LogLevel::Info)
          infos.push_back(message.text);
      });
    }

    void TearDown() override
    {
      Close();
      mitk::SetLogSink(previousSink);
      mitk::DialogProvider::SetInstance(nullptr);
      mitk::WorkbenchContext::GetInstance()->SetRenderWindowPart(nullptr);
      mitk::WorkbenchContext::GetInstance()->SetDataStorage(nullptr);
    }

    void Open()
    {
      view = std::make_unique<NuroAnalysisView>();
      form = std::make_unique<QWidget>();
      view->CreateQtPartControl(form.get());
    }

    void Close()
    {
      view.reset();
      form.reset();
    }

    mitk::DataNode::Pointer Add(const std::string &name, mitk::BaseData *data, mitk::DataNode *parent = nullptr)
    {
      return ActionTest::AddNode(storage, name, data, parent);
    }

    mitk::DataNode::Pointer AddAnatomy() { return Add("anatomy", ImagesPhantom().anatomy); }
    mitk::DataNode::Pointer AddPeaks() { return Add("peaks", ImagesPhantom().peaks); }
    mitk::DataNode::Pointer AddCuboid(const std::string &name, bool withEmitter)
    {
      auto node = mitk::DataNode::New();
      node->SetName(name);
      node->SetData(mitk::Cuboid::New());
      if (withEmitter)
        node->SetDataInteractor(Zelto::BoundingObject::InteractorEmitter::New());
      storage->Add(node);
      return node;
    }

    // How many times the fibers manager reports new statistics when the object is released.
    int ReleasesHeard(mitk::DataNode *node)
    {
      auto *emitter = dynamic_cast<Zelto::BoundingObject::InteractorEmitter *>(node->GetDataInteractor());
      if (!emitter)
        return -1;
      int heard = 0;
      const auto connection = QObject::connect(&view->GetFibersManager(), &Zelto::Fiber::FibersManager::DisplayStats,
                                               [&heard] { ++heard; });
      emit emitter->Unselected(static_cast<mitk::BoundingObject *>(node->GetData()));
      QObject::disconnect(connection);
      return heard;
    }

    const Ui::NuroAnalysisViewControls &Form() const { return view->GetControls(); }
    Zelto::Fiber::Filtering &Filtering() { return view->GetFibersManager().GetFiltering(); }
    mitk::DataNode *Parent(const mitk::DataNode *node)
    {
      const auto sources = storage->GetSources(node);
      return sources->empty() ? nullptr : sources->front().GetPointer();
    }
    // The four length maxima: min slider, min spin box, max slider, max spin box.
    std::vector<int> Maxima() const
    {
      const auto &c = Form();
      return {c.sldMinFiberLength->maximum(), c.spnMinFiberLength->maximum(), c.sldMaxFiberLength->maximum(),
              c.spnMaxFiberLength->maximum()};
    }

    mitk::StandaloneDataStorage::Pointer storage;
    NoDialogs dialogs;
    std::unique_ptr<NuroAnalysisView> view;
    std::unique_ptr<QWidget> form;
    std::vector<std::string> warnings;
    std::vector<std::string> infos;
    mitk::LogSink previousSink;
  };
} // namespace

TEST_F(NuroAnalysisViewTest, TheFormStartsWithItsWidgetsRangesAndTexts)
{
  Open();
  const auto &c = Form();
  EXPECT_EQ(form->objectName(), "NuroAnalysisViewControls");
  EXPECT_EQ(form->windowTitle(), "QmitkTemplate");

  // Object names and the widget each sits in.
  const std::vector<std::pair<QWidget *, const char *>> parents = {
    {c.cboAnatImage, "NuroAnalysisViewControls"},  {c.label_3, "NuroAnalysisViewControls"},
    {c.groupBox_2, "NuroAnalysisViewControls"},    {c.chkShowAll, "groupBox_2"},
    {c.cboSkipPercentage, "groupBox_2"},           {c.lblBeforePart, "groupBox_2"},
    {c.spnSkipUpTo, "groupBox_2"},                 {c.widget_2, "groupBox_2"},
    {c.mappers2DSettings, "groupBox_2"},           {c.sldMinFiberLength, "groupBox_2"},
    {c.spnMinFiberLength, "groupBox_2"},           {c.label_2, "groupBox_2"},
    {c.label_4, "groupBox_2"},                     {c.sldMaxFiberLength, "groupBox_2"},
    {c.spnMaxFiberLength, "groupBox_2"},           {c.groupBox_3, "NuroAnalysisViewControls"},
    {c.txtFibersStats, "groupBox_3"},              {c.exportFibersStatsToCSV, "groupBox_3"},
    {c.groupBox, "NuroAnalysisViewControls"},      {c.regionOfInterestWidget, "groupBox"},
  };
  for (const auto &[widget, parent] : parents)
  {
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget()->objectName(), parent) << widget->objectName().toStdString();
  }
  EXPECT_EQ(c.cboAnatImage->objectName(), "cboAnatImage");
  EXPECT_FALSE(c.cboAnatImage->GetAutoSelectNewItems());

  // Grid cells of the length window.
  const std::vector<std::tuple<QWidget *, int, int>> cells = {
    {c.sldMinFiberLength, 0, 2}, {c.spnMinFiberLength, 0, 3}, {c.label_2, 0, 0},
    {c.label_4, 1, 0},           {c.sldMaxFiberLength, 1, 2}, {c.spnMaxFiberLength, 1, 3},
  };
  for (const auto &[widget, row, column] : cells)
  {
    int r = -1, col = -1, rowSpan = 0, columnSpan = 0;
    c.gridLayout_2->getItemPosition(c.gridLayout_2->indexOf(widget), &r, &col, &rowSpan, &columnSpan);
    EXPECT_EQ(std::make_pair(r, col), std::make_pair(row, column)) << widget->objectName().toStdString();
  }

  // Thinning: "100" % of tracts up to 10 k, not all.
  QStringList items;
  for (int i = 0; i < c.cboSkipPercentage->count(); ++i)
    items << c.cboSkipPercentage->itemText(i);
  EXPECT_EQ(items, QStringList({"1", "2", "5", "10", "20", "25", "50", "100"}));
  EXPECT_EQ(c.cboSkipPercentage->currentText(), "100");
  EXPECT_EQ(c.spnSkipUpTo->value(), 10);
  EXPECT_EQ(c.spnSkipUpTo->minimum(), 1);
  EXPECT_EQ(c.spnSkipUpTo->maximum(), 5000);
  EXPECT_EQ(c.spnSkipUpTo->suffix(), "k");
  EXPECT_FALSE(c.chkShowAll->isChecked());
  EXPECT_EQ(c.chkShowAll->text(), "Show all streamlines");
  EXPECT_FLOAT_EQ(Filtering().GetSkipFraction(), 1.0f);
  EXPECT_EQ(Filtering().GetSkipMaxCount(), 10000u);

  // Length window 0 to 1 mm; the minimum controls start with a wider range and their own steps.
  EXPECT_EQ(Maxima(), (std::vector<int>{400, 400, 1, 1}));
  EXPECT_EQ(c.spnMaxFiberLength->value(), 1);
  EXPECT_EQ(c.spnMinFiberLength->value(), 0);
  EXPECT_EQ(c.sldMinFiberLength->singleStep(), 4);
  EXPECT_EQ(c.sldMinFiberLength->pageStep(), 40);
  EXPECT_EQ(c.spnMinFiberLength->suffix(), "mm");
  EXPECT_FLOAT_EQ(Filtering().GetMinLength(), 0.0f);
  EXPECT_FLOAT_EQ(Filtering().GetMaxLength(), 1.0f);

  EXPECT_TRUE(c.txtFibersStats->isReadOnly());
  EXPECT_EQ(c.txtFibersStats->font().family(), "Courier New");
  EXPECT_EQ(c.exportFibersStatsToCSV->text(), "Export");
  EXPECT_EQ(c.groupBox->title(), "Selection objects");
  EXPECT_EQ(c.groupBox_2->title(), "Display");
  EXPECT_EQ(c.groupBox_3->title(), "Statistics");
  EXPECT_EQ(c.lblBeforePart->text(), "% of tracts up to");
  EXPECT_EQ(c.widget_2->maximumHeight(), 2);
  EXPECT_FALSE(c.regionOfInterestWidget->askForName);
  EXPECT_TRUE(c.regionOfInterestWidget->hiddenTypes.contains("Cone"));
  EXPECT_TRUE(c.regionOfInterestWidget->hiddenTypes.contains("Cylinder"));
  EXPECT_EQ(DataStorageSingleton::dataStorage, storage.GetPointer());
  // Nothing loaded: no anatomy, no visible selection object.
  EXPECT_EQ(c.regionOfInterestWidget->GetState(), 0);
}

// What the view's handling leaves on the nodes and its form, to compare two orders of events.
namespace
{
  struct Snapshot
  {
    std::vector<int> maxima;
    int maxLength = 0;
    QString stats;
    int panelState = 0;
    std::vector<std::string> parents;
    bool cuboidGreenAndPickable = false;
    bool cuboidWired = false;
    bool peaksShownAsPeaks = false;
    bool peaksVisible = true;
    bool anatomyChosen = false;
    std::size_t tractograms = 0;

    bool operator==(const Snapshot &o) const
    {
      return maxima == o.maxima && maxLength == o.maxLength && stats == o.stats && panelState == o.panelState &&
             parents == o.parents && cuboidGreenAndPickable == o.cuboidGreenAndPickable &&
             cuboidWired == o.cuboidWired && peaksShownAsPeaks == o.peaksShownAsPeaks &&
             peaksVisible == o.peaksVisible && anatomyChosen == o.anatomyChosen && tractograms == o.tractograms;
    }
  };
} // namespace

TEST_F(NuroAnalysisViewTest, OpeningBeforeOrAfterLoadingGivesTheSameState)
{
  const auto load = [this] {
    AddAnatomy();
    Add("AF_left", Lines({30.0, 60.0, 120.5}));
    Add("CST", Lines({50.0, 183.6}));
    AddCuboid("cube", true);
    AddPeaks();
  };
  const auto snapshot = [this] {
    Snapshot s;
    s.maxima = Maxima();
    s.maxLength = Form().spnMaxFiberLength->value();
    // One block per tractogram, in the fibers manager's order (node addresses): compared as a set.
    QStringList blocks = Form().txtFibersStats->toPlainText().split("-----------------------------\n");
    blocks.sort();
    s.stats = blocks.join("|");
    s.panelState = Form().regionOfInterestWidget->GetState();
    for (const char *name : {"AF_left", "CST", "cube", "anatomy", "peaks"})
    {
      const mitk::DataNode *parent = Parent(storage->GetNamedNode(name));
      s.parents.push_back(parent ? parent->GetName() : std::string("-"));
    }
    mitk::DataNode *cube = storage->GetNamedNode("cube");
    float rgb[3] = {0, 0, 0};
    cube->GetColor(rgb);
    s.cuboidGreenAndPickable = rgb[0] == 0.0f && rgb[1] == 1.0f && rgb[2] == 0.0f && RequiredBool(cube, "pickable");
    s.cuboidWired = ReleasesHeard(cube) == 1;
    mitk::DataNode *peaks = storage->GetNamedNode("peaks");
    s.peaksShownAsPeaks = dynamic_cast<mitk::PeakImageMapper2D *>(peaks->GetMapper(mitk::Standard2D)) != nullptr;
    s.peaksVisible = RequiredBool(peaks, "visible");
    s.anatomyChosen = Form().cboAnatImage->GetSelectedNode() == storage->GetNamedNode("anatomy");
    s.tractograms = view->GetFibersManager().GetFiberNodes().Size();
    return s;
  };

  Open();
  load();
  const Snapshot openedFirst = snapshot();
  Close();

  storage = mitk::StandaloneDataStorage::New();
  mitk::WorkbenchContext::GetInstance()->SetDataStorage(storage);
  load();
  Open();
  const Snapshot loadedFirst = snapshot();

  EXPECT_EQ(openedFirst.maxima, (std::vector<int>{184, 184, 184, 184}));
  EXPECT_EQ(openedFirst.parents, (std::vector<std::string>{"Tracts", "Tracts", "ROIs", "Anatomies", "Anatomies"}));
  EXPECT_TRUE(openedFirst.cuboidGreenAndPickable);
  EXPECT_TRUE(openedFirst.cuboidWired);
  EXPECT_TRUE(openedFirst.peaksShownAsPeaks);
  EXPECT_FALSE(openedFirst.peaksVisible);
  EXPECT_TRUE(openedFirst.anatomyChosen);
  EXPECT_EQ(openedFirst.tractograms, 2u);
  EXPECT_TRUE(openedFirst.stats.contains("AF_left\nNum. of fibers: 3 / 3\n")) << openedFirst.stats.toStdString();
  EXPECT_TRUE(loadedFirst == openedFirst) << loadedFirst.stats.toStdString() << "\nvs\n"
                                          << openedFirst.stats.toStdString();
}

TEST_F(NuroAnalysisViewTest, TheLengthRangeFollowsTheLoadedTractograms)
{
  Open();
  const auto &c = Form();
  auto first = Add("first", Lines({20.0, 183.6}));
  EXPECT_EQ(Maxima(), (std::vector<int>{184, 184, 184, 184}));
  EXPECT_EQ(c.sldMaxFiberLength->value(), 184);
  EXPECT_EQ(c.spnMaxFiberLength->value(), 184);
  EXPECT_EQ(c.sldMaxFiberLength->singleStep(), 4);
  EXPECT_EQ(c.sldMaxFiberLength->pageStep(), 18);
  EXPECT_EQ(c.spnMaxFiberLength->singleStep(), 4);
  EXPECT_FLOAT_EQ(Filtering().GetMaxLength(), 184.0f);

  // A shorter one changes nothing; a longer one widens the range, and the maximum left at the top
  // follows it.
  auto shorter = Add("shorter", Lines({90.0}));
  EXPECT_EQ(Maxima(), (std::vector<int>{184, 184, 184, 184}));
  auto longer = Add("longer", Lines({250.2}));
  EXPECT_EQ(Maxima(), (std::vector<int>{251, 251, 251, 251}));
  EXPECT_EQ(c.spnMaxFiberLength->value(), 251);

  // Moved off the top, the maximum stays where the user put it.
  c.sldMaxFiberLength->setValue(200);
  EXPECT_EQ(c.spnMaxFiberLength->value(), 200);
  auto longest = Add("longest", Lines({300.0}));
  EXPECT_EQ(Maxima(), (std::vector<int>{301, 301, 301, 301}));
  EXPECT_EQ(c.spnMaxFiberLength->value(), 200);

  // Removing the one that set the range shrinks it to the longest left plus 1 mm.
  storage->Remove(longest);
  EXPECT_EQ(Maxima(), (std::vector<int>{251, 251, 251, 251}));
  storage->Remove(longer);
  EXPECT_EQ(Maxima(), (std::vector<int>{184, 184, 184, 184}));
  EXPECT_EQ(c.spnMaxFiberLength->value(), 184);
  // Removing one that did not set it changes nothing.
  storage->Remove(shorter);
  EXPECT_EQ(Maxima(), (std::vector<int>{184, 184, 184, 184}));
  storage->Remove(first);
  EXPECT_EQ(Maxima(), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(c.spnMaxFiberLength->value(), 1);
  EXPECT_FLOAT_EQ(Filtering().GetMaxLength(), 1.0f);

  // A short range keeps steps of at least 1.
  Add("short", Lines({12.0}));
  EXPECT_EQ(Maxima(), (std::vector<int>{13, 13, 13, 13}));
  EXPECT_EQ(c.sldMaxFiberLength->singleStep(), 1);
  EXPECT_EQ(c.sldMaxFiberLength->pageStep(), 1);
  EXPECT_EQ(c.spnMaxFiberLength->singleStep(), 1);
}

TEST_F(NuroAnalysisViewTest, RemovingTheTractsCategoryResetsTheRangeAndTheSelection)
{
  Open();
  auto a = Add("a", Lines({40.0}));
  auto b = Add("b", Lines({80.0}));
  view->DMSelectionChanged({a, b});
  ASSERT_EQ(view->GetSelectedFiberNodes().size(), 2u);
  infos.clear();
  storage->Remove(view->GetGroupNodes().TractsNode);
  EXPECT_NE(std::find(infos.begin(), infos.end(), "Removing node: Tracts...\n"), infos.end());
  EXPECT_NE(std::find(infos.begin(), infos.end(), "Also removing 2 children nodes.\n"), infos.end());
  EXPECT_FALSE(storage->Exists(a));
  EXPECT_FALSE(storage->Exists(b));
  EXPECT_TRUE(view->GetFibersManager().GetFiberNodes().IsEmpty());
  EXPECT_TRUE(view->GetSelectedFiberNodes().empty());
  EXPECT_EQ(Maxima(), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_TRUE(Form().txtFibersStats->toPlainText().isEmpty());
}

TEST_F(NuroAnalysisViewTest, TheLengthWindowKeepsItsMinimumBelowItsMaximum)
{
  Open();
  Add("t", Lines({100.0, 150.0}));
  const auto &c = Form();
  c.spnMinFiberLength->setValue(60);
  EXPECT_EQ(c.sldMinFiberLength->value(), 60);
  EXPECT_FLOAT_EQ(Filtering().GetMinLength(), 60.0f);
  // The maximum below the minimum pulls it down ...
  c.sldMaxFiberLength->setValue(40);
  EXPECT_EQ(c.spnMinFiberLength->value(), 40);
  EXPECT_EQ(c.sldMinFiberLength->value(), 40);
  EXPECT_FLOAT_EQ(Filtering().GetMinLength(), 40.0f);
  EXPECT_FLOAT_EQ(Filtering().GetMaxLength(), 40.0f);
  // ... and the minimum above the maximum pushes it up.
  c.sldMinFiberLength->setValue(120);
  EXPECT_EQ(c.spnMaxFiberLength->value(), 120);
  EXPECT_EQ(c.sldMaxFiberLength->value(), 120);
  EXPECT_FLOAT_EQ(Filtering().GetMaxLength(), 120.0f);
  // The window is applied: only the 150 mm streamline is shown.
  c.sldMaxFiberLength->setValue(c.sldMaxFiberLength->maximum());
  auto *bundle = dynamic_cast<mitk::FilteredFiberBundle *>(storage->GetNamedNode("t")->GetData());
  EXPECT_EQ(bundle->GetVisibleFibers(), QSet<long long>({1}));
}

// What the user types applies when committed (Enter or leaving the field), not per keystroke: typing
// the maximum's "6" of "60" would make the maximum 6 for a moment, pulling the minimum down with it.
// Streamlines of 20.5 to 69.5 mm; the counts are those of the lengths within the typed window.
TEST_F(NuroAnalysisViewTest, TypedLengthsApplyWhenCommitted)
{
  std::vector<double> lengths;
  for (double length = 20.5; length < 70.0; length += 1.0)
    lengths.push_back(length);
  const auto within = [&lengths](int low, int high) {
    return static_cast<qsizetype>(std::count_if(lengths.begin(), lengths.end(),
                                                [low, high](double l) { return l >= low && l <= high; }));
  };
  const auto type = [](QWidget *field, const QString &text) {
    QtTestInput::Key(field, Qt::Key_A, Qt::ControlModifier); // select what the field holds
    QtTestInput::Type(field, text);
  };
  struct Case
  {
    int maximum;         // typed into "Max. length" once "Min. length" reads 30
    int expectedMinimum; // the minimum moves only for a maximum below it
  };
  for (const Case &test : {Case{60, 30}, Case{65, 30}, Case{50, 30}, Case{25, 25}})
  {
    SCOPED_TRACE(test.maximum);
    Open();
    form->show();
    auto node = Add("t", Lines(lengths));
    const auto *bundle = dynamic_cast<mitk::FilteredFiberBundle *>(node->GetData());
    const auto &c = Form();
    c.chkShowAll->setChecked(true);
    ASSERT_EQ(c.spnMaxFiberLength->value(), 70);
    ASSERT_EQ(bundle->GetVisibleFibers().size(), within(0, 70));

    type(c.spnMinFiberLength, QStringLiteral("30"));
    QtTestInput::Key(c.spnMinFiberLength, Qt::Key_Return);
    EXPECT_EQ(c.spnMinFiberLength->value(), 30);
    EXPECT_EQ(c.sldMinFiberLength->value(), 30);

    // Typed, not yet committed: nothing moves.
    type(c.spnMaxFiberLength, QString::number(test.maximum));
    EXPECT_FLOAT_EQ(Filtering().GetMaxLength(), 70.0f);
    EXPECT_EQ(c.sldMaxFiberLength->value(), 70);
    EXPECT_EQ(c.spnMinFiberLength->value(), 30);
    QtTestInput::Key(c.spnMaxFiberLength, Qt::Key_Return);

    EXPECT_EQ(c.spnMinFiberLength->value(), test.expectedMinimum);
    EXPECT_EQ(c.sldMinFiberLength->value(), test.expectedMinimum);
    EXPECT_EQ(c.spnMaxFiberLength->value(), test.maximum);
    EXPECT_EQ(c.sldMaxFiberLength->value(), test.maximum);
    EXPECT_FLOAT_EQ(Filtering().GetMinLength(), static_cast<float>(test.expectedMinimum));
    EXPECT_FLOAT_EQ(Filtering().GetMaxLength(), static_cast<float>(test.maximum));
    const qsizetype shown = within(test.expectedMinimum, test.maximum);
    EXPECT_EQ(bundle->GetVisibleFibers().size(), shown);
    EXPECT_TRUE(c.txtFibersStats->toPlainText().contains(
      QStringLiteral("Num. of fibers: %1 / %2").arg(shown).arg(lengths.size())))
      << c.txtFibersStats->toPlainText().toStdString();

    // Leaving the field commits too; the cap of the thinning waits for its commit as well.
    type(c.spnMinFiberLength, QStringLiteral("22"));
    EXPECT_FLOAT_EQ(Filtering().GetMinLength(), static_cast<float>(test.expectedMinimum));
    QFocusEvent leaving(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(c.spnMinFiberLength, &leaving);
    EXPECT_FLOAT_EQ(Filtering().GetMinLength(), 22.0f);
    EXPECT_EQ(bundle->GetVisibleFibers().size(), within(22, test.maximum));
    type(c.spnSkipUpTo, QStringLiteral("25"));
    EXPECT_TRUE(c.chkShowAll->isChecked());
    QtTestInput::Key(c.spnSkipUpTo, Qt::Key_Return);
    EXPECT_FALSE(c.chkShowAll->isChecked());
    EXPECT_EQ(Filtering().GetSkipMaxCount(), 25000u);
    Close();
    storage->Remove(storage->GetAll());
  }
}

// The form scrolls in its dock (a scroll area, as the workbench gives it): the wheel over a slider or
// a spin box the user has not clicked scrolls the form and leaves the control's value alone; once
// clicked (focused), the control takes the wheel.
TEST_F(NuroAnalysisViewTest, TheWheelScrollsTheFormUnlessTheControlHasTheFocus)
{
  view = std::make_unique<NuroAnalysisView>();
  QScrollArea area;
  area.setWidgetResizable(true);
  auto *content = new QWidget;
  area.setWidget(content);
  view->CreateQtPartControl(content);
  const std::shared_ptr<void> closeFirst(nullptr, [this](void *) { view.reset(); }); // before its widgets go
  area.resize(320, 200);
  area.show();
  area.activateWindow();
  QCoreApplication::processEvents();
  Add("t", Lines({20.0, 199.5}));
  // two anatomies, the first chosen
  auto first = AddAnatomy();
  Add("second anatomy", ImagesPhantom().anatomy->Clone());
  const auto &c = Form();
  ASSERT_EQ(c.cboAnatImage->GetSelectedNode(), first);
  ASSERT_EQ(c.sldMaxFiberLength->value(), 200);
  c.spnMinFiberLength->setValue(8);
  QScrollBar *bar = area.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);

  // Qt gives the wheel's focus to none of them.
  const std::initializer_list<QWidget *> controls = {c.sldMinFiberLength, c.spnMinFiberLength, c.sldMaxFiberLength,
                                                     c.spnMaxFiberLength, c.spnSkipUpTo,       c.cboSkipPercentage,
                                                     c.cboAnatImage};
  for (QWidget *control : controls)
    EXPECT_NE(control->focusPolicy() & Qt::WheelFocus, static_cast<int>(Qt::WheelFocus))
      << control->objectName().toStdString();

  // the window's first control took the focus when the window came up; the user clicked none
  if (QWidget *focused = QApplication::focusWidget())
    focused->clearFocus();
  for (QWidget *control : controls)
  {
    SCOPED_TRACE(control->objectName().toStdString());
    for (int notches : {3, -3}) // up, then down
    {
      bar->setValue(notches > 0 ? bar->maximum() : 0);
      EXPECT_TRUE(QtTestInput::Wheel(control, notches));
      EXPECT_NE(bar->value(), notches > 0 ? bar->maximum() : 0);
      EXPECT_EQ(c.spnMaxFiberLength->value(), 200);
      EXPECT_EQ(c.sldMaxFiberLength->value(), 200);
      EXPECT_EQ(c.spnMinFiberLength->value(), 8);
      EXPECT_FLOAT_EQ(Filtering().GetMaxLength(), 200.0f);
      EXPECT_EQ(c.cboSkipPercentage->currentText(), "100");
      EXPECT_FLOAT_EQ(Filtering().GetSkipFraction(), 1.0f);
      EXPECT_EQ(c.cboAnatImage->GetSelectedNode(), first);
    }
  }

  // Clicked, the slider takes the wheel.
  c.sldMaxFiberLength->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(c.sldMaxFiberLength->hasFocus());
  bar->setValue(bar->maximum());
  QtTestInput::Wheel(c.sldMaxFiberLength, -1);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_LT(c.sldMaxFiberLength->value(), 200);
  EXPECT_FLOAT_EQ(Filtering().GetMaxLength(), static_cast<float>(c.sldMaxFiberLength->value()));
}

// "Binary image" and "Density image" of a tractogram rasterise what it shows: with the length window
// narrowed, only the streamlines within it (their lengths measured here from their points), as
// the maps of a tractogram made of those streamlines alone.
TEST_F(NuroAnalysisViewTest, ImagesOfATractogramHoldOnlyItsShownStreamlines)
{
  Open();
  const Zelto::Phantom::Data &phantom = ActionTest::PhantomWith(60, 20);
  auto anatomy = Add("anatomy", phantom.anatomy->Clone());
  anatomy->SetBoolProperty("Anat", true);
  auto polyData = vtkSmartPointer<vtkPolyData>::New();
  polyData->DeepCopy(phantom.tracts);
  auto node = Add("t", mitk::FilteredFiberBundle::New(polyData.GetPointer()));
  const auto *bundle = dynamic_cast<mitk::FilteredFiberBundle *>(node->GetData());

  std::vector<double> lengths;
  vtkPolyData *tracts = phantom.tracts;
  for (vtkIdType cell = 0; cell < tracts->GetLines()->GetNumberOfCells(); ++cell)
  {
    vtkIdType n = 0;
    const vtkIdType *ids = nullptr;
    tracts->GetLines()->GetCellAtId(cell, n, ids);
    double length = 0.0;
    for (vtkIdType i = 1; i < n; ++i)
    {
      double a[3], b[3];
      tracts->GetPoint(ids[i - 1], a);
      tracts->GetPoint(ids[i], b);
      length += std::sqrt(vtkMath::Distance2BetweenPoints(a, b));
    }
    lengths.push_back(length);
  }
  std::vector<double> sorted = lengths;
  std::sort(sorted.begin(), sorted.end());
  const int low = static_cast<int>(std::ceil(sorted[15]));
  const int high = static_cast<int>(std::floor(sorted[44]));
  std::vector<vtkIdType> shown;
  for (vtkIdType cell = 0; cell < static_cast<vtkIdType>(lengths.size()); ++cell)
    if (lengths[cell] >= low && lengths[cell] <= high)
      shown.push_back(cell);
  ASSERT_GT(shown.size(), 10u);
  ASSERT_LT(shown.size(), 50u);

  const auto &c = Form();
  c.spnMaxFiberLength->setValue(high);
  c.spnMinFiberLength->setValue(low);
  ASSERT_EQ(bundle->GetVisibleFibers().size(), static_cast<qsizetype>(shown.size()));

  // The expected maps: those of a tractogram of the shown streamlines alone, made of a copy of the
  // phantom's of its own.
  const auto expectedMap = [&](bool binary) {
    auto copy = vtkSmartPointer<vtkPolyData>::New();
    copy->DeepCopy(phantom.tracts);
    auto expectedLines = vtkSmartPointer<vtkCellArray>::New();
    for (vtkIdType cell : shown)
    {
      vtkIdType n = 0;
      const vtkIdType *ids = nullptr;
      copy->GetLines()->GetCellAtId(cell, n, ids);
      expectedLines->InsertNextCell(n, ids);
    }
    copy->SetLines(expectedLines);
    auto part = mitk::FilteredFiberBundle::New(copy.GetPointer());
    if (!binary)
      part->ResampleSpline(1.0f);
    return part;
  };
  const auto binaryExpected = Zelto::Fiber::GetTractDensityImage<unsigned char>(expectedMap(true), anatomy, true);
  const auto densityExpected = Zelto::Fiber::GetTractDensityImage<float>(expectedMap(false), anatomy, false);
  ASSERT_TRUE(binaryExpected && densityExpected);

  ActionTest::RunAction<BinaryImageAction>(storage, {node});
  ActionTest::RunAction<DensityImageAction>(storage, {node});
  const auto binaryMaps = ActionTest::NodesNamed(storage, "Binary Map");
  const auto densityMaps = ActionTest::NodesNamed(storage, "Density Map");
  ASSERT_EQ(binaryMaps.size(), 1u);
  ASSERT_EQ(densityMaps.size(), 1u);
  const auto *binaryImage = dynamic_cast<const mitk::Image *>(binaryMaps.front()->GetData());
  const auto *densityImage = dynamic_cast<const mitk::Image *>(densityMaps.front()->GetData());
  ASSERT_TRUE(binaryImage && densityImage);
  const std::size_t voxels = binaryExpected->GetLargestPossibleRegion().GetNumberOfPixels();
  const auto *binaryVoxels = static_cast<const unsigned char *>(binaryImage->GetData());
  const auto *densityVoxels = static_cast<const float *>(densityImage->GetData());
  EXPECT_EQ(std::vector<unsigned char>(binaryVoxels, binaryVoxels + voxels),
            std::vector<unsigned char>(binaryExpected->GetBufferPointer(), binaryExpected->GetBufferPointer() + voxels));
  EXPECT_EQ(std::vector<float>(densityVoxels, densityVoxels + voxels),
            std::vector<float>(densityExpected->GetBufferPointer(), densityExpected->GetBufferPointer() + voxels));
  EXPECT_EQ(bundle->GetNumFibers(), 60); // the tractogram keeps all of its streamlines
}

TEST_F(NuroAnalysisViewTest, ThinningChoices)
{
  struct Case
  {
    const char *what;
    bool showAllBefore;
    std::function<void(const Ui::NuroAnalysisViewControls &)> act;
    bool showAllAfter;
    float fraction;
    unsigned int count;
  };
  const std::vector<Case> cases = {
    {"ticking the box applies it", false, [](const auto &c) { c.chkShowAll->setChecked(true); }, true, 1.0f, 10000},
    {"unticking it", true, [](const auto &c) { c.chkShowAll->setChecked(false); }, false, 1.0f, 10000},
    {"a percentage unticks the box", true, [](const auto &c) { c.cboSkipPercentage->setCurrentIndex(2); }, false,
     0.05f, 10000},
    {"a cap unticks the box", true, [](const auto &c) { c.spnSkipUpTo->setValue(25); }, false, 1.0f, 25000},
    {"a percentage without the box", false, [](const auto &c) { c.cboSkipPercentage->setCurrentIndex(0); }, false,
     0.01f, 10000},
  };
  // 100 streamlines of 10 mm: "all" shows every one, otherwise the fraction of them.
  const std::vector<double> lengths(100, 10.0);
  const auto shown = [this] {
    return dynamic_cast<mitk::FilteredFiberBundle *>(storage->GetNamedNode("t")->GetData())->GetVisibleFibers().size();
  };
  for (const Case &test : cases)
  {
    Open();
    Add("t", Lines(lengths));
    const auto &c = Form();
    c.chkShowAll->setChecked(test.showAllBefore);
    test.act(c);
    EXPECT_EQ(c.chkShowAll->isChecked(), test.showAllAfter) << test.what;
    EXPECT_FLOAT_EQ(Filtering().GetSkipFraction(), test.fraction) << test.what;
    if (!test.showAllAfter)
    {
      EXPECT_EQ(Filtering().GetSkipMaxCount(), test.count) << test.what;
    }
    const qsizetype expected = test.showAllAfter ? 100 : static_cast<qsizetype>(std::floor(100 * test.fraction + 1e-4));
    EXPECT_EQ(shown(), expected) << test.what;
    Close();
    storage->Remove(storage->GetAll());
  }
}

TEST_F(NuroAnalysisViewTest, CreatedSelectionObjectsAreNamedAndFiledBelowROIs)
{
  Open();
  // The category nodes join the storage with the first node.
  AddAnatomy();
  mitk::DataNode *rois = view->GetGroupNodes().ROIsNode;
  ASSERT_TRUE(storage->Exists(rois));
  const auto create = [rois](const char *className) { rois->SetStringProperty("Create", className); };

  create("Cuboid");
  create("Cuboid");
  create("Ellipsoid");
  for (const char *name : {"Selection Cube  01", "Selection Cube  02", "Selection Sphere  01"})
  {
    mitk::DataNode *node = storage->GetNamedNode(name);
    ASSERT_NE(node, nullptr) << name;
    EXPECT_EQ(Parent(node), rois) << name;
    EXPECT_NE(dynamic_cast<Zelto::BoundingObject::InteractorEmitter *>(node->GetDataInteractor()), nullptr) << name;
    EXPECT_TRUE(RequiredBool(node, "pickable")) << name;
  }
  std::string idle = "x";
  EXPECT_TRUE(rois->GetStringProperty("Create", idle));
  EXPECT_EQ(idle, "");

  // Setting "Create" to nothing creates nothing.
  const auto before = storage->GetAll()->size();
  create("");
  EXPECT_EQ(storage->GetAll()->size(), before);

  // The number grows past two digits.
  for (int i = 3; i <= 99; ++i)
    Add(QStringLiteral("Selection Cube  %1").arg(i, 2, 10, QLatin1Char('0')).toStdString(), nullptr);
  create("Cuboid");
  EXPECT_NE(storage->GetNamedNode("Selection Cube  100"), nullptr);
}

TEST_F(NuroAnalysisViewTest, NewObjectsArePlacedAtTheCrosshair)
{
  FixedRenderWindowPart part;
  struct Case
  {
    const char *what;
    bool renderWindows;
    bool anatomy;
    std::array<double, 3> crosshair;
    std::array<double, 3> origin;
    std::array<double, 3> spacing; // 1 is the new object's own
  };
  const std::vector<Case> cases = {
    {"at the crosshair, sized after the anatomy's voxels", true, true, {10, -20, 30}, {10, -20, 30}, {5, 5, 5}},
    {"without anatomy, 2.5 mm", true, false, {10, -20, 30}, {10, -20, 30}, {2.5, 2.5, 2.5}},
    {"a crosshair far away: the origin", true, true, {0, 9999, 0}, {0, 0, 0}, {1, 1, 1}},
    {"a crosshair that is no number: the origin", true, true, {NAN, 0, 0}, {0, 0, 0}, {1, 1, 1}},
    {"no render windows: the origin", false, true, {10, 20, 30}, {0, 0, 0}, {1, 1, 1}},
  };
  for (const Case &test : cases)
  {
    mitk::FillVector3D(part.position, test.crosshair[0], test.crosshair[1], test.crosshair[2]);
    mitk::WorkbenchContext::GetInstance()->SetRenderWindowPart(test.renderWindows ? &part : nullptr);
    if (test.anatomy)
      AddAnatomy();
    Add("t", Lines({10.0})); // brings the category nodes
    Open();
    view->GetGroupNodes().ROIsNode->SetStringProperty("Create", "Cuboid");
    mitk::DataNode *node = storage->GetNamedNode("Selection Cube  01");
    ASSERT_NE(node, nullptr) << test.what;
    const mitk::BaseGeometry *geometry = node->GetData()->GetGeometry(0);
    for (int i = 0; i < 3; ++i)
    {
      EXPECT_DOUBLE_EQ(geometry->GetOrigin()[i], test.origin[i]) << test.what;
      EXPECT_DOUBLE_EQ(geometry->GetSpacing()[i], test.spacing[i]) << test.what;
    }
    Close();
    storage->Remove(storage->GetAll());
  }
}

// A selection object that arrives (from a file, say) is shown in the panel, ready to edit, also
// after the view has filed it below the ROIs category; it goes from the panel when it leaves.
TEST_F(NuroAnalysisViewTest, AnArrivingSelectionObjectIsShownInThePanelUntilItLeaves)
{
  Open();
  Add("t", Lines({10.0})); // brings the category nodes
  auto cube = AddCuboid("loaded", true);
  QCoreApplication::processEvents();
  EXPECT_EQ(Parent(cube), view->GetGroupNodes().ROIsNode.GetPointer());
  const Zelto::Widgets::RegionOfInterestWidget *panel = Form().regionOfInterestWidget;
  EXPECT_EQ(panel->GetCurrentObject(), cube->GetData());
  EXPECT_TRUE(panel->GetField(0)->isEnabled());
  storage->Remove(cube);
  QCoreApplication::processEvents();
  EXPECT_EQ(panel->GetCurrentObject(), nullptr);
  EXPECT_FALSE(panel->GetField(0)->isEnabled());
}

TEST_F(NuroAnalysisViewTest, MovingASelectionObjectRefiltersAndReleasingItRefreshesTheStatistics)
{
  Open();
  auto tractogram = Add("t", Lines({50.0}));
  auto cube = AddCuboid("cube", true);
  auto *emitter = dynamic_cast<Zelto::BoundingObject::InteractorEmitter *>(cube->GetDataInteractor());
  ASSERT_NE(emitter, nullptr);
  int stats = 0;
  QObject::connect(&view->GetFibersManager(), &Zelto::Fiber::FibersManager::DisplayStats, [&stats] { ++stats; });
  emit emitter->HasBeenChanged(static_cast<mitk::BoundingObject *>(cube->GetData()));
  EXPECT_EQ(stats, 0);
  emit emitter->Unselected(static_cast<mitk::BoundingObject *>(cube->GetData()));
  EXPECT_EQ(stats, 1);
  // A node added again is wired once.
  storage->Remove(cube);
  storage->Add(cube);
  EXPECT_EQ(ReleasesHeard(cube), 1);
}

TEST_F(NuroAnalysisViewTest, CountsAndLengthsInTheStatisticsText)
{
  const std::vector<std::pair<unsigned int, const char *>> counts = {
    {0, "0"}, {1000, "1k"}, {1500, "1500"}, {2000, "2k"}, {10000, "10k"}, {25000, "25k"}, {25001, "25001"}, {999, "999"},
  };
  for (const auto &[count, text] : counts)
    EXPECT_EQ(NuroAnalysisView::CountText(count), text) << count;

  EXPECT_EQ(NuroAnalysisView::FiberStatsBlock("AF_left", 3000, 12000, 20.04f, 180.5f, 75.26f, 70.0f, 21.33f),
            "AF_left\n"
            "Num. of fibers: 3k / 12k\n"
            "Min. length:    20.0 mm\n"
            "Max. length:    180.5 mm\n"
            "Mean length:    75.3 mm\n"
            "Median length:  70.0 mm\n"
            "Std. deviation: 21.3 mm\n"
            "-----------------------------\n");
  // One streamline: no deviation.
  EXPECT_TRUE(NuroAnalysisView::FiberStatsBlock("one", 1, 1, 12, 12, 12, 12, 0)
                .contains("Mean length:    12.0 mm\nMedian length:  12.0 mm\nStd. deviation: \n---"));
  // A name of 1,040,000 characters heads its block cut to what a text shows.
  const QString block = NuroAnalysisView::FiberStatsBlock(std::string(1040000, 'n'), 1, 1, 12, 12, 12, 12, 0);
  EXPECT_EQ(block.section(QLatin1Char('\n'), 0, 0), QString(QmitkShownNameLength - 1, 'n') + QChar(0x2026));
  EXPECT_TRUE(block.section(QLatin1Char('\n'), 1).startsWith("Num. of fibers: 1 / 1\n"));
}

TEST_F(NuroAnalysisViewTest, TheStatisticsCoverTheSelectedOrAllVisibleTractograms)
{
  Open();
  const auto text = [this] { return Form().txtFibersStats->toPlainText(); };
  EXPECT_EQ(text(), "");

  auto one = Add("one", Lines({12.0}));
  auto two = Add("two", Lines({10.0, 20.0}));
  view->DMSelectionChanged({one});
  EXPECT_EQ(text(), "one\nNum. of fibers: 1 / 1\nMin. length:    12.0 mm\nMax. length:    12.0 mm\n"
                    "Mean length:    12.0 mm\nMedian length:  12.0 mm\nStd. deviation: \n"
                    "-----------------------------\n");
  // A selection without tractograms (an image, a category): all of them.
  auto anatomy = AddAnatomy();
  view->DMSelectionChanged({anatomy, view->GetGroupNodes().TractsNode});
  EXPECT_TRUE(text().contains("one\n") && text().contains("two\nNum. of fibers: 2 / 2\n")) << text().toStdString();
  // Hidden ones are left out.
  two->SetVisibility(false);
  view->DMSelectionChanged({});
  EXPECT_TRUE(text().startsWith("one\n") && !text().contains("two")) << text().toStdString();
  one->SetVisibility(false);
  view->DMSelectionChanged({});
  EXPECT_EQ(text(), "");

  // A removed tractogram leaves the selection before the text is redrawn.
  one->SetVisibility(true);
  view->DMSelectionChanged({one});
  storage->Remove(one);
  EXPECT_TRUE(view->GetSelectedFiberNodes().empty());
  EXPECT_EQ(text(), "");

  // Export: nothing to export asks for nothing.
  storage->Remove(two);
  view->ExportFibersStatsToCSV();
  EXPECT_EQ(dialogs.asked, 0);
}

TEST_F(NuroAnalysisViewTest, TheStatisticsTextAndExportFollowWhatIsShownWhenATractGroupIsDeleted)
{
  // The settings and the exported file in a folder of the test's own.
  static QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, folder.filePath("settings"));
  ActionTest::PresetLines presets;
  Open();
  const auto text = [this] { return Form().txtFibersStats->toPlainText(); };

  // streamlines of 20, 10, 20 and 4 mm on rows 0 to 3; the group's region holds rows 0 and 1
  auto tractogram = Add("t", Lines({20.0, 10.0, 20.0, 4.0}));
  auto region = Add("region", ActionTest::MakeCuboid({10, 0.5, 0}, {11, 0.8, 1}));
  Zelto::Fiber::TractGroup::Line line;
  line.active = true;
  presets.lines = {{region.GetPointer(), line}};
  tractogram->SetBoolProperty("CreateNewTractGroup", true);
  const auto groups = storage->GetDerivations(tractogram, Zelto::Fiber::GetTractGroupPredicate());
  ASSERT_EQ(groups->size(), 1u);
  view->DMSelectionChanged({tractogram});
  EXPECT_TRUE(text().startsWith("t\nNum. of fibers: 2 / 4\nMin. length:    10.0 mm\nMax. length:    20.0 mm\n"
                                "Mean length:    15.0 mm\n"))
    << text().toStdString();

  // the whole tractogram is shown again, and described
  storage->Remove(groups->front());

  EXPECT_TRUE(text().startsWith("t\nNum. of fibers: 4 / 4\nMin. length:    4.0 mm\nMax. length:    20.0 mm\n"
                                "Mean length:    13.5 mm\n"))
    << text().toStdString();
  const QString csv = folder.filePath("stats.csv");
  dialogs.saveAnswer = csv;
  view->ExportFibersStatsToCSV();
  QFile file(csv);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> rows = file.readAll().split('\n');
  ASSERT_GE(rows.size(), 2);
  EXPECT_TRUE(rows[1].startsWith("t,4/4,4.0,20.0,13.5,")) << rows[1].toStdString();
}

// "Shuffle streamlines" gives the streamlines other ids: the length window then keeps the same
// streamlines under their new ids, with or without a tract group, and the statistics describe
// them. Streamlines of 20, 10, 20 and 4 mm, the window 8 to 400 mm: every shuffle draws the 10 mm
// and both 20 mm streamlines, never the 4 mm one.
TEST_F(NuroAnalysisViewTest, AShuffleKeepsTheLengthWindow)
{
  ActionTest::PresetLines presets;
  Open();
  const auto &c = Form();
  // a streamline of 399 mm elsewhere takes the window's top to 400 mm
  auto longest = Add("longest", Lines({399.0}));
  ASSERT_EQ(c.spnMaxFiberLength->value(), 400);
  c.spnMinFiberLength->setValue(8);
  ASSERT_FLOAT_EQ(Filtering().GetMinLength(), 8.0f);
  ASSERT_FLOAT_EQ(Filtering().GetMaxLength(), 400.0f);

  const auto lengthsOf = [](const mitk::FilteredFiberBundle *bundle, const std::vector<long long> &ids) {
    std::vector<float> lengths;
    for (long long id : ids)
      lengths.push_back(bundle->GetFiberLengths().at(static_cast<std::size_t>(id)));
    std::sort(lengths.begin(), lengths.end());
    return lengths;
  };
  const std::vector<float> kept{10.0f, 20.0f, 20.0f};
  for (const bool withGroup : {false, true})
  {
    SCOPED_TRACE(withGroup ? "a tract group over every streamline" : "no tract group");
    // rows 0 to 3
    auto tractogram = Add("t", Lines({20.0, 10.0, 20.0, 4.0}));
    auto *bundle = dynamic_cast<mitk::FilteredFiberBundle *>(tractogram->GetData());
    mitk::DataNode::Pointer region;
    if (withGroup)
    {
      region = Add("region", ActionTest::MakeCuboid({10, 1.5, 0}, {11, 2, 1}));
      Zelto::Fiber::TractGroup::Line line;
      line.active = true;
      presets.lines = {{region.GetPointer(), line}};
      ActionTest::RunAction<CreateTractGroupAction>(storage, {tractogram});
      ASSERT_EQ(storage->GetDerivations(tractogram, Zelto::Fiber::GetTractGroupPredicate())->size(), 1u);
    }
    view->DMSelectionChanged({tractogram});
    const Zelto::Fiber::FiberMapperData &drawn = view->GetFibersManager().GetFiberNodes().Find(tractogram)->mapperData;
    const auto drawnIds = [&drawn] {
      Zelto::Fiber::IdSet ids = drawn.useWhole ? drawn.whole.ids : Zelto::Fiber::IdSet();
      if (!drawn.useWhole)
        for (const auto &part : drawn.parts)
          if (part.second.enabled)
            ids |= part.second.ids;
      return ids.ToVector();
    };
    ASSERT_EQ(lengthsOf(bundle, drawnIds()), kept);

    for (int shuffle = 1; shuffle <= 8; ++shuffle)
    {
      ActionTest::RunAction<ShuffleTractsAction>(storage, {tractogram});
      EXPECT_EQ(lengthsOf(bundle, drawnIds()), kept) << "shuffle " << shuffle;
      const std::vector<long long> shown(bundle->GetVisibleFibers().begin(), bundle->GetVisibleFibers().end());
      EXPECT_EQ(lengthsOf(bundle, shown), kept) << "shuffle " << shuffle;
      const QString text = c.txtFibersStats->toPlainText();
      EXPECT_TRUE(text.startsWith("t\nNum. of fibers: 3 / 4\nMin. length:    10.0 mm\nMax. length:    20.0 mm\n"
                                  "Mean length:    16.7 mm\n"))
        << "shuffle " << shuffle << "\n"
        << text.toStdString();
    }
    storage->Remove(tractogram);
    if (region)
      storage->Remove(region);
  }
  storage->Remove(longest);
}

TEST_F(NuroAnalysisViewTest, AnAnatomyChosenBeforeItIsDrawnRecoloursTheTractogramsWhenItsDisplayChanges)
{
  Open();
  auto tracts = Add("tracts", Lines({10.0, 20.0}));
  warnings.clear();
  auto anatomy = AddAnatomy();
  ASSERT_EQ(Form().cboAnatImage->GetSelectedNode(), anatomy);
  tracts->SetIntProperty("ColorType", 3);
  auto *bundle = dynamic_cast<mitk::FilteredFiberBundle *>(tracts->GetData());
  ASSERT_EQ(bundle->GetColoring(), mitk::FilteredFiberBundle::COLOR_FROM_ANATOMY);
  const auto recoloured = [bundle](const std::function<void()> &change)
  {
    const auto before = bundle->GetFiberColors()->GetMTime();
    change();
    return bundle->GetFiberColors()->GetMTime() > before;
  };

  EXPECT_TRUE(recoloured([&] { anatomy->SetProperty("LookupTable", mitk::LookupTableProperty::New(mitk::LookupTable::New())); }));
  EXPECT_TRUE(recoloured(
    [&]
    {
      mitk::LevelWindow levelWindow;
      levelWindow.SetWindowBounds(10, 20);
      anatomy->SetLevelWindow(levelWindow);
    }));
  for (const std::string &warning : warnings)
    EXPECT_EQ(warning.find("not registered"), std::string::npos) << warning;
}

TEST_F(NuroAnalysisViewTest, ASelectedNodeLeavesTheSelectionWhateverItsDataBecame)
{
  Open();
  auto tractogram = Add("t", Lines({30.0}));
  view->DMSelectionChanged({tractogram});
  ASSERT_EQ(view->GetSelectedFiberNodes().size(), 1u);
  tractogram->SetData(ImagesPhantom().mask);
  storage->Remove(tractogram);
  EXPECT_TRUE(view->GetSelectedFiberNodes().empty());
}

TEST_F(NuroAnalysisViewTest, PeaksImagesSwitchBetweenPeaksAndPlainImages)
{
  Open();
  auto &registry = Zelto::Fiber::MaximaData::Instance();
  auto anatomy = AddAnatomy();
  auto peaks = AddPeaks();
  struct State
  {
    bool peaksMapper;
    bool notAPeaks;
    bool visible;
  };
  const auto expect = [&](const State &state, const char *what) {
    EXPECT_EQ(dynamic_cast<mitk::PeakImageMapper2D *>(peaks->GetMapper(mitk::Standard2D)) != nullptr,
              state.peaksMapper)
      << what;
    EXPECT_EQ(dynamic_cast<mitk::ImageVtkMapper2D *>(peaks->GetMapper(mitk::Standard2D)) != nullptr,
              !state.peaksMapper)
      << what;
    EXPECT_EQ(RequiredBool(peaks, "NotAPeaks"), state.notAPeaks) << what;
    EXPECT_EQ(RequiredBool(peaks, "visible"), state.visible) << what;
    EXPECT_FALSE(RequiredBool(peaks, "TogglePeaks")) << what;
    // An entry in the registry has the image's peaks; a plain image has none (Get makes it empty).
    EXPECT_EQ(registry.Get(peaks).values.empty(), !state.peaksMapper) << what;
    if (!state.peaksMapper)
      registry.Remove(peaks);
  };
  expect({true, false, false}, "added");
  peaks->SetBoolProperty("TogglePeaks", false);
  expect({true, false, false}, "false does nothing");
  peaks->SetBoolProperty("TogglePeaks", true);
  expect({false, true, true}, "toggled once");
  peaks->SetBoolProperty("TogglePeaks", true);
  expect({true, false, false}, "toggled twice");

  // Re-initialised away from the anatomy: peaks images shown as peaks are hidden, plain ones not.
  ASSERT_EQ(Form().cboAnatImage->GetSelectedNode(), anatomy);
  auto plain = Add("plain peaks", ImagesPhantom().peaks);
  plain->SetBoolProperty("TogglePeaks", true);
  ASSERT_TRUE(RequiredBool(plain, "NotAPeaks"));
  peaks->SetVisibility(true);
  mitk::RenderingManager::GetInstance()->InvokeEvent(mitk::RenderingManagerViewsInitializedEvent());
  EXPECT_FALSE(RequiredBool(peaks, "visible"));
  EXPECT_TRUE(RequiredBool(plain, "visible"));

  // Removed: out of the registry.
  storage->Remove(peaks);
  EXPECT_TRUE(registry.Get(peaks.GetPointer()).values.empty());
  registry.Remove(peaks);
}

// An RGB image gets no toggle. A peak image stored shown plainly stays plain and gets its toggle,
// which switches it to its peaks.
TEST_F(NuroAnalysisViewTest, RGBImagesGetNoToggleAndStoredPlainPeakImagesKeepTheirDisplay)
{
  Open();
  // Three unsigned-char volumes: colours, not peaks.
  using RGBImage = itk::Image<unsigned char, 4>;
  auto rgbItk = RGBImage::New();
  rgbItk->SetRegions(RGBImage::SizeType{{4, 4, 4, 3}});
  rgbItk->Allocate();
  rgbItk->FillBuffer(7);
  auto rgbImage = mitk::Image::New();
  rgbImage->InitializeByItkImage(rgbItk);
  auto rgb = Add("rgb", rgbImage);
  EXPECT_FALSE(rgb->GetProperty("TogglePeaks"));
  EXPECT_EQ(dynamic_cast<mitk::PeakImageMapper2D *>(rgb->GetMapper(mitk::Standard2D)), nullptr);

  auto stored = mitk::DataNode::New();
  stored->SetName("stored plain");
  stored->SetData(ImagesPhantom().peaks);
  stored->SetBoolProperty("NotAPeaks", true);
  storage->Add(stored);
  EXPECT_FALSE(RequiredBool(stored, "TogglePeaks"));
  EXPECT_TRUE(RequiredBool(stored, "NotAPeaks"));
  EXPECT_EQ(dynamic_cast<mitk::PeakImageMapper2D *>(stored->GetMapper(mitk::Standard2D)), nullptr);
  EXPECT_EQ(Zelto::Fiber::MaximaData::Instance().Find(stored), nullptr);
  stored->SetBoolProperty("TogglePeaks", true);
  EXPECT_FALSE(RequiredBool(stored, "TogglePeaks"));
  EXPECT_FALSE(RequiredBool(stored, "NotAPeaks"));
  EXPECT_NE(dynamic_cast<mitk::PeakImageMapper2D *>(stored->GetMapper(mitk::Standard2D)), nullptr);
  EXPECT_FALSE(RequiredBool(stored, "visible"));
  storage->Remove(stored);
  EXPECT_EQ(Zelto::Fiber::MaximaData::Instance().Find(stored), nullptr);
}

// Opened again over peak images, the view leaves each as it was: one shown as peaks keeps its
// peaks display and its visibility, its grid neither dropped nor read again; one the user switched
// to the plain display stays plain. One loaded while the view was closed is switched to its peaks,
// hidden, as at any load. "Toggle peaks image" then works on each.
TEST_F(NuroAnalysisViewTest, PeakImagesKeepTheirDisplayWhenTheViewOpensAgain)
{
  auto &registry = Zelto::Fiber::MaximaData::Instance();
  Open();
  auto hidden = Add("hidden peaks", ImagesPhantom().peaks);
  auto shown = Add("shown peaks", ImagesPhantom().peaks);
  shown->SetVisibility(true);
  auto plain = Add("plain peaks", ImagesPhantom().peaks);
  plain->SetBoolProperty("TogglePeaks", true);
  ASSERT_TRUE(RequiredBool(plain, "NotAPeaks"));
  const auto displayOf = [&registry](const mitk::DataNode *node)
  {
    const Zelto::Fiber::Maxima *grid = registry.Find(node);
    return std::make_pair(node->GetMapper(mitk::Standard2D), grid ? grid->peaksBundle.GetPointer() : nullptr);
  };
  const auto hiddenDisplay = displayOf(hidden);
  const auto shownDisplay = displayOf(shown);
  ASSERT_NE(hiddenDisplay.second, nullptr);
  Close();
  auto later = Add("later peaks", ImagesPhantom().peaks);
  Open();
  EXPECT_TRUE(displayOf(hidden) == hiddenDisplay);
  EXPECT_TRUE(displayOf(shown) == shownDisplay);

  struct Case
  {
    mitk::DataNode::Pointer node;
    bool peaks;
    bool visible;
  };
  const Case cases[] = {{hidden, true, false}, {shown, true, true}, {plain, false, true}, {later, true, false}};
  for (int toggled = 0; toggled < 2; ++toggled)
    for (const Case &c : cases)
    {
      SCOPED_TRACE(c.node->GetName() + (toggled ? ", toggled" : ""));
      const bool peaks = c.peaks != (toggled == 1);
      EXPECT_EQ(dynamic_cast<mitk::PeakImageMapper2D *>(c.node->GetMapper(mitk::Standard2D)) != nullptr, peaks);
      EXPECT_EQ(RequiredBool(c.node, "NotAPeaks"), !peaks);
      EXPECT_EQ(RequiredBool(c.node, "visible"), toggled ? !peaks : c.visible);
      EXPECT_FALSE(RequiredBool(c.node, "TogglePeaks"));
      const Zelto::Fiber::Maxima *grid = registry.Find(c.node);
      EXPECT_EQ(grid && !grid->values.empty(), peaks);
      if (!toggled)
        c.node->SetBoolProperty("TogglePeaks", true);
    }
  EXPECT_TRUE(dialogs.texts.isEmpty());
  for (const Case &c : cases)
    storage->Remove(c.node);
  for (const Case &c : cases)
    EXPECT_EQ(registry.Find(c.node), nullptr);
}

TEST_F(NuroAnalysisViewTest, AStoredTogglePropertyIsKeptAndThePeaksShownAtOnce)
{
  Open();
  auto node = mitk::DataNode::New();
  node->SetName("stored peaks");
  node->SetData(ImagesPhantom().peaks);
  node->SetBoolProperty("TogglePeaks", false);
  const mitk::BaseProperty *stored = node->GetProperty("TogglePeaks");
  storage->Add(node);
  EXPECT_EQ(node->GetProperty("TogglePeaks"), stored);
  EXPECT_NE(dynamic_cast<mitk::PeakImageMapper2D *>(node->GetMapper(mitk::Standard2D)), nullptr);
  EXPECT_FALSE(RequiredBool(node, "visible"));
  storage->Remove(node);
}

TEST_F(NuroAnalysisViewTest, ALoadedROIsCategoryReceivesTheNewObjects)
{
  Open();
  AddAnatomy();
  mitk::DataNode::Pointer builtIn = view->GetGroupNodes().ROIsNode;
  ASSERT_TRUE(storage->Exists(builtIn));
  // As a scene brings it.
  auto loaded = view->GetGroupNodes().NewCategoryNode("ROIs");
  storage->Add(loaded);
  ASSERT_EQ(view->GetGroupNodes().ROIsNode, loaded);
  loaded->SetStringProperty("Create", "Cuboid");
  mitk::DataNode *cube = storage->GetNamedNode("Selection Cube  01");
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(Parent(cube), loaded.GetPointer());
}

// Tract groups in the storage before the view opens (a scene opened while it was closed, or the
// view closed and opened again): once every node there is handed to it, the groups that can be
// rebuilt are, and the others are named, as at the end of a scene.
TEST_F(NuroAnalysisViewTest, OpeningTheViewOnStoredTractGroupsRebuildsWhatTheyHold)
{
  auto tractogram = Add("T", Lines({10.0, 20.0, 30.0}));
  auto cube = AddCuboid("cube", false);
  cube->SetStringProperty("UUID", "cube-uuid");
  mitk::Vector3D radii;
  radii.Fill(0.5);
  cube->GetData()->GetGeometry(0)->SetSpacing(radii); // holds the start of the first streamline alone
  // A group whose count is right, and one that lists two active regions but holds one (the other
  // was deleted while no view filed the removal).
  const auto addGroup = [&](const std::string &name, unsigned int count) {
    auto group = mitk::DataNode::New();
    group->SetName(name);
    group->SetData(Zelto::Common::DataNodeGroup::New());
    group->SetStringProperty("group_name", "TractGroup");
    group->SetVisibility(true);
    group->SetProperty("NbActiveROIs", mitk::UIntProperty::New(count));
    storage->Add(group, tractogram);
    auto active = mitk::DataNode::New();
    active->SetName("cube");
    active->SetData(Zelto::Common::DataNodeGroup::New());
    active->SetStringProperty("group_name", "ActiveROI");
    active->SetStringProperty("ROI_UUID", "cube-uuid");
    active->SetIntProperty("SegmentSelection", 0);
    active->SetBoolProperty("NOT", false);
    active->SetVisibility(true);
    storage->Add(active, group);
    return group;
  };
  mitk::DataNode::Pointer good = addGroup("good", 1);
  mitk::DataNode::Pointer holdsLess = addGroup("holds less", 2);

  for (int opening = 1; opening <= 2; ++opening)
  {
    SCOPED_TRACE(opening);
    dialogs.texts.clear();
    Open();
    const auto &groups = Filtering().datasets.at(tractogram).tractGroups;
    EXPECT_EQ(groups.count(good), 1u);
    ASSERT_EQ(groups.count(holdsLess), 1u);
    EXPECT_EQ(groups.at(holdsLess).lines.count(cube->GetData()), 1u);
    unsigned int count = 0;
    EXPECT_TRUE(holdsLess->GetUIntProperty("NbActiveROIs", count));
    EXPECT_EQ(count, 1u);
    EXPECT_FALSE(view->GetFibersManager().GetFilteringUI().IsRebuildPending());
    // no scene was opened, and nothing was lost
    EXPECT_TRUE(dialogs.texts.isEmpty()) << dialogs.texts.join(" | ").toStdString();
    // the rebuilt groups select what they touch
    auto *bundle = dynamic_cast<mitk::FilteredFiberBundle *>(tractogram->GetData());
    EXPECT_EQ(bundle->GetVisibleFibers(), (QSet<long long>{0}));
    Close();
  }
}

// The view closed and opened again on a session whose tractograms each have a tract group on one
// shared region (the second tractogram loaded after the first group was made): the groups are
// rebuilt once both tractograms are filed, nothing is named as lost, and both groups still filter.
TEST_F(NuroAnalysisViewTest, OpeningTheViewAgainOnGroupsOfTwoTractogramsSharingARegionSaysNothing)
{
  ActionTest::PresetLines presets;
  Zelto::Fiber::TractGroup::Line line;
  line.active = true;
  line.mode = Zelto::Fiber::AnyPart;

  Open();
  // rows 0 to 3; the region holds rows 0 and 1
  auto first = Add("first", ActionTest::Rows({0.0, 1.0, 10.0, 11.0}));
  auto region = Add("R1", ActionTest::MakeCuboid({0.0, 0.5, 0.5}, {1.0, 1.0, 1.0}));
  presets.lines = {{region.GetPointer(), line}};
  first->SetBoolProperty("CreateNewTractGroup", true);
  auto second = Add("second", ActionTest::Rows({1.0, 5.0}));
  second->SetBoolProperty("CreateNewTractGroup", true);
  const auto groupOf = [this](const mitk::DataNode *tractogram) {
    const auto groups = storage->GetDerivations(tractogram, Zelto::Fiber::GetTractGroupPredicate());
    return groups->size() == 1 ? groups->front().GetPointer() : nullptr;
  };
  mitk::DataNode::Pointer firstGroup = groupOf(first);
  mitk::DataNode::Pointer secondGroup = groupOf(second);
  ASSERT_TRUE(firstGroup && secondGroup);
  const QSet<long long> firstSelected{0, 1}, secondSelected{0};
  ASSERT_EQ(ActionTest::BundleOf(first)->GetVisibleFibers(), firstSelected);
  ASSERT_EQ(ActionTest::BundleOf(second)->GetVisibleFibers(), secondSelected);
  ASSERT_TRUE(dialogs.texts.isEmpty());

  for (int reopening = 1; reopening <= 2; ++reopening)
  {
    SCOPED_TRACE(reopening);
    Close();
    Open();
    EXPECT_TRUE(dialogs.texts.isEmpty()) << dialogs.texts.join('\n').toStdString();
    dialogs.texts.clear();
    EXPECT_FALSE(view->GetFibersManager().GetFilteringUI().IsRebuildPending());
    EXPECT_EQ(Filtering().datasets.at(first).tractGroups.count(firstGroup), 1u);
    EXPECT_EQ(Filtering().datasets.at(second).tractGroups.count(secondGroup), 1u);
    EXPECT_EQ(ActionTest::BundleOf(first)->GetVisibleFibers(), firstSelected);
    EXPECT_EQ(ActionTest::BundleOf(second)->GetVisibleFibers(), secondSelected);
    // both still hide and show
    secondGroup->SetVisibility(false);
    EXPECT_EQ(ActionTest::BundleOf(second)->GetVisibleFibers(), (QSet<long long>{0, 1}));
    secondGroup->SetVisibility(true);
    EXPECT_EQ(ActionTest::BundleOf(second)->GetVisibleFibers(), secondSelected);
    firstGroup->SetVisibility(false);
    EXPECT_EQ(ActionTest::BundleOf(first)->GetVisibleFibers(), (QSet<long long>{0, 1, 2, 3}));
    firstGroup->SetVisibility(true);
    EXPECT_EQ(ActionTest::BundleOf(first)->GetVisibleFibers(), firstSelected);
  }
}

// The statistics follow the data manager's boxes and names at once: a tractogram hidden leaves
// the text, one shown comes back, a renamed one is named anew, and with none shown the text is
// empty.
TEST_F(NuroAnalysisViewTest, TheStatisticsFollowATractogramHiddenShownOrRenamedInTheDataManager)
{
  QmitkDataManagerView manager;
  manager.SetDataStorage(storage);
  Open();
  const auto text = [this] { return Form().txtFibersStats->toPlainText(); };
  // the tractograms described, by the first line of each block (in the fibers manager's order)
  const auto described = [&text] {
    QStringList names;
    bool first = true;
    for (const QString &line : text().split('\n'))
    {
      if (first && !line.isEmpty())
        names << line;
      first = line.startsWith(QStringLiteral("-----"));
    }
    names.sort();
    return names;
  };
  const auto tick = [&manager](const mitk::DataNode *node, bool ticked) {
    QTreeWidgetItem *item = manager.GetItem(node);
    ASSERT_NE(item, nullptr) << node->GetName();
    item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
  };
  auto one = Add("one", Lines({12.0}));
  auto two = Add("two", Lines({10.0, 20.0}));
  ASSERT_EQ(described(), (QStringList{"one", "two"})) << text().toStdString();
  ASSERT_TRUE(text().contains("two\nNum. of fibers: 2 / 2\n")) << text().toStdString();

  tick(two, false);
  EXPECT_EQ(described(), (QStringList{"one"})) << text().toStdString();
  tick(two, true);
  EXPECT_EQ(described(), (QStringList{"one", "two"})) << text().toStdString();

  QTreeWidgetItem *item = manager.GetItem(one);
  ASSERT_NE(item, nullptr);
  item->setText(0, QStringLiteral("renamed"));
  ASSERT_EQ(one->GetName(), "renamed");
  EXPECT_EQ(described(), (QStringList{"renamed", "two"})) << text().toStdString();
  EXPECT_TRUE(text().contains("renamed\nNum. of fibers: 1 / 1\n")) << text().toStdString();

  // the whole category unticked: none shown, nothing described
  tick(view->GetGroupNodes().TractsNode, false);
  EXPECT_EQ(text(), "");
  tick(view->GetGroupNodes().TractsNode, true);
  EXPECT_EQ(described(), (QStringList{"renamed", "two"})) << text().toStdString();
}

TEST_F(NuroAnalysisViewTest, ClosingTheViewLeavesNothingBehind)
{
  auto anatomy = AddAnatomy();
  auto tractogram = Add("t", Lines({30.0, 60.0}));
  auto cube = AddCuboid("cube", true);
  auto peaks = AddPeaks();
  Open();
  Zelto::Fiber::Mappers2DSettingsWidget *settings = Form().mappers2DSettings;
  QCheckBox *showAll = Form().chkShowAll;
  QSpinBox *maxLength = Form().spnMaxFiberLength;
  Zelto::Widgets::RegionOfInterestWidget *panel = Form().regionOfInterestWidget;
  auto *emitter = dynamic_cast<Zelto::BoundingObject::InteractorEmitter *>(cube->GetDataInteractor());
  ASSERT_NE(emitter, nullptr);
  ASSERT_EQ(settings->GetRegisteredNodes().size(), 1u);

  // The view goes first, its form stays a while (as a workbench part may).
  view.reset();
  EXPECT_TRUE(settings->GetRegisteredNodes().empty());
  EXPECT_EQ(DataStorageSingleton::dataStorage, nullptr);
  // None of these reaches the view any more.
  showAll->setChecked(true);
  maxLength->setValue(0);
  emit panel->ROIHasBeenMoved(static_cast<mitk::BoundingObject *>(cube->GetData()));
  mitk::RenderingManager::GetInstance()->InvokeEvent(mitk::RenderingManagerViewsInitializedEvent());
  emit emitter->HasBeenChanged(static_cast<mitk::BoundingObject *>(cube->GetData()));
  emit emitter->Unselected(static_cast<mitk::BoundingObject *>(cube->GetData()));
  peaks->SetBoolProperty("TogglePeaks", true);
  EXPECT_FALSE(RequiredBool(peaks, "NotAPeaks"));
  form.reset();
  EXPECT_EQ(Zelto::Fiber::Mappers2DSettingsWidget::Instance, nullptr);

  storage->Remove(storage->GetAll());
  EXPECT_TRUE(storage->GetAll()->empty());
  Zelto::Fiber::MaximaData::Instance().Remove(peaks);
}

TEST_F(NuroAnalysisViewTest, OutlandishLengthsKeepTheRangeWithinTheControls)
{
  struct Case
  {
    const char *what;
    double end; // a two-point streamline from 0 to (end, 0, 0)
    std::vector<int> maxima;
  };
  const int top = std::numeric_limits<int>::max();
  const std::vector<Case> cases = {
    {"beyond what a slider holds", 3.0e38, {top, top, top, top}},
    {"an infinite point adds no length: the form's range stays", INFINITY, {400, 400, 1, 1}},
    {"a point that is no number adds no length: the form's range stays", NAN, {400, 400, 1, 1}},
  };
  for (const Case &test : cases)
  {
    Open();
    Add("odd", Lines({test.end}));
    EXPECT_EQ(Maxima(), test.maxima) << test.what;
    EXPECT_GE(Form().sldMaxFiberLength->singleStep(), 1) << test.what;
    Close();
    storage->Remove(storage->GetAll());
  }
}

TEST_F(NuroAnalysisViewTest, AnAnatomyLoadedWithTheViewOpenIsListedOnceAndLeavesWithItsRemoval)
{
  Open();
  auto tracts = Add("tracts", Lines({10.0, 20.0}));
  auto anatomy = AddAnatomy();
  ASSERT_EQ(Parent(anatomy), view->GetGroupNodes().AnatomiesNode.GetPointer()); // filed while it was added
  QmitkDataStorageComboBox *chooser = Form().cboAnatImage;
  ASSERT_EQ(chooser->count(), 1);
  EXPECT_EQ(chooser->GetSelectedNode(), anatomy);

  storage->Remove(anatomy);
  EXPECT_EQ(chooser->count(), 0);
  EXPECT_TRUE(chooser->GetSelectedNode().IsNull());

  // The fibers manager has no anatomy left: mirroring needs one and refuses.
  auto *bundle = dynamic_cast<mitk::FilteredFiberBundle *>(tracts->GetData());
  double before[3];
  bundle->GetFiberPolyData()->GetPoint(1, before);
  warnings.clear();
  tracts->SetIntProperty("MirrorFibers", 0);
  double after[3];
  bundle->GetFiberPolyData()->GetPoint(1, after);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(after[i], before[i]) << i;
  EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string &text) {
    return text.find("not mirrored") != std::string::npos;
  }));
}

// A region whose tract groups are gone (deleted, or edited without it) still has its results in
// the tractograms it filtered: removing the region takes them with it, so that no record of the
// filtering outlives the region it was computed for.
TEST_F(NuroAnalysisViewTest, ARemovedRegionTakesItsResultsWithItWhateverBecameOfItsGroups)
{
  ActionTest::PresetLines presets;
  Open();
  auto tractogram = Add("t", Lines({20.0, 10.0}));
  Zelto::Fiber::TractGroup::Line line;
  line.active = true;

  struct Case
  {
    const char *what;
    std::function<void(mitk::DataNode *group, mitk::DataNode *other)> forget;
  };
  const std::vector<Case> cases = {
    {"the group deleted", [this](mitk::DataNode *group, mitk::DataNode *) { storage->Remove(group); }},
    {"the group's active-ROI node deleted",
     [this](mitk::DataNode *group, mitk::DataNode *) { storage->Remove(storage->GetDerivations(group)->front()); }},
    {"the group edited to use another region",
     [&](mitk::DataNode *group, mitk::DataNode *other)
     {
       presets.lines = {{other, line}};
       group->SetBoolProperty("EditActiveROIs", true);
     }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    auto region = Add("region", ActionTest::MakeCuboid({10, 0.5, 0}, {11, 0.8, 1}));
    auto other = Add("other", ActionTest::MakeCuboid({5, 1.0, 0}, {2, 0.5, 1}));
    presets.lines = {{region.GetPointer(), line}};
    tractogram->SetBoolProperty("CreateNewTractGroup", true);
    const auto groups = storage->GetDerivations(tractogram, Zelto::Fiber::GetTractGroupPredicate());
    ASSERT_EQ(groups->size(), 1u);
    const auto &results = Filtering().datasets.at(tractogram).results;
    ASSERT_EQ(results.count(region->GetData()), 1u);

    c.forget(groups->front(), other);
    storage->Remove(region);
    EXPECT_EQ(results.count(region->GetData()), 0u);

    const auto leftGroups = storage->GetDerivations(tractogram, Zelto::Fiber::GetTractGroupPredicate());
    for (const auto &left : *leftGroups)
      storage->Remove(left);
    storage->Remove(other);
    EXPECT_TRUE(results.empty());
  }
}
