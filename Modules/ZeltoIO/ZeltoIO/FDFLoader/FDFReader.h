#pragma once
// Reads FDF images: a text header of declarations, one per line ("float matrix[] = {256, 256};"),
// ended by a NUL byte, followed by raw pixels that fill the end of the file. The header gives the
// pixel type ("bits", and "*storage" for integers), the sizes ("matrix[]"), the byte order
// ("bigendian") and the placement: directions ("orientation[]", nine values, column by column),
// voxel sizes ("roi[]" divided by "matrix[]") and the origin ("origin[]"), both in centimetres
// and made millimetres. The pixels are read by the framework's raw-image reader.

#include <mitkAbstractFileReader.h>
#include <mitkException.h>

#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <algorithm>
#include <istream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace Zelto
{
  namespace IO
  {
    class FDFReader : public mitk::AbstractFileReader
    {
    public:
      static const int ELEM_3x3_MATRIX = 3;
      static const int TOTAL_ELEM_IN_3x3_MATRIX = 9;
      // From the header's centimetres to millimetres; applied to the voxel sizes and the origin.
      static const int SPACING_TO_MM_RATIO = 10;

      // The image the raw-image reader gave has no geometry.
      class InvalidGeometry : public mitk::Exception
      {
      public:
        mitkExceptionClassMacro(InvalidGeometry, mitk::Exception)
      };

      // One member per key the reader knows, named after it. Texts are kept as written, double
      // quotes included; lists grow with every line of their key; a number not read stays empty.
      struct FDFHeader
      {
        std::optional<float> rank;
        std::string spatial_rank;
        std::string storage;
        std::optional<float> bits;
        std::string type;
        std::vector<float> matrix;
        std::vector<std::string> abscissa;
        std::vector<std::string> ordinate;
        std::vector<float> span;
        std::vector<float> origin;
        std::vector<std::string> nucleus;
        std::vector<float> nucfreq;
        std::vector<float> location;
        std::vector<float> roi;
        std::optional<float> gap;
        std::string file;
        std::optional<int> slice_no;
        std::optional<int> slices;
        std::optional<int> echo_no;
        std::optional<int> echoes;
        std::optional<float> TE;
        std::optional<float> te;
        std::optional<float> TR;
        std::optional<float> tr;
        std::optional<int> ro_size;
        std::optional<int> pe_size;
        std::string sequence;
        std::string studyid;
        std::string position1;
        std::string position2;
        std::optional<float> TI;
        std::optional<float> ti;
        std::optional<int> array_index;
        std::optional<float> array_dim;
        std::optional<float> image;
        std::optional<int> display_order;
        std::optional<int> bigendian;
        std::optional<float> imagescale;
        std::optional<float> psi;
        std::optional<float> phi;
        std::optional<float> theta;
        std::optional<float> dro;
        std::optional<float> dpe;
        std::optional<float> dsl;
        std::optional<float> bvalue;
        std::vector<float> orientation;
        std::optional<int> checksum;
      };

      // Registers itself as a reader service of the module "ZeltoIO".
      FDFReader();
      // Copies the settings; registers nothing.
      FDFReader(const FDFReader &other);
      ~FDFReader() override;

      FDFReader *Clone() const override;

      // The header from the stream's position up to and including its NUL byte (or to the end
      // of the stream when there is none: the stream is then at its end). Lines that are no
      // declaration of a known key are skipped; a number that does not convert is logged and the
      // rest of its line dropped.
      static FDFHeader ReadHeader(std::istream &stream);

      // The raw-image reader's options for the header: pixel type (bits 8, 16, 32, 64 give
      // char, short, float, double; with "*storage" "integer", 8, 16, 32 give char, short, int;
      // other bits give none), dimension, sizes and byte order.
      // Throws mitk::Exception when the header lacks what the options need or holds no usable
      // rank or sizes.
      static void SetHeaderOptions(const FDFHeader &header, mitk::IFileReader::Options &options);

      // Appends every text of [first, last) converted to a number; throws boost::bad_lexical_cast
      // at the first text that is no number in the C form (the values before it stay).
      template <class TList, class TIterator>
      static void LexicalPush(TIterator first, TIterator last, TList &list)
      {
        // Room grows at least twofold, so that many lines of one key stay linear in time.
        const std::size_t needed = list.size() + static_cast<std::size_t>(std::distance(first, last));
        if (needed > list.capacity())
          list.reserve(std::max(needed, 2 * list.capacity()));
        for (; first != last; ++first)
          list.push_back(ToFloat(*first));
      }

    protected:
      // One image placed as the header says. Throws mitk::Exception naming the file and the
      // problem for a file that cannot be opened, a header without its NUL byte, a missing or
      // unusable "rank", "bits", "bigendian", "matrix[]", "roi[]" or "origin[]", unusable
      // directions, a file too short for the header and the pixel block, and what the raw-image
      // reader refuses; InvalidGeometry when the image has no geometry.
      std::vector<itk::SmartPointer<mitk::BaseData>> DoRead() override;

    private:
      // A 32-bit float in the C form; throws boost::bad_lexical_cast otherwise.
      static float ToFloat(const std::string &text);
    };
  } // namespace IO
} // namespace Zelto
