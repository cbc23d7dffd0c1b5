// Fuzz target: one input read as a VTK XML poly data surface (.vtp) file (see FuzzLoad.h).

#include "FuzzLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  return Zelto::Fuzz::LoadSaveReload(Zelto::Fuzz::Format::Surface, data, size);
}
