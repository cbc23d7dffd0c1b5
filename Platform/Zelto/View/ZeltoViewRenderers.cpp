/*
 * Keeps one process-wide provider function that Get2DRenderers() calls on each request. With no
 * provider, the list is empty.
 */
#include "ZeltoViewRenderers.h"

namespace Zelto
{
  namespace View
  {
    namespace
    {
      std::function<RendererList()> &Provider()
      {
        // A function-local static is created on first use, so no static initialisation order
        // applies.
        static std::function<RendererList()> provider;
        return provider;
      }
    } // namespace

    RendererList Get2DRenderers()
    {
      const auto &provider = Provider();
      return provider ? provider() : RendererList();
    }

    // Moving in an empty function makes the getter answer empty again.
    void Set2DRenderersProvider(std::function<RendererList()> provider) { Provider() = std::move(provider); }
  } // namespace View
} // namespace Zelto
