#pragma once
// Per-streamline properties: the cell data arrays of a tractogram's poly data, one tuple per
// streamline (as TrackVis and other formats store them). These helpers carry them over when
// streamlines are copied into a new poly data.

#include <vtkType.h>

#include <utility>
#include <vector>

class vtkAbstractArray;
class vtkCellData;
class vtkPolyData;

namespace Zelto
{
  namespace Fiber
  {
    // Gives the destination's cell data an empty array for every named cell data array of the
    // source: same name, type and component count (an array of that name already there is
    // replaced). Nothing happens when either is null.
    void CopyPropertiesSettings(vtkPolyData *source, vtkPolyData *destination);

    // Copies the property values of chosen streamlines: pairs every named source array with the
    // destination array of the same name and component count (arrays without a partner are left
    // out), then appends one tuple per Save.
    class PropertiesHelperToWriteTrk
    {
    public:
      // Either may be null: Save then does nothing.
      PropertiesHelperToWriteTrk(vtkCellData *source, vtkCellData *destination);

      // Appends the tuple of source streamline `sourceStreamlineId` of every paired array to its
      // destination array. An id the source array does not hold is skipped for that array.
      void Save(vtkIdType sourceStreamlineId);

    private:
      std::vector<std::pair<vtkAbstractArray *, vtkAbstractArray *>> pairs;
    };
  } // namespace Fiber
} // namespace Zelto
