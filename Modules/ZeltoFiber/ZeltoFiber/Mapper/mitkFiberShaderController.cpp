/*
 * Supplies replacement GLSL for the fibre mapper and, before each draw, the uniforms it reads. The
 * vertex shader passes the model-coordinate position and the scalar colour through. The fragment
 * shader discards a fragment whose distance from the slicing plane reaches the thickness;
 * otherwise it draws the colour at the node's opacity, darkened linearly toward the slab edge when
 * fading is on. ComputeUniforms reads the node's properties and the renderer's current plane, and
 * Execute writes them into the program.
 */
#include "mitkFiberShaderController.h"

#include <mitkBaseRenderer.h>
#include <mitkDataNode.h>
#include <mitkProperties.h>

#include <vtkObjectFactory.h>
#include <vtkShaderProgram.h>

namespace
{
  const char *const VertexShader = R"(//VTK::System::Dec
in vec4 vertexMC;
uniform mat4 MCDCMatrix;
//VTK::Normal::Dec
//VTK::Color::Dec
out vec4 positionWorld;
out vec4 colorVertex;
void main()
{
  positionWorld = vertexMC;
  colorVertex = scalarColor;
  gl_Position = MCDCMatrix * vertexMC;
}
)";

  // With thickness 1 and fading on, a point 0.25 from the plane keeps 75% of its colour. A point
  // at distance 1 or more is discarded, and with thickness 0 every fragment is discarded.
  const char *const FragmentShader = R"(//VTK::System::Dec
//VTK::Output::Dec
in vec4 positionWorld;
in vec4 colorVertex;
uniform vec4 slicingPlane;
uniform float fiberThickness;
uniform int fiberFadingON;
uniform float fiberOpacity;
out vec4 out_Color;
void main()
{
  float dist = dot(positionWorld.xyz, slicingPlane.xyz) - slicingPlane.w;
  if (abs(dist) >= fiberThickness)
    discard;
  if (fiberFadingON != 0 && fiberThickness > 0.0)
    out_Color = vec4(colorVertex.rgb * (1.0 - abs(dist) / fiberThickness), fiberOpacity);
  else
    out_Color = vec4(colorVertex.rgb, fiberOpacity);
  gl_FragData[0] = out_Color;
}
)";
} // namespace

namespace mitk
{
  vtkStandardNewMacro(mitkFiberShaderController);

  mitkFiberShaderController::Uniforms mitkFiberShaderController::ComputeUniforms(const BaseRenderer *renderer,
                                                                                 const DataNode *node)
  {
    Uniforms uniforms;
    // A null node yields the defaults: opacity 1, thickness 0, fading off and no plane.
    if (!node)
      return uniforms;
    // The opacity is read without a renderer, so the node-wide value applies rather than one set
    // for a particular view.
    node->GetOpacity(uniforms.opacity, nullptr, "opacity");
    node->GetPropertyValue<float>("Fiber2DSliceThickness", uniforms.thickness);
    bool fading = false;
    node->GetPropertyValue<bool>("Fiber2DfadeEFX", fading);
    uniforms.fading = fading ? 1 : 0;

    const SliceNavigationController *controller = renderer ? renderer->GetSliceNavigationController() : nullptr;
    const PlaneGeometry *plane = controller ? controller->GetCurrentPlaneGeometry() : nullptr;
    if (plane)
    {
      const Vector3D normal = plane->GetNormal();
      const Point3D origin = plane->GetOrigin();
      // w = n·origin, so the plane is n·x = w and the shader's distance is n·x − w; a normal of
      // (0,0,1) with an origin at z = 5 gives w = 5.
      double w = 0.0;
      for (int i = 0; i < 3; ++i)
      {
        uniforms.plane[i] = static_cast<float>(normal[i]);
        w += static_cast<double>(uniforms.plane[i]) * origin[i];
      }
      uniforms.plane[3] = static_cast<float>(w);
      uniforms.hasPlane = true;
    }
    return uniforms;
  }

  void mitkFiberShaderController::Execute(vtkObject *, unsigned long, void *callData)
  {
    auto *program = static_cast<vtkShaderProgram *>(callData);
    // When any of the three is missing, nothing is set and the program keeps the uniforms of its
    // last draw.
    if (!m_DataNode || !m_Renderer || !program)
      return;
    const Uniforms uniforms = ComputeUniforms(m_Renderer, m_DataNode);
    program->SetUniformf("fiberOpacity", uniforms.opacity);
    program->SetUniformi("fiberFadingON", uniforms.fading);
    program->SetUniformf("fiberThickness", uniforms.thickness);
    if (uniforms.hasPlane)
      program->SetUniform4f("slicingPlane", uniforms.plane);
  }

  std::string mitkFiberShaderController::GetVertexShaderCode() { return VertexShader; }

  std::string mitkFiberShaderController::GetFragmentShaderCode() { return FragmentShader; }
} // namespace mitk
