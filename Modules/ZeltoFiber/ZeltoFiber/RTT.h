#pragma once
// Real-time tracking: streamlines grown through a peak grid inside a tracking mask, from seeds
// placed in a selection object or in a mask image, written straight into an output bundle. Fast
// enough to run again on every move of the selection object.
//
// Every tracker shares the static `parameters` (written by the tracking view) and the static mask
// grid `trackingMask` (filled by the tracking view). The peak grid `maxima` is an entry of the
// peaks registry (MaximaData); a seeding does nothing while it is not one.
//
// A world point falls in the voxel floor(c + 0.5) of the continuous index c of the grid image's
// time-step-0 geometry. The conversions run inside the process-wide unnamed OpenMP critical
// section (one pass per step: peak grid, then mask grid). The inverse index-to-world transform of
// each grid is taken once per seeding (the geometries may change between seedings, not during
// one); Seed and ComputeHARDI called on their own take it themselves.
//
// A seeding produces no streamline when the step length is not a positive finite number, when
// `maxima` is null or no longer a registry entry, when the tracking mask is empty, or when the
// output or the tracking-mask geometry is unset; its Init still empties the output (a selection
// object without tracking-mask geometry is not in the anatomy and leaves the output alone).

#include <mitkTypes.h>

#include <itkRGBPixel.h>

#include <cstdint>
#include <vector>

class vtkCellArray;
class vtkPoints;
class vtkUnsignedCharArray;

namespace mitk
{
  class BaseGeometry;
  class BoundingObject;
  class FilteredFiberBundle;
  class Image;
} // namespace mitk

namespace Zelto
{
  namespace Fiber
  {
    class Maxima;
    class TrackingMask;

    class RTT
    {
    public:
      // The tracking parameters, shared by every tracker; zero until the tracking view writes them.
      struct Parameters
      {
        float minTrackingMask;      // a voxel takes part only when its mask value is greater
        double curvatureThreshold;  // degrees; largest turn between two consecutive steps
        double stepLength;          // mm
        double puncture;            // weight of the peak against the previous direction
        double minFiberLength;      // mm; shortest streamline kept
        double maxFiberLength;      // mm; longest streamline kept
        std::uint32_t seedsPerAxis; // seeds per axis in a selection object
      };

      // The sense of one run from a seed.
      enum Direction
      {
        Backward = -1,
        Forward = 1
      };

      static Parameters parameters;
      // The tracking mask; its threshold is parameters.minTrackingMask.
      static TrackingMask trackingMask;

      RTT();
      ~RTT();
      RTT(const RTT &) = delete;
      RTT &operator=(const RTT &) = delete;

      // The output bundle: its points, poly-lines and per-point RGBA colours receive the streamlines.
      void SetRTTFibers(const mitk::FilteredFiberBundle *bundle);
      void SetTrackingMaskGeometry(const mitk::BaseGeometry *geometry);
      // Tensors take no part in peak tracking: the image is ignored.
      void SetTensorsData(const mitk::Image *image);

      // Empties the output (points, cells, colours); the streamline buffers keep their capacity.
      void Clear();
      // Sets seedCount and the point limits of a kept streamline from the parameters, then Clear().
      // A step length that is not a positive finite number leaves no streamline to keep.
      void Init(unsigned int seedCount);

      // Whether the region's box and the tracking-mask geometry's box share a point (in world
      // space, oblique boxes included; touching counts). False without either geometry or for a
      // box whose corners are not finite.
      bool BoxIsInAnat(mitk::BaseGeometry *regionGeometry) const;

      // One run from `start` along `startDirection` with sense `direction`, appended to the
      // streamline buffers.
      void ComputeHARDI(const mitk::Point3D &start, Direction direction, const mitk::Vector3D &startDirection);
      // Grows both runs from a world point and appends the streamline to the output when its
      // point count lies within the limits of the last Init.
      void Seed(const mitk::Point3D &world);

      // Re-seeds on a grid of parameters.seedsPerAxis^3 points in the object's box. Returns
      // without touching the output when that box does not meet the tracking-mask geometry.
      void SeedFromSelectionObject(const mitk::BoundingObject *object);
      // Re-seeds at the centre of every non-null voxel of a 3D scalar mask. Throws
      // mitk::AccessByItkException, output unchanged, for another dimension or pixel type.
      void SeedFromMask(const mitk::Image *mask);

      const mitk::FilteredFiberBundle *output = nullptr;
      vtkPoints *points = nullptr;
      vtkCellArray *lines = nullptr;
      vtkUnsignedCharArray *colors = nullptr;
      std::vector<itk::RGBPixel<unsigned char>> streamlineColors;
      std::vector<mitk::Point3D> streamlinePoints;
      const mitk::BaseGeometry *trackingMaskGeometry = nullptr;
      std::uint32_t minPts = 0;
      std::uint32_t maxPts = 0;
      std::uint32_t seedCount = 0;
      // The peak grid: an entry of the peaks registry, assigned by the tracking view.
      Maxima *maxima = nullptr;

    private:
      // World-to-voxel conversion of one grid with its transform taken once.
      struct GridMap
      {
        bool valid = false;
        double inverse[3][3] = {};
        double origin[3] = {};
        std::uint64_t dim[3] = {};
        std::uint64_t vectorsPerVoxel = 0;

        // The offset of the voxel holding the world point; false outside the grid.
        bool Offset(const mitk::Point3D &world, std::uint64_t &offset) const;
      };

      // Whether the peak grid, the mask grid and the step length allow tracking; takes the grids'
      // transforms.
      bool PrepareGrids();
      // Whether a seeding can produce streamlines: the grids and the output.
      bool CanSeed();

      // Whether the world point lies in both grids, on a voxel with a valid first peak and a mask
      // value above the threshold; gives the voxel's offset in each grid.
      bool Trackable(const mitk::Point3D &world, std::uint64_t &peakOffset, std::uint64_t &maskOffset) const;
      void TrackRun(const mitk::Point3D &start, Direction direction, const mitk::Vector3D &startDirection);
      void SeedPoint(const mitk::Point3D &world);
      void AppendStreamline(std::size_t backwardCount);

      GridMap m_PeakMap;
      GridMap m_MaskMap;
      // True while a seeding holds prepared grids.
      bool m_GridsReady = false;
      std::vector<mitk::Point3D> m_SeedPoints;
    };
  } // namespace Fiber
} // namespace Zelto
