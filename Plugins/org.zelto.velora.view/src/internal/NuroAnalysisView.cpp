/*
 * Runs the tract analysis view. CreateQtPartControl builds the form, connects its length,
 * thinning, anatomy and selection-object controls to the fibers manager, replays the nodes already
 * in storage and observes the rendering manager. The storage callbacks route nodes by kind:
 * selection objects get wired interactors, peak images a display toggle, and bundles widen the
 * length range. Every kind also reaches the fibers manager. m_FormBuilt gates the handlers until
 * the form exists and from the destructor on. m_Handling, held through QScopedValueRollback, keeps
 * storage events that a handler causes from being handled again.
 */
#include "NuroAnalysisView.h"

#include "DataStorageSingleton.h"
#include "InteractorEmitter.h"
#include "QmitkDataStorageComboBox.h"
#include "QmitkFormWheelFilter.h"
#include "QmitkShownName.h"
#include "RegionOfInterestWidget.h"
#include "mitkIRenderWindowPart.h"

#include <CommandProperties.h>
#include <DataManager.h>
#include <FiberPredicates.h>
#include <FibersStatsExport.h>
#include <Mappers2DSettingsWidget.h>
#include <MaximaData.h>
#include <Predicate.h>
#include <Property.h>
#include <mitkPeakImageMapper2D.h>

#include <mitkBoundingObject.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkImage.h>
#include <mitkImageVtkMapper2D.h>
#include <mitkLog.h>
#include <mitkNodePredicateAnd.h>
#include <mitkNodePredicateImageInfo.h>
#include <mitkRenderingManager.h>

#include <itkCommand.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <limits>

const std::string NuroAnalysisView::VIEW_ID = "org.zelto.views.nuroanalysisview";

namespace
{
  // Tag for the MITK log lines this view writes.
  const char *const LogSource = "org_zelto_velora_view";

  // One decimal: 152.74 becomes "152.7 mm".
  QString Millimetres(float value)
  {
    return QString::number(static_cast<double>(value), 'f', 1) + QStringLiteral(" mm");
  }

  mitk::FilteredFiberBundle *BundleOf(const mitk::DataNode *node)
  {
    return node ? dynamic_cast<mitk::FilteredFiberBundle *>(node->GetData()) : nullptr;
  }

  bool IsPeaksImage(const mitk::DataNode *node)
  {
    return Zelto::Fiber::GetMaximaPredicate(false)->CheckNode(node);
  }

  // A length range's upper end in whole millimetres: truncated, never beyond what a slider holds.
  int WholeMillimetres(double length)
  {
    // Written as a negated test so that NaN fails it like zero and negatives; 152.7 gives 152, and
    // 1e12 gives INT_MAX.
    if (!(length > 0.0))
      return 0;
    return static_cast<int>(std::min(length, static_cast<double>(std::numeric_limits<int>::max())));
  }
} // namespace

// The group nodes and the fibers manager share the view's callback registry and data manager; the
// fibers manager also gets the callback that creates a selection object on request.
NuroAnalysisView::NuroAnalysisView()
  : m_GroupNodes(m_Callback, m_DataManager),
    m_FibersManager(m_DataManager, m_Callback, m_GroupNodes, GetCreateROICallback()),
    m_MaximaData(&Zelto::Fiber::MaximaData::Instance())
{
}

NuroAnalysisView::~NuroAnalysisView()
{
  // The collection handed to the 2D settings widget in CreateQtPartControl is taken back. The
  // rendering observer is removed by the tag kept then. The singleton is cleared only while it
  // still holds this view's storage.
  if (m_Mappers2DSettings)
    m_Mappers2DSettings->RemoveNodes(&m_FibersManager.GetFiberNodes());
  if (m_Observing)
    mitk::RenderingManager::GetInstance()->RemoveObserver(m_RenderingObserverTag);
  // The widgets of the form may outlive the view: their connections to it go with the view (they
  // have it as context), those of the selection objects' interactors with the fibers manager.
  if (m_FormBuilt && DataStorageSingleton::dataStorage == GetDataStorage().GetPointer())
    DataStorageSingleton::dataStorage = nullptr;
  // The members go next: what the nodes report while they go reaches the view no more.
  m_FormBuilt = false;
}

void NuroAnalysisView::CreateQtPartControl(QWidget *parent)
{
  m_Parent = parent;
  m_Controls.setupUi(parent);
  // Scrolling the form over a slider or a spin box scrolls the form.
  QmitkFormWheelFilter::Install(parent);
  const auto &c = m_Controls;

  // Each reinitialisation of the render windows calls RenderingManagerReinitialized; the tag is
  // kept so the destructor can remove exactly this observer.
  auto command = itk::SimpleMemberCommand<NuroAnalysisView>::New();
  command->SetCallbackFunction(this, &NuroAnalysisView::RenderingManagerReinitialized);
  m_RenderingObserverTag = static_cast<std::uint32_t>(
    mitk::RenderingManager::GetInstance()->AddObserver(mitk::RenderingManagerViewsInitializedEvent(), command));
  m_Observing = true;

  m_Mappers2DSettings = c.mappers2DSettings;
  // The widget keeps a pointer to the fiber-node collection; the destructor removes it.
  c.mappers2DSettings->AddNodes(&m_FibersManager.GetFiberNodes());

  // The selection-object panel: new objects go below the ROIs category, named by the view.
  Zelto::Widgets::RegionOfInterestWidget *panel = c.regionOfInterestWidget;
  panel->SetParentNode(m_GroupNodes.ROIsNode);
  panel->HideActionButtons();
  panel->SetDataStorage(GetDataStorage());
  panel->askForName = false;
  panel->hiddenTypes << QStringLiteral("Cone") << QStringLiteral("Cylinder");

  // Every functor has the view as context, so that none outlives it.
  connect(
    panel, &Zelto::Widgets::RegionOfInterestWidget::PreROICreated, this,
    [this](mitk::BoundingObject *object) { PlaceNewObject(object); }, Qt::DirectConnection);
  connect(
    panel, &Zelto::Widgets::RegionOfInterestWidget::ROIHasBeenMoved, this,
    [this](mitk::BoundingObject *object) { m_FibersManager.SelectionObjectMoved(object, true); },
    Qt::DirectConnection);
  connect(
    panel, &Zelto::Widgets::RegionOfInterestWidget::ROIHasBeenResized, this,
    [this](mitk::BoundingObject *object) { m_FibersManager.SelectionObjectMoved(object, true); },
    Qt::DirectConnection);
  // Qt 6.4 has no QCheckBox::checkStateChanged; stateChanged carries the same change.
  connect(
    c.chkShowAll, &QCheckBox::stateChanged, this, [this](int) { TractGroupVisibilityChanged(false); },
    Qt::DirectConnection);
  connect(this, &NuroAnalysisView::RequestUpdateUI, this, &NuroAnalysisView::UpdateUI);
  connect(&m_FibersManager, &Zelto::Fiber::FibersManager::DisplayStats, this, &NuroAnalysisView::DisplayStats);
  connect(c.exportFibersStatsToCSV, &QPushButton::clicked, this, &NuroAnalysisView::ExportFibersStatsToCSV);
  // Changing the thinning percentage or count unchecks Show all, while toggling Show all itself
  // leaves the thinning as set.
  connect(
    c.cboSkipPercentage, &QComboBox::currentIndexChanged, this, [this](int) { TractGroupVisibilityChanged(true); },
    Qt::DirectConnection);
  connect(
    c.spnSkipUpTo, &QSpinBox::valueChanged, this, [this](int) { TractGroupVisibilityChanged(true); },
    Qt::DirectConnection);

  c.cboAnatImage->SetDataStorage(GetDataStorage());
  c.cboAnatImage->SetPredicate(Zelto::Fiber::GetAnatPredicate());
  connect(c.cboAnatImage, &QmitkDataStorageComboBox::OnSelectionChanged, this,
          &NuroAnalysisView::AnatComboBoxNodeChanged);
  // The reference anatomy is the one the session marks, not the first the box lists.
  if (const mitk::DataNode *reference = GetDataStorage() ? m_DataManager.GetAnat() : nullptr)
    c.cboAnatImage->SetSelectedNode(reference);
  // Set before the call below, which otherwise returns at once; from here on the handlers act.
  m_FormBuilt = true;
  AnatComboBoxNodeChanged(c.cboAnatImage->GetSelectedNode());

  // Length window: the sliders move their spin boxes, the spin boxes drive the filtering.
  connect(c.sldMinFiberLength, &QSlider::valueChanged, c.spnMinFiberLength, &QSpinBox::setValue);
  connect(c.sldMaxFiberLength, &QSlider::valueChanged, c.spnMaxFiberLength, &QSpinBox::setValue);
  connect(
    c.spnMinFiberLength, &QSpinBox::valueChanged, this, [this](int) { MinLengthChanged(); }, Qt::DirectConnection);
  connect(
    c.spnMaxFiberLength, &QSpinBox::valueChanged, this, [this](int) { MaxLengthChanged(); }, Qt::DirectConnection);
  // The filter starts from the lengths the form holds, before any node is replayed.
  m_FibersManager.GetFiltering().SetLengths(static_cast<float>(c.spnMinFiberLength->value()),
                                            static_cast<float>(c.spnMaxFiberLength->value()));
  m_FibersManager.UpdateAllFibers();
  TractGroupVisibilityChanged(false);

  DataStorageSingleton::dataStorage = GetDataStorage().GetPointer();
  // The nodes already there come in bulk: their tract groups are rebuilt once, at the end, from
  // what they hold.
  m_FibersManager.LoadingStarted();
  CallNodeAddedOnAllNodes();
  {
    // While SessionReplayed runs, NodeAdded and SceneLoaded skip the storage events it raises, and
    // NodeRemoved only forgets the node.
    const QScopedValueRollback<bool> handling(m_Handling, true);
    m_FibersManager.SessionReplayed();
  }
  // The statistics and the selection-object panel start from the data manager's selection.
  DMSelectionChanged(GetDataManagerSelection());
  // The streamlines another view keeps (tracked ones) take the 2D settings now, as those filed.
  m_Controls.mappers2DSettings->TakeUpEveryPanelNodes();
  // Emitter and receiver are this object in its own thread, so UpdateUI runs now.
  emit RequestUpdateUI();
}

// --- Storage events

void NuroAnalysisView::NodeAdded(const mitk::DataNode *constNode)
{
  // A node put back by a move of its subtree keeps what it had.
  if (!m_FormBuilt || m_Handling || !constNode || m_DataManager.IsBeingMoved(constNode))
    return;
  // Held until return: nodes that this handler or the fibers manager adds meanwhile are not
  // handled again.
  const QScopedValueRollback<bool> handling(m_Handling, true);
  mitk::DataNode::Pointer node = const_cast<mitk::DataNode *>(constNode);

  // A tract group node is the fibers manager's alone; the panel is pointed again at the group's
  // ROIs node, so new selection objects go below it.
  if (m_FibersManager.UpdateGroupIfRequired(node))
  {
    m_Controls.regionOfInterestWidget->SetParentNode(m_GroupNodes.ROIsNode);
    m_FibersManager.GroupAdded(node);
    return;
  }

  // Logged to standard output, not through the MITK log.
  std::cout << "NodeAdded: " << node->GetName();
  mitk::BaseData *data = node->GetData();
  if (!data)
  {
    std::cout << "\n";
    return;
  }
  std::cout << " (" << data->GetNameOfClass() << ")\n";

  // Each kind gets the view's own handling first and then reaches the fibers manager, like any
  // other node.
  if (auto *object = dynamic_cast<mitk::BoundingObject *>(data))
  {
    SelectionObjectAdded(node, object);
    m_FibersManager.NodeAdded(node);
    return;
  }
  if (auto *image = dynamic_cast<mitk::Image *>(data))
  {
    // peak images shown plainly too: each gets its toggle
    if (!Zelto::Fiber::GetRGBPredicate()->CheckNode(node) &&
        Zelto::Fiber::GetMaximaPredicate(true)->CheckNode(node))
      PeaksImageAdded(node, image);
    m_FibersManager.NodeAdded(node);
    return;
  }
  if (auto *bundle = dynamic_cast<mitk::FilteredFiberBundle *>(data))
  {
    const float longest = bundle->GetMaxFiberLengthAll();
    // The +1 lets the longest streamline fit after truncation: a longest of 152.7 mm gives 153.7
    // and a maximum of 153. NaN or infinite lengths leave the range alone, and a shorter bundle
    // never shrinks it.
    if (std::isfinite(longest) && longest > static_cast<float>(m_Controls.sldMaxFiberLength->maximum()))
      SetMaxFibersLength(longest + 1.0f, false);
  }
  m_FibersManager.NodeAdded(node);
}

// Settles which of the scene's nodes keeps the "Anat" mark, for SceneLoaded to select.
void NuroAnalysisView::SceneLoading(const mitk::DataStorage::SetOfObjects *nodes)
{
  if (!m_FormBuilt || !nodes)
    return;
  m_FibersManager.LoadingStarted();
  // A scene brings the reference anatomy it was saved with, unless the session has one: then the
  // session's stays.
  m_SceneReference = nullptr;
  const bool sessionHasOne = m_Controls.cboAnatImage->GetSelectedNode().IsNotNull();
  for (const mitk::DataNode::Pointer &node : *nodes)
  {
    bool reference = false;
    if (!node->GetBoolProperty("Anat", reference) || !reference)
      continue;
    // Example: with no anatomy chosen and a scene marking A then B, A is remembered and B loses
    // its mark; with an anatomy chosen, both lose it.
    if (sessionHasOne || m_SceneReference)
      node->GetPropertyList()->DeleteProperty("Anat");
    else
      m_SceneReference = node;
  }
}

void NuroAnalysisView::SceneLoaded(const mitk::DataStorage::SetOfObjects *)
{
  if (!m_FormBuilt || m_Handling)
    return;
  const QScopedValueRollback<bool> handling(m_Handling, true);
  // The remembered node is taken once, then the box selects it.
  if (const mitk::DataNode::Pointer reference = m_SceneReference)
  {
    m_SceneReference = nullptr;
    m_Controls.cboAnatImage->SetSelectedNode(reference);
  }
  // Whatever the scene or the box did, the mark is then made to match the box before the fibers
  // manager hears of the scene.
  KeepOneReference();
  m_FibersManager.SceneLoaded();
}

void NuroAnalysisView::KeepOneReference()
{
  // "Anat" marks the anatomy the form shows, and no other node.
  const mitk::DataNode::Pointer chosen = m_Controls.cboAnatImage->GetSelectedNode();
  const auto marked = m_DataManager.GetAll(Zelto::Predicate::Property("Anat", true), nullptr);
  // The mark is reset unless exactly the chosen node carries it. Chosen X with X and Y marked, or
  // nothing chosen with Y marked, both lead to SetAnat with the box's node.
  if (marked.size() != (chosen ? 1u : 0u) || (chosen && marked.front() != chosen.GetPointer()))
    m_DataManager.SetAnat(chosen);
}

void NuroAnalysisView::NodeChanged(const mitk::DataNode *node)
{
  // Only a change to a tracked fiber node refreshes the statistics.
  if (m_FormBuilt && node && m_FibersManager.GetFiberNodes().Contains(node))
    DisplayStats();
}

void NuroAnalysisView::NodeRemoved(const mitk::DataNode *constNode)
{
  if (!m_FormBuilt || !constNode || m_DataManager.IsBeingMoved(constNode))
    return;
  // Whatever removes a node, the view keeps no pointer to it.
  ForgetNode(constNode);
  // From here on, a removal raised while another handler runs goes no further than forgetting the
  // node.
  if (m_Handling)
    return;
  const QScopedValueRollback<bool> handling(m_Handling, true);
  mitk::DataNode::Pointer node = const_cast<mitk::DataNode *>(constNode);
  const mitk::DataStorage::Pointer storage = GetDataStorage();
  // A node no longer in storage has nothing left to clean up.
  if (!storage || !storage->Exists(node))
    return;

  // What leaves with the node (a tract group's own derivations are the fibers manager's).
  std::vector<mitk::DataNode::Pointer> descendants;
  if (!Zelto::Fiber::IsTractGroup(node))
    for (mitk::DataNode *descendant : m_DataManager.GetNodesInTree(node, false, false))
      descendants.push_back(descendant);
  std::vector<mitk::DataNode::Pointer> leaving = descendants;
  leaving.push_back(node);
  // Runs while the leaving bundles are still known, so the range is recomputed from the others
  // only.
  ShrinkLengthRange(leaving);

  MITK_INFO(LogSource) << "Removing node: " << node->GetName() << "...\n";
  if (!descendants.empty())
    MITK_INFO(LogSource) << "Also removing " << descendants.size() << " children nodes.\n";
  for (const mitk::DataNode::Pointer &descendant : descendants)
  {
    // Skipped if an earlier removal already took it out of storage.
    if (!storage->Exists(descendant))
      continue;
    ForgetNode(descendant);
    m_Callback.Remove(descendant, "");
    m_FibersManager.NodeRemoved(descendant);
  }
  m_Callback.Remove(node, "");
  m_FibersManager.NodeRemoved(node);
  DisplayStats();
}

void NuroAnalysisView::ForgetNode(const mitk::DataNode *node)
{
  m_SelectedFiberNodes.erase(std::remove(m_SelectedFiberNodes.begin(), m_SelectedFiberNodes.end(), node),
                             m_SelectedFiberNodes.end());
  // A peaks image also leaves the maxima registry.
  if (IsPeaksImage(node))
    m_MaximaData->Remove(node);
}

void NuroAnalysisView::ShrinkLengthRange(const std::vector<mitk::DataNode::Pointer> &leaving)
{
  const auto isLeaving = [&leaving](const mitk::DataNode *node) {
    return std::any_of(leaving.begin(), leaving.end(),
                       [node](const mitk::DataNode::Pointer &other) { return other.GetPointer() == node; });
  };
  const int top = m_Controls.sldMaxFiberLength->maximum();
  // The range is recomputed only if a leaving bundle set its top: a longest of 152.7 mm gives 153,
  // matching a slider maximum of 153.
  const bool setTheRange = std::any_of(leaving.begin(), leaving.end(), [top](const mitk::DataNode::Pointer &node) {
    const mitk::FilteredFiberBundle *bundle = BundleOf(node);
    return bundle && WholeMillimetres(bundle->GetMaxFiberLengthAll() + 1.0) == top;
  });
  if (!setTheRange)
    return;
  // Example: if the rest of the bundles reach 98.2 mm at most, the new top is 99; with none left,
  // longest stays 0 and the call gets 1.
  double longest = 0.0;
  for (const mitk::DataNode *other : m_FibersManager.GetFiberNodes().Keys())
    if (const mitk::FilteredFiberBundle *bundle = BundleOf(other); bundle && !isLeaving(other))
      if (const double length = bundle->GetMaxFiberLengthAll(); std::isfinite(length))
        longest = std::max(longest, length);
  SetMaxFibersLength(static_cast<float>(longest + 1.0), true);
}

void NuroAnalysisView::DMSelectionChanged(const QList<mitk::DataNode::Pointer> &nodes)
{
  m_SelectedFiberNodes.clear();
  // The selection-object panel follows the selection: the selected object, or none.
  mitk::BoundingObject *selectedObject = nullptr;
  for (const mitk::DataNode::Pointer &node : nodes)
  {
    if (!node)
      continue;
    mitk::BaseData *data = node->GetData();
    // Any fibre bundle counts for the statistics; of several selected objects, the last one listed
    // wins.
    if (dynamic_cast<mitk::FiberBundle *>(data))
      m_SelectedFiberNodes.push_back(node);
    else if (auto *object = dynamic_cast<mitk::BoundingObject *>(data))
      selectedObject = object;
  }
  // The panel exists only once the form is built; DisplayStats checks for itself.
  if (m_FormBuilt)
    m_Controls.regionOfInterestWidget->UpdateROIInformation(selectedObject);
  DisplayStats();
}

// --- Anatomy and panel state

void NuroAnalysisView::UpdateUI()
{
  if (!m_FormBuilt)
    return;
  // Panel state: 2 if any selection object is visible, else 1 if an anatomy is chosen, else 0.
  int state = 0;
  if (m_DataManager.AtLeastOneVisible("SelectionObject"))
    state = 2;
  else if (m_Controls.cboAnatImage->GetSelectedNode())
    state = 1;
  m_Controls.regionOfInterestWidget->UpdateUI(state);
}

void NuroAnalysisView::AnatComboBoxNodeChanged(const mitk::DataNode *node)
{
  if (!m_FormBuilt)
    return;
  // The box's own smart pointer is used rather than the argument; no argument means no anatomy.
  const mitk::DataNode::Pointer anatomy = node ? m_Controls.cboAnatImage->GetSelectedNode() : nullptr;
  if (!anatomy)
  {
    // Without an anatomy, the 2D settings and the fibers manager lose their geometry, while the
    // panel is not touched.
    m_Controls.mappers2DSettings->SetAnatGeometry(nullptr);
    m_FibersManager.SetAnat(nullptr, nullptr);
    return;
  }
  auto *image = dynamic_cast<mitk::Image *>(anatomy->GetData());
  // Geometry of time step 0; data that is not an image gives no geometry but still becomes the
  // anatomy.
  m_Controls.mappers2DSettings->SetAnatGeometry(image ? image->GetGeometry(0) : nullptr);
  m_Controls.regionOfInterestWidget->SetAnat(anatomy);
  m_FibersManager.SetAnat(anatomy, image);
  emit RequestUpdateUI();
}

// --- Length window and thinning

void NuroAnalysisView::MinLengthChanged()
{
  const auto &c = m_Controls;
  const int value = c.spnMinFiberLength->value();
  // Moving the slider sets the spin box to the value it already has, which emits nothing.
  c.sldMinFiberLength->setValue(value);
  m_FibersManager.GetFiltering().SetMinLength(static_cast<float>(value));
  m_FibersManager.UpdateAllFibers();
  // Keeps the minimum at most the maximum: raising it from 30 to 50 with the maximum at 40 sets
  // the maximum to 50, whose handler filters once more.
  if (c.spnMaxFiberLength->value() < value)
    c.spnMaxFiberLength->setValue(value);
}

void NuroAnalysisView::MaxLengthChanged()
{
  const auto &c = m_Controls;
  const int value = c.spnMaxFiberLength->value();
  c.sldMaxFiberLength->setValue(value);
  m_FibersManager.GetFiltering().SetMaxLength(static_cast<float>(value));
  m_FibersManager.UpdateAllFibers();
  // The mirror rule: lowering the maximum below the minimum drags the minimum down with it.
  if (value < c.spnMinFiberLength->value())
    c.spnMinFiberLength->setValue(value);
}

// The four maxima move together. A maximum length left at the top of the range follows a range
// that grows; a range that shrinks narrows the window (the controls clamp their values). Steps
// are a fortieth and a tenth of the range, at least 1.
void NuroAnalysisView::SetMaxFibersLength(float length, bool removing)
{
  if (!m_FormBuilt)
    return;
  const auto &c = m_Controls;
  // With no filtered bundle left, both ranges shrink to 0 to 1.
  if (removing && m_DataManager.GetAll("FilteredFiberBundle", nullptr).empty())
  {
    for (QSlider *slider : {c.sldMinFiberLength, c.sldMaxFiberLength})
      slider->setMaximum(1);
    for (QSpinBox *spin : {c.spnMinFiberLength, c.spnMaxFiberLength})
      spin->setMaximum(1);
    return;
  }
  // Read before the new maximum clamps the value.
  const bool atTop = c.sldMaxFiberLength->value() == c.sldMaxFiberLength->maximum();
  const int maximum = WholeMillimetres(length);
  c.sldMinFiberLength->setMaximum(maximum);
  c.spnMinFiberLength->setMaximum(maximum);
  c.sldMaxFiberLength->setMaximum(maximum);
  c.spnMaxFiberLength->setMaximum(maximum);
  // For a length of 153.7 the single step is 3 (153.7 / 40 = 3.84) and the page step 15; short
  // ranges fall back to steps of 1.
  c.sldMaxFiberLength->setSingleStep(std::max(1, WholeMillimetres(length / 40.0)));
  c.sldMaxFiberLength->setPageStep(std::max(1, WholeMillimetres(length / 10.0)));
  c.spnMaxFiberLength->setSingleStep(std::max(1, WholeMillimetres(length / 40.0)));
  // A window ending at the old top grows with the range; after a removal it is left to the
  // clamping.
  if (!removing && atTop)
    c.sldMaxFiberLength->setValue(maximum);
}

void NuroAnalysisView::TractGroupVisibilityChanged(bool uncheckShowAll)
{
  if (!m_FormBuilt)
    return;
  const auto &c = m_Controls;
  bool all = c.chkShowAll->isChecked();
  if (uncheckShowAll)
  {
    // If the box was checked, this emits stateChanged, whose direct handler runs this method once
    // more with Show all off before this call goes on.
    c.chkShowAll->setChecked(false);
    all = false;
  }
  // The spin box counts thousands: 5 means 5000 streamlines.
  const unsigned int count = static_cast<unsigned int>(c.spnSkipUpTo->value()) * 1000u;
  bool isNumber = false;
  // Entry text "25" gives a fraction of 0.25; text that is no number gives 0.
  const int percentage = c.cboSkipPercentage->currentText().toInt(&isNumber, 10);
  const float fraction = isNumber ? static_cast<float>(percentage / 100.0) : 0.0f;
  m_FibersManager.GetFiltering().SetSkipParameters(fraction, count, all);
  m_FibersManager.UpdateAllFibers();
}

// --- Statistics

QString NuroAnalysisView::CountText(unsigned int count)
{
  // 12000 shows as "12k", 12500 as "12500", and 0 as "0".
  if (count != 0 && count % 1000 == 0)
    return QString::number(count / 1000) + QLatin1Char('k');
  return QString::number(count);
}

QString NuroAnalysisView::FiberStatsBlock(const std::string &name, unsigned int shown, unsigned int total, float min,
                                          float max, float mean, float median, float deviation)
{
  QString text = QmitkShownName(name) + QLatin1Char('\n');
  text += QStringLiteral("Num. of fibers: ") + CountText(shown) + QStringLiteral(" / ") + CountText(total) + '\n';
  text += QStringLiteral("Min. length:    ") + Millimetres(min) + '\n';
  text += QStringLiteral("Max. length:    ") + Millimetres(max) + '\n';
  text += QStringLiteral("Mean length:    ") + Millimetres(mean) + '\n';
  text += QStringLiteral("Median length:  ") + Millimetres(median) + '\n';
  // A standard deviation is shown only for more than one streamline; otherwise the line stays,
  // empty.
  text += QStringLiteral("Std. deviation: ") + (total > 1 ? Millimetres(deviation) : QString()) + '\n';
  text += QStringLiteral("-----------------------------\n");
  return text;
}

void NuroAnalysisView::DisplayStats()
{
  if (!m_FormBuilt)
    return;
  QString text;
  for (const mitk::DataNode *node : m_FibersManager.FibersNodesToTransform(m_SelectedFiberNodes))
  {
    bool visible = true;
    // A node without a "visible" property counts as visible.
    node->GetBoolProperty("visible", visible);
    const mitk::FilteredFiberBundle *bundle = BundleOf(node);
    if (!visible || !bundle)
      continue;
    text += FiberStatsBlock(node->GetName(), static_cast<unsigned int>(bundle->GetVisibleFibers().size()),
                            static_cast<unsigned int>(bundle->GetNumFibers()), bundle->GetMinFiberLength(),
                            bundle->GetMaxFiberLength(), bundle->GetMeanFiberLength(),
                            bundle->GetMedianFiberLength(), bundle->GetLengthStDev());
  }
  // Redrawn only when it says something else: a reader's place in the text stays.
  if (text != m_Controls.txtFibersStats->toPlainText())
    m_Controls.txtFibersStats->setPlainText(text);
}

void NuroAnalysisView::ExportFibersStatsToCSV()
{
  const auto nodes = m_FibersManager.FibersNodesToTransform(m_SelectedFiberNodes);
  // With no node, nothing is exported.
  if (!nodes.empty())
    Zelto::Fiber::ExportFibersStatsToCSV(nodes, false);
}

// --- Selection objects

void NuroAnalysisView::PlaceNewObject(mitk::BoundingObject *object)
{
  mitk::BaseGeometry *geometry = object ? object->GetGeometry(0) : nullptr;
  if (!geometry)
    return;
  // Without render windows, or with the crosshair far outside any image, the object goes to the
  // origin.
  const mitk::IRenderWindowPart *part = GetRenderWindowPart();
  const mitk::Point3D position = part ? part->GetSelectedPosition() : mitk::Point3D();
  bool usable = part != nullptr;
  // The position counts only if every coordinate lies strictly within 9999 of zero.
  for (unsigned int i = 0; i < 3; ++i)
    usable = usable && std::abs(position[i]) < 9999.0;
  if (!usable)
  {
    mitk::Point3D origin;
    origin.Fill(0.0);
    geometry->SetOrigin(origin);
    return;
  }
  mitk::Vector3D spacing;
  spacing.Fill(1.0);
  const mitk::DataNode::Pointer anatomy = m_Controls.cboAnatImage->GetSelectedNode();
  if (const mitk::BaseData *data = anatomy ? anatomy->GetData() : nullptr)
    if (const mitk::BaseGeometry *anatomyGeometry = data->GetGeometry(0))
      spacing = anatomyGeometry->GetSpacing();
  // Spacing is 2.5 times the anatomy's: 0.5 voxels give 1.25, and without an anatomy each axis
  // gets 2.5.
  geometry->SetSpacing(spacing * 2.5);
  geometry->SetOrigin(position);
}

void NuroAnalysisView::NameNewObject(mitk::DataNode *node)
{
  const mitk::BaseData *data = node ? node->GetData() : nullptr;
  if (!data)
    return;
  // Any class other than Cuboid is named as a sphere.
  const QString kind = std::string(data->GetNameOfClass()) == "Cuboid" ? QStringLiteral("Cube ")
                                                                         : QStringLiteral("Sphere ");
  node->SetName(m_DataManager.FirstFreeName(QStringLiteral("Selection ") + kind + QStringLiteral(" %1"), 1, 2));
}

std::function<void(mitk::DataNode *)> NuroAnalysisView::GetCreateROICallback() const
{
  // The lambda keeps a plain pointer to the view and is given to the fibers manager, a member, in
  // the constructor.
  auto *view = const_cast<NuroAnalysisView *>(this);
  return [view](mitk::DataNode *node) {
    std::string className;
    // Acts only on a node whose "Create" string names a class.
    if (!node || !node->GetStringProperty("Create", className) || className.empty())
      return;
    // The request is consumed on the ROIs node before anything else, so it is dropped even when
    // the form is not built yet.
    view->m_GroupNodes.ROIsNode->SetStringProperty("Create", "");
    if (!view->m_FormBuilt)
      return;
    view->m_Controls.regionOfInterestWidget->CreateBO(QString::fromStdString(className),
                                                      [view](mitk::DataNode *created) { view->NameNewObject(created); });
  };
}

void NuroAnalysisView::SelectionObjectAdded(mitk::DataNode *node, mitk::BoundingObject *object)
{
  Zelto::Widgets::RegionOfInterestWidget *panel = m_Controls.regionOfInterestWidget;
  // Made pickable so that it can be clicked in the render windows.
  node->SetBoolProperty("pickable", true);
  auto *emitter = dynamic_cast<Zelto::BoundingObject::InteractorEmitter *>(node->GetDataInteractor());
  // A node that already has the emitter interactor is only coloured green; otherwise FinishAdding
  // sets the node up and the interactor is looked up again.
  if (emitter)
    node->SetColor(0.0f, 1.0f, 0.0f);
  else
  {
    panel->FinishAdding(object, node, nullptr, false);
    emitter = dynamic_cast<Zelto::BoundingObject::InteractorEmitter *>(node->GetDataInteractor());
  }
  if (emitter)
  {
    // The fibers manager is the context: the connections end with it, and a node added again is
    // not wired twice.
    Zelto::Fiber::FibersManager *manager = &m_FibersManager;
    QObject::disconnect(emitter, nullptr, manager, nullptr);
    connect(
      emitter, &Zelto::BoundingObject::InteractorEmitter::HasBeenChanged, manager,
      [manager](mitk::BoundingObject *moved) { manager->SelectionObjectMoved(moved, false); }, Qt::DirectConnection);
    connect(emitter, &Zelto::BoundingObject::InteractorEmitter::Unselected, manager,
            &Zelto::Fiber::FibersManager::SelectionObjectReleased);
  }
  panel->UpdateROIInformation(object);
  mitk::RenderingManager::GetInstance()->RequestUpdateAll();
}

// --- Peaks images

void NuroAnalysisView::PeaksImageAdded(mitk::DataNode *node, mitk::Image *image)
{
  // The lambda holds the image by smart pointer, so the image lives as long as the callback.
  mitk::Image::Pointer kept = image;
  m_Callback.SetCallback("TogglePeaks", node, Zelto::Fiber::IdleCommand(node, "TogglePeaks"),
                         [this, kept](mitk::DataNode *toggled) { TogglePeaks(toggled); });
  // A peak image keeps the display it has: the plain one the user chose, or the peaks this view
  // showed before it was closed and opened again (nothing of it is read again, so that a tracking
  // from it goes on undisturbed). A new one is switched to its peaks, hidden.
  bool plain = false;
  node->GetBoolProperty("NotAPeaks", plain);
  if (plain)
    return;
  if (dynamic_cast<const mitk::PeakImageMapper2D *>(node->GetMapper(mitk::Standard2D)))
  {
    FollowPeaks(node, false);
    return;
  }
  // Raising the flag runs the callback set above, and TogglePeaks switches the image to its peaks.
  node->SetBoolProperty("TogglePeaks", true);
}

void NuroAnalysisView::FollowPeaks(mitk::DataNode *node, bool newMapper)
{
  // Showing the peaks image again asks for a redraw; hiding it does not.
  m_Callback.SetCallback("visible", node, node->GetProperty("visible"), [](mitk::DataNode *shown) {
    bool visible = true;
    shown->GetBoolProperty("visible", visible);
    if (visible)
      mitk::RenderingManager::GetInstance()->RequestUpdateAll();
  });
  // A failure to read the peaks is logged and leaves the node as it is, without ending the caller.
  try
  {
    // A grid the registry holds is the image's already (the tracking view may be using it).
    const Zelto::Fiber::Maxima *held = m_MaximaData->Find(node);
    if (!held || held->image.IsNull())
      m_MaximaData->Add(node);
    // Only a switch from the plain display installs the peaks mapper; a mapper already in place is
    // kept.
    if (newMapper)
      m_MaximaData->AddPeaksMapper(node);
  }
  catch (const std::exception &error)
  {
    MITK_WARN(LogSource) << "The peaks of \"" << node->GetName() << "\" cannot be read: " << error.what();
  }
}

void NuroAnalysisView::TogglePeaks(mitk::DataNode *node)
{
  bool toggle = false;
  node->GetBoolProperty("TogglePeaks", toggle);
  // Acts only while the flag is true and clears it first, so a second call for the same request
  // returns here.
  if (!toggle)
    return;
  node->SetBoolProperty("TogglePeaks", false);

  const mitk::Mapper *mapper2D = node->GetMapper(mitk::Standard2D);
  const mitk::Mapper *mapper3D = node->GetMapper(mitk::Standard3D);
  // Names of the current mappers, logged to standard output.
  std::cout << (mapper2D ? mapper2D->GetNameOfClass() : "") << "\n"
            << (mapper3D ? mapper3D->GetNameOfClass() : "") << "\n";

  // With peaks shown, the node goes back to the plain image mapper, visible, with "NotAPeaks" set
  // so a later PeaksImageAdded keeps the plain display.
  if (dynamic_cast<const mitk::PeakImageMapper2D *>(mapper2D))
  {
    node->SetBoolProperty("NotAPeaks", true);
    m_Callback.Remove(node, "visible");
    m_MaximaData->Remove(node);
    node->SetMapper(mitk::Standard2D, mitk::ImageVtkMapper2D::New());
    node->SetVisibility(true);
    return;
  }
  // With the plain display shown, the node follows the peaks with a new mapper and is hidden.
  node->SetBoolProperty("NotAPeaks", false);
  FollowPeaks(node, true);
  node->SetVisibility(false);
}

void NuroAnalysisView::RenderingManagerReinitialized()
{
  if (!m_FormBuilt)
    return;
  const mitk::DataNode::Pointer anatomy = m_Controls.cboAnatImage->GetSelectedNode();
  // With no anatomy chosen, or when IsReinited holds for it, peak images keep their visibility;
  // otherwise every one is hidden.
  if (!anatomy || IsReinited(anatomy))
    return;
  for (mitk::DataNode *node : m_DataManager.GetAll(Zelto::Fiber::GetMaximaPredicate(false), nullptr))
    node->SetVisibility(false);
}
