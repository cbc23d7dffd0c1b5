// Fuzz target: one input read as a VFF image. The read must end in a refusal (mitk::Exception),
// an empty result (a header number that does not convert), or one image of 2 to 4 dimensions
// whose pixels the input holds and whose placement is finite and invertible. Anything else aborts
// with a message.

#include <VFFReader.h>

#include "FuzzImageChecks.h"
#include "FuzzSupport.h"

#include <mitkLog.h>

#include <cstdint>
#include <string>

namespace
{
  struct Context
  {
    Zelto::Fuzz::TemporaryFolder folder{"zelto-fuzz-vff"};
    Zelto::IO::VFFReader reader;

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
  const std::string path = (context.folder.Path() / "input.vff").string();
  Zelto::Fuzz::WriteInput(path, data, size);
  context.reader.SetInput(path);
  Zelto::Fuzz::CheckImageRead(context.reader, size, true);
  return 0;
}
