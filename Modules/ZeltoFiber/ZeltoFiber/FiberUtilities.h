#pragma once
// Merging the visible tractograms of several nodes into one bundle, and telling label images
// from other images.

#include <mitkDataNode.h>
#include <mitkFilteredFiberBundle.h>

#include <QList>
#include <QMessageBox>
#include <QSet>

#include <vector>

namespace itk
{
  template <typename TPixel, unsigned int VImageDimension>
  class Image;
}

namespace mitk
{
  class Image;
}

namespace Zelto
{
  namespace Fiber
  {
    // A new bundle holding, in the given order, the streamlines the nodes show: those of nodes that
    // are visible (a node without "visible" is) and hold a tractogram, other nodes being skipped;
    // of each such tractogram the streamlines the analysis view draws (length window, thinning,
    // tract groups: what its saves write), or all of them when it is drawn whole (a tracker's
    // output, or a tractogram no view filters). The bundle draws the copied per-point colours,
    // unless every merged tractogram is coloured by local direction: then it colours itself so.
    // With nothing to merge the user is told that no fiber is visible and the result is null.
    itk::SmartPointer<mitk::FilteredFiberBundle> Union(const std::vector<const mitk::DataNode *> &nodes);
    itk::SmartPointer<mitk::FilteredFiberBundle> Union(const QList<mitk::DataNode::Pointer> &nodes);

    // Tells the user: a box titled "Nuro Analysis" with an Ok button over the active window,
    // through the dialog provider.
    void ShowMessage(QMessageBox::Icon icon, const QString &text);

    // Whether a 3D scalar short or float image holds labels: its middle slice along z holds
    // fewer than 100 distinct non-zero values, all integral (a float image needs at least one).
    // False for any other image and for null.
    bool IsLabelsImage(const mitk::Image *image);
  } // namespace Fiber

  namespace Geometry
  {
    // The distinct non-zero values of the middle slice along z of the image's largest possible
    // region (index start + size / 2), read x fastest. A float value that is not an integer of
    // 32 bits (a fraction, NaN, infinite, out of range) empties the set and ends the scan. An
    // image without voxels gives an empty set. Defined for short and float pixels.
    template <typename TPixel>
    QSet<int> IsActuallyIntegers(const itk::Image<TPixel, 3> *image);
  } // namespace Geometry
} // namespace Zelto
