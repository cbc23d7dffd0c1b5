// Reading and writing tractograms as TrackVis .trk, MRtrix .tck and VTK legacy poly data, checked
// against files built byte by byte here and against nibabel (Debian's python3-nibabel) as an
// independent implementation of the RAS+ conventions.

#include "LargeArrays.h"
#include "TckFile.h"
#include "TrkFile.h"
#include "VtkFiberFile.h"
#include "mitkFilteredFiberBundle.h"

#include <Phantom.h>

#include <mitkException.h>
#include <mitkIOUtil.h>
#include <mitkLog.h>
#include <mitkFileSizeLimit.h>

#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkNiftiImageIOFactory.h>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFieldData.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStringArray.h>
#include <vtkUnsignedCharArray.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <csignal>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{
  namespace fs = std::filesystem;
  using namespace Zelto::Tractogram;

  using Streamline = std::vector<std::array<double, 3>>;

  // A directory of its own for each test, removed afterwards.
  class TractogramFormatsTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
      // The folder name holds the test's name and the process id, so each test of a run has its
      // own folder and concurrent runs do not share one.
      m_Dir = fs::temp_directory_path() /
              ("zelto-tractogram-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
      // A folder left by an earlier process with the same id is cleared first, so no old file can
      // pass for one a test writes.
      fs::remove_all(m_Dir);
      fs::create_directories(m_Dir);
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    // Every file the tests write or read lies in this test's folder.
    std::string PathOf(const std::string &name) const { return (m_Dir / name).string(); }

    fs::path m_Dir;
  };

  // ---------------------------------------------------------------------------------------------
  // Tractograms in memory

  vtkSmartPointer<vtkPolyData> PolyDataOf(const std::vector<Streamline> &streamlines)
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    // Float points are what ExpectCanonical demands of read tractograms, so tractograms built here
    // have the same point type as read ones.
    points->SetDataTypeToFloat();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (const Streamline &s : streamlines)
    {
      // Each streamline becomes one line cell over the points inserted next, so ids run 0, 1, 2,
      // ... across the tractogram. An empty streamline gives a cell of zero points.
      lines->InsertNextCell(static_cast<vtkIdType>(s.size()));
      for (const auto &p : s)
        lines->InsertCellPoint(points->InsertNextPoint(p.data()));
    }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    return polyData;
  }

  std::vector<Streamline> StreamlinesOf(vtkPolyData *polyData)
  {
    std::vector<Streamline> result;
    // Only line cells are read, in cell order, with each point copied as double. Two cells over
    // one point id both receive that point.
    vtkCellArray *lines = polyData->GetLines();
    for (vtkIdType c = 0; c < lines->GetNumberOfCells(); ++c)
    {
      vtkIdType n = 0;
      const vtkIdType *ids = nullptr;
      // GetCellAtId gives the cell's point count and a pointer to its ids.
      lines->GetCellAtId(c, n, ids);
      Streamline s;
      for (vtkIdType k = 0; k < n; ++k)
      {
        std::array<double, 3> p;
        polyData->GetPoint(ids[k], p.data());
        s.push_back(p);
      }
      result.push_back(s);
    }
    return result;
  }

  void ExpectSameStreamlines(const std::vector<Streamline> &expected, const std::vector<Streamline> &actual,
                             double tolerance)
  {
    // A fatal assertion in a helper leaves only the helper. These size checks are what keep the
    // indexing below inside both vectors.
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t s = 0; s < expected.size(); ++s)
    {
      ASSERT_EQ(expected[s].size(), actual[s].size()) << "streamline " << s;
      for (std::size_t k = 0; k < expected[s].size(); ++k)
        for (int i = 0; i < 3; ++i)
          EXPECT_NEAR(expected[s][k][i], actual[s][k][i], tolerance) << "streamline " << s << " point " << k;
    }
  }

  // Our representation: float points, one line per streamline over consecutive point ids.
  void ExpectCanonical(vtkPolyData *polyData)
  {
    ASSERT_NE(polyData->GetPoints(), nullptr);
    EXPECT_EQ(polyData->GetPoints()->GetDataType(), VTK_FLOAT);
    // Every cell must be a line, so vertex or polygon cells fail here.
    EXPECT_EQ(polyData->GetNumberOfCells(), polyData->GetLines()->GetNumberOfCells());
    // next is the id the following point must have. Lines of 4, 1 and 3 points must hold ids 0-3,
    // 4 and 5-7, and next must end at the point count 8. No point may be shared, skipped or left
    // over.
    vtkIdType next = 0;
    vtkCellArray *lines = polyData->GetLines();
    for (vtkIdType c = 0; c < lines->GetNumberOfCells(); ++c)
    {
      vtkIdType n = 0;
      const vtkIdType *ids = nullptr;
      lines->GetCellAtId(c, n, ids);
      for (vtkIdType k = 0; k < n; ++k)
        ASSERT_EQ(ids[k], next++);
    }
    EXPECT_EQ(next, polyData->GetNumberOfPoints());
  }

  // Negating x and y turns RAS into LPS. The same flip turns LPS back into RAS, which later checks
  // use to get RAS from our points.
  std::vector<Streamline> RasToLps(std::vector<Streamline> streamlines)
  {
    for (auto &s : streamlines)
      for (auto &p : s)
      {
        p[0] = -p[0];
        p[1] = -p[1];
      }
    return streamlines;
  }

  vtkSmartPointer<vtkFloatArray> FloatArray(const std::string &name, int components, const std::vector<float> &values)
  {
    auto array = vtkSmartPointer<vtkFloatArray>::New();
    array->SetName(name.c_str());
    array->SetNumberOfComponents(components);
    // The tuple count is values.size() / components, so values must hold whole tuples: 24 values
    // with 3 components give 8 tuples.
    array->SetNumberOfTuples(static_cast<vtkIdType>(values.size()) / components);
    // Values go straight into the array's storage, tuple by tuple, components in order.
    std::copy(values.begin(), values.end(), array->GetPointer(0));
    return array;
  }

  std::vector<float> ValuesOf(vtkDataArray *array)
  {
    std::vector<float> values;
    // Flattens tuple by tuple and converts each component to float, so arrays of any type compare
    // against plain float lists.
    for (vtkIdType t = 0; t < array->GetNumberOfTuples(); ++t)
      for (int c = 0; c < array->GetNumberOfComponents(); ++c)
        values.push_back(static_cast<float>(array->GetComponent(t, c)));
    return values;
  }

  // Three streamlines (4, 1 and 3 points) around negative and positive coordinates, with
  // per-point and per-streamline arrays of one and several components.
  vtkSmartPointer<vtkPolyData> SampleTractogram()
  {
    // 4 + 1 + 3 = 8 points, so each per-point array below has 8 tuples and each per-streamline
    // array has 3.
    auto polyData = PolyDataOf({{{-10.25, 3.5, 7.}, {-9., 4.75, 8.5}, {-7.5, 6., 10.}, {-5., 6.25, 12.}},
                                {{30., -40., -5.5}},
                                {{0.5, 0.25, -0.125}, {1.5, 1.25, 0.875}, {2.5, 2.25, 1.875}}});
    polyData->GetPointData()->AddArray(FloatArray("FA", 1, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}));
    // 24 values, one direction of three components for each of the 8 points.
    polyData->GetPointData()->AddArray(
      FloatArray("direction", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 1, 2, 2, 2, 3, 3, 3}));
    // Unsigned char colours, four components per point, every byte 200. The .trk test uses this as
    // an array that is not float.
    auto colors = vtkSmartPointer<vtkUnsignedCharArray>::New();
    colors->SetName("FIBER_COLORS");
    colors->SetNumberOfComponents(4);
    colors->SetNumberOfTuples(8);
    colors->FillValue(200);
    polyData->GetPointData()->AddArray(colors);
    polyData->GetCellData()->AddArray(FloatArray("weight", 1, {1.5f, -2.f, 0.25f}));
    // Two components per streamline: streamline 1 has the pair (3, 4).
    polyData->GetCellData()->AddArray(FloatArray("pair", 2, {1.f, 2.f, 3.f, 4.f, 5.f, 6.f}));
    return polyData;
  }

  // ---------------------------------------------------------------------------------------------
  // Files built byte by byte

  void WriteFile(const std::string &path, const std::string &bytes)
  {
    // Binary mode keeps newlines and zero bytes as given.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::string ReadFile(const std::string &path)
  {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file. A missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  template <typename T>
  void PutBytes(std::string &buffer, std::size_t offset, T value, bool bigEndian)
  {
    char bytes[sizeof(T)];
    // The value is copied in the host's byte order. bigEndian reverses those bytes, giving
    // big-endian order on a little-endian host, and replace overwrites exactly sizeof(T) bytes at
    // offset.
    std::memcpy(bytes, &value, sizeof(T));
    if (bigEndian)
      std::reverse(bytes, bytes + sizeof(T));
    buffer.replace(offset, sizeof(T), bytes, sizeof(T));
  }

  template <typename T>
  void AppendBytes(std::string &buffer, T value, bool bigEndian)
  {
    // Adds sizeof(T) zero bytes and fills them through PutBytes, so both helpers share the
    // byte-order handling.
    buffer.append(sizeof(T), '\0');
    PutBytes(buffer, buffer.size() - sizeof(T), value, bigEndian);
  }

  // A .trk file of either byte order with every header field under control.
  struct TrkBytes
  {
    bool bigEndian = false;
    // Written at the start of the file. The wrong-magic case changes it.
    std::string idString = "TRACK";
    std::array<std::int16_t, 3> dimensions{{10, 20, 30}};
    std::array<float, 3> voxelSizes{{2.f, 2.f, 2.f}};
    // Written row-major as 16 floats. The default is the identity.
    std::array<float, 16> voxelToRas{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    std::string voxelOrder = "RAS";
    // The counts are written as given, independently of the name lists, so a test can make them
    // disagree. Each name takes a 20-byte slot.
    std::int16_t scalarCount = 0;
    std::vector<std::string> scalarNames;
    std::int16_t propertyCount = 0;
    std::vector<std::string> propertyNames;
    std::int32_t streamlineCount = -1; // -1: the number of streamlines below
    std::int32_t version = 2;
    // Only the field is written. Bytes always builds a 1000-byte header, so any other value makes
    // the header misstate its size.
    std::int32_t headerSize = 1000;
    // Per streamline: its point count and its values (points with scalars, then properties).
    std::vector<std::int32_t> pointCounts;
    // For a well-formed file, values[s] holds pointCounts[s] * (3 + scalarCount) floats and then
    // propertyCount floats. Bytes writes whatever it is given.
    std::vector<std::vector<float>> values;

    std::string Bytes() const
    {
      // Fields left unset stay zero, including unused name slots.
      std::string bytes(1000, '\0');
      bytes.replace(0, idString.size(), idString);
      for (int i = 0; i < 3; ++i)
      {
        PutBytes(bytes, 6 + 2 * i, dimensions[i], bigEndian);
        PutBytes(bytes, 12 + 4 * i, voxelSizes[i], bigEndian);
      }
      PutBytes(bytes, 36, scalarCount, bigEndian);
      // Scalar name slots start at 38. Ten slots of 20 bytes end at 238, where the property count
      // sits, and property name slots start at 240 the same way.
      for (std::size_t i = 0; i < scalarNames.size(); ++i)
        bytes.replace(38 + 20 * i, scalarNames[i].size(), scalarNames[i]);
      PutBytes(bytes, 238, propertyCount, bigEndian);
      for (std::size_t i = 0; i < propertyNames.size(); ++i)
        bytes.replace(240 + 20 * i, propertyNames[i].size(), propertyNames[i]);
      for (int i = 0; i < 16; ++i)
        PutBytes(bytes, 440 + 4 * i, voxelToRas[i], bigEndian);
      bytes.replace(948, voxelOrder.size(), voxelOrder);
      // A negative streamlineCount writes the real number of streamlines. Zero and every other
      // value are written unchanged.
      PutBytes(bytes, 988, streamlineCount < 0 ? static_cast<std::int32_t>(pointCounts.size()) : streamlineCount,
               bigEndian);
      PutBytes(bytes, 992, version, bigEndian);
      PutBytes(bytes, 996, headerSize, bigEndian);
      // After the header, each streamline is its int32 point count followed by its floats, all in
      // the chosen byte order.
      for (std::size_t s = 0; s < pointCounts.size(); ++s)
      {
        AppendBytes(bytes, pointCounts[s], bigEndian);
        for (float v : values[s])
          AppendBytes(bytes, v, bigEndian);
      }
      return bytes;
    }
  };

  // Two streamlines in voxmm with one scalar column "FA" and two property columns ("length" and
  // one left unnamed).
  TrkBytes SampleTrkBytes()
  {
    TrkBytes trk;
    // One scalar makes each point four floats (x, y, z, FA), and two properties add two floats
    // after a streamline's points. Streamline 0 has 2 * 4 + 2 = 10 floats and streamline 1 has 3 *
    // 4 + 2 = 14.
    trk.scalarCount = 1;
    trk.scalarNames = {"FA"};
    trk.propertyCount = 2;
    // Only the first property slot is named, so the second column has no name.
    trk.propertyNames = {"length"};
    trk.pointCounts = {2, 3};
    trk.values = {{1.f, 2.f, 3.f, 0.5f, 5.f, 6.f, 7.f, 0.25f, /*properties*/ 10.f, 11.f},
                  {0.f, 0.f, 0.f, 0.1f, 2.f, 2.f, 2.f, 0.2f, 4.f, 4.f, 4.f, 0.3f, /*properties*/ 20.f, 21.f}};
    return trk;
  }

  std::string TckBytes(const std::string &headerLines, const std::string &data, bool explicitOffset = true)
  {
    std::string header = "mrtrix tracks\n" + headerLines;
    if (explicitOffset)
    {
      // The file line's length is counted with a four-digit placeholder, and %04zu prints four
      // digits for offsets below 10000, so the written line has the counted length. With "count:
      // 2\ndatatype: Float32LE\n" the header is 14 + 9 + 20 = 43 bytes, plus 17 for the file line
      // and END, giving offset 60.
      const std::size_t offset = header.size() + std::string("file: . 0000\nEND\n").size();
      char line[32];
      std::snprintf(line, sizeof(line), "file: . %04zu\n", offset);
      header += line;
    }
    // The data follow END at once. Without explicitOffset there is no file line.
    return header + "END\n" + data;
  }

  template <typename T>
  std::string Triplets(const std::vector<std::array<T, 3>> &triplets, bool bigEndian)
  {
    // Components go out in order with no count or separator, which is how the .tck data section is
    // laid out.
    std::string bytes;
    for (const auto &t : triplets)
      for (T v : t)
        AppendBytes(bytes, v, bigEndian);
    return bytes;
  }

  template <typename T>
  std::vector<std::array<T, 3>> SampleTckTriplets()
  {
    const T nan = std::numeric_limits<T>::quiet_NaN();
    const T inf = std::numeric_limits<T>::infinity();
    // Two streamlines, (1, 2, 3) to (4, 5, 6.5) and then (-1, -2, -3). Each NaN triplet closes
    // one, and the Inf triplet ends the data. Every value is exact in float and double.
    return {{T(1), T(2), T(3)},    {T(4), T(5), T(6.5)}, {nan, nan, nan},
            {T(-1), T(-2), T(-3)}, {nan, nan, nan},      {inf, inf, inf}};
  }

  // The streamlines of SampleTckTriplets in our LPS.
  const std::vector<Streamline> SampleTckLps = {{{-1., -2., 3.}, {-4., -5., 6.5}}, {{1., 2., -3.}}};

  // Collects what is logged while it lives.
  class CollectedLog
  {
  public:
    CollectedLog()
    {
      // The sink captures this, so the object must stay where it is while installed. That is why
      // copying is deleted.
      m_Previous = mitk::SetLogSink([this](const mitk::LogMessage &message) { messages.push_back(message); });
    }
    // Puts back the sink that was replaced, so messages are collected only while the object lives.
    ~CollectedLog() { mitk::SetLogSink(m_Previous); }
    CollectedLog(const CollectedLog &) = delete;
    CollectedLog &operator=(const CollectedLog &) = delete;

    std::vector<mitk::LogMessage> messages;

  private:
    mitk::LogSink m_Previous;
  };

  // Runs `call` and expects an mitk::Exception that names `path`.
  void ExpectErrorNaming(const std::function<void()> &call, const std::string &path)
  {
    try
    {
      // Passes only when call throws an mitk::Exception whose description contains path. Returning
      // normally or throwing another std::exception fails the test.
      call();
      ADD_FAILURE() << "no exception for " << path;
    }
    catch (const mitk::Exception &e)
    {
      EXPECT_NE(std::string(e.GetDescription()).find(path), std::string::npos) << e.GetDescription();
    }
    catch (const std::exception &e)
    {
      ADD_FAILURE() << "not an mitk::Exception for " << path << ": " << e.what();
    }
  }

  // ---------------------------------------------------------------------------------------------
  // nibabel

  const char *Python = "/usr/bin/python3";

  bool NibabelAvailable()
  {
    // The static local probes once per process. The redirect keeps Python's output out of the test
    // log.
    static const bool available =
      std::system((std::string(Python) + " -c \"import nibabel\" > /dev/null 2>&1").c_str()) == 0;
    return available;
  }

  // Runs a Python script and gives back what it printed; fails the test when the script fails.
  std::string RunPython(const std::string &scriptPath, const std::string &script, const std::string &arguments)
  {
    WriteFile(scriptPath, script);
    // 2>&1 sends Python's error output into the returned text, so a traceback shows up in the
    // failure message.
    const std::string command = std::string(Python) + " " + scriptPath + " " + arguments + " 2>&1";
    std::FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
    {
      ADD_FAILURE() << "cannot run " << command;
      return {};
    }
    std::string output;
    char buffer[4096];
    std::size_t n = 0;
    // Reads in 4096-byte chunks until end of file.
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
      output.append(buffer, n);
    // pclose waits for the script to finish. A non-zero status is a non-fatal failure and the
    // output is still returned, so callers' own count checks stop the test.
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return output;
  }

  // Streamlines printed as "x y z" lines, each streamline closed by a line "end", each block of
  // streamlines opened by a line "begin". Lines between a block's last "end" and the next
  // "begin" are ignored.
  std::vector<Streamline> ParseStreamlines(const std::string &text)
  {
    std::vector<Streamline> result;
    std::istringstream in(text);
    std::string line;
    Streamline current;
    // started stays false until the first "begin", so anything printed before it is skipped.
    bool started = false;
    while (std::getline(in, line))
    {
      if (line == "begin")
      {
        started = true;
        current.clear();
        continue;
      }
      if (!started)
        continue;
      if (line == "end")
      {
        result.push_back(current);
        current.clear();
        continue;
      }
      // Any other line after the first "begin" is read as three numbers. A line like "FA 0.1 ..."
      // after an "end" lands in current, but it is dropped, because the next "begin" clears
      // current.
      std::istringstream values(line);
      std::array<double, 3> p;
      values >> p[0] >> p[1] >> p[2];
      current.push_back(p);
    }
    // A streamline not closed by "end" is not returned.
    return result;
  }

  // The Python side shared by the scripts: an anatomy affine with a rotation about z, a flipped x
  // axis and voxel sizes 2 x 2.5 x 3 (axis codes "LAS"), and printing of streamlines.
  const std::string PythonCommon = R"PY(
import sys
import numpy as np
import nibabel as nib
from nibabel.affines import apply_affine
from nibabel.streamlines import Field, Tractogram
from nibabel.streamlines.trk import TrkFile
from nibabel.streamlines.tck import TckFile

angle = np.deg2rad(30.0)
rotation = np.array([[np.cos(angle), -np.sin(angle), 0.0],
                     [np.sin(angle), np.cos(angle), 0.0],
                     [0.0, 0.0, 1.0]]) @ np.diag([-1.0, 1.0, 1.0])
affine = np.eye(4)
affine[:3, :3] = rotation @ np.diag([2.0, 2.5, 3.0])
affine[:3, 3] = [10.0, -20.0, 15.0]
shape = (20, 30, 40)

def anatomy_header(order):
    return {Field.VOXEL_TO_RASMM: affine.astype(np.float32),
            Field.VOXEL_SIZES: np.array([2.0, 2.5, 3.0], dtype=np.float32),
            Field.DIMENSIONS: np.array(shape, dtype=np.int16),
            Field.VOXEL_ORDER: order}

def show(streamlines):
    print("begin")
    for s in streamlines:
        for p in s:
            print("%.9g %.9g %.9g" % tuple(p))
        print("end")
)PY";
} // namespace

// -----------------------------------------------------------------------------------------------
// TrackVis

TEST_F(TractogramFormatsTest, TrkRoundTripKeepsPointsBoundariesScalarsAndProperties)
{
  auto original = SampleTractogram();
  // A streamline without points is not written.
  original->GetLines()->InsertNextCell(0);
  // The cell arrays also get a tuple for the empty fourth cell, so each still has one tuple per
  // cell.
  original->GetCellData()->GetArray("weight")->InsertNextTuple1(9.f);
  original->GetCellData()->GetArray("pair")->InsertNextTuple2(9.f, 9.f);
  const std::string path = PathOf("sample.trk");
  // No reference header is passed, so the writer chooses the default frame checked below.
  WriteTrk(path, original);

  auto read = ReadTrk(path);
  ExpectCanonical(read);
  std::vector<Streamline> expected = StreamlinesOf(original);
  // The empty streamline is dropped from the expected list, since it is not written.
  expected.pop_back();
  ExpectSameStreamlines(expected, StreamlinesOf(read), 1e-4);

  auto *fa = read->GetPointData()->GetArray("FA");
  auto *direction = read->GetPointData()->GetArray("direction");
  ASSERT_NE(fa, nullptr);
  ASSERT_NE(direction, nullptr);
  EXPECT_EQ(fa->GetNumberOfComponents(), 1);
  EXPECT_EQ(direction->GetNumberOfComponents(), 3);
  EXPECT_EQ(ValuesOf(fa), ValuesOf(original->GetPointData()->GetArray("FA")));
  EXPECT_EQ(ValuesOf(direction), ValuesOf(original->GetPointData()->GetArray("direction")));
  EXPECT_EQ(read->GetPointData()->GetArray("FIBER_COLORS"), nullptr); // only float arrays are written

  auto *weight = read->GetCellData()->GetArray("weight");
  auto *pair = read->GetCellData()->GetArray("pair");
  ASSERT_NE(weight, nullptr);
  ASSERT_NE(pair, nullptr);
  // Only the three written streamlines keep their values. The 9s of the empty cell are gone.
  EXPECT_EQ(ValuesOf(weight), (std::vector<float>{1.5f, -2.f, 0.25f}));
  EXPECT_EQ(ValuesOf(pair), (std::vector<float>{1.f, 2.f, 3.f, 4.f, 5.f, 6.f}));

  // The default frame: voxel size 1, "RAS", and every stored voxmm coordinate non-negative.
  const TrkHeader header = ReadTrkHeader(path);
  EXPECT_EQ(header.voxelOrder, "RAS");
  EXPECT_EQ(header.voxelSizes, (std::array<float, 3>{{1.f, 1.f, 1.f}}));
  const std::string bytes = ReadFile(path);
  std::int32_t count = 0;
  std::memcpy(&count, bytes.data() + 988, 4);
  // 3, not 4: the empty streamline is not counted.
  EXPECT_EQ(count, 3);
  // Streamlines start after the 1000-byte header. Each is a 4-byte point count, then per point 3
  // coordinates and 4 scalars (FA and direction's 3), then 3 property floats (weight and pair's
  // 2).
  std::size_t offset = 1000;
  std::array<float, 3> largest{{0.f, 0.f, 0.f}};
  for (int s = 0; s < count; ++s)
  {
    std::int32_t n = 0;
    std::memcpy(&n, bytes.data() + offset, 4);
    offset += 4;
    for (int k = 0; k < n; ++k, offset += 4 * (3 + 4))
      for (int i = 0; i < 3; ++i)
      {
        float v = 0.f;
        std::memcpy(&v, bytes.data() + offset + 4 * i, 4);
        EXPECT_GE(v, 0.f);
        largest[i] = std::max(largest[i], v);
      }
    offset += 4 * 3;
  }
  // The walk ends exactly at the file's end, so the file holds nothing beyond these records.
  EXPECT_EQ(offset, bytes.size());
  for (int i = 0; i < 3; ++i)
    EXPECT_LE(largest[i], static_cast<float>(header.dimensions[i]) * header.voxelSizes[i]) << "axis " << i;
}

TEST_F(TractogramFormatsTest, TrkHeaderComesFromTheReferenceAndSurvivesReadThenWrite)
{
  TrkHeader reference;
  reference.dimensions = {{20, 30, 40}};
  reference.voxelSizes = {{2.f, 2.5f, 3.f}};
  reference.origin = {{1.f, 2.f, 3.f}};
  // A flipped x axis with a rotation about z: axis codes "LAS".
  const double angle = std::acos(-1.) / 6;
  const double c = std::cos(angle), s = std::sin(angle);
  // The columns are the flipped x axis of size 2, the y axis of size 2.5 (both turned about z) and
  // the z axis of size 3. The translation is (10, -20, 15).
  reference.voxelToRas = {
    {{{-2. * c, -2.5 * s, 0., 10.}}, {{-2. * s, 2.5 * c, 0., -20.}}, {{0., 0., 3., 15.}}, {{0., 0., 0., 1.}}}};
  // Each entry is rounded to float precision, as the file holds it, so comparing with a header
  // read back can be exact.
  for (auto &row : reference.voxelToRas)
    for (double &v : row)
      v = static_cast<float>(v);
  reference.voxelOrder = "LAS";

  auto original = SampleTractogram();
  const std::string first = PathOf("first.trk");
  WriteTrk(first, original, &reference);
  // Written with the reference, the file's header must equal it field for field.
  EXPECT_EQ(ReadTrkHeader(first), reference);

  auto read = ReadTrk(first);
  ExpectSameStreamlines(StreamlinesOf(original), StreamlinesOf(read), 1e-4);
  // ReadTrk keeps the header it read on the poly data, where GetTrkHeader finds it again.
  ASSERT_TRUE(GetTrkHeader(read).has_value());
  EXPECT_EQ(*GetTrkHeader(read), reference);

  const std::string second = PathOf("second.trk");
  // Written without a reference, the header kept on the read poly data is used, so read-then-write
  // keeps it.
  WriteTrk(second, read);
  EXPECT_EQ(ReadTrkHeader(second), reference);
  ExpectSameStreamlines(StreamlinesOf(original), StreamlinesOf(ReadTrk(second)), 1e-4);

  // The header travels in the field data, through a VTK file too.
  const std::string throughVtk = PathOf("through.vtk");
  WriteVtkFibers(throughVtk, read);
  auto fromVtk = ReadVtkFibers(throughVtk);
  ASSERT_TRUE(GetTrkHeader(fromVtk).has_value());
  EXPECT_EQ(*GetTrkHeader(fromVtk), reference);
}

TEST_F(TractogramFormatsTest, TrkReadsBothByteOrdersAndCountZeroUntilTheEnd)
{
  // Voxel size 2, identity vox_to_ras, "RAS": ras = voxmm / 2 - 0.5.
  const std::vector<Streamline> expectedLps = {{{0., -0.5, 1.}, {-2., -2.5, 3.}},
                                               {{0.5, 0.5, -0.5}, {-0.5, -0.5, 0.5}, {-1.5, -1.5, 1.5}}};
  struct Case
  {
    const char *name;
    bool bigEndian;
    std::int32_t count;
  };
  // A count of -1 writes the real count 2. A count of 0 written in big-endian order makes the
  // reader go on to the end of the file.
  for (const Case &c : {Case{"little.trk", false, -1}, Case{"big.trk", true, -1}, Case{"big-count-0.trk", true, 0}})
  {
    SCOPED_TRACE(c.name);
    TrkBytes trk = SampleTrkBytes();
    trk.bigEndian = c.bigEndian;
    trk.streamlineCount = c.count;
    const std::string path = PathOf(c.name);
    WriteFile(path, trk.Bytes());

    auto read = ReadTrk(path);
    ExpectCanonical(read);
    // With ras = voxmm / 2 - 0.5, point (1, 2, 3) is RAS (0, 0.5, 1) and LPS (0, -0.5, 1). (0, 0,
    // 0) is RAS (-0.5, -0.5, -0.5) and LPS (0.5, 0.5, -0.5).
    ExpectSameStreamlines(expectedLps, StreamlinesOf(read), 1e-6);
    ASSERT_NE(read->GetPointData()->GetArray("FA"), nullptr);
    // FA is each point's fourth value, in file order: 0.5 and 0.25 from the first streamline, then
    // 0.1, 0.2 and 0.3.
    EXPECT_EQ(ValuesOf(read->GetPointData()->GetArray("FA")), (std::vector<float>{0.5f, 0.25f, 0.1f, 0.2f, 0.3f}));
    ASSERT_NE(read->GetCellData()->GetArray("length"), nullptr);
    // The property column without a name comes back under "properties".
    ASSERT_NE(read->GetCellData()->GetArray("properties"), nullptr);
    EXPECT_EQ(ValuesOf(read->GetCellData()->GetArray("length")), (std::vector<float>{10.f, 20.f}));
    EXPECT_EQ(ValuesOf(read->GetCellData()->GetArray("properties")), (std::vector<float>{11.f, 21.f}));
    const TrkHeader header = ReadTrkHeader(path);
    EXPECT_EQ(header.dimensions, (std::array<int, 3>{{10, 20, 30}}));
    EXPECT_EQ(header.voxelSizes, (std::array<float, 3>{{2.f, 2.f, 2.f}}));
  }
}

TEST_F(TractogramFormatsTest, TrkColumnCountsInNamesAndVersionOneDefaults)
{
  // "dir\0" "3" stands for three scalar columns, as nibabel writes it; a version 1 file has no
  // vox_to_ras (the identity is used) and an empty voxel order means "LPS".
  TrkBytes trk;
  trk.version = 1;
  trk.voxelSizes = {{1.f, 1.f, 1.f}};
  // An all-zero matrix, which the version 1 file must not be read by.
  trk.voxelToRas = {};
  trk.voxelOrder = "";
  trk.dimensions = {{10, 10, 10}};
  // Four scalar columns, dir (3) and FA (1), so each point is 3 + 4 = 7 floats.
  trk.scalarCount = 4;
  trk.scalarNames = {std::string("dir") + '\0' + "3", "FA"};
  // The count may also be a single byte.
  trk.propertyCount = 2;
  // A NUL then byte 2: pair takes both property columns, leaving none unnamed.
  trk.propertyNames = {std::string("pair") + '\0' + '\x02'};
  trk.pointCounts = {1};
  // voxmm (3.5, 4.5, 5.5), dir (1, 2, 3), FA 0.7, then properties 8 and 9. With voxel size 1,
  // voxmm - 0.5 gives voxel (3, 4, 5).
  trk.values = {{3.5f, 4.5f, 5.5f, 1.f, 2.f, 3.f, 0.7f, /*properties*/ 8.f, 9.f}};
  const std::string path = PathOf("v1.trk");
  WriteFile(path, trk.Bytes());

  auto read = ReadTrk(path);
  // LPS voxel order against the identity's RAS: x and y flip about the volume's centre (index
  // 4.5), so voxel (3, 4, 5) is RAS (6, 5, 5) and LPS (-6, -5, 5).
  ExpectSameStreamlines({{{-6., -5., 5.}}}, StreamlinesOf(read), 1e-6);
  auto *dir = read->GetPointData()->GetArray("dir");
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(dir->GetNumberOfComponents(), 3);
  EXPECT_EQ(ValuesOf(dir), (std::vector<float>{1.f, 2.f, 3.f}));
  ASSERT_NE(read->GetPointData()->GetArray("FA"), nullptr);
  EXPECT_EQ(ValuesOf(read->GetPointData()->GetArray("FA")), (std::vector<float>{0.7f}));
  auto *pair = read->GetCellData()->GetArray("pair");
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(ValuesOf(pair), (std::vector<float>{8.f, 9.f}));
  // Both property columns went into pair, so no "properties" array is made.
  EXPECT_EQ(read->GetCellData()->GetNumberOfArrays(), 1);
  EXPECT_EQ(ReadTrkHeader(path).voxelOrder, "LPS");
}

TEST_F(TractogramFormatsTest, MalformedTrkFilesThrowNamingTheFile)
{
  struct Case
  {
    const char *name;
    std::function<void(TrkBytes &)> change;
    std::size_t cutBytes;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The sample's streamlines take 44 and 60 bytes after the header. A count of 3 asks for one more
  // than there is, and a count of 1 leaves the second as trailing bytes. Cutting 4 bytes removes
  // the last property. With a count of 0 the file is read to its end, and cutting 58 of the last
  // 60 bytes leaves 2 bytes of its point count.
  const std::vector<Case> cases = {
    {"wrong-magic", [](TrkBytes &t) { t.idString = "TRICK"; }, 0},
    {"bad-hdr-size", [](TrkBytes &t) { t.headerSize = 999; }, 0},
    {"bad-hdr-size-big-endian",
     [](TrkBytes &t)
     {
       // The mis-sized header again, this time in big-endian order.
       t.bigEndian = true;
       t.headerSize = 1001;
     },
     0},
    {"count-larger-than-data", [](TrkBytes &t) { t.streamlineCount = 3; }, 0},
    {"huge-count", [](TrkBytes &t) { t.streamlineCount = std::numeric_limits<std::int32_t>::max(); }, 0},
    {"data-after-count", [](TrkBytes &t) { t.streamlineCount = 1; }, 0},
    {"truncated-last-streamline", [](TrkBytes &) {}, 4},
    {"truncated-inside-point-count", [](TrkBytes &t) { t.streamlineCount = 0; }, 4 * 14 + 2},
    {"shorter-than-header",
     [](TrkBytes &t)
     {
       // With no streamlines the file is the bare 1000-byte header, and cutting 500 leaves half of
       // it.
       t.pointCounts.clear();
       t.values.clear();
     },
     500},
    {"negative-point-count", [](TrkBytes &t) { t.pointCounts[1] = -3; }, 0},
    {"absurd-point-count", [](TrkBytes &t) { t.pointCounts[0] = std::numeric_limits<std::int32_t>::max(); }, 0},
    {"nan-voxel-size", [nan](TrkBytes &t) { t.voxelSizes[1] = nan; }, 0},
    {"zero-voxel-size", [](TrkBytes &t) { t.voxelSizes[2] = 0.f; }, 0},
    {"negative-voxel-size", [](TrkBytes &t) { t.voxelSizes[0] = -1.f; }, 0},
    {"unknown-version", [](TrkBytes &t) { t.version = 7; }, 0},
    {"bad-voxel-order", [](TrkBytes &t) { t.voxelOrder = "RRS"; }, 0},
    {"singular-vox-to-ras",
     [](TrkBytes &t) {
       // The third row is all zero, so the matrix has no inverse.
       t.voxelToRas = {{1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
     },
     0},
    {"negative-scalar-count", [](TrkBytes &t) { t.scalarCount = -1; }, 0},
    {"names-beyond-scalar-count", [](TrkBytes &t) { t.scalarNames = {std::string("FA") + '\0' + "2"}; }, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    TrkBytes trk = SampleTrkBytes();
    c.change(trk);
    std::string bytes = trk.Bytes();
    // Each case's cutBytes are removed from the end after building.
    bytes.resize(bytes.size() - c.cutBytes);
    const std::string path = PathOf(std::string(c.name) + ".trk");
    WriteFile(path, bytes);
    ExpectErrorNaming([&] { ReadTrk(path); }, path);
  }
  // A file that does not exist is reported by name from both ReadTrk and ReadTrkHeader.
  ExpectErrorNaming([&] { ReadTrk(PathOf("missing.trk")); }, PathOf("missing.trk"));
  ExpectErrorNaming([&] { ReadTrkHeader(PathOf("missing.trk")); }, PathOf("missing.trk"));
}

// -----------------------------------------------------------------------------------------------
// MRtrix

TEST_F(TractogramFormatsTest, TckRoundTripAndLayout)
{
  auto original = SampleTractogram();
  original->GetLines()->InsertNextCell(0); // not written
  const std::string path = PathOf("sample.tck");
  WriteTck(path, original);

  auto read = ReadTck(path);
  ExpectCanonical(read);
  std::vector<Streamline> expected = StreamlinesOf(original);
  expected.pop_back();
  ExpectSameStreamlines(expected, StreamlinesOf(read), 1e-5);

  // Header, padded offset, RAS data with delimiters and the end marker.
  const std::string bytes = ReadFile(path);
  ASSERT_EQ(bytes.rfind("mrtrix tracks\n", 0), 0u);
  EXPECT_NE(bytes.find("\ndatatype: Float32LE\n"), std::string::npos);
  // The count is written padded to ten digits.
  EXPECT_NE(bytes.find("\ncount: 0000000003\n"), std::string::npos);
  const std::size_t fileLine = bytes.find("\nfile: . ");
  const std::size_t end = bytes.find("\nEND\n");
  ASSERT_NE(fileLine, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // "\nfile: . " is 9 characters, so stoul starts at the number.
  const std::size_t offset = std::stoul(bytes.substr(fileLine + 9));
  // end + 5 is the first byte after "\nEND\n", so the data cannot start inside the header.
  EXPECT_GE(offset, end + 5);
  // The data offset is a multiple of 4.
  EXPECT_EQ(offset % 4, 0u);
  // 8 points, 3 delimiters, one end marker.
  ASSERT_EQ(bytes.size(), offset + 12 * (8 + 3 + 1));
  // The first stored point is LPS (-10.25, 3.5, 7) written as RAS.
  float first[3];
  std::memcpy(first, bytes.data() + offset, 12);
  EXPECT_FLOAT_EQ(first[0], 10.25f); // LPS x -10.25 is RAS 10.25
  EXPECT_FLOAT_EQ(first[1], -3.5f);
  EXPECT_FLOAT_EQ(first[2], 7.f);
  float last[3];
  std::memcpy(last, bytes.data() + bytes.size() - 12, 12);
  // The last 12 bytes are the Inf end marker.
  EXPECT_TRUE(std::isinf(last[0]) && std::isinf(last[1]) && std::isinf(last[2]));
}

TEST_F(TractogramFormatsTest, TckReadsEveryDatatype)
{
  struct Case
  {
    const char *datatype;
    std::string data;
  };
  const std::vector<Case> cases = {
    {"Float32LE", Triplets(SampleTckTriplets<float>(), false)},
    {"Float32BE", Triplets(SampleTckTriplets<float>(), true)},
    {"Float64LE", Triplets(SampleTckTriplets<double>(), false)},
    {"Float64BE", Triplets(SampleTckTriplets<double>(), true)},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.datatype);
    const std::string path = PathOf(std::string(c.datatype) + ".tck");
    WriteFile(path, TckBytes(std::string("count: 2\ndatatype: ") + c.datatype + "\n", c.data));
    auto read = ReadTck(path);
    ExpectCanonical(read);
    // Tolerance 0: every sample value is exact in both widths, and turning RAS into LPS only
    // negates.
    ExpectSameStreamlines(SampleTckLps, StreamlinesOf(read), 0.);
  }
  // Without "file" the data follow END; without "count" any number of streamlines is fine.
  const std::string path = PathOf("no-file-entry.tck");
  // Without the file line, the offset must come from where END stops.
  WriteFile(path, TckBytes("datatype: Float32LE\n", Triplets(SampleTckTriplets<float>(), false), false));
  ExpectSameStreamlines(SampleTckLps, StreamlinesOf(ReadTck(path)), 0.);
}

TEST_F(TractogramFormatsTest, MalformedTckFilesThrowNamingTheFile)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::string good = Triplets(SampleTckTriplets<float>(), false);
  // "no-end" has a file line but no END. "truncated" cuts the 12-byte end marker and 2 bytes of
  // the last NaN triplet. The count-5 case loses exactly the end marker. "offset-inside-header"
  // points into "mrtrix tracks". "other-data-file" names a data file other than ".".
  const std::vector<std::pair<const char *, std::string>> cases = {
    {"wrong-magic", "mrtrix track\ndatatype: Float32LE\nEND\n" + good},
    {"no-end", "mrtrix tracks\ndatatype: Float32LE\nfile: . 60\n" + good},
    {"unknown-datatype", TckBytes("datatype: Int16LE\n", good)},
    {"truncated", TckBytes("datatype: Float32LE\n", good.substr(0, good.size() - 14))},
    {"truncated-before-end-marker-with-count",
     TckBytes("count: 5\ndatatype: Float32LE\n", good.substr(0, good.size() - 12))},
    {"no-delimiter-before-end-marker",
     TckBytes("datatype: Float32LE\n", Triplets<float>({{1, 2, 3}, {inf, inf, inf}}, false))},
    {"one-nan-in-a-triplet",
     TckBytes("datatype: Float32LE\n", Triplets<float>({{1, nan, 3}, {nan, nan, nan}, {inf, inf, inf}}, false))},
    {"offset-past-end", "mrtrix tracks\ndatatype: Float32LE\nfile: . 100000\nEND\n" + good},
    {"offset-inside-header", "mrtrix tracks\ndatatype: Float32LE\nfile: . 5\nEND\n" + good},
    {"other-data-file", "mrtrix tracks\ndatatype: Float32LE\nfile: data.bin 0\nEND\n"},
    {"bad-count", TckBytes("count: many\ndatatype: Float32LE\n", good)},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.first);
    const std::string path = PathOf(std::string(c.first) + ".tck");
    WriteFile(path, c.second);
    ExpectErrorNaming([&] { ReadTck(path); }, path);
  }
  // A NaN coordinate cannot be written to .tck, where NaN triplets close streamlines, and the
  // failure must name the target.
  auto withNan = PolyDataOf({{{1., 2., 3.}, {nan, 0., 0.}}});
  ExpectErrorNaming([&] { WriteTck(PathOf("nan.tck"), withNan); }, PathOf("nan.tck"));
}

TEST_F(TractogramFormatsTest, TckCountThatDisagreesWithCompleteDataIsWarnedAboutAndTheDataRead)
{
  // A tool that appends streamlines without updating "count" leaves such files; what lies before
  // the end marker is the tractogram, as nibabel reads it.
  for (const char *count : {"1", "2", "5"})
  {
    SCOPED_TRACE(count);
    const std::string path = PathOf(std::string("count-") + count + ".tck");
    WriteFile(path, TckBytes(std::string("count: ") + count + "\ndatatype: Float32LE\n",
                             Triplets(SampleTckTriplets<float>(), false)));
    // A new log on each pass starts with no messages.
    CollectedLog log;
    ExpectSameStreamlines(SampleTckLps, StreamlinesOf(ReadTck(path)), 0.);
    // The data hold two streamlines, so only a count of 2 agrees and goes without a warning.
    const bool agrees = std::string(count) == "2";
    ASSERT_EQ(log.messages.size(), agrees ? 0u : 1u);
    if (!agrees)
    {
      EXPECT_EQ(log.messages[0].level, mitk::LogLevel::Warn);
      EXPECT_NE(log.messages[0].text.find(path), std::string::npos) << log.messages[0].text;
      // The warning names the file and the count it declares.
      EXPECT_NE(log.messages[0].text.find(std::string("counts ") + count), std::string::npos) << log.messages[0].text;
    }
  }
}

// -----------------------------------------------------------------------------------------------
// VTK poly data

TEST_F(TractogramFormatsTest, VtkRoundTripKeepsEveryArrayInBinary)
{
  auto original = SampleTractogram();
  auto note = vtkSmartPointer<vtkStringArray>::New();
  note->SetName("note");
  note->InsertNextValue("made by the test");
  // A string array in field data, which must survive the VTK file too.
  original->GetFieldData()->AddArray(note);
  const std::string path = PathOf("sample.fib");
  WriteVtkFibers(path, original);
  // The file is written in binary.
  EXPECT_NE(ReadFile(path).find("\nBINARY\n"), std::string::npos);

  auto read = ReadVtkFibers(path);
  ExpectCanonical(read);
  // Exact: the binary file keeps float points as they are.
  ExpectSameStreamlines(StreamlinesOf(original), StreamlinesOf(read), 0.);
  for (const char *name : {"FA", "direction", "FIBER_COLORS"})
  {
    SCOPED_TRACE(name);
    auto *array = read->GetPointData()->GetArray(name);
    ASSERT_NE(array, nullptr);
    // Data types are kept, so the colours stay unsigned char.
    EXPECT_EQ(array->GetDataType(), original->GetPointData()->GetArray(name)->GetDataType());
    EXPECT_EQ(ValuesOf(array), ValuesOf(original->GetPointData()->GetArray(name)));
  }
  for (const char *name : {"weight", "pair"})
  {
    SCOPED_TRACE(name);
    auto *array = read->GetCellData()->GetArray(name);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(ValuesOf(array), ValuesOf(original->GetCellData()->GetArray(name)));
  }
  auto *readNote = vtkStringArray::SafeDownCast(read->GetFieldData()->GetAbstractArray("note"));
  ASSERT_NE(readNote, nullptr);
  EXPECT_EQ(readNote->GetValue(0), "made by the test");
}

TEST_F(TractogramFormatsTest, VtkLinesOverSharedPointsBecomeContiguous)
{
  // Double points; the second line runs backwards over points of the first; a vertex cell first.
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  // Point i is (i, 10i, -i).
  for (int i = 0; i < 4; ++i)
    points->InsertNextPoint(i, 10. * i, -i);
  auto verts = vtkSmartPointer<vtkCellArray>::New();
  verts->InsertNextCell(1);
  verts->InsertCellPoint(3);
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType first[] = {0, 1, 2};
  // The second line runs backwards over points 2 and 1 of the first line.
  const vtkIdType second[] = {3, 2, 1};
  lines->InsertNextCell(3, first);
  lines->InsertNextCell(3, second);
  auto polyData = vtkSmartPointer<vtkPolyData>::New();
  polyData->SetPoints(points);
  polyData->SetVerts(verts);
  polyData->SetLines(lines);
  polyData->GetPointData()->AddArray(FloatArray("index", 1, {0.f, 1.f, 2.f, 3.f}));
  polyData->GetCellData()->AddArray(FloatArray("id", 1, {-1.f, 7.f, 8.f})); // vertex, then lines
  const std::string path = PathOf("shared.vtk");
  WriteVtkFibers(path, polyData);

  auto read = ReadVtkFibers(path);
  // Read back, each line owns its points, so the 4 shared points become 6.
  ExpectCanonical(read);
  ExpectSameStreamlines(
    {{{0., 0., 0.}, {1., 10., -1.}, {2., 20., -2.}}, {{3., 30., -3.}, {2., 20., -2.}, {1., 10., -1.}}},
    StreamlinesOf(read), 0.);
  ASSERT_NE(read->GetPointData()->GetArray("index"), nullptr);
  // Point data follow their points, so the second line's values are 3, 2 and 1.
  EXPECT_EQ(ValuesOf(read->GetPointData()->GetArray("index")), (std::vector<float>{0.f, 1.f, 2.f, 3.f, 2.f, 1.f}));
  ASSERT_NE(read->GetCellData()->GetArray("id"), nullptr);
  // The vertex's -1 goes with the vertex, leaving one value per line.
  EXPECT_EQ(ValuesOf(read->GetCellData()->GetArray("id")), (std::vector<float>{7.f, 8.f}));
}

TEST_F(TractogramFormatsTest, MalformedVtkFilesThrowNamingTheFile)
{
  const std::string header = "# vtk DataFile Version 4.2\nfibers\nASCII\n";
  // A binary file from our writer, cut in half for the last case.
  std::string binary = [&]
  {
    const std::string path = PathOf("good.vtk");
    WriteVtkFibers(path, SampleTractogram());
    return ReadFile(path);
  }();
  const std::vector<std::pair<const char *, std::string>> cases = {
    {"cell-past-points", header + "DATASET POLYDATA\nPOINTS 2 float\n0 0 0 1 1 1\nLINES 1 4\n3 0 1 5\n"},
    {"negative-point-id", header + "DATASET POLYDATA\nPOINTS 2 float\n0 0 0 1 1 1\nLINES 1 3\n2 0 -1\n"},
    {"not-poly-data",
     header + "DATASET UNSTRUCTURED_GRID\nPOINTS 2 float\n0 0 0 1 1 1\nCELLS 1 3\n2 0 1\nCELL_TYPES 1\n3\n"},
    {"not-vtk", "this is not a VTK file\n"},
    {"truncated-binary", binary.substr(0, binary.size() / 2)},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.first);
    const std::string path = PathOf(std::string(c.first) + ".vtk");
    WriteFile(path, c.second);
    ExpectErrorNaming([&] { ReadVtkFibers(path); }, path);
  }
  // Writing into a folder that does not exist must fail naming the target.
  ExpectErrorNaming([&] { WriteVtkFibers(PathOf("no/such/dir/out.vtk"), SampleTractogram()); },
                    PathOf("no/such/dir/out.vtk"));
}

TEST_F(TractogramFormatsTest, BinaryBlocksVtkWouldMisreadAreRefused)
{
  // VTK's reader dereferences a null field data when it fails to read a FIELD block at the
  // dataset level, and trusts the counts of a cell block it reaches out of step; what it would
  // misread must be refused before it reads.
  const auto file = [](const std::string &beforePoints, const std::string &afterPoints)
  {
    // Numbers in the binary blocks are big-endian, the byte order of legacy binary VTK files.
    std::string bytes = "# vtk DataFile Version 4.2\nfibers\nBINARY\nDATASET POLYDATA\n" + beforePoints;
    bytes += "POINTS 2 float\n";
    for (float v : {0.f, 0.f, 0.f, 1.f, 2.f, 3.f})
      AppendBytes(bytes, v, true);
    // A newline closes the points' binary block before the next keyword.
    bytes += "\n" + afterPoints + "LINES 1 3\n";
    for (std::int32_t v : {2, 0, 1})
      AppendBytes(bytes, v, true);
    return bytes + "\n";
  };
  const auto floatArray = [](const std::string &header)
  {
    // The array's header line, then two big-endian floats.
    std::string bytes = header + "\n";
    AppendBytes(bytes, 1.5f, true);
    AppendBytes(bytes, -2.f, true);
    return bytes + "\n";
  };
  const std::string longest(255, 'n');

  // What VTK writes: no array, a name of the longest word VTK reads, metadata after the points.
  const std::string goodPath = PathOf("good.vtk");
  // Two field arrays: a NULL_ARRAY and a float array named by a 255-character word. Metadata
  // follow the points.
  WriteFile(goodPath, file("FIELD FieldData 2\nNULL_ARRAY\n" + floatArray(longest + " 1 2 float"),
                           "METADATA\nCOMPONENT_NAMES\nx\ny\nz\nINFORMATION 1\n"
                           "NAME L2_NORM_RANGE LOCATION vtkDataArray\nDATA 2 0 3.74166\n\n"));
  auto read = ReadVtkFibers(goodPath);
  ExpectSameStreamlines({{{0., 0., 0.}, {1., 2., 3.}}}, StreamlinesOf(read), 0.);
  ASSERT_NE(read->GetFieldData()->GetArray(longest.c_str()), nullptr);
  EXPECT_EQ(ValuesOf(read->GetFieldData()->GetArray(longest.c_str())), (std::vector<float>{1.5f, -2.f}));

  // A cell block VTK would take for the lines: one cell of far more points than the block holds.
  std::string hiddenLines = "LINES 1 5\n";
  // Claims one cell of 100000000 points, with only 4 ids after it.
  for (std::int32_t v : {100000000, 0, 1, 0, 1})
    AppendBytes(hiddenLines, v, true);
  hiddenLines += "\n";

  const std::vector<std::pair<const char *, std::string>> cases = {
    // VTK reads words of at most 255 characters and takes the rest of a longer one as the next word
    {"long-field-name", file("FIELD " + std::string(256, 'f') + " 1\n" + floatArray("a 1 2 float"), "")},
    {"long-array-name", file("FIELD FieldData 1\n" + floatArray(std::string(256, 'a') + " 1 2 float"), "")},
    // only "NULL_ARRAY" itself stands for no array
    {"null-array-lower-case", file("FIELD FieldData 1\nnull_array\n", "")},
    // VTK takes a line after an array that starts with "metadata" for the start of its metadata
    {"array-named-like-metadata",
     file("FIELD FieldData 2\n" + floatArray("a 1 2 float") + floatArray("metadata_b 1 2 float"), "")},
    // VTK ends metadata at a line that starts with a NUL byte and reads the lines hidden after it
    {"metadata-ended-by-a-nul", file("", "METADATA\n" + std::string(1, '\0') + "\n" + hiddenLines + "\n")},
    // ... and reads on after a line of spaces
    {"metadata-not-ended-by-spaces", file("", "METADATA\n   \n")},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.first);
    const std::string path = PathOf(std::string(c.first) + ".vtk");
    WriteFile(path, c.second);
    ExpectErrorNaming([&] { ReadVtkFibers(path); }, path);
  }
}

TEST_F(TractogramFormatsTest, CoordinatesThatAreNotFiniteAreKeptWhereTheFormatHoldsThem)
{
  // TrackVis and binary VTK files hold any float, as nibabel reads them; MRtrix files use NaN
  // and Inf triplets as delimiters, so such a point cannot be written there.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  TrkBytes trk;
  // One streamline of 3 points and no scalars, so 9 floats.
  trk.pointCounts = {3};
  trk.values = {{nan, 4.f, 4.f, 2.f, 2.f, 2.f, 6.f, 6.f, 6.f}};
  const std::string path = PathOf("nan.trk");
  WriteFile(path, trk.Bytes());

  // voxel size 2 and an identity vox_to_ras: ras = voxmm / 2 - 0.5; the NaN spreads over its
  // point through the affine, as in nibabel
  const auto check = [](vtkPolyData *polyData, const std::string &what)
  {
    SCOPED_TRACE(what);
    const std::vector<Streamline> read = StreamlinesOf(polyData);
    ASSERT_EQ(read.size(), 1u);
    ASSERT_EQ(read[0].size(), 3u);
    for (int i = 0; i < 3; ++i)
      EXPECT_TRUE(std::isnan(read[0][0][i])) << i;
    // With ras = voxmm / 2 - 0.5, (2, 2, 2) is RAS (0.5, 0.5, 0.5) and LPS (-0.5, -0.5, 0.5). (6,
    // 6, 6) is LPS (-2.5, -2.5, 2.5).
    EXPECT_EQ(read[0][1], (std::array<double, 3>{{-0.5, -0.5, 0.5}}));
    EXPECT_EQ(read[0][2], (std::array<double, 3>{{-2.5, -2.5, 2.5}}));
  };
  auto read = ReadTrk(path);
  check(read, "read");
  // Written again as .trk, the NaN point must survive unchanged.
  WriteTrk(PathOf("again.trk"), read);
  check(ReadTrk(PathOf("again.trk")), "written again as .trk");
  WriteVtkFibers(PathOf("again.vtk"), read);
  check(ReadVtkFibers(PathOf("again.vtk")), "written as .vtk");
  // the default frame comes from the finite points, whichever comes first
  auto withoutHeader = PolyDataOf(StreamlinesOf(read));
  WriteTrk(PathOf("default-frame.trk"), withoutHeader);
  const TrkHeader frame = ReadTrkHeader(PathOf("default-frame.trk"));
  // The default frame is sized from the finite points only.
  EXPECT_EQ(frame.dimensions, (std::array<int, 3>{{3, 3, 3}}));
  check(ReadTrk(PathOf("default-frame.trk")), "written in the default frame");
  // The same point cannot go to .tck.
  ExpectErrorNaming([&] { WriteTck(PathOf("nan.tck"), read); }, PathOf("nan.tck"));
}

TEST_F(TractogramFormatsTest, EmptyTractogramsRoundTripInEveryFormat)
{
  struct Format
  {
    const char *file;
    std::function<void(const std::string &, vtkPolyData *)> write;
    std::function<vtkSmartPointer<vtkPolyData>(const std::string &)> read;
  };
  const std::vector<Format> formats = {
    {"empty.trk", [](const std::string &p, vtkPolyData *d) { WriteTrk(p, d); }, ReadTrk},
    {"empty.tck", [](const std::string &p, vtkPolyData *d) { WriteTck(p, d); }, ReadTck},
    {"empty.vtk", [](const std::string &p, vtkPolyData *d) { WriteVtkFibers(p, d); }, ReadVtkFibers},
  };
  for (const Format &format : formats)
  {
    SCOPED_TRACE(format.file);
    const std::string path = PathOf(format.file);
    // The poly data has no points and no lines at all.
    format.write(path, vtkSmartPointer<vtkPolyData>::New());
    auto read = format.read(path);
    // Each reader must return a tractogram, not null, for an empty file.
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetNumberOfLines(), 0);
    EXPECT_EQ(read->GetNumberOfPoints(), 0);
  }
}

// -----------------------------------------------------------------------------------------------
// nibabel as the independent check

TEST_F(TractogramFormatsTest, FilesWrittenByNibabelReadWithTheSamePointsAndLineUpWithTheAnatomy)
{
  if (!NibabelAvailable())
    GTEST_SKIP() << "nibabel is not available to " << Python;

  // Voxel order "LAS" matches the affine; the others make nibabel (and us) reorder and flip.
  const std::string script = PythonCommon + R"PY(
out = sys.argv[1]
voxels = np.array([[2, 3, 4], [5, 3, 4], [5, 7, 4], [5, 7, 9], [19, 29, 39]], dtype=float)
image = nib.Nifti1Image(np.zeros(shape, dtype=np.float32), affine)
image.set_qform(affine, code=1)
image.set_sform(affine, code=1)
nib.save(image, out + "/anatomy.nii")
streamlines = [apply_affine(affine, voxels),
               np.array([[0.5, -1.25, 3.0], [12.5, -30.75, 40.0]]),
               np.array([[-7.0, 8.0, 9.5]])]
for order in ["LAS", "RAS", "ASL"]:
    path = out + "/nib-" + order + ".trk"
    TrkFile(Tractogram(streamlines, affine_to_rasmm=np.eye(4)), anatomy_header(order)).save(path)
    show(nib.streamlines.load(path).streamlines)
TckFile(Tractogram(streamlines, affine_to_rasmm=np.eye(4))).save(out + "/nib.tck")
show(nib.streamlines.load(out + "/nib.tck").streamlines)
)PY";
  // The script writes its files into this test's folder and prints what nibabel reads back.
  const std::string output = RunPython(PathOf("write.py"), script, m_Dir.string());

  // Four blocks of three streamlines: the .trk files, then the .tck.
  const std::vector<Streamline> all = ParseStreamlines(output);
  // Four blocks of three streamlines.
  ASSERT_EQ(all.size(), 12u) << output;
  const std::vector<std::string> files = {"nib-LAS.trk", "nib-RAS.trk", "nib-ASL.trk", "nib.tck"};
  for (std::size_t f = 0; f < files.size(); ++f)
  {
    SCOPED_TRACE(files[f]);
    // Block f is streamlines 3f to 3f + 2 of the output.
    const std::vector<Streamline> nibabelRas(all.begin() + 3 * f, all.begin() + 3 * f + 3);
    const std::string path = PathOf(files[f]);
    auto read = f < 3 ? ReadTrk(path) : ReadTck(path);
    ExpectCanonical(read);
    // nibabel's RAS, flipped to LPS, must match our reading to 1e-4.
    ExpectSameStreamlines(RasToLps(nibabelRas), StreamlinesOf(read), 1e-4);
  }

  // The first streamline runs through voxel centres of the anatomy; read through ITK, its LPS
  // points fall on exactly those voxels.
  itk::NiftiImageIOFactory::RegisterOneFactory();
  using ImageType = itk::Image<float, 3>;
  auto reader = itk::ImageFileReader<ImageType>::New();
  reader->SetFileName(PathOf("anatomy.nii"));
  reader->Update();
  ImageType::Pointer anatomy = reader->GetOutput();
  // The voxels the script put the first streamline through. (19, 29, 39) is the last voxel of
  // shape (20, 30, 40).
  const std::vector<std::array<long, 3>> voxels = {{{2, 3, 4}}, {{5, 3, 4}}, {{5, 7, 4}}, {{5, 7, 9}}, {{19, 29, 39}}};
  for (const char *file : {"nib-LAS.trk", "nib-ASL.trk", "nib.tck"})
  {
    SCOPED_TRACE(file);
    const std::string path = PathOf(file);
    const Streamline streamline =
      StreamlinesOf(std::string(file).find(".trk") != std::string::npos ? ReadTrk(path) : ReadTck(path))[0];
    ASSERT_EQ(streamline.size(), voxels.size());
    for (std::size_t k = 0; k < voxels.size(); ++k)
    {
      ImageType::PointType point;
      for (int i = 0; i < 3; ++i)
        point[i] = streamline[k][i];
      ImageType::IndexType index;
      // The transform returns false for a point outside the image.
      ASSERT_TRUE(anatomy->TransformPhysicalPointToIndex(point, index));
      itk::ContinuousIndex<double, 3> continuous;
      anatomy->TransformPhysicalPointToContinuousIndex(point, continuous);
      for (int i = 0; i < 3; ++i)
      {
        EXPECT_EQ(index[i], voxels[k][i]) << "point " << k;
        // A continuous index within 1e-3 of the voxel shows the point lies on its centre, not
        // merely inside it.
        EXPECT_NEAR(continuous[i], static_cast<double>(voxels[k][i]), 1e-3) << "point " << k;
      }
    }
  }
}

TEST_F(TractogramFormatsTest, FilesWeWriteReadInNibabelWithTheSamePoints)
{
  if (!NibabelAvailable())
    GTEST_SKIP() << "nibabel is not available to " << Python;

  // A reference anatomy header as nibabel writes it, for our writer to use.
  const std::string makeReference = PythonCommon + R"PY(
TrkFile(Tractogram([], affine_to_rasmm=np.eye(4)), anatomy_header("LAS")).save(sys.argv[1] + "/reference.trk")
)PY";
  // A .trk file without streamlines, only to get nibabel's header.
  RunPython(PathOf("reference.py"), makeReference, m_Dir.string());
  const TrkHeader reference = ReadTrkHeader(PathOf("reference.trk"));
  EXPECT_EQ(reference.voxelOrder, "LAS");
  EXPECT_EQ(reference.dimensions, (std::array<int, 3>{{20, 30, 40}}));

  auto tractogram = SampleTractogram();
  WriteTrk(PathOf("ours-default.trk"), tractogram);
  WriteTrk(PathOf("ours-reference.trk"), tractogram, &reference);
  // The same anatomy with voxel order "ASL", so our writer must reorder and flip.
  TrkHeader reordered = reference;
  reordered.voxelOrder = "ASL";
  WriteTrk(PathOf("ours-reordered.trk"), tractogram, &reordered);
  WriteTck(PathOf("ours.tck"), tractogram);

  const std::string script = PythonCommon + R"PY(
out = sys.argv[1]
for name in ["ours-default.trk", "ours-reference.trk", "ours-reordered.trk", "ours.tck"]:
    t = nib.streamlines.load(out + "/" + name).tractogram
    show(t.streamlines)
    if name.endswith(".trk"):
        print("FA", " ".join("%g" % v for v in np.concatenate(list(t.data_per_point["FA"])).ravel()))
        print("direction", t.data_per_point["direction"].get_data().shape[1])
        print("weight", " ".join("%g" % v for v in np.asarray(t.data_per_streamline["weight"]).ravel()))
        print("pair", " ".join("%g" % v for v in np.asarray(t.data_per_streamline["pair"]).ravel()))
)PY";
  const std::string output = RunPython(PathOf("read.py"), script, m_Dir.string());
  const std::vector<Streamline> all = ParseStreamlines(output);
  // Four files of three streamlines each.
  ASSERT_EQ(all.size(), 12u) << output;
  // RasToLps applied to our LPS points gives RAS, which nibabel prints.
  const std::vector<Streamline> expectedRas = RasToLps(StreamlinesOf(tractogram));
  for (std::size_t f = 0; f < 4; ++f)
  {
    SCOPED_TRACE(f);
    ExpectSameStreamlines(expectedRas, std::vector<Streamline>(all.begin() + 3 * f, all.begin() + 3 * f + 3), 1e-4);
  }
  // nibabel reads our scalars and properties under their names (three times, once per .trk).
  std::size_t count = 0;
  // Each search resumes one byte after the last match, counting every occurrence.
  for (std::size_t at = output.find("\nFA 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8\n"); at != std::string::npos;
       at = output.find("\nFA 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8\n", at + 1))
    ++count;
  // Once per .trk file: default, reference and reordered.
  EXPECT_EQ(count, 3u) << output;
  // direction keeps its 3 columns, and weight and pair their values.
  EXPECT_NE(output.find("\ndirection 3\nweight 1.5 -2 0.25\npair 1 2 3 4 5 6\n"), std::string::npos) << output;
}

TEST_F(TractogramFormatsTest, SinglePointStreamlinesKeepTheirPlaceFromNibabelThroughEveryFormatAndBack)
{
  if (!NibabelAvailable())
    GTEST_SKIP() << "nibabel is not available to " << Python;

  // Streamlines of 1, 3, 1 and 2 points with a value per streamline and per point.
  const std::string write = PythonCommon + R"PY(
out = sys.argv[1]
voxels = np.array([[2, 3, 4], [5, 3, 4], [5, 7, 4]], dtype=float)
streamlines = [np.array([[1.5, -2.0, 3.0]]), apply_affine(affine, voxels), np.array([[-7.0, 8.0, 9.5]]),
               np.array([[0.5, 0.5, 0.5], [1.5, 0.5, 0.5]])]
weight = np.array([[1.0], [2.0], [3.0], [4.0]], dtype=np.float32)
fa = [np.full((len(s), 1), i + 0.5, dtype=np.float32) for i, s in enumerate(streamlines)]
tractogram = Tractogram(streamlines, data_per_streamline={"weight": weight}, data_per_point={"fa": fa},
                        affine_to_rasmm=np.eye(4))
TrkFile(tractogram, anatomy_header("LAS")).save(out + "/nib.trk")
TckFile(Tractogram(streamlines, affine_to_rasmm=np.eye(4))).save(out + "/nib.tck")
show(nib.streamlines.load(out + "/nib.trk").streamlines)
)PY";
  const std::vector<Streamline> nibabelRas = ParseStreamlines(RunPython(PathOf("write.py"), write, m_Dir.string()));
  // Streamlines of 1, 3, 1 and 2 points.
  ASSERT_EQ(nibabelRas.size(), 4u);
  const std::vector<Streamline> expectedLps = RasToLps(nibabelRas);

  // The streamlines as the bundle hands them out.
  const auto handedOut = [](const mitk::FiberBundle *bundle)
  {
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    // The bundle fills the given cell array and points with the streamlines it hands out.
    bundle->ExportDataTo(lines, points, nullptr);
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    return StreamlinesOf(polyData);
  };
  mitk::FilteredFiberBundle::Pointer fromTrk;
  for (const char *file : {"nib.trk", "nib.tck"})
  {
    SCOPED_TRACE(file);
    auto bundle = mitk::IOUtil::Load<mitk::FilteredFiberBundle>(PathOf(file));
    ASSERT_TRUE(bundle);
    ASSERT_EQ(bundle->GetNumFibers(), 4);
    // Streamlines 0 and 2 have a single point.
    EXPECT_EQ(bundle->GetSinglePointFibers(), (std::vector<vtkIdType>{0, 2}));
    ExpectSameStreamlines(expectedLps, handedOut(bundle), 1e-4);
    // The bundle from .trk is kept because it carries the weight values.
    if (std::string(file) == "nib.trk")
      fromTrk = bundle;
  }
  auto *weight = fromTrk->GetFiberPolyData()->GetCellData()->GetArray("weight");
  ASSERT_NE(weight, nullptr);
  EXPECT_EQ(ValuesOf(weight), (std::vector<float>{1.f, 2.f, 3.f, 4.f}));

  // Written by us in every format, from the bundle, and read back: nibabel reads the .trk and
  // .tck files as it wrote them, and the VTK file gives the same bundle again.
  for (const char *file : {"ours.trk", "ours.tck", "ours.vtk"})
    mitk::IOUtil::Save(fromTrk, PathOf(file));
  // Loads the VTK file written from the .trk bundle.
  auto fromVtk = mitk::IOUtil::Load<mitk::FilteredFiberBundle>(PathOf("ours.vtk"));
  ASSERT_TRUE(fromVtk);
  // Tolerance 0: the VTK file gives back the same bundle.
  EXPECT_TRUE(fromVtk->Equals(fromTrk, 0.0));
  EXPECT_EQ(fromVtk->GetSinglePointFibers(), (std::vector<vtkIdType>{0, 2}));
  EXPECT_EQ(ValuesOf(fromVtk->GetFiberPolyData()->GetCellData()->GetArray("weight")),
            (std::vector<float>{1.f, 2.f, 3.f, 4.f}));
  // 1 + 3 + 1 + 2 = 7 points, so single points are stored once.
  EXPECT_EQ(ReadVtkFibers(PathOf("ours.vtk"))->GetNumberOfPoints(), 7);

  const std::string read = PythonCommon + R"PY(
out = sys.argv[1]
for name in ["ours.trk", "ours.tck"]:
    t = nib.streamlines.load(out + "/" + name).tractogram
    show(t.streamlines)
t = nib.streamlines.load(out + "/ours.trk").tractogram
print("weight", " ".join("%g" % v for v in np.asarray(t.data_per_streamline["weight"]).ravel()))
print("fa", " ".join("%g" % v for v in np.concatenate(list(t.data_per_point["fa"])).ravel()))
)PY";
  const std::string output = RunPython(PathOf("read.py"), read, m_Dir.string());
  const std::vector<Streamline> all = ParseStreamlines(output);
  // Two files of four streamlines each.
  ASSERT_EQ(all.size(), 8u) << output;
  ExpectSameStreamlines(nibabelRas, std::vector<Streamline>(all.begin(), all.begin() + 4), 1e-4);
  ExpectSameStreamlines(nibabelRas, std::vector<Streamline>(all.begin() + 4, all.end()), 1e-4);
  EXPECT_NE(output.find("\nweight 1 2 3 4\n"), std::string::npos) << output;
  // fa is i + 0.5 repeated per point: 0.5, 1.5 three times, 2.5, then 3.5 twice.
  EXPECT_NE(output.find("\nfa 0.5 1.5 1.5 1.5 2.5 3.5 3.5\n"), std::string::npos) << output;
}

// ---------------------------------------------------------------------------------------------
// Work split over the cores

namespace
{
  // The raw bytes of an array, to compare loads bit for bit.
  std::string BytesOf(vtkDataArray *array)
  {
    // A null or empty array gives the empty string, so two of them compare equal.
    if (!array || array->GetNumberOfTuples() == 0)
      return std::string();
    // Values times type size covers every component of every tuple.
    return std::string(static_cast<const char *>(array->GetVoidPointer(0)),
                       static_cast<std::size_t>(array->GetNumberOfValues()) *
                         static_cast<std::size_t>(array->GetDataTypeSize()));
  }

  std::string FileBytes(const std::string &path)
  {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
} // namespace

// A tractogram larger than one chunk of the readers and than one block of the bundle's work
// loads and saves to the same bytes on one thread and on many: points, cells, colours, lengths,
// properties and the files written. Its cells use 32-bit ids.
TEST_F(TractogramFormatsTest, LoadsAndSavesAlikeOnOneThreadAndOnMany)
{
  Zelto::Phantom::Options options;
  // 30000 streamlines of 50 points: 1,500,000 points.
  options.streamlines = 30000;
  options.pointsPerStreamline = 50;
  auto source = mitk::FilteredFiberBundle::New(Zelto::Phantom::Generate(options).tracts.GetPointer());
  for (const std::string extension : {"trk", "tck"})
  {
    SCOPED_TRACE(extension);
    const std::string path = PathOf("phantom." + extension);
    mitk::IOUtil::Save(source, path);
    struct Result
    {
      mitk::FilteredFiberBundle::Pointer bundle;
      std::string saved;
    };
    const auto loadAndSave = [&](int threads)
    {
      // The limit holds only around this load and save and is reset to 0 after the save, so later
      // runs and tests are not bound by it.
      Zelto::Tractogram::SetThreadLimit(threads);
      Result result;
      result.bundle = mitk::IOUtil::Load<mitk::FilteredFiberBundle>(path);
      const std::string copy = PathOf("copy-" + std::to_string(threads) + "." + extension);
      mitk::IOUtil::Save(result.bundle, copy);
      Zelto::Tractogram::SetThreadLimit(0);
      result.saved = FileBytes(copy);
      return result;
    };
    const Result one = loadAndSave(1);
    // The same file read and written on one thread, then on eight.
    const Result many = loadAndSave(8);

    ASSERT_EQ(one.bundle->GetNumFibers(), static_cast<int>(options.streamlines));
    // Within 1e-3 of the source: the files hold float coordinates.
    EXPECT_TRUE(one.bundle->Equals(source, 1e-3));
    vtkPolyData *a = one.bundle->GetFiberPolyData();
    vtkPolyData *b = many.bundle->GetFiberPolyData();
    // Both loads must keep 32-bit cell ids.
    EXPECT_FALSE(a->GetLines()->IsStorage64Bit());
    EXPECT_FALSE(b->GetLines()->IsStorage64Bit());
    // Points and cells are compared bit for bit, not within a tolerance.
    EXPECT_EQ(BytesOf(a->GetPoints()->GetData()), BytesOf(b->GetPoints()->GetData()));
    EXPECT_EQ(BytesOf(a->GetLines()->GetOffsetsArray()), BytesOf(b->GetLines()->GetOffsetsArray()));
    EXPECT_EQ(BytesOf(a->GetLines()->GetConnectivityArray()), BytesOf(b->GetLines()->GetConnectivityArray()));
    EXPECT_EQ(BytesOf(one.bundle->GetFiberColors()), BytesOf(many.bundle->GetFiberColors()));
    EXPECT_EQ(one.bundle->GetFiberLengths(), many.bundle->GetFiberLengths());
    EXPECT_EQ(a->GetCellData()->GetNumberOfArrays(), b->GetCellData()->GetNumberOfArrays());
    for (int i = 0; i < a->GetCellData()->GetNumberOfArrays(); ++i)
      EXPECT_EQ(BytesOf(a->GetCellData()->GetArray(i)), BytesOf(b->GetCellData()->GetArray(i)));
    EXPECT_FALSE(one.saved.empty());
    // The files written on one thread and on eight are identical.
    EXPECT_EQ(one.saved, many.saved);
  }
}

namespace
{
  using mitk::test::FileSizeLimit;
} // namespace

TEST_F(TractogramFormatsTest, AWriteThatFailsOrIsRefusedLeavesTheFileItWouldReplace)
{
  auto bundle = mitk::FilteredFiberBundle::New(SampleTractogram().GetPointer());
  // Eleven float arrays per point: more scalars than a .trk holds.
  auto tooMany = SampleTractogram();
  // With FA and direction these are 13 float arrays per point, against ten 20-byte scalar name
  // slots in the header.
  for (int i = 0; i < 11; ++i)
    tooMany->GetPointData()->AddArray(FloatArray("extra" + std::to_string(i), 1, std::vector<float>(8, 1.f)));
  auto refused = mitk::FilteredFiberBundle::New(tooMany.GetPointer());

  struct Case
  {
    const char *name;
    const mitk::FiberBundle *bundle;
    rlim_t limit; // 0: none
  };
  const Case cases[] = {
    {"half.trk", bundle, 1100}, // the header fits, the streamlines do not
    {"half.tck", bundle, 200},
    {"half.fib", bundle, 300},
    {"refused.trk", refused, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string path = PathOf(c.name);
    // Earlier content that every failed write must leave in place.
    WriteFile(path, "an earlier tractogram");
    try
    {
      std::optional<FileSizeLimit> limit;
      // Only cases with a limit get one, and it lives only inside the try block.
      if (c.limit)
        limit.emplace(c.limit);
      mitk::IOUtil::Save(c.bundle, path);
      ADD_FAILURE() << "written";
    }
    catch (const mitk::Exception &e)
    {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      // The message names the target, not a temporary name.
      EXPECT_EQ(std::string(e.what()).find(".tmp"), std::string::npos) << e.what();
    }
    // The earlier content is still there, whole.
    EXPECT_EQ(ReadFile(path), "an earlier tractogram");
  }
  std::vector<std::string> files;
  // Only the four targets remain, so no temporary file is left behind.
  for (const auto &entry : fs::directory_iterator(m_Dir))
    files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"half.fib", "half.tck", "half.trk", "refused.trk"}));

  // with room, each is replaced
  for (const char *name : {"half.trk", "half.tck", "half.fib"})
  {
    // Without a limit each file is replaced and reads back as three fibres.
    mitk::IOUtil::Save(bundle, PathOf(name));
    EXPECT_EQ(mitk::IOUtil::Load<mitk::FiberBundle>(PathOf(name))->GetNumFibers(), 3) << name;
  }
}
