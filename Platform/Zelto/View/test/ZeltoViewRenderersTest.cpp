/*
 * Checks that the renderer list follows the installed provider and is empty before and after one
 * is installed.
 */
#include "ZeltoViewRenderers.h"

#include <gtest/gtest.h>

TEST(ZeltoViewRenderersTest, EmptyUntilAProviderIsSetAndAfterItIsCleared)
{
  EXPECT_TRUE(Zelto::View::Get2DRenderers().empty());

  // Only pointer values are compared, so any distinct addresses serve. Nothing is dereferenced.
  int a = 0, b = 0; // stand-ins: the list only carries addresses
  const Zelto::View::RendererList fixed{reinterpret_cast<mitk::BaseRenderer *>(&a),
                                        reinterpret_cast<mitk::BaseRenderer *>(&b)};
  // The lambda holds fixed by reference, so it must be cleared before fixed goes out of scope.
  Zelto::View::Set2DRenderersProvider([&] { return fixed; });
  EXPECT_EQ(Zelto::View::Get2DRenderers(), fixed);

  // Clearing also keeps this provider from reaching other tests in the process.
  Zelto::View::Set2DRenderersProvider({});
  EXPECT_TRUE(Zelto::View::Get2DRenderers().empty());
}
