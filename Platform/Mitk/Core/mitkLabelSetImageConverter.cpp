/*
 * Turns a plain image of label values into a multi-label segmentation, and turns a segmentation
 * back into a plain image. Both directions visit the input as an ITK image of its own scalar pixel
 * type and dimension. Each builds a new ITK image with the same information and buffered region,
 * so the result never shares voxels with the input. The forward direction also checks every voxel,
 * records which values occur and makes one label for each non-zero value.
 */
#include "mitkLabelSetImageConverter.h"

#include "mitkException.h"
#include "mitkImageAccessByItk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace mitk
{
  namespace
  {
    // Colours handed out to new labels in turn, by label value.
    Color LabelColor(Label::PixelType value)
    {
      // Twelve colours, reused in turn as the label value grows.
      static const std::array<std::array<float, 3>, 12> palette = {{{1.0f, 0.0f, 0.0f},
                                                                    {0.0f, 1.0f, 0.0f},
                                                                    {0.0f, 0.0f, 1.0f},
                                                                    {1.0f, 1.0f, 0.0f},
                                                                    {0.0f, 1.0f, 1.0f},
                                                                    {1.0f, 0.0f, 1.0f},
                                                                    {1.0f, 0.5f, 0.0f},
                                                                    {0.5f, 0.0f, 1.0f},
                                                                    {0.0f, 0.5f, 0.25f},
                                                                    {1.0f, 0.5f, 0.75f},
                                                                    {0.5f, 0.75f, 1.0f},
                                                                    {0.6f, 0.4f, 0.2f}}};
      // Value 1 takes the first entry, and value 13 wraps around to the first entry again.
      const auto &rgb = palette[(value - 1u) % palette.size()];
      return MakeColor(rgb[0], rgb[1], rgb[2]);
    }

    template <class TPixel>
    bool IsLabelValue(TPixel value)
    {
      // Floating values must be finite whole numbers from 0 to 65535, so 2.5, -1.0 and NaN are
      // rejected. Signed integers must also not be negative, and unsigned ones only need to stay
      // under the upper limit.
      if constexpr (std::is_floating_point_v<TPixel>)
        return std::isfinite(value) && value >= 0 &&
               value <= static_cast<TPixel>(std::numeric_limits<Label::PixelType>::max()) &&
               std::floor(value) == value;
      else if constexpr (std::is_signed_v<TPixel>)
        return value >= 0 && static_cast<long long>(value) <= std::numeric_limits<Label::PixelType>::max();
      else
        return static_cast<unsigned long long>(value) <= std::numeric_limits<Label::PixelType>::max();
    }
  } // namespace

  LabelSetImage::Pointer ConvertImageToLabelSetImage(const Image *image)
  {
    if (!image)
      mitkThrow() << "ConvertImageToLabelSetImage: no image";
    if (!image->IsInitialized())
      mitkThrow() << "ConvertImageToLabelSetImage: the image is not initialized";

    auto result = LabelSetImage::New();
    // One flag for each possible label value (65536 of them) is set when that value occurs, so the
    // labels can be made afterwards in ascending order.
    std::vector<bool> present(std::size_t{std::numeric_limits<Label::PixelType>::max()} + 1, false);
    detail::AccessImage<detail::AccessScalarPixelTypes, 2, 3, 4>(
      image,
      [&](auto *input)
      {
        using InputImageType = std::remove_pointer_t<decltype(input)>;
        using OutputImageType = itk::Image<Label::PixelType, InputImageType::ImageDimension>;
        auto output = OutputImageType::New();
        // The output takes the input's spacing, origin, direction and region, so voxel i in both
        // buffers is the same place.
        output->CopyInformation(input);
        output->SetRegions(input->GetBufferedRegion());
        output->Allocate();
        const auto count = input->GetBufferedRegion().GetNumberOfPixels();
        const auto *in = input->GetBufferPointer();
        auto *out = output->GetBufferPointer();
        for (itk::SizeValueType i = 0; i < count; ++i)
        {
          // A bad voxel throws at once, before result holds any image. The unary plus prints char
          // pixels as numbers.
          if (!IsLabelValue(in[i]))
            mitkThrow() << "ConvertImageToLabelSetImage: the voxel value " << +in[i]
                        << " is no label value (a whole number from 0 to "
                        << std::numeric_limits<Label::PixelType>::max() << ")";
          out[i] = static_cast<Label::PixelType>(in[i]);
          present[out[i]] = true;
        }
        result->InitializeByItkImage(output);
      });

    // The loop starts at 1 because 0 marks unlabelled voxels and AddLabel throws for it. For
    // example, voxels {0, 3, 3, 7} give the labels "Label 3" and "Label 7".
    for (std::size_t value = 1; value < present.size(); ++value)
    {
      if (!present[value])
        continue;
      const auto labelValue = static_cast<Label::PixelType>(value);
      result->AddLabel(Label(labelValue, "Label " + std::to_string(value), LabelColor(labelValue)));
    }
    return result;
  }

  Image::Pointer ConvertLabelSetImageToImage(const LabelSetImage *labelSetImage)
  {
    if (!labelSetImage)
      mitkThrow() << "ConvertLabelSetImageToImage: no multi-label segmentation";
    if (!labelSetImage->IsInitialized())
      mitkThrow() << "ConvertLabelSetImageToImage: the multi-label segmentation holds no image";

    auto result = Image::New();
    detail::AccessImage<detail::AccessScalarPixelTypes, 2, 3, 4>(
      labelSetImage,
      [&](auto *input)
      {
        using ImageType = std::remove_pointer_t<decltype(input)>;
        // The voxels are copied into a fresh buffer, so changing the returned image leaves the
        // segmentation as it was. The labels' names and colours are not carried over.
        auto copy = ImageType::New();
        copy->CopyInformation(input);
        copy->SetRegions(input->GetBufferedRegion());
        copy->Allocate();
        const auto count = input->GetBufferedRegion().GetNumberOfPixels();
        std::copy(input->GetBufferPointer(), input->GetBufferPointer() + count, copy->GetBufferPointer());
        result->InitializeByItkImage(copy);
      });
    return result;
  }
} // namespace mitk
