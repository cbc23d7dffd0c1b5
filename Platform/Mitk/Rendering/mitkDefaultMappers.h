#pragma once
// The mappers a node gets without anyone setting them. When this library loads it registers
// CreateDefaultMapper with mitk::CoreObjectFactory, so mitk::DataNode::GetMapper fills a slot
// that was never set with the standard mapper for the node's data:
//   images:                                 ImageVtkMapper2D (Standard2D), ImageVtkMapper3D (Standard3D)
//   surfaces (selection objects among them): SurfaceVtkMapper2D (Standard2D), SurfaceVtkMapper3D (Standard3D)

#include "mitkMapper.h"

namespace mitk
{
  class DataNode;

  // The standard mapper for the node's data in the slot, the mapper's default properties added to
  // the node (never overwriting). Null for a null node, a node without data, data of other types
  // and other slots.
  Mapper::Pointer CreateDefaultMapper(DataNode *node, MapperSlotId id);
} // namespace mitk
