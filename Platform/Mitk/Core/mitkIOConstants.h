#pragma once
// Option names and values understood by the framework's readers, set through
// IFileReader::SetOptions. The raw-image reader (mitkRawImageFileReader.h) reads these.

#include <string>

namespace mitk
{
  struct IOConstants
  {
    // Text: one of the PIXEL_TYPE_* values.
    static std::string PIXEL_TYPE() { return "org.mitk.io.Pixel Type"; }
    static std::string PIXEL_TYPE_CHAR() { return "char"; }
    static std::string PIXEL_TYPE_SHORT() { return "short"; }
    static std::string PIXEL_TYPE_INT() { return "int"; }
    static std::string PIXEL_TYPE_FLOAT() { return "float"; }
    static std::string PIXEL_TYPE_DOUBLE() { return "double"; }

    // Number of image dimensions; a number of any arithmetic type holding a whole value.
    static std::string DIMENSION() { return "org.mitk.io.Dimension"; }
    // Sizes along x, y, z and t; numbers of any arithmetic type holding whole values.
    static std::string SIZE_X() { return "org.mitk.io.Size X"; }
    static std::string SIZE_Y() { return "org.mitk.io.Size Y"; }
    static std::string SIZE_Z() { return "org.mitk.io.Size Z"; }
    static std::string SIZE_T() { return "org.mitk.io.Size t"; }

    // Text: byte order of the pixels, ENDIANNESS_BIG or ENDIANNESS_LITTLE.
    static std::string ENDIANNESS() { return "org.mitk.io.Endianness"; }
    static std::string ENDIANNESS_BIG() { return "Big Endian"; }
    static std::string ENDIANNESS_LITTLE() { return "Little Endian"; }
  };
} // namespace mitk
