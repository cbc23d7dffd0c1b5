#pragma once
// Makes selection objects by class name: "Cuboid", "Ellipsoid", "Cone" and "Cylinder".

#include <mitkBoundingObject.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Zelto
{
  namespace BoundingObject
  {
    class BoundingObjectFactory
    {
    public:
      // The one factory of the process.
      static BoundingObjectFactory &get();

      bool typeExists(const std::string &className) const;
      // A new object of the class with the default geometry (the unit shape at the origin); null
      // for a class the factory does not know.
      itk::SmartPointer<mitk::BoundingObject> createBoundingObject(const std::string &className) const;
      // The known class names, sorted.
      std::vector<std::string> classNames() const;

    private:
      BoundingObjectFactory();
      std::map<std::string, std::function<itk::SmartPointer<mitk::BoundingObject>()>> m_Makers;
    };
  } // namespace BoundingObject
} // namespace Zelto
