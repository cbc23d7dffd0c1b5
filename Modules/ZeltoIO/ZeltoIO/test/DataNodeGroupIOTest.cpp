/*
 * Checks the writer and reader of a data node group. The file is a fixed placeholder sentence of
 * 63 bytes, and writing it twice gives the same bytes. Reading any content, even garbage or an
 * empty file, gives one new group distinct from the saved one. A writer whose output cannot be
 * opened must throw "Stream not good." and must not create a missing folder.
 */
#include <gtest/gtest.h>

#include "ZeltoIOTestModule.h"

#include <DataNodeGroup.h>
#include <DataNodeGroupWriter.h>
#include <mitkIOUtil.h>

#include <fstream>
#include <iterator>

namespace
{
  using ZeltoIOTest::Contents;
} // namespace

TEST(DataNodeGroupIOTest, TheFileIsThePlaceholderAndReadsBackAsAnEmptyGroup)
{
  ZeltoIOTest::StartedModule module;
  ZeltoIOTest::TempFolder folder("dng");
  const std::string path = folder.File("group.dng");

  auto group = Zelto::Common::DataNodeGroup::New();
  for (int i = 0; i < 2; ++i) // writing twice leaves the same bytes
  {
    mitk::IOUtil::Save(group, path);
    const std::string text = Contents(path);
    EXPECT_EQ(text, "At least some character because some reader will fail otherwise");
    EXPECT_EQ(text.size(), 63u);
  }

  // any content gives one new, empty group
  for (const std::string &content : {std::string("At least some character because some reader will fail otherwise"),
                                    std::string("\0\xff garbage", 10), std::string()})
  {
    // Each content replaces the file entirely; the reader must ignore what it finds.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    const auto data = mitk::IOUtil::Load(path);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_STREQ(data.front()->GetNameOfClass(), "DataNodeGroup");
    // A fresh group each time, never the object that was saved.
    EXPECT_NE(data.front().GetPointer(), group.GetPointer());
  }
}

TEST(DataNodeGroupIOTest, AnOutputThatCannotBeOpenedIsRefused)
{
  ZeltoIOTest::TempFolder folder("dng-bad");
  Zelto::IO::DataNodeGroupWriter writer;
  auto group = Zelto::Common::DataNodeGroup::New();
  writer.SetInput(group);
  // One path lies in a folder that does not exist; the other is the temporary folder itself, a
  // directory that cannot be opened as a file.
  for (const std::string &path : {folder.File("missing/group.dng"), folder.File("")})
  {
    SCOPED_TRACE(path);
    writer.SetOutputLocation(path);
    try
    {
      writer.Write();
      FAIL() << "the write succeeded";
    }
    catch (const mitk::Exception &error)
    {
      EXPECT_STREQ(error.what(), "Stream not good.");
    }
  }
  // The failed write must not create the missing folder.
  EXPECT_FALSE(std::filesystem::exists(folder.File("missing")));
}
