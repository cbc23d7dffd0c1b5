/*
 * Tests reading VTK XML poly data files through mitk::IOUtil::Load into an mitk::Surface. Files
 * written by vtkXMLPolyDataWriter in every data mode, compressor, header type and byte order, and
 * files whose points lie at the float and double limits, must read back with the same points,
 * cells and arrays. One test bounds the peak memory of a large read. Malformed files are assembled
 * as text by Vtp and the helpers after it, and each must raise an mitk::Exception naming the file
 * and its cause. Each test works in a temporary folder that the fixture creates in SetUp and
 * removes in TearDown.
 */
#include <gtest/gtest.h>

#include "mitkCompressedVtp.h"
#include "mitkException.h"
#include "mitkIOUtil.h"
#include "mitkSurface.h"

#include <vtkBitArray.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkIntArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkStringArray.h>
#include <vtkUnsignedCharArray.h>
#include <vtkXMLPolyDataWriter.h>

#include <cfloat>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

// Helpers and tests in a namespace of their own: the test files are compiled in batches.
namespace SurfaceVtkXmlIOTests
{
  namespace fs = std::filesystem;

  class SurfaceVtkXmlIOTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // The process id in the folder name keeps test processes running at the same time from
      // sharing files.
      m_Folder = fs::temp_directory_path() / ("zelto-vtp-test-" + std::to_string(::getpid()));
      fs::create_directories(m_Folder);
    }
    // Removes the folder with everything written into it, including files of failed cases.
    void TearDown() override { fs::remove_all(m_Folder); }

    fs::path m_Folder;
  };

  // Exactly one object is expected. A null result is returned when nothing was read or the object
  // is not a Surface, so callers must check for null; EXPECT is used because gtest's ASSERT cannot
  // return a value.
  vtkSmartPointer<vtkPolyData> LoadPolyData(const fs::path &file)
  {
    const auto read = mitk::IOUtil::Load(file.string());
    EXPECT_EQ(read.size(), 1u);
    auto *surface = read.empty() ? nullptr : dynamic_cast<mitk::Surface *>(read.front().GetPointer());
    return surface ? surface->GetVtkPolyData() : nullptr;
  }

  std::vector<double> Values(vtkAbstractArray *array)
  {
    std::vector<double> values;
    auto *data = vtkDataArray::SafeDownCast(array);
    // Numeric arrays of any type are read value by value as doubles through a variant; a
    // vtkStringArray is not a vtkDataArray, so it gives an empty vector, and strings are compared
    // separately in ExpectSame.
    for (vtkIdType i = 0; data && i < data->GetNumberOfValues(); ++i)
      values.push_back(data->GetVariantValue(i).ToDouble());
    return values;
  }

  // Every kind of cell, and arrays of several types and component counts.
  vtkSmartPointer<vtkPolyData> MixedPolyData(const std::vector<std::vector<double>> &coordinates)
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    // Double storage, so coordinates can be compared exactly after reading.
    points->SetDataTypeToDouble();
    for (const auto &p : coordinates)
      points->InsertNextPoint(p.data());
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    const auto cells = [](std::initializer_list<std::initializer_list<vtkIdType>> list)
    {
      auto array = vtkSmartPointer<vtkCellArray>::New();
      for (const auto &cell : list)
        array->InsertNextCell(cell);
      return array;
    };
    polyData->SetVerts(cells({{5}, {4}}));
    polyData->SetLines(cells({{4, 0, 5}, {1, 2}}));
    polyData->SetPolys(cells({{0, 1, 2}, {0, 2, 3, 4}}));
    polyData->SetStrips(cells({{1, 2, 4, 3}}));

    auto thickness = vtkSmartPointer<vtkFloatArray>::New();
    thickness->SetName("thickness");
    auto normals = vtkSmartPointer<vtkDoubleArray>::New();
    normals->SetName("normals");
    normals->SetNumberOfComponents(3);
    auto flags = vtkSmartPointer<vtkBitArray>::New();
    flags->SetName("flags");
    auto ids = vtkSmartPointer<vtkIdTypeArray>::New();
    ids->SetName("ids");
    for (int i = 0; i < 6; ++i)
    {
      // Values run -1.0, -0.5, 0, ..., 1.5: negative and fractional.
      thickness->InsertNextValue(0.5f * static_cast<float>(i) - 1.0f);
      normals->InsertNextTuple3(i, -i, 0.25 * i);
      // A bit array, true for i = 0 and i = 3.
      flags->InsertNextValue(i % 3 == 0);
      // Up to 5000000035, more than 32 bits hold, so the ids must come back as 64-bit values.
      ids->InsertNextValue(1000000007LL * i);
    }
    polyData->GetPointData()->AddArray(thickness);
    polyData->GetPointData()->AddArray(normals);
    polyData->GetPointData()->AddArray(flags);
    polyData->GetPointData()->AddArray(ids);

    auto labels = vtkSmartPointer<vtkIntArray>::New();
    labels->SetName("label");
    auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
    colours->SetName("colour");
    colours->SetNumberOfComponents(4);
    for (int i = 0; i < 7; ++i)
    {
      labels->InsertNextValue(100 - 7 * i);
      colours->InsertNextTuple4(i, 255 - i, 3 * i, 255);
    }
    polyData->GetCellData()->AddArray(labels);
    polyData->GetCellData()->AddArray(colours);

    auto notes = vtkSmartPointer<vtkStringArray>::New();
    notes->SetName("notes");
    notes->InsertNextValue("left hemisphere");
    // An empty string between two others checks that an empty value still counts as one string.
    notes->InsertNextValue("");
    notes->InsertNextValue("a b");
    polyData->GetFieldData()->AddArray(notes);
    return polyData;
  }

  void ExpectSame(vtkPolyData *read, vtkPolyData *written)
  {
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetNumberOfPoints(), written->GetNumberOfPoints());
    for (vtkIdType i = 0; i < written->GetNumberOfPoints(); ++i)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(read->GetPoint(i)[c], written->GetPoint(i)[c]) << "point " << i;
    const auto cells = [](vtkPolyData *polyData)
    {
      std::vector<std::vector<double>> arrays;
      for (vtkCellArray *kind : {polyData->GetVerts(), polyData->GetLines(), polyData->GetPolys(), polyData->GetStrips()})
      {
        // Offsets and connectivity for each of the four cell kinds, so both the size of every cell
        // and its point ids must match.
        arrays.push_back(Values(kind->GetOffsetsArray()));
        arrays.push_back(Values(kind->GetConnectivityArray()));
      }
      return arrays;
    };
    EXPECT_EQ(cells(read), cells(written));
    // Point and cell data arrays are matched by name in the read data; field data is checked only
    // through the notes strings below.
    for (vtkFieldData *data : {static_cast<vtkFieldData *>(written->GetPointData()),
                               static_cast<vtkFieldData *>(written->GetCellData())})
      for (int a = 0; a < data->GetNumberOfArrays(); ++a)
      {
        const char *name = data->GetAbstractArray(a)->GetName();
        vtkFieldData *other = data == written->GetPointData() ? static_cast<vtkFieldData *>(read->GetPointData())
                                                                : static_cast<vtkFieldData *>(read->GetCellData());
        vtkAbstractArray *again = other->GetAbstractArray(name);
        ASSERT_NE(again, nullptr) << name;
        EXPECT_EQ(again->GetNumberOfComponents(), data->GetAbstractArray(a)->GetNumberOfComponents()) << name;
        EXPECT_EQ(Values(again), Values(data->GetAbstractArray(a))) << name;
      }
    auto *notes = vtkStringArray::SafeDownCast(read->GetFieldData()->GetAbstractArray("notes"));
    ASSERT_NE(notes, nullptr);
    ASSERT_EQ(notes->GetNumberOfValues(), 3);
    EXPECT_EQ(notes->GetValue(0), "left hemisphere");
    EXPECT_EQ(notes->GetValue(1), "");
    EXPECT_EQ(notes->GetValue(2), "a b");
  }

// What VTK's own writer makes, in every encoding, compressor, header type and byte order (blocks
// small enough that arrays span several), reads back whole.
TEST_F(SurfaceVtkXmlIOTest, FilesVtkWritesReadBackInEveryEncoding)
{
  // Six points, including a small z of 1e-3, which must come back exactly in every mode.
  const auto written = MixedPolyData({{0, 0, 0}, {10.5, 0, -2}, {10.5, 8.25, -2}, {0, 8.25, 1e-3}, {-3, -4, 5}, {7, 7, 7}});
  struct Mode
  {
    int dataMode;
    bool encodeAppended;
  };
  // Appended data is written raw unless encodeAppended asks for base64.
  const Mode modes[] = {{vtkXMLWriter::Ascii, false},
                        {vtkXMLWriter::Binary, false},
                        {vtkXMLWriter::Appended, false},
                        {vtkXMLWriter::Appended, true}};
  const int compressors[] = {vtkXMLWriter::NONE, vtkXMLWriter::ZLIB, vtkXMLWriter::LZ4, vtkXMLWriter::LZMA};
  int files = 0;
  for (const Mode &mode : modes)
    for (int compressor : compressors)
      for (int header : {vtkXMLWriter::UInt32, vtkXMLWriter::UInt64})
        for (int order : {vtkXMLWriter::LittleEndian, vtkXMLWriter::BigEndian})
        {
          // ASCII runs only with no compressor and 32-bit headers, once per byte order: 2 + 3 * 4
          // * 2 * 2 = 50 files in all.
          if (mode.dataMode == vtkXMLWriter::Ascii && (compressor != vtkXMLWriter::NONE || header != vtkXMLWriter::UInt32))
            continue;
          const fs::path file = m_Folder / ("surface-" + std::to_string(files++) + ".vtp");
          SCOPED_TRACE("mode " + std::to_string(mode.dataMode) + (mode.encodeAppended ? " base64" : "") +
                       ", compressor " + std::to_string(compressor) + ", header " + std::to_string(header) +
                       ", byte order " + std::to_string(order));
          auto writer = vtkSmartPointer<vtkXMLPolyDataWriter>::New();
          writer->SetInputData(written);
          writer->SetFileName(file.string().c_str());
          writer->SetDataMode(mode.dataMode);
          writer->SetEncodeAppendedData(mode.encodeAppended);
          writer->SetCompressorType(compressor);
          writer->SetHeaderType(header);
          writer->SetByteOrder(order);
          // 40-byte blocks: the 6 double points take 144 bytes, split into blocks of 40, 40, 40
          // and 24.
          writer->SetBlockSize(40);
          ASSERT_EQ(writer->Write(), 1);
          // A refused file becomes one failure, and the loop goes on to the remaining
          // combinations.
          try
          {
            ExpectSame(LoadPolyData(file), written);
          }
          catch (const mitk::Exception &e)
          {
            ADD_FAILURE() << e.what();
          }
        }
}

// Points near the largest float or double: their norms overflow, and VTK writes ranges of "inf".
TEST_F(SurfaceVtkXmlIOTest, SurfacesWhosePointNormsOverflowReadBack)
{
  for (const bool doubles : {false, true})
  {
    // FLT_MAX or DBL_MAX, so any norm that squares a coordinate overflows.
    const double big = doubles ? DBL_MAX : FLT_MAX;
    auto written = MixedPolyData({{big, big, -big}, {-big, 0, 0}, {0, big, 0}, {0, 0, big}, {1, 2, 3}, {big, -big, big}});
    // MixedPolyData stores doubles, so for the float case the points are copied into float
    // storage; FLT_MAX fits a float exactly.
    if (!doubles)
    {
      auto floats = vtkSmartPointer<vtkPoints>::New();
      floats->SetDataTypeToFloat();
      for (vtkIdType i = 0; i < written->GetNumberOfPoints(); ++i)
        floats->InsertNextPoint(written->GetPoint(i));
      written->SetPoints(floats);
    }
    for (int mode : {vtkXMLWriter::Ascii, vtkXMLWriter::Appended})
    {
      SCOPED_TRACE(std::string(doubles ? "doubles" : "floats") + (mode == vtkXMLWriter::Ascii ? ", ascii" : ", appended"));
      // The same name for both modes; the second write replaces the first file.
      const fs::path file = m_Folder / "big.vtp";
      auto writer = vtkSmartPointer<vtkXMLPolyDataWriter>::New();
      writer->SetInputData(written);
      writer->SetFileName(file.string().c_str());
      writer->SetDataMode(mode);
      ASSERT_EQ(writer->Write(), 1);
      try
      {
        ExpectSame(LoadPolyData(file), written);
      }
      catch (const mitk::Exception &e)
      {
        ADD_FAILURE() << e.what();
      }
    }

    // and through the surface writer
    auto surface = mitk::Surface::New();
    surface->SetVtkPolyData(written);
    const fs::path saved = m_Folder / "saved.vtp";
    // The file written by MITK's own save must read back just the same.
    mitk::IOUtil::Save(surface, saved.string());
    ExpectSame(LoadPolyData(saved), written);
  }
}

  // Little-endian with 8-byte headers, the layout that Words produces.
  const std::string Head = R"(type="PolyData" version="1.0" byte_order="LittleEndian" header_type="UInt64")";
  // Piece attributes for a single triangle over three points.
  const std::string Triangle = R"(NumberOfPoints="3" NumberOfPolys="1")";

  // A VTK XML poly data file of one piece.
  std::string Vtp(const std::string &body, const std::string &piece = Triangle, const std::string &head = Head,
                  const std::string &appended = "")
  {
    // Appended data, when given, goes after PolyData and inside VTKFile.
    return "<?xml version=\"1.0\"?>\n<VTKFile " + head + ">\n<PolyData>\n<Piece " + piece + ">\n" + body +
           "</Piece>\n</PolyData>\n" + appended + "</VTKFile>\n";
  }

  std::string Ascii(const std::string &attributes, const std::string &values)
  {
    return "<DataArray " + attributes + " format=\"ascii\">" + values + "</DataArray>\n";
  }

  // Three points, 9 float values.
  const std::string Points = "<Points>" + Ascii(R"(type="Float32" NumberOfComponents="3")", "0 0 0 1 0 0 0 1 0") + "</Points>\n";

  std::string Cells(const std::string &kind, const std::string &connectivity, const std::string &offsets)
  {
    // Connectivity lists point ids; offsets gives where each cell ends in that list.
    return "<" + kind + ">" + Ascii(R"(type="Int64" Name="connectivity")", connectivity) +
           Ascii(R"(type="Int64" Name="offsets")", offsets) + "</" + kind + ">\n";
  }

  // One triangle with ids 0, 1 and 2, ending at 3.
  const std::string Triangles = Cells("Polys", "0 1 2", "3");

  // Words of 8 bytes, little endian.
  std::string Words(std::initializer_list<std::uint64_t> words)
  {
    std::string bytes;
    for (std::uint64_t word : words)
      for (int i = 0; i < 8; ++i)
        bytes += static_cast<char>((word >> (8 * i)) & 0xff);
    return bytes;
  }

  std::string AppendedRaw(const std::string &bytes)
  {
    // Raw appended data starts after the underscore, and array offsets count from there.
    return "<AppendedData encoding=\"raw\">\n   _" + bytes + "\n</AppendedData>\n";
  }

  std::string Replaced(std::string text, const std::string &from, const std::string &to)
  {
    // Only the first match is replaced; if from is absent, find returns npos and replace throws
    // std::out_of_range.
    return text.replace(text.find(from), from.size(), to);
  }

// Files made to break VTK's reader (each crashed, leaked, zero-filled gigabytes or read as an
// empty surface) are refused with the file's name and the cause.
// A surface is held once, in the arrays VTK's reader made: 240 MB of points (in a file of a few
// hundred kilobytes) take no more than that at the peak.
TEST_F(SurfaceVtkXmlIOTest, ASurfaceIsHeldOnceAsVtkReadIt)
{
  // 20000000 points of three float32 values each take 240000000 bytes.
  const vtkIdType points = 20000000;
  const fs::path file = m_Folder / "zeros.vtp";
  std::ofstream(file, std::ios::binary) << mitk::test::CompressedZeroPointsVtp(points);
  // Resident memory in kB before the read, from the process status field VmRSS.
  const long long before = mitk::test::ProcessStatusKilobytes("VmRSS");
  // The high-water mark is reset, so VmHWM read afterwards is the peak reached during the read.
  if (!mitk::test::ResetPeakMemory())
    GTEST_SKIP() << "the peak of the process's memory cannot be measured here";
  const auto polyData = LoadPolyData(file);
  // The rise of the peak over the resident size before the read.
  const long long peak = mitk::test::ProcessStatusKilobytes("VmHWM") - before;
  ASSERT_NE(polyData, nullptr);
  EXPECT_EQ(polyData->GetNumberOfPoints(), points);
  // 20000000 * 12 / 1024 = 234375 kB, so the limit is 351562 kB: the points once plus half again.
  const long long pointsKilobytes = points * 12 / 1024;
  EXPECT_LT(peak, pointsKilobytes * 3 / 2) << "kB more at the peak, for " << pointsKilobytes << " kB of points";
}

TEST_F(SurfaceVtkXmlIOTest, CraftedFilesAreRefusedWithTheirCause)
{
  // The zlib compressor makes each appended array begin with 8-byte words: the block count, the
  // block size, the last block's size and the compressed size of every block.
  const std::string zlibHead = Head + R"( compressor="vtkZLibDataCompressor")";
  // Points whose 36 bytes are read from offset 0 of the appended data.
  const std::string appendedPoints =
    R"(<Points><DataArray type="Float32" NumberOfComponents="3" format="appended" offset="0"/></Points>)";
  // 3 points of 3 float32 values: 36 zero bytes.
  const std::string floats = std::string(36, '\0');
  struct Case
  {
    const char *name;
    std::string text;
    const char *cause;
  };
  // Each case is a name, the file's text and a piece of the expected message. Worked numbers:
  // 24000000000 ids at 8 bytes each would take 192 GB; 1000000000 points need 3000000000
  // coordinates where 9 are given; the word 1 << 63 read as a signed 64-bit offset is
  // -9223372036854775808.
  const Case cases[] = {
    {"elements-150000-deep", [] {
       // 150000 nested elements, far beyond the 100 levels the reader accepts.
       std::string deep = "<VTKFile type=\"PolyData\"><PolyData>";
       for (int i = 0; i < 150000; ++i)
         deep += "<a>";
       for (int i = 0; i < 150000; ++i)
         deep += "</a>";
       return deep + "</PolyData></VTKFile>";
     }(),
     "nested more than 100 deep"},
    {"polygon-of-two-points", Vtp(Points + Cells("Polys", "0 1", "2")), "one of its polygons has 2 points, at least 3"},
    {"line-of-one-point", Vtp(Points + Cells("Lines", "0", "1"), R"(NumberOfPoints="3" NumberOfLines="1")"),
     "one of its lines has 1 points, at least 2"},
    {"empty-polygon", Vtp(Points + Cells("Polys", "0 1 2", "0 3"), R"(NumberOfPoints="3" NumberOfPolys="2")"),
     "one of its polygons has 0 points"},
    {"vertex-without-points", Vtp(Points + Cells("Verts", "", "0"), R"(NumberOfPoints="3" NumberOfVerts="1")"),
     "one of its vertices has 0 points, at least 1"},
    {"ascii-strings-too-few",
     Vtp("<PointData><Array type=\"String\" Name=\"s\" format=\"ascii\">97 0 98 0</Array></PointData>" + Points + Triangles),
     "the point data array \"s\" holds 2 strings, 3 are needed"},
    {"ascii-string-without-its-end",
     Vtp("<PointData><Array type=\"String\" Name=\"s\" format=\"ascii\">97 0 98 0 99</Array></PointData>" + Points + Triangles),
     "the point data array \"s\" holds a string without its ending 0"},
    // VTK stores every string the data holds, beyond the array's end
    {"ascii-strings-too-many",
     Vtp("<PointData><Array type=\"String\" Name=\"s\" format=\"ascii\">97 0 98 0 99 0 100 0</Array></PointData>" + Points +
         Triangles),
     "the point data array \"s\" holds 4 strings, 3 are needed"},
    {"zlib-block-size-0",
     Vtp(appendedPoints + Triangles, Triangle, zlibHead, AppendedRaw(Words({1, 0, 36, 20}) + std::string(20, 'x'))),
     "has compressed blocks of 0 bytes"},
    {"two-billion-components",
     Vtp("<PointData>" + Ascii(R"(type="Float32" Name="v" NumberOfComponents="2000000000")", "1 2 3") + "</PointData>" +
         Points + Triangles),
     "has 2000000000 components"},
    {"components-attribute-with-suffix", Vtp(Replaced(Points, "NumberOfComponents", "NumberOfComponentsR") + Triangles),
     "its points have 1 components, 3 are needed"},
    {"unknown-file-type", Vtp(Points + Triangles, Triangle, Replaced(Head, "PolyData", "UnstructuredGrid")),
     "of type \"UnstructuredGrid\", not PolyData"},
    {"unknown-array-type", Vtp(Replaced(Points, "Float32", "Float16") + Triangles), "\"Float16\", which VTK does not know"},
    {"cells-without-offsets", Vtp(Points + "<Polys>" + Ascii(R"(type="Int64" Name="connectivity")", "0 1 2") + "</Polys>"),
     "the Polys of piece 1 have no offsets array"},
    {"appended-without-offset",
     Vtp(Replaced(appendedPoints, R"( offset="0")", "") + Triangles, Triangle, Head, AppendedRaw(Words({36}) + floats)),
     "is appended and has no offset"},
    {"offsets-asking-for-192-GB", Vtp(Points + Cells("Polys", "0 1 2", "24000000000")),
     "\"connectivity\" holds 3 values, 24000000000 are needed"},
    {"more-points-than-values", Vtp(Points + Triangles, R"(NumberOfPoints="1000000000" NumberOfPolys="1")"),
     "holds 9 values, 3000000000 are needed"},
    {"block-beyond-the-compressor",
     Vtp(appendedPoints + Triangles, Triangle, zlibHead, AppendedRaw(Words({1, 65536, 0, 2}) + "xx")),
     "a compressed block of 2 bytes for 65536 bytes"},
    {"more-blocks-than-the-file",
     Vtp(appendedPoints + Triangles, Triangle, zlibHead, AppendedRaw(Words({1ULL << 40, 32768, 36}))),
     "compressed blocks, more than the file can hold"},
    {"arrays-sharing-appended-bytes",
     Vtp(R"(<PointData><DataArray type="Float32" Name="v" format="appended" offset="0"/></PointData>)" + appendedPoints +
           Triangles,
         Triangle, Head, AppendedRaw(Words({36}) + floats)),
     "shares its appended data with"},
    {"uncompressed-header-beyond-the-data", Vtp(appendedPoints + Triangles, Triangle, Head, AppendedRaw(Words({36}) + "x")),
     "runs past the end of the file"},
    {"appended-data-without-underscore",
     Replaced(Vtp(appendedPoints + Triangles, Triangle, Head, AppendedRaw(Words({36}) + floats)), "   _", "   x"),
     "does not begin with \"_\""},
    {"unknown-compressor", Vtp(Points + Triangles, Triangle, Head + R"( compressor="vtkSnappyDataCompressor")"),
     "is not one VTK knows"},
    {"header-type-UInt16", Vtp(Points + Triangles, Triangle, Replaced(Head, "UInt64", "UInt16")),
     "neither UInt32 nor UInt64"},
    {"base64-not-valid",
     Vtp("<Points><DataArray type=\"Float32\" NumberOfComponents=\"3\" format=\"binary\">JAAAAAAAAAAA@" + std::string(47, 'A') + "</DataArray></Points>" +
         Triangles),
     "holds base64 data that is not valid"},
    {"real-offsets", Vtp(Points + Replaced(Triangles, "Int64\" Name=\"offsets", "Float64\" Name=\"offsets")),
     "the offsets array \"offsets\" of the Polys of piece 1 does not hold integers"},
    {"no-number-of-points", Vtp(Points + Triangles, R"(NumberOfPolys="1")"), "piece 1 has no NumberOfPoints"},
    {"negative-binary-offset",
     Vtp(Points + "<Polys>" + Ascii(R"(type="Int64" Name="connectivity")", "0 1 2") +
           R"(<DataArray type="Int64" Name="offsets" format="appended" offset="0"/></Polys>)",
         Triangle, Head, AppendedRaw(Words({8, 1ULL << 63}))),
     "the Polys of piece 1 end at point id -9223372036854775808"},
    {"doctype", Replaced(Vtp(Points + Triangles), "<VTKFile", "<!DOCTYPE VTKFile>\n<VTKFile"),
     "DOCTYPE"},
  };
  // Each case is written to a file of its own name, so every message must name a different path.
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const fs::path file = m_Folder / (std::string(c.name) + ".vtp");
    std::ofstream(file, std::ios::binary) << c.text;
    try
    {
      // The load must throw; reaching the next line means the file was read.
      mitk::IOUtil::Load(file.string());
      ADD_FAILURE() << "read";
    }
    catch (const mitk::Exception &e)
    {
      const std::string text = e.what();
      // The message must name the file's path, followed by the cause.
      EXPECT_NE(text.find("Cannot read " + file.string() + ": "), std::string::npos) << text;
      EXPECT_NE(text.find(c.cause), std::string::npos) << text;
      // the reader's own words, not where in VTK they come from
      EXPECT_EQ(text.find(".cxx"), std::string::npos) << text;
      // No hexadecimal values such as object addresses may appear either.
      EXPECT_EQ(text.find("0x"), std::string::npos) << text;
    }
  }
}
} // namespace SurfaceVtkXmlIOTests
