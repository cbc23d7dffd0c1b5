#include "FuzzLoad.h"
#include "FuzzSupport.h"

#include <mitkException.h>
#include <mitkFiberBundle.h>
#include <mitkIOUtil.h>
#include <mitkImage.h>
#include <mitkSurface.h>

#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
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
      // An image's sizes, of three axes at least: a 2D image standing across z = 0 comes back as
      // the one slice of a 3D image.
      if (const auto *image = dynamic_cast<const mitk::Image *>(&data))
      {
        shape += " " + image->GetPixelType().GetTypeAsString();
        for (unsigned int i = 0; i < std::max(image->GetDimension(), 3u); ++i)
          shape += (i == 0 ? " " : "x") + std::to_string(image->GetDimension(static_cast<int>(i)));
      }
      return shape;
    }

    // How the image loaded again lies elsewhere than the one read; empty when it lies in the same
    // place: the world steps of the read image's own axes and its origin, to what a header holds
    // (floats; a quaternion near a half turn holds its rotation to about 1e-3, and a float below
    // its normal range to its smallest step).
    std::string PlacementDifference(const mitk::Image &read, const mitk::Image &again)
    {
      const mitk::BaseGeometry *before = read.GetGeometry();
      const mitk::BaseGeometry *after = again.GetGeometry();
      if (!before || !after)
        return before == after ? std::string() : "one of them has no geometry";
      const auto &a = before->GetIndexToWorldTransform()->GetMatrix();
      const auto &b = after->GetIndexToWorldTransform()->GetMatrix();
      const double floor = 4.0 * std::numeric_limits<float>::denorm_min();
      double largest = 0;
      for (unsigned int c = 0; c < std::min(read.GetDimension(), 3u); ++c)
      {
        const double length = before->GetMatrixColumn(c).GetNorm();
        largest = std::max(largest, length);
        for (unsigned int r = 0; r < 3; ++r)
          if (!(std::abs(a[r][c] - b[r][c]) <= 1e-2 * length + floor))
            return "axis " + std::to_string(c) + " steps " + std::to_string(b[r][c]) + " instead of " +
                   std::to_string(a[r][c]) + " along world axis " + std::to_string(r);
      }
      for (unsigned int r = 0; r < 3; ++r)
      {
        const double from = before->GetOrigin()[r], to = after->GetOrigin()[r];
        if (!(std::abs(from - to) <= 1e-5 * std::max(std::abs(from), largest) + floor))
          return "the origin along axis " + std::to_string(r) + " is " + std::to_string(to) + " instead of " +
                 std::to_string(from);
      }
      return {};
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

    // Runs one step; a refusal ends the input (its cause in `refusal` when given), anything else
    // thrown is a finding.
    template <class Step>
    bool Run(const char *step, Step &&run, std::string *refusal = nullptr)
    {
      try
      {
        run();
        return true;
      }
      catch (const mitk::Exception &e)
      {
        if (refusal)
          *refusal = e.GetDescription();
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
      SaveAndReload(*loaded[i], (Folder() / ("saved" + std::to_string(i) + savedExtension)).string(), true);
    return 0;
  }

  void SaveAndReload(const mitk::BaseData &read, const std::string &saved, bool mayBeRefused)
  {
    std::string refusal;
    if (!Run("Save", [&] { mitk::IOUtil::Save(&read, saved); }, &refusal))
    {
      if (!mayBeRefused)
        Finding("what was read (" + Shape(read) + ") is refused when saved: " + refusal);
      return; // no writer takes this object
    }
    std::vector<mitk::BaseData::Pointer> reloaded;
    try
    {
      reloaded = mitk::IOUtil::Load(saved);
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
    const auto *image = dynamic_cast<const mitk::Image *>(&read);
    const auto *again = dynamic_cast<const mitk::Image *>(reloaded.front().GetPointer());
    if (image && again)
    {
      const std::string difference = PlacementDifference(*image, *again);
      if (!difference.empty())
        Finding("what was read (" + Shape(read) + ") loads again elsewhere: " + difference);
    }
  }
} // namespace Zelto::Fuzz
