#pragma once
// Tractograms as VTK legacy poly data (.fib, .vtk), stored in world LPS millimetres as they are
// (binary files may hold coordinates that are not finite; they are kept).
//
// Reading keeps every point-data, cell-data and field-data array and returns the tractogram in
// our form: float points, only line cells, each line's points contiguous and in order. A file
// whose lines share or reorder points is rebuilt into that form (point data follow their points);
// vertices, polygons and strips are dropped with their cell data.

#include "LargeArrays.h"

#include <vtkSmartPointer.h>

#include <string>

class vtkPolyData;

namespace Zelto
{
  namespace Tractogram
  {
    // Throws mitk::Exception naming the file when it cannot be read, is not legacy poly data, is
    // truncated or has cells that refer to points it does not hold.
    vtkSmartPointer<vtkPolyData> ReadVtkFibers(const std::string &path);

    // Writes binary legacy poly data (file version 4.2 while the cell arrays fit it, else 5.1),
    // with every array. The lines in `singlePoint` are written as lines of their first point, their
    // second point left out. Throws mitk::Exception when the file cannot be written; the file it
    // would replace is then left as it was.
    void WriteVtkFibers(const std::string &path, vtkPolyData *polyData, const SinglePointLines *singlePoint = nullptr);
  } // namespace Tractogram
} // namespace Zelto
