/*
 * Builds the 2D settings panel and carries its two settings to tractogram nodes. Each panel adds
 * itself to a process-wide list when built and takes up every map registered for all panels.
 * Instance follows the newest panel, and the static SetVisibility and SetFiberThickness read its
 * controls for nodes set up elsewhere. Toggling the 2D button, moving the slider or editing the
 * spin box ends in Modified, which writes the per-renderer visibility and the slab thickness to
 * every node of every registered map and requests a render. The slider and spin box mirror each
 * other through the anatomy's x spacing, each blocking the other's signals so that one change
 * makes one Modified call.
 */
#include "Mappers2DSettingsWidget.h"

#include "FiberNodeData.h"

#include <ZeltoViewRenderers.h>
#include <mitkBaseGeometry.h>
#include <mitkDataNode.h>
#include <mitkFiberBundle.h>
#include <mitkLog.h>
#include <mitkRenderingManager.h>

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>

void Ui_Mappers2DSettingsWidget::setupUi(QWidget *form)
{
  if (form->objectName().isEmpty())
    form->setObjectName(QString::fromUtf8("Mappers2DSettingsWidget"));
  form->resize(349, 41);

  horizontalLayout = new QHBoxLayout(form);
  horizontalLayout->setObjectName(QString::fromUtf8("horizontalLayout"));

  btn2D = new QPushButton(form);
  btn2D->setObjectName(QString::fromUtf8("btn2D"));
  btn2D->setMinimumSize(QSize(35, 0));
  btn2D->setMaximumSize(QSize(28, 16777215));
  btn2D->setCheckable(true);
  btn2D->setChecked(false);
  horizontalLayout->addWidget(btn2D);

  label = new QLabel(form);
  label->setObjectName(QString::fromUtf8("label"));
  horizontalLayout->addWidget(label);

  sldThickness = new QSlider(form);
  sldThickness->setObjectName(QString::fromUtf8("sldThickness"));
  // Slider positions count in units of spacing / 40, and SetThicknessParameters maps this range
  // onto the spin box; with a spacing of 1, positions 1 to 80 become 0.025 to 2.0 mm.
  sldThickness->setMinimum(1);
  sldThickness->setMaximum(80);
  sldThickness->setValue(20);
  sldThickness->setOrientation(Qt::Horizontal);
  horizontalLayout->addWidget(sldThickness);

  spnThickness = new QDoubleSpinBox(form);
  spnThickness->setObjectName(QString::fromUtf8("spnThickness"));
  spnThickness->setSingleStep(0.1);
  spnThickness->setValue(1.0);
  horizontalLayout->addWidget(spnThickness);

  retranslateUi(form);
  QMetaObject::connectSlotsByName(form);
}

void Ui_Mappers2DSettingsWidget::retranslateUi(QWidget *form)
{
  form->setWindowTitle(QCoreApplication::translate("Mappers2DSettingsWidget", "Form"));
  btn2D->setToolTip(QCoreApplication::translate("Mappers2DSettingsWidget", "Toggle fiber display on 2D view"));
  btn2D->setText(QCoreApplication::translate("Mappers2DSettingsWidget", "2D"));
  btn2D->setShortcut(QKeySequence(QCoreApplication::translate("Mappers2DSettingsWidget", "Ctrl+2")));
  label->setText(QCoreApplication::translate("Mappers2DSettingsWidget", "Thickness"));
  sldThickness->setToolTip(
    QCoreApplication::translate("Mappers2DSettingsWidget", "Thickness of the 2D intersected fibers"));
  spnThickness->setSuffix(QCoreApplication::translate("Mappers2DSettingsWidget", "mm"));
}

namespace Zelto
{
  namespace Fiber
  {
    namespace
    {
      // Every panel alive, in the order they were built.
      std::vector<Mappers2DSettingsWidget *> &Panels()
      {
        // Function-local statics, so each list exists from its first use whatever the order of
        // static initialisation.
        static std::vector<Mappers2DSettingsWidget *> panels;
        return panels;
      }

      // The maps registered with every panel, in registration order.
      std::vector<FiberNodeMap *> &EveryPanelNodes()
      {
        static std::vector<FiberNodeMap *> nodes;
        return nodes;
      }
    } // namespace

    Mappers2DSettingsWidget *Mappers2DSettingsWidget::Instance = nullptr;

    Mappers2DSettingsWidget::Mappers2DSettingsWidget(QWidget *parent) : QWidget(parent)
    {
      // Each new panel replaces Instance, so nodes set up from now on read this panel's controls.
      Instance = this;
      Panels().push_back(this);
      m_Controls.setupUi(this);
      connect(m_Controls.btn2D, &QPushButton::toggled, this, &Mappers2DSettingsWidget::Modified);
      // The lambdas use the child widget as the context object, so the connection ends with that
      // child; DirectConnection runs them synchronously in the emitting thread.
      connect(m_Controls.sldThickness, &QSlider::valueChanged, m_Controls.sldThickness,
              [this](int value) { OnSliderChanged(value); }, Qt::DirectConnection);
      connect(m_Controls.spnThickness, QOverload<double>::of(&QDoubleSpinBox::valueChanged), m_Controls.spnThickness,
              [this](double value) { OnSpinBoxChanged(value); }, Qt::DirectConnection);

      // The maps of every panel are this one's from now on. Their nodes take its settings when the
      // owner has built the form holding it (TakeUpEveryPanelNodes): the owner sets the anatomy's
      // scale while building it, and a node filed after that takes the thickness the spin box then
      // shows.
      for (FiberNodeMap *nodes : EveryPanelNodes())
        AddNodes(nodes);
    }

    Mappers2DSettingsWidget::~Mappers2DSettingsWidget()
    {
      // Instance is cleared only while it still names this panel. An older panel that is still
      // alive does not take its place, so Instance stays null until another panel is built.
      if (Instance == this)
        Instance = nullptr;
      auto &panels = Panels();
      panels.erase(std::remove(panels.begin(), panels.end(), this), panels.end());
    }

    void Mappers2DSettingsWidget::AddNodesToEveryPanel(FiberNodeMap *nodes)
    {
      if (!nodes)
        return;
      auto &every = EveryPanelNodes();
      // A map already in the list is not added twice, and AddNodes checks each panel the same way.
      if (std::find(every.begin(), every.end(), nodes) == every.end())
        every.push_back(nodes);
      for (Mappers2DSettingsWidget *panel : Panels())
        panel->AddNodes(nodes);
    }

    void Mappers2DSettingsWidget::RemoveNodesFromEveryPanel(FiberNodeMap *nodes)
    {
      auto &every = EveryPanelNodes();
      // Erase-remove drops every occurrence of the map; a map that was never registered leaves
      // every list unchanged.
      every.erase(std::remove(every.begin(), every.end(), nodes), every.end());
      for (Mappers2DSettingsWidget *panel : Panels())
        panel->RemoveNodes(nodes);
    }

    void Mappers2DSettingsWidget::TakeUpEveryPanelNodes()
    {
      // A newer panel gives its own.
      if (Instance != this)
        return;
      // SetVisibility requests a render update for each node it is called with.
      for (FiberNodeMap *nodes : EveryPanelNodes())
        ForEachFiberNode(*nodes, [](mitk::DataNode *node, FiberNodeData &) {
          SetVisibility(node);
          SetFiberThickness(node);
        });
    }

    void Mappers2DSettingsWidget::AddNodes(FiberNodeMap *nodes)
    {
      if (!nodes)
        return;
      if (std::find(m_Nodes.begin(), m_Nodes.end(), nodes) == m_Nodes.end())
        m_Nodes.push_back(nodes);
    }

    void Mappers2DSettingsWidget::RemoveNodes(FiberNodeMap *nodes)
    {
      auto it = std::find(m_Nodes.begin(), m_Nodes.end(), nodes);
      if (it != m_Nodes.end())
        m_Nodes.erase(it);
    }

    void Mappers2DSettingsWidget::SetAnatGeometry(const mitk::BaseGeometry *geometry)
    {
      m_AnatGeometry = geometry;
      // Without a geometry the scale is 1, the same value that Scale() falls back to.
      SetThicknessParameters(geometry ? static_cast<float>(geometry->GetSpacing()[0]) : 1.0f);
    }

    void Mappers2DSettingsWidget::SetThicknessParameters(float spacing)
    {
      // `a` is the millimetres per slider step. A spacing of 0.5 gives a = 0.0125, a spin box
      // range of 0.0125 to 1.0 and a step of 0.025; a spacing of 0.3 gives a = 0.0075, so 3
      // decimals are shown.
      const double a = static_cast<double>(spacing) / 40.0;
      QSlider *slider = m_Controls.sldThickness;
      QDoubleSpinBox *spinBox = m_Controls.spnThickness;
      // Both widgets' signals are blocked and their former blocking state is saved. Rescaling
      // therefore calls neither change handler nor Modified, and nodes keep their thickness until
      // the next change.
      const bool sliderBlocked = slider->blockSignals(true);
      const bool spinBoxBlocked = spinBox->blockSignals(true);
      spinBox->setMinimum(slider->minimum() * a);
      spinBox->setMaximum(slider->maximum() * a);
      spinBox->setDecimals(a < 0.01 ? 3 : 2);
      spinBox->setSingleStep(2.0 * a);
      spinBox->setValue(slider->value() * a);
      slider->blockSignals(sliderBlocked);
      spinBox->blockSignals(spinBoxBlocked);
    }

    double Mappers2DSettingsWidget::Scale() const
    {
      return m_AnatGeometry ? m_AnatGeometry->GetSpacing()[0] : 1.0;
    }

    void Mappers2DSettingsWidget::OnSliderChanged(int value)
    {
      QSignalBlocker blocker(m_Controls.spnThickness);
      // Slider position 20 with a spacing of 1 gives 0.5 mm. The spin box is blocked, so setting
      // its value does not call OnSpinBoxChanged.
      m_Controls.spnThickness->setValue(value / 40.0 * Scale());
      Modified(m_Controls.btn2D->isChecked());
    }

    void Mappers2DSettingsWidget::OnSpinBoxChanged(double value)
    {
      QSignalBlocker blocker(m_Controls.sldThickness);
      // The cast truncates: 0.51 mm at spacing 1 gives 20.4, so the slider goes to 20. The spin
      // box keeps 0.51, and that is the value Modified writes.
      m_Controls.sldThickness->setValue(static_cast<int>(value * 40.0 / Scale()));
      Modified(m_Controls.btn2D->isChecked());
    }

    void Mappers2DSettingsWidget::Modified(bool checked)
    {
      MITK_INFO << "Mappers2DSettingsWidget::Modified(" << (checked ? 1 : 0) << ")";
      // Setting an unchanged checked state emits no toggled signal, so a call from the slider, the
      // spin box or the button itself does not come back here.
      m_Controls.btn2D->setChecked(checked);

      const View::RendererList renderers = View::Get2DRenderers();
      const double thickness = m_Controls.spnThickness->value();
      for (FiberNodeMap *nodes : m_Nodes)
      {
        ForEachFiberNode(*nodes, [&](mitk::DataNode *node, FiberNodeData &entry) {
          MITK_INFO << "Setting visibility for node: " << node->GetName() << " to " << (checked ? 1 : 0);
          float current = 0.0f;
          // A missing property reads as 0. The property is written only when it differs from the
          // spin box value.
          node->GetFloatProperty("Fiber2DSliceThickness", current);
          if (static_cast<double>(current) != thickness)
            node->SetFloatProperty("Fiber2DSliceThickness", static_cast<float>(thickness));
          // Visibility is set for each 2D renderer only; the node's visibility in other views
          // stays as it is.
          for (mitk::BaseRenderer *renderer : renderers)
            node->SetBoolProperty("visible", checked, renderer);
          // The bundle's 2D update time is marked only for nodes whose entry holds a 2D mapper and
          // whose data is a FiberBundle.
          if (entry.mapper2D.IsNotNull())
          {
            if (auto *bundle = dynamic_cast<mitk::FiberBundle *>(node->GetData()))
              bundle->GetUpdateTime2D().Modified();
          }
        });
      }
      mitk::RenderingManager::GetInstance()->RequestUpdateAll();
    }

    void Mappers2DSettingsWidget::SetVisibility(mitk::DataNode *node)
    {
      if (!Instance || !node)
        return;
      const bool checked = Instance->m_Controls.btn2D->isChecked();
      for (mitk::BaseRenderer *renderer : View::Get2DRenderers())
        node->SetBoolProperty("visible", checked, renderer);
      mitk::RenderingManager::GetInstance()->RequestUpdateAll();
    }

    void Mappers2DSettingsWidget::SetFiberThickness(mitk::DataNode *node)
    {
      if (!node)
        return;
      // Without a panel the thickness is 0.5, which equals the spin box value at the default
      // slider position of 20 with a scale of 1.
      const float thickness = Instance ? static_cast<float>(Instance->m_Controls.spnThickness->value()) : 0.5f;
      node->SetFloatProperty("Fiber2DSliceThickness", thickness);
    }
  } // namespace Fiber
} // namespace Zelto
