#pragma once
// Base of the mappers that draw a node through a VTK prop, one prop per renderer.

#include "mitkMapper.h"
#include "mitkTypes.h"

class vtkActor;
class vtkProp;

namespace mitk
{
  class BaseData;

  class VtkMapper : public Mapper
  {
  public:
    mitkClassMacro(VtkMapper, Mapper);

    // The prop that shows the node in the renderer.
    virtual vtkProp *GetVtkProp(BaseRenderer *renderer) = 0;

    // Regenerates for the renderer when the mapper has a node that is visible there (the
    // renderer's "visible", else the node's, else visible).
    void Update(BaseRenderer *renderer) override;

    // Moves the renderer's prop with the data's geometry (its index-to-world transform).
    virtual void UpdateVtkTransform(BaseRenderer *renderer);

    // The node's "color" and "opacity" for the renderer on the actor's property.
    void ApplyColorAndOpacityProperties(BaseRenderer *renderer, vtkActor *actor);

    // The node's data.
    BaseData *GetData() const;
    // The time step of the data the renderer shows, as found by the last CalculateTimeStep.
    TimeStepType GetTimestep() const { return m_TimeStep; }

    // The base defaults plus "color" white and "opacity" 1.
    static void SetDefaultProperties(DataNode *node, BaseRenderer *renderer = nullptr, bool overwrite = false);

  protected:
    VtkMapper() = default;
    ~VtkMapper() override = default;

    virtual void GenerateDataForRenderer(BaseRenderer *renderer);
    void CalculateTimeStep(BaseRenderer *renderer);

  private:
    TimeStepType m_TimeStep = 0;
  };
} // namespace mitk
