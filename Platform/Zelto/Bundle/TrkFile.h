#pragma once
// TrackVis .trk tractograms (versions 1 and 2 read, version 2 written).
//
// A file holds a 1000-byte header and, per streamline, an int32 point count, the points (x, y, z
// and one float per scalar column) and one float per property column. Coordinates are "voxmm":
// millimetres from the corner of the reference anatomy's first voxel, along its voxel axes in the
// header's voxel order. They are mapped to world RAS+ exactly as nibabel maps them (half-voxel
// shift, reordering from the header's voxel order to the orientation of vox_to_ras, vox_to_ras)
// and then to our world LPS (x and y negated). Coordinates that are not finite are kept (a NaN
// spreads over its point through the affine, as in nibabel).
//
// The poly data: float points, one poly-line per streamline, per-point scalars as point-data float
// arrays, per-streamline properties as cell-data float arrays (a name that stands for several
// columns gives one array with that many components; unnamed columns are kept as "scalars" or
// "properties"). A streamline of one point is a line of one point; streamlines without points are
// left out, as nibabel leaves them out. The header read is kept in the poly data's field data
// (see GetTrkHeader) so that writing the poly data again keeps it.

#include "LargeArrays.h"

#include <vtkSmartPointer.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

class vtkPolyData;

namespace mitk
{
  class Image;
}

namespace Zelto
{
  namespace Tractogram
  {
    // The reference anatomy of a .trk file.
    struct TrkHeader
    {
      std::array<int, 3> dimensions{{1, 1, 1}};
      std::array<float, 3> voxelSizes{{1.f, 1.f, 1.f}};
      // Informative only: no reader uses it to place the streamlines.
      std::array<float, 3> origin{{0.f, 0.f, 0.f}};
      // Voxel indices to world RAS+ millimetres, row-major.
      std::array<std::array<double, 4>, 4> voxelToRas{
        {{{1., 0., 0., 0.}}, {{0., 1., 0., 0.}}, {{0., 0., 1., 0.}}, {{0., 0., 0., 1.}}}};
      // Three letters of "LRAPIS", e.g. "LAS": the direction each voxel axis points to.
      std::string voxelOrder = "RAS";

      bool operator==(const TrkHeader &other) const;
      bool operator!=(const TrkHeader &other) const { return !(*this == other); }

      // The affine from voxmm coordinates to world RAS+ millimetres, row-major, as float32 values
      // (the precision nibabel uses). Throws mitk::Exception when the header cannot place
      // streamlines (voxel sizes not positive and finite, vox_to_ras singular or without clear
      // axis directions, voxel order not a valid orientation).
      std::array<std::array<double, 4>, 4> GetVoxmmToRasAffine() const;
    };

    // Reads and checks the header only. A version 1 file (no vox_to_ras) or a vox_to_ras whose
    // [3][3] is 0 gives the identity; an empty voxel order gives "LPS", as nibabel reads them.
    TrkHeader ReadTrkHeader(const std::string &path);

    // Reads the whole file (either byte order). Throws mitk::Exception naming the file for anything
    // malformed: wrong id string, hdr_size not 1000, unknown version, bad header values, a point
    // count that is negative or runs past the end of the file, fewer streamlines than n_count,
    // data left after n_count streamlines.
    vtkSmartPointer<vtkPolyData> ReadTrk(const std::string &path);

    // Writes a little-endian version 2 file. The coordinate frame comes from `reference`, else from
    // the header kept in the poly data's field data, else a default one: voxel size 1, voxel order
    // "RAS", vox_to_ras the identity shifted so that every voxmm coordinate is non-negative, and
    // dimensions covering the points (those with finite coordinates; the others are written as
    // they are, as reading keeps them). Only line cells with points are written. Point-data float
    // arrays become scalars, cell-data float arrays of the lines become properties (names cut to
    // fit the 20-byte fields); arrays of other types are not written. The lines in `singlePoint`
    // are written as their first point. Throws mitk::Exception for more than 10 float arrays of
    // either kind, an unusable header, or a file that cannot be written; the file it would replace
    // is then left as it was.
    void WriteTrk(const std::string &path, vtkPolyData *polyData, const TrkHeader *reference = nullptr,
                  const SinglePointLines *singlePoint = nullptr);

    // The header ReadTrk kept in the poly data's field data, if any.
    std::optional<TrkHeader> GetTrkHeader(vtkPolyData *polyData);
    // Keeps `header` in the poly data's field data, replacing one kept before.
    void SetTrkHeader(vtkPolyData *polyData, const TrkHeader &header);
    // Keeps the header kept in `source`, if any, in `destination` too: streamlines taken from a
    // tractogram stay in its space.
    void CopyTrkHeader(vtkPolyData *source, vtkPolyData *destination);
    // The header all the poly data keep, when each keeps one and they are all equal.
    std::optional<TrkHeader> CommonTrkHeader(const std::vector<vtkPolyData *> &polyData);
    // The grid of an image's first three axes as a TrackVis header, the way nibabel and DIPY see
    // the image: its dimensions and voxel sizes, vox_to_ras from its index-to-world transform
    // (LPS turned to RAS), the voxel order its axes point to (nibabel's axis codes).
    TrkHeader TrkHeaderOfImage(const mitk::Image *image);
  } // namespace Tractogram
} // namespace Zelto
