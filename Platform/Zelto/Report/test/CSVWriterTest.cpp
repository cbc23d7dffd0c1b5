/*
 * Tests the CSV writer's quoting and saving. Quoting is checked per separator, the stream text
 * must replace an existing file byte for byte, and failing paths must answer false. A write cut
 * off by a file size limit must leave the old file and no stray file behind, and the next save
 * must still succeed.
 */
#include "CSVWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <sys/resource.h>

using Zelto::Report::CSVWriter;

namespace
{
  // Returns a marker that no expected content equals when the file cannot be opened.
  std::string ReadAll(const QString &path)
  {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      return "<missing>";
    return file.readAll().toStdString();
  }
} // namespace

TEST(CSVWriterTest, CellsThatNeedItAreQuotedWithInnerQuotesDoubled)
{
  struct Case
  {
    char separator;
    std::string text;
    std::string written;
  };
  // Only the chosen separator triggers quoting. A semicolon is plain under ',' and a comma is
  // plain under ';'.
  const Case cases[] = {
    {',', "plain name", "plain name"},
    {',', "", ""},
    {',', "a,b", "\"a,b\""},
    {',', "say \"hi\"", "\"say \"\"hi\"\"\""},
    {',', "two\nlines", "\"two\nlines\""},
    {',', "cr\rhere", "\"cr\rhere\""},
    {',', "semi;colon", "semi;colon"},
    {';', "semi;colon", "\"semi;colon\""},
    {';', "a,b", "a,b"},
    {'\t', "tab\there", "\"tab\there\""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.text);
    const CSVWriter writer(c.separator);
    EXPECT_EQ(writer.Cell(c.text), c.written);
  }
}

TEST(CSVWriterTest, SaveWritesTheStreamExactlyAndReplacesTheFile)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The accented name checks that the UTF-8 path reaches the file system intact.
  const QString path = dir.filePath("stats é.csv");
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The old content is longer than the new text, so a save that overwrote in place without
    // truncating would leave its tail.
    old.write("an older and longer content that must not survive\n");
  }

  CSVWriter writer(',');
  EXPECT_EQ(writer.separator, ',');
  writer.stream << "a" << writer.separator << writer.Cell("b,c") << "\n";
  writer.stream << "1" << writer.separator << "2\n";
  EXPECT_TRUE(writer.Save(path.toUtf8().toStdString()));
  EXPECT_EQ(ReadAll(path), "a,\"b,c\"\n1,2\n");
}

TEST(CSVWriterTest, FailuresAreAnsweredFalse)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  CSVWriter writer(',');
  writer.stream << "header\n";

  // no name, a folder that does not exist, a folder in place of the file
  EXPECT_FALSE(writer.Save(""));
  EXPECT_FALSE(writer.Save(dir.filePath("missing/stats.csv").toStdString()));
  // A directory as the target cannot be opened or replaced as a file.
  EXPECT_FALSE(writer.Save(dir.path().toStdString()));
  // None of the failed saves leaves a file in the directory.
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

  // a device that takes nothing: the loss shows when the buffered text is written out
  if (QFile::exists("/dev/full"))
  {
    EXPECT_FALSE(writer.Save("/dev/full"));
  }
}

TEST(CSVWriterTest, ASaveThatFailsHalfWayLeavesTheFileItWouldReplace)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("stats.csv");
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the statistics of before\n");
  }
  CSVWriter writer(',');
  // 100 rows of at least ten bytes each make well over the 64-byte limit set below.
  for (int row = 0; row < 100; ++row)
    writer.stream << "tract " << row << writer.separator << row * 1.5 << "\n";

  // No file of this process may grow beyond 64 bytes, as on a full disk: the write fails (EFBIG
  // instead of SIGXFSZ).
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // SIGXFSZ would end the process when the limit is crossed. Ignoring it turns the overflow into a
  // write error.
  auto *handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old;
  limit.rlim_cur = 64;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  const bool saved = writer.Save(path.toStdString());
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, handler);

  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadAll(path), "the statistics of before\n");
  // The listing includes hidden files, so no partial temporary output may remain.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"stats.csv"});
  // With the limit lifted, the same writer saves in full.
  EXPECT_TRUE(writer.Save(path.toStdString()));
  EXPECT_EQ(ReadAll(path), writer.stream.str());
}
