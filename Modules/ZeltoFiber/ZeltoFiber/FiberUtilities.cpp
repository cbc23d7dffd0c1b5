/*
 * Builds one new bundle from the tractograms of several data nodes, and decides whether a 3D image
 * holds labels. Union first walks the nodes and keeps each visible tractogram together with the
 * analysis-view record that filters it, summing point counts and collecting colourings. It then
 * copies either the filtered streamlines or the whole tractogram into shared VTK cell and point
 * arrays. The list overload only converts its pointers for the vector one. IsLabelsImage casts the
 * image to ITK and counts the distinct values of one slice through IsActuallyIntegers, whose
 * explicit instantiations serve both pixel types.
 */
#include "FiberUtilities.h"

#include "FiberNodeData.h"
#include "Saver.h"

#include <TrkFile.h>

#include <mitkDialogProvider.h>
#include <mitkImage.h>
#include <mitkImageCast.h>

#include <itkImage.h>
#include <itkImageRegionConstIterator.h>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkUnsignedCharArray.h>

#include <QApplication>
#include <QMessageBox>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <set>

namespace Zelto
{
  namespace Fiber
  {
    namespace
    {
      // The record by which the analysis view draws the node's tractogram (its length window,
      // thinning and tract groups), the one its saves take too. Null when the tractogram is drawn
      // whole: a tracker's output, or one that no view filters.
      const FiberMapperData *ShownBy(const mitk::DataNode *node, const mitk::FilteredFiberBundle *bundle)
      {
        // A tractogram drawn whole has no filtering record to follow, so all of it is merged.
        if (bundle->GetDrawAll())
          return nullptr;
        FiberNodeMap *map = Saver::Instance().fiberNodes;
        const FiberNodeData *entry = map ? map->Find(node) : nullptr;
        // An entry whose bundle is not this one does not describe what this node shows, so it is
        // not used.
        if (!entry || entry->mapperData.bundle.GetPointer() != bundle)
          return nullptr;
        return &entry->mapperData;
      }
    } // namespace

    itk::SmartPointer<mitk::FilteredFiberBundle> Union(const std::vector<const mitk::DataNode *> &nodes)
    {
      std::vector<const mitk::FilteredFiberBundle *> bundles;
      std::vector<const FiberMapperData *> shownBy;
      std::set<mitk::FilteredFiberBundle::Coloring> colorings;
      std::uint64_t totalPoints = 0;
      for (const mitk::DataNode *node : nodes)
      {
        if (!node)
          continue;
        // Stays true when the node has no "visible", so such a node counts as shown.
        bool visible = true;
        node->GetBoolProperty("visible", visible);
        if (!visible)
          continue;
        const auto *bundle = dynamic_cast<const mitk::FilteredFiberBundle *>(node->GetData());
        if (!bundle)
          continue;
        bundles.push_back(bundle);
        shownBy.push_back(ShownBy(node, bundle));
        colorings.insert(bundle->GetColoring());
        // The sum sizes the colour array. A tractogram merged whole adds its whole point count;
        // otherwise the record's count of shown points is added, and a count of zero or less adds
        // nothing.
        if (!shownBy.back())
          totalPoints += bundle->GetNumberOfPoints();
        else if (const long long shownPoints = shownBy.back()->TotalNbPoints(); shownPoints > 0)
          totalPoints += static_cast<std::uint64_t>(shownPoints);
      }

      // Bundles all coloured by local direction leave the merged one to colour itself the same way.
      vtkSmartPointer<vtkUnsignedCharArray> colors;
      // Example: one bundle coloured uniformly and one by local direction give two colourings, so
      // an array of totalPoints colours is allocated and filled by the copies. With no bundle the
      // set is empty and colors stays null.
      if (colorings.size() > 1 ||
          (colorings.size() == 1 && *colorings.begin() != mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION))
        colors = mitk::FiberBundle::GetNewColorArray(totalPoints);

      std::cout << "Fibers::Union: Merging " << bundles.size() << " fiber bundles, total points: " << totalPoints
                << std::endl;

      auto lines = vtkSmartPointer<vtkCellArray>::New();
      auto points = vtkSmartPointer<vtkPoints>::New();
      // What each tractogram shows: its visible streamlines, or all of it when it is drawn whole.
      for (std::size_t i = 0; i < bundles.size(); ++i)
        if (shownBy[i])
          shownBy[i]->FiberBundleFromData(lines, points, colors, nullptr);
        else
          bundles[i]->ExportDataTo(lines, points, colors);

      // Without any copied point no bundle is built, and the user is told instead.
      if (points->GetNumberOfPoints() != 0)
      {
        auto merged = mitk::FilteredFiberBundle::New(lines.GetPointer(), points.GetPointer(), colors.GetPointer());
        // tractograms all in one space keep it together
        std::vector<vtkPolyData *> sources;
        for (const mitk::FilteredFiberBundle *bundle : bundles)
          sources.push_back(bundle->GetFiberPolyData());
        if (const auto header = Zelto::Tractogram::CommonTrkHeader(sources))
          Zelto::Tractogram::SetTrkHeader(merged->GetFiberPolyData(), *header);
        std::cout << "Fibers::Union: Resulting bundle has " << merged->GetNumFibers() << " fibers" << std::endl;
        // A merged bundle that ends with no point falls through to the same message and a null
        // result.
        if (merged->GetNumberOfPoints() != 0)
          return merged;
      }

      ShowMessage(QMessageBox::Information, "There's no visible fiber on the screen.");
      return nullptr;
    }

    void ShowMessage(QMessageBox::Icon icon, const QString &text)
    {
      // Parented to the active window, which Qt gives as null when no window of the application is
      // active.
      QMessageBox box(icon, "Nuro Analysis", text, QMessageBox::Ok, QApplication::activeWindow());
      mitk::DialogProvider::Instance().Exec(box);
    }

    itk::SmartPointer<mitk::FilteredFiberBundle> Union(const QList<mitk::DataNode::Pointer> &nodes)
    {
      std::vector<const mitk::DataNode *> pointers;
      // QList sizes are int; the cast only feeds reserve.
      pointers.reserve(static_cast<std::size_t>(nodes.size()));
      for (const mitk::DataNode::Pointer &node : nodes)
        pointers.push_back(node.GetPointer());
      return Union(pointers);
    }

    bool IsLabelsImage(const mitk::Image *image)
    {
      // Only 3D images qualify; a null image is answered false before anything is read.
      if (!image || image->GetDimension() != 3)
        return false;
      const std::string type = image->GetPixelType(0).GetTypeAsString();
      if (type == "scalar (short)")
      {
        itk::Image<short, 3>::Pointer itkImage;
        mitk::CastToItkImage(image, itkImage);
        // Fewer than 100 distinct non-zero values passes, and so does an empty set, so a short
        // image whose middle slice is all zero counts as labels.
        return Geometry::IsActuallyIntegers<short>(itkImage).size() < 100;
      }
      if (type == "scalar (float)")
      {
        itk::Image<float, 3>::Pointer itkImage;
        mitk::CastToItkImage(image, itkImage);
        const auto values = Geometry::IsActuallyIntegers<float>(itkImage).size();
        // Here the empty set is rejected, since it also stands for a slice holding a fraction.
        // Example: values {1, 2, 3} give 3 and true; a slice containing 0.5 gives 0 and false.
        return values >= 1 && values < 100;
      }
      return false;
    }
  } // namespace Fiber

  namespace Geometry
  {
    namespace
    {
      // Whether the value is a 32-bit integer, and which.
      bool AsInteger(short value, int &integer)
      {
        // Every short fits an int, so the conversion cannot fail.
        integer = value;
        return true;
      }

      bool AsInteger(float value, int &integer)
      {
        const double v = value;
        // also false for NaN
        if (!(v >= -2147483648.0 && v < 2147483648.0))
          return false;
        // The range is checked first because converting a float outside int's range to int is
        // undefined behaviour. The cast truncates, so comparing back rejects fractions: 2.5
        // becomes 2, and 2.0 differs from 2.5.
        integer = static_cast<int>(v);
        return static_cast<double>(integer) == v;
      }
    } // namespace

    template <typename TPixel>
    QSet<int> IsActuallyIntegers(const itk::Image<TPixel, 3> *image)
    {
      QSet<int> values;
      if (!image)
        return values;
      using ImageType = itk::Image<TPixel, 3>;
      typename ImageType::RegionType slice = image->GetLargestPossibleRegion();
      if (slice.GetNumberOfPixels() == 0)
        return values;
      // Moves to the middle slice along z. Start 0 and size 40 give z = 20; a size of 1 gives the
      // start itself.
      slice.SetIndex(2, slice.GetIndex(2) + static_cast<itk::IndexValueType>(slice.GetSize(2) / 2));
      slice.SetSize(2, 1);

      for (itk::ImageRegionConstIterator<ImageType> it(image, slice); !it.IsAtEnd(); ++it)
      {
        int integer = 0;
        // One non-integral value rejects the whole image: the result is an empty set, not the
        // values found so far.
        if (!AsInteger(it.Get(), integer))
          return {};
        // Zero is the background and is not counted.
        if (integer != 0)
          values.insert(integer);
      }
      return values;
    }

    // The template is defined in this .cpp, so these instantiations are what other files link
    // against for short and float images.
    template QSet<int> IsActuallyIntegers<short>(const itk::Image<short, 3> *);
    template QSet<int> IsActuallyIntegers<float>(const itk::Image<float, 3> *);
  } // namespace Geometry
} // namespace Zelto
