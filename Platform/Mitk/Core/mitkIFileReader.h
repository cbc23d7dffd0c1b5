#pragma once
// A reader of one kind of file, registered as a service under this interface. Readers are
// chosen for a path by mitk::FileReaderRegistry (see there); most derive from
// mitk::AbstractFileReader.

#include "mitkBaseData.h"

#include <usServiceInterface.h>
#include <usServiceProperties.h>

#include <map>
#include <string>
#include <vector>

namespace mitk
{
  class CustomMimeType;

  class IFileReader
  {
  public:
    enum ConfidenceLevel
    {
      Unsupported,
      PartiallySupported,
      Supported
    };

    // Settings of a read, by name (see mitkIOConstants.h for the names readers understand).
    using Options = std::map<std::string, us::Any>;

    virtual ~IFileReader() = default;

    virtual void SetInput(const std::string &location) = 0;
    virtual std::string GetInputLocation() const = 0;

    // The options the next Read() uses; setting replaces all of them.
    virtual Options GetOptions() const = 0;
    virtual void SetOptions(const Options &options) = 0;

    // Reads the input. Throws mitk::Exception when it cannot.
    virtual std::vector<itk::SmartPointer<BaseData>> Read() = 0;

    // How well the reader handles the input.
    virtual ConfidenceLevel GetConfidenceLevel() const = 0;

    // The kind of file the reader handles.
    virtual const CustomMimeType *GetMimeType() const = 0;
    virtual std::string GetDescription() const = 0;
    // Among readers equally confident, the higher ranking is preferred.
    virtual int GetRanking() const = 0;

    // A new reader of the same class and settings, owned by the caller, so that files can be
    // read side by side. Null (the default) when the reader cannot be copied: reads through it
    // then take turns.
    virtual IFileReader *Clone() const { return nullptr; }
  };
} // namespace mitk

US_DECLARE_SERVICE_INTERFACE(mitk::IFileReader, "org.mitk.IFileReader")
