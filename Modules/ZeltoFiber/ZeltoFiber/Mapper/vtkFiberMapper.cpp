#include "vtkFiberMapper.h"

#include "FiberNodeData.h"

#include <vtkObjectFactory.h>
#include <vtkOpenGLIndexBufferObject.h>
#include <vtkPolyData.h>
#include <vtk_glew.h>

#include <algorithm>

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
  return input && input->GetMTime() > this->VBOBuildTime;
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

  const vtkIdType numberOfPoints = input ? input->GetNumberOfPoints() : 0;
  const std::vector<std::uint32_t> &pairs = DrawableLinePairs(m_MapperData->indices, numberOfPoints, m_Scratch);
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
