#include "mitkSceneIO.h"

#include "mitkBaseDataSerializer.h"
#include "mitkBasePropertySerializer.h"
#include "mitkException.h"
#include "mitkLog.h"

#include <itkObjectFactoryBase.h>
#include <tinyxml2.h>

#include <exception>
#include <filesystem>
#include <map>
#include <set>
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

    tinyxml2::XMLElement *WriteData(tinyxml2::XMLDocument &doc, const BaseData *data, const fs::path &folder,
                                    const std::string &id)
    {
      const std::string className = data->GetNameOfClass();
      tinyxml2::XMLElement *element = doc.NewElement("data");
      element->SetAttribute("class", className.c_str());
      auto serializer = FindSerializer<BaseDataSerializer>(className);
      if (serializer.IsNull())
      {
        MITK_WARN << "SceneIO: no serializer for data of class " << className << ", data of " << id << " left out";
        return element;
      }
      std::string file;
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
      if (file.empty())
        MITK_WARN << "SceneIO: data of " << id << " (class " << className << ") was not written";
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

    BaseData::Pointer ReadData(const tinyxml2::XMLElement *element, const fs::path &folder, const std::string &nodeFile)
    {
      const char *className = element->Attribute("class");
      const char *file = element->Attribute("file");
      if (!className || !file)
        return nullptr; // the data was not written
      auto serializer = FindSerializer<BaseDataSerializer>(className);
      if (serializer.IsNull())
      {
        MITK_WARN << "SceneIO: " << nodeFile << ": no serializer for data of class " << className << ", data skipped";
        return nullptr;
      }
      BaseData::Pointer data;
      try
      {
        serializer->SetWorkingDirectory(folder.string());
        data = serializer->Deserialize(file);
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

  bool SceneIO::SaveScene(const DataStorage::SetOfObjects *nodes, const DataStorage *storage, const std::string &folder)
  {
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
        nodeElement->InsertEndChild(WriteData(doc, data, root, id));
      tinyxml2::XMLElement *properties = nodeElement->InsertNewChildElement("properties");
      for (const auto &[key, property] : *node->GetPropertyList()->GetMap())
        if (property)
          if (tinyxml2::XMLElement *element = WriteProperty(doc, key, property))
            properties->InsertEndChild(element);
      ok = WriteDocument(doc, root / file) && ok;
    }
    return WriteDocument(index, root / INDEX_FILE_NAME) && ok;
  }

  DataStorage::Pointer SceneIO::LoadScene(const std::string &folder, DataStorage *storage)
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

    // In saved order, except that a node waits for its sources.
    std::vector<std::size_t> addOrder;
    std::vector<bool> placed(loaded.size(), false);
    while (addOrder.size() < loaded.size())
    {
      const std::size_t before = addOrder.size();
      for (std::size_t i = 0; i < loaded.size(); ++i)
      {
        if (placed[i])
          continue;
        bool ready = true;
        for (const std::string &source : loaded[i].sources)
          ready = ready && placed[positions.at(source)];
        if (ready)
        {
          placed[i] = true;
          addOrder.push_back(i);
        }
      }
      if (addOrder.size() == before)
        mitkThrow() << "Scene file " << indexPath.string() << ": the sources of the nodes form a cycle";
    }

    DataStorage::Pointer result = storage;
    if (result.IsNull())
      result = StandaloneDataStorage::New().GetPointer();
    for (const std::size_t i : addOrder)
    {
      auto parents = DataStorage::SetOfObjects::New();
      for (const std::string &source : loaded[i].sources)
        parents->push_back(loaded[positions.at(source)].node);
      result->Add(loaded[i].node, parents);
    }
    return result;
  }
} // namespace mitk
