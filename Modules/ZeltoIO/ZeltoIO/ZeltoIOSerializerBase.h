#pragma once
// What the module's scene serializers share: the data object is saved through mitk::IOUtil into
// the scene's working directory under a new name "<unique>_<hint><extension>", made only of
// letters, digits, '.', '-' and '_', and read back through mitk::IOUtil from such a name alone.

#include <mitkBaseDataSerializer.h>

#include <functional>
#include <string>

namespace mitk
{
  namespace ZeltoIOSerializer
  {
    // The hint with every character other than a letter, digit, '.', '-' or '_' replaced by '_'.
    std::string SafeHint(const std::string &hint);

    // A file name in the directory that does not exist yet: "<8 random letters or digits>_"
    // + SafeHint(hint) + extension.
    std::string UniqueFileName(const std::string &directory, const std::string &hint, const std::string &extension);

    // Saves the data to the directory under a unique name and returns the name; empty, with an
    // error logged and its text in `error`, when the save throws or leaves no file.
    std::string Save(const BaseData *data, const std::string &directory, const std::string &hint,
                     const std::string &extension, std::string &error);

    // The data read from a file of the directory when `isExpected` accepts it; null, with an error
    // logged and its text in `error`, for a name that is not a plain file name of the directory,
    // a file that cannot be read, or data of another kind than `expected` (the class named).
    BaseData::Pointer Load(const std::string &directory, const std::string &fileName,
                           const std::function<bool(const BaseData &)> &isExpected, const std::string &expected,
                           std::string &error);

    // Load for data of class T.
    template <class T>
    BaseData::Pointer LoadAs(const std::string &directory, const std::string &fileName, const std::string &expected,
                             std::string &error)
    {
      return Load(
        directory, fileName, [](const BaseData &data) { return dynamic_cast<const T *>(&data) != nullptr; }, expected,
        error);
    }
  } // namespace ZeltoIOSerializer
} // namespace mitk
