/*
 * Reduces each VTK error event's text to what went wrong and adds it, unless it starts with an
 * ignored prefix, to one "; "-joined string.
 */
#include "mitkVtkErrorEventCollector.h"

namespace mitk
{
  void VtkErrorEventCollector::Execute(vtkObject *, unsigned long event, void *callData)
  {
    if (event != vtkCommand::ErrorEvent)
      return;
    std::string message = callData ? static_cast<const char *>(callData) : "unknown error";
    const std::size_t lineEnd = message.find('\n');
    // When no "): " follows the first line, only that first line is dropped. Ignored prefixes are
    // matched after this reduction and trimming.
    if (message.rfind("ERROR: In ", 0) == 0 && lineEnd != std::string::npos)
    {
      const std::size_t what = message.find("): ", lineEnd);
      message.erase(0, what == std::string::npos ? lineEnd + 1 : what + 3);
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
      message.pop_back();
    for (const std::string &prefix : m_Ignored)
      if (message.rfind(prefix, 0) == 0)
        return;
    if (!m_Errors.empty())
      m_Errors += "; ";
    m_Errors += message;
  }
} // namespace mitk
