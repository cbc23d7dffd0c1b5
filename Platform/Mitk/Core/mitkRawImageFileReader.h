#pragma once
// Reads raw pixels (.raw) as an image, described entirely by the reader's options
// (mitkIOConstants.h): PIXEL_TYPE (char, short, int, float or double), DIMENSION (2 to 4), SIZE_X,
// SIZE_Y, SIZE_Z (dimension 3 and up; when given for dimension 2 it must be 1), SIZE_T
// (dimension 4) and ENDIANNESS. Numbers may come as any arithmetic type but must hold whole
// values; every size is 1 to 2^31 - 1.
//
// The pixel block is the last size x * size y * size z * size t * bytes-per-pixel bytes of the
// file, so whatever precedes it (a header of another format) is skipped. The image has spacing
// 1, origin 0 and identity directions.
//
// A reader of this kind is registered as a service for the raw mime type on first use of the
// file registries; readers of formats that wrap raw pixels reach it there by the name "*.raw".

#include "mitkAbstractFileReader.h"

namespace mitk
{
  class RawImageFileReader : public AbstractFileReader
  {
  public:
    RawImageFileReader();
    RawImageFileReader *Clone() const override { return new RawImageFileReader(*this); }

  protected:
    RawImageFileReader(const RawImageFileReader &other) = default;

    // One image. Throws mitk::Exception naming the file for a missing or unusable option, for a
    // file that cannot be opened or is shorter than the pixel block, and for a failed read.
    std::vector<itk::SmartPointer<BaseData>> DoRead() override;
  };
} // namespace mitk
