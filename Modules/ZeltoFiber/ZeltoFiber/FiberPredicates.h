#pragma once
// How the fiber library and the views classify the nodes of the data storage: masks, regions of
// interest, tractograms, tract groups, active regions, anatomies, RGB, tensor and peak images.
// Each factory builds a new predicate on every call; code that tests many nodes builds it once.

#include <mitkNodePredicateImageInfo.h>
#include <mitkNodePredicates.h>

namespace mitk
{
  class DataNode;
}

namespace Zelto
{
  namespace Fiber
  {
    // The string property marking the nodes of tract groups and of their active regions.
    extern const char *const GroupPropertyName; // "group_name"
    extern const char *const TractGroupName;    // "TractGroup"
    extern const char *const ActiveROIName;     // "ActiveROI"

    // A 3D image whose bool "binary" is true.
    itk::SmartPointer<mitk::NodePredicateAnd> IsMaskPredicate();
    // Selection objects, label-set images, surfaces and masks.
    itk::SmartPointer<mitk::NodePredicateOr> GetROIPredicate();
    // Data of class "FiberBundle" or "FilteredFiberBundle".
    itk::SmartPointer<mitk::NodePredicateOr> GetTractPredicate();
    // "group_name" is "TractGroup".
    itk::SmartPointer<mitk::NodePredicateProperty> GetTractGroupPredicate();
    // "group_name" is "ActiveROI".
    itk::SmartPointer<mitk::NodePredicateProperty> GetActiveROIPredicate();
    // Images that are neither helper objects, nor binary, nor segmentations.
    itk::SmartPointer<mitk::NodePredicateAnd> GetAnatPredicate();
    // 4D unsigned-char images of three volumes (helper objects included).
    itk::SmartPointer<mitk::NodePredicateImageInfo> GetRGBPredicate();
    // 4D float images of six volumes that are not helper objects.
    itk::SmartPointer<mitk::NodePredicateAnd> GetTensorsPredicate();
    // 4D float images of 3, 6, 9, 12 or 15 volumes that are not helper objects; unless
    // `includeNotAPeaks`, also not marked "NotAPeaks".
    itk::SmartPointer<mitk::NodePredicateAnd> GetMaximaPredicate(bool includeNotAPeaks);

    bool IsTract(const mitk::DataNode *node);
    bool IsTractGroup(const mitk::DataNode *node);
    bool IsActiveROI(const mitk::DataNode *node);
  } // namespace Fiber
} // namespace Zelto
