#pragma once
// The "Fiber Analysis" view: the way every node entering or leaving the data storage reaches the
// fibers manager, and the form that sets the reference anatomy, the length window and thinning,
// shows the streamline statistics, and creates and places selection objects. It also switches
// peaks images between their peak display and a plain image display ("TogglePeaks").
//
// Before its form is built the view ignores storage events: building the form hands it every node
// already there, and then ends as a scene's end does (tract groups rebuilt, or named). Storage
// events raised while the view is handling one (the fibers manager adding category nodes, removing
// a node's subtree ...) are not handed to the fibers manager again.

#include "CommonView.h"
#include "NuroAnalysisViewControls.h"

#include <Callback.h>
#include <FibersManager.h>
#include <GroupNodes.h>

#include <mitkDataNode.h>

#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mitk
{
  class BoundingObject;
  class Image;
} // namespace mitk

namespace Zelto
{
  namespace Fiber
  {
    class MaximaData;
    class Mappers2DSettingsWidget;
  } // namespace Fiber
} // namespace Zelto

class NuroAnalysisView : public CommonView
{
  Q_OBJECT

public:
  static const std::string VIEW_ID;

  NuroAnalysisView();
  ~NuroAnalysisView() override;
  NuroAnalysisView(const NuroAnalysisView &) = delete;
  NuroAnalysisView &operator=(const NuroAnalysisView &) = delete;

  void CreateQtPartControl(QWidget *parent) override;
  void DMSelectionChanged(const QList<mitk::DataNode::Pointer> &nodes) override;

  // The create-region command handed to the fibers manager: reads the node's "Create" (a class
  // name), idles it and has the selection-object panel make and name an object of that class.
  std::function<void(mitk::DataNode *)> GetCreateROICallback() const;

  // Sets the maximum of the four length controls to `length` (whole mm) and their steps; see the
  // source for how the maximum length follows.
  void SetMaxFibersLength(float length, bool removing);

  // The statistics text of one tractogram (headed by its name cut to what a text shows), and a
  // count as shown in it ("25k" for 25000).
  static QString FiberStatsBlock(const std::string &name, unsigned int shown, unsigned int total, float min,
                                 float max, float mean, float median, float deviation);
  static QString CountText(unsigned int count);

  // For tests and callers that inspect the view.
  const Ui::NuroAnalysisViewControls &GetControls() const { return m_Controls; }
  Zelto::Fiber::FibersManager &GetFibersManager() { return m_FibersManager; }
  Zelto::Fiber::GroupNodes &GetGroupNodes() { return m_GroupNodes; }
  Zelto::Callback &GetCallback() { return m_Callback; }
  const std::vector<const mitk::DataNode *> &GetSelectedFiberNodes() const { return m_SelectedFiberNodes; }

Q_SIGNALS:
  void RequestUpdateUI();

public Q_SLOTS:
  void AnatComboBoxNodeChanged(const mitk::DataNode *node);
  // Applies the thinning controls; with true "Show all streamlines" is switched off first.
  void TractGroupVisibilityChanged(bool uncheckShowAll);
  void UpdateUI();
  void DisplayStats();
  void ExportFibersStatsToCSV();

protected:
  void NodeAdded(const mitk::DataNode *node) override;
  void NodeRemoved(const mitk::DataNode *node) override;
  // A tractogram hidden, shown or renamed, however it came about, redraws the statistics.
  void NodeChanged(const mitk::DataNode *node) override;
  void SceneLoading(const mitk::DataStorage::SetOfObjects *nodes) override;
  void SceneLoaded(const mitk::DataStorage::SetOfObjects *nodes) override;

  void SelectionObjectAdded(mitk::DataNode *node, mitk::BoundingObject *object);
  void PeaksImageAdded(mitk::DataNode *node, mitk::Image *image);
  // Hides the peaks images shown as peaks when the views were set up away from the anatomy.
  void RenderingManagerReinitialized();

private:
  // Places an object about to be created at the crosshair, sized after the anatomy's voxels.
  void PlaceNewObject(mitk::BoundingObject *object);
  // Names a new selection object "Selection Cube  01", "Selection Sphere  01" ...
  void NameNewObject(mitk::DataNode *node);
  void TogglePeaks(mitk::DataNode *node);
  // What the view keeps for a peak image shown as peaks: a redraw when it is shown, and its grid in
  // the peaks registry (read only when the registry does not hold it yet); with newMapper, the
  // peaks display drawn from the grid. A grid that cannot be read is named in the log.
  void FollowPeaks(mitk::DataNode *node, bool newMapper);
  void MinLengthChanged();
  void MaxLengthChanged();
  // What the view keeps of a node that leaves: its place in the selection and in the peaks registry.
  void ForgetNode(const mitk::DataNode *node);
  // The length range after the leaving nodes are gone, when one of them set it.
  void ShrinkLengthRange(const std::vector<mitk::DataNode::Pointer> &leaving);
  // Makes "Anat" mark the anatomy the form shows alone.
  void KeepOneReference();

  Ui::NuroAnalysisViewControls m_Controls;
  Zelto::Callback m_Callback;
  Zelto::Fiber::GroupNodes m_GroupNodes;
  Zelto::Fiber::FibersManager m_FibersManager;
  Zelto::Fiber::MaximaData *m_MaximaData;
  std::vector<const mitk::DataNode *> m_SelectedFiberNodes;
  std::uint32_t m_RenderingObserverTag = 0;

  bool m_FormBuilt = false;
  bool m_Observing = false;
  // True while a storage event is being handled.
  bool m_Handling = false;
  // The reference anatomy of the scene being opened, chosen once the scene is in.
  mitk::DataNode::Pointer m_SceneReference;
  // The 2D settings panel the node map was registered with (it lives with the form).
  QPointer<Zelto::Fiber::Mappers2DSettingsWidget> m_Mappers2DSettings;
};
