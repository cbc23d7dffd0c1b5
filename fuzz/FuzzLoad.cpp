#include "FuzzLoad.h"
#include "FuzzSupport.h"

#include <mitkException.h>
#include <mitkFiberBundle.h>
#include <mitkIOUtil.h>
#include <mitkImage.h>
#include <mitkSurface.h>

#include <vtkPolyData.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace Zelto::Fuzz
{
  namespace
  {
    namespace fs = std::filesystem;

    // One private folder per process, removed at exit.
    const fs::path &Folder()
    {
      static const TemporaryFolder folder("zelto-fuzz");
      return folder.Path();
    }

    std::string Extension(Format format, const std::uint8_t *data, std::size_t size)
    {
      switch (format)
      {
        case Format::Trk: return ".trk";
        case Format::Tck: return ".tck";
        case Format::VtkFibers: return ".fib";
        case Format::Surface: return ".vtp";
        case Format::Nifti:
        case Format::PeakImage:
          return size >= 2 && data[0] == 0x1f && data[1] == 0x8b ? ".nii.gz" : ".nii";
      }
      return ".bin";
    }

    // What must survive a save and a reload: the kind of object and its size.
    std::string Shape(const mitk::BaseData &data)
    {
      std::string shape = data.GetNameOfClass();
      if (const auto *bundle = dynamic_cast<const mitk::FiberBundle *>(&data))
        shape += " of " + std::to_string(bundle->GetNumFibers()) + " streamlines, " +
                 std::to_string(bundle->GetNumberOfPoints()) + " points";
      if (const auto *surface = dynamic_cast<const mitk::Surface *>(&data))
        if (vtkPolyData *polyData = surface->GetVtkPolyData())
          shape += " of " + std::to_string(polyData->GetNumberOfPoints()) + " points, " +
                   std::to_string(polyData->GetNumberOfCells()) + " cells";
      if (const auto *image = dynamic_cast<const mitk::Image *>(&data))
      {
        shape += " " + image->GetPixelType().GetTypeAsString();
        for (unsigned int i = 0; i < image->GetDimension(); ++i)
          shape += (i == 0 ? " " : "x") + std::to_string(image->GetDimension(i));
      }
      return shape;
    }

    // ZELTO_FUZZ_VERBOSE=1 prints why each refused input was refused (for sorting a corpus).
    bool Verbose()
    {
      static const bool verbose = [] {
        const char *value = std::getenv("ZELTO_FUZZ_VERBOSE");
        return value && std::string(value) == "1";
      }();
      return verbose;
    }

    // Runs one step; a refusal ends the input, anything else thrown is a finding.
    template <class Step>
    bool Run(const char *step, Step &&run)
    {
      try
      {
        run();
        return true;
      }
      catch (const mitk::Exception &e)
      {
        if (Verbose())
          std::fprintf(stderr, "  %s refused: %s\n", step, e.GetDescription());
        return false;
      }
      catch (const std::exception &e)
      {
        Finding(std::string(step) + " threw " + typeid(e).name() + ": " + e.what());
      }
      catch (...)
      {
        Finding(std::string(step) + " threw something that is not a std::exception");
      }
    }
  } // namespace

  int LoadSaveReload(Format format, const std::uint8_t *data, std::size_t size)
  {
    // Nothing of the inputs before may be seen by this one.
    for (const auto &entry : fs::directory_iterator(Folder()))
      fs::remove_all(entry.path());

    const std::string extension = Extension(format, data, size);
    const fs::path input = Folder() / ("input" + extension);
    WriteInput(input, data, size);

    std::vector<mitk::BaseData::Pointer> loaded;
    if (!Run("Load", [&] { loaded = mitk::IOUtil::Load(input.string()); }))
      return 0;
    if (loaded.empty())
      Finding("Load returned nothing and threw nothing");

    // Saved uncompressed: the writer's format is what is checked, not zlib.
    const std::string savedExtension = extension == ".nii.gz" ? ".nii" : extension;
    for (std::size_t i = 0; i < loaded.size(); ++i)
    {
      const mitk::BaseData &read = *loaded[i];
      const fs::path saved = Folder() / ("saved" + std::to_string(i) + savedExtension);
      if (!Run("Save", [&] { mitk::IOUtil::Save(&read, saved.string()); }))
        continue; // no writer takes this object
      std::vector<mitk::BaseData::Pointer> reloaded;
      try
      {
        reloaded = mitk::IOUtil::Load(saved.string());
      }
      catch (const std::exception &e)
      {
        Finding("what was read (" + Shape(read) + ") was saved but does not load again: " + e.what());
      }
      if (Verbose())
        std::fprintf(stderr, "  read, saved and read again: %s\n", Shape(read).c_str());
      if (reloaded.size() != 1 || Shape(*reloaded.front()) != Shape(read))
        Finding("what was read (" + Shape(read) + ") loads again as " +
                (reloaded.size() == 1 ? Shape(*reloaded.front()) : std::to_string(reloaded.size()) + " objects"));
    }
    return 0;
  }
} // namespace Zelto::Fuzz
