#pragma once
// The panel that switches the streamlines on and off in every 2D view and sets the thickness of
// the slab around the slice in which they are drawn. It writes both settings to every node of
// every fibre-node map registered with it. The most recently built panel is reachable through
// Instance; new fibre nodes take their 2D visibility and thickness from it. A map whose owner
// outlives any one panel is registered with every panel, also those built later.

#include <QWidget>

#include <vector>

class QDoubleSpinBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;

namespace mitk
{
  class BaseGeometry;
  class DataNode;
} // namespace mitk

class Ui_Mappers2DSettingsWidget
{
public:
  QHBoxLayout *horizontalLayout = nullptr;
  QPushButton *btn2D = nullptr;
  QLabel *label = nullptr;
  QSlider *sldThickness = nullptr;
  QDoubleSpinBox *spnThickness = nullptr;

  // Builds the widgets as children of the form and gives them their texts.
  void setupUi(QWidget *form);
  void retranslateUi(QWidget *form);
};

namespace Ui
{
  class Mappers2DSettingsWidget : public Ui_Mappers2DSettingsWidget
  {
  };
} // namespace Ui

namespace Zelto
{
  namespace Fiber
  {
    class FiberNodeMap;

    class Mappers2DSettingsWidget : public QWidget
    {
      Q_OBJECT

    public:
      explicit Mappers2DSettingsWidget(QWidget *parent = nullptr);
      ~Mappers2DSettingsWidget() override;
      Mappers2DSettingsWidget(const Mappers2DSettingsWidget &) = delete;
      Mappers2DSettingsWidget &operator=(const Mappers2DSettingsWidget &) = delete;

      // The most recently built panel; null before the first and after it is destroyed.
      static Mappers2DSettingsWidget *Instance;

      // Registers a map (not owned) once; applies nothing to its nodes.
      void AddNodes(FiberNodeMap *nodes);
      // Unregisters the map when registered, keeping the order of the others.
      void RemoveNodes(FiberNodeMap *nodes);
      const std::vector<FiberNodeMap *> &GetRegisteredNodes() const { return m_Nodes; }

      // Registers a map (not owned) with every panel there is and every panel built until it is
      // withdrawn; applies nothing to its nodes. A panel built later takes the map up as its own and,
      // once the form holding the panel is built (TakeUpEveryPanelNodes), gives its nodes its
      // settings, as it gives any node filed while it exists.
      static void AddNodesToEveryPanel(FiberNodeMap *nodes);
      // Withdraws such a map from every panel; its owner calls this before the map goes.
      static void RemoveNodesFromEveryPanel(FiberNodeMap *nodes);
      // Gives the nodes of the maps registered with every panel this panel's settings (when it is
      // the newest panel); the owner of the form calls it once the form is built.
      void TakeUpEveryPanelNodes();

      // The reference anatomy (not owned; may be null): its x spacing scales the thickness.
      void SetAnatGeometry(const mitk::BaseGeometry *geometry);
      const mitk::BaseGeometry *GetAnatGeometry() const { return m_AnatGeometry; }
      // Rescales the spin box to the slider: one slider step is spacing / 40 millimetres.
      void SetThicknessParameters(float spacing);

    public Q_SLOTS:
      // Applies the 2D toggle and the thickness to every registered node, then requests a render.
      void Modified(bool checked);

    public:
      // Per-2D-renderer "visible" from the toggle; nothing without Instance.
      static void SetVisibility(mitk::DataNode *node);
      // "Fiber2DSliceThickness" from the spin box, or 0.5 without Instance.
      static void SetFiberThickness(mitk::DataNode *node);

      const Ui::Mappers2DSettingsWidget &GetForm() const { return m_Controls; }

    private:
      double Scale() const;
      void OnSliderChanged(int value);
      void OnSpinBoxChanged(double value);

      Ui::Mappers2DSettingsWidget m_Controls;
      const mitk::BaseGeometry *m_AnatGeometry = nullptr;
      std::vector<FiberNodeMap *> m_Nodes;
    };
  } // namespace Fiber
} // namespace Zelto
