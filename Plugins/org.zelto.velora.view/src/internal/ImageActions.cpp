/*
 * Builds new images from the selection and adds each one at the top level of the storage. The
 * binary and density actions both go through MakeMap: it takes the reference anatomy, merges the
 * tractograms into one bundle, rasterises it and attaches a level window that suits the kind of
 * map. SOToImageAction instead turns each selected surface into a mask on the grid of the anatomy
 * image. Missing storage, an empty selection or a failed conversion stops the action without a
 * message; only a missing or refused anatomy produces a box.
 */
#include "ImageActions.h"

#include "TractDensityImage.h"

#include <FiberUtilities.h>
#include <GroupNodes.h>
#include <SurfaceConversions.h>

#include <mitkITKImageImport.h>
#include <mitkImage.h>
#include <mitkLevelWindow.h>
#include <mitkLevelWindowProperty.h>
#include <mitkProperties.h>
#include <mitkSurface.h>

#include <algorithm>
#include <vector>

namespace
{
  // The tractogram nodes a map is made of: the direct children of the Tracts category when it is
  // selected alone, otherwise the selection itself.
  std::vector<const mitk::DataNode *> SourceNodes(Zelto::DataManager &dataManager,
                                                  const QList<mitk::DataNode::Pointer> &selectedNodes)
  {
    std::vector<const mitk::DataNode *> nodes;
    if (selectedNodes.size() == 1 && Zelto::Fiber::IsTractsCategory(selectedNodes.front()))
    {
      for (mitk::DataNode *child : dataManager.GetNodesInTree(selectedNodes.front(), true, false))
        nodes.push_back(child);
      return nodes;
    }
    // With several nodes selected, a category among them is passed on as a node like any other,
    // without collecting its children.
    for (const mitk::DataNode::Pointer &node : selectedNodes)
      if (node)
        nodes.push_back(node);
    return nodes;
  }

  // The window spanning the image's own values.
  mitk::LevelWindow AutoLevelWindow(const mitk::Image *image)
  {
    // The starting level and window are replaced entirely by the three calls below.
    mitk::LevelWindow levelWindow(127.5, 255.0);
    const double lowest = image->GetScalarValueMin();
    double highest = image->GetScalarValueMax();
    // A flat image, for example all zeros, would give an empty range, so it is widened to 0 to 1;
    // the negated test also catches NaN.
    if (!(highest > lowest))
      highest = lowest + 1.0;
    levelWindow.SetRangeMinMax(lowest, highest);
    levelWindow.SetDefaultBoundaries(lowest, highest);
    levelWindow.SetWindowBounds(lowest, highest);
    return levelWindow;
  }

  // Binary or density map of the visible tractograms among the chosen nodes, added at the top
  // level of the storage.
  template <typename TPixel>
  void MakeMap(mitk::DataStorage *storage, const QList<mitk::DataNode::Pointer> &selectedNodes, bool binary)
  {
    if (!storage || selectedNodes.isEmpty())
      return;
    Zelto::DataManager dataManager(storage);
    // Peak images are refused as the reference for fiber maps.
    mitk::DataNode *anatomy = GetAnatNodeWarn(dataManager, true);
    if (!anatomy)
      return;
    const std::vector<const mitk::DataNode *> sources = SourceNodes(dataManager, selectedNodes);
    // No bundle means nothing could be merged, and the action stops without a message.
    itk::SmartPointer<mitk::FilteredFiberBundle> bundle = Zelto::Fiber::Union(sources);
    if (!bundle)
      return;
    // Only the density map resamples the bundle, with a step of 1.0; the binary map uses the
    // points as they are.
    if (!binary)
      bundle->ResampleSpline(1.0f);

    // The pixel type decides the kind of map: unsigned char for the binary action, float for the
    // density action.
    auto itkImage = Zelto::Fiber::GetTractDensityImage<TPixel>(bundle, anatomy, binary);
    if (!itkImage)
      return;
    // the ITK image is ours alone: the new image takes over its buffer
    mitk::Image::Pointer image = mitk::ImportItkImage(itkImage);

    mitk::DataNode::Pointer node = mitk::DataNode::New();
    node->SetData(image);
    node->SetName(binary ? "Binary Map" : "Density Map");
    node->SetProperty("binary", mitk::BoolProperty::New(binary));
    node->SetProperty("outline binary", mitk::BoolProperty::New(binary));
    // The binary map fixes its window to 0 to 1 and lets the range grow to fit; the density map
    // spans its own values.
    mitk::LevelWindow levelWindow(127.5, 255.0);
    if (binary)
      levelWindow.SetWindowBounds(0.0, 1.0, true);
    else
      levelWindow = AutoLevelWindow(image);
    node->SetProperty("levelwindow", mitk::LevelWindowProperty::New(levelWindow));
    dataManager.AddNode(node, nullptr);
  }
} // namespace

BinaryImageAction::BinaryImageAction() = default;

void BinaryImageAction::Run(const QList<mitk::DataNode::Pointer> &selectedNodes)
{
  // The binary map uses unsigned char pixels, so each voxel is stored in a single byte.
  MakeMap<unsigned char>(m_DataStorage, selectedNodes, true);
}

void BinaryImageAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }

DensityImageAction::DensityImageAction() = default;

void DensityImageAction::Run(const QList<mitk::DataNode::Pointer> &selectedNodes)
{
  // The density map uses float pixels, so counts and fractional values fit.
  MakeMap<float>(m_DataStorage, selectedNodes, false);
}

void DensityImageAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }

SOToImageAction::SOToImageAction() = default;

void SOToImageAction::Run(const QList<mitk::DataNode::Pointer> &selectedNodes)
{
  // The selection-object action returns without a message when there is no storage or nothing is
  // selected.
  if (!m_DataStorage || selectedNodes.isEmpty())
    return;
  Zelto::DataManager dataManager(m_DataStorage);
  // Unlike the fiber maps, a peak image is accepted as the reference here.
  mitk::DataNode *anatomy = GetAnatNodeWarn(dataManager, false);
  if (!anatomy)
    return;
  // The reference is null when the anatomy's data is not an image, and it is passed on as it is.
  const auto *reference = dynamic_cast<const mitk::Image *>(anatomy->GetData());
  for (const mitk::DataNode::Pointer &selected : selectedNodes)
  {
    if (!selected)
      continue;
    // A node without surface data yields a null surface for the conversion.
    const auto *surface = dynamic_cast<const mitk::Surface *>(selected->GetData());
    mitk::Image::Pointer mask = Zelto::Surface::SurfaceToImage(reference, surface);
    // A node that gives no mask is skipped, and the remaining nodes are still converted.
    if (!mask)
      continue;
    mitk::DataNode::Pointer node = mitk::DataNode::New();
    node->SetData(mask);
    // Each mask is named after its source, so a node named "Sphere" gives "Sphere mask", added at
    // the top level.
    node->SetName(selected->GetName() + " mask");
    dataManager.AddNode(node, nullptr);
  }
}

void SOToImageAction::SetDataStorage(mitk::DataStorage *dataStorage) { m_DataStorage = dataStorage; }
