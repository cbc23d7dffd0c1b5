#include "CSVWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using Zelto::Report::CSVWriter;

namespace
{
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
  const QString path = dir.filePath("stats é.csv");
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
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
  EXPECT_FALSE(writer.Save(dir.path().toStdString()));
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

  // a device that takes nothing: the loss shows when the buffered text is written out
  if (QFile::exists("/dev/full"))
  {
    EXPECT_FALSE(writer.Save("/dev/full"));
  }
}
