/*
 * Default constructors and destructor of the group data; cloning goes through the copy
 * constructor.
 */
#include "DataNodeGroup.h"

namespace Zelto
{
  namespace Common
  {
    DataNodeGroup::DataNodeGroup() = default;
    DataNodeGroup::DataNodeGroup(const DataNodeGroup &other) = default;
    DataNodeGroup::~DataNodeGroup() = default;
  } // namespace Common
} // namespace Zelto
