#pragma once
// Base of the writers and readers of a node's data inside a scene folder. A serializer for the
// data class "X" is found through the ITK object factory under the name "XSerializer"
// (see SceneIO); data without one is left out of the scene.

#include "mitkBaseData.h"

#include <string>

namespace mitk
{
  class BaseDataSerializer : public itk::Object
  {
  public:
    mitkClassMacroItkParent(BaseDataSerializer, itk::Object);

    // The data Serialize writes.
    void SetData(const BaseData *data) { m_Data = data; }
    const BaseData *GetData() const { return m_Data; }

    // The scene folder the files go to and come from.
    void SetWorkingDirectory(const std::string &directory) { m_WorkingDirectory = directory; }
    const std::string &GetWorkingDirectory() const { return m_WorkingDirectory; }

    // A name unique within the scene, to build file names from.
    void SetFilenameHint(const std::string &hint) { m_FilenameHint = hint; }
    const std::string &GetFilenameHint() const { return m_FilenameHint; }

    // Writes the data into the working directory and returns the name of the file written,
    // relative to that directory; empty when it cannot.
    virtual std::string Serialize() { return {}; }

    // Reads data that Serialize wrote to the file (relative to the working directory); null when
    // it cannot.
    virtual BaseData::Pointer Deserialize(const std::string &fileName) { return nullptr; }

    // Why the last Serialize or Deserialize failed, when the serializer tells; empty otherwise.
    const std::string &GetErrorMessage() const { return m_ErrorMessage; }

  protected:
    BaseDataSerializer() = default;
    ~BaseDataSerializer() override = default;

    void SetErrorMessage(const std::string &message) { m_ErrorMessage = message; }

  private:
    std::string m_ErrorMessage;
    BaseData::ConstPointer m_Data;
    std::string m_WorkingDirectory;
    std::string m_FilenameHint;
  };
} // namespace mitk
