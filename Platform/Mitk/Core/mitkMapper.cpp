/*
 * Gives a data node the properties every drawn node is expected to have.
 */
#include "mitkMapper.h"

#include "mitkDataNode.h"
#include "mitkProperties.h"
#include "mitkStringProperty.h"

namespace mitk
{
  // A null node is ignored. With overwrite false, values the node already has are kept.
  void Mapper::SetDefaultProperties(DataNode *node, BaseRenderer *renderer, bool overwrite)
  {
    if (!node)
      return;
    node->AddProperty("visible", BoolProperty::New(true), renderer, overwrite);
    node->AddProperty("layer", IntProperty::New(0), renderer, overwrite);
    node->AddProperty("name", StringProperty::New(DataNode::NO_NAME_VALUE()), renderer, overwrite);
  }
} // namespace mitk
