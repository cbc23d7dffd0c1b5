#pragma once
// Typed access to the ITK image behind a mitk::Image. Each macro calls a function (usually a
// template whose arguments are deduced) with itk::Image<TPixel, VDim>* as first argument, for the
// pixel type and dimension the image has:
//
//   template <typename TPixel, unsigned int VDim>
//   void Threshold(itk::Image<TPixel, VDim> *image, double level, Result &result);
//
//   AccessByItk_n(mitkImage, Threshold, (0.5, result));
//
// Pixel types: int, unsigned int, short, unsigned short, char, unsigned char, double, float.
// The image may be mitk::Image*, const mitk::Image* or a smart pointer to either; a const image
// still hands out a non-const ITK image. The function may name a member function when used inside
// a member. A null or uninitialized image, a dimension or pixel type not in the lists throw
// mitk::AccessByItkException. Each macro is one bracketed expression, so it can be an argument of
// another macro.

#include "mitkAccessByItkException.h"
#include "mitkImage.h"

#include <itkImage.h>

#include <sstream>
#include <string>
#include <type_traits>

namespace mitk
{
  namespace detail
  {
    template <class... T>
    struct AccessPixelTypes
    {
    };

    using AccessScalarPixelTypes =
      AccessPixelTypes<int, unsigned int, short, unsigned short, char, unsigned char, double, float>;

    // The C++ name of a scalar, as the error messages list them.
    template <class T>
    constexpr const char *CppTypeName()
    {
      if constexpr (std::is_same_v<T, int>)
        return "int";
      else if constexpr (std::is_same_v<T, unsigned int>)
        return "unsigned int";
      else if constexpr (std::is_same_v<T, short>)
        return "short";
      else if constexpr (std::is_same_v<T, unsigned short>)
        return "unsigned short";
      else if constexpr (std::is_same_v<T, char>)
        return "char";
      else if constexpr (std::is_same_v<T, unsigned char>)
        return "unsigned char";
      else if constexpr (std::is_same_v<T, long>)
        return "long";
      else if constexpr (std::is_same_v<T, unsigned long>)
        return "unsigned long";
      else if constexpr (std::is_same_v<T, double>)
        return "double";
      else if constexpr (std::is_same_v<T, float>)
        return "float";
      else
        return "unknown";
    }

    // "(int, unsigned int, ...)"
    template <class... T>
    std::string PixelTypeListString(AccessPixelTypes<T...>)
    {
      std::string list;
      ((list += (list.empty() ? "" : ", "), list += CppTypeName<T>()), ...);
      return "(" + list + ")";
    }

    // "(2, 3)"
    template <unsigned int... VDims>
    std::string DimensionListString()
    {
      std::ostringstream list;
      list << "(";
      bool first = true;
      ((list << (first ? "" : ", ") << VDims, first = false), ...);
      list << ")";
      return list.str();
    }

    // Throws unless the image is there, initialized and of one of the dimensions.
    template <unsigned int... VDims>
    void CheckAccess(const Image *image)
    {
      if (!image)
        mitkThrowException(mitk::AccessByItkException) << "Cannot access a null image";
      if (!image->IsInitialized())
        mitkThrowException(mitk::AccessByItkException) << "Cannot access an image that is not initialized";
      const unsigned int dimension = image->GetDimension();
      if (!((dimension == VDims) || ...))
        mitkThrowException(mitk::AccessByItkException)
          << "Dimension " << dimension << " is not in " << DimensionListString<VDims...>();
    }

    template <unsigned int VDim, class F, class... T>
    bool AccessWithDimension(itk::DataObject *itkImage, const PixelType &type, F &f, AccessPixelTypes<T...>)
    {
      return ((type == MakeScalarPixelType<T>() ? (f(static_cast<itk::Image<T, VDim> *>(itkImage)), true) : false) ||
              ...);
    }

    // Calls f(itk::Image<TPixel, VDim>*) for the image's pixel type among TPixelTypes and its
    // dimension among VDims.
    template <class TPixelTypes, unsigned int... VDims, class F>
    void AccessImage(const Image *image, F &&f)
    {
      CheckAccess<VDims...>(image);
      const unsigned int dimension = image->GetDimension();
      const PixelType type = image->GetPixelType();
      itk::DataObject *itkImage = image->GetItkImage();
      const bool done = ((dimension == VDims && AccessWithDimension<VDims>(itkImage, type, f, TPixelTypes{})) || ...);
      if (!done)
        mitkThrowException(mitk::AccessByItkException)
          << "Pixel type " << type.GetTypeAsString() << " is not in " << PixelTypeListString(TPixelTypes{});
    }
  } // namespace detail
} // namespace mitk

// Expands a bracketed argument list: MITK_PP_ARGS (a, b) gives a, b.
#define MITK_PP_ARGS(...) __VA_ARGS__

// Dimensions 2 and 3.
#define AccessByItk(mitkImage, itkImageTypeFunction)                                           \
  (mitk::detail::AccessImage<mitk::detail::AccessScalarPixelTypes, 2, 3>(                      \
    (mitkImage), [&](auto *_mitkItkImage) { itkImageTypeFunction(_mitkItkImage); }))

#define AccessByItk_n(mitkImage, itkImageTypeFunction, va_tuple)                               \
  (mitk::detail::AccessImage<mitk::detail::AccessScalarPixelTypes, 2, 3>(                      \
    (mitkImage),                                                                               \
    [&](auto *_mitkItkImage) { itkImageTypeFunction(_mitkItkImage, MITK_PP_ARGS va_tuple); }))

// One dimension, a constant.
#define AccessFixedDimensionByItk(mitkImage, itkImageTypeFunction, dimension)                  \
  (mitk::detail::AccessImage<mitk::detail::AccessScalarPixelTypes, (dimension)>(               \
    (mitkImage), [&](auto *_mitkItkImage) { itkImageTypeFunction(_mitkItkImage); }))

#define AccessFixedDimensionByItk_n(mitkImage, itkImageTypeFunction, dimension, va_tuple)      \
  (mitk::detail::AccessImage<mitk::detail::AccessScalarPixelTypes, (dimension)>(               \
    (mitkImage),                                                                               \
    [&](auto *_mitkItkImage) { itkImageTypeFunction(_mitkItkImage, MITK_PP_ARGS va_tuple); }))

// Dimensions 3 and 4.
#define AccessByItk_3D4D(mitkImage, itkImageTypeFunction)                                      \
  (mitk::detail::AccessImage<mitk::detail::AccessScalarPixelTypes, 3, 4>(                      \
    (mitkImage), [&](auto *_mitkItkImage) { itkImageTypeFunction(_mitkItkImage); }))

#define AccessByItk_3D4D_n(mitkImage, itkImageTypeFunction, va_tuple)                          \
  (mitk::detail::AccessImage<mitk::detail::AccessScalarPixelTypes, 3, 4>(                      \
    (mitkImage),                                                                               \
    [&](auto *_mitkItkImage) { itkImageTypeFunction(_mitkItkImage, MITK_PP_ARGS va_tuple); }))
