#pragma once
// The filtered tractogram a node holds (the library's own header).

#include <mitkDataNode.h>
#include <mitkFilteredFiberBundle.h>

namespace Zelto
{
  namespace Fiber
  {
    // The node's data as a filtered tractogram; null for no node and for other data.
    inline mitk::FilteredFiberBundle *FilteredBundleOf(const mitk::DataNode *node)
    {
      return node ? dynamic_cast<mitk::FilteredFiberBundle *>(node->GetData()) : nullptr;
    }
  } // namespace Fiber
} // namespace Zelto
