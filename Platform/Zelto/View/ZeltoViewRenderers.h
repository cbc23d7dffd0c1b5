#pragma once
// The renderers of the workbench's 2D render windows.

#include <functional>
#include <vector>

namespace mitk
{
  class BaseRenderer;
}

namespace Zelto
{
  namespace View
  {
    using RendererList = std::vector<mitk::BaseRenderer *>;

    // The 2D renderers on screen, by value; the pointers are not owned. Empty until a provider is set.
    RendererList Get2DRenderers();

    // Installs where the list comes from (the render-window host sets it; tests set fixed lists).
    // An empty function restores the empty list.
    void Set2DRenderersProvider(std::function<RendererList()> provider);
  } // namespace View
} // namespace Zelto
