#pragma once
// The NRRD and MetaImage files of a scene, read through a header the scene reader writes itself.
//
// A header file of a scene is parsed once, here, strictly: lines end at a line feed (a carriage
// return only right before one), no other control characters, every field it uses named once
// (other MetaImage lines of a name and a value are skipped, as MetaIO skips them), and the
// file holding the voxels (NRRD "data file", MetaImage "ElementDataFile") one plain name, never
// "-" (standard input), a list or a pattern. What is parsed is written again as a header of its
// own, into a private folder, naming its voxels by a link there to the file the scene reader chose
// (an entry of the scene, or the header's own file for voxels behind the header). ITK reads that
// header and never the original, so its fields and the file its voxels come from are the ones
// parsed here.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mitk
{
  namespace SceneImageHeader
  {
    // The name of the link, beside a header written, to the file of its voxels.
    constexpr const char *VoxelLinkName = "voxels";

    // The most a header is read for its fields.
    constexpr std::int64_t MaxHeaderBytes = std::int64_t(1) << 20;

    // Whether the file is read through a header of the scene's own: NRRD (.nrrd, .nhdr) and
    // MetaImage (.mha, .mhd), by its name as the reader registry chooses.
    bool IsHeaderFile(const std::string &name);

    class Header
    {
    public:
      // Parses the header of the file at `path`. Throws mitk::Exception naming the file and the
      // cause when it is not parsed as above.
      explicit Header(const std::string &path);

      // The file the header names for its voxels, as written; empty when they follow the header in
      // its own file.
      const std::string &GetDataFileName() const { return m_DataFile; }

      // Writes the header into `folder`, which exists and is the caller's own, its voxels taken
      // from `voxels` (the file GetDataFileName names, found by the caller, or the header's own
      // file when that is empty) through a link beside it. Returns the header's path there. Throws
      // mitk::Exception naming the file when it cannot be written.
      std::string Write(const std::string &folder, const std::string &voxels) const;

    private:
      std::string m_Path;
      bool m_Nrrd = false;
      std::string m_Magic;                                      // NRRD's first line
      std::vector<std::pair<std::string, std::string>> m_Fields; // in order, as named
      std::string m_DataFile;
      std::int64_t m_HeaderBytes = 0; // up to the voxels behind the header
      std::int64_t m_HeaderLines = 0; // NRRD: the lines those bytes hold
      std::int64_t m_LineSkip = 0;
      std::string m_ByteSkip;   // NRRD, as written; empty when not given
      std::string m_HeaderSize; // MetaImage, as written; empty when not given
    };
  } // namespace SceneImageHeader
} // namespace mitk
