#pragma once
// Collects the errors a VTK reader or writer reports, instead of letting them go to the console,
// so that the caller can put them in the exception it throws.

#include <vtkCommand.h>

#include <string>
#include <vector>

namespace mitk
{
  class VtkErrorEventCollector : public vtkCommand
  {
  public:
    static VtkErrorEventCollector *New() { return new VtkErrorEventCollector; }

    // Takes the text of an error event: VTK's "ERROR: In <source file>, line <n>\n<class>
    // (<address>): <what>" reduced to <what>, without trailing line ends; other events are ignored.
    void Execute(vtkObject *caller, unsigned long event, void *callData) override;

    // The errors so far, joined by "; "; empty when there were none.
    const std::string &GetErrors() const { return m_Errors; }

    // Errors whose text (reduced as above) starts with the prefix are left out from now on.
    void IgnoreErrorsStartingWith(const std::string &prefix) { m_Ignored.push_back(prefix); }

  private:
    std::string m_Errors;
    std::vector<std::string> m_Ignored;
  };
} // namespace mitk
