// Writes the synthetic phantom to a folder:
//   zelto-phantom [--out DIR] [--streamlines N] [--points N] [--seed N] [--format trk|tck|both]
// giving anatomy.nii.gz, mask.nii.gz, peaks.nii.gz and tracts.trk and/or tracts.tck.

#include "Phantom.h"

#include <TrkFile.h>
#include <mitkFilteredFiberBundle.h>
#include <mitkIOUtil.h>

#include <vtkPolyData.h>

#include <filesystem>
#include <iostream>
#include <string>

namespace
{
  int Usage()
  {
    std::cerr << "usage: zelto-phantom [--out DIR] [--streamlines N] [--points N] [--seed N] "
                 "[--format trk|tck|both]\n";
    return 2;
  }
} // namespace

int main(int argc, char **argv)
{
  Zelto::Phantom::Options options;
  std::string out = "phantom";
  std::string format = "both";
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    if (i + 1 >= argc)
      return Usage();
    const std::string value = argv[++i];
    try
    {
      if (arg == "--out")
        out = value;
      else if (arg == "--streamlines")
        options.streamlines = static_cast<unsigned int>(std::stoul(value));
      else if (arg == "--points")
        options.pointsPerStreamline = static_cast<unsigned int>(std::stoul(value));
      else if (arg == "--seed")
        options.seed = static_cast<unsigned int>(std::stoul(value));
      else if (arg == "--format" && (value == "trk" || value == "tck" || value == "both"))
        format = value;
      else
        return Usage();
    }
    catch (const std::exception &)
    {
      return Usage();
    }
  }

  try
  {
    std::filesystem::create_directories(out);
    const auto data = Zelto::Phantom::Generate(options);
    mitk::IOUtil::Save(data.anatomy, out + "/anatomy.nii.gz");
    mitk::IOUtil::Save(data.mask, out + "/mask.nii.gz");
    mitk::IOUtil::Save(data.peaks, out + "/peaks.nii.gz");
    // the anatomy's grid, so the tractogram lines up with the anatomy in every program that reads both
    Zelto::Tractogram::SetTrkHeader(data.tracts, Zelto::Tractogram::TrkHeaderOfImage(data.anatomy));
    auto bundle = mitk::FilteredFiberBundle::New(data.tracts.GetPointer());
    if (format != "tck")
      mitk::IOUtil::Save(bundle, out + "/tracts.trk");
    if (format != "trk")
      mitk::IOUtil::Save(bundle, out + "/tracts.tck");
    std::cout << "Phantom with " << options.streamlines << " streamlines written to " << out << "\n";
  }
  catch (const std::exception &e)
  {
    std::cerr << "zelto-phantom: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
