#pragma once
// Exceptions of the data model. Throw with `mitkThrow() << "message"`; what() gives the message
// without the source location.

#include <itkMacro.h>
#include <sstream>
#include <string>

namespace mitk
{
  class Exception : public itk::ExceptionObject
  {
  public:
    Exception(const char *file, unsigned int line, const char *description = "", const char *location = "")
      : itk::ExceptionObject(file, line, description, location)
    {
    }
    explicit Exception(const std::string &description)
      : itk::ExceptionObject("", 0, description.c_str(), "")
    {
    }

    const char *GetNameOfClass() const override { return "Exception"; }

    // The description alone: this is the text users see. Where the exception was thrown stays
    // available to logs through GetFile() and GetLine().
    const char *what() const noexcept override { return this->GetDescription(); }

    // Appends to the description.
    template <class T>
    Exception &operator<<(const T &data)
    {
      std::ostringstream ss;
      ss << this->GetDescription() << data;
      this->SetDescription(ss.str());
      return *this;
    }
  };
} // namespace mitk

// Declares an exception class derived from another, keeping the streaming form.
#define mitkExceptionClassMacro(ClassName, SuperClassName)                                          \
  ClassName(const char *file, unsigned int line, const char *desc = "", const char *loc = "")       \
    : SuperClassName(file, line, desc, loc)                                                         \
  {                                                                                                 \
  }                                                                                                 \
  explicit ClassName(const std::string &description) : SuperClassName(description) {}               \
  const char *GetNameOfClass() const override { return #ClassName; }                                \
  template <class T>                                                                                \
  ClassName &operator<<(const T &data)                                                              \
  {                                                                                                 \
    SuperClassName::operator<<(data);                                                               \
    return *this;                                                                                   \
  }

#define mitkThrow() throw mitk::Exception(__FILE__, __LINE__, "", ITK_LOCATION)
#define mitkThrowException(classname) throw classname(__FILE__, __LINE__, "", ITK_LOCATION)
