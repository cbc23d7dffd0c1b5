/*
 * Tests a node's image against criteria that are each enabled separately: a non-empty pixelType,
 * checkDimension, checkNumberOfComponents, and entries in allowedSizes. The checks run in that
 * order, and the first mismatch returns false.
 */
#include "mitkNodePredicateImageInfo.h"

#include <mitkDataNode.h>
#include <mitkImage.h>

#include <stdexcept>

namespace mitk
{
  bool NodePredicateImageInfo::CheckNode(const DataNode *node) const
  {
    if (!node)
      throw std::invalid_argument("NodePredicateImageInfo: invalid node");

    const auto *image = dynamic_cast<const Image *>(node->GetData());
    if (!image)
      return false;
    // Compares the component type of the first channel's pixel type by its string name.
    if (!pixelType.empty() && image->GetPixelType(0).GetComponentTypeAsString() != pixelType)
      return false;
    if (checkDimension && image->GetDimension() != dimension)
      return false;
    if (checkNumberOfComponents && image->GetPixelType(0).GetNumberOfComponents() != numberOfComponents)
      return false;
    // Each listed axis must have its size in that axis's set. For example, {3: {3}} only accepts
    // images with three volumes along the fourth axis, and an empty set refuses every image.
    for (const auto &[axis, sizes] : allowedSizes)
      if (sizes.count(image->GetDimension(static_cast<int>(axis))) == 0)
        return false;
    return true;
  }

  void NodePredicateImageInfo::SetPixelType(std::string type)
  {
    // Setting an equal type skips Modified, so observers are not notified.
    if (type == pixelType)
      return;
    pixelType = std::move(type);
    Modified();
  }
} // namespace mitk
