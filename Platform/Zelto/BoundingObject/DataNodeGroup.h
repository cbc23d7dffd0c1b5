#pragma once
// The data of a category or group node: it holds nothing, it only marks the node as a group
// whose children are the grouped nodes.

#include <mitkBaseData.h>

namespace Zelto
{
  namespace Common
  {
    class DataNodeGroup : public mitk::BaseData
    {
    public:
      mitkClassMacro(DataNodeGroup, mitk::BaseData);
      itkFactorylessNewMacro(Self);
      mitkCloneMacro(Self);

    protected:
      DataNodeGroup();
      DataNodeGroup(const DataNodeGroup &other);
      ~DataNodeGroup() override;
    };
  } // namespace Common
} // namespace Zelto
