/*
 * Rasterises step 0 of a surface into a binary unsigned-char image on a reference image's grid.
 * Update checks the settings, maps the surface into the reference's index space and builds a
 * stencil of that grid from it with VTK. The stencil is applied to an all-ones image, so inside
 * voxels keep 1 and the rest take the background. The result is copied into a new mitk::Image that
 * becomes the output.
 */
#include "mitkSurfaceToImageFilter.h"

#include "mitkException.h"

#include <vtkImageData.h>
#include <vtkImageStencil.h>
#include <vtkLinearTransform.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataToImageStencil.h>
#include <vtkSmartPointer.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mitk
{
  void SurfaceToImageFilter::Update()
  {
    if (!m_MakeOutputBinary)
      mitkThrow() << "SurfaceToImageFilter: only a binary output is supported";
    if (!m_Input)
      mitkThrow() << "SurfaceToImageFilter: no input surface";
    if (!m_Image || !m_Image->IsInitialized() || m_Image->GetDimension() < 3)
      mitkThrow() << "SurfaceToImageFilter: the reference image needs three dimensions";

    const unsigned int dims[3] = {m_Image->GetDimension(0), m_Image->GetDimension(1), m_Image->GetDimension(2)};
    // NaN gives 0; other values are clamped to [0, 255] and the cast then drops the fraction. For
    // example, 300 gives 255, -5 gives 0 and 2.7 gives 2.
    const double background = std::isnan(m_BackgroundValue) ? 0.0 : std::clamp(m_BackgroundValue, 0.0, 255.0);
    const auto outside = static_cast<unsigned char>(background);

    auto output = Image::New();
    output->Initialize(MakeScalarPixelType<unsigned char>(), 3, dims);
    output->SetClonedGeometry(m_Image->GetGeometry(0));
    auto *voxels = static_cast<unsigned char *>(output->GetData());
    const std::size_t count = std::size_t(dims[0]) * dims[1] * dims[2];

    vtkPolyData *polyData = m_Input->GetVtkPolyData(0);
    // With nothing to rasterise, or a grid without voxels, every voxel gets the background. The
    // VTK pipeline is not built, since an axis of size 0 would give an extent from 0 to -1.
    if (!polyData || polyData->GetNumberOfPoints() == 0 || count == 0)
    {
      std::fill(voxels, voxels + count, outside);
      output->Modified();
      m_Output = output;
      return;
    }

    // The stencil works on an axis-aligned grid: take the surface into the reference's index space,
    // where voxel (i, j, k) has its centre at (i, j, k).
    auto worldToIndex = vtkSmartPointer<vtkTransform>::New();
    worldToIndex->SetMatrix(m_Image->GetGeometry(0)->GetVtkTransform()->GetMatrix());
    // The geometry's transform maps index to world; its inverse takes the surface's world points
    // to index coordinates.
    worldToIndex->Inverse();
    auto transform = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
    transform->SetInputData(polyData);
    transform->SetTransform(worldToIndex);

    const int last[3] = {int(dims[0]) - 1, int(dims[1]) - 1, int(dims[2]) - 1};
    auto stencil = vtkSmartPointer<vtkPolyDataToImageStencil>::New();
    stencil->SetInputConnection(transform->GetOutputPort());
    stencil->SetOutputOrigin(0.0, 0.0, 0.0);
    stencil->SetOutputSpacing(1.0, 1.0, 1.0);
    stencil->SetOutputWholeExtent(0, last[0], 0, last[1], 0, last[2]);
    // The tolerance is in these index units, so it is a fraction of a voxel.
    stencil->SetTolerance(m_Tolerance);

    auto inside = vtkSmartPointer<vtkImageData>::New();
    inside->SetExtent(0, last[0], 0, last[1], 0, last[2]);
    inside->SetOrigin(0.0, 0.0, 0.0);
    inside->SetSpacing(1.0, 1.0, 1.0);
    inside->AllocateScalars(VTK_UNSIGNED_CHAR, 1);
    auto *ones = static_cast<unsigned char *>(inside->GetScalarPointer());
    std::fill(ones, ones + count, static_cast<unsigned char>(1));

    auto cut = vtkSmartPointer<vtkImageStencil>::New();
    cut->SetInputData(inside);
    cut->SetStencilConnection(stencil->GetOutputPort());
    // Voxels inside the stencil keep the input's 1; those outside get the background value.
    cut->ReverseStencilOff();
    cut->SetBackgroundValue(background);
    cut->Update();

    // both run x fastest, then y, then z
    const auto *result = static_cast<const unsigned char *>(cut->GetOutput()->GetScalarPointer());
    std::memcpy(voxels, result, count);
    output->Modified();
    m_Output = output;
  }
} // namespace mitk
