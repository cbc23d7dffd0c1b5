#pragma once
// A synthetic phantom for tests, benchmarks and demonstrations: curved bundles of streamlines
// inside an ellipsoidal brain, with an anatomy, a brain mask and a peak image that follows the
// bundles. World coordinates are LPS millimetres.

#include <mitkImage.h>

#include <vtkSmartPointer.h>

#include <string>
#include <vector>

class vtkPolyData;

namespace Zelto
{
  namespace Phantom
  {
    struct Options
    {
      unsigned int streamlines = 10000;
      unsigned int pointsPerStreamline = 50;
      unsigned int seed = 1;
    };

    // One bundle: a centre curve from `from` to `to` bent towards `bend` (a quadratic Bezier
    // curve through the control point), with streamlines within `radius` of it.
    struct BundleShape
    {
      std::string name;
      double from[3];
      double bend[3];
      double to[3];
      double radius;
    };

    const std::vector<BundleShape> &Bundles();

    // Centre point and unit tangent of a bundle at t in [0, 1].
    void CentreAt(const BundleShape &bundle, double t, double point[3], double tangent[3]);

    struct Data
    {
      vtkSmartPointer<vtkPolyData> tracts; // poly lines, float points, cell data "bundle" (index)
      mitk::Image::Pointer anatomy;        // short, 3D: background 0, brain 100, bundles 200
      mitk::Image::Pointer mask;           // unsigned char, 3D: 1 inside the brain
      mitk::Image::Pointer peaks;          // float, 4D with 6 volumes: two peaks (x, y, z) per voxel
    };

    // The streamlines are shared out evenly over the bundles, the first bundles taking the rest.
    Data Generate(const Options &options);

    // The image grid every phantom image shares: 80 x 96 x 72 voxels of 2 mm, centred on the origin.
    constexpr unsigned int ImageSize[3] = {80, 96, 72};
    constexpr double VoxelSize = 2.0;
  } // namespace Phantom
} // namespace Zelto
