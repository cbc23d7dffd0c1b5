// Fuzz target: one input read as a scene file (.zscene), with the IO module's readers and the
// tractogram readers registered. What loads is saved as a scene and loaded again; the second load
// must give the same nodes in the same order, with the same sources, property keys, data classes
// and data sizes. A refusal (mitk::Exception) is a fine outcome for the input; any other exception
// or a difference aborts with a message.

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

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace
{
  using Zelto::Fuzz::Finding;

  struct Context
  {
    Zelto::Fuzz::TemporaryFolder folder{"zelto-fuzz-scene"};
    Zelto::IO::IOModuleActivator activator;
    us::ModuleContext *module = us::ModuleRegistry::GetModule("ZeltoIO")->GetModuleContext();

    Context()
    {
      // The readers' messages are expected; keep the output to findings.
      mitk::SetLogSink([](const mitk::LogMessage &) {});
      activator.Load(module);
    }
    ~Context() { activator.Unload(module); }
  };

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
