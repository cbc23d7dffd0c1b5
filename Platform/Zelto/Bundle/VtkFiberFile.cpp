/*
 * Reads and writes tractograms as legacy VTK poly data files. Reading runs LegacyStructureCheck
 * over the raw file first, so VTK's vtkPolyDataReader only sees files whose blocks are complete.
 * It then checks that cell ids refer to existing points and that attribute arrays have one tuple
 * per point or per cell. Finally it renumbers points so each line's points are contiguous and in
 * line order, stores them as floats, and keeps only the cell data of the lines. Writing can first
 * collapse the two-point lines listed in `singlePoint` to one point. It then writes binary version
 * 4.2 or 5.1, chosen by size, to the temporary path that mitk::WriteReplacing hands over.
 */
#include "VtkFiberFile.h"

#include "LargeArrays.h"
#include "TractogramFileHelpers.h"

#include <mitkException.h>
#include <mitkTemporaryOutput.h>
#include <mitkVtkErrorEventCollector.h>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCommand.h>
#include <vtkDataArray.h>
#include <vtkErrorCode.h>
#include <vtkFieldData.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataReader.h>
#include <vtkPolyDataWriter.h>
#include <vtkTypeInt64Array.h>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>
#include <sstream>
#include <vector>

namespace Zelto
{
  namespace Tractogram
  {
    namespace
    {
      // Walks the structure of a legacy VTK poly data file before VTK's reader sees it. That
      // reader does not notice every block cut short, goes on reading after a failure (and can
      // crash then: a field block at the dataset level that it fails to read is dereferenced as a
      // null pointer), and trusts the cell counts of a cell block. This walk checks that every
      // declared block is complete and well-formed: value counts within the file, numbers where
      // numbers belong, cells that fill their block exactly, offsets that rise from 0 to the
      // connectivity size, names and types no longer than the words VTK reads.
      class LegacyStructureCheck
      {
      public:
        // `size` is the file size the caller measured; every skip and binary block is checked
        // against it, not against the stream, so a block running past the end fails before
        // anything is read from it.
        LegacyStructureCheck(const std::string &path, std::uint64_t size) : m_Path(path), m_Size(size)
        {
          if (!m_File.open(path, std::ios::in | std::ios::binary))
            mitkThrow() << "Cannot open VTK file \"" << path << "\" for reading.";
        }

        // Checks in file order: the version line, the free title line, the data format, "DATASET
        // POLYDATA", and then top-level blocks until the first POINT_DATA or CELL_DATA, after
        // which Attributes takes the rest of the file.
        void Run()
        {
          std::string line;
          if (!ReadLine(line) || line.rfind("# vtk DataFile Version", 0) != 0)
            Fail("it does not start with \"# vtk DataFile Version\"");
          // As VTK's reader: a version that does not parse as "major.minor" counts as 0.
          int major = 0;
          int minor = 0;
          // sscanf returns 2 only when both numbers parse: "# vtk DataFile Version 5.1" gives 5
          // and the OFFSETS/CONNECTIVITY cell layout, "3.0" gives the older count-prefixed layout.
          if (std::sscanf(line.c_str(), "# vtk DataFile Version %d.%d", &major, &minor) != 2)
            major = 0;
          m_NewCellLayout = major >= 5;
          // The second line is the title; it may hold anything, so only its presence is checked.
          if (!ReadLine(line))
            Fail("it ends in its header");
          const std::string format = Lower(ExpectToken("the data format"));
          if (format != "ascii" && format != "binary")
            Fail("the data format \"" + format + "\" is neither ASCII nor BINARY");
          m_Binary = format == "binary";
          if (Lower(ExpectToken("DATASET")) != "dataset" || Lower(ExpectToken("the dataset type")) != "polydata")
            Fail("it does not hold a POLYDATA dataset");

          std::string token;
          // Tokens may be split over lines in any way, so blocks are found by keyword, not by
          // line.
          while (NextToken(token))
          {
            const std::string keyword = Lower(token);
            if (keyword == "field")
              Field();
            else if (keyword == "points")
            {
              const std::uint64_t count = ExpectCount("the point count");
              Data(ExpectToken("the point type"), count, 3, "points");
            }
            else if (keyword == "vertices" || keyword == "lines" || keyword == "polygons" ||
                     keyword == "triangle_strips")
              Cells(keyword);
            else if (keyword == "point_data" || keyword == "cell_data")
            {
              // Attributes reads to the end of the file, including any later POINT_DATA or
              // CELL_DATA section, so nothing is left for this loop.
              Attributes(ExpectCount("the attribute count"));
              return;
            }
            else if (keyword == "metadata")
              Metadata();
            else
              Fail("unknown keyword \"" + token + "\"");
          }
        }

      private:
        [[noreturn]] void Fail(const std::string &what) const
        {
          mitkThrow() << "VTK file \"" << m_Path << "\" is malformed or truncated: " << what << ".";
        }

        std::uint64_t Position()
        {
          // Asks the filebuf itself for its offset; the class reads through the filebuf directly,
          // so there is no stream state to consult.
          return static_cast<std::uint64_t>(m_File.pubseekoff(0, std::ios::cur, std::ios::in));
        }

        // Returns false only at end of file with nothing read; an empty line gives true and an
        // empty string. A trailing carriage return is dropped, so CRLF files read like LF files.
        bool ReadLine(std::string &line)
        {
          line.clear();
          int c = m_File.sbumpc();
          if (c == std::char_traits<char>::eof())
            return false;
          while (c != std::char_traits<char>::eof() && c != '\n')
          {
            line.push_back(static_cast<char>(c));
            c = m_File.sbumpc();
          }
          if (!line.empty() && line.back() == '\r')
            line.pop_back();
          return true;
        }

        // Skips whitespace, newlines included, and stops at the whitespace after the word without
        // consuming it. That is why binary blocks call SkipRestOfLine before their bytes: the
        // header line's newline is still unread.
        bool NextToken(std::string &token)
        {
          token.clear();
          int c = m_File.sgetc();
          while (c != std::char_traits<char>::eof() && std::isspace(c))
            c = m_File.snextc();
          while (c != std::char_traits<char>::eof() && !std::isspace(c))
          {
            token.push_back(static_cast<char>(c));
            c = m_File.snextc();
          }
          return !token.empty();
        }

        // A word VTK's reader takes as a string: a keyword, a name or a type. It reads words of
        // up to MaxWordLength characters and splits longer ones, which then no longer line up.
        std::string ExpectToken(const char *what)
        {
          std::string token;
          if (!NextToken(token))
            Fail(std::string("it ends where ") + what + " should be");
          if (token.size() > MaxWordLength)
            Fail(std::string(what) + " is longer than " + std::to_string(MaxWordLength) + " characters");
          return token;
        }

        std::uint64_t ExpectCount(const char *what)
        {
          const std::string token = ExpectToken(what);
          // Digits only, with no sign, and at most 18 of them, so std::stoull cannot overflow:
          // 10^18 - 1 is far below 2^64.
          if (token.empty() || token.size() > 18 ||
              !std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }))
            Fail(std::string(what) + " \"" + token + "\" is not a count");
          return std::stoull(token);
        }

        static std::uint64_t Multiply(std::uint64_t a, std::uint64_t b)
        {
          // Saturates instead of wrapping. For example, 2^40 tuples times 2^30 components gives
          // the maximum, which is larger than any file size, so the later bounds check fails
          // rather than passing on a small wrapped product.
          return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max()
                                                                             : a * b;
        }

        // Bytes per value of a legacy type name (0 for strings, -1 for bits), or false when unknown.
        static bool TypeSize(const std::string &type, int &size)
        {
          // Names are matched after Lower, so the file's case does not matter. "bit" values are
          // packed eight to a byte, and strings carry a length prefix each.
          static const std::pair<const char *, int> sizes[] = {
            {"bit", -1},           {"unsigned_char", 1}, {"char", 1},          {"signed_char", 1}, {"short", 2},
            {"unsigned_short", 2}, {"int", 4},           {"unsigned_int", 4},  {"vtkidtype", 4},   {"long", 8},
            {"unsigned_long", 8},  {"vtktypeint64", 8},  {"vtktypeuint64", 8}, {"float", 4},       {"double", 8},
            {"string", 0},         {"utf8_string", 0}};
          for (const auto &entry : sizes)
          {
            if (type == entry.first)
            {
              size = entry.second;
              return true;
            }
          }
          return false;
        }

        static bool IsInteger(const std::string &token)
        {
          // An optional sign, then at least one digit: "-12" passes, while "-" and "1.0" do not.
          std::size_t start = token[0] == '-' || token[0] == '+' ? 1 : 0;
          return start < token.size() &&
                 std::all_of(token.begin() + start, token.end(), [](char c) { return c >= '0' && c <= '9'; });
        }

        static bool IsReal(const std::string &token)
        {
          // The character filter runs first, so words strtod would accept, such as "nan", "inf" or
          // hexadecimal forms, are refused. strtod must then consume the whole word, so "1e"
          // fails: strtod stops after "1".
          if (token.find_first_not_of("0123456789+-.eE") != std::string::npos)
            return false;
          char *end = nullptr;
          std::strtod(token.c_str(), &end);
          return end == token.c_str() + token.size();
        }

        void SkipRestOfLine()
        {
          std::string rest;
          ReadLine(rest);
        }

        void SkipBytes(std::uint64_t bytes, const char *what)
        {
          const std::uint64_t position = Position();
          // `m_Size - min(position, m_Size)` is the number of bytes left, and it cannot underflow
          // even if the position lies past the measured size.
          if (bytes > m_Size - std::min(position, m_Size))
            Fail(std::string("its ") + what + " data run past the end of the file");
          m_File.pubseekoff(static_cast<std::streamoff>(bytes), std::ios::cur, std::ios::in);
        }

        // One data block of `tuples` x `components` values of `type`.
        void Data(const std::string &typeName, std::uint64_t tuples, std::uint64_t components, const char *what)
        {
          // Recorded so that a METADATA block right after this array can check that it names
          // exactly this many components.
          m_Components = components;
          const std::uint64_t count = Multiply(tuples, components);
          const std::string type = Lower(typeName);
          int size = 0;
          if (!TypeSize(type, size))
            Fail(std::string("the ") + what + " data have the unknown type \"" + typeName + "\"");
          if (m_Binary)
          {
            // Consumes the newline after the type name, so the binary bytes start at the next
            // byte.
            SkipRestOfLine();
            if (size > 0)
              SkipBytes(Multiply(count, static_cast<std::uint64_t>(size)), what);
            else if (size < 0)
              SkipBytes(count / 8 + (count % 8 ? 1 : 0), what);
            else
              for (std::uint64_t i = 0; i < count; ++i)
                SkipBytes(StringLength(what), what);
            return;
          }
          if (size == 0)
          {
            // ASCII strings come one per line after the block's header line, so only the number of
            // lines is checked.
            SkipRestOfLine();
            std::string line;
            for (std::uint64_t i = 0; i < count; ++i)
              if (!ReadLine(line))
                Fail(std::string("its ") + what + " data end early");
            return;
          }
          // Every type except float and double, bits included, must hold plain integers in ASCII;
          // float and double accept any real that IsReal takes.
          const bool integer = type != "float" && type != "double";
          std::string token;
          for (std::uint64_t i = 0; i < count; ++i)
          {
            if (!NextToken(token))
              Fail(std::string("its ") + what + " data end early");
            if (integer ? !IsInteger(token) : !IsReal(token))
              Fail(std::string("its ") + what + " data hold \"" + token + "\", which is not a " + typeName + " value");
          }
        }

        // The length prefix of a binary string value.
        std::uint64_t StringLength(const char *what)
        {
          const int first = m_File.sbumpc();
          if (first == std::char_traits<char>::eof())
            Fail(std::string("its ") + what + " data end early");
          // The top two bits of the first byte give the prefix width. 3 keeps a 6-bit length in
          // this byte alone, 2 adds one byte (14 bits), 1 adds three (30 bits) and 0 adds seven
          // (62 bits), big-endian. For example, 0xC5 gives length 5, and 0x81 0x02 gives (1 << 8)
          // | 2 = 258.
          const int kind = (first >> 6) & 3;
          std::uint64_t length = static_cast<std::uint64_t>(first & 0x3F);
          const int extra = kind == 3 ? 0 : kind == 2 ? 1 : kind == 1 ? 3 : 7;
          for (int i = 0; i < extra; ++i)
          {
            const int next = m_File.sbumpc();
            if (next == std::char_traits<char>::eof())
              Fail(std::string("its ") + what + " data end early");
            length = (length << 8) | static_cast<std::uint64_t>(next);
          }
          return length;
        }

        // Integer values of a cell block, handed to `take` one by one.
        template <typename Take>
        void Integers(const std::string &typeName, std::uint64_t count, const char *what, Take take)
        {
          // Cell ids form single-component blocks.
          m_Components = 1;
          const std::string type = Lower(typeName);
          int size = 0;
          // Cell ids must be whole numbers of a fixed width, so strings, bits and floating types
          // are refused.
          if (!TypeSize(type, size) || size <= 0 || type == "float" || type == "double")
            Fail(std::string("the ") + what + " have the unsupported type \"" + typeName + "\"");
          if (m_Binary)
          {
            SkipRestOfLine();
            // The whole block is bounds-checked before reading, so the per-value sgetn calls below
            // stay within the file.
            if (Multiply(count, static_cast<std::uint64_t>(size)) > m_Size - std::min(Position(), m_Size))
              Fail(std::string("its ") + what + " run past the end of the file");
            // Names starting with "unsigned" and "vtktypeuint64" are unsigned; "char" counts as
            // signed.
            const bool isSigned = type.compare(0, 8, "unsigned") != 0 && type != "vtktypeuint64";
            unsigned char bytes[8];
            for (std::uint64_t i = 0; i < count; ++i)
            {
              m_File.sgetn(reinterpret_cast<char *>(bytes), size);
              std::uint64_t bits = 0;
              for (int b = 0; b < size; ++b)
                bits = (bits << 8) | bytes[b]; // big-endian
              std::int64_t value = static_cast<std::int64_t>(bits);
              // Sign extension for signed types narrower than 64 bits: a 2-byte FF FE gives bits
              // 0xFFFE, whose top bit is set, so the value is 0xFFFE - 0x10000 = -2.
              if (isSigned && size < 8 && (bits >> (8 * size - 1)) != 0)
                value = static_cast<std::int64_t>(bits) - (std::int64_t(1) << (8 * size));
              take(value);
            }
            return;
          }
          // VTK reads each word into the declared type and fails past its range, so a value must
          // fit that type, not only 64 bits.
          const bool isSigned = type.compare(0, 8, "unsigned") != 0 && type != "vtktypeuint64";
          const int bits = 8 * size;
          // For example, "short" allows -32768 to 32767 and "unsigned_char" 0 to 255. For 64-bit
          // types, from_chars itself reports values outside int64.
          const std::int64_t lowest = isSigned ? (bits >= 64 ? std::numeric_limits<std::int64_t>::min()
                                                             : -(std::int64_t(1) << (bits - 1)))
                                               : 0;
          const std::int64_t highest = bits >= 64 ? std::numeric_limits<std::int64_t>::max()
                                                  : isSigned ? (std::int64_t(1) << (bits - 1)) - 1
                                                             : (std::int64_t(1) << bits) - 1;
          std::string token;
          for (std::uint64_t i = 0; i < count; ++i)
          {
            if (!NextToken(token))
              Fail(std::string("its ") + what + " end early");
            std::int64_t value = 0;
            const char *end = token.data() + token.size();
            // from_chars does not accept a leading '+', so it is stepped over. A lone "+" is left
            // as it is, and IsInteger refuses it.
            const char *start = token.data() + (token.size() > 1 && token[0] == '+' ? 1 : 0);
            const auto parsed = IsInteger(token) ? std::from_chars(start, end, value)
                                                 : std::from_chars_result{start, std::errc::invalid_argument};
            // Both a partial parse and result_out_of_range (beyond int64) fail here.
            if (parsed.ec != std::errc() || parsed.ptr != end)
              Fail(std::string("its ") + what + " hold \"" + token + "\", which is not an integer of their type");
            if (value < lowest || value > highest)
              Fail(std::string("its ") + what + " hold " + token + ", beyond the range of their type \"" + typeName +
                   "\"");
            take(value);
          }
        }

        void Cells(const std::string &keyword)
        {
          const char *what = keyword.c_str();
          // Version 5 layout: "LINES offsetCount connectivityCount", then an OFFSETS block and a
          // CONNECTIVITY block, each with its own type. There is one offset more than there are
          // cells.
          if (m_NewCellLayout)
          {
            const std::uint64_t offsetCount = ExpectCount("the offset count");
            const std::uint64_t connectivityCount = ExpectCount("the connectivity count");
            if (Lower(ExpectToken("OFFSETS")) != "offsets")
              Fail(keyword + " without OFFSETS");
            std::int64_t previous = 0;
            std::uint64_t index = 0;
            Integers(ExpectToken("the offset type"), offsetCount, "cell offsets",
                     [&](std::int64_t value)
                     {
                       // Offsets must start at 0 and never fall. For example, offsets 0 3 5 with
                       // connectivity count 5 give two cells, of 3 and 2 points.
                       if ((index == 0 && value != 0) || value < previous)
                         Fail("the " + keyword + " offsets do not rise from 0");
                       previous = value;
                       ++index;
                     });
            // The last offset must equal the connectivity count, so the cells use every
            // connectivity id and no more.
            if (offsetCount > 0 && static_cast<std::uint64_t>(previous) != connectivityCount)
              Fail("the " + keyword + " offsets do not end at the connectivity size");
            if (offsetCount == 0 && connectivityCount != 0)
              Fail("the " + keyword + " have connectivity but no offsets");
            if (Lower(ExpectToken("CONNECTIVITY")) != "connectivity")
              Fail(keyword + " without CONNECTIVITY");
            // Here connectivity ids are only checked to parse and fit their type; whether they
            // name existing points is checked after VTK has read the file (CheckCells).
            Integers(ExpectToken("the connectivity type"), connectivityCount, "cell connectivity", [](std::int64_t) {});
            return;
          }
          const std::uint64_t cellCount = ExpectCount("the cell count");
          const std::uint64_t size = ExpectCount("the cell block size");
          std::uint64_t cells = 0;
          std::int64_t pointsLeft = -1; // ids still to come for the current cell; -1 before a count
          Integers("int", size, what,
                   [&](std::int64_t value)
                   {
                     // While ids of the current cell remain, the value is an id; otherwise it is
                     // the next cell's count. A count of 0 leaves pointsLeft at 0, so that cell is
                     // complete at once.
                     if (pointsLeft > 0)
                     {
                       --pointsLeft;
                       return;
                     }
                     if (value < 0)
                       Fail("a cell of the " + keyword + " has a negative point count");
                     ++cells;
                     pointsLeft = value;
                   });
          // The block must end on a cell boundary and hold exactly the declared number of cells; a
          // trailing count whose ids are missing leaves pointsLeft above 0.
          if (pointsLeft > 0 || cells != cellCount)
            Fail("the " + keyword + " block does not hold the " + std::to_string(cellCount) + " cells it declares");
          m_Components = 0; // not an array: no component names follow
        }

        void Field()
        {
          // "FIELD name arrayCount"; each array then gives its name, component count, tuple count
          // and type, followed by its data and possibly its metadata.
          ExpectToken("the field name");
          const std::uint64_t arrays = ExpectCount("the field array count");
          for (std::uint64_t a = 0; a < arrays; ++a)
          {
            // VTK skips an array only for exactly this word; any other spelling is a name.
            const std::string name = ExpectToken("a field array name");
            if (name == "NULL_ARRAY")
              continue;
            const std::uint64_t components = ExpectCount("a field array's component count");
            const std::uint64_t tuples = ExpectCount("a field array's tuple count");
            Data(ExpectToken("a field array's type"), tuples, components, "field array");
            SkipMetadataIfAny();
          }
        }

        // VTK takes the first line after an array's data that is not blank for the start of its
        // metadata when it starts with "metadata", in any case and whatever follows.
        void SkipMetadataIfAny()
        {
          // The position is saved so that, when no metadata follow, the stream goes back and the
          // caller reads the next word as the next array or block.
          const auto position = m_File.pubseekoff(0, std::ios::cur, std::ios::in);
          bool lineStart = true;
          for (int c = m_File.sgetc(); c != std::char_traits<char>::eof() && std::isspace(c); c = m_File.snextc())
            lineStart = c == '\n';
          std::string token;
          NextToken(token);
          const std::string word = Lower(token);
          // Any word starting with "metadata" is taken by VTK for metadata. So "metadataX", or
          // "metadata" in the middle of a line, cannot be passed over and fails below.
          if (word.compare(0, 8, "metadata") != 0)
          {
            m_File.pubseekpos(position, std::ios::in);
            return;
          }
          if (word != "metadata" || !lineStart)
            Fail("\"" + token + "\" after an array is neither its metadata nor another array");
          Metadata();
        }

        // The metadata VTK writes after an array, up to an empty line: the array's component names
        // (after "COMPONENT_NAMES", one encoded name a line, one per component) and information
        // entries (after "INFORMATION n", n pairs of a "NAME ... LOCATION ..." line and a
        // "DATA ..." line). VTK's reader ends the block at a line it takes for empty (one that
        // starts with a NUL byte too, but not one of spaces) and reads what follows as the next
        // blocks; so only lines of text in this layout are accepted here.
        void Metadata()
        {
          // Consumes the rest of the METADATA line. The component count is taken and reset, so
          // component names apply only to the array read just before.
          SkipRestOfLine();
          const std::uint64_t components = m_Components;
          m_Components = 0;
          std::string line;
          // The next line, as it is (no carriage return taken off); false for an empty line.
          const auto next = [&](std::size_t longest)
          {
            line.clear();
            int c = m_File.sbumpc();
            if (c == std::char_traits<char>::eof())
              Fail("it ends inside a METADATA block");
            for (; c != std::char_traits<char>::eof() && c != '\n'; c = m_File.sbumpc())
            {
              // Only printable ASCII and tabs are allowed, which also rules out the NUL-led lines
              // VTK would take for the block's end.
              if (c != '\t' && (c < ' ' || c > '~'))
                Fail("its METADATA block holds a line that is not plain text");
              line.push_back(static_cast<char>(c));
            }
            if (line.size() > longest)
              Fail("its METADATA block holds a line longer than " + std::to_string(longest) + " characters");
            // An empty line ends the block. End of file inside the block fails above, so a block
            // must end with an empty line.
            return !line.empty();
          };
          const std::size_t anyLength = std::numeric_limits<std::size_t>::max();
          bool names = false;
          bool information = false;
          // Each non-empty line opens one section; the names and information flags let each
          // section appear at most once.
          while (next(MaxWordLength))
          {
            std::istringstream words(Lower(line));
            std::string word;
            std::string count;
            std::string rest;
            // Words are compared in lower case. COMPONENT_NAMES must stand alone on its line;
            // INFORMATION must have exactly one count after it.
            words >> word >> count >> rest;
            if (word == "component_names" && count.empty() && !names && !information)
            {
              if (components == 0)
                Fail("its METADATA block names components of no array");
              // Exactly one name per component of the array, each one non-empty word with no space
              // or tab.
              for (std::uint64_t c = 0; c < components; ++c)
                if (!next(MaxWordLength) || line.find_first_of(" \t") != std::string::npos)
                  Fail("its METADATA block holds a component name that is not one word");
              names = true;
            }
            else if (word == "information" && !count.empty() && count.size() <= 9 && rest.empty() &&
                     std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                     !information)
            {
              // The count has at most 9 digits, so stoull fits. Each entry is a NAME line (at most
              // MaxWordLength characters, containing " location ") followed by a DATA line of any
              // length.
              for (std::uint64_t entry = std::stoull(count); entry > 0; --entry)
              {
                if (!next(MaxWordLength) || Lower(line).rfind("name ", 0) != 0 ||
                    Lower(line).find(" location ") == std::string::npos)
                  Fail("its METADATA block holds an information entry without its NAME line");
                if (!next(anyLength) || Lower(line).rfind("data", 0) != 0)
                  Fail("its METADATA block holds an information entry without its DATA line");
              }
              information = true;
            }
            else
              Fail("its METADATA block holds the line \"" + line +
                   "\", which is neither component names nor information");
          }
        }

        // `count` is the tuple count for every attribute block that follows, and it changes at
        // each later POINT_DATA or CELL_DATA keyword.
        void Attributes(std::uint64_t count)
        {
          std::string token;
          while (NextToken(token))
          {
            const std::string keyword = Lower(token);
            if (keyword == "point_data" || keyword == "cell_data")
              count = ExpectCount("the attribute count");
            else if (keyword == "scalars")
            {
              ExpectToken("the scalars name");
              const std::string type = ExpectToken("the scalars type");
              std::string rest;
              // The component count of SCALARS is optional and on the same line, so the rest of
              // the line is read as a whole; without it there is one component.
              ReadLine(rest);
              std::uint64_t components = 1;
              std::istringstream in(rest);
              std::string word;
              if (in >> word)
              {
                if (!std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
                    word.size() > 9)
                  Fail("the scalars component count \"" + word + "\" is not a count");
                components = std::stoull(word);
              }
              if (Lower(ExpectToken("LOOKUP_TABLE")) != "lookup_table")
                Fail("SCALARS without LOOKUP_TABLE");
              ExpectToken("the lookup table name");
              Data(type, count, components, "scalars");
            }
            else if (keyword == "color_scalars")
            {
              ExpectToken("the color scalars name");
              const std::uint64_t components = ExpectCount("the color component count");
              // COLOR_SCALARS declares no type: binary files store unsigned chars, ASCII files
              // floats.
              Data(m_Binary ? "unsigned_char" : "float", count, components, "color scalars");
            }
            else if (keyword == "lookup_table")
            {
              ExpectToken("the lookup table name");
              const std::uint64_t size = ExpectCount("the lookup table size");
              // Each lookup table entry has four components.
              Data(m_Binary ? "unsigned_char" : "float", size, 4, "lookup table");
            }
            else if (keyword == "vectors" || keyword == "normals" || keyword == "tensors" || keyword == "tensors6" ||
                     keyword == "global_ids" || keyword == "pedigree_ids" || keyword == "edge_flags")
            {
              ExpectToken("the attribute name");
              // Fixed component counts per attribute kind: 9 for tensors, 6 for tensors6, 3 for
              // vectors and normals, 1 for global ids, pedigree ids and edge flags.
              const std::uint64_t components = keyword == "tensors"                           ? 9
                                               : keyword == "tensors6"                        ? 6
                                               : keyword == "vectors" || keyword == "normals" ? 3
                                                                                              : 1;
              Data(ExpectToken("the attribute type"), count, components, keyword.c_str());
            }
            else if (keyword == "texture_coordinates")
            {
              ExpectToken("the texture coordinates name");
              const std::uint64_t dimension = ExpectCount("the texture coordinates dimension");
              Data(ExpectToken("the texture coordinates type"), count, dimension, "texture coordinates");
            }
            else if (keyword == "field")
              Field();
            else if (keyword == "metadata")
              Metadata();
            else
              Fail("unknown attribute keyword \"" + token + "\"");
          }
        }

        // The longest word VTK's reader takes as a single string.
        static constexpr std::size_t MaxWordLength = 255;

        // Used only in messages.
        std::string m_Path;
        // The file size measured by the caller, the bound for every skip.
        std::uint64_t m_Size;
        // Read directly, with no stream flags to check after a failure.
        std::filebuf m_File;
        // From the format line: binary blocks are skipped by byte count, ASCII blocks word by
        // word.
        bool m_Binary = false;
        // True for file version 5 and above (OFFSETS/CONNECTIVITY cells).
        bool m_NewCellLayout = false;
        // Components of the array read last, for the component names of its metadata.
        std::uint64_t m_Components = 0;
      };

      // Checks that every cell of `cells` refers to an existing point.
      void CheckCells(vtkCellArray *cells, vtkIdType pointCount, const char *kind, const std::string &path)
      {
        // The connectivity array's range gives the smallest and largest id in one call. With 10
        // points and range [0, 10] this fails, naming point 10. Null or empty cell arrays pass.
        if (!cells || cells->GetNumberOfConnectivityIds() == 0)
          return;
        double range[2];
        cells->GetConnectivityArray()->GetRange(range, 0);
        if (range[0] < 0 || range[1] >= static_cast<double>(pointCount))
          mitkThrow() << "VTK file \"" << path << "\": its " << kind << " refer to point "
                      << static_cast<long long>(range[0] < 0 ? range[0] : range[1]) << " but the file holds only "
                      << pointCount << " points.";
      }

      // Every point-data array must have one tuple per point. Cell-data arrays are counted against
      // all cells: vertices, lines, polygons and strips.
      void CheckTupleCounts(vtkFieldData *data, vtkIdType expected, const char *kind, const std::string &path)
      {
        for (int i = 0; i < data->GetNumberOfArrays(); ++i)
        {
          vtkAbstractArray *array = data->GetAbstractArray(i);
          if (array && array->GetNumberOfTuples() != expected)
            mitkThrow() << "VTK file \"" << path << "\": " << kind << " array \""
                        << (array->GetName() ? array->GetName() : "") << "\" has " << array->GetNumberOfTuples()
                        << " values where " << expected << " are expected.";
        }
      }

      // The poly data as a file holds it: the lines in `singlePoint` (two points each) as lines of
      // their first point, their second points left out of the points and the point data (a cell
      // that uses such a point takes the first instead). Cell and field data are shared.
      vtkSmartPointer<vtkPolyData> WithSinglePoints(vtkPolyData *polyData, const SinglePointLines &singlePoint)
      {
        // twin[p] is the point that removed point p stands for, and -1 for kept points.
        const vtkIdType pointCount = polyData->GetNumberOfPoints();
        vtkCellArray *lines = polyData->GetLines();
        const vtkIdType lineCount = lines ? lines->GetNumberOfCells() : 0;
        std::vector<vtkIdType> twin(static_cast<std::size_t>(pointCount), -1);
        auto ids = vtkSmartPointer<vtkIdList>::New();
        for (const vtkIdType line : singlePoint)
        {
          // Lines out of range, lines without exactly two ids, and lines whose ids are equal or
          // outside the points are written unchanged.
          if (line < 0 || line >= lineCount)
            continue;
          lines->GetCellAtId(line, ids);
          if (ids->GetNumberOfIds() != 2)
            continue;
          const vtkIdType first = ids->GetId(0);
          const vtkIdType second = ids->GetId(1);
          if (first != second && first >= 0 && first < pointCount && second >= 0 && second < pointCount &&
              twin[static_cast<std::size_t>(first)] < 0)
            twin[static_cast<std::size_t>(second)] = first;
        }
        // Kept points are numbered in their old order, and each removed point then takes the new
        // number of its first. For example, 4 points with single-point line {1, 2} give twin[2] =
        // 1 and kept points 0, 1, 3, so newId becomes 0, 1, 1, 2.
        std::vector<vtkIdType> newId(static_cast<std::size_t>(pointCount));
        auto kept = vtkSmartPointer<vtkIdList>::New();
        for (vtkIdType i = 0; i < pointCount; ++i)
        {
          if (twin[static_cast<std::size_t>(i)] >= 0)
            continue;
          newId[static_cast<std::size_t>(i)] = kept->GetNumberOfIds();
          kept->InsertNextId(i);
        }
        for (vtkIdType i = 0; i < pointCount; ++i)
          if (twin[static_cast<std::size_t>(i)] >= 0)
            newId[static_cast<std::size_t>(i)] = newId[static_cast<std::size_t>(twin[static_cast<std::size_t>(i)])];

        auto result = vtkSmartPointer<vtkPolyData>::New();
        auto points = vtkSmartPointer<vtkPoints>::New();
        // The points keep their data type, float or double.
        points->SetDataType(polyData->GetPoints()->GetDataType());
        points->SetNumberOfPoints(kept->GetNumberOfIds());
        polyData->GetPoints()->GetPoints(kept, points);
        result->SetPoints(points);
        vtkPointData *pointData = polyData->GetPointData();
        for (int a = 0; a < pointData->GetNumberOfArrays(); ++a)
        {
          vtkAbstractArray *array = pointData->GetAbstractArray(a);
          // Point-data arrays without exactly one tuple per point are left out of the result.
          if (!array || array->GetNumberOfTuples() != pointCount)
            continue;
          vtkSmartPointer<vtkAbstractArray> gathered;
          // NewInstance gives an array of the same type, so each array keeps its value type.
          gathered.TakeReference(array->NewInstance());
          gathered->SetName(array->GetName());
          gathered->SetNumberOfComponents(array->GetNumberOfComponents());
          gathered->SetNumberOfTuples(kept->GetNumberOfIds());
          array->GetTuples(kept, gathered);
          result->GetPointData()->AddArray(gathered);
        }
        // Each cell is rewritten with new point numbers. Lines marked single-point keep only their
        // first id, and ids outside the points pass through as they are.
        const auto remap = [&](vtkCellArray *cells, bool singles)
        {
          auto mapped = vtkSmartPointer<vtkCellArray>::New();
          const vtkIdType count = cells ? cells->GetNumberOfCells() : 0;
          for (vtkIdType c = 0; c < count; ++c)
          {
            cells->GetCellAtId(c, ids);
            vtkIdType n = ids->GetNumberOfIds();
            if (singles && n == 2 && IsSinglePointLine(&singlePoint, c))
              n = 1;
            mapped->InsertNextCell(n);
            for (vtkIdType k = 0; k < n; ++k)
            {
              const vtkIdType id = ids->GetId(k);
              mapped->InsertCellPoint(id >= 0 && id < pointCount ? newId[static_cast<std::size_t>(id)] : id);
            }
          }
          return mapped;
        };
        result->SetVerts(remap(polyData->GetVerts(), false));
        result->SetLines(remap(lines, true));
        result->SetPolys(remap(polyData->GetPolys(), false));
        result->SetStrips(remap(polyData->GetStrips(), false));
        // The number and order of cells is unchanged, so cell data can be shared.
        result->GetCellData()->ShallowCopy(polyData->GetCellData());
        result->GetFieldData()->ShallowCopy(polyData->GetFieldData());
        return result;
      }

      // Copies the points into a new float array: in `order` when it is given (one point per
      // entry, repeats allowed), else in their own order.
      vtkSmartPointer<vtkPoints> FloatPoints(vtkPoints *points, vtkIdList *order)
      {
        const vtkIdType count = order ? order->GetNumberOfIds() : (points ? points->GetNumberOfPoints() : 0);
        auto coordinates = vtkSmartPointer<vtkFloatArray>::New();
        coordinates->SetName("Points");
        coordinates->SetNumberOfComponents(3);
        coordinates->SetNumberOfTuples(count);
        float *out = coordinates->GetPointer(0);
        for (vtkIdType i = 0; i < count; ++i)
        {
          double p[3];
          points->GetPoint(order ? order->GetId(i) : i, p);
          for (int c = 0; c < 3; ++c)
            out[3 * i + c] = static_cast<float>(p[c]);
        }
        auto result = vtkSmartPointer<vtkPoints>::New();
        result->SetData(coordinates);
        return result;
      }
    } // namespace

    vtkSmartPointer<vtkPolyData> ReadVtkFibers(const std::string &path)
    {
      std::error_code error;
      // The error_code overload reports problems instead of throwing, so a missing file reaches
      // the message below.
      if (!std::filesystem::is_regular_file(path, error))
        mitkThrow() << "VTK file \"" << path << "\" does not exist or is not a regular file.";

      // The structure check runs before VTK's reader so that malformed files never reach it; it
      // throws on the first problem.
      LegacyStructureCheck(path, std::filesystem::file_size(path, error)).Run();

      // Warnings are collected too, so a file VTK only warns about is refused as well.
      auto errors = vtkSmartPointer<mitk::VtkErrorEventCollector>::New();
      auto reader = vtkSmartPointer<vtkPolyDataReader>::New();
      reader->AddObserver(vtkCommand::ErrorEvent, errors);
      reader->AddObserver(vtkCommand::WarningEvent, errors);
      reader->SetFileName(path.c_str());
      // Without these flags VTK keeps only the first array of each attribute kind; with them, all
      // arrays are read.
      reader->ReadAllScalarsOn();
      reader->ReadAllVectorsOn();
      reader->ReadAllNormalsOn();
      reader->ReadAllTensorsOn();
      reader->ReadAllColorScalarsOn();
      reader->ReadAllTCoordsOn();
      reader->ReadAllFieldsOn();
      reader->Update();
      if (!errors->GetErrors().empty())
        mitkThrow() << "Reading VTK file \"" << path << "\" failed: " << errors->GetErrors();
      vtkPolyData *input = reader->GetOutput();
      if (!input)
        mitkThrow() << "Reading VTK file \"" << path << "\" gave no poly data.";

      vtkPoints *points = input->GetPoints();
      const vtkIdType pointCount = points ? points->GetNumberOfPoints() : 0;
      // The structure check does not compare ids with the point count, so this is done on what VTK
      // read.
      CheckCells(input->GetVerts(), pointCount, "vertices", path);
      CheckCells(input->GetLines(), pointCount, "lines", path);
      CheckCells(input->GetPolys(), pointCount, "polygons", path);
      CheckCells(input->GetStrips(), pointCount, "triangle strips", path);
      CheckTupleCounts(input->GetPointData(), pointCount, "point-data", path);
      CheckTupleCounts(input->GetCellData(), input->GetNumberOfCells(), "cell-data", path);

      // A file without lines gives an empty cell array, so the rest runs unchanged and yields poly
      // data with no lines.
      vtkSmartPointer<vtkCellArray> lines = input->GetLines();
      if (!lines)
        lines = vtkSmartPointer<vtkCellArray>::New();
      const vtkIdType lineCount = lines->GetNumberOfCells();
      // VTK numbers cells vertices first, then lines, so the lines' cell data start after the
      // vertices.
      const vtkIdType firstLineCell = input->GetVerts() ? input->GetVerts()->GetNumberOfCells() : 0;
      const vtkIdType usedPoints = lines->GetNumberOfConnectivityIds();

      // Lines already in order over all points (as we write them): keep the points, their data
      // and the cell array as they are.
      bool inOrder = usedPoints == pointCount;
      if (inOrder)
        GetCellIds(lines).Visit(
          [&](const auto *, const auto *ids)
          {
            // Stops at the first id that differs from its position.
            for (vtkIdType i = 0; i < usedPoints && inOrder; ++i)
              inOrder = ids[i] == i;
          });

      auto result = vtkSmartPointer<vtkPolyData>::New();
      result->GetFieldData()->ShallowCopy(input->GetFieldData());
      vtkSmartPointer<vtkIdList> order;
      if (inOrder)
        result->GetPointData()->ShallowCopy(input->GetPointData());
      else
      {
        // order[i] is the old point at connectivity position i. A point used by two lines appears
        // twice, and points no line uses drop out.
        order = vtkSmartPointer<vtkIdList>::New();
        order->SetNumberOfIds(usedPoints);
        vtkDataArray *connectivity = lines->GetConnectivityArray();
        for (vtkIdType i = 0; i < usedPoints; ++i)
          order->SetId(i, static_cast<vtkIdType>(connectivity->GetComponent(i, 0)));
        auto targets = vtkSmartPointer<vtkIdList>::New();
        targets->SetNumberOfIds(usedPoints);
        std::iota(targets->begin(), targets->end(), vtkIdType(0));
        // Point data are copied from order[i] to i, so they follow the new numbering.
        result->GetPointData()->CopyAllOn();
        result->GetPointData()->CopyAllocate(input->GetPointData(), usedPoints);
        result->GetPointData()->CopyData(input->GetPointData(), order, targets);
      }
      // The read points are reused only when they are already float and in order; otherwise
      // FloatPoints builds float points in connectivity order.
      result->SetPoints(points && points->GetDataType() == VTK_FLOAT && inOrder ? vtkSmartPointer<vtkPoints>(points)
                                                                                : FloatPoints(points, order));

      // When the poly data hold nothing but lines, the cell data are shared. Otherwise only the
      // lineCount tuples starting at the first line cell are copied, dropping those of vertices,
      // polygons and strips.
      if (firstLineCell == 0 && lineCount == input->GetNumberOfCells())
        result->GetCellData()->ShallowCopy(input->GetCellData());
      else
      {
        result->GetCellData()->CopyAllOn();
        result->GetCellData()->CopyAllocate(input->GetCellData(), lineCount);
        result->GetCellData()->CopyData(input->GetCellData(), 0, lineCount, firstLineCell);
      }

      if (inOrder)
      {
        // 32-bit ids where the points allow, as the other readers give
        if (lines->IsStorage64Bit() && lines->CanConvertTo32BitStorage())
          lines->ConvertTo32BitStorage();
        result->SetLines(lines);
        return result;
      }
      // One cell array over the contiguous points.
      vtkSmartPointer<vtkDataArray> offsets = NewIdArray(usedPoints);
      offsets->SetNumberOfTuples(lineCount + 1);
      {
        const IdWriter setOffset(offsets);
        // Set apart from the others so the array starts at 0 whatever the read offsets hold.
        setOffset(0, 0);
        for (vtkIdType i = 1; i <= lineCount; ++i)
          setOffset(i, static_cast<std::int64_t>(lines->GetOffsetsArray()->GetComponent(i, 0)));
      }
      result->SetLines(ConsecutiveCells(offsets));
      return result;
    }

    // Writes the file at `path` itself, whatever it replaces.
    static void WriteVtkFibersInPlace(const std::string &path, vtkPolyData *polyData,
                                      const SinglePointLines *singlePoint)
    {
      if (!polyData)
        mitkThrow() << "Cannot write VTK file \"" << path << "\": no tractogram given.";
      // asFile holds a reference to the collapsed copy while the plain pointer polyData points at
      // it.
      vtkSmartPointer<vtkPolyData> asFile = polyData;
      if (singlePoint && !singlePoint->empty() && polyData->GetPoints())
      {
        asFile = WithSinglePoints(polyData, *singlePoint);
        polyData = asFile;
      }
      auto errors = vtkSmartPointer<mitk::VtkErrorEventCollector>::New();
      auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
      writer->AddObserver(vtkCommand::ErrorEvent, errors);
      writer->SetInputData(polyData);
      writer->SetFileName(path.c_str());
      writer->SetFileTypeToBinary();
      // Version 4.2 stores cell arrays as 32-bit integers.
      vtkIdType largest = polyData->GetNumberOfPoints();
      // In the older layout each cell takes its ids plus one count, so 1000 lines of 10 points
      // need 11000 values; above int's range, version 5.1 with separate offsets and connectivity
      // is written.
      for (vtkCellArray *cells :
           {polyData->GetVerts(), polyData->GetLines(), polyData->GetPolys(), polyData->GetStrips()})
        if (cells)
          largest = std::max(largest, cells->GetNumberOfConnectivityIds() + cells->GetNumberOfCells());
      writer->SetFileVersion(largest < std::numeric_limits<int>::max()
                               ? vtkPolyDataWriter::VTK_LEGACY_READER_VERSION_4_2
                               : vtkPolyDataWriter::VTK_LEGACY_READER_VERSION_5_1);
      const int written = writer->Write();
      // Any of a zero return, an error code or a collected error event counts as failure.
      if (!written || writer->GetErrorCode() != vtkErrorCode::NoError || !errors->GetErrors().empty())
        mitkThrow() << "Writing VTK file \"" << path << "\" failed"
                    << (errors->GetErrors().empty() ? std::string(".") : ": " + errors->GetErrors());
    }

    void WriteVtkFibers(const std::string &path, vtkPolyData *polyData, const SinglePointLines *singlePoint)
    {
      // Writes to the temporary path that mitk::WriteReplacing passes in, not to `path` itself.
      mitk::WriteReplacing(path, [&](const std::string &temporary)
                           { WriteVtkFibersInPlace(temporary, polyData, singlePoint); });
    }
  } // namespace Tractogram
} // namespace Zelto
