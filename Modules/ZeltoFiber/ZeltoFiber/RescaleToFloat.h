#pragma once
// Maps an image of any scalar pixel type linearly onto float values from 0 to 1: its smallest
// value becomes 0 and its largest 1. An image of one value has no range to map: it becomes 1
// everywhere when that value is not 0 (a mask that holds everything), else 0.

#include <itkImage.h>
#include <itkMath.h>
#include <itkRescaleIntensityImageFilter.h>

namespace Zelto
{
  namespace Common
  {
    // `output` becomes a new float image on the grid of `input`.
    template <typename T, unsigned int N>
    void RescaleToFloat(itk::Image<T, N> *input, typename itk::Image<float, N>::Pointer &output)
    {
      using FilterType = itk::RescaleIntensityImageFilter<itk::Image<T, N>, itk::Image<float, N>>;
      auto filter = FilterType::New();
      filter->SetInput(input);
      filter->SetOutputMinimum(0.0f);
      filter->SetOutputMaximum(1.0f);
      filter->Update();
      output = filter->GetOutput();
      output->DisconnectPipeline();
      // the filter maps a single value to 0 whatever it is
      const T smallest = filter->GetInputMinimum();
      if (!itk::Math::NotAlmostEquals(smallest, filter->GetInputMaximum()))
        output->FillBuffer(smallest != T(0) ? 1.0f : 0.0f);
    }
  } // namespace Common
} // namespace Zelto
