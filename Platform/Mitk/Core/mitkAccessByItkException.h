#pragma once
// Thrown when an image cannot be handed to typed ITK code: null, wrong dimension or pixel type.

#include "mitkException.h"

namespace mitk
{
  class AccessByItkException : public Exception
  {
  public:
    mitkExceptionClassMacro(AccessByItkException, mitk::Exception)
  };
} // namespace mitk
