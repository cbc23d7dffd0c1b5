/*
 * Saves a set of data nodes as a scene and loads a scene back into a data storage. A scene is an
 * index document listing each node's id, node file and sources, plus one XML node file per node
 * and the data files next to them. The scene is either a plain folder or a scene file packed from
 * such a folder through mitk::SceneArchive. SaveScene writes through SaveSceneFolder, which calls
 * WriteData, WriteProperty and WriteDocument, and then packs the folder. LoadScene opens a Reader
 * and calls LoadSceneFolder, which unpacks and reads documents and data one node at a time, orders
 * the nodes by their sources and only then adds them to the storage. Each call resets the error
 * members (m_LastError, m_DataErrors, m_NodesWithoutData) that the getters report from the last
 * save or load.
 */
#include "mitkSceneIO.h"

#include "mitkBaseDataSerializer.h"
#include "mitkBasePropertySerializer.h"
#include "mitkException.h"
#include "mitkFileReaderRegistry.h"
#include "mitkFileWriterRegistry.h"
#include "mitkIOMimeTypes.h"
#include "mitkItkImageIO.h"
#include "mitkLog.h"
#include "mitkSceneArchive.h"
#include "mitkSceneImageHeader.h"
#include "mitkStringProperty.h"
#include "mitkVtkXmlPolyDataCheck.h"

#include <itkImageIOBase.h>
#include <itkObjectFactoryBase.h>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <tinyxml2.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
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
      // For the class "StringProperty" this asks the factories for "StringPropertySerializer".
      const std::string name = className + "Serializer";
      // CreateAllInstance returns every object registered under that name. The dynamic_cast skips
      // any that are not a T, and the first match in the order the factories give wins.
      for (const auto &object : itk::ObjectFactoryBase::CreateAllInstance(name.c_str()))
        if (auto *serializer = dynamic_cast<T *>(object.GetPointer()))
          return serializer;
      // Callers test the result with IsNull and warn or fall back; none of them throws here.
      return nullptr;
    }

    // Whether a file name from a scene stays inside the scene: relative, without "." or "..".
    bool InsideScene(const std::string &name)
    {
      // A backslash is refused outright, so a Windows-style separator cannot carry a folder part
      // on any platform, whether or not fs::path splits on it.
      if (name.empty() || name.find('\\') != std::string::npos)
        return false;
      const fs::path path(name);
      // has_root_path also catches names that are rooted but not absolute, such as a
      // drive-relative name, which is_absolute alone lets through.
      if (path.is_absolute() || path.has_root_path())
        return false;
      // A trailing separator yields an empty last component, so "a/" is refused. Any "." or ".."
      // part is refused as well, so even "a/../b" fails. Subfolder names such as "a/b" pass,
      // unlike with IsPlainFileName.
      for (const fs::path &part : path)
        if (part.empty() || part == "." || part == "..")
          return false;
      return true;
    }

    // Index 3 gives "node_3". It serves as the node's id in the index, the stem of its node file
    // and the file name hint for its data.
    std::string NodeId(std::size_t index) { return "node_" + std::to_string(index); }

    // Writes the bytes to the file, replacing what it held; the cause when they cannot be written
    // whole (a full disk among them), else empty.
    std::string WriteBytes(const fs::path &path, const char *bytes, std::size_t size)
    {
      // No O_EXCL, so an existing file is replaced. The 0666 mode is reduced by the process umask
      // as open always does.
      const int error = SceneArchive::WriteFile(path.string(), O_CREAT | O_TRUNC, 0666, bytes, size);
      // The errno is turned into readable text, so a full disk (ENOSPC) is named as such in the
      // message.
      return error == 0 ? std::string() : "cannot write " + path.string() + ": " + std::strerror(error);
    }

    // Writes the document; the cause when it cannot be written whole, else empty.
    std::string WriteDocument(tinyxml2::XMLDocument &doc, const fs::path &path)
    {
      tinyxml2::XMLPrinter printer;
      doc.Print(&printer);
      // CStrSize counts the terminating null, so one is taken off. The max with 0 keeps an empty
      // printer from wrapping to a huge size_t.
      const auto size = static_cast<std::size_t>(std::max(printer.CStrSize() - 1, 0));
      // The same bound ReadDocument and the archive's Extract apply on loading, so a scene is
      // never written with a document its reader would refuse.
      if (size > SceneArchive::MaxDocumentBytes)
        return path.filename().string() + " would be larger than the " +
               std::to_string(SceneArchive::MaxDocumentBytes) + " bytes a scene's index or node file may have";
      return WriteBytes(path, printer.CStr(), size);
    }

    void ReadDocument(tinyxml2::XMLDocument &doc, const fs::path &path)
    {
      if (!fs::is_regular_file(path))
        mitkThrow() << "Scene file " << path.string() << " is missing";
      // The error_code form of file_size; a failure to tell the size is refused the same way as an
      // oversized file.
      std::error_code error;
      const std::uintmax_t size = fs::file_size(path, error);
      // The size is checked before LoadFile, so tinyxml2 never parses a file beyond
      // MaxDocumentBytes.
      if (error || size > SceneArchive::MaxDocumentBytes)
        mitkThrow() << "Scene file " << path.string() << " is larger than the " << SceneArchive::MaxDocumentBytes
                    << " bytes a scene's index or node file may have";
      if (doc.LoadFile(path.string().c_str()) != tinyxml2::XML_SUCCESS)
        mitkThrow() << "Scene file " << path.string() << " cannot be read: " << doc.ErrorStr();
    }

    // The text an element holds: its and its descendants' names, attribute names and values, and
    // texts.
    std::size_t TextSize(const tinyxml2::XMLElement *element)
    {
      // Walks the tree with an explicit stack instead of recursion, so deeply nested input cannot
      // exhaust the call stack. Visiting order does not matter because only a sum is taken.
      std::size_t size = 0;
      std::vector<const tinyxml2::XMLNode *> pending{element};
      while (!pending.empty())
      {
        const tinyxml2::XMLNode *node = pending.back();
        pending.pop_back();
        // Value() is an element's name or a text node's text. For <a k="vv">xy</a> the sum is 1
        // ("a") + 1 + 2 ("k", "vv") + 2 ("xy") = 6.
        size += std::strlen(node->Value());
        if (const tinyxml2::XMLElement *e = node->ToElement())
          for (const tinyxml2::XMLAttribute *a = e->FirstAttribute(); a; a = a->Next())
            size += std::strlen(a->Name()) + std::strlen(a->Value());
        for (const tinyxml2::XMLNode *child = node->FirstChild(); child; child = child->NextSibling())
          pending.push_back(child);
      }
      return size;
    }

    // <property key="..." class="..."> element of the serializer </property>
    tinyxml2::XMLElement *WriteProperty(tinyxml2::XMLDocument &doc, const std::string &key, const BaseProperty *property)
    {
      // GetNameOfClass gives the dynamic class, so the serializer found matches the property's
      // actual type, and the same name is stored for reading back.
      const std::string className = property->GetNameOfClass();
      auto serializer = FindSerializer<BasePropertySerializer>(className);
      // A property without a serializer is only warned about and left out; the node and the scene
      // are still saved.
      if (serializer.IsNull())
      {
        MITK_WARN << "SceneIO: no serializer for property \"" << key << "\" of class " << className << ", left out";
        return nullptr;
      }
      tinyxml2::XMLElement *content = nullptr;
      try
      {
        serializer->SetProperty(property);
        // The serializer builds its content inside this document, but it is not yet attached to
        // any node.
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
      // Measures the serializer's content alone, before it is wrapped in the <property> element.
      if (TextSize(content) > SceneIO::MaxPropertyBytes)
      {
        MITK_WARN << "SceneIO: property \"" << key << "\" of class " << className << " is larger than "
                  << SceneIO::MaxPropertyBytes << " bytes, left out";
        // The content was never inserted, so it is deleted from the document explicitly; otherwise
        // it would stay in the document's memory unused.
        doc.DeleteNode(content);
        return nullptr;
      }
      tinyxml2::XMLElement *element = doc.NewElement("property");
      element->SetAttribute("key", key.c_str());
      element->SetAttribute("class", className.c_str());
      // The serializer's element becomes the only child of <property>, which is where ReadProperty
      // looks with FirstChildElement.
      element->InsertEndChild(content);
      return element;
    }

    // Extensions tried, in order, for data without a serializer of its own: the first whose
    // writer takes the data stores it. Each keeps its data whole: images (peak images included)
    // as compressed NIfTI, tractograms as VTK poly data with every point and streamline value
    // and their one-point streamlines, surfaces as VTK XML poly data with every cell and array.
    const char *const DataExtensions[] = {".nii.gz", ".fib", ".vtp"};

    // <data class="..." file="..."/>, the file written next to the node file; without "file"
    // when no format stores the data (warned). Throws mitk::Exception with the cause when the
    // data's serializer or writer fails on it.
    tinyxml2::XMLElement *WriteData(tinyxml2::XMLDocument &doc, const BaseData *data, const fs::path &folder,
                                    const std::string &id)
    {
      // Written in every case so the reader knows the class. A data element without "file" means
      // the data was left out.
      const std::string className = data->GetNameOfClass();
      tinyxml2::XMLElement *element = doc.NewElement("data");
      element->SetAttribute("class", className.c_str());
      std::string file;
      try
      {
        // A class-specific data serializer takes precedence over the generic writers in
        // DataExtensions.
        if (auto serializer = FindSerializer<BaseDataSerializer>(className))
        {
          serializer->SetData(data);
          serializer->SetWorkingDirectory(folder.string());
          serializer->SetFilenameHint(id);
          // The serializer writes into the working directory and returns the name of the file it
          // wrote.
          file = serializer->Serialize();
          std::error_code error;
          // The returned name must be a plain top-level name of an existing regular file, because
          // Pack takes only the folder's top-level regular files. The error_code form makes a
          // failed status check count as a missing file.
          if (file.empty() || !SceneArchive::IsPlainFileName(file) || !fs::is_regular_file(folder / file, error))
            mitkThrow() << (serializer->GetErrorMessage().empty() ? "its serializer wrote no file"
                                                                   : serializer->GetErrorMessage());
        }
        else
        {
          // The first extension whose writer accepts the data is used; for example an image gets
          // "node_0.nii.gz" when node_0's data is tried with ".nii.gz" first.
          for (const char *extension : DataExtensions)
          {
            const std::string name = id + extension;
            // Asks the registry only whether some writer would take this data under this file
            // name; if none does, the next extension is tried.
            if (!FileWriterRegistry::GetWriter(data, name))
              continue;
            // Write throws on failure, and the catch below turns that into a refusal of the whole
            // save.
            FileWriterRegistry::Write(data, (folder / name).string());
            file = name;
            break;
          }
        }
      }
      catch (const std::exception &e)
      {
        // Rethrown with the message only; SaveSceneFolder adds the node's name to it.
        mitkThrow() << e.what();
      }
      // Neither a serializer nor a writer took the data. The element goes out without "file", and
      // the caller then lists the node in m_NodesWithoutData.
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
      // An empty key is refused like a missing one, since properties are stored under their key.
      if (!keyText || !*keyText || !className)
      {
        MITK_WARN << "SceneIO: " << nodeFile << ": property without key or class skipped";
        return nullptr;
      }
      key = keyText;
      // Checked before any serializer is looked up or run, so oversized content never reaches a
      // serializer.
      if (TextSize(element) > SceneIO::MaxPropertyBytes)
      {
        MITK_WARN << "SceneIO: " << nodeFile << ": property \"" << key << "\" of class " << className
                  << " is larger than " << SceneIO::MaxPropertyBytes << " bytes, skipped";
        return nullptr;
      }
      // The class name comes from the scene file. Only a factory object that is a
      // BasePropertySerializer is used, so naming some other class makes nothing but a warning.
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
        // FirstChildElement yields null when the <property> element has no child element.
        property = serializer->Deserialize(element->FirstChildElement());
      }
      catch (const std::exception &e)
      {
        MITK_WARN << "SceneIO: " << nodeFile << ": property \"" << key << "\" of class " << className
                  << " cannot be read (" << e.what() << "), skipped";
        return nullptr;
      }
      // A serializer that returns null without throwing is warned about the same way, and the null
      // is handed back for the caller to skip.
      if (property.IsNull())
        MITK_WARN << "SceneIO: " << nodeFile << ": property \"" << key << "\" of class " << className
                  << " cannot be read, skipped";
      return property;
    }

    bool IsImageFileName(const std::string &name)
    {
      // Decided by the file name's extension alone, against every image MIME type known to
      // IOMimeTypes.
      for (const CustomMimeType &mimeType : IOMimeTypes::GetImageMimeTypes())
        if (mimeType.MatchesExtension(name))
          return true;
      return false;
    }

    // The data of a node: read by the serializer of its class when there is one, else by the
    // reader registry. Null with the cause when it cannot be read. Throws mitk::Exception for
    // what refuses the whole scene: a file named outside it, what an archive cannot unpack.
    BaseData::Pointer ReadData(const tinyxml2::XMLElement *element, const fs::path &folder, const std::string &nodeFile,
                               SceneArchive::Reader *archive, std::string &cause)
    {
      const char *className = element->Attribute("class");
      const char *file = element->Attribute("file");
      if (!className || !file)
        return nullptr; // the data was not written
      // Unlike an unreadable data file, a name escaping the scene refuses the whole scene, not
      // just this node.
      if (!InsideScene(file))
        mitkThrow() << "Scene file " << nodeFile << " names the data file \"" << file
                    << "\", which is not a file of the scene";
      const fs::path path = folder / file;
      if (archive)
      {
        // The data file is unpacked only when a node names it. A missing entry or a size mismatch
        // comes back as a cause and leaves just this node without data.
        cause = archive->Extract(file);
        if (!cause.empty())
          return nullptr;
      }
      // A NRRD or MetaImage header is read through a header written here from what it says, whose
      // voxels come from a file of the scene (see mitkSceneImageHeader.h): ITK never reads the
      // scene's own header, nor finds its voxels by itself.
      std::unique_ptr<SceneArchive::TemporaryFolder> headerFolder;
      std::string readPath = path.string();
      std::string voxelPath;
      if (SceneImageHeader::IsHeaderFile(file))
      {
        try
        {
          // Parses the scene's header; ITK later reads only the copy written below, never this
          // file.
          const SceneImageHeader::Header header(path.string());
          const std::string &voxels = header.GetDataFileName();
          // An empty voxel file name means the voxels are in the header file itself, which is why
          // voxelPath then falls back to the header's path.
          if (!voxels.empty())
          {
            std::error_code error;
            // The voxel file must be a plain top-level name and exist in the archive, or on disk
            // for a folder scene.
            if (!SceneArchive::IsPlainFileName(voxels) || (archive && !archive->Contains(voxels)) ||
                (!archive && !fs::is_regular_file(folder / voxels, error)))
            {
              cause = "the image header " + std::string(file) + " names the voxel file \"" + voxels +
                      "\", which is not a file of the scene";
              return nullptr;
            }
            if (archive)
            {
              // The voxel file is unpacked only after its name passed the checks above.
              cause = archive->Extract(voxels);
              if (!cause.empty())
                return nullptr;
            }
          }
          // The temporary folder lives until ReadData returns, so the rewritten header and what it
          // points to stay in place while the image is read.
          headerFolder = std::make_unique<SceneArchive::TemporaryFolder>();
          voxelPath = voxels.empty() ? path.string() : (folder / voxels).string();
          // Write returns the path of the header it wrote, which points at voxelPath; that path,
          // not the scene's header, is what gets read from here on.
          readPath = header.Write(headerFolder->Path(), voxelPath);
        }
        catch (const std::exception &e)
        {
          // A header that cannot be parsed, checked or rewritten leaves this node without data
          // instead of refusing the scene.
          cause = e.what();
          return nullptr;
        }
      }
      // Messages about the header written here name the scene's files.
      const auto inTermsOfFile = [&](std::string text)
      {
        // Without a rewritten header, messages already name the scene's files and pass through
        // unchanged.
        if (!headerFolder)
          return text;
        const auto replace = [&text](const std::string &from, const std::string &to)
        {
          // The search goes on after the inserted text, so a replacement that contains `from` is
          // not matched again and the loop ends.
          for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        };
        // The rewritten header's path becomes the scene's header path in messages.
        replace(readPath, path.string());
        // The link name inside the header folder is mapped back to the real voxel file the
        // messages should name.
        replace((fs::path(headerFolder->Path()) / SceneImageHeader::VoxelLinkName).string(), voxelPath);
        return text;
      };
      // What an image inflates to counts against what the archive may unpack.
      if (archive && IsImageFileName(file))
      {
        itk::ImageIOBase::Pointer io;
        try
        {
          // Reads only the header information, so the image's size is known before any voxels are
          // inflated.
          io = ItkImageIO::ReadImageInformation(readPath);
        }
        catch (const std::exception &e)
        {
          cause = inTermsOfFile(e.what());
          return nullptr;
        }
        // Charge is outside the try, so going beyond the archive's budget throws out of ReadData
        // and refuses the whole scene.
        archive->Charge(io->GetImageSizeInBytes(), std::string("the image ") + file);
      }
      // So do the arrays a surface's compressed blocks inflate to, before VTK makes them.
      if (archive && IOMimeTypes::VTP_MIMETYPE().MatchesExtension(file))
      {
        std::uint64_t bytes = 0;
        try
        {
          // Returns the bytes the file's compressed arrays would inflate to, and throws when it
          // rejects the file. That rejection stays with this node.
          bytes = CheckVtkXmlPolyDataFile(path.string());
        }
        catch (const std::exception &e)
        {
          cause = e.what();
          return nullptr;
        }
        archive->Charge(bytes, std::string("the surface ") + file);
      }
      BaseData::Pointer data;
      try
      {
        // With a rewritten header the class serializer is bypassed, because it would read the file
        // by its scene name rather than through readPath.
        BaseDataSerializer::Pointer serializer;
        if (!headerFolder)
          serializer = FindSerializer<BaseDataSerializer>(className);
        if (serializer)
        {
          serializer->SetWorkingDirectory(folder.string());
          // The serializer is given the scene's file name and resolves it against the working
          // directory set just above.
          data = serializer->Deserialize(file);
          // The serializer's message may be empty; the fallback at the end then supplies a cause.
          if (data.IsNull())
            cause = serializer->GetErrorMessage();
        }
        else
        {
          const std::vector<BaseData::Pointer> read = FileReaderRegistry::Read(readPath);
          // A file that yields no object, or several, is not taken. Any exception is caught below
          // and put in terms of the scene's files.
          if (read.size() == 1)
            data = read.front();
          else
            cause =
              "the data file " + std::string(file) + " holds " + std::to_string(read.size()) + " objects, not one";
        }
      }
      catch (const std::exception &e)
      {
        cause = inTermsOfFile(e.what());
        return nullptr;
      }
      // Every null result from here on carries a non-empty cause, so LoadSceneFolder records the
      // node's error.
      if (data.IsNull() && cause.empty())
        cause = "the data file " + std::string(file) + " cannot be read as " + className;
      return data;
    }

    // " (the temporary folder ... is full ...)" when the file system of the scene's temporary
    // folder has next to no room left, else empty.
    std::string FullFolderNote(const std::string &folder)
    {
      std::uint64_t free = 0;
      // Notes only when the free space can be told and is under 1 MiB (1 << 20 = 1048576 bytes).
      // For example, 4096 bytes free yields a note, while 2 MiB free yields none.
      if (!SceneArchive::FreeBytes(folder, free) || free >= (std::uint64_t(1) << 20))
        return {};
      // The parent is named because `folder` is the TemporaryFolder's own subfolder, and the
      // parent's file system is the one that ran out.
      return " (the temporary folder " + fs::path(folder).parent_path().string() + " is full: " +
             std::to_string(free) + " bytes free)";
    }

    // A node read from the scene but not yet added: its id from the index, the ids of its sources,
    // and the node built from its node file.
    struct LoadedNode
    {
      std::string id;
      std::vector<std::string> sources;
      DataNode::Pointer node;
    };

    // The tests of session properties registered now, in the order registered.
    std::vector<const SceneIO::SessionProperties *> &SessionPropertyTests()
    {
      // A function-local static, made on first use, so SessionProperties objects constructed
      // during static initialization in other files register safely whatever the initialization
      // order.
      static std::vector<const SceneIO::SessionProperties *> tests;
      return tests;
    }

    // The string property that identifies a node; links between nodes name it.
    const char *const IdentifierKey = "UUID";

    // A scene opened into a storage that holds nodes with the scene's identifiers (the same scene
    // opened twice, or a scene made from this session): each identifier taken already becomes a
    // fresh one in the scene's nodes, and every string property of those nodes that names it
    // follows, so that links inside the scene lead to nodes of the scene.
    void GiveTakenIdentifiersFreshOnes(const std::vector<LoadedNode> &loaded, const DataStorage &storage)
    {
      // Only identifiers already in the storage count as taken. The scene's own nodes may repeat
      // an identifier among themselves without being renamed.
      std::set<std::string> taken;
      const DataStorage::SetOfObjects::ConstPointer present = storage.GetAll();
      for (const DataNode::Pointer &node : *present)
      {
        std::string identifier;
        // Empty identifiers are ignored, so a node with an empty UUID never causes a rename.
        if (node->GetStringProperty(IdentifierKey, identifier) && !identifier.empty())
          taken.insert(identifier);
      }
      // Nothing is taken, so the scene's nodes keep their identifiers.
      if (taken.empty())
        return;

      boost::uuids::random_generator_pure generator;
      std::map<std::string, std::string> fresh;
      for (const LoadedNode &item : loaded)
      {
        std::string identifier;
        // Skips nodes without an identifier and untaken identifiers. An identifier already mapped
        // keeps its first replacement, so scene nodes sharing an identifier still share one
        // afterwards.
        if (!item.node->GetStringProperty(IdentifierKey, identifier) || !taken.count(identifier) ||
            fresh.count(identifier))
          continue;
        std::string replacement;
        // Redrawn until it collides with nothing taken. Each replacement is then marked taken, so
        // two replacements never coincide.
        do
          replacement = boost::uuids::to_string(generator());
        while (taken.count(replacement));
        taken.insert(replacement);
        fresh.emplace(identifier, replacement);
      }
      if (fresh.empty())
        return;
      // Rewrites every string property, in every scene node, whose whole value equals a replaced
      // identifier. This includes the UUID property itself, which is how the nodes get their new
      // identifiers. A string that merely contains an identifier among other text is left as it
      // is.
      for (const LoadedNode &item : loaded)
        for (const auto &entry : *item.node->GetPropertyList()->GetMap())
          if (auto *text = dynamic_cast<StringProperty *>(entry.second.GetPointer()))
          {
            const auto found = fresh.find(text->GetValue());
            if (found != fresh.end())
              text->SetValue(found->second);
          }
    }
  } // namespace

  SceneIO::SessionProperties::SessionProperties(Test test) : m_Test(std::move(test))
  {
    // Registration happens on construction and lasts as long as the object does.
    SessionPropertyTests().push_back(this);
  }

  SceneIO::SessionProperties::~SessionProperties()
  {
    auto &tests = SessionPropertyTests();
    // Erase-remove drops every entry for this object, so Contain never calls a test whose object
    // is gone.
    tests.erase(std::remove(tests.begin(), tests.end(), this), tests.end());
  }

  bool SceneIO::SessionProperties::Contain(const DataNode &node, const std::string &key, const BaseProperty &property)
  {
    const auto &tests = SessionPropertyTests();
    // True when any registered test says so. A registration with an empty test is passed over, and
    // with no registrations nothing counts as a session property.
    return std::any_of(tests.begin(), tests.end(), [&](const SessionProperties *registered)
                       { return registered->m_Test && registered->m_Test(node, key, property); });
  }

  bool SceneIO::IsSceneFile(const std::string &path)
  {
    // Decided by extension only: SaveScene packs an archive for a scene extension and writes a
    // plain folder otherwise. LoadScene decides instead by whether the path is a regular file.
    return IOMimeTypes::SCENE_MIMETYPE().MatchesExtension(path);
  }

  std::string SceneIO::GetDataError(const DataNode *node) const
  {
    const auto found = m_DataErrors.find(node);
    // Empty for a node with no recorded error, including nodes from an earlier load.
    return found == m_DataErrors.end() ? std::string() : found->second;
  }

  bool SceneIO::Fail(const std::string &cause)
  {
    // Always returns false, so callers can write `return Fail(...)` or `written.empty() ||
    // Fail(written)`.
    m_LastError = cause;
    return false;
  }

  bool SceneIO::SaveScene(const DataStorage::SetOfObjects *nodes, const DataStorage *storage, const std::string &path)
  {
    // Errors are per call; nothing from a previous save or load survives.
    m_LastError.clear();
    m_DataErrors.clear();
    bool saved = false;
    try
    {
      if (!IsSceneFile(path))
      {
        // A path without a scene extension is taken as a folder to write the scene into directly.
        saved = SaveSceneFolder(nodes, storage, path);
        if (!saved)
          m_LastError = "Cannot write the scene " + path + ": " + m_LastError;
      }
      else
      {
        // The scene is written into a fresh temporary folder and packed from there. The folder is
        // removed on leaving this block, whether packing succeeded or threw.
        SceneArchive::TemporaryFolder folder;
        saved = SaveSceneFolder(nodes, storage, folder.Path());
        if (saved)
          SceneArchive::Pack(folder.Path(), path);
        else
          m_LastError = "Cannot write the scene " + path + ": " + m_LastError + FullFolderNote(folder.Path());
      }
    }
    catch (const std::exception &e)
    {
      // Any exception, whether from making the temporary folder, from Pack or from a serializer,
      // ends as m_LastError and a false return.
      saved = Fail(e.what());
    }
    if (!saved)
      MITK_ERROR << "SceneIO: " << m_LastError;
    return saved;
  }

  DataStorage::Pointer SceneIO::LoadScene(const std::string &path, DataStorage *storage)
  {
    // Reset before anything is read, so the getters only ever describe this load.
    m_NodesWithoutData = DataStorage::SetOfObjects::New();
    m_DataErrors.clear();
    try
    {
      std::error_code error;
      // Anything but a regular file is treated as a scene folder; LoadSceneFolder throws when it
      // is not a directory either. The error_code form makes a failed status check count as "not a
      // file".
      if (!fs::is_regular_file(path, error))
        return LoadSceneFolder(path, storage, nullptr);
      SceneArchive::TemporaryFolder folder;
      // name the scene the user opened, not the temporary folder
      auto inTermsOfScene = [&](std::string text)
      {
        // With folder "/tmp/abc" and path "s.mitk", "/tmp/abc/node_0.xml" becomes
        // "s.mitk/node_0.xml". The search resumes after the inserted path so it is not rescanned.
        for (std::size_t at = text.find(folder.Path()); at != std::string::npos;
             at = text.find(folder.Path(), at + path.size()))
          text.replace(at, folder.Path().size(), path);
        return text;
      };
      // The entry list is checked here and the constructor throws for a bad one. The reader is
      // declared after the folder, so it is destroyed before the folder is removed.
      SceneArchive::Reader archive(path, folder.Path());
      try
      {
        DataStorage::Pointer result = LoadSceneFolder(folder.Path(), storage, &archive);
        for (auto &entry : m_DataErrors)
          entry.second = inTermsOfScene(entry.second);
        return result;
      }
      catch (const Exception &e)
      {
        // Only mitk::Exception descriptions are put in terms of the scene; other exceptions pass
        // through unchanged to the outer handler.
        mitkThrow() << inTermsOfScene(e.GetDescription());
      }
    }
    catch (...)
    {
      // A failed load leaves no partial list of nodes without data and no data errors behind
      // before the exception goes on.
      m_NodesWithoutData = DataStorage::SetOfObjects::New();
      m_DataErrors.clear();
      throw;
    }
  }

  bool SceneIO::SaveSceneFolder(const DataStorage::SetOfObjects *nodes, const DataStorage *storage,
                                const std::string &folder)
  {
    // Reset for every save, including one that fails at once.
    m_NodesWithoutData = DataStorage::SetOfObjects::New();
    if (!nodes)
      return Fail("no nodes to save");
    const fs::path root(folder);
    std::error_code error;
    // create_directories succeeds quietly for a folder that already exists.
    fs::create_directories(root, error);
    if (error)
      return Fail("cannot make the folder " + folder + ": " + error.message());

    // Ids in the order given; a node listed twice is written once.
    std::vector<const DataNode *> order;
    std::map<const DataNode *, std::string> ids;
    for (const DataNode::Pointer &node : *nodes)
      if (node && ids.emplace(node.GetPointer(), NodeId(order.size())).second)
        order.push_back(node.GetPointer());

    tinyxml2::XMLDocument index;
    index.InsertEndChild(index.NewDeclaration());
    tinyxml2::XMLElement *scene = index.NewElement("scene");
    // The index records version 1 of the scene layout.
    scene->SetAttribute("version", 1);
    index.InsertEndChild(scene);

    for (const DataNode *node : order)
    {
      const std::string &id = ids.at(node);
      const std::string file = id + ".xml";

      tinyxml2::XMLElement *entry = scene->InsertNewChildElement("node");
      entry->SetAttribute("id", id.c_str());
      entry->SetAttribute("file", file.c_str());
      // Source links are written only for nodes in the given storage, and only to sources that are
      // saved too. Links to nodes left out of the scene are dropped.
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
      // A node without data gets no <data> element, and LoadSceneFolder then leaves its node
      // without data and without an error.
      if (const BaseData *data = node->GetData())
      {
        tinyxml2::XMLElement *dataElement = nullptr;
        try
        {
          dataElement = WriteData(doc, data, root, id);
        }
        catch (const Exception &e)
        {
          // One node's data that cannot be written stops the whole save with that node's name in
          // the cause.
          return Fail("the data of node \"" + node->GetName() + "\" cannot be written: " + e.GetDescription());
        }
        nodeElement->InsertEndChild(dataElement);
        // Data no format stores is left out but the save goes on; the node is listed for the
        // caller instead. The const_cast is needed because the list holds non-const nodes.
        if (!dataElement->Attribute("file"))
          m_NodesWithoutData->push_back(const_cast<DataNode *>(node));
      }
      tinyxml2::XMLElement *properties = nodeElement->InsertNewChildElement("properties");
      // Session properties stay out of the scene. Properties without a serializer, failing ones
      // and oversized ones are dropped with a warning.
      for (const auto &[key, property] : *node->GetPropertyList()->GetMap())
        if (property && !SessionProperties::Contain(*node, key, *property))
          if (tinyxml2::XMLElement *element = WriteProperty(doc, key, property))
            properties->InsertEndChild(element);
      const std::string written = WriteDocument(doc, root / file);
      if (!written.empty())
        return Fail(written);
    }
    // The index is written last, after every node file it names has been written.
    const std::string written = WriteDocument(index, root / INDEX_FILE_NAME);
    return written.empty() || Fail(written);
  }

  DataStorage::Pointer SceneIO::LoadSceneFolder(const std::string &folder, DataStorage *storage,
                                                SceneArchive::Reader *archive)
  {
    const fs::path root(folder);
    // For an archive this is the temporary folder, which LoadScene made and which starts out
    // empty.
    if (!fs::is_directory(root))
      mitkThrow() << "Scene folder " << folder << " does not exist";
    // The index and the node files, unpacked from an archive as they are named.
    auto fetchDocument = [archive](const std::string &name)
    {
      // For a plain folder the documents are already on disk, so nothing is unpacked.
      if (!archive)
        return;
      // Each document is bounded by MaxDocumentBytes as it inflates. An entry the archive lacks or
      // that fails to inflate refuses the whole scene.
      const std::string cause = archive->Extract(name, SceneArchive::MaxDocumentBytes);
      if (!cause.empty())
        mitkThrow() << "Cannot read the scene " << archive->GetArchive() << ": " << cause;
    };

    const fs::path indexPath = root / INDEX_FILE_NAME;
    fetchDocument(INDEX_FILE_NAME);
    tinyxml2::XMLDocument index;
    // ReadDocument checks the size again, which is the only bound for a plain folder scene.
    ReadDocument(index, indexPath);
    const tinyxml2::XMLElement *scene = index.FirstChildElement("scene");
    if (!scene)
      mitkThrow() << "Scene file " << indexPath.string() << " has no <scene> element";

    // Every node is read before any enters the storage: a broken scene adds nothing.
    std::vector<LoadedNode> loaded;
    std::map<std::string, std::size_t> positions;
    // Only <node> children are read; any other elements of <scene> are ignored.
    for (const auto *entry = scene->FirstChildElement("node"); entry; entry = entry->NextSiblingElement("node"))
    {
      const char *id = entry->Attribute("id");
      const char *file = entry->Attribute("file");
      if (!id || !file)
        mitkThrow() << "Scene file " << indexPath.string() << ": node without id or file (line "
                    << entry->GetLineNum() << ")";
      // positions maps each id to its place in `loaded`. A second node with the same id refuses
      // the scene.
      if (!positions.emplace(id, loaded.size()).second)
        mitkThrow() << "Scene file " << indexPath.string() << ": node id " << id << " is used twice";
      // In an archive, a name that passes here but is not one of its plain entries is still
      // refused when fetchDocument cannot extract it.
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
      // Each node file is unpacked just before it is read, one at a time, as the header comment on
      // the archive describes.
      fetchDocument(file);
      tinyxml2::XMLDocument doc;
      ReadDocument(doc, nodePath);
      const tinyxml2::XMLElement *nodeElement = doc.FirstChildElement("node");
      if (!nodeElement)
        mitkThrow() << "Scene file " << nodeFile << " has no <node> element";

      item.node = DataNode::New();
      if (const auto *dataElement = nodeElement->FirstChildElement("data"))
      {
        std::string cause;
        // Data that cannot be read is not fatal: the node is kept without data and recorded both
        // in m_NodesWithoutData and in m_DataErrors under that node.
        if (BaseData::Pointer data = ReadData(dataElement, root, nodeFile, archive, cause))
          item.node->SetData(data);
        else if (!cause.empty())
        {
          MITK_WARN << "SceneIO: " << nodeFile << ": data cannot be read (" << cause << "), skipped";
          m_NodesWithoutData->push_back(item.node);
          m_DataErrors[item.node] = cause;
        }
      }
      if (const auto *properties = nodeElement->FirstChildElement("properties"))
        for (const auto *element = properties->FirstChildElement("property"); element;
             element = element->NextSiblingElement("property"))
        {
          std::string key;
          if (BaseProperty::Pointer property = ReadProperty(element, nodeFile, key))
            item.node->GetPropertyList()->ReplaceProperty(key, property);
        }
      // What belonged to the session that saved the scene stays with it. Tested once the node has
      // all its properties, which a test may look at.
      PropertyList *read = item.node->GetPropertyList();
      for (const std::string &key : read->GetPropertyKeys())
        if (SessionProperties::Contain(*item.node, key, *read->GetProperty(key)))
          read->DeleteProperty(key);
      loaded.push_back(std::move(item));
    }
    // Checked only after every node was read, because a node may name a source listed after it.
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
      // waitingFor counts a node's source links and dependents lists who waits on each node. A
      // source listed twice counts twice and is released twice, so the counts stay consistent.
      std::vector<std::size_t> waitingFor(loaded.size(), 0);
      std::vector<std::vector<std::size_t>> dependents(loaded.size());
      for (std::size_t i = 0; i < loaded.size(); ++i)
        for (const std::string &source : loaded[i].sources)
        {
          dependents[positions.at(source)].push_back(i);
          ++waitingFor[i];
        }
      // A min-heap on saved position, so among the ready nodes the earliest saved goes first.
      std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
      for (std::size_t i = 0; i < loaded.size(); ++i)
        if (waitingFor[i] == 0)
          ready.push(i);
      // Example: saved 0 has source 2, while 1 and 2 have none. Ready is {1, 2}, so 1 goes, then
      // 2, which releases 0: the add order is 1, 2, 0.
      while (!ready.empty())
      {
        const std::size_t i = ready.top();
        ready.pop();
        addOrder.push_back(i);
        for (const std::size_t dependent : dependents[i])
          if (--waitingFor[dependent] == 0)
            ready.push(dependent);
      }
      // Nodes never placed wait on a cycle, directly or through their sources. A node naming
      // itself as a source also ends up here.
      if (addOrder.size() != loaded.size())
        mitkThrow() << "Scene file " << indexPath.string() << ": the sources of the nodes form a cycle";
    }

    // Renaming matters only when an existing storage may already hold the scene's identifiers.
    if (storage)
      GiveTakenIdentifiersFreshOnes(loaded, *storage);
    DataStorage::Pointer result = storage;
    // Without a storage, the nodes go into a new StandaloneDataStorage that is returned.
    if (result.IsNull())
      result = StandaloneDataStorage::New().GetPointer();
    auto coming = DataStorage::SetOfObjects::New();
    for (const std::size_t i : addOrder)
      coming->push_back(loaded[i].node);
    // Listeners hear of every node, in add order, before the first one is added.
    result->SceneLoadingEvent.Send(coming);
    auto added = DataStorage::SetOfObjects::New();
    try
    {
      for (const std::size_t i : addOrder)
      {
        auto parents = DataStorage::SetOfObjects::New();
        for (const std::string &source : loaded[i].sources)
          parents->push_back(loaded[positions.at(source)].node);
        // Every parent is already in the storage, because addOrder places sources before the nodes
        // that name them.
        result->Add(loaded[i].node, parents);
        added->push_back(loaded[i].node);
      }
    }
    catch (...)
    {
      // what waits for the scene's end ends with the nodes that came
      result->SceneLoadedEvent.Send(added);
      // Listeners hear of the end of loading even when an Add throws, with just the nodes added
      // before it.
      throw;
    }
    // On success the loaded event lists every node, in the order added.
    result->SceneLoadedEvent.Send(added);
    return result;
  }
} // namespace mitk
