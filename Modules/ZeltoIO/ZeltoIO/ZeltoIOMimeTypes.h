#pragma once
// The mime types of the module's readers and writers: names, descriptions, the types themselves
// and the file-dialog filters ("Zelto Bounding Object (*.bdo)").

#include <mitkCustomMimeType.h>

#include <QString>

#include <string>

namespace Zelto
{
  namespace IO
  {
    std::string GetBoundingObjectName();
    std::string GetDataNodeGroupName();
    std::string GetDicomGroupName();
    std::string GetFDFImageName();
    std::string GetVFFImageName();
    std::string GetRGBNiftiImageName();

    std::string GetBoundingObjectDescription();
    std::string GetDataNodeGroupDescription();
    std::string GetDicomDescription();
    std::string GetFDFImageDescription();
    std::string GetVFFImageDescription();
    std::string GetRGBNiftiImageDescription();

    // A new value on every call.
    mitk::CustomMimeType GetBoundingObjectMimeType();
    mitk::CustomMimeType GetDataNodeGroupMimeType();
    mitk::CustomMimeType GetDicomMimeType();
    mitk::CustomMimeType GetFDFImageMimeType();
    mitk::CustomMimeType GetVFFImageMimeType();
    mitk::CustomMimeType GetRGBNiftiImageMimeType();

    // Comment and first extension of the mime type: "<comment> (*.<extension>)".
    QString GetBoundingObjectFilter();
    QString GetDataNodeGroupFilter();
    QString GetDicomFilter();
    QString GetFDFImageFilter();
    QString GetVFFImageFilter();
    QString GetRGBNiftiImageFilter();
  } // namespace IO
} // namespace Zelto
