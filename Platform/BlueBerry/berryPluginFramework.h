#pragma once
// Plug-ins are shared libraries in a plug-in folder, each a Qt plug-in whose instance is a
// ctkPluginActivator. A plug-in carries its manifest and its plugin.xml as Qt resources under a
// folder named after it (":/org.example.view/META-INF/MANIFEST.MF", ":/org.example.view/plugin.xml");
// its Qt plug-in id is that name with dots turned into underscores ("org_example_view").
//
// Loading a folder loads every library in it, reads the manifests, and starts the plug-ins so that
// every plug-in starts after the plug-ins its manifest requires ("Require-Plugin"). A plug-in that
// cannot be loaded, has no usable manifest or plugin.xml, requires a plug-in that is missing or
// failed, or whose start throws, is reported (in its record and in the log) and left out; the
// others start. Libraries stay loaded until the process ends.

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace berry
{
  // An element of a plugin.xml below an <extension>: its name, its attributes in file order and
  // its child elements.
  struct ConfigurationElement
  {
    QString name;
    QList<QPair<QString, QString>> attributes;
    QList<ConfigurationElement> children;
    // The symbolic name of the plug-in that declared it.
    QString contributor;

    bool HasAttribute(const QString &key) const;
    // The attribute's value; a null string when absent.
    QString GetAttribute(const QString &key) const;
  };

  struct Extension
  {
    QString point;
    QString contributor;
    QList<ConfigurationElement> elements;
  };

  // The extensions of a plugin.xml document (root element "plugin"), in file order. Comments are
  // skipped. Returns false and sets the error for a document that is not well formed or has
  // another root.
  bool ParsePluginXml(const QByteArray &xml, const QString &contributor, QList<Extension> &extensions, QString *error);

  // The "Key: Value" lines of a manifest; lines without a colon are ignored, keys and values are
  // trimmed.
  QHash<QString, QString> ParseManifest(const QByteArray &manifest);

  struct PluginInfo
  {
    // The library file, absolute.
    QString file;
    // From the manifest (empty when it could not be read).
    QString symbolicName;
    QString name;
    QString vendor;
    QString version;
    QStringList requiredPlugins;
    QHash<QString, QString> manifest;
    bool started = false;
    // Why the plug-in was left out; empty for a started one.
    QString error;
  };

  class PluginFramework
  {
  public:
    // The folder "plugins" beside the running program.
    static QString DefaultPluginFolder();

    // Loads and starts the plug-ins of a folder as described above and returns their records: the
    // started plug-ins in start order, then the ones left out in file-name order. Libraries
    // already loaded by an earlier call are not loaded again and not listed. A folder that does
    // not exist gives an empty list.
    static QList<PluginInfo> LoadFolder(const QString &folder);

    // Every plug-in record so far, in the same order as LoadFolder's results, call after call.
    static QList<PluginInfo> GetPlugins();

    // The elements declared for an extension point by the started plug-ins, in start order and
    // within a plug-in in file order.
    static QList<ConfigurationElement> GetConfigurationElementsFor(const QString &extensionPoint);

    // Calls stop on the started plug-ins, last started first. Their registered types stay.
    static void StopAll();
  };
} // namespace berry
