#pragma once
// Writes and reads scenes: the nodes with their data and property lists and the source relations
// between them, as one scene file (a zip archive) or a folder of the same files. A scene holds
// "index.xml", listing the nodes in order, each with an id and the ids of its sources, one file
// per node with its renderer-independent properties, and the nodes' data files.
// A property of class "X" is written by the serializer found through the object factory under
// "XSerializer"; properties without a serializer are left out. Node data is written into the
// folder by a BaseDataSerializer found the same way when there is one, else by the writer registry
// in a format that keeps it whole (images as compressed NIfTI, tractograms as VTK poly data,
// surfaces as VTK XML poly data), and
// read back by the serializer or the reader registry. File names inside a scene never leave it.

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

    // Whether the path names a scene file (SCENE_MIMETYPE's extension).
    static bool IsSceneFile(const std::string &path);

    // Writes the nodes, in the order given, into a scene file (IsSceneFile: one zip archive of
    // the scene's files, replaced only once complete) or else into the folder (made when
    // missing). Sources are taken from the storage (none without one) and kept when they are
    // among the nodes written. False, with an error logged, when nothing could be written. A node
    // whose data nothing stores is written with its properties and listed by
    // GetNodesWithoutData().
    bool SaveScene(const DataStorage::SetOfObjects *nodes, const DataStorage *storage, const std::string &path);
    // The nodes of the last SaveScene whose data was not stored, in the order written.
    const DataStorage::SetOfObjects *GetNodesWithoutData() const { return m_NodesWithoutData; }

    // Adds the nodes of the scene in the file or folder, in their saved order and with their
    // sources, to the storage (a new StandaloneDataStorage when null), sends the storage's
    // SceneLoadedEvent and returns it. Throws mitk::Exception, naming the file, when the scene,
    // its index or a node file is missing or malformed, or when a file name in the scene points
    // outside it (an absolute name, one with ".."); a scene that throws adds nothing. Properties
    // and data that cannot be read are skipped with a warning.
    DataStorage::Pointer LoadScene(const std::string &path, DataStorage *storage = nullptr);

  protected:
    SceneIO() = default;
    ~SceneIO() override = default;

  private:
    bool SaveSceneFolder(const DataStorage::SetOfObjects *nodes, const DataStorage *storage, const std::string &folder);
    DataStorage::Pointer LoadSceneFolder(const std::string &folder, DataStorage *storage);

    DataStorage::SetOfObjects::Pointer m_NodesWithoutData = DataStorage::SetOfObjects::New();
  };
} // namespace mitk
