/*
 * Writes a node group file that holds only the placeholder text. Write opens an
 * mitk::TemporaryOutput for the output location and writes the bytes of Placeholder, without its
 * terminating NUL, under the classic locale. It calls Commit only after the stream has closed
 * without error. Only the default constructor registers the writer as a ZeltoIO service; copies
 * made by Clone do not.
 */
#include "DataNodeGroupWriter.h"

#include "ZeltoIOMimeTypes.h"

#include <mitkException.h>
#include <mitkTemporaryOutput.h>

#include <usModule.h>

#include <cstring>
#include <fstream>
#include <locale>
#include <optional>

namespace Zelto
{
  namespace IO
  {
    const char *DataNodeGroupWriter::Placeholder()
    {
      return "At least some character because some reader will fail otherwise";
    }

    DataNodeGroupWriter::DataNodeGroupWriter()
      : AbstractFileWriter("DataNodeGroup", GetDataNodeGroupMimeType(), GetDataNodeGroupDescription())
    {
      RegisterService(us::ModuleRegistry::GetModule("ZeltoIO")->GetModuleContext());
    }

    DataNodeGroupWriter::DataNodeGroupWriter(const DataNodeGroupWriter &other) : AbstractFileWriter(other) {}

    DataNodeGroupWriter::~DataNodeGroupWriter() = default;

    DataNodeGroupWriter *DataNodeGroupWriter::Clone() const { return new DataNodeGroupWriter(*this); }

    void DataNodeGroupWriter::Write()
    {
      // The file it replaces stays whole until the new one is.
      std::optional<mitk::TemporaryOutput> output;
      try
      {
        // A failure to set up the temporary output is turned into the same "Stream not good."
        // error as a stream that cannot be opened.
        output.emplace(GetOutputLocation());
      }
      catch (const mitk::Exception &)
      {
        mitkThrow() << "Stream not good.";
      }
      std::ofstream stream(output->GetPath(), std::ios::out | std::ios::trunc | std::ios::binary);
      if (!stream.good())
        mitkThrow() << "Stream not good.";
      // The stream's own locale, never the process's: nothing global changes.
      stream.imbue(std::locale::classic());
      stream.write(Placeholder(), static_cast<std::streamsize>(std::strlen(Placeholder())));
      stream.close();
      // The stream is tested after close, so a failed flush also throws, and Commit is never
      // reached in that case.
      if (!stream)
        mitkThrow() << "Cannot write " << GetOutputLocation() << ": the file could not be written";
      output->Commit();
    }
  } // namespace IO
} // namespace Zelto
