/*
 * Draws the peaks bundle of a peak image node in a 2D view, with one actor and one OpenGL poly
 * data mapper per renderer. Each visible Update regenerates, binding the bundle's poly data and
 * colour array to the renderer's mapper. It then places two clipping planes that form a slab
 * around the current slice, as thick as the image's smallest voxel spacing. The planes are made
 * once per storage and moved in place on later generations. m_PeaksBundle is set from outside;
 * while it is null, generation returns before binding anything.
 */
#include "mitkPeakImageMapper2D.h"

#include <mitkBaseRenderer.h>
#include <mitkColorProperty.h>
#include <mitkDataNode.h>
#include <mitkFiberBundle.h>
#include <mitkImage.h>
#include <mitkPeakImage.h>
#include <mitkProperties.h>

#include <vtkActor.h>
#include <vtkLookupTable.h>
#include <vtkOpenGLPolyDataMapper.h>
#include <vtkPlane.h>
#include <vtkPlaneCollection.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>

namespace mitk
{
  PeakImageMapper2D::LocalStorage::LocalStorage()
    : m_Actor(vtkSmartPointer<vtkActor>::New()),
      m_Mapper(vtkSmartPointer<vtkOpenGLPolyDataMapper>::New()),
      m_LowerFace(vtkSmartPointer<vtkPlane>::New()),
      m_UpperFace(vtkSmartPointer<vtkPlane>::New())
  {
  }

  PeakImageMapper2D::LocalStorage::~LocalStorage() = default;

  PeakImageMapper2D::PeakImageMapper2D() : m_LookupTable(vtkSmartPointer<vtkLookupTable>::New())
  {
    // The lookup table is built once and shared by the mapper of every renderer.
    m_LookupTable->Build();
  }

  PeakImageMapper2D::~PeakImageMapper2D() = default;

  PeakImage *PeakImageMapper2D::GetInput() const { return dynamic_cast<PeakImage *>(GetData()); }

  void PeakImageMapper2D::Update(BaseRenderer *renderer)
  {
    DataNode *node = GetDataNode();
    if (!renderer || !node)
      return;
    // The renderer's own value, else the node's, else visible.
    if (!node->IsVisible(renderer))
      return;
    GenerateDataForRenderer(renderer);
  }

  void PeakImageMapper2D::GenerateDataForRenderer(BaseRenderer *renderer)
  {
    if (!renderer)
      return;
    LocalStorage *storage = m_LocalStorageHandler.GetLocalStorage(renderer);
    // Without a bundle, generation stops here after the renderer's storage has already been made.
    if (!m_PeaksBundle)
      return;
    vtkSmartPointer<vtkPolyData> polyData = m_PeaksBundle->GetFiberPolyData();
    if (!polyData)
      return;

    // The colour array is added to the bundle's poly data on every generation.
    if (vtkSmartPointer<vtkUnsignedCharArray> colors = m_PeaksBundle->GetFiberColors())
      polyData->GetPointData()->AddArray(colors);

    vtkOpenGLPolyDataMapper *mapper = storage->m_Mapper;
    mapper->ScalarVisibilityOn();
    mapper->SetScalarMode(VTK_SCALAR_MODE_USE_POINT_FIELD_DATA);
    mapper->SetLookupTable(m_LookupTable);
    mapper->SelectColorArray(FiberBundle::COLOR_ARRAY_NAME);
    mapper->SetInputData(polyData);

    // The plane of the slice currently shown in this renderer.
    const PlaneGeometry *plane = renderer->GetSliceNavigationController()->GetCurrentPlaneGeometry();
    if (!plane)
      return;
    const Point3D origin = plane->GetOrigin();

    // The registry gives this mapper to peak images only; anything else has no voxel size.
    auto *image = dynamic_cast<Image *>(GetData());
    // The spacing comes from the geometry of time step 0.
    const BaseGeometry *geometry = image ? image->GetGeometry(0) : nullptr;
    if (!geometry)
      return;
    const Vector3D spacing = geometry->GetSpacing();

    // The slab is as thick as the smallest voxel side, centred on the slice.
    const float smallest = static_cast<float>(std::min({spacing[0], spacing[1], spacing[2]}));
    // Example: a spacing of (2, 2, 1.5) gives a smallest side of 1.5 and a half of 0.75, so the
    // slab runs 0.75 to either side of the slice.
    const double half = smallest * 0.5;

    Vector3D normal = plane->GetNormal();
    const double length = normal.GetNorm();
    // The normal is normalised so that half is a world distance; a normal shorter than the
    // threshold is used as it is.
    if (length >= 2.220446049250313e-16)
      normal /= length;

    const Point3D upper = origin + normal * half;
    const Point3D lower = origin - normal * half;
    // up and down are the unit normal times the full thickness, each pointing from one face
    // towards the other; only their direction matters to a plane.
    const Vector3D up = upper - lower;
    const Vector3D down = lower - upper;

    // VTK keeps the side each clipping plane's normal points to: above the lower face and below
    // the upper one. The faces are given to the mapper once and moved in place afterwards.
    vtkPlaneCollection *planes = mapper->GetClippingPlanes();
    // The planes are installed again only when the collection does not hold exactly the two faces
    // in this order, as on the first generation.
    if (!planes || planes->GetNumberOfItems() != 2 || planes->GetItem(0) != storage->m_LowerFace.GetPointer() ||
        planes->GetItem(1) != storage->m_UpperFace.GetPointer())
    {
      mapper->RemoveAllClippingPlanes();
      mapper->AddClippingPlane(storage->m_LowerFace);
      mapper->AddClippingPlane(storage->m_UpperFace);
    }
    storage->m_LowerFace->SetOrigin(lower[0], lower[1], lower[2]);
    storage->m_LowerFace->SetNormal(up[0], up[1], up[2]);
    storage->m_UpperFace->SetOrigin(upper[0], upper[1], upper[2]);
    storage->m_UpperFace->SetNormal(down[0], down[1], down[2]);

    vtkActor *actor = storage->m_Actor;
    actor->SetMapper(mapper);

    // The width stays 1.0 without the property; reading it for the renderer lets a renderer's own
    // value take the place of the node's.
    float lineWidth = 1.0f;
    if (DataNode *node = GetDataNode())
      node->GetFloatProperty("shape.linewidth", lineWidth, renderer);
    actor->GetProperty()->SetLineWidth(lineWidth);

    // Marks the generation, although Update regenerates on each visible call anyway.
    storage->m_LastGenerateDataTime.Modified();
  }

  // A null renderer returns null without making any storage.
  vtkProp *PeakImageMapper2D::GetVtkProp(BaseRenderer *renderer)
  {
    if (!renderer)
      return nullptr;
    Update(renderer);
    return m_LocalStorageHandler.GetLocalStorage(renderer)->m_Actor;
  }

  void PeakImageMapper2D::SetDefaultProperties(DataNode *node, BaseRenderer *renderer, bool overwrite)
  {
    if (!node)
      return;
    Mapper::SetDefaultProperties(node, renderer, overwrite);
    node->AddProperty("color", ColorProperty::New(1.0f, 1.0f, 1.0f), renderer, overwrite);
    node->AddProperty("shape.linewidth", FloatProperty::New(1.0f), renderer, overwrite);
  }
} // namespace mitk
