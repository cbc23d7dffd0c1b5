// Fuzz target: one input read as a scene file (.zscene), with the IO module's readers and the
// tractogram readers registered. What loads is saved as a scene and loaded again; the second load
// must give the same nodes in the same order, with the same sources, property keys, data classes
// and data sizes. A refusal (mitk::Exception) is a fine outcome for the input; any other exception
// or a difference aborts with a message.
//
// A scene reads voxels only from its own archive. Bytes no input can know (a random word, made
// when the target starts) fill files outside the scene, where names relative to the folder a
// scene is unpacked into lead ("../outside.raw", "../../outside.raw"), and the program's standard
// input, filled again before each input: an image loaded with that word among its voxels aborts.

#include <IOModuleActivator.h>
#include <mitkException.h>
#include <mitkFiberBundle.h>
#include <mitkImage.h>
#include <mitkLog.h>
#include <mitkSceneIO.h>
#include <mitkStandaloneDataStorage.h>
#include <mitkSurface.h>
#include <usModule.h>

#include <vtkPolyData.h>

#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
  using Zelto::Fuzz::Finding;

  // The bytes outside the scene: one random word, repeated.
  constexpr std::size_t OutsideWords = 512;

  std::string OutsideBytes(std::uint64_t word)
  {
    std::string bytes(OutsideWords * sizeof word, '\0');
    for (std::size_t i = 0; i < OutsideWords; ++i)
      std::memcpy(&bytes[i * sizeof word], &word, sizeof word);
    return bytes;
  }

  struct Context
  {
    Zelto::Fuzz::TemporaryFolder folder{"zelto-fuzz-scene"};
    Zelto::IO::IOModuleActivator activator;
    us::ModuleContext *module = us::ModuleRegistry::GetModule("ZeltoIO")->GetModuleContext();
    std::uint64_t outsideWord = 0;

    Context()
    {
      // The readers' messages are expected; keep the output to findings.
      mitk::SetLogSink([](const mitk::LogMessage &) {});
      activator.Load(module);
      std::random_device random;
      while (outsideWord == 0)
        outsideWord = (std::uint64_t(random()) << 32) ^ random();
      // Scenes unpack into <folder>/tmp/zelto-scene-XXXXXX.
      const auto temporary = folder.Path() / "tmp";
      std::filesystem::create_directories(temporary);
      setenv("TMPDIR", temporary.c_str(), 1);
      const std::string bytes = OutsideBytes(outsideWord);
      for (const auto &outside : {folder.Path() / "outside.raw", temporary / "outside.raw"})
        Zelto::Fuzz::WriteInput(outside, reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    }
    ~Context() { activator.Unload(module); }

    // Standard input: the outside bytes, then its end (a reader of it never waits).
    void FillStandardInput() const
    {
      int ends[2];
      if (::pipe(ends) != 0)
        Finding("cannot make a pipe for standard input");
      const std::string bytes = OutsideBytes(outsideWord);
      if (::write(ends[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        Finding("cannot fill standard input");
      ::close(ends[1]);
      if (::dup2(ends[0], STDIN_FILENO) < 0)
        Finding("cannot replace standard input");
      ::close(ends[0]);
    }
  };

  // Whether the bytes hold the word at any offset, in any of its rotations. Not traced by the
  // fuzzer's comparison hooks, so that it cannot learn the word and plant it in a scene itself.
#if defined(__clang__)
  __attribute__((no_sanitize("coverage")))
#endif
  bool HoldsWord(const unsigned char *bytes, std::size_t size, std::uint64_t word)
  {
    std::uint64_t rotations[8];
    for (unsigned int r = 0; r < 8; ++r)
      rotations[r] = r == 0 ? word : (word >> (8 * r)) | (word << (64 - 8 * r));
    std::uint64_t window = 0;
    for (std::size_t i = 0; i < size; ++i)
    {
      window = (window >> 8) | (std::uint64_t(bytes[i]) << 56);
      if (i >= 7)
        for (const std::uint64_t rotation : rotations)
          if (window == rotation)
            return true;
    }
    return false;
  }

  void CheckNoOutsideVoxels(const mitk::DataStorage *storage, std::uint64_t word)
  {
    const auto all = storage->GetAll();
    for (const auto &node : *all)
      if (const auto *image = dynamic_cast<const mitk::Image *>(node->GetData()))
        if (const void *voxels = image->GetData())
        {
          std::size_t bytes = image->GetPixelType().GetSize();
          for (unsigned int d = 0; d < image->GetDimension(); ++d)
            bytes *= image->GetDimension(static_cast<int>(d));
          if (HoldsWord(static_cast<const unsigned char *>(voxels), bytes, word))
            Finding("an image of the scene holds voxels from outside it (a file beside the scene or standard input)");
        }
  }

  // What a node must keep from one load to the next.
  std::string Describe(const mitk::DataStorage *storage)
  {
    std::map<const mitk::DataNode *, std::size_t> positions;
    const auto all = storage->GetAll();
    for (std::size_t i = 0; i < all->Size(); ++i)
      positions[all->ElementAt(static_cast<unsigned int>(i))] = i;
    std::string text;
    for (const auto &node : *all)
    {
      text += "node " + node->GetName() + " sources";
      const auto sources = storage->GetSources(node);
      for (const auto &source : *sources)
        text += " " + std::to_string(positions.at(source));
      text += " keys";
      for (const std::string &key : node->GetPropertyList()->GetPropertyKeys())
        text += " " + key;
      if (const mitk::BaseData *data = node->GetData())
      {
        text += std::string(" data ") + data->GetNameOfClass();
        if (const auto *bundle = dynamic_cast<const mitk::FiberBundle *>(data))
          text += " streamlines " + std::to_string(bundle->GetNumFibers());
        if (const auto *surface = dynamic_cast<const mitk::Surface *>(data))
          if (vtkPolyData *polyData = surface->GetVtkPolyData())
            text += " points " + std::to_string(polyData->GetNumberOfPoints()) + " cells " +
                    std::to_string(polyData->GetNumberOfCells());
        if (const auto *image = dynamic_cast<const mitk::Image *>(data))
          for (unsigned int d = 0; d < 4; ++d)
            text += " " + std::to_string(image->GetDimension(d));
      }
      text += "\n";
    }
    return text;
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  static Context context;
  const std::string input = (context.folder.Path() / "input.zscene").string();
  const std::string output = (context.folder.Path() / "output.zscene").string();
  Zelto::Fuzz::WriteInput(input, data, size);
  context.FillStandardInput();

  auto first = mitk::StandaloneDataStorage::New();
  try
  {
    mitk::SceneIO::New()->LoadScene(input, first);
  }
  catch (const mitk::Exception &)
  {
    if (!first->GetAll()->empty())
      Finding("a refused scene left nodes in the storage");
    return 0;
  }
  catch (const std::exception &error)
  {
    Finding(std::string("loading threw something other than mitk::Exception: ") + error.what());
  }
  CheckNoOutsideVoxels(first, context.outsideWord);

  auto second = mitk::StandaloneDataStorage::New();
  try
  {
    if (!mitk::SceneIO::New()->SaveScene(first->GetAll(), first, output))
      Finding("what was loaded could not be saved");
    mitk::SceneIO::New()->LoadScene(output, second);
  }
  catch (const std::exception &error)
  {
    Finding(std::string("saving or loading again what was loaded failed: ") + error.what());
  }
  if (Describe(first) != Describe(second))
    Finding("the scene loaded again differs:\n" + Describe(first) + "---\n" + Describe(second));
  return 0;
}
