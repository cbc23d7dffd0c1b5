#pragma once
// Maps an image of any scalar pixel type linearly onto float values from 0 to 1: its smallest
// value becomes 0 and its largest 1.

#include <itkImage.h>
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
    }
  } // namespace Common
} // namespace Zelto
