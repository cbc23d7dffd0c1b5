/*
 * Parses the header of a NRRD or MetaImage file strictly, line by line, and writes what it parsed
 * again as a new header in a folder, its voxels named through a link placed there. The Lines
 * reader applies the byte limit and the line-ending rules to both formats and counts bytes and
 * lines. The constructor keeps those counts so Write can say where voxels behind the header start
 * in the header's own file. Kept fields are stored in order and as written, while the voxel file
 * name, line skip, byte skip and header size are held apart because Write replaces or recomputes
 * them. Write can run only once per folder, since it creates both the link and the header file
 * exclusively.
 */
#include "mitkSceneImageHeader.h"

#include "mitkException.h"
#include "mitkIOMimeTypes.h"
#include "mitkSceneArchive.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

namespace mitk
{
  namespace SceneImageHeader
  {
    namespace
    {
      namespace fs = std::filesystem;

      // The fields NRRD knows, by their names without blanks in lower case, as written here.
      struct NrrdField
      {
        // The name as matched: Key() of the name the header gives.
        const char *key;
        const char *name;
      };
      // "centers" is written back as "centerings", so a header giving both is refused for naming
      // one field twice.
      constexpr NrrdField NrrdFields[] = {
        {"content", "content"},
        {"number", "number"},
        {"type", "type"},
        {"blocksize", "block size"},
        {"dimension", "dimension"},
        {"space", "space"},
        {"spacedimension", "space dimension"},
        {"sizes", "sizes"},
        {"spacings", "spacings"},
        {"thicknesses", "thicknesses"},
        {"axismins", "axis mins"},
        {"axismaxs", "axis maxs"},
        {"spacedirections", "space directions"},
        {"centerings", "centerings"},
        {"centers", "centerings"},
        {"kinds", "kinds"},
        {"labels", "labels"},
        {"units", "units"},
        {"min", "min"},
        {"max", "max"},
        {"oldmin", "old min"},
        {"oldmax", "old max"},
        {"endian", "endian"},
        {"encoding", "encoding"},
        {"lineskip", "line skip"},
        {"byteskip", "byte skip"},
        {"sampleunits", "sample units"},
        {"spaceunits", "space units"},
        {"spaceorigin", "space origin"},
        {"measurementframe", "measurement frame"},
        {"datafile", "data file"},
      };

      // The MetaImage fields that say how the voxels lie and where the image is; the others
      // (comments, names, dates, an image's meta-data dictionary) are left out of the header
      // written.
      constexpr const char *MetaImageFields[] = {
        "ObjectType",       "ObjectSubType",          "NDims",          "DimSize",
        "ElementType",      "ElementNumberOfChannels", "ElementSpacing", "ElementSize",
        "Offset",           "Position",               "Origin",         "TransformMatrix",
        "Rotation",         "Orientation",            "CenterOfRotation", "AnatomicalOrientation",
        "BinaryData",       "BinaryDataByteOrderMSB", "ElementByteOrderMSB", "CompressedData",
        "CompressedDataSize", "HeaderSize",           "ElementMin",     "ElementMax",
        "ElementDataFile",
      };

      // Drops only spaces and tabs at both ends: "  a b\t" gives "a b", and a line of blanks gives
      // an empty string.
      std::string Trimmed(const std::string &text)
      {
        const auto first = text.find_first_not_of(" \t");
        if (first == std::string::npos)
          return {};
        return text.substr(first, text.find_last_not_of(" \t") - first + 1);
      }

      // Lets a NRRD field match however it is spaced or cased: "Space Directions" gives
      // "spacedirections".
      std::string Key(const std::string &name)
      {
        std::string key;
        for (const char c : name)
          if (c != ' ' && c != '\t')
            key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        return key;
      }

      bool IsControl(char c)
      {
        const auto u = static_cast<unsigned char>(c);
        // A tab passes and bytes above 0x7f pass; a carriage return counts as control, so Lines
        // checks it before calling this.
        return (u < 0x20 && c != '\t') || u == 0x7f;
      }

      [[noreturn]] void Refuse(const std::string &path, const std::string &cause)
      {
        mitkThrow() << "Cannot read " << path << ": " << cause;
      }

      // The lines of a header one at a time: each ends at a line feed, a carriage return right
      // before it dropped. A carriage return anywhere else, or another control character than a
      // tab, refuses the file.
      class Lines
      {
      public:
        explicit Lines(const std::string &path) : m_Path(path), m_In(path, std::ios::binary)
        {
          if (!m_In)
            Refuse(path, "the file cannot be opened");
        }

        // False at the end of the file (with `line` what was left, if anything).
        bool Next(std::string &line)
        {
          line.clear();
          for (int c = m_In.get(); c != std::char_traits<char>::eof(); c = m_In.get())
          {
            // Every byte, line feeds included, counts, so a header of exactly MaxHeaderBytes bytes
            // parses and one byte more throws.
            if (++m_Read > MaxHeaderBytes)
              Refuse(m_Path, "its header is longer than " + std::to_string(MaxHeaderBytes) + " bytes");
            if (c == '\n')
            {
              // The only carriage return allowed is the one right before the line feed. m_Lines
              // counts this line, and Write may use that count as a line skip.
              if (!line.empty() && line.back() == '\r')
                line.pop_back();
              ++m_Lines;
              return true;
            }
            // A carriage return held at the end of the line and followed by anything but a line
            // feed throws.
            if (!line.empty() && line.back() == '\r')
              Refuse(m_Path, "its header has a carriage return that does not end a line");
            if (c != '\r' && IsControl(static_cast<char>(c)))
              Refuse(m_Path, "its header holds the control character " + std::to_string(c));
            line.push_back(static_cast<char>(c));
          }
          // A file ending in a carriage return with no line feed after it throws too.
          if (!line.empty() && line.back() == '\r')
            Refuse(m_Path, "its header has a carriage return that does not end a line");
          return false;
        }

        // The bytes and the whole lines read so far.
        std::int64_t Bytes() const { return m_Read; }
        std::int64_t Count() const { return m_Lines; }

      private:
        std::string m_Path;
        std::ifstream m_In;
        std::int64_t m_Read = 0;
        std::int64_t m_Lines = 0;
      };

      // A name the header gives for its voxel file: one name (blanks included), neither standard
      // input nor a list or pattern of files.
      void CheckDataFileName(const std::string &path, const std::string &name)
      {
        if (name.empty())
          Refuse(path, "its header names an empty data file");
        if (name == "-")
          Refuse(path, "its header names standard input (\"-\") as its data file");
        // Spaces stay part of the name, but a tab or other control character throws.
        if (std::any_of(name.begin(), name.end(), [](char c) { return c == '\t' || IsControl(c); }))
          Refuse(path, "its header names a data file with a control character");
        // Any name that starts with "LIST" throws, "LISTING.raw" included, as does any name
        // holding "%".
        if (name.rfind("LIST", 0) == 0 || name.find('%') != std::string::npos)
          Refuse(path, "voxel data spread over several files is not supported");
      }

      std::int64_t WholeNumber(const std::string &path, const std::string &field, const std::string &text)
      {
        std::size_t used = 0;
        long long value = 0;
        try
        {
          // Leading blanks never reach here, since the callers pass trimmed values.
          value = std::stoll(text, &used);
        }
        catch (const std::exception &)
        {
          used = 0;
        }
        // stoll throws on no digits or on overflow, and a short `used` means trailing text. So
        // "12" and "+12" pass, while "12px", "" and a value beyond long long throw.
        if (used == 0 || used != text.size())
          Refuse(path, "its " + field + " \"" + text + "\" is not a whole number");
        return value;
      }
    } // namespace

    bool IsHeaderFile(const std::string &name)
    {
      return IOMimeTypes::NRRD_MIMETYPE().MatchesExtension(name) ||
             IOMimeTypes::METAIMAGE_MIMETYPE().MatchesExtension(name);
    }

    // The format is chosen by extension alone: a path that does not match NRRD is parsed as
    // MetaImage.
    Header::Header(const std::string &path) : m_Path(path), m_Nrrd(IOMimeTypes::NRRD_MIMETYPE().MatchesExtension(path))
    {
      Lines lines(path);
      std::string line;
      std::set<std::string> seen;
      bool ended = false; // by what ends a header: NRRD's empty line, MetaImage's ElementDataFile
      if (m_Nrrd)
      {
        lines.Next(m_Magic);
        // An empty file leaves m_Magic empty and throws here.
        if (m_Magic.size() != 8 || m_Magic.compare(0, 7, "NRRD000") != 0 || m_Magic[7] < '1' || m_Magic[7] > '5')
          Refuse(path, "it does not start as a NRRD file (\"NRRD0001\" to \"NRRD0005\")");
        for (bool more = true; more;)
        {
          more = lines.Next(line);
          // An empty line ending in a line feed ends the header, with voxels following in this
          // file. An empty remainder at end of file only stops the loop and leaves `ended` false.
          if (line.empty())
          {
            ended = more;
            if (more)
              break;
            continue;
          }
          if (line[0] == '#')
            continue; // a comment
          const auto field = line.find(": ");
          const auto keyValue = line.find(":=");
          // A line with ":=" before any ": " is a key/value pair; it is skipped and not written
          // again.
          if (keyValue != std::string::npos && keyValue < field)
            continue; // a key and its value: left out
          if (field == std::string::npos)
            Refuse(path, "its header line \"" + line + "\" is no field");
          const std::string key = Key(line.substr(0, field));
          const auto known = std::find_if(std::begin(NrrdFields), std::end(NrrdFields),
                                          [&](const NrrdField &f) { return key == f.key; });
          // Unknown NRRD fields throw, unlike unknown MetaImage lines below.
          if (known == std::end(NrrdFields))
            Refuse(path, "its header has the field \"" + Trimmed(line.substr(0, field)) + "\", which NRRD does not know");
          const std::string name = known->name;
          if (!seen.insert(name).second)
            Refuse(path, "its header names the field \"" + name + "\" more than once");
          const std::string value = Trimmed(line.substr(field + 2));
          if (name == "data file")
          {
            CheckDataFileName(path, value);
            m_DataFile = value;
          }
          else if (name == "line skip")
            m_LineSkip = WholeNumber(path, name, value);
          else if (name == "byte skip")
          {
            // Byte skip is only checked as a whole number and is written back as its text. Line
            // skip is kept as a number because Write adds to it.
            WholeNumber(path, name, value);
            m_ByteSkip = value;
          }
          else
            m_Fields.emplace_back(name, value);
        }
        // When the empty line ended the header, these are the bytes and lines before the voxels;
        // otherwise the whole file was read.
        m_HeaderBytes = lines.Bytes();
        m_HeaderLines = lines.Count();
        // A header without a data file must end in its empty line, or it has no voxels of its own
        // to point to.
        if (m_DataFile.empty() && !ended)
          Refuse(path, "its header does not end (with an empty line) before voxels of its own");
        if (m_LineSkip < 0)
          Refuse(path, "its line skip is below 0");
        return;
      }

      while (!ended)
      {
        const bool more = lines.Next(line);
        const std::string text = Trimmed(line);
        if (!text.empty())
        {
          // The first '=' or ':' separates name from value: "DimSize = 4 4" gives "DimSize" and "4
          // 4".
          const auto separator = text.find_first_of("=:");
          const std::string name = Trimmed(text.substr(0, std::min(separator, text.size())));
          if (separator == std::string::npos || name.empty())
            Refuse(path, "its header line \"" + line + "\" is no field");
          // The fields written again keep their rules; a line naming anything else (an image's
          // meta-data dictionary as ITK writes it: "dim[0] = 3", "0008|0060 = MR") is skipped, as
          // MetaIO skips what it does not know.
          if (std::find_if(std::begin(MetaImageFields), std::end(MetaImageFields),
                           [&](const char *f) { return name == f; }) != std::end(MetaImageFields))
          {
            if (!seen.insert(name).second)
              Refuse(path, "its header names the field \"" + name + "\" more than once");
            const std::string value = Trimmed(text.substr(separator + 1));
            if (name == "ElementDataFile")
            {
              // ElementDataFile ends the header, and what follows is voxels. "LOCAL" in any case
              // means the voxels follow in this file, so m_DataFile stays empty.
              ended = true;
              std::string upper = value;
              std::transform(upper.begin(), upper.end(), upper.begin(),
                             [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
              if (upper != "LOCAL")
              {
                CheckDataFileName(path, value);
                m_DataFile = value;
              }
            }
            else if (name == "HeaderSize")
            {
              // Only checked here; the text is kept, and Write may replace it.
              WholeNumber(path, name, value);
              m_HeaderSize = value;
            }
            else
              m_Fields.emplace_back(name, value);
          }
        }
        // Reaching the end of the file without ElementDataFile throws below.
        if (!more)
          break;
      }
      if (!ended)
        Refuse(path, "its header names no ElementDataFile");
      // These are the bytes through the ElementDataFile line's line feed, which is where local
      // voxels start.
      m_HeaderBytes = lines.Bytes();
    }

    std::string Header::Write(const std::string &folder, const std::string &voxels) const
    {
      const fs::path link = fs::path(folder) / VoxelLinkName;
      std::error_code error;
      // The target is made absolute so the link resolves from the folder. Creating it fails if the
      // folder already holds an entry of that name.
      fs::create_symlink(fs::absolute(voxels, error), link, error);
      if (error)
        mitkThrow() << "Cannot read " << m_Path << ": its voxel file " << voxels
                    << " cannot be linked for reading: " << error.message();

      std::string text;
      const bool local = m_DataFile.empty();
      if (m_Nrrd)
      {
        text = m_Magic + "\n";
        // Only the kept fields are written here, in their order; line skip, byte skip and data
        // file follow from their own members.
        for (const auto &[name, value] : m_Fields)
          text += name + ": " + value + "\n";
        // voxels behind the header are read from its file, after its lines
        const std::int64_t lineSkip = m_LineSkip + (local ? m_HeaderLines : 0);
        // A line skip of 0 is left out.
        if (lineSkip > 0)
          text += "line skip: " + std::to_string(lineSkip) + "\n";
        if (!m_ByteSkip.empty())
          text += "byte skip: " + m_ByteSkip + "\n";
        text += std::string("data file: ") + VoxelLinkName + "\n";
      }
      else
      {
        for (const auto &[name, value] : m_Fields)
          text += name + " = " + value + "\n";
        // voxels behind the header start after it unless a size of the header says where
        std::string headerSize = m_HeaderSize;
        // For local voxels, a missing or zero HeaderSize becomes the bytes parsed, so a 312-byte
        // header is written with "HeaderSize = 312". Any other given size is written unchanged.
        // stoll cannot throw, because the constructor checked the text.
        if (local && (headerSize.empty() || std::stoll(headerSize) == 0))
          headerSize = std::to_string(m_HeaderBytes);
        if (!headerSize.empty())
          text += "HeaderSize = " + headerSize + "\n";
        // ElementDataFile comes last, as the constructor required it to end the header.
        text += std::string("ElementDataFile = ") + VoxelLinkName + "\n";
      }

      const fs::path header = fs::path(folder) / (m_Nrrd ? "image.nhdr" : "image.mhd");
      // O_EXCL fails on an existing file and O_NOFOLLOW on a link in its place, so the header is a
      // new file readable only by its owner. WriteFile returns 0 or an error number for strerror.
      const int written =
        SceneArchive::WriteFile(header.string(), O_CREAT | O_EXCL | O_NOFOLLOW, 0600, text.data(), text.size());
      if (written != 0)
        mitkThrow() << "Cannot read " << m_Path << ": its header cannot be written for reading into " << folder << ": "
                    << std::strerror(written);
      // An image reader given this path finds the data file "voxels" beside it in `folder`.
      return header.string();
    }
  } // namespace SceneImageHeader
} // namespace mitk
