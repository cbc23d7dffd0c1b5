// The density and binary images of a tractogram.
#include "TractDensityImage.h"

#include "itkTractDensityImageFilter.hxx"

#include <mitkImage.h>

#include <iostream>

// Explicit instantiations of the filter for both pixel types, so the .hxx definitions are compiled
// in this file.
template class itk::TractDensityImageFilter<itk::Image<float, 3>>;
template class itk::TractDensityImageFilter<itk::Image<unsigned char, 3>>;

namespace Zelto
{
  namespace Fiber
  {
    // Configures the filter for absolute counts at factor 1, gives it the anatomy's grid when the
    // node holds an image, runs it and returns its output.
    template <typename TPixel>
    itk::SmartPointer<itk::Image<TPixel, 3>> GetTractDensityImage(itk::SmartPointer<mitk::FilteredFiberBundle> bundle,
                                                                  const mitk::DataNode *anatomy, bool binary)
    {
      using ImageType = itk::Image<TPixel, 3>;
      if (!bundle)
        return nullptr;

      auto filter = itk::TractDensityImageFilter<ImageType>::New();
      filter->SetFiberBundle(bundle.GetPointer());
      filter->SetBinaryOutput(binary);
      // Keeps raw counts; without it the filter divides every voxel by the maximum.
      filter->SetOutputAbsoluteValues(true);
      // A factor of 1 keeps the anatomy's voxel size and count unchanged.
      filter->SetUpsamplingFactor(1.0f);

      // An anatomy whose data is not an image is treated as no anatomy, so the grid falls back to
      // the bundle.
      const auto *image = anatomy ? dynamic_cast<const mitk::Image *>(anatomy->GetData()) : nullptr;
      if (image)
      {
        // The anatomy's grid only: its buffer is never allocated.
        auto reference = ImageType::New();
        // The region's start index keeps its default of 0; only the size comes from the anatomy.
        typename ImageType::RegionType region;
        typename ImageType::SizeType size;
        for (int i = 0; i < 3; ++i)
          size[i] = image->GetDimension(i);
        region.SetSize(size);
        reference->SetLargestPossibleRegion(region);
        reference->SetBufferedRegion(region);
        reference->SetRequestedRegion(region);

        const mitk::BaseGeometry *geometry = image->GetGeometry();
        const mitk::Vector3D spacing = geometry->GetSpacing();
        const mitk::Point3D origin = geometry->GetOrigin();
        typename ImageType::SpacingType itkSpacing;
        typename ImageType::PointType itkOrigin;
        typename ImageType::DirectionType direction;
        for (unsigned int i = 0; i < 3; ++i)
        {
          itkSpacing[i] = spacing[i];
          itkOrigin[i] = origin[i];
          // A geometry column holds spacing times direction, so dividing by the spacing leaves the
          // unit direction: column (0, 0, 2) with spacing 2 gives (0, 0, 1).
          const mitk::Vector3D column = geometry->GetMatrixColumn(i);
          for (unsigned int r = 0; r < 3; ++r)
            direction[r][i] = column[r] / spacing[i];
        }
        reference->SetSpacing(itkSpacing);
        reference->SetOrigin(itkOrigin);
        reference->SetDirection(direction);
        // Both calls are needed, because the filter uses the image's grid only when the flag is
        // set and an image is given.
        filter->SetInputImage(reference);
        filter->SetUseImageGeometry(true);
      }

      std::cout << "Fibers::GetTractDensityImage: fibers=" << bundle->GetNumFibers()
                << ", points=" << bundle->GetNumberOfPoints() << "\n";
      try
      {
        // This covers the filter's own errors too, such as an oversized grid, which yield null
        // here instead of reaching the caller.
        filter->Update();
      }
      catch (const itk::ExceptionObject &e)
      {
        std::cerr << "Fibers::GetTractDensityImage: ITK exception: " << e.GetDescription() << "\n";
        return nullptr;
      }
      // The returned smart pointer keeps the image alive after the filter goes out of scope.
      return filter->GetOutput();
    }

    // These match the extern declarations in the header, so other files link against these two
    // versions.
    template itk::SmartPointer<itk::Image<float, 3>> GetTractDensityImage<float>(
      itk::SmartPointer<mitk::FilteredFiberBundle>, const mitk::DataNode *, bool);
    template itk::SmartPointer<itk::Image<unsigned char, 3>> GetTractDensityImage<unsigned char>(
      itk::SmartPointer<mitk::FilteredFiberBundle>, const mitk::DataNode *, bool);
  } // namespace Fiber
} // namespace Zelto
