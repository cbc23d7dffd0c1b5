#pragma once
// Image files through ITK's image IO: NIfTI (.nii, .nii.gz; ReadImage also takes .hdr/.img pairs
// and Analyze 7.5), NRRD (.nrrd, .nhdr) and MetaImage (.mha, .mhd). Images of dimension 2 to 4
// (a 1D file reads as a 2D image one voxel high) with scalar pixels, or RGB/RGBA pixels of
// unsigned char. 64-bit integer files read as long / unsigned long. World coordinates are ITK's
// (LPS): NIfTI's RAS orientation is converted by ITK, from a header mended where ITK would place
// the image otherwise than nibabel does. A 2D image that lies outside the plane z = 0 (a coronal
// slice) is read, and written, as the one slice of a 3D image.
//
// For each of these mime types one ItkImageReader and one ItkImageWriter are registered as
// services, on first use of the file registries or by RegisterServices().

#include "mitkAbstractFileReader.h"
#include "mitkAbstractFileWriter.h"
#include "mitkImage.h"

#include <string>

namespace itk
{
  class ImageIOBase;
}

namespace mitk
{
  class ItkImageIO
  {
  public:
    ItkImageIO() = delete;

    // Ranking of the image readers and writers.
    static constexpr int RANKING = 0;

    // Registers ITK's NIfTI, NRRD and MetaImage IO factories and the image readers and writers,
    // once; later calls do nothing.
    static void RegisterServices();

    // The ITK image IO for the file with its header read and checked: dimension 1 to 4, sizes
    // above zero, finite positive voxel sizes, finite origin, finite invertible directions, a
    // pixel type mitk::Image holds, and room in the file for the voxel data the header promises
    // (compressed data must be able to inflate to it). A NIfTI header is checked before ITK reads
    // it: orientation values in use finite and within 1e6 mm, an sform in use with axes at right
    // angles, a voxel offset nifti can take (a single file's behind its header).
    // Voxel data spread over several files (NRRD and MetaImage lists and patterns) is not
    // supported. Throws mitk::Exception naming the file otherwise, or when no ITK image IO reads
    // the file; NIfTI is read only from the file named (or an .img file's header), never from a
    // neighbour nifti would look for.
    static itk::SmartPointer<itk::ImageIOBase> ReadImageInformation(const std::string &path);

    // Reads an image with the pixel type of the file, after ReadImageInformation's checks and
    // counting compressed voxel data (inflating it once) so that a file cut short is refused
    // before ITK allocates the image. Throws mitk::Exception naming the file.
    static Image::Pointer ReadImage(const std::string &path);

    // Writes an initialized image, with its geometry; the format follows the extension. Throws
    // mitk::Exception naming the file.
    static void WriteImage(const Image *image, const std::string &path);

    // Whether axes that step by `columns` (column c the world vector of one voxel along axis c) are
    // at right angles, to within what a header's floats hold: what an image file placed by a
    // rotation and voxel sizes can hold. False when a column has no length.
    static bool AxesAtRightAngles(const double columns[3][3]);

    // Why a grid read (one voxel's steps `columns` as above, and the origin, in millimetres) could not
    // be written into an image file and read again; empty when it can: voxel sizes finite, of at
    // least the smallest a header's float holds and at most 1e6 mm, an origin finite and within
    // 1e6 mm, axes at right angles.
    static std::string GridProblem(const double columns[3][3], const double origin[3]);
  };

  class ItkImageReader : public AbstractFileReader
  {
  public:
    explicit ItkImageReader(const CustomMimeType &mimeType);
    ItkImageReader *Clone() const override { return new ItkImageReader(*this); }

  protected:
    ItkImageReader(const ItkImageReader &other) = default;
    std::vector<itk::SmartPointer<BaseData>> DoRead() override;
  };

  class ItkImageWriter : public AbstractFileWriter
  {
  public:
    explicit ItkImageWriter(const CustomMimeType &mimeType);
    ItkImageWriter *Clone() const override { return new ItkImageWriter(*this); }

    // Supported for any initialized, non-empty mitk::Image (subclasses included).
    ConfidenceLevel GetConfidenceLevel() const override;
    void Write() override;

  protected:
    ItkImageWriter(const ItkImageWriter &other) = default;
  };
} // namespace mitk
