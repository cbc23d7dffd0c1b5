#pragma once
// What the image mappers (2D slices, planes in 3D) share to turn the values of a slice into its
// colours and to draw it: how a node's image is coloured for a renderer, the colour of one
// sample, and the textured rectangle the slice is drawn on. Internal to the rendering library.
//
// Colours:
//  - unsigned char RGB (RGBA) pixels show their own colours (and alpha);
//  - a "binary" image's non-zero values take the node's "color", zero is transparent;
//  - other values map through the node's "levelwindow" (without one, the window over the image's
//    minimum and maximum): the lower bound black, the upper white, or, with a lookup table, the
//    table spread over the window;
//  - NaN is transparent.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

class vtkPolyData;

namespace mitk
{
  class BaseRenderer;
  class DataNode;
  class Image;
  class LookupTable;

  // How the values of a slice become RGBA colours.
  struct ImageSliceColoring
  {
    enum class Mode
    {
      Grey,   // through [lower, upper]
      Table,  // the table spread over [lower, upper]
      Binary, // non-zero in the colour, zero transparent
      Rgb,    // unsigned char RGB pixels as they are
      Rgba    // unsigned char RGBA pixels as they are
    };
    Mode mode = Mode::Grey;
    double lower = 0.0;
    double upper = 255.0;
    std::vector<std::array<unsigned char, 4>> table;
    std::array<unsigned char, 3> colour{{255, 255, 255}};

    // The colouring of the node's image for the renderer (its properties read for the renderer).
    // A scalar image that is not binary maps through lookupTable when it is given and has colours,
    // else grey.
    static ImageSliceColoring Of(const DataNode *node, const Image *image, const BaseRenderer *renderer,
                                 const LookupTable *lookupTable);

    // Writes the RGBA colour of the sample whose components start at `value`.
    template <class T>
    void Colour(const T *value, unsigned char *rgba) const;
  };

  // A colour channel in [0, 1] (clamped) as a byte.
  inline unsigned char UnitToByte(double unit)
  {
    return static_cast<unsigned char>(std::clamp(unit, 0.0, 1.0) * 255.0 + 0.5);
  }

  // Makes `rectangle` the quadrilateral corner, corner + side0, corner + side0 + side1,
  // corner + side1, with texture coordinates (0, 0) at the corner, s along side0 and t along
  // side1.
  void MakeTexturedRectangle(vtkPolyData *rectangle, const double corner[3], const double side0[3],
                             const double side1[3]);

  template <class T>
  void ImageSliceColoring::Colour(const T *value, unsigned char *rgba) const
  {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
    const double v = static_cast<double>(value[0]);
    if constexpr (std::is_floating_point_v<T>)
      if (std::isnan(v))
        return;
    const double window = upper - lower;
    // Where v lies in the window, 0 to 1 (a step at the lower bound for an empty window).
    auto unit = [&]() { return window > 0.0 ? (v - lower) / window : (v < lower ? 0.0 : 1.0); };
    switch (mode)
    {
      case Mode::Rgb:
      case Mode::Rgba:
        for (int c = 0; c < 3; ++c)
          rgba[c] = static_cast<unsigned char>(value[c]);
        rgba[3] = mode == Mode::Rgba ? static_cast<unsigned char>(value[3]) : 255;
        break;
      case Mode::Binary:
        if (v != 0.0)
        {
          std::copy(colour.begin(), colour.end(), rgba);
          rgba[3] = 255;
        }
        break;
      case Mode::Table:
      {
        const auto index = std::min(static_cast<std::size_t>(std::clamp(unit(), 0.0, 1.0) * table.size()),
                                    table.size() - 1);
        std::copy(table[index].begin(), table[index].end(), rgba);
        break;
      }
      case Mode::Grey:
      default:
        rgba[0] = rgba[1] = rgba[2] = UnitToByte(unit());
        rgba[3] = 255;
        break;
    }
  }
} // namespace mitk
