/*
 * Tracks streamlines from the selected regions, which are selection objects or region images,
 * through a peak image inside a tracking mask, and shows one helper fibre node with statistics for
 * each region. The combo boxes choose the mask, tensors and peaks. FillRTTNodes hands these to the
 * trackers. Update walks the selected regions, creating an entry and output node on first sight,
 * then tracks and refreshes the polydata and statistics. Modified events of watched selection
 * objects are merged into one queued retracking pass. The mask and parameters are static members
 * of RTT, so every tracker shares them, and the peak registry is shared with other views.
 * m_FormBuilt keeps the handlers idle until the form is wired.
 */
#include "NuroRTTView.h"

#include "DataNodeAndPropertiesTableModel.h"
#include "InteractorEmitter.h"
#include "QmitkDataStorageComboBox.h"
#include "QmitkFormWheelFilter.h"
#include "QmitkShownName.h"

#include <FiberPredicates.h>
#include <FiberRenderingSetup.h>
#include <FibersStatsExport.h>
#include <Mappers2DSettingsWidget.h>
#include <MaximaData.h>
#include <Saver.h>
#include <TrackingMask.h>

#include <Predicate.h>
#include <ZeltoGeometry.h>

#include <mitkBoundingObject.h>
#include <mitkImage.h>
#include <mitkLog.h>
#include <mitkNodePredicateAnd.h>
#include <mitkNodePredicateNot.h>
#include <mitkRenderingManager.h>

#include <itkCommand.h>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>

#include <algorithm>
#include <exception>

const std::string NuroRTTView::VIEW_ID = "org.zelto.views.nurorttview";

namespace
{
  const char *const LogSource = "org_zelto_velora_rtt_view";

  using Zelto::Fiber::RTT;

  // Lengths in the statistics text: fixed, one decimal, whatever the locale.
  QString Millimetres(float value)
  {
    // 12.34 gives "12.3 mm".
    return QString::number(static_cast<double>(value), 'f', 1) + QStringLiteral(" mm");
  }
} // namespace

// m_MaximaData is the process-wide peak registry, so other views can change the entries this view
// reads. The output map is registered with the saver.
NuroRTTView::NuroRTTView() : m_MaximaData(&Zelto::Fiber::MaximaData::Instance())
{
  Zelto::Fiber::Saver::Instance().AddNodes(&m_OutputNodes, true);
  // The 2D settings panel of the analysis view comes and goes with its view: the outputs follow
  // the one there is and any built later.
  Zelto::Fiber::Mappers2DSettingsWidget::AddNodesToEveryPanel(&m_OutputNodes);
}

// Observers are detached first, so no ObjectModified arrives while the records go. The saver is
// cleared only if it still holds this view's map. The peaks connection is dropped by hand, because
// its context is the registry rather than this view, and Qt would not end it with the view.
NuroRTTView::~NuroRTTView()
{
  // Unwatch erases the entry it is given, so the loop ends.
  while (!m_Watched.empty())
    Unwatch(m_Watched.begin()->first);
  // Each removal reaches NodeRemoved, which drops the output's records; the maps are emptied
  // afterwards in any case, so nothing here waits on a callback.
  for (const mitk::DataNode *output : m_OutputNodes.Keys())
    m_DataManager.RemoveNode(output);
  for (const mitk::DataNode *output : m_OutputNodes.Keys())
    DropOutput(output);
  m_RTTs.clear();

  auto &saver = Zelto::Fiber::Saver::Instance();
  if (saver.trackingFiberNodes == &m_OutputNodes)
    saver.AddNodes(nullptr, true);
  Zelto::Fiber::Mappers2DSettingsWidget::RemoveNodesFromEveryPanel(&m_OutputNodes);
  QObject::disconnect(m_PeaksReloaded);
}

void NuroRTTView::CreateQtPartControl(QWidget *parent)
{
  m_Parent = parent;
  m_Controls.setupUi(parent);
  // Scrolling the form over a slider or a spin box scrolls the form.
  QmitkFormWheelFilter::Install(parent);
  // The tensors row is hidden but stays wired: its selection still reaches every tracker through
  // FillRTTNodes.
  m_Controls.lblTensors->hide();
  m_Controls.cboTensorsImage->hide();

  mitk::DataStorage::Pointer storage = GetDataStorage();

  // Masks are anatomical images that are not peak images, further filtered on their "binary"
  // property.
  auto maskPredicate = mitk::NodePredicateAnd::New();
  maskPredicate->AddPredicate(Zelto::Fiber::GetAnatPredicate());
  maskPredicate->AddPredicate(mitk::NodePredicateNot::New(Zelto::Fiber::GetMaximaPredicate(false)));
  maskPredicate->AddPredicate(Zelto::Predicate::Property("binary", false));
  m_Controls.cboTrackingMaskImage->SetPredicate(maskPredicate);
  m_Controls.cboTrackingMaskImage->SetDataStorage(storage);
  connect(m_Controls.cboTrackingMaskImage, &QmitkDataStorageComboBox::OnSelectionChanged, this,
          &NuroRTTView::AnatComboBoxNodeChanged);

  m_Controls.cboTensorsImage->SetPredicate(Zelto::Fiber::GetTensorsPredicate());
  m_Controls.cboTensorsImage->SetDataStorage(storage);
  connect(m_Controls.cboTensorsImage, &QmitkDataStorageComboBox::OnSelectionChanged, this,
          &NuroRTTView::TensorsComboBoxNodeChanged);

  m_Controls.cboMaximaImage->SetPredicate(Zelto::Fiber::GetMaximaPredicate(false));
  m_Controls.cboMaximaImage->SetDataStorage(storage);
  connect(m_Controls.cboMaximaImage, &QmitkDataStorageComboBox::OnSelectionChanged, this,
          &NuroRTTView::MaximaComboBoxNodeChanged);

  // The direct connection runs Update inside the registry's Reloaded emission. The handle is kept
  // for the destructor.
  m_PeaksReloaded = connect(
    m_MaximaData, &Zelto::Fiber::MaximaData::Reloaded, m_MaximaData, [this] { Update(false); }, Qt::DirectConnection);

  connect(m_Controls.exportFibersStatsToCSV, &QPushButton::clicked, this, &NuroRTTView::ExportFibersStatsToCSV);

  QTableView *table = m_Controls.tvBinaryMasks;
  table->setEnabled(false);
  // The model is parented to the form's widget, which deletes it.
  table->setModel(new Zelto::Widgets::DataNodeAndPropertiesTableModel(
    storage, Zelto::Fiber::GetROIPredicate(), {QStringLiteral("Name"), QStringLiteral("Color")}, parent));
  connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &NuroRTTView::ROINodesSelectionChanged);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

  // Sliders move their spin boxes; the spin boxes feed the parameters.
  const auto &c = m_Controls;
  connect(c.sldMinFiberLength, &QSlider::valueChanged, c.spnMinFiberLength, &QSpinBox::setValue);
  connect(c.sldMaxFiberLength, &QSlider::valueChanged, c.spnMaxFiberLength, &QSpinBox::setValue);
  connect(c.sldCurvatureThreshold, &QSlider::valueChanged, c.spnCurvatureThreshold, &QSpinBox::setValue);
  connect(c.sldSeedsPerAxis, &QSlider::valueChanged, c.spnSeedsPerAxis, &QSpinBox::setValue);
  // The double spin boxes take the slider value over a divisor: step length slider 30 gives 1.5.
  auto couple = [](QSlider *slider, QDoubleSpinBox *spin, double divisor) {
    connect(
      slider, &QSlider::valueChanged, slider, [slider, spin, divisor] { spin->setValue(slider->value() / divisor); },
      Qt::DirectConnection);
  };
  couple(c.sldMinTrackingMask, c.spnMinTrackingMask, 100.0);
  couple(c.sldStepLength, c.spnStepLength, 20.0);
  couple(c.sldPuncture, c.spnPuncture, 100.0);
  // Any spin box change rereads every parameter and retracks, through SpinBoxesToParameters.
  for (QSpinBox *spin : {c.spnMinFiberLength, c.spnMaxFiberLength, c.spnCurvatureThreshold, c.spnSeedsPerAxis})
    connect(spin, &QSpinBox::valueChanged, this, &NuroRTTView::SpinBoxesToParameters);
  for (QDoubleSpinBox *spin : {c.spnMinTrackingMask, c.spnStepLength, c.spnPuncture})
    connect(spin, &QDoubleSpinBox::valueChanged, this, &NuroRTTView::SpinBoxesToParameters);
  // Set only after all widgets are wired, and before the initial calls below, which would
  // otherwise return at once.
  m_FormBuilt = true;

  // The parameters come first, so trackers use the form's values. The peaks call runs last and
  // sets m_PeaksNode; earlier calls find no peaks and leave the trackers alone.
  SpinBoxesToParameters();
  AnatComboBoxNodeChanged(m_Controls.cboTrackingMaskImage->GetSelectedNode());
  TensorsComboBoxNodeChanged(m_Controls.cboTensorsImage->GetSelectedNode());
  MaximaComboBoxNodeChanged(m_Controls.cboMaximaImage->GetSelectedNode());
}

// Null for a region without an entry. The pointer stays usable until that entry is erased.
const NuroRTTView::RTTData *NuroRTTView::GetRTTData(const mitk::DataNode *region) const
{
  const auto it = m_RTTs.find(region);
  return it == m_RTTs.end() ? nullptr : &it->second;
}

NuroRTTView::RTTData *NuroRTTView::FindEntry(const mitk::DataNode *region)
{
  const auto it = m_RTTs.find(region);
  return it == m_RTTs.end() ? nullptr : &it->second;
}

// Null before the form exists, with nothing selected, or when the selected node holds no image.
mitk::Image *NuroRTTView::TrackingMaskImage() const
{
  if (!m_FormBuilt)
    return nullptr;
  const mitk::DataNode::Pointer node = m_Controls.cboTrackingMaskImage->GetSelectedNode();
  return node ? dynamic_cast<mitk::Image *>(node->GetData()) : nullptr;
}

bool NuroRTTView::IsReady() const
{
  return TrackingMaskImage() != nullptr && m_PeaksNode != nullptr;
}

// Writes the static RTT::trackingMask, shared by every tracker. A 4D mask contributes only its
// first time step, read as one value per voxel.
void NuroRTTView::LoadTrackingMask()
{
  mitk::Image::Pointer image = TrackingMaskImage();
  if (!image)
    return;
  auto &mask = RTT::trackingMask;
  try
  {
    mitk::Image::Pointer volume =
      image->GetDimension() > 3 ? Zelto::Geometry::GetImageForSelectedTime(image, 0) : image;
    mask.image = volume.GetPointer();
    mask.vectorsPerVoxel = 1;
    mask.dimX = volume->GetDimension(0);
    mask.dimY = volume->GetDimension(1);
    mask.dimZ = volume->GetDimension(2);
    mask.Read();
  }
  catch (const std::exception &error)
  {
    // A mask of another image's sizes must not stay behind: track nothing until a readable one.
    mask.image = nullptr;
    mask.values.clear();
    // The selected node exists here, since TrackingMaskImage found an image in it.
    MITK_WARN(LogSource) << "The tracking mask \"" << m_Controls.cboTrackingMaskImage->GetSelectedNode()->GetName()
                         << "\" cannot be used: " << error.what();
  }
}

// A null node leaves the trackers' geometry as it was. UpdateUI then finds no mask and tears every
// output down.
void NuroRTTView::AnatComboBoxNodeChanged(const mitk::DataNode *node)
{
  if (!m_FormBuilt)
    return;
  if (node)
    FillRTTNodes(nullptr);
  LoadTrackingMask();
  UpdateUI();
  // The streamlines shown, their statistics and their export belong to the mask chosen now.
  Update(false);
}

// Only refills the trackers with the new, possibly null, tensors; nothing is retracked until the
// next Update.
void NuroRTTView::TensorsComboBoxNodeChanged(const mitk::DataNode *)
{
  if (!m_FormBuilt)
    return;
  FillRTTNodes(nullptr);
  UpdateUI();
}

// A new peak node is registered and handed to every tracker. Clearing the selection removes the
// old node from the shared registry, and UpdateUI then drops all outputs.
void NuroRTTView::MaximaComboBoxNodeChanged(const mitk::DataNode *node)
{
  if (!m_FormBuilt)
    return;
  if (node)
  {
    m_PeaksNode = m_Controls.cboMaximaImage->GetSelectedNode();
    RegisterPeaks();
    FillRTTNodes(nullptr);
  }
  else
  {
    m_MaximaData->Remove(m_PeaksNode);
    m_PeaksNode = nullptr;
  }
  UpdateUI();
  Update(false);
}

// A read failure is only logged: m_PeaksNode stays set, and FillRTTNodes still takes the
// registry's entry for it.
void NuroRTTView::RegisterPeaks()
{
  if (!m_PeaksNode)
    return;
  try
  {
    m_MaximaData->Add(m_PeaksNode);
  }
  catch (const std::exception &error)
  {
    MITK_WARN(LogSource) << "The peaks of \"" << m_PeaksNode->GetName() << "\" cannot be read: " << error.what();
  }
}

// A given tracker is filled alone; null fills the tracker of every entry. Without peaks nothing
// changes.
void NuroRTTView::FillRTTNodes(RTT *tracker)
{
  if (!m_PeaksNode)
    return;
  // The registry is shared: the analysis view drops a peak image's grid when it shows the image
  // plainly. The grid this view tracks from is read again then, never taken empty.
  const Zelto::Fiber::Maxima *registered = m_MaximaData->Find(m_PeaksNode);
  if (!registered || registered->image.IsNull())
    RegisterPeaks();
  mitk::Image *maskImage = TrackingMaskImage();
  // Time step 0 of the mask, or null without a mask.
  const mitk::BaseGeometry *geometry = maskImage ? maskImage->GetGeometry(0) : nullptr;
  const mitk::DataNode::Pointer tensorsNode = m_Controls.cboTensorsImage->GetSelectedNode();
  const mitk::Image *tensors = tensorsNode ? dynamic_cast<const mitk::Image *>(tensorsNode->GetData()) : nullptr;
  Zelto::Fiber::Maxima *maxima = &m_MaximaData->Get(m_PeaksNode);
  auto fill = [&](RTT &rtt) {
    rtt.SetTrackingMaskGeometry(geometry);
    rtt.SetTensorsData(tensors);
    rtt.maxima = maxima;
  };
  if (tracker)
    fill(*tracker);
  else
    for (auto &entry : m_RTTs)
      fill(entry.second.tracker);
}

void NuroRTTView::UpdateUI()
{
  if (!m_FormBuilt)
    return;
  mitk::Image *maskImage = TrackingMaskImage();
  if (maskImage && m_PeaksNode)
  {
    bool differ = false;
    if (const auto *peaks = dynamic_cast<const mitk::Image *>(m_PeaksNode->GetData()))
    {
      const mitk::Vector3D a = peaks->GetGeometry(0)->GetSpacing();
      const mitk::Vector3D b = maskImage->GetGeometry(0)->GetSpacing();
      for (int i = 0; i < 3; ++i)
        differ = differ || !(a[i] == b[i]);
    }
    m_Controls.wdgPeaksWarning->setVisible(differ);
    m_Controls.tvBinaryMasks->setEnabled(true);
    return;
  }
  m_Controls.wdgPeaksWarning->setVisible(false);
  m_Controls.tvBinaryMasks->setEnabled(false);
  m_Controls.tvBinaryMasks->clearSelection();
  m_SelectedROIs.clear();
  for (const mitk::DataNode *output : m_OutputNodes.Keys())
    m_DataManager.RemoveNode(output);
  for (const mitk::DataNode *output : m_OutputNodes.Keys())
    DropOutput(output);
  m_RTTs.clear();
}

// Deselected regions keep their entry and output node, but their streamlines are cleared and
// selection objects stop being watched. The selected list changes and tracking runs only when a
// mask and peaks exist.
void NuroRTTView::ROINodesSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
  for (mitk::DataNode *node : Zelto::Widgets::IndicesToNodes(m_Controls.tvBinaryMasks, deselected))
  {
    if (dynamic_cast<mitk::BoundingObject *>(node->GetData()))
      RemoveSOActions(node);
    if (RTTData *entry = FindEntry(node))
    {
      entry->tracker.Clear();
      ApplyChangesToPolyData(*entry);
    }
  }
  if (IsReady())
  {
    Zelto::Widgets::UpdateSelected(m_Controls.tvBinaryMasks, selected, deselected, m_SelectedROIs);
    Update(true);
  }
}

// trackedTime is stored before seeding, so TrackChangedObjects does not retry an object whose
// seeding failed until the object changes again. On failure the tracker is emptied and false is
// returned.
bool NuroRTTView::Track(const mitk::DataNode *region, RTTData &entry, const mitk::BoundingObject *object,
                        const mitk::Image *mask)
{
  // The registry may have dropped or remade the peak grid since the last tracking.
  FillRTTNodes(&entry.tracker);
  if (object)
    entry.trackedTime = object->GetMTime();
  try
  {
    if (object)
      entry.tracker.SeedFromSelectionObject(object);
    else
      entry.tracker.SeedFromMask(mask);
    return true;
  }
  catch (const std::exception &error)
  {
    entry.tracker.Clear();
    MITK_WARN(LogSource) << "No tracking from \"" << region->GetName() << "\": " << error.what();
    return false;
  }
}

// Iterates a copy, so changes to m_SelectedROIs during the loop do not disturb it.
void NuroRTTView::Update(bool connectSignals)
{
  const std::vector<mitk::DataNode *> regions = m_SelectedROIs;
  for (mitk::DataNode *region : regions)
  {
    if (!FindEntry(region))
      SetupNewRTTNode(region);
    if (auto *object = dynamic_cast<mitk::BoundingObject *>(region->GetData()))
    {
      if (connectSignals)
        AddSOActions(region);
      // A selection object's entry is keyed by the node the data manager says holds it, the same
      // key SelectionObjectMoved uses.
      const mitk::DataNode *holder = m_DataManager.GetNodeContainingThis(object);
      RTTData *entry = FindEntry(holder);
      if (!entry)
        continue;
      Track(holder, *entry, object, nullptr);
      ApplyChangesToPolyData(*entry);
      entry->outputBundle->CalculateStatsUsingVisibility();
      DisplayStats();
    }
    else if (auto *image = dynamic_cast<mitk::Image *>(region->GetData()))
    {
      RTTData *entry = FindEntry(region);
      if (!entry)
        continue;
      Track(region, *entry, nullptr, image);
      ApplyChangesToPolyData(*entry);
      entry->outputBundle->CalculateStatsUsingVisibility();
    }
  }
  DisplayStats();
  mitk::RenderingManager::GetInstance()->RequestUpdateAll();
}

// The output is a helper node named after the region and left out of bounding boxes, so
// reinitialising ignores it. It is added with no parent, and its records in m_OutputNodes are what
// the saver and 2D panels see.
void NuroRTTView::SetupNewRTTNode(mitk::DataNode *region)
{
  auto node = mitk::DataNode::New();
  node->SetName(region->GetName());
  auto bundle = mitk::FilteredFiberBundle::New(true);

  // operator[] creates the region's entry.
  RTTData &entry = m_RTTs[region];
  entry.outputNode = node;
  entry.outputBundle = bundle;
  entry.tracker.SetRTTFibers(bundle);
  // The tracker gets mask geometry, tensors and peaks before any seeding.
  FillRTTNodes(&entry.tracker);

  node->SetData(bundle);
  node->SetBoolProperty("helper object", true);
  node->SetBoolProperty("includeInBoundingBox", false);
  m_DataManager.AddNode(node, nullptr);

  Zelto::Fiber::FiberNodeData &data = m_OutputNodes[node];
  Zelto::Fiber::SetupNodeDataAndMappers(node, bundle, data);
}

// Marks colours, update times, points and lines modified so the 2D and 3D mappers redraw.
// BuildCells rebuilds the cell structure after the lines change.
void NuroRTTView::ApplyChangesToPolyData(RTTData &entry)
{
  mitk::FilteredFiberBundle *bundle = entry.outputBundle;
  if (!bundle)
    return;
  vtkPolyData *polyData = bundle->GetFiberPolyData();
  if (vtkUnsignedCharArray *colors = bundle->GetFiberColors())
    colors->Modified();
  bundle->GetUpdateTime3D().Modified();
  bundle->GetUpdateTime2D().Modified();
  polyData->BuildCells();
  if (polyData->GetPoints())
    polyData->GetPoints()->Modified();
  if (polyData->GetLines())
    polyData->GetLines()->Modified();
}

// Qt::UniqueConnection and Watch's own check make repeated calls for one node harmless.
void NuroRTTView::AddSOActions(const mitk::DataNode *node)
{
  Watch(node);
  auto *emitter = dynamic_cast<Zelto::BoundingObject::InteractorEmitter *>(node->GetDataInteractor());
  if (!emitter)
    return;
  // Once per emitter, however often the selection changes.
  connect(emitter, &Zelto::BoundingObject::InteractorEmitter::HasBeenChanged, this, &NuroRTTView::SelectionObjectMoved,
          Qt::UniqueConnection);
  connect(emitter, &Zelto::BoundingObject::InteractorEmitter::Unselected, this, &NuroRTTView::SelectionObjectReleased,
          Qt::UniqueConnection);
}

void NuroRTTView::RemoveSOActions(const mitk::DataNode *node)
{
  Unwatch(node);
  auto *emitter = dynamic_cast<Zelto::BoundingObject::InteractorEmitter *>(node->GetDataInteractor());
  if (!emitter)
    return;
  disconnect(emitter, &Zelto::BoundingObject::InteractorEmitter::HasBeenChanged, this,
             &NuroRTTView::SelectionObjectMoved);
  disconnect(emitter, &Zelto::BoundingObject::InteractorEmitter::Unselected, this,
             &NuroRTTView::SelectionObjectReleased);
}

// Retracks while the object is dragged, but leaves the statistics for SelectionObjectReleased.
void NuroRTTView::SelectionObjectMoved(mitk::BoundingObject *object)
{
  const mitk::DataNode *holder = m_DataManager.GetNodeContainingThis(object);
  RTTData *entry = FindEntry(holder);
  if (!entry)
    return;
  Track(holder, *entry, object, nullptr);
  ApplyChangesToPolyData(*entry);
}

// Only bounding objects are watched, once per node. One command observes both the object and its
// time-step-0 geometry; both tags are kept for Unwatch.
void NuroRTTView::Watch(const mitk::DataNode *node)
{
  auto *object = node ? dynamic_cast<mitk::BoundingObject *>(node->GetData()) : nullptr;
  if (!object || m_Watched.count(node))
    return;
  Watched &watched = m_Watched[node];
  watched.object = object;
  auto command = itk::SimpleMemberCommand<NuroRTTView>::New();
  command->SetCallbackFunction(this, &NuroRTTView::ObjectModified);
  watched.objectTag = object->AddObserver(itk::ModifiedEvent(), command);
  // the panel and the interactors move the geometry; the object itself is not always told
  if (itk::Object *geometry = object->GetGeometry(0))
  {
    watched.geometry = geometry;
    watched.geometryTag = geometry->AddObserver(itk::ModifiedEvent(), command);
  }
}

// Does nothing for a node that is not watched.
void NuroRTTView::Unwatch(const mitk::DataNode *node)
{
  const auto found = m_Watched.find(node);
  if (found == m_Watched.end())
    return;
  found->second.object->RemoveObserver(found->second.objectTag);
  if (found->second.geometry)
    found->second.geometry->RemoveObserver(found->second.geometryTag);
  m_Watched.erase(found);
}

// Many Modified events in one turn of the event loop lead to a single pass. The flag is cleared
// before tracking, so events raised during the pass schedule another.
void NuroRTTView::ObjectModified()
{
  if (m_TrackingScheduled)
    return;
  m_TrackingScheduled = true;
  // With this view as context, Qt drops the queued call if the view is destroyed first.
  QMetaObject::invokeMethod(
    this,
    [this] {
      m_TrackingScheduled = false;
      TrackChangedObjects();
    },
    Qt::QueuedConnection);
}

// Retracks only selected, watched selection objects with an entry whose modification time differs
// from trackedTime; an object tracked at time 41 and still at 41 is skipped. Statistics and
// rendering are refreshed only if something was tracked.
void NuroRTTView::TrackChangedObjects()
{
  bool tracked = false;
  const std::vector<mitk::DataNode *> regions = m_SelectedROIs;
  for (mitk::DataNode *region : regions)
  {
    auto *object = dynamic_cast<mitk::BoundingObject *>(region->GetData());
    RTTData *entry = object ? FindEntry(region) : nullptr;
    if (!entry || !m_Watched.count(region) || entry->trackedTime == object->GetMTime())
      continue;
    Track(region, *entry, object, nullptr);
    ApplyChangesToPolyData(*entry);
    entry->outputBundle->CalculateStatsUsingVisibility();
    tracked = true;
  }
  if (!tracked)
    return;
  DisplayStats();
  mitk::RenderingManager::GetInstance()->RequestUpdateAll();
}

void NuroRTTView::SelectionObjectReleased(mitk::BoundingObject *object)
{
  SelectionObjectMoved(object);
  RTTData *entry = FindEntry(m_DataManager.GetNodeContainingThis(object));
  if (!entry)
    return;
  entry->outputBundle->CalculateStatsUsingVisibility();
  DisplayStats();
}

// Writes the static RTT::parameters shared by all trackers, then moves each slider to match.
// Setting a slider to its current value emits nothing, so the spin box and slider do not loop.
void NuroRTTView::SpinBoxesToParameters()
{
  if (!m_FormBuilt)
    return;
  auto &p = RTT::parameters;
  const auto &c = m_Controls;
  p.minFiberLength = c.spnMinFiberLength->value();
  c.sldMinFiberLength->setValue(static_cast<int>(p.minFiberLength));
  p.maxFiberLength = c.spnMaxFiberLength->value();
  c.sldMaxFiberLength->setValue(static_cast<int>(p.maxFiberLength));
  p.curvatureThreshold = c.spnCurvatureThreshold->value();
  c.sldCurvatureThreshold->setValue(static_cast<int>(p.curvatureThreshold));
  p.minTrackingMask = static_cast<float>(c.spnMinTrackingMask->value());
  // The factor 100.01 keeps float error from truncating one step low: 0.29 is stored as
  // 0.28999999, which times 100 truncates to 28, but times 100.01 gives 29.
  c.sldMinTrackingMask->setValue(static_cast<int>(static_cast<double>(p.minTrackingMask) * 100.01));
  p.stepLength = c.spnStepLength->value();
  c.sldStepLength->setValue(static_cast<int>(p.stepLength * 20.0));
  p.seedsPerAxis = static_cast<unsigned int>(c.spnSeedsPerAxis->value());
  c.sldSeedsPerAxis->setValue(static_cast<int>(p.seedsPerAxis));
  p.puncture = c.spnPuncture->value();
  c.sldPuncture->setValue(static_cast<int>(p.puncture * 100.01));
  Update(false);
}

// One block per selected region, in selection order. A selected region without an entry blanks the
// whole text. The deviation is left empty for fewer than two fibres.
void NuroRTTView::DisplayStats()
{
  if (!m_FormBuilt)
    return;
  QString text;
  for (const mitk::DataNode *region : m_SelectedROIs)
  {
    const RTTData *entry = GetRTTData(region);
    if (!entry)
    {
      m_Controls.txtFibersStats->setPlainText(QString());
      return;
    }
    const mitk::FilteredFiberBundle *bundle = entry->outputBundle;
    const int count = bundle->GetNumFibers();
    text += QmitkShownName(region) + QLatin1Char('\n');
    text += QStringLiteral("Num. of fibers: ") + QString::number(count) + QLatin1Char('\n');
    text += QStringLiteral("Min. length:    ") + Millimetres(bundle->GetMinFiberLength()) + QLatin1Char('\n');
    text += QStringLiteral("Max. length:    ") + Millimetres(bundle->GetMaxFiberLength()) + QLatin1Char('\n');
    text += QStringLiteral("Mean length:    ") + Millimetres(bundle->GetMeanFiberLength()) + QLatin1Char('\n');
    text += QStringLiteral("Median length:  ") + Millimetres(bundle->GetMedianFiberLength()) + QLatin1Char('\n');
    text += QStringLiteral("Std. deviation: ");
    if (count > 1)
      text += Millimetres(bundle->GetLengthStDev());
    text += QLatin1Char('\n');
    text += QStringLiteral("-----------------------------\n");
  }
  m_Controls.txtFibersStats->setPlainText(text);
}

// Exports the outputs of the selected regions that have entries, in selection order.
void NuroRTTView::ExportFibersStatsToCSV()
{
  if (m_RTTs.empty())
    return;
  std::vector<const mitk::DataNode *> outputs;
  for (const mitk::DataNode *region : m_SelectedROIs)
    if (const RTTData *entry = GetRTTData(region))
      outputs.push_back(entry->outputNode);
  Zelto::Fiber::ExportFibersStatsToCSV(outputs, true);
}

// const_cast because the mapper helper takes a mutable node.
void NuroRTTView::DropOutput(const mitk::DataNode *output)
{
  if (Zelto::Fiber::FiberNodeData *data = m_OutputNodes.Find(output))
  {
    Zelto::Fiber::DetachNodeMappers(const_cast<mitk::DataNode *>(output), *data);
    m_OutputNodes.Remove(output);
  }
  // A region whose output is gone is tracked into a new output next time.
  for (auto it = m_RTTs.begin(); it != m_RTTs.end();)
    it = it->second.outputNode.GetPointer() == output ? m_RTTs.erase(it) : std::next(it);
}

// Removing a region drops its output node, records, entry and selection. Removing only an output
// drops its records and entry, and the region, still selected, gets a new output on the next
// Update.
void NuroRTTView::NodeRemoved(const mitk::DataNode *node)
{
  // A node moved under other sources comes back at once: its tracking stays.
  if (m_DataManager.IsBeingMoved(node))
    return;
  Unwatch(node);
  if (RTTData *entry = FindEntry(node))
  {
    // The nested NodeRemoved for the output erases this entry, so the output is held here first;
    // entry must not be used after removal.
    const mitk::DataNode::Pointer output = entry->outputNode;
    m_DataManager.RemoveNode(output); // reaches NodeRemoved for the output, which drops its records
    DropOutput(output);
    // Erasing by key does nothing if the nested call already removed the entry.
    m_RTTs.erase(node);
    const auto place = std::find(m_SelectedROIs.begin(), m_SelectedROIs.end(), node);
    if (place != m_SelectedROIs.end())
      m_SelectedROIs.erase(place);
  }
  else if (m_OutputNodes.Contains(node))
    DropOutput(node);
}
