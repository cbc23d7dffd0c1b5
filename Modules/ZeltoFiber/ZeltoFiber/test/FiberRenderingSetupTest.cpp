/*
 * Tests SetupNodeDataAndMappers, which takes a node, a filtered bundle and the node's
 * FiberNodeData entry of a FiberNodeMap. The tests expect it to store the bundle in the entry's
 * mapper data, make 2D and 3D mappers that point back at that entry, install both mappers on the
 * node, and write default properties without overwriting those the node already has. Each test
 * obtains the entry with map[node] before the call, and the mappers are then expected to hold the
 * address of that map entry. The last test adds a renderers provider and a
 * Mappers2DSettingsWidget, which change the thickness and add per-renderer visibility.
 */
#include "FiberNodeData.h"
#include "FiberRenderingSetup.h"
#include "Mappers2DSettingsWidget.h"

#include <ZeltoViewRenderers.h>
#include <mitkDataNode.h>

#include <QApplication>
#include <QDoubleSpinBox>

#include <gtest/gtest.h>

using Zelto::Fiber::FiberNodeData;
using Zelto::Fiber::FiberNodeMap;
using Zelto::Fiber::Mappers2DSettingsWidget;
using Zelto::Fiber::SetupNodeDataAndMappers;

namespace
{
  // Only the address of this int is used, as the key of the node's per-renderer properties and as
  // the provider's one renderer.
  int g_View = 0;
  mitk::BaseRenderer *const kView = reinterpret_cast<mitk::BaseRenderer *>(&g_View);

  // Records a failure naming the key when the node lacks the property, and returns false in that
  // case.
  bool BoolProperty(mitk::DataNode *node, const char *key)
  {
    bool value = false;
    EXPECT_TRUE(node->GetBoolProperty(key, value)) << key;
    return value;
  }
} // namespace

TEST(FiberRenderingSetup, InstallsBothMappersOnTheMapEntry)
{
  // The expectations below describe a setup with no settings panel open; an open panel would
  // change the thickness and add per-renderer visibility.
  ASSERT_EQ(Mappers2DSettingsWidget::Instance, nullptr);
  FiberNodeMap map;
  auto node = mitk::DataNode::New();
  auto bundle = mitk::FilteredFiberBundle::New();
  node->SetData(bundle);
  // Default-constructs the node's entry inside the map, so the addresses compared below are
  // addresses of map storage.
  FiberNodeData &entry = map[node];
  SetupNodeDataAndMappers(node, bundle, entry);

  EXPECT_EQ(entry.mapperData.bundle.GetPointer(), bundle.GetPointer());
  ASSERT_TRUE(entry.mapper2D.IsNotNull());
  ASSERT_TRUE(entry.mapper3D.IsNotNull());
  EXPECT_EQ(node->GetMapper(mitk::Standard2D), entry.mapper2D.GetPointer());
  EXPECT_EQ(node->GetMapper(mitk::Standard3D), entry.mapper3D.GetPointer());
  EXPECT_EQ(entry.mapper2D->GetFiberMapperData(), &map[node].mapperData);
  EXPECT_EQ(entry.mapper3D->GetMapperData(), &map[node].mapperData);
  EXPECT_EQ(entry.mapper2D->GetDataNode(), node.GetPointer());

  // Written before the mappers' defaults, which never overwrite.
  EXPECT_FALSE(BoolProperty(node, "pickable"));
  EXPECT_FALSE(BoolProperty(node, "Fiber2DfadeEFX"));
  EXPECT_TRUE(BoolProperty(node, "visible"));
  // The mappers' own defaults fill in what is missing.
  float rgb[3] = {0, 0, 0};
  EXPECT_TRUE(node->GetColor(rgb));
  // Without a settings panel: the fallback thickness and no per-renderer visibility.
  float thickness = 0.0f;
  EXPECT_TRUE(node->GetFloatProperty("Fiber2DSliceThickness", thickness));
  // 0.5 is the thickness expected when no panel supplies one.
  EXPECT_FLOAT_EQ(thickness, 0.5f);
  EXPECT_TRUE(node->GetPropertyListRenderers().empty());
}

// A colour and a name set before the call must survive it.
TEST(FiberRenderingSetup, KeepsPropertiesTheNodeAlreadyHas)
{
  auto node = mitk::DataNode::New();
  node->SetColor(1.0f, 0.0f, 0.0f);
  node->SetStringProperty("name", "bundle");
  FiberNodeMap map;
  SetupNodeDataAndMappers(node, mitk::FilteredFiberBundle::New(), map[node]);
  float rgb[3] = {0, 0, 0};
  ASSERT_TRUE(node->GetColor(rgb));
  EXPECT_FLOAT_EQ(rgb[0], 1.0f);
  EXPECT_FLOAT_EQ(rgb[1], 0.0f);
  EXPECT_EQ(node->GetName(), "bundle");
}

// A node that says whether it is shown (one read from a scene) keeps what it says; a new load,
// which says nothing, is shown (InstallsBothMappersOnTheMapEntry).
TEST(FiberRenderingSetup, AStoredVisibilityHolds)
{
  // Runs with both stored values, so a default of either true or false cannot pass by chance.
  for (const bool stored : {false, true})
  {
    auto node = mitk::DataNode::New();
    FiberNodeMap map;
    node->SetVisibility(stored);
    SetupNodeDataAndMappers(node, mitk::FilteredFiberBundle::New(), map[node]);
    EXPECT_EQ(BoolProperty(node, "visible"), stored);
  }
}

TEST(FiberRenderingSetup, SecondCallReplacesMappersAndBundle)
{
  FiberNodeMap map;
  auto node = mitk::DataNode::New();
  auto first = mitk::FilteredFiberBundle::New();
  auto second = mitk::FilteredFiberBundle::New();
  SetupNodeDataAndMappers(node, first, map[node]);
  // Holding the old mappers keeps them alive, so the new mappers cannot reuse their addresses and
  // the inequality checks below keep their meaning.
  itk::SmartPointer<mitk::MitkFiberMapper2D> old2D = map[node].mapper2D;
  itk::SmartPointer<mitk::MitkFiberMapper3D> old3D = map[node].mapper3D;

  SetupNodeDataAndMappers(node, second, map[node]);
  EXPECT_EQ(map[node].mapperData.bundle.GetPointer(), second.GetPointer());
  EXPECT_NE(map[node].mapper2D.GetPointer(), old2D.GetPointer());
  EXPECT_NE(map[node].mapper3D.GetPointer(), old3D.GetPointer());
  EXPECT_EQ(node->GetMapper(mitk::Standard2D), map[node].mapper2D.GetPointer());
  EXPECT_EQ(node->GetMapper(mitk::Standard3D), map[node].mapper3D.GetPointer());
  EXPECT_EQ(first->GetReferenceCount(), 1); // only the test holds the first bundle now
}

TEST(FiberRenderingSetup, TakesVisibilityAndThicknessFromTheSettingsPanel)
{
  // The panel is a widget and needs a QApplication. argc and argv are static because QApplication
  // keeps references to them, and the application is never deleted, so it lasts for the rest of
  // the program.
  if (!QCoreApplication::instance())
  {
    static int argc = 1;
    static char name[] = "FiberRenderingSetupTest";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  // Makes kView the only 2D renderer, so the per-renderer visibility is expected under that key.
  Zelto::View::Set2DRenderersProvider([] { return Zelto::View::RendererList{kView}; });
  {
    // The panel lives in an inner scope so that it is destroyed before the provider is cleared.
    Mappers2DSettingsWidget panel(nullptr);
    panel.GetForm().spnThickness->setValue(2.5);
    FiberNodeMap map;
    auto node = mitk::DataNode::New();
    SetupNodeDataAndMappers(node, mitk::FilteredFiberBundle::New(), map[node]);

    bool visible = true;
    // Visibility is written per renderer as false, while the node's own "visible" property stays
    // true.
    ASSERT_TRUE(node->GetBoolProperty("visible", visible, kView));
    EXPECT_FALSE(visible); // "2D" starts unchecked
    EXPECT_TRUE(BoolProperty(node, "visible"));
    float thickness = 0.0f;
    EXPECT_TRUE(node->GetFloatProperty("Fiber2DSliceThickness", thickness));
    EXPECT_FLOAT_EQ(thickness, 2.5f);
  }
  // Clears the provider so later tests see no 2D renderers.
  Zelto::View::Set2DRenderersProvider({});
}
