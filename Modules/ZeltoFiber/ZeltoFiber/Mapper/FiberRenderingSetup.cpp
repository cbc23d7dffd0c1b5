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
  } // namespace Fiber
} // namespace Zelto
