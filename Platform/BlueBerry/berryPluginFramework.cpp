/*
 * Loads the shared libraries of a plug-in folder, reads each one's manifest and plugin.xml from Qt
 * resources, and starts them through their ctkPluginActivator so that each requirement starts
 * first. LoadFolder inspects each new library into a LoadedPlugin record and rejects duplicate
 * symbolic names. It then passes the records to a Starter, which runs a depth-first walk over the
 * requirements, and finally moves every record into the process-wide Framework. Framework keeps
 * all records for GetPlugins, and the started ones in start order for extension queries and
 * StopAll. It also keeps the file paths already seen, so no library is inspected twice.
 */
#include "berryPluginFramework.h"

#include "ctkPluginActivator.h"
#include "ctkPluginContext.h"

#include "mitkLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QPluginLoader>
#include <QXmlStreamReader>

#include <exception>
#include <map>
#include <memory>
#include <vector>

namespace
{
  struct LoadedPlugin
  {
    berry::PluginInfo info;
    // Records are never removed from Framework, so the loader, and the library it loaded, stay
    // alive for the process.
    std::unique_ptr<QPluginLoader> loader;
    // Set only by Starter::Start; the instance belongs to the loader, not to this record.
    ctkPluginActivator *activator = nullptr;
    // Created just before start and kept so that stop gets the same context.
    std::unique_ptr<ctkPluginContext> context;
    QList<berry::Extension> extensions;
  };

  struct Framework
  {
    // Records in the order GetPlugins lists them.
    std::vector<std::unique_ptr<LoadedPlugin>> plugins;
    // Started plug-ins, in start order.
    std::vector<LoadedPlugin *> started;
    // Canonical paths of every library seen, failed ones included, so later LoadFolder calls skip
    // them.
    QStringList files;
  };

  Framework &TheFramework()
  {
    static Framework framework;
    return framework;
  }

  const char *const LogModule = "BlueBerry";

  // The resource folder holding a plug-in's manifest: the folder whose name, dots turned into
  // underscores, is the plug-in id.
  QString FindResourceFolder(const QString &iid)
  {
    // Example: the folder "org.example.view" becomes "org_example_view" and matches that plug-in
    // id; the first matching folder that holds a manifest wins.
    const QStringList folders = QDir(QStringLiteral(":/")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &folder : folders)
    {
      QString id = folder;
      id.replace(QLatin1Char('.'), QLatin1Char('_'));
      if (id == iid && QFile::exists(QStringLiteral(":/%1/META-INF/MANIFEST.MF").arg(folder)))
        return folder;
    }
    return {};
  }

  bool ReadResource(const QString &path, QByteArray &contents)
  {
    QFile file(path);
    // On failure contents is left as it was.
    if (!file.open(QIODevice::ReadOnly))
      return false;
    contents = file.readAll();
    return true;
  }

  // Loads the library and reads its manifest and plugin.xml; sets info.error on failure.
  void Inspect(LoadedPlugin &plugin)
  {
    berry::PluginInfo &info = plugin.info;
    plugin.loader = std::make_unique<QPluginLoader>(info.file);
    // load() only maps the library; the activator instance is created later, in Starter::Start.
    if (!plugin.loader->load())
    {
      info.error = QStringLiteral("cannot be loaded: %1").arg(plugin.loader->errorString());
      return;
    }
    // The plug-in id comes from the metadata Qt embeds in the library, so it can be read without
    // creating the plug-in instance.
    const QString iid = plugin.loader->metaData().value(QStringLiteral("IID")).toString();
    if (iid.isEmpty())
    {
      info.error = QStringLiteral("is not a plug-in (no plug-in id in its metadata)");
      return;
    }
    const QString folder = FindResourceFolder(iid);
    if (folder.isEmpty())
    {
      info.error = QStringLiteral("has no manifest (no resource META-INF/MANIFEST.MF for the plug-in id %1)").arg(iid);
      return;
    }
    QByteArray manifest;
    // The result is not checked: FindResourceFolder has just found this resource. An unreadable
    // manifest parses as empty and fails the symbolic-name check below.
    ReadResource(QStringLiteral(":/%1/META-INF/MANIFEST.MF").arg(folder), manifest);
    info.manifest = berry::ParseManifest(manifest);
    info.symbolicName = info.manifest.value(QStringLiteral("Plugin-SymbolicName"));
    info.name = info.manifest.value(QStringLiteral("Plugin-Name"));
    info.vendor = info.manifest.value(QStringLiteral("Plugin-Vendor"));
    info.version = info.manifest.value(QStringLiteral("Plugin-Version"));
    // Example: "a, ,b" splits into "a", " ", "b"; trimming turns the middle item into an empty
    // string, which is dropped, giving a and b.
    const QStringList required =
      info.manifest.value(QStringLiteral("Require-Plugin")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &name : required)
    {
      const QString trimmed = name.trimmed();
      if (!trimmed.isEmpty())
        info.requiredPlugins << trimmed;
    }
    // The other fields stay filled even when this check fails, so the record still shows what the
    // manifest held.
    if (info.symbolicName.isEmpty())
    {
      info.error = QStringLiteral("has no Plugin-SymbolicName in its manifest");
      return;
    }

    const QString xmlPath = QStringLiteral(":/%1/plugin.xml").arg(folder);
    QByteArray xml;
    // A plug-in without plugin.xml is valid and contributes no extensions; a malformed one gets an
    // error, which keeps it from starting.
    if (QFile::exists(xmlPath) && ReadResource(xmlPath, xml))
    {
      QString error;
      if (!berry::ParsePluginXml(xml, info.symbolicName, plugin.extensions, &error))
        info.error = QStringLiteral("has a malformed plugin.xml: %1").arg(error);
    }
  }

  // One error line per left-out plug-in; the symbolic name is added in parentheses only when the
  // manifest gave one.
  void Report(const berry::PluginInfo &info)
  {
    MITK_ERROR(LogModule) << "Plug-in " << QFileInfo(info.file).fileName().toStdString()
                          << (info.symbolicName.isEmpty() ? std::string() : " (" + info.symbolicName.toStdString() + ")")
                          << " not started: " << info.error.toStdString();
  }

  // Starts the plug-ins of one folder in an order that puts every required plug-in first.
  class Starter
  {
  public:
    Starter(Framework &framework, std::vector<LoadedPlugin *> candidates)
      : m_Framework(framework), m_Candidates(std::move(candidates))
    {
      // Only records without an error are indexed by name. A required plug-in that failed
      // inspection, or lost its name to a duplicate, therefore counts as missing.
      for (LoadedPlugin *plugin : m_Candidates)
        if (plugin->info.error.isEmpty())
          m_ByName.emplace(plugin->info.symbolicName, plugin);
    }

    void StartAll()
    {
      // Visits in the given file-name order; a plug-in already started as another's requirement
      // returns at once through its mark.
      for (LoadedPlugin *plugin : m_Candidates)
        if (plugin->info.error.isEmpty())
          Visit(plugin);
    }

  private:
    // Visiting marks a plug-in on the current requirement chain and Done one whose outcome is
    // settled; meeting a Visiting plug-in again means a cycle.
    enum class Mark
    {
      Visiting,
      Done
    };

    // True when the plug-in ends up started.
    bool Visit(LoadedPlugin *plugin)
    {
      const auto mark = m_Marks.find(plugin);
      if (mark != m_Marks.end())
        return mark->second == Mark::Done && plugin->info.started;
      m_Marks[plugin] = Mark::Visiting;

      berry::PluginInfo &info = plugin->info;
      for (const QString &required : info.requiredPlugins)
      {
        // Requirements started by an earlier LoadFolder call are satisfied without being
        // candidates here.
        if (IsStartedBefore(required))
          continue;
        const auto found = m_ByName.find(required);
        if (found == m_ByName.end())
        {
          info.error = QStringLiteral("requires the plug-in %1, which is not there").arg(required);
          // The first failing requirement stops the loop, so the error names only that one.
          break;
        }
        const auto requiredMark = m_Marks.find(found->second);
        // Example: a requires b and b requires a. Visiting a marks it Visiting and visits b. b
        // finds a still Visiting, so b gets the cycle error, and a then fails because b did not
        // start.
        if (requiredMark != m_Marks.end() && requiredMark->second == Mark::Visiting)
        {
          info.error = QStringLiteral("requires the plug-in %1, which requires it in turn").arg(required);
          break;
        }
        if (!Visit(found->second))
        {
          info.error = QStringLiteral("requires the plug-in %1, which did not start").arg(required);
          break;
        }
      }
      if (info.error.isEmpty())
        Start(*plugin);
      // Marked Done whether or not it started, so a failed plug-in is not tried again through
      // another plug-in that requires it.
      m_Marks[plugin] = Mark::Done;
      return info.started;
    }

    bool IsStartedBefore(const QString &name) const
    {
      for (const LoadedPlugin *plugin : m_Framework.started)
        if (plugin->info.symbolicName == name)
          return true;
      return false;
    }

    void Start(LoadedPlugin &plugin)
    {
      berry::PluginInfo &info = plugin.info;
      // instance() creates the plug-in's root object on first call; null means it could not be
      // made, and errorString says why.
      QObject *instance = plugin.loader->instance();
      plugin.activator = qobject_cast<ctkPluginActivator *>(instance);
      if (!plugin.activator)
      {
        info.error = instance ? QStringLiteral("its plug-in instance is no plug-in activator")
                              : QStringLiteral("has no plug-in instance: %1").arg(plugin.loader->errorString());
        return;
      }
      // Kept in the record because StopAll passes the same context to stop.
      plugin.context = std::make_unique<ctkPluginContext>(info.symbolicName, info.requiredPlugins);
      try
      {
        plugin.activator->start(plugin.context.get());
      }
      catch (const std::exception &e)
      {
        info.error = QStringLiteral("its start failed: %1").arg(QString::fromLocal8Bit(e.what()));
        return;
      }
      catch (...)
      {
        info.error = QStringLiteral("its start failed");
        return;
      }
      // Only a start that returns normally marks the plug-in and appends it, so started stays in
      // requirement order for StopAll and the extension queries.
      info.started = true;
      m_Framework.started.push_back(&plugin);
    }

    Framework &m_Framework;
    std::vector<LoadedPlugin *> m_Candidates;
    std::map<QString, LoadedPlugin *> m_ByName;
    std::map<LoadedPlugin *, Mark> m_Marks;
  };

  // Fills element from the start element the reader is on, then recurses into each child.
  // readNextStartElement returns false at the matching end element, so each call consumes just its
  // own subtree; text between children is skipped.
  void ReadElement(QXmlStreamReader &reader, berry::ConfigurationElement &element, const QString &contributor)
  {
    element.name = reader.name().toString();
    element.contributor = contributor;
    for (const QXmlStreamAttribute &attribute : reader.attributes())
      element.attributes.append({attribute.qualifiedName().toString(), attribute.value().toString()});
    while (reader.readNextStartElement())
    {
      berry::ConfigurationElement child;
      ReadElement(reader, child, contributor);
      element.children.append(child);
    }
  }
} // namespace

namespace berry
{
  bool ConfigurationElement::HasAttribute(const QString &key) const
  {
    for (const auto &attribute : attributes)
      if (attribute.first == key)
        return true;
    return false;
  }

  QString ConfigurationElement::GetAttribute(const QString &key) const
  {
    for (const auto &attribute : attributes)
      if (attribute.first == key)
        return attribute.second;
    return {};
  }

  bool ParsePluginXml(const QByteArray &xml, const QString &contributor, QList<Extension> &extensions, QString *error)
  {
    QList<Extension> result;
    QXmlStreamReader reader(xml);
    // An empty or malformed document, or another root, fails here; either branch gives a non-empty
    // error message.
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("plugin"))
    {
      if (error)
        *error = reader.hasError() ? reader.errorString() : QStringLiteral("the root element is not <plugin>");
      return false;
    }
    while (reader.readNextStartElement())
    {
      // Children of <plugin> other than <extension> are skipped together with their subtrees.
      if (reader.name() != QLatin1String("extension"))
      {
        reader.skipCurrentElement();
        continue;
      }
      Extension extension;
      extension.point = reader.attributes().value(QLatin1String("point")).toString();
      extension.contributor = contributor;
      // Each direct child of <extension> becomes one top-level element; deeper elements become its
      // children.
      while (reader.readNextStartElement())
      {
        ConfigurationElement element;
        ReadElement(reader, element, contributor);
        extension.elements.append(element);
      }
      result.append(extension);
    }
    // Anything after the root element must still be well formed.
    while (!reader.atEnd() && !reader.hasError())
      reader.readNext();
    // Example: for "<plugin></plugin><plugin/>" the first root reads fine, then the trailing loop
    // meets a second root and the reader reports an error, so the call fails.
    if (reader.hasError())
    {
      if (error)
        *error = QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
      return false;
    }
    // Written only on success, so a failed parse leaves the caller's list unchanged.
    extensions = result;
    return true;
  }

  QHash<QString, QString> ParseManifest(const QByteArray &manifest)
  {
    QHash<QString, QString> entries;
    // Splitting on '\n' leaves '\r' at the end of CRLF lines; trimming the value removes it.
    const QList<QByteArray> lines = manifest.split('\n');
    for (const QByteArray &line : lines)
    {
      const int colon = line.indexOf(':');
      if (colon <= 0)
        continue;
      const QString key = QString::fromUtf8(line.left(colon)).trimmed();
      if (!key.isEmpty())
        entries.insert(key, QString::fromUtf8(line.mid(colon + 1)).trimmed());
    }
    return entries;
  }

  QString PluginFramework::DefaultPluginFolder()
  {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/plugins");
  }

  QList<PluginInfo> PluginFramework::LoadFolder(const QString &folder)
  {
    Framework &framework = TheFramework();
    const QDir dir(folder);
    // An empty path is refused here because QDir would treat it as the current directory.
    if (folder.isEmpty() || !dir.exists())
      return {};

    std::vector<std::unique_ptr<LoadedPlugin>> loaded;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &entry : entries)
    {
      if (!QLibrary::isLibrary(entry.fileName()))
        continue;
      // Canonical paths resolve links, so the same library reached by another path counts as
      // already seen.
      const QString file = entry.canonicalFilePath();
      if (framework.files.contains(file))
        continue;
      // Recorded before inspection, so a library that fails to load is not tried again either.
      framework.files << file;
      auto plugin = std::make_unique<LoadedPlugin>();
      plugin->info.file = file;
      Inspect(*plugin);
      loaded.push_back(std::move(plugin));
    }

    // Two plug-ins of the same name: the first in file order keeps it.
    QStringList names;
    // Names of plug-ins started by earlier calls are taken too; a new library carrying one of them
    // is refused.
    for (const auto &started : framework.plugins)
      if (started->info.started)
        names << started->info.symbolicName;
    for (auto &plugin : loaded)
    {
      if (!plugin->info.error.isEmpty())
        continue;
      if (names.contains(plugin->info.symbolicName))
        plugin->info.error = QStringLiteral("has the name of another plug-in");
      else
        names << plugin->info.symbolicName;
    }

    std::vector<LoadedPlugin *> candidates;
    for (auto &plugin : loaded)
      candidates.push_back(plugin.get());
    // started grows during StartAll, and the entries from this index on are this call's plug-ins
    // in start order.
    const std::size_t startedBefore = framework.started.size();
    Starter(framework, candidates).StartAll();

    QList<PluginInfo> result;
    std::vector<std::unique_ptr<LoadedPlugin>> ordered;
    // Moves the started records first, in start order. Moving leaves null pointers in loaded, so
    // the next loop sees only the left-out records.
    for (std::size_t i = startedBefore; i < framework.started.size(); ++i)
      for (auto &plugin : loaded)
        if (plugin.get() == framework.started[i])
          ordered.push_back(std::move(plugin));
    for (auto &plugin : loaded)
      if (plugin)
      {
        // Each left-out plug-in is logged once here, in file-name order.
        Report(plugin->info);
        ordered.push_back(std::move(plugin));
      }
    for (auto &plugin : ordered)
    {
      result << plugin->info;
      // framework.plugins gets the same order, so GetPlugins lists each call's results one after
      // another.
      framework.plugins.push_back(std::move(plugin));
    }
    return result;
  }

  QList<PluginInfo> PluginFramework::GetPlugins()
  {
    QList<PluginInfo> result;
    for (const auto &plugin : TheFramework().plugins)
      result << plugin->info;
    return result;
  }

  QList<ConfigurationElement> PluginFramework::GetConfigurationElementsFor(const QString &extensionPoint)
  {
    QList<ConfigurationElement> result;
    // Only started plug-ins count, so a left-out plug-in contributes nothing even when its
    // plugin.xml parsed.
    for (const LoadedPlugin *plugin : TheFramework().started)
      for (const Extension &extension : plugin->extensions)
        if (extension.point == extensionPoint)
          result << extension.elements;
    return result;
  }

  void PluginFramework::StopAll()
  {
    Framework &framework = TheFramework();
    // Reverse start order stops each plug-in before the plug-ins it requires.
    for (auto it = framework.started.rbegin(); it != framework.started.rend(); ++it)
    {
      LoadedPlugin *plugin = *it;
      // A stop that throws a std::exception is logged, and the loop goes on to the remaining
      // plug-ins.
      try
      {
        plugin->activator->stop(plugin->context.get());
      }
      catch (const std::exception &e)
      {
        MITK_ERROR(LogModule) << "Plug-in " << plugin->info.symbolicName.toStdString() << " failed to stop: " << e.what();
      }
      plugin->info.started = false;
    }
    // Afterwards extension queries return nothing, and a later LoadFolder no longer treats earlier
    // plug-ins as started or their names as taken.
    framework.started.clear();
  }
} // namespace berry
