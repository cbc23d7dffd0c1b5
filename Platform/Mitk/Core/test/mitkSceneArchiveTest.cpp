// Scene files as someone else made them: archives crafted byte by byte (bombs, entries sharing
// data, entries the index does not name, image headers naming files outside the scene), and saves
// against full disks, read-only targets and links.

#include <gtest/gtest.h>

#include "mitkCompressedVtp.h"
#include "mitkException.h"
#include "mitkImage.h"
#include "mitkLog.h"
#include "mitkSceneArchive.h"
#include "mitkSceneIO.h"
#include "mitkSceneTestSupport.h"
#include "mitkSmallFileSystem.h"
#include "mitkStandaloneDataStorage.h"
#include "mitkStringProperty.h"

#include <unzip.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
  namespace fs = std::filesystem;

  // ---- archives made byte by byte ----

  struct SceneZipEntry
  {
    std::string name;
    std::string data; // as stored: raw deflate data when `method` is 8
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint32_t size = 0; // unpacked, as declared
    std::uint16_t flags = 0;
  };

  void PutLittleEndian(std::string &out, std::uint64_t value, int bytes)
  {
    for (int i = 0; i < bytes; ++i)
      out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  }

  // Local headers with their data, then the central records the test asks for (any entry, at any
  // local header), then the end record.
  class SceneZipBuilder
  {
  public:
    // Writes the entry's local header and data; returns where the header starts.
    std::uint32_t AddLocal(const SceneZipEntry &entry)
    {
      const auto offset = static_cast<std::uint32_t>(m_Bytes.size());
      PutLittleEndian(m_Bytes, 0x04034b50, 4);
      Common(m_Bytes, entry);
      m_Bytes += entry.name;
      m_Bytes += entry.data;
      return offset;
    }

    void AddCentral(const SceneZipEntry &entry, std::uint32_t localOffset)
    {
      PutLittleEndian(m_Central, 0x02014b50, 4);
      PutLittleEndian(m_Central, 20, 2); // made by
      Common(m_Central, entry);
      PutLittleEndian(m_Central, 0, 2); // comment
      PutLittleEndian(m_Central, 0, 2); // disk
      PutLittleEndian(m_Central, 0, 2); // internal attributes
      PutLittleEndian(m_Central, 0, 4); // external attributes
      PutLittleEndian(m_Central, localOffset, 4);
      m_Central += entry.name;
      ++m_Count;
    }

    void Add(const SceneZipEntry &entry) { AddCentral(entry, AddLocal(entry)); }

    std::string Finish() const
    {
      std::string bytes = m_Bytes + m_Central;
      PutLittleEndian(bytes, 0x06054b50, 4);
      PutLittleEndian(bytes, 0, 2);
      PutLittleEndian(bytes, 0, 2);
      PutLittleEndian(bytes, m_Count, 2);
      PutLittleEndian(bytes, m_Count, 2);
      PutLittleEndian(bytes, m_Central.size(), 4);
      PutLittleEndian(bytes, m_Bytes.size(), 4);
      PutLittleEndian(bytes, 0, 2);
      return bytes;
    }

  private:
    static void Common(std::string &out, const SceneZipEntry &entry)
    {
      PutLittleEndian(out, 20, 2); // version needed
      PutLittleEndian(out, entry.flags, 2);
      PutLittleEndian(out, entry.method, 2);
      PutLittleEndian(out, 0, 2);      // time
      PutLittleEndian(out, 0x21, 2);   // 1980-01-01
      PutLittleEndian(out, entry.crc, 4);
      PutLittleEndian(out, entry.data.size(), 4);
      PutLittleEndian(out, entry.size, 4);
      PutLittleEndian(out, entry.name.size(), 2);
      PutLittleEndian(out, 0, 2); // extra field
    }

    std::string m_Bytes;
    std::string m_Central;
    std::uint16_t m_Count = 0;
  };

  std::uint32_t SceneCrc(const std::string &data, std::uint32_t crc = 0)
  {
    return static_cast<std::uint32_t>(
      crc32(crc, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
  }

  SceneZipEntry SceneStored(const std::string &name, const std::string &data)
  {
    return {name, data, 0, SceneCrc(data), static_cast<std::uint32_t>(data.size())};
  }

  // Deflate data of the bytes, ending on a byte boundary without closing the stream when `last`
  // is false (a full flush: what follows can be any other such piece).
  std::string SceneDeflatePiece(const std::string &data, bool last, int level = 9)
  {
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
  }

  SceneZipEntry SceneDeflated(const std::string &name, const std::string &data)
  {
    return {name, SceneDeflatePiece(data, true), Z_DEFLATED, SceneCrc(data), static_cast<std::uint32_t>(data.size())};
  }

  // Deflate data that honestly inflates to `prefix` followed by `megabytes` MiB of zeros, made
  // without compressing all of it; with its CRC.
  std::pair<std::string, std::uint32_t> SceneDeflatedZeros(const std::string &prefix, std::uint32_t megabytes)
  {
    const std::string zeros(1 << 20, '\0');
    const std::string piece = SceneDeflatePiece(zeros, false, 1);
    std::string data = SceneDeflatePiece(prefix, false);
    std::uint32_t crc = SceneCrc(prefix);
    for (std::uint32_t i = 0; i < megabytes; ++i)
    {
      data += piece;
      crc = SceneCrc(zeros, crc);
    }
    data += std::string("\x03\x00", 2); // the last block, empty
    return {data, crc};
  }

  SceneZipEntry SceneZeros(const std::string &name, std::uint32_t megabytes)
  {
    const auto [data, crc] = SceneDeflatedZeros("", megabytes);
    return {name, data, Z_DEFLATED, crc, megabytes << 20};
  }

  const std::string SceneIndexOfOne = R"(<scene><node id="a" file="a.xml"/></scene>)";

  // An archive with the index of one node and its node file, to add the rest to.
  SceneZipBuilder SceneOfOneNode(const std::string &nodeFile)
  {
    SceneZipBuilder zip;
    zip.Add(SceneDeflated("index.xml", SceneIndexOfOne));
    zip.Add(SceneDeflated("a.xml", nodeFile));
    return zip;
  }

  std::string SceneNodeWithData(const std::string &dataClass, const std::string &file)
  {
    return R"(<node><data class=")" + dataClass + R"(" file=")" + file +
           R"("/><properties><property key="name" class="StringProperty"><String value="a"/></property>)"
           R"(</properties></node>)";
  }

  // A NIfTI-1 header (348 bytes and 4 of extension flags) of an unsigned char image.
  std::string SceneNiftiHeader(std::int16_t x, std::int16_t y, std::int16_t z)
  {
    std::string header(352, '\0');
    auto put = [&](std::size_t offset, const auto &value) { std::memcpy(&header[offset], &value, sizeof(value)); };
    put(0, std::int32_t(348));
    const std::int16_t dims[8] = {3, x, y, z, 1, 1, 1, 1};
    put(40, dims);
    put(70, std::int16_t(2)); // unsigned char
    put(72, std::int16_t(8));
    const float pixdim[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    put(76, pixdim);
    put(108, 352.0f);
    std::memcpy(&header[344], "n+1\0", 4);
    return header;
  }

  // The gzip file of the data.
  std::string SceneGzip(const std::string &deflated, std::uint32_t crc, std::uint32_t size)
  {
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out += deflated;
    PutLittleEndian(out, crc, 4);
    PutLittleEndian(out, size, 4);
    return out;
  }

  std::string SceneRead(const fs::path &path)
  {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  class SceneArchiveTest : public mitk::test::SceneFolderTest
  {
  protected:
    void SetUp() override
    {
      SceneFolderTest::SetUp();
      fs::create_directories(m_Folder / "tmp");
    }

    fs::path Write(const std::string &name, const std::string &bytes)
    {
      const fs::path path = m_Folder / name;
      std::ofstream(path, std::ios::binary) << bytes;
      return path;
    }

    // Loads the scene with the temporary folder in m_Folder/tmp, which must be empty afterwards;
    // the error's text, empty when it loaded.
    std::string LoadError(const fs::path &scene, mitk::DataStorage *storage = nullptr,
                          mitk::SceneIO *io = nullptr)
    {
      const mitk::test::TemporaryFolderAt temporary((m_Folder / "tmp").string());
      std::string error;
      try
      {
        (io ? io : mitk::SceneIO::New().GetPointer())->LoadScene(scene.string(), storage);
      }
      catch (const mitk::Exception &e)
      {
        error = e.GetDescription();
      }
      EXPECT_TRUE(fs::is_empty(m_Folder / "tmp")) << "nothing is left in the temporary folder";
      return error;
    }
  };

  // Bombs and archives whose entries share their data are refused before they are unpacked.
  TEST_F(SceneArchiveTest, ArchivesThatWouldUnpackBeyondTheirLimitsAreRefused)
  {
    struct Case
    {
      const char *what;
      std::function<std::string()> archive;
      const char *inMessage;
    };
    const Case cases[] = {
      {"one honest entry of 600 MiB",
       []
       {
         SceneZipBuilder zip = SceneOfOneNode(SceneNodeWithData("Image", "big.nii"));
         zip.Add(SceneZeros("big.nii", 600));
         return zip.Finish();
       },
       "makes it unpack to more than 536870912 bytes"},
      {"eight entries sharing one local header",
       []
       {
         SceneZipBuilder zip = SceneOfOneNode(SceneNodeWithData("Image", "d0.nii"));
         SceneZipEntry data = SceneZeros("d0.nii", 1);
         const std::uint32_t local = zip.AddLocal(data);
         for (int i = 0; i < 8; ++i)
         {
           data.name = "d" + std::to_string(i) + ".nii";
           zip.AddCentral(data, local);
         }
         return zip.Finish();
       },
       "share bytes of the file"},
      {"an index of 17 MiB",
       []
       {
         SceneZipBuilder zip;
         zip.Add(SceneZeros("index.xml", 17));
         return zip.Finish();
       },
       "index.xml unpacks to 17825792 bytes, a file of its kind may have 16777216 bytes at most"},
      {"a node file that inflates beyond the size it declares",
       []
       {
         SceneZipBuilder zip;
         zip.Add(SceneDeflated("index.xml", SceneIndexOfOne));
         SceneZipEntry node = SceneDeflated("a.xml", "<node/>" + std::string(1 << 20, ' '));
         node.size = 7;
         zip.Add(node);
         return zip.Finish();
       },
       "a.xml is damaged"},
      {"an encrypted entry",
       []
       {
         SceneZipBuilder zip;
         zip.Add(SceneDeflated("index.xml", SceneIndexOfOne));
         SceneZipEntry node = SceneStored("a.xml", "<node/>");
         node.flags = 1;
         zip.Add(node);
         return zip.Finish();
       },
       "a.xml is encrypted"},
    };
    for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      const fs::path scene = Write("bomb.zscene", c.archive());
      auto storage = mitk::StandaloneDataStorage::New();
      const std::string error = LoadError(scene, storage);
      EXPECT_NE(error.find(c.inMessage), std::string::npos) << error;
      EXPECT_NE(error.find(scene.string()), std::string::npos) << error;
      EXPECT_EQ(storage->GetAll()->Size(), 0u);
    }
  }

  // Entries no file of the scene names are never unpacked: neither a bomb nor a damaged entry
  // among them stops the scene.
  TEST_F(SceneArchiveTest, EntriesTheSceneDoesNotNameAreNotUnpacked)
  {
    SceneZipBuilder zip = SceneOfOneNode(SceneNodeWithData("Image", "missing.nii"));
    zip.Add(SceneZeros("hidden.raw", 600));
    SceneZipEntry damaged = SceneStored("damaged.xml", "<node/>");
    damaged.crc ^= 1;
    zip.Add(damaged);
    const fs::path scene = Write("hidden.zscene", zip.Finish());

    auto storage = mitk::StandaloneDataStorage::New();
    auto io = mitk::SceneIO::New();
    EXPECT_EQ(LoadError(scene, storage, io), "");
    ASSERT_EQ(storage->GetAll()->Size(), 1u);
    // the data file the node names is not in the archive: the node comes without data, and why
    ASSERT_EQ(io->GetNodesWithoutData()->Size(), 1u);
    EXPECT_NE(io->GetDataError(storage->GetAll()->ElementAt(0)).find("missing.nii"), std::string::npos);
  }

  // An image header in a scene that keeps its voxels in a file of their own may name only a file
  // of the same archive: never one outside it, absolute or relative.
  TEST_F(SceneArchiveTest, ImageHeadersNameOnlyFilesOfTheirScene)
  {
    const std::string voxels(8, '\x05');
    const std::string meta =
      "ObjectType = Image\nNDims = 3\nDimSize = 2 2 2\nBinaryData = True\nElementType = MET_UCHAR\n";
    const std::string nrrd = "NRRD0004\ntype: unsigned char\ndimension: 3\nsizes: 2 2 2\nencoding: raw\n";
    // a file beside the temporary folder, where "../../" from an unpacked scene leads
    Write("tmp-outside.raw", voxels);
    struct Case
    {
      const char *header;
      std::string text;
      const char *named; // the voxel file named, in the cause; null when the image loads
    };
    const Case cases[] = {
      {"image.mhd", meta + "ElementDataFile = /etc/passwd\n", "/etc/passwd"},
      {"image.mhd", meta + "ElementDataFile: /etc/passwd\n", "/etc/passwd"},
      {"image.mhd", meta + "ElementDataFile = ../../tmp-outside.raw\n", "../../tmp-outside.raw"},
      {"image.nhdr", nrrd + "data file: /etc/passwd\n", "/etc/passwd"},
      {"image.nhdr", nrrd + "datafile: ../../tmp-outside.raw\n", "../../tmp-outside.raw"},
      {"image.nhdr", nrrd + "data file: elsewhere.raw\n", "elsewhere.raw"},
      {"image.mhd", meta + "ElementDataFile = voxels.raw\n", nullptr},
      {"image.nhdr", nrrd + "data file: voxels.raw\n", nullptr},
    };
    for (const Case &c : cases)
    {
      SCOPED_TRACE(c.text);
      SceneZipBuilder zip = SceneOfOneNode(SceneNodeWithData("Image", c.header));
      zip.Add(SceneDeflated(c.header, c.text));
      zip.Add(SceneStored("voxels.raw", voxels));
      const fs::path scene = Write("detached.zscene", zip.Finish());
      auto storage = mitk::StandaloneDataStorage::New();
      auto io = mitk::SceneIO::New();
      ASSERT_EQ(LoadError(scene, storage, io), "");
      ASSERT_EQ(storage->GetAll()->Size(), 1u);
      const mitk::DataNode *node = storage->GetAll()->ElementAt(0);
      const auto *image = dynamic_cast<const mitk::Image *>(node->GetData());
      if (!c.named)
      {
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(std::string(static_cast<const char *>(image->GetData()), 8), voxels);
        continue;
      }
      EXPECT_EQ(image, nullptr) << "read from outside the scene";
      const std::string cause = io->GetDataError(node);
      EXPECT_NE(cause.find(std::string("\"") + c.named + "\", which is not a file of the scene"), std::string::npos)
        << cause;
    }
  }

  // An image header of a scene is read as the scene reader parses it, never by ITK's own reading
  // of it: a header that ITK would split into other lines (a lone carriage return ends a line for
  // NRRD's reader and not inside a MetaImage value), names a field twice, names standard input or
  // a name with control characters is refused, and no voxel comes from outside the scene.
  TEST_F(SceneArchiveTest, ImageHeadersAreReadOnlyAsTheSceneReadsThem)
  {
    const std::string voxels(8, '\x05');
    const std::string outside = "OUTSIDE!";
    // beside the folder the scene is unpacked into: m_Folder/tmp/zelto-scene-XXXXXX/../../
    Write("outside.raw", outside);
    const std::string away = "../../outside.raw";
    const std::string object = "ObjectType = Image\n";
    const std::string meta = "NDims = 3\nDimSize = 2 2 2\nBinaryData = True\nElementType = MET_UCHAR\n";
    const std::string nrrd = "type: unsigned char\ndimension: 3\nsizes: 2 2 2\nencoding: raw\n";
    struct Case
    {
      const char *what;
      const char *header;
      std::string text;
      const char *cause;
      std::string extraEntry = "voxels.raw";
    };
    const Case cases[] = {
      {"NRRD: a data file after a carriage return in the first line", "image.nhdr",
       "NRRD0004\rdata file: " + away + "\n" + nrrd, "carriage return that does not end a line"},
      {"NRRD: a data file after a carriage return in a field", "image.nhdr",
       "NRRD0004\n" + nrrd + "content: x\rdata file: " + away + "\n", "carriage return that does not end a line"},
      {"NRRD: a data file after a carriage return in a comment", "image.nhdr",
       "NRRD0004\n" + nrrd + "# note\rdata file: " + away + "\n", "carriage return that does not end a line"},
      {"NRRD: a data file after a carriage return in a key and value", "image.nhdr",
       "NRRD0004\n" + nrrd + "key:=value\rdata file: " + away + "\n", "carriage return that does not end a line"},
      {"MetaImage: a second ElementDataFile after a carriage return in Comment", "image.mhd",
       object + meta + "Comment = x\rElementDataFile = voxels.raw\nElementDataFile = " + away + "\n",
       "carriage return that does not end a line"},
      {"MetaImage: a second ElementDataFile after a carriage return in Name", "image.mhd",
       object + "Name = x\rElementDataFile = voxels.raw\n" + meta + "ElementDataFile = " + away + "\n",
       "carriage return that does not end a line"},
      {"MetaImage: a second ElementDataFile after a carriage return in ObjectType", "image.mhd",
       "ObjectType = Image\rElementDataFile = voxels.raw\n" + meta + "ElementDataFile = " + away + "\n",
       "carriage return that does not end a line"},
      {"NRRD: standard input", "image.nhdr", "NRRD0004\n" + nrrd + "data file: -\n",
       "names standard input (\"-\") as its data file", "-"},
      {"NRRD: a data file named with a control character", "image.nhdr",
       "NRRD0004\n" + nrrd + "data file: voxels.raw\x01\n", "control character", "voxels.raw\x01"},
      {"MetaImage: a data file named with a tab", "image.mhd",
       object + meta + "ElementDataFile = voxels\t.raw\n", "control character", "voxels\t.raw"},
      {"NRRD: the data file named twice", "image.nhdr",
       "NRRD0004\n" + nrrd + "data file: voxels.raw\ndata file: " + away + "\n", "more than once"},
      {"MetaImage: a field named twice", "image.mhd",
       object + meta + "DimSize = 1 1 8\nElementDataFile = voxels.raw\n", "more than once"},
      {"NRRD: a field NRRD does not know", "image.nhdr",
       "NRRD0004\n" + nrrd + "datafiles: voxels.raw\n", "which NRRD does not know"},
    };
    // Standard input holds other bytes than the scene, and ends.
    const std::string fromStandardInput = "STANDARD";
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int standardInput = ::dup(STDIN_FILENO);
    for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      ASSERT_EQ(::write(ends[1], fromStandardInput.data(), fromStandardInput.size()), 8);
      ASSERT_GE(::dup2(ends[0], STDIN_FILENO), 0);
      SceneZipBuilder zip = SceneOfOneNode(SceneNodeWithData("Image", c.header));
      zip.Add(SceneDeflated(c.header, c.text));
      zip.Add(SceneStored(c.extraEntry, voxels));
      const fs::path scene = Write("header.zscene", zip.Finish());
      auto storage = mitk::StandaloneDataStorage::New();
      auto io = mitk::SceneIO::New();
      const std::string error = LoadError(scene, storage, io);
      ::dup2(standardInput, STDIN_FILENO);
      ASSERT_EQ(error, "");
      ASSERT_EQ(storage->GetAll()->Size(), 1u);
      const mitk::DataNode *node = storage->GetAll()->ElementAt(0);
      const auto *image = dynamic_cast<const mitk::Image *>(node->GetData());
      if (image)
        ADD_FAILURE() << "loaded, with the voxels "
                      << std::string(static_cast<const char *>(image->GetData()), 8);
      const std::string cause = io->GetDataError(node);
      EXPECT_NE(cause.find(c.cause), std::string::npos) << cause;
      EXPECT_NE(cause.find(scene.string() + "/" + c.header), std::string::npos) << cause;
    }
    ::close(ends[0]);
    ::close(ends[1]);
    ::close(standardInput);
  }

  // What the scene reader writes for ITK keeps what a header says: voxels behind their header
  // (raw or compressed, after lines ended by a carriage return and a line feed, after lines to
  // skip) and in a file of their own load as written.
  TEST_F(SceneArchiveTest, ImageHeadersOfTheSceneLoadTheirVoxels)
  {
    std::string voxels;
    for (char v = 1; v <= 8; ++v)
      voxels.push_back(v);
    const std::string nrrd = "NRRD0004\ntype: unsigned char\ndimension: 3\nsizes: 2 2 2\nspacings: 1 2 3\n";
    const std::string meta = "ObjectType = Image\nNDims = 3\nDimSize = 2 2 2\nElementSpacing = 1 2 3\n"
                             "BinaryData = True\nElementType = MET_UCHAR\n";
    const std::string gzip = SceneGzip(SceneDeflatePiece(voxels, true), SceneCrc(voxels), 8);
    // zlib's own format: two bytes, the deflate data, the Adler-32 checksum
    std::string zlib("\x78\x9c", 2);
    zlib += SceneDeflatePiece(voxels, true);
    const uLong adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(voxels.data()), 8);
    for (int shift = 24; shift >= 0; shift -= 8)
      zlib.push_back(static_cast<char>((adler >> shift) & 0xff));
    struct Case
    {
      const char *header;
      std::string text;
    };
    const Case cases[] = {
      {"image.nrrd", nrrd + "encoding: raw\n\n" + voxels},
      {"image.nrrd", "NRRD0004\r\ntype: unsigned char\r\ndimension: 3\r\nsizes: 2 2 2\r\nspacings: 1 2 3\r\n"
                     "# a comment\r\nkey:=value\r\nencoding: raw\r\n\r\n" + voxels},
      {"image.nrrd", nrrd + "encoding: gzip\n\n" + gzip},
      {"image.nrrd", nrrd + "encoding: raw\nline skip: 2\n\nskipped\nskipped too\n" + voxels},
      {"image.nrrd", nrrd + "encoding: raw\nbyte skip: -1\n\n" + "ahead of the voxels" + voxels},
      {"image.nhdr", nrrd + "encoding: raw\ndata file: voxels.raw\n"},
      {"image.nhdr", nrrd + "encoding: raw\nbyte skip: 3\ndatafile: offset.raw\n"},
      {"image.mha", meta + "ElementDataFile = LOCAL\n" + voxels},
      {"image.mha", meta + "Comment = left out\r\nElementDataFile = LOCAL\r\n" + voxels},
      {"image.mha", meta + "CompressedData = True\nCompressedDataSize = " + std::to_string(zlib.size()) +
                      "\nElementDataFile = LOCAL\n" + zlib},
      {"image.mhd", meta + "ElementDataFile = voxels.raw\n"},
      {"image.mhd", meta + "HeaderSize = 3\nElementDataFile = offset.raw\n"},
    };
    for (const Case &c : cases)
    {
      SCOPED_TRACE(c.text.substr(0, c.text.find(voxels.substr(0, 4))));
      SceneZipBuilder zip = SceneOfOneNode(SceneNodeWithData("Image", c.header));
      zip.Add(SceneDeflated(c.header, c.text));
      zip.Add(SceneStored("voxels.raw", voxels));
      zip.Add(SceneStored("offset.raw", "abc" + voxels));
      const fs::path scene = Write("header.zscene", zip.Finish());
      auto storage = mitk::StandaloneDataStorage::New();
      auto io = mitk::SceneIO::New();
      ASSERT_EQ(LoadError(scene, storage, io), "");
      ASSERT_EQ(storage->GetAll()->Size(), 1u);
      const mitk::DataNode *node = storage->GetAll()->ElementAt(0);
      const auto *image = dynamic_cast<const mitk::Image *>(node->GetData());
      ASSERT_NE(image, nullptr) << io->GetDataError(node);
      EXPECT_EQ(std::string(static_cast<const char *>(image->GetData()), 8), voxels);
      EXPECT_EQ(image->GetGeometry()->GetSpacing()[2], 3.0);
    }
  }

  // The voxels a scene's compressed images inflate to count against what the scene may unpack: a
  // few hundred kilobytes do not make an image of 600 MiB.
  TEST_F(SceneArchiveTest, ImagesCountAgainstWhatASceneMayUnpack)
  {
    const std::uint32_t megabytes = 600;
    const auto [deflated, crc] = SceneDeflatedZeros(SceneNiftiHeader(1024, 1024, 600), megabytes);
    SceneZipBuilder zip = SceneOfOneNode(SceneNodeWithData("Image", "zeros.nii.gz"));
    zip.Add(SceneStored("zeros.nii.gz", SceneGzip(deflated, crc, 352 + (megabytes << 20))));
    const fs::path scene = Write("zeros.zscene", zip.Finish());
    auto storage = mitk::StandaloneDataStorage::New();
    const std::string error = LoadError(scene, storage);
    EXPECT_NE(error.find("the image zeros.nii.gz makes it unpack to more than"), std::string::npos) << error;
    EXPECT_EQ(storage->GetAll()->Size(), 0u);
  }

  // So do the arrays a surface's compressed blocks inflate to, before VTK allocates them: 1.8 MB
  // of zlib blocks do not make 150,000,000 points (1.8 GB).
  TEST_F(SceneArchiveTest, SurfacesCountAgainstWhatASceneMayUnpack)
  {
    SceneZipBuilder zip = SceneOfOneNode(SceneNodeWithData("Surface", "points.vtp"));
    zip.Add(SceneDeflated("points.vtp", mitk::test::CompressedZeroPointsVtp(150000000)));
    const fs::path scene = Write("points.zscene", zip.Finish());
    ASSERT_LT(fs::file_size(scene), 100000u);
    const long long before = mitk::test::ProcessStatusKilobytes("VmRSS");
    const bool measured = mitk::test::ResetPeakMemory();
    auto storage = mitk::StandaloneDataStorage::New();
    const std::string error = LoadError(scene, storage);
    EXPECT_NE(error.find("the surface points.vtp makes it unpack to more than 536870912 bytes"), std::string::npos)
      << error;
    EXPECT_EQ(storage->GetAll()->Size(), 0u);
    if (measured)
    {
      EXPECT_LT(mitk::test::ProcessStatusKilobytes("VmHWM") - before, 200 * 1024) << "kB more at the peak";
    }
  }

  // Every entry of a scene written carries the time it was written (not a date of zeros).
  TEST_F(SceneArchiveTest, EntriesCarryTheTimeTheSceneWasSaved)
  {
    auto storage = mitk::StandaloneDataStorage::New();
    auto node = mitk::DataNode::New();
    node->SetName("node");
    storage->Add(node);
    const fs::path scene = m_Folder / "dated.zscene";
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(mitk::SceneIO::New()->SaveScene(storage->GetAll(), storage, scene.string()));
    const std::time_t after = std::time(nullptr);

    unzFile zip = unzOpen64(scene.string().c_str());
    ASSERT_NE(zip, nullptr);
    int entries = 0;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip), ++entries)
    {
      unz_file_info64 info{};
      ASSERT_EQ(unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
      std::tm written{};
      written.tm_year = static_cast<int>(info.tmu_date.tm_year) - 1900;
      written.tm_mon = static_cast<int>(info.tmu_date.tm_mon);
      written.tm_mday = static_cast<int>(info.tmu_date.tm_mday);
      written.tm_hour = static_cast<int>(info.tmu_date.tm_hour);
      written.tm_min = static_cast<int>(info.tmu_date.tm_min);
      written.tm_sec = static_cast<int>(info.tmu_date.tm_sec);
      written.tm_isdst = -1;
      const std::time_t when = std::mktime(&written);
      // zip times have a resolution of two seconds
      EXPECT_GE(when, before - 2) << info.tmu_date.tm_year << "-" << info.tmu_date.tm_mon + 1 << "-"
                                  << info.tmu_date.tm_mday;
      EXPECT_LE(when, after);
    }
    unzClose(zip);
    EXPECT_EQ(entries, 2);
  }

  // ---- saves ----

  mitk::DataStorage::Pointer SceneOfOneImage(std::size_t voxelBytes, unsigned char seed = 1)
  {
    auto storage = mitk::StandaloneDataStorage::New();
    auto image = mitk::Image::New();
    const unsigned int size[3] = {static_cast<unsigned int>(voxelBytes / 64), 8, 8};
    image->Initialize(mitk::MakeScalarPixelType<unsigned char>(), 3, size);
    std::mt19937 random(seed);
    auto *voxels = static_cast<unsigned char *>(image->GetData());
    for (std::size_t i = 0; i < std::size_t(size[0]) * 64; ++i)
      voxels[i] = static_cast<unsigned char>(random());
    auto node = mitk::DataNode::New();
    node->SetName("anatomy");
    node->SetData(image);
    storage->Add(node);
    return storage;
  }

  // A save lands whole where the scene was, keeping the file's mode and where a link points,
  // and never writes through a file planted beside it.
  TEST_F(SceneArchiveTest, ASaveReplacesTheSceneItselfKeepingItsModeAndLinks)
  {
    const auto storage = SceneOfOneImage(512);
    const fs::path scene = m_Folder / "session.zscene";
    const fs::path elsewhere = m_Folder / "elsewhere";
    fs::create_directories(elsewhere);

    // its mode, read only among them (only root writes the new file under a read-only mode, as
    // for the other writers)
    for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                                 fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read})
    {
      if ((mode & fs::perms::owner_write) == fs::perms::none && ::geteuid() != 0)
        continue;
      Write("session.zscene", "an older scene");
      fs::permissions(scene, mode);
      ASSERT_TRUE(mitk::SceneIO::New()->SaveScene(storage->GetAll(), storage, scene.string()));
      EXPECT_EQ(fs::status(scene).permissions(), mode);
      EXPECT_NE(SceneRead(scene), "an older scene");
      fs::remove(scene);
    }

    // a link: the file it points to is replaced, the link stays
    fs::remove(scene);
    const fs::path target = Write("elsewhere/target.zscene", "an older scene");
    fs::create_symlink(target, scene);
    ASSERT_TRUE(mitk::SceneIO::New()->SaveScene(storage->GetAll(), storage, scene.string()));
    EXPECT_TRUE(fs::is_symlink(scene));
    EXPECT_NE(SceneRead(target), "an older scene");
    EXPECT_EQ(mitk::SceneIO::New()->LoadScene(scene.string())->GetAll()->Size(), 1u);

    // a link to a file yet to be made, relative to the link's folder: that file is written
    fs::remove(scene);
    fs::create_symlink(fs::path("elsewhere") / "new.zscene", scene);
    ASSERT_TRUE(mitk::SceneIO::New()->SaveScene(storage->GetAll(), storage, scene.string()));
    EXPECT_TRUE(fs::is_symlink(scene));
    ASSERT_TRUE(fs::is_regular_file(elsewhere / "new.zscene"));
    EXPECT_EQ(mitk::SceneIO::New()->LoadScene((elsewhere / "new.zscene").string())->GetAll()->Size(), 1u);

    // a link planted where an earlier version wrote its partial file
    fs::remove(scene);
    const fs::path victim = Write("elsewhere/victim", "not to be written");
    fs::create_symlink(victim, m_Folder / "session.zscene.part");
    ASSERT_TRUE(mitk::SceneIO::New()->SaveScene(storage->GetAll(), storage, scene.string()));
    EXPECT_EQ(SceneRead(victim), "not to be written");
    EXPECT_TRUE(fs::is_symlink(m_Folder / "session.zscene.part"));
    EXPECT_TRUE(fs::is_regular_file(scene));
  }

  // A full disk, in the temporary folder or where the scene goes, or a read-only file system
  // fails the save with the cause, and the scene there before stays as it was.
  TEST_F(SceneArchiveTest, ASaveThatCannotLandWholeFailsAndKeepsTheOldScene)
  {
    struct Case
    {
      const char *what;
      bool temporaryFolderFull;
      bool readOnly;
      const char *cause;
    };
    const Case cases[] = {
      {"full temporary folder", true, false, "is full"},
      {"full disk where the scene goes", false, false, "No space left on device"},
      {"read-only file system", false, true, "Read-only file system"},
    };
    const auto storage = SceneOfOneImage(1 << 20);
    for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      mitk::test::SmallFileSystem small(256);
      if (!small.Mounted())
        GTEST_SKIP() << small.Why();
      const fs::path folder = c.temporaryFolderFull ? m_Folder : fs::path(small.Path());
      const fs::path scene = folder / "session.zscene";
      std::ofstream(scene) << "an older scene";
      if (c.readOnly)
      {
        ASSERT_TRUE(small.MakeReadOnly());
      }
      auto io = mitk::SceneIO::New();
      bool saved = true;
      {
        const mitk::test::TemporaryFolderAt temporary(c.temporaryFolderFull ? small.Path()
                                                                            : (m_Folder / "tmp").string());
        saved = io->SaveScene(storage->GetAll(), storage, scene.string());
      }
      EXPECT_FALSE(saved);
      EXPECT_NE(io->GetLastError().find(c.cause), std::string::npos) << io->GetLastError();
      EXPECT_NE(io->GetLastError().find(scene.string()), std::string::npos) << io->GetLastError();
      EXPECT_EQ(SceneRead(scene), "an older scene");
      std::vector<std::string> left;
      for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().filename() != "tmp")
          left.push_back(entry.path().filename().string());
      EXPECT_EQ(left, std::vector<std::string>{"session.zscene"});
      EXPECT_TRUE(fs::is_empty(small.Path()) || !c.temporaryFolderFull) << "the temporary files are gone";
      fs::remove(m_Folder / "session.zscene");
    }
  }

  // An intact scene opened with a full temporary folder is refused for that cause, not as damaged.
  TEST_F(SceneArchiveTest, AFullTemporaryFolderWhileOpeningIsNamedAsTheCause)
  {
    mitk::test::SmallFileSystem small(256);
    if (!small.Mounted())
      GTEST_SKIP() << small.Why();
    const auto storage = SceneOfOneImage(1 << 20);
    const fs::path scene = m_Folder / "session.zscene";
    ASSERT_TRUE(mitk::SceneIO::New()->SaveScene(storage->GetAll(), storage, scene.string()));

    const mitk::test::TemporaryFolderAt temporary(small.Path());
    auto loaded = mitk::StandaloneDataStorage::New();
    try
    {
      mitk::SceneIO::New()->LoadScene(scene.string(), loaded);
      ADD_FAILURE() << "no exception";
    }
    catch (const mitk::Exception &e)
    {
      const std::string text = e.GetDescription();
      EXPECT_NE(text.find("the temporary folder " + small.Path() + " is full"), std::string::npos) << text;
      EXPECT_EQ(text.find("damaged"), std::string::npos) << text;
    }
    EXPECT_EQ(loaded->GetAll()->Size(), 0u);
    EXPECT_TRUE(fs::is_empty(small.Path()));
  }

  // Nodes whose data file is damaged or unreadable come with their properties, and are listed
  // with the cause.
  TEST_F(SceneArchiveTest, NodesWhoseDataCannotBeReadAreListedWithTheCause)
  {
    const auto storage = SceneOfOneImage(512);
    const fs::path good = m_Folder / "good.zscene";
    ASSERT_TRUE(mitk::SceneIO::New()->SaveScene(storage->GetAll(), storage, good.string()));
    std::string image;
    {
      const fs::path unpacked = m_Folder / "unpacked";
      fs::create_directories(unpacked);
      mitk::SceneArchive::Reader reader(good.string(), unpacked.string());
      ASSERT_EQ(reader.Extract("node_0.nii.gz"), "");
      image = SceneRead(unpacked / "node_0.nii.gz");
    }
    SceneZipBuilder zip;
    zip.Add(SceneDeflated("index.xml", R"(<scene><node id="a" file="a.xml"/><node id="b" file="b.xml"/>)"
                                       R"(<node id="c" file="c.xml"/></scene>)"));
    auto node = [](const std::string &name, const std::string &file)
    {
      return R"(<node><data class="Image" file=")" + file + R"("/><properties><property key="name" )"
             R"(class="StringProperty"><String value=")" + name + R"("/></property></properties></node>)";
    };
    zip.Add(SceneDeflated("a.xml", node("intact", "a.nii.gz")));
    zip.Add(SceneDeflated("b.xml", node("damaged", "b.nii.gz")));
    zip.Add(SceneDeflated("c.xml", node("unreadable", "c.nii.gz")));
    zip.Add(SceneDeflated("a.nii.gz", image));
    SceneZipEntry damaged = SceneDeflated("b.nii.gz", image);
    damaged.crc ^= 0x100;
    zip.Add(damaged);
    zip.Add(SceneDeflated("c.nii.gz", image.substr(0, image.size() / 2)));
    const fs::path scene = Write("partly.zscene", zip.Finish());

    auto loaded = mitk::StandaloneDataStorage::New();
    auto io = mitk::SceneIO::New();
    ASSERT_EQ(LoadError(scene, loaded, io), "");
    ASSERT_EQ(loaded->GetAll()->Size(), 3u);
    EXPECT_NE(loaded->GetNamedNode("intact")->GetData(), nullptr);
    const auto *left = io->GetNodesWithoutData();
    ASSERT_EQ(left->Size(), 2u);
    EXPECT_EQ(left->ElementAt(0)->GetName(), "damaged");
    EXPECT_EQ(left->ElementAt(1)->GetName(), "unreadable");
    EXPECT_NE(io->GetDataError(left->ElementAt(0)).find("b.nii.gz is damaged"), std::string::npos)
      << io->GetDataError(left->ElementAt(0));
    EXPECT_NE(io->GetDataError(left->ElementAt(1)).find(scene.string() + "/c.nii.gz"), std::string::npos)
      << io->GetDataError(left->ElementAt(1));
  }
} // namespace
