/*
 * Builds the node predicates used by storage searches (property equality, data-type matches,
 * selection-object shapes and a fixed image layout) and combines them in AtLeastOne.
 */
#include "Predicate.h"

#include <mitkDataStorage.h>
#include <mitkProperties.h>
#include <mitkStringProperty.h>

namespace Zelto
{
  namespace Predicate
  {
    itk::SmartPointer<mitk::NodePredicateProperty> Property(const char *name, const char *value)
    {
      return mitk::NodePredicateProperty::New(name, mitk::StringProperty::New(value)).GetPointer();
    }

    itk::SmartPointer<mitk::NodePredicateProperty> Property(const char *name, const std::string &value)
    {
      return Property(name, value.c_str());
    }

    itk::SmartPointer<mitk::NodePredicateProperty> Property(const char *name, bool value)
    {
      return mitk::NodePredicateProperty::New(name, mitk::BoolProperty::New(value)).GetPointer();
    }

    itk::SmartPointer<mitk::NodePredicateNot> NotHelperObject() { return NotProperty<bool>("helper object", true); }

    itk::SmartPointer<mitk::NodePredicateOr> IsBoundingObjectPredicate()
    {
      auto predicate = mitk::NodePredicateOr::New();
      // A node matches when its data's class name is any of these four.
      for (const char *type : {"Cuboid", "Ellipsoid", "Cone", "Cylinder"})
        predicate->AddPredicate(mitk::NodePredicateDataType::New(type));
      return predicate;
    }

    itk::SmartPointer<mitk::NodePredicateBase> GetPredicateFor(const std::string &type)
    {
      if (type == "BoundingObject" || type == "SelectionObject")
        return IsBoundingObjectPredicate().GetPointer();
      return mitk::NodePredicateDataType::New(type).GetPointer();
    }

    itk::SmartPointer<mitk::NodePredicateImageInfo> GetRGBPredicate()
    {
      auto predicate = mitk::NodePredicateImageInfo::New();
      predicate->SetPixelType("unsigned_char");
      predicate->dimension = 4;
      predicate->checkDimension = true;
      predicate->numberOfComponents = 1;
      predicate->checkNumberOfComponents = true;
      // Only size 3 is allowed along index 3, the fourth axis.
      predicate->allowedSizes[3] = {3};
      return predicate;
    }

    bool AtLeastOne(const std::string &type, mitk::DataStorage *storage, bool onlyVisible, bool notHelper)
    {
      if (!storage)
        return false;
      itk::SmartPointer<mitk::NodePredicateBase> predicate = GetPredicateFor(type);
      // Each filter wraps the current predicate in an And, so with both flags a node must match
      // the type, be visible and not be a helper object.
      if (onlyVisible)
        predicate = mitk::NodePredicateAnd::New(predicate, Property("visible", true)).GetPointer();
      if (notHelper)
        predicate = mitk::NodePredicateAnd::New(predicate, NotHelperObject()).GetPointer();
      // Only whether some node matches matters, so the first one found is enough.
      return storage->GetNode(predicate) != nullptr;
    }
  } // namespace Predicate
} // namespace Zelto
