// The whole road to the screen in a Qt render window: the phantom's anatomy slice drawn by the
// image mapper with the phantom's streamlines drawn over it by the 2D fibre mapper. The picture
// is kept as render-window-tractogram.png in the test's working directory.

#include "FiberNodeData.h"
#include "FiberRenderingSetup.h"
#include "QmitkGLTestSupport.h"

#include <Phantom.h>
#include <QmitkRenderWindow.h>
#include <mitkImageVtkMapper2D.h>
#include <mitkStandaloneDataStorage.h>

#include <QColor>

#include <vtkPolyData.h>
#include <vtkRenderer.h>

#include <gtest/gtest.h>

namespace
{
  // Grey: the channels agree; coloured: they differ clearly.
  bool IsGrey(QColor c) { return std::abs(c.red() - c.green()) < 8 && std::abs(c.green() - c.blue()) < 8 && c.red() > 20; }
  bool IsColoured(QColor c) { return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60; }
} // namespace

TEST(RenderWindowSceneGL, TractogramOverAnAnatomySlice)
{
  if (!QmitkGLTest::EnsureApplication())
    GTEST_SKIP() << "no display";

  Zelto::Phantom::Options options;
  options.streamlines = 2000;
  Zelto::Phantom::Data phantom = Zelto::Phantom::Generate(options);

  auto storage = mitk::StandaloneDataStorage::New();
  auto anatomy = mitk::DataNode::New();
  anatomy->SetName("anatomy");
  anatomy->SetData(phantom.anatomy);
  auto imageMapper = mitk::ImageVtkMapper2D::New();
  anatomy->SetMapper(mitk::Standard2D, imageMapper);
  mitk::ImageVtkMapper2D::SetDefaultProperties(anatomy);
  storage->Add(anatomy);

  Zelto::Fiber::FiberNodeMap map;
  auto bundle = mitk::FilteredFiberBundle::New(phantom.tracts.GetPointer());
  auto tracts = mitk::DataNode::New();
  tracts->SetName("tracts");
  tracts->SetData(bundle);
  Zelto::Fiber::FiberNodeData &entry = map[tracts];
  Zelto::Fiber::SetupNodeDataAndMappers(tracts, bundle, entry);
  QSet<long long> all;
  for (long long id = 0; id < bundle->GetNumFibers(); ++id)
    all.insert(id);
  entry.mapperData.SetIndices(nullptr, all);
  // a slab thick enough to catch many streamlines, drawn at full strength
  tracts->SetFloatProperty("Fiber2DSliceThickness", 4.0f);
  tracts->SetBoolProperty("Fiber2DfadeEFX", false);
  storage->Add(tracts);

  QmitkRenderWindow window("scene.axial", mitk::Standard2D, mitk::SliceNavigationController::Axial);
  window.resize(320, 384);
  window.GetRenderer()->SetDataStorage(storage);
  window.GetVtkRenderer()->SetBackground(0.0, 0.0, 0.0);
  window.GetSliceNavigationController()->SetInputWorldGeometry3D(phantom.anatomy->GetGeometry());
  window.SetCrosshairPosition(phantom.anatomy->GetGeometry()->GetCenter());
  window.show();
  ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return window.GetRenderCount() > 0; }));
  QmitkGLTest::Settle(window);

  const QImage image = window.grabFramebuffer();
  image.save("render-window-tractogram.png");

  // the brain's grey, streamline colours over it, black outside the brain
  auto count = [](const QImage &picture, bool (*test)(QColor)) {
    qint64 n = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        n += test(picture.pixelColor(x, y)) ? 1 : 0;
    return n;
  };
  const qint64 coloured = count(image, IsColoured);
  const double pixels = static_cast<double>(image.width()) * image.height();
  EXPECT_GT(count(image, IsGrey) / pixels, 0.2) << "no anatomy";
  EXPECT_GT(coloured / pixels, 0.005) << "no streamlines";
  EXPECT_EQ(image.pixelColor(2, 2), QColor(0, 0, 0));

  // The slab's streamlines behind the plane are not hidden by the slice: without the anatomy the
  // same streamline pixels are drawn.
  anatomy->SetVisibility(false);
  const unsigned long before = window.GetRenderCount();
  window.update();
  ASSERT_TRUE(QmitkGLTest::ProcessEventsUntil([&] { return window.GetRenderCount() > before; }));
  QmitkGLTest::Settle(window);
  const QImage alone = window.grabFramebuffer();
  EXPECT_LT(count(alone, IsGrey), count(image, IsGrey) / 10) << "the anatomy is still drawn";
  EXPECT_NEAR(static_cast<double>(count(alone, IsColoured)), static_cast<double>(coloured), 0.01 * coloured);
}
