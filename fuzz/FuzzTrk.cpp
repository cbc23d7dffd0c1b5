// Fuzz target: one input read as a TrackVis .trk file (see FuzzLoad.h).

#include "FuzzLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  return Zelto::Fuzz::LoadSaveReload(Zelto::Fuzz::Format::Trk, data, size);
}
