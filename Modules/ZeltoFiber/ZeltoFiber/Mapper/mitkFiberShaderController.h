#pragma once
// Before each draw of a tractogram in a 2D view, writes the slab (the view's slice plane and the
// node's half-thickness), the fading switch and the node's opacity into the shader program that
// is about to draw. Observes a vtkFiberMapper's vtkCommand::UpdateShaderEvent.

#include <vtkCommand.h>

#include <string>

namespace mitk
{
  class BaseRenderer;
  class DataNode;

  class mitkFiberShaderController : public vtkCommand
  {
  public:
    vtkTypeMacro(mitkFiberShaderController, vtkCommand)
    static mitkFiberShaderController *New();

    // Not owned.
    void SetRenderer(BaseRenderer *renderer) { m_Renderer = renderer; }
    void SetDataNode(DataNode *node) { m_DataNode = node; }
    BaseRenderer *GetRenderer() const { return m_Renderer; }
    DataNode *GetDataNode() const { return m_DataNode; }

    // The values the shaders get for a renderer and a node.
    struct Uniforms
    {
      float opacity = 1.0f;   // "opacity", 1 when missing
      float thickness = 0.0f; // "Fiber2DSliceThickness", 0 when missing or not a float
      int fading = 0;         // "Fiber2DfadeEFX", off when missing or not a bool
      bool hasPlane = false;  // false without a current plane: the previous plane stays
      float plane[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // unit normal and its dot product with the origin
    };
    static Uniforms ComputeUniforms(const BaseRenderer *renderer, const DataNode *node);

    // callData: the vtkShaderProgram about to draw.
    void Execute(vtkObject *caller, unsigned long eventId, void *callData) override;

    // The sources replacing VTK's vertex and fragment shaders.
    static std::string GetVertexShaderCode();
    static std::string GetFragmentShaderCode();

  protected:
    mitkFiberShaderController() = default;
    ~mitkFiberShaderController() override = default;

  private:
    mitkFiberShaderController(const mitkFiberShaderController &) = delete;
    void operator=(const mitkFiberShaderController &) = delete;

    BaseRenderer *m_Renderer = nullptr;
    DataNode *m_DataNode = nullptr;
  };
} // namespace mitk
