#include "SOFiltering.h"

#include <mitkBoundingObject.h>

#include <vtkAbstractCellLocator.h>
#include <vtkCellArray.h>
#include <vtkGenericCell.h>
#include <vtkIdList.h>
#include <vtkIdTypeArray.h>
#include <vtkMath.h>
#include <vtkOctreePointLocator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>

namespace Zelto
{
  namespace Fiber
  {
    vtkSmartPointer<vtkPolyData> CorrectSelectionBoxPolyData(const mitk::BoundingObject *object)
    {
      auto world = vtkSmartPointer<vtkPolyData>::New();
      // a selection object's poly data is its shape already placed in the world by its geometry
      if (object)
        if (vtkPolyData *shape = object->GetVtkPolyData(0))
          world->DeepCopy(shape);
      return world;
    }

    bool IsIntersected(vtkAbstractCellLocator *locator, double *p1, double *p2, vtkGenericCell *cell)
    {
      double t = 0.0;
      double x[3];
      double pcoords[3];
      int subId = 0;
      vtkIdType cellId = -1;
      return locator->IntersectWithLine(p1, p2, 0.0, t, x, pcoords, subId, cellId, cell) != 0;
    }

    bool IntersectionExists(vtkIdType streamline, vtkPolyData *polyData, vtkIdType point, vtkAbstractCellLocator *locator,
                            vtkGenericCell *cell)
    {
      vtkIdType count = 0;
      const vtkIdType *ids = nullptr;
      polyData->GetCellPoints(streamline, count, ids);
      const vtkIdType *found = std::find(ids, ids + count, point);
      if (found == ids + count)
        return false;
      const vtkIdType j = found - ids;
      double p[3];
      double q[3];
      polyData->GetPoint(point, p);
      if (j > 0)
      {
        polyData->GetPoint(ids[j - 1], q);
        if (IsIntersected(locator, q, p, cell))
          return true;
      }
      if (j + 1 < count)
      {
        polyData->GetPoint(ids[j + 1], q);
        return IsIntersected(locator, p, q, cell);
      }
      return false;
    }

    std::pair<double, double> ComputeSegmentProperties(vtkPolyData *polyData)
    {
      vtkPoints *points = polyData ? polyData->GetPoints() : nullptr;
      if (!points || points->GetNumberOfPoints() == 0)
        return {0.0, 0.0};
      double sum = 0.0;
      double longest = 0.0;
      vtkCellArray *lines = polyData->GetLines();
      if (lines)
      {
        auto ids = vtkSmartPointer<vtkIdList>::New();
        for (vtkIdType cell = 0; cell < lines->GetNumberOfCells(); ++cell)
        {
          lines->GetCellAtId(cell, ids);
          double previous[3];
          double current[3];
          for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k)
          {
            points->GetPoint(ids->GetId(k), current);
            if (k > 0)
            {
              const double d = std::sqrt(vtkMath::Distance2BetweenPoints(previous, current));
              // a segment through a point that is not finite has no length
              if (std::isfinite(d))
              {
                sum += d;
                longest = std::max(longest, d);
              }
            }
            std::copy(current, current + 3, previous);
          }
        }
      }
      return {sum / static_cast<double>(points->GetNumberOfPoints()), longest};
    }
  } // namespace Fiber
} // namespace Zelto
