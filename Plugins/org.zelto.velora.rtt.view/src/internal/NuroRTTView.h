#pragma once
// The "RTT" view: tracks streamlines in real time from a peak image inside a tracking mask, seeded
// in every region selected in its table (selection objects, masks, label images; surfaces give an
// empty result), each region into a top-level helper node of its own. Tracking is redone on every
// parameter change, region selection change, change of tracking mask or peak image and peak
// reload, and, for one selection object, on each of its moves; its release also recomputes its
// statistics. A selected object moved or resized in any other way (the selection-object panel, a
// program) is tracked again, with its statistics, on the next turn of the event loop. A node moved
// in the storage (taken out and added again under other sources) keeps its tracking.

#include "CommonView.h"
#include "NuroRTTViewControls.h"

#include <FiberNodeData.h>
#include <RTT.h>

#include <mitkFilteredFiberBundle.h>

#include <QItemSelection>
#include <QMetaObject>

#include <map>
#include <string>
#include <vector>

namespace mitk
{
  class BoundingObject;
}

namespace Zelto
{
  namespace Fiber
  {
    class MaximaData;
  }
} // namespace Zelto

class NuroRTTView : public CommonView
{
  Q_OBJECT

public:
  static const std::string VIEW_ID;

  // What one tracked region owns: its output node and bundle (held, so that an output removed by
  // someone else cannot leave the tracker writing into freed data) and its tracker.
  struct RTTData
  {
    mitk::DataNode::Pointer outputNode;
    mitk::FilteredFiberBundle::Pointer outputBundle;
    Zelto::Fiber::RTT tracker;
    // The modification time of the selection object when it was last tracked.
    itk::ModifiedTimeType trackedTime = 0;
  };

  NuroRTTView();
  ~NuroRTTView() override;
  NuroRTTView(const NuroRTTView &) = delete;
  NuroRTTView &operator=(const NuroRTTView &) = delete;

  void CreateQtPartControl(QWidget *parent) override;
  // The data manager's selection plays no part.
  void DMSelectionChanged(const QList<mitk::DataNode::Pointer> &) override {}

  // For tests and callers that inspect the view.
  const Ui::NuroRTTViewControls &GetControls() const { return m_Controls; }
  // The region's record; null when the region was never tracked (looked up, never made).
  const RTTData *GetRTTData(const mitk::DataNode *region) const;
  Zelto::Fiber::FiberNodeMap &GetOutputNodes() { return m_OutputNodes; }
  const std::vector<mitk::DataNode *> &GetSelectedROIs() const { return m_SelectedROIs; }
  const mitk::DataNode *GetPeaksNode() const { return m_PeaksNode; }

public Q_SLOTS:
  void AnatComboBoxNodeChanged(const mitk::DataNode *node);
  void TensorsComboBoxNodeChanged(const mitk::DataNode *node);
  void MaximaComboBoxNodeChanged(const mitk::DataNode *node);
  void SpinBoxesToParameters();
  void ROINodesSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
  void SelectionObjectMoved(mitk::BoundingObject *object);
  void SelectionObjectReleased(mitk::BoundingObject *object);
  void ExportFibersStatsToCSV();

protected:
  void NodeAdded(const mitk::DataNode *) override {}
  void NodeRemoved(const mitk::DataNode *node) override;

  void AddSOActions(const mitk::DataNode *node);
  void RemoveSOActions(const mitk::DataNode *node);
  void ApplyChangesToPolyData(RTTData &entry);
  void DisplayStats();
  void UpdateUI();
  // Gives a tracker (null: every tracker) the tracking-mask geometry, the tensor image and the
  // peak grid of the registry, registering the peaks node again when the registry has dropped its
  // grid. Nothing without a peaks node.
  void FillRTTNodes(Zelto::Fiber::RTT *tracker);
  void SetupNewRTTNode(mitk::DataNode *region);
  void Update(bool connectSignals);

private:
  // Whether a tracking-mask image and a peaks node are chosen.
  bool IsReady() const;
  mitk::Image *TrackingMaskImage() const;
  RTTData *FindEntry(const mitk::DataNode *region);
  // Has the registry read the peaks node's grid (afresh); a read that fails is named in the log.
  void RegisterPeaks();
  // Loads the chosen tracking-mask image into the shared tracking mask; an unreadable image leaves
  // the mask empty (nothing is tracked) and is named in the log.
  void LoadTrackingMask();
  // Re-seeds one region from a selection object or a mask image with fresh inputs. A seeding
  // that throws leaves the region's output empty and is named in the log; false then.
  bool Track(const mitk::DataNode *region, RTTData &entry, const mitk::BoundingObject *object, const mitk::Image *mask);
  // Drops an output node's records; its mappers are taken off the node first, since they point
  // into the record.
  void DropOutput(const mitk::DataNode *output);
  // Watches a selected selection object (and its geometry) for changes, however they are made.
  void Watch(const mitk::DataNode *node);
  void Unwatch(const mitk::DataNode *node);
  // A watched object changed: one pass on the next turn of the event loop tracks again the
  // selected objects changed since they were last tracked.
  void ObjectModified();
  void TrackChangedObjects();

  Ui::NuroRTTViewControls m_Controls;
  QMetaObject::Connection m_PeaksReloaded;
  Zelto::Fiber::MaximaData *m_MaximaData;
  Zelto::Fiber::FiberNodeMap m_OutputNodes;
  std::map<const mitk::DataNode *, RTTData> m_RTTs;
  std::vector<mitk::DataNode *> m_SelectedROIs;
  mitk::DataNode *m_PeaksNode = nullptr;
  bool m_FormBuilt = false;
  // The watched selection objects, held until their observers are withdrawn.
  struct Watched
  {
    itk::SmartPointer<mitk::BaseData> object;
    itk::SmartPointer<itk::Object> geometry;
    unsigned long objectTag = 0;
    unsigned long geometryTag = 0;
  };
  std::map<const mitk::DataNode *, Watched> m_Watched;
  bool m_TrackingScheduled = false;
};
