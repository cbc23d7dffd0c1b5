#pragma once
// Factories of the node predicates used to search the data storage.

#include "mitkNodePredicateImageInfo.h"

#include <mitkNodePredicates.h>

#include <string>

namespace mitk
{
  class DataStorage;
}

namespace Zelto
{
  namespace Predicate
  {
    // Nodes whose renderer-independent property `name` equals the value (same property class).
    itk::SmartPointer<mitk::NodePredicateProperty> Property(const char *name, const char *value);
    itk::SmartPointer<mitk::NodePredicateProperty> Property(const char *name, const std::string &value);
    itk::SmartPointer<mitk::NodePredicateProperty> Property(const char *name, bool value);

    template <typename T>
    itk::SmartPointer<mitk::NodePredicateNot> NotProperty(const char *name, T value)
    {
      return mitk::NodePredicateNot::New(Property(name, value)).GetPointer();
    }

    // Nodes whose "helper object" is not true (a missing property counts as not true).
    itk::SmartPointer<mitk::NodePredicateNot> NotHelperObject();

    // Nodes holding a selection object of any shape.
    itk::SmartPointer<mitk::NodePredicateOr> IsBoundingObjectPredicate();

    // "BoundingObject" and "SelectionObject" stand for every selection-object shape; any other
    // text is a data class name (an empty one matches nothing).
    itk::SmartPointer<mitk::NodePredicateBase> GetPredicateFor(const std::string &type);

    // 4D scalar unsigned-char images with exactly three volumes.
    itk::SmartPointer<mitk::NodePredicateImageInfo> GetRGBPredicate();

    // Whether the storage holds a node of the type, visible if asked, not a helper object if asked.
    bool AtLeastOne(const std::string &type, mitk::DataStorage *storage, bool onlyVisible, bool notHelper);
  } // namespace Predicate
} // namespace Zelto
