#pragma once
// Selects image nodes by pixel component type, dimension, number of components and axis sizes.

#include <mitkNodePredicateBase.h>

#include <map>
#include <set>
#include <string>

namespace mitk
{
  class NodePredicateImageInfo : public NodePredicateBase
  {
  public:
    mitkClassMacro(NodePredicateImageInfo, NodePredicateBase);
    itkFactorylessNewMacro(Self);

    // Required component type, as the image's pixel type names it ("unsigned_char"); empty: any.
    std::string pixelType;
    unsigned int dimension = 0;
    bool checkDimension = false;
    unsigned long long numberOfComponents = 0;
    bool checkNumberOfComponents = false;
    // For each listed axis, the sizes the image may have along it.
    std::map<unsigned int, std::set<unsigned int>> allowedSizes;

    // Throws std::invalid_argument for a null node; false for anything but a matching image.
    bool CheckNode(const DataNode *node) const override;
    virtual void SetPixelType(std::string type);

  protected:
    NodePredicateImageInfo() = default;
    ~NodePredicateImageInfo() override = default;
  };
} // namespace mitk
