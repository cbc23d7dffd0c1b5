/*
 * Carries per-streamline cell data arrays from one poly data to another. CopyPropertiesSettings
 * first gives the destination an empty array for each named source array. A
 * PropertiesHelperToWriteTrk built over the two cell data then pairs the arrays by name once, and
 * each Save appends one source tuple to every paired destination array. Calling Save once per
 * copied streamline, in the order the streamlines are added, keeps tuple i of each destination
 * array with destination streamline i.
 */
#include "ZeltoFiberProperties.h"

#include <vtkAbstractArray.h>
#include <vtkCellData.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace Zelto
{
  namespace Fiber
  {
    void CopyPropertiesSettings(vtkPolyData *source, vtkPolyData *destination)
    {
      if (!source || !destination)
        return;
      vtkCellData *from = source->GetCellData();
      vtkCellData *to = destination->GetCellData();
      for (int i = 0; i < from->GetNumberOfArrays(); ++i)
      {
        vtkAbstractArray *array = from->GetAbstractArray(i);
        if (!array || !array->GetName())
          continue;
        vtkSmartPointer<vtkAbstractArray> empty;
        // CreateArray builds a concrete array of the source's data type. A type it cannot build
        // gives null, and that array is skipped.
        empty.TakeReference(vtkAbstractArray::CreateArray(array->GetDataType()));
        if (!empty)
          continue;
        empty->SetName(array->GetName());
        empty->SetNumberOfComponents(array->GetNumberOfComponents());
        // Only name, type and component count are carried over; the new array holds no tuples.
        to->AddArray(empty);
      }
    }

    PropertiesHelperToWriteTrk::PropertiesHelperToWriteTrk(vtkCellData *source, vtkCellData *destination)
    {
      if (!source || !destination)
        return;
      for (int i = 0; i < source->GetNumberOfArrays(); ++i)
      {
        vtkAbstractArray *from = source->GetAbstractArray(i);
        if (!from || !from->GetName())
          continue;
        vtkAbstractArray *to = destination->GetAbstractArray(from->GetName());
        // The pointer check keeps an array from being paired with itself when source and
        // destination are the same cell data.
        if (to && to != from && to->GetNumberOfComponents() == from->GetNumberOfComponents())
          pairs.emplace_back(from, to);
      }
    }

    void PropertiesHelperToWriteTrk::Save(vtkIdType sourceStreamlineId)
    {
      for (const auto &[from, to] : pairs)
      {
        // An id past the end of one source array skips only that array, so the destination arrays
        // can end up with different tuple counts.
        if (sourceStreamlineId >= 0 && sourceStreamlineId < from->GetNumberOfTuples())
          to->InsertNextTuple(sourceStreamlineId, from);
      }
    }
  } // namespace Fiber
} // namespace Zelto
