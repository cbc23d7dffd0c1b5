// Fuzz target: one input read by the RGB NIfTI reader, as .nii, or as .nii.gz when the bytes are
// gzip. The reader's confidence is asked first, as the framework does; whatever it returns, the
// read must end in a refusal (mitk::Exception), an empty result, or one 3D RGB image whose voxel
// buffer is there. Anything else aborts with a message.

#include <RGBNiftiFileReader.h>
#include <mitkException.h>
#include <mitkImage.h>
#include <mitkLog.h>

#include "FuzzSupport.h"

#include <itkRGBPixel.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace
{
  namespace fs = std::filesystem;

  using Zelto::Fuzz::Finding;

  struct Context
  {
    Zelto::Fuzz::TemporaryFolder folder{"zelto-fuzz-rgbnifti"};
    Zelto::IO::RGBNiftiFileReader reader;

    Context()
    {
      mitk::SetLogSink([](const mitk::LogMessage &) {});
    }
  };
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  static Context context;
  const bool gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
  const std::string path = (context.folder.Path() / (gzip ? "input.nii.gz" : "input.nii")).string();
  fs::remove(context.folder.Path() / "input.nii");
  fs::remove(context.folder.Path() / "input.nii.gz");
  Zelto::Fuzz::WriteInput(path, data, size);

  context.reader.SetInput(path);
  try
  {
    context.reader.GetConfidenceLevel();
    const auto read = context.reader.Read();
    if (read.empty())
      return 0;
    if (read.size() != 1)
      Finding("the reader gave more than one object");
    const auto *image = dynamic_cast<const mitk::Image *>(read.front().GetPointer());
    if (!image || image->GetDimension() != 3 || !image->GetData() ||
        image->GetPixelType() != mitk::MakePixelType<itk::RGBPixel<unsigned char>>())
      Finding("the reader gave something other than a 3D RGB image");
  }
  catch (const mitk::Exception &)
  {
  }
  catch (const std::exception &error)
  {
    Finding(std::string("the reader threw something other than mitk::Exception: ") + error.what());
  }
  return 0;
}
