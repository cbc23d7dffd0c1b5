// Renderers: the registry by render window, mappers' per-renderer storage and its release,
// updates only for visible nodes, and the props a renderer gathers before a render.

#include <gtest/gtest.h>

#include "mitkBaseRenderer.h"
#include "mitkDataNode.h"
#include "mitkLocalStorageHandler.h"
#include "mitkStandaloneDataStorage.h"
#include "mitkVtkMapper.h"

#include <vtkActor.h>
#include <vtkPropCollection.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>
#include <vtkSmartPointer.h>

#include <map>
#include <memory>
#include <vector>

namespace
{
  // Number of TestStorage objects alive, raised by the constructor and lowered by the destructor,
  // so the tests can see exactly when storages are destroyed.
  int g_LiveStorages = 0;

  // Per-renderer storage of TestMapper: one actor and a count of generations for that renderer.
  struct TestStorage : public mitk::Mapper::BaseLocalStorage
  {
    TestStorage() { ++g_LiveStorages; }
    ~TestStorage() override { --g_LiveStorages; }
    // Each storage makes its own actor, so every renderer gets a distinct prop from the same
    // mapper.
    vtkSmartPointer<vtkActor> m_Actor = vtkSmartPointer<vtkActor>::New();
    int m_Generated = 0;
  };

  // Counts generations per renderer; one actor per renderer.
  class TestMapper : public mitk::VtkMapper
  {
  public:
    mitkClassMacro(TestMapper, mitk::VtkMapper);
    itkFactorylessNewMacro(Self);

    // GetLocalStorage creates the renderer's storage on first use, so asking for a prop also
    // creates a storage with no generations.
    vtkProp *GetVtkProp(mitk::BaseRenderer *renderer) override { return m_LSH.GetLocalStorage(renderer)->m_Actor; }
    // Uses FindLocalStorage, which creates nothing, so a renderer the mapper never saw reads 0 and
    // no storage appears just by looking.
    int Generated(mitk::BaseRenderer *renderer)
    {
      TestStorage *storage = m_LSH.FindLocalStorage(renderer);
      return storage ? storage->m_Generated : 0;
    }

    mitk::LocalStorageHandler<TestStorage> m_LSH;

  protected:
    // Counts one generation for the renderer and stamps the storage's last generation time.
    void GenerateDataForRenderer(mitk::BaseRenderer *renderer) override
    {
      TestStorage *storage = m_LSH.GetLocalStorage(renderer);
      ++storage->m_Generated;
      storage->m_LastGenerateDataTime.Modified();
    }
  };

  // Creates a fresh mapper into the out-parameter and puts it on a new node in the given slot, so
  // the caller holds both.
  mitk::DataNode::Pointer NodeWithMapper(TestMapper::Pointer &mapper, mitk::MapperSlotId slot = mitk::Standard2D)
  {
    auto node = mitk::DataNode::New();
    mapper = TestMapper::New();
    node->SetMapper(slot, mapper);
    return node;
  }
} // namespace

TEST(BaseRenderer, RegistryFindsRenderersByWindowUntilTheyGo)
{
  auto window = vtkSmartPointer<vtkRenderWindow>::New();
  // Constructing with a window registers the renderer under that window and under its name, and
  // adds its vtkRenderer to the window.
  auto renderer = mitk::BaseRenderer::New("stdmulti.widget1", window, mitk::Standard2D);
  EXPECT_EQ(mitk::BaseRenderer::GetInstance(window), renderer.GetPointer());
  EXPECT_EQ(mitk::BaseRenderer::GetByName("stdmulti.widget1"), renderer.GetPointer());
  EXPECT_STREQ(renderer->GetName(), "stdmulti.widget1");
  EXPECT_EQ(renderer->GetMapperID(), mitk::Standard2D);
  EXPECT_TRUE(window->HasRenderer(renderer->GetVtkRenderer()));

  // With no window given the renderer makes its own, which is registered the same way.
  auto ownWindow = mitk::BaseRenderer::New("3d", nullptr, mitk::Standard3D);
  ASSERT_NE(ownWindow->GetRenderWindow(), nullptr);
  EXPECT_EQ(mitk::BaseRenderer::GetInstance(ownWindow->GetRenderWindow()), ownWindow.GetPointer());

  auto other = vtkSmartPointer<vtkRenderWindow>::New();
  // A window no renderer uses and a null window both find nothing.
  EXPECT_EQ(mitk::BaseRenderer::GetInstance(other), nullptr);
  EXPECT_EQ(mitk::BaseRenderer::GetInstance(nullptr), nullptr);

  // A second renderer of the same window takes over; the first leaving does not drop it.
  auto second = mitk::BaseRenderer::New("second", window, mitk::Standard2D);
  EXPECT_EQ(mitk::BaseRenderer::GetInstance(window), second.GetPointer());
  // The first renderer going leaves the window registered to the second but drops the first's
  // name.
  renderer = nullptr;
  EXPECT_EQ(mitk::BaseRenderer::GetInstance(window), second.GetPointer());
  EXPECT_EQ(mitk::BaseRenderer::GetByName("stdmulti.widget1"), nullptr);

  second = nullptr;
  // With the last renderer gone the window is unregistered and neither vtkRenderer is left in it.
  EXPECT_EQ(mitk::BaseRenderer::GetInstance(window), nullptr);
  EXPECT_EQ(window->GetRenderers()->GetNumberOfItems(), 0);
}

TEST(BaseRenderer, NodesForgetTheirSettingsForARendererThatWent)
{
  auto node = mitk::DataNode::New();
  node->SetBoolProperty("visible", true);
  auto early = mitk::DataNode::New(); // dies before the renderer
  auto view = mitk::BaseRenderer::New("view");
  auto other = mitk::BaseRenderer::New("other");
  // Per-renderer settings give the node one property list for view and one for other.
  node->SetBoolProperty("visible", false, view);
  node->SetIntProperty("layer", 3, other);
  early->SetBoolProperty("visible", false, view);
  // This node goes before view does, so view's release later must not reach it.
  early = nullptr;
  ASSERT_EQ(node->GetPropertyListRenderers().size(), 2u);

  const mitk::BaseRenderer *gone = view.GetPointer();
  // Releasing view removes the node's list for it; other's list and its layer 3 stay.
  view = nullptr;
  EXPECT_EQ(node->GetPropertyListRenderers(), std::vector<const mitk::BaseRenderer *>{other.GetPointer()});
  int layer = 0;
  EXPECT_TRUE(node->GetIntProperty("layer", layer, other));
  EXPECT_EQ(layer, 3);
  // whatever renderer comes at that address next sees the node's own setting
  EXPECT_TRUE(node->IsVisible(gone));

  // A new renderer, whatever its address, sees the node's own visible = true, not view's old
  // false.
  auto next = mitk::BaseRenderer::New("next");
  EXPECT_TRUE(node->IsVisible(next));
  // With the last renderer gone the node keeps no per-renderer list.
  other = nullptr;
  EXPECT_TRUE(node->GetPropertyListRenderers().empty());
}

TEST(LocalStorageHandler, OneStoragePerRendererReleasedWithRendererOrHandler)
{
  auto a = mitk::BaseRenderer::New("a");
  auto b = mitk::BaseRenderer::New("b");
  {
    mitk::LocalStorageHandler<TestStorage> handler;
    // The first call creates a storage, later calls for the same renderer return it.
    TestStorage *sa = handler.GetLocalStorage(a);
    EXPECT_EQ(handler.GetLocalStorage(a), sa);
    TestStorage *sb = handler.GetLocalStorage(b);
    EXPECT_NE(sa, sb);
    EXPECT_EQ(handler.GetNumberOfLocalStorages(), 2u);
    EXPECT_EQ(g_LiveStorages, 2);

    a = nullptr; // the renderer goes: its storage goes with it
    EXPECT_EQ(handler.GetNumberOfLocalStorages(), 1u);
    EXPECT_EQ(g_LiveStorages, 1);
    EXPECT_EQ(handler.FindLocalStorage(b), sb);

    // Clearing destroys b's storage at once, and Find then returns null.
    handler.ClearLocalStorage(b);
    EXPECT_EQ(g_LiveStorages, 0);
    EXPECT_EQ(handler.FindLocalStorage(b), nullptr);
    // A new storage for b so that the handler still holds one when it is destroyed; that takes
    // g_LiveStorages from 1 back to 0.
    handler.GetLocalStorage(b);
  }
  // The handler went first: the renderer must not reach it when it goes.
  EXPECT_EQ(g_LiveStorages, 0);
  b = nullptr;
}

TEST(VtkMapper, UpdateGeneratesOnlyWhereTheNodeIsVisible)
{
  auto r1 = mitk::BaseRenderer::New("r1");
  auto r2 = mitk::BaseRenderer::New("r2");
  TestMapper::Pointer mapper;

  struct Case
  {
    const char *what;
    // Each flag is applied only when it is 0 or 1; -1 leaves the property unset.
    int global;   // -1: unset
    int inR1;     // -1: unset
    int expectR1; // generations added
    int expectR2;
  };
  const Case cases[] = {
    {"nothing set: visible", -1, -1, 1, 1},
    {"hidden globally", 0, -1, 0, 0},
    {"hidden globally, shown in r1", 0, 1, 1, 0},
    {"shown globally, hidden in r1", 1, 0, 0, 1},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    // A new node and mapper per case, so the expected counts start from zero.
    auto n = NodeWithMapper(mapper);
    if (c.global >= 0)
      n->SetVisibility(c.global == 1);
    if (c.inR1 >= 0)
      n->SetVisibility(c.inR1 == 1, r1);
    // Data is generated only for a renderer where the node is visible there; a value set for r1
    // wins over the global one, e.g. hidden globally but shown in r1 gives r1 one generation and
    // r2 none.
    mapper->Update(r1);
    mapper->Update(r2);
    EXPECT_EQ(mapper->Generated(r1), c.expectR1);
    EXPECT_EQ(mapper->Generated(r2), c.expectR2);
  }

  // A mapper on no node generates nothing for any renderer.
  auto orphan = TestMapper::New();
  orphan->Update(r1);
  EXPECT_EQ(orphan->Generated(r1), 0) << "no node, nothing to draw";
}

TEST(VtkMapper, DefaultsAndColourAndOpacity)
{
  auto renderer = mitk::BaseRenderer::New("r");
  TestMapper::Pointer mapper;
  auto node = NodeWithMapper(mapper);
  node->SetOpacity(0.25f);
  // Defaults only fill in what is missing: the opacity set just before stays 0.25 and visibility
  // comes out true.
  mitk::VtkMapper::SetDefaultProperties(node);
  float opacity = 0;
  ASSERT_TRUE(node->GetOpacity(opacity));
  EXPECT_FLOAT_EQ(opacity, 0.25f) << "defaults do not overwrite";
  EXPECT_TRUE(node->IsVisible());

  // Colour is set for this renderer only; applying the properties copies it and the node's opacity
  // to the actor's property.
  node->SetColor(0.5f, 0.25f, 1.0f, renderer);
  auto actor = vtkSmartPointer<vtkActor>::New();
  mapper->ApplyColorAndOpacityProperties(renderer, actor);
  double rgb[3];
  actor->GetProperty()->GetColor(rgb);
  // Exact comparisons hold because 0.5, 0.25 and 1.0 convert from float to double without
  // rounding.
  EXPECT_DOUBLE_EQ(rgb[0], 0.5);
  EXPECT_DOUBLE_EQ(rgb[1], 0.25);
  EXPECT_DOUBLE_EQ(rgb[2], 1.0);
  EXPECT_DOUBLE_EQ(actor->GetProperty()->GetOpacity(), 0.25);
}

TEST(BaseRenderer, PrepareRenderGathersThePropsOfItsSlot)
{
  auto storage = mitk::StandaloneDataStorage::New();
  // Both renderers make their own windows; each draws only the mapper in its own slot.
  auto renderer2D = mitk::BaseRenderer::New("2d", nullptr, mitk::Standard2D);
  auto renderer3D = mitk::BaseRenderer::New("3d", nullptr, mitk::Standard3D);
  renderer2D->SetDataStorage(storage);
  renderer3D->SetDataStorage(storage);

  TestMapper::Pointer flat, deep;
  // flat has only a 2D mapper and deep only a 3D one, so the 2D renderer ends with exactly one
  // prop.
  auto flatNode = NodeWithMapper(flat, mitk::Standard2D);
  auto deepNode = NodeWithMapper(deep, mitk::Standard3D);
  storage->Add(flatNode);
  storage->Add(deepNode);
  // Hidden in the 3D renderer only: its prop is still added, but with visibility 0 and no
  // generation.
  deepNode->SetVisibility(false, renderer3D);

  renderer2D->PrepareRender();
  renderer3D->PrepareRender();
  vtkProp *flatProp = flat->GetVtkProp(renderer2D);
  vtkProp *deepProp = deep->GetVtkProp(renderer3D);
  EXPECT_TRUE(renderer2D->GetVtkRenderer()->HasViewProp(flatProp));
  EXPECT_EQ(renderer2D->GetVtkRenderer()->GetViewProps()->GetNumberOfItems(), 1);
  EXPECT_TRUE(renderer3D->GetVtkRenderer()->HasViewProp(deepProp));
  EXPECT_EQ(flatProp->GetVisibility(), 1);
  EXPECT_EQ(deepProp->GetVisibility(), 0) << "hidden in that renderer";
  EXPECT_EQ(flat->Generated(renderer2D), 1);
  EXPECT_EQ(deep->Generated(renderer3D), 0);

  // Preparing again reuses the prop already in the renderer and adds no second copy.
  renderer2D->PrepareRender();
  EXPECT_EQ(renderer2D->GetVtkRenderer()->GetViewProps()->GetNumberOfItems(), 1) << "no duplicates";

  // A node removed from the storage loses its prop at the next PrepareRender.
  storage->Remove(flatNode);
  renderer2D->PrepareRender();
  EXPECT_FALSE(renderer2D->GetVtkRenderer()->HasViewProp(flatProp));
}

namespace
{
  // Shows its actor only where the node is visible both overall and in the renderer.
  class NarrowingMapper : public TestMapper
  {
  public:
    mitkClassMacro(NarrowingMapper, TestMapper);
    itkFactorylessNewMacro(Self);

    // Both flags start true, so an absent property counts as shown; the prop is shown only when
    // the node is visible overall and in this renderer, and no data is generated.
    void Update(mitk::BaseRenderer *renderer) override
    {
      bool overall = true;
      bool here = true;
      GetDataNode()->GetBoolProperty("visible", overall);
      GetDataNode()->GetBoolProperty("visible", here, renderer);
      GetVtkProp(renderer)->SetVisibility(overall && here ? 1 : 0);
    }
  };
} // namespace

TEST(BaseRenderer, PrepareRenderLetsAMapperHideButNeverShowWhatTheNodeHides)
{
  auto storage = mitk::StandaloneDataStorage::New();
  auto renderer = mitk::BaseRenderer::New("2d", nullptr, mitk::Standard2D);
  renderer->SetDataStorage(storage);
  TestMapper::Pointer plain;
  auto plainNode = NodeWithMapper(plain);
  auto narrowing = NarrowingMapper::New();
  auto narrowingNode = mitk::DataNode::New();
  narrowingNode->SetMapper(mitk::Standard2D, narrowing);
  storage->Add(plainNode);
  storage->Add(narrowingNode);

  struct Case
  {
    const char *what;
    bool overall;
    bool here; // written for this renderer
    int plainShown;     // the window's own value wins over the node's overall one
    int narrowingShown; // shown only when both are on
  };
  const Case cases[] = {
    {"shown everywhere", true, true, 1, 1},
    {"hidden overall, shown in the window", false, true, 1, 0},
    {"shown overall, hidden in the window", true, false, 0, 0},
    {"hidden everywhere", false, false, 0, 0},
    {"shown again", true, true, 1, 1},
  };
  for (const Case &c : cases)
  {
    // Both nodes get the same overall and per-renderer values in each case.
    for (auto &node : {plainNode, narrowingNode})
    {
      node->SetVisibility(c.overall);
      node->SetVisibility(c.here, renderer);
    }
    // After each change the plain mapper's prop follows the renderer's own value, e.g. hidden
    // overall but shown here gives 1, while the narrowing mapper's prop is on only when both are;
    // the last case checks that hiding does not stick.
    renderer->PrepareRender();
    EXPECT_EQ(plain->GetVtkProp(renderer)->GetVisibility(), c.plainShown) << c.what;
    EXPECT_EQ(narrowing->GetVtkProp(renderer)->GetVisibility(), c.narrowingShown) << c.what;
  }
}
