// Fuzz target: one input read as a VFF image. The read must end in a refusal (mitk::Exception),
// an empty result (a header number that does not convert), or one image of 2 to 4 dimensions
// whose pixels the input holds and whose placement is finite and invertible, which saves as NIfTI
// and loads again alike, in its place. Anything else aborts with a message.

#include <VFFReader.h>

#include "FuzzImageChecks.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  Zelto::Fuzz::FuzzImageReader<Zelto::IO::VFFReader>("zelto-fuzz-vff", "input.vff", data, size, true);
  return 0;
}
