/*
 * Describes an image's pixel type as a value holding four fields: component enum, pixel kind,
 * bytes per component and component count. MakePixelType derives these at compile time.
 * PixelTraits maps the pixel type to its kind, component type and count, and ComponentTypeOf maps
 * the component type to ITK's enum. An itk::Image argument stands for its pixel type. A
 * default-constructed PixelType is unknown, with size zero.
 */
#pragma once
// The type of an image's pixels: component type, pixel kind (scalar, rgb, vector ...), number of
// components and bytes per component. Names follow ITK's image IO ("unsigned_char", "rgb").

#include <itkCommonEnums.h>
#include <itkCovariantVector.h>
#include <itkRGBAPixel.h>
#include <itkRGBPixel.h>
#include <itkVector.h>

#include <cstddef>
#include <string>
#include <type_traits>

namespace itk
{
  // A forward declaration, enough for the PixelTraits specialisation, which never needs the
  // complete image type.
  template <typename TPixel, unsigned int VImageDimension>
  class Image;
}

namespace mitk
{
  class PixelType
  {
  public:
    // An unknown type with no components.
    PixelType() = default;
    // The arguments are stored unchecked, so nothing ties the byte size to the component enum.
    PixelType(itk::IOComponentEnum componentType,
              itk::IOPixelEnum pixelType,
              std::size_t bytesPerComponent,
              unsigned int numberOfComponents);

    itk::IOComponentEnum GetComponentType() const { return m_ComponentType; }
    itk::IOPixelEnum GetPixelType() const { return m_PixelType; }
    unsigned int GetNumberOfComponents() const { return m_NumberOfComponents; }
    // Bytes per pixel (all components).
    std::size_t GetSize() const { return m_BytesPerComponent * m_NumberOfComponents; }
    // Bits per pixel (all components).
    std::size_t GetBpe() const { return GetSize() * 8; }
    // This is per component. GetBpe covers all components.
    std::size_t GetBitsPerComponent() const { return m_BytesPerComponent * 8; }

    // "unsigned_char", "short", "float" ...
    std::string GetComponentTypeAsString() const;
    // "scalar", "rgb", "rgba", "vector" ...
    std::string GetPixelTypeAsString() const;
    // Pixel kind, then component type in brackets: "scalar (short)", "rgb (unsigned_char)".
    std::string GetTypeAsString() const;

    bool operator==(const PixelType &other) const;
    bool operator!=(const PixelType &other) const { return !(*this == other); }

  private:
    // These defaults give an unknown type whose GetSize and GetBpe are zero.
    itk::IOComponentEnum m_ComponentType = itk::IOComponentEnum::UNKNOWNCOMPONENTTYPE;
    itk::IOPixelEnum m_PixelType = itk::IOPixelEnum::UNKNOWNPIXELTYPE;
    std::size_t m_BytesPerComponent = 0;
    unsigned int m_NumberOfComponents = 0;
  };

  namespace detail
  {
    // Cv-qualifiers are stripped first, so const float maps like float. Plain char and signed char
    // both map to CHAR. Any type not listed, bool included, maps to UNKNOWNCOMPONENTTYPE.
    template <class T>
    constexpr itk::IOComponentEnum ComponentTypeOf()
    {
      using C = std::remove_cv_t<T>;
      if constexpr (std::is_same_v<C, unsigned char>)
        return itk::IOComponentEnum::UCHAR;
      else if constexpr (std::is_same_v<C, char> || std::is_same_v<C, signed char>)
        return itk::IOComponentEnum::CHAR;
      else if constexpr (std::is_same_v<C, unsigned short>)
        return itk::IOComponentEnum::USHORT;
      else if constexpr (std::is_same_v<C, short>)
        return itk::IOComponentEnum::SHORT;
      else if constexpr (std::is_same_v<C, unsigned int>)
        return itk::IOComponentEnum::UINT;
      else if constexpr (std::is_same_v<C, int>)
        return itk::IOComponentEnum::INT;
      else if constexpr (std::is_same_v<C, unsigned long>)
        return itk::IOComponentEnum::ULONG;
      else if constexpr (std::is_same_v<C, long>)
        return itk::IOComponentEnum::LONG;
      else if constexpr (std::is_same_v<C, unsigned long long>)
        return itk::IOComponentEnum::ULONGLONG;
      else if constexpr (std::is_same_v<C, long long>)
        return itk::IOComponentEnum::LONGLONG;
      else if constexpr (std::is_same_v<C, float>)
        return itk::IOComponentEnum::FLOAT;
      else if constexpr (std::is_same_v<C, double>)
        return itk::IOComponentEnum::DOUBLE;
      else if constexpr (std::is_same_v<C, long double>)
        return itk::IOComponentEnum::LDOUBLE;
      else
        return itk::IOComponentEnum::UNKNOWNCOMPONENTTYPE;
    }

    // Pixel kind and component count of a pixel type; scalars unless specialised.
    template <class T>
    struct PixelTraits
    {
      using ComponentType = T;
      static constexpr itk::IOPixelEnum Kind = itk::IOPixelEnum::SCALAR;
      static constexpr unsigned int Components = 1;
    };
    template <class T>
    struct PixelTraits<itk::RGBPixel<T>>
    {
      using ComponentType = T;
      static constexpr itk::IOPixelEnum Kind = itk::IOPixelEnum::RGB;
      static constexpr unsigned int Components = 3;
    };
    template <class T>
    struct PixelTraits<itk::RGBAPixel<T>>
    {
      using ComponentType = T;
      static constexpr itk::IOPixelEnum Kind = itk::IOPixelEnum::RGBA;
      static constexpr unsigned int Components = 4;
    };
    template <class T, unsigned int N>
    struct PixelTraits<itk::Vector<T, N>>
    {
      using ComponentType = T;
      static constexpr itk::IOPixelEnum Kind = itk::IOPixelEnum::VECTOR;
      // The count comes from the template argument. For example, itk::Vector<float, 3> has 3
      // components of 4 bytes, so GetSize is 12.
      static constexpr unsigned int Components = N;
    };
    template <class T, unsigned int N>
    struct PixelTraits<itk::CovariantVector<T, N>>
    {
      using ComponentType = T;
      static constexpr itk::IOPixelEnum Kind = itk::IOPixelEnum::COVARIANTVECTOR;
      static constexpr unsigned int Components = N;
    };
    // An image type stands for its pixel type.
    template <class T, unsigned int D>
    struct PixelTraits<itk::Image<T, D>> : PixelTraits<T>
    {
    };
  } // namespace detail

  template <class T>
  PixelType MakeScalarPixelType()
  {
    static_assert(std::is_arithmetic_v<T>, "a scalar pixel type needs an arithmetic type");
    // There is always a single component of sizeof(T) bytes.
    return PixelType(detail::ComponentTypeOf<T>(), itk::IOPixelEnum::SCALAR, sizeof(T), 1);
  }

  // For scalars, itk::RGBPixel<T>, itk::RGBAPixel<T>, itk::Vector<T, N>, itk::CovariantVector<T, N>
  // and itk::Image<TPixel, D> (the image's pixel type).
  template <class TPixel>
  PixelType MakePixelType()
  {
    using Traits = detail::PixelTraits<TPixel>;
    using Component = typename Traits::ComponentType;
    // Pixel types without a trait fall back to the scalar case, so a class type fails here at
    // compile time.
    static_assert(std::is_arithmetic_v<Component>, "unsupported pixel type");
    // For example, itk::Image<itk::RGBPixel<unsigned char>, 3> gives UCHAR, RGB, 1 byte and 3
    // components.
    return PixelType(detail::ComponentTypeOf<Component>(), Traits::Kind, sizeof(Component), Traits::Components);
  }
} // namespace mitk
