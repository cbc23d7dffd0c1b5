/*
 * Tests that selection objects round-trip through ".bdo" files. Saving yields exact bytes, and
 * reading back gives the same origin and matrix bit for bit, also under a locale that writes a
 * decimal comma. The tests cover which file variants the reader accepts, which it refuses and with
 * what message, and when it gives no object at all. They also check the writer: it refuses unknown
 * shapes, and a failed save leaves the earlier file untouched. Each test makes its own temporary
 * folder; file contents are written with WriteText and read back with Contents.
 */
#include <gtest/gtest.h>

#include "ZeltoIOTestModule.h"

#include <BoundingObjectFactory.h>
#include <BoundingObjectReader.h>
#include <BoundingObjectWriter.h>
#include <mitkCuboid.h>
#include <mitkEllipsoid.h>
#include <mitkIOUtil.h>
#include <mitkLog.h>

#include "mitkFileSizeLimit.h"
#include "mitkUnprivileged.h"

#include <vtkPolyData.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>

namespace
{
  using ZeltoIOTest::Contents;
  using ZeltoIOTest::LogCapture;
  using ZeltoIOTest::TempFolder;

  void WriteText(const std::string &path, const std::string &text)
  {
    // Binary mode and truncation make the file hold exactly `text`, with no newline translation
    // and nothing left from the case before.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

  // A selection object the factory does not know.
  class UnknownShape : public mitk::BoundingObject
  {
  public:
    // The class implements only what BoundingObject requires, so it can be instantiated. Its type
    // name is what the writer and factory check, and that name is unknown to them.
    mitkClassMacro(UnknownShape, mitk::BoundingObject);
    itkFactorylessNewMacro(Self);
    bool IsInside(const mitk::Point3D &) const override { return false; }
    mitk::ScalarType GetVolume() override { return 0; }

  protected:
    UnknownShape() = default;
    // An empty poly data is enough, since no test draws or measures this shape.
    vtkSmartPointer<vtkPolyData> CreateUnitShape() const override { return vtkSmartPointer<vtkPolyData>::New(); }
  };

  // A scaled, turned placement with numbers that need all 17 digits.
  void Place(mitk::BoundingObject *object)
  {
    // Filling with zero first matters because only three entries are set afterwards. The result
    // scales x by 0.1 and sends index y to world z (scale 3) and index z to world y (scale -2).
    mitk::AffineTransform3D::MatrixType matrix;
    matrix.Fill(0.0);
    matrix(0, 0) = 0.1;
    matrix(1, 2) = -2;
    matrix(2, 1) = 3;
    auto transform = mitk::AffineTransform3D::New();
    transform->SetMatrix(matrix);
    // The transform is set before the origin. Setting the transform afterwards would replace the
    // origin with the transform's own offset.
    object->GetGeometry()->SetIndexToWorldTransform(transform);
    mitk::Point3D origin;
    origin[0] = 1.5;
    origin[1] = -2.25;
    origin[2] = 0.1;
    object->GetGeometry()->SetOrigin(origin);
  }

  // The exact bytes of the placed cuboid: four-space indent, origin first, one Row per matrix row
  // (row 2 holds the -2 at column 3), and a final newline. The value 0.1 has no exact double, so
  // it appears with 17 significant digits.
  const char *const PlacedCuboidFile = "<mitkBoundingObject type=\"Cuboid\">\n"
                                       "    <origin x=\"1.5\" y=\"-2.25\" z=\"0.10000000000000001\"/>\n"
                                       "    <WorldTransformMatrix>\n"
                                       "        <Row col1=\"0.10000000000000001\" col2=\"0\" col3=\"0\"/>\n"
                                       "        <Row col1=\"0\" col2=\"0\" col3=\"-2\"/>\n"
                                       "        <Row col1=\"0\" col2=\"3\" col3=\"0\"/>\n"
                                       "    </WorldTransformMatrix>\n"
                                       "</mitkBoundingObject>\n";

  // Attributes are pasted raw, so a test can give malformed, missing or spaced values.
  std::string Element(const std::string &name, const std::string &attributes) { return "<" + name + " " + attributes + "/>"; }

  // Rows are joined without whitespace, and any number of rows can be given. Tests use this to
  // build files with 0, 2, 3 or 4 rows.
  std::string Matrix(const std::vector<std::string> &rows)
  {
    std::string text = "<WorldTransformMatrix>";
    for (const auto &row : rows)
      text += Element("Row", row);
    return text + "</WorldTransformMatrix>";
  }

  // Pieces shared by the reader tests: the identity matrix and the origin (1, 2, 3).
  const std::string Identity = Matrix({"col1=\"1\" col2=\"0\" col3=\"0\"", "col1=\"0\" col2=\"1\" col3=\"0\"",
                                       "col1=\"0\" col2=\"0\" col3=\"1\""});
  const std::string Origin = Element("origin", "x=\"1\" y=\"2\" z=\"3\"");

  // Every comparison is exact, not within a tolerance. A round trip must give back the very same
  // doubles; a value printed with too few digits would show up here.
  void ExpectPlacement(const mitk::BaseData *data, const mitk::AffineTransform3D::MatrixType &matrix,
                       const mitk::Point3D &origin)
  {
    const mitk::BaseGeometry *geometry = data->GetGeometry();
    for (unsigned int r = 0; r < 3; ++r)
    {
      EXPECT_EQ(geometry->GetOrigin()[r], origin[r]) << "origin " << r;
      for (unsigned int c = 0; c < 3; ++c)
        EXPECT_EQ(geometry->GetIndexToWorldTransform()->GetMatrix()(r, c), matrix(r, c)) << r << "," << c;
    }
  }
} // namespace

TEST(BoundingObjectIOTest, AWrittenFileIsExactAndReadsBackTheSamePlacement)
{
  // The module is started so that IOUtil can find the ".bdo" writer and reader by the file's
  // extension.
  ZeltoIOTest::StartedModule module;
  TempFolder folder("bdo");

  auto cuboid = mitk::Cuboid::New();
  Place(cuboid);
  const std::string path = folder.File("box.bdo");
  mitk::IOUtil::Save(cuboid, path);
  // The saved bytes must match the expected file text character for character.
  EXPECT_EQ(Contents(path), PlacedCuboidFile);

  auto read = mitk::IOUtil::Load<mitk::Cuboid>(path);
  // The read object is checked against the placement actually stored in the saved cuboid, not
  // against the numbers Place used.
  ExpectPlacement(read, cuboid->GetGeometry()->GetIndexToWorldTransform()->GetMatrix(), cuboid->GetGeometry()->GetOrigin());

  // An ellipsoid with a turned, uneven placement and an origin without a short decimal form.
  auto ellipsoid = mitk::Ellipsoid::New();
  mitk::AffineTransform3D::MatrixType matrix;
  const double c = std::cos(0.7), s = std::sin(0.7);
  matrix(0, 0) = 2.5 * c, matrix(0, 1) = -4.0 / 3 * s, matrix(0, 2) = 0;
  matrix(1, 0) = 2.5 * s, matrix(1, 1) = 4.0 / 3 * c, matrix(1, 2) = 0;
  matrix(2, 0) = 0, matrix(2, 1) = 0, matrix(2, 2) = 1e-3;
  auto transform = mitk::AffineTransform3D::New();
  transform->SetMatrix(matrix);
  ellipsoid->GetGeometry()->SetIndexToWorldTransform(transform);
  mitk::Point3D origin;
  // 1/3 has no short decimal form. -123456.789 needs many integer digits, and 2e-300 tests that a
  // tiny exponent survives printing and parsing.
  origin[0] = 1.0 / 3, origin[1] = -123456.789, origin[2] = 2e-300;
  ellipsoid->GetGeometry()->SetOrigin(origin);
  const std::string ellipsoidPath = folder.File("round.bdo");
  mitk::IOUtil::Save(ellipsoid, ellipsoidPath);
  auto readEllipsoid = mitk::IOUtil::Load<mitk::Ellipsoid>(ellipsoidPath);
  ExpectPlacement(readEllipsoid, matrix, origin);
}

TEST(BoundingObjectIOTest, NumbersStayInTheCFormUnderAGermanLocale)
{
  // The C locale name is saved before anything changes, so it can be restored at the end.
  const std::string previousC = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
    GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed (package locales-all)";
  // std::locale::global returns the global C++ locale in force before this call, kept here for
  // restoring.
  const std::locale previousCpp = std::locale::global(std::locale("de_DE.UTF-8"));
  // This is the name the C locale has under German settings; later checks compare against it.
  const std::string german = std::setlocale(LC_ALL, nullptr);
  {
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%.1f", 0.5);
    // snprintf prints 0.5 as "0,5" only when the decimal comma is really in force. Otherwise the
    // test below would prove nothing.
    ASSERT_STREQ(buffer, "0,5") << "the German locale is in force";
  }

  ZeltoIOTest::StartedModule module;
  TempFolder folder("bdo-locale");
  auto cuboid = mitk::Cuboid::New();
  Place(cuboid);
  const std::string path = folder.File("box.bdo");
  mitk::IOUtil::Save(cuboid, path);
  // The same bytes as in the C locale: 0.1 must still be written with a point, not a comma.
  EXPECT_EQ(Contents(path), PlacedCuboidFile);
  auto read = mitk::IOUtil::Load<mitk::Cuboid>(path);
  ExpectPlacement(read, cuboid->GetGeometry()->GetIndexToWorldTransform()->GetMatrix(), cuboid->GetGeometry()->GetOrigin());

  // A refused file leaves the locale as it was, too.
  WriteText(path, "<b type=\"Cuboid\"><origin x=\"1,5\" y=\"0\" z=\"0\"/></b>");
  // The file holds "1,5" as the x of origin. The reader must refuse it rather than read a comma
  // through the locale. It must also leave both locales as they were, which the next two checks
  // verify.
  EXPECT_THROW(mitk::IOUtil::Load(path), mitk::Exception);
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), german);
  EXPECT_EQ(std::locale().name(), "de_DE.UTF-8");

  // Restored in reverse order of setting, the C++ global first and then the C locale, which the
  // C++ call also touches.
  std::locale::global(previousCpp);
  std::setlocale(LC_ALL, previousC.c_str());
}

TEST(BoundingObjectIOTest, AcceptedVariantsOfTheFile)
{
  TempFolder folder("bdo-variants");
  // The reader is used directly, without IOUtil or a started module, and is reused with a new
  // input for each case.
  Zelto::IO::BoundingObjectReader reader;
  const std::string path = folder.File("object.bdo");

  mitk::AffineTransform3D::MatrixType identity;
  identity.SetIdentity();
  mitk::Point3D origin123;
  origin123[0] = 1, origin123[1] = 2, origin123[2] = 3;
  mitk::Point3D zero;
  zero.Fill(0);

  // The factory's own ellipsoid provides the default geometry. A file with neither origin nor
  // matrix must yield exactly this.
  const auto fresh = Zelto::BoundingObject::BoundingObjectFactory::get().createBoundingObject("Ellipsoid");
  const auto freshMatrix = fresh->GetGeometry()->GetIndexToWorldTransform()->GetMatrix();
  const auto freshOrigin = fresh->GetGeometry()->GetOrigin();
  mitk::AffineTransform3D::MatrixType scaled = identity;
  // This matches the third row of the four-row case, written as " 0", "+0" and "4 ". Surrounding
  // spaces and a plus sign are accepted.
  scaled(2, 2) = 4;
  mitk::AffineTransform3D::MatrixType huge = identity;
  // The determinant is 1e300 · 1e300 · 1e-300 = 1e300. That is finite and nonzero, so such a
  // scaling is not refused as singular even though its entries are extreme.
  huge(0, 0) = huge(1, 1) = 1e300;
  huge(2, 2) = 1e-300;

  struct Case
  {
    const char *what;
    std::string text;
    mitk::AffineTransform3D::MatrixType matrix;
    mitk::Point3D origin;
  };
  // Each case shows one freedom of the reader: the root name is free; a declaration and a comment
  // may come first; the order of origin and matrix is free; a fourth row is ignored even if it is
  // nonsense; a missing origin gives zero.
  const Case cases[] = {
    {"another root name", "<Other type=\"Ellipsoid\">" + Origin + Identity + "</Other>", identity, origin123},
    {"declaration and comment first",
     "<?xml version=\"1.0\"?>\n<!-- a comment -->\n<mitkBoundingObject type=\"Ellipsoid\">" + Origin + Identity +
       "</mitkBoundingObject>",
     identity, origin123},
    {"matrix before origin", "<r type=\"Ellipsoid\">" + Identity + Origin + "</r>", identity, origin123},
    {"four rows: the first three count",
     "<r type=\"Ellipsoid\">" + Origin +
       Matrix({"col1=\"1\" col2=\"0\" col3=\"0\"", "col1=\"0\" col2=\"1\" col3=\"0\"", "col1=\" 0\" col2=\"+0\" col3=\"4 \"",
               "col1=\"nonsense\""}) +
       "</r>",
     scaled, origin123},
    {"a huge, sound scaling",
     "<r type=\"Ellipsoid\">" + Origin +
       Matrix({"col1=\"1e300\" col2=\"0\" col3=\"0\"", "col1=\"0\" col2=\"1e300\" col3=\"0\"",
               "col1=\"0\" col2=\"0\" col3=\"1e-300\""}) +
       "</r>",
     huge, origin123},
    {"matrix without origin: the origin is zero", "<r type=\"Ellipsoid\">" + Identity + "</r>", identity, zero},
    {"neither: the factory's geometry", "<r type=\"Ellipsoid\"/>", freshMatrix, freshOrigin},
  };
  for (const Case &c : cases)
  {
    // Labels any failure with the case it came from, since all cases share one loop.
    SCOPED_TRACE(c.what);
    WriteText(path, c.text);
    reader.SetInput(path);
    const auto data = reader.Read();
    // An accepted file gives exactly one object, and its class comes from the type attribute.
    ASSERT_EQ(data.size(), 1u);
    EXPECT_STREQ(data.front()->GetNameOfClass(), "Ellipsoid");
    ExpectPlacement(data.front(), c.matrix, c.origin);
  }
}

TEST(BoundingObjectIOTest, MalformedFilesAreRefusedWithAClearMessage)
{
  TempFolder folder("bdo-bad");
  Zelto::IO::BoundingObjectReader reader;
  const std::string path = folder.File("bad.bdo");
  const std::string row1 = "col1=\"1\" col2=\"0\" col3=\"0\"";
  const std::string row2 = "col1=\"0\" col2=\"1\" col3=\"0\"";
  const std::string row3 = "col1=\"0\" col2=\"0\" col3=\"1\"";
  // Every case except the first wraps its children in a well-formed root of type Cuboid, so only
  // the children differ.
  auto object = [](const std::string &children) { return "<mitkBoundingObject type=\"Cuboid\">" + children + "</mitkBoundingObject>"; };

  struct Case
  {
    std::string text;
    std::string message;
  };
  // The first case is cut off mid-element. It gets the same message as a missing file, so a parse
  // failure cannot be told apart from an absent file.
  const Case cases[] = {
    {"<mitkBoundingObject type=\"Cuboid\"><origin", "Could not open file " + path + " for reading."},
    {object(Element("origin", "x=\"1\" z=\"3\"") + Identity), "the element \"origin\" has no attribute \"y\""},
    {object(Origin + Matrix({row1, row2, "col1=\"0\" col2=\"0\""})), "the element \"Row\" has no attribute \"col3\""},
    {object(Origin + Matrix({row1, "col1=\"0\" col2=\"abc\" col3=\"0\"", row3})), "\"col2\" of \"Row\" is not a finite number: \"abc\""},
    {object(Element("origin", "x=\"1.5x\" y=\"0\" z=\"0\"")), "\"x\" of \"origin\" is not a finite number"},
    {object(Element("origin", "x=\"1,5\" y=\"0\" z=\"0\"")), "\"x\" of \"origin\" is not a finite number"},
    {object(Element("origin", "x=\"\" y=\"0\" z=\"0\"")), "\"x\" of \"origin\" is not a finite number"},
    {object(Element("origin", "x=\"0\" y=\"nan\" z=\"0\"")), "\"y\" of \"origin\" is not a finite number"},
    {object(Element("origin", "x=\"0\" y=\"0\" z=\"-inf\"")), "\"z\" of \"origin\" is not a finite number"},
    {object(Element("origin", "x=\"1e999\" y=\"0\" z=\"0\"")), "\"x\" of \"origin\" is not a finite number"},
    {object(Element("origin", "x=\"0x10\" y=\"0\" z=\"0\"")), "\"x\" of \"origin\" is not a finite number"},
    {object(Element("origin", "x=\"1\" y=\"+-2\" z=\"0\"")), "\"y\" of \"origin\" is not a finite number"},
    {object(Origin + Matrix({row1, row2})), "the world transform has 2 rows instead of 3"},
    {object(Origin + "<WorldTransformMatrix/>"), "the world transform has 0 rows instead of 3"},
    {object(Origin + Matrix({row1, row2, row1})), "its half-extent along its axis 2 is 0"},
    {object(Origin + Matrix({"col1=\"0\" col2=\"0\" col3=\"0\"", row2, row3})), "its half-extent along its axis 0 is 0"},
    {object(Origin + Matrix({row1, "col1=\"0\" col2=\"1\" col3=\"1\"", "col1=\"1\" col2=\"1\" col3=\"1\""})),
     "the world transform is singular (its axes span no volume)"},
    {object(Origin + Matrix({"col1=\"1\" col2=\"2\" col3=\"3\"", "col1=\"2\" col2=\"4\" col3=\"6.000000000001\"", row3})),
     "the world transform is singular"},
    // a square of half-size 10 turned 45 degrees, flat along its third axis, and one flat along its
    // second axis and tilted
    {object(Origin + Matrix({"col1=\"7.0710678\" col2=\"-7.0710678\" col3=\"0\"",
                             "col1=\"7.0710678\" col2=\"7.0710678\" col3=\"0\"", "col1=\"0\" col2=\"0\" col3=\"0\""})),
     "its half-extent along its axis 2 is 0 (column 3 of the world transform is zero), so it holds no volume"},
    {object(Origin + Matrix({"col1=\"10\" col2=\"0\" col3=\"0\"", "col1=\"0\" col2=\"0\" col3=\"-7.0710678\"",
                             "col1=\"0\" col2=\"0\" col3=\"7.0710678\""})),
     "its half-extent along its axis 1 is 0"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.text);
    WriteText(path, c.text);
    reader.SetInput(path);
    try
    {
      reader.Read();
      FAIL() << "the file was read";
    }
    catch (const mitk::Exception &error)
    {
      // The message must contain both the case's reason and the file's path, so the user learns
      // which file failed and why.
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
  }

  const std::string missing = folder.File("missing.bdo");
  reader.SetInput(missing);
  try
  {
    reader.Read();
    FAIL() << "a missing file was read";
  }
  catch (const mitk::Exception &error)
  {
    // A missing file gives this exact text and nothing more.
    EXPECT_EQ(std::string(error.what()), "Could not open file " + missing + " for reading.");
  }
}

TEST(BoundingObjectIOTest, FilesWithoutAKnownTypeGiveNothing)
{
  TempFolder folder("bdo-type");
  Zelto::IO::BoundingObjectReader reader;
  const std::string path = folder.File("object.bdo");

  // The capture collects log messages from here on, so the three steps below can count what each
  // one logged.
  LogCapture log;
  WriteText(path, "<mitkBoundingObject>" + Origin + Identity + "</mitkBoundingObject>");
  reader.SetInput(path);
  // A root without a type attribute gives no object and logs nothing.
  EXPECT_TRUE(reader.Read().empty());
  EXPECT_TRUE(log.Messages().empty()) << "no type: nothing logged";

  WriteText(path, "<!-- only a comment -->");
  // Without a root element there is likewise no object and no log entry.
  EXPECT_TRUE(reader.Read().empty()) << "no root element";
  EXPECT_TRUE(log.Messages().empty()) << "no root element: nothing logged";

  WriteText(path, "<mitkBoundingObject type=\"Sphere\">" + Origin + Identity + "</mitkBoundingObject>");
  // A type the factory does not know gives no object, but logs exactly one error from the ZeltoIO
  // module.
  EXPECT_TRUE(reader.Read().empty());
  ASSERT_EQ(log.Messages().size(), 1u);
  EXPECT_EQ(log.Messages().front().level, mitk::LogLevel::Error);
  EXPECT_EQ(log.Messages().front().module, "ZeltoIO");
  // the sentence, a line break, then where the reader refused it: its source file and line
  const std::string text = log.Messages().front().text;
  const std::string sentence = "This BoundingObject type is not supported. See BoundingObjectWriter.\n";
  // The message must begin with exactly this sentence and its line break; the rest is parsed
  // below.
  ASSERT_EQ(text.compare(0, sentence.size(), sentence), 0) << text;
  const std::string where = text.substr(sentence.size());
  const std::string marker = "BoundingObjectReader.cpp  line ";
  const std::size_t at = where.find(marker);
  ASSERT_NE(at, std::string::npos) << text;
  // No second line break may follow, so the location is the last line of the message.
  EXPECT_EQ(where.find('\n'), std::string::npos) << text;
  const std::string line = where.substr(at + marker.size());
  ASSERT_FALSE(line.empty()) << text;
  // After the marker come only digits, forming a positive number, which is the line inside the
  // reader's source.
  EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << text;
  EXPECT_GT(std::stoi(line), 0) << text;
}

TEST(BoundingObjectIOTest, TheWriterRefusesUnknownObjectsAndFailedSaves)
{
  TempFolder folder("bdo-write");
  Zelto::IO::BoundingObjectWriter writer;

  auto unknown = UnknownShape::New();
  const std::string path = folder.File("unknown.bdo");
  writer.SetInput(unknown);
  writer.SetOutputLocation(path);
  // The writer reports the unknown shape as Unsupported before writing, and Write then throws
  // without creating the file.
  EXPECT_EQ(writer.GetConfidenceLevel(), mitk::IFileWriter::Unsupported);
  EXPECT_THROW(writer.Write(), mitk::Exception);
  EXPECT_FALSE(std::filesystem::exists(path));

  auto cuboid = mitk::Cuboid::New();
  writer.SetInput(cuboid);
  EXPECT_EQ(writer.GetConfidenceLevel(), mitk::IFileWriter::Supported);
  // The cuboid is supported, but its folder is missing. The message must carry the system's ENOENT
  // text.
  writer.SetOutputLocation(folder.File("missing/box.bdo"));
  try
  {
    writer.Write();
    FAIL() << "a file in a missing folder was reported written";
  }
  catch (const mitk::Exception &error)
  {
    EXPECT_NE(std::string(error.what()).find(std::strerror(ENOENT)), std::string::npos) << error.what();
  }

  // A save that cannot land says why and keeps the file there before: a file its user may only
  // read, a file size limit, a device that is always full.
  namespace fs = std::filesystem;
  // The folder gets every permission, so that only the file's own read-only mode blocks the write
  // below.
  fs::permissions(folder.File(""), fs::perms::all);
  const std::string kept = folder.File("kept.bdo");
  WriteText(kept, "an earlier box");
  // Read-only for everyone, so the write fails with EACCES and the earlier content must survive.
  fs::permissions(kept, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  writer.SetOutputLocation(kept);
  const std::string thrown = mitk::test::ThrownAsNobody([&] { writer.Write(); });
  EXPECT_NE(thrown.find("Cannot write " + kept + ": " + std::strerror(EACCES)), std::string::npos) << thrown;
  EXPECT_EQ(Contents(kept), "an earlier box");
  // The owner may write again, so that the next failure comes from the size limit alone.
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
  try
  {
    // The limit of 16 bytes applies only inside this block. The earlier 14-byte file fits, but the
    // cuboid's text does not, so the save must fail with EFBIG and keep the old content.
    const mitk::test::FileSizeLimit limit(16);
    writer.Write();
    ADD_FAILURE() << "a save beyond the file size limit was reported written";
  }
  catch (const mitk::Exception &error)
  {
    EXPECT_NE(std::string(error.what()).find("Cannot write " + kept + ": " + std::strerror(EFBIG)), std::string::npos)
      << error.what();
  }
  EXPECT_EQ(Contents(kept), "an earlier box");
  if (fs::exists("/dev/full"))
  {
    // A ".bdo" name that links to /dev/full, where every write fails with ENOSPC. This case runs
    // only where that device exists.
    fs::create_symlink("/dev/full", folder.File("full.bdo"));
    writer.SetOutputLocation(folder.File("full.bdo"));
    try
    {
      writer.Write();
      ADD_FAILURE() << "a save onto a full device was reported written";
    }
    catch (const mitk::Exception &error)
    {
      EXPECT_NE(std::string(error.what()).find(std::strerror(ENOSPC)), std::string::npos) << error.what();
    }
  }

  // The clone takes over the writer's input, the cuboid. Written to a new, writable location, it
  // succeeds, which shows the clone is complete.
  std::unique_ptr<Zelto::IO::BoundingObjectWriter> copy(writer.Clone());
  copy->SetOutputLocation(folder.File("copy.bdo"));
  copy->Write();
  EXPECT_TRUE(std::filesystem::exists(folder.File("copy.bdo")));
}
