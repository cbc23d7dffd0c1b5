/*
 * Extracts an iso-surface from a 3D image. Update copies the image as float voxels into a VTK grid
 * laid out in index space, optionally resamples that grid linearly, runs marching cubes at the
 * threshold, and then maps the points to world coordinates with the VTK transform of the time step
 * 0 geometry. SetInterpolation only stores a spacing in millimetres; Update converts it to a
 * spacing in voxels and checks it. Each successful Update replaces the output with a new Surface,
 * and an empty input gives a surface with empty poly data.
 */
#include "mitkManualSegmentationToSurfaceFilter.h"

#include "mitkException.h"
#include "mitkImageCast.h"

#include <itkImage.h>

#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkImageResample.h>
#include <vtkLinearTransform.h>
#include <vtkMarchingCubes.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkTransformPolyDataFilter.h>

#include <cmath>
#include <cstring>

namespace mitk
{
  // The spacing is not checked here. Zero, negative or NaN values are accepted and are only
  // refused by Update.
  void ManualSegmentationToSurfaceFilter::SetInterpolation(double x, double y, double z)
  {
    m_Interpolation = true;
    m_InterpolationSpacing[0] = x;
    m_InterpolationSpacing[1] = y;
    m_InterpolationSpacing[2] = z;
    Modified();
  }

  void ManualSegmentationToSurfaceFilter::Update()
  {
    // All checks run before any output is built, so a refused configuration leaves the previous
    // output in place.
    if (m_UseGaussianImageSmooth || m_MedianFilter3D || m_Smooth || m_Decimate != NoDecimation)
      mitkThrow() << "ManualSegmentationToSurfaceFilter: smoothing and decimation are not supported";
    if (!m_Input || !m_Input->IsInitialized() || m_Input->GetDimension() != 3)
      mitkThrow() << "ManualSegmentationToSurfaceFilter: the input needs to be a 3D image";

    if (m_Input->IsEmpty())
    {
      m_Output = Surface::New();
      m_Output->SetVtkPolyData(vtkSmartPointer<vtkPolyData>::New());
      return;
    }

    const BaseGeometry *geometry = m_Input->GetGeometry(0);
    const Vector3D spacing = geometry->GetSpacing();
    double resampling[3] = {1.0, 1.0, 1.0}; // output spacing in voxels of the input
    if (m_Interpolation)
    {
      for (int i = 0; i < 3; ++i)
      {
        // The target spacing is converted to input voxels. For example, 0.5 mm on an axis of 2 mm
        // spacing gives 0.25, which is four samples per input voxel.
        resampling[i] = m_InterpolationSpacing[i] / spacing[i];
        // The comparisons are negated so that NaN fails them too. A zero image spacing gives an
        // infinite or NaN ratio and is refused as well.
        if (!(m_InterpolationSpacing[i] > 0.0) || !std::isfinite(resampling[i]) || !(resampling[i] > 0.0))
          mitkThrow() << "ManualSegmentationToSurfaceFilter: interpolation spacing " << m_InterpolationSpacing[i]
                      << " is not usable for an image of spacing " << spacing[i];
      }
    }

    // The image in its index space: voxel (i, j, k) at (i, j, k).
    itk::Image<float, 3>::Pointer values;
    // Casting to float lets the ITK buffer be copied byte for byte into a VTK_FLOAT array. Both
    // ITK and VTK store the x index fastest, so the voxel order matches.
    CastToItkImage(m_Input.GetPointer(), values);
    const unsigned int dims[3] = {m_Input->GetDimension(0), m_Input->GetDimension(1), m_Input->GetDimension(2)};
    auto grid = vtkSmartPointer<vtkImageData>::New();
    // Extents are inclusive, hence the minus one. Zero origin and unit spacing keep the points in
    // index space, so the image spacing is applied once, by the transform further down.
    grid->SetExtent(0, int(dims[0]) - 1, 0, int(dims[1]) - 1, 0, int(dims[2]) - 1);
    grid->SetOrigin(0.0, 0.0, 0.0);
    grid->SetSpacing(1.0, 1.0, 1.0);
    grid->AllocateScalars(VTK_FLOAT, 1);
    // Casting to size_t before multiplying keeps the byte count of a large volume from overflowing
    // unsigned int.
    std::memcpy(grid->GetScalarPointer(), values->GetBufferPointer(),
                std::size_t(dims[0]) * dims[1] * dims[2] * sizeof(float));

    auto marchingCubes = vtkSmartPointer<vtkMarchingCubes>::New();
    marchingCubes->SetValue(0, m_Threshold);
    marchingCubes->ComputeNormalsOn();
    marchingCubes->ComputeScalarsOff();
    vtkSmartPointer<vtkImageResample> resample;
    if (m_Interpolation)
    {
      resample = vtkSmartPointer<vtkImageResample>::New();
      resample->SetInputData(grid);
      resample->SetInterpolationModeToLinear();
      for (int i = 0; i < 3; ++i)
        resample->SetAxisOutputSpacing(i, resampling[i]);
      marchingCubes->SetInputConnection(resample->GetOutputPort());
    }
    else
      marchingCubes->SetInputData(grid);

    marchingCubes->Update();

    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    // Without points the transform is skipped and the output keeps an empty poly data.
    if (marchingCubes->GetOutput()->GetNumberOfPoints() > 0)
    {
      auto toWorld = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
      toWorld->SetInputData(marchingCubes->GetOutput());
      // This transform takes the index-space points into world coordinates.
      toWorld->SetTransform(geometry->GetVtkTransform());
      toWorld->Update();
      // The deep copy gives the surface its own data, independent of the filters created in this
      // call.
      polyData->DeepCopy(toWorld->GetOutput());
    }
    auto surface = Surface::New();
    surface->SetVtkPolyData(polyData);
    // The output is assigned only at the end, so a throw anywhere earlier leaves the previous
    // output unchanged.
    m_Output = surface;
  }
} // namespace mitk
