// The rendering manager: window bookkeeping, requests per kind of window, immediate renders,
// and initialising the views on a geometry or on the scene's bounds.

#include <gtest/gtest.h>

#include "mitkBaseRenderer.h"
#include "mitkDataNode.h"
#include "mitkRenderingManager.h"
#include "mitkStandaloneDataStorage.h"
#include "mitkTestSupport.h"

#include <itkCommand.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include <map>
#include <vector>

namespace
{
  using mitk::test::TestData;
  using mitk::test::V;

  // An image geometry of size (sx, sy, sz), spacing s, first voxel centre at o.
  mitk::BaseGeometry::Pointer Box(unsigned int sx, unsigned int sy, unsigned int sz, const mitk::Vector3D &s,
                                  const mitk::Vector3D &o)
  {
    // The origin o is the centre of the first voxel, so the world box reaches half a spacing
    // beyond it on every side.
    auto geometry = mitk::Geometry3D::New();
    geometry->SetImageGeometry(true);
    mitk::BoundsArrayType bounds;
    bounds[0] = 0;
    bounds[1] = sx;
    bounds[2] = 0;
    bounds[3] = sy;
    bounds[4] = 0;
    bounds[5] = sz;
    geometry->SetBounds(bounds);
    geometry->SetSpacing(s);
    mitk::Point3D origin;
    // Copies the vector's three components into the point.
    mitk::FillVector3D(origin, o[0], o[1], o[2]);
    geometry->SetOrigin(origin);
    return geometry.GetPointer();
  }

  // Three 2D renderers (axial, sagittal, coronal) and one 3D renderer, registered with the
  // manager; every render of a window is counted.
  class RenderingManagerTest : public ::testing::Test
  {
  protected:
    // Each window's EndEvent bumps that window's entry in m_Renders, so every finished render is
    // counted.
    void SetUp() override
    {
      m_Counter = vtkSmartPointer<vtkCallbackCommand>::New();
      m_Counter->SetClientData(&m_Renders);
      // operator[] creates the entry at 0 the first time a window is seen.
      m_Counter->SetCallback([](vtkObject *caller, unsigned long, void *clientData, void *) {
        (*static_cast<std::map<vtkObject *, int> *>(clientData))[caller]++;
      });
      // i = 0, 1, 2 as a view direction gives axial, sagittal and coronal in that order.
      const char *names[] = {"axial", "sagittal", "coronal"};
      for (int i = 0; i < 3; ++i)
      {
        auto renderer = mitk::BaseRenderer::New(names[i], nullptr, mitk::Standard2D);
        renderer->GetSliceNavigationController()->SetDefaultViewDirection(
          static_cast<mitk::SliceNavigationController::ViewDirection>(i));
        m_2D.push_back(renderer);
      }
      m_3D = mitk::BaseRenderer::New("3d", nullptr, mitk::Standard3D);
      // The four windows are registered in the order of All(), which the bookkeeping test checks.
      for (auto *renderer : All())
      {
        renderer->GetRenderWindow()->AddObserver(vtkCommand::EndEvent, m_Counter);
        Manager()->AddRenderWindow(renderer->GetRenderWindow());
      }
    }

    // The manager is one instance for the whole program, so every window is unregistered here or
    // the next test would find these ones still there.
    void TearDown() override
    {
      for (auto *window : Manager()->GetAllRegisteredRenderWindows())
        Manager()->RemoveRenderWindow(window);
    }

    static mitk::RenderingManager *Manager() { return mitk::RenderingManager::GetInstance(); }

    // Fixed order: the three 2D renderers, then the 3D one at index 3; the cases below pick
    // windows by this index.
    std::vector<mitk::BaseRenderer *> All() const
    {
      return {m_2D[0].GetPointer(), m_2D[1].GetPointer(), m_2D[2].GetPointer(), m_3D.GetPointer()};
    }

    // operator[] gives 0 for a window that never rendered.
    int Renders(const mitk::BaseRenderer *renderer) { return m_Renders[renderer->GetRenderWindow()]; }
    // True for an all-windows request; otherwise true when "the request is for 2D windows" equals
    // "the renderer is 2D": a 3D request and the 3D renderer give false == false, so true.
    static bool Matches(const mitk::BaseRenderer *renderer, mitk::RenderingManager::RequestType type)
    {
      return type == mitk::RenderingManager::REQUEST_UPDATE_ALL ||
             (type == mitk::RenderingManager::REQUEST_UPDATE_2DWINDOWS) == (renderer->GetMapperID() == mitk::Standard2D);
    }
    bool Requested(const mitk::BaseRenderer *renderer)
    {
      return Manager()->IsRenderingRequested(renderer->GetRenderWindow());
    }

    std::vector<mitk::BaseRenderer::Pointer> m_2D;
    mitk::BaseRenderer::Pointer m_3D;
    std::map<vtkObject *, int> m_Renders;
    vtkSmartPointer<vtkCallbackCommand> m_Counter;
  };
} // namespace

TEST_F(RenderingManagerTest, SingleInstanceAndWindowBookkeeping)
{
  EXPECT_EQ(mitk::RenderingManager::GetInstance(), Manager());
  auto windows = Manager()->GetAllRegisteredRenderWindows();
  ASSERT_EQ(windows.size(), 4u);
  EXPECT_EQ(windows[0], m_2D[0]->GetRenderWindow());
  EXPECT_EQ(windows[3], m_3D->GetRenderWindow());

  // A window already registered and a null window are both ignored, leaving 4.
  Manager()->AddRenderWindow(m_2D[0]->GetRenderWindow());
  Manager()->AddRenderWindow(nullptr);
  EXPECT_EQ(Manager()->GetAllRegisteredRenderWindows().size(), 4u);

  Manager()->RemoveRenderWindow(m_2D[1]->GetRenderWindow());
  EXPECT_FALSE(Manager()->IsRenderWindowRegistered(m_2D[1]->GetRenderWindow()));
  Manager()->RequestUpdateAll();
  EXPECT_FALSE(Requested(m_2D[1])) << "no requests for windows that left";
}

TEST_F(RenderingManagerTest, RequestsByKindOfWindowAndTheirExecution)
{
  unsigned int requestEvents = 0;
  auto onRequest = itk::CStyleCommand::New();
  onRequest->SetClientData(&requestEvents);
  onRequest->SetCallback([](itk::Object *, const itk::EventObject &, void *data) { ++*static_cast<unsigned int *>(data); });
  // Counts each rendering request event the manager sends.
  const auto tag = Manager()->AddObserver(mitk::RenderingRequestEvent(), onRequest);

  EXPECT_FALSE(Manager()->HasPendingRequests());
  Manager()->RequestUpdateAll(mitk::RenderingManager::REQUEST_UPDATE_2DWINDOWS);
  for (const auto &r : m_2D)
    EXPECT_TRUE(Requested(r));
  EXPECT_FALSE(Requested(m_3D));
  Manager()->RequestUpdateAll(mitk::RenderingManager::REQUEST_UPDATE_3DWINDOWS);
  EXPECT_TRUE(Requested(m_3D));
  // The 3D request comes while the 2D ones are still pending, so no second event is sent.
  EXPECT_EQ(requestEvents, 1u) << "one event until the requests are carried out";
  for (auto *r : All())
    EXPECT_EQ(Renders(r), 0) << "requests do not render";

  // Carrying out the requests renders each requested window once, counted through its EndEvent.
  Manager()->ExecutePendingRequests();
  EXPECT_FALSE(Manager()->HasPendingRequests());
  for (auto *r : All())
    EXPECT_EQ(Renders(r), 1);
  Manager()->ExecutePendingRequests();
  EXPECT_EQ(Renders(m_3D), 1) << "nothing pending, nothing rendered";

  // The first request after execution sends a new event: 2 in all.
  Manager()->RequestUpdate(m_2D[0]->GetRenderWindow());
  EXPECT_EQ(requestEvents, 2u);
  // The forced render happens at once (window 0's second render) and clears its pending request.
  Manager()->ForceImmediateUpdate(m_2D[0]->GetRenderWindow());
  EXPECT_EQ(Renders(m_2D[0]), 2);
  EXPECT_FALSE(Requested(m_2D[0])) << "a forced render settles the request";

  // Forcing the 3D windows renders only the 3D one; sagittal stays at its single render.
  Manager()->ForceImmediateUpdateAll(mitk::RenderingManager::REQUEST_UPDATE_3DWINDOWS);
  EXPECT_EQ(Renders(m_3D), 2);
  EXPECT_EQ(Renders(m_2D[1]), 1);
  Manager()->RemoveObserver(tag);
}

// The event loop's side as the GUI plays it: a pass scheduled by each request event, then run.
// Whatever is requested, and from wherever (a render of the pass, of another window, a mapper's
// update), every window asked for renders again and none is left marked with nothing scheduled.
TEST_F(RenderingManagerTest, RequestsMadeWhileRenderingEndInAnotherPass)
{
  // Each request event stands for one pass the event loop has scheduled.
  int scheduled = 0;
  auto onRequest = itk::CStyleCommand::New();
  onRequest->SetClientData(&scheduled);
  onRequest->SetCallback([](itk::Object *, const itk::EventObject &, void *data) { ++*static_cast<int *>(data); });
  const auto tag = Manager()->AddObserver(mitk::RenderingRequestEvent(), onRequest);
  // Runs passes while events came in, resetting the count before each pass so that requests made
  // during it schedule the next; at most 10 turns, so a request made on every render cannot hang
  // the test.
  const auto runEventLoop = [&] {
    for (int turn = 0; turn < 10 && scheduled > 0; ++turn)
    {
      scheduled = 0;
      Manager()->ExecutePendingRequests();
    }
  };

  struct Case
  {
    const char *what;
    int rendering;                     // the window whose first render makes the request
    mitk::RenderingManager::RequestType type; // what it requests
    int alone;                         // or, 0 and up, the one window it requests
  };
  const Case cases[] = {
    {"the first window asks for all while the others wait", 0, mitk::RenderingManager::REQUEST_UPDATE_ALL, -1},
    {"the first window asks for itself", 0, mitk::RenderingManager::REQUEST_UPDATE_ALL, 0},
    {"the last window asks for all", 3, mitk::RenderingManager::REQUEST_UPDATE_ALL, -1},
    {"the 3D window asks for the 2D ones", 3, mitk::RenderingManager::REQUEST_UPDATE_2DWINDOWS, -1},
    {"a 2D window asks for the 3D one", 1, mitk::RenderingManager::REQUEST_UPDATE_3DWINDOWS, -1},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    m_Renders.clear();
    // Lets the hook request only once, on the requester's first render, and not on every render
    // after.
    bool asked = false;
    vtkRenderWindow *requester = All()[c.rendering]->GetRenderWindow();
    auto hook = vtkSmartPointer<vtkCallbackCommand>::New();
    struct Hook
    {
      bool *asked;
      const Case *c;
      std::vector<mitk::BaseRenderer *> all;
    } data{&asked, &c, All()};
    hook->SetClientData(&data);
    hook->SetCallback([](vtkObject *, unsigned long, void *clientData, void *) {
      auto *d = static_cast<Hook *>(clientData);
      if (*d->asked)
        return;
      *d->asked = true;
      if (d->c->alone >= 0)
        Manager()->RequestUpdate(d->all[d->c->alone]->GetRenderWindow());
      else
        Manager()->RequestUpdateAll(d->c->type);
    });
    // The request is made as the requester starts rendering, in the middle of the pass.
    const unsigned long hookTag = requester->AddObserver(vtkCommand::StartEvent, hook);

    // One all-windows request starts the first pass and sends one event.
    Manager()->RequestUpdateAll();
    EXPECT_EQ(scheduled, 1);
    runEventLoop();
    requester->RemoveObserver(hookTag);

    EXPECT_TRUE(asked);
    EXPECT_FALSE(Manager()->HasPendingRequests()) << "a window left marked with no pass to come";
    EXPECT_EQ(scheduled, 0);
    for (int i = 0; i < 4; ++i)
    {
      // The requested windows are the lone window or those matching the request type.
      const bool askedFor = c.alone >= 0 ? i == c.alone : Matches(All()[i], c.type);
      // Asked for during the first pass: rendered once more, unless it was still waiting for
      // its turn in that pass.
      const bool stillWaiting = c.alone < 0 && i > c.rendering;
      // Traced: window 0 asking for all renders twice while windows 1 to 3, not yet reached,
      // render once; the 3D window asking for all renders all four twice, itself included; window
      // 1 asking for the 3D one leaves all at 1, as window 3 was still waiting.
      EXPECT_EQ(Renders(All()[i]), askedFor && !stillWaiting ? 2 : 1) << "window " << i;
    }
  }

  // Requests and forced renders with nobody listening, then a listener: its first request is heard.
  Manager()->RemoveObserver(tag);
  // With nobody listening these requests send events no one counts, and the last one is left
  // pending.
  Manager()->RequestUpdateAll();
  Manager()->ForceImmediateUpdateAll();
  Manager()->RequestUpdateAll();
  scheduled = 0;
  const auto again = Manager()->AddObserver(mitk::RenderingRequestEvent(), onRequest);
  // The first request a new listener sees sends an event, even with requests already pending.
  Manager()->RequestUpdate(m_3D->GetRenderWindow());
  EXPECT_EQ(scheduled, 1);
  Manager()->ExecutePendingRequests();
  EXPECT_FALSE(Manager()->HasPendingRequests());
  Manager()->RemoveObserver(again);
}

// A node added to or removed from the storage a renderer shows asks for that renderer's window,
// and only while the renderer shows that storage.
TEST_F(RenderingManagerTest, StorageChangesAskForTheWindowsShowingIt)
{
  auto storage = mitk::StandaloneDataStorage::New();
  auto other = mitk::StandaloneDataStorage::New();
  // The 3D renderer shows storage, axial shows other, and the rest show none.
  m_3D->SetDataStorage(storage);
  m_2D[0]->SetDataStorage(other);
  // Renders every window so nothing is pending before the storage is changed.
  Manager()->ForceImmediateUpdateAll();
  ASSERT_FALSE(Manager()->HasPendingRequests());

  auto node = mitk::DataNode::New();
  storage->Add(node);
  EXPECT_TRUE(Requested(m_3D)) << "added";
  EXPECT_FALSE(Requested(m_2D[0])) << "another storage";
  EXPECT_FALSE(Requested(m_2D[1])) << "no storage";
  Manager()->ForceImmediateUpdateAll();
  storage->Remove(node);
  EXPECT_TRUE(Requested(m_3D)) << "removed";
  Manager()->ForceImmediateUpdateAll();

  // After switching, additions to the old storage ask for nothing; additions to other ask for both
  // windows showing it.
  m_3D->SetDataStorage(other);
  Manager()->ForceImmediateUpdateAll();
  storage->Add(mitk::DataNode::New());
  EXPECT_FALSE(Requested(m_3D)) << "a storage it no longer shows";
  other->Add(mitk::DataNode::New());
  EXPECT_TRUE(Requested(m_3D));
  EXPECT_TRUE(Requested(m_2D[0]));
  // The renderers let go of the storages and the requests are settled before the test ends.
  m_3D->SetDataStorage(nullptr);
  m_2D[0]->SetDataStorage(nullptr);
  Manager()->ForceImmediateUpdateAll();
}

TEST_F(RenderingManagerTest, InitializeViewsCentresTheSlicesAndFitsThe3DCamera)
{
  int initialized = 0;
  auto onInit = itk::CStyleCommand::New();
  onInit->SetClientData(&initialized);
  onInit->SetCallback([](itk::Object *, const itk::EventObject &, void *data) { ++*static_cast<int *>(data); });
  const auto tag = Manager()->AddObserver(mitk::RenderingManagerViewsInitializedEvent(), onInit);

  // A null geometry is refused and sends no initialised event.
  EXPECT_FALSE(Manager()->InitializeViews(static_cast<const mitk::BaseGeometry *>(nullptr)));
  EXPECT_EQ(initialized, 0);

  // 11 x 21 x 31 voxels of 1 x 2 x 3 mm from (0, 0, 0): centre voxel (5, 10, 15) at (5, 20, 45).
  const auto geometry = Box(11, 21, 31, V(1, 2, 3), V(0, 0, 0));
  ASSERT_TRUE(Manager()->InitializeViews(geometry));
  EXPECT_EQ(initialized, 1);
  const mitk::Point3D centre = geometry->GetCenter();
  // Axial counts the 31 z voxels, sagittal the 11 x voxels, coronal the 21 y voxels.
  const unsigned int expectedSlices[] = {31, 11, 21};
  for (int i = 0; i < 3; ++i)
  {
    SCOPED_TRACE(i);
    auto *controller = m_2D[i]->GetSliceNavigationController();
    EXPECT_EQ(controller->GetSliceCount(), expectedSlices[i]);
    const mitk::PlaneGeometry *plane = m_2D[i]->GetCurrentWorldPlaneGeometry();
    ASSERT_NE(plane, nullptr);
    // Odd counts put the middle slices, 15, 5 and 10, through the centre (5, 20, 45).
    EXPECT_NEAR(plane->DistanceFromPlane(centre), 0.0, 1e-9);
    // Initialising also asks for each 2D window to be rendered.
    EXPECT_TRUE(Requested(m_2D[i]));
  }
  EXPECT_EQ(m_3D->GetCurrentWorldPlaneGeometry(), nullptr) << "3D views are not sliced";
  // The 3D camera is aimed at the same centre.
  const double *focal = m_3D->GetVtkRenderer()->GetActiveCamera()->GetFocalPoint();
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(focal[i], centre[i], 1e-9);

  // A later initialisation moves the plane: its update time moves too.
  const auto before = m_2D[0]->GetCurrentWorldPlaneGeometryUpdateTime();
  auto timeGeometry = mitk::TimeGeometry::New();
  // A time geometry of one time step, wrapping a 4 x 4 x 4 box far from the first; the axial view
  // centres on slice 4 / 2 = 2.
  timeGeometry->Initialize(Box(4, 4, 4, V(1, 1, 1), V(100, 100, 100)), 1);
  ASSERT_TRUE(Manager()->InitializeViews(timeGeometry.GetPointer()));
  EXPECT_GT(m_2D[0]->GetCurrentWorldPlaneGeometryUpdateTime(), before);
  EXPECT_EQ(m_2D[0]->GetSliceNavigationController()->GetSlicePosition(), 2u);
  EXPECT_EQ(initialized, 2);
  Manager()->RemoveObserver(tag);
}

TEST_F(RenderingManagerTest, InitializeViewsByBoundingObjectsUsesVisibleIncludedData)
{
  auto storage = mitk::StandaloneDataStorage::New();
  // An empty storage gives nothing to fit, so false.
  EXPECT_FALSE(Manager()->InitializeViewsByBoundingObjects(storage));

  // Wraps a geometry in a data object on a new node and adds it to the storage.
  auto add = [&storage](const mitk::BaseGeometry::Pointer &geometry) {
    auto data = TestData::New();
    data->SetGeometry(geometry);
    auto node = mitk::DataNode::New();
    node->SetData(data);
    storage->Add(node);
    return node;
  };
  // Two images, edges x -0.5..9.5 and 19.5..29.5, both z -0.5..9.5; the finer spacing is 0.5 (z of
  // the second).
  add(Box(10, 10, 10, V(1, 1, 1), V(0, 0, 0)));
  // z: 20 slices of 0.5 centred from -0.25 give edges -0.5 to 9.5; x: 20 - 0.5 = 19.5 to 29.5.
  add(Box(10, 10, 20, V(1, 1, 0.5), V(20, 0, -0.25)));
  // The hidden node, the node left out of the bounding box and the node without data are all
  // skipped, or the bounds would reach x -100 or z 100.
  auto hidden = add(Box(2, 2, 2, V(1, 1, 1), V(-100, 0, 0)));
  hidden->SetVisibility(false);
  auto excluded = add(Box(2, 2, 2, V(1, 1, 1), V(0, 0, 100)));
  excluded->SetBoolProperty("includeInBoundingBox", false);
  storage->Add(mitk::DataNode::New()); // no data

  auto bounding = mitk::RenderingManager::ComputeBoundingGeometry3D(storage);
  ASSERT_TRUE(bounding);
  const auto world = bounding->GetBoundsInWorld();
  const double expected[6] = {-0.5, 29.5, -0.5, 9.5, -0.5, 9.5};
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(world[i], expected[i], 1e-9) << i;
  // x is checked even though both images have spacing 1 on x: the finest spacing of any axis, 0.5,
  // is used.
  EXPECT_NEAR(bounding->GetSpacing()[0], 0.5, 1e-12);

  ASSERT_TRUE(Manager()->InitializeViewsByBoundingObjects(storage));
  // Axial gets 10 mm / 0.5 = 20 slices; with 20 / 2 = 10 as the position, slice 10's centre lies
  // half a spacing, 0.25 mm, from the box centre.
  EXPECT_EQ(m_2D[1]->GetSliceNavigationController()->GetSliceCount(), 60u) << "30 mm in 0.5 mm slices";
  // An even number of slices: the centre lies between the two middle ones.
  EXPECT_NEAR(m_2D[0]->GetCurrentWorldPlaneGeometry()->DistanceFromPlane(bounding->GetCenter()), 0.25, 1e-9);
}
