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
// read back by the serializer or the reader registry. File names inside a scene never leave it,
// also through the files it holds: an image header that keeps its voxels in a file of their own
// names a plain file of the scene. A property whose XML form exceeds MaxPropertyBytes is left out
// when written and skipped when read; the index and each node file hold at most
// SceneArchive::MaxDocumentBytes. Properties that belong to the session (SessionProperties) are
// neither written nor read back.

#include "mitkDataStorage.h"

#include <functional>
#include <map>
#include <string>

namespace mitk
{
  namespace SceneArchive
  {
    class Reader;
  }

  class SceneIO : public itk::Object
  {
  public:
    mitkClassMacroItkParent(SceneIO, itk::Object);
    itkFactorylessNewMacro(Self);

    static constexpr const char *INDEX_FILE_NAME = "index.xml";
    // The text of one property in a node file: its element's names, attribute names and values.
    static constexpr std::size_t MaxPropertyBytes = std::size_t(1) << 20;

    // Whether the path names a scene file (SCENE_MIMETYPE's extension).
    static bool IsSceneFile(const std::string &path);

    // Writes the nodes, in the order given, into a scene file (IsSceneFile: one zip archive of
    // the scene's files, written beside it under a fresh name and renamed over it only once
    // complete, see SceneArchive::Pack) or else into the folder (made when missing). Sources are
    // taken from the storage (none without one) and kept when they are among the nodes written.
    // False, with an error logged and the cause in GetLastError(), when the scene could not be
    // written whole: a full disk or a writer that fails on a node's data fails the save, and a
    // scene file there before is left as it was. A node whose data no format stores is written
    // with its properties and listed by GetNodesWithoutData().
    bool SaveScene(const DataStorage::SetOfObjects *nodes, const DataStorage *storage, const std::string &path);
    // Why the last SaveScene failed; empty after one that succeeded.
    const std::string &GetLastError() const { return m_LastError; }

    // After SaveScene, the nodes whose data no format stores; after LoadScene, the nodes whose
    // data file could not be read (they are added with their properties but without data). In
    // the scene's order.
    const DataStorage::SetOfObjects *GetNodesWithoutData() const { return m_NodesWithoutData; }
    // Why the data of a node listed by GetNodesWithoutData() is missing.
    std::string GetDataError(const DataNode *node) const;

    // Adds the nodes of the scene in the file or folder, in their saved order and with their
    // sources, to the storage (a new StandaloneDataStorage when null), between the storage's
    // SceneLoadingEvent and SceneLoadedEvent, and returns it. Throws mitk::Exception, naming the
    // file, when the scene, its index or a node file is missing or malformed, or when a file name
    // in the scene points outside it (an absolute name, one with ".."); a scene that throws adds
    // nothing. A scene file is unpacked entry by entry as the index names them
    // (SceneArchive::Reader, with its limits); a full temporary folder is named as the cause.
    // Properties that cannot be read are skipped with a warning; data that cannot be read leaves
    // its node without data, with a warning, listed by GetNodesWithoutData(). A node identifier
    // ("UUID") that the storage holds already is replaced by a fresh one in the scene's nodes, and
    // so is every string property of the scene's nodes that names it: links inside a scene stay
    // inside it.
    DataStorage::Pointer LoadScene(const std::string &path, DataStorage *storage = nullptr);

    // A test naming properties that belong to the session and never to a scene: a request a node
    // carries for whoever handles it, say, which a later session must not carry out. SaveScene
    // leaves out every property a registered test names, and LoadScene drops those an older scene
    // holds. A library registers its test while it is loaded by holding one of these, as it holds
    // its serializer factories.
    class SessionProperties
    {
    public:
      using Test = std::function<bool(const DataNode &node, const std::string &key, const BaseProperty &property)>;

      explicit SessionProperties(Test test);
      ~SessionProperties();
      SessionProperties(const SessionProperties &) = delete;
      SessionProperties &operator=(const SessionProperties &) = delete;

      // Whether a test registered now names the node's property.
      static bool Contain(const DataNode &node, const std::string &key, const BaseProperty &property);

    private:
      Test m_Test;
    };

  protected:
    SceneIO() = default;
    ~SceneIO() override = default;

  private:
    bool SaveSceneFolder(const DataStorage::SetOfObjects *nodes, const DataStorage *storage, const std::string &folder);
    bool Fail(const std::string &cause);
    DataStorage::Pointer LoadSceneFolder(const std::string &folder, DataStorage *storage,
                                         SceneArchive::Reader *archive);

    DataStorage::SetOfObjects::Pointer m_NodesWithoutData = DataStorage::SetOfObjects::New();
    std::map<const DataNode *, std::string> m_DataErrors;
    std::string m_LastError;
  };
} // namespace mitk
