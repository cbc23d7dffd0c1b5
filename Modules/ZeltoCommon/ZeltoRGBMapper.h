#pragma once
// The 2D mapper of colour images stored as a 4D scalar image whose fourth axis holds three
// volumes: red, green and blue. On first use it builds an RGB image of unsigned 8-bit channels
// from the first three volumes, keeps it, records it on the node under "Dravik RGB Image" and
// hands it to the framework's 2D image mapper in place of the node's image.
//
// The channels are the values as they are, cut to their low 8 bits (no scaling, no clamping):
// see ToRGBImage.

#include <mitkImage.h>
#include <mitkImageVtkMapper2D.h>

namespace itk
{
  template <typename TPixel, unsigned int VImageDimension>
  class Image;
}

namespace Zelto
{
  namespace Mapper
  {
    class ZeltoRGBMapper : public mitk::ImageVtkMapper2D
    {
    public:
      mitkClassMacro(ZeltoRGBMapper, mitk::ImageVtkMapper2D);
      itkNewMacro(Self)

      // The node property that holds the RGB image (renderer-independent).
      static constexpr const char *RGBImagePropertyName() { return "Dravik RGB Image"; }

      // Stores the node (the mapper is modified when it changes) and releases the RGB image in
      // any case: the next GetInput converts again.
      void SetDataNode(mitk::DataNode *node) override;

      // The RGB image. Built on the first call from the node's image and kept until the next
      // SetDataNode; later changes of the node's image are not seen. Throws
      // mitk::AccessByItkException when the node's image is not 4D ("Dimension 3 is not in (4)"),
      // when its pixel type is none of int, unsigned int, short, unsigned short, char,
      // unsigned char, double and float, or when it has fewer than three volumes; nothing is
      // kept or stored then.
      const mitk::Image *GetInput() override;

    protected:
      ZeltoRGBMapper();
      ~ZeltoRGBMapper() override;

      // The cached RGB image; null until the first GetInput and after SetDataNode.
      itk::SmartPointer<mitk::Image> rgbImage;
    };

    // Builds an RGB image (itk::RGBPixel<unsigned char>, 3D; index 0, the size of the source's
    // first three axes) whose pixel (x, y, z) takes its red, green and blue from the source's
    // values at t = 0, 1 and 2; further volumes are not read. A value becomes a channel as:
    //   int, unsigned int, short, unsigned short: its low 8 bits;
    //   char: its byte (-1 gives 255); unsigned char: itself;
    //   double, float: truncated towards zero to a 32-bit integer, then its low 8 bits (values
    //   beyond the 32-bit range, and NaN, give 0).
    // `output` receives a new framework image on the RGB buffer; its geometry is the ITK
    // image's (identity placement). Throws mitk::AccessByItkException for a null source or one
    // with fewer than three volumes, before anything is read.
    // Compiled for int, unsigned int, short, unsigned short, char, unsigned char, double, float.
    template <typename TPixel>
    void ToRGBImage(const itk::Image<TPixel, 4> *source, itk::SmartPointer<mitk::Image> &output);
  } // namespace Mapper
} // namespace Zelto
