#include "mitkSceneIO.h"

#include "mitkBaseDataSerializer.h"
#include "mitkBasePropertySerializer.h"
#include "mitkException.h"
#include "mitkFileReaderRegistry.h"
#include "mitkFileWriterRegistry.h"
#include "mitkIOMimeTypes.h"
#include "mitkSceneArchive.h"
#include "mitkLog.h"

#include <itkObjectFactoryBase.h>
#include <tinyxml2.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <queue>
#include <set>
#include <system_error>
#include <vector>

namespace mitk
{
  namespace
  {
    namespace fs = std::filesystem;

    // The first object the factories make under "<className>Serializer" that is a T.
    template <class T>
    typename T::Pointer FindSerializer(const std::string &className)
    {
      const std::string name = className + "Serializer";
      for (const auto &object : itk::ObjectFactoryBase::CreateAllInstance(name.c_str()))
        if (auto *serializer = dynamic_cast<T *>(object.GetPointer()))
          return serializer;
      return nullptr;
    }

    // Whether a file name from a scene stays inside the scene: relative, without "." or "..".
    bool InsideScene(const std::string &name)
    {
      if (name.empty() || name.find('\\') != std::string::npos)
        return false;
      const fs::path path(name);
      if (path.is_absolute() || path.has_root_path())
        return false;
      for (const fs::path &part : path)
        if (part.empty() || part == "." || part == "..")
          return false;
      return true;
    }

    std::string NodeId(std::size_t index) { return "node_" + std::to_string(index); }

    bool WriteDocument(tinyxml2::XMLDocument &doc, const fs::path &path)
    {
      if (doc.SaveFile(path.string().c_str()) == tinyxml2::XML_SUCCESS)
        return true;
      MITK_ERROR << "SceneIO: cannot write " << path.string() << ": " << doc.ErrorStr();
      return false;
    }

    void ReadDocument(tinyxml2::XMLDocument &doc, const fs::path &path)
    {
      if (!fs::is_regular_file(path))
        mitkThrow() << "Scene file " << path.string() << " is missing";
      if (doc.LoadFile(path.string().c_str()) != tinyxml2::XML_SUCCESS)
        mitkThrow() << "Scene file " << path.string() << " cannot be read: " << doc.ErrorStr();
    }

    // <property key="..." class="..."> element of the serializer </property>
    tinyxml2::XMLElement *WriteProperty(tinyxml2::XMLDocument &doc, const std::string &key, const BaseProperty *property)
    {
      const std::string className = property->GetNameOfClass();
      auto serializer = FindSerializer<BasePropertySerializer>(className);
      if (serializer.IsNull())
      {
        MITK_WARN << "SceneIO: no serializer for property \"" << key << "\" of class " << className << ", left out";
        return nullptr;
      }
      tinyxml2::XMLElement *content = nullptr;
      try
      {
        serializer->SetProperty(property);
        content = serializer->Serialize(doc);
      }
      catch (const std::exception &e)
      {
        MITK_WARN << "SceneIO: property \"" << key << "\" of class " << className << " cannot be written: " << e.what();
        return nullptr;
      }
      if (!content)
      {
        MITK_WARN << "SceneIO: property \"" << key << "\" of class " << className << " cannot be written, left out";
        return nullptr;
      }
      tinyxml2::XMLElement *element = doc.NewElement("property");
      element->SetAttribute("key", key.c_str());
      element->SetAttribute("class", className.c_str());
      element->InsertEndChild(content);
      return element;
    }

    // Extensions tried, in order, for data without a serializer of its own: the first whose
    // writer takes the data stores it. Each keeps its data whole: images (peak images included)
    // as compressed NIfTI, tractograms as VTK poly data with every point and streamline value
    // and their one-point streamlines, surfaces as VTK XML poly data with every cell and array.
    const char *const DataExtensions[] = {".nii.gz", ".fib", ".vtp"};

    // <data class="..." file="..."/>, the file written next to the node file; without "file"
    // when nothing could store the data (warned).
    tinyxml2::XMLElement *WriteData(tinyxml2::XMLDocument &doc, const BaseData *data, const fs::path &folder,
                                    const std::string &id)
    {
      const std::string className = data->GetNameOfClass();
      tinyxml2::XMLElement *element = doc.NewElement("data");
      element->SetAttribute("class", className.c_str());
      std::string file;
      if (auto serializer = FindSerializer<BaseDataSerializer>(className))
      {
        try
        {
          serializer->SetData(data);
          serializer->SetWorkingDirectory(folder.string());
          serializer->SetFilenameHint(id);
          file = serializer->Serialize();
        }
        catch (const std::exception &e)
        {
          MITK_WARN << "SceneIO: data of " << id << " cannot be written: " << e.what();
        }
      }
      else
      {
        for (const char *extension : DataExtensions)
        {
          const std::string name = id + extension;
          if (!FileWriterRegistry::GetWriter(data, name))
            continue;
          try
          {
            FileWriterRegistry::Write(data, (folder / name).string());
            file = name;
          }
          catch (const std::exception &e)
          {
            MITK_WARN << "SceneIO: data of " << id << " cannot be written: " << e.what();
          }
          break;
        }
      }
      if (file.empty())
        MITK_WARN << "SceneIO: no writer stores data of class " << className << ", data of " << id << " left out";
      else
        element->SetAttribute("file", file.c_str());
      return element;
    }

    BaseProperty::Pointer ReadProperty(const tinyxml2::XMLElement *element, const std::string &nodeFile,
                                       std::string &key)
    {
      const char *keyText = element->Attribute("key");
      const char *className = element->Attribute("class");
      if (!keyText || !*keyText || !className)
      {
        MITK_WARN << "SceneIO: " << nodeFile << ": property without key or class skipped";
        return nullptr;
      }
      key = keyText;
      auto serializer = FindSerializer<BasePropertySerializer>(className);
      if (serializer.IsNull())
      {
        MITK_WARN << "SceneIO: " << nodeFile << ": no serializer for property \"" << key << "\" of class "
                  << className << ", skipped";
        return nullptr;
      }
      BaseProperty::Pointer property;
      try
      {
        property = serializer->Deserialize(element->FirstChildElement());
      }
      catch (const std::exception &e)
      {
        MITK_WARN << "SceneIO: " << nodeFile << ": property \"" << key << "\" of class " << className
                  << " cannot be read (" << e.what() << "), skipped";
        return nullptr;
      }
      if (property.IsNull())
        MITK_WARN << "SceneIO: " << nodeFile << ": property \"" << key << "\" of class " << className
                  << " cannot be read, skipped";
      return property;
    }

    // The data of a node: read by the serializer of its class when there is one, else by the
    // reader registry. Null, with a warning, when it cannot be read.
    BaseData::Pointer ReadData(const tinyxml2::XMLElement *element, const fs::path &folder, const std::string &nodeFile)
    {
      const char *className = element->Attribute("class");
      const char *file = element->Attribute("file");
      if (!className || !file)
        return nullptr; // the data was not written
      if (!InsideScene(file))
        mitkThrow() << "Scene file " << nodeFile << " names the data file \"" << file
                    << "\", which is not a file of the scene";
      BaseData::Pointer data;
      try
      {
        if (auto serializer = FindSerializer<BaseDataSerializer>(className))
        {
          serializer->SetWorkingDirectory(folder.string());
          data = serializer->Deserialize(file);
        }
        else
        {
          const std::vector<BaseData::Pointer> read = FileReaderRegistry::Read((folder / file).string());
          if (read.size() == 1)
            data = read.front();
          else
            MITK_WARN << "SceneIO: " << nodeFile << ": the data file " << file << " holds " << read.size()
                      << " objects, not one; data skipped";
        }
      }
      catch (const std::exception &e)
      {
        MITK_WARN << "SceneIO: " << nodeFile << ": data cannot be read (" << e.what() << "), skipped";
        return nullptr;
      }
      if (data.IsNull())
        MITK_WARN << "SceneIO: " << nodeFile << ": data of class " << className << " cannot be read, skipped";
      return data;
    }

    struct LoadedNode
    {
      std::string id;
      std::vector<std::string> sources;
      DataNode::Pointer node;
    };
  } // namespace

  bool SceneIO::IsSceneFile(const std::string &path)
  {
    return IOMimeTypes::SCENE_MIMETYPE().MatchesExtension(path);
  }

  bool SceneIO::SaveScene(const DataStorage::SetOfObjects *nodes, const DataStorage *storage, const std::string &path)
  {
    if (!IsSceneFile(path))
      return SaveSceneFolder(nodes, storage, path);
    try
    {
      SceneArchive::TemporaryFolder folder;
      if (!SaveSceneFolder(nodes, storage, folder.Path()))
        return false;
      SceneArchive::Pack(folder.Path(), path);
    }
    catch (const std::exception &e)
    {
      MITK_ERROR << "SceneIO: " << e.what();
      return false;
    }
    return true;
  }

  DataStorage::Pointer SceneIO::LoadScene(const std::string &path, DataStorage *storage)
  {
    std::error_code error;
    if (!fs::is_regular_file(path, error))
      return LoadSceneFolder(path, storage);
    SceneArchive::TemporaryFolder folder;
    SceneArchive::Unpack(path, folder.Path());
    try
    {
      return LoadSceneFolder(folder.Path(), storage);
    }
    catch (const Exception &e)
    {
      // name the scene the user opened, not the temporary folder
      std::string text = e.GetDescription();
      for (std::size_t at = text.find(folder.Path()); at != std::string::npos; at = text.find(folder.Path()))
        text.replace(at, folder.Path().size(), path);
      mitkThrow() << text;
    }
  }

  bool SceneIO::SaveSceneFolder(const DataStorage::SetOfObjects *nodes, const DataStorage *storage,
                                const std::string &folder)
  {
    m_NodesWithoutData = DataStorage::SetOfObjects::New();
    if (!nodes)
    {
      MITK_ERROR << "SceneIO: no nodes to save";
      return false;
    }
    const fs::path root(folder);
    try
    {
      fs::create_directories(root);
    }
    catch (const fs::filesystem_error &e)
    {
      MITK_ERROR << "SceneIO: cannot make the folder " << folder << ": " << e.what();
      return false;
    }

    // Ids in the order given; a node listed twice is written once.
    std::vector<const DataNode *> order;
    std::map<const DataNode *, std::string> ids;
    for (const DataNode::Pointer &node : *nodes)
      if (node && ids.emplace(node.GetPointer(), NodeId(order.size())).second)
        order.push_back(node.GetPointer());

    tinyxml2::XMLDocument index;
    index.InsertEndChild(index.NewDeclaration());
    tinyxml2::XMLElement *scene = index.NewElement("scene");
    scene->SetAttribute("version", 1);
    index.InsertEndChild(scene);

    bool ok = true;
    for (const DataNode *node : order)
    {
      const std::string &id = ids.at(node);
      const std::string file = id + ".xml";

      tinyxml2::XMLElement *entry = scene->InsertNewChildElement("node");
      entry->SetAttribute("id", id.c_str());
      entry->SetAttribute("file", file.c_str());
      if (storage && storage->Exists(node))
      {
        const DataStorage::SetOfObjects::ConstPointer sources = storage->GetSources(node);
        for (const DataNode::Pointer &source : *sources)
        {
          const auto found = ids.find(source.GetPointer());
          if (found != ids.end())
            entry->InsertNewChildElement("source")->SetAttribute("id", found->second.c_str());
        }
      }

      tinyxml2::XMLDocument doc;
      doc.InsertEndChild(doc.NewDeclaration());
      tinyxml2::XMLElement *nodeElement = doc.NewElement("node");
      nodeElement->SetAttribute("id", id.c_str());
      doc.InsertEndChild(nodeElement);
      if (const BaseData *data = node->GetData())
      {
        tinyxml2::XMLElement *dataElement = WriteData(doc, data, root, id);
        nodeElement->InsertEndChild(dataElement);
        if (!dataElement->Attribute("file"))
          m_NodesWithoutData->push_back(const_cast<DataNode *>(node));
      }
      tinyxml2::XMLElement *properties = nodeElement->InsertNewChildElement("properties");
      for (const auto &[key, property] : *node->GetPropertyList()->GetMap())
        if (property)
          if (tinyxml2::XMLElement *element = WriteProperty(doc, key, property))
            properties->InsertEndChild(element);
      ok = WriteDocument(doc, root / file) && ok;
    }
    return WriteDocument(index, root / INDEX_FILE_NAME) && ok;
  }

  DataStorage::Pointer SceneIO::LoadSceneFolder(const std::string &folder, DataStorage *storage)
  {
    const fs::path root(folder);
    if (!fs::is_directory(root))
      mitkThrow() << "Scene folder " << folder << " does not exist";

    const fs::path indexPath = root / INDEX_FILE_NAME;
    tinyxml2::XMLDocument index;
    ReadDocument(index, indexPath);
    const tinyxml2::XMLElement *scene = index.FirstChildElement("scene");
    if (!scene)
      mitkThrow() << "Scene file " << indexPath.string() << " has no <scene> element";

    // Every node is read before any enters the storage: a broken scene adds nothing.
    std::vector<LoadedNode> loaded;
    std::map<std::string, std::size_t> positions;
    for (const auto *entry = scene->FirstChildElement("node"); entry; entry = entry->NextSiblingElement("node"))
    {
      const char *id = entry->Attribute("id");
      const char *file = entry->Attribute("file");
      if (!id || !file)
        mitkThrow() << "Scene file " << indexPath.string() << ": node without id or file (line "
                    << entry->GetLineNum() << ")";
      if (!positions.emplace(id, loaded.size()).second)
        mitkThrow() << "Scene file " << indexPath.string() << ": node id " << id << " is used twice";
      if (!InsideScene(file))
        mitkThrow() << "Scene file " << indexPath.string() << ": node " << id << " names the file \"" << file
                    << "\", which is not a file of the scene";
      LoadedNode item;
      item.id = id;
      for (const auto *source = entry->FirstChildElement("source"); source;
           source = source->NextSiblingElement("source"))
      {
        const char *sourceId = source->Attribute("id");
        if (!sourceId)
          mitkThrow() << "Scene file " << indexPath.string() << ": source without id (line "
                      << source->GetLineNum() << ")";
        item.sources.emplace_back(sourceId);
      }

      const fs::path nodePath = root / file;
      const std::string nodeFile = nodePath.string();
      tinyxml2::XMLDocument doc;
      ReadDocument(doc, nodePath);
      const tinyxml2::XMLElement *nodeElement = doc.FirstChildElement("node");
      if (!nodeElement)
        mitkThrow() << "Scene file " << nodeFile << " has no <node> element";

      item.node = DataNode::New();
      if (const auto *dataElement = nodeElement->FirstChildElement("data"))
        if (BaseData::Pointer data = ReadData(dataElement, root, nodeFile))
          item.node->SetData(data);
      if (const auto *properties = nodeElement->FirstChildElement("properties"))
        for (const auto *element = properties->FirstChildElement("property"); element;
             element = element->NextSiblingElement("property"))
        {
          std::string key;
          if (BaseProperty::Pointer property = ReadProperty(element, nodeFile, key))
            item.node->GetPropertyList()->ReplaceProperty(key, property);
        }
      loaded.push_back(std::move(item));
    }
    for (const LoadedNode &item : loaded)
      for (const std::string &source : item.sources)
        if (positions.count(source) == 0)
          mitkThrow() << "Scene file " << indexPath.string() << ": node " << item.id << " names an unknown source "
                      << source;

    // In saved order, except that a node waits for its sources: each step places the first node,
    // in saved order, whose sources are all placed. One pass over the source links.
    std::vector<std::size_t> addOrder;
    addOrder.reserve(loaded.size());
    {
      std::vector<std::size_t> waitingFor(loaded.size(), 0);
      std::vector<std::vector<std::size_t>> dependents(loaded.size());
      for (std::size_t i = 0; i < loaded.size(); ++i)
        for (const std::string &source : loaded[i].sources)
        {
          dependents[positions.at(source)].push_back(i);
          ++waitingFor[i];
        }
      std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
      for (std::size_t i = 0; i < loaded.size(); ++i)
        if (waitingFor[i] == 0)
          ready.push(i);
      while (!ready.empty())
      {
        const std::size_t i = ready.top();
        ready.pop();
        addOrder.push_back(i);
        for (const std::size_t dependent : dependents[i])
          if (--waitingFor[dependent] == 0)
            ready.push(dependent);
      }
      if (addOrder.size() != loaded.size())
        mitkThrow() << "Scene file " << indexPath.string() << ": the sources of the nodes form a cycle";
    }

    DataStorage::Pointer result = storage;
    if (result.IsNull())
      result = StandaloneDataStorage::New().GetPointer();
    auto added = DataStorage::SetOfObjects::New();
    for (const std::size_t i : addOrder)
    {
      auto parents = DataStorage::SetOfObjects::New();
      for (const std::string &source : loaded[i].sources)
        parents->push_back(loaded[positions.at(source)].node);
      result->Add(loaded[i].node, parents);
      added->push_back(loaded[i].node);
    }
    result->SceneLoadedEvent.Send(added);
    return result;
  }
} // namespace mitk
