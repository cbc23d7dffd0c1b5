#pragma once
// Writes an image as a DICOM file (.dcm) through ITK's GDCM image IO, marked as an MR image
// (SOP Class UID 1.2.840.10008.5.1.4.1.1.4; GDCM stores a volume of several slices as its
// multi-frame form), uncompressed. Images of dimension 2 or 3 with integer pixels of at most 32
// bits and one component (grey values) or three components (RGB) are written; others are refused
// before anything is written. A left-handed volume is written from its last slice to its first,
// so that every voxel keeps its world position. The file replaced stays whole until the new one
// is written in full.

#include <mitkAbstractFileWriter.h>

namespace Zelto
{
  namespace IO
  {
    class DicomWriter : public mitk::AbstractFileWriter
    {
    public:
      // Registers itself as a writer service of the module "ZeltoIO".
      DicomWriter();
      // Copies the settings; registers nothing.
      DicomWriter(const DicomWriter &other);
      ~DicomWriter() override;

      DicomWriter *Clone() const override;

      // Supported for every initialized image (subclasses included).
      ConfidenceLevel GetConfidenceLevel() const override;

      // Throws mitk::Exception with a clear message for an image of more than three dimensions,
      // floating-point pixels (DICOM stores integers; no stored type is set), integers of 64 bits, a number of
      // components other than 1 or 3, more than 65535 columns or rows (DICOM's limit), or an
      // output location no image IO writes; errors of the image IO pass through.
      void Write() override;
    };
  } // namespace IO
} // namespace Zelto
