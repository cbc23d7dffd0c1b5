/*
 * Tests the 2D mapper settings panel without a display: its form and defaults, the static Instance
 * that tracks the newest panel, the registration of fiber node maps, and how the 2D button and the
 * thickness controls write per-renderer visibility and thickness to every node of the registered
 * maps. The fixture installs kRenderer1 and kRenderer2 as the 2D renderers before building the
 * panel and clears them after destroying it, so every visibility write lands in those two
 * renderers' lists. Thickness is slider/40 times a scale taken from the anatomy geometry's
 * spacing, 1.0 without one, as the parameterised cases trace. The last test covers maps registered
 * with every panel, a registry that outlives any single panel.
 */
#include "FiberNodeData.h"
#include "FiberRenderingSetup.h"
#include "Mappers2DSettingsWidget.h"
#include "FiberTestApplication.h"
#include "FiberTestSupport.h"

#include <ZeltoViewRenderers.h>
#include <mitkBaseGeometry.h>
#include <mitkDataNode.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <memory>

using Zelto::Fiber::FiberNodeMap;
using Zelto::Fiber::Mappers2DSettingsWidget;

namespace
{
  using ZeltoFiberTest::EnsureApplication;
  using ZeltoFiberTest::kRenderer1;
  using ZeltoFiberTest::kRenderer2;

  class Mappers2DSettingsWidgetTest : public ::testing::Test
  {
  protected:
    // Sets the renderer list first, then builds a panel with no parent; constructing it also makes
    // it the Instance.
    void SetUp() override
    {
      EnsureApplication();
      Zelto::View::Set2DRenderersProvider([] { return Zelto::View::RendererList{kRenderer1, kRenderer2}; });
      widget = std::make_unique<Mappers2DSettingsWidget>(nullptr);
    }
    // Destroys the panel first, which clears Instance, then removes the renderer list, the reverse
    // of SetUp.
    void TearDown() override
    {
      widget.reset();
      Zelto::View::Set2DRenderersProvider({});
    }

    // A tractogram node set up in the map, as the views do it.
    mitk::DataNode *AddTractogram(FiberNodeMap &map, const char *name)
    {
      auto node = mitk::DataNode::New();
      node->SetName(name);
      auto bundle = mitk::FilteredFiberBundle::New();
      node->SetData(bundle);
      Zelto::Fiber::SetupNodeDataAndMappers(node, bundle, map[node]);
      nodes.push_back(node);
      return node;
    }

    // Records a failure when the property cannot be read for that renderer; with a null renderer
    // it reads the node's global visibility.
    static bool Visible(mitk::DataNode *node, mitk::BaseRenderer *renderer)
    {
      bool visible = false;
      EXPECT_TRUE(node->GetBoolProperty("visible", visible, renderer));
      return visible;
    }
    // Returns -1 and records a failure when the node has no thickness property.
    static float Thickness(mitk::DataNode *node)
    {
      float thickness = -1.0f;
      EXPECT_TRUE(node->GetFloatProperty("Fiber2DSliceThickness", thickness));
      return thickness;
    }

    QPushButton *Button() const { return widget->GetForm().btn2D; }
    QSlider *Slider() const { return widget->GetForm().sldThickness; }
    QDoubleSpinBox *SpinBox() const { return widget->GetForm().spnThickness; }

    std::unique_ptr<Mappers2DSettingsWidget> widget;
    std::vector<mitk::DataNode::Pointer> nodes;
  };
} // namespace

TEST_F(Mappers2DSettingsWidgetTest, FormStartsHiddenWithDefaultThickness)
{
  EXPECT_EQ(widget->objectName(), "Mappers2DSettingsWidget");
  EXPECT_EQ(widget->findChild<QPushButton *>("btn2D"), Button());
  EXPECT_NE(widget->findChild<QLabel *>("label"), nullptr);
  EXPECT_EQ(widget->findChild<QSlider *>("sldThickness"), Slider());
  EXPECT_EQ(widget->findChild<QDoubleSpinBox *>("spnThickness"), SpinBox());
  EXPECT_TRUE(Button()->isCheckable());
  EXPECT_FALSE(Button()->isChecked());
  EXPECT_EQ(Slider()->minimum(), 1);
  EXPECT_EQ(Slider()->maximum(), 80);
  // The spin box's 1.0 is also the thickness the first click writes in the toggle test.
  EXPECT_EQ(Slider()->value(), 20);
  EXPECT_DOUBLE_EQ(SpinBox()->value(), 1.0);
  EXPECT_EQ(SpinBox()->decimals(), 2);
  EXPECT_EQ(SpinBox()->suffix(), "mm");
}

TEST_F(Mappers2DSettingsWidgetTest, InstanceFollowsTheNewestWidgetAndClearsOnItsDestruction)
{
  // The SetUp panel is the Instance; building another takes over, and destroying that one leaves
  // Instance null instead of handing it back to the older panel.
  EXPECT_EQ(Mappers2DSettingsWidget::Instance, widget.get());
  {
    Mappers2DSettingsWidget newer(nullptr);
    EXPECT_EQ(Mappers2DSettingsWidget::Instance, &newer);
  }
  EXPECT_EQ(Mappers2DSettingsWidget::Instance, nullptr);
  widget.reset();
  EXPECT_EQ(Mappers2DSettingsWidget::Instance, nullptr);
}

TEST_F(Mappers2DSettingsWidgetTest, RegistersEachMapOnceInOrderAndAppliesNothing)
{
  FiberNodeMap first, second, third;
  mitk::DataNode *node = AddTractogram(first, "a");
  const float before = Thickness(node);
  // A map added twice keeps one entry at its first place, and registering writes nothing to the
  // nodes.
  widget->AddNodes(&first);
  widget->AddNodes(&second);
  widget->AddNodes(&first);
  widget->AddNodes(&third);
  EXPECT_EQ(widget->GetRegisteredNodes(), (std::vector<FiberNodeMap *>{&first, &second, &third}));
  EXPECT_FLOAT_EQ(Thickness(node), before);

  widget->RemoveNodes(&second);
  EXPECT_EQ(widget->GetRegisteredNodes(), (std::vector<FiberNodeMap *>{&first, &third}));
  FiberNodeMap unknown;
  // Removing a map never registered, or one already removed, is ignored.
  widget->RemoveNodes(&unknown);
  widget->RemoveNodes(&second);
  EXPECT_EQ(widget->GetRegisteredNodes(), (std::vector<FiberNodeMap *>{&first, &third}));
}

TEST_F(Mappers2DSettingsWidgetTest, ToggleWritesEveryNodeOfEveryRegisteredMapInEvery2DRenderer)
{
  FiberNodeMap analysis, tracking, unregistered;
  mitk::DataNode *a1 = AddTractogram(analysis, "a1");
  mitk::DataNode *a2 = AddTractogram(analysis, "a2");
  mitk::DataNode *t1 = AddTractogram(tracking, "t1");
  mitk::DataNode *other = AddTractogram(unregistered, "other");
  widget->AddNodes(&analysis);
  widget->AddNodes(&tracking);
  other->SetFloatProperty("Fiber2DSliceThickness", 7.0f);

  auto *bundle = dynamic_cast<mitk::FiberBundle *>(t1->GetData());
  // Stamp of the bundle's 2D update, to show the click advances it.
  const auto stamp = bundle->GetUpdateTime2D().GetMTime();

  // One click checks the button and writes visible true in both renderers, and the spin box's 1.0
  // as thickness, to all three registered nodes.
  Button()->click();
  EXPECT_TRUE(Button()->isChecked());
  for (mitk::DataNode *node : {a1, a2, t1})
  {
    SCOPED_TRACE(node->GetName());
    EXPECT_TRUE(Visible(node, kRenderer1));
    EXPECT_TRUE(Visible(node, kRenderer2));
    EXPECT_FLOAT_EQ(Thickness(node), 1.0f);
  }
  EXPECT_GT(bundle->GetUpdateTime2D().GetMTime(), stamp);

  // Calling the slot directly unchecks the button too, so button and nodes agree; only the
  // renderer lists change.
  widget->Modified(false);
  EXPECT_FALSE(Button()->isChecked());
  for (mitk::DataNode *node : {a1, a2, t1})
  {
    SCOPED_TRACE(node->GetName());
    EXPECT_FALSE(Visible(node, kRenderer1));
    EXPECT_FALSE(Visible(node, kRenderer2));
    EXPECT_TRUE(Visible(node, nullptr)); // the 3D (global) visibility stays
  }
  // A map that is not registered is left alone.
  EXPECT_FLOAT_EQ(Thickness(other), 7.0f);
}

// One row of the scale trace: spacingX is the anatomy's x spacing, shown the spin box at slider
// 20, typed a value entered afterwards and sliderAfterTyping where the slider lands.
struct ThicknessCase
{
  const char *name;
  bool withGeometry;
  double spacingX;
  int decimals;
  double step;
  double maximum;
  double shown; // for the slider at 20
  double typed;
  int sliderAfterTyping;
};

class ThicknessScaleTest : public Mappers2DSettingsWidgetTest, public ::testing::WithParamInterface<ThicknessCase>
{
};

TEST_P(ThicknessScaleTest, SpinBoxFollowsTheAnatomySpacingAndDrivesTheSlider)
{
  const ThicknessCase &c = GetParam();
  FiberNodeMap map;
  mitk::DataNode *node = AddTractogram(map, "n");
  widget->AddNodes(&map);
  const float before = Thickness(node);

  auto geometry = mitk::Geometry3D::New();
  mitk::Vector3D spacing;
  spacing[0] = c.spacingX;
  spacing[1] = 1.0;
  spacing[2] = 1.0;
  geometry->SetSpacing(spacing);
  // Scale is the spacing, or 1.0 without geometry: maximum = 80/40 × scale, shown = 20/40 × scale,
  // step = scale/20. For Spacing03 that gives 0.6, 0.15 and 0.015.
  widget->SetAnatGeometry(c.withGeometry ? geometry.GetPointer() : nullptr);

  EXPECT_EQ(SpinBox()->decimals(), c.decimals);
  EXPECT_NEAR(SpinBox()->singleStep(), c.step, 1e-6);
  EXPECT_NEAR(SpinBox()->maximum(), c.maximum, 1e-9);
  EXPECT_NEAR(SpinBox()->value(), c.shown, 1e-9);
  EXPECT_EQ(Slider()->value(), 20);
  // Rescaling moves only the spin box; the slider stays at 20 and no node changes.
  EXPECT_FLOAT_EQ(Thickness(node), before); // rescaling changes no node

  // Typing converts back to slider units: 0.31 × 40 / 1.0 = 12.4 lands at 12, and 0.1 × 40 / 0.3 ≈
  // 13.3 lands at 13; the node gets the typed value, not the slider's rounded one.
  SpinBox()->setValue(c.typed);
  EXPECT_EQ(Slider()->value(), c.sliderAfterTyping);
  EXPECT_FLOAT_EQ(Thickness(node), static_cast<float>(c.typed));

  Slider()->setValue(40);
  EXPECT_NEAR(SpinBox()->value(), 40 / 40.0 * (c.withGeometry ? c.spacingX : 1.0), 1e-9);
  EXPECT_FLOAT_EQ(Thickness(node), static_cast<float>(SpinBox()->value()));
}

// The name field becomes the test-name suffix, such as NoAnatomy or Spacing03.
INSTANTIATE_TEST_SUITE_P(Scales, ThicknessScaleTest,
                         ::testing::Values(ThicknessCase{"NoAnatomy", false, 0.0, 2, 0.05, 2.0, 0.5, 0.31, 12},
                                           ThicknessCase{"Spacing03", true, 0.3, 3, 0.015, 0.6, 0.15, 0.1, 13}),
                         [](const ::testing::TestParamInfo<ThicknessCase> &info) { return info.param.name; });

TEST_F(Mappers2DSettingsWidgetTest, TypedValueBeyondTheSliderRangeKeepsTheSliderAtItsLimit)
{
  FiberNodeMap map;
  mitk::DataNode *node = AddTractogram(map, "n");
  widget->AddNodes(&map);
  // Before any anatomy the spin box keeps Qt's default range.
  SpinBox()->setValue(5.0);
  EXPECT_EQ(Slider()->value(), 80);
  EXPECT_DOUBLE_EQ(SpinBox()->value(), 5.0);
  EXPECT_FLOAT_EQ(Thickness(node), 5.0f);

  SpinBox()->setValue(0.01);
  EXPECT_EQ(Slider()->value(), 1);
  EXPECT_DOUBLE_EQ(SpinBox()->value(), 0.01);
  EXPECT_FLOAT_EQ(Thickness(node), 0.01f);
}

TEST_F(Mappers2DSettingsWidgetTest, StaticSettersFollowTheInstance)
{
  auto node = mitk::DataNode::New();
  // The static setters copy the Instance's state: the checked button gives visible true per
  // renderer and the spin box value gives the thickness.
  Button()->setChecked(true);
  SpinBox()->setValue(1.5);
  Mappers2DSettingsWidget::SetVisibility(node);
  Mappers2DSettingsWidget::SetFiberThickness(node);
  EXPECT_TRUE(Visible(node, kRenderer1));
  EXPECT_TRUE(Visible(node, kRenderer2));
  EXPECT_FLOAT_EQ(Thickness(node), 1.5f);

  // With no Instance, SetVisibility creates no renderer lists and SetFiberThickness writes 0.5.
  widget.reset();
  auto bare = mitk::DataNode::New();
  Mappers2DSettingsWidget::SetVisibility(bare);
  Mappers2DSettingsWidget::SetFiberThickness(bare);
  EXPECT_TRUE(bare->GetPropertyListRenderers().empty());
  EXPECT_FLOAT_EQ(Thickness(bare), 0.5f);
}

TEST_F(Mappers2DSettingsWidgetTest, ModifiedIsASlotReachableByName)
{
  FiberNodeMap map;
  mitk::DataNode *node = AddTractogram(map, "n");
  widget->AddNodes(&map);

  QWidget *asWidget = widget.get();
  EXPECT_EQ(qobject_cast<Mappers2DSettingsWidget *>(asWidget), widget.get());
  EXPECT_STREQ(widget->metaObject()->className(), "Zelto::Fiber::Mappers2DSettingsWidget");

  // Invoking by name works only for a method Qt's meta-object system knows; the direct connection
  // runs it at once, checking the button and showing the node.
  ASSERT_TRUE(QMetaObject::invokeMethod(asWidget, "Modified", Qt::DirectConnection, Q_ARG(bool, true)));
  EXPECT_TRUE(Button()->isChecked());
  EXPECT_TRUE(Visible(node, kRenderer1));

  // a string-based, queued connection runs the slot from the event loop
  QPushButton source;
  source.setCheckable(true);
  source.setChecked(true);
  // The SIGNAL/SLOT connection matches by signature string; being queued, the slot waits for
  // processEvents, so the node stays shown until then.
  ASSERT_TRUE(QObject::connect(&source, SIGNAL(toggled(bool)), asWidget, SLOT(Modified(bool)), Qt::QueuedConnection));
  source.setChecked(false);
  EXPECT_TRUE(Visible(node, kRenderer1)); // not yet
  QCoreApplication::processEvents();
  EXPECT_FALSE(Button()->isChecked());
  EXPECT_FALSE(Visible(node, kRenderer1));
  EXPECT_FALSE(Visible(node, kRenderer2));
}

// A map registered with every panel (the tracking view's outputs, whose owner outlives the panel's
// view) is registered with the panel there is and with those built later. A later panel gives its
// nodes, once the form holding it is built, what it gives a node filed then; withdrawn, the map
// is left by every panel alive, the newest and an older one not yet deleted.
TEST_F(Mappers2DSettingsWidgetTest, AMapOfEveryPanelReachesLaterPanelsAndLeavesThemAll)
{
  FiberNodeMap tracking;
  // A null shared_ptr with a deleter acts as a scope guard that withdraws the local map from the
  // every-panel registry when the test ends, even after a failed ASSERT. Declared after tracking,
  // it is destroyed first, so the registry never keeps a pointer to a destroyed map.
  const std::shared_ptr<void> withdraw(nullptr, [&tracking](void *) {
    Mappers2DSettingsWidget::RemoveNodesFromEveryPanel(&tracking);
  });
  mitk::DataNode *early = AddTractogram(tracking, "early");
  const float before = Thickness(early);
  Mappers2DSettingsWidget::AddNodesToEveryPanel(&tracking);
  // A second every-panel registration still leaves one entry.
  Mappers2DSettingsWidget::AddNodesToEveryPanel(&tracking);
  EXPECT_EQ(widget->GetRegisteredNodes(), std::vector<FiberNodeMap *>{&tracking});
  // Even after queued events run, registering has written nothing.
  QCoreApplication::processEvents();
  EXPECT_FLOAT_EQ(Thickness(early), before); // registering applies nothing
  Button()->click();
  EXPECT_TRUE(Visible(early, kRenderer1));

  // The panel goes with its view; a node is filed while there is none.
  widget.reset();
  // Destroying the panel keeps the map in the every-panel registry, and this node is filed while
  // no panel exists.
  mitk::DataNode *meanwhile = AddTractogram(tracking, "meanwhile");

  // A panel built again, whose owner sets the anatomy's scale while building its form and then
  // hands the panel the nodes of every panel.
  widget = std::make_unique<Mappers2DSettingsWidget>(nullptr);
  // A new panel receives the every-panel maps in its constructor.
  EXPECT_EQ(widget->GetRegisteredNodes(), std::vector<FiberNodeMap *>{&tracking});
  auto geometry = mitk::Geometry3D::New();
  mitk::Vector3D spacing;
  spacing.Fill(0.3);
  geometry->SetSpacing(spacing);
  widget->SetAnatGeometry(geometry);
  // After the scale is set, the panel gives the nodes of those maps its current settings; filed,
  // set up in an unregistered map, shows what a new node gets: 20/40 × 0.3 = 0.15.
  widget->TakeUpEveryPanelNodes();
  FiberNodeMap reference;
  mitk::DataNode *filed = AddTractogram(reference, "filed");
  ASSERT_FLOAT_EQ(Thickness(filed), 0.15f);
  for (mitk::DataNode *node : {early, meanwhile})
  {
    SCOPED_TRACE(node->GetName());
    EXPECT_FLOAT_EQ(Thickness(node), Thickness(filed));
    for (mitk::BaseRenderer *renderer : {kRenderer1, kRenderer2})
      EXPECT_EQ(Visible(node, renderer), Visible(filed, renderer));
  }
  // Now registered, meanwhile follows later thickness changes.
  SpinBox()->setValue(0.5);
  EXPECT_FLOAT_EQ(Thickness(meanwhile), 0.5f);

  // An older panel alive beside a newer one (a closed view's form waits for its deletion).
  Mappers2DSettingsWidget newer(nullptr);
  EXPECT_EQ(newer.GetRegisteredNodes(), std::vector<FiberNodeMap *>{&tracking});
  // Withdrawal removes the map from both live panels and from the registry, so a panel built
  // afterwards starts without it; no node is written, and meanwhile keeps 0.5.
  Mappers2DSettingsWidget::RemoveNodesFromEveryPanel(&tracking);
  EXPECT_TRUE(widget->GetRegisteredNodes().empty());
  EXPECT_TRUE(newer.GetRegisteredNodes().empty());
  Mappers2DSettingsWidget later(nullptr);
  EXPECT_TRUE(later.GetRegisteredNodes().empty());
  QCoreApplication::processEvents();
  EXPECT_FLOAT_EQ(Thickness(meanwhile), 0.5f);
}
