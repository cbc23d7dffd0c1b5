#pragma once
// What every file-reader fuzz target does with one input: the bytes become a file with the
// format's extension, mitk::IOUtil::Load reads it, and whatever it read is saved in the same format
// (the image readers' targets save as NIfTI) and loaded again. A refusal (mitk::Exception) is a fine outcome for the input; any other
// exception, a failed reload of what was saved, or a reload that differs in kind or size aborts
// the process with a message, so the fuzzer or the replay program reports it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace mitk
{
  class BaseData;
}

namespace Zelto::Fuzz
{
  enum class Format
  {
    Trk,       // TrackVis .trk
    Tck,       // MRtrix .tck
    VtkFibers, // VTK poly data .fib
    Nifti,     // .nii, or .nii.gz when the bytes are gzip
    PeakImage, // a NIfTI file meant to hold peaks (seeded with peak images)
    Surface,   // VTK XML poly data .vtp
  };

  int LoadSaveReload(Format format, const std::uint8_t *data, std::size_t size);

  // Saves what was read as the file `saved` (its format by the extension) and loads it again. A
  // refused save is a fine outcome where `mayBeRefused` (no writer of the format may take the
  // object); a save that does not load again, or that loads as another kind or size of object,
  // or as an image in another place, aborts the process with a message.
  void SaveAndReload(const mitk::BaseData &read, const std::string &saved, bool mayBeRefused);
} // namespace Zelto::Fuzz
