#pragma once
// Reads a 4D NIfTI file of unsigned 8-bit values with three or more volumes as one 3D RGB image:
// volumes 0, 1 and 2 are red, green and blue; the image is placed like the first volume. The
// reader takes only files with exactly three volumes (ranking 1000 over the ordinary NIfTI
// reader); every other NIfTI file is left to that reader.

#include <mitkAbstractFileReader.h>

namespace Zelto
{
  namespace IO
  {
    class RGBNiftiFileReader : public mitk::AbstractFileReader
    {
    public:
      // Registers itself as a reader service of the module "ZeltoIO".
      RGBNiftiFileReader();
      // Copies the settings; registers nothing.
      RGBNiftiFileReader(const RGBNiftiFileReader &other);
      ~RGBNiftiFileReader() override;

      RGBNiftiFileReader *Clone() const override;

      // Supported for a readable 4D unsigned-char NIfTI file with exactly three volumes;
      // Unsupported for anything else.
      ConfidenceLevel GetConfidenceLevel() const override;

    protected:
      // The RGB image, with "binary" = false in its own property list. Empty, with an error
      // logged, for an empty location or a file that cannot be read; throws mitk::Exception "Not
      // an RGB NIfTI ..." for a file that is not 4D, not of unsigned 8-bit values or holds fewer
      // than three volumes (checked before the voxels are read).
      std::vector<itk::SmartPointer<mitk::BaseData>> DoRead() override;
    };
  } // namespace IO
} // namespace Zelto
