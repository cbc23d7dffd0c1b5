// Fuzz target: one input read as an FDF image. The read must end in a refusal (mitk::Exception)
// or one image of 2 to 4 dimensions whose pixels the input holds and whose placement is finite
// and invertible. Anything else aborts with a message.

#include <FDFReader.h>

#include "FuzzImageChecks.h"
#include "FuzzSupport.h"

#include <mitkLog.h>

#include <cstdint>
#include <string>

namespace
{
  struct Context
  {
    Zelto::Fuzz::TemporaryFolder folder{"zelto-fuzz-fdf"};
    Zelto::IO::FDFReader reader;

    Context()
    {
      // The reader's messages are expected; keep the output to findings.
      mitk::SetLogSink([](const mitk::LogMessage &) {});
    }
  };
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  static Context context;
  const std::string path = (context.folder.Path() / "input.fdf").string();
  Zelto::Fuzz::WriteInput(path, data, size);
  context.reader.SetInput(path);
  Zelto::Fuzz::CheckImageRead(context.reader, size, false);
  return 0;
}
