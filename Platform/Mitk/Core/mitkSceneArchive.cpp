#include "mitkSceneArchive.h"

#include "mitkException.h"

#include <unzip.h>
#include <zip.h>

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <vector>

namespace mitk
{
  namespace SceneArchive
  {
    namespace fs = std::filesystem;

    namespace
    {
      constexpr std::size_t ChunkSize = 1 << 20;

      struct ZipCloser
      {
        zipFile file;
        ~ZipCloser()
        {
          if (file)
            zipClose(file, nullptr);
        }
      };

      struct UnzipCloser
      {
        unzFile file;
        ~UnzipCloser()
        {
          if (file)
            unzClose(file);
        }
      };
    } // namespace

    bool IsPlainFileName(const std::string &name)
    {
      return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
             name.find('\0') == std::string::npos;
    }

    void Pack(const std::string &folder, const std::string &archive)
    {
      std::vector<fs::path> files;
      std::error_code error;
      for (const auto &entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file())
          files.push_back(entry.path());
      if (error)
        mitkThrow() << "Cannot write the scene " << archive << ": " << error.message();
      std::sort(files.begin(), files.end());

      const std::string part = archive + ".part";
      {
        ZipCloser zip{zipOpen64(part.c_str(), APPEND_STATUS_CREATE)};
        if (!zip.file)
          mitkThrow() << "Cannot write the scene " << archive << ": the file cannot be made";
        std::vector<char> buffer(ChunkSize);
        for (const fs::path &path : files)
        {
          const std::string name = path.filename().string();
          zip_fileinfo info{};
          if (zipOpenNewFileInZip64(zip.file, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 1) != ZIP_OK)
          {
            fs::remove(part, error);
            mitkThrow() << "Cannot write the scene " << archive << ": " << name << " cannot be added";
          }
          std::ifstream in(path, std::ios::binary);
          bool ok = static_cast<bool>(in);
          while (ok && in)
          {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto count = static_cast<unsigned int>(in.gcount());
            if (count > 0 && zipWriteInFileInZip(zip.file, buffer.data(), count) != ZIP_OK)
              ok = false;
          }
          ok = ok && in.eof();
          if (zipCloseFileInZip(zip.file) != ZIP_OK || !ok)
          {
            fs::remove(part, error);
            mitkThrow() << "Cannot write the scene " << archive << ": " << name << " cannot be added";
          }
        }
        const int closed = zipClose(zip.file, nullptr);
        zip.file = nullptr;
        if (closed != ZIP_OK)
        {
          fs::remove(part, error);
          mitkThrow() << "Cannot write the scene " << archive << ": the file cannot be completed";
        }
      }
      fs::rename(part, archive, error);
      if (error)
      {
        std::error_code ignored;
        fs::remove(part, ignored);
        mitkThrow() << "Cannot write the scene " << archive << ": " << error.message();
      }
    }

    void Unpack(const std::string &archive, const std::string &folder)
    {
      UnzipCloser zip{unzOpen64(archive.c_str())};
      if (!zip.file)
        mitkThrow() << "Cannot read the scene " << archive << ": it is not a scene file (no zip archive)";

      std::set<std::string> names;
      std::vector<char> buffer(ChunkSize);
      for (int status = unzGoToFirstFile(zip.file); status != UNZ_END_OF_LIST_OF_FILE;
           status = unzGoToNextFile(zip.file))
      {
        if (status != UNZ_OK)
          mitkThrow() << "Cannot read the scene " << archive << ": its list of files is damaged";
        unz_file_info64 info{};
        char nameBuffer[256] = {};
        if (unzGetCurrentFileInfo64(zip.file, &info, nameBuffer, sizeof(nameBuffer), nullptr, 0, nullptr, 0) !=
            UNZ_OK)
          mitkThrow() << "Cannot read the scene " << archive << ": its list of files is damaged";
        if (info.size_filename >= sizeof(nameBuffer))
          mitkThrow() << "Cannot read the scene " << archive << ": it holds a file with too long a name";
        const std::string name(nameBuffer, info.size_filename);
        if (!IsPlainFileName(name))
          mitkThrow() << "Cannot read the scene " << archive << ": it holds \"" << name
                      << "\", which is no plain file name of the scene";
        if (!names.insert(name).second)
          mitkThrow() << "Cannot read the scene " << archive << ": it holds " << name << " twice";

        if (unzOpenCurrentFile(zip.file) != UNZ_OK)
          mitkThrow() << "Cannot read the scene " << archive << ": " << name << " cannot be read";
        const fs::path target = fs::path(folder) / name;
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        ZPOS64_T written = 0;
        bool ok = static_cast<bool>(out);
        for (;;)
        {
          const int count = unzReadCurrentFile(zip.file, buffer.data(), static_cast<unsigned int>(buffer.size()));
          if (count < 0)
            ok = false;
          if (count <= 0)
            break;
          written += static_cast<ZPOS64_T>(count);
          if (written > info.uncompressed_size)
          {
            ok = false;
            break;
          }
          out.write(buffer.data(), count);
        }
        const bool intact = unzCloseCurrentFile(zip.file) == UNZ_OK;
        out.close();
        if (!ok || !intact || !out || written != info.uncompressed_size)
          mitkThrow() << "Cannot read the scene " << archive << ": " << name << " is damaged";
      }
    }

    TemporaryFolder::TemporaryFolder()
    {
      std::string pattern = (fs::temp_directory_path() / "zelto-scene-XXXXXX").string();
      std::vector<char> text(pattern.begin(), pattern.end());
      text.push_back('\0');
      if (!mkdtemp(text.data()))
        mitkThrow() << "Cannot make a temporary folder for a scene in " << fs::temp_directory_path().string();
      m_Path = text.data();
    }

    TemporaryFolder::~TemporaryFolder()
    {
      std::error_code error;
      fs::remove_all(m_Path, error);
    }
  } // namespace SceneArchive
} // namespace mitk
