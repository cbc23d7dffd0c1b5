// Fuzz target: one input read as a peak image (4D NIfTI) file (see FuzzLoad.h).

#include "FuzzLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  return Zelto::Fuzz::LoadSaveReload(Zelto::Fuzz::Format::PeakImage, data, size);
}
