/*
 * Turns pixel-type enums into ITK's names and compares pixel types. All three name functions
 * delegate to itk::ImageIOBase, and equality requires all four fields to match.
 */
#include "mitkPixelType.h"

#include <itkImageIOBase.h>

namespace mitk
{
  PixelType::PixelType(itk::IOComponentEnum componentType,
                       itk::IOPixelEnum pixelType,
                       std::size_t bytesPerComponent,
                       unsigned int numberOfComponents)
    : m_ComponentType(componentType),
      m_PixelType(pixelType),
      m_BytesPerComponent(bytesPerComponent),
      m_NumberOfComponents(numberOfComponents)
  {
  }

  std::string PixelType::GetComponentTypeAsString() const
  {
    return itk::ImageIOBase::GetComponentTypeAsString(m_ComponentType);
  }

  std::string PixelType::GetPixelTypeAsString() const { return itk::ImageIOBase::GetPixelTypeAsString(m_PixelType); }

  std::string PixelType::GetTypeAsString() const
  {
    // For example, an RGB pixel of unsigned char gives "rgb (unsigned_char)".
    return GetPixelTypeAsString() + " (" + GetComponentTypeAsString() + ")";
  }

  bool PixelType::operator==(const PixelType &other) const
  {
    // Byte size is compared as well, so two types with the same enums but different component
    // widths are not equal.
    return m_ComponentType == other.m_ComponentType && m_PixelType == other.m_PixelType &&
           m_BytesPerComponent == other.m_BytesPerComponent && m_NumberOfComponents == other.m_NumberOfComponents;
  }
} // namespace mitk
