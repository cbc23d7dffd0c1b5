#include "vtkFiberMapper.h"

#include "FiberNodeData.h"

#include <vtkObjectFactory.h>
#include <vtkDataArray.h>
#include <vtkOpenGLIndexBufferObject.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkOpenGLVertexBufferObjectGroup.h>
#include <vtk_glew.h>

#include <algorithm>
#include <cstring>

vtkStandardNewMacro(vtkFiberMapper);

vtkFiberMapper::vtkFiberMapper()
{
  // The slab test compares model coordinates with the world plane: positions must reach the
  // shader unshifted and unscaled.
  this->SetVBOShiftScaleMethod(0);
}

void vtkFiberMapper::UpdateIBO()
{
  if (!m_MapperData)
    return;
  m_IndicesChangedTime.Modified();
}

const std::vector<std::uint32_t> &vtkFiberMapper::DrawableLinePairs(const std::vector<std::uint32_t> &indices,
                                                                    vtkIdType numberOfPoints,
                                                                    std::vector<std::uint32_t> &scratch)
{
  const std::size_t pairs = indices.size() / 2;
  const auto valid = [numberOfPoints](std::uint32_t a, std::uint32_t b) {
    return static_cast<vtkIdType>(a) < numberOfPoints && static_cast<vtkIdType>(b) < numberOfPoints;
  };
  std::size_t i = 0;
  while (i < pairs && valid(indices[2 * i], indices[2 * i + 1]))
    ++i;
  if (i == pairs && indices.size() % 2 == 0)
    return indices;
  scratch.assign(indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(2 * i));
  for (; i < pairs; ++i)
    if (valid(indices[2 * i], indices[2 * i + 1]))
    {
      scratch.push_back(indices[2 * i]);
      scratch.push_back(indices[2 * i + 1]);
    }
  return scratch;
}

std::size_t vtkFiberMapper::IndexBufferCapacity(std::size_t entries, std::size_t current, vtkIdType numberOfPoints)
{
  // n points hold at most n - 1 segments: no selection needs more entries than that.
  const std::size_t most =
    std::max(entries, 2 * static_cast<std::size_t>(std::max<vtkIdType>(numberOfPoints - 1, 0)));
  const auto grown = [entries, most] {
    const std::size_t roomy = std::max(entries + entries / 2, MinimumIndexCapacity);
    return std::min(roomy, most);
  };
  if (current == 0 || entries > current)
    return grown();
  // Far more room than is drawn (a selection shrank to a small part of what it was): give it back.
  if (current > MinimumIndexCapacity && entries < current / 4)
    return grown();
  return std::min(current, most);
}

bool vtkFiberMapper::DrawsAll() const
{
  return m_MapperData && m_MapperData->bundle && m_MapperData->bundle->GetDrawAll();
}

bool vtkFiberMapper::GetNeedToRebuildBufferObjects(vtkRenderer *, vtkActor *)
{
  if (m_FirstBuild)
  {
    m_FirstBuild = false;
    return true;
  }
  if (DrawsAll())
    return true;
  vtkPolyData *input = this->CurrentInput ? this->CurrentInput : this->GetInput();
  if (!input)
    return false;
  if (input->GetMTime() > this->VBOBuildTime)
    return true;
  // New indices over vertex buffers of the drawn points, or for them.
  return m_MapperData && IsIndexUploadPending() && (m_Compact || DrawsSmallPart(input));
}

const mitk::FiberBundle *vtkFiberMapper::BundleOf(vtkPolyData *input) const
{
  const mitk::FiberBundle *bundle = m_MapperData ? m_MapperData->bundle.GetPointer() : nullptr;
  return bundle && input && bundle->GetFiberPolyData().GetPointer() == input ? bundle : nullptr;
}

bool vtkFiberMapper::DrawsSmallPart(vtkPolyData *input) const
{
  if (!m_MapperData || DrawsAll() || !input)
    return false;
  const auto entries = static_cast<vtkIdType>(m_MapperData->indices.size());
  return entries * CompactShare <= 2 * input->GetNumberOfPoints();
}

namespace
{
  // A new array of the same kind, name and components holding the runs of tuples of `source`.
  vtkSmartPointer<vtkAbstractArray> GatherRuns(vtkAbstractArray *source,
                                               const std::vector<std::pair<vtkIdType, vtkIdType>> &runs,
                                               vtkIdType tuples)
  {
    vtkSmartPointer<vtkAbstractArray> gathered;
    gathered.TakeReference(source->NewInstance());
    gathered->SetName(source->GetName());
    gathered->SetNumberOfComponents(source->GetNumberOfComponents());
    gathered->SetNumberOfTuples(tuples);
    vtkIdType at = 0;
    for (const auto &run : runs)
    {
      gathered->InsertTuples(at, run.second, run.first, source);
      at += run.second;
    }
    return gathered;
  }
} // namespace

void vtkFiberMapper::GatherDrawnPoints(vtkPolyData *input)
{
  const std::vector<std::uint32_t> &pairs =
    DrawableLinePairs(m_MapperData->indices, input->GetNumberOfPoints(), m_Scratch);
  // Runs of consecutive input points (first, count) in the order the pairs meet them; a pair
  // continuing the last one reuses its end point.
  std::vector<std::pair<vtkIdType, vtkIdType>> runs;
  vtkIdType placed = 0;
  vtkIdType last = -1;
  const auto place = [&](std::uint32_t id) {
    const auto point = static_cast<vtkIdType>(id);
    if (placed > 0 && point == last)
      return static_cast<std::uint32_t>(placed - 1);
    if (placed > 0 && point == last + 1)
      ++runs.back().second;
    else
      runs.emplace_back(point, 1);
    last = point;
    return static_cast<std::uint32_t>(placed++);
  };
  m_DrawnPairs.clear();
  m_DrawnPairs.reserve(pairs.size());
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
  {
    m_DrawnPairs.push_back(place(pairs[i]));
    m_DrawnPairs.push_back(place(pairs[i + 1]));
  }
  if (&pairs == &m_Scratch)
    std::vector<std::uint32_t>().swap(m_Scratch);

  if (!m_Drawn)
    m_Drawn = vtkSmartPointer<vtkPolyData>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetData(vtkDataArray::SafeDownCast(GatherRuns(input->GetPoints()->GetData(), runs, placed)));
  m_Drawn->SetPoints(points);
  vtkPointData *from = input->GetPointData();
  vtkPointData *to = m_Drawn->GetPointData();
  to->Initialize();
  // The colours of the record's bundle come from the bundle, which computes those of the drawn
  // points alone while it holds no colour array.
  const mitk::FiberBundle *bundle = BundleOf(input);
  for (int a = 0; a < from->GetNumberOfArrays(); ++a)
    if (vtkAbstractArray *array = from->GetAbstractArray(a))
      if (!bundle || !array->GetName() || std::strcmp(array->GetName(), mitk::FiberBundle::COLOR_ARRAY_NAME) != 0)
        to->AddArray(GatherRuns(array, runs, placed));
  if (bundle)
  {
    vtkSmartPointer<vtkUnsignedCharArray> colors = mitk::FiberBundle::GetNewColorArray(0);
    colors->SetNumberOfTuples(placed);
    if (placed > 0)
      bundle->GetPointColors(runs, colors->GetPointer(0));
    to->AddArray(colors);
  }
  if (vtkDataArray *scalars = from->GetScalars())
    to->SetActiveScalars(scalars->GetName());
  if (vtkDataArray *normals = from->GetNormals())
    to->SetActiveNormals(normals->GetName());
  m_Drawn->Modified();
}

void vtkFiberMapper::BuildBufferObjects(vtkRenderer *renderer, vtkActor *actor)
{
  vtkPolyData *input = this->CurrentInput;
  m_InputPoints = input ? input->GetNumberOfPoints() : 0;
  const bool wasCompact = m_Compact;
  m_Compact = DrawsSmallPart(input);
  // Colours mapped from the other point set must not be taken again.
  if (m_Compact || wasCompact)
    this->ClearColorArrays();
  if (!m_Compact)
  {
    m_Drawn = nullptr;
    std::vector<std::uint32_t>().swap(m_DrawnPairs);
    // Vertex buffers over every point take the colour array of every point.
    if (const mitk::FiberBundle *bundle = BundleOf(input))
      if (!bundle->HoldsFiberColors())
        bundle->GetFiberColors();
    Superclass::BuildBufferObjects(renderer, actor);
    return;
  }
  GatherDrawnPoints(input);
  this->CurrentInput = m_Drawn;
  m_MappingDrawn = true;
  Superclass::BuildBufferObjects(renderer, actor);
  m_MappingDrawn = false;
  this->CurrentInput = input;
  // The buffers hold the drawn points, their colours and the pairs now (the pairs went up with
  // them): the copies go. A new record gathers them again.
  if (!IsIndexUploadPending())
  {
    m_Drawn = nullptr;
    std::vector<std::uint32_t>().swap(m_DrawnPairs);
    this->ClearColorArrays();
  }
}

vtkUnsignedCharArray *vtkFiberMapper::MapScalars(double alpha)
{
  int cellFlag = 0;
  return MapScalars(alpha, cellFlag);
}

vtkUnsignedCharArray *vtkFiberMapper::MapScalars(double alpha, int &cellFlag)
{
  if (m_MappingDrawn)
    return Superclass::MapScalars(m_Drawn, alpha, cellFlag);
  return Superclass::MapScalars(alpha, cellFlag);
}

void vtkFiberMapper::BuildIBO(vtkRenderer *renderer, vtkActor *actor, vtkPolyData *poly)
{
  if (DrawsAll())
  {
    if (poly && poly->GetMTime() > m_DrawAllIBOBuildTime)
    {
      Superclass::BuildIBO(renderer, actor, poly);
      m_DrawAllIBOBuildTime.Modified();
      // The line buffer now holds VTK's own indices at VTK's size.
      m_IndexCapacity = 0;
    }
    return;
  }
  m_DrawAllIBOBuildTime = vtkTimeStamp();
  if (!m_MapperData)
  {
    for (auto &primitive : this->Primitives)
      primitive.IBO->IndexCount = 0;
    return;
  }
  UploadIndices(poly);
}

void vtkFiberMapper::UpdateBufferObjects(vtkRenderer *renderer, vtkActor *actor)
{
  const bool drawsAll = DrawsAll();
  if (m_DrewAll && !drawsAll)
    m_IndicesChangedTime.Modified(); // the line buffer still holds every cell
  m_DrewAll = drawsAll;
  Superclass::UpdateBufferObjects(renderer, actor);
  if (m_MapperData && !DrawsAll() && IsIndexUploadPending())
    UploadIndices(this->CurrentInput ? this->CurrentInput : this->GetInput());
}

void vtkFiberMapper::UploadIndices(vtkPolyData *input)
{
  for (auto &primitive : this->Primitives)
    primitive.IBO->IndexCount = 0;
  m_IndicesUploadTime.Modified();
  if (!m_MapperData)
    return;

  // Over the drawn points alone, the pairs renumbered over them; the room is still bounded by the
  // segments of the whole input.
  const bool compact = m_Compact && input == m_Drawn;
  const vtkIdType numberOfPoints = compact ? m_InputPoints : input ? input->GetNumberOfPoints() : 0;
  const std::vector<std::uint32_t> &pairs =
    compact ? m_DrawnPairs : DrawableLinePairs(m_MapperData->indices, numberOfPoints, m_Scratch);
  vtkOpenGLIndexBufferObject *ibo = this->Primitives[PrimitiveLines].IBO;
  if (!pairs.empty())
  {
    const std::size_t capacity = IndexBufferCapacity(pairs.size(), m_IndexCapacity, numberOfPoints);
    if (capacity != m_IndexCapacity || ibo->GetHandle() != m_IndexBufferHandle || !ibo->IsReady())
    {
      // One upload of the pairs with room to grow: later selections up to that size only
      // rewrite the start of the buffer.
      std::vector<std::uint32_t> sized(capacity, 0u);
      std::copy(pairs.begin(), pairs.end(), sized.begin());
      ibo->Upload(sized, vtkOpenGLBufferObject::ElementArrayBuffer);
      m_IndexCapacity = capacity;
      m_IndexBufferHandle = ibo->GetHandle();
    }
    else
    {
      ibo->Bind();
      glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(pairs.size() * sizeof(std::uint32_t)),
                      pairs.data());
      ibo->Release();
    }
  }
  ibo->IndexCount = pairs.size();
  if (&pairs == &m_Scratch)
    std::vector<std::uint32_t>().swap(m_Scratch);
}

void vtkFiberMapper::ReleaseGraphicsResources(vtkWindow *window)
{
  Superclass::ReleaseGraphicsResources(window);
  m_IndexCapacity = 0;
  m_IndexBufferHandle = 0;
  m_FirstBuild = true;
}

namespace
{
  // Mesa's software rasterizer, which bins a draw call's primitives into scenes held in the
  // process's own memory until its threads have drawn them.
  bool IsSoftwareRasterizer()
  {
    const auto *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    return renderer && std::strstr(renderer, "llvmpipe") != nullptr;
  }
} // namespace

void vtkFiberMapper::RenderPieceDraw(vtkRenderer *renderer, vtkActor *actor)
{
  vtkOpenGLIndexBufferObject *ibo = this->Primitives[PrimitiveLines].IBO;
  const std::size_t count = ibo->IndexCount;
  // VTK's single draw call unless the record's segments are many and the rasterizer would hold
  // the whole call's binned segments at once (hundreds of MB for a few hundred thousand).
  if (!m_MapperData || DrawsAll() || renderer->GetSelector() || count <= DrawPartEntries || !IsSoftwareRasterizer())
  {
    Superclass::RenderPieceDraw(renderer, actor);
    return;
  }
  // Only the line primitive holds indices here (UploadIndices). The segments go in parts, each
  // flushed before the next is binned: the rasterizer draws a flushed part while the next one is
  // binned and holds no more than its few scenes' parts at once (finishing each part would bound
  // it to one, at the cost of a third of a drag step's frame: the binning would wait for the
  // drawing).
  const GLenum mode = static_cast<GLenum>(this->GetOpenGLMode(actor->GetProperty()->GetRepresentation(), PrimitiveLines));
  this->DrawingVertices = false;
  this->DrawingSelection = false;
  this->UpdateShaders(this->Primitives[PrimitiveLines], renderer, actor);
  if (mode == GL_LINES && !this->HaveWideLines(renderer, actor))
    glLineWidth(actor->GetProperty()->GetLineWidth());
  const int numberOfVertices = this->VBOs->GetNumberOfTuples("vertexMC");
  ibo->Bind();
  for (std::size_t at = 0; at < count; at += DrawPartEntries)
  {
    if (at > 0)
      glFlush();
    const std::size_t part = std::min(DrawPartEntries, count - at);
    glDrawRangeElements(mode, 0, static_cast<GLuint>(std::max(numberOfVertices - 1, 0)), static_cast<GLsizei>(part),
                        GL_UNSIGNED_INT, reinterpret_cast<const void *>(at * sizeof(std::uint32_t)));
  }
  ibo->Release();
}
