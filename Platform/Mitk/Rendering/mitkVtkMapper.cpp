/*
 * Holds what the VTK mappers share. Update checks the node's visibility for the renderer and then
 * calls the subclass's GenerateDataForRenderer. The helpers let subclasses read the renderer's
 * time step, move a prop with the data's geometry, and put the node's colour and opacity on an
 * actor.
 */
#include "mitkVtkMapper.h"

#include "mitkBaseRenderer.h"
#include "mitkColorProperty.h"
#include "mitkDataNode.h"
#include "mitkProperties.h"

#include <vtkActor.h>
#include <vtkLinearTransform.h>
#include <vtkProp3D.h>
#include <vtkProperty.h>

namespace mitk
{
  void VtkMapper::Update(BaseRenderer *renderer)
  {
    DataNode *node = GetDataNode();
    // An invisible node keeps its old props untouched; nothing is regenerated until it shows
    // again.
    if (!node || !node->IsVisible(renderer))
      return;
    GenerateDataForRenderer(renderer);
  }

  void VtkMapper::GenerateDataForRenderer(BaseRenderer *) {}

  void VtkMapper::UpdateVtkTransform(BaseRenderer *renderer)
  {
    BaseData *data = GetData();
    // Only 3D props take a user transform. Any other prop, or a node without data, is left as it
    // is.
    auto *prop = vtkProp3D::SafeDownCast(GetVtkProp(renderer));
    if (!data || !prop)
      return;
    BaseGeometry *geometry = data->GetGeometry(renderer ? renderer->GetTimeStep(data) : 0);
    if (geometry)
      prop->SetUserTransform(geometry->GetVtkTransform());
  }

  void VtkMapper::ApplyColorAndOpacityProperties(BaseRenderer *renderer, vtkActor *actor)
  {
    DataNode *node = GetDataNode();
    if (!node || !actor)
      return;
    // White and fully opaque are the values applied when the node supplies no colour or opacity.
    float rgb[3] = {1.0f, 1.0f, 1.0f};
    node->GetColor(rgb, renderer);
    float opacity = 1.0f;
    node->GetOpacity(opacity, renderer);
    actor->GetProperty()->SetColor(rgb[0], rgb[1], rgb[2]);
    actor->GetProperty()->SetOpacity(opacity);
  }

  BaseData *VtkMapper::GetData() const
  {
    DataNode *node = GetDataNode();
    return node ? node->GetData() : nullptr;
  }

  void VtkMapper::CalculateTimeStep(BaseRenderer *renderer)
  {
    // Subclasses call this before GetTimestep; without a renderer, time step 0 is used.
    m_TimeStep = renderer ? renderer->GetTimeStep(GetData()) : 0;
  }

  void VtkMapper::SetDefaultProperties(DataNode *node, BaseRenderer *renderer, bool overwrite)
  {
    if (!node)
      return;
    Mapper::SetDefaultProperties(node, renderer, overwrite);
    node->AddProperty("color", ColorProperty::New(1.0f, 1.0f, 1.0f), renderer, overwrite);
    node->AddProperty("opacity", FloatProperty::New(1.0f), renderer, overwrite);
  }
} // namespace mitk
