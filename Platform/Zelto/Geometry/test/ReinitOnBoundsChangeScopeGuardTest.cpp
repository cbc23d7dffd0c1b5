/*
 * Checks that the bounds guard reinitialises the views exactly when the scene's visible bounds
 * differ between its construction and destruction. Observers on the rendering manager's
 * views-initialised event count the reinitialisations. The cases run in order on one storage, so
 * each case starts from the scene the previous ones left.
 */
#include "ReinitOnBoundsChangeScopeGuard.h"

#include <mitkCuboid.h>
#include <mitkRenderingManager.h>
#include <mitkStandaloneDataStorage.h>

#include <itkCommand.h>

#include <gtest/gtest.h>

#include <functional>

namespace
{
  // Counts the rendering manager's view initialisations while it lives.
  class InitialisationCounter
  {
  public:
    // Registers a member callback so that every views-initialised event raises count.
    InitialisationCounter()
    {
      auto command = itk::SimpleMemberCommand<InitialisationCounter>::New();
      command->SetCallbackFunction(this, &InitialisationCounter::Count);
      m_Tag = mitk::RenderingManager::GetInstance()->AddObserver(mitk::RenderingManagerViewsInitializedEvent(), command);
    }
    // Removing the observer lets each loop pass count only its own guard's reinitialisation.
    ~InitialisationCounter() { mitk::RenderingManager::GetInstance()->RemoveObserver(m_Tag); }
    int count = 0;

  private:
    void Count() { ++count; }
    unsigned long m_Tag = 0;
  };
} // namespace

TEST(ReinitOnBoundsChangeScopeGuard, ReinitialisesOnlyWhenTheSceneBoundsChanged)
{
  auto storage = mitk::StandaloneDataStorage::New();
  auto cuboid = mitk::Cuboid::New();
  auto node = mitk::DataNode::New();
  node->SetData(cuboid);
  storage->Add(node);
  auto other = mitk::Cuboid::New();
  auto otherNode = mitk::DataNode::New();
  otherNode->SetData(other);

  struct Case
  {
    const char *what;
    std::function<void()> change;
    int initialisations;
  };
  // State carries over: the cuboid moved by 5 stays moved. The far object added at 50 widens the
  // bounds, and hiding it shrinks them back, so both of those count one.
  const Case cases[] = {
    {"nothing changes", [] {}, 0},
    {"a property changes", [&] { node->SetName("renamed"); }, 0},
    {"the object moves", [&] { cuboid->GetGeometry()->Translate(mitk::Vector3D(5.0)); }, 1},
    {"an object joins beside it", [&] {
       other->GetGeometry()->Translate(mitk::Vector3D(50.0));
       storage->Add(otherNode);
     }, 1},
    {"the far object is hidden", [&] { otherNode->SetVisibility(false); }, 1},
  };
  for (const Case &c : cases)
  {
    InitialisationCounter counter;
    {
      Zelto::Geometry::ReinitOnBoundsChangeScopeGuard guard(storage);
      c.change();
      // The guard acts only in its destructor, so no reinitialisation happens inside the scope.
      EXPECT_EQ(counter.count, 0) << c.what << ": not before the guard ends";
    }
    EXPECT_EQ(counter.count, c.initialisations) << c.what;
  }

  // No storage, or nothing visible at the end: nothing happens.
  InitialisationCounter counter;
  {
    Zelto::Geometry::ReinitOnBoundsChangeScopeGuard guard(nullptr);
  }
  {
    // Both nodes are hidden by now, so the scene has no bounds at the end and nothing is
    // reinitialised.
    Zelto::Geometry::ReinitOnBoundsChangeScopeGuard guard(storage);
    node->SetVisibility(false);
  }
  EXPECT_EQ(counter.count, 0);
}
