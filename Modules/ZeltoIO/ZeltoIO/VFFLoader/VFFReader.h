#pragma once
// Reads VFF images: a text header of lines "key=value;" ended by a line holding one form-feed
// character, followed by big-endian raw pixels that fill the end of the file. The header gives
// the rank, the pixel type ("bits"), the sizes ("size"), the voxel sizes ("spacing", times
// "elementsize"); the image is placed with mirrored x and y axes (only y for rank 2) at the
// origin. The pixels are read by the framework's raw-image reader.

#include <mitkAbstractFileReader.h>

#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <array>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace Zelto
{
  namespace IO
  {
    class VFFReader : public mitk::AbstractFileReader
    {
    public:
      // What the header says; numbers not read stay empty (origin and spacing count the values
      // read). After ReadHeader, the third spacing is 1.0 for a rank of 2 or less and the
      // element size 1.0 when the header gives none.
      struct VFFHeader
      {
        std::optional<unsigned int> rank;
        std::string type;
        std::vector<float> sizes;
        std::array<double, 3> origin{{0.0, 0.0, 0.0}};
        std::size_t originValues = 0;
        std::optional<unsigned int> bits;
        std::array<double, 3> spacing{{0.0, 0.0, 0.0}};
        std::size_t spacingValues = 0;
        float elementSize = 1.0f;
      };

      // Registers itself as a reader service of the module "ZeltoIO".
      VFFReader();
      // Copies the settings; registers nothing.
      VFFReader(const VFFReader &other);
      ~VFFReader() override;

      VFFReader *Clone() const override;

      // The header from the stream's position up to its form-feed line, or to the end of the
      // stream (a last line without a line feed is not read) or a failed read. Throws
      // boost::bad_lexical_cast for a number that does not convert (unsigned values take no
      // sign) and mitk::Exception for "origin" or "spacing" with more than three values. Logs a
      // warning for "bands" other than 1, "format" other than "slice" or "base" and
      // "reverse_order" other than "no".
      VFFHeader ReadHeader(std::istream &stream) const;

      // Splits a line at its first equals sign: the key before it, the value after it without
      // the line's last character (the semicolon). A line without one is its own key and value.
      void ParseLine(const std::string &line, std::string &key, std::string &value) const;

      // The raw-image reader's options for the header: pixel type (bits 8, 16, 32, 64 give char,
      // short, float, double; other bits give none), dimension, sizes (z size 1 for a rank of 2
      // or less), big-endian pixels. Throws mitk::Exception when the header lacks what the
      // options need or holds no usable rank or sizes.
      static void SetHeaderOptions(const VFFHeader &header, mitk::IFileReader::Options &options);

    protected:
      // One image placed as the header says; empty, with an error logged, when a number in the
      // header does not convert. Throws mitk::Exception naming the file and the problem for a
      // file that cannot be opened, a missing or unusable "rank", "bits", "size" or "spacing",
      // an unusable element size, a file too short for the header and the pixel block, and what
      // the raw-image reader refuses.
      std::vector<itk::SmartPointer<mitk::BaseData>> DoRead() override;
    };
  } // namespace IO
} // namespace Zelto
