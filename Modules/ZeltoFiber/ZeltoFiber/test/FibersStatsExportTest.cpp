/*
 * Tests the CSV export of tractogram length statistics. Straight-line fiber bundles of chosen
 * lengths are built, a range of their streamlines is made visible, and statistics are computed.
 * ExportFibersStatsToCSV is then driven through a scripted dialog provider that answers save
 * requests from a queue and records message box texts. Each export is read back and compared with
 * the header plus one row per tractogram. Before each test the fixture points the default save
 * directory at a temporary folder and installs the scripted dialogs, so an answer must be queued
 * before every export.
 */
#include "FibersStatsExport.h"
#include "Saver.h"
#include "FiberTestApplication.h"
#include "FiberTestSupport.h"

#include <mitkDataNode.h>
#include <mitkDialogProvider.h>
#include <mitkFilteredFiberBundle.h>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using Zelto::Fiber::ExportFibersStatsToCSV;

namespace
{
  using ZeltoFiberTest::BundleOf;

  // Straight streamlines of the given lengths (mm), one after the other along y.
  mitk::DataNode::Pointer Tractogram(const std::string &name, const std::vector<float> &lengths)
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (std::size_t i = 0; i < lengths.size(); ++i)
    {
      // Each streamline is one two-point cell from x=0 to x=lengths[i] at y=i, so its length is
      // exactly lengths[i]; for example, {2, 4} gives lines of 2 and 4 mm at y=0 and y=1.
      lines->InsertNextCell(2);
      lines->InsertCellPoint(points->InsertNextPoint(0, static_cast<double>(i), 0));
      lines->InsertCellPoint(points->InsertNextPoint(lengths[i], static_cast<double>(i), 0));
    }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    auto node = mitk::DataNode::New();
    node->SetName(name);
    node->SetData(mitk::FilteredFiberBundle::New(polyData.GetPointer()));
    return node;
  }

  // Shows the streamlines of the ids and computes the statistics over them, as filtering does.
  void Show(const mitk::DataNode *node, long long first, long long end)
  {
    // The ids form the half-open range [first, end), so Show(node, 0, 1200) marks ids 0 to 1199.
    QSet<long long> ids;
    for (long long id = first; id < end; ++id)
      ids.insert(id);
    BundleOf(node)->SetVisibleFibers(ids);
    // Statistics are recomputed after visibility is set, so they cover only the shown streamlines.
    BundleOf(node)->CalculateStatsUsingVisibility();
  }

  // Fixed notation with one decimal matches the CSV cells; for example, 10.08 becomes "10.1".
  QString OneDecimal(float value) { return QString::number(static_cast<double>(value), 'f', 1); }

  // Answers the save dialogs from a script and records what was asked, and the message boxes' texts.
  class ScriptedCsvDialogs : public mitk::DialogProvider
  {
  public:
    struct Request
    {
      QString dir, filter;
    };
    std::vector<Request> requests;
    std::deque<QString> answers;
    std::vector<QString> boxes;

    QString GetSaveFileName(QWidget *, const QString &, const QString &dir, const QString &filter, QString *,
                            QFileDialog::Options) override
    {
      requests.push_back({dir, filter});
      // A save dialog with nothing queued fails the test and returns an empty string, which the
      // export takes as a cancelled dialog.
      if (answers.empty())
      {
        ADD_FAILURE() << "unexpected save dialog";
        return {};
      }
      const QString answer = answers.front();
      answers.pop_front();
      return answer;
    }

    QAbstractButton *Exec(QMessageBox &box) override
    {
      boxes.push_back(box.text());
      // Returning Ok closes the box without user input, and its text stays recorded for checks.
      return box.button(QMessageBox::Ok);
    }
  };

  const std::string Header = "File Name,Number of Fibers,Min. Length (mm),Max. Length (mm),Mean Length (mm),"
                             "Median Length (mm),Standard Deviation (mm)\n";

  class FibersStatsExportTest : public ::testing::Test
  {
  protected:
    static void SetUpTestSuite()
    {
      ZeltoFiberTest::EnsureApplication();
      settings.Begin("FibersStatsExportTest");
    }

    static void TearDownTestSuite() { settings.End(); }

    void SetUp() override
    {
      ASSERT_TRUE(folder.isValid());
      // Clearing first makes every test start from the same settings, with only the temporary
      // folder as the default directory the dialog should open in.
      QSettings().clear();
      QSettings().setValue(Zelto::Fiber::Saver::DEFAULT_DIR, folder.path());
      mitk::DialogProvider::SetInstance(&dialogs);
    }

    void TearDown() override { mitk::DialogProvider::SetInstance(nullptr); }

    // Exports to a file answered in the dialog and gives back what was written.
    std::string Export(const std::vector<const mitk::DataNode *> &nodes, bool totalOnly)
    {
      const QString path = folder.filePath("stats.csv");
      // Removing the file beforehand keeps an earlier export from passing as this one; "<not
      // written>" reports that no file was created.
      QFile::remove(path);
      dialogs.answers.push_back(path);
      ExportFibersStatsToCSV(nodes, totalOnly);
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly))
        return "<not written>";
      return file.readAll().toStdString();
    }

    static inline ZeltoFiberTest::PrivateSettings settings;
    QTemporaryDir folder;
    ScriptedCsvDialogs dialogs;
  };
} // namespace

TEST_F(FibersStatsExportTest, HeaderAndOneRowOfSevenCellsPerTractogram)
{
  // 5000 streamlines, the first 1200 shown: 601 of 8 mm and 599 of 10.08 mm (mean 9.04)
  std::vector<float> lengths(5000, 50.f);
  // Worked numbers: mean (601·8 + 599·10.08)/1200 = 10845.92/1200 ≈ 9.04, shown as 9.0. With 601
  // eights, the two middle values of the 1200 are both 8, so the median is 8.0. The 3800 hidden 50
  // mm streamlines must not count.
  for (std::size_t i = 0; i < 1200; ++i)
    lengths[i] = i < 601 ? 8.f : 10.08f;
  auto large = Tractogram("large", lengths);
  Show(large, 0, 1200);
  auto single = Tractogram("single", {37.f});
  Show(single, 0, 1);
  const std::string deviation = OneDecimal(BundleOf(large)->GetLengthStDev()).toStdString();
  // A nonzero deviation makes the row comparison check a real value rather than a trivial 0.0.
  ASSERT_NE(deviation, "0.0");

  // The filtered form writes shown/total counts such as 1200/5000; a single streamline leaves the
  // deviation cell empty.
  EXPECT_EQ(Export({large, single}, false),
            Header + "large,1200/5000,8.0,10.1,9.0,8.0," + deviation + "\nsingle,1/1,37.0,37.0,37.0,37.0,\n");
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].dir, folder.path());
  EXPECT_EQ(dialogs.requests[0].filter, "CSV files (*.csv)");

  // the tracking view's form: the total alone; rows in the order given
  EXPECT_EQ(Export({single, large}, true),
            Header + "single,1,37.0,37.0,37.0,37.0,\nlarge,5000,8.0,10.1,9.0,8.0," + deviation + "\n");

  // a tractogram never filtered shows none of its streamlines
  auto unfiltered = Tractogram("unfiltered", {1.f, 2.f});
  // Only the name and count cells are compared, since an unfiltered bundle's length cells are not
  // fixed here.
  EXPECT_EQ(Export({unfiltered}, false).substr(Header.size(), 15), "unfiltered,0/2,");
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(FibersStatsExportTest, NamesAreQuotedWhenTheyNeedItAndNodesWithoutTractogramAreSkipped)
{
  struct Case
  {
    std::string name, cell;
  };
  // Commas, quotes and newlines force quoting, with inner quotes doubled; an empty name gives an
  // empty cell, and semicolons or non-ASCII letters stay unquoted.
  const Case cases[] = {
    {"left, right", "\"left, right\""},
    {"the \"big\" one", "\"the \"\"big\"\" one\""},
    {"two\nlines", "\"two\nlines\""},
    {"", ""},
    {"été;ok", "été;ok"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    auto node = Tractogram(c.name, {2.f, 4.f});
    Show(node, 0, 2);
    // Lengths 2 and 4 give min 2.0, max 4.0 and mean 3.0; the median and deviation are read from
    // the bundle.
    EXPECT_EQ(Export({node}, true), Header + c.cell + ",2,2.0,4.0,3.0," +
                                       OneDecimal(BundleOf(node)->GetMedianFiberLength()).toStdString() + "," +
                                       OneDecimal(BundleOf(node)->GetLengthStDev()).toStdString() + "\n");
  }

  auto image = mitk::DataNode::New();
  image->SetName("not a tractogram");
  auto empty = mitk::DataNode::New();
  auto node = Tractogram("kept", {5.f});
  Show(node, 0, 1);
  // A node without data, a null pointer and a node holding no tractogram give no row; an empty
  // list writes the header alone.
  EXPECT_EQ(Export({image, nullptr, node, empty}, false), Header + "kept,1/1,5.0,5.0,5.0,5.0,\n");
  EXPECT_EQ(Export({}, false), Header);
}

TEST_F(FibersStatsExportTest, ACancelledDialogWritesNothingAndAFailedWriteIsShown)
{
  auto node = Tractogram("t", {5.f, 6.f});
  Show(node, 0, 2);

  // An empty answer acts as a cancel: no file appears in the folder and no box is shown.
  dialogs.answers.push_back(QString());
  ExportFibersStatsToCSV({node}, false);
  EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_TRUE(dialogs.boxes.empty());

  // The parent folder "missing" does not exist, so the write fails and the box names the path.
  const QString unwritable = folder.filePath("missing/stats.csv");
  dialogs.answers.push_back(unwritable);
  ExportFibersStatsToCSV({node}, false);
  EXPECT_EQ(dialogs.boxes, (std::vector<QString>{"Could not save the statistics to " + unwritable + "."}));
  EXPECT_FALSE(QFile::exists(unwritable));
}
