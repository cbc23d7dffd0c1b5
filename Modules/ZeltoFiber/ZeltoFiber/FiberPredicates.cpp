/*
 * Builds the node predicates that classify data-storage nodes as tracts, regions, masks,
 * anatomical images, tract groups, active regions and 4D RGB, tensor and peak images. Each getter
 * makes a new predicate object on every call, composing mitk And, Or and DataType predicates with
 * helpers from Predicate.h. The Is... functions build one such predicate and check a single node
 * with it. Tract groups and active regions are told apart only by the string value of the
 * "group_name" property.
 */
#include "FiberPredicates.h"

#include <Predicate.h>

#include <set>

namespace Zelto
{
  namespace Fiber
  {
    const char *const GroupPropertyName = "group_name";
    const char *const TractGroupName = "TractGroup";
    const char *const ActiveROIName = "ActiveROI";

    namespace
    {
      // A 4D single-component image of `pixelType` whose fourth axis has one of `volumes` sizes.
      itk::SmartPointer<mitk::NodePredicateImageInfo> FourDImage(const char *pixelType,
                                                                 std::set<unsigned int> volumes)
      {
        auto predicate = mitk::NodePredicateImageInfo::New();
        predicate->SetPixelType(pixelType);
        // Dimension and component count are compared only because their check flags are set;
        // allowedSizes[3] restricts axis index 3, the fourth.
        predicate->dimension = 4;
        predicate->checkDimension = true;
        predicate->numberOfComponents = 1;
        predicate->checkNumberOfComponents = true;
        predicate->allowedSizes[3] = std::move(volumes);
        return predicate;
      }
    } // namespace

    itk::SmartPointer<mitk::NodePredicateAnd> IsMaskPredicate()
    {
      auto threeD = mitk::NodePredicateImageInfo::New();
      threeD->dimension = 3;
      threeD->checkDimension = true;
      // A mask is a node with "binary" true whose image is 3D; no pixel type is required.
      return mitk::NodePredicateAnd::New(Predicate::Property("binary", true), threeD).GetPointer();
    }

    itk::SmartPointer<mitk::NodePredicateOr> GetROIPredicate()
    {
      // A region is any node passing one of four tests: bounding object, LabelSetImage, Surface,
      // or 3D binary mask.
      auto predicate = mitk::NodePredicateOr::New();
      predicate->AddPredicate(Predicate::IsBoundingObjectPredicate());
      predicate->AddPredicate(mitk::NodePredicateDataType::New("LabelSetImage"));
      predicate->AddPredicate(mitk::NodePredicateDataType::New("Surface"));
      predicate->AddPredicate(IsMaskPredicate());
      return predicate;
    }

    itk::SmartPointer<mitk::NodePredicateOr> GetTractPredicate()
    {
      // Plain and filtered fiber bundles both count as tracts.
      return mitk::NodePredicateOr::New(mitk::NodePredicateDataType::New("FiberBundle"),
                                        mitk::NodePredicateDataType::New("FilteredFiberBundle"))
        .GetPointer();
    }

    itk::SmartPointer<mitk::NodePredicateProperty> GetTractGroupPredicate()
    {
      return Predicate::Property(GroupPropertyName, TractGroupName);
    }

    itk::SmartPointer<mitk::NodePredicateProperty> GetActiveROIPredicate()
    {
      return Predicate::Property(GroupPropertyName, ActiveROIName);
    }

    itk::SmartPointer<mitk::NodePredicateAnd> GetAnatPredicate()
    {
      // An anatomy is an image that is not a helper object and has none of the three mask and
      // segmentation flags set to true.
      auto predicate = mitk::NodePredicateAnd::New();
      predicate->AddPredicate(mitk::NodePredicateDataType::New("Image"));
      predicate->AddPredicate(Predicate::NotHelperObject());
      predicate->AddPredicate(Predicate::NotProperty<bool>("binary", true));
      predicate->AddPredicate(Predicate::NotProperty<bool>("segmentation", true));
      predicate->AddPredicate(Predicate::NotProperty<bool>("org.mitk.views.segmentation.ismask", true));
      return predicate;
    }

    itk::SmartPointer<mitk::NodePredicateImageInfo> GetRGBPredicate() { return FourDImage("unsigned_char", {3}); }

    itk::SmartPointer<mitk::NodePredicateAnd> GetTensorsPredicate()
    {
      return mitk::NodePredicateAnd::New(FourDImage("float", {6}), Predicate::NotHelperObject()).GetPointer();
    }

    itk::SmartPointer<mitk::NodePredicateAnd> GetMaximaPredicate(bool includeNotAPeaks)
    {
      auto predicate = mitk::NodePredicateAnd::New();
      // Float 4D images with 3, 6, 9, 12 or 15 volumes; a float image with 6 volumes can pass both
      // this and GetTensorsPredicate.
      predicate->AddPredicate(FourDImage("float", {3, 6, 9, 12, 15}));
      // Images flagged "NotAPeaks" are excluded unless the caller asks for them.
      if (!includeNotAPeaks)
        predicate->AddPredicate(Predicate::NotProperty<bool>("NotAPeaks", true));
      predicate->AddPredicate(Predicate::NotHelperObject());
      return predicate;
    }

    // Builds a fresh predicate on each call.
    bool IsTract(const mitk::DataNode *node) { return GetTractPredicate()->CheckNode(node); }

    bool IsTractGroup(const mitk::DataNode *node) { return GetTractGroupPredicate()->CheckNode(node); }

    bool IsActiveROI(const mitk::DataNode *node) { return GetActiveROIPredicate()->CheckNode(node); }
  } // namespace Fiber
} // namespace Zelto
