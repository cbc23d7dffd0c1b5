// Fuzz target: one input read as a node-group .dng file. The reader must give one empty node group
// whatever the file holds; the group is written by the writer and read again, which must give one
// node group again. Any exception or another result aborts with a message.

#include <DataNodeGroupReader.h>
#include <DataNodeGroupWriter.h>
#include <mitkLog.h>

#include "FuzzSupport.h"

#include <cstdint>
#include <string>

namespace
{
  using Zelto::Fuzz::Finding;

  struct Context
  {
    Zelto::Fuzz::TemporaryFolder folder{"zelto-fuzz-dng"};
    Zelto::IO::DataNodeGroupReader reader;
    Zelto::IO::DataNodeGroupWriter writer;

    Context() { mitk::SetLogSink([](const mitk::LogMessage &) {}); }
  };

  void ExpectOneGroup(const std::vector<itk::SmartPointer<mitk::BaseData>> &read, const char *when)
  {
    if (read.size() != 1 || !read.front() || std::string(read.front()->GetNameOfClass()) != "DataNodeGroup")
      Finding(std::string(when) + ": the reader did not give exactly one node group");
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  static Context context;
  const std::string input = (context.folder.Path() / "input.dng").string();
  const std::string output = (context.folder.Path() / "output.dng").string();
  Zelto::Fuzz::WriteInput(input, data, size);
  try
  {
    context.reader.SetInput(input);
    const auto read = context.reader.Read();
    ExpectOneGroup(read, "the input");
    context.writer.SetInput(read.front());
    context.writer.SetOutputLocation(output);
    context.writer.Write();
    context.writer.SetInput(nullptr);
    context.reader.SetInput(output);
    ExpectOneGroup(context.reader.Read(), "what was written");
  }
  catch (const std::exception &error)
  {
    Finding(std::string("reading or writing a node group threw: ") + error.what());
  }
  return 0;
}
