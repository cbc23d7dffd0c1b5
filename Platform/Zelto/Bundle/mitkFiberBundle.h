#pragma once
// A tractogram: streamlines as VTK poly-lines in world millimetres (ITK's LPS).
//
// The poly data keeps these invariants, restored on construction and by UpdateFiberGeometry():
// - only line cells: one poly-line of at least two points per streamline, the cell id is the
//   streamline id; the streamlines given keep their order and numbering, so that values per
//   streamline (from files or other programs) line up;
// - VTK holds no line of one point: a streamline of one point is held as two identical points
//   and listed in GetSinglePointFibers(); it is a streamline of length 0, drawn as no segment,
//   and handed out as one point again (ExportDataTo, the file writers). A line of one point given
//   to the bundle becomes such a streamline. The list is the bundle's own: it follows Shuffle,
//   deep copies and direct changes that leave the two points identical; a bundle made over the
//   poly data alone sees two points. A line without any point is dropped (nibabel keeps none
//   either) and the streamlines after it move up;
// - each streamline's points have consecutive point ids, in the order along the streamline
//   (point k of streamline i is point GetCellPoints(i)[0] + k), so its coordinates are one
//   contiguous run of the point array; points that belong to no streamline may lie between runs;
// - coordinates are 32-bit floats (vtkPoints of VTK_FLOAT);
// - the point data holds the per-point colour array "FIBER_COLORS" (4 unsigned chars, RGBA),
//   except while the bundle's own colours by local direction wait to be computed (see
//   HoldsFiberColors);
// - the cell data holds per-streamline properties (as read from files), one tuple per streamline.
//
// Coordinates may be NaN or infinite where a file holds them so; they are kept as they are and
// take part in nothing that is measured: a segment with such an end adds no length, the bounds
// cover the finite coordinates, directions through them (or beyond the float range) colour
// white, resampling leaves their streamlines as they are. Lengths are finite (at most the
// largest float).
//
// The geometry is the identity with the bounds of the finite coordinates. Lengths are computed once
// per change of the points; GetMin/Max/Mean/Median FiberLength() and GetLengthStDev() describe
// every streamline until a subclass computes them over a selection.

#include <mitkBaseData.h>
#include <mitkImage.h>

#include <itkEventObject.h>

#include <QString>

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

class vtkCellArray;
class vtkPoints;
class vtkPolyData;
class vtkUnsignedCharArray;

namespace mitk
{
  // Invoked by a fiber bundle at the start of every change it makes in place to its points or to
  // the order of its streamlines (MirrorFibers, Shuffle, ResampleLinear, ResampleSpline,
  // UpdateFiberGeometry), before anything changes: an observer can first finish the work that
  // reads the poly data on other threads (a point locator being built, for instance).
  itkEventMacroDeclaration(FiberBundleChangeEvent, itk::AnyEvent);

  class FiberBundle : public BaseData
  {
  public:
    mitkClassMacro(FiberBundle, BaseData);
    // An empty bundle.
    itkFactorylessNewMacro(Self);
    mitkNewMacro1Param(FiberBundle, vtkPolyData *);
    mitkNewMacro3Param(FiberBundle, vtkCellArray *, vtkPoints *, vtkUnsignedCharArray *);
    // Deep copy: poly data, colours, lengths and statistics.
    mitkCloneMacro(Self);

    static constexpr const char *COLOR_ARRAY_NAME = "FIBER_COLORS";

    // An empty "FIBER_COLORS" array (4 components) with room for n points.
    static vtkSmartPointer<vtkUnsignedCharArray> GetNewColorArray(std::uint64_t n);
    // The save-dialog filter of the tractogram formats.
    static QString Filter();
    // Seeds the generator behind Shuffle() (seeded with 0 when the library loads).
    static void SetRandomSeed(unsigned int seed);

    // The live poly data; see the invariants above.
    vtkSmartPointer<vtkPolyData> GetFiberPolyData() const;
    int GetNumFibers() const;
    // Every point of the poly data (the second point of a single-point streamline included).
    std::uint64_t GetNumberOfPoints() const;
    // The streamlines of one point, held as two identical points, in ascending id order.
    const std::vector<vtkIdType> &GetSinglePointFibers() const { return m_SinglePointFibers; }
    bool IsSinglePointFiber(vtkIdType id) const;
    bool IsEmpty() const override { return GetNumFibers() == 0; }

    // Length of each streamline in mm, by streamline id.
    const std::vector<float> &GetFiberLengths() const { return m_FiberLengths; }
    // 0 for an id that names no streamline.
    float GetFiberLength(vtkIdType id) const;
    // The longest streamline of the whole bundle.
    float GetMaxFiberLengthAll() const { return m_MaxFiberLengthAll; }

    float GetMinFiberLength() const { return m_MinFiberLength; }
    float GetMaxFiberLength() const { return m_MaxFiberLength; }
    float GetMeanFiberLength() const { return m_MeanFiberLength; }
    float GetMedianFiberLength() const { return m_MedianFiberLength; }
    float GetLengthStDev() const { return m_LengthStDev; }

    // The per-point colours, also in the point data under "FIBER_COLORS". Colours by local
    // direction that were not held yet are computed now and held from then on.
    vtkSmartPointer<vtkUnsignedCharArray> GetFiberColors() const;
    // False while the bundle's colours by local direction are not held: a bundle coloured by
    // local direction whose colour array nobody has asked for yet keeps neither the array nor the
    // point-data entry, and those who draw or copy some of its points get their colours from
    // GetPointColors.
    bool HoldsFiberColors() const;
    // Writes the RGBA colour of every point of the runs (first point id, count), in order, 4 bytes
    // each: the colours GetFiberColors() holds for them (white for a point beyond them), computed
    // for these points alone while the colours are not held.
    void GetPointColors(const std::vector<std::pair<vtkIdType, vtkIdType>> &runs, unsigned char *rgba) const;
    // The bundle draws these colours (4 components, one tuple per point; named "FIBER_COLORS").
    // An array of one tuple per point as the streamlines are handed out (one for a single-point
    // streamline) is widened in place to one per point; another tuple count is cut or filled
    // with white. Null gives the bundle its own colours by local direction. Throws
    // mitk::Exception for an array without 4 components.
    virtual void SetColorArray(vtkSmartPointer<vtkUnsignedCharArray> colors);
    // Colours each point by the absolute direction of its streamline there. Until the colour
    // array is asked for, the colours of a bundle whose streamlines cover its points in order are
    // only recorded, not held (see HoldsFiberColors).
    void ColorFibersByLocalDirection();

    // Marked modified by the bundle whenever it changes; callers mark them too, so that the 2D
    // and 3D mappers rebuild.
    itk::TimeStamp &GetUpdateTime2D() const { return m_UpdateTime2D; }
    itk::TimeStamp &GetUpdateTime3D() const { return m_UpdateTime3D; }

    // Whether the mappers draw every streamline of the poly data (a tracker's output) rather than
    // a chosen subset.
    bool GetDrawAll() const { return m_DrawAll; }
    void SetDrawAll(bool drawAll) { m_DrawAll = drawAll; }

    // Appends every streamline to the arrays: its points to `points`, a poly-line over them to
    // `lines` and, when `colors` is given, each point's colour to `colors`. A single-point
    // streamline goes as a line of its one point (a bundle made of the arrays holds it again).
    void ExportDataTo(vtkCellArray *lines, vtkPoints *points, vtkUnsignedCharArray *colors) const;

    // Mirrors every point across the plane through the centre of the geometry, perpendicular to
    // world axis `axis` (0, 1 or 2). A null geometry mirrors across the bundle's own centre.
    // Throws mitk::Exception for another axis.
    void MirrorFibers(const BaseGeometry *geometry, unsigned int axis);
    // Puts the streamlines in a random order (ids change; the cell data and the single-point
    // marks follow their streamlines).
    void Shuffle();
    // Resamples every streamline at equal arc length with steps of at most `spacing` mm, along
    // its polyline (linear) or a Catmull-Rom spline through its points. End points are kept; a
    // single-point streamline, or one with a point that is not finite, stays as it is. Throws
    // mitk::Exception for spacing <= 0 and for a spacing that would make more points than a
    // point array holds.
    void ResampleLinear(double spacing = 1.0);
    void ResampleSpline(float spacing);

    // An independent copy of the same class.
    Pointer GetDeepCopy() const;
    // Same number of streamlines, same point count per streamline (the same single-point
    // streamlines), each point within `tolerance` mm (Euclidean distance) of its counterpart or,
    // where it is not finite, holding the same values (NaN matching NaN).
    bool Equals(const FiberBundle *other, double tolerance = eps) const;

    // Restores the invariants after the poly data was changed directly, then recomputes the
    // lengths, statistics and geometry and marks the update stamps.
    void UpdateFiberGeometry();

    // Covers changes made to the poly data directly, from the first call that sees them.
    itk::ModifiedTimeType GetMTime() const override;

    // The image whose grid a .trk file written from the bundle takes when its poly data keeps no
    // TrackVis header of its own (no .trk file gave it one): the reference anatomy, set by whoever
    // knows it. Null: none, such a file gets a grid around the streamlines. Not copied by Clone.
    void SetReferenceImage(const Image *image) { m_ReferenceImage = image; }
    const Image *GetReferenceImage() const { return m_ReferenceImage; }

  protected:
    FiberBundle();
    explicit FiberBundle(vtkPolyData *polyData);
    FiberBundle(vtkCellArray *lines, vtkPoints *points, vtkUnsignedCharArray *colors);
    FiberBundle(const FiberBundle &other);
    ~FiberBundle() override;

    // Statistics over every streamline; subclasses choose their own set.
    virtual void UpdateStatistics();
    // Streamline newToOld[i] became streamline i.
    virtual void StreamlinesReordered(const std::vector<vtkIdType> &newToOld);

    // Lengths and the longest length from the points.
    void ComputeLengths();
    // Identity geometry with the bounds of the finite coordinates.
    void UpdateBounds();
    // Per axis, the range of the finite coordinates; 0 to 0 for an axis without one.
    void FiniteBounds(double bounds[6]) const;
    // The statistics of the given streamlines, in the order given; zeros for none.
    void ComputeStatistics(const std::vector<vtkIdType> &ids);
    // Marks the colour array and both update stamps modified.
    void ColorsChanged();
    // True while the colours are the bundle's own colours by local direction.
    bool HasLocalDirectionColors() const { return m_LocalDirectionColors; }
    void SetLocalDirectionColors(bool local) { m_LocalDirectionColors = local; }
    // The coordinates of every point (3 floats each).
    float *GetPointBuffer() const;

  private:
    void Initialize(vtkPolyData *polyData);
    // Poly-lines only, consecutive ids per streamline, float points, single points doubled.
    void Normalize();
    // Keeps the single-point marks that still name a streamline of two identical points.
    void CheckSinglePointFibers();
    // Fits the colour array to the points (see SetColorArray); true when it changed.
    bool FitColorsToPoints(vtkUnsignedCharArray *colors) const;
    // Takes "FIBER_COLORS" of the point data when it fits, otherwise colours by local direction.
    void AdoptColors();
    // Replaces the points and lines by contiguous streamlines; params[k] is the position of new
    // point k along the old streamline (old point index + fraction) for the colours.
    void ReplaceStreamlines(std::vector<float> &coords, std::vector<vtkIdType> &counts,
                            const std::vector<double> &params);
    // Resampling at equal arc length along the polyline or along a spline through the points.
    void Resample(double spacing, bool spline);
    // Recomputes what follows from the points and marks the change.
    void PointsChanged();
    // Whether the streamlines cover every point, each its run of ids, in the order of their ids
    // (streamline i from offset i of the cell array): the point's streamline then follows from the
    // offsets alone.
    bool CoversPointsInOrder() const;
    // Computes and holds colours by local direction that were not held.
    void HoldColors() const;
    // Computes the colours by local direction into the colour array, sized to the points, and
    // puts it in the point data.
    void FillLocalDirectionColors() const;
    // The colours by local direction of every point of the array (white for points of no
    // streamline).
    void ComputeLocalDirectionColors(unsigned char *colors) const;

    vtkSmartPointer<vtkPolyData> m_FiberPolyData;
    vtkSmartPointer<vtkUnsignedCharArray> m_FiberColors;
    // Ascending ids of the streamlines of one point (see GetSinglePointFibers).
    std::vector<vtkIdType> m_SinglePointFibers;
    std::vector<float> m_FiberLengths;
    float m_MaxFiberLengthAll = 0.0f;
    float m_MinFiberLength = 0.0f;
    float m_MaxFiberLength = 0.0f;
    float m_MeanFiberLength = 0.0f;
    float m_MedianFiberLength = 0.0f;
    float m_LengthStDev = 0.0f;
    bool m_LocalDirectionColors = true;
    // Colours by local direction that are not held (m_FiberColors empty and out of the point data),
    // the time of the cell array and its id arrays when the layout was last found to cover the
    // points in order, and whether m_FiberColors was handed out (its holder may keep writing it:
    // held from then on).
    mutable bool m_ColorsDeferred = false;
    mutable vtkMTimeType m_CheckedLayoutTime = 0;
    mutable bool m_ColorsHandedOut = false;
    mutable std::mutex m_ColorsMutex;
    bool m_DrawAll = false;
    itk::SmartPointer<const Image> m_ReferenceImage;
    mutable itk::TimeStamp m_UpdateTime2D;
    mutable itk::TimeStamp m_UpdateTime3D;
    // The poly data MTime last seen (VTK's clock) and when a change was noticed (ITK's clock).
    mutable vtkMTimeType m_SeenPolyDataMTime = 0;
    mutable itk::TimeStamp m_PolyDataChangeTime;
  };
} // namespace mitk
