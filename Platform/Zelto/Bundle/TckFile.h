#pragma once
// MRtrix .tck tractograms.
//
// A text header ("mrtrix tracks", "key: value" lines, "END") followed, at the offset named by
// "file: . <offset>", by coordinate triplets in world RAS+ millimetres: a NaN triplet ends each
// streamline and an Inf triplet ends the data. Points are converted to and from our world LPS
// (x and y negated). The poly data holds float points and one poly-line per streamline; the
// format has no per-point or per-streamline values. A streamline of one point is a line of one
// point; empty streamlines (two delimiters in a row) are left out, as nibabel leaves them out.
// Points with some but not all of their values NaN or infinite are refused.

#include "LargeArrays.h"

#include <vtkSmartPointer.h>

#include <string>

class vtkPolyData;

namespace Zelto
{
  namespace Tractogram
  {
    // Reads Float32LE, Float32BE, Float64LE and Float64BE data. Throws mitk::Exception naming the
    // file when it is malformed: no "mrtrix tracks" line, no "END" line, an unknown datatype, a
    // data offset outside the file, or data without its Inf end marker (truncated). A "count"
    // that differs from the streamlines before the end marker is logged as a warning; every one
    // of those streamlines is read.
    vtkSmartPointer<vtkPolyData> ReadTck(const std::string &path);

    // Writes the line cells as Float32LE with "count" and a padded "file: . <offset>"; the lines in
    // `singlePoint` as their first point. Throws mitk::Exception for a point that is not finite (it
    // would read back as a delimiter) and when the file cannot be written; the file it would
    // replace is then left as it was.
    void WriteTck(const std::string &path, vtkPolyData *polyData, const SinglePointLines *singlePoint = nullptr);
  } // namespace Tractogram
} // namespace Zelto
