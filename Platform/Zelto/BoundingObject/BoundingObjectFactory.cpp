/*
 * Keeps one process-wide map from class name to a maker that returns a new object of that class.
 * The constructor fills the map with four shape classes. Lookup, listing and creation all read
 * that map and never change it.
 */
#include "BoundingObjectFactory.h"

#include <mitkCone.h>
#include <mitkCuboid.h>
#include <mitkCylinder.h>
#include <mitkEllipsoid.h>

namespace Zelto
{
  namespace BoundingObject
  {
    namespace
    {
      // The key is the class's static name, so it matches GetNameOfClass of the object the maker
      // returns; emplace keeps the first maker if a name were added twice.
      template <class T>
      void Add(std::map<std::string, std::function<itk::SmartPointer<mitk::BoundingObject>()>> &makers)
      {
        makers.emplace(T::GetStaticNameOfClass(), [] { return itk::SmartPointer<mitk::BoundingObject>(T::New().GetPointer()); });
      }
    } // namespace

    BoundingObjectFactory &BoundingObjectFactory::get()
    {
      // A function-local static, built on the first call and shared by every later one.
      static BoundingObjectFactory factory;
      return factory;
    }

    BoundingObjectFactory::BoundingObjectFactory()
    {
      Add<mitk::Cuboid>(m_Makers);
      Add<mitk::Ellipsoid>(m_Makers);
      Add<mitk::Cone>(m_Makers);
      Add<mitk::Cylinder>(m_Makers);
    }

    bool BoundingObjectFactory::typeExists(const std::string &className) const
    {
      return m_Makers.count(className) > 0;
    }

    itk::SmartPointer<mitk::BoundingObject> BoundingObjectFactory::createBoundingObject(const std::string &className) const
    {
      const auto found = m_Makers.find(className);
      // An unknown name gives null instead of throwing; each call runs the maker anew, so two
      // calls never share an object.
      return found == m_Makers.end() ? nullptr : found->second();
    }

    std::vector<std::string> BoundingObjectFactory::classNames() const
    {
      std::vector<std::string> names;
      // std::map walks its keys in order, which is why the names come out sorted.
      for (const auto &entry : m_Makers)
        names.push_back(entry.first);
      return names;
    }
  } // namespace BoundingObject
} // namespace Zelto
