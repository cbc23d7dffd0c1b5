#pragma once
// One label of a multi-label segmentation: the voxel value that marks it, a name and a colour.

#include "mitkTypes.h"

#include <string>
#include <utility>

namespace mitk
{
  class Label
  {
  public:
    // The voxel values of a multi-label segmentation.
    using PixelType = unsigned short;

    Label() = default;
    Label(PixelType value, std::string name, const Color &color)
      : m_Value(value), m_Name(std::move(name)), m_Color(color)
    {
    }

    PixelType GetValue() const { return m_Value; }
    const std::string &GetName() const { return m_Name; }
    void SetName(const std::string &name) { m_Name = name; }
    const Color &GetColor() const { return m_Color; }
    void SetColor(const Color &color) { m_Color = color; }

  private:
    PixelType m_Value = 0;
    std::string m_Name;
    Color m_Color = MakeColor(1.0f, 1.0f, 1.0f);
  };
} // namespace mitk
