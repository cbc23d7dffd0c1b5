// Fuzz target: one input read as a selection-object .bdo file. What the reader accepts is written
// by the writer and read again; the second read must give the same class and placement, bit for
// bit. A refusal (mitk::Exception) or an empty result is a fine outcome for the input; any other
// exception or a difference aborts with a message.

#include <BoundingObjectReader.h>
#include <BoundingObjectWriter.h>
#include <mitkException.h>
#include <mitkLog.h>

#include "FuzzSupport.h"

#include <cstdint>
#include <string>

namespace
{
  using Zelto::Fuzz::Finding;

  struct Context
  {
    Zelto::Fuzz::TemporaryFolder folder{"zelto-fuzz-bdo"};
    Zelto::IO::BoundingObjectReader reader;
    Zelto::IO::BoundingObjectWriter writer;

    Context()
    {
      // The reader's messages are expected; keep the output to findings.
      mitk::SetLogSink([](const mitk::LogMessage &) {});
    }
  };

  bool SamePlacement(const mitk::BaseData *a, const mitk::BaseData *b)
  {
    const auto *ga = a->GetGeometry();
    const auto *gb = b->GetGeometry();
    for (unsigned int r = 0; r < 3; ++r)
    {
      if (ga->GetOrigin()[r] != gb->GetOrigin()[r])
        return false;
      for (unsigned int c = 0; c < 3; ++c)
        if (ga->GetIndexToWorldTransform()->GetMatrix()(r, c) != gb->GetIndexToWorldTransform()->GetMatrix()(r, c))
          return false;
    }
    return true;
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  static Context context;
  const std::string input = (context.folder.Path() / "input.bdo").string();
  const std::string output = (context.folder.Path() / "output.bdo").string();
  Zelto::Fuzz::WriteInput(input, data, size);

  std::vector<itk::SmartPointer<mitk::BaseData>> read;
  try
  {
    context.reader.SetInput(input);
    read = context.reader.Read();
  }
  catch (const mitk::Exception &)
  {
    return 0;
  }
  catch (const std::exception &error)
  {
    Finding(std::string("the reader threw something other than mitk::Exception: ") + error.what());
  }
  if (read.empty())
    return 0;
  if (read.size() != 1)
    Finding("the reader gave more than one object");

  try
  {
    context.writer.SetInput(read.front());
    context.writer.SetOutputLocation(output);
    context.writer.Write();
    context.writer.SetInput(nullptr);
    context.reader.SetInput(output);
    const auto again = context.reader.Read();
    if (again.size() != 1)
      Finding("what was written did not read back");
    if (std::string(again.front()->GetNameOfClass()) != read.front()->GetNameOfClass())
      Finding("the object read back is of another class");
    if (!SamePlacement(read.front(), again.front()))
      Finding("the object read back is placed differently");
  }
  catch (const std::exception &error)
  {
    Finding(std::string("writing or reading back what was read failed: ") + error.what());
  }
  return 0;
}
