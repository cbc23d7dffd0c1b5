/*
 * Draws a fibre bundle in the 3D view as lit lines, tubes or ribbons, with one actor inside one
 * prop assembly per renderer. GenerateDataForRenderer applies visibility and lighting, and uploads
 * the index buffer once after each UpdateIndices. It calls InternalGenerateData when the bundle's
 * 3D time moved, the lines mapper has no input yet, or a new selection is shown as tubes or
 * ribbons. The shape values are cached on the mapper and shared by every renderer, and a change
 * marks the bundle's 3D update time. InternalGenerateData picks the mapper for the shape, builds
 * tubes or ribbons from VisiblePolyData and sets one clipping plane on both mappers.
 */
#include "mitkMitkFiberMapper3D.h"

#include "FiberNodeData.h"
#include "vtkFiberMapper.h"

#include <mitkClippingProperty.h>
#include <mitkColorProperty.h>
#include <mitkDataNode.h>
#include <mitkFiberBundle.h>
#include <mitkProperties.h>

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkLookupTable.h>
#include <vtkPlane.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPropAssembly.h>
#include <vtkPropCollection.h>
#include <vtkProperty.h>
#include <vtkRibbonFilter.h>
#include <vtkTubeFilter.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace mitk
{
  MitkFiberMapper3D::LocalStorage3D::LocalStorage3D()
    : m_Actor(vtkSmartPointer<vtkActor>::New()),
      m_FiberMapper(vtkSmartPointer<vtkFiberMapper>::New()),
      m_ShapeMapper(vtkSmartPointer<vtkPolyDataMapper>::New()),
      m_Assembly(vtkSmartPointer<vtkPropAssembly>::New())
  {
  }

  MitkFiberMapper3D::LocalStorage3D::~LocalStorage3D() = default;

  MitkFiberMapper3D::MitkFiberMapper3D() : m_LookupTable(vtkSmartPointer<vtkLookupTable>::New())
  {
    // Marking the indices time here makes it newer than the upload time of any new storage, which
    // is still unmarked, so each renderer's first generation uploads the index buffer.
    m_IndicesTime.Modified();
    m_LookupTable->Build();
  }

  MitkFiberMapper3D::~MitkFiberMapper3D() = default;

  // Only moves the time; each renderer compares its own upload time against it in
  // GenerateDataForRenderer.
  void MitkFiberMapper3D::UpdateIndices() { m_IndicesTime.Modified(); }

  FiberBundle *MitkFiberMapper3D::GetInput() const { return dynamic_cast<FiberBundle *>(GetData()); }

  // Example: (0.5, 2) gives tubes, (0, 2) gives ribbons and (-1, 0) gives lines. A radius or width
  // of 0 or less counts as absent, and tubes win when both are set.
  MitkFiberMapper3D::Shape MitkFiberMapper3D::ShapeFor(float tubeRadius, float ribbonWidth)
  {
    if (tubeRadius > 0.0f)
      return Shape::Tubes;
    if (ribbonWidth > 0.0f)
      return Shape::Ribbons;
    return Shape::Lines;
  }

  // Only returns the assembly; the actor is added to it in InternalGenerateData, so before the
  // first generation the assembly holds no part.
  vtkProp *MitkFiberMapper3D::GetVtkProp(BaseRenderer *renderer)
  {
    return m_LocalStorageHandler.GetLocalStorage(renderer)->m_Assembly;
  }

  void MitkFiberMapper3D::GenerateDataForRenderer(BaseRenderer *renderer)
  {
    DataNode *node = GetDataNode();
    if (!renderer || !node)
      return;
    LocalStorage3D *storage = m_LocalStorageHandler.GetLocalStorage(renderer);

    bool visible = true;
    node->GetBoolProperty("visible", visible);
    bool visibleHere = true;
    node->GetBoolProperty("visible", visibleHere, renderer);
    visible = visible && visibleHere;
    // Visibility is set on the assembly, which also hides the actor inside it. An invisible node
    // returns before anything is read, uploaded or rebuilt.
    storage->m_Assembly->SetVisibility(visible ? 1 : 0);
    if (!visible)
      return;

    m_FiberBundle = GetInput();
    if (!m_FiberBundle)
      return;
    // m_PolyData is fetched again on each call, which replaces any tube or ribbon output an
    // earlier generation left there.
    m_PolyData = m_FiberBundle->GetFiberPolyData();
    if (!m_PolyData)
      return;

    // Missing properties leave 0, so a node without shape properties draws lines one pixel wide.
    float tubeRadius = 0.0f;
    int tubeSides = 0;
    int lineWidth = 0;
    float ribbonWidth = 0.0f;
    node->GetFloatProperty("shape.tuberadius", tubeRadius);
    node->GetIntProperty("shape.tubesides", tubeSides);
    node->GetIntProperty("shape.linewidth", lineWidth);
    node->GetFloatProperty("shape.ribbonwidth", ribbonWidth);
    // The cached values are shared: the first renderer to see a change marks the bundle's 3D time.
    // Every other renderer then regenerates because that time is newer than its last generation.
    bool shapeChanged = false;
    if (tubeRadius != m_TubeRadius)
    {
      m_TubeRadius = tubeRadius;
      shapeChanged = true;
    }
    if (tubeSides != m_TubeSides)
    {
      m_TubeSides = tubeSides;
      shapeChanged = true;
    }
    if (lineWidth != m_LineWidth)
    {
      m_LineWidth = lineWidth;
      shapeChanged = true;
    }
    if (ribbonWidth != m_RibbonWidth)
    {
      m_RibbonWidth = ribbonWidth;
      shapeChanged = true;
    }
    if (shapeChanged)
      m_FiberBundle->GetUpdateTime3D().Modified();

    // A removed light property keeps the coefficient the actor already has.
    vtkProperty *property = storage->m_Actor->GetProperty();
    // The opacity stays 1 when the node has none.
    float opacity = 1.0f;
    node->GetOpacity(opacity);
    float value = 0.0f;
    if (node->GetFloatProperty("light.ambient", value))
      property->SetAmbient(value);
    if (node->GetFloatProperty("light.diffuse", value))
      property->SetDiffuse(value);
    if (node->GetFloatProperty("light.specular", value))
      property->SetSpecular(value);
    if (node->GetFloatProperty("light.specularpower", value))
      property->SetSpecularPower(value);
    property->LightingOn();
    property->SetOpacity(opacity);

    // The record is passed to this renderer's lines mapper on each call, so a record set later
    // reaches every renderer.
    storage->m_FiberMapper->SetFiberMapperData(m_MapperData);

    bool indicesChanged = false;
    // Uploads at most once per renderer however many UpdateIndices calls came in between. Example:
    // two calls between updates still give one upload.
    if (storage->m_LastIndexUploadTime.GetMTime() < m_IndicesTime.GetMTime())
    {
      storage->m_FiberMapper->UpdateIBO();
      storage->m_LastIndexUploadTime.Modified();
      indicesChanged = true;
    }

    const vtkMTimeType generated = storage->m_LastGenerateDataTime.GetMTime();
    // Tubes and ribbons are built from the visible streamlines: a new selection rebuilds them.
    const bool staleShape = indicesChanged && storage->m_Shape != Shape::Lines;
    // A lines mapper without input means this renderer has never generated. For lines, new indices
    // need only the upload above, not a rebuild.
    if (generated < m_FiberBundle->GetUpdateTime3D().GetMTime() || !storage->m_FiberMapper->GetInput() ||
        staleShape)
    {
      CalculateTimeStep(renderer);
      InternalGenerateData(renderer);
    }
  }

  vtkSmartPointer<vtkPolyData> MitkFiberMapper3D::VisiblePolyData() const
  {
    // Nothing selects a subset: the whole bundle.
    if (!m_MapperData || (m_MapperData->bundle && m_MapperData->bundle->GetDrawAll()))
      return m_PolyData;

    // The record's segment pairs over the bundle's points, joined back into poly lines where one
    // pair continues the previous one.
    const vtkIdType numberOfPoints = m_PolyData->GetNumberOfPoints();
    std::vector<std::uint32_t> scratch;
    const std::vector<std::uint32_t> &pairs =
      vtkFiberMapper::DrawableLinePairs(m_MapperData->indices, numberOfPoints, scratch);
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    std::vector<vtkIdType> line;
    // flush keeps only lines of two or more points and then empties the buffer, so calling it on
    // an empty line adds nothing.
    auto flush = [&lines, &line]() {
      if (line.size() >= 2)
        lines->InsertNextCell(static_cast<vtkIdType>(line.size()), line.data());
      line.clear();
    };
    // Example: the pairs 0,1 1,2 5,6 give the cell {0,1,2}, because 1 continues the last point,
    // and then the cell {5,6}. An odd last element is skipped by the loop bound.
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
    {
      const vtkIdType a = pairs[i], b = pairs[i + 1];
      if (line.empty() || line.back() != a)
      {
        flush();
        line.push_back(a);
      }
      line.push_back(b);
    }
    flush();

    auto visible = vtkSmartPointer<vtkPolyData>::New();
    // Points and point data are shared with the bundle's poly data, so the cell ids and colours
    // refer to the same points.
    visible->SetPoints(m_PolyData->GetPoints());
    visible->SetLines(lines);
    visible->GetPointData()->ShallowCopy(m_PolyData->GetPointData());
    return visible;
  }

  void MitkFiberMapper3D::InternalGenerateData(BaseRenderer *renderer)
  {
    DataNode *node = GetDataNode();
    if (!node || !m_FiberBundle || !m_PolyData)
      return;
    LocalStorage3D *storage = m_LocalStorageHandler.GetLocalStorage(renderer);
    // The shape is decided per renderer from the values cached on the mapper.
    storage->m_Shape = ShapeFor(m_TubeRadius, m_RibbonWidth);
    // Lines take colours by local direction that the bundle does not hold yet from vtkFiberMapper,
    // which computes those of the drawn points from the record's bundle; tubes and ribbons take
    // them from the point data.
    if (storage->m_Shape != Shape::Lines || !m_MapperData || !m_MapperData->ColorsDrawnPointsOf(m_FiberBundle))
      if (vtkSmartPointer<vtkUnsignedCharArray> colors = m_FiberBundle->GetFiberColors())
        m_PolyData->GetPointData()->AddArray(colors);

    vtkPolyDataMapper *mapper = storage->m_FiberMapper;
    if (storage->m_Shape == Shape::Tubes)
    {
      auto tubes = vtkSmartPointer<vtkTubeFilter>::New();
      // Tubes are built only from the visible streamlines; the number of sides comes from
      // "shape.tubesides", 15 by default.
      tubes->SetInputData(VisiblePolyData());
      tubes->SetNumberOfSides(m_TubeSides);
      tubes->SetRadius(m_TubeRadius);
      tubes->Update();
      // m_PolyData now holds the filter output, which the shape mapper draws.
      m_PolyData = tubes->GetOutput();
      mapper = storage->m_ShapeMapper;
    }
    else if (storage->m_Shape == Shape::Ribbons)
    {
      auto ribbons = vtkSmartPointer<vtkRibbonFilter>::New();
      ribbons->SetInputData(VisiblePolyData());
      ribbons->SetWidth(m_RibbonWidth);
      ribbons->Update();
      m_PolyData = ribbons->GetOutput();
      mapper = storage->m_ShapeMapper;
    }

    // The lines mapper keeps the bundle's poly data as its input in every shape: the index
    // buffer it uploads refers to those points.
    vtkFiberMapper *fiberMapper = storage->m_FiberMapper;
    // For tubes and ribbons the lines mapper is not the actor's mapper, but it still gets the
    // bundle's input once. Its input then stays set, so the "no input" test in
    // GenerateDataForRenderer does not force a rebuild on every call.
    if (mapper != fiberMapper && !fiberMapper->GetInput())
      fiberMapper->SetInputData(m_FiberBundle->GetFiberPolyData());
    // For lines the mapper is the lines mapper, and m_PolyData is still the bundle's poly data.
    mapper->SetInputData(m_PolyData);
    mapper->SelectColorArray(FiberBundle::COLOR_ARRAY_NAME);
    mapper->ScalarVisibilityOn();
    mapper->SetScalarMode(VTK_SCALAR_MODE_USE_POINT_FIELD_DATA);
    mapper->SetLookupTable(m_LookupTable);
    storage->m_Actor->SetMapper(mapper);
    // a width below one pixel would leave the lines to the driver: they are drawn one pixel wide
    storage->m_Actor->GetProperty()->SetLineWidth(static_cast<float>(std::max(1, m_LineWidth)));
    // The check keeps the actor in the assembly only once across generations.
    if (!storage->m_Assembly->GetParts()->IsItemPresent(storage->m_Actor))
      storage->m_Assembly->AddPart(storage->m_Actor);

    ClippingProperty *clipping = dynamic_cast<ClippingProperty *>(node->GetProperty("3DClipping"));
    if (!clipping)
    {
      // A node without a clipping property gets the defaults without overwriting existing values,
      // and the property is read again; the default normal is zero, which turns clipping off.
      SetDefaultProperties(node, nullptr, false);
      clipping = dynamic_cast<ClippingProperty *>(node->GetProperty("3DClipping"));
    }
    double normal[3] = {0.0, 0.0, 0.0};
    double origin[3] = {0.0, 0.0, 0.0};
    // If the property is still missing, origin and normal stay zero and nothing is clipped.
    if (clipping)
      for (int i = 0; i < 3; ++i)
      {
        normal[i] = clipping->GetNormal()[i];
        origin[i] = clipping->GetOrigin()[i];
      }
    bool flip = false;
    node->GetBoolProperty("3DClippingPlaneFlip", flip);
    // Negating the normal keeps the other side of the plane.
    if (flip)
      for (double &component : normal)
        component = -component;
    auto plane = vtkSmartPointer<vtkPlane>::New();
    plane->SetOrigin(origin);
    plane->SetNormal(normal);
    // Example: a normal of (0, 0, 2) has length 2 and clips; the default (0, 0, 0) has length 0
    // and leaves both mappers without a plane.
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    // Both mappers get the same plane, so switching shape keeps the clipping. Removing the planes
    // first keeps repeated generations from stacking planes.
    for (vtkPolyDataMapper *each : {static_cast<vtkPolyDataMapper *>(fiberMapper), storage->m_ShapeMapper.Get()})
    {
      each->RemoveAllClippingPlanes();
      if (length > 0.0)
        each->AddClippingPlane(plane);
    }

    // The next call compares this mark with the bundle's 3D update time.
    storage->m_LastGenerateDataTime.Modified();
  }

  void MitkFiberMapper3D::SetDefaultProperties(DataNode *node, BaseRenderer *renderer, bool overwrite)
  {
    if (!node)
      return;
    Mapper::SetDefaultProperties(node, renderer, overwrite);
    Point3D origin;
    Vector3D normal;
    FillVector3D(origin, 0.0, 0.0, 0.0);
    FillVector3D(normal, 0.0, 0.0, 0.0);
    // The default zero normal means nothing is clipped until a normal is set.
    node->AddProperty("3DClipping", ClippingProperty::New(origin, normal), renderer, overwrite);
    node->AddProperty("3DClippingPlaneId", IntProperty::New(-1), renderer, overwrite);
    node->AddProperty("3DClippingPlaneFlip", BoolProperty::New(false), renderer, overwrite);
    node->AddProperty("opacity", FloatProperty::New(1.0f), renderer, overwrite);
    node->AddProperty("color", ColorProperty::New(1.0f, 1.0f, 1.0f), renderer, overwrite);
    node->AddProperty("pickable", BoolProperty::New(true), renderer, overwrite);
    // A width of 1 with a zero tube radius and zero ribbon width makes ShapeFor choose lines.
    node->AddProperty("shape.linewidth", IntProperty::New(1), renderer, overwrite);
    node->AddProperty("shape.tuberadius", FloatProperty::New(0.0f), renderer, overwrite);
    // 15 sides matches the mapper's starting m_TubeSides.
    node->AddProperty("shape.tubesides", IntProperty::New(15), renderer, overwrite);
    node->AddProperty("shape.ribbonwidth", FloatProperty::New(0.0f), renderer, overwrite);
    // These lighting values reach the actor only when present, since GenerateDataForRenderer
    // applies each one only if it can be read.
    node->AddProperty("light.ambient", FloatProperty::New(0.05f), renderer, overwrite);
    node->AddProperty("light.diffuse", FloatProperty::New(0.9f), renderer, overwrite);
    node->AddProperty("light.specular", FloatProperty::New(1.0f), renderer, overwrite);
    node->AddProperty("light.specularpower", FloatProperty::New(16.0f), renderer, overwrite);
    node->AddProperty("light.ambientcolor", ColorProperty::New(1.0f, 1.0f, 1.0f), renderer, overwrite);
    node->AddProperty("light.diffusecolor", ColorProperty::New(1.0f, 1.0f, 1.0f), renderer, overwrite);
    node->AddProperty("light.specularcolor", ColorProperty::New(1.0f, 1.0f, 1.0f), renderer, overwrite);
  }
} // namespace mitk
