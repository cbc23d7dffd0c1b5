#pragma once
// The tractogram the workbench shows: a fiber bundle with a set of visible streamlines, length
// statistics over that set, and a recorded colour coding.

#include "mitkFiberBundle.h"

#include <QSet>

class vtkFloatArray;

namespace mitk
{
  class DataNode;

  class FilteredFiberBundle : public FiberBundle
  {
  public:
    mitkClassMacro(FilteredFiberBundle, FiberBundle);
    // An empty bundle.
    itkFactorylessNewMacro(Self);
    // An empty bundle; true also sets the draw-all flag (a tracker fills it and it is drawn whole).
    mitkNewMacro1Param(FilteredFiberBundle, bool);
    mitkNewMacro1Param(FilteredFiberBundle, vtkPolyData *);
    mitkNewMacro3Param(FilteredFiberBundle, vtkCellArray *, vtkPoints *, vtkUnsignedCharArray *);
    mitkCloneMacro(Self);

    // How the colours were made.
    enum Coloring
    {
      COLOR_LOCAL_DIRECTION = 0, // each point by the absolute local direction
      COLOR_END_POINTS = 1,      // each streamline by the absolute direction from its start to its end
      COLOR_FROM_ANATOMY = 3,    // grey value of the reference anatomy through its level window
      COLOR_UNIFORM = 4,         // the node's "color"
      COLOR_CUSTOM = 5           // colours given from outside (arrays, files, values per streamline)
    };

    Coloring GetColoring() const { return m_Coloring; }

    // Records `coloring` and recolours: local direction and end points from the points, uniform
    // from the node's "color" (white without one), from the anatomy from the image of the
    // `anatomy` node (a 3D or 4D scalar mitk::Image, its first volume), each point's nearest voxel
    // mapped through the node's "levelwindow" (the image's value range without one) to a grey
    // level; points outside the image, and points that are not finite, are black. Without a usable anatomy the colours follow the
    // local direction. Other codes are only recorded.
    void ApplyColorCoding(DataNode *node, DataNode *anatomy, Coloring coloring);
    // Recomputes the colours from the anatomy when the recorded coding is COLOR_FROM_ANATOMY.
    void UpdateColorCoding(DataNode *anatomy);
    // One value per streamline, in streamline order, coloured from blue (smallest) over cyan,
    // green and yellow to red (largest) of the finite values; an infinite value takes the colour
    // of its end. Streamlines without a value, or with NaN, are grey.
    // Records COLOR_CUSTOM. A null array changes nothing.
    void ColorFibersByArray(vtkFloatArray *values);
    // Records COLOR_CUSTOM for an array, COLOR_LOCAL_DIRECTION for null.
    void SetColorArray(vtkSmartPointer<vtkUnsignedCharArray> colors) override;

    // The ids of the visible streamlines; empty in a new bundle.
    QSet<long long> &GetVisibleFibers() { return m_VisibleFibers; }
    const QSet<long long> &GetVisibleFibers() const { return m_VisibleFibers; }
    void SetVisibleFibers(const QSet<long long> &ids) { m_VisibleFibers = ids; }

    // Recomputes the length statistics over the visible streamlines (in ascending id order);
    // no visible streamline gives zeros. A draw-all bundle shows every streamline of its poly data,
    // which its tracker may have grown: its lengths are recomputed first and every streamline
    // counts.
    void CalculateStatsUsingVisibility();

    Pointer GetDeepCopy() const;

  protected:
    explicit FilteredFiberBundle(bool drawAll = false);
    explicit FilteredFiberBundle(vtkPolyData *polyData);
    FilteredFiberBundle(vtkCellArray *lines, vtkPoints *points, vtkUnsignedCharArray *colors);
    FilteredFiberBundle(const FilteredFiberBundle &other);
    ~FilteredFiberBundle() override;

    void UpdateStatistics() override;
    void StreamlinesReordered(const std::vector<vtkIdType> &newToOld) override;

  private:
    void ColorFibersByEndPoints();
    void ColorFibersUniformly(const DataNode *node);
    // False when the node holds no usable image.
    bool ColorFibersFromAnatomy(const DataNode *anatomy);

    Coloring m_Coloring = COLOR_LOCAL_DIRECTION;
    QSet<long long> m_VisibleFibers;
    // Whether the statistics were last asked for over the visible set.
    bool m_StatisticsOverVisible = false;
  };
} // namespace mitk
