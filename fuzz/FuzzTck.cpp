// Fuzz target: one input read as a MRtrix .tck file (see FuzzLoad.h).

#include "FuzzLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  return Zelto::Fuzz::LoadSaveReload(Zelto::Fuzz::Format::Tck, data, size);
}
