#pragma once
// Writes and reads scenes: the property lists of nodes and the source relations between them, in
// a folder of XML files. The folder holds "index.xml", listing the nodes in order, each with an id
// and the ids of its sources, and one file per node with its renderer-independent properties.
// A property of class "X" is written by the serializer found through the object factory under
// "XSerializer"; properties without a serializer are left out. Node data is written by a
// BaseDataSerializer found the same way, when there is one.

#include "mitkDataStorage.h"

#include <string>

namespace mitk
{
  class SceneIO : public itk::Object
  {
  public:
    mitkClassMacroItkParent(SceneIO, itk::Object);
    itkFactorylessNewMacro(Self);

    static constexpr const char *INDEX_FILE_NAME = "index.xml";

    // Writes the nodes, in the order given, into the folder (made when missing). Sources are
    // taken from the storage (none without one) and kept when they are among the nodes written.
    // False, with an error logged, when nothing could be written.
    bool SaveScene(const DataStorage::SetOfObjects *nodes, const DataStorage *storage, const std::string &folder);

    // Adds the nodes of the scene in the folder, in their saved order and with their sources, to
    // the storage (a new StandaloneDataStorage when null) and returns it. Throws mitk::Exception,
    // naming the file, when the folder, the index or a node file is missing or malformed.
    // Properties that cannot be read are skipped with a warning.
    DataStorage::Pointer LoadScene(const std::string &folder, DataStorage *storage = nullptr);

  protected:
    SceneIO() = default;
    ~SceneIO() override = default;
  };
} // namespace mitk
