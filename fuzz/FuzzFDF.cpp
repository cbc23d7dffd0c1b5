// Fuzz target: one input read as an FDF image. The read must end in a refusal (mitk::Exception)
// or one image of 2 to 4 dimensions whose pixels the input holds and whose placement is finite
// and invertible, which saves as NIfTI and loads again alike, in its place. Anything else aborts
// with a message.

#include <FDFReader.h>

#include "FuzzImageChecks.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  Zelto::Fuzz::FuzzImageReader<Zelto::IO::FDFReader>("zelto-fuzz-fdf", "input.fdf", data, size, false);
  return 0;
}
