#pragma once
// A poly data mapper that draws the point set of a tractogram but only the segments listed in a
// FiberMapperData record: the line index buffer holds the record's GL_LINES pairs, sized to what
// the window draws (each window has its own). While the record draws a small part of the points
// (at most one in CompactShare), the vertex buffers hold only the points it draws, with their
// point data, and each change of the record rebuilds them with the index buffer; otherwise they
// hold every point and colour, a change of the visible streamlines rewrites the index buffer only
// and the vertex buffers are rebuilt only when the poly data itself changes. A bundle with its
// draw-all flag set is drawn whole, ignoring the record.

#include <vtkOpenGLPolyDataMapper.h>
#include <vtkSmartPointer.h>
#include <vtkTimeStamp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mitk
{
  class FiberBundle;
}

namespace Zelto
{
  namespace Fiber
  {
    struct FiberMapperData;
  }
} // namespace Zelto

class vtkFiberMapper : public vtkOpenGLPolyDataMapper
{
public:
  static vtkFiberMapper *New();
  vtkTypeMacro(vtkFiberMapper, vtkOpenGLPolyDataMapper)

  // The record of what to draw; not owned, it must outlive the mapper.
  void SetFiberMapperData(const Zelto::Fiber::FiberMapperData *data) { m_MapperData = data; }
  const Zelto::Fiber::FiberMapperData *GetFiberMapperData() const { return m_MapperData; }

  // Asks for the record's indices to be uploaded before the next draw. Only a private time stamp
  // moves: vertex buffers over the whole input stay as they are (those over the drawn points are
  // rebuilt at the next draw).
  void UpdateIBO();
  // Whether indices asked for by UpdateIBO still wait for their upload.
  bool IsIndexUploadPending() const { return m_IndicesChangedTime > m_IndicesUploadTime; }
  // When UpdateIBO last asked for an upload (0: never).
  vtkMTimeType GetIndexChangeTime() const { return m_IndicesChangedTime.GetMTime(); }

  // The pairs of `indices` that refer only to points below numberOfPoints: `indices` itself when
  // every pair does, else `scratch` filled with the valid pairs. A trailing single entry is dropped.
  static const std::vector<std::uint32_t> &DrawableLinePairs(const std::vector<std::uint32_t> &indices,
                                                             vtkIdType numberOfPoints,
                                                             std::vector<std::uint32_t> &scratch);

  // The entries the line index buffer holds room for in this window's context (0 before the
  // first upload or while VTK's own buffer draws a whole bundle).
  std::size_t GetIndexBufferCapacity() const { return m_IndexCapacity; }
  // The room an index buffer gets for `entries` entries over `numberOfPoints` points when it holds
  // room for `current` (0: none yet): unchanged while the entries fit and use a fair share of it,
  // else half as much again as the entries (at least MinimumIndexCapacity), never more than
  // every segment of the points can fill.
  static std::size_t IndexBufferCapacity(std::size_t entries, std::size_t current, vtkIdType numberOfPoints);
  static constexpr std::size_t MinimumIndexCapacity = 4096;
  // The vertex buffers hold only the drawn points while the record's entries (two a segment) are at
  // most 2 / CompactShare of the input's points.
  static constexpr vtkIdType CompactShare = 8;
  // The index entries (two a segment) of one draw call on a software rasterizer.
  static constexpr std::size_t DrawPartEntries = 32768;

  void ReleaseGraphicsResources(vtkWindow *window) override;

protected:
  vtkFiberMapper();
  ~vtkFiberMapper() override = default;

  // True at the first call, at every call for a draw-all bundle, else when the input changed
  // since the vertex buffers were built, or when new indices wait while the vertex buffers hold
  // (or are to hold) only the drawn points.
  bool GetNeedToRebuildBufferObjects(vtkRenderer *renderer, vtkActor *actor) override;
  void BuildIBO(vtkRenderer *renderer, vtkActor *actor, vtkPolyData *poly) override;
  // Builds the vertex buffers over the drawn points alone when the record draws a small part of
  // the input, over the input otherwise.
  void BuildBufferObjects(vtkRenderer *renderer, vtkActor *actor) override;
  // VTK maps the colours of the mapper's input: while the vertex buffers are built over the drawn
  // points, the colours are those of the drawn points.
  using Superclass::MapScalars;
  vtkUnsignedCharArray *MapScalars(double alpha) override;
  vtkUnsignedCharArray *MapScalars(double alpha, int &cellFlag) override;
  // Builds what is stale, then uploads indices that changed since the last upload.
  void UpdateBufferObjects(vtkRenderer *renderer, vtkActor *actor) override;
  // Draws the record's segments; on Mesa's software rasterizer a record of more than
  // DrawPartEntries entries goes in parts of that size, each flushed before the next.
  void RenderPieceDraw(vtkRenderer *renderer, vtkActor *actor) override;

  // Whether the record's bundle wants everything drawn.
  bool DrawsAll() const;

private:
  vtkFiberMapper(const vtkFiberMapper &) = delete;
  void operator=(const vtkFiberMapper &) = delete;

  // Writes the record's pairs over the points of `input` into the line primitive's index buffer
  // (current GL context).
  void UploadIndices(vtkPolyData *input);
  // Whether the record draws a small enough part of the input for vertex buffers of its own.
  bool DrawsSmallPart(vtkPolyData *input) const;
  // The record's bundle when `input` is its poly data, else null.
  const mitk::FiberBundle *BundleOf(vtkPolyData *input) const;
  // m_Drawn and m_DrawnPairs from the record's pairs over the input.
  void GatherDrawnPoints(vtkPolyData *input);

  const Zelto::Fiber::FiberMapperData *m_MapperData = nullptr;
  bool m_FirstBuild = true;
  bool m_DrewAll = false;

  vtkTimeStamp m_IndicesChangedTime;
  vtkTimeStamp m_IndicesUploadTime;
  vtkTimeStamp m_DrawAllIBOBuildTime;
  // Entries the line index buffer was allocated for (0: not allocated by us) and its GL handle.
  std::size_t m_IndexCapacity = 0;
  int m_IndexBufferHandle = 0;
  std::vector<std::uint32_t> m_Scratch;
  // While the vertex buffers are built over the drawn points alone: those points with their point
  // data and the record's pairs renumbered over them (both dropped once uploaded), and the input's
  // point count.
  bool m_Compact = false;
  bool m_MappingDrawn = false;
  vtkSmartPointer<vtkPolyData> m_Drawn;
  std::vector<std::uint32_t> m_DrawnPairs;
  vtkIdType m_InputPoints = 0;
};
