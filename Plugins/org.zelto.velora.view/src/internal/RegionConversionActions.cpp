/*
 * Two context-menu actions that turn region images into new nodes. ConvertToBinaryROIAction
 * thresholds each image, or the image form of a multi-label segmentation, into a 0/1 mask and
 * files it under the ROIs category node. ConvertToMultiLabelAction converts each image node into a
 * multi-label segmentation under the reference anatomy. Both report failures on standard output
 * and request one render of all views at the end.
 */
#include "RegionConversionActions.h"

#include <GroupNodes.h>
#include <Predicate.h>

#include <mitkITKImageImport.h>
#include <mitkImageCast.h>
#include <mitkLabelSetImage.h>
#include <mitkLabelSetImageConverter.h>
#include <mitkLevelWindowProperty.h>
#include <mitkRenderingManager.h>

#include <itkBinaryThresholdImageFilter.h>
#include <itkImage.h>

#include <exception>
#include <iostream>

namespace
{
  using FloatImageType = itk::Image<float, 3>;
  using MaskImageType = itk::Image<unsigned char, 3>;

  // A mask of the image: 1 where a voxel is 0.5 or more, 0 elsewhere.
  mitk::Image::Pointer ThresholdToMask(const mitk::Image *image)
  {
    FloatImageType::Pointer input;
    // The cast brings any pixel type to float, so label images and float maps go through the same
    // filter.
    mitk::CastToItkImage(image, input);
    auto threshold = itk::BinaryThresholdImageFilter<FloatImageType, MaskImageType>::New();
    threshold->SetInput(input);
    // Only a lower bound is set, so the upper bound stays at the filter's default, the largest
    // float: 0.4 gives 0, while 0.5, 1 and 7 all give 1.
    threshold->SetLowerThreshold(0.5f);
    threshold->SetInsideValue(1);
    threshold->SetOutsideValue(0);
    threshold->Update();
    MaskImageType::Pointer mask = threshold->GetOutput();
    // Detached from the filter so the mask survives the filter's release when this function
    // returns.
    mask->DisconnectPipeline();
    return mitk::ImportItkImage(mask);
  }
} // namespace

ConvertToBinaryROIAction::ConvertToBinaryROIAction() = default;

void ConvertToBinaryROIAction::Run(const QList<mitk::DataNode::Pointer> &selectedNodes)
{
  // One manager serves the whole loop and works on the storage set by SetDataStorage.
  Zelto::DataManager dataManager(m_DataStorage);
  for (const mitk::DataNode::Pointer &node : selectedNodes)
  {
    // A failing conversion, from a segmentation as from an image, is reported and the next node
    // follows.
    try
    {
      mitk::Image::Pointer image;
      // A segmentation is first flattened to an ordinary image; any other data is used only if it
      // is an image.
      if (auto *segmentation = dynamic_cast<mitk::MultiLabelSegmentation *>(node->GetData()))
        image = mitk::ConvertLabelSetImageToImage(segmentation);
      else
        image = dynamic_cast<mitk::Image *>(node->GetData());
      if (!image)
      {
        std::cout << "ConvertToBinaryROIAction: Node " << node->GetName()
                  << " is neither an Image nor a MultiLabelSegmentation.\n";
        continue;
      }

      auto maskNode = mitk::DataNode::New();
      maskNode->SetData(ThresholdToMask(image));
      maskNode->SetName(node->GetName() + " (Binary ROI)");
      maskNode->SetBoolProperty("binary", true);
      maskNode->SetBoolProperty("SelectionROI", true);
      maskNode->SetBoolProperty("segmentation", true);
      maskNode->SetBoolProperty("org.mitk.views.segmentation.ismask", true);
      // Built as level 127.5 and width 255, then given bounds 0 to 1, which match the mask's 0/1
      // values.
      mitk::LevelWindow levelWindow(127.5, 255.0);
      levelWindow.SetWindowBounds(0.0, 1.0, true);
      maskNode->SetProperty("levelwindow", mitk::LevelWindowProperty::New(levelWindow));

      // The ROIs category is looked up again for each node; with none found the mask is added with
      // a null parent, and with several only the first is used.
      const auto roisCategory = dataManager.GetAll(
        Zelto::Predicate::Property(Zelto::Fiber::GroupNodes::CategoryPropertyName,
                                   Zelto::Fiber::GroupNodes::ROIsCategoryName),
        nullptr);
      dataManager.AddNode(maskNode, roisCategory.empty() ? nullptr : roisCategory.front());
    }
    catch (const std::exception &e)
    {
      std::cout << "ConvertToBinaryROIAction: Exception: " << e.what() << "\n";
    }
  }
  // One update request for the whole batch, even when every node failed.
  mitk::RenderingManager::GetInstance()->RequestUpdateAll();
}

void ConvertToBinaryROIAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }

ConvertToMultiLabelAction::ConvertToMultiLabelAction() = default;

void ConvertToMultiLabelAction::Run(const QList<mitk::DataNode::Pointer> &selectedNodes)
{
  if (selectedNodes.isEmpty())
    return;
  Zelto::DataManager dataManager(m_DataStorage);
  // The anatomy is read once; without it no node is converted.
  mitk::DataNode *anatomy = dataManager.GetAnat();
  if (!anatomy)
  {
    std::cout << "ConvertToMultiLabelAction: No reference anatomy selected in the Fiber Analysis plugin. "
                 "Cannot convert.\n";
    return;
  }
  for (const mitk::DataNode::Pointer &node : selectedNodes)
  {
    // Non-image nodes are skipped without a message, unlike in the binary conversion.
    const auto *image = dynamic_cast<const mitk::Image *>(node->GetData());
    if (!image)
      continue;
    try
    {
      auto segmentationNode = mitk::DataNode::New();
      segmentationNode->SetData(mitk::ConvertImageToLabelSetImage(image));
      segmentationNode->SetName(node->GetName() + " (Multi-Label)");
      segmentationNode->SetBoolProperty("SelectionROI", true);
      // Every converted segmentation becomes a child of the same anatomy node.
      dataManager.AddNode(segmentationNode, anatomy);
      std::cout << "ConvertToMultiLabelAction: Converted " << node->GetName()
                << " to Multi-Label Segmentation as child of " << anatomy->GetName() << ".\n";
    }
    catch (const std::exception &e)
    {
      std::cout << "ConvertToMultiLabelAction: Exception: " << e.what() << "\n";
    }
  }
  mitk::RenderingManager::GetInstance()->RequestUpdateAll();
}

void ConvertToMultiLabelAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }
