/*
 * Turns a node's image settings into an ImageSliceColoring for one renderer, and builds the
 * textured quad a slice is drawn on. Of picks a mode in a fixed order: unsigned char RGB with
 * three components, then RGBA with four, then the node's "binary" flag. Otherwise it uses a window
 * taken from the node's level window, or from the image's own range, and fills it with grey or
 * with the lookup table's colours copied as bytes. MakeTexturedRectangle replaces the poly data's
 * contents with a single quad whose corners carry texture coordinates from 0 to 1.
 */
#include "mitkImageSliceColoring.h"

#include "mitkDataNode.h"
#include "mitkImage.h"
#include "mitkImageVtkMapper2D.h"
#include "mitkLevelWindow.h"
#include "mitkLookupTable.h"

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

namespace mitk
{
  ImageSliceColoring ImageSliceColoring::Of(const DataNode *node, const Image *image, const BaseRenderer *renderer,
                                            const LookupTable *lookupTable)
  {
    ImageSliceColoring coloring;
    const PixelType type = image->GetPixelType();
    const bool bytes = type.GetComponentType() == itk::IOComponentEnum::UCHAR;
    bool binary = false;
    node->GetBoolProperty("binary", binary, renderer);
    // Colour pixels are tested first, so an RGB image marked "binary" still shows its own colours.
    if (bytes && type.GetPixelType() == itk::IOPixelEnum::RGB && type.GetNumberOfComponents() == 3)
      coloring.mode = Mode::Rgb;
    else if (bytes && type.GetPixelType() == itk::IOPixelEnum::RGBA && type.GetNumberOfComponents() == 4)
      coloring.mode = Mode::Rgba;
    else if (binary)
    {
      coloring.mode = Mode::Binary;
      float rgb[3] = {1.0f, 1.0f, 1.0f};
      node->GetColor(rgb, renderer);
      for (int c = 0; c < 3; ++c)
        coloring.colour[c] = UnitToByte(rgb[c]);
    }
    else
    {
      LevelWindow levelWindow;
      // Without a node level window the bounds span the image's minimum to maximum, as computed by
      // ImageVtkMapper2D::LevelWindowOfImage.
      if (!node->GetLevelWindow(levelWindow, renderer))
        levelWindow = ImageVtkMapper2D::LevelWindowOfImage(image);
      coloring.lower = levelWindow.GetLowerWindowBound();
      coloring.upper = levelWindow.GetUpperWindowBound();
      vtkLookupTable *table = lookupTable ? lookupTable->GetVtkLookupTable() : nullptr;
      // An absent or empty table leaves the mode Grey, with the window bounds already set.
      if (table && table->GetNumberOfTableValues() > 0)
      {
        coloring.mode = Mode::Table;
        coloring.table.resize(static_cast<std::size_t>(table->GetNumberOfTableValues()));
        for (vtkIdType i = 0; i < table->GetNumberOfTableValues(); ++i)
        {
          double rgba[4];
          // Each channel becomes a byte by clamping and rounding, e.g. 0.5 gives 0.5 * 255 + 0.5 =
          // 128 after truncation. The copy frees Colour from needing the VTK table.
          table->GetTableValue(i, rgba);
          for (int c = 0; c < 4; ++c)
            coloring.table[static_cast<std::size_t>(i)][c] = UnitToByte(rgba[c]);
        }
      }
    }
    return coloring;
  }

  void MakeTexturedRectangle(vtkPolyData *rectangle, const double corner[3], const double side0[3],
                             const double side1[3])
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToDouble();
    // The four corners are listed in order around the rectangle. The single cell 0, 1, 2, 3 is
    // therefore a simple quad, and each point's (s, t) equals its position along side0 and side1.
    const double along[4][2] = {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}};
    auto textureCoordinates = vtkSmartPointer<vtkFloatArray>::New();
    textureCoordinates->SetNumberOfComponents(2);
    textureCoordinates->SetName("TextureCoordinates");
    for (const auto &st : along)
    {
      double p[3];
      for (int k = 0; k < 3; ++k)
        p[k] = corner[k] + st[0] * side0[k] + st[1] * side1[k];
      points->InsertNextPoint(p);
      const float tc[2] = {static_cast<float>(st[0]), static_cast<float>(st[1])};
      textureCoordinates->InsertNextTypedTuple(tc);
    }
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    const vtkIdType quad[4] = {0, 1, 2, 3};
    polys->InsertNextCell(4, quad);
    // Clears the old points, cells and point data, so calling this again leaves only the new quad.
    rectangle->Initialize();
    rectangle->SetPoints(points);
    rectangle->SetPolys(polys);
    rectangle->GetPointData()->SetTCoords(textureCoordinates);
  }
} // namespace mitk
