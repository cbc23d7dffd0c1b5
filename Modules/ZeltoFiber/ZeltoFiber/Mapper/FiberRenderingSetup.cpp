#include "FiberRenderingSetup.h"

#include "FiberNodeData.h"
#include "Mappers2DSettingsWidget.h"

#include <mitkDataNode.h>

namespace Zelto
{
  namespace Fiber
  {
    void SetupNodeDataAndMappers(mitk::DataNode *node, mitk::FilteredFiberBundle *bundle, FiberNodeData &entry)
    {
      if (!node)
        return;

      // Written first: the mappers' defaults below never overwrite them.
      node->SetBoolProperty("pickable", false);
      node->SetBoolProperty("Fiber2DfadeEFX", false);
      // A new load is shown; a node that says whether it is shown (one from a scene, or one the
      // user hid before this view was opened) keeps what it says.
      bool visible = true;
      if (!node->GetBoolProperty("visible", visible))
        node->SetVisibility(true);
      Mappers2DSettingsWidget::SetVisibility(node);
      Mappers2DSettingsWidget::SetFiberThickness(node);

      entry.mapperData.bundle = bundle;

      entry.mapper2D = mitk::MitkFiberMapper2D::New();
      entry.mapper2D->SetFiberMapperData(&entry.mapperData);
      node->SetMapper(mitk::Standard2D, entry.mapper2D);
      mitk::MitkFiberMapper2D::SetDefaultProperties(node, nullptr, false);

      auto mapper3D = mitk::MitkFiberMapper3D::New();
      mapper3D->SetMapperData(&entry.mapperData);
      entry.mapper3D = mapper3D;
      node->SetMapper(mitk::Standard3D, entry.mapper3D);
      mitk::MitkFiberMapper3D::SetDefaultProperties(node, nullptr, false);
    }

    void DetachNodeMappers(mitk::DataNode *node, FiberNodeData &entry)
    {
      // Compared only where the entry has a mapper: asking a node for an empty slot makes one.
      if (node && entry.mapper2D && node->GetMapper(mitk::Standard2D) == entry.mapper2D.GetPointer())
        node->SetMapper(mitk::Standard2D, nullptr);
      if (node && entry.mapper3D && node->GetMapper(mitk::Standard3D) == entry.mapper3D.GetPointer())
        node->SetMapper(mitk::Standard3D, nullptr);
      if (entry.mapper2D)
        entry.mapper2D->SetFiberMapperData(nullptr);
      if (entry.mapper3D)
        entry.mapper3D->SetFiberMapperData(nullptr);
    }
  } // namespace Fiber
} // namespace Zelto
