#include "NuroRTTView.h"

#include "DataNodeAndPropertiesTableModel.h"
#include "InteractorEmitter.h"
#include "QmitkDataStorageComboBox.h"
#include "QtTestInput.h"
#include "RegionOfInterestWidget.h"
#include "mitkWorkbenchContext.h"

#include <DataManager.h>

#include <Mappers2DSettingsWidget.h>
#include <MaximaData.h>
#include <Phantom.h>
#include <Saver.h>
#include <TrackingMask.h>
#include <ZeltoViewRenderers.h>

#include <mitkCuboid.h>
#include <mitkGeometry3D.h>
#include <mitkDialogProvider.h>
#include <mitkImage.h>
#include <mitkLog.h>
#include <mitkStandaloneDataStorage.h>
#include <mitkSurface.h>

#include <vtkCellArray.h>
#include <vtkPolyData.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
  using Zelto::Fiber::RTT;

  const Zelto::Phantom::Data &ThePhantom()
  {
    static const Zelto::Phantom::Data phantom = [] {
      Zelto::Phantom::Options options;
      options.streamlines = 4; // only the images are used
      return Zelto::Phantom::Generate(options);
    }();
    return phantom;
  }

  // A cube of the given half-extent on the centre curve of the phantom's first bundle.
  mitk::Cuboid::Pointer CuboidInABundle(double t, double halfExtent = 3.0)
  {
    double centre[3], tangent[3];
    Zelto::Phantom::CentreAt(Zelto::Phantom::Bundles().front(), t, centre, tangent);
    auto cuboid = mitk::Cuboid::New();
    mitk::Point3D origin;
    mitk::FillVector3D(origin, centre[0], centre[1], centre[2]);
    mitk::Vector3D radii;
    radii.Fill(halfExtent);
    cuboid->GetGeometry(0)->SetOrigin(origin);
    cuboid->GetGeometry(0)->SetSpacing(radii);
    return cuboid;
  }

  class NuroRTTViewTest : public testing::Test
  {
  protected:
    void SetUp() override
    {
      if (!QCoreApplication::instance())
      {
        static int argc = 1;
        static char name[] = "NuroRTTViewTests";
        static char *argv[] = {name, nullptr};
        static QApplication application(argc, argv);
      }
      std::srand(1);
      storage = mitk::StandaloneDataStorage::New();
      mitk::WorkbenchContext::GetInstance()->SetDataStorage(storage);
      previousSink = mitk::SetLogSink([this](const mitk::LogMessage &message) {
        if (message.level == mitk::LogLevel::Warn)
          warnings.push_back(message.text);
      });
    }

    void TearDown() override
    {
      view.reset();
      form.reset();
      mitk::SetLogSink(previousSink);
      mitk::WorkbenchContext::GetInstance()->SetDataStorage(nullptr);
    }

    mitk::DataNode::Pointer Add(const std::string &name, mitk::BaseData *data)
    {
      auto node = mitk::DataNode::New();
      node->SetName(name);
      node->SetData(data);
      storage->Add(node);
      return node;
    }

    // The phantom's brain mask as tracking mask and its peak image.
    void AddImages()
    {
      maskNode = Add("brain", ThePhantom().mask);
      maskNode->SetBoolProperty("binary", false);
      peaksNode = Add("peaks", ThePhantom().peaks);
    }

    // A selection object with its interactor, as the selection-object panel leaves it.
    mitk::DataNode::Pointer AddCuboid(const std::string &name, double t)
    {
      auto node = Add(name, CuboidInABundle(t));
      node->SetDataInteractor(Zelto::BoundingObject::InteractorEmitter::New());
      return node;
    }

    // A mask region: the brain mask's voxels in a slab of slices around the centre.
    mitk::DataNode::Pointer AddMaskRegion(const std::string &name)
    {
      mitk::Image::Pointer region = ThePhantom().mask->Clone();
      auto *voxels = static_cast<unsigned char *>(region->GetData());
      const std::size_t slice = std::size_t(region->GetDimension(0)) * region->GetDimension(1);
      for (unsigned int z = 0; z < region->GetDimension(2); ++z)
        if (z < 34 || z > 37)
          std::fill(voxels + slice * z, voxels + slice * (z + 1), 0);
      region->Modified();
      auto node = Add(name, region);
      node->SetBoolProperty("binary", true);
      return node;
    }

    // The images and two cuboids along the first bundle, both selected and tracked.
    std::pair<mitk::DataNode::Pointer, mitk::DataNode::Pointer> TrackTwoCuboids()
    {
      AddImages();
      auto first = AddCuboid("First", 0.3);
      auto second = AddCuboid("Second", 0.7);
      Open();
      Select(first);
      Select(second);
      return {first, second};
    }

    void Open()
    {
      view = std::make_unique<NuroRTTView>();
      form = std::make_unique<QWidget>();
      view->CreateQtPartControl(form.get());
    }

    const Ui::NuroRTTViewControls &Form() const { return view->GetControls(); }

    void Select(const mitk::DataNode *node, QItemSelectionModel::SelectionFlags how = QItemSelectionModel::Select)
    {
      QTableView *table = Form().tvBinaryMasks;
      const auto *model = static_cast<const Zelto::Widgets::DataNodeAndPropertiesTableModel *>(table->model());
      const int row = model->Find(node);
      ASSERT_GE(row, 0) << node->GetName();
      table->selectionModel()->select(model->index(row, 0), how | QItemSelectionModel::Rows);
    }

    vtkIdType Streamlines(const mitk::DataNode *region) const
    {
      const NuroRTTView::RTTData *entry = view->GetRTTData(region);
      return entry ? entry->outputBundle->GetFiberPolyData()->GetNumberOfCells() : -1;
    }

    std::vector<std::string> StatsLines() const
    {
      std::vector<std::string> lines;
      for (const QString &line : Form().txtFibersStats->toPlainText().split(QLatin1Char('\n')))
        lines.push_back(line.toStdString());
      return lines;
    }

    mitk::StandaloneDataStorage::Pointer storage;
    mitk::DataNode::Pointer maskNode;
    mitk::DataNode::Pointer peaksNode;
    std::unique_ptr<QWidget> form;
    std::unique_ptr<NuroRTTView> view;
    std::vector<std::string> warnings;
    mitk::LogSink previousSink;
  };
} // namespace

// The record starts from the controls; each slider and its spin box follow one another, and a
// spin value no slider position stands for moves to the slider's lower step when the slider moves.
TEST_F(NuroRTTViewTest, ParametersFollowTheControls)
{
  Open();
  EXPECT_EQ(RTT::parameters.minFiberLength, 0.0);
  EXPECT_EQ(RTT::parameters.maxFiberLength, 200.0);
  EXPECT_EQ(RTT::parameters.curvatureThreshold, 50.0);
  EXPECT_EQ(RTT::parameters.minTrackingMask, 0.1f);
  EXPECT_EQ(RTT::parameters.stepLength, 1.0);
  EXPECT_EQ(RTT::parameters.seedsPerAxis, 10u);
  EXPECT_EQ(RTT::parameters.puncture, 0.2);
  EXPECT_TRUE(Form().lblTensors->isHidden());
  EXPECT_TRUE(Form().cboTensorsImage->isHidden());

  for (int value = 1; value <= 99; ++value)
  {
    Form().sldPuncture->setValue(value);
    EXPECT_DOUBLE_EQ(Form().spnPuncture->value(), value / 100.0) << value;
    EXPECT_DOUBLE_EQ(RTT::parameters.puncture, value / 100.0) << value;
    EXPECT_EQ(Form().sldPuncture->value(), value);
  }
  for (int value = 1; value <= 50; ++value)
  {
    Form().sldMinTrackingMask->setValue(value);
    EXPECT_EQ(RTT::parameters.minTrackingMask, static_cast<float>(value / 100.0)) << value;
    EXPECT_EQ(Form().sldMinTrackingMask->value(), value);
  }

  struct IntegerRow
  {
    QSlider *slider;
    QSpinBox *spin;
    int value;
    std::function<double()> field;
  };
  const std::vector<IntegerRow> rows = {
    {Form().sldMinFiberLength, Form().spnMinFiberLength, 40, [] { return RTT::parameters.minFiberLength; }},
    {Form().sldMaxFiberLength, Form().spnMaxFiberLength, 120, [] { return RTT::parameters.maxFiberLength; }},
    {Form().sldCurvatureThreshold, Form().spnCurvatureThreshold, 30, [] { return RTT::parameters.curvatureThreshold; }},
    {Form().sldSeedsPerAxis, Form().spnSeedsPerAxis, 4, [] { return double(RTT::parameters.seedsPerAxis); }},
  };
  for (const IntegerRow &row : rows)
  {
    row.slider->setValue(row.value);
    EXPECT_EQ(row.spin->value(), row.value) << row.slider->objectName().toStdString();
    EXPECT_EQ(row.field(), row.value) << row.slider->objectName().toStdString();
    row.spin->setValue(row.value + 1);
    EXPECT_EQ(row.slider->value(), row.value + 1) << row.slider->objectName().toStdString();
  }

  // Step: 0.37 typed while the slider stands at 8 becomes 0.35; at 7 it stays 0.37.
  Form().sldStepLength->setValue(8);
  EXPECT_DOUBLE_EQ(RTT::parameters.stepLength, 0.4);
  Form().spnStepLength->setValue(0.37);
  EXPECT_EQ(Form().sldStepLength->value(), 7);
  EXPECT_DOUBLE_EQ(Form().spnStepLength->value(), 0.35);
  EXPECT_DOUBLE_EQ(RTT::parameters.stepLength, 0.35);
  Form().spnStepLength->setValue(0.37);
  EXPECT_EQ(Form().sldStepLength->value(), 7);
  EXPECT_DOUBLE_EQ(Form().spnStepLength->value(), 0.37);
  EXPECT_DOUBLE_EQ(RTT::parameters.stepLength, 0.37);
}

// A value typed into a parameter's field re-tracks once, when the user commits it with Enter: not
// the "1" and "15" on the way to "150".
TEST_F(NuroRTTViewTest, TypedParametersApplyWhenCommitted)
{
  Open();
  form->show();
  const QString point = QLocale().decimalPoint();
  struct Row
  {
    QAbstractSpinBox *field;
    QString typed;
    double before;
    double after;
    std::function<double()> parameter;
  };
  const std::vector<Row> rows = {
    {Form().spnMinFiberLength, "30", 0.0, 30.0, [] { return RTT::parameters.minFiberLength; }},
    {Form().spnMaxFiberLength, "150", 200.0, 150.0, [] { return RTT::parameters.maxFiberLength; }},
    {Form().spnCurvatureThreshold, "45", 50.0, 45.0, [] { return RTT::parameters.curvatureThreshold; }},
    {Form().spnMinTrackingMask, "0" + point + "25", double(0.1f), double(0.25f),
     [] { return double(RTT::parameters.minTrackingMask); }},
    {Form().spnStepLength, "0" + point + "5", 1.0, 0.5, [] { return RTT::parameters.stepLength; }},
    {Form().spnSeedsPerAxis, "15", 10.0, 15.0, [] { return double(RTT::parameters.seedsPerAxis); }},
    {Form().spnPuncture, "0" + point + "35", 0.2, 0.35, [] { return RTT::parameters.puncture; }},
  };
  for (const Row &row : rows)
  {
    SCOPED_TRACE(row.field->objectName().toStdString());
    QtTestInput::Key(row.field, Qt::Key_A, Qt::ControlModifier); // select what the field holds
    QtTestInput::Type(row.field, row.typed);
    EXPECT_DOUBLE_EQ(row.parameter(), row.before);
    QtTestInput::Key(row.field, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(row.parameter(), row.after);
  }
}

// The form scrolls in its dock (a scroll area, as the workbench gives it): three notches of the wheel
// over a slider or a spin box the user has not clicked scroll the form (or the page of the tool box
// holding the control, when that page scrolls) and re-track nothing.
TEST_F(NuroRTTViewTest, TheWheelOverAnUnfocusedControlScrollsTheForm)
{
  view = std::make_unique<NuroRTTView>();
  QScrollArea area;
  area.setWidgetResizable(true);
  auto *content = new QWidget;
  area.setWidget(content);
  view->CreateQtPartControl(content);
  const std::shared_ptr<void> closeFirst(nullptr, [this](void *) { view.reset(); }); // before its widgets go
  area.resize(320, 200);
  area.show();
  // two tracking masks to choose from, the first chosen
  AddImages();
  Add("second", ThePhantom().mask->Clone())->SetBoolProperty("binary", false);
  ASSERT_EQ(Form().cboTrackingMaskImage->GetSelectedNode(), maskNode);
  QCoreApplication::processEvents();
  QScrollBar *bar = area.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  const std::vector<QWidget *> controls = {Form().sldMaxFiberLength, Form().spnMaxFiberLength, Form().sldStepLength,
                                           Form().spnPuncture,       Form().cboTrackingMaskImage, Form().cboMaximaImage};
  // the window's first control took the focus when the window came up; the user clicked none
  if (QWidget *focused = QApplication::focusWidget())
    focused->clearFocus();
  for (QWidget *control : controls)
  {
    SCOPED_TRACE(control->objectName().toStdString());
    EXPECT_NE(control->focusPolicy() & Qt::WheelFocus, static_cast<int>(Qt::WheelFocus));
    std::vector<QScrollBar *> bars;
    for (QWidget *around = control->parentWidget(); around; around = around->parentWidget())
      if (auto *scrolling = qobject_cast<QAbstractScrollArea *>(around))
        bars.push_back(scrolling->verticalScrollBar());
    for (int notches : {3, -3}) // up, then down
    {
      for (QScrollBar *around : bars)
        around->setValue(notches > 0 ? around->maximum() : around->minimum());
      EXPECT_TRUE(QtTestInput::Wheel(control, notches));
      EXPECT_TRUE(std::any_of(bars.begin(), bars.end(), [notches](QScrollBar *around) {
        return around->value() != (notches > 0 ? around->maximum() : around->minimum());
      }));
      EXPECT_EQ(Form().sldMaxFiberLength->value(), 200);
      EXPECT_EQ(RTT::parameters.maxFiberLength, 200.0);
      EXPECT_EQ(RTT::parameters.stepLength, 1.0);
      EXPECT_EQ(RTT::parameters.puncture, 0.2);
      EXPECT_EQ(Form().cboTrackingMaskImage->GetSelectedNode(), maskNode);
    }
  }
}

// Not ready without images: the table is disabled and the warning hidden. The warning shows when
// the peaks and the tracking mask have different voxel sizes.
TEST_F(NuroRTTViewTest, ReadinessAndTheVoxelSizeWarning)
{
  Open();
  EXPECT_FALSE(Form().tvBinaryMasks->isEnabled());
  EXPECT_TRUE(Form().wdgPeaksWarning->isHidden());
  EXPECT_TRUE(Form().txtFibersStats->toPlainText().isEmpty());

  AddImages();
  EXPECT_TRUE(Form().tvBinaryMasks->isEnabled());
  EXPECT_TRUE(Form().wdgPeaksWarning->isHidden());
  EXPECT_EQ(view->GetPeaksNode(), peaksNode.GetPointer());

  mitk::Image::Pointer coarse = ThePhantom().mask->Clone();
  mitk::Vector3D spacing;
  spacing.Fill(3.0);
  coarse->GetGeometry(0)->SetSpacing(spacing);
  auto coarseNode = Add("coarse", coarse);
  coarseNode->SetBoolProperty("binary", false);
  Form().cboTrackingMaskImage->SetSelectedNode(coarseNode);
  EXPECT_FALSE(Form().wdgPeaksWarning->isHidden());
  Form().cboTrackingMaskImage->SetSelectedNode(maskNode);
  EXPECT_TRUE(Form().wdgPeaksWarning->isHidden());
}

// Selecting regions tracks each into a top-level helper node of its own; a surface gets an empty
// one; every parameter change tracks every selected region again; deselecting empties a region's
// output and selecting it again reuses the node.
TEST_F(NuroRTTViewTest, TracksEverySelectedRegionOnEachChange)
{
  AddImages();
  auto cuboid = AddCuboid("Cuboid", 0.5);
  auto mask = AddMaskRegion("Slab");
  auto surface = Add("Surface", mitk::Surface::New());
  Open();
  ASSERT_TRUE(Form().tvBinaryMasks->isEnabled());
  EXPECT_EQ(Form().tvBinaryMasks->model()->rowCount(), 3);

  Select(cuboid);
  Select(mask);
  Select(surface);
  EXPECT_EQ(view->GetSelectedROIs(), (std::vector<mitk::DataNode *>{cuboid, mask, surface}));
  const NuroRTTView::RTTData *entry = view->GetRTTData(cuboid);
  ASSERT_NE(entry, nullptr);
  const mitk::DataNode *output = entry->outputNode;
  EXPECT_EQ(output->GetName(), "Cuboid");
  bool flag = false;
  EXPECT_TRUE(output->GetBoolProperty("helper object", flag) && flag);
  EXPECT_TRUE(output->GetBoolProperty("includeInBoundingBox", flag) && !flag);
  EXPECT_TRUE(storage->Exists(output));
  EXPECT_EQ(storage->GetSources(output)->Size(), 0u);
  EXPECT_TRUE(view->GetOutputNodes().Contains(output));
  EXPECT_GT(Streamlines(cuboid), 10);
  EXPECT_GT(Streamlines(mask), 10);
  EXPECT_EQ(Streamlines(surface), 0);
  EXPECT_EQ(view->GetOutputNodes().Size(), 3u);

  // Fewer seeds: both tracked regions are tracked again.
  const vtkIdType cuboidBefore = Streamlines(cuboid);
  const vtkIdType maskBefore = Streamlines(mask);
  Form().spnSeedsPerAxis->setValue(3);
  EXPECT_LT(Streamlines(cuboid), cuboidBefore);
  Form().spnMinFiberLength->setValue(100);
  EXPECT_LT(Streamlines(mask), maskBefore);
  Form().spnMinFiberLength->setValue(0);

  Select(cuboid, QItemSelectionModel::Deselect);
  EXPECT_EQ(Streamlines(cuboid), 0);
  EXPECT_EQ(view->GetSelectedROIs(), (std::vector<mitk::DataNode *>{mask, surface}));
  Select(cuboid);
  EXPECT_EQ(view->GetRTTData(cuboid)->outputNode.GetPointer(), output);
  EXPECT_GT(Streamlines(cuboid), 0);
  EXPECT_EQ(view->GetOutputNodes().Size(), 3u);

  // Without peaks the view is no longer ready: selection and outputs go.
  storage->Remove(peaksNode);
  EXPECT_EQ(view->GetPeaksNode(), nullptr);
  EXPECT_FALSE(Form().tvBinaryMasks->isEnabled());
  EXPECT_FALSE(Form().tvBinaryMasks->selectionModel()->hasSelection());
  EXPECT_TRUE(view->GetSelectedROIs().empty());
  EXPECT_EQ(view->GetOutputNodes().Size(), 0u);
  EXPECT_EQ(view->GetRTTData(cuboid), nullptr);
  EXPECT_FALSE(storage->Exists(output));
}

// A move re-tracks only the moved object, without statistics; its release recomputes them.
TEST_F(NuroRTTViewTest, MovingAnObjectRetracksOnlyIt)
{
  const auto [first, second] = TrackTwoCuboids();
  const NuroRTTView::RTTData *moved = view->GetRTTData(first);
  const NuroRTTView::RTTData *still = view->GetRTTData(second);
  ASSERT_TRUE(moved && still);
  const vtkMTimeType stillTime = still->outputBundle->GetFiberPolyData()->GetPoints()->GetMTime();
  const vtkMTimeType movedTime = moved->outputBundle->GetFiberPolyData()->GetPoints()->GetMTime();
  const QString textBefore = Form().txtFibersStats->toPlainText();
  ASSERT_FALSE(textBefore.isEmpty());

  auto *object = static_cast<mitk::Cuboid *>(first->GetData());
  auto *emitter = dynamic_cast<Zelto::BoundingObject::InteractorEmitter *>(first->GetDataInteractor());
  // Half-way along the bundle's other end: a different set of streamlines.
  double centre[3], tangent[3];
  Zelto::Phantom::CentreAt(Zelto::Phantom::Bundles().front(), 0.6, centre, tangent);
  mitk::Point3D origin;
  mitk::FillVector3D(origin, centre[0], centre[1], centre[2]);
  object->GetGeometry(0)->SetOrigin(origin);
  emit emitter->HasBeenChanged(object);
  EXPECT_GT(moved->outputBundle->GetFiberPolyData()->GetPoints()->GetMTime(), movedTime);
  EXPECT_GT(moved->outputBundle->GetNumFibers(), 0);
  EXPECT_EQ(still->outputBundle->GetFiberPolyData()->GetPoints()->GetMTime(), stillTime);
  EXPECT_EQ(Form().txtFibersStats->toPlainText(), textBefore);

  emit emitter->Unselected(object);
  EXPECT_NE(Form().txtFibersStats->toPlainText(), textBefore);
  EXPECT_EQ(StatsLines()[1], "Num. of fibers: " + std::to_string(moved->outputBundle->GetNumFibers()));

  // Out of the tracking mask's image the last streamlines stay.
  const vtkIdType kept = moved->outputBundle->GetFiberPolyData()->GetNumberOfCells();
  mitk::FillVector3D(origin, 5000.0, 0.0, 0.0);
  object->GetGeometry(0)->SetOrigin(origin);
  emit emitter->HasBeenChanged(object);
  EXPECT_EQ(moved->outputBundle->GetFiberPolyData()->GetNumberOfCells(), kept);

  // Deselected, the object no longer drives the view.
  Select(first, QItemSelectionModel::Deselect);
  Zelto::Phantom::CentreAt(Zelto::Phantom::Bundles().front(), 0.3, centre, tangent);
  mitk::FillVector3D(origin, centre[0], centre[1], centre[2]);
  object->GetGeometry(0)->SetOrigin(origin);
  emit emitter->HasBeenChanged(object);
  EXPECT_EQ(moved->outputBundle->GetNumFibers(), 0);
}

// The selection-object panel of the analysis view moves the tracked cuboid as a user types its
// centre, and a program moves it without telling anyone: each time the view tracks it again at
// its new place, with its statistics, on the next turn of the event loop.
TEST_F(NuroRTTViewTest, AnObjectMovedInAnyWayIsTrackedAgain)
{
  const auto [first, second] = TrackTwoCuboids();
  const NuroRTTView::RTTData *moved = view->GetRTTData(first);
  const NuroRTTView::RTTData *still = view->GetRTTData(second);
  ASSERT_TRUE(moved && still);
  auto *object = static_cast<mitk::Cuboid *>(first->GetData());

  Zelto::Widgets::RegionOfInterestWidget panel;
  panel.UpdateROIInformation(object);
  panel.UpdateUI(2);
  panel.show();
  const auto type = [](QWidget *field, const QString &text) {
    QtTestInput::Key(field, Qt::Key_A, Qt::ControlModifier); // select what the field holds
    QtTestInput::Type(field, text);
    QtTestInput::Key(field, Qt::Key_Return);
  };
  // Half-way along the bundle's other end: a different set of streamlines.
  double centre[3], tangent[3];
  Zelto::Phantom::CentreAt(Zelto::Phantom::Bundles().front(), 0.6, centre, tangent);

  struct Step
  {
    const char *how;
    std::function<void()> move;
  };
  const std::vector<Step> steps = {
    {"the centre typed into the panel",
     [&] {
       for (int axis = 0; axis < 3; ++axis)
       {
         QDoubleSpinBox *field = panel.GetField(axis);
         type(field, field->locale().toString(centre[axis], 'f', 2));
         ASSERT_NEAR(object->GetGeometry(0)->GetOrigin()[axis], centre[axis], 0.01) << axis;
       }
     }},
    {"the half-size set by a program",
     [&] {
       mitk::Vector3D radii;
       radii.Fill(5.0);
       object->GetGeometry(0)->SetSpacing(radii);
     }},
  };
  for (const Step &step : steps)
  {
    SCOPED_TRACE(step.how);
    const vtkMTimeType movedTime = moved->outputBundle->GetFiberPolyData()->GetPoints()->GetMTime();
    const vtkMTimeType stillTime = still->outputBundle->GetFiberPolyData()->GetPoints()->GetMTime();
    const std::vector<std::string> statsBefore = StatsLines();
    step.move();
    QCoreApplication::processEvents();
    EXPECT_GT(moved->outputBundle->GetFiberPolyData()->GetPoints()->GetMTime(), movedTime);
    EXPECT_GT(moved->outputBundle->GetNumFibers(), 0);
    EXPECT_EQ(still->outputBundle->GetFiberPolyData()->GetPoints()->GetMTime(), stillTime);
    const std::vector<std::string> stats = StatsLines();
    EXPECT_NE(stats, statsBefore);
    ASSERT_GT(stats.size(), 1u);
    EXPECT_EQ(stats[1], "Num. of fibers: " + std::to_string(moved->outputBundle->GetNumFibers()));
    // once tracked, nothing more to do on the next turns
    const vtkMTimeType tracked = moved->outputBundle->GetFiberPolyData()->GetPoints()->GetMTime();
    QCoreApplication::processEvents();
    EXPECT_EQ(moved->outputBundle->GetFiberPolyData()->GetPoints()->GetMTime(), tracked);
  }

  // Deselected, the object no longer drives the view.
  Select(first, QItemSelectionModel::Deselect);
  mitk::Point3D origin = object->GetGeometry(0)->GetOrigin();
  origin[0] += 3.0;
  object->GetGeometry(0)->SetOrigin(origin);
  QCoreApplication::processEvents();
  EXPECT_EQ(moved->outputBundle->GetNumFibers(), 0);
  // the pointer Qt made for the shown panel's events
  QtTestInput::DropMadeDevices();
}

// Nodes moved under another source (the analysis view files nodes below its categories, and a
// scene's categories take the place of the session's) are not removed ones: the chosen peaks and
// tracking mask stay chosen, the tracked region stays selected, with its output.
TEST_F(NuroRTTViewTest, MovedNodesKeepTheirChoicesAndTracking)
{
  AddImages();
  auto otherPeaks = Add("other peaks", ThePhantom().peaks);
  auto otherMask = Add("anatomy", ThePhantom().anatomy);
  otherMask->SetBoolProperty("binary", false);
  auto cuboid = AddCuboid("Cuboid", 0.5);
  auto category = Add("category", nullptr);
  Open();
  ASSERT_EQ(Form().cboMaximaImage->count(), 2);
  ASSERT_EQ(Form().cboTrackingMaskImage->count(), 2);
  ASSERT_EQ(view->GetPeaksNode(), peaksNode.GetPointer());
  ASSERT_EQ(Form().cboTrackingMaskImage->GetSelectedNode(), maskNode);
  Select(cuboid);
  const NuroRTTView::RTTData *entry = view->GetRTTData(cuboid);
  ASSERT_NE(entry, nullptr);
  const mitk::DataNode::Pointer output = entry->outputNode;
  const vtkMTimeType tracked = entry->outputBundle->GetFiberPolyData()->GetPoints()->GetMTime();
  ASSERT_GT(Streamlines(cuboid), 0);

  Zelto::DataManager dataManager(storage);
  for (mitk::DataNode *node : {peaksNode.GetPointer(), maskNode.GetPointer(), cuboid.GetPointer()})
    dataManager.ChangeParent(node, category);

  EXPECT_EQ(Form().cboMaximaImage->GetSelectedNode(), peaksNode);
  EXPECT_EQ(view->GetPeaksNode(), peaksNode.GetPointer());
  EXPECT_EQ(Form().cboTrackingMaskImage->GetSelectedNode(), maskNode);
  EXPECT_EQ(view->GetSelectedROIs(), std::vector<mitk::DataNode *>{cuboid.GetPointer()});
  const auto *model =
    static_cast<const Zelto::Widgets::DataNodeAndPropertiesTableModel *>(Form().tvBinaryMasks->model());
  EXPECT_TRUE(Form().tvBinaryMasks->selectionModel()->isRowSelected(model->Find(cuboid), QModelIndex()));
  ASSERT_EQ(view->GetRTTData(cuboid), entry);
  EXPECT_EQ(entry->outputNode, output);
  EXPECT_TRUE(storage->Exists(output));
  EXPECT_EQ(entry->outputBundle->GetFiberPolyData()->GetPoints()->GetMTime(), tracked); // nothing tracked again
  EXPECT_GT(Streamlines(cuboid), 0);
  EXPECT_TRUE(warnings.empty());
}

// One block per selected region, lengths with one decimal whatever the locale, the deviation only
// for more than one streamline; empty with no region.
TEST_F(NuroRTTViewTest, StatisticsText)
{
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  AddImages();
  auto cuboid = AddCuboid("Cuboid", 0.5);
  auto single = AddCuboid("Single", 0.5);
  Open();
  Select(cuboid);
  const mitk::FilteredFiberBundle *bundle = view->GetRTTData(cuboid)->outputBundle;
  ASSERT_GT(bundle->GetNumFibers(), 1);
  auto mm = [](float value) { return QString::number(double(value), 'f', 1).toStdString() + " mm"; };
  const std::vector<std::string> expected = {
    "Cuboid",
    "Num. of fibers: " + std::to_string(bundle->GetNumFibers()),
    "Min. length:    " + mm(bundle->GetMinFiberLength()),
    "Max. length:    " + mm(bundle->GetMaxFiberLength()),
    "Mean length:    " + mm(bundle->GetMeanFiberLength()),
    "Median length:  " + mm(bundle->GetMedianFiberLength()),
    "Std. deviation: " + mm(bundle->GetLengthStDev()),
    "-----------------------------",
    ""};
  EXPECT_EQ(StatsLines(), expected);
  EXPECT_EQ(StatsLines()[2].find(','), std::string::npos);

  // One seed at the centre: at most one streamline and no deviation.
  Form().spnSeedsPerAxis->setValue(1);
  Select(cuboid, QItemSelectionModel::Deselect);
  Select(single);
  ASSERT_EQ(view->GetRTTData(single)->outputBundle->GetNumFibers(), 1);
  EXPECT_EQ(StatsLines()[0], "Single");
  EXPECT_EQ(StatsLines()[6], "Std. deviation: ");

  Select(single, QItemSelectionModel::Deselect);
  EXPECT_TRUE(Form().txtFibersStats->toPlainText().isEmpty());
  QLocale::setDefault(QLocale::c());
}

// The saver reaches the tracked streamlines, and so does whichever 2D settings panel there is: one
// built before the view, one built over tracked streamlines (the analysis view opened later) and
// one built again after that one went. A panel built over outputs gives them, once its form is
// built, what it gives an output made then. Closed, the view leaves its map with no panel, not
// even with an older one that is still alive.
TEST_F(NuroRTTViewTest, SaverAndWhichever2DSettingsPanelThereIsActOnTrackedStreamlines)
{
  using Zelto::Fiber::Mappers2DSettingsWidget;
  static char rendererMark;
  mitk::BaseRenderer *const renderer = reinterpret_cast<mitk::BaseRenderer *>(&rendererMark);
  Zelto::View::Set2DRenderersProvider([renderer] { return Zelto::View::RendererList{renderer}; });
  const std::shared_ptr<void> noRenderers(nullptr, [](void *) { Zelto::View::Set2DRenderersProvider({}); });
  // The panel as the analysis view builds it: in its form, scaled to the anatomy, then handed the
  // nodes of every panel once the form is built.
  auto anatomy = mitk::Geometry3D::New();
  mitk::Vector3D spacing;
  spacing.Fill(0.3);
  anatomy->SetSpacing(spacing);
  const auto buildPanel = [anatomy] {
    auto panel = std::make_unique<Mappers2DSettingsWidget>();
    panel->SetAnatGeometry(anatomy);
    panel->TakeUpEveryPanelNodes();
    return panel;
  };
  struct Shown
  {
    float thickness = -1.0f;
    bool visible = false;
    bool operator==(const Shown &other) const { return thickness == other.thickness && visible == other.visible; }
  };
  const auto shown = [renderer](const mitk::DataNode *node) {
    Shown what;
    EXPECT_TRUE(node->GetFloatProperty("Fiber2DSliceThickness", what.thickness)) << node->GetName();
    EXPECT_TRUE(node->GetBoolProperty("visible", what.visible, renderer)) << node->GetName();
    return what;
  };
  const auto registered = [this](const Mappers2DSettingsWidget &panel) {
    const auto &maps = panel.GetRegisteredNodes();
    return std::find(maps.begin(), maps.end(), &view->GetOutputNodes()) != maps.end();
  };

  std::unique_ptr<Mappers2DSettingsWidget> panel = buildPanel();
  AddImages();
  auto cuboid = AddCuboid("Cuboid", 0.5);
  const std::vector<std::pair<const char *, mitk::DataNode::Pointer>> later = {
    {"built after tracking", AddCuboid("Later", 0.3)}, {"built again", AddCuboid("Again", 0.7)}};
  Open();
  auto &saver = Zelto::Fiber::Saver::Instance();
  EXPECT_EQ(saver.trackingFiberNodes, &view->GetOutputNodes());
  EXPECT_TRUE(registered(*panel));
  Select(cuboid);
  const mitk::DataNode *output = view->GetRTTData(cuboid)->outputNode;
  panel->GetForm().spnThickness->setValue(0.6);
  panel->Modified(true);
  EXPECT_EQ(shown(output), (Shown{0.6f, true}));

  mitk::FilteredFiberBundle::Pointer saved = saver.FiberBundleFromVisibleStreamlines();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->GetNumFibers(), view->GetRTTData(cuboid)->outputBundle->GetNumFibers());

  // The panel goes with its view and a later one is built over the outputs, twice.
  for (const auto &[when, region] : later)
  {
    SCOPED_TRACE(when);
    panel.reset();
    panel = buildPanel();
    EXPECT_TRUE(registered(*panel));
    QCoreApplication::processEvents();
    Select(region); // tracked into an output made now
    const Shown fresh = shown(view->GetRTTData(region)->outputNode);
    EXPECT_EQ(fresh, (Shown{static_cast<float>(panel->GetForm().spnThickness->value()), false}));
    EXPECT_EQ(shown(output), fresh);
    panel->GetForm().btn2D->click();
    panel->GetForm().spnThickness->setValue(0.45);
    EXPECT_EQ(shown(output), (Shown{0.45f, true}));
  }

  // The view closed while an older panel waits for its deletion beside a newer one.
  Zelto::Fiber::FiberNodeMap *map = &view->GetOutputNodes();
  const std::unique_ptr<Mappers2DSettingsWidget> newer = buildPanel();
  view.reset();
  EXPECT_FALSE(storage->Exists(output));
  EXPECT_EQ(saver.trackingFiberNodes, nullptr);
  for (const Mappers2DSettingsWidget *alive : {panel.get(), newer.get()})
  {
    const auto &maps = alive->GetRegisteredNodes();
    EXPECT_EQ(std::find(maps.begin(), maps.end(), map), maps.end());
  }
  EXPECT_TRUE(buildPanel()->GetRegisteredNodes().empty());
  EXPECT_EQ(storage->GetAll()->Size(), 5u); // the images and the cuboids
}

// Removing a region removes its output and its place in the list; an output removed by someone
// else drops its region's tracker, and the next tracking makes a new output.
TEST_F(NuroRTTViewTest, RemovedRegionsAndOutputs)
{
  const auto [first, second] = TrackTwoCuboids();
  mitk::DataNode::Pointer firstOutput = view->GetRTTData(first)->outputNode;
  storage->Remove(first);
  EXPECT_EQ(view->GetRTTData(first), nullptr);
  EXPECT_FALSE(storage->Exists(firstOutput));
  EXPECT_FALSE(view->GetOutputNodes().Contains(firstOutput));
  EXPECT_EQ(view->GetSelectedROIs(), (std::vector<mitk::DataNode *>{second}));

  mitk::DataNode::Pointer secondOutput = view->GetRTTData(second)->outputNode;
  storage->Remove(secondOutput);
  EXPECT_EQ(view->GetRTTData(second), nullptr);
  EXPECT_FALSE(view->GetOutputNodes().Contains(secondOutput));
  Form().spnSeedsPerAxis->setValue(5);
  ASSERT_NE(view->GetRTTData(second), nullptr);
  EXPECT_NE(view->GetRTTData(second)->outputNode.GetPointer(), secondOutput.GetPointer());
  EXPECT_TRUE(storage->Exists(view->GetRTTData(second)->outputNode));
  EXPECT_GT(Streamlines(second), 0);
  EXPECT_EQ(view->GetOutputNodes().Size(), 1u);
}

// Inputs the tracker cannot read: a region image it refuses empties that region's output and is
// logged; an unreadable tracking mask tracks nothing; peaks dropped from the registry meanwhile
// are read again rather than taken empty or through a stale pointer.
TEST_F(NuroRTTViewTest, UnreadableInputsAreReportedAndLeaveNothingStale)
{
  AddImages();
  auto cuboid = AddCuboid("Cuboid", 0.5);
  // A mask region of a pixel type the tracker does not read.
  auto wide = mitk::Image::New();
  const unsigned int wideSize[3] = {8, 8, 8};
  wide->Initialize(mitk::MakeScalarPixelType<long>(), 3, wideSize);
  auto flatNode = Add("Wide", wide);
  flatNode->SetBoolProperty("binary", true);
  Open();
  Select(cuboid);
  Select(flatNode);
  EXPECT_GT(Streamlines(cuboid), 0);
  EXPECT_EQ(Streamlines(flatNode), 0);
  ASSERT_FALSE(warnings.empty());
  EXPECT_NE(warnings.back().find("Wide"), std::string::npos) << warnings.back();

  // The registry forgets the peaks (the analysis view shows the peak image plainly) or is left
  // with an empty grid for them: the next tracking, by a parameter change or a move of the
  // object, reads them again and tracks as before.
  auto &registry = Zelto::Fiber::MaximaData::Instance();
  auto *object = static_cast<mitk::Cuboid *>(cuboid->GetData());
  auto *emitter = dynamic_cast<Zelto::BoundingObject::InteractorEmitter *>(cuboid->GetDataInteractor());
  ASSERT_NE(emitter, nullptr);
  for (const bool emptyGrid : {false, true})
    for (const bool byMove : {false, true})
    {
      SCOPED_TRACE(std::string(emptyGrid ? "empty grid" : "dropped") + (byMove ? ", moved" : ", parameter"));
      registry.Remove(peaksNode);
      if (emptyGrid)
        registry.Get(peaksNode);
      if (byMove)
        emit emitter->HasBeenChanged(object);
      else
        Form().spnSeedsPerAxis->setValue(Form().spnSeedsPerAxis->value() == 4 ? 5 : 4);
      EXPECT_GT(Streamlines(cuboid), 0);
      ASSERT_NE(registry.Find(peaksNode), nullptr);
      EXPECT_FALSE(registry.Find(peaksNode)->values.empty());
    }

  // A tracking mask the tracker cannot read.
  warnings.clear();
  // (same grid as the brain mask, a pixel type the mask grid does not read)
  const mitk::Image *brain = ThePhantom().mask;
  const unsigned int size[3] = {brain->GetDimension(0), brain->GetDimension(1), brain->GetDimension(2)};
  auto flatMask = mitk::Image::New();
  flatMask->Initialize(mitk::MakeScalarPixelType<long>(), 3, size);
  flatMask->GetGeometry(0)->SetOrigin(brain->GetGeometry(0)->GetOrigin());
  flatMask->GetGeometry(0)->SetSpacing(brain->GetGeometry(0)->GetSpacing());
  auto flatMaskNode = Add("FlatMask", flatMask);
  flatMaskNode->SetBoolProperty("binary", false);
  Form().cboTrackingMaskImage->SetSelectedNode(flatMaskNode);
  EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                          [](const std::string &warning) { return warning.find("FlatMask") != std::string::npos; }));
  EXPECT_EQ(Streamlines(cuboid), 0);
  Form().cboTrackingMaskImage->SetSelectedNode(maskNode);
  EXPECT_GT(Streamlines(cuboid), 0);
}

namespace
{
  // Answers save dialogs with the paths queued, counting the requests.
  class QueuedDialogs : public mitk::DialogProvider
  {
  public:
    std::deque<QString> answers;
    int requests = 0;

    QString GetSaveFileName(QWidget *, const QString &, const QString &, const QString &, QString *,
                            QFileDialog::Options) override
    {
      ++requests;
      if (answers.empty())
        return {};
      const QString answer = answers.front();
      answers.pop_front();
      return answer;
    }
  };

  // Save dialogs answered with files of a temporary folder, which holds the settings too, for as
  // long as it lives.
  class ExportFolder
  {
  public:
    ExportFolder()
    {
      QCoreApplication::setOrganizationName("ZeltoTest");
      QCoreApplication::setApplicationName("NuroRTTViewTest");
      for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, folder.filePath("settings"));
      mitk::DialogProvider::SetInstance(&dialogs);
    }
    ~ExportFolder() { mitk::DialogProvider::SetInstance(nullptr); }
    ExportFolder(const ExportFolder &) = delete;
    ExportFolder &operator=(const ExportFolder &) = delete;

    QString Path(const char *name) const { return folder.filePath(QString::fromLatin1(name)); }
    std::string Written(const char *name) const
    {
      QFile file(Path(name));
      return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<not written>");
    }

    QTemporaryDir folder;
    QueuedDialogs dialogs;
  };
} // namespace

// Nothing before any tracking; then one row per selected region's output, the total alone; once
// every region is deselected, the header alone.
TEST_F(NuroRTTViewTest, ExportWritesTheSelectedRegionsOutputs)
{
  ExportFolder folder;
  QueuedDialogs &dialogs = folder.dialogs;
  auto written = [&folder](const char *name) { return folder.Written(name); };

  AddImages();
  auto first = AddCuboid("First", 0.3);
  auto second = AddCuboid("Second", 0.7);
  Open();
  dialogs.answers.push_back(folder.Path("none.csv"));
  view->ExportFibersStatsToCSV();
  EXPECT_EQ(dialogs.requests, 0);

  Select(second);
  Select(first);
  dialogs.answers = {folder.Path("both.csv")};
  view->ExportFibersStatsToCSV();
  const std::string both = written("both.csv");
  const auto header = both.find('\n');
  ASSERT_NE(header, std::string::npos);
  const std::string rows = both.substr(header + 1);
  const std::string secondRow = "Second," + std::to_string(view->GetRTTData(second)->outputBundle->GetNumFibers()) + ",";
  const std::string firstRow = "First," + std::to_string(view->GetRTTData(first)->outputBundle->GetNumFibers()) + ",";
  EXPECT_EQ(rows.rfind(secondRow, 0), 0u) << rows;
  EXPECT_NE(rows.find("\n" + firstRow), std::string::npos) << rows;

  Form().tvBinaryMasks->clearSelection();
  dialogs.answers = {folder.Path("empty.csv")};
  view->ExportFibersStatsToCSV();
  EXPECT_EQ(written("empty.csv"), both.substr(0, header + 1));
  EXPECT_EQ(view->GetRTTData(first)->outputBundle->GetNumFibers(), 0);
}

// Choosing another tracking mask or another peak image in its box tracks every selected region
// again, a cuboid and a mask alike: at once, the streamlines, the statistics text and the export
// belong to the images chosen now. Images that give nothing (empty of values) and the phantom's
// take turns.
TEST_F(NuroRTTViewTest, ChoosingAnotherTrackingMaskOrPeakImageTracksEveryRegionAgain)
{
  ExportFolder folder;
  AddImages();
  // Copies of the phantom's images holding zeros.
  const auto emptied = [](const mitk::Image *image, auto zero) {
    mitk::Image::Pointer copy = image->Clone();
    std::size_t values = 1;
    for (unsigned int axis = 0; axis < copy->GetDimension(); ++axis)
      values *= copy->GetDimension(static_cast<int>(axis));
    std::fill_n(static_cast<decltype(zero) *>(copy->GetData()), values, zero);
    copy->Modified();
    return copy;
  };
  auto emptyMaskNode = Add("empty mask", emptied(ThePhantom().mask, static_cast<unsigned char>(0)));
  emptyMaskNode->SetBoolProperty("binary", false);
  auto emptyPeaksNode = Add("empty peaks", emptied(ThePhantom().peaks, 0.0f));
  auto cuboid = AddCuboid("Cuboid", 0.5);
  auto slab = AddMaskRegion("Slab");
  Open();
  // A choice made as a user makes it: the box's current row moved with the arrow keys.
  const auto choose = [](QmitkDataStorageComboBox *box, const mitk::DataNode *node) {
    const int row = box->Find(node);
    ASSERT_GE(row, 0) << node->GetName();
    for (int turns = 0; box->currentIndex() != row && turns < box->count(); ++turns)
      QtTestInput::Key(box, box->currentIndex() < row ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(box->GetSelectedNode(), node);
  };
  // Each region's streamlines as the text counts them and as the export writes them.
  const auto counted = [&](const char *file) {
    std::vector<std::string> text, exported;
    for (const std::string &line : StatsLines())
      if (line.rfind("Num. of fibers: ", 0) == 0)
        text.push_back(line.substr(16));
    folder.dialogs.answers = {folder.Path(file)};
    QtTestInput::Click(Form().exportFibersStatsToCSV, Form().exportFibersStatsToCSV->rect().center());
    const QStringList rows = QString::fromStdString(folder.Written(file)).split('\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < rows.size(); ++i)
      exported.push_back(rows[i].section(',', 1, 1).toStdString());
    return std::make_pair(text, exported);
  };
  const auto expectTracked = [&](bool anything, const char *file) {
    std::vector<std::string> expected;
    for (const mitk::DataNode *region : {cuboid.GetPointer(), slab.GetPointer()})
    {
      const vtkIdType streamlines = Streamlines(region);
      EXPECT_EQ(streamlines > 0, anything) << region->GetName() << ": " << streamlines;
      expected.push_back(std::to_string(streamlines));
    }
    const auto [text, exported] = counted(file);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(exported, expected);
  };

  struct Row
  {
    const char *what;
    QmitkDataStorageComboBox *box;
    mitk::DataNode::Pointer empty;
    mitk::DataNode::Pointer phantom;
  };
  const std::vector<Row> rows = {{"tracking mask", Form().cboTrackingMaskImage, emptyMaskNode, maskNode},
                                 {"peak image", Form().cboMaximaImage, emptyPeaksNode, peaksNode}};
  for (const Row &row : rows)
  {
    SCOPED_TRACE(row.what);
    ASSERT_NO_FATAL_FAILURE(choose(row.box, row.empty));
    Select(cuboid);
    Select(slab);
    ASSERT_EQ(view->GetSelectedROIs().size(), 2u);
    expectTracked(false, "empty.csv");
    ASSERT_NO_FATAL_FAILURE(choose(row.box, row.phantom));
    expectTracked(true, "phantom.csv");
    ASSERT_NO_FATAL_FAILURE(choose(row.box, row.empty));
    expectTracked(false, "empty again.csv");
    ASSERT_NO_FATAL_FAILURE(choose(row.box, row.phantom));
    Form().tvBinaryMasks->clearSelection();
  }
  EXPECT_TRUE(warnings.empty());
}

// A 4-D tracking mask is read through its first time step, one value per voxel: the same
// streamlines as from the 3-D mask it was made of.
TEST_F(NuroRTTViewTest, AFourDimensionalTrackingMaskIsReadThroughItsFirstTimeStep)
{
  AddImages();
  auto cuboid = AddCuboid("Cuboid", 0.5);
  const mitk::Image *brain = ThePhantom().mask;
  const unsigned int size[4] = {brain->GetDimension(0), brain->GetDimension(1), brain->GetDimension(2), 2};
  auto series = mitk::Image::New();
  series->Initialize(mitk::MakeScalarPixelType<unsigned char>(), 4, size);
  series->GetGeometry(0)->SetOrigin(brain->GetGeometry(0)->GetOrigin());
  series->GetGeometry(0)->SetSpacing(brain->GetGeometry(0)->GetSpacing());
  const std::size_t volume = std::size_t(size[0]) * size[1] * size[2];
  std::copy_n(static_cast<const unsigned char *>(brain->GetData()), volume, static_cast<unsigned char *>(series->GetData()));
  series->Modified();
  auto seriesNode = Add("series", series);
  seriesNode->SetBoolProperty("binary", false);
  Open();
  Select(cuboid);
  Form().spnSeedsPerAxis->setValue(6);
  const vtkIdType fromVolume = Streamlines(cuboid);
  ASSERT_GT(fromVolume, 0);

  Form().cboTrackingMaskImage->SetSelectedNode(seriesNode);
  EXPECT_EQ(RTT::trackingMask.values.size(), volume);
  Form().spnSeedsPerAxis->setValue(5);
  Form().spnSeedsPerAxis->setValue(6);
  EXPECT_EQ(Streamlines(cuboid), fromVolume);
  EXPECT_TRUE(warnings.empty());
}
