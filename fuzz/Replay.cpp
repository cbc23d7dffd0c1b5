// Runs files through a fuzz target without a fuzzing engine: every file named, and every file of
// every folder named (in name order), one after the other. A finding aborts with the file's name
// printed just before it, so the input that caused it is known.
//
//   zelto-fuzz-trk-replay fuzz/corpus/trk crash-1234

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace
{
  namespace fs = std::filesystem;

  bool Replay(const fs::path &path)
  {
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    return true;
  }
} // namespace

int main(int argc, char **argv)
{
  if (argc < 2)
  {
    std::fprintf(stderr, "usage: %s <file or folder>...\n", argv[0]);
    return 2;
  }
  std::size_t count = 0;
  for (int i = 1; i < argc; ++i)
  {
    const fs::path path = argv[i];
    std::vector<fs::path> files;
    if (fs::is_directory(path))
    {
      for (const auto &entry : fs::directory_iterator(path))
        if (entry.is_regular_file())
          files.push_back(entry.path());
      std::sort(files.begin(), files.end());
    }
    else
      files.push_back(path);
    for (const auto &file : files)
    {
      if (!Replay(file))
        return 1;
      ++count;
    }
  }
  if (count == 0)
  {
    std::fprintf(stderr, "no inputs found\n");
    return 1;
  }
  std::fprintf(stderr, "%zu inputs replayed without a finding\n", count);
  return 0;
}
