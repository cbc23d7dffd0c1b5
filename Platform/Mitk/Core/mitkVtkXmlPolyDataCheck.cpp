/*
 * Checks a VTK XML PolyData file before VTK reads it, and totals the bytes its arrays take once
 * read. Checker::Run reads the XML part of the file (up to the appended data), parses it with
 * tinyxml2, and reads the format from the VTKFile element. It then checks the field data and, for
 * each Piece, the points, point data, cell data and the four cell kinds. For each array it checks
 * that its values are where VTK would read them (ascii text, inline base64, or appended raw or
 * base64 bytes, compressed or not); only offset arrays are decoded to size their connectivity. Any
 * problem throws Refusal, which CheckVtkXmlPolyDataFile turns into an mitk::Exception naming the
 * path.
 */
#include "mitkVtkXmlPolyDataCheck.h"

#include "mitkException.h"

#include <tinyxml2.h>
#include <vtkDataCompressor.h>
#include <vtkLZ4DataCompressor.h>
#include <vtkLZMADataCompressor.h>
#include <vtkSmartPointer.h>
#include <vtkZLibDataCompressor.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace mitk
{
  namespace VtpCheck
  {
    using tinyxml2::XMLElement;

    // Carries only the cause; CheckVtkXmlPolyDataFile adds the path.
    struct Refusal
    {
      std::string cause;
    };

    // Streams every part in turn, so texts and numbers mix in one message; never returns.
    template <class... T>
    [[noreturn]] void Refuse(const T &...parts)
    {
      std::ostringstream text;
      (text << ... << parts);
      throw Refusal{text.str()};
    }

    // 2^20, that is 1048576 components, the most Describe accepts.
    constexpr std::int64_t MaxComponents = std::int64_t(1) << 20;

    enum class Compressor
    {
      None,
      ZLib,
      LZ4,
      LZMA
    };

    // The most one compressed byte of a block can inflate to: deflate's limit (1032), LZ4's (a
    // byte of a run's length adds 255), and above what LZMA reaches on runs of one byte (about 7000).
    std::uint64_t MaxInflation(Compressor compressor)
    {
      switch (compressor)
      {
        case Compressor::ZLib:
          return 1032;
        case Compressor::LZ4:
          return 255;
        case Compressor::LZMA:
          return 10000;
        case Compressor::None:
          break;
      }
      // Uncompressed data: a stored byte is one byte.
      return 1;
    }

    // One XML type name, the size of one value in bytes, and how its values are read.
    struct ValueType
    {
      enum Kind
      {
        Integer,
        Real,
        Text, // zero-terminated strings; `bytes` per character
        Bits  // `bytes` per 8 values
      };
      const char *name;
      unsigned int bytes;
      Kind kind;
      bool isSigned;
    };

    // Describe looks types up here by exact name.
    const ValueType ValueTypes[] = {
      {"Int8", 1, ValueType::Integer, true},   {"UInt8", 1, ValueType::Integer, false},
      {"Int16", 2, ValueType::Integer, true},  {"UInt16", 2, ValueType::Integer, false},
      {"Int32", 4, ValueType::Integer, true},  {"UInt32", 4, ValueType::Integer, false},
      {"Int64", 8, ValueType::Integer, true},  {"UInt64", 8, ValueType::Integer, false},
      {"Float32", 4, ValueType::Real, true},   {"Float64", 8, ValueType::Real, true},
      {"String", 1, ValueType::Text, false},   {"Bit", 1, ValueType::Bits, false},
    };

    bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    std::string_view Trimmed(std::string_view text)
    {
      while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
      while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
      return text;
    }

    // A text from the file for a message: quoted, at most 40 characters, printable.
    std::string Quoted(std::string_view text)
    {
      std::string quoted = "\"";
      // A longer text keeps its first 40 characters and ends in "...". Bytes below 32 or from 127
      // up (also negative chars) show as "?".
      for (std::size_t i = 0; i < text.size() && i < 40; ++i)
        quoted += text[i] >= 32 && text[i] < 127 ? text[i] : '?';
      return quoted + (text.size() > 40 ? "...\"" : "\"");
    }

    // __builtin_mul_overflow (GCC, Clang) reports a wrapped product, so a huge count is refused
    // instead of looking small.
    std::uint64_t Multiplied(std::uint64_t a, std::uint64_t b, const std::string &what)
    {
      std::uint64_t product = 0;
      if (__builtin_mul_overflow(a, b, &product))
        Refuse(what, " needs more values than can be counted");
      return product;
    }

    // A whole-number attribute (surrounding blanks allowed, as VTK pads them), or nothing when
    // the element does not have it.
    std::optional<std::int64_t> WholeAttribute(const XMLElement *element, const char *name, const std::string &what)
    {
      const char *value = element->Attribute(name);
      if (!value)
        return std::nullopt;
      // Example: " 12 " gives 12, while "12a", "+5" and a text of only blanks are refused;
      // from_chars takes a leading "-" but no "+".
      const std::string_view text = Trimmed(value);
      std::int64_t number = 0;
      const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
      if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
        Refuse(what, " has ", name, "=", Quoted(value), ", which is not a whole number");
      return number;
    }

    // A count: 0 when the element does not have it.
    std::uint64_t CountAttribute(const XMLElement *element, const char *name, const std::string &what)
    {
      // A missing attribute counts as 0; a negative one is refused.
      const std::int64_t count = WholeAttribute(element, name, what).value_or(0);
      if (count < 0)
        Refuse(what, " has ", name, "=", count, ", a count below 0");
      return static_cast<std::uint64_t>(count);
    }

    // The element's only child element of that name, or null; more than one is refused.
    const XMLElement *OnlyChild(const XMLElement *parent, const char *name, const std::string &what)
    {
      const XMLElement *found = parent->FirstChildElement(name);
      // A second element of the name is refused rather than ignored.
      if (found && found->NextSiblingElement(name))
        Refuse(what, " holds more than one ", name, " element");
      return found;
    }

    std::vector<const XMLElement *> ChildElements(const XMLElement *parent)
    {
      std::vector<const XMLElement *> children;
      for (const XMLElement *child = parent->FirstChildElement(); child; child = child->NextSiblingElement())
        children.push_back(child);
      return children;
    }

    // Opens the file in binary, measures its size once by seeking to the end, and checks every
    // read against that size before seeking.
    class File
    {
    public:
      explicit File(const std::string &path) : m_Stream(path, std::ios::binary)
      {
        if (!m_Stream)
          Refuse("the file cannot be opened");
        m_Stream.seekg(0, std::ios::end);
        const std::streamoff end = m_Stream.tellg();
        if (end < 0)
          Refuse("the file cannot be read");
        m_Size = static_cast<std::uint64_t>(end);
        m_Stream.seekg(0);
      }

      std::uint64_t Size() const { return m_Size; }

      // `count` bytes from `at`; refused when the file ends before them.
      void Read(std::uint64_t at, std::size_t count, char *out, const std::string &what)
      {
        // Testing `at` first keeps m_Size - at from wrapping.
        if (at > m_Size || count > m_Size - at)
          Refuse(what, " runs past the end of the file");
        // clear resets the fail and end flags of an earlier read, without which seekg would do
        // nothing.
        m_Stream.clear();
        m_Stream.seekg(static_cast<std::streamoff>(at));
        m_Stream.read(out, static_cast<std::streamsize>(count));
        if (!m_Stream)
          Refuse("the file cannot be read");
      }

    private:
      std::ifstream m_Stream;
      std::uint64_t m_Size = 0;
    };

    // The bytes of an array as VTK reads them: raw bytes of the file, or base64 characters of the
    // file (appended) or of the element's text (inline). Base64 data comes in chunks, each padded
    // on its own: a compressed array's header is one chunk and its blocks the next.
    class Encoded
    {
    public:
      // File data is addressed from `start`; inline text is always base64 and is read from the
      // view, which must outlive this object.
      Encoded(File &file, std::uint64_t start, bool base64) : m_File(&file), m_Start(start), m_Base64(base64) {}
      explicit Encoded(std::string_view text) : m_Text(text), m_Base64(true) {}

      // How many characters or bytes a chunk of `count` bytes takes.
      std::uint64_t Units(std::uint64_t count) const { return m_Base64 ? (count + 2) / 3 * 4 : count; }

      // Passes the bytes [0, count) of the chunk that starts `chunk` units after the start to
      // `sink` (when given), piece by piece; refused when they are not all there.
      void Decode(std::uint64_t chunk, std::uint64_t count, const std::string &what,
                  const std::function<void(const unsigned char *, std::size_t)> &sink) const
      {
        // Only the file constructor gives raw data, so raw data nobody reads needs only a range
        // check.
        if (!m_Base64 && !sink)
        {
          CheckRange(chunk, count, what);
          return;
        }
        // 98304 bytes, a multiple of 3, so every piece but the last ends on a whole base64 group
        // and no padding falls inside the chunk; memory stays bounded by one piece.
        constexpr std::size_t Piece = 3 * 4 * 8192;
        std::vector<char> units;
        std::vector<unsigned char> bytes;
        std::uint64_t done = 0;
        std::uint64_t at = chunk;
        while (done < count)
        {
          const std::uint64_t wanted = std::min<std::uint64_t>(count - done, Piece);
          const auto unitCount = static_cast<std::size_t>(Units(wanted));
          units.resize(unitCount);
          ReadUnits(at, unitCount, units.data(), what);
          if (!m_Base64)
          {
            if (sink)
              sink(reinterpret_cast<const unsigned char *>(units.data()), unitCount);
          }
          else
          {
            bytes.clear();
            for (std::size_t g = 0; g < unitCount; g += 4)
              DecodeGroup(units.data() + g, bytes, g + 4 == unitCount ? wanted - bytes.size() : 3, what);
            if (sink)
              sink(bytes.data(), static_cast<std::size_t>(wanted));
          }
          done += wanted;
          at += unitCount;
        }
      }

      // Collects the whole chunk at once; callers bound `count` by the file size.
      std::vector<unsigned char> Bytes(std::uint64_t chunk, std::uint64_t count, const std::string &what) const
      {
        std::vector<unsigned char> bytes;
        bytes.reserve(static_cast<std::size_t>(count));
        Decode(chunk, count, what, [&](const unsigned char *data, std::size_t size) { bytes.insert(bytes.end(), data, data + size); });
        return bytes;
      }

      bool InFile() const { return m_File != nullptr; }
      std::uint64_t Start() const { return m_Start; }

    private:
      void CheckRange(std::uint64_t at, std::uint64_t count, const std::string &what) const
      {
        // The first test keeps m_Start + at from wrapping; the other two keep the range within the
        // file without adding `count`.
        if (at > std::numeric_limits<std::uint64_t>::max() - m_Start ||
            m_Start + at > m_File->Size() || count > m_File->Size() - m_Start - at)
          Refuse(what, " runs past the end of the file");
      }

      void ReadUnits(std::uint64_t at, std::size_t count, char *out, const std::string &what) const
      {
        // File positions are relative to m_Start; inline text is indexed directly.
        if (m_File)
        {
          if (at > std::numeric_limits<std::uint64_t>::max() - m_Start)
            Refuse(what, " runs past the end of the file");
          m_File->Read(m_Start + at, count, out, what);
          return;
        }
        if (at > m_Text.size() || count > m_Text.size() - at)
          Refuse(what, " ends before its data does");
        std::copy_n(m_Text.data() + at, count, out);
      }

      // The standard base64 alphabet; -1 for anything else, "=" and blanks included.
      static int Sextet(char c)
      {
        if (c >= 'A' && c <= 'Z')
          return c - 'A';
        if (c >= 'a' && c <= 'z')
          return c - 'a' + 26;
        if (c >= '0' && c <= '9')
          return c - '0' + 52;
        if (c == '+')
          return 62;
        if (c == '/')
          return 63;
        return -1;
      }

      // One group of 4 characters; `needed` of its bytes must be there (padding may only end
      // the chunk, after them).
      static void DecodeGroup(const char *group, std::vector<unsigned char> &out, std::uint64_t needed,
                              const std::string &what)
      {
        int values[4];
        int present = 4;
        for (int i = 0; i < 4; ++i)
        {
          values[i] = Sextet(group[i]);
          if (values[i] < 0)
          {
            // "=" is allowed only in the last two places, and in the third only when the fourth is
            // "=" too: "QQ==" and "QUE=" pass, "Q===" and "QQ=A" are refused.
            if (group[i] != '=' || i < 2 || (i == 2 && group[3] != '='))
              Refuse(what, " holds base64 data that is not valid");
            present = std::min(present, i);
            values[i] = 0;
          }
        }
        // Each present character beyond the first adds one byte: 4 give 3, 3 give 2, 2 give 1.
        const unsigned int produced = static_cast<unsigned int>(present - 1);
        // Padding that cuts into the needed bytes is refused: needed 2 with "QQ==" gives only 1.
        if (produced < std::min<std::uint64_t>(needed, 3))
          Refuse(what, " ends before its data does");
        // 24 bits, split into bytes from the top, with shifts of 16, 8 and 0.
        const std::uint32_t bits = (static_cast<std::uint32_t>(values[0]) << 18) |
                                   (static_cast<std::uint32_t>(values[1]) << 12) |
                                   (static_cast<std::uint32_t>(values[2]) << 6) | static_cast<std::uint32_t>(values[3]);
        for (unsigned int i = 0; i < produced; ++i)
          out.push_back(static_cast<unsigned char>(bits >> (16 - 8 * i)));
      }

      File *m_File = nullptr;
      std::string_view m_Text;
      std::uint64_t m_Start = 0;
      bool m_Base64 = false;
    };

    // The defaults hold when the VTKFile element does not have the attribute.
    struct Format
    {
      bool bigEndian = false;
      unsigned int wordBytes = 4; // of the headers
      Compressor compressor = Compressor::None;
      bool hasAppended = false;
      bool appendedBase64 = false;
      std::uint64_t appendedStart = 0; // after the "_"
    };

    // Assembles an unsigned number of up to 8 bytes. Little-endian bytes 01 02 give 0x0201;
    // big-endian reads them in the reverse order.
    std::uint64_t Word(const unsigned char *bytes, unsigned int size, bool bigEndian)
    {
      std::uint64_t value = 0;
      for (unsigned int i = 0; i < size; ++i)
        value |= static_cast<std::uint64_t>(bytes[bigEndian ? size - 1 - i : i]) << (8 * i);
      return value;
    }

    // One array as VTK reads it: `needed` values of its type.
    struct Array
    {
      const XMLElement *element = nullptr;
      std::string what;
      const ValueType *type = nullptr;
      std::uint64_t components = 1;
      std::uint64_t needed = 0;
      bool pointIds = false; // offsets or connectivity, kept by VTK as 64-bit ids
    };

    // Run must come first; Bytes is meaningful only after it returns.
    class Checker
    {
    public:
      explicit Checker(const std::string &path) : m_File(path) {}

      // What the arrays of the file take once VTK has read them, in bytes.
      std::uint64_t Bytes() const { return m_Bytes; }

      void Run()
      {
        // ReadXml also finds the appended data, which ReadFormat and CheckData rely on.
        const std::string xml = ReadXml();
        // Entities are left unprocessed and whitespace is kept, so inline data reads as it stands
        // in the file.
        tinyxml2::XMLDocument document(false, tinyxml2::PRESERVE_WHITESPACE);
        document.Parse(xml.data(), xml.size());
        if (document.ErrorID() == tinyxml2::XML_ELEMENT_DEPTH_EXCEEDED)
          Refuse("its XML elements are nested more than ", TINYXML2_MAX_ELEMENT_DEPTH, " deep");
        if (document.Error())
          Refuse("its XML is not well formed (", document.ErrorName(), " on line ", document.ErrorLineNum(), ")");
        CheckNodes(document);

        const XMLElement *root = document.RootElement();
        if (!root || std::string_view(root->Name()) != "VTKFile")
          Refuse("it is no VTK XML file");
        ReadFormat(root);
        const XMLElement *polyData = OnlyChild(root, "PolyData", "the VTKFile");
        if (!polyData)
          Refuse("its VTKFile holds no PolyData element");
        if (const XMLElement *fieldData = OnlyChild(polyData, "FieldData", "the PolyData"))
          CheckFieldData(fieldData);
        // Pieces are numbered from 1 for messages; a PolyData without a Piece passes.
        for (const XMLElement *piece = polyData->FirstChildElement("Piece"); piece;
             piece = piece->NextSiblingElement("Piece"))
          CheckPiece(piece, ++m_Pieces);
        CheckAppendedRanges();
      }

    private:
      static constexpr std::string_view AppendedTag = "<AppendedData";

      // The XML VTK parses: the whole file, or the part before the appended data (VTK stops at
      // the first "<AppendedData" and takes the data from the "_" after that element's start
      // tag). The start tag is closed here, and so is the VTKFile element it must be in.
      std::string ReadXml()
      {
        // Reads 64 KiB at a time until the tag is found or the file ends.
        std::string text;
        std::size_t tag = std::string::npos;
        std::uint64_t at = 0;
        const auto readMore = [&]
        {
          const std::uint64_t count = std::min<std::uint64_t>(m_File.Size() - at, 1 << 16);
          if (count == 0)
            return false;
          const std::size_t before = text.size();
          text.resize(before + static_cast<std::size_t>(count));
          m_File.Read(at, static_cast<std::size_t>(count), text.data() + before, "the XML");
          at += count;
          return true;
        };
        while (tag == std::string::npos)
        {
          // The search starts a tag's length before the old end, so a tag split across two reads
          // is still found.
          const std::size_t from = text.size() >= AppendedTag.size() ? text.size() - AppendedTag.size() : 0;
          if (!readMore())
            break;
          tag = text.find(AppendedTag, from);
        }
        if (tag != std::string::npos)
        {
          std::size_t close = text.find('>', tag);
          while (close == std::string::npos)
          {
            const std::size_t from = text.size();
            if (!readMore())
              Refuse("its AppendedData element is not closed");
            close = text.find('>', from);
          }
          // the first character after the tag that is no blank must be "_"
          std::uint64_t data = close + 1;
          char c = 0;
          do
          {
            if (data >= m_File.Size())
              Refuse("its appended data is missing");
            m_File.Read(data++, 1, &c, "the appended data");
          } while (IsSpace(c));
          if (c != '_')
            Refuse("its appended data does not begin with \"_\"");
          m_Format.hasAppended = true;
          m_Format.appendedStart = data;

          // Drops the '>' and any '/' of a self-closing tag, then closes the element and VTKFile,
          // so `<AppendedData encoding="raw">` becomes `<AppendedData encoding="raw"/></VTKFile>`.
          text.resize(close);
          if (!text.empty() && text.back() == '/')
            text.pop_back();
          text += "/></VTKFile>";
        }
        if (text.find('\0') != std::string::npos)
          Refuse("its XML holds a NUL byte");
        return text;
      }

      // VTK's parser would read a DOCTYPE's entities and CDATA sections; tinyxml2 does not.
      static void CheckNodes(const tinyxml2::XMLDocument &document)
      {
        // Walks every node depth first without recursion.
        int roots = 0;
        const tinyxml2::XMLNode *node = document.FirstChild();
        while (node)
        {
          // ToUnknown is how tinyxml2 reports a DOCTYPE and other declarations it does not parse.
          if (node->ToUnknown())
            Refuse("its XML holds a DOCTYPE or another declaration VTK files do not have");
          if (node->ToText() && node->ToText()->CData())
            Refuse("its XML holds a CDATA section");
          if (node->ToElement() && node->Parent() == &document)
            ++roots;
          if (node->FirstChild())
          {
            node = node->FirstChild();
            continue;
          }
          // Climbs to the nearest ancestor that has a next sibling; a top-level node without one
          // ends the walk.
          while (node && !node->NextSibling())
            node = node->Parent() == &document ? nullptr : node->Parent();
          if (node)
            node = node->NextSibling();
        }
        if (roots != 1)
          Refuse("its XML holds ", roots, " root elements, 1 is needed");
      }

      void ReadFormat(const XMLElement *root)
      {
        // Without byte_order or header_type the Format defaults stay; without compressor the data
        // is taken as uncompressed.
        const char *type = root->Attribute("type");
        if (!type || std::string_view(type) != "PolyData")
          Refuse("it is a VTK XML file of type ", type ? Quoted(type) : std::string("(none)"), ", not PolyData");
        if (const char *order = root->Attribute("byte_order"))
        {
          if (std::string_view(order) != "LittleEndian" && std::string_view(order) != "BigEndian")
            Refuse("its byte order ", Quoted(order), " is neither LittleEndian nor BigEndian");
          m_Format.bigEndian = std::string_view(order) == "BigEndian";
        }
        if (const char *header = root->Attribute("header_type"))
        {
          if (std::string_view(header) != "UInt32" && std::string_view(header) != "UInt64")
            Refuse("its header type ", Quoted(header), " is neither UInt32 nor UInt64");
          m_Format.wordBytes = std::string_view(header) == "UInt64" ? 8 : 4;
        }
        if (const char *compressor = root->Attribute("compressor"))
        {
          const std::string_view name(compressor);
          if (name == "vtkZLibDataCompressor")
            m_Format.compressor = Compressor::ZLib;
          else if (name == "vtkLZ4DataCompressor")
            m_Format.compressor = Compressor::LZ4;
          else if (name == "vtkLZMADataCompressor")
            m_Format.compressor = Compressor::LZMA;
          else
            Refuse("its compressor ", Quoted(compressor), " is not one VTK knows");
        }
        if (m_Format.hasAppended)
        {
          // ReadXml closed the AppendedData element just before VTKFile's end, so it must be the
          // root's last child; anywhere else it was not directly in VTKFile.
          const XMLElement *appended = root->LastChildElement();
          if (!appended || std::string_view(appended->Name()) != "AppendedData")
            Refuse("its AppendedData element is not in the VTKFile element");
          const char *encoding = appended->Attribute("encoding");
          if (!encoding || (std::string_view(encoding) != "raw" && std::string_view(encoding) != "base64"))
            Refuse("its appended data's encoding ", encoding ? Quoted(encoding) : std::string("(none)"),
                   " is neither raw nor base64");
          // encoding is known not to be null here, since a missing one was refused above.
          m_Format.appendedBase64 = std::string_view(encoding) == "base64";
        }
      }

      void CheckFieldData(const XMLElement *fieldData)
      {
        for (const XMLElement *element : ChildElements(fieldData))
        {
          Array array = Describe(element, "field data");
          // Tuples come from each array's own NumberOfTuples, 0 when absent.
          array.needed = Multiplied(CountAttribute(element, "NumberOfTuples", array.what), array.components, array.what);
          CheckData(array);
        }
      }

      void CheckPiece(const XMLElement *piece, int number)
      {
        const std::string what = "piece " + std::to_string(number);
        // NumberOfPoints must be present, while a missing cell count means 0.
        if (!piece->Attribute("NumberOfPoints"))
          Refuse(what, " has no NumberOfPoints");
        const std::uint64_t points = CountAttribute(piece, "NumberOfPoints", what);
        const char *const cellNames[4] = {"Verts", "Lines", "Strips", "Polys"};
        std::uint64_t cells = 0;
        std::uint64_t cellCounts[4];
        for (int i = 0; i < 4; ++i)
        {
          cellCounts[i] = CountAttribute(piece, (std::string("NumberOf") + cellNames[i]).c_str(), what);
          // The sum of the four counts is the tuple count of the CellData arrays.
          if (__builtin_add_overflow(cells, cellCounts[i], &cells))
            Refuse(what, " has more cells than can be counted");
        }

        const XMLElement *pointsElement = OnlyChild(piece, "Points", what);
        const std::vector<const XMLElement *> pointArrays =
          pointsElement ? ChildElements(pointsElement) : std::vector<const XMLElement *>();
        if (pointArrays.size() > 1)
          Refuse("the points of ", what, " are given by ", pointArrays.size(), " arrays, 1 is needed");
        // Points without coordinates are refused; an array with zero points is still checked, with
        // 0 values needed.
        if (points > 0 && pointArrays.empty())
          Refuse(what, " has ", points, " points and no array of their coordinates");
        if (!pointArrays.empty())
        {
          Array array = Describe(pointArrays.front(), "points");
          if (array.components != 3)
            Refuse("its points have ", array.components, " components, 3 are needed");
          if (array.type->kind != ValueType::Integer && array.type->kind != ValueType::Real)
            Refuse("its points are of type ", array.type->name, ", not numbers");
          array.needed = Multiplied(points, 3, array.what);
          CheckData(array);
        }

        const std::pair<const char *, std::uint64_t> attributes[2] = {{"PointData", points}, {"CellData", cells}};
        for (const auto &[name, tuples] : attributes)
          if (const XMLElement *data = OnlyChild(piece, name, what))
            for (const XMLElement *element : ChildElements(data))
            {
              Array array = Describe(element, std::string_view(name) == "PointData" ? "point data" : "cell data");
              array.needed = Multiplied(tuples, array.components, array.what);
              CheckData(array);
            }

        // Order of cellNames; each kind may appear once.
        for (int i = 0; i < 4; ++i)
          CheckCells(OnlyChild(piece, cellNames[i], what), cellNames[i], cellCounts[i], what);
      }

      // Offsets (the end of each cell's point ids) and connectivity (the point ids): VTK sizes
      // the point ids from the last offset before it reads them.
      void CheckCells(const XMLElement *element, const char *name, std::uint64_t count, const std::string &piece)
      {
        const std::string what = "the " + std::string(name) + " of " + piece;
        if (!element)
        {
          if (count > 0)
            Refuse(what, " number ", count, " and are not given");
          return;
        }
        const XMLElement *offsets = nullptr;
        const XMLElement *connectivity = nullptr;
        for (const XMLElement *child : ChildElements(element))
        {
          const char *arrayName = child->Attribute("Name");
          // Entities are left unprocessed here, so a name holding "&" might read differently once
          // decoded, and it is refused.
          if (arrayName && std::string_view(arrayName).find('&') != std::string_view::npos)
            Refuse("an array of ", what, " has a name with an entity reference");
          // Only the first array named "offsets" and the first named "connectivity" are used;
          // other children are ignored.
          if (!offsets && arrayName && std::string_view(arrayName) == "offsets")
            offsets = child;
          else if (!connectivity && arrayName && std::string_view(arrayName) == "connectivity")
            connectivity = child;
        }
        // With cells both arrays are required; with a count of 0 a missing one skips the check of
        // the element.
        if (count > 0 && (!offsets || !connectivity))
          Refuse(what, " have no ", offsets ? "connectivity" : "offsets", " array");
        if (!offsets || !connectivity)
          return;

        Array offsetArray = Describe(offsets, "offsets");
        Array idArray = Describe(connectivity, "connectivity");
        for (const Array *array : {&offsetArray, &idArray})
          if (array->type->kind != ValueType::Integer || array->components != 1)
            Refuse(array->what, " of ", what, " does not hold integers of 1 component");
        offsetArray.needed = count;
        // pointIds makes both count as at least 8-byte ids in the byte total.
        offsetArray.pointIds = idArray.pointIds = true;
        const std::vector<std::int64_t> ends = CheckData(offsetArray, true);
        if (count > 0)
        {
          // The last offset is the number of point ids: offsets 3 6 9 need 9 connectivity values.
          // Decoding returns `count` values, so back() exists.
          if (ends.back() < 0)
            Refuse(what, " end at point id ", ends.back());
          idArray.needed = static_cast<std::uint64_t>(ends.back());
        }
        CheckData(idArray);
      }

      Array Describe(const XMLElement *element, const std::string &kind)
      {
        Array array;
        array.element = element;
        const char *name = element->Attribute("Name");
        // The description names the array in every message, e.g. the points array "Points".
        array.what = "the " + kind + " array" + (name ? " " + Quoted(name) : std::string());
        const char *type = element->Attribute("type");
        if (!type)
          Refuse(array.what, " has no type");
        for (const ValueType &known : ValueTypes)
          if (std::string_view(type) == known.name)
            array.type = &known;
        if (!array.type)
          Refuse(array.what, " has the type ", Quoted(type), ", which VTK does not know");
        // Missing means 1 component.
        const std::int64_t components = WholeAttribute(element, "NumberOfComponents", array.what).value_or(1);
        if (components < 1 || components > MaxComponents)
          Refuse(array.what, " has ", components, " components, 1 to ", MaxComponents, " are read");
        array.components = static_cast<std::uint64_t>(components);
        return array;
      }

      // What `needed` values of the array take: bytes, or for strings at least one byte each.
      static std::uint64_t NeededBytes(const Array &array)
      {
        // Bits round up: 10 values take 2 bytes.
        if (array.type->kind == ValueType::Bits)
          return array.needed / 8 + (array.needed % 8 ? 1 : 0);
        return Multiplied(array.needed, array.type->bytes, array.what);
      }

      // Checks that the array holds its values where VTK reads them; with `decode`, its integers.
      std::vector<std::int64_t> CheckData(const Array &array, bool decode = false)
      {
        // Example: 100 Int32 offsets count 100 * 8 = 800 bytes, since VTK keeps them as 64-bit
        // ids. A total past 64 bits is refused.
        const std::uint64_t bytes =
          array.pointIds ? Multiplied(array.needed, std::max(8u, array.type->bytes), array.what) : NeededBytes(array);
        if (__builtin_add_overflow(m_Bytes, bytes, &m_Bytes))
          Refuse("its arrays hold more bytes than can be counted");
        const char *format = array.element->Attribute("format");
        if (!format)
          Refuse(array.what, " has no format");
        const std::string_view form(format);
        if (form != "ascii" && form != "binary" && form != "appended")
          Refuse(array.what, " has the format ", Quoted(format), ", which is neither ascii, binary nor appended");
        if (form == "appended")
        {
          if (!m_Format.hasAppended)
            Refuse(array.what, " is appended, and the file has no appended data");
          const std::optional<std::int64_t> offset = WholeAttribute(array.element, "offset", array.what);
          if (!offset)
            Refuse(array.what, " is appended and has no offset");
          // appendedStart lies at most at the end of the file, since the "_" before it was read,
          // so the subtraction cannot wrap.
          if (*offset < 0 || static_cast<std::uint64_t>(*offset) >= m_File.Size() - m_Format.appendedStart)
            Refuse(array.what, " has an offset of ", *offset, ", beyond the end of the file");
          const Encoded data(m_File, m_Format.appendedStart + static_cast<std::uint64_t>(*offset), m_Format.appendedBase64);
          return CheckBinary(array, data, decode);
        }

        // VTK takes the data from after the first ">" of the element's start tag.
        for (const tinyxml2::XMLAttribute *attribute = array.element->FirstAttribute(); attribute;
             attribute = attribute->Next())
          if (std::string_view(attribute->Value()).find('>') != std::string_view::npos)
            Refuse(array.what, " has a \">\" in an attribute and inline data");
        const tinyxml2::XMLNode *first = array.element->FirstChild();
        // Only a first child that is text holds data; anything else counts as empty.
        std::string_view text(first && first->ToText() ? first->Value() : "");
        while (!text.empty() && IsSpace(text.front()))
          text.remove_prefix(1);
        if (form == "binary")
        {
          std::size_t length = 0;
          // Inline binary data ends at its first blank.
          while (length < text.size() && !IsSpace(text[length]))
            ++length;
          return CheckBinary(array, Encoded(text.substr(0, length)), decode);
        }
        return CheckAscii(array, text, decode);
      }

      // VTK's reader stores every string the data holds, however many the array has room for:
      // the data must hold exactly the strings needed, each ended by a 0.
      static void CheckStrings(const Array &array, std::uint64_t terminators, bool lastEnded)
      {
        if (!lastEnded)
          Refuse(array.what, " holds a string without its ending 0");
        if (terminators != array.needed)
          Refuse(array.what, " holds ", terminators, " strings, ", array.needed, " are needed");
      }

      // The next blank-separated token of the text from `at`; empty at the end.
      static std::string_view NextToken(std::string_view text, std::size_t &at)
      {
        while (at < text.size() && IsSpace(text[at]))
          ++at;
        const std::size_t start = at;
        while (at < text.size() && !IsSpace(text[at]))
          ++at;
        return text.substr(start, at - start);
      }

      static std::int64_t WholeToken(const Array &array, std::string_view token)
      {
        std::int64_t value = 0;
        const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
        if (result.ec != std::errc() || result.ptr != token.data() + token.size())
          Refuse(array.what, " holds ", Quoted(token), ", which is not a whole number");
        return value;
      }

      // Numbers separated by blanks; strings are their characters' codes, each ended by a 0.
      static std::vector<std::int64_t> CheckAscii(const Array &array, std::string_view text, bool decode)
      {
        std::size_t at = 0;
        if (array.type->kind == ValueType::Text)
        {
          std::uint64_t terminators = 0;
          bool lastEnded = true;
          // Strings read every token, not just as many as needed: "72 105 0 0" ends two strings,
          // which passes when 2 are needed.
          for (std::string_view token = NextToken(text, at); !token.empty(); token = NextToken(text, at))
          {
            const std::int64_t value = WholeToken(array, token);
            if (value < 0 || value > 255)
              Refuse(array.what, " holds the character code ", value);
            terminators += value == 0 ? 1 : 0;
            lastEnded = value == 0;
          }
          CheckStrings(array, terminators, lastEnded);
          return {};
        }
        std::vector<std::int64_t> values;
        // Tokens beyond the needed ones are ignored; without `decode` they are only counted, not
        // parsed.
        for (std::uint64_t found = 0; found < array.needed; ++found)
        {
          const std::string_view token = NextToken(text, at);
          if (token.empty())
            Refuse(array.what, " holds ", found, " values, ", array.needed, " are needed");
          if (decode)
          {
            const std::int64_t value = WholeToken(array, token);
            // VTK stores the value in the array's type: it must fit, or VTK's value differs
            const unsigned int bits = 8 * array.type->bytes;
            // UInt8 takes 0 to 255 and Int16 -32768 to 32767; Int64 takes any value and UInt64 any
            // non-negative one, since from_chars already refused values beyond int64.
            const bool fits = bits == 64 ? array.type->isSigned || value >= 0
                              : array.type->isSigned
                                ? value >= -(std::int64_t(1) << (bits - 1)) && value < (std::int64_t(1) << (bits - 1))
                                : value >= 0 && value < (std::int64_t(1) << bits);
            if (!fits)
              Refuse(array.what, " holds ", value, ", which is no ", array.type->name);
            values.push_back(value);
          }
        }
        return values;
      }

      std::vector<std::int64_t> CheckBinary(const Array &array, const Encoded &data, bool decode)
      {
        const unsigned int wordBytes = m_Format.wordBytes;
        const auto word = [&](const std::vector<unsigned char> &bytes, std::size_t index)
        { return Word(bytes.data() + index * wordBytes, wordBytes, m_Format.bigEndian); };
        const bool strings = array.type->kind == ValueType::Text;
        const std::uint64_t neededBytes = NeededBytes(array);
        std::vector<unsigned char> bytes;

        if (m_Format.compressor == Compressor::None)
        {
          // one word, the number of bytes, then the bytes, in one chunk
          const std::vector<unsigned char> header = data.Bytes(0, wordBytes, array.what);
          // The word counts the uncompressed bytes that follow.
          const std::uint64_t size = word(header, 0);
          if (size < neededBytes)
            Refuse(array.what, " holds ", size, " bytes, ", neededBytes, " are needed");
          // VTK reads all of a string array, and only what is needed of the others
          const std::uint64_t read = strings ? size : neededBytes;
          // A header claiming more than the file holds is refused before Bytes reserves that much.
          if (read > m_File.Size())
            Refuse(array.what, " holds ", size, " bytes, more than the file");
          if (decode || strings)
          {
            // Header and data form one chunk, so they are decoded together and the header word is
            // then dropped.
            bytes = data.Bytes(0, wordBytes + read, array.what);
            bytes.erase(bytes.begin(), bytes.begin() + wordBytes);
          }
          else
            data.Decode(0, wordBytes + read, array.what, nullptr);
          if (data.InFile())
            m_AppendedRanges.emplace_back(data.Start(), data.Start() + data.Units(wordBytes + read), array.what);
        }
        else
        {
          // the block count, the block size, the size of a last partial block, and the
          // compressed size of each block, in one chunk; then the compressed blocks in another
          const std::vector<unsigned char> header = data.Bytes(0, 3 * std::uint64_t(wordBytes), array.what);
          const std::uint64_t blocks = word(header, 0);
          const std::uint64_t blockSize = word(header, 1);
          const std::uint64_t lastSize = word(header, 2);
          if (blockSize == 0)
            Refuse(array.what, " has compressed blocks of 0 bytes");
          if (lastSize > blockSize)
            Refuse(array.what, " has a last compressed block of ", lastSize, " bytes, larger than its blocks of ", blockSize);
          // Each block has a header word, so more blocks than the file has words cannot be there;
          // this also bounds blockBytes.
          if (blocks > m_File.Size() / wordBytes)
            Refuse(array.what, " has ", blocks, " compressed blocks, more than the file can hold");
          const std::uint64_t headerBytes = (3 + blocks) * wordBytes;
          // The sizes belong to the same base64 chunk as the first three words, so the whole
          // header is decoded again.
          const std::vector<unsigned char> sizes = data.Bytes(0, headerBytes, array.what);
          std::uint64_t compressed = 0;
          std::uint64_t inflated = 0;
          std::vector<std::uint64_t> blockBytes(static_cast<std::size_t>(blocks));
          for (std::uint64_t b = 0; b < blocks; ++b)
          {
            blockBytes[b] = word(sizes, 3 + b);
            // A last size of 0 means the last block is full: 3 blocks of 32768 with a last size of
            // 1000 inflate to 66536 bytes.
            const std::uint64_t size = b + 1 == blocks && lastSize != 0 ? lastSize : blockSize;
            // Example: a 10-byte zlib block may stand for at most 10320 bytes.
            if (blockBytes[b] > m_File.Size() || size > blockBytes[b] * MaxInflation(m_Format.compressor))
              Refuse(array.what, " has a compressed block of ", blockBytes[b], " bytes for ", size,
                     " bytes, more than the compressor can give");
            compressed += blockBytes[b];
            inflated += size;
            if (compressed > m_File.Size())
              Refuse(array.what, " has compressed blocks of more bytes than the file");
          }
          if (inflated < neededBytes)
            Refuse(array.what, " holds ", inflated, " bytes, ", neededBytes, " are needed");
          // The blocks begin one chunk after the header: a base64 UInt32 header of 2 blocks, 20
          // bytes, takes 28 characters.
          const std::uint64_t blockChunk = data.Units(headerBytes);
          // VTK reads the blocks that hold what it needs (a string array's all of them)
          const bool inflate = decode || strings;
          if (inflate)
            bytes = Inflate(array, data.Bytes(blockChunk, compressed, array.what), blockBytes, blockSize, lastSize);
          else
            data.Decode(blockChunk, compressed, array.what, nullptr);
          if (data.InFile())
            m_AppendedRanges.emplace_back(data.Start(), data.Start() + blockChunk + data.Units(compressed), array.what);
        }

        // Zeros are counted over all the data read, which is the whole data for a string array.
        if (strings)
          CheckStrings(array, static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), 0)),
                       bytes.empty() || bytes.back() == 0);
        if (!decode)
          return {};
        // Only the first `needed` values are decoded; `bytes` holds at least neededBytes.
        std::vector<std::int64_t> values(static_cast<std::size_t>(array.needed));
        const unsigned int size = array.type->bytes;
        for (std::size_t i = 0; i < values.size(); ++i)
        {
          const std::uint64_t raw = Word(bytes.data() + i * size, size, m_Format.bigEndian);
          // A signed 64-bit value is copied bit for bit; a narrower one is sign-extended: Int16
          // raw 0xFFFE gives 65534 - 65536 = -2.
          if (array.type->isSigned && size == 8)
            std::memcpy(&values[i], &raw, sizeof raw);
          else if (array.type->isSigned)
          {
            const bool negative = (raw >> (8 * size - 1)) != 0;
            values[i] = static_cast<std::int64_t>(raw) - (negative ? std::int64_t(1) << (8 * size) : 0);
          }
          else if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            Refuse(array.what, " holds ", raw, ", beyond the ids VTK counts");
          else
            values[i] = static_cast<std::int64_t>(raw);
        }
        return values;
      }

      std::vector<unsigned char> Inflate(const Array &array, const std::vector<unsigned char> &packed,
                                         const std::vector<std::uint64_t> &blockBytes, std::uint64_t blockSize,
                                         std::uint64_t lastSize) const
      {
        // Uses VTK's own compressor classes; the Format holds a compressor whenever this is
        // called.
        vtkSmartPointer<vtkDataCompressor> compressor;
        if (m_Format.compressor == Compressor::ZLib)
          compressor = vtkSmartPointer<vtkZLibDataCompressor>::New();
        else if (m_Format.compressor == Compressor::LZ4)
          compressor = vtkSmartPointer<vtkLZ4DataCompressor>::New();
        else
          compressor = vtkSmartPointer<vtkLZMADataCompressor>::New();
        std::vector<unsigned char> bytes;
        std::uint64_t at = 0;
        for (std::size_t b = 0; b < blockBytes.size(); ++b)
        {
          const std::uint64_t size = b + 1 == blockBytes.size() && lastSize != 0 ? lastSize : blockSize;
          const std::size_t before = bytes.size();
          bytes.resize(before + static_cast<std::size_t>(size));
          // Each block inflates into its own place; `at` sums the earlier compressed sizes, and
          // `packed` holds exactly their total.
          const std::size_t got = compressor->Uncompress(packed.data() + at, static_cast<std::size_t>(blockBytes[b]),
                                                         bytes.data() + before, static_cast<std::size_t>(size));
          if (got != size)
            Refuse(array.what, " has a compressed block that does not inflate to its ", size, " bytes");
          at += blockBytes[b];
        }
        return bytes;
      }

      // Appended arrays may not share bytes: each one's inflated size is bounded by its own.
      void CheckAppendedRanges()
      {
        // After sorting by start, each range is compared with the one before it; ranges are
        // half-open, so [10, 30) and [30, 40) pass while [10, 30) and [25, 40) are refused.
        std::sort(m_AppendedRanges.begin(), m_AppendedRanges.end(),
                  [](const auto &a, const auto &b) { return std::get<0>(a) < std::get<0>(b); });
        for (std::size_t i = 1; i < m_AppendedRanges.size(); ++i)
          if (std::get<0>(m_AppendedRanges[i]) < std::get<1>(m_AppendedRanges[i - 1]))
            Refuse(std::get<2>(m_AppendedRanges[i]), " shares its appended data with ",
                   std::get<2>(m_AppendedRanges[i - 1]));
      }

      File m_File;
      Format m_Format;
      int m_Pieces = 0;
      std::uint64_t m_Bytes = 0;
      // File offsets [start, end) of each appended array, with its description for messages.
      std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> m_AppendedRanges;
    };
  } // namespace VtpCheck

  // Returns the bytes the file's arrays take once read. A Refusal becomes an mitk::Exception
  // reading "Cannot read <path>: <cause>"; other exceptions pass through.
  std::uint64_t CheckVtkXmlPolyDataFile(const std::string &path)
  {
    try
    {
      VtpCheck::Checker checker(path);
      checker.Run();
      return checker.Bytes();
    }
    catch (const VtpCheck::Refusal &refusal)
    {
      mitkThrow() << "Cannot read " << path << ": " << refusal.cause;
    }
  }
} // namespace mitk
