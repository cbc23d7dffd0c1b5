#pragma once
// A writer of one kind of data to one kind of file, registered as a service under this interface.
// Writers are chosen for data and a path by mitk::FileWriterRegistry (see there); most derive
// from mitk::AbstractFileWriter.

#include "mitkBaseData.h"

#include <usServiceInterface.h>

#include <string>

namespace mitk
{
  class CustomMimeType;

  class IFileWriter
  {
  public:
    enum ConfidenceLevel
    {
      Unsupported,
      PartiallySupported,
      Supported
    };

    virtual ~IFileWriter() = default;

    virtual void SetInput(const BaseData *data) = 0;
    virtual const BaseData *GetInput() const = 0;
    virtual void SetOutputLocation(const std::string &location) = 0;
    virtual std::string GetOutputLocation() const = 0;

    // Writes the input to the output location. Throws mitk::Exception when it cannot.
    virtual void Write() = 0;

    // How well the writer handles the input.
    virtual ConfidenceLevel GetConfidenceLevel() const = 0;

    // The class name of the data the writer is for ("Image").
    virtual std::string GetBaseDataType() const = 0;
    // The kind of file the writer makes.
    virtual const CustomMimeType *GetMimeType() const = 0;
    virtual std::string GetDescription() const = 0;
    // Among writers equally confident, the higher ranking is preferred.
    virtual int GetRanking() const = 0;

    // A new writer of the same class and settings, owned by the caller, so that files can be
    // written side by side. Null (the default) when the writer cannot be copied: writes through
    // it then take turns.
    virtual IFileWriter *Clone() const { return nullptr; }
  };
} // namespace mitk

US_DECLARE_SERVICE_INTERFACE(mitk::IFileWriter, "org.mitk.IFileWriter")
