// Fuzz target: one input read by the RGB NIfTI reader, as .nii, or as .nii.gz when the bytes are
// gzip. The reader's confidence is asked first, as the framework does; whatever it returns, the
// read must end in a refusal (mitk::Exception), an empty result, or one 3D RGB image whose voxel
// buffer is there. Anything else aborts with a message.

#include <RGBNiftiFileReader.h>
#include <mitkException.h>
#include <mitkImage.h>
#include <mitkLog.h>

#include <itkRGBPixel.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
  namespace fs = std::filesystem;

  [[noreturn]] void Finding(const std::string &what)
  {
    std::fprintf(stderr, "FUZZ FINDING: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
  }

  struct Context
  {
    fs::path folder;
    Zelto::IO::RGBNiftiFileReader reader;

    Context()
    {
      std::string pattern = (fs::temp_directory_path() / "zelto-fuzz-rgbnifti-XXXXXX").string();
      if (!mkdtemp(pattern.data()))
        Finding("cannot make a temporary folder");
      folder = pattern;
      mitk::SetLogSink([](const mitk::LogMessage &) {});
    }
    ~Context()
    {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  };
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  static Context context;
  const bool gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
  const std::string path = (context.folder / (gzip ? "input.nii.gz" : "input.nii")).string();
  fs::remove(context.folder / "input.nii");
  fs::remove(context.folder / "input.nii.gz");
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    if (!file)
      Finding("cannot write the input file");
  }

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
