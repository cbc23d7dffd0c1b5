/*
 * Writes a node group file straight to the output location, holding only the placeholder text. The
 * stream is opened with truncation, so an existing file is emptied before anything is written.
 * Write throws when the stream cannot be opened, or when the write or the close fails. The default
 * constructor registers the writer as a ZeltoIO service; copies made by Clone do not.
 */
#include "DataNodeGroupWriter.h"

#include "ZeltoIOMimeTypes.h"

#include <mitkException.h>

#include <usModule.h>

#include <cstring>
#include <fstream>
#include <locale>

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
      std::ofstream stream(GetOutputLocation(), std::ios::out | std::ios::trunc | std::ios::binary);
      if (!stream.good())
        mitkThrow() << "Stream not good.";
      // The stream's own locale, never the process's: nothing global changes.
      stream.imbue(std::locale::classic());
      stream.write(Placeholder(), static_cast<std::streamsize>(std::strlen(Placeholder())));
      stream.close();
      // The stream is tested after close, so a failed flush is caught as well as a failed write.
      if (!stream)
        mitkThrow() << "Cannot write " << GetOutputLocation() << ": the file could not be written";
    }
  } // namespace IO
} // namespace Zelto
